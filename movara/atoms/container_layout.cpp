// Reading and checking the atom container layout.
#include "atoms/container_layout.h"

namespace movara::atoms {

// Checks no bounds itself: validate calls it after fits has passed, while children and locate rely
// on a tree that validate accepted. Bytes 12, 13 and 16 to 19 of the header are not read.
AtomHeader readHeader(const uint8_t* data, int32_t offset) {
    const uint8_t* p = data + offset;
    AtomHeader h;
    h.offset = offset;
    h.size = readBigEndian32(p);
    h.type = readBigEndian32(p + 4);
    h.id = int32_t(readBigEndian32(p + 8));
    h.childCount = readBigEndian16(p + 14);
    return h;
}

namespace {

// An atom header may start at `offset` when a whole header fits before `limit`
// and the atom's size stays inside it.
bool fits(const uint8_t* data, int32_t offset, int32_t limit) {
    if (offset < 0 || limit - offset < kAtomHeaderSize) return false;
    uint32_t size = readBigEndian32(data + offset);
    // With offset 12 and limit 40, sizes 20 to 28 pass. The lower bound makes the walk in validate
    // move forward with each atom, and the upper one keeps the cast in end() exact.
    return size >= uint32_t(kAtomHeaderSize) && size <= uint32_t(limit - offset);
}

}  // namespace

MfResult validate(const uint8_t* data, int32_t size, Layout& layout) {
    layout = Layout{};
    if (data == nullptr || size < kContainerHeaderSize) return kMfInvalidAtomContainer;
    // The type sits 4 bytes into a header, so byte 16 is the type of an atom at 12; the size test
    // comes first to make it readable.
    if (size >= kContainerHeaderSize + kAtomHeaderSize && readBigEndian32(data + 16) == kRootType) {
        layout.root = kContainerHeaderSize;
    } else if (size >= kAtomHeaderSize && readBigEndian32(data + 4) == kRootType) {
        layout.root = 0;
    } else if (size == kContainerHeaderSize) {
        layout.bare = true;
        return kMfNoErr;
    } else {
        return kMfInvalidAtomContainer;
    }
    if (!fits(data, layout.root, size)) return kMfInvalidAtomContainer;
    AtomHeader root = readHeader(data, layout.root);
    // The root is a parent: it never carries data of its own.
    if (root.childCount == 0) return root.size == uint32_t(kAtomHeaderSize) ? kMfNoErr : kMfInvalidAtomContainer;

    // Walk the tree without recursion: one frame per open parent.
    struct Frame {
        int32_t end;
        uint32_t remaining;
    };
    std::vector<Frame> stack;
    stack.reserve(8);
    stack.push_back({root.end(), root.childCount});
    int32_t cursor = root.dataOffset();
    while (!stack.empty()) {
        Frame& top = stack.back();
        // A parent whose count is used up must end at the cursor: a root at 12 of size 64 with
        // leaves of 20 and 24 bytes moves it from 32 to 52 to 76, its end. After the pop the
        // cursor already stands at the enclosing parent's next child.
        if (top.remaining == 0) {
            if (cursor != top.end) return kMfInvalidAtomContainer;  // bytes left over: count too small
            stack.pop_back();
            continue;
        }
        if (!fits(data, cursor, top.end)) return kMfInvalidAtomContainer;  // count too large, or size past the parent
        AtomHeader atom = readHeader(data, cursor);
        // Counted before the push below, which may reallocate the stack and leave top dangling.
        --top.remaining;
        if (atom.childCount == 0) {
            cursor = atom.end();
            continue;
        }
        // The root's frame counts too, so at most 64 parents are open at once.
        if (int(stack.size()) >= kMaxDepth) return kMfInvalidAtomContainer;
        stack.push_back({atom.end(), atom.childCount});
        cursor = atom.dataOffset();
    }
    return kMfNoErr;
}

// Steps from sibling to sibling by size alone; a leaf gives an empty list.
std::vector<AtomHeader> children(const uint8_t* data, const AtomHeader& parent) {
    std::vector<AtomHeader> result;
    if (parent.childCount == 0) return result;
    result.reserve(parent.childCount);
    int32_t cursor = parent.dataOffset();
    for (uint16_t i = 0; i < parent.childCount; ++i) {
        AtomHeader child = readHeader(data, cursor);
        result.push_back(child);
        cursor = child.end();
    }
    return result;
}

// On false, path is empty for a bare layout and otherwise keeps the chain down to the last atom
// entered.
bool locate(const uint8_t* data, const Layout& layout, MfAtom ref, std::vector<AtomHeader>& path) {
    path.clear();
    if (layout.bare) return false;
    AtomHeader current = readHeader(data, layout.root);
    path.push_back(current);
    if (ref == 0 || ref == layout.root) return true;
    while (ref > current.offset && ref < current.end() && current.childCount > 0) {
        int32_t cursor = current.dataOffset();
        bool descended = false;
        for (uint16_t i = 0; i < current.childCount; ++i) {
            AtomHeader child = readHeader(data, cursor);
            if (child.offset == ref) {
                path.push_back(child);
                return true;
            }
            if (ref > child.offset && ref < child.end()) {
                path.push_back(child);
                current = child;
                descended = true;
                break;
            }
            cursor = child.end();
        }
        // Reached when ref points into the current atom's own header, such as 15 with the root at
        // 12.
        if (!descended) return false;
    }
    return false;
}

}  // namespace movara::atoms
