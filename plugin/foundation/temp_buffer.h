// Scope guard owning a fixed memory block.
#pragma once

#include <cstdint>

class TempBuffer {
public:
    // A required buffer that cannot be allocated throws the memory error, or -108.
    TempBuffer(int32_t size, bool required);
    ~TempBuffer();
    TempBuffer(const TempBuffer&) = delete;
    TempBuffer& operator=(const TempBuffer&) = delete;

    void* data() const { return block; }

private:
    void* block;
};
