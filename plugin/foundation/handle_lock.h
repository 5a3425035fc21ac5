// Scope guard: locks a handle and restores its earlier state on every path.
#pragma once

#include <cstdint>

#include "movara/types.h"

class HandleLock {
public:
    explicit HandleLock(MfHandle handle);  // throws the memory error when the state cannot be read
    ~HandleLock();
    HandleLock(const HandleLock&) = delete;
    HandleLock& operator=(const HandleLock&) = delete;

private:
    MfHandle handle;
    uint8_t state;
};
