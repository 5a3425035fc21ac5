// VR movies of every kind as movie descriptions: tracks, records, tiles.
#include <cmath>
#include <cstring>
#include <string>

#include "authoring/authoring.h"
#include "writer.h"

namespace authoring {
namespace {

constexpr MfFourCC kVrp2 = mfFourCC("vrp2"), kVro2 = mfFourCC("vro2"), kVrp1 = mfFourCC("vrp1"),
                   kVro1 = mfFourCC("vro1"), kVrm2 = mfFourCC("vrm2"), kVrm1 = mfFourCC("vrm1");
constexpr int32_t kSoundRate = 22050;

Status fail(MfResult code, const std::string& message) { return {code, message}; }

std::string kindName(MfFourCC kind) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[i] = char(kind >> (24 - 8 * i));
    return s;
}

// A video track of equal-sized pictures, one sample each.
struct Pictures {
    TrackSpec track;
    Status add(const RgbImage& image, TileCodec codec, uint32_t quality, int32_t duration) {
        SampleSpec sample;
        Bytes description;
        Status s = compressTile(image, codec, quality, sample.data, description);
        if (!s.ok()) return s;
        if (track.samples.empty()) {
            track.width = image.width;
            track.height = image.height;
        }
        sample.duration = duration;
        // Tiles share one description: the per-image data size is left unknown (0).
        if (description.size() >= 48) std::memset(&description[44], 0, 4);
        sample.descriptionIndex = -1;
        for (size_t i = 0; i < track.descriptions.size(); ++i)
            if (track.descriptions[i] == description) sample.descriptionIndex = int32_t(i);
        if (sample.descriptionIndex < 0) {
            track.descriptions.push_back(description);
            sample.descriptionIndex = int32_t(track.descriptions.size() - 1);
        }
        track.samples.push_back(std::move(sample));
        return {};
    }
};

// 8-bit hot-spot pictures: a few rectangles of IDs 1..3 on 0, stored as 'raw ' depth 8.
SampleSpec hotSpotTile(int32_t width, int32_t height, int32_t duration, int salt) {
    const size_t rowBytes = (size_t(width) + 1) & ~size_t(1);
    SampleSpec sample;
    sample.data.assign(rowBytes * height, 0);
    for (int id = 1; id <= 3; ++id) {
        const int32_t x0 = width * (id * 2 - 1) / 8, y0 = height * ((id + salt) % 3 + 1) / 5;
        for (int32_t y = y0; y < std::min(height, y0 + height / 5); ++y)
            std::memset(&sample.data[y * rowBytes + x0], id, size_t(std::min(width - x0, width / 8)));
    }
    sample.duration = duration;
    return sample;
}

TrackSpec hotSpotTrack(int32_t width, int32_t height, int32_t count, int32_t duration) {
    TrackSpec t;
    t.mediaType = mfFourCC("vide");
    t.enabled = false;
    t.width = width;
    t.height = height;
    t.descriptions.push_back(imageDescription(mfFourCC("raw "), uint16_t(width), uint16_t(height), 8,
                                              uint32_t(((width + 1) & ~1) * height), 0x400));
    for (int32_t k = 0; k < count; ++k) t.samples.push_back(hotSpotTile(width, height, duration, k));
    return t;
}

// A 440 Hz tone of `duration` movie units (600 per second), big-endian 16-bit mono.
TrackSpec soundTrack(int32_t duration) {
    TrackSpec t;
    t.mediaType = mfFourCC("soun");
    t.timeScale = kSoundRate;
    t.volume = 1.0;
    t.descriptions.push_back(soundDescription(1, 16, kSoundRate));
    const int64_t frames = int64_t(duration) * kSoundRate / 600;
    int64_t done = 0;
    while (done < frames) {
        const int64_t n = std::min<int64_t>(kSoundRate / 2, frames - done);  // half-second chunks
        SampleSpec chunk;
        chunk.sampleCount = int32_t(n);
        chunk.duration = 1;
        chunk.data.resize(size_t(n) * 2);
        for (int64_t i = 0; i < n; ++i) {
            const int16_t v = int16_t(std::lround(8000 * std::sin(2 * M_PI * 440.0 * double(done + i) / kSoundRate)));
            chunk.data[size_t(i) * 2] = uint8_t(uint16_t(v) >> 8);
            chunk.data[size_t(i) * 2 + 1] = uint8_t(v);
        }
        t.samples.push_back(std::move(chunk));
        done += n;
    }
    return t;
}

TrackSpec vrTrack(MfFourCC mediaType, bool enabled, const Bytes& description) {
    TrackSpec t;
    t.mediaType = mediaType;
    t.enabled = enabled;
    t.descriptions.push_back(description);
    return t;
}

void addSample(TrackSpec& t, const Bytes& data, int32_t duration) {
    SampleSpec s;
    s.data = data;
    s.duration = duration;
    t.samples.push_back(std::move(s));
}

// The panorama as stored in its tile track, generated or read from a file.
Status panoramaImage(const VrMovieOptions& o, bool rotated, int32_t width, int32_t height, int32_t across, int32_t down,
                     RgbImage& stored) {
    RgbImage viewed;
    if (!o.imageFile.empty()) {
        Status s = readImageFile(o.imageFile, viewed);
        if (!s.ok()) return s;
    } else {
        // Viewed size: the stored one, turned back for rotated storage.
        viewed = rotated ? patternImage(height, width, 0, 360, -1) : patternImage(width, height, 0, 360, -1);
    }
    stored = rotated ? rotateAnticlockwise(viewed) : viewed;
    // Whole tiles only: crop what the grid cannot hold.
    const int32_t w = stored.width / across * across, h = stored.height / down * down;
    if (w == 0 || h == 0) return fail(kMfParamErr, "the image is smaller than the tile grid");
    if (w != stored.width || h != stored.height) stored = cutImage(stored, 0, 0, w, h);
    return {};
}

// The tiles of one node, row by row, each labelled with its number.
Status addTiles(Pictures& pictures, const RgbImage& stored, int32_t across, int32_t down, const VrMovieOptions& o) {
    const int32_t tw = stored.width / across, th = stored.height / down;
    for (int32_t r = 0; r < down; ++r)
        for (int32_t c = 0; c < across; ++c) {
            RgbImage tile = cutImage(stored, c * tw, r * th, tw, th);
            if (o.imageFile.empty()) drawLabel(tile, r * across + c + 1);
            Status s = pictures.add(tile, o.codec, o.quality, o.tileDuration);
            if (!s.ok()) return s;
        }
    return {};
}

struct Grid {
    int32_t width, height, across, down;
};

Status panoramaGrid(const VrMovieOptions& o, bool v1, Grid& g) {
    g.width = o.panoramaWidth ? o.panoramaWidth : (v1 ? 256 : 2048);
    g.height = o.panoramaHeight ? o.panoramaHeight : (v1 ? 1024 : 768);
    g.across = o.tilesAcross ? o.tilesAcross : (v1 ? 1 : 8);
    g.down = o.tilesDown ? o.tilesDown : (v1 ? 8 : 1);
    if (g.width <= 0 || g.height <= 0 || g.across <= 0 || g.down <= 0 || g.across > 256 || g.down > 256)
        return fail(kMfParamErr, "panorama size and tile grid must be positive (at most 256 tiles each way)");
    if (o.imageFile.empty() && (g.width % g.across || g.height % g.down))
        return fail(kMfParamErr, "the panorama size must be a whole number of tiles");
    if (g.width / g.across > 4095 || g.height / g.down > 16383) return fail(kMfParamErr, "tiles are too large");
    if (o.tileDuration <= 0) return fail(kMfParamErr, "the tile duration must be positive");
    return {};
}

Status buildPanoramaV2(const VrMovieOptions& o, int32_t nodes, MovieSpec& movie) {
    Grid g;
    Status s = panoramaGrid(o, false, g);
    if (!s.ok()) return s;
    RgbImage stored;
    if (!(s = panoramaImage(o, false, g.width, g.height, g.across, g.down, stored)).ok()) return s;
    const int32_t tiles = g.across * g.down, tw = stored.width / g.across, th = stored.height / g.down;
    const int32_t duration = tiles * o.tileDuration;

    PanoramaRecord pdat;
    pdat.defaultPan = float(o.defaultPan.value_or(180));
    pdat.defaultTilt = float(o.defaultTilt.value_or(0));
    pdat.imageWidth = uint32_t(stored.width);
    pdat.imageHeight = uint32_t(stored.height);
    pdat.tilesAcross = uint16_t(g.across);
    pdat.tilesDown = uint16_t(g.down);
    if (o.hotSpots) {
        pdat.hotSpotReferenceIndex = o.variants.hotSpotIndexZero ? 0 : 1;
        pdat.hotSpotWidth = pdat.imageWidth;
        pdat.hotSpotHeight = pdat.imageHeight;
        pdat.hotSpotTilesAcross = pdat.tilesAcross;
        pdat.hotSpotTilesDown = pdat.tilesDown;
    }

    TrackSpec world = vrTrack(mfFourCC("pnvx"), !o.variants.disabledWorldTrack,
                              sampleDescription(mfFourCC("pnvx"), worldContainer(mfFourCC("pano"), uint32_t(nodes))));
    TrackSpec node = vrTrack(mfFourCC("pano"), true, sampleDescription(mfFourCC("pano")));
    for (int32_t i = 1; i <= nodes + o.variants.extraWorldSamples; ++i)
        addSample(world, nodeInformationContainer(mfFourCC("pano"), uint32_t(std::min(i, nodes))), duration);
    for (int32_t i = 1; i <= nodes + o.variants.extraNodeSamples; ++i)
        addSample(node, panoramaNodeContainer(pdat), duration);
    node.references.push_back({mfFourCC("imgt"), {3}});
    if (o.hotSpots) node.references.push_back({mfFourCC("hott"), {4}});

    Pictures image;
    image.track.enabled = false;
    // Every node has its own tiles, at that node's time.
    for (int32_t i = 0; i < nodes; ++i)
        if (!(s = addTiles(image, stored, g.across, g.down, o)).ok()) return s;

    movie.tracks = {world, node, image.track};
    if (o.hotSpots) movie.tracks.push_back(hotSpotTrack(tw, th, tiles * nodes, o.tileDuration));
    if (o.sound) movie.tracks.push_back(soundTrack(duration * nodes));
    return {};
}

Status buildPanoramaV1(const VrMovieOptions& o, int32_t nodes, MovieSpec& movie) {
    Grid g;
    Status s = panoramaGrid(o, true, g);
    if (!s.ok()) return s;
    RgbImage stored;
    if (!(s = panoramaImage(o, true, g.width, g.height, g.across, g.down, stored)).ok()) return s;
    const int32_t tiles = g.across * g.down, tw = stored.width / g.across, th = stored.height / g.down;
    const int32_t duration = tiles * o.tileDuration;

    PanoramaDescriptionV1 d;
    d.sceneTrackId = 2;
    d.hotSpotTrackId = o.hotSpots ? 3 : 0;
    d.sceneWidth = uint32_t(stored.width);
    d.sceneHeight = uint32_t(stored.height);
    d.sceneTilesAcross = uint16_t(g.across);
    d.sceneTilesDown = uint16_t(g.down);
    if (o.hotSpots) {
        d.hotSpotWidth = d.sceneWidth;
        d.hotSpotHeight = d.sceneHeight;
        d.hotSpotTilesAcross = d.sceneTilesAcross;
        d.hotSpotTilesDown = d.sceneTilesDown;
        d.hotSpotDepth = 8;
    }
    TrackSpec panorama = vrTrack(mfFourCC("STpn"), true, panoramaDescriptionV1Bytes(d));
    for (int32_t i = 1; i <= nodes + o.variants.extraNodeSamples; ++i)
        addSample(panorama, panoramaHeaderV1(uint32_t(i), o.defaultPan.value_or(180), o.defaultTilt.value_or(0)),
                  duration);

    Pictures scene;
    scene.track.enabled = false;
    for (int32_t i = 0; i < nodes; ++i)
        if (!(s = addTiles(scene, stored, g.across, g.down, o)).ok()) return s;

    movie.tracks = {panorama, scene.track};
    if (o.hotSpots) movie.tracks.push_back(hotSpotTrack(tw, th, tiles * nodes, o.tileDuration));
    if (o.sound) movie.tracks.push_back(soundTrack(duration * nodes));
    if (!o.variants.missingControllerType) movie.userData.push_back({mfFourCC("ctyp"), {'s', 't', 'p', 'n'}});
    return {};
}

// The views of an object: view state, row, column; each one picture (or several animation frames).
Status addViews(Pictures& pictures, const VrMovieOptions& o, int32_t viewStates) {
    RgbImage sheet;
    if (!o.imageFile.empty()) {
        Status s = readImageFile(o.imageFile, sheet);
        if (!s.ok()) return s;
        if (sheet.width < o.columns || sheet.height < o.rows)
            return fail(kMfParamErr, "the image is smaller than the grid of views");
    }
    const int32_t frameDuration = o.viewDuration / o.framesPerView;
    int32_t number = 0;
    for (int32_t v = 0; v < viewStates; ++v)
        for (int32_t r = 0; r < o.rows; ++r)
            for (int32_t c = 0; c < o.columns; ++c)
                for (int32_t f = 0; f < o.framesPerView; ++f) {
                    ++number;
                    RgbImage view;
                    if (!sheet.pixels.empty()) {
                        const int32_t cw = sheet.width / o.columns, ch = sheet.height / o.rows;
                        view = cutImage(sheet, c * cw, r * ch, cw, ch);
                    } else {
                        // Hue follows the pan (column), brightness the tilt (row).
                        const double hue = 360.0 * c / o.columns + 15.0 * f + 90.0 * v;
                        view = patternImage(o.viewWidth, o.viewHeight, hue, hue + 360.0 / o.columns, -1);
                        const double dim = 1.0 - 0.5 * r / std::max(1, o.rows - 1);
                        for (uint8_t& p : view.pixels) p = uint8_t(p * dim);
                        drawLabel(view, number);
                    }
                    Status s = pictures.add(view, o.codec, o.quality, frameDuration);
                    if (!s.ok()) return s;
                }
    return {};
}

Status objectGrid(const VrMovieOptions& o, bool v1) {
    if (o.columns <= 0 || o.rows <= 0 || o.viewStates <= 0 || o.framesPerView <= 0 || o.columns > 360 || o.rows > 180 ||
        o.viewStates > 16 || o.framesPerView > 64)
        return fail(kMfParamErr, "columns, rows, view states and frames per view must be positive and moderate");
    if (v1 && o.viewStates != 1) return fail(kMfParamErr, "VR 1.0 object movies have one view state");
    if (o.viewDuration <= 0 || o.viewDuration % o.framesPerView)
        return fail(kMfParamErr, "the view duration must be a positive multiple of the frames per view");
    if (o.viewWidth <= 0 || o.viewHeight <= 0 || o.viewWidth > 4095 || o.viewHeight > 4095)
        return fail(kMfParamErr, "the view size is out of range");
    if (o.sound && !o.variants.soundInObject) return fail(kMfParamErr, "object movies carry no sound track");
    return {};
}

Status buildObjectV2(const VrMovieOptions& o, MovieSpec& movie) {
    Status s = objectGrid(o, false);
    if (!s.ok()) return s;
    const int32_t views = o.viewStates * o.rows * o.columns;
    const int32_t duration = views * o.viewDuration;

    ObjectRecord obji;
    obji.viewStateCount = uint16_t(o.viewStates);
    obji.viewDuration = uint32_t(o.viewDuration);
    obji.columns = uint32_t(o.columns);
    obji.rows = uint32_t(o.rows);
    obji.defaultPan = float(o.defaultPan.value_or(0));
    obji.defaultTilt = float(o.defaultTilt.value_or(0));
    if (o.framesPerView > 1) obji.animationSettings = 1;
    std::optional<Bytes> imtr, hstr;
    if (o.variants.objectReferenceAtoms) {
        imtr = trackReferenceEntry(mfFourCC("imgt"), 0, 1);
        if (o.hotSpots) hstr = trackReferenceEntry(mfFourCC("hott"), 0, 1);
    }

    TrackSpec world = vrTrack(mfFourCC("pnvx"), !o.variants.disabledWorldTrack,
                              sampleDescription(mfFourCC("pnvx"), worldContainer(mfFourCC("obje"))));
    for (int32_t i = 0; i <= o.variants.extraWorldSamples; ++i)
        addSample(world, nodeInformationContainer(mfFourCC("obje")), duration);
    TrackSpec node = vrTrack(mfFourCC("obje"), true, sampleDescription(mfFourCC("obje")));
    for (int32_t i = 0; i <= o.variants.extraNodeSamples; ++i)
        addSample(node, objectNodeContainer(obji, imtr, hstr), duration);
    node.references.push_back({mfFourCC("imgt"), {3}});
    if (o.hotSpots) node.references.push_back({mfFourCC("hott"), {4}});

    Pictures image;
    image.track.enabled = true;
    if (!(s = addViews(image, o, o.viewStates)).ok()) return s;

    movie.tracks = {world, node, image.track};
    if (o.hotSpots)
        movie.tracks.push_back(
            hotSpotTrack(int32_t(image.track.width), int32_t(image.track.height), views, o.viewDuration));
    if (o.variants.soundInObject) movie.tracks.push_back(soundTrack(duration));
    return {};
}

Status buildObjectV1(const VrMovieOptions& o, MovieSpec& movie) {
    Status s = objectGrid(o, true);
    if (!s.ok()) return s;
    const int32_t duration = o.rows * o.columns * o.viewDuration;
    Pictures image;
    image.track.enabled = true;
    if (!(s = addViews(image, o, 1)).ok()) return s;
    movie.tracks = {image.track};
    if (o.variants.soundInObject) movie.tracks.push_back(soundTrack(duration));

    if (!o.variants.missingControllerType) movie.userData.push_back({mfFourCC("ctyp"), {'s', 't', 'n', 'a'}});
    if (!o.variants.missingNavigation) {
        NavigationRecord navg;
        navg.columns = int16_t(o.columns);
        navg.rows = int16_t(o.rows);
        navg.framesPerView = int16_t(o.framesPerView);
        navg.frameDuration = int16_t(o.viewDuration / o.framesPerView);
        navg.initialPan = o.defaultPan.value_or(0);
        navg.initialTilt = o.defaultTilt.value_or(0);
        movie.userData.push_back({mfFourCC("NAVG"), navigationRecordBytes(navg)});
    }
    return {};
}

}  // namespace

Status buildKind(const VrMovieOptions& options, MovieSpec& movie);

MfFourCC vrKindFromName(const std::string& name) {
    for (MfFourCC k : {kVrp2, kVro2, kVrp1, kVro1, kVrm2, kVrm1})
        if (kindName(k) == name) return k;
    return 0;
}

Status buildVrMovie(const VrMovieOptions& options, MovieSpec& movie) {
    try {
        return buildKind(options, movie);
    } catch (const std::exception& e) {
        return fail(kMfMemFull, std::string("cannot build the movie: ") + e.what());
    }
}

Status buildKind(const VrMovieOptions& options, MovieSpec& movie) {
    movie = MovieSpec{};
    const bool multi = options.kind == kVrm2 || options.kind == kVrm1;
    const int32_t nodes = multi ? (options.nodeCount ? options.nodeCount : 2) : 1;
    if (nodes < 1 || nodes > 64) return fail(kMfParamErr, "the node count must be 1 to 64");
    if (options.variants.extraNodeSamples < 0 || options.variants.extraWorldSamples < 0 ||
        options.variants.extraNodeSamples > 64 || options.variants.extraWorldSamples > 64)
        return fail(kMfParamErr, "extra samples must be 0 to 64");
    if (options.quality > 0x400) return fail(kMfParamErr, "the quality must be 0 to 1024");
    if (options.kind == kVrp2 || options.kind == kVrm2) return buildPanoramaV2(options, nodes, movie);
    if (options.kind == kVrp1 || options.kind == kVrm1) return buildPanoramaV1(options, nodes, movie);
    if (options.kind == kVro2) return buildObjectV2(options, movie);
    if (options.kind == kVro1) return buildObjectV1(options, movie);
    return fail(kMfParamErr, "unknown movie kind '" + kindName(options.kind) + "'");
}

Status writeVrMovie(const std::string& path, const VrMovieOptions& options) {
    MovieSpec movie;
    Status s = buildVrMovie(options, movie);
    if (!s.ok()) return s;
    return writeMovie(path, movie);
}

}  // namespace authoring
