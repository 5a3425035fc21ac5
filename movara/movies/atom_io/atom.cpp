/*
 * Cuts a payload into child atoms by stepping over each one whole. A caller therefore reads a
 * child through its view, while the iterator already stands on the next sibling. Sizes are checked
 * before the position moves, so a returned view lies inside its parent.
 */
#include "movies/atom_io/atom.h"

#include "movara/fourcc_text.h"

namespace movara::movies {

// A code as it appears in the failure messages: quoted, e.g. 'moov'.
std::string quotedFourCC(MfFourCC type) { return "'" + fourCCText(type) + "'"; }

bool AtomIterator::next(AtomView& atom) {
    if (in_.remaining() < 8) return false;
    const uint8_t* start = in_.cursor();
    uint64_t size = readBigEndian32(start);
    MfFourCC type = readBigEndian32(start + 4);
    uint32_t header = 8;
    if (size == 0 && zeroEnds_) return false;
    // Here the true size follows the type as 64 bits, so the payload starts 16 bytes in.
    if (size == 1) {
        if (in_.remaining() < 16) fail("truncated 64-bit atom size of " + quotedFourCC(type));
        size = readBigEndian64(start + 8);
        header = 16;
    }
    if (size < header) fail("atom " + quotedFourCC(type) + " smaller than its header");
    if (size > in_.remaining()) fail("atom " + quotedFourCC(type) + " runs past its parent");
    in_.skip(size_t(size));
    atom.type = type;
    atom.start = start;
    atom.size = size;
    atom.headerSize = header;
    return true;
}

FullHeader readFullHeader(Reader& in, const char* what) {
    uint32_t word = in.u32(what);
    return FullHeader{uint8_t(word >> 24), word & 0xFFFFFF};
}

}  // namespace movara::movies
