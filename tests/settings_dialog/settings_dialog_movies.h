// Small source movies of a given VR kind for the settings dialog, which only
// asks the movie's kind.
#pragma once

#include <gtest/gtest.h>

#include "movara/framework.h"

namespace dialogtest {

// kind 0: no movie. VR 1.0 kinds are told by the controller type in the
// movie's user data ('ctyp').
struct MovieFixture {
    explicit MovieFixture(MfFourCC kind) {
        if (kind == 0) return;
        movie = movara::ops::mf_new_movie(0);
        ASSERT_NE(movie, nullptr);
        const MfFourCC controller = kind == mfFourCC("vro1") ? mfFourCC("stna") : mfFourCC("stpn");
        const uint8_t bytes[4] = {uint8_t(controller >> 24), uint8_t(controller >> 16), uint8_t(controller >> 8),
                                  uint8_t(controller)};
        ASSERT_EQ(movara::ops::mf_add_user_data_item(movara::ops::mf_get_movie_user_data(movie), bytes, 4,
                                                     mfFourCC("ctyp")),
                  0);
    }
    ~MovieFixture() {
        if (movie != nullptr) movara::ops::mf_dispose_movie(movie);
    }
    MfMovie movie = nullptr;
};

}  // namespace dialogtest
