// gzip compression of a small response body (the viewer's scripts and page),
// so that a slow link carries a fraction of their bytes.
#pragma once

#include <string>

namespace pxhost {

// The gzip member holding `in`; false when compression fails.
bool gzipCompress(const std::string& in, std::string& out);

// Whether an Accept-Encoding value takes gzip (a "gzip;q=0" refuses it).
bool acceptsGzip(const std::string& acceptEncoding);

}  // namespace pxhost
