// Tours: each node is built as a single-node movie (the panorama and object
// builders, hot-spot tiles by the same writer), then the nodes are joined into
// one VR 2.0 movie: a world sample per node carrying its name and its link
// hot spots, the panoramas' node samples, tiles and hot-spot tiles in one span
// each, then the objects' (so that each node track runs without gaps).
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "authoring/tours.h"
#include "panovex/vr_records.h"
#include "reprojection.h"
#include "vr_parts.h"

namespace authoring {
namespace {

namespace rec = panovex::record;

// Checks a tour, builds each node in memory as a movie of its own and merges the tracks of those
// movies into one file. For a panorama, the link regions are first drawn into a hot-spot image,
// located in the panorama as viewed and saved as a PNG for the panorama builder; the same IDs then
// go into the node's information container. writeTourMovie drives these steps and adds each node's
// samples to shared tracks. The node order, panoramas before objects, fixes both sample times and
// track numbers, so the world, node and picture tracks must follow it alike.
template <typename R>
struct RecordBytes {
    Bytes bytes = Bytes(size_t(R::kSize), 0);
    RecordBytes() {
        panovex::setFieldU16(bytes.data(), R::majorVersion, 2);
        panovex::setFieldU16(bytes.data(), R::minorVersion, 0);
    }
    void u32(const panovex::Field& f, uint32_t v) { panovex::setFieldU32(bytes.data(), f, v); }
    void f32(const panovex::Field& f, float v) { panovex::setFieldF32(bytes.data(), f, v); }
    // Clamps before narrowing, so a coordinate too large for the signed 16-bit field is stored as
    // the largest value instead of wrapping to a negative one: 40000 becomes 32767, and -5 becomes
    // 0.
    void s16(const panovex::Field& f, int32_t v) {
        panovex::setFieldU16(bytes.data(), f, uint16_t(int16_t(std::clamp(v, 0, int32_t(INT16_MAX)))));
    }
};

// The text follows a 16-bit count of its bytes and has no terminator, so "Hall" is stored as the
// count 4 and then four characters.
Bytes stringAtomData(const std::string& text) {
    Out o;
    o.u16(uint16_t(text.size()));
    o.bytes.insert(o.bytes.end(), text.begin(), text.end());
    return o.bytes;
}

// One link as it is stored: its hot-spot ID in the node's hot-spot image,
// and where its region lies in the panorama as viewed.
struct PlacedLink {
    // Points into the tour's own list of links, so the tour must outlive every PlacedLink.
    const TourLink* link;
    uint8_t hotSpotId;
    bool found = false;                                // the region holds a pixel of the panorama
    int32_t top = 0, left = 0, bottom = 0, right = 0;  // its bounding box, right and bottom excluded
    double pan = 0, tilt = 0, fieldOfView = 0;         // the view at the box's centre, the node's default field of view
};

// A temporary folder for the hot-spot images handed to the panorama builder.
class ScratchFolder {
public:
    // mkdtemp replaces the six X characters in place, so the pattern holds the real folder name
    // afterwards. On failure path_ stays empty, which is what ok() reports and what keeps the
    // destructor from removing a folder.
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pxtour-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchFolder() {
        // The files go first because rmdir removes only an empty folder. A name that was
        // registered but never written makes unlink fail harmlessly.
        for (const std::string& f : files_) ::unlink(f.c_str());
        if (!path_.empty()) ::rmdir(path_.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    bool ok() const { return !path_.empty(); }
    // Only records the name for later removal and returns the full path; creating the file is left
    // to the caller.
    std::string file(const std::string& name) {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

// Saves the IDs as 8-bit grey values, one byte per pixel, so a pixel's grey level is its hot-spot
// ID. The file handle is owned by a unique_ptr and closes on every return, including the one
// reached through libpng's error jump.
Status writeGreyPng(const std::string& path, const GreyImage& image) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!f) return fail(kMfIOErr, "cannot write the hot-spot image " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return fail(kMfMemFull, "no memory for a hot-spot image");
    }
    // libpng reports errors by jumping back here, with setjmp then returning nonzero. Every png
    // call that can fail while writing has to come after this line, and no object with a
    // destructor should be created below it, since the jump would skip its cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return fail(kMfIOErr, "cannot write the hot-spot image " + path);
    }
    png_init_io(png, f.get());
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are stored without padding, so row y starts at y times the width. The const_cast only
    // suits libpng's parameter type; the row is not changed.
    for (int32_t y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&image.pixels[size_t(y) * image.width]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return {};
}

std::string nodeName(const TourNode& n) { return "node " + std::to_string(n.id); }

// The options a node is built with alone: the tour's codec, quality and progress, the node's own view and pictures.
VrMovieOptions nodeOptions(const TourNode& n, const VrMovieOptions& base) {
    VrMovieOptions o = base;
    // The caller's progress callback expects figures for the whole tour, so it is dropped here;
    // buildNode installs one that rescales the node's share.
    o.progress = {};
    o.defaultPan = n.view.pan, o.defaultTilt = n.view.tilt, o.defaultFieldOfView = n.view.fieldOfView;
    if (n.object) {
        o.kind = mfFourCC("vro2");
        o.frameFiles = n.frames;
        o.rows = n.rows.value_or(1);
        // Without a given column count the frames are divided evenly among the rows: 36 frames in
        // 3 rows make 12 columns. The division drops a remainder.
        o.columns = n.columns.value_or(int32_t(n.frames.size() / size_t(o.rows)));
    } else {
        o.kind = mfFourCC("vrp2");
        o.imageFile = n.photo;
        o.projection = n.projection;
        o.verticalFieldOfView = n.verticalFieldOfView;
        o.horizontalCoverage = n.horizontalCoverage;
    }
    return o;
}

// Where each link's region lies in the panorama the node's photo becomes (the
// hot-spot image of the photo's size mapped as the builder maps it): the
// bounding box of its ID and the direction of the box's centre.
Status placeRegions(const TourNode& n, const VrMovieOptions& base, const RgbImage& photo, const std::string& xmp,
                    const GreyImage& ids, std::vector<PlacedLink>* placed) {
    if (placed->empty()) return {};
    PanoramaPlan plan;
    // The plan must come from the same options as the node's real build, or the regions would be
    // measured in a panorama of another size or angle.
    Status s = planPanorama(nodeOptions(n, base), photo.width, photo.height, parsePanoramaXmp(xmp), &plan);
    if (!s.ok()) return {s.code, nodeName(n) + ": " + s.message};
    const GreyImage viewed = Reprojection(photo, plan).renderMask(ids, 0, 0, plan.width, plan.height);
    // The small tolerance lets a span that rounding left just short of 360 degrees still count as
    // a full circle.
    const bool fullCircle = plan.maxPan - plan.minPan >= 359.9;
    for (PlacedLink& p : *placed) {
        // These start values let the first matching pixel set both bounds, and a bottom still at
        // -1 after the scan means the ID was not seen at all.
        int32_t top = INT32_MAX, bottom = -1;
        std::vector<bool> column(size_t(viewed.width), false);
        for (int32_t y = 0; y < viewed.height; ++y)
            for (int32_t x = 0; x < viewed.width; ++x)
                if (viewed.pixels[size_t(y) * viewed.width + size_t(x)] == p.hotSpotId)
                    top = std::min(top, y), bottom = std::max(bottom, y), column[size_t(x)] = true;
        // The region may lie outside the viewed part or be covered by a later rectangle. The link
        // is kept with found false, and nodeInformation then leaves its view and rectangle at
        // zero.
        if (bottom < 0) continue;
        p.found = true;
        const int32_t left = int32_t(std::find(column.begin(), column.end(), true) - column.begin());
        // Searching from the back and subtracting from rend gives one past the last marked column:
        // if the last one is 49, right is 50.
        const int32_t right = int32_t(column.rend() - std::find(column.rbegin(), column.rend(), true));
        p.top = top, p.left = left, p.bottom = bottom + 1, p.right = right;
        double cx = (left + right) / 2.0;
        // A region across the seam of a full circle: its centre lies across the widest gap's other side.
        if (fullCircle && column.front() && column.back()) {
            // Finds the longest run of columns without the region. In a panorama 1000 wide with
            // columns 0 to 49 and 950 to 999 marked, the run starts at 50 and is 900 long.
            int32_t gapStart = 0, gapLength = 0;
            for (int32_t x = 0; x < viewed.width;) {
                int32_t end = x;
                while (end < viewed.width && !column[size_t(end)]) ++end;
                if (end - x > gapLength) gapStart = x, gapLength = end - x;
                x = end + 1;
            }
            // The centre is midway between the gap's end and its start one turn later. In that
            // example (950 + 1050) / 2 is 1000, which fmod wraps to 0, the seam itself; the plain
            // box centre would be 500, on the opposite side. The stored rectangle still spans the
            // full width. A region in every column has no gap and keeps the box centre.
            if (gapLength > 0) cx = std::fmod((gapStart + gapLength + gapStart + viewed.width) / 2.0, viewed.width);
        }
        const double cy = (p.top + p.bottom) / 2.0;
        // Pan falls from maxPan at the left edge to minPan at the right: with a range of 0 to 360
        // and a width of 1000, column 250 lies at 270 degrees.
        p.pan = plan.maxPan - cx / plan.width * (plan.maxPan - plan.minPan);
        // Rows above the horizon have smaller y and so get a positive tilt. A centre one radius
        // above the horizon gives atan(1), which is 45 degrees.
        p.tilt = std::atan((plan.horizon - cy) / plan.radius) * 180 / M_PI;
        p.fieldOfView = plan.defaultFieldOfView;
    }
    return {};
}

// The node's hot-spot image of the photo's size: its own image (if any) with
// the links' rectangles drawn in; each rectangle takes the lowest ID free.
Status nodeHotSpots(const TourNode& n, const VrMovieOptions& base, const std::vector<const TourLink*>& links,
                    GreyImage* ids, std::vector<PlacedLink>* placed) {
    RgbImage photo;
    std::string xmp;
    Status s = readImageFile(n.photo, photo, &xmp);
    if (!s.ok()) return s;
    if (!n.hotSpotImage.empty()) {
        if (!(s = readMaskFile(n.hotSpotImage, *ids)).ok()) return s;
        // The builder maps the photo and the image of IDs by the same geometry, so their pixels
        // must correspond one to one.
        if (ids->width != photo.width || ids->height != photo.height)
            return fail(kMfParamErr, n.hotSpotImage + " is " + std::to_string(ids->width) + " x " +
                                         std::to_string(ids->height) +
                                         "; a tour's hot-spot image has the photo's size (" +
                                         std::to_string(photo.width) + " x " + std::to_string(photo.height) + ")");
    } else {
        ids->width = photo.width, ids->height = photo.height;
        ids->pixels.assign(size_t(photo.width) * photo.height, 0);
    }
    // Only entry 0 starts out true, because 0 marks pixels without a hot spot and must not be
    // given to a link. The scan below then reserves the IDs the node's own image already contains.
    bool used[256] = {true};
    for (uint8_t v : ids->pixels) used[v] = true;
    for (const TourLink* l : links) {
        if (!l->maskValue) continue;
        if (n.hotSpotImage.empty())
            return fail(kMfParamErr, nodeName(n) + " has a link by a mask value but no 'hotSpots' image");
        // A link by mask value keeps the ID it names, since its pixels are already in the image
        // and nothing needs drawing.
        placed->push_back({l, *l->maskValue});
    }
    for (const TourLink* l : links) {
        if (!l->rectangle) continue;
        const std::vector<int32_t>& r = *l->rectangle;
        // The rectangle is left, top, right, bottom with the last two excluded, so a right edge
        // equal to the photo's width is still allowed.
        if (r[2] > photo.width || r[3] > photo.height)
            return fail(kMfParamErr, nodeName(n) + ": a link's rectangle reaches past the photo (" +
                                         std::to_string(photo.width) + " x " + std::to_string(photo.height) + ")");
        // With 1, 2 and 5 taken, successive rectangles get 3, 4 and then 6. Marking the ID as used
        // is what keeps the next rectangle from sharing it.
        int id = 1;
        while (id < 256 && used[id]) ++id;
        if (id == 256) return fail(kMfParamErr, nodeName(n) + " has more than 255 hot spots");
        used[id] = true;
        // Rectangles are drawn in link order, and a later one overwrites the pixels of an earlier
        // one where they overlap.
        for (int32_t y = r[1]; y < r[3]; ++y)
            std::fill_n(&ids->pixels[size_t(y) * ids->width + size_t(r[0])], size_t(r[2] - r[0]), uint8_t(id));
        placed->push_back({l, uint8_t(id)});
    }
    // Regions are located only after all rectangles are drawn, so that each box reflects the
    // pixels that remain visible for its ID.
    return placeRegions(n, base, photo, xmp, *ids, placed);
}

// The node information container: header, name and the link hot spots.
Bytes nodeInformation(const TourNode& n, const std::vector<PlacedLink>& links) {
    ContainerBuilder c;
    RecordBytes<rec::Ndhd> header;
    header.u32(rec::Ndhd::nodeType, n.object ? mfFourCC("obje") : mfFourCC("pano"));
    header.u32(rec::Ndhd::nodeId, n.id);
    // The name field refers to a string atom by ID: 1 is the ID given to the leaf below, and 0
    // says that there is no name. Hot spots use the same convention further down.
    header.u32(rec::Ndhd::nameAtomId, n.name.empty() ? 0 : 1);
    c.leaf(0, panovex::kNodeHeaderAtom, 1, header.bytes);
    if (!n.name.empty()) c.leaf(0, panovex::kStringAtom, 1, stringAtomData(n.name));
    if (links.empty()) return c.finish();
    MfAtom parent = c.parent(0, panovex::kHotSpotParentAtom, 1);
    for (const PlacedLink& p : links) {
        // The atom's ID is the pixel value from the hot-spot image; that match is what ties a
        // clicked pixel to its link.
        MfAtom spot = c.parent(parent, panovex::kHotSpotAtom, p.hotSpotId);
        RecordBytes<rec::Hsin> info;
        info.u32(rec::Hsin::hotSpotType, panovex::kLinkHotSpotType);
        info.u32(rec::Hsin::nameAtomId, p.link->name.empty() ? 0 : 1);
        if (p.found) {
            // The view that shows the hot spot: its centre at the node's default field of view.
            info.f32(rec::Hsin::bestPan, float(p.pan));
            info.f32(rec::Hsin::bestTilt, float(p.tilt));
            info.f32(rec::Hsin::bestFieldOfView, float(p.fieldOfView));
            info.s16(rec::Hsin::rectangleTop, p.top);
            info.s16(rec::Hsin::rectangleLeft, p.left);
            info.s16(rec::Hsin::rectangleBottom, p.bottom);
            info.s16(rec::Hsin::rectangleRight, p.right);
        }
        c.leaf(spot, panovex::kHotSpotInfoAtom, 1, info.bytes);
        if (!p.link->name.empty()) c.leaf(spot, panovex::kStringAtom, 1, stringAtomData(p.link->name));
        RecordBytes<rec::Link> link;
        link.u32(rec::Link::destinationNodeId, p.link->to);
        const TourView& a = p.link->arrival;
        // Each arrival angle that was given sets its own bit. Without the bits, a pan of 0 chosen
        // on purpose could not be told from one left out, as the record starts out zeroed.
        uint32_t valid = 0;
        if (a.pan) valid |= rec::kLinkValidPan, link.f32(rec::Link::toPan, float(*a.pan));
        if (a.tilt) valid |= rec::kLinkValidTilt, link.f32(rec::Link::toTilt, float(*a.tilt));
        if (a.fieldOfView)
            valid |= rec::kLinkValidFieldOfView, link.f32(rec::Link::toFieldOfView, float(*a.fieldOfView));
        link.u32(rec::Link::toValidFlags, valid);
        c.leaf(spot, panovex::kLinkAtom, 1, link.bytes);
    }
    return c.finish();
}

// Describes the whole tour once: the default node, then one atom per node whose ID is the node's
// ID, with the same type code that nodeInformation writes in the node's header.
Bytes worldContainerOf(const std::vector<const TourNode*>& order, uint32_t defaultNode) {
    ContainerBuilder c;
    RecordBytes<rec::Vrsc> header;
    header.u32(rec::Vrsc::defaultNodeId, defaultNode);
    c.leaf(0, panovex::kWorldHeaderAtom, 1, header.bytes);
    MfAtom parent = c.parent(0, panovex::kNodeParentAtom, 1);
    for (const TourNode* n : order) {
        MfAtom node = c.parent(parent, panovex::kNodeIdAtom, int32_t(n->id));
        RecordBytes<rec::Nloc> location;
        location.u32(rec::Nloc::nodeType, n->object ? mfFourCC("obje") : mfFourCC("pano"));
        c.leaf(node, panovex::kNodeLocationAtom, 1, location.bytes);
    }
    return c.finish();
}

// One node built alone, and the parts of it the tour takes.
struct BuiltNode {
    MovieSpec movie;
    // This and the next two pointers refer to elements of movie.tracks. They become invalid if
    // tracks are added, and a copied BuiltNode would still point into the original.
    const TrackSpec* node = nullptr;
    const TrackSpec* image = nullptr;
    const TrackSpec* hotSpots = nullptr;
    int64_t duration = 0;
};

Status buildNode(const TourNode& n, const VrMovieOptions& base, const std::string& maskFile, int index, int count,
                 BuiltNode* built) {
    VrMovieOptions o = nodeOptions(n, base);
    if (base.progress)
        o.progress = [&base, index, count](int64_t done, int64_t total) {
            // Each node counts for 1000 steps whatever its real size: the third of five nodes,
            // half done, reports 2500 of 5000. A total of zero would divide by zero and therefore
            // counts as no progress.
            return base.progress(int64_t(index) * 1000 + (total > 0 ? done * 1000 / total : 0), int64_t(count) * 1000);
        };
    if (!n.object) o.hotSpotMasks = {maskFile};
    Status s = buildVrMovie(o, built->movie);
    if (!s.ok()) return {s.code, nodeName(n) + ": " + s.message};
    const std::vector<TrackSpec>& tracks = built->movie.tracks;
    for (const TrackSpec& t : tracks) {
        if (t.mediaType != mfFourCC(n.object ? "obje" : "pano")) continue;
        built->node = &t;
        // Picture and hot-spot tracks are found through the node track's references. These number
        // tracks from 1, hence the subtraction; a number beyond the list makes at() throw, which
        // writeTourMovie turns into an error status.
        for (const auto& [type, targets] : t.references) {
            const TrackSpec* target = targets.empty() ? nullptr : &tracks.at(size_t(targets[0] - 1));
            if (type == panovex::kImageReference) built->image = target;
            if (type == panovex::kHotSpotReference) built->hotSpots = target;
        }
    }
    // The tour gives each node one world sample and one node sample, so a build with more than one
    // node sample cannot be merged.
    if (built->node == nullptr || built->image == nullptr || built->node->samples.size() != 1)
        return fail(kMfInvalidMovie, nodeName(n) + ": the node was not built as one node");
    built->duration = built->node->samples[0].duration;
    return {};
}

// Appends `from`'s samples to `to`, each with its own description.
void appendSamples(TrackSpec& to, const TrackSpec& from) {
    for (const SampleSpec& sample : from.samples) {
        SampleSpec copy = sample;
        // A sample's description index counts within its own track, so it is looked up by content
        // and renumbered. If the target holds A and B and this sample uses B, it gets index 1; an
        // unknown description is appended once and then shared.
        const Bytes& d = from.descriptions.at(size_t(sample.descriptionIndex));
        size_t k = 0;
        while (k < to.descriptions.size() && to.descriptions[k] != d) ++k;
        if (k == to.descriptions.size()) to.descriptions.push_back(d);
        copy.descriptionIndex = int32_t(k);
        to.samples.push_back(std::move(copy));
    }
}

// Keeps the track's settings, such as its media type and size, but none of its content. References
// are cleared because their track numbers belong to the single-node movie.
TrackSpec emptyLike(const TrackSpec& t) {
    TrackSpec e = t;
    e.samples.clear();
    e.descriptions.clear();
    e.references.clear();
    e.trackStart = 0;
    return e;
}

// Fills byId with pointers into the tour. Both ends of a link are looked up with count first, so
// the later indexing cannot insert a null entry.
Status checkTour(const Tour& tour, std::map<uint32_t, const TourNode*>* byId) {
    if (tour.nodes.size() < 2 || tour.nodes.size() > 64) return fail(kMfParamErr, "a tour has 2 to 64 nodes");
    for (const TourNode& n : tour.nodes) (*byId)[n.id] = &n;
    if (tour.defaultNode && !byId->count(*tour.defaultNode))
        return fail(kMfParamErr, "the default node " + std::to_string(*tour.defaultNode) + " is not among the nodes");
    for (const TourLink& l : tour.links) {
        const std::string which = "the link from " + std::to_string(l.from) + " to " + std::to_string(l.to);
        if (!byId->count(l.from) || !byId->count(l.to))
            return fail(kMfParamErr, which + " names a node the tour lacks");
        if ((*byId)[l.from]->object) return fail(kMfParamErr, which + " starts at an object; links start at panoramas");
        if (l.from == l.to) return fail(kMfParamErr, which + " leads to the node it starts at");
    }
    return {};
}

}  // namespace

Status writeTourMovie(const std::string& path, const Tour& tour, const VrMovieOptions& base) {
    std::map<uint32_t, const TourNode*> byId;
    Status s = checkTour(tour, &byId);
    if (!s.ok()) return s;
    // Panoramas first, then objects, each in the file's order.
    std::vector<const TourNode*> order;
    for (bool object : {false, true})
        for (const TourNode& n : tour.nodes)
            if (n.object == object) order.push_back(&n);

    // Lives until the function returns, so the hot-spot images exist throughout the builds and are
    // removed on every exit.
    ScratchFolder scratch;
    if (!scratch.ok()) return fail(kMfIOErr, "cannot make a temporary folder for the hot-spot images");
    MovieSpec movie;
    TrackSpec world = vrTrack(
        mfFourCC("pnvx"), true,
        sampleDescription(mfFourCC("pnvx"), worldContainerOf(order, tour.defaultNode.value_or(tour.nodes[0].id))));
    TrackSpec panoramas = vrTrack(mfFourCC("pano"), true, sampleDescription(mfFourCC("pano")));
    TrackSpec objects = vrTrack(mfFourCC("obje"), true, sampleDescription(mfFourCC("obje")));
    // These stay without descriptions until the first node of their kind is built, and an empty
    // description list is what marks them as not yet set up.
    TrackSpec panoramaImage, panoramaHotSpots, objectImage;
    int64_t panoramaSpan = 0;
    try {
        for (size_t i = 0; i < order.size(); ++i) {
            const TourNode& n = *order[i];
            std::vector<const TourLink*> links;
            for (const TourLink& l : tour.links)
                if (l.from == n.id) links.push_back(&l);
            std::vector<PlacedLink> placed;
            std::string mask;
            if (!n.object) {
                GreyImage ids;
                if (!(s = nodeHotSpots(n, base, links, &ids, &placed)).ok()) return s;
                mask = scratch.file("node-" + std::to_string(n.id) + ".png");
                if (!(s = writeGreyPng(mask, ids)).ok()) return s;
            }
            BuiltNode built;
            if (!(s = buildNode(n, base, mask, int(i), int(order.size()), &built)).ok()) return s;
            // The limit also ensures that the duration fits the 32-bit value passed to addSample.
            if (built.duration <= 0 || built.duration > INT32_MAX / 2)
                return fail(kMfParamErr, nodeName(n) + " lasts too long for a tour");
            // The world sample lasts exactly as long as the node's own sample, which keeps the
            // world and node tracks in step.
            addSample(world, nodeInformation(n, placed), int32_t(built.duration));
            TrackSpec& nodeTrack = n.object ? objects : panoramas;
            TrackSpec& image = n.object ? objectImage : panoramaImage;
            if (image.descriptions.empty()) image = emptyLike(*built.image);
            nodeTrack.samples.push_back(built.node->samples[0]);
            // Samples are copied, since the built movie is destroyed at the end of each pass.
            appendSamples(image, *built.image);
            if (!n.object) {
                // A panorama gets a hot-spot image even when it has no links, in which case all
                // its pixels may be 0. Tiles are thus expected for every panorama, and the
                // hot-spot track has no holes.
                if (built.hotSpots == nullptr) return fail(kMfInvalidMovie, nodeName(n) + ": no hot-spot tiles");
                if (panoramaHotSpots.descriptions.empty()) panoramaHotSpots = emptyLike(*built.hotSpots);
                appendSamples(panoramaHotSpots, *built.hotSpots);
                panoramaSpan += built.duration;
            }
        }
    } catch (const std::exception& e) {
        return fail(kMfMemFull, std::string("cannot build the tour: ") + e.what());
    }

    // Track positions: world, node tracks, then each node track's pictures.
    movie.tracks.push_back(std::move(world));
    const bool anyPanorama = !panoramas.samples.empty(), anyObject = !objects.samples.empty();
    const int32_t panoramaTrack = anyPanorama ? 2 : 0;
    // Positions count from 1 with the world first. With both kinds, panoramas are 2 and objects 3,
    // so the pictures start at 4: panorama tiles 4, hot-spot tiles 5, object pictures 6. With
    // objects alone, their track is 2 and its pictures 3.
    const int32_t objectTrack = anyObject ? panoramaTrack + (anyPanorama ? 1 : 2) : 0;
    int32_t next = std::max(panoramaTrack, objectTrack) + 1;
    if (anyPanorama) {
        panoramas.references = {{panovex::kImageReference, {next}}, {panovex::kHotSpotReference, {next + 1}}};
        next += 2;
    }
    if (anyObject) {
        objects.references = {{panovex::kImageReference, {next}}};
        // Object samples follow all panorama samples in the world track, so both object tracks
        // begin where the panoramas end: after three panoramas of 600 units, at 1800.
        objects.trackStart = objectImage.trackStart = int32_t(panoramaSpan);
    }
    // The tracks must be added in exactly the order numbered above, or the references would point
    // at the wrong ones.
    if (anyPanorama) movie.tracks.push_back(std::move(panoramas));
    if (anyObject) movie.tracks.push_back(std::move(objects));
    if (anyPanorama) {
        movie.tracks.push_back(std::move(panoramaImage));
        movie.tracks.push_back(std::move(panoramaHotSpots));
    }
    if (anyObject) movie.tracks.push_back(std::move(objectImage));
    return writeMovie(path, movie);
}

}  // namespace authoring
