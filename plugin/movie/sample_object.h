// One sample carried through a flattening: where it lies in the source, its
// size, where it goes in the output and, while it is written, its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "movara/types.h"

class TrackObject;

class SampleObject {
public:
    SampleObject(int32_t trackTime, int32_t mediaTime, int32_t duration, int32_t size, int32_t descriptionIndex,
                 int32_t count);
    // Takes ownership of both handles (description before data).
    SampleObject(MfHandle descriptionHandle, MfHandle dataHandle, int32_t trackTime, int32_t mediaTime,
                 int32_t duration, int32_t size, int32_t descriptionIndex, int32_t count);
    ~SampleObject();
    // Samples come from a pool of slabs: a movie of a million samples holds
    // a million of them, and one heap block each costs its header too.
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size) noexcept;
    SampleObject(const SampleObject&) = delete;
    SampleObject& operator=(const SampleObject&) = delete;

    // Fetches bytes and description from the track that lists it; throws with both handles null.
    void load(TrackObject& track);
    void release();     // never throws
    void updateSize();  // size follows the data handle

    // 64 bytes: a track may list a million of them.
    MfHandle dataHandle;
    MfHandle descriptionHandle;
    int32_t trackTime;
    int32_t mediaTime;
    int32_t duration;
    int32_t size;
    int32_t descriptionIndex;
    int32_t count;
    int64_t outputOffset;  // 0: not placed yet
    // Where the bytes lie in the source, when listed from the track: sample
    // number, data reference and offset (number 0: unknown).
    int32_t number = 0;
    int32_t dataRefIndex = 0;
    int64_t sourceOffset = 0;
};
