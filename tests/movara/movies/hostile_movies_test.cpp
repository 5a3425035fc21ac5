// Movies made to hurt: numbers whose products overflow, movie resources past
// the limits, and copies that cannot be completed. Each gives a clear code or
// a correct result; a failed copy is never lost on the way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "hand_movie.h"
#include "movara/host/core.h"

using namespace movara::ops;
using namespace movies_test;

namespace {

// Rewrites the one 'elst' entry of a version-0 hand movie.
void setEdit(Bytes& file, uint32_t duration, uint32_t mediaTime, uint32_t rate) {
    const char type[] = "elst";
    auto at = std::search(file.begin(), file.end(), type, type + 4);
    ASSERT_NE(at, file.end());
    const size_t entry = size_t(at - file.begin()) + 4 + 4 + 4;
    putU32(file, entry, duration);
    putU32(file, entry + 4, mediaTime);
    putU32(file, entry + 8, rate);
}

// A destination movie whose one track takes a copy of a source track.
struct CopyTarget {
    FileSpec spec{};
    MfHandle alias = nullptr;
    MfMovie movie = nullptr;
    MfTrack track = nullptr;
    MfMedia media = nullptr;

    explicit CopyTarget(const std::string& path) {
        movara::fileSpecFromPath(path, &spec);
        mf_file_create(&spec, mfFourCC("MVPL"), mfFourCC("MooV"), -1);
        mf_new_file_alias(nullptr, &spec, &alias);
        movie = mf_new_movie(0);
        track = mf_new_movie_track(movie, 8 << 16, 8 << 16, 0);
        media = mf_new_track_media(track, mfFourCC("vide"), 600, alias, mfFourCC("alis"));
    }
    ~CopyTarget() {
        mf_dispose_handle(alias);
        mf_dispose_movie(movie);
    }
    // The copy's result, then what the end of the edits reports.
    std::pair<MfResult, MfResult> copyWhole(MfTrack source) {
        mf_begin_media_edits(media);
        MfResult copy = mf_insert_track_segment(source, track, 0, mf_get_track_duration(source), 0);
        return {copy, mf_end_media_edits(media)};
    }
    // Writes the movie resource into the file, as an exporter does.
    MfResult writeResource() {
        int16_t ref = 0;
        if (MfResult err = mf_file_open_data_fork(&spec, 3, &ref)) return err;
        MfResult err = mf_write_movie_resource(movie, ref, 0, 0);
        mf_file_close(ref);
        return err;
    }
};

}  // namespace

TEST(HostileMovies, EditProductsSaturateInsteadOfOverflowing) {
    struct Case {
        const char* name;
        uint32_t movieScale, mediaScale, duration, mediaTime, rate;
        bool opens;
    } cases[] = {
        {"the largest rate over the longest edit", 1, 0x7FFFFFFF, 0xFFFFFFFF, 0, 0x7FFFFFFF, true},
        {"the most negative rate", 1, 0x7FFFFFFF, 0xFFFFFFFF, 0, 0x80000000, true},
        {"a media time past any media", 600, 600, 40, 0x7FFFFFFF, 0x10000, true},
        {"an ordinary edit", 600, 600, 40, 0, 0x10000, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        HandMovie h;
        h.movieScale = c.movieScale;
        h.mediaScale = c.mediaScale;
        Bytes file = h.file();
        setEdit(file, c.duration, c.mediaTime, c.rate);
        writeFile(dir.file("edit.mov"), file);
        MfMovie movie = nullptr;
        std::string detail;
        ASSERT_EQ(movara::openMovieFile(dir.file("edit.mov"), &movie, &detail), c.opens ? 0 : kMfBadDataFile)
            << c.name << ": " << detail;
        if (!movie) continue;
        // The edit plays the whole media (or none of it): a copy takes all
        // three samples or fails, never a wrapped part.
        CopyTarget target(dir.file("copy.mov"));
        auto [copy, end] = target.copyWhole(mf_get_movie_track_by_index(movie, 1));
        const int32_t copied = mf_get_media_sample_count(target.media);
        if (copy == 0) {
            EXPECT_EQ(end, 0) << c.name;
            EXPECT_EQ(copied, c.rate & 0x80000000 ? 0 : 3) << c.name;
        } else {
            EXPECT_EQ(copy, kMfSampleNotFound) << c.name;
            EXPECT_EQ(end, copy) << c.name;
        }
        mf_dispose_movie(movie);
    }
}

TEST(HostileMovies, MovieResourcesPastTheLimitsAreRefusedBeforeReading) {
    TempDir dir;
    // A sparse file whose 'moov' claims a gigabyte: refused without reading it.
    const std::string path = dir.file("huge.mov");
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const uint8_t header[8] = {0x40, 0, 0, 0, 'm', 'o', 'o', 'v'};
    ASSERT_EQ(write(fd, header, 8), 8);
    ASSERT_EQ(ftruncate(fd, off_t(1) << 30), 0);
    close(fd);
    MfMovie movie = nullptr;
    std::string detail;
    EXPECT_EQ(movara::openMovieFile(path, &movie, &detail), kMfLimitExceeded);
    EXPECT_NE(detail.find("past the limit"), std::string::npos) << detail;
    movara::MovieFileLayout layout;
    EXPECT_EQ(movara::inspectMovieFile(path, &layout, &detail), kMfLimitExceeded);
    EXPECT_EQ(movie, nullptr);
}

TEST(HostileMovies, AFailedCopyIsReportedAndNeverWrittenAsAnEmptyTrack) {
    struct Case {
        const char* name;
        // Spoils the source after it was opened; returns the code the copy must give.
        std::function<MfResult(TempDir&, HandMovie&, Bytes&)> spoil;
    } cases[] = {
        {"an edit whose media time lies past the media's end",
         [](TempDir&, HandMovie&, Bytes& file) {
             setEdit(file, 40, 1000, 0x10000);
             return kMfSampleNotFound;
         }},
        {"a referenced file that is missing",
         [](TempDir& dir, HandMovie& h, Bytes& file) {
             h.dataRef = 2;
             h.aliasPath = dir.file("missing.mov");
             file = h.file();
             return kMfFileNotFound;
         }},
        {"a referenced file that is a directory",
         [](TempDir& dir, HandMovie& h, Bytes& file) {
             mkdir(dir.file("media").c_str(), 0755);
             h.dataRef = 2;
             h.aliasPath = dir.file("media");
             file = h.file();
             return kMfInvalidDataRef;
         }},
        {"the movie cut short while it is read", [](TempDir&, HandMovie&, Bytes&) { return kMfBadDataFile; }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        HandMovie h;
        h.moovFirst = true;  // the samples at the end, where a cut takes them
        Bytes file = h.file();
        const MfResult expected = c.spoil(dir, h, file);
        const std::string path = dir.file("src.mov");
        writeFile(path, file);
        MfMovie movie = nullptr;
        std::string detail;
        ASSERT_EQ(movara::openMovieFile(path, &movie, &detail), 0) << c.name << ": " << detail;
        if (std::string(c.name).find("cut short") != std::string::npos) {
            ASSERT_EQ(truncate(path.c_str(), off_t(file.size() - 4)), 0);
        }
        CopyTarget target(dir.file("copy.mov"));
        auto [copy, end] = target.copyWhole(mf_get_movie_track_by_index(movie, 1));
        EXPECT_EQ(copy, expected) << c.name;
        EXPECT_EQ(end, expected) << c.name << ": the end of the edits reports the failed copy";
        mf_dispose_movie(movie);
    }
    // A track that received no description at all is never written: readers refuse it.
    TempDir dir;
    CopyTarget empty(dir.file("empty.mov"));
    EXPECT_EQ(empty.writeResource(), kMfInvalidMedia);
    EXPECT_EQ(mf_movie_error(), kMfInvalidMedia);
}

// A file whose writer is killed before it closed it does not read as a movie:
// its resource is typed 'moov' only at the close.
TEST(HostileMovies, AMovieResourceIsTypedOnlyWhenItsFileIsClosed) {
    TempDir dir;
    HandMovie h;
    writeFile(dir.file("src.mov"), h.file());
    MfMovie src = nullptr;
    ASSERT_EQ(movara::openMovieFile(dir.file("src.mov"), &src), 0);
    CopyTarget target(dir.file("out.mov"));
    ASSERT_EQ(target.copyWhole(mf_get_movie_track_by_index(src, 1)).second, 0);
    int16_t ref = 0;
    ASSERT_EQ(mf_file_open_data_fork(&target.spec, 3, &ref), 0);
    ASSERT_EQ(mf_write_movie_resource(target.movie, ref, 0, 0), 0);
    // Until the close: a 'skip' atom, no movie resource.
    movara::MovieFileLayout layout;
    std::string detail;
    EXPECT_EQ(movara::inspectMovieFile(dir.file("out.mov"), &layout, &detail), kMfBadDataFile) << detail;
    const Bytes unfinished = readFile(dir.file("out.mov"));
    ASSERT_GE(unfinished.size(), 8u);
    EXPECT_EQ(Bytes(unfinished.begin() + 4, unfinished.begin() + 8), (Bytes{'s', 'k', 'i', 'p'}));
    ASSERT_EQ(mf_file_close(ref), 0);
    EXPECT_EQ(movara::inspectMovieFile(dir.file("out.mov"), &layout, &detail), 0) << detail;
    EXPECT_EQ(layout.moovOffset, 0u);
    mf_dispose_movie(src);
}
