// The preview a flattened movie carries: the image of its disabled preview
// track (VR 2.0 panorama) or the picture in the 'cprl' atom at the end of its
// panorama sample (VR 1.0 panorama).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "movara/types.h"

namespace pxhost {

struct CarriedPreview {
    enum Kind { kNone, kTrack, kPicture } kind = kNone;
    MfTrack track = nullptr;       // kTrack: the preview track
    std::vector<uint8_t> picture;  // kPicture: the picture's bytes
    int width = 0;
    int height = 0;
    MfFourCC codecType = 0;  // of the preview image, 0 when unknown
};

// Finds the preview of movie; false when it carries none.
bool findCarriedPreview(MfMovie movie, CarriedPreview& preview);

}  // namespace pxhost

// pxflatten info FILE --preview-image OUT.png: writes the preview that the
// flattened movie moviePath carries as a PNG file (replacing pngPath only once
// it is complete). Prints its own messages; returns the exit status.
int writeCarriedPreview(const char* moviePath, const char* pngPath);
