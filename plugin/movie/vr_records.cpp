/*
 * Converts VR records between big-endian and host order in place, and reads or writes single
 * fields by byte offset. A table of field runs per record layout drives one shared loop, so a
 * layout change is a table edit. A record is converted first and then read through the host-order
 * accessors; the big-endian readers are for bytes that have not been converted. The reversal is
 * unconditional, so it gives host order only on a little-endian machine. Nothing here remembers
 * whether a record has been converted: the caller must keep track.
 */
#include "movie/vr_records.h"

#include <cstring>

#include "movara/big_endian.h"

namespace {

// One run of equal-width fields: `count` fields of `width` bytes from `offset`.
struct FieldRun {
    int32_t offset;
    int32_t width;
    int32_t count;
};

// Takes no length: the record must hold every byte its table names. The run {16, 2, 2}, for
// example, reverses the pairs at 16 and 18.
template <size_t N>
void swapRuns(void* record, const FieldRun (&runs)[N]) {
    uint8_t* bytes = static_cast<uint8_t*>(record);
    for (const FieldRun& run : runs) {
        for (int32_t i = 0; i < run.count; ++i) {
            uint8_t* field = bytes + run.offset + i * run.width;
            // Any width other than 2 is handled as four bytes, so tables may hold only 2 and 4.
            if (run.width == 2)
                swap16InPlace(field);
            else
                swap32InPlace(field);
        }
    }
}

// Floating-point fields are reversed as 32-bit words, like the integers.
constexpr FieldRun kPanoramaSampleV1[] = {{0, 4, 16}};

constexpr FieldRun kPanoramaDescriptionV1[] = {
    // 0 and 4 stay as they are
    {8, 4, 2},  {16, 2, 2}, {20, 4, 2},  {28, 4, 6},  {52, 4, 2},
    {60, 4, 8}, {92, 4, 9}, {128, 2, 4}, {136, 4, 2}, {144, 2, 4},
};

constexpr FieldRun kObjectRecordV2[] = {
    {0, 2, 6},
    {12, 4, 3},
    {24, 4, 12},
    // 72 and 76 stay as they are
    {80, 4, 2},
};

// The runs meet end to end and cover bytes 0 to 83. Neighbouring 16-bit fields need their own
// runs, since reversing them as one 32-bit word would also exchange the two fields.
constexpr FieldRun kPanoramaRecordV2[] = {
    {0, 2, 2}, {4, 4, 2}, {12, 4, 9}, {48, 4, 2}, {56, 2, 2}, {60, 4, 2}, {68, 2, 2}, {72, 4, 3},
};
// Eight 16-bit fields, seven 32-bit fields; the last four bytes stay as they are.
constexpr FieldRun kNavigationRecordV1[] = {{0, 2, 8}, {16, 4, 7}};

}  // namespace

void swap16InPlace(void* address) {
    uint8_t* b = static_cast<uint8_t*>(address);
    uint8_t t = b[0];
    b[0] = b[1];
    b[1] = t;
}

// Works byte by byte, so the address needs no alignment: 12 34 56 78 becomes 78 56 34 12.
void swap32InPlace(void* address) {
    uint8_t* b = static_cast<uint8_t*>(address);
    uint8_t t = b[0];
    b[0] = b[3];
    b[3] = t;
    t = b[1];
    b[1] = b[2];
    b[2] = t;
}

namespace {

// Each conversion stays inside its record.
template <size_t N>
constexpr bool runsWithin(const FieldRun (&runs)[N], int32_t size) {
    // Checks only where each run ends, e.g. 16 + 4 * 7 = 44 within 48. Runs must not overlap
    // either, as a byte reversed twice would end up wrong.
    for (const FieldRun& run : runs)
        if (run.offset + run.width * run.count > size) return false;
    return true;
}
static_assert(runsWithin(kPanoramaSampleV1, kPanoramaSampleV1Size) &&
                  runsWithin(kPanoramaDescriptionV1, kPanoramaDescriptionV1Size) &&
                  runsWithin(kObjectRecordV2, kObjectRecordV2Size) &&
                  runsWithin(kPanoramaRecordV2, kPanoramaRecordV2Size) &&
                  runsWithin(kNavigationRecordV1, kNavigationRecordV1Size),
              "conversions inside the contract's record sizes");

}  // namespace

void swapPanoramaSampleV1(void* record) { swapRuns(record, kPanoramaSampleV1); }
void swapPanoramaDescriptionV1(void* record) { swapRuns(record, kPanoramaDescriptionV1); }
void swapObjectRecordV2(void* record) { swapRuns(record, kObjectRecordV2); }
void swapPanoramaRecordV2(void* record) { swapRuns(record, kPanoramaRecordV2); }
void swapNavigationRecordV1(void* record) { swapRuns(record, kNavigationRecordV1); }

namespace {

// Copying the bytes allows any offset, aligned or not, and reads a float without breaking the
// aliasing rules.
template <typename T>
T recordValue(const void* record, int32_t offset) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
    return v;
}

}  // namespace

int16_t recordInt16(const void* record, int32_t offset) { return recordValue<int16_t>(record, offset); }

int32_t recordInt32(const void* record, int32_t offset) { return recordValue<int32_t>(record, offset); }

float recordFloat(const void* record, int32_t offset) { return recordValue<float>(record, offset); }

// Stores in host order, so a changed record must be swapped again before it is written out as
// big-endian.
void setRecordInt32(void* record, int32_t offset, int32_t value) {
    std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof value);
}

uint16_t bigEndian16(const void* bytes, int32_t offset) {
    return readBigEndian16(static_cast<const uint8_t*>(bytes) + offset);
}

uint32_t bigEndian32(const void* bytes, int32_t offset) {
    return readBigEndian32(static_cast<const uint8_t*>(bytes) + offset);
}
