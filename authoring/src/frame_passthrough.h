// JPEG frames that can go into a movie as they are: the framework's JPEG codec
// decodes them unchanged, so re-encoding would only lose quality and time.
#pragma once

#include <string>

#include "authoring/authoring.h"

namespace authoring {

struct PlainJpeg {
    int32_t width = 0, height = 0;
    bool grey = false;  // one component; else three (YCbCr)
};

// True when `data` is a JPEG in a plain form: sequential Huffman coding
// (baseline or extended), 8-bit samples, one grey or three YCbCr components,
// dense enough for the framework's decoder to accept it; *info gets its size.
bool isPlainJpeg(const Bytes& data, PlainJpeg* info);

// Reads the file whole into `data`; false (data cleared) when it cannot be read.
bool readWholeFile(const std::string& path, Bytes& data);

}  // namespace authoring
