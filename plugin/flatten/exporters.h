// The four exporters; each writes one streaming movie file and returns its result.
#pragma once

#include <cstdint>

#include "foundation/progress.h"
#include "movara/types.h"
#include "preview/preview_settings.h"

int16_t exportPanoramaV2(MfMovie movie, const FileSpec& outputFile, const PreviewRequest* previewRequest,
                         ProgressProc progressProc, int32_t refcon);
int16_t exportPanoramaV1(MfMovie movie, const FileSpec& outputFile, const PreviewRequest* previewRequest,
                         ProgressProc progressProc, int32_t refcon);
int16_t exportObjectV2(MfMovie movie, const FileSpec& outputFile, ProgressProc progressProc, int32_t refcon);
int16_t exportObjectV1(MfMovie movie, const FileSpec& outputFile, ProgressProc progressProc, int32_t refcon);
// A VR 2.0 movie of several nodes, laid out node by node from the default one.
int16_t exportTourV2(MfMovie movie, const FileSpec& outputFile, const PreviewRequest* previewRequest,
                     ProgressProc progressProc, int32_t refcon);
