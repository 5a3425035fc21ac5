// Authored movies read back as they were described, and independent readers open them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "movara/host/movies.h"
#include "support/fixtures.h"

using namespace px;
using namespace px::fixtures;
using namespace movara::ops;
using authoring::buildVrMovie;
using authoring::Status;

namespace {

// Builds VR movies as descriptions in memory, writes them to files and checks that reading them
// back gives the same tracks, samples, references and user data. The description is the reference
// throughout: expectSameMovie compares it with what the movie library reads, and the counts and
// packet sizes from ffprobe and ffmpeg are held against it. Other tests look at the description
// alone, for the tile layout and for tiles cut from a picture. The last ones spoil a good
// description or good options and expect a parameter error with a message.
bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Keeps a movie open for one scope and disposes of it at the end, also when a failed ASSERT leaves
// the test early. If opening fails, the failure is recorded and movie stays null, so test it
// before use.
struct OpenMovie {
    MfMovie movie = nullptr;
    explicit OpenMovie(const std::string& path) {
        std::string detail;
        EXPECT_EQ(movara::openMovieFile(path, &movie, &detail), kMfNoErr) << detail;
    }
    ~OpenMovie() {
        if (movie) mf_dispose_movie(movie);
    }
};

// A handle points to a pointer to its data, hence the *h. The bytes are copied out, so the result
// stays valid when the next read refills the handle.
Bytes handleBytes(MfHandle h) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*h);
    return Bytes(p, p + mf_get_handle_size(h));
}

// Compares the movie read back from a file with the description it was written from.
void expectSameMovie(MfMovie movie, const MovieSpec& spec) {
    // A failed ASSERT here leaves only this helper, not the test that called it. The counts must
    // agree first, since the loop below fetches a track for each entry of the description.
    ASSERT_EQ(mf_get_movie_track_count(movie), int32_t(spec.tracks.size()));
    EXPECT_EQ(mf_get_movie_time_scale(movie), spec.timeScale);
    // Both handles start empty and are filled again by each sample read below.
    MfHandle data = mf_new_handle(0), description = mf_new_handle(0);
    for (size_t i = 0; i < spec.tracks.size(); ++i) {
        const TrackSpec& t = spec.tracks[i];
        SCOPED_TRACE("track " + std::to_string(i + 1));
        MfTrack track = mf_get_movie_track_by_index(movie, int32_t(i + 1));
        ASSERT_NE(track, nullptr);
        // Track IDs are positions counted from 1, which is also how the targets in the
        // description's reference lists name tracks.
        EXPECT_EQ(mf_get_track_id(track), int32_t(i + 1));
        EXPECT_EQ(bool(mf_get_track_enabled(track)), t.enabled);
        MfMedia media = mf_get_track_media(track);
        MfFourCC type = 0;
        mf_get_media_type(media, &type, nullptr, nullptr);
        EXPECT_EQ(type, t.mediaType);
        EXPECT_EQ(mf_get_media_time_scale(media), t.timeScale);
        int32_t count = 0, time = 0;
        // One SampleSpec can stand for a run of equal-sized samples, so the media's count is the
        // sum of the sampleCounts, not the number of entries.
        for (const SampleSpec& s : t.samples) count += s.sampleCount;
        ASSERT_EQ(mf_get_media_sample_count(media), count);
        // Sample by sample: bytes, duration and description.
        for (const SampleSpec& s : t.samples) {
            // Bytes of a single sample in the run: an entry of 800 bytes with a sampleCount of 400
            // gives 2. Only the first sample of each run is read and compared.
            const int32_t one = int32_t(s.data.size()) / s.sampleCount;
            // sampleTime starts at -1 so that a value the call never set cannot pass for the first
            // sample's time 0.
            int32_t size = 0, sampleTime = -1, duration = 0, index = 0, got = 0;
            int16_t flags = 0;
            ASSERT_EQ(mf_get_media_sample(media, data, 0, &size, time, &sampleTime, &duration, description, &index, 1,
                                          &got, &flags),
                      kMfNoErr);
            EXPECT_EQ(sampleTime, time);
            EXPECT_EQ(duration, s.duration);
            EXPECT_EQ(handleBytes(data), Bytes(s.data.begin(), s.data.begin() + one));
            // Works on a copy, so the caller's description stays as it was. Bytes 14 and 15 are
            // set to a big-endian 1; all the others must come back unchanged.
            Bytes expected = t.descriptions[size_t(s.descriptionIndex)];
            expected[14] = 0, expected[15] = 1;  // stored with the media's data reference
            EXPECT_EQ(handleBytes(description), expected);
            // Steps over the whole run, not just the sample that was read, to where the next entry
            // begins. After the last entry, time is the duration expected of the media.
            time += s.duration * s.sampleCount;
        }
        EXPECT_EQ(mf_get_media_duration(media), time);
        for (const auto& [refType, targets] : t.references) {
            ASSERT_EQ(mf_get_track_reference_count(track, refType), int32_t(targets.size()));
            for (size_t k = 0; k < targets.size(); ++k) {
                MfTrack to = mf_get_track_reference(track, refType, int32_t(k + 1));
                // An empty slot comes back as a null track and is compared as 0, so a list such as
                // {0, 3} must keep its gap and its order.
                EXPECT_EQ(to ? mf_get_track_id(to) : 0, targets[k]);
            }
        }
    }
    MfUserData userData = mf_get_movie_user_data(movie);
    for (const auto& [type, bytes] : spec.userData) {
        // The buffer is 8 bytes longer than the item and filled with 0xEE, so bytes the call
        // leaves unwritten show up as a difference. The spare tail is cut off before the
        // comparison.
        Bytes got(bytes.size() + 8, 0xEE);
        ASSERT_EQ(mf_get_user_data_item_size(userData, type, 1), int32_t(bytes.size()));
        ASSERT_EQ(mf_get_user_data_item(userData, got.data(), int32_t(got.size()), type, 1), kMfNoErr);
        got.resize(bytes.size());
        EXPECT_EQ(got, bytes);
    }
    mf_dispose_handle(data);
    mf_dispose_handle(description);
}

// One kind of movie with the tracks it is given. videoStreams counts the picture track plus the
// hot-spot track where there is one, because ffprobe reports both as video.
struct KindCase {
    const char* kind;
    bool hotSpots, sound;
    TileCodec codec;
    size_t videoStreams;
};

const KindCase kKinds[] = {
    {"vrp2", true, true, TileCodec::Jpeg, 2},  {"vro2", true, false, TileCodec::Jpeg, 2},
    {"vrp1", true, true, TileCodec::Raw, 2},   {"vro1", false, false, TileCodec::Jpeg, 1},
    {"vrm2", false, false, TileCodec::Raw, 1}, {"vrm1", false, true, TileCodec::Jpeg, 1},
};

// Each kind is checked twice: by the movie library against its description, then by ffprobe and
// ffmpeg, which know nothing of the description.
TEST(AuthoredMovies, ReadBackAsDescribedAndOpenInFfprobe) {
    TempDir dir;
    for (const KindCase& k : kKinds) {
        SCOPED_TRACE(k.kind);
        VrMovieOptions o = smallOptions(authoring::vrKindFromName(k.kind));
        o.hotSpots = k.hotSpots;
        o.sound = k.sound;
        o.codec = k.codec;
        MovieSpec spec;
        Status s = buildVrMovie(o, spec);
        ASSERT_TRUE(s.ok()) << s.message;
        const std::string path = makeMovie(dir.path(), std::string(k.kind) + ".mov", spec);
        ASSERT_FALSE(path.empty());
        {
            // The inner scope closes the movie before the outside tools read the same file.
            OpenMovie m(path);
            ASSERT_NE(m.movie, nullptr);
            expectSameMovie(m.movie, spec);
        }
        // Moves on to the next kind instead of skipping the test, so the read-back above still
        // runs for each kind on a machine without ffmpeg.
        if (!haveFfmpeg()) continue;
        CommandResult probe = ffprobe(path);
        EXPECT_EQ(probe.exitCode, 0) << probe.err;
        EXPECT_EQ(probe.err, "");
        size_t video = 0, audio = 0;
        for (const std::string& type : streamTypes(path)) video += type == "video", audio += type == "audio";
        EXPECT_EQ(video, k.videoStreams);
        EXPECT_EQ(audio, k.sound ? 1u : 0u);
        // The picture track's packets are its samples, byte counts included.
        bool ok = false;
        const std::vector<PacketHash> packets = framemd5(path, "v:0", &ok);
        EXPECT_TRUE(ok);
        const TrackSpec* pictures = nullptr;
        // The first 'vide' track is the one that ffmpeg calls v:0, so the packets and the samples
        // compared below belong to the same track.
        for (const TrackSpec& t : spec.tracks)
            if (!pictures && t.mediaType == mfFourCC("vide")) pictures = &t;
        ASSERT_NE(pictures, nullptr);
        ASSERT_EQ(packets.size(), pictures->samples.size());
        for (size_t i = 0; i < packets.size(); ++i)
            EXPECT_EQ(packets[i].size, int64_t(pictures->samples[i].data.size()));
        // Decodes the video streams and throws the pictures away. With -v error only complaints
        // are printed, so empty output means that the tiles decode.
        EXPECT_EQ(runCommand({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-f", "null", "-"}).err, "");
    }
}

// Looks at the description only; no file is written and no outside tool is needed.
TEST(AuthoredMovies, TileLayoutFollowsTheOptions) {
    struct Case {
        const char* name;
        const char* kind;
        int32_t width, height, across, down;
        size_t tiles;
        double tileWidth, tileHeight;
    };
    // A tile is the panorama divided by the grid: 512 x 192 cut 8 x 1 gives 64 x 192, and the
    // rotated 64 x 512 cut 1 x 4 gives 64 x 128. The two-node movie has 2 tiles per node in one
    // track, so 4 samples.
    const Case cases[] = {
        {"8 x 1 cylinder", "vrp2", 512, 192, 8, 1, 8, 64, 192},
        {"4 x 2 grid", "vrp2", 256, 128, 4, 2, 8, 64, 64},
        {"VR 1.0 rotated strips", "vrp1", 64, 512, 1, 4, 4, 64, 128},
        {"two nodes of 2 tiles", "vrm2", 128, 64, 2, 1, 4, 64, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VrMovieOptions o = smallOptions(authoring::vrKindFromName(c.kind));
        o.panoramaWidth = c.width, o.panoramaHeight = c.height, o.tilesAcross = c.across, o.tilesDown = c.down;
        o.codec = TileCodec::Raw;
        MovieSpec spec;
        ASSERT_TRUE(buildVrMovie(o, spec).ok());
        // The tiles are in the second track of a 'vrp1' movie and in the third for the other kinds
        // used here. A change in track order must be followed here.
        const TrackSpec& image = c.kind[2] == 'p' && c.kind[3] == '1' ? spec.tracks[1] : spec.tracks[2];
        EXPECT_EQ(image.samples.size(), c.tiles);
        EXPECT_EQ(image.width, c.tileWidth);
        EXPECT_EQ(image.height, c.tileHeight);
        // Raw tiles take 3 bytes per pixel with no padding between rows: 64 x 192 gives 36864
        // bytes.
        EXPECT_EQ(image.samples[0].data.size(), size_t(c.tileWidth * c.tileHeight * 3));
    }
}

TEST(AuthoredMovies, TilesCutFromAnImageFile) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the image file";
    TempDir dir;
    const std::string png = dir.file("pano.png");
    ASSERT_EQ(runCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=330x96", "-frames:v", "1", png})
                  .exitCode,
              0);
    // Starts from the default options rather than smallOptions, so that the panorama's size
    // follows from the picture.
    VrMovieOptions o;
    o.tilesAcross = 8;
    o.tilesDown = 1;
    o.imageFile = png;
    o.codec = TileCodec::Raw;
    MovieSpec spec;
    Status s = buildVrMovie(o, spec);
    ASSERT_TRUE(s.ok()) << s.message;
    // 330 around is resampled to 328 = 8 tiles of 41; the height keeps the pixels square.
    const TrackSpec& image = spec.tracks[2];
    ASSERT_EQ(image.samples.size(), 8u);
    EXPECT_EQ(image.width, 41);
    // Scaling by the same factor as the width gives 96 * 328 / 330, about 95.4; the tolerance of 1
    // leaves room for rounding to whole pixels.
    EXPECT_NEAR(image.height, 96 * 328.0 / 330, 1.0);
    // A size whose height does not follow from the photo is refused.
    o.panoramaWidth = 512, o.panoramaHeight = 192;
    // At 512 around, this picture would be about 149 high, so 192 would stretch it.
    EXPECT_EQ(buildVrMovie(o, spec).code, kMfParamErr);
    // Clears the refused size, so that the next two errors can come only from the file.
    o.panoramaWidth = o.panoramaHeight = 0;
    o.imageFile = dir.file("missing.png");
    EXPECT_EQ(buildVrMovie(o, spec).code, kMfFileNotFound);
    o.imageFile = dir.file("not-an-image.png");
    // A text file under a .png name: it opens, so the refusal must come from its contents and
    // carry a different code from a missing file.
    ASSERT_EQ(runCommand({"cp", "/etc/hostname", o.imageFile}).exitCode, 0);
    EXPECT_EQ(buildVrMovie(o, spec).code, kMfNoImporter);
}

TEST(AuthoredMovies, RefusedDescriptionsLeaveNoFile) {
    TempDir dir;
    // The starting point must itself be valid; otherwise the refusals below would prove nothing
    // about the single change each case makes.
    MovieSpec good;
    ASSERT_TRUE(buildVrMovie(smallOptions(mfFourCC("vrp2")), good).ok());
    struct Case {
        const char* name;
        void (*spoil)(MovieSpec&);
    };
    // The indices rely on the track order of this 'vrp2' movie: the second track holds the
    // references, and the third has at least four samples.
    const Case cases[] = {
        {"track without samples", [](MovieSpec& m) { m.tracks[0].samples.clear(); }},
        {"description index out of range", [](MovieSpec& m) { m.tracks[2].samples[3].descriptionIndex = 5; }},
        {"reference to a missing track", [](MovieSpec& m) { m.tracks[1].references[0].second = {9}; }},
        {"reference list ending in an empty slot",
         [](MovieSpec& m) {
             // The gap is at the end here, with nothing after it. The same gap before track 3 is
             // accepted further down.
             m.tracks[1].references[0].second = {3, 0};
         }},
        {"zero duration", [](MovieSpec& m) { m.tracks[0].samples[0].duration = 0; }},
        {"data not a whole number of samples", [](MovieSpec& m) { m.tracks[0].samples[0].sampleCount = 7; }},
        {"zero time scale", [](MovieSpec& m) { m.timeScale = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that the damage does not add up and each error has one
        // cause.
        MovieSpec spec = good;
        c.spoil(spec);
        const std::string path = dir.file("bad.mov");
        Status s = authoring::writeMovie(path, spec);
        EXPECT_EQ(s.code, kMfParamErr);
        EXPECT_FALSE(s.message.empty());
        EXPECT_FALSE(exists(path));
    }
    // An empty slot before a later reference is kept.
    MovieSpec spec = good;
    // Slot 1 is empty and slot 2 names track 3. Closing the gap would move the reference to slot 1
    // and fail the comparison.
    spec.tracks[1].references[0].second = {0, 3};
    const std::string path = makeMovie(dir.path(), "slot.mov", spec);
    ASSERT_FALSE(path.empty());
    OpenMovie m(path);
    expectSameMovie(m.movie, spec);
}

// The refusals come from buildVrMovie itself, before any movie is written. Each case starts again
// from the 'vrp2' options that the test above builds successfully, so the error is due to what the
// case sets.
TEST(AuthoredMovies, RefusedOptions) {
    struct Case {
        const char* name;
        void (*set)(VrMovieOptions&);
    };
    const Case cases[] = {
        {"unknown kind", [](VrMovieOptions& o) { o.kind = mfFourCC("vrx9"); }},
        {"size not a whole number of tiles", [](VrMovieOptions& o) { o.panoramaWidth = 500; }},
        {"no tiles", [](VrMovieOptions& o) { o.tilesAcross = -1; }},
        {"sound in an object movie", [](VrMovieOptions& o) { o.kind = mfFourCC("vro2"), o.sound = true; }},
        {"view duration not a multiple of the frames",
         [](VrMovieOptions& o) { o.kind = mfFourCC("vro2"), o.framesPerView = 7; }},
        {"view states of a VR 1.0 object", [](VrMovieOptions& o) { o.kind = mfFourCC("vro1"), o.viewStates = 2; }},
        {"quality past lossless", [](VrMovieOptions& o) { o.quality = 2000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VrMovieOptions o = smallOptions(mfFourCC("vrp2"));
        c.set(o);
        MovieSpec spec;
        Status s = buildVrMovie(o, spec);
        EXPECT_EQ(s.code, kMfParamErr);
        EXPECT_FALSE(s.message.empty());
    }
}

}  // namespace
