/*
 * Finds the atom with id 1 under a container's root and checks its length before reading its
 * bytes. Both entry points share one lookup, which answers null for a missing atom and throws
 * other failures. One copies a record and throws when the atom is missing or short; the other
 * reports those two cases as a status.
 */
#include "flatten/vr_atoms.h"

#include <cstring>

#include "foundation/fail.h"
#include "foundation/handle_lock.h"
#include "movie/vr_records.h"
#include "platform/framework.h"

namespace {

using Entry = panovex::record::TrackReferenceEntry;

// The data of the root's atom (type, id 1); null when the atom is missing.
const void* rootAtomData(MfAtomContainer container, MfFourCC type, int32_t& size) {
    MfAtom atom = mf_find_child_atom(container, 0, type, 1, nullptr);
    const int16_t err = mf_movie_error();
    // The lookup's error must be read before another framework call can replace it. A zero atom
    // without an error also counts as missing.
    if (err == kMfAtomNotFound || (err == 0 && atom == 0)) return nullptr;
    failIf(err);
    void* data = nullptr;
    size = 0;
    failIf(mf_get_atom_data_pointer(container, atom, &size, &data));
    return data;
}

}  // namespace

void copyRootAtomData(MfAtomContainer container, MfFourCC type, void* record, int32_t size, int32_t missingReason,
                      int32_t shortReason) {
    int32_t available = 0;
    const void* data = rootAtomData(container, type, available);
    if (data == nullptr) failBecause(kMfInvalidMovie, missingReason, 0);
    if (available < size) failBecause(kMfInvalidMovie, shortReason, available);
    std::memcpy(record, data, size_t(size));
}

VrTrackReference readRootTrackReference(MfAtomContainer container, MfFourCC type, EntryStatus& status) {
    // Keeps the block from moving while bytes still points into it.
    HandleLock lock(container);
    int32_t available = 0;
    const void* data = rootAtomData(container, type, available);
    // Data of 9 bytes are too short for the 10-byte entry; longer data pass and the excess is
    // ignored.
    status = data == nullptr ? EntryStatus::missing
                             : (available < Entry::kSize ? EntryStatus::tooShort : EntryStatus::found);
    if (status != EntryStatus::found) return {0, 0};
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return {panovex::fieldFourCC(bytes, Entry::referenceType),
            int32_t(panovex::fieldU32(bytes, Entry::referenceIndex))};
}
