// A framework handle the host owns: made empty, disposed at the end of its scope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "movara/framework.h"

namespace pxhost {

struct OwnedHandle {
    MfHandle handle = movara::ops::mf_new_handle(0);

    OwnedHandle() = default;
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() {
        if (handle != nullptr) movara::ops::mf_dispose_handle(handle);
    }
    size_t size() const {
        const int32_t n = handle == nullptr ? 0 : movara::ops::mf_get_handle_size(handle);
        return n > 0 ? size_t(n) : 0;
    }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(*handle); }
    std::vector<uint8_t> bytes() const {
        if (size() == 0) return {};
        return std::vector<uint8_t>(data(), data() + size());
    }
};

}  // namespace pxhost
