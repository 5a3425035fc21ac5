// The one way a failure travels between the framework, the plug-in and the
// authoring library: the result code a caller sees, why (a reason code of the
// part that failed, with one number of detail) and what was found wrong in
// words where the part has them. Inside a part a Status is thrown; at a seam
// it is returned, and only a host turns it into a sentence for a person.
//
// Header-only: the plug-in uses it without linking the framework.
#pragma once

#include <cstdint>
#include <string>

#include "movara/types.h"

namespace movara {

struct Status {
    MfResult code = 0;    // 0: success
    std::string message;  // what was wrong ("truncated 'stsz'"); may be empty
    int32_t reason = 0;   // why, in the failing part's reason codes; 0: not said
    int32_t detail = 0;   // one number the reason names (a track ID, a size)

    bool ok() const { return code == 0; }
};

// A failure with a reason and its detail, and no words.
inline Status failure(MfResult code, int32_t reason = 0, int32_t detail = 0) {
    return Status{code, {}, reason, detail};
}

}  // namespace movara
