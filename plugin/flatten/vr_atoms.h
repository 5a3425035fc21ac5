// Reading VR records out of a node sample's atom container, bounded by the
// atom's data.
#pragma once

#include <cstdint>

#include "movara/types.h"

// Copies the first `size` bytes of the data of the root's atom (type, id 1)
// into record. A lookup failure throws the framework's code; a missing atom,
// or one whose data are shorter than size, throws -2010 with missingReason or
// shortReason (detail: the bytes there are) noted.
void copyRootAtomData(MfAtomContainer container, MfFourCC type, void* record, int32_t size, int32_t missingReason,
                      int32_t shortReason);

// A 10-byte track-reference entry read in place: type at 0, index at 6.
struct VrTrackReference {
    MfFourCC refType;
    int32_t index;
};
enum class EntryStatus { found, missing, tooShort };
// Reads the entry of the root's atom (type, id 1) with the container locked.
// A lookup failure throws the framework's code.
VrTrackReference readRootTrackReference(MfAtomContainer container, MfFourCC type, EntryStatus& status);
