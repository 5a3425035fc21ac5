// Types shared by the framework, the plug-in and hosts.
//
// Everything here is plain data or an opaque reference. Byte order of every
// record the framework hands out as bytes is big-endian (file order); the
// structs below are in host order.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int16_t MfResult;   // 16-bit signed result code, 0 = success
typedef uint32_t MfFourCC;  // four characters, first one in the high byte
typedef int32_t MfFixed;    // 16.16 signed fixed point
typedef int16_t MfFixed8;   // 8.8 signed fixed point (volumes)
typedef char** MfHandle;    // movable block: *h is its data, h is the master pointer

// Opaque references handed out by the framework.
typedef struct MfMovieRecord* MfMovie;
typedef struct MfTrackRecord* MfTrack;
typedef struct MfMediaRecord* MfMedia;
typedef struct MfUserDataRecord* MfUserData;
typedef struct MfComponentRecord* MfComponent;
typedef struct MfComponentInstanceRecord* MfComponentInstance;
typedef struct MfPortRecord* MfPort;      // a drawing port: offscreen image or dialog window
typedef MfPort MfOffscreen;               // an offscreen image is a port
typedef struct MfDeviceRecord* MfDevice;  // a screen or offscreen device
typedef struct MfRegionRecord* MfRegion;
typedef struct MfPictureQueueRecord* MfPictureQueue;    // pictures drawn on helper threads as they are queued
typedef struct MfRowCompressorRecord* MfRowCompressor;  // an image compressed as its rows are finished
typedef struct MfDialogRecord* MfDialog;
typedef struct MfControlRecord* MfControl;
typedef MfHandle MfPicture;        // a version-2 picture in a handle
typedef MfHandle MfAtomContainer;  // an atom container in a handle
typedef int32_t MfAtom;            // byte offset of an atom in its container; 0 = root/none

inline constexpr MfFourCC mfFourCC(const char (&s)[5]) {
    return (MfFourCC(uint8_t(s[0])) << 24) | (MfFourCC(uint8_t(s[1])) << 16) | (MfFourCC(uint8_t(s[2])) << 8) |
           MfFourCC(uint8_t(s[3]));
}

#pragma pack(push, 2)

// A file: volume, parent directory and a length-prefixed name. 262 bytes.
struct FileSpec {
    int16_t vRefNum;
    int32_t parID;
    uint8_t name[256];
};
static_assert(sizeof(FileSpec) == 262, "FileSpec is 262 bytes");

// The 14-byte spatial-settings record ('sptl') of the standard compression component.
struct MfSpatialSettingsRecord {
    MfFourCC codecType;
    uint32_t codec;
    int16_t depth;
    uint32_t spatialQuality;
};
static_assert(sizeof(MfSpatialSettingsRecord) == 14, "spatial settings are 14 bytes");

#pragma pack(pop)

// Rectangle: top, left, bottom, right.
struct MfRect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

struct MfRGBColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

// The pixels of an offscreen image. Pixel maps of the framework are 32 bits
// per pixel (byte 0 alpha, bytes 1..3 red, green, blue) or 8 bits per pixel.
// The top two bits of rowBytes are flags; the stride is rowBytes & kMfRowBytesMask.
struct MfPixelMap {
    uint8_t* baseAddr;
    int32_t rowBytes;
    MfRect bounds;
    int16_t pixelSize;
};

enum : int32_t { kMfPixelMapFlag = INT32_MIN, kMfRowBytesMask = 0x3FFFFFFF };

// Bytes from one row of the pixel map to the next.
inline int32_t mfRowStride(const MfPixelMap& pixels) { return pixels.rowBytes & kMfRowBytesMask; }

// Component description used to register, find and describe components.
struct MfComponentDescription {
    MfFourCC componentType;
    MfFourCC componentSubType;
    MfFourCC componentManufacturer;
    uint32_t componentFlags;
    uint32_t componentFlagsMask;
};

// Parameter block of a component call: header, then one 8-byte slot per
// parameter in call order. paramSize is the byte count of the slots.
struct MfComponentParams {
    uint8_t flags;
    uint8_t paramSize;
    int16_t what;
    uint32_t reserved;
    uint64_t slots[1];
};

// Handler called by _CallComponentFunctionWithStorage.
typedef int32_t (*MfComponentFunction)(void* storage, const MfComponentParams* params);
// A component's exported entry point.
typedef int32_t (*MfComponentEntry)(const MfComponentParams* params, void* storage);

// One sample of a track as mf_get_track_samples lists it, in the order of
// the track's sample start times: where it plays, where its bytes lie.
struct MfTrackSample {
    int32_t trackTime;         // movie units
    int32_t mediaTime;         // media units
    int32_t duration;          // media units
    int32_t size;              // bytes
    int32_t descriptionIndex;  // 1-based
    int32_t number;            // 1-based sample number in the media
    int64_t dataOffset;        // in the data file of its description's data reference
    int32_t dataRefIndex;      // 1-based
    int32_t reserved;
};

// Where mf_get_track_samples_part stands between its calls: all zero before
// the first; finished once the track's last sample has been listed. The
// track is not to change between the calls.
struct MfTrackSampleCursor {
    MfTrack track;
    int64_t edit;
    int64_t low;
    uint64_t listedUnits;
    uint64_t listedCount;
    uint32_t sampleCount;
    int32_t finished;
};

// What mf_get_track_sample_fingerprint gives: a 128-bit digest of all that
// a track's sample listing is made from. Equal fingerprints of one track
// mean an equal listing, so a listing kept beside its fingerprint can be
// used again instead of listing anew.
struct MfSampleFingerprint {
    uint64_t low;
    uint64_t high;
};

// A run for mf_copy_media_sample_runs: sampleCount samples from firstSample
// (1-based), back to back in one data file, copied to outOffset.
struct MfSampleRun {
    int32_t firstSample;
    int32_t sampleCount;
    int64_t outOffset;
};
// A reference for mf_add_track_sample_references: sampleCount samples of
// sampleSize bytes each, back to back from dataOffset in the track media's
// data file, described as description descriptionIndex (1-based) of the
// describing media, each playing duration media units; inserted into the
// track at trackTime (-1: its end), playing from mediaTime at normal rate.
struct MfSampleReference {
    int64_t dataOffset;
    int32_t sampleSize;
    int32_t duration;
    int32_t sampleCount;
    int32_t descriptionIndex;
    int32_t trackTime;
    int32_t mediaTime;
};
// Runs of fewer bytes are gathered: read in few large reads and written in
// output order through a buffer; larger ones are copied by the kernel each.
constexpr int64_t kMfGatheredRunBytes = int64_t(64) << 10;

// mf_new_offscreen: the pixels start unset, for a caller that draws every
// one of them before any is read (a 32-bit image otherwise starts white).
constexpr uint32_t kMfOffscreenPixelsUnset = 0x00010000;

// What the open-file dialog shows its filter for each candidate file.
struct MfCatalogInfo {
    uint8_t name[256];  // length-prefixed
    MfFourCC fileType;
    MfFourCC fileCreator;
};
// Returns true to hide the file.
typedef uint8_t (*MfFileFilterProc)(const MfCatalogInfo* info);

struct MfFileReply {
    uint8_t good;  // 1 when the user confirmed
    FileSpec file;
};

// Called once per screen device that a region touches.
typedef void (*MfDeviceLoopProc)(int16_t depth, int16_t deviceFlags, MfDevice device, intptr_t refCon);
// Draws a user item of a dialog.
typedef void (*MfUserItemProc)(MfDialog dialog, int16_t item);
// Modal dialog event filter (unused by the plug-in: always null).
typedef uint8_t (*MfModalFilterProc)(MfDialog dialog, void* event, int16_t* itemHit);

// One entry of the codec name list.
struct MfCodecNameSpec {
    uint32_t codec;        // codec component identifier
    MfFourCC cType;        // codec type
    uint8_t typeName[32];  // length-prefixed, up to 31 characters
    MfHandle name;         // unused, null
};
struct MfCodecNameList {
    int16_t count;
    MfCodecNameSpec list[1];
};

// Dialog item kinds.
enum : int16_t {
    kMfUserItem = 0,
    kMfButtonItem = 4,
    kMfCheckBoxItem = 5,
    kMfRadioButtonItem = 6,
    kMfStaticTextItem = 8,
    kMfItemDisabled = 128,
};

// Framework-wide result codes.
enum : int16_t {
    kMfNoErr = 0,
    kMfUserCanceled = -128,
    kMfMemFull = -108,
    kMfNilHandle = -109,
    kMfBadName = -37,
    kMfFileNotOpen = -38,
    kMfEndOfFile = -39,
    kMfPositionError = -40,
    kMfFileNotFound = -43,
    kMfFileBusy = -47,
    kMfDuplicateFile = -48,
    kMfPermission = -54,
    kMfParamErr = -50,
    kMfIOErr = -36,
    kMfDiskFull = -34,
    kMfBadReference = -51,
    kMfResNotFound = -192,
    kMfResFileNotOpen = -193,
    kMfBadComponentInstance = int16_t(0x8001),  // -32767
    kMfBadComponentSelector = int16_t(0x8002),  // -32766
    kMfInvalidAtom = -2101,
    kMfInvalidAtomContainer = -2102,
    kMfAtomNotFound = -2104,  // the requested atom does not exist
    kMfInvalidMovie = -2010,
    kMfInvalidTrack = -2009,
    kMfInvalidMedia = -2008,
    kMfInvalidDataRef = -2012,
    kMfBadDataFile = -2048,     // a movie file that cannot be parsed
    kMfSampleNotFound = -2014,  // no sample at the requested time
    kMfInvalidTime = -2015,
    kMfInvalidDuration = -2016,
    kMfNoDataHandler = -2003,
    kMfCodecUnimplemented = -8960,
    kMfNoCodec = -8961,
    kMfCodecBadData = -8969,
    kMfCodecDataTooLarge = -8970,
    kMfImageTooLarge = -8971,
    kMfNoImporter = -2006,
    kMfEntryPointNotFound = -2095,
    kMfFrameworkPartMissing = -2096,
    kMfDispatcherVersionMismatch = -2097,  // a plug-in built against another version of the operations list  // a part
                                           // of the framework (e.g. its windows) is missing or does not load
    kMfFileTooLarge = -2201,               // the output would pass the offset range of a movie file or operation
    kMfUnknownAttribute = -5551,           // mf_query_system_attribute: no such attribute
    kMfDirNotFound = -120,                 // a FileSpec names a directory ID the framework does not know
    kMfUserDataItemNotFound = -2026,       // no user data item of that type and index
    kMfLimitExceeded = -2203,              // a movie passes one of the framework's limits (movie resource, samples)
};
