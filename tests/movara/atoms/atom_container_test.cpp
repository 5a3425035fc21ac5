// Atom containers: layout, lookups, insertion and removal, malformed input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "movara/framework.h"

using namespace movara::ops;

namespace {

using Bytes = std::vector<uint8_t>;

// mf_movie_error through the dispatcher, as the plug-in reads it.
MfResult movieError() {
    // Starts nonzero, so a dispatcher that succeeded without writing a result would not read as 0.
    MfResult result = 1;
    // A failed dispatch comes back as a code that no test here expects, so it shows up as a
    // mismatch instead of passing for a movie error. Callers read the error straight after the
    // operation they check, before another one can replace it.
    if (theMovaraDispatcher(0x0501, nullptr, &result) != 0) return kMfEntryPointNotFound;
    return result;
}

// Owns a container handle for one test.
struct Container {
    // Sole owner of the handle. Hand the struct on by reference or pass h itself, since a copied
    // Container would dispose of the same handle again.
    MfAtomContainer h = nullptr;
    // EXPECT rather than ASSERT, because googletest's fatal assertions return from the function
    // and cannot be used in a constructor.
    Container() { EXPECT_EQ(mf_new_atom_container(&h), kMfNoErr); }
    // Takes the bytes as they are, with no check of the layout, which lets the tests build
    // malformed containers.
    explicit Container(const Bytes& b) {
        h = mf_new_handle(int32_t(b.size()));
        // An empty vector may have a null data pointer, so the copy is skipped for it; the "empty
        // handle" case comes through here.
        if (!b.empty()) std::memcpy(*h, b.data(), b.size());
    }
    ~Container() {
        if (h) mf_dispose_handle(h);
    }
    // Returns a copy, so a snapshot taken before an operation can be compared with the state after
    // it. The master pointer *h is read afresh on each call, as resizing a handle may move its
    // block.
    Bytes bytes() const {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(*h);
        return Bytes(p, p + mf_get_handle_size(h));
    }
};

// Pairs up the digits 0-9 and A-F and ignores the rest. Text without digits gives an empty vector,
// and the malformed cases rely on that for their zero-length handle.
Bytes hex(const std::string& text) {
    Bytes out;
    int nibble = -1;
    for (char c : text) {
        int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (v < 0) continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            out.push_back(uint8_t(nibble * 16 + v));
            nibble = -1;
        }
    }
    return out;
}

// The settings-style example: 'PxFl' holding 'PRes' (2 bytes) and 'Prev' (1 byte).
const char* kWorkedExample =
    "00 00 00 00 00 00 00 00 00 00  00 00"
    "00 00 00 53  73 65 61 6E  00 00 00 01  00 00  00 01  00 00 00 00"
    "00 00 00 3F  50 78 46 6C  00 00 00 01  00 00  00 02  00 00 00 00"
    "00 00 00 16  50 52 65 73  00 00 00 01  00 00  00 00  00 00 00 00  00 04"
    "00 00 00 15  50 72 65 76  00 00 00 01  00 00  00 00  00 00 00 00  01";

// (type, id) of the children of `parent`, in stored order, read through the operations.
std::vector<std::pair<std::string, int32_t>> listChildren(MfAtomContainer c, MfAtom parent) {
    std::vector<std::pair<std::string, int32_t>> out;
    // Type 0 counts children of every type. A malformed container also counts as 0, so it gives an
    // empty list here.
    int16_t n = mf_count_child_atoms(c, parent, 0);
    // Child indexes run from 1 to n inclusive.
    for (int16_t i = 1; i <= n; ++i) {
        int32_t id = 0;
        MfAtom a = mf_find_child_atom_by_index(c, parent, 0, i, &id);
        if (a == 0) break;
        // An atom is an offset from the start of the handle's data, not a pointer. The type sits 4
        // bytes in, after the size.
        const uint8_t* p = reinterpret_cast<const uint8_t*>(*c) + a;
        out.emplace_back(std::string(reinterpret_cast<const char*>(p + 4), 4), id);
    }
    return out;
}

TEST(AtomContainer, EmptyContainerIsHeaderAndRoot) {
    Container c;
    // 12 header bytes and a childless root of 0x14 = 20 bytes, 32 in all.
    EXPECT_EQ(c.bytes(), hex("000000000000000000000000 00000014 7365616E 00000001 0000 0000 00000000"));
    EXPECT_EQ(mf_count_child_atoms(c.h, 0, 0), 0);
    // Passing type 0 asks for the first child type, and a result of 0 means there is none.
    EXPECT_EQ(mf_get_next_child_atom_type(c.h, 0, 0), 0u);
}

TEST(AtomContainer, BuildsTheWorkedExampleByteForByte) {
    Container c;
    MfAtom parent = 0, res = 0, prev = 0;
    // A parent is inserted as a leaf without data and becomes a parent when its first child
    // arrives. Index 0 appends.
    ASSERT_EQ(mf_insert_child_atom(c.h, 0, mfFourCC("PxFl"), 1, 0, 0, nullptr, &parent), kMfNoErr);
    EXPECT_EQ(parent, 0x20);
    const uint8_t divisor[2] = {0, 4}, flag = 1;
    ASSERT_EQ(mf_insert_child_atom(c.h, parent, mfFourCC("PRes"), 1, 0, 2, divisor, &res), kMfNoErr);
    ASSERT_EQ(mf_insert_child_atom(c.h, parent, mfFourCC("Prev"), 1, 0, 1, &flag, &prev), kMfNoErr);
    // Offsets follow from the sizes: the header (12) and root (20) put 'PxFl' at 0x20, its 20-byte
    // header puts 'PRes' at 0x34, and the 22 bytes of 'PRes' put 'Prev' at 0x4A. Appending 'Prev'
    // moves nothing before it, so res is still valid.
    EXPECT_EQ(res, 0x34);
    EXPECT_EQ(prev, 0x4A);
    EXPECT_EQ(c.bytes(), hex(kWorkedExample));
}

TEST(AtomContainer, LooksUpTheWorkedExample) {
    // Both forms: with the 12-byte header, and starting directly with the root.
    const Bytes full = hex(kWorkedExample);
    // With shift 12 the container begins at the root, so each offset is 12 lower: 'PxFl' is at
    // 0x14 instead of 0x20.
    for (int32_t shift : {0, 12}) {
        SCOPED_TRACE(shift);
        Container c(Bytes(full.begin() + shift, full.end()));
        int16_t index = 0;
        // Looks up by ID and reports the 1-based index; the by-index lookup below does the
        // reverse.
        MfAtom pxfl = mf_find_child_atom(c.h, 0, mfFourCC("PxFl"), 1, &index);
        EXPECT_EQ(movieError(), kMfNoErr);
        EXPECT_EQ(pxfl, 0x20 - shift);
        EXPECT_EQ(index, 1);
        int32_t id = 0;
        // The index counts only atoms of the asked type: 'Prev' is the second child of 'PxFl' but
        // the first 'Prev'.
        MfAtom prev = mf_find_child_atom_by_index(c.h, pxfl, mfFourCC("Prev"), 1, &id);
        EXPECT_EQ(prev, 0x4A - shift);
        EXPECT_EQ(id, 1);
        int32_t size = -1;
        void* data = nullptr;
        ASSERT_EQ(
            mf_get_atom_data_pointer(c.h, mf_find_child_atom(c.h, pxfl, mfFourCC("PRes"), 1, nullptr), &size, &data),
            kMfNoErr);
        ASSERT_EQ(size, 2);
        EXPECT_EQ(static_cast<uint8_t*>(data)[1], 4);
        // The pointer leads into the container's own block, just past the atom's header: 0x34 + 20
        // = 0x48. It is not a copy, so it holds only while the block stays in place.
        EXPECT_EQ(static_cast<char*>(data), *c.h + 0x48 - shift);
        EXPECT_EQ(mf_count_child_atoms(c.h, pxfl, 0), 2);
        EXPECT_EQ(mf_count_child_atoms(c.h, pxfl, mfFourCC("Prev")), 1);
        // Walks the child types: each call gets the previous type, starting from 0, and 0 comes
        // back after the last.
        EXPECT_EQ(mf_get_next_child_atom_type(c.h, pxfl, 0), mfFourCC("PRes"));
        EXPECT_EQ(mf_get_next_child_atom_type(c.h, pxfl, mfFourCC("PRes")), mfFourCC("Prev"));
        EXPECT_EQ(mf_get_next_child_atom_type(c.h, pxfl, mfFourCC("Prev")), 0u);

        // Misses: 0 and a clear code in mf_movie_error.
        EXPECT_EQ(mf_find_child_atom(c.h, 0, mfFourCC("PxFl"), 2, nullptr), 0);
        EXPECT_EQ(movieError(), kMfAtomNotFound);
        EXPECT_EQ(mf_find_child_atom_by_index(c.h, pxfl, mfFourCC("Prev"), 2, nullptr), 0);
        EXPECT_EQ(movieError(), kMfAtomNotFound);
        // A parent has no data; an offset inside an atom is no atom.
        EXPECT_EQ(mf_get_atom_data_pointer(c.h, pxfl, &size, &data), kMfInvalidAtom);
        // Offset checks are stricter than a bounds check: pxfl + 4 lies within the container but
        // does not start an atom.
        EXPECT_EQ(mf_get_atom_data_pointer(c.h, pxfl + 4, &size, &data), kMfInvalidAtom);
        EXPECT_EQ(mf_find_child_atom(c.h, pxfl + 1, mfFourCC("Prev"), 1, nullptr), 0);
        EXPECT_EQ(movieError(), kMfInvalidAtom);
    }
}

// The insertion index counts atoms of the new atom's type, not all children. Index 2 puts the new
// 'a' right before a2, and so after b1.
TEST(AtomContainer, InsertsAtTheIndexAmongAtomsOfItsType) {
    const MfFourCC kA = mfFourCC("a   "), kB = mfFourCC("b   ");
    struct Case {
        const char* name;
        int16_t index;
        const char* expected;  // types in stored order after inserting 'a' with a fresh ID
    };
    // Starting order: a1 b1 a2 b2.
    const Case cases[] = {
        {"append", 0, "a1 b1 a2 b2 a3"},        {"first", 1, "a3 a1 b1 a2 b2"},     {"second", 2, "a1 b1 a3 a2 b2"},
        {"past the last", 3, "a1 b1 a2 b2 a3"}, {"far past", 40, "a1 b1 a2 b2 a3"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Container c;
        // ID 0 asks for a fresh ID, numbered separately for each type, which yields a1 b1 a2 b2.
        // Each atom takes 20 + 1 bytes.
        for (MfFourCC t : {kA, kB, kA, kB}) ASSERT_EQ(mf_insert_child_atom(c.h, 0, t, 0, 0, 1, "-", nullptr), kMfNoErr);
        MfAtom added = 0;
        // The fresh ID is 3 wherever the atom lands. Index 0, or one past the last 'a', puts it
        // after all children, even behind b2.
        ASSERT_EQ(mf_insert_child_atom(c.h, 0, kA, 0, tc.index, 3, "xyz", &added), kMfNoErr);
        std::string order;
        for (auto& [type, id] : listChildren(c.h, 0))
            order += (order.empty() ? "" : " ") + type.substr(0, 1) + std::to_string(id);
        EXPECT_EQ(order, tc.expected);
        // Root size and container length agree; the new atom holds its data.
        Bytes b = c.bytes();
        // Header, root, four 21-byte atoms and the new one of 20 + 3 bytes: 139. The root's size
        // must then be 127.
        EXPECT_EQ(b.size(), 12u + 20 + 4 * 21 + 23);
        EXPECT_EQ(uint32_t(b[12] << 24 | b[13] << 16 | b[14] << 8 | b[15]), b.size() - 12);
        EXPECT_EQ(b[12 + 15], 5);  // child count
        int32_t size = 0;
        void* data = nullptr;
        ASSERT_EQ(mf_get_atom_data_pointer(c.h, added, &size, &data), kMfNoErr);
        EXPECT_EQ(std::string(static_cast<char*>(data), size_t(size)), "xyz");
    }
}

// Builds one container without 'IPre' and one that gains and loses it; equal bytes show that
// sizes, counts and order are all restored.
TEST(AtomContainer, RemovalUndoesInsertion) {
    Container reference, c;
    MfAtom parent = 0, child = 0;
    ASSERT_EQ(mf_insert_child_atom(reference.h, 0, mfFourCC("PxFl"), 1, 0, 0, nullptr, &parent), kMfNoErr);
    ASSERT_EQ(mf_insert_child_atom(reference.h, parent, mfFourCC("Blur"), 1, 0, 1, "\1", nullptr), kMfNoErr);
    ASSERT_EQ(mf_insert_child_atom(c.h, 0, mfFourCC("PxFl"), 1, 0, 0, nullptr, &parent), kMfNoErr);
    ASSERT_EQ(mf_insert_child_atom(c.h, parent, mfFourCC("IPre"), 1, 0, 1, "\0", &child), kMfNoErr);
    ASSERT_EQ(mf_insert_child_atom(c.h, parent, mfFourCC("Blur"), 1, 0, 1, "\1", nullptr), kMfNoErr);
    // 'IPre' is stored ahead of 'Blur', so removing it shifts 'Blur' down 21 bytes. The parent's
    // offset lies before the gap and stays valid for the next removal.
    ASSERT_EQ(mf_remove_atom(c.h, child), kMfNoErr);
    EXPECT_EQ(c.bytes(), reference.bytes());
    // Removing the only child leaves an empty parent, then an empty container.
    Container empty;
    // The parent still holds 'Blur' here, so removing an atom takes everything under it along.
    ASSERT_EQ(mf_remove_atom(c.h, parent), kMfNoErr);
    EXPECT_EQ(c.bytes(), empty.bytes());
    EXPECT_EQ(mf_remove_atom(c.h, 0), kMfInvalidAtom);  // the root stays
}

TEST(AtomContainer, RefusesWhatTheLayoutForbids) {
    Container c;
    MfAtom leaf = 0;
    // An explicit ID need not be the next free one; 7 is chosen so that the fresh ID below differs
    // from a plain count.
    ASSERT_EQ(mf_insert_child_atom(c.h, 0, mfFourCC("PRes"), 7, 0, 2, "\0\4", &leaf), kMfNoErr);
    // Same (type, ID) twice under one parent; a child under a leaf with data.
    EXPECT_EQ(mf_insert_child_atom(c.h, 0, mfFourCC("PRes"), 7, 0, 0, nullptr, nullptr), kMfInvalidAtom);
    EXPECT_EQ(mf_insert_child_atom(c.h, leaf, mfFourCC("Blur"), 1, 0, 0, nullptr, nullptr), kMfInvalidAtom);
    // A negative size, and below it a size of 4 with no data pointer, are parameter errors rather
    // than atom errors. A null pointer is accepted only with size 0.
    EXPECT_EQ(mf_insert_child_atom(c.h, 0, mfFourCC("PRes"), 0, 0, -1, nullptr, nullptr), kMfParamErr);
    EXPECT_EQ(mf_insert_child_atom(c.h, 0, mfFourCC("PRes"), 0, 0, 4, nullptr, nullptr), kMfParamErr);
    // A fresh ID is one above the highest of the type.
    MfAtom fresh = 0;
    ASSERT_EQ(mf_insert_child_atom(c.h, 0, mfFourCC("PRes"), 0, 0, 0, nullptr, &fresh), kMfNoErr);
    int32_t id = 0;
    // The new atom was appended behind the one with ID 7, so it has index 2 while its ID is 7 + 1
    // = 8.
    EXPECT_EQ(mf_find_child_atom_by_index(c.h, 0, mfFourCC("PRes"), 2, &id), fresh);
    EXPECT_EQ(id, 8);
    // An empty leaf may become a parent.
    EXPECT_EQ(mf_insert_child_atom(c.h, fresh, mfFourCC("Blur"), 1, 0, 1, "\1", nullptr), kMfNoErr);
    EXPECT_EQ(mf_count_child_atoms(c.h, fresh, 0), 1);
    // A null container is reported as an invalid container, ahead of any complaint about the other
    // arguments.
    EXPECT_EQ(mf_insert_child_atom(nullptr, 0, mfFourCC("Blur"), 1, 0, 0, nullptr, nullptr), kMfInvalidAtomContainer);
}

// Twelve zero bytes with no root count as a valid empty container, so a lookup reports a missing
// atom. A shorter header, or another atom in the root's place, is malformed.
TEST(AtomContainer, BareHeaderIsEmptyAndGrowsARoot) {
    Container c(Bytes(12, 0));
    EXPECT_EQ(mf_count_child_atoms(c.h, 0, 0), 0);
    EXPECT_EQ(movieError(), kMfNoErr);
    EXPECT_EQ(mf_find_child_atom(c.h, 0, mfFourCC("PxFl"), 1, nullptr), 0);
    EXPECT_EQ(movieError(), kMfAtomNotFound);
    // The insertion has to write the root first: the result is the header, a root of 0x29 = 20 +
    // 21 bytes, and the child.
    ASSERT_EQ(mf_insert_child_atom(c.h, 0, mfFourCC("Prev"), 1, 0, 1, "\1", nullptr), kMfNoErr);
    EXPECT_EQ(c.bytes(), hex("000000000000000000000000 00000029 7365616E 00000001 0000 0001 00000000"
                             "00000015 50726576 00000001 0000 0000 00000000 01"));
}

// A container of `parents` nested parents (the root first) around one empty leaf.
std::string nested(int parents) {
    std::string out = "000000000000000000000000";
    for (int i = 0; i < parents; ++i) {
        char size[16];
        // A parent's size spans its own header, the parents below it and the 20-byte leaf. For
        // nested(2) the root gets 20 * 2 + 20 = 60 and the inner parent 40.
        std::snprintf(size, sizeof size, "%08X", 20 * (parents - i) + 20);
        out += std::string(size) + (i == 0 ? "7365616E" : "6E657374") + "00000001 0000 0001 00000000";
    }
    return out + "00000014 6C656166 00000001 0000 0000 00000000";
}

// Each malformed container gives a clear code from every operation, and no read outside it.
TEST(AtomContainer, MalformedContainersGiveAClearCode) {
    const std::string header = "000000000000000000000000";
    // The size is left out of root1 and leaf so that each case can put its own in front. Correct
    // ones would be 0x15 = 21 for the leaf and 0x29 = 20 + 21 for a root around it.
    const std::string root1 = "7365616E 00000001 0000 0001 00000000";    // 'sean', one child
    const std::string leaf = "50726576 00000001 0000 0000 00000000 01";  // 'Prev', 1 byte
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each case breaks one rule and keeps the rest plausible. The child past its parent claims 22
    // bytes where the root has room for 21, and a spare byte follows so that the handle itself is
    // long enough: only a check against the parent catches it.
    const Case cases[] = {
        {"empty handle", ""},
        {"short header", "0000000000"},
        {"no root", header + "00000014 66726565 00000001 0000 0000 00000000"},
        {"root past the end", header + "00000040" + root1 + "00000015" + leaf},
        {"root smaller than a header", header + "00000010" + root1},
        {"child past its parent", header + "00000029" + root1 + "00000016" + leaf + "00"},
        {"child smaller than a header", header + "00000029" + root1 + "00000008" + leaf},
        {"child count too large", header + "00000029 7365616E 00000001 0000 0002 00000000 00000015" + leaf},
        {"child count too small", header + "0000003E" + root1 + "00000015" + leaf + "00000015" + leaf},
        {"root holding data", header + "00000018 7365616E 00000001 0000 0000 00000000 01020304"},
        {"nesting one level too deep", nested(65)},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Container c(hex(tc.bytes));
        // Snapshot for the last check of the loop: a refused insertion or removal must leave the
        // bytes as they were.
        const Bytes before = c.bytes();
        EXPECT_EQ(mf_find_child_atom(c.h, 0, mfFourCC("Prev"), 1, nullptr), 0);
        EXPECT_EQ(movieError(), kMfInvalidAtomContainer);
        EXPECT_EQ(mf_find_child_atom_by_index(c.h, 0, mfFourCC("Prev"), 1, nullptr), 0);
        EXPECT_EQ(movieError(), kMfInvalidAtomContainer);
        EXPECT_EQ(mf_count_child_atoms(c.h, 0, 0), 0);
        EXPECT_EQ(movieError(), kMfInvalidAtomContainer);
        EXPECT_EQ(mf_get_next_child_atom_type(c.h, 0, 0), 0u);
        int32_t size = 0;
        void* data = nullptr;
        // Offset 32 is where the first child would start. The whole container is validated before
        // the offset is looked at, so the code names the container and not the atom.
        EXPECT_EQ(mf_get_atom_data_pointer(c.h, 32, &size, &data), kMfInvalidAtomContainer);
        EXPECT_EQ(mf_insert_child_atom(c.h, 0, mfFourCC("Blur"), 1, 0, 1, "\1", nullptr), kMfInvalidAtomContainer);
        EXPECT_EQ(mf_remove_atom(c.h, 32), kMfInvalidAtomContainer);
        EXPECT_EQ(c.bytes(), before);
    }
    // Nesting right at the limit is fine.
    Container ok(hex(nested(64)));
    // The limit counts parents, root included: 64 of them around a leaf pass, 65 are refused.
    EXPECT_EQ(mf_count_child_atoms(ok.h, 0, 0), 1);
    EXPECT_EQ(movieError(), kMfNoErr);
}

}  // namespace
