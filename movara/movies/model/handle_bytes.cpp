/*
 * Copies bytes between memory handles and byte vectors; setHandleBytes relies on resizeHandle to
 * check the handle and size before it writes.
 */
#include "movies/model/handle_bytes.h"

#include <climits>
#include <cstring>

#include "memory/handles.h"
#include "movara/framework.h"

namespace movara::movies {

bool handleBytes(MfHandle h, Bytes& out) {
    if (!memory::isHandle(h)) return false;
    // A negative size yields an empty result.
    int32_t n = ops::mf_get_handle_size(h);
    out.assign(reinterpret_cast<const uint8_t*>(*h), reinterpret_cast<const uint8_t*>(*h) + std::max(0, n));
    return true;
}

MfResult setHandleBytes(MfHandle h, const void* data, size_t size) {
    if (MfResult err = resizeHandle(h, size)) return err;
    // The handle is dereferenced only after resizing, which may move its block.
    if (size) std::memcpy(*h, data, size);
    return kMfNoErr;
}

MfResult resizeHandle(MfHandle h, size_t size) {
    if (!memory::isHandle(h)) return kMfNilHandle;
    // Handle sizes are signed 32-bit.
    if (size > size_t(INT32_MAX)) return kMfMemFull;
    ops::mf_set_handle_size(h, int32_t(size));
    return ops::mf_memory_error();
}

MfHandle newHandleWith(const Bytes& bytes) { return memory::newHandleFromBytes(bytes.data(), int32_t(bytes.size())); }

}  // namespace movara::movies
