// Reading a tour's JSON description (authoring/tours.h) into a Tour: every
// member checked for its type and range, each fault named by where it is.
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "authoring/tours.h"
#include "vr_parts.h"

namespace authoring {
namespace {

using nlohmann::json;

// Carries the position and first error through the checks. The value readers treat an absent key
// as success and leave the output untouched, so a caller that requires a member must test for it
// afterwards.
struct Reader {
    std::string where;  // "nodes[2]"
    std::string base;   // the tour file's folder, with its slash; "" for the current one
    std::string error;

    // Keeps the first fault only, and returns false so that a check can report and fail in one
    // statement.
    bool bad(const std::string& message) {
        if (error.empty()) error = where + ": " + message;
        return false;
    }
    // With base "tours/", "a.jpg" becomes "tours/a.jpg". Absolute and empty paths are returned as
    // they are.
    std::string path(const std::string& p) const { return p.empty() || p[0] == '/' ? p : base + p; }

    bool number(const json& j, const char* key, double lo, double hi, std::optional<double>* out) {
        if (!j.contains(key)) return true;
        const json& v = j[key];
        if (!v.is_number() || !(v.get<double>() >= lo && v.get<double>() <= hi))
            return bad(std::string("'") + key + "' must be a number from " + std::to_string(int(lo)) + " to " +
                       std::to_string(int(hi)));
        *out = v.get<double>();
        return true;
    }
    bool whole(const json& j, const char* key, int64_t lo, int64_t hi, std::optional<int64_t>* out) {
        if (!j.contains(key)) return true;
        const json& v = j[key];
        // The type is tested before the value is read. A number written as 3.0 is a float to the
        // parser and is refused here.
        if (!v.is_number_integer() || v.get<int64_t>() < lo || v.get<int64_t>() > hi)
            return bad(std::string("'") + key + "' must be a whole number from " + std::to_string(lo) + " to " +
                       std::to_string(hi));
        *out = v.get<int64_t>();
        return true;
    }
    bool text(const json& j, const char* key, std::string* out) {
        if (!j.contains(key)) return true;
        if (!j[key].is_string()) return bad(std::string("'") + key + "' must be a string");
        *out = j[key].get<std::string>();
        // The limit counts bytes, so accented letters in UTF-8 take more than one.
        if (out->size() > 255) return bad(std::string("'") + key + "' is longer than 255 bytes");
        return true;
    }
    bool view(const json& j, const char* key, TourView* out) {
        if (!j.contains(key)) return true;
        const json& v = j[key];
        if (!v.is_object()) return bad(std::string("'") + key + "' must be an object of pan, tilt and fov");
        // Stops at the first bad member. Those left out stay unset in the view.
        return number(v, "pan", -720, 720, &out->pan) && number(v, "tilt", -90, 90, &out->tilt) &&
               number(v, "fov", 0.001, 180, &out->fieldOfView);
    }

    // Fills the node member by member, so on failure it is left partly filled and the caller drops
    // it.
    bool node(const json& j, TourNode* n) {
        if (!j.is_object()) return bad("a node must be an object");
        std::optional<int64_t> id, columns, rows;
        if (!whole(j, "id", 1, UINT32_MAX, &id)) return false;
        if (!id) return bad("a node needs an 'id' (a whole number from 1)");
        n->id = uint32_t(*id);
        std::string projection, hotSpots, photo;
        if (!text(j, "name", &n->name) || !text(j, "projection", &projection) || !text(j, "hotSpots", &hotSpots) ||
            !view(j, "view", &n->view))
            return false;
        // Read directly and not through text(), so the 255-byte limit does not apply to this path.
        if (j.contains("photo") && j["photo"].is_string()) photo = j["photo"].get<std::string>();
        const bool hasFrames = j.contains("frames");
        // The sides are equal when both members are given or neither is. With a photo and no
        // frames they are false and true, and the node passes.
        if (photo.empty() == !hasFrames) return bad("a node has either a 'photo' (a panorama) or 'frames' (an object)");
        if (!photo.empty()) {
            n->photo = path(photo);
            if (!hotSpots.empty()) n->hotSpotImage = path(hotSpots);
            if (projection == "cylindrical")
                n->projection = Projection::Cylindrical;
            else if (projection == "equirectangular")
                n->projection = Projection::Equirectangular;
            else if (!projection.empty())
                return bad("'projection' is neither cylindrical nor equirectangular");
            return number(j, "vfov", 0.001, 180, &n->verticalFieldOfView) &&
                   number(j, "coverage", 0.001, 360, &n->horizontalCoverage);
        }
        n->object = true;
        // Panoramas have returned above, so either member here belongs to an object node and is
        // refused rather than ignored.
        if (!hotSpots.empty() || !projection.empty()) return bad("'hotSpots' and 'projection' are for panoramas");
        std::vector<std::string> args;
        const json& f = j["frames"];
        // A single string and a list both become paths relative to the tour file, which
        // listFrameFiles then turns into the node's frames.
        if (f.is_string()) {
            args.push_back(path(f.get<std::string>()));
        } else if (f.is_array() && !f.empty()) {
            for (const json& e : f) {
                if (!e.is_string()) return bad("'frames' must be a pattern, a folder or a list of files");
                args.push_back(path(e.get<std::string>()));
            }
        } else {
            return bad("'frames' must be a pattern, a folder or a list of files");
        }
        Status s = listFrameFiles(args, &n->frames);
        if (!s.ok()) return bad(s.message);
        if (!whole(j, "columns", 1, 360, &columns) || !whole(j, "rows", 1, 180, &rows)) return false;
        // When the counts are absent, the node keeps the values it was created with.
        if (columns) n->columns = int32_t(*columns);
        if (rows) n->rows = int32_t(*rows);
        return true;
    }

    bool link(const json& j, TourLink* l) {
        if (!j.is_object()) return bad("a link must be an object");
        std::optional<int64_t> from, to, mask;
        // The ranges make the casts below lossless: IDs fit 32 bits and a mask value fits 8. Mask
        // value 0 is refused.
        if (!whole(j, "from", 1, UINT32_MAX, &from) || !whole(j, "to", 1, UINT32_MAX, &to) ||
            !whole(j, "mask", 1, 255, &mask) || !text(j, "name", &l->name) || !view(j, "arrival", &l->arrival))
            return false;
        if (!from || !to) return bad("a link needs 'from' and 'to' node IDs");
        l->from = uint32_t(*from);
        l->to = uint32_t(*to);
        if (mask) l->maskValue = uint8_t(*mask);
        if (j.contains("rect")) {
            const json& r = j["rect"];
            std::vector<int32_t> v;
            // Elements of the wrong type or range are skipped, leaving fewer than four, so the one
            // test below catches every bad form. [10, 20, 110, 80] passes, while [10, 20, 10, 80]
            // fails because it has no width.
            if (r.is_array() && r.size() == 4)
                for (const json& e : r)
                    if (e.is_number_integer() && e.get<int64_t>() >= 0 && e.get<int64_t>() <= kMaxImageSide)
                        v.push_back(int32_t(e.get<int64_t>()));
            if (v.size() != 4 || v[2] <= v[0] || v[3] <= v[1])
                return bad("'rect' must be [left, top, right, bottom] in pixels, right and bottom past left and top");
            l->rectangle = v;
        }
        // Equal when both are set or neither is, so exactly one way of marking the hot spot gets
        // through.
        if (l->rectangle.has_value() == l->maskValue.has_value())
            return bad("a link has either a 'rect' of the photo or a 'mask' value of the hot-spot image");
        return true;
    }
};

}  // namespace

// The tour is reset only once the file has parsed, so earlier failures leave it unchanged. A later
// failure leaves the nodes and links read so far, so use it only when the status is good.
Status readTourFile(const std::string& file, Tour* tour) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(kMfFileNotFound, file + " cannot be opened");
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, a syntax error gives a discarded value, tested on the next line.
    const json j = json::parse(text.str(), nullptr, false);
    if (j.is_discarded()) return fail(kMfParamErr, file + " is not JSON");
    Reader r;
    const size_t slash = file.rfind('/');
    // Keeps the slash: "tours/a.json" gives "tours/". Without a slash the base stays empty and
    // paths are relative to the current folder.
    if (slash != std::string::npos) r.base = file.substr(0, slash + 1);
    *tour = Tour();
    // Reads the reader's error when called, so it is used only after one of its checks has failed.
    auto failed = [&] { return fail(kMfParamErr, file + ": " + r.error); };
    if (!j.is_object() || !j.contains("nodes") || !j["nodes"].is_array() || j["nodes"].empty())
        return fail(kMfParamErr, file + ": a tour is an object with a list of 'nodes'");
    std::optional<int64_t> defaultNode;
    r.where = "the tour";
    if (!r.whole(j, "default", 1, UINT32_MAX, &defaultNode)) return failed();
    if (defaultNode) tour->defaultNode = uint32_t(*defaultNode);
    std::set<uint32_t> ids;
    for (size_t i = 0; i < j["nodes"].size(); ++i) {
        // Set before the node is read, because messages take their position from it.
        r.where = "nodes[" + std::to_string(i) + "]";
        TourNode n;
        if (!r.node(j["nodes"][i], &n)) return failed();
        // insert reports false in second for an ID already present. The comma runs bad() first, so
        // that failed() finds the message.
        if (!ids.insert(n.id).second) return r.bad("node ID " + std::to_string(n.id) + " is used twice"), failed();
        tour->nodes.push_back(std::move(n));
    }
    // Links are optional, so a tour without them is complete.
    if (j.contains("links")) {
        if (!j["links"].is_array()) return fail(kMfParamErr, file + ": 'links' must be a list");
        for (size_t i = 0; i < j["links"].size(); ++i) {
            r.where = "links[" + std::to_string(i) + "]";
            TourLink l;
            if (!r.link(j["links"][i], &l)) return failed();
            tour->links.push_back(std::move(l));
        }
    }
    return {};
}

}  // namespace authoring
