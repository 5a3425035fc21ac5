/*
 * Provides the steps the exporters share: progress reports, the reserved space at the front of the
 * output file, repeated attempts with a larger reserve, and the media writing. The movie resource
 * is written into the reserve, a 'free' atom fills the rest up to the 'mdat' header at reserve -
 * 8, and samples start at reserve + 16. Tracks with a special role must be marked handled before
 * the others are collected, the output must exist before tracks are made with its data reference,
 * and startAttempts must record the step count before an attempt can be repeated. Failures inside
 * the steps are thrown, and failed() removes the file if this run created it.
 */
#include "flatten/export_skeleton.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "flatten/reserve_fit.h"
#include "foundation/fail.h"
#include "movara/big_endian.h"
#include "movie/media_copy.h"
#include "movie/output_movie_file.h"
#include "movie/sample_object.h"
#include "movie/track_object.h"
#include "movie/track_reference_table.h"
#include "platform/framework.h"

namespace {

constexpr int16_t kOpenMessage = 0;
constexpr int16_t kUpdateMessage = 1;
constexpr int16_t kCloseMessage = 2;
constexpr int16_t kOperation = 1;
constexpr MfFixed kWhole = 0x10000;
constexpr int32_t kMediaHeaderRoom = 16;  // 'free' header before R - 8, 'mdat' header at R - 8

}  // namespace

// Creates no file and no handle; the null dataRef and false fileCreated tell the destructor and
// failed() that there is nothing to undo.
ExportRun::ExportRun(MfMovie movie, const FileSpec& outputFile, ProgressProc proc, int32_t refcon,
                     const ExportTraits& traits)
    : traits(traits),
      hostMovie(movie),
      source(movie),
      destination(outputFile),
      dataRef(nullptr),
      reserve(0),
      padding(0),
      k(0),
      result(0),
      proc(proc),
      refcon(refcon),
      stepsBeforeAttempts(0),
      fileCreated(false),
      sampleTotal(0),
      runningCount(0),
      highestStep(0),
      withinStep(-1),
      withinReported(0) {}

// Copied tracks go before the data reference they were made with. After finish() both are already
// released and this does nothing.
ExportRun::~ExportRun() {
    deleteCopiedTracks();
    if (dataRef != nullptr) mf_dispose_handle(dataRef);
}

// A nonzero answer from the host ends the export with that code, here as in the later updates.
void ExportRun::notifyOpen() {
    if (proc == nullptr) return;
    const int16_t r = proc(hostMovie, kOpenMessage, kOperation, 0, refcon);
    if (r != 0) fail(r);
}

// If attempts start at step 3 and the first one reached 7, a repeat counts 4 to 7 silently and
// reports again from 8.
void ExportRun::reportStep() {
    // A repeated attempt counts its steps again from where attempts start;
    // the host sees only steps past those already reported.
    if (++k <= highestStep) return;
    highestStep = k;
    reportProgress(k, traits.stepTotal(), hostMovie, proc, refcon, kOperation);
}

void ExportRun::poll() { reportProgress(k, traits.stepTotal(), hostMovie, proc, refcon, kOperation); }

// The returned callback holds a pointer to this run and must not outlive it. It is empty when
// there is nobody to report to.
StepProgress ExportRun::towardNextStep(bool wanted) {
    if (!wanted || proc == nullptr) return {};
    return [this](MfFixed share) { reportTowardNextStep(share); };
}

// Maps a share of the current step onto the whole export. With 8 steps and k = 2 the step spans
// 16384 to 24576, so a share of 0x8000 reports 16384 + 8192 / 2 = 20480.
void ExportRun::reportTowardNextStep(MfFixed share) {
    // A repeated attempt's steps were reported before: nothing between them.
    if (k < highestStep) return;
    const int32_t total = traits.stepTotal();
    const MfFixed from = mf_ratio_as_fixed(k, total), to = mf_ratio_as_fixed(k + 1, total);
    if (to - from < 2) return;  // no fraction between the two steps
    if (withinStep != k) {
        withinStep = k;
        withinReported = from;
    }
    // Both limits keep the value below the next step's own fraction, which is left for reportStep
    // to give.
    const int64_t part = std::clamp<int64_t>(share, 0, kWhole - 1);
    const MfFixed fraction = std::min<MfFixed>(MfFixed(from + int64_t(to - from) * part / kWhole), to - 1);
    // Drops updates smaller than one kUpdatesWithinStep-th of the step. A share that falls back
    // gives a negative difference and is dropped as well, so the host never sees progress reverse
    // within a step.
    if (fraction - withinReported < std::max<MfFixed>(1, (to - from) / kUpdatesWithinStep)) return;
    withinReported = fraction;
    const int16_t r = proc(hostMovie, kUpdateMessage, kOperation, fraction, refcon);
    if (r != 0) fail(r);
}

// Takes the tracks nobody marked as handled, so it has to run after the markHandled calls.
void ExportRun::collectOtherTracks() {
    for (const auto& listed : source.tracks) {
        TrackObject* t = listed.get();
        if (t->handled != 0) continue;
        otherTracks.push_back(t);
        if (traits.refusesSound && t->getMediaType() == mfFourCC("soun"))
            refuse(kMfInvalidTrack, ExportRefusal::soundTrack, trackIdOf(*t));
    }
}

void ExportRun::createOutput() {
    createOutputMovieFile(reserve, destination, &fileCreated);
    // Held in a local until the call succeeds, so that dataRef is only set to a finished alias.
    MfHandle alias = nullptr;
    failIf(mf_new_file_alias(nullptr, &destination.fileSpec(), &alias));
    dataRef = alias;
}

void ExportRun::startAttempts() { stepsBeforeAttempts = k; }

void ExportRun::beginAttempt() {
    destination.newMovie();
    failIf(mf_copy_movie_settings(source.movie, destination.movie));
    mf_set_movie_time_scale(destination.movie, mf_get_movie_time_scale(source.movie));
}

std::unique_ptr<TrackObject> ExportRun::newTwin(const TrackObject& original) {
    return std::make_unique<TrackObject>(destination.movie, original.track, dataRef, mfFourCC("alis"));
}

// Widened before the addition, so a reserve near INT32_MAX cannot overflow.
int64_t ExportRun::layoutStart() const { return int64_t(reserve) + kMediaHeaderRoom; }

// Returns how far the placed samples moved in total, growth and padding together. If the reserve
// grows from 4096 to 8192 and the padding adds 512, the samples move by 4608.
int64_t ExportRun::fitReserveToLayout(const std::vector<TrackObject*>& laidOut) {
    const int32_t laidOutAt = reserve;
    // The movie resource holds at least these tables: a reserve that cannot
    // would only be found too small after every reference was made. Growing
    // along the sequence keeps the reserve the one a retry would reach.
    const int64_t needed = laidOutTableBytes(laidOut) + kMediaHeaderRoom;
    while (reserve < needed) reserve = grownReserve(reserve);
    shiftPlacedSamples(laidOut, int64_t(reserve) - laidOutAt);
    const int32_t pad = pagePhasePadding(laidOut);
    if (pad > 0 && reserve <= INT32_MAX - pad) {
        // Kept apart from the reserve because writeMovieResource and retryAfter both have to
        // subtract it again.
        padding = pad;
        reserve += pad;
        shiftPlacedSamples(laidOut, pad);
    }
    return int64_t(reserve) - laidOutAt;
}

void ExportRun::endLayout(int64_t running) { destination.setEndOfFile(running); }

// The copies stay in copiedTracks until a retry or finish() drops them. The data fork is closed
// while they are made and opened again afterwards.
void ExportRun::copyOtherTracks(TrackReferenceTable* table) {
    if (otherTracks.empty()) return;
    destination.closeDataFork();
    for (TrackObject* t : otherTracks) {
        std::unique_ptr<TrackObject> c = copyTrackIntoMovie(*t, destination, dataRef, mfFourCC("alis"));
        if (table != nullptr) table->mapTrack(t, c.get());
        copiedTracks.push_back(std::move(c));
    }
    destination.openDataFork(3);
}

// The position after writing is the end of the resource. With a reserve of 8704 and padding of 512
// it may be at most 8704 - 512 - 16 = 8176; beyond that the result is kMfDiskFull, which
// retryAfter treats as a reserve that is too small.
int16_t ExportRun::writeMovieResource() {
    int16_t err = mf_write_movie_resource(destination.movie, destination.dataForkRef(), 0, reserve);
    // The reserve the rule gives must hold it by itself: the page padding
    // only lengthens the 'free' atom, never stands in for a larger reserve.
    if (err == 0 && destination.getPosition() > reserve - padding - kMediaHeaderRoom) err = kMfDiskFull;
    return err;
}

// False means the resource fitted, true that the caller must lay out and build the movie again.
// Codes other than kMfDiskFull are thrown.
bool ExportRun::retryAfter(int16_t err) {
    if (err == 0) return false;
    if (err != kMfDiskFull) fail(err);
    // The movie resource just built tells how much room it needs: the next
    // reserve is the first of the growth sequence that holds it, the one that
    // growing attempt by attempt would reach, so one more attempt does.
    const int64_t needed = int64_t(movieResourceSize(destination)) + kMediaHeaderRoom;
    // The copies belong to the destination movie and have to go before it is disposed of below.
    deleteCopiedTracks();
    reserve -= padding;  // the sequence grows from the reserve the rule gave
    padding = 0;
    // Grows at least once even if the measured size already seems to fit, so no attempt repeats
    // the same reserve.
    do {
        reserve = grownReserve(reserve);
    } while (reserve < needed);
    destination.disposeMovie();
    k = stepsBeforeAttempts;
    return true;
}

// With the resource ending at 1000 and a reserve of 4096, p is 3088: 8 header bytes and 770
// fillers, ending at 4088, where the 'mdat' header starts. The check in writeMovieResource keeps p
// at 8 or more.
void ExportRun::writeFreeAndMediaHeader() {
    const int32_t m = int32_t(destination.getPosition());  // inside the reserve
    const int32_t p = reserve - m - 8;
    // Up to 3 bytes at the end may not hold a whole filler; they are left unwritten but still
    // count in the atom's size.
    const int32_t fillers = p - 8 >= 4 ? (p - 8) / 4 : 0;
    std::vector<uint8_t> atom(8 + 4 * size_t(fillers));
    writeBigEndian32(atom.data(), uint32_t(p));
    writeBigEndian32(atom.data() + 4, mfFourCC("free"));
    for (int32_t i = 0; i < fillers; ++i) writeBigEndian32(atom.data() + 8 + 4 * size_t(i), traits.filler);
    int32_t count = int32_t(atom.size());
    destination.write(atom.data(), count);

    uint8_t header[8];
    // A size of 0 marks an atom that runs to the end of the file, so the media length need not be
    // known here.
    writeBigEndian32(header, 0);
    writeBigEndian32(header + 4, mfFourCC("mdat"));
    destination.setPosition(reserve - 8, 1);
    count = sizeof header;
    destination.write(header, count);
    destination.setPosition(layoutStart(), 1);
}

void ExportRun::beginMediaPhase(int64_t laidOutSamples) {
    int64_t total = laidOutSamples;
    for (const TrackObject* t : otherTracks) total += t->sampleCount();
    // The cap leaves room for the starting count, half the total, plus the whole total within 32
    // bits.
    if (total > INT32_MAX / 2) fail(kMfFileTooLarge);
    sampleTotal = int32_t(total);
    runningCount = sampleTotal / 2;
}

void ExportRun::writeMedia(TrackObject& track) {
    writeTrackMediaData(destination, track, hostMovie, proc, refcon, sampleTotal, &runningCount);
}

void ExportRun::failed(int32_t code) {
    if (fileCreated) destination.deleteFile(false);  // reports nothing: the failure reported is `code`
    result = int16_t(code);
}

// Releases everything before the closing callback and returns the host's answer instead of
// throwing it.
int16_t ExportRun::finish() {
    deleteCopiedTracks();
    if (dataRef != nullptr) {
        mf_dispose_handle(dataRef);
        dataRef = nullptr;
    }
    if (proc == nullptr) return 0;
    return proc(hostMovie, kCloseMessage, kOperation, kWhole, refcon);
}

void ExportRun::deleteCopiedTracks() { copiedTracks.clear(); }

TrackObject* requiredTrack(MovieObject& source, MfFourCC type) {
    return markHandled(source.findTrackByType(type, 1), ExportRefusal::missingTrack, int32_t(type));
}

// The mark keeps the track out of collectOtherTracks, so it is not copied a second time as an
// ordinary track.
TrackObject* markHandled(TrackObject* track, ExportRefusal reason, int32_t detail) {
    if (track == nullptr) refuse(kMfInvalidMovie, reason, detail);
    track->handled = 1;
    return track;
}

TrackObject* markHandledIfAny(TrackObject* track) {
    if (track != nullptr) track->handled = 1;
    return track;
}

int32_t trackIdOf(const TrackObject& track) { return mf_get_track_id(track.track); }

void loadListed(TrackObject& track) {
    becauseOf(int32_t(ExportRefusal::unreadableSamples), trackIdOf(track), [&] { track.loadSamples(false); });
}

// The track's listing has to be loaded before its first sample can be looked up; the sample's own
// data is loaded after that.
SampleObject* loadNodeSample(TrackObject& node) {
    loadListed(node);
    SampleObject* nodeSample = node.sampleAt(1);
    if (nodeSample == nullptr) refuse(kMfInvalidMovie, ExportRefusal::noNodeSample, trackIdOf(node));
    becauseOf(int32_t(ExportRefusal::unreadableSamples), trackIdOf(node), [&] { nodeSample->load(node); });
    return nodeSample;
}

// A missing track, or one that is not video, passes without a check.
void requirePictures(TrackObject* track) {
    if (track == nullptr || track->getMediaType() != mfFourCC("vide")) return;
    if (!track->everyPictureStatesASize()) refuse(kMfInvalidMovie, ExportRefusal::emptyPicture, trackIdOf(*track));
}

void requireDistinctTracks(std::initializer_list<const TrackObject*> roles) {
    std::vector<const TrackObject*> seen;
    for (const TrackObject* t : roles) {
        // Absent roles are skipped, or two missing optional tracks would count as one shared
        // track.
        if (t == nullptr) continue;
        for (const TrackObject* s : seen)
            if (s == t) refuse(kMfInvalidMovie, ExportRefusal::sharedTrack, trackIdOf(*t));
        seen.push_back(t);
    }
}

void loadSortedByTime(TrackObject* track) {
    if (track == nullptr) return;
    loadListed(*track);
    track->samples.sortByTime();
}
