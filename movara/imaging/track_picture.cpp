// The decoded frame of a video track at a time, as a picture.
//
// The frame's sample is found through the track's edits; frames that depend
// on earlier ones are decoded from the nearest preceding sync sample.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "base/handle_guard.h"
#include "codecs/codecs.h"
#include "codecs/image_description.h"
#include "codecs/still_codecs.h"
#include "codecs/video_decoder.h"
#include "imaging/picture.h"
#include "movara/framework.h"
#include "movies/file_io/data_files.h"
#include "movies/model/model.h"

namespace movara::imaging {
namespace {

constexpr int16_t kSampleNotSync = 0x0001;

struct SampleRef {
    int32_t time = 0;
    int32_t descriptionIndex = 0;
};

MfResult fail(MfResult code) {
    movara::movies::setError(code);
    return code;
}

// A JPEG frame stays compressed in its picture: drawing decodes it, reduced
// by as much as the drawing shrinks it. Its header is read here, so a frame
// that is no JPEG image fails now.
// The picture is made in the sample's own handle, which it takes over.
MfResult jpegPicture(MfHandle description, base::HandleGuard& data, size_t size, MfPicture& out) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(*data.get());
    int width = 0, height = 0;
    MfResult result = codecs::jpegReadSize(bytes, size, &width, &height);
    if (result != kMfNoErr) return result;
    const MfRect frame{0, 0, int16_t(height), int16_t(width)};
    const int32_t descriptionSize = movara::ops::mf_get_handle_size(description);
    if (descriptionSize < int32_t(codecs::kImageDescriptionSize)) return kMfCodecBadData;
    out = compressedPictureOf(data.get(), size, reinterpret_cast<const uint8_t*>(*description), size_t(descriptionSize),
                              frame);
    if (!out) return kMfMemFull;
    data.release();
    return kMfNoErr;
}

// Decodes the sample at mediaTime into a new picture.
MfResult decodeAt(MfMedia media, int32_t mediaTime, MfPicture& out) {
    using namespace movara::ops;
    int32_t sampleTime = 0, descriptionIndex = 0, size = 0;
    int16_t flags = 0;
    MfResult result = mf_get_media_sample(media, nullptr, 0, &size, mediaTime, &sampleTime, nullptr, nullptr,
                                          &descriptionIndex, 1, nullptr, &flags);
    if (result != kMfNoErr) return result;

    // Walk back to the sync sample the frame depends on.
    std::vector<SampleRef> chain{SampleRef{sampleTime, descriptionIndex}};
    const int32_t sampleCount = mf_get_media_sample_count(media);
    while ((flags & kSampleNotSync) && chain.back().time > 0 && int32_t(chain.size()) <= sampleCount) {
        int32_t previousTime = 0, previousIndex = 0;
        result = mf_get_media_sample(media, nullptr, 0, &size, chain.back().time - 1, &previousTime, nullptr, nullptr,
                                     &previousIndex, 1, nullptr, &flags);
        if (result != kMfNoErr || previousTime >= chain.back().time) break;
        if (previousIndex != descriptionIndex) break;  // a new description starts a new run
        chain.push_back(SampleRef{previousTime, previousIndex});
    }

    base::HandleGuard description(mf_new_handle(0)), data(mf_new_handle(0));
    if (!description || !data) return kMfMemFull;
    mf_get_media_sample_description(media, descriptionIndex, description.get());
    codecs::ImageDescription d;
    if (!codecs::parseImageDescription(description.get(), d)) return kMfCodecBadData;

    // PNG, JPEG and uncompressed frames are handled by the framework itself and
    // need no decoding history; every other type goes through libavcodec.
    const bool standalone =
        d.codecType == mfFourCC("png ") || d.codecType == mfFourCC("raw ") || d.codecType == mfFourCC("jpeg");
    if (standalone) chain.resize(1);

    codecs::VideoDecoder decoder;
    if (!standalone) {
        result = decoder.open(d);
        if (result != kMfNoErr) return result;
    }
    for (size_t i = chain.size(); i-- > 0;) {
        result = mf_get_media_sample(media, data.get(), 0, &size, chain[i].time, nullptr, nullptr, nullptr, nullptr, 1,
                                     nullptr, nullptr);
        if (result != kMfNoErr) return result;
        if (size <= 0 || mf_get_handle_size(data.get()) < size) return kMfCodecBadData;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(*data.get());
        if (standalone) {
            if (d.codecType == mfFourCC("jpeg") && codecs::looksLikeJpeg(bytes, size_t(size)))
                return jpegPicture(description.get(), data, size_t(size), out);
            codecs::ImageDescription sized = d;
            sized.dataSize = uint32_t(size);
            Raster frame;
            result = codecs::decodeImage(sized, bytes, size_t(size), frame);
            if (result != kMfNoErr) return result;
            out = pictureFromRaster(frame);
            return out ? kMfNoErr : kMfMemFull;
        }
        if (i > 0) {
            result =
                decoder.decode(bytes, size_t(size), static_cast<const codecs::VideoDecoder::FrameBuffer*>(nullptr));
            if (result != kMfNoErr) return result;
            continue;
        }
        // The last frame is converted straight into the picture's image.
        MfPicture picture = nullptr;
        const codecs::VideoDecoder::FrameBuffer intoPicture = [&picture](int width, int height) {
            uint8_t* pixels = nullptr;
            picture = newRawPicture(width, height, codecs::VideoDecoder::kFrameSlack, &pixels);
            return pixels;
        };
        result = decoder.decode(bytes, size_t(size), &intoPicture);
        if (result != kMfNoErr) {
            if (picture) movara::ops::mf_dispose_handle(picture);
            return result;
        }
        endRawPicture(picture);
        out = picture;
    }
    return out ? kMfNoErr : kMfCodecBadData;
}

// The size of the frame decodeAt gives for the sample at mediaTime, from the
// image's header: the first bytes of the sample are read (a header that fits
// them is the common case), all of them only when its header reaches further.
MfResult frameSizeAt(MfMedia media, int32_t mediaTime, int32_t& width, int32_t& height) {
    constexpr size_t kHeadBytes = size_t(4) << 10;
    const movies::SampleTable& table = media->table;
    uint32_t number = 0;
    if (mediaTime < 0 || !table.sampleAt(uint64_t(mediaTime), number)) return kMfSampleNotFound;
    const movies::SampleInfo sample = table.info(number);
    const movies::Bytes& description = table.descriptions[sample.descriptionIndex - 1];
    codecs::ImageDescription d;
    if (!codecs::parseImageDescription(description.data(), description.size(), d)) return kMfCodecBadData;
    width = d.width, height = d.height;
    const bool jpeg = d.codecType == mfFourCC("jpeg"), png = d.codecType == mfFourCC("png ");
    if (!jpeg && !png) return kMfNoErr;
    std::string path;
    if (!movies::sampleDataPath(*media, sample.descriptionIndex, path)) return kMfInvalidDataRef;
    if (!media->track || !media->track->movie) return kMfInvalidMedia;
    std::vector<uint8_t> head(std::min<size_t>(sample.size, kHeadBytes));
    for (;;) {
        MfResult result = movies::readData(*media->track->movie, path, sample.offset, head.data(), head.size());
        if (result != kMfNoErr) return result;
        int w = 0, h = 0;
        // A 'jpeg' sample that is no JPEG image is decoded as its description says.
        if (jpeg && !codecs::looksLikeJpeg(head.data(), head.size())) return kMfNoErr;
        result = jpeg ? codecs::jpegReadSize(head.data(), head.size(), &w, &h, sample.size)
                      : codecs::pngReadSize(head.data(), head.size(), &w, &h, sample.size);
        if (result == kMfNoErr) {
            width = w, height = h;
            return kMfNoErr;
        }
        if (result != kMfCodecBadData || head.size() == sample.size) return result;
        head.resize(sample.size);
    }
}

}  // namespace
}  // namespace movara::imaging

namespace movara::ops {

MfPicture mf_get_track_picture(MfTrack track, int32_t time) {
    using namespace movara::imaging;
    if (!track) {
        fail(kMfInvalidTrack);
        return nullptr;
    }
    MfMedia media = mf_get_track_media(track);
    if (!media) {
        fail(kMfInvalidTrack);
        return nullptr;
    }
    const int32_t mediaTime = mf_track_time_to_media_time(time, track);
    if (mediaTime < 0) {
        fail(kMfSampleNotFound);
        return nullptr;
    }
    MfPicture picture = nullptr;
    MfResult result;
    try {
        result = decodeAt(media, mediaTime, picture);
    } catch (const std::bad_alloc&) {
        result = kMfMemFull;
    }
    if (result != kMfNoErr) {
        if (picture) mf_dispose_handle(picture);
        fail(result);
        return nullptr;
    }
    fail(kMfNoErr);
    return picture;
}

MfResult mf_get_track_picture_size(MfTrack track, int32_t time, int32_t* width, int32_t* height) {
    using namespace movara::imaging;
    if (!track) return fail(kMfInvalidTrack);
    if (!width || !height) return fail(kMfParamErr);
    MfMedia media = mf_get_track_media(track);
    if (!media) return fail(kMfInvalidTrack);
    const int32_t mediaTime = mf_track_time_to_media_time(time, track);
    if (mediaTime < 0) return fail(kMfSampleNotFound);
    int32_t w = 0, h = 0;
    MfResult result;
    try {
        result = frameSizeAt(media, mediaTime, w, h);
    } catch (const std::bad_alloc&) {
        result = kMfMemFull;
    }
    if (result == kMfNoErr) *width = w, *height = h;
    return fail(result);
}

}  // namespace movara::ops
