// Owners that release what they hold when they go out of scope: a file
// descriptor, or a handle of the memory area. Move-only; release() gives the
// value up without closing it.
#pragma once

#include <unistd.h>

#include <utility>

#include "movara/framework.h"

namespace movara::base {

template <typename Traits>
class Guard {
public:
    using Value = typename Traits::Value;

    Guard() = default;
    explicit Guard(Value value) : value_(value) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard(Guard&& other) noexcept : value_(other.release()) {}
    Guard& operator=(Guard&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~Guard() { reset(); }

    Value get() const { return value_; }
    explicit operator bool() const { return value_ != Traits::empty(); }
    // Releases what is held and holds value instead.
    void reset(Value value = Traits::empty()) {
        if (value_ != Traits::empty()) Traits::release(value_);
        value_ = value;
    }
    Value release() { return std::exchange(value_, Traits::empty()); }

private:
    Value value_ = Traits::empty();
};

struct DescriptorTraits {
    using Value = int;
    static constexpr int empty() { return -1; }
    static void release(int fd) { ::close(fd); }
};

struct MemoryHandleTraits {
    using Value = MfHandle;
    static constexpr MfHandle empty() { return nullptr; }
    static void release(MfHandle h) { ops::mf_dispose_handle(h); }
};

// An open file descriptor, closed at the end of its scope.
using FileDescriptor = Guard<DescriptorTraits>;
// A handle of the memory area, disposed of at the end of its scope.
using HandleGuard = Guard<MemoryHandleTraits>;

}  // namespace movara::base
