// A movie file built byte by byte, with knobs for the variants readers meet
// and for the corruptions they must refuse. One video track of three samples
// ("AAAA", "BBBBBB", "CC"; durations 10, 10, 20) in one chunk.
#pragma once

#include <optional>

#include "movie_fixtures.h"

namespace movies_test {

struct HandMovie {
    uint8_t mvhdVersion = 0, tkhdVersion = 0, mdhdVersion = 0, elstVersion = 0;
    bool edits = true;
    int handlerStyle = 0;  // 0 counted name, 1 zero-terminated name, 2 component type 0 and no data handler
    int dataRef = 0;       // 0 'alis' self, 1 'url ' self, 2 'alis' alias record of aliasPath
    std::string aliasPath;
    bool co64 = false;
    bool moovFirst = false;
    bool mdatToEnd = false;           // last 'mdat' of size 0
    bool wideMoov = false;            // 'moov' with a 64-bit size
    bool compressed = false;          // 'moov' holding a 'cmov'
    bool extras = false;              // unknown atoms at every level
    bool terminatedUserData = false;  // track 'udta' ending with a zero word
    uint32_t movieScale = 600, mediaScale = 600;

    // Replacements of whole atoms, for corruptions.
    std::optional<Bytes> stts, stsz, stsc, chunkOffsets, stsd, dref, mvhd, tkhd;
    int64_t cutFileAt = -1;  // truncate the file

    Bytes sampleData() const { return {'A', 'A', 'A', 'A', 'B', 'B', 'B', 'B', 'B', 'B', 'C', 'C'}; }
    // The unknown atoms `extras` adds, each whole.
    static std::vector<Bytes> extraAtoms();
    Bytes moov(uint64_t chunkOffset) const;
    Bytes file() const;
};

}  // namespace movies_test
