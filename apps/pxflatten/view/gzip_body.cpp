/*
 * Compresses a whole body in memory in one pass, and decides from a client's Accept-Encoding value
 * whether that body may be sent.
 */
#include "view/gzip_body.h"

#include <zlib.h>

#include <cctype>
#include <cstdlib>

namespace pxhost {

bool gzipCompress(const std::string& in, std::string& out) {
    z_stream z{};
    // 15 window bits plus 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // Room for the worst case lets a single Z_FINISH call complete, so a result other than
    // Z_STREAM_END is a failure.
    out.resize(deflateBound(&z, uLong(in.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return result == Z_STREAM_END;
}

bool acceptsGzip(const std::string& acceptEncoding) {
    std::string v;
    for (char c : acceptEncoding)
        if (!std::isspace(static_cast<unsigned char>(c))) v += char(std::tolower(static_cast<unsigned char>(c)));
    // Spaces are gone and letters lowered by now: "Deflate, GZIP;q=0.5" yields "deflate", then
    // "gzip;q=0.5", whose weight 0.5 accepts.
    for (size_t at = 0; at <= v.size();) {
        const size_t end = std::min(v.find(',', at), v.size());
        const std::string item = v.substr(at, end - at);
        const std::string coding = item.substr(0, item.find(';'));
        if (coding == "gzip" || coding == "*") {
            const size_t q = item.find(";q=");
            return q == std::string::npos || std::strtod(item.c_str() + q + 3, nullptr) > 0;
        }
        at = end + 1;
    }
    return false;
}

}  // namespace pxhost
