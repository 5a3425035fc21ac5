/*
 * Small helpers shared by the movie model: the last result per thread, time scale conversion and
 * default media information headers.
 */
#include "movies/model/model.h"

#include "movies/file_io/data_files.h"

MfMovieRecord::~MfMovieRecord() { movara::movies::closeDataFiles(*this); }

namespace movara::movies {
namespace {
// The result of this thread's last movie operation: each thread sees its own.
thread_local MfResult gMovieError = kMfNoErr;
}  // namespace

void setError(MfResult code) { gMovieError = code; }
MfResult lastError() { return gMovieError; }

int64_t saturate64(__int128 value) {
    if (value > INT64_MAX) return INT64_MAX;
    if (value < INT64_MIN) return INT64_MIN;
    return int64_t(value);
}

int64_t rescale(int64_t value, int64_t from, int64_t to) {
    // A source scale of zero or less gives the value back unchanged, so the division below has a
    // positive divisor.
    if (from == to || from <= 0) return value;
    // The 128-bit product cannot overflow. Half the divisor is added to the magnitude, so ties
    // round away from zero: 5 from scale 600 to 300 gives (1500 + 300) / 600 = 3, and -5 gives -3.
    __int128 v = __int128(value) * to;
    __int128 half = from / 2;
    return saturate64(v >= 0 ? (v + half) / from : -((-v + half) / from));
}

Bytes defaultInfoHeader(MfFourCC mediaType) {
    static const Bytes vmhd = {0, 0, 0, 0x14, 'v', 'm', 'h', 'd', 0, 0, 0, 1, 0, 0x40, 0x80, 0, 0x80, 0, 0x80, 0};
    static const Bytes smhd = {0, 0, 0, 0x10, 's', 'm', 'h', 'd', 0, 0, 0, 0, 0, 0, 0, 0};
    static const Bytes gmhd = {0, 0, 0, 0x20, 'g', 'm',  'h',  'd', 0,    0, 0,    0x18, 'g', 'm', 'i', 'n',
                               0, 0, 0, 0,    0,   0x40, 0x80, 0,   0x80, 0, 0x80, 0,    0,   0,   0,   0};
    if (mediaType == mfFourCC("vide")) return vmhd;
    if (mediaType == mfFourCC("soun")) return smhd;
    return gmhd;
}

}  // namespace movara::movies
