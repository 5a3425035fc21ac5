// Atom headers and child iteration, bounded by the parent's payload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace movara::movies {

using base::fail;
using base::Reader;
using base::Writer;

// One atom inside a payload: its type, its whole bytes and its payload.
struct AtomView {
    MfFourCC type = 0;
    const uint8_t* start = nullptr;  // first byte of the size field
    uint64_t size = 0;               // whole atom, header included
    uint32_t headerSize = 8;         // 8, or 16 with a 64-bit size
    Reader payload() const { return Reader(start + headerSize, size_t(size - headerSize)); }
    std::vector<uint8_t> whole() const { return std::vector<uint8_t>(start, start + size); }
};

// Walks the atoms of a payload in order. An atom that runs past the payload,
// or a size below its header, throws a Status. Fewer than 8 bytes left end the
// walk; so does a size of 0 when `zeroEnds` (the user-data terminator).
class AtomIterator {
public:
    explicit AtomIterator(Reader payload, bool zeroEnds = false) : in_(payload), zeroEnds_(zeroEnds) {}
    bool next(AtomView& atom);

private:
    Reader in_;
    bool zeroEnds_;
};

// A full atom's version and flags, read from the front of its payload.
struct FullHeader {
    uint8_t version;
    uint32_t flags;
};
FullHeader readFullHeader(Reader& in, const char* what);

// A code as the failure messages quote it, e.g. 'moov'.
std::string quotedFourCC(MfFourCC type);

}  // namespace movara::movies
