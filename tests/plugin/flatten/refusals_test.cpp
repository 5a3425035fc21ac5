// Movies the exporters refuse, with the code they end with, and that no
// output file is left behind (an existing one is kept when the refusal comes
// before the export creates its own).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "flatten_support.h"
#include "panovex/vr_records.h"
#include "platform/framework.h"

namespace flattest {
namespace {

using authoring::Bytes;
using authoring::MovieSpec;
using namespace panovex;

// Starts from the fixture options of the given kind, lets adjust change them when one is passed,
// and turns them into a movie description. A failed build is recorded with a non-fatal EXPECT, so
// the caller still gets the spec back and the log shows the builder's message.
MovieSpec built(MfFourCC kind, std::function<void(authoring::VrMovieOptions&)> adjust = nullptr) {
    auto options = fixtureOptions(kind);
    if (adjust) adjust(options);
    MovieSpec spec;
    const auto status = authoring::buildVrMovie(options, spec);
    EXPECT_TRUE(status.ok()) << status.message;
    return spec;
}

// Returns a reference into spec.tracks, so edits made through it change the movie that is later
// written; it holds only while the vector is not reallocated. A missing type is recorded as a
// failure and the first track is handed back so the caller can go on; with no tracks, at(0)
// throws.
authoring::TrackSpec& trackOfType(MovieSpec& spec, const char* type) {
    for (auto& t : spec.tracks)
        if (t.mediaType == fourCC(type)) return t;
    ADD_FAILURE() << "no track of type " << type;
    return spec.tracks.at(0);
}

// Each reference is a pair of a type and its target tracks. Every pair of the given type goes and
// the others keep their order, so a case can take away 'hott' and leave the image references in
// place.
void dropReferences(authoring::TrackSpec& track, MfFourCC type) {
    auto& refs = track.references;
    refs.erase(std::remove_if(refs.begin(), refs.end(), [&](const auto& r) { return r.first == type; }), refs.end());
}

// An atom container whose root holds the given leaf atoms (ID 1 each).
Bytes containerWith(const std::vector<std::pair<MfFourCC, Bytes>>& atoms) {
    MfAtomContainer c = nullptr;
    EXPECT_EQ(mf_new_atom_container(&c), 0);
    for (const auto& a : atoms)
        EXPECT_EQ(mf_insert_child_atom(c, 0, a.first, 1, 0, int32_t(a.second.size()), a.second.data(), nullptr), 0);
    // The handle points to a pointer to the bytes, so the contents have to be copied out before
    // the container is disposed.
    Bytes bytes(*c, *c + mf_get_handle_size(c));
    mf_dispose_atom_container(c);
    return bytes;
}

// Works on its own copy, so the caller's bytes stay whole. An n above the current size would
// lengthen the result with zeros instead.
Bytes truncated(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

struct Case {
    const char* name;
    MfFourCC exporter;
    // A callable rather than a finished spec, so the movie is built inside the loop, where a
    // failure while building is reported under the name of its case.
    std::function<MovieSpec()> movie;
    int16_t expected;                                              // 0: any nonzero code
    bool beforeTheFile;                                            // refused before the output file is created
    // When set, it runs in place of the plain writeFixture call, so it has to write the movie to
    // path itself.
    void (*patch)(MovieSpec&, const std::string& path) = nullptr;  // edits the written file
};

// The authoring refuses samples of no duration, so the fourth view gets a
// duration of its own and the file's time-to-sample entry for it is then set
// to 0 in place.
void zeroFourthDuration(MovieSpec& spec, const std::string& path) {
    // A duration of 61 keeps the fourth sample in a run of its own: three samples of 60, then one
    // of 61. Those four big-endian 32-bit numbers are the 16 bytes searched for below.
    spec.tracks.at(0).samples.at(3).duration = 61;
    writeFixture(path, spec);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // These iterators read the stream buffer directly and leave the stream's end-of-file flag
    // unset, so the later seek and write on the same stream still work. Binary mode keeps offsets
    // in the vector equal to offsets in the file.
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    const char entries[] = {0, 0, 0, 3, 0, 0, 0, 60, 0, 0, 0, 1, 0, 0, 0, 61};
    auto at = std::search(bytes.begin(), bytes.end(), entries, entries + sizeof entries);
    ASSERT_NE(at, bytes.end());
    // Offset 15 is the last byte of the match, the low byte of 61. Putting 0 there turns 0, 0, 0,
    // 61 into a duration of 0 and moves no other byte.
    f.seekp(long(at - bytes.begin()) + 15);
    f.put(0);
}

TEST(Refusals, EndTheExportWithAClearCode) {
    using namespace authoring;
    const Case cases[] = {
        {"a panorama exporter given an object movie", mfFourCC("vrp2"), [] { return built(mfFourCC("vro2")); },
         kMfInvalidMovie, true},
        {"a VR 1.0 panorama exporter given a VR 2.0 panorama", mfFourCC("vrp1"), [] { return built(mfFourCC("vrp2")); },
         kMfInvalidMovie, true},
        {"a sound track in a VR 2.0 object movie", mfFourCC("vro2"),
         [] { return built(mfFourCC("vro2"), [](VrMovieOptions& o) { o.variants.soundInObject = true; }); },
         kMfInvalidTrack, true},
        {"a sound track in a VR 1.0 object movie", mfFourCC("vro1"),
         [] { return built(mfFourCC("vro1"), [](VrMovieOptions& o) { o.variants.soundInObject = true; }); },
         kMfInvalidTrack, true},
        {"no 'NAVG' item", mfFourCC("vro1"),
         [] { return built(mfFourCC("vro1"), [](VrMovieOptions& o) { o.variants.missingNavigation = true; }); }, 0,
         true},
        {"a 'pdat' shorter than the record", mfFourCC("vrp2"),
         [] {
             MovieSpec s = built(mfFourCC("vrp2"));
             // The container is built around the shortened bytes and gives 60 as the atom's size,
             // so it is well formed and only the record inside is too short.
             Bytes pdat = truncated(panoramaRecordBytes(PanoramaRecord{}), 60);
             trackOfType(s, "pano").samples.at(0).data = containerWith({{mfFourCC("pdat"), pdat}});
             return s;
         },
         kMfInvalidMovie, true},
        {"a node sample without 'pdat'", mfFourCC("vrp2"),
         [] {
             MovieSpec s = built(mfFourCC("vrp2"));
             // The sample is still a valid container with one atom in it, so the refusal hangs on
             // the missing type and not on an unreadable or empty sample.
             trackOfType(s, "pano").samples.at(0).data = containerWith({{mfFourCC("junk"), Bytes(84, 0)}});
             return s;
         },
         kMfInvalidMovie, true},
        {"an 'obji' shorter than the record", mfFourCC("vro2"),
         [] {
             MovieSpec s = built(mfFourCC("vro2"));
             Bytes obji = truncated(objectRecordBytes(ObjectRecord{}), 50);
             trackOfType(s, "obje").samples.at(0).data = containerWith({{mfFourCC("obji"), obji}});
             return s;
         },
         kMfInvalidMovie, true},
        {"no image reference and no 'imtr'", mfFourCC("vro2"),
         [] {
             MovieSpec s = built(mfFourCC("vro2"));
             trackOfType(s, "obje").references.clear();
             return s;
         },
         kMfInvalidMovie, true},
        {"an 'imtr' shorter than its entry", mfFourCC("vro2"),
         [] {
             MovieSpec s = built(mfFourCC("vro2"));
             auto& node = trackOfType(s, "obje");
             // With the references gone, the image track can be named only by 'imtr', so the short
             // entry matters. The 'obji' is a full record, which keeps the refusal from coming
             // from there.
             node.references.clear();
             node.samples.at(0).data =
                 containerWith({{mfFourCC("obji"), objectRecordBytes(ObjectRecord{})},
                                {mfFourCC("imtr"), truncated(trackReferenceEntry(mfFourCC("imgt"), 0, 1), 6)}});
             return s;
         },
         kMfInvalidMovie, true},
        {"an 'hstr' shorter than its entry", mfFourCC("vro2"),
         [] {
             MovieSpec s = built(mfFourCC("vro2"));
             auto& node = trackOfType(s, "obje");
             // Only 'hott' goes, so the image track can still be found through its own reference.
             // An 'hstr' that is present but short is refused, while the last test shows that a
             // movie merely lacking the 'hott' reference is exported.
             dropReferences(node, mfFourCC("hott"));
             node.samples.at(0).data =
                 containerWith({{mfFourCC("obji"), objectRecordBytes(ObjectRecord{})},
                                {mfFourCC("hstr"), truncated(trackReferenceEntry(mfFourCC("hott"), 0, 1), 8)}});
             return s;
         },
         kMfInvalidMovie, true},
        {"a VR 1.0 panorama description under 152 bytes", mfFourCC("vrp1"),
         [] {
             MovieSpec s = built(mfFourCC("vrp1"));
             auto& d = trackOfType(s, "STpn").descriptions.at(0);
             d.resize(100);
             // The first four bytes are the description's own big-endian size. They are set to 100
             // to agree with the resize; otherwise the description would claim more bytes than it
             // holds.
             d[0] = 0, d[1] = 0, d[2] = 0, d[3] = 100;
             return s;
         },
         kMfInvalidMovie, true},
        {"a VR 1.0 panorama sample under 64 bytes", mfFourCC("vrp1"),
         [] {
             MovieSpec s = built(mfFourCC("vrp1"));
             // The description is left whole, so the 40-byte sample, under the 64 needed, is the
             // only thing wrong.
             trackOfType(s, "STpn").samples.at(0).data.resize(40);
             return s;
         },
         kMfInvalidMovie, true},
        {"a view of no duration", mfFourCC("vro1"), [] { return built(mfFourCC("vro1")); }, kMfInvalidTrack, true,
         zeroFourthDuration},
        // One track in two roles: each role lists the track's samples anew,
        // which freed the panorama sample (and its description) another role
        // still read.
        {"a VR 1.0 scene track that is the panorama track", mfFourCC("vrp1"),
         [] {
             MovieSpec s = built(mfFourCC("vrp1"));
             // The 1 is a track number and fits only while the panorama track is the first in the
             // movie. A change in the order in which the fixture lays out its tracks would need a
             // new number here and in the next case.
             setFieldU32(trackOfType(s, "STpn").descriptions.at(0).data(), record::StpnDescription::sceneTrackId, 1);
             return s;
         },
         kMfInvalidMovie, true},
        {"a VR 1.0 hot-spot track that is the panorama track", mfFourCC("vrp1"),
         [] {
             MovieSpec s = built(mfFourCC("vrp1"));
             setFieldU32(trackOfType(s, "STpn").descriptions.at(0).data(), record::StpnDescription::hotSpotTrackId, 1);
             return s;
         },
         kMfInvalidMovie, true},
        {"a VR 1.0 hot-spot track that is the scene track", mfFourCC("vrp1"),
         [] {
             MovieSpec s = built(mfFourCC("vrp1"));
             auto& d = trackOfType(s, "STpn").descriptions.at(0);
             // Copies the scene number from the same description instead of using a literal, so
             // the two roles coincide whatever number the scene track was given.
             setFieldU32(d.data(), record::StpnDescription::hotSpotTrackId,
                         fieldU32(d.data(), record::StpnDescription::sceneTrackId));
             return s;
         },
         kMfInvalidMovie, true},
        {"a VR 2.0 image reference to the node track", mfFourCC("vrp2"),
         [] {
             MovieSpec s = built(mfFourCC("vrp2"));
             auto& node = trackOfType(s, "pano");
             // Track numbers count from 1 in the order of spec.tracks. Since node refers to an
             // element of that vector, the pointer difference is its index: the first track gives
             // 0 + 1 = 1.
             const int32_t self = int32_t(&node - s.tracks.data()) + 1;
             for (auto& r : node.references)
                 if (r.first == fourCC("imgt")) r.second = {self};
             return s;
         },
         kMfInvalidMovie, true},
        {"VR 2.0 tiles described as of no width", mfFourCC("vrp2"),
         [] {
             MovieSpec s = built(mfFourCC("vrp2"));
             // Bytes 32 and 33 of an image description are its 16-bit width. Every video track is
             // changed, so the case does not depend on which of them holds the tiles.
             for (auto& t : s.tracks)
                 if (t.mediaType == fourCC("vide")) t.descriptions.at(0)[32] = 0, t.descriptions.at(0)[33] = 0;
             return s;
         },
         kMfInvalidMovie, true},
        {"VR 1.0 views described as of no height", mfFourCC("vro1"),
         [] {
             MovieSpec s = built(mfFourCC("vro1"));
             auto& d = trackOfType(s, "vide").descriptions.at(0);
             // The 16-bit height follows the width, at bytes 34 and 35. Only the first video track
             // is changed, as that is the one trackOfType returns.
             d[34] = 0, d[35] = 0;
             return s;
         },
         kMfInvalidMovie, true},
        {"a VR 2.0 object's image reference to the world track", mfFourCC("vro2"),
         [] {
             MovieSpec s = built(mfFourCC("vro2"));
             // The number is worked out as index plus one, as for the node track above, but here
             // it names another track of the movie, one that holds no images.
             const int32_t world = int32_t(&trackOfType(s, "pnvx") - s.tracks.data()) + 1;
             for (auto& r : trackOfType(s, "obje").references)
                 if (r.first == fourCC("imgt")) r.second = {world};
             return s;
         },
         kMfInvalidMovie, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps one case's output from being taken for another's.
        TempDir dir;
        const std::string in = dir / "source.mov", flat = dir / "flat.mov";
        MovieSpec spec = c.movie();
        if (c.patch)
            c.patch(spec, in);
        else
            writeFixture(in, spec);
        { std::ofstream(flat) << "earlier file"; }
        OpenedMovie source(in);
        // The damaged movie must still open, so that the code checked below comes from the
        // exporter. A failure here is fatal and ends the whole test, leaving the later cases
        // unrun.
        ASSERT_EQ(source.result, 0);
        const int16_t result = runExporter(c.exporter, source.movie, specFor(flat), nullptr, nullptr, 0);
        if (c.expected != 0)
            EXPECT_EQ(result, c.expected);
        else
            EXPECT_NE(result, 0);
        // The output path already held a marker text before the export. Reading it back unchanged
        // shows that the refusal came before the exporter created or emptied the file.
        if (c.beforeTheFile) {
            std::ifstream kept(flat);
            std::string text;
            std::getline(kept, text);
            EXPECT_EQ(text, "earlier file");
        } else {
            EXPECT_FALSE(fileExists(flat));
        }
    }
}

// The counterpart to the short 'hstr' case: without a 'hott' reference the object movie is still
// exported with code 0.
TEST(Refusals, AMissingHotSpotEntryIsNoFailure) {
    using namespace authoring;
    MovieSpec s = built(mfFourCC("vro2"));
    auto& node = trackOfType(s, "obje");
    dropReferences(node, mfFourCC("hott"));
    TempDir dir;
    const std::string in = dir / "source.mov", flat = dir / "flat.mov";
    writeFixture(in, s);
    OpenedMovie source(in);
    ASSERT_EQ(source.result, 0);
    EXPECT_EQ(runExporter(mfFourCC("vro2"), source.movie, specFor(flat), nullptr, nullptr, 0), 0);
    // A zero result alone would not show that the output is usable, so the flattened file is also
    // parsed again.
    MovieFile out;
    std::string message;
    EXPECT_TRUE(readMovieFile(flat, out, message)) << message;
}

}  // namespace
}  // namespace flattest
