// Flattens a VR 2.0 tour (several nodes, panoramas, objects or both): every
// world and node sample first, then node by node in the order of
// movie/tour_plan.h: a panorama's preview, hot-spot tiles and tiles, an
// object's hot-spot samples and views, each in its single-node order around
// the view the node is reached at. Each panoramic node gets a preview at its
// own time in one preview track, which every panorama node sample names.
#include <algorithm>
#include <memory>
#include <vector>

#include "flatten/exporter.h"
#include "flatten/exporters.h"
#include "flatten/panorama_tiles.h"
#include "flatten/vr_atoms.h"
#include "foundation/fail.h"
#include "foundation/handle_lock.h"
#include "movie/movie_kind.h"
#include "movie/output_movie_file.h"
#include "movie/sample_object.h"
#include "movie/streaming_order.h"
#include "movie/tour_plan.h"
#include "movie/track_object.h"
#include "movie/track_reference_table.h"
#include "movie/view_geometry.h"
#include "movie/vr_records.h"
#include "panovex/settings_container.h"
#include "platform/framework.h"
#include "preview/preview_builder.h"

namespace {

namespace rec = panovex::record;

// More nodes than a world container can name in any real tour: refused
// before their samples are read.
constexpr int32_t kMaxTourNodes = 4096;

// prepare reports exactly the three steps announced here, and twinsMade relies on the reference
// table that mapping references brings.
constexpr ExportTraits kTraits = ExportTraits()
                                     .preparing(3)
                                     .steppingAt(AttemptStep::afterTwins, AttemptStep::afterLayout)
                                     .filledWith(kPanoramaV2Filler)
                                     .mappingReferences()
                                     .ignoringCloseResult();

// A child atom's data, copied: a record view never reaches into a container that may move.
template <typename R>
panovex::RecordCopy<R> childRecord(MfAtomContainer container, MfAtom parent, MfFourCC type, int32_t id = 1) {
    // A missing or unreadable atom gives an empty record instead of a failure. Callers for which
    // absence matters test its whole member.
    const MfAtom atom = mf_find_child_atom(container, parent, type, id, nullptr);
    if (atom == 0) return {};
    int32_t size = 0;
    void* data = nullptr;
    if (mf_get_atom_data_pointer(container, atom, &size, &data) != 0) return {};
    return panovex::RecordCopy<R>(data, size_t(size));
}

// The world container: the 'pnvx' description's data from offset 16.
MfHandle worldContainer(TrackObject& world) {
    // Returns a new handle that the caller must dispose. The description is released before the
    // check for failure, so it does not leak when the movie is refused.
    MfHandle description = mf_new_handle(0);
    if (description == nullptr) fail(kMfMemFull);
    mf_get_media_sample_description(world.getMedia(), 1, description);
    const int32_t size = mf_get_handle_size(description);
    // A description of 16 bytes or fewer holds no container and ends in a failure below; one of
    // 100 bytes yields a container of 84.
    MfHandle container = size > 16 ? mf_new_handle(size - 16) : nullptr;
    if (container != nullptr) mf_copy_bytes(*description + 16, *container, size - 16);
    mf_dispose_handle(description);
    if (container == nullptr) fail(kMfInvalidMovie);
    return container;
}

// A node's links, read from its node information container.
void readLinks(MfAtomContainer info, TourNodeRecord& node) {
    // A node without a hot-spot parent atom simply has no links, which is not an error.
    const MfAtom parent = mf_find_child_atom(info, 0, panovex::kHotSpotParentAtom, 1, nullptr);
    if (parent == 0) return;
    const int16_t count = mf_count_child_atoms(info, parent, panovex::kHotSpotAtom);
    for (int16_t i = 1; i <= count; ++i) {
        int32_t id = 0;
        // The loop goes by position, while id receives the atom's own ID, which is the hot spot's
        // ID and need not follow the position.
        const MfAtom spot = mf_find_child_atom_by_index(info, parent, panovex::kHotSpotAtom, i, &id);
        if (spot == 0) continue;
        const auto link = childRecord<rec::Link>(info, spot, panovex::kLinkAtom);
        const auto hsin = childRecord<rec::Hsin>(info, spot, panovex::kHotSpotInfoAtom);
        // A hot spot counts as a link when its link atom is whole and its info atom does not
        // contradict that. One without a whole info atom is therefore kept, and one whose info
        // names another type is skipped.
        if (!link.whole || (hsin.whole && hsin.fourcc(rec::Hsin::hotSpotType) != panovex::kLinkHotSpotType)) continue;
        TourLinkRecord l;
        l.hotSpotId = uint32_t(id);
        l.destination = link.u32(rec::Link::destinationNodeId);
        // The flags are stored beside the target view without being judged here, so the view's
        // values must not be read as valid on their own.
        l.toValidFlags = link.u32(rec::Link::toValidFlags);
        l.toPan = link.f32(rec::Link::toPan);
        l.toTilt = link.f32(rec::Link::toTilt);
        l.toFieldOfView = link.f32(rec::Link::toFieldOfView);
        node.links.push_back(l);
    }
}

// A node's tiles (or views) and hot-spot tiles: the samples of a track in its span.
struct NodeTracks {
    // The record is what planTour sees of the node; the other members stay with the exporter. The
    // owned preview makes this type movable but not copyable, so nodes are moved into their
    // vector.
    TourNodeRecord record;
    SampleObject* nodeSample = nullptr;  // its sample in the panorama or object track
    TrackObject* image = nullptr;
    TrackObject* hot = nullptr;
    // Only the record of the node's own kind is filled, pdat for a panorama and obji for the rest,
    // so panorama() must be asked before either is read.
    uint8_t pdat[kPanoramaRecordV2Size] = {};  // host order
    uint8_t obji[kObjectRecordV2Size] = {};
    std::unique_ptr<SampleObject> preview;  // listed by the preview track while it exists
    int32_t previewWidth = 0, previewHeight = 0;
    bool panorama() const { return record.type == panovex::kPanoramaMediaType; }
};

// For the life of the object, `track` lists only the samples in [start, end)
// (in time order, found by the time from start, as if the node's span started
// at 0); the whole list comes back after.
class SpanOfTrack {
public:
    // The whole list is moved aside and the track gets a shorter one, so code written for a single
    // node sees sample numbers from 1. With 48 tiles shared evenly by two nodes, the second node's
    // sampleAt(1) is the track's 25th tile.
    SpanOfTrack(TrackObject& track, int32_t start, int32_t end) : track_(track), whole_(std::move(track.samples)) {
        SampleList span;
        // The end is exclusive, so neighbouring nodes do not share a tile: with spans 0 to 600 and
        // 600 to 1200, a tile at 600 goes to the second. The same sample objects are listed, not
        // copies, so the output offsets given to them remain once the whole list is back.
        for (SampleObject* s : whole_)
            if (s->trackTime >= start && s->trackTime < end) span.add(s);
        span.sortByTimeFrom(start);
        track_.samples = std::move(span);
    }
    // Samples added to the track's list during the span would be lost here, since the saved list
    // replaces it.
    ~SpanOfTrack() { track_.samples = std::move(whole_); }
    // A copy would put the whole list back a second time, after the first had already moved it
    // away.
    SpanOfTrack(const SpanOfTrack&) = delete;
    SpanOfTrack& operator=(const SpanOfTrack&) = delete;

private:
    TrackObject& track_;
    SampleList whole_;
};

// Plans the whole tour from records read in prepare and lays it out through a single placement on
// the world slot. Nodes, plan and previews live here across the attempts; the preview track
// belongs to one attempt.
class TourV2Exporter : public Exporter {
public:
    TourV2Exporter(const PreviewRequest* request, uint8_t tileOrder)
        : Exporter(kTraits), request(request), tileOrder(tileOrder) {}

    // The order matters: the node records name the picture tracks, the plan needs the records, and
    // the slots need the complete set of picture tracks.
    void prepare(ExportRun& run) override {
        MovieObject& source = run.source;
        world = requiredTrack(source, panovex::kWorldMediaType);
        panoramas = markHandledIfAny(source.findTrackByType(panovex::kPanoramaMediaType, 1));
        objects = markHandledIfAny(source.findTrackByType(panovex::kObjectMediaType, 1));
        // A tour may lack one of the two kinds but not both, as a node sample could then be found
        // nowhere.
        if (panoramas == nullptr && objects == nullptr) fail(kMfInvalidMovie);
        readNodes(run);
        run.reportStep();

        for (NodeTracks& n : nodes) findPictures(source, n);
        if (nodes.empty()) fail(kMfInvalidMovie);
        run.reportStep();

        run.reserve = reserveSizeForMovie(source);
        std::vector<TrackObject*> pictures;
        // Several nodes may share a picture track. It is collected once, because loading it again
        // would list its samples anew, and a second slot would write them twice.
        for (NodeTracks& n : nodes)
            for (TrackObject* t : {n.hot, n.image})
                if (t != nullptr && std::find(pictures.begin(), pictures.end(), t) == pictures.end())
                    pictures.push_back(t);
        for (TrackObject* t : pictures) loadSortedByTime(t);
        // The plan refers to nodes by index, so the nodes vector must not be reordered or
        // shortened from here on.
        order = planTour(records(), defaultNodeId);
        run.reportStep();

        // One function places the samples of all slots, since the nodes interleave tracks that
        // separate placements would lay out one after another. It sits on the world slot because
        // that track is always present and comes first.
        const Placement tourOrder = [this](TrackObject&, int64_t* running, const LayoutPoll& poll) {
            layOutTour(running, poll);
        };
        // A missing panorama or object track still takes its entry, with a null source, so that
        // kPanoramaSlot and kPreviewSlot point where they should.
        tracks.clear();
        tracks.emplace_back(world, 0, tourOrder);
        tracks.emplace_back(panoramas, 1);
        tracks.emplace_back(objects, 2);
        tracks.push_back(LaidOutTrack::madeByExporter());  // the previews, once made
        // The picture tracks keep their order of track IDs among the twins.
        std::sort(pictures.begin(), pictures.end(),
                  [](TrackObject* a, TrackObject* b) { return mf_get_track_id(a->track) < mf_get_track_id(b->track); });
        // Numbering starts at 3, behind world, panoramas and objects: picture tracks with IDs 9
        // and 5 are sorted to 5 and 9 and get twin orders 3 and 4. Their empty placement leaves
        // them to the default one, which finds their samples placed already.
        for (size_t i = 0; i < pictures.size(); ++i)
            tracks.emplace_back(pictures[i], int32_t(3 + i), Placement(), true);
    }

    // The previews are built once, before the first attempt, and each attempt lists them again in
    // a new track.
    void beforeAttempts(ExportRun& run) override {
        if (request == nullptr) return;
        const int32_t movieScale = mf_get_movie_time_scale(world->movie);
        // Each panoramic node's preview takes its share of the step.
        const StepProgress progress = run.towardNextStep(request->progressWhileBuilt != 0);
        const int64_t previews =
            std::count_if(nodes.begin(), nodes.end(), [](const NodeTracks& n) { return n.panorama(); });
        int64_t built = 0;
        for (NodeTracks& n : nodes) {
            if (!n.panorama()) continue;
            StepProgress nodeProgress;
            // The lambda keeps built as it was before the increment below, so the first preview
            // starts from 0. It refers to progress, which lives until the loop is over.
            if (progress)
                nodeProgress = [&progress, built, previews](MfFixed share) {
                    // Shares are 16.16 numbers with 0x10000 as the whole. With four previews, the
                    // third (built is 2) at half its work reports (0x20000 + 0x8000) / 4 = 0xA000,
                    // or 0.625 of the step. The divisor is at least 1, as a panoramic node has
                    // been reached.
                    progress(MfFixed((built * 0x10000 + share) / previews));
                };
            ++built;
            const PanoramaRecordV2 p(n.pdat);
            // Changed for each node, so the request is copied; the caller's stays as it was. The
            // default node is taken to be the first one in the plan.
            PreviewRequest own = *request;
            // An imported preview stands for the default node; the others are drawn from their tiles.
            if (&n != &nodes[order.front().node]) own.importPreview = 0;
            const int64_t scale = mf_get_media_time_scale(n.image->getMedia());
            // Converts the node's duration from movie units to those of the image media: 2000 at a
            // movie scale of 1000 becomes 1200 at a media scale of 600. The call below raises a
            // result of 0 to 1.
            const int64_t duration = movieScale > 0 ? int64_t(n.record.duration) * scale / movieScale : 0;
            n.preview = buildNodePreviewV2(
                own, *n.image, n.record.start, int32_t(std::clamp<int64_t>(duration, 1, INT32_MAX)), p.imageWidth(),
                p.imageHeight(), p.tilesAcross(), p.tilesDown(), n.previewWidth, n.previewHeight, nodeProgress);
            // The preview takes the node's own start in the track, while its place in the media is
            // settled in twinsMade.
            if (n.preview != nullptr) n.preview->trackTime = n.record.start;
        }
    }

    // One preview track serves all panoramic nodes. It is made after the twins, because the
    // reference to it starts at the panorama twin, and before the layout, which places the
    // previews.
    void twinsMade(ExportRun& run, TrackReferenceTable* table) override {
        NodeTracks* first = nullptr;
        for (NodeTracks& n : nodes)
            if (n.preview != nullptr && first == nullptr) first = &n;
        // Without a request, or for a tour of objects alone, there is no preview and the slot
        // stays empty.
        if (first == nullptr || tracks[kPanoramaSlot].twin == nullptr) return;
        // A track has one size and one time scale, so both come from the first node that has a
        // preview.
        previewOutput = run.destination.newTrack(
            mf_int_to_fixed(first->previewWidth), mf_int_to_fixed(first->previewHeight), mfFourCC("vide"),
            mf_get_media_time_scale(first->image->getMedia()), run.dataRef, mfFourCC("alis"), 0x100);
        previewTrack() = previewOutput.get();
        int64_t mediaTime = 0;
        for (NodeTracks& n : nodes) {
            if (n.preview == nullptr) continue;
            // Previews lie end to end in the media: durations of 600 and 1200 get media times 0
            // and 600. The sum is kept in 64 bits and tested first, so the 32-bit media time
            // cannot wrap.
            if (mediaTime + n.preview->duration > INT32_MAX) fail(kMfFileTooLarge);
            n.preview->mediaTime = int32_t(mediaTime);
            mediaTime += n.preview->duration;
            previewTrack()->listSample(n.preview.get());
        }
        previewTrack()->setEnabled(false);
        const int32_t previewIndex =
            table->addReference(tracks[kPanoramaSlot].twin, previewTrack(), panovex::kImageReference);
        // All nodes with a preview name the same reference index; the node's time selects the
        // sample within the track. A node without a preview keeps its sample unchanged.
        for (NodeTracks& n : nodes)
            if (n.panorama() && n.preview != nullptr) writeImageTrackReferenceAtom(*n.nodeSample, previewIndex);
    }

    // The slot lets go of the track before it is destroyed, and the next attempt makes another.
    void attemptDiscarded() override {
        if (previewTrack() == nullptr) return;
        previewTrack() = nullptr;
        previewOutput.reset();
        // runExport does not reset samples of a track made in the output. An offset left over from
        // this attempt would make a preview look placed in the next one.
        for (NodeTracks& n : nodes)
            if (n.preview != nullptr) n.preview->outputOffset = 0;
    }

    void cleanUp() override {
        // prepare fills the slots at its very end, so after an early failure there is no preview
        // slot to clear.
        if (tracks.size() > kPreviewSlot) previewTrack() = nullptr;
        previewOutput.reset();
        // The samples go last, since the preview track lists them without owning them.
        for (NodeTracks& n : nodes) n.preview.reset();
    }

private:
    TrackObject*& previewTrack() { return tracks[kPreviewSlot].source; }

    // Keeps the order of nodes, so that an index in the plan is also an index into nodes.
    std::vector<TourNodeRecord> records() const {
        std::vector<TourNodeRecord> list;
        for (const NodeTracks& n : nodes) list.push_back(n.record);
        return list;
    }

    // The world container's default node and node types, each world sample's
    // node ID, span and links, and the node sample in that span.
    void readNodes(ExportRun&) {
        MfHandle container = worldContainer(*world);
        std::vector<std::pair<uint32_t, MfFourCC>> types;
        {
            // The inner block ends the lock before the container is disposed. What is needed later
            // has been copied into defaultNodeId and types by then.
            HandleLock lock(container);
            const auto header = childRecord<rec::Vrsc>(container, 0, panovex::kWorldHeaderAtom);
            defaultNodeId = header.u32(rec::Vrsc::defaultNodeId);
            const MfAtom parent = mf_find_child_atom(container, 0, panovex::kNodeParentAtom, 1, nullptr);
            const int16_t count = parent ? mf_count_child_atoms(container, parent, panovex::kNodeIdAtom) : 0;
            for (int16_t i = 1; i <= count; ++i) {
                int32_t id = 0;
                const MfAtom node = mf_find_child_atom_by_index(container, parent, panovex::kNodeIdAtom, i, &id);
                const auto location = childRecord<rec::Nloc>(container, node, panovex::kNodeLocationAtom);
                types.push_back({uint32_t(id), location.fourcc(rec::Nloc::nodeType)});
            }
        }
        mf_dispose_handle(container);

        loadSortedByTime(world);
        if (world->sampleCount() > kMaxTourNodes) fail(kMfLimitExceeded);
        // Sorting by time lets the search below take the earliest node sample in a node's span.
        for (TrackObject* t : {panoramas, objects}) loadSortedByTime(t);
        const int64_t movieScale = mf_get_movie_time_scale(world->movie);
        const int64_t worldScale = mf_get_media_time_scale(world->getMedia());
        for (int32_t i = 1; i <= world->sampleCount(); ++i) {
            SampleObject* s = world->sampleAt(i);
            NodeTracks n;
            n.record.start = s->trackTime;
            // The span stays inside the 32-bit track time, whatever the sample says.
            const int64_t duration = worldScale > 0 ? int64_t(s->duration) * movieScale / worldScale : 0;
            // The duration turns from world media units into movie units: 1200 at a scale of 600
            // is 2000 at a movie scale of 1000. A negative one becomes 0, and for a start of 100
            // the limit is INT32_MAX - 100, so start + duration always fits.
            n.record.duration =
                int32_t(std::clamp<int64_t>(duration, 0, int64_t(INT32_MAX) - std::max(s->trackTime, 0)));
            // World samples are held one at a time; the header and links are copied into the
            // record before the release below.
            s->load(*world);
            {
                HandleLock lock(s->dataHandle);
                const auto header = childRecord<rec::Ndhd>(s->dataHandle, 0, panovex::kNodeHeaderAtom);
                // Without a whole header the sample's number serves as the node ID, so the third
                // world sample becomes node 3.
                n.record.id = header.whole ? header.u32(rec::Ndhd::nodeId) : uint32_t(i);
                n.record.type = header.fourcc(rec::Ndhd::nodeType);
                // A nonzero type in the world container overrides the one in the node header.
                // Should the container list an ID twice, the last nonzero type wins.
                for (const auto& [id, type] : types)
                    if (id == n.record.id && type != 0) n.record.type = type;
                readLinks(s->dataHandle, n.record);
            }
            s->release();
            nodes.push_back(std::move(n));
        }
        for (NodeTracks& n : nodes) {
            // Whatever is not a panorama is treated as an object, so an unknown node type is
            // looked up in the object track.
            TrackObject* track = n.panorama() ? panoramas : objects;
            if (track == nullptr) fail(kMfInvalidMovie);
            for (int32_t i = 1; i <= track->sampleCount() && n.nodeSample == nullptr; ++i) {
                SampleObject* s = track->sampleAt(i);
                // The span counts as at least 1 long, so a node of duration 0 at 600 still finds a
                // sample at exactly 600. The sum is made in 64 bits because the raised duration
                // could pass the 32-bit limit.
                if (s->trackTime >= n.record.start &&
                    int64_t(s->trackTime) < int64_t(n.record.start) + std::max(n.record.duration, 1))
                    n.nodeSample = s;
            }
            if (n.nodeSample == nullptr) fail(kMfInvalidMovie);
            // Unlike the world samples, this one stays loaded: findPictures reads entry atoms from
            // it and twinsMade writes the preview reference into it.
            n.nodeSample->load(*track);
            if (n.panorama()) {
                copyRootAtomData(n.nodeSample->dataHandle, panovex::kPanoramaRecordAtom, n.pdat, sizeof n.pdat,
                                 int32_t(panovex::ExportRefusal::missingPanoramaRecord),
                                 int32_t(panovex::ExportRefusal::shortPanoramaRecord));
                // Only the copy is swapped; the sample keeps its file order for the output.
                swapPanoramaRecordV2(n.pdat);
                const PanoramaRecordV2 p(n.pdat);
                n.record.defaultPan = p.defaultPan(), n.record.defaultTilt = p.defaultTilt();
                n.record.defaultFieldOfView = p.defaultFieldOfView();
            } else {
                copyRootAtomData(n.nodeSample->dataHandle, panovex::kObjectRecordAtom, n.obji, sizeof n.obji,
                                 int32_t(panovex::ExportRefusal::missingObjectRecord),
                                 int32_t(panovex::ExportRefusal::shortObjectRecord));
                swapObjectRecordV2(n.obji);
                const ObjectRecordV2 o(n.obji);
                // The object record supplies no default field of view here, so that member keeps
                // its initial value.
                n.record.defaultPan = o.defaultPan(), n.record.defaultTilt = o.defaultTilt();
            }
        }
    }

    // A node's image and hot-spot tracks, as for a single node of its kind.
    void findPictures(MovieObject& source, NodeTracks& n) {
        if (n.panorama()) {
            const PanoramaRecordV2 p(n.pdat);
            n.image = markHandled(
                source.findReferencedTrack(panoramas->track, panovex::kImageReference, p.imageTrackIndex()));
            // A hot-spot track that cannot be found is copied whole.
            if (mf_get_track_reference_count(panoramas->track, panovex::kHotSpotReference) > 0 &&
                p.hotSpotTrackIndex() != 0)
                n.hot = markHandledIfAny(
                    source.findReferencedTrack(panoramas->track, panovex::kHotSpotReference, p.hotSpotTrackIndex()));
            return;
        }
        EntryStatus status = EntryStatus::found;
        n.image =
            markHandled(objectReference(source, n, panovex::kImageReference, panovex::kImageTrackEntryAtom, status));
        // A hot-spot track whose entry atom cannot be read is copied whole.
        const Status lookup = failureOf([&] {
            n.hot = objectReference(source, n, panovex::kHotSpotReference, panovex::kHotSpotTrackEntryAtom, status);
        });
        // A lookup that fails outright only costs the node its hot-spot track, and the status is
        // set to missing so that the test below lets it pass. An entry atom that was reached but
        // is too short still refuses the movie.
        if (!lookup.ok()) {
            n.hot = nullptr;
            status = EntryStatus::missing;
        }
        if (status == EntryStatus::tooShort) fail(kMfInvalidMovie);
        markHandledIfAny(n.hot);
    }

    TrackObject* objectReference(MovieObject& source, NodeTracks& n, MfFourCC refType, MfFourCC entryAtom,
                                 EntryStatus& status) {
        status = EntryStatus::found;
        // With exactly one reference of this type there is nothing to choose, so the node's entry
        // atom is not read. With several, or none, the entry gives the type and index, and a null
        // result leaves the reason in status.
        if (mf_get_track_reference_count(objects->track, refType) == 1)
            return source.findReferencedTrack(objects->track, refType, 1);
        const VrTrackReference entry = readRootTrackReference(n.nodeSample->dataHandle, entryAtom, status);
        if (status != EntryStatus::found) return nullptr;
        return source.findReferencedTrack(objects->track, entry.refType, entry.index);
    }

    // World and node samples come first, then each planned node's pictures, then what no span
    // covered. Each part continues at the running offset that the one before left behind.
    void layOutTour(int64_t* running, const LayoutPoll& poll) {
        for (TrackObject* t : {world, panoramas, objects})
            if (t != nullptr) placeRemainingSamples(*t, running);
        for (const PlannedNode& planned : order) {
            NodeTracks& n = nodes[planned.node];
            // The sum fits in 32 bits because readNodes limited the duration. A duration of 0
            // gives an empty span, whose tiles are left to the loop at the end.
            const int32_t start = n.record.start, end = int32_t(int64_t(start) + n.record.duration);
            if (n.panorama()) {
                // placeSample takes a number, not a sample, and nodes without a preview are absent
                // from the track, so the number is found by comparing pointers.
                if (n.preview != nullptr && previewTrack() != nullptr)
                    for (int32_t i = 1; i <= previewTrack()->sampleCount(); ++i)
                        if (previewTrack()->sampleAt(i) == n.preview.get()) placeSample(*previewTrack(), i, running);
                layOutPanorama(n, planned, start, end, running);
            } else {
                if (n.hot != nullptr) {
                    // The span must end with this block: the next node may use the same track and
                    // has to start from its whole list.
                    SpanOfTrack span(*n.hot, start, end);
                    placeRemainingSamples(*n.hot, running);
                }
                if (n.image != nullptr) {
                    const ObjectRecordV2 v(n.obji);
                    SpanOfTrack span(*n.image, start, end);
                    // The views are ordered around the tilt and pan at which the plan reaches the
                    // node, which may differ from the object's own defaults.
                    layoutObjectFrames(*n.image, v.rows(), v.columns(), v.viewDuration(), v.viewStateCount(),
                                       v.defaultViewState(), v.minimumTilt(), v.maximumTilt(), planned.tilt,
                                       v.minimumPan(), v.maximumPan(), planned.pan, running, poll);
                }
            }
        }
        // Samples outside every node's span follow in sample order.
        for (NodeTracks& n : nodes)
            for (TrackObject* t : {n.hot, n.image})
                if (t != nullptr) placeRemainingSamples(*t, running);
    }

    // A panoramic node's tiles in the single-node order around the view it is
    // reached at; its hot-spot tiles first or each after the tile it covers,
    // as the settings say.
    void layOutPanorama(NodeTracks& n, const PlannedNode& planned, int32_t start, int32_t end, int64_t* running) {
        const PanoramaRecordV2 p(n.pdat);
        PanoramaLayout layout = layoutOf(p);
        // The planned view replaces the node's default one. The one-row order keeps a pan of its
        // own, so it has to be changed along with defaultPan or a one-row panorama would still
        // start from the old view.
        layout.defaultPan = planned.pan, layout.defaultTilt = planned.tilt;
        layout.defaultFieldOfView = planned.fieldOfView;
        layout.oneRow.position = planned.pan;
        const TileGrid imageGrid = tileGridOf(layout);
        const TileGrid hotGrid =
            tileGridOf(p.hotSpotTilesAcross() > 0 ? p.hotSpotTilesAcross() : layout.tilesAcross,
                       p.hotSpotTilesDown() > 0 ? p.hotSpotTilesDown() : layout.tilesDown, layout.rotated);
        // The two spans below are open at once, so they need two different tracks. One track in
        // both roles goes to the loop instead, which opens one span at a time.
        if (tileOrder == panovex::kHotSpotTilesInView && n.hot != nullptr && n.image != nullptr && n.hot != n.image) {
            SpanOfTrack hotSpan(*n.hot, start, end);
            SpanOfTrack imageSpan(*n.image, start, end);
            // Both orders are computed while the spans are open, so the sample counts are those of
            // this node and not of the whole tracks.
            placeWithHotSpots(*n.image, panoramaTileOrder(layout, imageGrid, n.image->sampleCount()), imageGrid, *n.hot,
                              panoramaTileOrder(layout, hotGrid, n.hot->sampleCount()), hotGrid, running);
            return;
        }
        // Hot-spot tiles come first, and each track is narrowed only while its own tiles are
        // placed.
        for (TrackObject* t : {n.hot, n.image}) {
            if (t == nullptr) continue;
            SpanOfTrack span(*t, start, end);
            placeInOrder(*t, panoramaTileOrder(layout, t == n.hot ? hotGrid : imageGrid, t->sampleCount()), running);
        }
    }

    // Positions in the list that prepare builds; a new slot ahead of the previews would shift
    // them.
    static constexpr size_t kPanoramaSlot = 1;
    static constexpr size_t kPreviewSlot = 3;
    const PreviewRequest* request;
    const uint8_t tileOrder;
    TrackObject* world = nullptr;
    TrackObject* panoramas = nullptr;
    TrackObject* objects = nullptr;
    uint32_t defaultNodeId = 0;
    std::vector<NodeTracks> nodes;
    // Holds indices into nodes with the view each is reached at; the first entry decides which
    // node may take an imported preview.
    std::vector<PlannedNode> order;
    std::unique_ptr<TrackObject> previewOutput;  // the preview track of the current attempt
};

}  // namespace

int16_t exportTourV2(MfMovie movie, const FileSpec& outputFile, const PreviewRequest* previewRequest, uint8_t tileOrder,
                     ProgressProc progressProc, int32_t refcon, KeptListings* kept) {
    // The exporter outlives the whole run, so the placement that captures it and the previews it
    // owns stay valid until runExport has called cleanUp.
    TourV2Exporter exporter(previewRequest, tileOrder);
    return runExport(exporter, movie, outputFile, progressProc, refcon, kept);
}
