// Host API: authoring movie files, and VR movies of every kind, by level:
//   status.h         byte strings and the Status every call returns
//   records.h        the VR records and containers, byte for byte
//   movie_spec.h     a movie track by track, and writeMovie
//   images.h         photographs, masks, the test pattern and tile compression
//   vr_movies.h      a VR movie by kind: buildVrMovie, writeVrMovie
//   panorama_plan.h  panoramas from photographs: XMP and the plan
// This header includes them all and the framework's operations. A static
// library: all calls run on the caller's thread, and nothing here keeps state
// between calls.
#pragma once

#include "authoring/images.h"
#include "authoring/movie_spec.h"
#include "authoring/panorama_plan.h"
#include "authoring/records.h"
#include "authoring/status.h"
#include "authoring/vr_movies.h"
#include "movara/framework.h"
