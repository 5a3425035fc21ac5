// Fuzzes the atom container operations with arbitrary container bytes: every
// lookup, data access, insertion and removal must stay inside the handle.
#include <cstdint>
#include <cstring>

#include "movara/framework.h"

using namespace movara::ops;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    MfAtomContainer c = mf_new_handle(int32_t(size));
    if (c == nullptr) return 0;
    if (size) std::memcpy(*c, data, size);

    // Walk the tree through the operations: each child of each reached parent.
    MfAtom stack[32] = {0};
    int depth = 1;
    int visits = 0;
    while (depth > 0 && visits < 4096) {
        MfAtom parent = stack[--depth];
        int16_t n = mf_count_child_atoms(c, parent, 0);
        for (int16_t i = 1; i <= n && visits < 4096; ++i, ++visits) {
            int32_t id = 0;
            MfAtom a = mf_find_child_atom_by_index(c, parent, 0, i, &id);
            if (a == 0) continue;
            int32_t dataSize = 0;
            void* p = nullptr;
            if (mf_get_atom_data_pointer(c, a, &dataSize, &p) == 0 && dataSize > 0) {
                volatile uint8_t sink = static_cast<uint8_t*>(p)[dataSize - 1];
                (void)sink;
            } else if (depth < 32) {
                stack[depth++] = a;
            }
            const uint8_t* h = reinterpret_cast<const uint8_t*>(*c) + a;
            MfFourCC type = (MfFourCC(h[4]) << 24) | (MfFourCC(h[5]) << 16) | (MfFourCC(h[6]) << 8) | h[7];
            int16_t index = 0;
            mf_find_child_atom(c, parent, type, id, &index);
        }
        for (MfFourCC t = mf_get_next_child_atom_type(c, parent, 0); t && visits < 4096; ++visits)
            t = mf_get_next_child_atom_type(c, parent, t);
    }

    // Edits driven by the first bytes: insert at an index, then remove what was found.
    int16_t index = size > 0 ? int16_t(data[0] % 4) : 0;
    MfAtom added = 0;
    mf_insert_child_atom(c, 0, 0x74657374, 0, index, int32_t(size % 7), data, &added);
    MfAtom first = mf_find_child_atom_by_index(c, 0, 0, 1, nullptr);
    if (first) mf_remove_atom(c, first);
    if (size >= 4) {
        MfAtom arbitrary = MfAtom((data[size - 1] << 8) | data[size - 2]);
        mf_remove_atom(c, arbitrary);
        int32_t s = 0;
        void* p = nullptr;
        mf_get_atom_data_pointer(c, arbitrary, &s, &p);
    }
    mf_dispose_atom_container(c);
    return 0;
}
