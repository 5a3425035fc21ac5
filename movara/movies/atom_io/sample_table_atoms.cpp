// 'stbl' and its tables: 'stsd', 'stts', 'ctts', 'stss', 'stsc', 'stsz',
// 'stco' / 'co64'. Every count is checked against the bytes that hold it
// before anything is allocated; other children are carried through.
#include "movies/atom_io/atom_io.h"

namespace movara::movies {

// Children may come in any order, so each case only fills its own table, and the check of the
// tables as a whole waits for validate after the loop.
void readSampleTable(Reader in, SampleTable& t) {
    AtomIterator it(in);
    AtomView atom;
    uint32_t seen = 0;
    // Each table owns one bit of seen. After 'stsd' and 'stts' seen is 3, so a second 'stts' tests
    // 3 & 2 and fails. Without this a repeated 'stsd' would append its descriptions to the first
    // ones, while a repeated 'stts' would replace the earlier entries.
    auto once = [&](uint32_t bit, const char* name) {
        if (seen & bit) fail(std::string("duplicate ") + name);
        seen |= bit;
    };
    while (it.next(atom)) {
        Reader p = atom.payload();
        switch (atom.type) {
            case mfFourCC("stsd"): {
                once(1, "'stsd'");
                readFullHeader(p, "'stsd'");
                // Entries vary in length; 8 is the least one can take, its size and type. The
                // count is therefore only bounded here, and the loop still has to find each entry.
                uint32_t n = p.count(8, "'stsd' entries");
                AtomIterator entries(p);
                AtomView entry;
                for (uint32_t i = 0; i < n; ++i) {
                    if (!entries.next(entry)) fail("'stsd' holds fewer entries than its count");
                    // Kept with its header, so that writeSampleTable can emit it unchanged and
                    // fixed offsets into a description count from its size field.
                    t.descriptions.push_back(entry.whole());
                }
                break;
            }
            case mfFourCC("stts"): {
                once(2, "'stts'");
                readFullHeader(p, "'stts'");
                uint32_t n = p.count(8, "'stts' entries");
                t.stts.resize(n);
                for (auto& e : t.stts) {
                    e.count = p.u32();
                    e.duration = p.u32();
                }
                break;
            }
            case mfFourCC("ctts"): {
                once(4, "'ctts'");
                readFullHeader(p, "'ctts'");
                uint32_t n = p.count(8, "'ctts' entries");
                // Records that the atom was there even if it has no entries; writeSampleTable goes
                // by this flag and not by the size of the list.
                t.hasCtts = true;
                t.ctts.resize(n);
                for (auto& e : t.ctts) {
                    e.count = p.u32();
                    // The offset is signed: 0xFFFFFFFF is held as -1, and the cast in
                    // writeSampleTable restores the same bits.
                    e.offset = int32_t(p.u32());
                }
                break;
            }
            case mfFourCC("stss"): {
                once(8, "'stss'");
                readFullHeader(p, "'stss'");
                uint32_t n = p.count(4, "'stss' entries");
                t.hasStss = true;
                t.stss.resize(n);
                for (auto& e : t.stss) e = p.u32();
                break;
            }
            case mfFourCC("stsc"): {
                once(16, "'stsc'");
                readFullHeader(p, "'stsc'");
                uint32_t n = p.count(12, "'stsc' entries");
                t.stsc.resize(n);
                for (auto& e : t.stsc) {
                    e.firstChunk = p.u32();
                    e.samplesPerChunk = p.u32();
                    e.descriptionIndex = p.u32();
                }
                break;
            }
            case mfFourCC("stsz"): {
                once(32, "'stsz'");
                readFullHeader(p, "'stsz'");
                t.constantSize = p.u32("'stsz'");
                // With a constant size no per-sample entries follow, so a sample takes 0 bytes of
                // payload and sizes stays empty. Otherwise each sample has a 4-byte size of its
                // own.
                t.sampleCount = p.count(t.constantSize ? 0 : 4, "'stsz' entries");
                if (t.constantSize == 0) {
                    t.sizes.resize(t.sampleCount);
                    for (auto& s : t.sizes) s = p.u32();
                }
                break;
            }
            case mfFourCC("stco"):
            case mfFourCC("co64"): {
                // Both atom types share bit 64, so a table that holds an 'stco' and a 'co64' fails
                // as a duplicate. The offsets are kept as 64-bit values whichever atom they came
                // from.
                once(64, "chunk offsets");
                readFullHeader(p, "chunk offsets");
                const bool wide = atom.type == mfFourCC("co64");
                uint32_t n = p.count(wide ? 8 : 4, "chunk offsets");
                t.chunkOffsets.resize(n);
                for (auto& o : t.chunkOffsets) o = wide ? p.u64() : p.u32();
                break;
            }
            default:
                t.extras.push_back(atom.whole());
        }
    }
    t.validate();
}

// The order is fixed and does not repeat the order that was read: carried children follow the
// known tables. 'ctts' and 'stss' appear only when flagged, while the other tables are written
// even when empty.
void writeSampleTable(Writer& out, const SampleTable& t) {
    size_t stbl = out.begin(mfFourCC("stbl"));

    size_t at = out.beginFull(mfFourCC("stsd"));
    out.u32(uint32_t(t.descriptions.size()));
    for (const auto& d : t.descriptions) out.raw(d);
    out.end(at);

    at = out.beginFull(mfFourCC("stts"));
    out.u32(uint32_t(t.stts.size()));
    for (const auto& e : t.stts) {
        out.u32(e.count);
        out.u32(e.duration);
    }
    out.end(at);

    if (t.hasCtts) {
        at = out.beginFull(mfFourCC("ctts"));
        out.u32(uint32_t(t.ctts.size()));
        for (const auto& e : t.ctts) {
            out.u32(e.count);
            out.u32(uint32_t(e.offset));
        }
        out.end(at);
    }
    if (t.hasStss) {
        at = out.beginFull(mfFourCC("stss"));
        out.u32(uint32_t(t.stss.size()));
        out.u32s(t.stss);
        out.end(at);
    }

    at = out.beginFull(mfFourCC("stsc"));
    out.u32(uint32_t(t.stsc.size()));
    for (const auto& e : t.stsc) {
        out.u32(e.firstChunk);
        out.u32(e.samplesPerChunk);
        out.u32(e.descriptionIndex);
    }
    out.end(at);

    at = out.beginFull(mfFourCC("stsz"));
    out.u32(t.constantSize);
    // Taken from sampleCount and not from sizes.size(), because sizes is empty when the samples
    // share a constant size.
    out.u32(t.sampleCount);
    if (t.constantSize == 0) out.u32s(t.sizes);
    out.end(at);

    // One offset that needs more than 32 bits turns the whole table into 'co64': 0xFFFFFFFF still
    // fits 'stco', 0x100000000 does not.
    bool wide = false;
    for (uint64_t o : t.chunkOffsets) wide = wide || o > 0xFFFFFFFFull;
    at = out.beginFull(wide ? mfFourCC("co64") : mfFourCC("stco"));
    out.u32(uint32_t(t.chunkOffsets.size()));
    if (wide)
        out.u64s(t.chunkOffsets);
    else
        out.u32s(t.chunkOffsets);
    out.end(at);

    for (const auto& x : t.extras) out.raw(x);
    out.end(stbl);
}

}  // namespace movara::movies
