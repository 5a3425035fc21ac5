// The atom container operations on handles.
//
// Each operation checks the whole container first (containers are small: a
// settings record or one VR node sample), then works on the checked layout.
// Atom references are byte offsets; parent 0 names the root.
#include <cstring>
#include <limits>

#include "atoms/container_layout.h"
#include "atoms/movie_error.h"
#include "memory/handles.h"
#include "movara/framework.h"

namespace movara::atoms {
namespace {

// Reads and edits atom trees directly in a handle's bytes. Operations on atoms first validate the
// container through open or openParent, which yield a Layout and, for a parent, the path of
// headers from the root down to it. Edits shift the bytes behind the change and then correct the
// sizes along that path. No layout is kept between calls, and an edit can change the offset of
// atoms behind it, so callers must not reuse older references to those. Results pass through done,
// which also records them as the movie error.
const uint8_t* bytes(MfAtomContainer c) { return reinterpret_cast<const uint8_t*>(*c); }
uint8_t* mutableBytes(MfAtomContainer c) { return reinterpret_cast<uint8_t*>(*c); }

// Checks the handle and its layout.
MfResult open(MfAtomContainer container, Layout& layout, int32_t& size) {
    if (container == nullptr || !memory::isHandle(container)) return kMfInvalidAtomContainer;
    // The size comes from the handle itself, so the layout is checked against the bytes really
    // held.
    size = ops::mf_get_handle_size(container);
    return validate(bytes(container), size, layout);
}

// Finds `parent` (0 = root) and checks that it may hold children.
MfResult openParent(MfAtomContainer container, MfAtom parent, Layout& layout, std::vector<AtomHeader>& path) {
    int32_t size = 0;
    MfResult err = open(container, layout, size);
    if (err != kMfNoErr) return err;
    // A bare container has no root atom yet. Only parent 0 is accepted, and the empty path tells
    // callers there are no children.
    if (layout.bare) {
        if (parent != 0) return kMfInvalidAtom;
        path.clear();
        return kMfNoErr;
    }
    if (!locate(bytes(container), layout, parent, path)) return kMfInvalidAtom;
    return kMfNoErr;
}

// Functions that return an atom, a count or a type have no room for an error, so callers learn it
// from the movie error. They write "return done(err), 0" to record the error and return 0.
MfResult done(MfResult err) {
    setMovieError(err);
    return err;
}

// The n-th (1-based) child of the given type, or of any type when type is 0.
const AtomHeader* nthOfType(const std::vector<AtomHeader>& kids, MfFourCC type, int32_t n, int32_t* rank) {
    int32_t seen = 0;
    for (const AtomHeader& kid : kids) {
        if (type != 0 && kid.type != type) continue;
        // Only matching atoms are counted: among types a, b, a, the second a is the third child.
        // The result points into kids, so that vector must outlive it.
        if (++seen == n) {
            if (rank) *rank = seen;
            return &kid;
        }
    }
    return nullptr;
}

// Writes a fresh 20-byte root after the 12-byte header of an empty container.
MfResult addRoot(MfAtomContainer container) {
    ops::mf_set_handle_size(container, kContainerHeaderSize + kAtomHeaderSize);
    if (MfResult err = ops::mf_memory_error()) return err;
    // The address is taken after the resize, which may move the block.
    uint8_t* p = mutableBytes(container) + kContainerHeaderSize;
    std::memset(p, 0, kAtomHeaderSize);
    // Header fields used here are the size at 0, the type at 4 and the ID at 8. The child count at
    // 14 stays zero from the memset.
    writeBigEndian32(p, kAtomHeaderSize);
    writeBigEndian32(p + 4, kRootType);
    writeBigEndian32(p + 8, 1);
    return kMfNoErr;
}

}  // namespace
}  // namespace movara::atoms

namespace movara::ops {
using namespace movara::atoms;

MfResult mf_new_atom_container(MfAtomContainer* container) {
    if (container == nullptr) return done(kMfParamErr);
    *container = nullptr;
    MfHandle h = mf_new_handle(kContainerHeaderSize + kAtomHeaderSize);
    if (h == nullptr) return done(kMfMemFull);
    uint8_t* p = reinterpret_cast<uint8_t*>(*h);
    std::memset(p, 0, kContainerHeaderSize + kAtomHeaderSize);
    // The root starts right after the 12-byte container header, so its size, type and ID land at
    // 12, 16 and 20.
    writeBigEndian32(p + 12, kAtomHeaderSize);
    writeBigEndian32(p + 16, kRootType);
    writeBigEndian32(p + 20, 1);
    *container = h;
    return done(kMfNoErr);
}

MfResult mf_dispose_atom_container(MfAtomContainer container) {
    if (container == nullptr || !memory::isHandle(container)) return done(kMfInvalidAtomContainer);
    mf_dispose_handle(container);
    return done(kMfNoErr);
}

// Matches type and ID exactly; type 0 is no wildcard here. The index given back counts only atoms
// of the same type: with a/5, b/1, a/9, finding a/9 gives 2. It is left untouched when nothing is
// found.
MfAtom mf_find_child_atom(MfAtomContainer container, MfAtom parent, MfFourCC type, int32_t id, int16_t* index) {
    Layout layout;
    std::vector<AtomHeader> path;
    MfResult err = openParent(container, parent, layout, path);
    if (err != kMfNoErr) return done(err), 0;
    if (path.empty()) return done(kMfAtomNotFound), 0;
    int16_t rank = 0;
    for (const AtomHeader& kid : children(bytes(container), path.back())) {
        if (kid.type != type) continue;
        ++rank;
        if (kid.id == id) {
            if (index) *index = rank;
            done(kMfNoErr);
            // A child lies behind the container header and its parent's header, so its offset is
            // never 0 and 0 can mean failure.
            return kid.offset;
        }
    }
    done(kMfAtomNotFound);
    return 0;
}

MfAtom mf_find_child_atom_by_index(MfAtomContainer container, MfAtom parent, MfFourCC type, int16_t index,
                                   int32_t* id) {
    Layout layout;
    std::vector<AtomHeader> path;
    MfResult err = openParent(container, parent, layout, path);
    if (err != kMfNoErr) return done(err), 0;
    if (index < 1) return done(kMfParamErr), 0;
    if (path.empty()) return done(kMfAtomNotFound), 0;
    // Kept in a local because kid points into it until the return.
    std::vector<AtomHeader> kids = children(bytes(container), path.back());
    const AtomHeader* kid = nthOfType(kids, type, index, nullptr);
    if (kid == nullptr) return done(kMfAtomNotFound), 0;
    if (id) *id = kid->id;
    done(kMfNoErr);
    return kid->offset;
}

MfResult mf_insert_child_atom(MfAtomContainer container, MfAtom parent, MfFourCC type, int32_t id, int16_t index,
                              int32_t size, const void* data, MfAtom* newAtom) {
    if (newAtom) *newAtom = 0;
    if (size < 0 || index < 0 || (size > 0 && data == nullptr)) return done(kMfParamErr);
    Layout layout;
    std::vector<AtomHeader> path;
    MfResult err = openParent(container, parent, layout, path);
    if (err != kMfNoErr) return done(err);
    // The path was built for a container without a root, so layout and path are brought up to date
    // by hand once the root exists.
    if (layout.bare) {
        if ((err = addRoot(container)) != kMfNoErr) return done(err);
        layout.bare = false;
        layout.root = kContainerHeaderSize;
        path.assign(1, readHeader(bytes(container), layout.root));
    }
    const AtomHeader target = path.back();
    // An atom holds data or children, never both.
    if (target.childCount == 0 && target.size != uint32_t(kAtomHeaderSize)) return done(kMfInvalidAtom);
    // The child count is a 16-bit field, and one more than 65535 would wrap to 0.
    if (target.childCount == std::numeric_limits<uint16_t>::max()) return done(kMfInvalidAtom);

    std::vector<AtomHeader> kids = children(bytes(container), target);
    int32_t highest = 0;
    for (const AtomHeader& kid : kids) {
        if (kid.type != type) continue;
        if (id != 0 && kid.id == id) return done(kMfInvalidAtom);  // (type, ID) is unique under a parent
        if (kid.id > highest) highest = kid.id;
    }
    // ID 0 asks for a free one, which is one above the highest of this type: 3 and 7 give 8, and
    // the first atom of a type gets 1.
    if (id == 0) {
        if (highest == std::numeric_limits<int32_t>::max()) return done(kMfInvalidAtom);
        id = highest + 1;
    }

    // Before the current index-th atom of the type, else after the last child.
    int32_t at = target.end();
    // An index past the last atom of the type is not an error; the new atom is appended instead.
    // With two such atoms, index 2 inserts before the second and index 3 appends.
    if (index > 0)
        if (const AtomHeader* kth = nthOfType(kids, type, index, nullptr)) at = kth->offset;

    const int32_t oldSize = mf_get_handle_size(container);
    // Computed in 64 bits so that the sum cannot overflow before it is compared with the limit.
    const int64_t grow = int64_t(kAtomHeaderSize) + size;
    if (int64_t(oldSize) + grow > std::numeric_limits<int32_t>::max()) return done(kMfMemFull);
    // The copy comes first: the data may lie inside the container itself.
    std::vector<uint8_t> copy;
    if (size > 0) copy.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    mf_set_handle_size(container, oldSize + int32_t(grow));
    if ((err = mf_memory_error()) != kMfNoErr) return done(err);

    uint8_t* p = mutableBytes(container);
    // Opens the gap for the new atom; memmove is needed because the ranges can overlap. With 72
    // bytes, at = 52 and 4 data bytes, grow is 24: the 20 bytes at 52 move to 76 and the total
    // becomes 96.
    std::memmove(p + at + grow, p + at, size_t(oldSize - at));
    uint8_t* h = p + at;
    std::memset(h, 0, kAtomHeaderSize);
    writeBigEndian32(h, uint32_t(grow));
    writeBigEndian32(h + 4, type);
    writeBigEndian32(h + 8, uint32_t(id));
    if (size > 0) std::memcpy(h + kAtomHeaderSize, copy.data(), size_t(size));
    // The atom lies inside the target and all its ancestors, so each of their sizes grows. Their
    // headers start before the gap and have not moved. Only the direct parent's child count
    // changes.
    for (const AtomHeader& ancestor : path) writeBigEndian32(p + ancestor.offset, ancestor.size + uint32_t(grow));
    writeBigEndian16(p + target.offset + 14, uint16_t(target.childCount + 1));
    if (newAtom) *newAtom = at;
    return done(kMfNoErr);
}

MfResult mf_remove_atom(MfAtomContainer container, MfAtom atom) {
    Layout layout;
    int32_t size = 0;
    MfResult err = open(container, layout, size);
    if (err != kMfNoErr) return done(err);
    std::vector<AtomHeader> path;
    // A path of one entry is the root, which cannot be removed.
    if (!locate(bytes(container), layout, atom, path) || path.size() < 2) return done(kMfInvalidAtom);
    const AtomHeader victim = path.back();
    path.pop_back();
    uint8_t* p = mutableBytes(container);
    // An atom's size covers its descendants, so closing this gap removes the whole subtree.
    std::memmove(p + victim.offset, p + victim.end(), size_t(size - victim.end()));
    for (const AtomHeader& ancestor : path) writeBigEndian32(p + ancestor.offset, ancestor.size - victim.size);
    writeBigEndian16(p + path.back().offset + 14, uint16_t(path.back().childCount - 1));
    // Shrinking comes last, because the tail must be moved down before the end is cut off.
    mf_set_handle_size(container, size - int32_t(victim.size));
    return done(mf_memory_error());
}

// The pointer handed out lies inside the container's own block, so it holds only until the
// container is edited or disposed. On failure the outputs stay 0 and null.
MfResult mf_get_atom_data_pointer(MfAtomContainer container, MfAtom atom, int32_t* size, void** data) {
    if (size) *size = 0;
    if (data) *data = nullptr;
    Layout layout;
    int32_t total = 0;
    MfResult err = open(container, layout, total);
    if (err != kMfNoErr) return done(err);
    std::vector<AtomHeader> path;
    if (!locate(bytes(container), layout, atom, path)) return done(kMfInvalidAtom);
    const AtomHeader& leaf = path.back();
    if (leaf.childCount != 0) return done(kMfInvalidAtom);  // a parent has no data of its own
    // The size excludes the 20-byte header: a leaf of size 24 has 4 data bytes, and one of size 20
    // has none, which is still a success.
    if (size) *size = int32_t(leaf.size) - kAtomHeaderSize;
    if (data) *data = *container + leaf.dataOffset();
    return done(kMfNoErr);
}

int16_t mf_count_child_atoms(MfAtomContainer container, MfAtom parent, MfFourCC type) {
    Layout layout;
    std::vector<AtomHeader> path;
    MfResult err = openParent(container, parent, layout, path);
    if (err != kMfNoErr) return done(err), 0;
    done(kMfNoErr);
    if (path.empty()) return 0;
    int32_t n = 0;
    for (const AtomHeader& kid : children(bytes(container), path.back()))
        if (type == 0 || kid.type == type) ++n;
    // A parent may have up to 65535 children, more than the return type holds, so larger counts
    // are reported as 32767.
    return int16_t(n > std::numeric_limits<int16_t>::max() ? std::numeric_limits<int16_t>::max() : n);
}

// Steps through the distinct child types: start with 0, then pass back each result. Children a, b,
// a, c give a, b, c and then 0. The end of the list leaves no error set, which tells it apart from
// a failed call.
MfFourCC mf_get_next_child_atom_type(MfAtomContainer container, MfAtom parent, MfFourCC type) {
    Layout layout;
    std::vector<AtomHeader> path;
    MfResult err = openParent(container, parent, layout, path);
    if (err != kMfNoErr) return done(err), 0;
    done(kMfNoErr);
    if (path.empty()) return 0;
    // Distinct types in the order of their first appearance.
    std::vector<MfFourCC> types;
    for (const AtomHeader& kid : children(bytes(container), path.back())) {
        bool known = false;
        for (MfFourCC t : types) known = known || t == kid.type;
        if (!known) types.push_back(kid.type);
    }
    if (type == 0) return types.empty() ? 0 : types.front();
    // The last type has no successor, so the loop stops before it. Writing i + 1 < size also keeps
    // an empty list from underflowing.
    for (size_t i = 0; i + 1 < types.size(); ++i)
        if (types[i] == type) return types[i + 1];
    return 0;
}

}  // namespace movara::ops
