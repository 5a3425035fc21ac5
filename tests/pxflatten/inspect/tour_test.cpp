// Tours end to end: make from photos and frames (three panoramas linked in a
// ring, the second the default, and an object no link reaches), flatten, info; the flattened file opens in ffmpeg
// with the source's video packets; --no-tours refuses; each node made alone
// flattens as it did before tours; faults of the tour file are named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host_support.h"

using namespace hosttest;
using nlohmann::json;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void photo(const std::string& path, const char* source, int w, int h) {
    RunResult r =
        run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             std::string(source) + "=size=" + std::to_string(w) + "x" + std::to_string(h), "-frames:v", "1", path});
    ASSERT_EQ(r.status, 0) << r.err;
}

// A grey PNG of hot-spot IDs: 0, and `value` in the rectangle.
void mask(const std::string& path, int w, int h, int value, int left, int top, int right, int bottom) {
    RunResult r =
        run({"python3", "-c",
             "import struct,sys,zlib\n"
             "p,w,h,v,l,t,r,b=sys.argv[1],*map(int,sys.argv[2:])\n"
             "rows=b''.join(b'\\0'+bytes(v if l<=x<r and t<=y<b else 0 for x in range(w)) for y in range(h))\n"
             "c=lambda k,d:struct.pack('>I',len(d))+k+d+struct.pack('>I',zlib.crc32(k+d))\n"
             "open(p,'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack('>IIBBBBB',w,h,8,0,0,0,0))"
             "+c(b'IDAT',zlib.compress(rows))+c(b'IEND',b''))\n",
             path, std::to_string(w), std::to_string(h), std::to_string(value), std::to_string(left),
             std::to_string(top), std::to_string(right), std::to_string(bottom)});
    ASSERT_EQ(r.status, 0) << r.err;
}

json infoOf(const std::string& path) {
    RunResult r = pxflatten({"info", path, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out, nullptr, false);
}

// A file's bytes with the creation and modification times of its movie,
// track and media headers (version 0) cleared: the new tracks of an export
// take the time they are made.
std::string withoutTimes(std::string bytes) {
    for (const char* header : {"mvhd", "tkhd", "mdhd"})
        for (size_t at = bytes.find(header); at != std::string::npos; at = bytes.find(header, at + 4))
            if (at + 16 <= bytes.size() && bytes[at + 4] == 0) bytes.replace(at + 8, 8, 8, '\0');
    return bytes;
}

const char* kTour = R"({"default": 2,
 "nodes": [
  {"id": 1, "name": "Hall", "photo": "p1.jpg", "projection": "equirectangular", "view": {"pan": 180, "fov": 50}},
  {"id": 2, "name": "Kitchen", "photo": "p2.jpg", "projection": "equirectangular"},
  {"id": 4, "name": "Vase", "frames": "v%d.jpg", "rows": 1},
  {"id": 3, "name": "Garden", "photo": "p3.jpg", "projection": "equirectangular", "hotSpots": "m3.png"}],
 "links": [
  {"from": 1, "to": 2, "name": "To the kitchen", "rect": [100, 200, 300, 400], "arrival": {"pan": 90, "tilt": 0}},
  {"from": 2, "to": 3, "rect": [0, 100, 200, 300]},
  {"from": 3, "to": 1, "name": "Back", "mask": 7, "arrival": {"pan": 0}}]})";

// The photos, frames and mask of kTour in dir.
void tourInputs(const TempDir& dir) {
    photo(dir.file("p1.jpg"), "testsrc2", 3072, 1536);
    photo(dir.file("p2.jpg"), "rgbtestsrc", 3072, 1536);
    photo(dir.file("p3.jpg"), "smptebars", 3072, 1536);
    for (int i = 0; i < 6; ++i) photo(dir.file("v" + std::to_string(i) + ".jpg"), "testsrc", 160, 120);
    mask(dir.file("m3.png"), 3072, 1536, 7, 1400, 600, 1700, 900);
    writeFile(dir.file("tour.json"), kTour);
}

}  // namespace

TEST(Tour, MadeFromPhotosFlattenedAndDescribed) {
    TempDir dir;
    tourInputs(dir);
    const std::string source = dir.file("tour.mov"), flat = dir.file("flat.mov");
    RunResult made = pxflatten({"make", "vrm2", source, "--tour", dir.file("tour.json"), "--quiet"});
    ASSERT_EQ(made.status, 0) << made.err;

    const json before = infoOf(source);
    ASSERT_TRUE(before["tour"].is_object()) << before.dump();
    EXPECT_EQ(before["kind"], "vrm2");
    EXPECT_EQ(before["exportable"], true);
    const json& tour = before["tour"];
    EXPECT_EQ(tour["defaultNode"], 2);
    // Panoramas first in the movie, then the object.
    std::vector<uint32_t> ids;
    std::vector<std::string> types, names;
    for (const json& n : tour["nodes"]) {
        ids.push_back(n["id"]);
        types.push_back(n["type"]);
        names.push_back(n["name"]);
        EXPECT_TRUE(n["completeAt"].is_null());
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(types, (std::vector<std::string>{"pano", "pano", "pano", "obje"}));
    EXPECT_EQ(names, (std::vector<std::string>{"Hall", "Kitchen", "Garden", "Vase"}));
    const json& hall = tour["nodes"][0];
    EXPECT_EQ(hall["defaultView"]["pan"], 180);
    EXPECT_EQ(hall["defaultView"]["fieldOfView"], 50);
    EXPECT_EQ(hall["tiles"], 3);
    EXPECT_EQ(hall["hotSpotTiles"], 3);
    ASSERT_EQ(hall["links"].size(), 1u);
    EXPECT_EQ(hall["links"][0], json::parse(R"({"hotSpot": 1, "name": "To the kitchen", "destination": 2,
                              "arrival": {"pan": 90.0, "tilt": 0.0, "fieldOfView": null}})"));
    const json& garden = tour["nodes"][2];
    ASSERT_EQ(garden["links"].size(), 1u);
    EXPECT_EQ(garden["links"][0]["hotSpot"], 7);  // the mask's value
    EXPECT_EQ(garden["links"][0]["name"], "Back");
    EXPECT_EQ(tour["nodes"][3]["views"], 6);

    // Each node's hot-spot tiles hold its links' IDs: the rectangles' lowest free ID, the mask's value.
    RunResult idsOf =
        run({"python3", "-c",
             "import subprocess,sys\n"
             "f=subprocess.run(['ffmpeg','-v','error','-i',sys.argv[1],'-map','0:v:1','-f','rawvideo',"
             "'-pix_fmt','gray','-'],capture_output=True,check=True).stdout\n"
             "n=len(f)//9\n"
             "print(' '.join(''.join(str(v) for v in sorted(set(f[i*3*n:(i+1)*3*n]))) for i in range(3)))",
             source});
    ASSERT_EQ(idsOf.status, 0) << idsOf.err;
    EXPECT_EQ(idsOf.out, "01 01 07\n");

    RunResult flattened = pxflatten({"--quiet", source, flat});
    ASSERT_EQ(flattened.status, 0) << flattened.err;
    const json after = infoOf(flat);
    EXPECT_EQ(after["streamingReady"], true) << after["streamingNotReadyBecause"];
    EXPECT_EQ(after["tour"]["nodes"][0]["links"], hall["links"]);
    // The previews, one per panoramic node, are named as a single node's are (the source has none).
    EXPECT_TRUE(before["preview"].is_null());
    EXPECT_FALSE(after["preview"].is_null());
    // The default node 2, then 3 (one link away), then 1 (two), then the object no link reaches.
    std::vector<uint64_t> complete;
    for (const json& n : after["tour"]["nodes"]) complete.push_back(n["completeAt"].get<uint64_t>());
    ASSERT_EQ(complete.size(), 4u);
    EXPECT_LT(complete[1], complete[2]);
    EXPECT_LT(complete[2], complete[0]);
    EXPECT_LT(complete[0], complete[3]);
    EXPECT_EQ(complete[3], after["fileSize"].get<uint64_t>());
    RunResult text = pxflatten({"info", flat});
    EXPECT_TRUE(contains(text.out, "tour: 4 nodes, default node 2\n")) << text.out;
    EXPECT_FALSE(contains(text.out, "preview: none")) << text.out;
    EXPECT_TRUE(contains(text.out, "    link: hot spot 1 \"To the kitchen\" -> node 2, arriving at pan 90, tilt 0\n"))
        << text.out;
    EXPECT_TRUE(contains(text.out, "complete at byte " + std::to_string(complete[0]) + "\n")) << text.out;

    // ffmpeg reads it, every picture track's packets as in the source.
    RunResult decode = run({"ffmpeg", "-v", "error", "-i", flat, "-map", "0:v", "-f", "null", "-"});
    EXPECT_EQ(decode.status, 0) << decode.err;
    const auto sourcePackets = packetHashes(source), flatPackets = packetHashes(flat);
    ASSERT_EQ(sourcePackets.size(), 3u);  // tiles, hot-spot tiles, views
    ASSERT_EQ(flatPackets.size(), 4u);    // and the previews
    for (const auto& [stream, lines] : sourcePackets) {
        ASSERT_TRUE(flatPackets.count(stream)) << stream;
        EXPECT_EQ(flatPackets.at(stream), lines) << "stream " << stream;
    }

    // Flattened again (--force): the same order, each node complete where its own samples end
    // (the earlier previews, copied as another track, are not among them).
    const std::string again = dir.file("again.mov");
    ASSERT_EQ(pxflatten({"--quiet", "--force", flat, again}).status, 0);
    const json againInfo = infoOf(again);
    ASSERT_TRUE(againInfo["tour"].is_object()) << againInfo.dump();
    std::vector<uint64_t> completeAgain;
    for (const json& n : againInfo["tour"]["nodes"]) completeAgain.push_back(n["completeAt"].get<uint64_t>());
    ASSERT_EQ(completeAgain.size(), 4u);
    EXPECT_LT(completeAgain[1], completeAgain[2]);
    EXPECT_LT(completeAgain[2], completeAgain[0]);
    EXPECT_LT(completeAgain[0], completeAgain[3]);

    // --no-tours: refused, nothing written.
    const std::string refused = dir.file("refused.mov");
    RunResult r = pxflatten({"--quiet", "--no-tours", source, refused});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(contains(r.err, "only single-node movies can be flattened")) << r.err;
    EXPECT_FALSE(fileExists(refused));
}

// The single-node exporters are untouched by tours: each node made alone
// flattens to the same bytes with and without tours.
TEST(Tour, EachNodeMadeAloneFlattensAsWithoutTours) {
    TempDir dir;
    tourInputs(dir);
    const std::vector<std::vector<std::string>> nodes = {
        {"vrp2", "--image", dir.file("p1.jpg"), "--projection", "equirectangular", "--pan", "180", "--fov", "50",
         "--hot-spots", dir.file("m3.png")},
        {"vrp2", "--image", dir.file("p3.jpg"), "--projection", "equirectangular"},
        {"vro2", "--frames", dir.file("v%d.jpg")},
    };
    for (const auto& args : nodes) {
        SCOPED_TRACE(args[2]);
        const std::string in = dir.file("node.mov"), with = dir.file("with.mov"), without = dir.file("without.mov");
        std::vector<std::string> make{"make", args[0], in, "--quiet"};
        make.insert(make.end(), args.begin() + 1, args.end());
        ASSERT_EQ(pxflatten(make).status, 0);
        ASSERT_EQ(pxflatten({"--quiet", in, with}).status, 0);
        ASSERT_EQ(pxflatten({"--quiet", "--no-tours", in, without}).status, 0);
        EXPECT_TRUE(withoutTimes(readFile(with)) == withoutTimes(readFile(without)));
        EXPECT_TRUE(infoOf(with)["tour"].is_null());
        unlink(with.c_str());
        unlink(without.c_str());
    }
}

TEST(Tour, FaultsOfTheTourFileAreNamedAndNothingIsWritten) {
    TempDir dir;
    photo(dir.file("p1.jpg"), "testsrc2", 1024, 512);
    photo(dir.file("p2.jpg"), "testsrc2", 1024, 512);
    const std::string two = R"([{"id": 1, "photo": "p1.jpg"}, {"id": 2, "photo": "p2.jpg"}])";
    struct Case {
        const char* name;
        std::string json;
        const char* says;
    };
    const Case cases[] = {
        {"not JSON", "{nodes: [", "is not JSON"},
        {"no nodes", R"({"nodes": []})", "a tour is an object with a list of 'nodes'"},
        {"one node", R"({"nodes": [{"id": 1, "photo": "p1.jpg"}]})", "a tour has 2 to 64 nodes"},
        {"an ID twice", R"({"nodes": [{"id": 1, "photo": "p1.jpg"}, {"id": 1, "photo": "p2.jpg"}]})",
         "nodes[1]: node ID 1 is used twice"},
        {"photo and frames", R"({"nodes": [{"id": 1, "photo": "p1.jpg", "frames": ["p2.jpg"]}]})",
         "nodes[0]: a node has either a 'photo'"},
        {"a link to no node", R"({"nodes": )" + two + R"(, "links": [{"from": 1, "to": 5, "rect": [0, 0, 9, 9]}]})",
         "the link from 1 to 5 names a node the tour lacks"},
        {"a link without a region", R"({"nodes": )" + two + R"(, "links": [{"from": 1, "to": 2}]})",
         "links[0]: a link has either a 'rect'"},
        {"a rectangle past the photo",
         R"({"nodes": )" + two + R"(, "links": [{"from": 1, "to": 2, "rect": [0, 0, 2000, 9]}]})",
         "node 1: a link's rectangle reaches past the photo (1024 x 512)"},
        {"a mask value without a hot-spot image",
         R"({"nodes": )" + two + R"(, "links": [{"from": 1, "to": 2, "mask": 3}]})",
         "node 1 has a link by a mask value but no 'hotSpots' image"},
        {"a missing default", R"({"default": 8, "nodes": )" + two + "}", "the default node 8 is not among the nodes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file("tour.json"), c.json);
        const std::string out = dir.file("tour.mov");
        RunResult r = pxflatten({"make", "vrm2", out, "--tour", dir.file("tour.json"), "--quiet"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_FALSE(fileExists(out));
    }
    RunResult wrongKind = pxflatten({"make", "vrp2", dir.file("x.mov"), "--tour", dir.file("tour.json")});
    EXPECT_EQ(wrongKind.status, 2);
    EXPECT_TRUE(contains(wrongKind.err, "--tour is for vrm2")) << wrongKind.err;
}
