// Object movies, VR 2.0 and VR 1.0: views from frame files (or a generated
// pattern), each read and compressed on a worker and streamed into the sink
// in order.
#include <cmath>
#include <string>
#include <vector>

#include "frame_passthrough.h"
#include "panovex/vr_records.h"
#include "parallel_tiles.h"
#include "vr_parts.h"

namespace authoring {
namespace {

std::string size(int32_t w, int32_t h) { return std::to_string(w) + " x " + std::to_string(h); }

std::string plural(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

int64_t frameCount(const VrMovieOptions& o) { return int64_t(o.viewStates) * o.rows * o.columns * o.framesPerView; }

// A frame made ahead on a worker, ready to go into the track: its file's
// bytes when they go in as they are (a plain JPEG of the views' size, kept
// bit for bit, its description added in order), else its pixels compressed.
struct Frame {
    TrackPicture picture;
    bool kept = false, grey = false, transparent = false;
};

// A frame's file: kept as it is when it may be (and allowed), else decoded
// into `view`; it must have the first frame's size.
Status readFrame(const VrMovieOptions& o, size_t index, int32_t width, int32_t height, bool keep, Frame& frame,
                 RgbImage& view) {
    PlainJpeg jpeg;
    if (keep && readWholeFile(o.frameFiles[index], frame.picture.data) && isPlainJpeg(frame.picture.data, &jpeg) &&
        jpeg.width == width && jpeg.height == height) {
        frame.kept = true;
        frame.grey = jpeg.grey;
        return {};
    }
    frame.picture.data = Bytes();
    // The size first, from the header: a frame of another size is refused before it is decoded.
    int32_t declaredWidth = 0, declaredHeight = 0;
    Status s = readImageFileSize(o.frameFiles[index], &declaredWidth, &declaredHeight);
    if (s.ok() && (declaredWidth != width || declaredHeight != height))
        view.width = declaredWidth, view.height = declaredHeight;
    else if (s.ok())
        s = readImageFile(o.frameFiles[index], view, nullptr, o.background, &frame.transparent);
    if (!s.ok()) return s;
    if (view.width != width || view.height != height)
        return fail(kMfParamErr, o.frameFiles[index] + " is " + size(view.width, view.height) +
                                     " pixels but the first frame (" + o.frameFiles[0] + ") is " + size(width, height) +
                                     "; every frame must have the same size");
    return {};
}

// The generated view: hue follows the pan (column), brightness the tilt (row).
RgbImage patternView(const VrMovieOptions& o, int32_t v, int32_t r, int32_t c, int32_t f, int number) {
    const double hue = 360.0 * c / o.columns + 15.0 * f + 90.0 * v;
    RgbImage view = patternImage(o.viewWidth, o.viewHeight, hue, hue + 360.0 / o.columns, -1);
    const double dim = 1.0 - 0.5 * r / std::max(1, o.rows - 1);
    for (uint8_t& p : view.pixels) p = uint8_t(p * dim);
    drawLabel(view, number);
    return view;
}

// Hot-spot IDs of view `view` (0-based), of the views' size.
Status viewMask(const VrMovieOptions& o, int64_t view, int32_t width, int32_t height, GreyImage& ids) {
    if (o.hotSpotMasks.empty()) {
        ids = generatedHotSpots(width, height, int(view));
        return {};
    }
    const std::string& path = o.hotSpotMasks[o.hotSpotMasks.size() == 1 ? 0 : size_t(view)];
    Status s = readMaskFile(path, ids);
    if (!s.ok()) return s;
    if (ids.width != width || ids.height != height)
        return fail(kMfParamErr, path + " is " + size(ids.width, ids.height) + "; the hot-spot image must be " +
                                     size(width, height) + " (the views' size)");
    return {};
}

}  // namespace

Status checkObjectOptions(const VrMovieOptions& o) {
    const bool v1 = o.kind == mfFourCC("vro1");
    if (o.columns <= 0 || o.rows <= 0 || o.viewStates <= 0 || o.framesPerView <= 0 || o.columns > 360 || o.rows > 180 ||
        o.viewStates > 16 || o.framesPerView > 64)
        return fail(kMfParamErr,
                    "columns (1 to 360), rows (1 to 180), view states (1 to 16) and frames per view (1 to 64) are "
                    "out of range");
    if (v1 && o.viewStates != 1) return fail(kMfParamErr, "VR 1.0 object movies have one view state");
    if (o.viewDuration <= 0 || o.viewDuration % o.framesPerView)
        return fail(kMfParamErr, "the view duration must be a positive multiple of the frames per view");
    if (o.sound && !o.variants.soundInObject) return fail(kMfParamErr, "object movies carry no sound track");
    if (!o.imageFile.empty())
        return fail(kMfParamErr, "an object movie takes its views from frame files, not from one image");
    if (o.frameFiles.empty()) {
        if (o.viewWidth <= 0 || o.viewHeight <= 0 || o.viewWidth > 4095 || o.viewHeight > 4095)
            return fail(kMfParamErr, "the view size is out of range");
    } else if (int64_t(o.frameFiles.size()) != frameCount(o)) {
        return fail(kMfParamErr, plural(int64_t(o.frameFiles.size()), "frame is", "frames are") + " given but " +
                                     plural(o.columns, "column", "columns") + " x " + plural(o.rows, "row", "rows") +
                                     " x " + plural(o.viewStates, "view state", "view states") + " x " +
                                     plural(o.framesPerView, "frame", "frames") + " per view need " +
                                     std::to_string(frameCount(o)));
    }
    const int64_t views = int64_t(o.viewStates) * o.rows * o.columns;
    if (!o.hotSpotMasks.empty() && o.hotSpotMasks.size() != 1 && int64_t(o.hotSpotMasks.size()) != views)
        return fail(kMfParamErr, plural(int64_t(o.hotSpotMasks.size()), "hot-spot image is", "hot-spot images are") +
                                     " given; an object takes one for all views or one per view (" +
                                     std::to_string(views) + ")");
    const double minPan = o.minPan.value_or(0), maxPan = o.maxPan.value_or(360);
    const double minTilt = o.minTilt.value_or(-45), maxTilt = o.maxTilt.value_or(45);
    if (!(minPan < maxPan && maxPan - minPan <= 360 && minPan >= -360 && maxPan <= 720))
        return fail(kMfParamErr, "the pan range must rise by at most 360 degrees");
    if (!(minTilt <= maxTilt && minTilt >= -90 && maxTilt <= 90))
        return fail(kMfParamErr, "the tilt range must lie within -90 to 90 degrees, bottom first");
    const double pan = o.defaultPan.value_or(minPan), tilt = o.defaultTilt.value_or(std::clamp(0.0, minTilt, maxTilt));
    if (pan < minPan || pan > maxPan || tilt < minTilt || tilt > maxTilt)
        return fail(kMfParamErr, "the default view must lie within the pan and tilt ranges");
    if (o.defaultFieldOfView && !(*o.defaultFieldOfView > 0 && *o.defaultFieldOfView <= 180))
        return fail(kMfParamErr, "the field of view must be more than 0 and at most 180 degrees");
    return {};
}

Status buildObject(const VrMovieOptions& o, MovieSink& sink, MovieSpec& movie) {
    Status s = checkObjectOptions(o);
    if (!s.ok()) return s;
    const bool v1 = o.kind == mfFourCC("vro1");
    const int32_t views = o.viewStates * o.rows * o.columns;
    const int32_t duration = views * o.viewDuration, frameDuration = o.viewDuration / o.framesPerView;
    const bool hotSpots = o.hotSpots || !o.hotSpotMasks.empty();
    const double minPan = o.minPan.value_or(0), maxPan = o.maxPan.value_or(360);
    const double minTilt = o.minTilt.value_or(-45), maxTilt = o.maxTilt.value_or(45);
    const double pan = o.defaultPan.value_or(minPan), tilt = o.defaultTilt.value_or(std::clamp(0.0, minTilt, maxTilt));

    // The views' size: the first frame's (from its header when it is a plain
    // JPEG that goes in as it is), or the generated one.
    int32_t width = o.viewWidth, height = o.viewHeight;
    const bool keepJpeg = o.codec == TileCodec::Jpeg && !o.reencodeFrames;
    Frame first;
    RgbImage firstView;  // compressed on a worker with the others
    if (!o.frameFiles.empty()) {
        PlainJpeg jpeg;
        if (keepJpeg && readWholeFile(o.frameFiles[0], first.picture.data) && isPlainJpeg(first.picture.data, &jpeg)) {
            width = jpeg.width, height = jpeg.height, first.kept = true, first.grey = jpeg.grey;
        } else {
            first.picture.data = Bytes();
            // The size first, from the header: a frame too large for a view is
            // refused before its pixels are decoded.
            if (!(s = readImageFileSize(o.frameFiles[0], &width, &height)).ok()) return s;
            if (width > 4095 || height > 4095)
                return fail(kMfParamErr, o.frameFiles[0] + " is " + size(width, height) +
                                             " pixels; views are at most 4095 pixels a side");
            if (!(s = readImageFile(o.frameFiles[0], firstView, nullptr, o.background, &first.transparent)).ok())
                return s;
            width = firstView.width, height = firstView.height;
        }
    }

    TrackSpec image = pictureTrack(true, width, height);
    size_t imageTrack = 0;
    if (!v1) {
        ObjectRecord obji;
        obji.viewStateCount = uint16_t(o.viewStates);
        obji.viewDuration = uint32_t(o.viewDuration);
        obji.columns = uint32_t(o.columns);
        obji.rows = uint32_t(o.rows);
        obji.minPan = float(minPan), obji.maxPan = float(maxPan);
        obji.minTilt = float(minTilt), obji.maxTilt = float(maxTilt);
        obji.defaultPan = float(pan);
        obji.defaultTilt = float(tilt);
        if (o.defaultFieldOfView) obji.defaultFieldOfView = float(*o.defaultFieldOfView);
        if (o.framesPerView > 1) obji.animationSettings = 1;
        if (maxPan - minPan < 360) obji.controlSettings &= ~1u;  // pan wraps only all the way round
        std::optional<Bytes> imtr, hstr;
        if (o.variants.objectReferenceAtoms) {
            imtr = trackReferenceEntry(panovex::kImageReference, 0, 1);
            if (hotSpots) hstr = trackReferenceEntry(panovex::kHotSpotReference, 0, 1);
        }
        TrackSpec world = vrTrack(mfFourCC("pnvx"), !o.variants.disabledWorldTrack,
                                  sampleDescription(mfFourCC("pnvx"), worldContainer(mfFourCC("obje"))));
        for (int32_t i = 0; i <= o.variants.extraWorldSamples; ++i)
            addSample(world, nodeInformationContainer(mfFourCC("obje")), duration);
        TrackSpec node = vrTrack(mfFourCC("obje"), true, sampleDescription(mfFourCC("obje")));
        for (int32_t i = 0; i <= o.variants.extraNodeSamples; ++i)
            addSample(node, objectNodeContainer(obji, imtr, hstr), duration);
        node.references.push_back({panovex::kImageReference, {3}});
        if (hotSpots) node.references.push_back({panovex::kHotSpotReference, {4}});
        if ((s = sink.addTrack(world)).ok() && (s = sink.addTrack(node)).ok()) s = sink.addTrack(image);
        imageTrack = 2;
    } else {
        s = sink.addTrack(image);
        if (!o.variants.missingControllerType) movie.userData.push_back({mfFourCC("ctyp"), {'s', 't', 'n', 'a'}});
        if (!o.variants.missingNavigation) {
            NavigationRecord navg;
            navg.columns = int16_t(o.columns);
            navg.rows = int16_t(o.rows);
            navg.framesPerView = int16_t(o.framesPerView);
            navg.frameDuration = int16_t(frameDuration);
            navg.startPan = minPan, navg.endPan = maxPan;
            navg.startTilt = minTilt, navg.endTilt = maxTilt;
            navg.initialPan = pan;
            navg.initialTilt = tilt;
            if (o.defaultFieldOfView) navg.fieldOfView = *o.defaultFieldOfView;
            movie.userData.push_back({panovex::kNavigationItem, navigationRecordBytes(navg)});
        }
    }
    if (!s.ok()) return s;
    const size_t hotTrack = sink.trackCount();
    if (hotSpots && v1) return fail(kMfParamErr, "VR 1.0 object movies carry no hot-spot track");
    if (hotSpots && !(s = sink.addTrack(pictureTrack(false, width, height))).ok()) return s;
    TrackSpec sound;
    const size_t soundTrackIndex = sink.trackCount();
    if (o.variants.soundInObject) {
        sound = soundTrack(duration);
        TrackSpec header = sound;
        header.samples.clear();
        if (!(s = sink.addTrack(header)).ok()) return s;
    }

    // The views in track order: view state, row, column, frame; read or drawn,
    // and compressed, on every core, then added in order here.
    Progress progress{o.progress};
    progress.total = frameCount(o) + (hotSpots ? views : 0);
    const size_t count = size_t(frameCount(o));
    std::vector<Frame> frames(count);
    if (count > 0) frames[0] = std::move(first);
    Bytes descriptions[2];  // of stored JPEG frames: colour, grey
    auto make = [&](size_t index) -> Status {
        Frame& frame = frames[index];
        RgbImage view;
        if (o.frameFiles.empty()) {
            const int32_t f = int32_t(index % o.framesPerView), c = int32_t(index / o.framesPerView % o.columns);
            const int32_t r = int32_t(index / o.framesPerView / o.columns % o.rows);
            const int32_t v = int32_t(index / o.framesPerView / o.columns / o.rows);
            view = patternView(o, v, r, c, f, int(index + 1));
        } else if (index == 0) {
            view = std::move(firstView);  // read above
        } else {
            Status s = readFrame(o, index, width, height, keepJpeg, frame, view);
            if (!s.ok()) return s;
        }
        return frame.kept ? Status() : compressPicture(view, o, frame.picture);
    };
    auto take = [&](size_t index) -> Status {
        Frame frame = std::move(frames[index]);
        if (frame.transparent && o.note)
            o.note(o.frameFiles[index] + " has transparent parts; they were composited over the background");
        Status s;
        if (frame.kept) {
            Bytes& description = descriptions[frame.grey ? 1 : 0];
            if (description.empty()) s = jpegDescription(width, height, frame.grey, o.quality, description);
            frame.picture.description = description;
        }
        if (s.ok()) s = addTrackPicture(sink, imageTrack, std::move(frame.picture), frameDuration);
        if (s.ok()) s = progress.step();
        return s;
    };
    // Frames are streamed: the ones in work or done ahead stay within a fixed
    // budget of their pixels, so memory does not grow with the frames' count.
    // The budget also sets how many workers decode and compress at once. A
    // compressed frame is a fraction of its pixels: 64 MB lets ten frames of
    // 1920 x 1080 be in work (two, the fewest, of the largest views). A raw
    // one is as large as its pixels and costs nothing to make: 16 MB.
    const size_t framesAhead = size_t(o.codec == TileCodec::Raw ? 16 : 64) << 20;
    s = inOrderOnWorkers(count, authoringWorkers(count), size_t(width) * height * 3, framesAhead, make, take);
    if (!s.ok()) return s;
    if (hotSpots) {
        // Each view's hot spots, read or drawn and compressed on every core.
        std::vector<TrackPicture> masks(static_cast<size_t>(views));
        auto makeMask = [&](size_t k) -> Status {
            GreyImage ids;
            Status s = viewMask(o, int64_t(k), width, height, ids);
            return s.ok() ? compressHotSpotPicture(ids, masks[k]) : s;
        };
        auto takeMask = [&](size_t k) -> Status {
            Status s = addTrackPicture(sink, hotTrack, std::move(masks[k]), o.viewDuration);
            return s.ok() ? progress.step() : s;
        };
        s = inOrderOnWorkers(size_t(views), authoringWorkers(size_t(views)), size_t(width) * height, framesAhead,
                             makeMask, takeMask);
        if (!s.ok()) return s;
    }
    for (SampleSpec& chunk : sound.samples)
        if (!(s = sink.addSample(soundTrackIndex, std::move(chunk))).ok()) return s;
    return {};
}

}  // namespace authoring
