// Source movies of a given VR kind for the settings dialog, which only asks
// the movie's kind: small ones, written by the authoring API into a fresh
// folder and opened from there.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "authoring/authoring.h"
#include "movara/framework.h"
#include "movara/host/movies.h"

namespace dialogtest {

struct MovieFixture {
    // kind 0: no movie.
    explicit MovieFixture(MfFourCC kind) {
        if (kind != 0) make(kind);
    }
    void make(MfFourCC kind) {
        char pattern[] = "/tmp/px-dialog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = folder + "/source.mov";
        authoring::VrMovieOptions options;
        options.kind = kind;
        options.columns = 2;
        options.rows = 1;
        options.viewWidth = 16;
        options.viewHeight = 16;
        options.panoramaWidth = kind == mfFourCC("vrp2") ? 64 : 32;
        options.panoramaHeight = kind == mfFourCC("vrp2") ? 32 : 64;
        options.tilesAcross = kind == mfFourCC("vrp2") ? 2 : 1;
        options.tilesDown = kind == mfFourCC("vrp2") ? 1 : 2;
        const authoring::Status written = authoring::writeVrMovie(path, options);
        ASSERT_TRUE(written.ok()) << written.message;
        ASSERT_EQ(movara::openMovieFile(path, &movie), 0);
    }

    ~MovieFixture() {
        if (movie != nullptr) movara::ops::mf_dispose_movie(movie);
        if (!path.empty()) ::unlink(path.c_str());
        if (!folder.empty()) ::rmdir(folder.c_str());
    }
    std::string folder, path;
    MfMovie movie = nullptr;
};

}  // namespace dialogtest
