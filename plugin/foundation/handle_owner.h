// Disposes a framework handle when it goes out of scope.
#pragma once

#include "movara/types.h"
#include "platform/framework.h"

class HandleOwner {
public:
    explicit HandleOwner(MfHandle handle) : handle_(handle) {}
    ~HandleOwner() {
        if (handle_ != nullptr) mf_dispose_handle(handle_);
    }
    HandleOwner(const HandleOwner&) = delete;
    HandleOwner& operator=(const HandleOwner&) = delete;

private:
    MfHandle handle_;
};
