// 'tref': one child per reference type, each an array of track IDs (0 = empty slot).
#include "movies/atom_io/atom_io.h"

namespace movara::movies {

void readTrackReferences(Reader in, Track& track) {
    AtomIterator it(in);
    AtomView atom;
    while (it.next(atom)) {
        Reader r = atom.payload();
        // The payload must divide into 4-byte IDs: 12 bytes give three, 10 bytes fail.
        if (r.remaining() % 4 != 0) fail("track reference " + quotedFourCC(atom.type) + " of odd size");
        std::vector<uint32_t> ids;
        ids.reserve(r.remaining() / 4);
        while (r.remaining()) ids.push_back(r.u32());
        bool merged = false;
        for (auto& [type, list] : track.references)
            if (type == atom.type) {
                // A further child of a type already listed extends that list, so that a type is
                // not entered twice.
                list.insert(list.end(), ids.begin(), ids.end());
                merged = true;
            }
        if (!merged) track.references.emplace_back(atom.type, std::move(ids));
    }
}

// Types without IDs are dropped, and the 'tref' itself is left out when neither an ID nor an extra
// child remains, so no empty atom is written.
void writeTrackReferences(Writer& out, const Track& track) {
    bool any = !track.trefExtras.empty();
    for (const auto& r : track.references) any = any || !r.second.empty();
    if (!any) return;
    size_t tref = out.begin(mfFourCC("tref"));
    for (const auto& [type, ids] : track.references) {
        if (ids.empty()) continue;
        size_t at = out.begin(type);
        // A 0 is written like any other ID, so that the IDs after it keep their positions.
        for (uint32_t id : ids) out.u32(id);
        out.end(at);
    }
    for (const auto& x : track.trefExtras) out.raw(x);
    out.end(tref);
}

}  // namespace movara::movies
