// 'cmov': a 'dcom' naming the method ('zlib') and a 'cmvd' holding the
// inflated size and the zlib stream of a whole 'moov' atom.
#include <zlib.h>

#include "movies/atom_io/atom_io.h"
#include "movies/model/limits.h"

namespace movara::movies {
namespace {
// zlib cannot expand data more than about 1032 to 1; above that the declared
// size is not believed.
constexpr uint64_t kMaxZlibRatio = 1032;
}  // namespace

Bytes inflateCompressedMovie(Reader in) {
    AtomIterator it(in);
    AtomView atom;
    MfFourCC method = 0;
    Reader data;
    bool haveData = false;
    while (it.next(atom)) {
        Reader p = atom.payload();
        if (atom.type == mfFourCC("dcom")) method = p.u32("'dcom'");
        if (atom.type == mfFourCC("cmvd")) {
            data = p;
            haveData = true;
        }
    }
    if (method != mfFourCC("zlib")) fail("compressed movie resource of unknown method " + quotedFourCC(method));
    if (!haveData) fail("compressed movie resource without 'cmvd'");
    uint64_t declared = data.u32("'cmvd'");
    const size_t packed = data.remaining();
    if (declared > kMaxInflatedMovieResource)
        fail("compressed movie resource inflates to " + std::to_string(declared) + " bytes, past the limit of " +
                 std::to_string(kMaxInflatedMovieResource),
             kMfLimitExceeded);
    if (declared < 8 || declared > packed * kMaxZlibRatio + 64) fail("compressed movie resource of implausible size");
    Bytes out(static_cast<size_t>(declared));
    z_stream z{};
    if (inflateInit(&z) != Z_OK) fail("cannot inflate the movie resource", kMfMemFull);
    z.next_in = const_cast<Bytef*>(data.cursor());
    z.avail_in = uInt(packed);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int rc = inflate(&z, Z_FINISH);
    size_t produced = out.size() - z.avail_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END) fail("compressed movie resource does not inflate to its declared size");
    out.resize(produced);
    return out;
}

}  // namespace movara::movies
