// The low-resolution preview of a panorama: the tiles (or an imported image)
// painted into one offscreen image of the preview's size, optionally blurred,
// then compressed. VR 2.0 gets a sample, VR 1.0 a 'cprl' picture atom.
#include "preview/preview_builder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/fail.h"
#include "movara/big_endian.h"
#include "movie/sample_object.h"
#include "movie/track_object.h"
#include "panovex/export_check.h"
#include "platform/framework.h"
#include "preview/image_importer.h"
#include "preview/row_finisher.h"
#include "preview/tile_painter.h"

namespace {

constexpr MfFourCC kPreviewAtomType = mfFourCC("cprl");
constexpr int32_t kAtomHeaderSize = 8;
constexpr int32_t kDescriptionDataSizeOffset = 44;
constexpr uint32_t kLosslessQuality = 0x400;
constexpr int16_t kDitherCopy = 0x40;

uint32_t readHostOrder32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

[[noreturn]] void failMemory() {
    MfResult error = mf_memory_error();
    fail(error != 0 ? error : MfResult(kMfMemFull));
}

// Everything the builder holds while it runs. The destructor releases what is
// still held and makes the remembered port current again, on every path.
struct PreviewResources {
    MfPort savedPort = nullptr;
    MfDevice savedDevice = nullptr;
    MfHandle description = nullptr;
    MfHandle data = nullptr;
    MfOffscreen offscreen = nullptr;
    MfPixelMap* pixels = nullptr;
    MfPicture picture = nullptr;  // the recorded picture (VR 1.0)

    PreviewResources() { mf_get_current_port(&savedPort, &savedDevice); }
    ~PreviewResources() {
        mf_set_current_port(savedPort, savedDevice);
        if (picture != nullptr) mf_dispose_picture(picture);
        if (description != nullptr) mf_dispose_handle(description);
        if (data != nullptr) mf_dispose_handle(data);
        releaseOffscreen();
    }
    PreviewResources(const PreviewResources&) = delete;
    PreviewResources& operator=(const PreviewResources&) = delete;

    void releaseOffscreen() {
        if (offscreen == nullptr) return;
        if (pixels != nullptr) mf_unlock_offscreen_pixels(pixels);
        mf_dispose_offscreen(offscreen);
        offscreen = nullptr;
        pixels = nullptr;
    }
};

// Locks a handle for the lifetime of the guard.
struct LockedHandle {
    MfHandle handle;
    explicit LockedHandle(MfHandle h) : handle(h) { mf_lock_handle(handle); }
    ~LockedHandle() { mf_unlock_handle(handle); }
};

MfRect importedPreviewRect(const PreviewRequest& request) {
    ImageImporter importer(request.importFile, 1.0f);
    MfRect rect;
    importer.naturalBounds(rect);
    return rect;
}

constexpr int64_t kMaxPreviewPixels = int64_t(1) << 26;

// The shares of a preview reported as it is built: the tiles up to
// kTilesDrawn, then the blur and compression of the rows left.
constexpr MfFixed kTilesDrawn = 0xC000;  // 3/4
constexpr MfFixed kBlurred = 0xE000;     // 7/8

// A preview holds no more pixels than its tiles' pictures: a record or an
// image description that states a size far beyond what the tiles' data hold
// (a damaged or hostile file) would otherwise be painted, blurred and
// compressed at that size. The pictures' sizes are read from their data. For
// a movie whose tiles make up its stated size this changes nothing.
void fitToTiles(const TilePainter& tiles, int16_t across, int16_t down, MfRect& rect) {
    int32_t width = 0, height = 0;
    tiles.largestPicture(width, height);
    if (width == 0 || height == 0) return;
    rect.right = int16_t(std::min<int64_t>(rect.right, int64_t(width) * across));
    rect.bottom = int16_t(std::min<int64_t>(rect.bottom, int64_t(height) * down));
}

// Passes on only shares larger than the last one passed on.
StepProgress rising(const StepProgress& progress) {
    if (!progress) return {};
    return [progress, last = MfFixed(0)](MfFixed share) mutable {
        if (share <= last) return;
        last = share;
        progress(share);
    };
}

}  // namespace

bool previewSizeFor(const PreviewRequest& request, int32_t fullWidth, int32_t fullHeight, int16_t tilesAcross,
                    int16_t tilesDown, MfRect& previewRect) {
    const int32_t divisor = int32_t(uint16_t(request.resolutionDivisor));
    if (divisor == 0 || tilesAcross <= 0 || tilesDown <= 0) return false;
    // A preview is shown while the panorama arrives: at most kMaxPreviewPixels (a half-size preview of a
    // 32000 x 8000 panorama fits), so that a size the file merely states cannot take memory without bound.
    const int64_t width = int64_t(fullWidth) / divisor, height = int64_t(fullHeight) / divisor;
    if (width > INT16_MAX || height > INT16_MAX || width * height > kMaxPreviewPixels) fail(kMfLimitExceeded);
    // A stated size that leaves no pixel (or is negative) would give a picture of no size, which no reader opens.
    if (width < 1 || height < 1)
        failBecause(kMfInvalidMovie, int32_t(panovex::ExportRefusal::emptyPreview), width < 1 ? fullWidth : fullHeight);
    previewRect = MfRect{0, 0, int16_t(height), int16_t(width)};
    return true;
}

namespace {

// Steps shared by both layouts: the description handle, the preview rectangle,
// the offscreen image with the tiles (or the imported image) painted into it,
// the blur and the compression. False when no preview can be made from the
// request's numbers (a divisor or tile count of 0): nothing is drawn then.
bool paintAndCompress(const PreviewRequest& request, TrackObject& tileTrack, int32_t fullWidth, int32_t fullHeight,
                      int16_t tilesAcross, int16_t tilesDown, PreviewResources& res, MfRect& previewRect,
                      const StepProgress& progress, int32_t startTime = 0) {
    res.description = mf_new_handle(0);
    if (res.description == nullptr) failMemory();

    std::unique_ptr<TilePainter> tiles;
    if (request.importPreview) {
        previewRect = importedPreviewRect(request);
    } else {
        if (!previewSizeFor(request, fullWidth, fullHeight, tilesAcross, tilesDown, previewRect)) return false;
        tiles = std::make_unique<TilePainter>(tileTrack, startTime, tilesAcross, tilesDown);
        fitToTiles(*tiles, tilesAcross, tilesDown, previewRect);
        tiles->place(fullWidth, fullHeight, previewRect);
    }
    // Tiles that cover the whole preview give every pixel its value: the
    // offscreen need not be made white first.
    const uint32_t unset = tiles && tiles->coversPreview() ? kMfOffscreenPixelsUnset : 0;
    MfResult result = mf_new_offscreen(&res.offscreen, 32, &previewRect, nullptr, nullptr, 4 | unset);
    if (result != 0) {
        res.offscreen = nullptr;
        result = mf_new_offscreen(&res.offscreen, 32, &previewRect, nullptr, nullptr, unset);
        if (result != 0) {
            res.offscreen = nullptr;
            fail(result);
        }
    }
    if (res.offscreen == nullptr) fail(kMfMemFull);
    res.pixels = mf_get_offscreen_pixels(res.offscreen);
    if (res.pixels == nullptr) fail(kMfMemFull);
    mf_lock_offscreen_pixels(res.pixels);
    mf_set_current_port(res.offscreen, nullptr);

    const StepProgress report = rising(progress);
    RowFinisher rows(res.pixels, previewRect, request);
    if (tiles) {
        // A new offscreen is background where no tile lands.
        const StepProgress tileShare =
            report ? StepProgress([&report](MfFixed share) { report(MfFixed(int64_t(share) * kTilesDrawn >> 16)); })
                   : StepProgress{};
        tiles->paint(rows, tileShare);
    } else {
        ImageImporter importer(request.importFile, 1.0f);
        MfRect source;
        importer.naturalBounds(source);
        importer.drawInto(source, previewRect, kLosslessQuality, 0, nullptr);
    }
    if (report) report(kTilesDrawn);
    if (report) report(kBlurred);

    res.data = mf_new_handle(0);
    if (res.data == nullptr || mf_memory_error() != 0) failMemory();
    rows.finish(res.description, res.data);

    // The compressed size is the description's data size (big-endian).
    if (mf_get_handle_size(res.description) < kDescriptionDataSizeOffset + 4) fail(kMfCodecBadData);
    const uint32_t compressedSize =
        readBigEndian32(reinterpret_cast<const uint8_t*>(*res.description) + kDescriptionDataSizeOffset);
    if (compressedSize == 0 || compressedSize != uint32_t(mf_get_handle_size(res.data))) fail(kMfCodecBadData);
    return true;
}

// Offset and length of an earlier 'cprl' atom in the panorama sample data, or
// false. The first atom's header is in host order (the exporter holds the first
// 64 bytes so); the others are big-endian. A 'cprl' size is accepted in either
// byte order when exactly one of them fits, so atoms written in host order are
// found too. The walk stops at a size below 8 or one that passes the end.
bool findPreviewAtom(const uint8_t* bytes, int32_t total, int32_t& atomOffset, int32_t& atomSize) {
    int64_t offset = 0;
    while (offset + kAtomHeaderSize <= total) {
        const uint8_t* header = bytes + offset;
        const bool first = offset == 0;
        const uint32_t type = first ? readHostOrder32(header + 4) : readBigEndian32(header + 4);
        const int64_t room = total - offset;
        auto fits = [room](uint32_t size) { return size >= uint32_t(kAtomHeaderSize) && int64_t(size) <= room; };

        if (type == kPreviewAtomType) {
            const uint32_t bigEndian = readBigEndian32(header);
            const uint32_t swapped = __builtin_bswap32(bigEndian);
            uint32_t size;
            if (first)
                size = readHostOrder32(header);
            else if (fits(bigEndian) != fits(swapped))
                size = fits(bigEndian) ? bigEndian : swapped;
            else
                size = bigEndian;
            if (!fits(size)) return false;
            atomOffset = int32_t(offset);
            atomSize = int32_t(size);
            return true;
        }

        const uint32_t size = first ? readHostOrder32(header) : readBigEndian32(header);
        if (!fits(size)) return false;
        offset += size;
    }
    return false;
}

void appendPreviewAtom(MfHandle sampleData, MfPicture picture) {
    const int32_t pictureSize = mf_get_handle_size(picture);
    if (pictureSize <= 0 || pictureSize > INT32_MAX - kAtomHeaderSize) fail(kMfCodecBadData);
    const int32_t oldSize = mf_get_handle_size(sampleData);
    if (oldSize > INT32_MAX - kAtomHeaderSize - pictureSize) fail(kMfMemFull);

    uint8_t header[kAtomHeaderSize];
    writeBigEndian32(header, uint32_t(pictureSize + kAtomHeaderSize));
    writeBigEndian32(header + 4, kPreviewAtomType);
    failIf(mf_append_to_handle(header, sampleData, kAtomHeaderSize));
    MfResult result;
    {
        LockedHandle lock(picture);
        result = mf_append_to_handle(*picture, sampleData, pictureSize);
    }
    if (result != 0) {
        mf_set_handle_size(sampleData, oldSize);  // no header without its picture
        fail(result);
    }
}

// The image track's duration, which is in the movie's time scale, expressed in
// the image media's time scale: the preview track gets a media of that scale,
// and its one sample must last as long as the panorama, no longer.
int32_t previewDuration(TrackObject& imageTrack) {
    const int64_t trackDuration = imageTrack.trackDuration();
    const int64_t movieScale = mf_get_movie_time_scale(imageTrack.movie);
    const int64_t mediaScale = mf_get_media_time_scale(imageTrack.getMedia());
    if (movieScale <= 0 || mediaScale <= 0 || movieScale == mediaScale) return int32_t(trackDuration);
    const int64_t scaled = (trackDuration * mediaScale + movieScale / 2) / movieScale;
    if (scaled > INT32_MAX) fail(kMfFileTooLarge);
    return scaled > 0 ? int32_t(scaled) : 1;
}

// The painted and compressed preview as a sample of imageTrack lasting
// duration; the sample takes over the description and data handles.
std::unique_ptr<SampleObject> sampleOfPreview(PreviewResources& res, TrackObject& imageTrack, int32_t duration) {
    mf_set_current_port(res.savedPort, res.savedDevice);
    res.releaseOffscreen();
    const int32_t size = mf_get_handle_size(res.data);
    // No memory for the sample: no preview, as when none can be painted.
    std::unique_ptr<SampleObject> sample(new (std::nothrow)
                                             SampleObject(res.description, res.data, 0, 0, duration, size, 0, 1));
    if (sample == nullptr) return nullptr;  // the guard releases both handles
    res.description = nullptr;
    res.data = nullptr;
    return sample;
}

}  // namespace

std::unique_ptr<SampleObject> buildPanoramaPreviewV2(const PreviewRequest& request, TrackObject& imageTrack,
                                                     int32_t fullWidth, int32_t fullHeight, int16_t tilesAcross,
                                                     int16_t tilesDown, int32_t& previewWidth, int32_t& previewHeight,
                                                     const StepProgress& progress) {
    PreviewResources res;
    MfRect previewRect{};
    if (!paintAndCompress(request, imageTrack, fullWidth, fullHeight, tilesAcross, tilesDown, res, previewRect,
                          progress))
        return nullptr;
    previewWidth = previewRect.right;
    previewHeight = previewRect.bottom;

    return sampleOfPreview(res, imageTrack, previewDuration(imageTrack));
}

std::unique_ptr<SampleObject> buildNodePreviewV2(const PreviewRequest& request, TrackObject& imageTrack,
                                                 int32_t startTime, int32_t duration, int32_t fullWidth,
                                                 int32_t fullHeight, int16_t tilesAcross, int16_t tilesDown,
                                                 int32_t& previewWidth, int32_t& previewHeight,
                                                 const StepProgress& progress) {
    PreviewResources res;
    MfRect previewRect{};
    if (!paintAndCompress(request, imageTrack, fullWidth, fullHeight, tilesAcross, tilesDown, res, previewRect,
                          progress, startTime))
        return nullptr;
    previewWidth = previewRect.right;
    previewHeight = previewRect.bottom;

    return sampleOfPreview(res, imageTrack, duration);
}

void buildPanoramaPreviewV1(const PreviewRequest& request, TrackObject& sceneTrack, MfHandle panoramaDescription,
                            MfHandle panoramaSampleData, const StepProgress& progress) {
    // Scene width and height at 116 and 120, tiles across and down at 130 and
    // 132, all in host order here.
    if (panoramaDescription == nullptr || mf_get_handle_size(panoramaDescription) < 152) fail(kMfInvalidMovie);
    if (panoramaSampleData == nullptr) fail(kMfNilHandle);
    const uint8_t* desc = reinterpret_cast<const uint8_t*>(*panoramaDescription);
    int32_t sceneWidth, sceneHeight;
    int16_t tilesAcross, tilesDown;
    std::memcpy(&sceneWidth, desc + 116, 4);
    std::memcpy(&sceneHeight, desc + 120, 4);
    std::memcpy(&tilesAcross, desc + 130, 2);
    std::memcpy(&tilesDown, desc + 132, 2);

    PreviewResources res;
    MfRect previewRect{};
    if (!paintAndCompress(request, sceneTrack, sceneWidth, sceneHeight, tilesAcross, tilesDown, res, previewRect,
                          progress))
        return;

    // Record the compressed image as a picture by decompressing it into the port.
    res.picture = mf_begin_picture_recording(&previewRect);
    if (res.picture == nullptr) failMemory();
    MfResult result;
    {
        LockedHandle lock(res.data);
        result =
            mf_decompress_image(*res.data, res.description, res.pixels, nullptr, &previewRect, kDitherCopy, nullptr);
    }
    mf_end_picture_recording();
    failIf(result);

    int32_t atomOffset = 0, atomSize = 0;
    const int32_t total = mf_get_handle_size(panoramaSampleData);
    if (findPreviewAtom(reinterpret_cast<const uint8_t*>(*panoramaSampleData), total, atomOffset, atomSize)) {
        static const uint8_t nothing = 0;
        if (mf_replace_handle_bytes(panoramaSampleData, atomOffset, nullptr, atomSize, &nothing, 0) < 0) failMemory();
    }
    appendPreviewAtom(panoramaSampleData, res.picture);
}
