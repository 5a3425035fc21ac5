// An independent reader of the movie files the tests write and flatten: the
// top-level atoms, and per track what the flattening must keep or place.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace flattest {

using Bytes = std::vector<uint8_t>;

struct TopAtom {
    uint64_t offset;
    uint64_t size;  // 0: runs to the end of the file
    uint32_t type;
};

struct SampleEntry {
    uint64_t offset;
    uint32_t size;
    uint32_t duration;
    uint32_t descriptionIndex;
};

struct TrackInfo {
    uint32_t id = 0;
    bool enabled = false;
    int16_t layer = 0;
    uint32_t width = 0, height = 0;  // 16.16
    uint32_t mediaType = 0;
    uint32_t mediaTimeScale = 0;
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> references;  // in file order
    std::vector<Bytes> descriptions;                                     // whole 'stsd' entries
    std::vector<SampleEntry> samples;                                    // in sample order
};

struct MovieFile {
    Bytes bytes;
    std::vector<TopAtom> atoms;
    uint32_t timeScale = 0;
    std::vector<TrackInfo> tracks;
    std::vector<std::pair<uint32_t, Bytes>> userData;  // movie 'udta' items: type, data

    const TrackInfo* trackById(uint32_t id) const;
    Bytes sampleBytes(const SampleEntry& s) const;
    std::vector<uint32_t> referencesOf(const TrackInfo& t, uint32_t type) const;
};

// Reads and parses path; a failure is reported through the message.
bool readMovieFile(const std::string& path, MovieFile& file, std::string& message);

uint32_t fourCC(const char* s);
uint32_t be32(const uint8_t* p);
uint16_t be16(const uint8_t* p);

}  // namespace flattest
