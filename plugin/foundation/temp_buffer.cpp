/*
 * Pairs one allocation with its release; an optional buffer may hold null.
 */
#include "foundation/temp_buffer.h"

#include "foundation/fail.h"
#include "platform/framework.h"

TempBuffer::TempBuffer(int32_t size, bool required) : block(mf_new_pointer(size)) {
    if (required && block == nullptr) {
        MfResult code = mf_memory_error();
        // A null block without an error code still throws, as kMfMemFull.
        fail(code != 0 ? code : int16_t(kMfMemFull));
    }
}

TempBuffer::~TempBuffer() {
    if (block) mf_dispose_pointer(block);
}
