// pxflatten info: exportable exactly when flattening does not refuse, with the
// same reason and code; geometry and seconds; JSON that a JSON reader takes,
// with UTF-8 names intact; text and JSON saying the same.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "authoring/authoring.h"
#include "host_support.h"

using namespace hosttest;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One field of the JSON document, read by Python's own JSON reader.
std::string jsonField(const std::string& path, const std::string& expression) {
    RunResult r =
        run({"python3", "-c",
             "import json,subprocess,sys; d=json.loads(subprocess.run([sys.argv[1],'info',sys.argv[2],'--json'],"
             "capture_output=True,check=True).stdout.decode('utf-8')); v=" +
                 expression + "; print(json.dumps(v, ensure_ascii=False))",
             pxflattenPath(), path});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.empty() ? r.out : r.out.substr(0, r.out.size() - 1);
}

}  // namespace

TEST(Info, ExportableExactlyWhenFlatteningDoesNotRefuse) {
    struct Case {
        const char* name;
        std::vector<std::string> make;
        bool exportable;
        const char* reason;  // part of the refusal, the same in info and in the flatten command
        const char* code;
    };
    const Case cases[] = {
        {"panorama 2.0", {"vrp2"}, true, nullptr, nullptr},
        {"object 1.0", {"vro1"}, true, nullptr, nullptr},
        {"object with sound",
         {"vro2", "--test-variant", "sound-in-object"},
         false,
         "object movie with a sound track",
         "-2009"},
        {"object without grid", {"vro1", "--test-variant", "no-navg"}, false, "no 'NAVG' item number 1", "-2026"},
        {"tour 2.0", {"vrm2"}, true, nullptr, nullptr},
        {"multi-node 1.0", {"vrm1"}, false, "VR 1.0 movies of several nodes cannot be flattened", "-2010"},
        {"disabled world track",
         {"vrp2", "--test-variant", "disabled-world"},
         false,
         "world track is disabled",
         "-2010"},
        {"no controller type",
         {"vro1", "--test-variant", "no-ctyp"},
         false,
         "no VR track and no VR controller type",
         "-2010"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file("in.mov"), out = dir.file("out.mov");
        std::vector<std::string> make{"make", c.make[0], in};
        make.insert(make.end(), c.make.begin() + 1, c.make.end());
        ASSERT_EQ(pxflatten(make).status, 0);
        EXPECT_EQ(jsonField(in, "d['exportable']"), c.exportable ? "true" : "false");
        RunResult flattened = pxflatten({"--quiet", in, out});
        EXPECT_EQ(flattened.status == 0, c.exportable) << flattened.err;
        RunResult text = pxflatten({"info", in});
        if (c.exportable) {
            EXPECT_EQ(jsonField(in, "d['refusal']"), "null");
            EXPECT_TRUE(contains(text.out, "exportable: yes\n")) << text.out;
        } else {
            EXPECT_EQ(flattened.status, 3);
            EXPECT_EQ(jsonField(in, "d['refusal']['code']"), c.code);
            const std::string reason = jsonField(in, "d['refusal']['reason']");
            EXPECT_TRUE(contains(reason, c.reason)) << reason;
            // The flatten command gives the same reason, with the same code.
            const std::string bare = reason.substr(1, reason.size() - 2);
            EXPECT_TRUE(contains(flattened.err, bare + " (" + c.code + ")")) << flattened.err << "\n" << bare;
            EXPECT_TRUE(contains(text.out, "exportable: no: " + bare + " (" + c.code + ")")) << text.out;
        }
        unlink(out.c_str());
    }
}

TEST(Info, GeometrySecondsPreviewAndOneConvention) {
    TempDir dir;
    // A name with letters beyond ASCII comes back as it is.
    const std::string pano = dir.file("M\xC3\xBCller flat.mov"), flat = dir.file("flat.mov");
    ASSERT_EQ(pxflatten({"make", "vrp2", pano, "--size", "1024x256", "--tiles", "4x1", "--pan", "90"}).status, 0);
    EXPECT_EQ(jsonField(pano, "d['file']"), "\"" + pano + "\"");
    ASSERT_EQ(pxflatten({"--quiet", pano, flat}).status, 0);

    struct Case {
        const char* expression;
        const char* value;
    };
    const Case cases[] = {
        {"d['kind']", "\"vrp2\""},
        {"d['streamingReady']", "true"},
        {"d['geometry']['panorama']['width']", "1024"},
        {"d['geometry']['panorama']['tilesAcross']", "4"},
        {"d['geometry']['panorama']['defaultView']['pan']", "90.0"},
        {"d['preview']['track'] == [t['id'] for t in d['tracks'] if t['mediaType']=='vide' and not t['enabled']][-1]",
         "true"},
        {"d['durationSeconds'] == d['duration'] / d['timeScale']", "true"},
        {"all(k[0].islower() and '_' not in k and '-' not in k for k in d)", "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonField(flat, c.expression), c.value) << c.expression;

    // The text form says what the JSON says.
    RunResult text = pxflatten({"info", flat});
    EXPECT_TRUE(contains(text.out, "kind: vrp2 (VR 2.0 panorama)")) << text.out;
    EXPECT_TRUE(contains(text.out, "streaming-ready: yes")) << text.out;
    EXPECT_TRUE(contains(text.out, "panorama: 1024 x 256 'hcyl' in 4 x 1 tiles")) << text.out;
    EXPECT_TRUE(contains(text.out, "preview: " + jsonField(flat, "d['preview']['width']") + " x ")) << text.out;
    // A field of view the records leave at 0 is said to be unrecorded, not "0..0".
    ASSERT_EQ(pxflatten({"make", "vrp1", dir.file("p1.mov")}).status, 0);
    RunResult v1 = pxflatten({"info", dir.file("p1.mov")});
    EXPECT_TRUE(contains(v1.out, "field of view not recorded;")) << v1.out;
    EXPECT_FALSE(contains(v1.out, "0..0")) << v1.out;
    RunResult none = pxflatten({"info", dir.file("missing.mov")});
    EXPECT_EQ(none.status, 1);

    ASSERT_EQ(
        pxflatten({"make", "vro2", dir.file("o.mov"), "--columns", "8", "--rows", "2", "--view-size", "40x30"}).status,
        0);
    EXPECT_EQ(
        jsonField(dir.file("o.mov"),
                  "[d['geometry']['object'][k] for k in ('columns','rows','viewWidth','viewHeight','viewStates')]"),
        "[8, 2, 40, 30, 1]");
    RunResult objectText = pxflatten({"info", dir.file("o.mov")});
    EXPECT_TRUE(contains(objectText.out, "object: 8 columns x 2 rows, 1 view state(s)")) << objectText.out;
    // Not a VR movie: JSON null, text "none", the same thing.
    const std::string plain = dir.file("plain.mov");
    ASSERT_EQ(pxflatten({"make", "vro1", plain, "--test-variant", "no-ctyp"}).status, 0);
    EXPECT_EQ(jsonField(plain, "d['kind']"), "null");
    EXPECT_TRUE(contains(pxflatten({"info", plain}).out, "kind: none (")) << pxflatten({"info", plain}).out;
}

namespace {

// A VR movie whose node sample has one record spoiled: `from` renamed to `to`
// in the node track's first sample, or one record field changed.
std::string spoiledMovie(const TempDir& dir, MfFourCC kind, const std::string& from, const std::string& to,
                         const std::string& name) {
    authoring::VrMovieOptions options;
    options.kind = kind;
    options.panoramaWidth = 256, options.panoramaHeight = 64, options.tilesAcross = 2, options.tilesDown = 1;
    options.columns = 4, options.rows = 2, options.viewWidth = 16, options.viewHeight = 12;
    authoring::MovieSpec spec;
    EXPECT_TRUE(authoring::buildVrMovie(options, spec).ok());
    bool replaced = false;
    for (authoring::TrackSpec& track : spec.tracks) {
        if (track.mediaType != mfFourCC("pano") && track.mediaType != mfFourCC("obje")) continue;
        authoring::Bytes& data = track.samples.at(0).data;
        std::string bytes(data.begin(), data.end());
        const size_t at = bytes.find(from);
        if (at == std::string::npos) continue;
        bytes.replace(at, from.size(), to);
        data.assign(bytes.begin(), bytes.end());
        replaced = true;
    }
    EXPECT_TRUE(replaced) << from;
    const std::string path = dir.file(name);
    EXPECT_TRUE(authoring::writeMovie(path, spec).ok());
    return path;
}

}  // namespace

// What -2010 stands for is named: the record or reference that is missing.
TEST(Info, MissingRecordsAreNamedTheSameByInfoAndFlatten) {
    struct Case {
        const char* name;
        MfFourCC kind;
        std::string from, to;
        const char* reason;
    };
    // The 'pdat' atom: ID 1, 8 bytes of header fields, then the record, whose
    // image track reference index (bytes 4..7) goes from 1 to 5.
    const std::string indexOne = std::string("pdat") + std::string("\0\0\0\1", 4) + std::string(8, '\0') +
                                 std::string("\0\2\0\0", 4) + std::string("\0\0\0\1", 4);
    std::string indexFive = indexOne;
    indexFive.back() = 5;
    const Case cases[] = {
        {"panorama without its panorama record", mfFourCC("vrp2"), "pdat", "pdaX",
         "its panorama node sample has no panorama record ('pdat' atom)"},
        {"object without its object record", mfFourCC("vro2"), "obji", "objX",
         "its object node sample has no object record ('obji' atom)"},
        {"panorama naming a missing image track", mfFourCC("vrp2"), indexOne, indexFive,
         "its panorama record names image track reference 5, but the node track has 1 'imgt' reference"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = spoiledMovie(dir, c.kind, c.from, c.to, "spoiled.mov");
        EXPECT_EQ(jsonField(in, "d['exportable']"), "false");
        EXPECT_EQ(jsonField(in, "d['refusal']['code']"), "-2010");
        EXPECT_TRUE(contains(jsonField(in, "d['refusal']['reason']"), c.reason)) << jsonField(in, "d['refusal']");
        RunResult r = pxflatten({in, dir.file("out.mov")});
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_TRUE(contains(r.err, std::string(c.reason))) << r.err;
        EXPECT_TRUE(contains(r.err, "(-2010); nothing was written")) << r.err;
        EXPECT_FALSE(fileExists(dir.file("out.mov")));
    }
}

namespace {

// Every movie the fuzz targets keep (their seeds and the reproducers of past
// findings), as movie files.
std::vector<std::string> keptFuzzInputs(TempDir& dir) {
    std::vector<std::string> inputs;
    const std::string fuzz = std::string(PX_SOURCE_DIR) + "/fuzz/";
    RunResult listed = run({"sh", "-c",
                            "ls -1 '" + fuzz + "seeds/movie_reader/'* '" + fuzz + "regressions/movie_reader/'* '" +
                                fuzz + "regressions/flatten/'* 2>/dev/null"});
    size_t start = 0;
    int n = 0;
    while (start < listed.out.size()) {
        const size_t end = listed.out.find('\n', start);
        const std::string path = listed.out.substr(start, end - start);
        start = end == std::string::npos ? listed.out.size() : end + 1;
        if (path.empty()) continue;
        if (path.find("/regressions/flatten/") == std::string::npos) {
            inputs.push_back(path);
            continue;
        }
        // The flatten target's inputs start with 4 bytes of its own (mode, k, options).
        const std::string movie = dir.file("flatten-input-" + std::to_string(++n) + ".mov");
        EXPECT_EQ(run({"sh", "-c", "tail -c +5 \"$1\" > \"$2\"", "sh", path, movie}).status, 0);
        inputs.push_back(movie);
    }
    return inputs;
}

// A copy of src with the four bytes at `offset` past the first match of `after` replaced.
std::string patched(TempDir& dir, const std::string& src, const std::string& after, size_t offset, uint32_t value,
                    const std::string& name) {
    const std::string out = dir.file(name);
    RunResult r = run({"python3", "-c",
                       "import sys; b=bytearray(open(sys.argv[1],'rb').read()); i=b.find(bytes.fromhex(sys.argv[2]));"
                       "assert i>=0; o=i+int(sys.argv[3]); b[o:o+4]=int(sys.argv[4]).to_bytes(4,'big');"
                       "open(sys.argv[5],'wb').write(b)",
                       src, after, std::to_string(offset), std::to_string(value), out});
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
}

}  // namespace

// info's exportable and refusal are the judgement flattening uses: on every
// kept fuzz input and on the crafted reproducers, info says exportable exactly
// when flattening succeeds, and a refusal info names is the one flatten gives.
TEST(Info, AgreesWithFlattenOnTheFuzzInputsAndTheReproducers) {
    TempDir dir;
    std::vector<std::string> inputs = keptFuzzInputs(dir);
    EXPECT_GE(inputs.size(), 5u);
    // A VR 1.0 panorama whose description names the panorama track as its
    // scene, or as its hot-spot track (the samples one role reads were freed
    // by the other), and a VR 2.0 panorama whose record states a 3-pixel-wide
    // image (its preview would have no pixel).
    const std::string v1 = dir.file("v1.mov"), v2 = dir.file("v2.mov");
    ASSERT_EQ(pxflatten({"make", "vrp1", v1}).status, 0);
    ASSERT_EQ(pxflatten({"make", "vrp2", v2}).status, 0);
    const std::string description = "0000009870616e6f";  // the 152-byte 'pano' entry
    inputs.push_back(patched(dir, v1, description, 20, 1, "scene-is-panorama.mov"));
    inputs.push_back(patched(dir, v1, description, 52, 1, "hot-spots-are-panorama.mov"));
    inputs.push_back(patched(dir, v2, "70646174", 16 + 48, 3, "three-pixels-wide.mov"));  // 'pdat', header, width
    int flattened = 0, refused = 0;
    for (const std::string& in : inputs) {
        SCOPED_TRACE(in);
        const std::string out = dir.file("out.mov");
        unlink(out.c_str());
        RunResult info = pxflatten({"info", in, "--json"});
        RunResult flat = pxflatten({"--quiet", in, out});
        EXPECT_NE(flat.status, 134) << flat.err;  // no abort, no signal
        EXPECT_LT(flat.status, 128) << flat.err;
        if (info.status != 0) {
            EXPECT_NE(flat.status, 0) << "info could not read it, flatten wrote it";
            continue;
        }
        RunResult fields = run({"python3", "-c",
                                "import json,sys; d=json.loads(sys.argv[1]); r=d['refusal'] or {};"
                                "print('yes' if d['exportable'] else 'no'); print(r.get('code','')); "
                                "print(r.get('reason',''))",
                                info.out});
        const std::string exportable = fields.out.substr(0, fields.out.find('\n'));
        // Damaged image data show only when the preview decodes the tiles, which
        // info does not: such a movie is exportable, and flattens without a preview.
        const bool damagedPixels = flat.status == 1 && contains(flat.err, "(" + std::to_string(kMfCodecBadData) + ")");
        if (damagedPixels) {
            EXPECT_EQ(exportable, "yes") << info.out;
            unlink(out.c_str());
            EXPECT_EQ(pxflatten({"--quiet", "--no-preview", in, out}).status, 0);
        } else if (flat.status == 0) {
            ++flattened;
            EXPECT_EQ(exportable, "yes") << info.out << flat.err;
        } else {
            ++refused;
            EXPECT_EQ(exportable, "no") << info.out << "\nflatten: " << flat.err;
        }
        if (flat.status == 3) {
            // The refusal flatten gives is info's, word for word, with its code.
            const size_t a = fields.out.find('\n'), b = fields.out.find('\n', a + 1);
            const std::string code = fields.out.substr(a + 1, b - a - 1);
            const std::string reason = fields.out.substr(b + 1, fields.out.size() - b - 2);
            EXPECT_TRUE(contains(flat.err, reason + " (" + code + ")")) << flat.err << "\ninfo: " << reason;
        }
    }
    EXPECT_GT(flattened, 0);
    EXPECT_GT(refused, 2);
}

// A VR 1.0 panorama whose panorama track is disabled is still one by its
// controller type ('ctyp' = 'stpn'), and the plug-in flattens it: info and
// flatten say so together.
TEST(Info, AVr1PanoramaWithADisabledPanoramaTrackIsExportable) {
    TempDir dir;
    const std::string in = dir.file("disabled.mov"), out = dir.file("out.mov");
    authoring::VrMovieOptions options;
    options.kind = mfFourCC("vrp1");
    authoring::MovieSpec spec;
    ASSERT_TRUE(authoring::buildVrMovie(options, spec).ok());
    bool disabled = false;
    for (auto& track : spec.tracks)
        if (track.mediaType == mfFourCC("STpn")) track.enabled = false, disabled = true;
    ASSERT_TRUE(disabled);
    ASSERT_TRUE(authoring::writeMovie(in, spec).ok());
    EXPECT_EQ(jsonField(in, "d['kind']"), "\"vrp1\"");
    EXPECT_EQ(jsonField(in, "d['exportable']"), "true");
    EXPECT_EQ(jsonField(in, "d['geometry']['panorama']['tilesDown']"), "8");
    RunResult r = pxflatten({"--quiet", in, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(jsonField(out, "d['exportable']"), "true");
}
