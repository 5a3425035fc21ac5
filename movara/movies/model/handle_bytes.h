// Moving bytes between handles and the model.
#pragma once

#include "movies/model/model.h"

namespace movara::movies {
// The bytes of a handle; false when h is not a live handle.
bool handleBytes(MfHandle h, Bytes& out);
// Resizes h to size bytes and copies data into it; the memory result.
MfResult setHandleBytes(MfHandle h, const void* data, size_t size);
// Sets the handle's size, keeping its leading bytes.
MfResult resizeHandle(MfHandle h, size_t size);
// A handle holding a copy of the bytes, or null.
MfHandle newHandleWith(const Bytes& bytes);
}  // namespace movara::movies
