// Movie files: the variants a reader meets, lossless round trips, atoms
// carried through, and malformed files refused with a clear code.
#include <algorithm>

#include "hand_movie.h"

using namespace movara::ops;
using namespace movies_test;

namespace {

// Matches the needle as one unbroken run of bytes, wherever it stands. Given a whole atom with its
// size and type, it finds that atom only if its header and payload are both unchanged.
bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Opens a hand-built file and checks the model the reader made of it.
void expectHandModel(const HandMovie& h, const std::string& label) {
    TempDir dir;
    const std::string path = dir.file("hand.mov");
    writeFile(path, h.file());
    MfMovie movie = nullptr;
    std::string detail;
    // A fatal assertion leaves just this helper, so the caller's loop goes on to the next variant.
    // The label tells which one failed.
    ASSERT_EQ(movara::openMovieFile(path, &movie, &detail), 0) << label << ": " << detail;
    ASSERT_EQ(mf_get_movie_track_count(movie), 1) << label;
    MfTrack track = mf_get_movie_track_by_index(movie, 1);
    MfMedia media = mf_get_track_media(track);
    EXPECT_EQ(mf_get_track_id(track), 1) << label;
    // Movie and media scale are both 600 in these variants, so the 40 media units of the samples
    // (10 + 10 + 20) are also 40 movie units.
    EXPECT_EQ(mf_get_track_duration(track), 40) << label;
    EXPECT_EQ(mf_get_media_sample_count(media), 3) << label;
    EXPECT_EQ(mf_get_media_duration(media), 40) << label;
    MfFourCC type = 0;
    // Room for a counted string: one length byte and up to 255 characters.
    uint8_t name[256] = {};
    mf_get_media_type(media, &type, name, nullptr);
    EXPECT_EQ(type, mfFourCC("vide")) << label;
    // The name comes back counted whichever way the file stored it, so the length is read from
    // byte 0 and the text from byte 1. Style 0 stores a count of 11 before "Video Media"; styles 1
    // and 2 store "VideoHandler" with a closing zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name) + 1, name[0]),
              h.handlerStyle == 0 ? "Video Media" : "VideoHandler")
        << label;
    // Must stay 1 when the track's user data ends with a zero word: the terminator is not an item.
    EXPECT_EQ(mf_count_user_data_type(mf_get_track_user_data(track), mfFourCC("name")), 1) << label;
    // The item's size leaves out the atom header: 'ctyp' holds the four bytes "vrpn".
    EXPECT_EQ(mf_get_user_data_item_size(mf_get_movie_user_data(movie), mfFourCC("ctyp"), 1), 4) << label;
    const Bytes data = h.sampleData();
    // The samples start at times 0, 10 and 20. Asking at 0, 15 and 39 tries a sample's first unit,
    // the middle of one and the very last unit of the media, so the lookup must find the sample
    // that covers a time, not just one that starts there. The byte ranges follow the sizes 4, 6
    // and 2.
    const std::vector<std::pair<int32_t, Bytes>> samples = {{0, Bytes(data.begin(), data.begin() + 4)},
                                                            {15, Bytes(data.begin() + 4, data.begin() + 10)},
                                                            {39, Bytes(data.begin() + 10, data.end())}};
    for (const auto& [time, bytes] : samples) {
        Handle out;
        int32_t size = 0;
        ASSERT_EQ(mf_get_media_sample(media, out.get(), 0, &size, time, nullptr, nullptr, nullptr, nullptr, 1, nullptr,
                                      nullptr),
                  0)
            << label << " at " << time;
        EXPECT_EQ(out.bytes(), bytes) << label << " at " << time;
    }
    mf_dispose_movie(movie);
}

TEST(MovieFiles, ReadsTheVariantsOfTheFormat) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; whatever a case
        // changes goes through its argument.
        void (*apply)(HandMovie&);
    } cases[] = {
        {"plain", [](HandMovie&) {}},
        {"version-1 headers and edits",
         [](HandMovie& h) { h.mvhdVersion = h.tkhdVersion = h.mdhdVersion = h.elstVersion = 1; }},
        {"no edit list", [](HandMovie& h) { h.edits = false; }},
        {"zero-terminated handler name", [](HandMovie& h) { h.handlerStyle = 1; }},
        {"no component type, no data handler", [](HandMovie& h) { h.handlerStyle = 2; }},
        {"'url ' self-reference", [](HandMovie& h) { h.dataRef = 1; }},
        {"64-bit chunk offsets", [](HandMovie& h) { h.co64 = true; }},
        {"movie first", [](HandMovie& h) { h.moovFirst = true; }},
        {"last 'mdat' of size 0", [](HandMovie& h) { h.mdatToEnd = true; }},
        {"64-bit 'moov' size", [](HandMovie& h) { h.wideMoov = true; }},
        {"compressed movie resource", [](HandMovie& h) { h.compressed = true; }},
        {"user data with a terminator", [](HandMovie& h) { h.terminatedUserData = true; }},
        {"unknown atoms everywhere", [](HandMovie& h) { h.extras = true; }},
    };
    for (const auto& c : cases) {
        // A fresh movie for each case keeps one variant's knobs from leaking into the next.
        HandMovie h;
        c.apply(h);
        expectHandModel(h, c.name);
    }
}

TEST(MovieFiles, MediaInAnotherFileThroughAnAlias) {
    TempDir dir;
    HandMovie data;
    // Both files use the default layout, where the movie resource comes last. The longer alias
    // record in the second file therefore does not move the samples: in both they start at byte
    // 66, after 58 bytes of leading atoms and an 8-byte 'mdat' header.
    writeFile(dir.file("data.mov"), data.file());
    HandMovie h;
    h.dataRef = 2;
    h.aliasPath = dir.file("data.mov");
    // The offsets of the alias's file: the samples stand where that file's layout puts them.
    Bytes file = h.file();
    writeFile(dir.file("ref.mov"), file);
    MfMovie movie = nullptr;
    ASSERT_EQ(movara::openMovieFile(dir.file("ref.mov"), &movie), 0);
    MfMedia media = mf_get_track_media(mf_get_movie_track_by_index(movie, 1));
    Handle out;
    // Time 15 lies in the second sample, which covers 10 to 19, so the six B bytes are expected.
    ASSERT_EQ(
        mf_get_media_sample(media, out.get(), 0, nullptr, 15, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
        0);
    EXPECT_EQ(out.bytes(), (Bytes{'B', 'B', 'B', 'B', 'B', 'B'}));
    mf_dispose_movie(movie);

    // A missing file shows at the first access, not at the open.
    h.aliasPath = dir.file("missing.mov");
    // The file is rewritten after the movie that was opened from it has been disposed of.
    writeFile(dir.file("ref.mov"), h.file());
    ASSERT_EQ(movara::openMovieFile(dir.file("ref.mov"), &movie), 0);
    media = mf_get_track_media(mf_get_movie_track_by_index(movie, 1));
    EXPECT_EQ(
        mf_get_media_sample(media, out.get(), 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
        kMfFileNotFound);
    mf_dispose_movie(movie);
}

TEST(MovieFiles, RoundTripKeepsTheModelAndUnknownAtoms) {
    TempDir dir;
    HandMovie h;
    h.extras = true;
    // Version 1 widens the times and durations of these two headers to 64 bits, so the round trip
    // also starts from fields wider than those of the plain file.
    h.mvhdVersion = h.tkhdVersion = 1;
    writeFile(dir.file("a.mov"), h.file());
    MfMovie first = nullptr;
    ASSERT_EQ(movara::openMovieFile(dir.file("a.mov"), &first), 0);
    const Bytes moov1 = movieResource(first);
    // Looks for whole atoms, so a changed size, type or payload byte fails the check.
    for (const Bytes& extra : HandMovie::extraAtoms()) EXPECT_TRUE(contains(moov1, extra));

    // The same file with the rewritten movie resource reads back to the same bytes.
    Bytes file = h.file();
    const Bytes original = h.moov(0);
    // Cutting from the end works because the default layout puts the movie resource last. moov(0)
    // has the same length as the resource in the file, since the chunk offset takes a fixed width
    // whatever its value. The samples stand before the cut, so the offsets kept in moov1 still
    // hold.
    file.resize(file.size() - original.size());
    file.insert(file.end(), moov1.begin(), moov1.end());
    writeFile(dir.file("b.mov"), file);
    MfMovie second = nullptr;
    ASSERT_EQ(movara::openMovieFile(dir.file("b.mov"), &second), 0);
    // The comparison is with the first rewrite, not with the hand-built bytes: the writer may use
    // its own form, but writing what it reads back must change nothing more.
    EXPECT_EQ(movieResource(second), moov1);
    mf_dispose_movie(first);
    mf_dispose_movie(second);

    // A file the framework authored reads back to its own movie resource.
    writeFixtureMovie(dir.file("c.mov"));
    MfMovie third = nullptr;
    ASSERT_EQ(movara::openMovieFile(dir.file("c.mov"), &third), 0);
    movara::MovieFileLayout layout;
    ASSERT_EQ(movara::inspectMovieFile(dir.file("c.mov"), &layout), 0);
    Bytes c = readFile(dir.file("c.mov"));
    // Taking the bytes from moovOffset to the end of the file relies on 'moov' being the last
    // atom.
    EXPECT_EQ(movieResource(third), Bytes(c.begin() + long(layout.moovOffset), c.end()));
    auto summary = movara::summarizeTracks(third);
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary[0].sampleCount, 6);
    // Six samples of 8 * 8 * 3 = 192 bytes make 1152.
    EXPECT_EQ(summary[0].sampleBytes, 6u * 8 * 8 * 3);
    EXPECT_EQ(summary[1].sampleCount, 2400);
    EXPECT_EQ(summary[1].chunkCount, 1);
    MfTrack sound = mf_get_movie_track_by_index(third, 2);
    // Track indexes count from 1: the second track's 'sync' reference must lead back to the first
    // track.
    EXPECT_EQ(mf_get_track_reference(sound, mfFourCC("sync"), 1), mf_get_movie_track_by_index(third, 1));
    mf_dispose_movie(third);
}

TEST(MovieFiles, LayoutOfAnAuthoredFile) {
    TempDir dir;
    writeFixtureMovie(dir.file("a.mov"));
    movara::MovieFileLayout layout;
    ASSERT_EQ(movara::inspectMovieFile(dir.file("a.mov"), &layout), 0);
    ASSERT_EQ(layout.atoms.size(), 3u);
    EXPECT_EQ(layout.atoms[0].type, mfFourCC("wide"));
    EXPECT_EQ(layout.atoms[1].type, mfFourCC("mdat"));
    // The 8-byte header, then 6 * 192 = 1152 bytes for the first track and 2400 * 2 = 4800 for the
    // second: 5960 in all. Nothing else may sit in the 'mdat'.
    EXPECT_EQ(layout.atoms[1].size, 8u + 6 * 192 + 2400 * 2);
    EXPECT_EQ(layout.atoms[2].type, mfFourCC("moov"));
    // The resource ends exactly where the file does, with no bytes trailing it.
    EXPECT_EQ(layout.moovOffset + layout.moovSize, layout.fileSize);
    EXPECT_FALSE(layout.compressed);
}

// Builds a version-0 atom of the given type from raw 32-bit words. Nothing checks a count against
// the words after it, so a table can lie: {1000000000, 3, 10} claims a billion entries and holds
// one.
Bytes stbl(const char* type, std::initializer_list<uint32_t> words) {
    Bytes payload;
    for (uint32_t w : words) payload = concat({payload, u32(w)});
    return fullAtom(type, 0, 0, payload);
}

// Each case spoils an otherwise valid movie. The cuts rely on the default order of atoms: 30 bytes
// off the end fall inside the movie resource, while the first 40 bytes hold the 20-byte 'ftyp',
// the 17-byte first 'mdat' and three bytes of 'free', so no 'moov' is reached.
TEST(MovieFiles, MalformedFilesGiveAClearCode) {
    struct Case {
        const char* name;
        void (*apply)(HandMovie&);
        MfResult expected = kMfBadDataFile;  // or past a limit
    } cases[] = {
        {"truncated movie resource", [](HandMovie& h) { h.cutFileAt = int64_t(h.file().size()) - 30; }},
        {"no movie resource", [](HandMovie& h) { h.cutFileAt = 40; }},
        {"header atom running past its parent",
         [](HandMovie& h) {
             Bytes t = fullAtom("tkhd", 0, 0xF, Bytes(80, 0));
             // Overwrites the size word alone. The atom is really 92 bytes long (8 header, 4
             // version and flags, 80 payload) but now claims 5000, more than the track around it.
             putU32(t, 0, 5000);
             h.tkhd = t;
         }},
        {"atom smaller than its header", [](HandMovie& h) { h.mvhd = Bytes{0, 0, 0, 4, 'm', 'v', 'h', 'd'}; }},
        {"header too short for its fields", [](HandMovie& h) { h.mvhd = fullAtom("mvhd", 0, 0, Bytes(20, 1)); }},
        {"movie time scale 0", [](HandMovie& h) { h.movieScale = 0; }},
        {"media time scale 0", [](HandMovie& h) { h.mediaScale = 0; }},
        {"a billion 'stts' entries in a tiny file",
         [](HandMovie& h) {
             h.stts = stbl("stts", {1000000000, 3, 10});
         }},
        {"a billion sizes in a tiny file",
         [](HandMovie& h) {
             // A leading 0 means that sizes are listed per sample; one size follows where a
             // billion are promised.
             h.stsz = stbl("stsz", {0, 1000000000, 4});
         }},
        {"a billion 'stsd' entries", [](HandMovie& h) { h.stsd = stbl("stsd", {1000000000}); }},
        {"'stts' and 'stsz' disagree",
         [](HandMovie& h) {
             // Times for two samples, while 'stsz' still lists three.
             h.stts = stbl("stts", {1, 2, 10});
         }},
        {"'stsc' covers more samples than 'stsz'",
         [](HandMovie& h) {
             // An entry reads first chunk, samples per chunk, description: here chunk 1 claims
             // five samples of the three that exist.
             h.stsc = stbl("stsc", {1, 1, 5, 1});
         }},
        {"'stsc' names a missing description",
         [](HandMovie& h) {
             h.stsc = stbl("stsc", {1, 1, 3, 2});
         }},
        {"'stsc' names a missing chunk",
         [](HandMovie& h) {
             // The sample count is right (1 + 2 = 3), but the second entry starts at chunk 2 and
             // there is one chunk offset.
             h.stsc = stbl("stsc", {2, 1, 1, 1, 2, 2, 1});
         }},
        {"durations past 32 bits",
         [](HandMovie& h) {
             // 3 * 2147483647 = 6442450941, above the 32-bit maximum of 4294967295.
             h.stts = stbl("stts", {1, 3, 0x7FFFFFFF});
         }},
        {"chunk past the end of the file",
         [](HandMovie& h) {
             h.chunkOffsets = stbl("stco", {1, 0x7FFFFFF0});
         }},
        {"chunk running over the end of the file",
         [](HandMovie& h) {
             // A non-zero first word gives one size for every sample: 3 * 1000 bytes from a valid
             // start, where the 'mdat' holds 12.
             h.stsz = stbl("stsz", {1000, 3});
         }},
        {"samples in the billions with a constant size",
         [](HandMovie& h) {
             // The three tables agree on two billion samples, and a duration of 0 keeps the total
             // time from overflowing. What remains is the sheer number, so the limit's code is
             // expected.
             h.stts = stbl("stts", {1, 2000000000, 0});
             h.stsz = stbl("stsz", {1, 2000000000});
             h.stsc = stbl("stsc", {1, 1, 2000000000, 1});
         },
         kMfLimitExceeded},
        {"'dref' holds fewer entries than its count",
         [](HandMovie& h) {
             h.dref = fullAtom("dref", 0, 0, concat({u32(3), fullAtom("alis", 0, 1, {})}));
         }},
        {"compressed resource of implausible size",
         [](HandMovie& h) {
             h.compressed = true;
             // A mark for the loop below, not a length: file() ignores negative values, so the
             // file comes back whole and is patched there.
             h.cutFileAt = -2;
         },
         kMfLimitExceeded},
    };
    for (const auto& c : cases) {
        HandMovie h;
        c.apply(h);
        Bytes file = h.file();
        if (h.cutFileAt == -2) {
            // Declare a huge inflated size in the 'cmvd'.
            auto at = std::search(file.begin(), file.end(), std::begin("cmvd"), std::end("cmvd") - 1);
            ASSERT_NE(at, file.end());
            // Four bytes past the start of the type is the word where moov() stored the inflated
            // size.
            putU32(file, size_t(at - file.begin()) + 4, 0x7FFFFFFF);
        }
        TempDir dir;
        writeFile(dir.file("bad.mov"), file);
        MfMovie movie = nullptr;
        std::string detail;
        MfResult err = movara::openMovieFile(dir.file("bad.mov"), &movie, &detail);
        EXPECT_EQ(err, c.expected) << c.name << ": " << detail;
        if (getenv("SHOW_DETAIL")) printf("%s: %s\n", c.name, detail.c_str());
        EXPECT_EQ(movie, nullptr) << c.name;
        // A refusal must also explain itself in words, not just by its code.
        EXPECT_FALSE(detail.empty()) << c.name;
        if (movie) mf_dispose_movie(movie);
    }
    MfMovie movie = nullptr;
    // A path that cannot be found has its own code, apart from bad data. The detail argument may
    // be left out.
    EXPECT_EQ(movara::openMovieFile("/nonexistent/x.mov", &movie), kMfFileNotFound);
}

}  // namespace
