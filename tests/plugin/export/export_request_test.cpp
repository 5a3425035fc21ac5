// The export request (selector 0x81) of the real plug-in, driven through the
// framework: which exporter runs, when the preview file chooser is shown, what
// is written, and what the host's progress callback sees.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/authoring.h"
#include "component/instance_state.h"
#include "movara/framework.h"
#include "movara/host/core.h"
#include "movara/host/dialogs.h"
#include "movara/host/movies.h"

using namespace movara::ops;
using movara::callComponent;
using movara::componentSlot;
namespace authoring = authoring;

namespace {

// Owns a temporary directory for the length of a test: the constructor makes it, file() only
// builds a path inside it, and the destructor removes it with its contents.
class ScratchDir {
public:
    ScratchDir() {
        // A writable array and not a pointer to a literal, because mkdtemp overwrites the X's in
        // place with the unique suffix.
        char pattern[] = "/tmp/pxexport-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~ScratchDir() {
        std::string command = "rm -rf '" + path_ + "'";
        // A failed removal is only printed: the destructor runs after the test's checks and must
        // not change their outcome.
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Tells whether the path can be found at all; an empty or half-written file counts as existing
// too.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A movie with one ordinary video track and no VR track or controller type.
void writePlainMovie(const std::string& path) {
    authoring::RgbImage image = authoring::patternImage(32, 16, 0, 120, 1);
    authoring::Bytes data, description;
    // An ASSERT here returns from this helper only: the test is marked failed but carries on after
    // the call.
    ASSERT_TRUE(authoring::compressTile(image, authoring::TileCodec::Jpeg, 0x200, data, description).ok());
    authoring::TrackSpec track;
    track.width = 32;
    track.height = 16;
    track.descriptions.push_back(description);
    for (int i = 0; i < 3; ++i) track.samples.push_back({data, 60});
    authoring::MovieSpec movie;
    movie.tracks.push_back(track);
    authoring::Status status = authoring::writeMovie(path, movie);
    ASSERT_TRUE(status.ok()) << status.message;
}

// Kind 0 stands for the plain movie, so a table of cases can list a non-VR source beside the VR
// kinds.
void writeKind(const std::string& path, MfFourCC kind) {
    if (kind == 0) return writePlainMovie(path);
    authoring::VrMovieOptions options;
    options.kind = kind;
    options.columns = 4;
    options.rows = 2;
    options.viewWidth = 32;
    options.viewHeight = 24;
    // The VR 1.0 panorama is stored turned by a quarter, hence 64 x 256 where the 2.0 kind has 256
    // x 64.
    options.panoramaWidth = kind == mfFourCC("vrp1") ? 64 : 256;
    options.panoramaHeight = kind == mfFourCC("vrp1") ? 256 : 64;
    authoring::Status status = authoring::writeVrMovie(path, options);
    ASSERT_TRUE(status.ok()) << status.message;
}

// A JPEG file that the framework's image importers read.
void writePreviewImage(const std::string& path) {
    authoring::RgbImage image = authoring::patternImage(40, 20, 200, 300, 7);
    authoring::Bytes data, description;
    ASSERT_TRUE(authoring::compressTile(image, authoring::TileCodec::Jpeg, 0x300, data, description).ok());
    // Writes the compressed bytes as they are: for this codec they already form a JPEG file, so no
    // header is added, and the description is not needed.
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(data.data(), 1, data.size(), file);
    std::fclose(file);
}

// One call of the progress callback, its arguments kept as received so that a test can check them
// after the export has returned.
struct ProgressCall {
    MfMovie movie;
    int16_t message;
    int16_t operation;
    MfFixed fraction;
    int32_t refCon;
};

// The callback's record and its answer: refuse with refusal at call number
// refuseAt (0-based; -1 never). The plug-in hands back only a 32-bit value,
// so the record is a static.
std::vector<ProgressCall> gCalls;
int gRefuseAt = -1;
int16_t gRefusal = 0;

// Records first and decides afterwards, so a refused call is in the record too. The third call
// makes the size 3 and has number 2; with gRefuseAt at 2 it is answered with gRefusal. With -1 no
// number matches and the answer stays 0.
int16_t recordProgress(MfMovie movie, int16_t message, int16_t operation, MfFixed fraction, int32_t refCon) {
    gCalls.push_back({movie, message, operation, fraction, refCon});
    return int(gCalls.size()) - 1 == gRefuseAt ? gRefusal : 0;
}

// Gives each test one open plug-in instance, a scratch directory and at most one open movie. The
// helpers work on instance_ and movie_, so a test that swaps instance_ redirects them to the other
// instance.
class ExportRequest : public ::testing::Test {
protected:
    void SetUp() override {
        MfComponent component = nullptr;
        std::string message;
        // Registers the built plug-in file itself, so the requests below pass through the
        // framework's dispatch by selector and not through direct calls.
        ASSERT_TRUE(
            movara::registerComponentFile(std::string(PX_BIN_DIR) + "/PanovexFlattener.mvx", &component, &message))
            << message;
        int32_t opened = 0;
        instance_ = movara::openComponentInstance(component, &opened);
        ASSERT_NE(instance_, nullptr) << opened;
        // The scripted chooser events carry bare file names such as "preview.jpg"; this is the
        // folder they are looked up in.
        movara::setOpenFileWindowFolder(dir_.path());
        // The record is static and outlives a test, so it is emptied here, and refusal is switched
        // off for the next one.
        gCalls.clear();
        gRefuseAt = -1;
    }
    // Runs even when SetUp stopped at a failed ASSERT, hence the null checks. The movie goes
    // before the instance, and the scratch directory last, with the fixture's members.
    void TearDown() override {
        movara::clearDialogScript();
        if (movie_ != nullptr) mf_dispose_movie(movie_);
        if (instance_ != nullptr) mf_close_component(instance_);
    }

    // Replaces the fixture's movie: the one opened before is disposed, so a pointer kept from an
    // earlier call must not be used again.
    MfMovie open(const std::string& path) {
        if (movie_ != nullptr) mf_dispose_movie(movie_);
        // Reset before opening, so that a failed open leaves null and TearDown does not dispose
        // the old movie a second time.
        movie_ = nullptr;
        MfResult result = movara::openMovieFile(path, &movie_);
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value;
        // the caller has to deal with a null movie.
        EXPECT_EQ(result, 0) << path;
        return movie_;
    }

    // Sets the two preview flags through the settings container, as a host restores settings.
    void setPreviewFlags(uint8_t createPreview, uint8_t importPreview) {
        MfAtomContainer container = nullptr;
        // Selector 0x8C gets the container's address and fills it in; 0x8D further down gets the
        // container itself.
        ASSERT_EQ(callComponent(instance_, 0x8C, {componentSlot(&container)}), 0);
        MfAtom parent = mf_find_child_atom(container, 0, mfFourCC("PxFl"), 1, nullptr);
        ASSERT_NE(parent, 0);
        const std::pair<MfFourCC, uint8_t> flags[] = {{mfFourCC("Prev"), createPreview},
                                                      {mfFourCC("IPre"), importPreview}};
        // Only the two flag bytes are overwritten in place. The rest of the container goes back to
        // the plug-in as it came out, so other settings keep their values.
        for (const auto& flag : flags) {
            MfAtom atom = mf_find_child_atom(container, parent, flag.first, 1, nullptr);
            int32_t size = 0;
            void* data = nullptr;
            ASSERT_EQ(mf_get_atom_data_pointer(container, atom, &size, &data), 0);
            // Each flag is a single byte; a different size would mean that the write below does
            // not cover the whole value.
            ASSERT_EQ(size, 1);
            *static_cast<uint8_t*>(data) = flag.second;
        }
        ASSERT_EQ(callComponent(instance_, 0x8D, {componentSlot(container)}), 0);
        // The container handed out by 0x8C is disposed here by the caller, after 0x8D has
        // returned.
        mf_dispose_atom_container(container);
    }

    // Sends the export request and returns its result code unchanged. The file spec is a local
    // whose address is passed, so it has to be used within the call. The track argument is null
    // and the two numbers behind it are zero in these tests.
    int32_t exportTo(const std::string& path, MfMovie movie) {
        FileSpec spec;
        EXPECT_TRUE(movara::fileSpecFromPath(path, &spec));
        return callComponent(instance_, 0x81,
                             {componentSlot(&spec), componentSlot(movie), componentSlot(MfTrack(nullptr)),
                              componentSlot(int32_t(0)), componentSlot(int32_t(0))});
    }

    // Installs the callback on instance_ together with the value that each call of it hands back
    // as refCon.
    int32_t setProgress(ProgressProc proc, int32_t refCon) {
        return callComponent(instance_, 0x84, {componentSlot(proc), componentSlot(refCon)});
    }

    // Destroyed after TearDown, so the files are still there while the movie is disposed and the
    // instance closed.
    ScratchDir dir_;
    MfComponentInstance instance_ = nullptr;
    MfMovie movie_ = nullptr;
};

// What the scripted user does: no event at all, an event that hits item 1 with a file name, or one
// that hits item 2.
enum class Dialog { kNone, kChoose, kCancel };

// A row's source, its two flags, the scripted answer, and three separate expectations. They are
// separate because a result of 0 does not imply a file: the multi-node rows succeed and write
// nothing.
struct RequestCase {
    const char* name;
    MfFourCC kind;
    uint8_t createPreview, importPreview;
    Dialog dialog;
    int32_t result;
    bool written;
    bool chooserRuns;
};

TEST_F(ExportRequest, KindsFlagsAndChooser) {
    // In these rows the chooser runs only for a panorama with both flags set. Rows that script an
    // answer but expect no chooser prove it by the event that is left over.
    const RequestCase cases[] = {
        {"not a VR movie", 0, 1, 0, Dialog::kNone, -2010, false, false},
        {"multi-node 2.0", mfFourCC("vrm2"), 1, 0, Dialog::kNone, 0, false, false},
        {"multi-node 1.0", mfFourCC("vrm1"), 1, 1, Dialog::kChoose, 0, false, false},
        {"2.0 panorama, no preview but import set", mfFourCC("vrp2"), 0, 1, Dialog::kChoose, 0, true, false},
        {"2.0 panorama, imported preview", mfFourCC("vrp2"), 1, 1, Dialog::kChoose, 0, true, true},
        {"1.0 panorama, chooser cancelled", mfFourCC("vrp1"), 1, 1, Dialog::kCancel, -128, false, true},
        {"1.0 panorama, built preview", mfFourCC("vrp1"), 1, 0, Dialog::kChoose, 0, true, false},
        {"1.0 object with both flags", mfFourCC("vro1"), 1, 1, Dialog::kChoose, 0, true, false},
        {"2.0 object with both flags", mfFourCC("vro2"), 1, 1, Dialog::kChoose, 0, true, false},
    };
    writePreviewImage(dir_.file("preview.jpg"));
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = dir_.file("source.mov"), output = dir_.file("flat.mov");
        // The rows share one directory, so an output left by the previous row would make exists()
        // true for a row that writes nothing.
        std::remove(output.c_str());
        writeKind(source, c.kind);
        MfMovie movie = open(source);
        ASSERT_NE(movie, nullptr);
        // One instance serves the whole table, so both flags are set anew for each row and none
        // inherits those of the row before.
        setPreviewFlags(c.createPreview, c.importPreview);
        std::vector<movara::ScriptedDialogEvent> script;
        if (c.dialog != Dialog::kNone) {
            movara::ScriptedDialogEvent event;
            event.itemHit = c.dialog == Dialog::kChoose ? 1 : 2;
            event.fileName = "preview.jpg";
            script.push_back(event);
        }
        movara::setDialogScript(script);
        // A segment that does not start at 0, so that the checks after the export show whether it
        // is put back, in the failing and cancelled rows as well.
        mf_set_movie_active_segment(movie, 60, 120);

        EXPECT_EQ(exportTo(output, movie), c.result);

        EXPECT_EQ(exists(output), c.written);
        // An event is used up when the chooser runs. With one scripted, 0 left gives 0 < 1, true;
        // 1 left gives 1 < 1, false.
        EXPECT_EQ(movara::remainingDialogScriptEvents() < script.size(), c.chooserRuns);
        int32_t start = 0, duration = 0;
        mf_get_movie_active_segment(movie, &start, &duration);
        EXPECT_EQ(start, 60);
        EXPECT_EQ(duration, 120);
        // Drops an event that the export did not use, so that it cannot answer a later dialog.
        movara::clearDialogScript();
    }
}

TEST_F(ExportRequest, ImportedPreviewBecomesTheDisabledTrack) {
    // The chosen file, not the one the settings remember, becomes the preview.
    writePreviewImage(dir_.file("chosen.jpg"));
    writeKind(dir_.file("source.mov"), mfFourCC("vrp2"));
    MfMovie movie = open(dir_.file("source.mov"));
    setPreviewFlags(1, 1);
    movara::ScriptedDialogEvent event;
    event.itemHit = 1;
    event.fileName = "chosen.jpg";
    movara::setDialogScript({event});
    ASSERT_EQ(exportTo(dir_.file("flat.mov"), movie), 0);

    MfMovie flat = nullptr;
    ASSERT_EQ(movara::openMovieFile(dir_.file("flat.mov"), &flat), 0);
    // Counted and not just noted, so that a second matching track fails the test as well as a
    // missing one.
    int32_t previews = 0;
    for (int32_t i = 1; i <= mf_get_movie_track_count(flat); ++i) {
        MfTrack track = mf_get_movie_track_by_index(flat, i);
        // Track dimensions are 16.16 fixed-point, so a width of 40 pixels reads as 40 << 16.
        MfFixed width = 0, height = 0;
        mf_get_track_dimensions(track, &width, &height);
        // The image is 40 x 20; a built preview of the 256 x 64 panorama would be 64 x 16.
        if (!mf_get_track_enabled(track) && width == (40 << 16) && height == (20 << 16)) ++previews;
    }
    mf_dispose_movie(flat);
    EXPECT_EQ(previews, 1);
}

TEST_F(ExportRequest, ProgressProtocolThroughTheSelector) {
    writeKind(dir_.file("source.mov"), mfFourCC("vro2"));
    MfMovie movie = open(dir_.file("source.mov"));
    // The top bit is set, making the value negative: a refCon cut to 16 bits or changed in its
    // sign on the way through the plug-in would not compare equal.
    const int32_t refCon = int32_t(0xFEED1234);
    ASSERT_EQ(setProgress(recordProgress, refCon), 0);
    ASSERT_EQ(exportTo(dir_.file("flat.mov"), movie), 0);

    // At least an opening message, one update and a closing message; this also keeps front() and
    // back() below off an empty record.
    ASSERT_GE(gCalls.size(), 3u);
    EXPECT_EQ(gCalls.front().message, 0);
    EXPECT_EQ(gCalls.front().fraction, 0);
    EXPECT_EQ(gCalls.back().message, 2);
    EXPECT_EQ(gCalls.back().fraction, 0x10000);
    // Holds the last update's fraction. Equal neighbours are allowed, since the comparison is "not
    // less", so an update may repeat the fraction before it.
    MfFixed previous = 0;
    bool reachedHalf = false;
    for (size_t i = 0; i < gCalls.size(); ++i) {
        const ProgressCall& call = gCalls[i];
        EXPECT_EQ(call.movie, movie);
        EXPECT_EQ(call.operation, 1);
        EXPECT_EQ(call.refCon, refCon);
        // The first and last calls carry messages 0 and 2 and were checked above; what lies
        // between them has to be an update, message 1.
        if (i == 0 || i + 1 == gCalls.size()) continue;
        EXPECT_EQ(call.message, 1) << i;
        // One attempt: the updates never go back, and stay within 0..1.
        EXPECT_GE(call.fraction, previous) << i;
        EXPECT_LE(call.fraction, 0x10000) << i;
        previous = call.fraction;
        // Fractions are 16.16 fixed-point: 0x10000 is 1 and 0x8000 one half. Without this check a
        // row of updates stuck at 0 would pass.
        reachedHalf = reachedHalf || call.fraction >= 0x8000;
    }
    EXPECT_TRUE(reachedHalf);
}

TEST_F(ExportRequest, CallbackRefusalEndsTheExportWithItsCode) {
    struct Case {
        const char* name;
        MfFourCC kind;
        int refuseAt;
        int16_t code;
    };
    // A refuseAt of -1 does not mean "never" in this table: it asks the loop to find the number of
    // the last update by a trial run.
    const Case cases[] = {
        {"open message, 1.0 object", mfFourCC("vro1"), 0, -37},
        {"a preparatory step, 2.0 panorama", mfFourCC("vrp2"), 2, -34},
        {"the media phase, 1.0 panorama", mfFourCC("vrp1"), -1, kMfUserCanceled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = dir_.file("source.mov"), output = dir_.file("flat.mov");
        writeKind(source, c.kind);
        MfMovie movie = open(source);
        // A refusal at the last update lands in the media phase.
        int refuseAt = c.refuseAt;
        // The trial run counts the calls of a complete export. With N calls the last, number N -
        // 1, is the closing message, so N - 2 is the last update.
        if (refuseAt < 0) {
            gCalls.clear();
            gRefuseAt = -1;
            ASSERT_EQ(setProgress(recordProgress, 0), 0);
            ASSERT_EQ(exportTo(output, movie), 0);
            refuseAt = int(gCalls.size()) - 2;
            // The trial run succeeded and left a file, which would defeat the check below that a
            // refused export leaves none.
            std::remove(output.c_str());
        }
        // Call numbers are positions in the record, so it has to be empty again before refuseAt
        // can mean a call of this export.
        gCalls.clear();
        gRefuseAt = refuseAt;
        gRefusal = c.code;
        ASSERT_EQ(setProgress(recordProgress, 0), 0);
        mf_set_movie_active_segment(movie, 0, 240);

        EXPECT_EQ(exportTo(output, movie), int32_t(c.code));  // widened with its sign

        // Starts at -1 because 0 is the expected start: a getter that wrote nothing would
        // otherwise go unnoticed.
        int32_t start = -1, duration = -1;
        mf_get_movie_active_segment(movie, &start, &duration);
        EXPECT_EQ(start, 0);
        EXPECT_EQ(duration, 240);
        EXPECT_FALSE(exists(output));
        ASSERT_FALSE(gCalls.empty());
        EXPECT_EQ(gCalls.back().message, 2);  // the close message still arrives
        // Refused at number r, the export has made r + 1 calls, and the closing message is one
        // more: refusal at 2 gives 4. A further update after the refusal would raise the count.
        EXPECT_EQ(int(gCalls.size()), refuseAt + 2);
    }
}

// What a flattened file holds, track by track: every listed sample's
// place, length and bytes' offset, so that two outputs compare without their
// time stamps.
std::vector<std::vector<int64_t>> listedTracks(const std::string& path) {
    std::vector<std::vector<int64_t>> tracks;
    MfMovie movie = nullptr;
    EXPECT_EQ(movara::openMovieFile(path, &movie), 0) << path;
    // Without a movie the result is an empty list; the failure is already recorded by the EXPECT
    // above.
    if (movie == nullptr) return tracks;
    for (int32_t i = 1; i <= mf_get_movie_track_count(movie); ++i) {
        // Starts with zero bytes; the listing call sizes the handle to its records, so the pointer
        // below is taken only after that call.
        MfHandle list = mf_new_handle(0);
        int32_t count = 0;
        EXPECT_EQ(mf_get_track_samples(mf_get_movie_track_by_index(movie, i), list, &count), 0);
        std::vector<int64_t> fields;
        const MfTrackSample* s = reinterpret_cast<const MfTrackSample*>(*list);
        // Five numbers per sample go into one flat row, so a track of 3 samples gives 15. The
        // offset is among them, which makes a different placing in the file show up as a
        // difference.
        for (int32_t k = 0; k < count; ++k)
            fields.insert(fields.end(), {s[k].trackTime, s[k].mediaTime, s[k].duration, s[k].size, s[k].dataOffset});
        tracks.push_back(fields);
        mf_dispose_handle(list);
    }
    mf_dispose_movie(movie);
    return tracks;
}

// Takes the code's four bytes from the top down: 0x76726F32 gives 'v', 'r', 'o', '2', and the
// final 0 ends the string.
std::string kindName(MfFourCC kind) {
    const char name[] = {char(kind >> 24), char(kind >> 16), char(kind >> 8), char(kind), 0};
    return name;
}

// Returns the first track in index order whose media is of type 'vide', or null when there is
// none.
MfTrack imageTrackOf(MfMovie movie) {
    for (int32_t i = 1; i <= mf_get_movie_track_count(movie); ++i) {
        MfTrack t = mf_get_movie_track_by_index(movie, i);
        MfFourCC type = 0;
        mf_get_media_type(mf_get_track_media(t), &type, nullptr, nullptr);
        if (type == mfFourCC("vide")) return t;
    }
    return nullptr;
}

// The export check keeps its sample listings for the export; a movie changed
// between the two must be listed anew: each export below, made after a check
// of the movie before the change, equals the export of the changed movie by
// an instance that never checked it.
TEST_F(ExportRequest, ListingsKeptByTheCheckServeOnlyAnUnchangedMovie) {
    // A named edit of an open movie. The function pointer accepts only lambdas without captures,
    // so a change depends on nothing but the movie it is given.
    struct Change {
        const char* name;
        void (*apply)(MfMovie movie);
    };
    const Change changes[] = {
        {"the image track's first view plays twice as long",
         [](MfMovie movie) {
             MfTrack image = imageTrackOf(movie);
             // The length of one view in movie time, provided that each sample plays once and
             // equally long: 480 units over 8 samples give 60, and the segment 0..60 is stretched
             // to 120.
             const int32_t view = mf_get_track_duration(image) / mf_get_media_sample_count(mf_get_track_media(image));
             ASSERT_EQ(mf_scale_track_segment(image, 0, view, 2 * view), 0);
         }},
        {"one more sample in the image media (the first's bytes), played at the end",
         [](MfMovie movie) {
             MfTrack image = imageTrackOf(movie);
             MfMedia media = mf_get_track_media(image);
             MfHandle list = mf_new_handle(0), description = mf_new_handle(0);
             int32_t count = 0;
             ASSERT_EQ(mf_get_track_samples(image, list, &count), 0);
             // Copied out of the handle, so the values stay good while the calls below work on the
             // media and its description.
             const MfTrackSample first = *reinterpret_cast<const MfTrackSample*>(*list);
             mf_get_media_sample_description(media, first.descriptionIndex, description);
             ASSERT_EQ(mf_begin_media_edits(media), 0);
             int32_t at = 0;
             // Adds a reference and no bytes: the new sample has the first one's offset and size.
             // Its media time comes back in "at", which the insertion into the track needs.
             ASSERT_EQ(mf_add_media_sample_reference64(media, first.dataOffset, first.size, first.duration, description,
                                                       1, 0, &at),
                       0);
             ASSERT_EQ(mf_end_media_edits(media), 0);
             // The track gets the new sample at normal rate, 0x10000 being 1 in 16.16. Without
             // this step the sample would be in the media but not play in the movie.
             ASSERT_EQ(mf_insert_media_into_track(image, -1, at, first.duration, 0x10000), 0);
             mf_dispose_handle(list);
             mf_dispose_handle(description);
         }},
        {"the movie's time scale halved",
         [](MfMovie movie) { mf_set_movie_time_scale(movie, mf_get_movie_time_scale(movie) / 2); }},
    };
    const MfFourCC kinds[] = {mfFourCC("vro2"), mfFourCC("vro1"), mfFourCC("vrp2")};
    // With both flags off there is no chooser to script, and the outputs hold no preview.
    setPreviewFlags(0, 0);
    for (MfFourCC kind : kinds) {
        for (const Change& change : changes) {
            SCOPED_TRACE(kindName(kind) + ": " + change.name);
            const std::string source = dir_.file("source.mov");
            writeKind(source, kind);
            // Exported before the change, as the baseline that shows later that the change alters
            // the output. The lambda lets the value be const and keeps its movie pointer out of
            // the code below.
            const std::vector<std::vector<int64_t>> unchanged = [&] {
                MfMovie movie = open(source);
                EXPECT_EQ(exportTo(dir_.file("unchanged.mov"), movie), 0);
                return listedTracks(dir_.file("unchanged.mov"));
            }();

            // The fresh instance's export of the changed movie: what is expected.
            MfComponentInstance fresh = nullptr;
            // After the swap "fresh" holds the test's own instance and instance_ is null. SetUp
            // then opens the second instance into instance_, where open, setPreviewFlags and
            // exportTo use it.
            std::swap(fresh, instance_);
            SetUp();
            setPreviewFlags(0, 0);
            MfMovie movie = open(source);
            change.apply(movie);
            ASSERT_EQ(exportTo(dir_.file("expected.mov"), movie), 0);
            // Closes the second instance and puts the test's own back, so that TearDown closes
            // that one and neither is lost.
            mf_close_component(instance_);
            instance_ = fresh;

            // The checked instance: check, change, export.
            movie = open(source);
            int32_t reason = -1, detail = -1;
            ASSERT_EQ(
                callComponent(instance_, 0x91, {componentSlot(movie), componentSlot(&reason), componentSlot(&detail)}),
                0)
                << reason;
            // Applied to the very movie that was checked, without reopening it, since the listings
            // kept by the check belong to that movie.
            change.apply(movie);
            ASSERT_EQ(exportTo(dir_.file("checked.mov"), movie), 0);

            const std::vector<std::vector<int64_t>> expected = listedTracks(dir_.file("expected.mov"));
            EXPECT_NE(expected, unchanged);  // the change reaches the output
            // An export that went on using the listings from before the change would give the
            // unchanged places and lengths here.
            EXPECT_EQ(listedTracks(dir_.file("checked.mov")), expected);
        }
    }
}

// Unchanged, the export after a check writes what an export without one does.
TEST_F(ExportRequest, ExportAfterACheckWritesWhatAnExportAlone) {
    const MfFourCC kinds[] = {mfFourCC("vro2"), mfFourCC("vro1"), mfFourCC("vrp2"), mfFourCC("vrp1")};
    for (MfFourCC kind : kinds) {
        SCOPED_TRACE(kindName(kind));
        writeKind(dir_.file("source.mov"), kind);
        MfMovie movie = open(dir_.file("source.mov"));
        // Has to come before the check: the same instance and movie serve both exports, and after
        // the check this would no longer be an export alone.
        ASSERT_EQ(exportTo(dir_.file("alone.mov"), movie), 0);
        int32_t reason = -1, detail = -1;
        ASSERT_EQ(
            callComponent(instance_, 0x91, {componentSlot(movie), componentSlot(&reason), componentSlot(&detail)}), 0);
        ASSERT_EQ(exportTo(dir_.file("checked.mov"), movie), 0);
        EXPECT_EQ(listedTracks(dir_.file("checked.mov")), listedTracks(dir_.file("alone.mov")));
    }
}

}  // namespace
