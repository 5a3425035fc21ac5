// Asks the user for the image file whose picture becomes the preview.
#pragma once

#include "movara/types.h"

// True when the user chose a file (then fileSpec holds it).
bool choosePreviewFile(FileSpec& fileSpec);
// True to hide the file: shown only when an image importer can read it.
uint8_t previewFileFilter(const MfCatalogInfo* catalogRecord);
