/*
 * Maintains a track's edit list and converts between track time, in movie units, and media time.
 * Edits lie end to end, so an edit's start is the sum of the durations before it; editStarts
 * caches those sums and rebuilds them when the generation, address or length of the list differs.
 * Insertion and scaling cut the list at the wanted times, change the edits between the cuts and
 * then join neighbours that continue each other. A negative mediaTime marks an empty edit, which
 * plays no media.
 */
#include "movies/model/edits.h"

#include <algorithm>

namespace movara::movies {
namespace {

// A rate of one in 16.16 fixed point; 0x8000 plays the media at half speed.
constexpr int64_t kUnit = 0x10000;

int64_t movieScaleOf(const Track& track) { return track.movie ? track.movie->timeScale : 600; }

// floor(a * b / c) for c > 0, without overflow.
int64_t mulDivFloor(int64_t a, int64_t b, int64_t c) {
    // The product of two 64-bit values fits in 128 bits. Division truncates toward zero, so an
    // inexact negative quotient is lowered by one: -7 / 2 gives -3, then -4.
    __int128 p = __int128(a) * b;
    __int128 q = p / c;
    if ((p % c != 0) && ((p < 0) != (c < 0))) --q;
    return int64_t(q);
}
int64_t mulDivCeil(int64_t a, int64_t b, int64_t c) { return -mulDivFloor(-a, b, c); }

// Merges edit k + 1 into edit k when they continue each other.
bool mergeWithNext(Track& track, size_t k) {
    // The bounds test comes first, so k may be the last edit. A failed merge leaves both edits
    // untouched.
    if (k + 1 >= track.edits.size() || !mergeEdits(track, track.edits[k], track.edits[k + 1])) return false;
    track.edits.erase(track.edits.begin() + long(k) + 1);
    editsChanged(track);
    return true;
}

// Makes an edit boundary at t; returns the index of the edit starting there.
size_t splitAt(Track& track, int64_t t) {
    // With edits of 100 and 50, t = 120 cuts the second into 20 and 30 and returns 2. A t at the
    // track's end returns the edit count, where an insert appends.
    int64_t start = 0;
    for (size_t k = 0; k < track.edits.size(); ++k) {
        Edit& e = track.edits[k];
        if (t == start) return k;
        if (t > start && t < start + e.duration) {
            // The rest is held by value because the insert may reallocate the list and leave e
            // dangling.
            const Edit second = splitEdit(track, e, t - start);
            track.edits.insert(track.edits.begin() + long(k) + 1, second);
            editsChanged(track);
            return k + 1;
        }
        start += e.duration;
    }
    return track.edits.size();
}

// Earliest track time >= low inside the edit at `start` where what `flags` asks for begins; -1 when none.
int64_t firstInEdit(const Track& track, const Edit& e, int64_t start, int64_t low, uint16_t flags) {
    const int64_t end = start + e.duration;
    if (e.duration <= 0 || end <= low) return -1;
    int64_t best = -1;
    // Bits 0x0006 ask for the edit's start, bits 0x0009 for samples; without 0x0001 only sync
    // samples count.
    if ((flags & 0x0006) && start >= low) best = start;
    if (!(flags & 0x0009) || e.mediaTime < 0 || !track.media) return best;
    const SampleTable& table = track.media->table;
    const bool syncOnly = (flags & 0x0001) == 0;
    const int64_t ms = mediaScaleOf(track), Ms = movieScaleOf(track);
    const int64_t mediaEnd = e.mediaTime + e.mediaDuration;
    if (e.rate <= 0) return best;
    // The edit's start shows a sample even when its media begins in the middle of one, so it
    // qualifies without a sample starting there.
    if (start >= low) {
        uint32_t n = 0;
        if (!syncOnly || (table.sampleAt(uint64_t(e.mediaTime), n) && table.isSync(n))) return start;
    }
    // Rounded down, so the first sample found may map to just before low; the loop then moves on
    // to the next.
    int64_t m = e.mediaTime + std::max<int64_t>(0, mulDivFloor(low - start, ms * e.rate, Ms * kUnit));
    uint32_t n = 0;
    if (!table.sampleStartingAtOrAfter(uint64_t(m), n)) return best;
    for (; n <= table.sampleCount; ++n) {
        if (syncOnly && !table.isSync(n)) {
            // Jumps to the next sync sample by binary search, which needs stss in ascending order.
            auto it = std::lower_bound(table.stss.begin(), table.stss.end(), n);
            if (it == table.stss.end()) return best;
            n = *it;
        }
        const int64_t tm = int64_t(table.sampleTime(n));
        if (tm >= mediaEnd) return best;
        const int64_t t = mediaToTrack(track, e, start, tm);
        // Rounding up can push a late sample onto the edit's end, which already belongs to the
        // next edit.
        if (t >= end) return best;
        if (t >= low) return best < 0 ? t : std::min(best, t);
    }
    return best;
}

}  // namespace

// Without media the movie's scale stands in, so at unit rate the conversions are one to one.
int64_t mediaScaleOf(const Track& track) { return track.media ? track.media->timeScale : movieScaleOf(track); }

bool contiguous(const Edit& a, const Edit& b) {
    // Empty edits join whatever their rates.
    if (a.mediaTime < 0 && b.mediaTime < 0) return true;
    return a.mediaTime >= 0 && b.mediaTime >= 0 && a.rate == b.rate && a.mediaTime + a.mediaDuration == b.mediaTime;
}

bool mergeEdits(const Track& track, Edit& a, const Edit& b) {
    if (!contiguous(a, b)) return false;
    // At movie scale 600 and media scale 1000, one media unit rounds from 0.6 to 1. Merging two
    // such edits gives 1.2, rounded to 1, not 1 + 1. Durations that do not follow from the media,
    // and empty edits, are simply added.
    if (a.mediaTime >= 0 && a.duration == editDurationFor(track, a.mediaDuration, a.rate) &&
        b.duration == editDurationFor(track, b.mediaDuration, b.rate)) {
        // Both follow from their media: derive the sum once, so rounding does not add up.
        a.duration = editDurationFor(track, a.mediaDuration + b.mediaDuration, a.rate);
    } else {
        a.duration += b.duration;
    }
    a.mediaDuration += b.mediaDuration;
    return true;
}

Edit splitEdit(const Track& track, Edit& e, int64_t first) {
    const int64_t ms = mediaScaleOf(track), Ms = movieScaleOf(track);
    Edit second = e;
    e.duration = first;
    second.duration -= first;
    if (e.mediaTime >= 0) {
        // At movie scale 600, media scale 48000 and unit rate, cutting after 10 puts 800 media
        // units in the first part. The second takes exactly the remainder, so no media is lost and
        // the parts stay contiguous.
        int64_t m = std::clamp<int64_t>(mulDivFloor(first, ms * e.rate, Ms * kUnit), 0, e.mediaDuration);
        second.mediaTime = e.mediaTime + m;
        second.mediaDuration = e.mediaDuration - m;
        e.mediaDuration = m;
    }
    return second;
}

int64_t editDurationFor(const Track& track, int64_t mediaDuration, MfFixed rate) {
    if (rate <= 0) rate = kUnit;
    // In 64 bits when they hold it (a merge derives three durations per insert).
    const int64_t den64 = int64_t(rate) * mediaScaleOf(track);
    // Both paths round to nearest by adding half the divisor; an overflow in either step falls
    // through to 128 bits.
    int64_t num64 = 0, rounded = 0;
    if (!__builtin_mul_overflow(mediaDuration, kUnit * movieScaleOf(track), &num64) &&
        !__builtin_add_overflow(num64, den64 / 2, &rounded))
        return rounded / den64;
    const __int128 num = __int128(mediaDuration) * kUnit * movieScaleOf(track);
    const __int128 den = __int128(rate) * mediaScaleOf(track);
    return int64_t((num + den / 2) / den);
}

const std::vector<int64_t>& editStarts(const Track& track) {
    Track::EditStarts& cache = track.editStartCache;
    // The address and count also catch a list that was moved or resized. Rebuilding writes to the
    // cache although the track is const, and the returned reference shows later rebuilds.
    if (cache.generation != track.editsGeneration || cache.of != track.edits.data() ||
        cache.count != track.edits.size()) {
        // One entry more than there are edits: durations 100 and 50 give 0, 100, 150.
        cache.starts.resize(track.edits.size() + 1);
        int64_t s = 0;
        for (size_t k = 0; k < track.edits.size(); ++k) {
            cache.starts[k] = s;
            s += track.edits[k].duration;
        }
        cache.starts.back() = s;
        cache.generation = track.editsGeneration;
        cache.of = track.edits.data();
        cache.count = track.edits.size();
    }
    return cache.starts;
}

int editAt(const Track& track, int64_t t, int64_t* start) {
    if (track.edits.empty() || t < 0) return -1;
    const std::vector<int64_t>& starts = editStarts(track);
    // The last edit starting at or before t (edits of no duration share the next one's start).
    const auto after = std::upper_bound(starts.begin(), starts.end() - 1, t);
    if (after == starts.begin()) return -1;
    const size_t k = size_t(after - starts.begin()) - 1;
    // Catches times at or past the track's end; start is left unwritten on failure.
    if (t >= starts[k] + track.edits[k].duration) return -1;
    if (start) *start = starts[k];
    return int(k);
}

int64_t trackToMedia(const Track& track, int64_t t) {
    int64_t start = 0;
    int k = editAt(track, t, &start);
    if (k < 0) return -1;
    const Edit& e = track.edits[size_t(k)];
    if (e.mediaTime < 0) return -1;
    int64_t m = mulDivFloor(t - start, mediaScaleOf(track) * e.rate, movieScaleOf(track) * kUnit);
    // Keeps rounding from stepping past the edit's media: with 800 units the largest offset is
    // 799.
    if (e.mediaDuration > 0) m = std::min(m, e.mediaDuration - 1);
    return e.mediaTime + std::max<int64_t>(0, m);
}

int64_t mediaToTrack(const Track& track, const Edit& e, int64_t start, int64_t m) {
    // Rounding up pairs with the rounding down in trackToMedia: converting the result back does
    // not land before m, so a sample's start maps to a time that shows it.
    if (m <= e.mediaTime || e.rate <= 0) return start;
    return start + mulDivCeil(m - e.mediaTime, movieScaleOf(track) * kUnit, mediaScaleOf(track) * e.rate);
}

MfResult insertEdit(Track& track, int64_t at, Edit edit) {
    // Also brings the cached starts up to date, which the append below builds on.
    int64_t end = editStarts(track).back();
    if (at < 0) at = end;
    // A start within one unit of the end that continues the last edit is an append: rounding, not a gap.
    if (!track.edits.empty() && at != end && std::abs(at - end) <= 1 && contiguous(track.edits.back(), edit)) at = end;
    if (at > end) {
        // The inner call is itself an append, so it ends after one level, with the track reaching
        // exactly to at.
        insertEdit(track, end, Edit{at - end, -1, kUnit, 0});
        end = at;
    }
    // An edit with media but no duration goes on, since its media may still join a neighbour.
    if (edit.duration <= 0 && edit.mediaDuration <= 0) return kMfNoErr;
    if (at == end) {
        // An append (what copying a track does, edit after edit): only the
        // last edit changes, and so only the last of the derived starts.
        std::vector<int64_t>& starts = track.editStartCache.starts;
        track.edits.push_back(edit);
        if (track.edits.size() >= 2) mergeWithNext(track, track.edits.size() - 2);
        if (track.edits.back().duration <= 0) track.edits.pop_back();
        const size_t n = track.edits.size();
        starts.resize(n + 1);
        // starts[n - 1] is already right: it is the old end if an edit was added, or the last
        // edit's unchanged start if it merged.
        starts[n] = n == 0 ? 0 : starts[n - 1] + track.edits[n - 1].duration;
        // The generation is raised before it is recorded; the other way round the cache would look
        // stale and be rebuilt on each append.
        editsChanged(track);
        track.editStartCache.generation = track.editsGeneration;
        track.editStartCache.of = track.edits.data();
        track.editStartCache.count = n;
        return kMfNoErr;
    }
    size_t k = splitAt(track, at);
    track.edits.insert(track.edits.begin() + long(k), edit);
    editsChanged(track);
    // The following edit is merged first, because merging with the previous one would shift the
    // inserted edit to k - 1.
    mergeWithNext(track, k);
    if (k > 0) mergeWithNext(track, k - 1);
    // An edit that rounds to no track time and joins nothing is dropped.
    track.edits.erase(
        std::remove_if(track.edits.begin(), track.edits.end(), [](const Edit& e) { return e.duration <= 0; }),
        track.edits.end());
    return kMfNoErr;
}

MfResult scaleSegment(Track& track, int64_t start, int64_t oldDuration, int64_t newDuration) {
    // A newDuration of zero is allowed and removes the segment.
    if (start < 0 || oldDuration <= 0 || newDuration < 0) return kMfParamErr;
    if (start + oldDuration > track.duration()) return kMfInvalidDuration;
    if (oldDuration == newDuration) return kMfNoErr;
    size_t first = splitAt(track, start);
    // This cut lies after the first one, so first stays valid.
    size_t last = splitAt(track, start + oldDuration);
    const int64_t ms = mediaScaleOf(track), Ms = movieScaleOf(track);
    int64_t oldSum = 0, newSum = 0;
    for (size_t k = first; k < last; ++k) {
        Edit& e = track.edits[k];
        oldSum += e.duration;
        // Scales running ends, not single durations, so the parts add up to newDuration. Three
        // edits of 10 scaled to 20 end at 6, 13 and 20, giving 6, 7 and 7.
        const int64_t newEnd = mulDivFloor(oldSum, newDuration, oldDuration);
        e.duration = newEnd - newSum;
        newSum = newEnd;
        editsChanged(track);
        if (e.mediaTime >= 0 && e.duration > 0) {
            __int128 r =
                (__int128(e.mediaDuration) * Ms * kUnit + __int128(e.duration) * ms / 2) / (__int128(e.duration) * ms);
            // The rate is what fits the same media into the new duration, so doubling the duration
            // halves it. At least 1, because other functions treat zero or less as no usable rate.
            e.rate = MfFixed(std::clamp<__int128>(r, 1, INT32_MAX));
        }
    }
    track.edits.erase(
        std::remove_if(track.edits.begin(), track.edits.end(), [](const Edit& e) { return e.duration <= 0; }),
        track.edits.end());
    // k stays put after a merge, so a whole run of contiguous edits collapses into one.
    for (size_t k = 0; k + 1 < track.edits.size();)
        if (!mergeWithNext(track, k)) ++k;
    return kMfNoErr;
}

void nextInterestingTime(const Track& track, uint16_t flags, int64_t time, int64_t* next, int64_t* duration) {
    *next = -1;
    *duration = 0;
    // Bit 0x4000 lets time itself qualify; otherwise the search begins one unit later.
    int64_t low = (flags & 0x4000) ? time : time + 1;
    low = std::max<int64_t>(low, 0);
    int64_t high = INT64_MAX;
    const Movie* movie = track.movie;
    // Bit 0x8000 ignores the movie's active range; high is exclusive.
    if (!(flags & 0x8000) && movie && movie->activeStart >= 0 && movie->activeDuration >= 0) {
        low = std::max<int64_t>(low, movie->activeStart);
        high = int64_t(movie->activeStart) + movie->activeDuration;
    }
    // Edits that end at or before low hold nothing for it: start at the one playing at low.
    const std::vector<int64_t>& starts = editStarts(track);
    size_t k = 0;
    if (!track.edits.empty()) {
        const auto after = std::upper_bound(starts.begin(), starts.end() - 1, low);
        k = after == starts.begin() ? 0 : size_t(after - starts.begin()) - 1;
    }
    for (; k < track.edits.size(); ++k) {
        const Edit& e = track.edits[k];
        const int64_t start = starts[k];
        const int64_t t = firstInEdit(track, e, start, low, flags);
        if (t >= 0) {
            // Later edits only hold later times, so the search ends with next still -1.
            if (t >= high) return;
            *next = t;
            int64_t end = start + e.duration;
            if ((flags & 0x0009) && e.mediaTime >= 0 && track.media) {
                const SampleTable& table = track.media->table;
                uint32_t n = 0;
                int64_t m = trackToMedia(track, t);
                if (m >= 0 && table.sampleAt(uint64_t(m), n)) {
                    int64_t sampleEnd = int64_t(table.sampleTime(n)) + table.sampleDuration(n);
                    // The duration runs to the end of the sample showing at t, or to the edit's
                    // end if that comes first.
                    end = std::min(end, mediaToTrack(track, e, start, sampleEnd));
                }
            }
            *duration = std::max<int64_t>(0, end - t);
            return;
        }
    }
}

}  // namespace movara::movies
