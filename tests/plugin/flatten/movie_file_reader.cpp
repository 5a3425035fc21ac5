/*
 * Parses a movie file straight from its bytes, without the framework, so that tests can check what
 * an exporter wrote. readMovieFile loads the file, walks the top-level atoms and passes each track
 * of the first 'moov' to readTrack, which expands the compact sample tables into one entry per
 * sample. The spans used on the way point into MovieFile::bytes, which must therefore stay
 * unchanged during parsing. A failed check throws through need, and readMovieFile turns that into
 * false and a message.
 */
#include "movie_file_reader.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace flattest {

// The first character lands in the top byte, so the result compares directly with a type read by
// be32: "moov" gives 0x6D6F6F76. The casts keep characters above 127 from sign-extending.
uint32_t fourCC(const char* s) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}
uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

namespace {

struct Span {
    const uint8_t* data;
    size_t size;
};

struct Child {
    uint32_t type;
    Span body;  // after the 8-byte header
};

void need(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

std::vector<Child> children(Span s) {
    std::vector<Child> out;
    size_t at = 0;
    // Fewer than 8 bytes left over cannot hold a header and are ignored. The size check below
    // keeps at within the span, so this subtraction cannot wrap.
    while (s.size - at >= 8) {
        const uint32_t size = be32(s.data + at);
        need(size >= 8 && size <= s.size - at, "atom size");
        // The stored size counts the header: a size of 20 gives a body of 12 bytes, and the next
        // atom starts 20 bytes on.
        out.push_back({be32(s.data + at + 4), {s.data + at + 8, size - 8}});
        at += size;
    }
    return out;
}

const Child* find(const std::vector<Child>& list, const char* type) {
    for (const Child& c : list)
        if (c.type == fourCC(type)) return &c;
    return nullptr;
}

Span body(const std::vector<Child>& list, const char* type) {
    const Child* c = find(list, type);
    need(c != nullptr, type);
    return c->body;
}

TrackInfo readTrack(Span trak) {
    TrackInfo t;
    const auto parts = children(trak);
    const Span tkhd = body(parts, "tkhd");
    // Only version 0 is accepted, because version 1 has wider time fields that would shift the
    // offsets read below.
    need(tkhd.size >= 84 && tkhd.data[0] == 0, "tkhd");
    t.enabled = (tkhd.data[3] & 1) != 0;
    t.id = be32(tkhd.data + 12);
    // The cast restores the sign: 0xFFFF is layer -1.
    t.layer = int16_t(be16(tkhd.data + 32));
    t.width = be32(tkhd.data + 76);
    t.height = be32(tkhd.data + 80);
    if (const Child* tref = find(parts, "tref"))
        for (const Child& r : children(tref->body)) {
            std::vector<uint32_t> ids;
            for (size_t i = 0; i + 4 <= r.body.size; i += 4) ids.push_back(be32(r.body.data + i));
            t.references.push_back({r.type, ids});
        }
    const auto mdia = children(body(parts, "mdia"));
    const Span mdhd = body(mdia, "mdhd");
    need(mdhd.size >= 24 && mdhd.data[0] == 0, "mdhd");
    t.mediaTimeScale = be32(mdhd.data + 12);
    const Span hdlr = body(mdia, "hdlr");
    need(hdlr.size >= 12, "hdlr");
    t.mediaType = be32(hdlr.data + 8);
    // The inner lists are temporaries, but the returned Span is a copy that points into the file's
    // bytes, so it outlives them.
    const auto stbl = children(body(children(body(mdia, "minf")), "stbl"));

    const Span stsd = body(stbl, "stsd");
    need(stsd.size >= 8, "stsd");
    size_t at = 8;
    for (uint32_t i = 0, n = be32(stsd.data + 4); i < n; ++i) {
        need(stsd.size - at >= 8, "stsd entry");
        const uint32_t size = be32(stsd.data + at);
        need(size >= 8 && size <= stsd.size - at, "stsd entry size");
        t.descriptions.emplace_back(stsd.data + at, stsd.data + at + size);
        at += size;
    }

    const Span stsz = body(stbl, "stsz");
    need(stsz.size >= 12, "stsz");
    const uint32_t constant = be32(stsz.data + 4), count = be32(stsz.data + 8);
    // A nonzero constant size applies to every sample and no table follows. Otherwise there must
    // be 4 bytes per sample, computed in size_t before the table is read.
    need(constant != 0 || stsz.size >= 12 + 4 * size_t(count), "stsz entries");
    std::vector<uint64_t> chunks;
    // Chunk offsets are 32-bit in 'stco' and 64-bit in 'co64'; both end up as 64-bit values, and a
    // track with neither fails in body.
    if (const Child* stco = find(stbl, "stco")) {
        const uint32_t n = be32(stco->body.data + 4);
        need(stco->body.size >= 8 + 4 * size_t(n), "stco");
        for (uint32_t i = 0; i < n; ++i) chunks.push_back(be32(stco->body.data + 8 + 4 * i));
    } else {
        const Span co64 = body(stbl, "co64");
        const uint32_t n = be32(co64.data + 4);
        need(co64.size >= 8 + 8 * size_t(n), "co64");
        for (uint32_t i = 0; i < n; ++i)
            chunks.push_back((uint64_t(be32(co64.data + 8 + 8 * i)) << 32) | be32(co64.data + 12 + 8 * i));
    }
    const Span stsc = body(stbl, "stsc");
    const uint32_t entries = be32(stsc.data + 4);
    need(stsc.size >= 8 + 12 * size_t(entries), "stsc");
    const Span stts = body(stbl, "stts");
    std::vector<uint32_t> durations;
    for (uint32_t i = 0, n = be32(stts.data + 4); i < n; ++i) {
        need(stts.size >= 16 + 8 * size_t(i), "stts");
        // Expands runs: (3 samples, 100) and (1 sample, 50) give 100, 100, 100, 50. The cap at
        // count stops an oversized run from growing the list.
        for (uint32_t k = 0, c = be32(stts.data + 8 + 8 * i); k < c && durations.size() < count; ++k)
            durations.push_back(be32(stts.data + 12 + 8 * i));
    }

    uint32_t sample = 0;
    for (uint32_t e = 0; e < entries; ++e) {
        const uint8_t* entry = stsc.data + 8 + 12 * e;
        const uint32_t first = be32(entry), perChunk = be32(entry + 4), desc = be32(entry + 8);
        // A run lasts until the next entry's first chunk, or through the last chunk. With 4
        // chunks, entries starting at 1 with 2 samples and at 3 with 1 sample place 2, 2, 1, 1.
        const uint32_t last = e + 1 < entries ? be32(entry + 12) : uint32_t(chunks.size() + 1);
        for (uint32_t chunk = first; chunk < last; ++chunk) {
            // Chunk numbers start at 1, so 0 is rejected along with numbers past the offset table.
            need(chunk >= 1 && chunk <= chunks.size(), "chunk number");
            uint64_t offset = chunks[chunk - 1];
            for (uint32_t k = 0; k < perChunk && sample < count; ++k, ++sample) {
                const uint32_t size = constant != 0 ? constant : be32(stsz.data + 12 + 4 * sample);
                t.samples.push_back({offset, size, sample < durations.size() ? durations[sample] : 0, desc});
                // Samples lie back to back in a chunk: at offset 1000, sizes 40 and 60 give 1000
                // and 1040.
                offset += size;
            }
        }
    }
    // Fails when the chunks hold too few samples; spare room in the last chunks is accepted, since
    // the loop stops at count.
    need(sample == count, "samples in chunks");
    return t;
}

}  // namespace

const TrackInfo* MovieFile::trackById(uint32_t id) const {
    for (const TrackInfo& t : tracks)
        if (t.id == id) return &t;
    return nullptr;
}

Bytes MovieFile::sampleBytes(const SampleEntry& s) const {
    // Comparing with the remaining bytes avoids overflow in offset + size. A sample outside the
    // file yields empty bytes, as a zero-sized one does.
    if (s.offset > bytes.size() || s.size > bytes.size() - s.offset) return {};
    return Bytes(bytes.begin() + long(s.offset), bytes.begin() + long(s.offset + s.size));
}

std::vector<uint32_t> MovieFile::referencesOf(const TrackInfo& t, uint32_t type) const {
    for (const auto& r : t.references)
        if (r.first == type) return r.second;
    return {};
}

bool readMovieFile(const std::string& path, MovieFile& file, std::string& message) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        message = "cannot open " + path;
        return false;
    }
    // Reset only once the file is open, so a failed open leaves the caller's contents alone, while
    // a parse failure leaves whatever was read so far.
    file = MovieFile();
    file.bytes.assign(std::istreambuf_iterator<char>(in), {});
    try {
        const Bytes& b = file.bytes;
        uint64_t at = 0;
        const uint8_t* moov = nullptr;
        size_t moovSize = 0;
        while (b.size() - at >= 8) {
            uint64_t size = be32(&b[at]);
            const uint32_t type = be32(&b[at + 4]);
            uint64_t header = 8;
            // Size 1 means that a 64-bit size follows the type, making the header 16 bytes.
            if (size == 1) {
                need(b.size() - at >= 16, "large size");
                size = (uint64_t(be32(&b[at + 8])) << 32) | be32(&b[at + 12]);
                header = 16;
            }
            file.atoms.push_back({at, size, type});
            // Size 0 runs to the end of the file, so nothing can follow; it is recorded as 0 and
            // leaves before the check below, which would reject it.
            if (size == 0) break;
            // The lower bound guarantees progress, and the upper one keeps at from passing the
            // end.
            need(size >= header && size <= b.size() - at, "top-level atom size");
            if (type == fourCC("moov") && moov == nullptr) {
                moov = &b[at + header];
                moovSize = size_t(size - header);
            }
            at += size;
        }
        need(moov != nullptr, "no movie resource");
        const auto parts = children({moov, moovSize});
        const Span mvhd = body(parts, "mvhd");
        need(mvhd.size >= 16 && mvhd.data[0] == 0, "mvhd");
        file.timeScale = be32(mvhd.data + 12);
        for (const Child& c : parts)
            if (c.type == fourCC("trak")) file.tracks.push_back(readTrack(c.body));
        if (const Child* udta = find(parts, "udta"))
            for (const Child& item : children(udta->body))
                file.userData.push_back({item.type, Bytes(item.body.data, item.body.data + item.body.size)});
    } catch (const std::exception& e) {
        message = std::string("malformed movie file: ") + e.what();
        return false;
    }
    return true;
}

}  // namespace flattest
