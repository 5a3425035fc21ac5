// A movie file opened through the framework for the host, disposed with it.
#pragma once

#include <cstdint>
#include <string>

#include "movara/types.h"

namespace pxhost {

class HostMovie {
public:
    HostMovie() = default;
    ~HostMovie();
    HostMovie(const HostMovie&) = delete;
    HostMovie& operator=(const HostMovie&) = delete;
    MfMovie movie() const { return movie_; }
    void reset(MfMovie movie);

private:
    MfMovie movie_ = nullptr;
};

// Opens path for reading; 0 or the framework's result code, with a sentence
// on what is wrong with a malformed file in *detail.
int32_t openHostMovie(const std::string& path, HostMovie& movie, std::string* detail = nullptr);

}  // namespace pxhost
