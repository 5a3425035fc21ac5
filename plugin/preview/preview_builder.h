// Builds the low-resolution preview of a panorama.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/progress.h"
#include "movara/types.h"
#include "preview/preview_settings.h"

class SampleObject;
class TrackObject;

// The preview rectangle for a panorama of fullWidth x fullHeight (as the
// record states it) in tilesAcross x tilesDown tiles: false when the request's
// numbers make no preview (a divisor or tile count of 0). Throws -34 past the
// preview size limit, and -2010 (reason emptyPreview, detail the stated size)
// when the stated size leaves no pixel for it.
bool previewSizeFor(const PreviewRequest& request, int32_t fullWidth, int32_t fullHeight, int16_t tilesAcross,
                    int16_t tilesDown, MfRect& previewRect);
// Each builder reports to `progress`, when it is not empty, the share of
// the preview done: after each few tiles drawn (the tiles are then drawn in
// as many pieces), before the blur and before the compression.

// VR 2.0: a new sample holding the compressed preview and its image
// description, or null; previewWidth/Height get its size.
std::unique_ptr<SampleObject> buildPanoramaPreviewV2(const PreviewRequest& request, TrackObject& imageTrack,
                                                     int32_t fullWidth, int32_t fullHeight, int16_t tilesAcross,
                                                     int16_t tilesDown, int32_t& previewWidth, int32_t& previewHeight,
                                                     const StepProgress& progress = {});
// One node of a tour: the same from the tiles that start at track time
// startTime; the sample lasts `duration` (the image media's units).
std::unique_ptr<SampleObject> buildNodePreviewV2(const PreviewRequest& request, TrackObject& imageTrack,
                                                 int32_t startTime, int32_t duration, int32_t fullWidth,
                                                 int32_t fullHeight, int16_t tilesAcross, int16_t tilesDown,
                                                 int32_t& previewWidth, int32_t& previewHeight,
                                                 const StepProgress& progress = {});
// VR 1.0: appends the preview as a 'cprl' picture atom to the panorama sample data.
void buildPanoramaPreviewV1(const PreviewRequest& request, TrackObject& sceneTrack, MfHandle panoramaDescription,
                            MfHandle panoramaSampleData, const StepProgress& progress = {});
