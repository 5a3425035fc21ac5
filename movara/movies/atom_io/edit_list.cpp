// 'edts' and its 'elst': the track's edits. Media-side lengths of the edits
// are filled in by the track reader once the media's time scale is known.
#include <climits>

#include "movies/atom_io/atom_io.h"
#include "movies/model/limits.h"

namespace movara::movies {

// Only the first 'elst' is interpreted; other children are stored whole and written back by
// writeEdits.
void readEdits(Reader in, Track& track) {
    AtomIterator it(in);
    AtomView atom;
    bool seen = false;
    while (it.next(atom)) {
        if (atom.type != mfFourCC("elst") || seen) {
            track.edtsExtras.push_back(atom.whole());
            continue;
        }
        seen = true;
        Reader e = atom.payload();
        FullHeader h = readFullHeader(e, "'elst'");
        // Version 1 has 8 + 8 + 4 bytes per edit, version 0 has 4 + 4 + 4.
        const size_t entrySize = h.version == 1 ? 20 : 12;
        uint32_t n = e.count(entrySize, "'elst' entries");
        if (n > kMaxEditsPerTrack)
            fail(
                "track edit list holds " + std::to_string(n) + " edits, more than " + std::to_string(kMaxEditsPerTrack),
                kMfLimitExceeded);
        track.edits.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            Edit edit{};
            if (h.version == 1) {
                uint64_t d = e.u64();
                edit.mediaTime = int64_t(e.u64());
                if (d > uint64_t(INT32_MAX)) fail("edit duration out of range");
                edit.duration = int64_t(d);
            } else {
                edit.duration = e.u32();
                // The cast to int32_t keeps the sign: 0xFFFFFFFF becomes -1, the mark of an empty
                // edit. Taken as unsigned it would be 4294967295 and fail the range check below.
                edit.mediaTime = int32_t(e.u32());
            }
            edit.rate = MfFixed(e.u32());
            // Media times lie inside a media, whose duration fits in 31 bits.
            if (edit.mediaTime < -1 || edit.mediaTime > INT32_MAX) fail("edit media time out of range");
            track.edits.push_back(edit);
        }
    }
}

// Writes no 'edts' at all when there are neither edits nor kept children.
void writeEdits(Writer& out, const Track& track) {
    if (track.edits.empty() && track.edtsExtras.empty()) return;
    size_t edts = out.begin(mfFourCC("edts"));
    if (!track.edits.empty()) {
        size_t elst = out.beginFull(mfFourCC("elst"));
        out.u32(uint32_t(track.edits.size()));
        for (const Edit& e : track.edits) {
            // The fields written are 32 bits wide, so values are clamped before the cast and
            // cannot wrap. A media time of 3000000000 is stored as 2147483647, and -1 comes out as
            // 0xFFFFFFFF, which readEdits turns back into -1.
            out.u32(uint32_t(std::min<int64_t>(e.duration, UINT32_MAX)));
            out.u32(uint32_t(int32_t(std::max<int64_t>(-1, std::min<int64_t>(e.mediaTime, INT32_MAX)))));
            out.u32(uint32_t(e.rate));
        }
        out.end(elst);
    }
    for (const auto& x : track.edtsExtras) out.raw(x);
    out.end(edts);
}

}  // namespace movara::movies
