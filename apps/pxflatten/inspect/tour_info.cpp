/*
 * Builds a description of a multi-node VR movie and gives it out as JSON or as text. readTourInfo
 * starts at the world track: its sample description gives the default node and the node types, and
 * each world sample gives one node and the span of movie time that node owns. The panorama and
 * object tracks are then searched by those spans for each node's view and pictures. Nodes and
 * spans share an index, so the two lists must stay in step. printTourText works from tourJson's
 * result alone, so a key renamed in one must be renamed in the other.
 */
#include "inspect/tour_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/owned_handle.h"
#include "movara/framework.h"
#include "panovex/movie_kind.h"
#include "panovex/vr_records.h"

namespace pxhost {
namespace {

using namespace movara::ops;
namespace rec = panovex::record;

// The framework fills the handle with an array of MfTrackSample records, which is copied out
// before the handle goes. A null track, a failed call and a track without samples all give an
// empty list, so callers need no error path. The handle's size is compared with the count before
// the copy, which keeps the copy inside the handle.
std::vector<MfTrackSample> samplesOf(MfTrack track) {
    std::vector<MfTrackSample> list;
    OwnedHandle h;
    int32_t count = 0;
    if (track == nullptr || h.handle == nullptr || mf_get_track_samples(track, h.handle, &count) != 0 || count <= 0 ||
        h.size() < size_t(count) * sizeof(MfTrackSample))
        return list;
    list.resize(size_t(count));
    std::memcpy(list.data(), h.data(), list.size() * sizeof(MfTrackSample));
    return list;
}

// A container held in a handle of its own, read through the framework's atom calls.
struct Container {
    // Atoms found through child are only meaningful together with this handle, so they must not be
    // used with another Container.
    OwnedHandle h;
    explicit Container(const uint8_t* bytes, size_t size) {
        mf_set_handle_size(h.handle, int32_t(size));
        // The bytes are copied only when the handle really took the size asked for; after a failed
        // resize the copy would run past its end.
        if (h.size() == size && size > 0) std::memcpy(*h.handle, bytes, size);
    }
    // Atom 0 has two meanings: as a parent it is the root of the container, as a result it says
    // nothing was found. A result that may be 0 has to be tested before it serves as a parent, or
    // the search would go on in the root.
    MfAtom child(MfAtom parent, MfFourCC type, int32_t id = 1) const {
        return h.size() ? mf_find_child_atom(h.handle, parent, type, id, nullptr) : 0;
    }
    // Returns a copy, so the bytes outlive the pointer into the handle. An atom without data gives
    // the same empty result as a missing atom.
    std::vector<uint8_t> data(MfAtom atom) const {
        int32_t size = 0;
        void* p = nullptr;
        if (atom == 0 || mf_get_atom_data_pointer(h.handle, atom, &size, &p) != 0 || p == nullptr || size <= 0)
            return {};
        return std::vector<uint8_t>(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + size);
    }
    template <typename R>
    panovex::RecordCopy<R> record(MfAtom parent, MfFourCC type) const {
        // A missing atom reaches RecordCopy as zero bytes. Callers that must tell a real record
        // from a missing or short one test its whole member.
        const std::vector<uint8_t> d = data(child(parent, type));
        return panovex::RecordCopy<R>(d.data(), d.size());
    }
    // The 'vrsg' string with this atom ID under parent; empty when none.
    std::string text(MfAtom parent, uint32_t id) const {
        // Records refer to their strings by atom ID, and 0 there means that the record names no
        // string.
        if (id == 0) return "";
        const std::vector<uint8_t> d = data(child(parent, panovex::kStringAtom, int32_t(id)));
        const uint8_t* chars = nullptr;
        size_t length = 0;
        if (!panovex::stringAtomText(d.data(), d.size(), &chars, &length)) return "";
        return std::string(reinterpret_cast<const char*>(chars), length);
    }
};

// Fetches the one sample that starts at s.mediaTime. The media is addressed in its own time, so
// s.trackTime, which is movie time, would pick the wrong sample. A failed read gives no bytes, and
// the Container made from them then finds no atoms.
std::vector<uint8_t> sampleData(MfMedia media, const MfTrackSample& s) {
    OwnedHandle data;
    int32_t size = 0;
    if (mf_get_media_sample(media, data.handle, 0, &size, s.mediaTime, nullptr, nullptr, nullptr, nullptr, 1, nullptr,
                            nullptr) != 0)
        return {};
    return data.bytes();
}

// Takes the high byte first: 0x70616E6F gives 0x70, 0x61, 0x6E, 0x6F, which reads "pano".
std::string fourcc(MfFourCC c) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(c >> (24 - 8 * i));
    return s;
}

// Adds one link for each hot spot that carries a whole link record. The hot spot's number is the
// ID of its atom, not its position among its siblings.
void readLinks(const Container& info, TourNodeInfo& node) {
    const MfAtom parent = info.child(0, panovex::kHotSpotParentAtom);
    if (parent == 0) return;
    const int16_t count = mf_count_child_atoms(info.h.handle, parent, panovex::kHotSpotAtom);
    // Atom indices start at 1, so the loop runs up to and including count.
    for (int16_t i = 1; i <= count; ++i) {
        int32_t id = 0;
        const MfAtom spot = mf_find_child_atom_by_index(info.h.handle, parent, panovex::kHotSpotAtom, i, &id);
        const auto hsin = info.record<rec::Hsin>(spot, panovex::kHotSpotInfoAtom);
        const auto link = info.record<rec::Link>(spot, panovex::kLinkAtom);
        // A hot spot without a link leads nowhere and is left out, while one without a whole info
        // record only loses its name.
        if (!link.whole) continue;
        TourLinkInfo l;
        l.hotSpotId = uint32_t(id);
        if (hsin.whole) l.name = info.text(spot, hsin.u32(rec::Hsin::nameAtomId));
        l.destination = link.u32(rec::Link::destinationNodeId);
        // The flags say which of the arrival values the link really sets. A value whose flag is
        // clear stays unset instead of becoming 0, which would read as a real angle.
        const uint32_t valid = link.u32(rec::Link::toValidFlags);
        if (valid & rec::kLinkValidPan) l.pan = link.f32(rec::Link::toPan);
        if (valid & rec::kLinkValidTilt) l.tilt = link.f32(rec::Link::toTilt);
        if (valid & rec::kLinkValidFieldOfView) l.fieldOfView = link.f32(rec::Link::toFieldOfView);
        node.links.push_back(std::move(l));
    }
}

struct Span {
    int32_t start = 0, end = 0;
    // The end is exclusive, so a sample on the border of two nodes belongs to one of them: with
    // spans 0 to 600 and 600 to 1200, time 600 is in the second only.
    bool holds(int32_t t) const { return t >= start && t < end; }
};

// Counts a track's samples in the span and moves the node's end past them.
int32_t within(const std::vector<MfTrackSample>& samples, const Span& span, uint64_t* end) {
    // A sample belongs to the span its start time falls in; one that starts earlier and lasts into
    // the span is not counted. The end only ever grows, so calls for several tracks can be made in
    // any order.
    int32_t n = 0;
    for (const MfTrackSample& s : samples)
        if (span.holds(s.trackTime)) {
            ++n;
            *end = std::max(*end, uint64_t(s.dataOffset) + uint64_t(std::max(s.size, 0)));
        }
    return n;
}

using NodeTypes = std::vector<std::pair<uint32_t, MfFourCC>>;  // node ID -> its type, from the world's list

// The default node and each node's type, from the world track's description.
NodeTypes readWorldHeader(MfMedia worldMedia, TourInfo* tour) {
    NodeTypes types;
    OwnedHandle description;
    mf_get_media_sample_description(worldMedia, 1, description.handle);
    // The atom container begins after the first 16 bytes of the description. With nothing behind
    // them the default node stays 0, the list stays empty, and the node types come from the node
    // headers alone.
    if (description.size() <= 16) return types;
    const Container w(description.data() + 16, description.size() - 16);
    tour->defaultNode = w.record<rec::Vrsc>(0, panovex::kWorldHeaderAtom).u32(rec::Vrsc::defaultNodeId);
    const MfAtom parent = w.child(0, panovex::kNodeParentAtom);
    // Without a node list the count is 0; passing parent 0 on would count atoms in the root
    // instead.
    const int16_t count = parent ? mf_count_child_atoms(w.h.handle, parent, panovex::kNodeIdAtom) : 0;
    for (int16_t i = 1; i <= count; ++i) {
        int32_t id = 0;
        const MfAtom node = mf_find_child_atom_by_index(w.h.handle, parent, panovex::kNodeIdAtom, i, &id);
        types.push_back(
            {uint32_t(id), w.record<rec::Nloc>(node, panovex::kNodeLocationAtom).fourcc(rec::Nloc::nodeType)});
    }
    return types;
}

// One node per world sample: its ID, type, name and links, and the span of
// movie time its samples lie in.
std::vector<Span> readWorldNodes(MfMovie movie, MfMedia worldMedia, const std::vector<MfTrackSample>& worldSamples,
                                 const NodeTypes& types, TourInfo* tour) {
    // Both scales are kept in 64 bits so that the product of duration and scale below does not
    // overflow 32 bits.
    const int64_t movieScale = mf_get_movie_time_scale(movie);
    const int64_t worldScale = mf_get_media_time_scale(worldMedia);
    std::vector<Span> spans;
    for (size_t i = 0; i < worldSamples.size(); ++i) {
        const MfTrackSample& s = worldSamples[i];
        TourNodeInfo node;
        const std::vector<uint8_t> bytes = sampleData(worldMedia, s);
        const Container info(bytes.data(), bytes.size());
        const auto header = info.record<rec::Ndhd>(0, panovex::kNodeHeaderAtom);
        // A sample without a whole header still makes a node, numbered by its position from 1, so
        // that nodes and spans keep the same length.
        node.id = header.whole ? header.u32(rec::Ndhd::nodeId) : uint32_t(i + 1);
        // The header's type is only the fallback: a nonzero type listed for this ID in the world's
        // description replaces it, and the last such entry wins if an ID is listed twice.
        MfFourCC type = header.fourcc(rec::Ndhd::nodeType);
        for (const auto& [id, t] : types)
            if (id == node.id && t != 0) type = t;
        node.type = fourcc(type);
        if (header.whole) node.name = info.text(0, header.u32(rec::Ndhd::nameAtomId));
        readLinks(info, node);
        // The world sample sets the first value; the node's own sample and its pictures can only
        // raise it later. A negative size counts as 0, since the cast to unsigned would make it
        // huge.
        node.completeAt = uint64_t(s.dataOffset) + uint64_t(std::max(s.size, 0));
        Span span;
        span.start = s.trackTime;
        // Track times are in movie units but durations in media units, so the duration is
        // converted. With a start of 2000, a duration of 300, a media scale of 600 and a movie
        // scale of 1000, the end is 2000 + 300 * 1000 / 600 = 2500.
        span.end = worldScale > 0 ? int32_t(s.trackTime + int64_t(s.duration) * movieScale / worldScale) : s.trackTime;
        // The division rounds down and samples may leave gaps, so the span is stretched to the
        // next sample's start: if that is 2501, the end moves from 2500 to 2501 and no time
        // between the nodes is lost.
        if (i + 1 < worldSamples.size()) span.end = std::max(span.end, worldSamples[i + 1].trackTime);
        spans.push_back(span);
        tour->nodes.push_back(std::move(node));
    }
    return spans;
}

// The picture tracks a node's records name: tiles, hot-spot tiles, preview.
struct NodePictures {
    // The image index starts at 1 because the object branch of readNodeRecord never sets it, and
    // so uses the track's first image reference.
    uint32_t image = 1, hotSpots = 0, preview = 0;  // track reference indices, 0 for none
};

// The node's default view and the pictures its panorama or object record names.
NodePictures readNodeRecord(const Container& sample, MfFourCC nodeType, MfTrack track, TourNodeInfo& node) {
    NodePictures pictures;
    // Every type other than the panorama type is read as an object, so callers must pass one of
    // the two.
    if (nodeType != panovex::kPanoramaMediaType) {
        const auto obji = sample.record<rec::Obji>(0, panovex::kObjectRecordAtom);
        node.defaultPan = obji.f32(rec::Obji::defaultPan);
        node.defaultTilt = obji.f32(rec::Obji::defaultTilt);
        node.defaultFieldOfView = obji.f32(rec::Obji::defaultFieldOfView);
        // The object branch takes the first hot-spot reference when the track has one, where a
        // panorama's record names its own index.
        pictures.hotSpots = mf_get_track_reference_count(track, panovex::kHotSpotReference) > 0 ? 1 : 0;
        return pictures;
    }
    const auto pdat = sample.record<rec::Pdat>(0, panovex::kPanoramaRecordAtom);
    node.defaultPan = pdat.f32(rec::Pdat::defaultPan);
    node.defaultTilt = pdat.f32(rec::Pdat::defaultTilt);
    node.defaultFieldOfView = pdat.f32(rec::Pdat::defaultFieldOfView);
    pictures.image = pdat.u32(rec::Pdat::imageTrackIndex);
    pictures.hotSpots = pdat.u32(rec::Pdat::hotSpotTrackIndex);
    // The preview the node sample names (an 'imgt' entry at the preview resolution).
    const std::vector<uint8_t> entries = sample.data(sample.child(0, panovex::kTrackReferenceArrayAtom));
    using Entry = rec::TrackReferenceEntry;
    // Only whole entries are read, and a shorter rest at the end is ignored. If several entries
    // are at the preview resolution, the last one is used.
    for (size_t at = 0; at + Entry::kSize <= entries.size(); at += Entry::kSize) {
        const uint8_t* e = entries.data() + at;
        if (panovex::fieldFourCC(e, Entry::referenceType) == panovex::kImageReference &&
            panovex::fieldU16(e, Entry::resolution) == rec::kPreviewResolution)
            pictures.preview = panovex::fieldU32(e, Entry::referenceIndex);
    }
    return pictures;
}

// The node is complete with its tiles, hot-spot tiles and preview (as its
// records name them; other picture tracks are not needed to show it).
void countPictures(MfTrack track, const NodePictures& named, const Span& span, TourNodeInfo& node) {
    // The preview has no counter: its samples move completeAt but are not reported as tiles.
    const struct {
        MfFourCC type;
        uint32_t index;
        int32_t* count;
    } pictures[] = {{panovex::kImageReference, named.image, &node.tiles},
                    {panovex::kHotSpotReference, named.hotSpots, &node.hotSpotTiles},
                    {panovex::kImageReference, named.preview, nullptr}};
    for (const auto& p : pictures) {
        // Indices come from the file, so one beyond the track's references is skipped like 0. The
        // check also comes before the cast to a signed index.
        if (p.index == 0 || p.index > uint32_t(mf_get_track_reference_count(track, p.type))) continue;
        MfTrack picture = mf_get_track_reference(track, p.type, int32_t(p.index));
        if (picture == nullptr) continue;
        const int32_t n = within(samplesOf(picture), span, &node.completeAt);
        if (p.count != nullptr) *p.count = n;
    }
}

// The nodes of one type: each node's own sample in that type's track, its
// records, and where in the file its pictures are all in.
void readNodesOfType(MfMovie movie, MfFourCC nodeType, const std::vector<Span>& spans, TourInfo* tour) {
    // Takes the first track of this type, enabled or not, whereas the world track has to be
    // enabled.
    MfTrack track = mf_find_track_by_type(movie, 1, nodeType, panovex::kByMediaType);
    if (track == nullptr) return;
    MfMedia media = mf_get_track_media(track);
    const std::vector<MfTrackSample> nodeSamples = samplesOf(track);
    for (size_t k = 0; k < tour->nodes.size(); ++k) {
        TourNodeInfo& node = tour->nodes[k];
        if (node.type != fourcc(nodeType)) continue;
        // The node's own sample is the first one that starts in its span; later ones are ignored.
        // A node without one keeps its zero view and zero counts.
        const MfTrackSample* own = nullptr;
        for (const MfTrackSample& s : nodeSamples)
            if (own == nullptr && spans[k].holds(s.trackTime)) own = &s;
        if (own == nullptr) continue;
        node.completeAt = std::max(node.completeAt, uint64_t(own->dataOffset) + uint64_t(std::max(own->size, 0)));
        const std::vector<uint8_t> bytes = sampleData(media, *own);
        const Container sample(bytes.data(), bytes.size());
        // The record is read first, as an argument, because it names the tracks that countPictures
        // follows.
        countPictures(track, readNodeRecord(sample, nodeType, track, node), spans[k], node);
    }
}

}  // namespace

// Clears tour before anything else, so a false result leaves it empty and not holding an earlier
// movie's nodes. The world samples must be read before the node tracks, since these only fill in
// nodes that already exist.
bool readTourInfo(MfMovie movie, TourInfo* tour) {
    *tour = TourInfo();
    MfTrack world = mf_find_track_by_type(movie, 1, panovex::kWorldMediaType, panovex::kByMediaTypeEnabledOnly);
    if (world == nullptr) return false;
    const std::vector<MfTrackSample> worldSamples = samplesOf(world);
    if (worldSamples.size() < 2) return false;
    MfMedia worldMedia = mf_get_track_media(world);
    const NodeTypes types = readWorldHeader(worldMedia, tour);
    const std::vector<Span> spans = readWorldNodes(movie, worldMedia, worldSamples, types, tour);
    for (MfFourCC nodeType : {panovex::kPanoramaMediaType, panovex::kObjectMediaType})
        readNodesOfType(movie, nodeType, spans, tour);
    return true;
}

namespace {

nlohmann::ordered_json optionalNumber(const std::optional<double>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

std::string number(const nlohmann::ordered_json& v) {
    char buffer[32];
    // %g drops trailing zeros, so 90.0 prints as "90" and 12.5 as "12.5". The value must be a
    // number, as get throws on null; callers test optional values first.
    std::snprintf(buffer, sizeof buffer, "%g", v.get<double>());
    return buffer;
}

// "1 tile", "3 tiles".
std::string count(const nlohmann::ordered_json& n, const std::string& one) {
    return n.dump() + " " + one + (n.get<int64_t>() == 1 ? "" : "s");
}

}  // namespace

nlohmann::ordered_json tourJson(MfMovie movie, bool flattened) {
    using nlohmann::ordered_json;
    TourInfo tour;
    if (!readTourInfo(movie, &tour)) return nullptr;
    ordered_json nodes = ordered_json::array();
    for (const TourNodeInfo& n : tour.nodes) {
        ordered_json links = ordered_json::array();
        for (const TourLinkInfo& l : n.links)
            links.push_back({{"hotSpot", l.hotSpotId},
                             {"name", l.name.empty() ? ordered_json(nullptr) : ordered_json(l.name)},
                             {"destination", l.destination},
                             {"arrival",
                              {{"pan", optionalNumber(l.pan)},
                               {"tilt", optionalNumber(l.tilt)},
                               {"fieldOfView", optionalNumber(l.fieldOfView)}}}});
        // An object's images are listed under "views" and a panorama's under "tiles", from the
        // same counter. completeAt keeps its key and becomes null when the file is not laid out
        // for streaming.
        nodes.push_back(
            {{"id", n.id},
             {"type", n.type},
             {"name", n.name.empty() ? ordered_json(nullptr) : ordered_json(n.name)},
             {"defaultView", {{"pan", n.defaultPan}, {"tilt", n.defaultTilt}, {"fieldOfView", n.defaultFieldOfView}}},
             {n.type == "obje" ? "views" : "tiles", n.tiles},
             {"hotSpotTiles", n.hotSpotTiles},
             {"links", links},
             {"completeAt", flattened ? ordered_json(n.completeAt) : ordered_json(nullptr)}});
    }
    return {{"defaultNode", tour.defaultNode}, {"nodes", nodes}};
}

void printTourText(const nlohmann::ordered_json& tour) {
    if (tour.is_null()) return;
    std::printf("tour: %zu nodes, default node %s\n", tour["nodes"].size(), tour["defaultNode"].dump().c_str());
    for (const auto& n : tour["nodes"]) {
        // Picks the key as well as the word, since only one of "views" and "tiles" is in the node.
        const bool object = n["type"] == "obje";
        const auto& v = n["defaultView"];
        std::string line = "  node " + n["id"].dump() + " '" + n["type"].get<std::string>() + "'";
        if (!n["name"].is_null()) line += " \"" + n["name"].get<std::string>() + "\"";
        line += ": default view pan " + number(v["pan"]) + ", tilt " + number(v["tilt"]) + ", field of view " +
                number(v["fieldOfView"]) + "; " + count(n[object ? "views" : "tiles"], object ? "view" : "tile");
        if (n["hotSpotTiles"].get<int>() > 0) line += ", " + count(n["hotSpotTiles"], "hot-spot tile");
        if (!n["completeAt"].is_null()) line += "; complete at byte " + n["completeAt"].dump();
        std::printf("%s\n", line.c_str());
        for (const auto& l : n["links"]) {
            std::string link = "    link: hot spot " + l["hotSpot"].dump();
            if (!l["name"].is_null()) link += " \"" + l["name"].get<std::string>() + "\"";
            link += " -> node " + l["destination"].dump();
            std::string arrival;
            for (const char* part : {"pan", "tilt", "fieldOfView"})
                if (!l["arrival"][part].is_null())
                    arrival += std::string(arrival.empty() ? "" : ", ") +
                               (std::string(part) == "fieldOfView" ? "field of view" : part) + " " +
                               number(l["arrival"][part]);
            // Only the parts the link sets are listed: pan 90 and field of view 60 without a tilt
            // give ", arriving at pan 90, field of view 60".
            link += arrival.empty() ? ", arriving at its default view" : ", arriving at " + arrival;
            std::printf("%s\n", link.c_str());
        }
    }
}

}  // namespace pxhost
