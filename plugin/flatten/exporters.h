// The four exporters; each writes one streaming movie file and returns its result.
#pragma once

#include <cstdint>

#include "foundation/progress.h"
#include "movara/status.h"
#include "movara/types.h"
#include "preview/preview_settings.h"

class KeptListings;

// tileOrder: where the hot-spot tiles go (panovex::TileOrder). kept: the
// listings an export check kept, taken where they still stand, or null.
int16_t exportPanoramaV2(MfMovie movie, const FileSpec& outputFile, const PreviewRequest* previewRequest,
                         uint8_t tileOrder, ProgressProc progressProc, int32_t refcon, KeptListings* kept = nullptr);
int16_t exportPanoramaV1(MfMovie movie, const FileSpec& outputFile, const PreviewRequest* previewRequest,
                         uint8_t tileOrder, ProgressProc progressProc, int32_t refcon, KeptListings* kept = nullptr);
int16_t exportObjectV2(MfMovie movie, const FileSpec& outputFile, ProgressProc progressProc, int32_t refcon,
                       KeptListings* kept = nullptr);
int16_t exportObjectV1(MfMovie movie, const FileSpec& outputFile, ProgressProc progressProc, int32_t refcon,
                       KeptListings* kept = nullptr);
// A VR 2.0 movie of several nodes, laid out node by node from the default one.
int16_t exportTourV2(MfMovie movie, const FileSpec& outputFile, const PreviewRequest* previewRequest, uint8_t tileOrder,
                     ProgressProc progressProc, int32_t refcon, KeptListings* kept = nullptr);

// The same exporters' checks, writing nothing: the code the export would fail
// with in its preparation and the reason it names (ok when none). kept,
// when not null, is emptied, then receives the listings of a check that passed.
movara::Status checkPanoramaV2(MfMovie movie, const PreviewRequest* previewRequest, KeptListings* kept = nullptr);
movara::Status checkPanoramaV1(MfMovie movie, const PreviewRequest* previewRequest, KeptListings* kept = nullptr);
movara::Status checkObjectV2(MfMovie movie, KeptListings* kept = nullptr);
movara::Status checkObjectV1(MfMovie movie, KeptListings* kept = nullptr);
