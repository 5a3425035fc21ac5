/*
 * Loads a whole moov atom into memory and works out the file offset and size of its tracks'
 * samples. readSampleExtents descends from atom to atom with children and find, and samplesOf then
 * combines the chunk offsets, samples per chunk and sample sizes of one track. A Child holds
 * indexes into the loaded buffer, not data, so it has meaning only together with that buffer. The
 * resulting offsets are those stored in the tables, not positions in the buffer.
 */
#include "sample_offsets.h"

#include <cstdio>

namespace pxhost {
namespace {

using Bytes = std::vector<uint8_t>;

// Big-endian read. Past the end of the buffer it gives 0 instead of failing, so a cut-off table
// reads as zeros.
uint32_t be32(const Bytes& b, size_t at) {
    if (at + 4 > b.size()) return 0;
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint64_t be64(const Bytes& b, size_t at) { return uint64_t(be32(b, at)) << 32 | be32(b, at + 4); }

// The children of the atom whose data run from begin to end: type -> [data begin, end).
struct Child {
    std::string type;
    size_t begin, end;
};
std::vector<Child> children(const Bytes& b, size_t begin, size_t end) {
    std::vector<Child> out;
    size_t at = begin;
    while (at + 8 <= end) {
        uint64_t size = be32(b, at);
        size_t header = 8;
        // Size 1 means that the real size follows the type as 64 bits, which makes the header 16
        // bytes long.
        if (size == 1) size = be64(b, at + 8), header = 16;
        // Size 0 means that the atom runs to the end of its parent.
        if (size == 0) size = end - at;
        // A broken size, such as 4, ends the walk but keeps the children found so far, so the list
        // may be partial.
        if (size < header || at + size > end) break;
        out.push_back({std::string(reinterpret_cast<const char*>(&b[at + 4]), 4), at + header, size_t(at + size)});
        at += size_t(size);
    }
    return out;
}

// The result points into list, so list must outlive it. The first match wins; null when there is
// none.
const Child* find(const std::vector<Child>& list, const char* type) {
    for (const Child& c : list)
        if (c.type == type) return &c;
    return nullptr;
}

std::vector<SampleExtent> samplesOf(const Bytes& b, const Child& stbl) {
    std::vector<Child> tables = children(b, stbl.begin, stbl.end);
    const Child* stsc = find(tables, "stsc");
    const Child* stsz = find(tables, "stsz");
    const Child* stco = find(tables, "stco");
    const Child* co64 = find(tables, "co64");
    std::vector<SampleExtent> samples;
    if (stsc == nullptr || stsz == nullptr || (stco == nullptr && co64 == nullptr)) return samples;
    std::vector<uint64_t> chunks;
    // With both tables present, the 64-bit one is used.
    const Child* co = co64 != nullptr ? co64 : stco;
    // The first 4 bytes of each table are version and flags, hence the + 4 here and below.
    const uint32_t chunkCount = be32(b, co->begin + 4);
    // Also bounded by the atom's end, so chunks can hold fewer entries than chunkCount claims.
    for (uint32_t i = 0; i < chunkCount && co->begin + 8 + (i + 1) * (co64 ? 8 : 4) <= co->end; ++i)
        chunks.push_back(co64 ? be64(b, co->begin + 8 + i * 8) : be32(b, co->begin + 8 + i * 4));
    const uint32_t constant = be32(b, stsz->begin + 4);
    const uint32_t sampleCount = be32(b, stsz->begin + 8);
    // A non-zero constant is the size of every sample; otherwise each has its own 4-byte entry.
    auto sizeOf = [&](uint32_t n) { return constant != 0 ? constant : be32(b, stsz->begin + 12 + n * 4); };
    const uint32_t entries = be32(b, stsc->begin + 4);
    uint32_t sample = 0;
    for (uint32_t e = 0; e < entries && sample < sampleCount; ++e) {
        const size_t at = stsc->begin + 8 + e * 12;
        const uint32_t firstChunk = be32(b, at), perChunk = be32(b, at + 4);
        // An entry holds until the next entry's first chunk, the last one through the final chunk.
        // With 5 chunks, the entries (1, 3) and (4, 2) give chunks 1 to 3 three samples each and
        // chunks 4 and 5 two each, 13 in all.
        const uint32_t nextChunk = e + 1 < entries ? be32(b, at + 12) : uint32_t(chunks.size() + 1);
        for (uint32_t chunk = firstChunk; chunk < nextChunk && chunk <= chunks.size() && sample < sampleCount;
             ++chunk) {
            uint64_t offset = chunks[chunk - 1];
            for (uint32_t k = 0; k < perChunk && sample < sampleCount; ++k, ++sample) {
                samples.push_back({offset, sizeOf(sample)});
                // Samples of a chunk lie back to back: a chunk at 1000 with sizes 40 and 60 gives
                // offsets 1000 and 1040.
                offset += sizeOf(sample);
            }
        }
    }
    return samples;
}

}  // namespace

bool readSampleExtents(const std::string& path, uint64_t moovOffset, uint64_t moovSize,
                       std::map<uint32_t, std::vector<SampleExtent>>& tracks) {
    // An atom has at least an 8-byte header; the upper limit of 1 GiB bounds the allocation below.
    if (moovSize < 8 || moovSize > (uint64_t(1) << 30)) return false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    Bytes b(static_cast<size_t>(moovSize));
    bool ok = fseeko(file, off_t(moovOffset), SEEK_SET) == 0 && std::fread(b.data(), 1, b.size(), file) == b.size();
    std::fclose(file);
    if (!ok) return false;
    std::vector<Child> top = children(b, 0, b.size());
    if (top.empty() || top[0].type != "moov") return false;
    for (const Child& trak : children(b, top[0].begin, top[0].end)) {
        if (trak.type != "trak") continue;
        std::vector<Child> parts = children(b, trak.begin, trak.end);
        const Child* tkhd = find(parts, "tkhd");
        const Child* mdia = find(parts, "mdia");
        if (tkhd == nullptr || mdia == nullptr) continue;
        // Version 1 stores its two times in 64 bits instead of 32, which moves the track ID from
        // byte 12 to byte 20.
        const uint32_t id = b[tkhd->begin] == 1 ? be32(b, tkhd->begin + 20) : be32(b, tkhd->begin + 12);
        std::vector<Child> mdiaParts = children(b, mdia->begin, mdia->end);
        const Child* minf = find(mdiaParts, "minf");
        if (minf == nullptr) continue;
        std::vector<Child> minfParts = children(b, minf->begin, minf->end);
        const Child* stbl = find(minfParts, "stbl");
        // A track whose stbl lacks a needed table gets an empty list, while one without an stbl
        // gets no entry; the result is true in both cases.
        if (stbl != nullptr) tracks[id] = samplesOf(b, *stbl);
    }
    return true;
}

}  // namespace pxhost
