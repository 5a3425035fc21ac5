/*
 * Assembles a small movie as raw bytes, steered by the knobs of HandMovie. moov() builds the movie
 * resource from the inner atoms outwards, and file() sets it beside the sample data and works out
 * where the samples start. With the movie first, each needs the other: the offset depends on the
 * resource's length, and the resource stores the offset. file() therefore measures moov(0) and
 * then builds again with the real offset, which works because the offset's value does not change
 * the length. Corruptions enter as whole replacement atoms in moov() or as a cut at the end of
 * file().
 */
#include "hand_movie.h"

#include <algorithm>
#include <cstring>

#include "movara/alias.h"

namespace movies_test {
namespace {

// Movie files are big-endian, so the high byte goes first.
Bytes u16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
Bytes u64(uint64_t v) { return concat({u32(uint32_t(v >> 32)), u32(uint32_t(v))}); }
Bytes zeros(size_t n) { return Bytes(n, 0); }
// Leaves out the closing zero; a caller that wants one adds it.
Bytes str(const char* s) { return Bytes(s, s + strlen(s)); }
// A 3 by 3 matrix, row by row. The first two columns are 16.16 fixed point, where 1.0 is 0x10000;
// the last is 2.30, where 1.0 is 0x40000000.
Bytes identity() {
    return concat({u32(0x10000), u32(0), u32(0), u32(0), u32(0x10000), u32(0), u32(0), u32(0), u32(0x40000000)});
}
// Creation and modification time: 16 bytes in version 1, otherwise 8.
Bytes times(uint8_t version, uint32_t tail) {
    return version == 1 ? concat({u64(1), u64(2)}) : concat({u32(1), u32(2)});
}

// A zlib stream of stored (uncompressed) deflate blocks.
Bytes zlibStored(const Bytes& data) {
    // The two header bytes, read as one big-endian number, must divide by 31: 0x7801 = 30721 = 31
    // * 991.
    Bytes out = {0x78, 0x01};
    size_t pos = 0;
    // The body runs at least once, so empty data still gets the final block a stream needs.
    do {
        // A stored block's length has 16 bits. 70000 bytes become blocks of 65535 and 4465, with
        // the second marked last.
        size_t n = std::min<size_t>(65535, data.size() - pos);
        bool last = pos + n == data.size();
        out.push_back(last ? 1 : 0);
        // Unlike the rest of the file, deflate lengths are little-endian; the complement that
        // follows lets a decoder check them.
        out.push_back(uint8_t(n));
        out.push_back(uint8_t(n >> 8));
        out.push_back(uint8_t(~n));
        out.push_back(uint8_t(~n >> 8));
        out.insert(out.end(), data.begin() + long(pos), data.begin() + long(pos + n));
        pos += n;
    } while (pos < data.size());
    // Adler-32 of the unpacked data. For the single byte 'A' (65), a and b both end at 66, giving
    // 0x00420042, stored high byte first.
    uint32_t a = 1, b = 0;
    for (uint8_t c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    Bytes adler = u32((b << 16) | a);
    out.insert(out.end(), adler.begin(), adler.end());
    return out;
}

}  // namespace

// The order matters: moov() picks these by index to place each at its level, so a new one belongs
// at the end.
std::vector<Bytes> HandMovie::extraAtoms() {
    return {atom("mxtr", str("movie-level")),           atom("txtr", str("track-level")),
            atom("dxtr", str("media-level")),           atom("ixtr", str("minf-level")),
            fullAtom("sdtp", 0, 0, {0x10, 0x20, 0x30}), atom("tapt", str("aperture"))};
}

Bytes HandMovie::moov(uint64_t chunkOffset) const {
    const auto extra = extraAtoms();
    const uint32_t duration = 40;  // media units, and movie units at equal scales
    Bytes mvhdPayload =
        concat({times(mvhdVersion, 0), u32(movieScale), mvhdVersion == 1 ? u64(duration) : u32(duration), u32(0x10000),
                u16(0x100), zeros(10), identity(), zeros(24), u32(2)});
    // A replacement stands for the whole atom, header included, and goes in as given, which is how
    // wrong sizes get through.
    Bytes mvhdAtom = mvhd ? *mvhd : fullAtom("mvhd", mvhdVersion, 0, mvhdPayload);
    Bytes tkhdPayload = concat({times(tkhdVersion, 0), u32(1), u32(0), tkhdVersion == 1 ? u64(duration) : u32(duration),
                                zeros(8), u16(0), u16(0), u16(0), u16(0), identity(), u32(8 << 16), u32(8 << 16)});
    Bytes tkhdAtom = tkhd ? *tkhd : fullAtom("tkhd", tkhdVersion, 0xF, tkhdPayload);
    // One edit: 40 units from media time 0 at rate 1.0. Version 1 widens the duration and the
    // media time, but not the rate.
    Bytes elst = elstVersion == 1 ? fullAtom("elst", 1, 0, concat({u32(1), u64(duration), u64(0), u32(0x10000)}))
                                  : fullAtom("elst", 0, 0, concat({u32(1), u32(duration), u32(0), u32(0x10000)}));
    Bytes mdhdPayload = concat({times(mdhdVersion, 0), u32(mediaScale),
                                mdhdVersion == 1 ? u64(duration) : u32(duration), u16(0x55C4), u16(0)});
    Bytes name = handlerStyle == 0 ? concat({{11}, str("Video Media")}) : concat({str("VideoHandler"), {0}});
    Bytes mhlr =
        fullAtom("hdlr", 0, 0, concat({handlerStyle == 2 ? u32(0) : str("mhlr"), str("vide"), zeros(12), name}));
    Bytes dhlr = fullAtom("hdlr", 0, 0, concat({str("dhlr"), str("alis"), zeros(12), {0}}));
    // Flag 1 marks the media as lying in this same file, so those entries carry no data. The alias
    // entry clears it and carries the record.
    Bytes entry = dataRef == 0   ? fullAtom("alis", 0, 1, {})
                  : dataRef == 1 ? fullAtom("url ", 0, 1, {})
                                 : fullAtom("alis", 0, 0, movara::makeAliasRecord(aliasPath));
    Bytes drefAtom = dref ? *dref : fullAtom("dref", 0, 0, concat({u32(1), entry}));
    Bytes desc = imageDescription("raw ", 2, 2, 8);
    // Bytes 14 and 15 of a sample description hold its data reference index, counted from 1; this
    // points it at the single 'dref' entry.
    putU16(desc, 14, 1);
    // The default tables must agree with sampleData(): 2 * 10 + 1 * 20 = 40 units, one chunk of
    // three samples, and sizes 4 + 6 + 2 = 12 bytes.
    Bytes stbl =
        atom("stbl", concat({
                         stsd ? *stsd : fullAtom("stsd", 0, 0, concat({u32(1), desc})),
                         stts ? *stts : fullAtom("stts", 0, 0, concat({u32(2), u32(2), u32(10), u32(1), u32(20)})),
                         stsc ? *stsc : fullAtom("stsc", 0, 0, concat({u32(1), u32(1), u32(3), u32(1)})),
                         stsz ? *stsz : fullAtom("stsz", 0, 0, concat({u32(0), u32(3), u32(4), u32(6), u32(2)})),
                         chunkOffsets ? *chunkOffsets
                                      : (co64 ? fullAtom("co64", 0, 0, concat({u32(1), u64(chunkOffset)}))
                                              : fullAtom("stco", 0, 0, concat({u32(1), u32(uint32_t(chunkOffset))}))),
                         extras ? extra[4] : Bytes{},
                     }));
    Bytes minf = atom("minf", concat({atom("vmhd", {0, 0, 0, 1, 0, 0x40, 0x80, 0, 0x80, 0, 0x80, 0}),
                                      handlerStyle == 2 ? Bytes{} : dhlr, extras ? extra[3] : Bytes{},
                                      atom("dinf", drefAtom), stbl}));
    Bytes mdia =
        atom("mdia", concat({fullAtom("mdhd", mdhdVersion, 0, mdhdPayload), mhlr, extras ? extra[2] : Bytes{}, minf}));
    Bytes udta = atom("udta", concat({atom("name", str("hand")), terminatedUserData ? u32(0) : Bytes{}}));
    Bytes trak = atom("trak", concat({tkhdAtom, edits ? atom("edts", elst) : Bytes{}, extras ? extra[1] : Bytes{},
                                      extras ? extra[5] : Bytes{}, mdia, udta}));
    Bytes body = concat({mvhdAtom, extras ? extra[0] : Bytes{}, trak, atom("udta", atom("ctyp", str("vrpn")))});
    if (compressed) {
        // The packed data is a complete 'moov' atom with its own header, preceded by its unpacked
        // size. The outer 'moov' then holds just the 'cmov'.
        Bytes inner = atom("moov", body);
        Bytes packed = zlibStored(inner);
        body = atom("cmov",
                    concat({atom("dcom", str("zlib")), atom("cmvd", concat({u32(uint32_t(inner.size())), packed}))}));
    }
    // A size word of 1 says the real size follows the type in 64 bits, so the header grows from 8
    // to 16 bytes and the size counts it.
    if (wideMoov) return concat({u32(1), str("moov"), u64(body.size() + 16), body});
    return atom("moov", body);
}

Bytes HandMovie::file() const {
    Bytes ftyp = atom("ftyp", concat({str("qt  "), u32(0), str("qt  ")}));
    Bytes data = sampleData();
    Bytes out;
    if (moovFirst) {
        size_t moovSize = moov(0).size();
        uint64_t offset = ftyp.size() + moovSize + 8 + 8;  // 'wide', then the 'mdat' header
        out = concat({ftyp, moov(offset), atom("wide", {}), atom("mdat", data)});
    } else {
        // A first 'mdat' of other bytes, then 'free', then the samples' 'mdat'.
        Bytes head = concat({ftyp, atom("mdat", str("unrelated")), atom("free", zeros(5)), atom("skip", {})});
        // The head is 20 + 17 + 13 + 8 = 58 bytes, so the samples start at 66.
        uint64_t offset = head.size() + 8;
        out = concat({head, atom("mdat", data), moov(offset)});
    }
    if (mdatToEnd) {
        // Move the samples' 'mdat' to the end with size 0.
        Bytes m = moov(0);
        uint64_t offset = ftyp.size() + m.size() + 8;
        // Size 0 means the atom runs to the end of the file, so it has to come last. This replaces
        // the layout built above, whichever it was.
        out = concat({ftyp, moov(offset), u32(0), str("mdat"), data});
    }
    // Cuts after the layout is complete, so stored sizes and offsets still describe the whole
    // file. A negative value, or one past the end, cuts nothing.
    if (cutFileAt >= 0 && size_t(cutFileAt) < out.size()) out.resize(size_t(cutFileAt));
    return out;
}

}  // namespace movies_test
