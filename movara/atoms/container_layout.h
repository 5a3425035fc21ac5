// The atom container layout: a 12-byte container header, then one root atom
// 'sean' (ID 1) whose descendants are 20-byte atom headers followed by data
// (leaves) or by their children (parents). Everything big-endian.
//
// These functions read raw container bytes. Every one of them checks what it
// reads against the bytes that hold it, so a malformed container gives
// kMfInvalidAtomContainer and never a read outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "movara/big_endian.h"
#include "movara/types.h"

namespace movara::atoms {

inline constexpr int32_t kContainerHeaderSize = 12;
inline constexpr int32_t kAtomHeaderSize = 20;
inline constexpr MfFourCC kRootType = mfFourCC("sean");
// Deeper nesting than this is treated as a malformed container.
inline constexpr int kMaxDepth = 64;

// The fields of one atom header, read at a checked offset.
struct AtomHeader {
    int32_t offset = 0;  // of the header in the container
    uint32_t size = 0;   // header + data, or header + all descendants
    MfFourCC type = 0;
    int32_t id = 0;
    uint16_t childCount = 0;
    int32_t end() const { return offset + int32_t(size); }
    int32_t dataOffset() const { return offset + kAtomHeaderSize; }
};

// Where the root lies. `bare` is a 12-byte header without a root: an empty container.
struct Layout {
    int32_t root = 0;  // offset of the root atom: 12, or 0 when the data starts with the root
    bool bare = false;
};

AtomHeader readHeader(const uint8_t* data, int32_t offset);

// Checks the whole tree: every size at least a header and inside its parent,
// every parent exactly filled by as many children as its count says, depth
// bounded. Returns kMfNoErr or kMfInvalidAtomContainer.
MfResult validate(const uint8_t* data, int32_t size, Layout& layout);

// The chain of atoms from the root down to the atom at `ref` (0 = the root),
// in a validated container. False when no atom starts at `ref`.
bool locate(const uint8_t* data, const Layout& layout, MfAtom ref, std::vector<AtomHeader>& path);

// The immediate children of a validated parent, in stored order.
std::vector<AtomHeader> children(const uint8_t* data, const AtomHeader& parent);

}  // namespace movara::atoms
