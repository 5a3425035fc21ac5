// Panoramas, VR 2.0 and VR 1.0, from a photograph or a generated pattern:
// the records, then the tiles streamed into the sink one at a time.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "panovex/vr_records.h"
#include "parallel_tiles.h"
#include "reprojection.h"
#include "vr_parts.h"

namespace authoring {
namespace {

// The unrotated panorama and its tiles as stored (VR 1.0 and 'vcyl' turned a
// quarter anticlockwise: the unrotated right edge, the minimum pan, on top).
struct Layout {
    bool rotated = false;
    int32_t width = 0, height = 0;  // unrotated
    // The grid divides the stored picture: when rotated, `across` splits the unrotated height and
    // `down` the unrotated width.
    int32_t across = 0, down = 0;   // as stored
    // The quarter turn swaps the sides: an unrotated 2048 x 768 panorama is stored as 768 x 2048.
    int32_t storedWidth() const { return rotated ? height : width; }
    int32_t storedHeight() const { return rotated ? width : height; }
    int32_t tileWidth() const { return storedWidth() / across; }
    int32_t tileHeight() const { return storedHeight() / down; }
    int32_t tiles() const { return across * down; }
};

// Where the pixels come from.
struct Pixels {
    RgbImage pattern;  // generated, as viewed
    RgbImage photo;
    // Null for a generated pattern. Its presence is what makes viewed() render from the photo
    // instead of cutting the pattern.
    std::unique_ptr<Reprojection> reprojection;
    GreyImage mask;  // hot-spot IDs: of the panorama's size, or of the photo's
    // readMask sets this only when a reprojection exists, so viewedMask can use the pointer
    // without testing it.
    bool maskOfPhoto = false;

    // Takes unrotated coordinates and returns an upright piece; turning it for storage is left to
    // streamTiles, whose workers share one Pixels by const reference.
    RgbImage viewed(int32_t x, int32_t y, int32_t w, int32_t h) const {
        return reprojection ? reprojection->render(x, y, w, h) : cutImage(pattern, x, y, w, h);
    }
    GreyImage viewedMask(int32_t x, int32_t y, int32_t w, int32_t h) const {
        return maskOfPhoto ? reprojection->renderMask(mask, x, y, w, h) : cutMask(mask, x, y, w, h);
    }
};

// The unrotated rectangle of stored tile (row, column): 'hcyl' tile columns run
// from the left edge (the maximum pan); rotated tile rows from the right edge.
void tileRect(const Layout& l, int32_t row, int32_t column, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    // These are the stored tile's sides, so a rotated tile's height is a width in the unrotated
    // picture. With 2048 x 768 unrotated, 1 across and 8 down, tw is 768 and th is 256: row 0
    // starts at x = 1792 and row 7 at x = 0, each 256 wide and 768 high.
    const int32_t tw = l.tileWidth(), th = l.tileHeight();
    if (!l.rotated) {
        *x = column * tw, *y = row * th, *w = tw, *h = th;
    } else {  // stored row r holds viewed columns from the right edge leftwards
        *x = l.width - (row + 1) * th, *y = column * tw, *w = th, *h = tw;
    }
}

// The size checks of a generated panorama (the customary sizes when unset).
Status patternLayout(const VrMovieOptions& o, bool v1, bool rotated, Layout& l) {
    // The size options mean the stored picture, not the unrotated one, which is why the rotated
    // default is the tall 768 x 2048. The sides are swapped into the layout at the end. Zero
    // selects the default.
    const int32_t w = o.panoramaWidth ? o.panoramaWidth : (v1 ? 256 : rotated ? 768 : 2048);
    const int32_t h = o.panoramaHeight ? o.panoramaHeight : (v1 ? 1024 : rotated ? 2048 : 768);
    // By default the eight tiles lie along the pan, which is `down` once the picture is turned.
    l.across = o.tilesAcross ? o.tilesAcross : (rotated ? 1 : 8);
    l.down = o.tilesDown ? o.tilesDown : (rotated ? 8 : 1);
    // The grid must be known to be positive before the remainders and quotients below divide by
    // it.
    if (w <= 0 || h <= 0 || l.across <= 0 || l.down <= 0 || l.across > 256 || l.down > 256)
        return fail(kMfParamErr, "panorama size and tile grid must be positive (at most 256 tiles each way)");
    if (w % l.across || h % l.down) return fail(kMfParamErr, "the panorama size must be a whole number of tiles");
    if (w / l.across > 4095 || h / l.down > 16383) return fail(kMfParamErr, "tiles are too large");
    l.rotated = rotated;
    l.width = rotated ? h : w;
    l.height = rotated ? w : h;
    return {};
}

// Decodes the photo, plans the panorama from its size and XMP, and fills the layout from that
// plan. The caller also reads `plan` for the angles in its records.
Status readPhoto(const VrMovieOptions& o, bool rotated, Pixels& px, Layout& l, PanoramaPlan& plan) {
    std::string xmp;
    bool transparent = false;
    Status s = readImageFile(o.imageFile, px.photo, &xmp, o.background, &transparent);
    if (!s.ok()) return s;
    if (transparent && o.note) o.note(o.imageFile + " has transparent parts; they were composited over the background");
    s = planPanorama(o, px.photo.width, px.photo.height, parsePanoramaXmp(xmp), &plan);
    // The plan's message does not carry the file name here, so it is put in front while the error
    // code stays the same.
    if (!s.ok()) return {s.code, o.imageFile + ": " + s.message};
    // Needs the finished plan and the decoded photo, so it cannot be made earlier.
    px.reprojection = std::make_unique<Reprojection>(px.photo, plan);
    l.rotated = rotated;
    l.width = plan.width;
    l.height = plan.height;
    l.across = plan.tilesAcross;
    l.down = plan.tilesDown;
    return {};
}

// Runs after the layout is filled, since the mask is measured against it. Without a mask file
// px.mask stays empty, which streamTiles takes as the sign to generate hot spots.
Status readMask(const VrMovieOptions& o, const Layout& l, Pixels& px) {
    if (o.hotSpotMasks.empty()) return {};
    if (o.hotSpotMasks.size() != 1) return fail(kMfParamErr, "a panorama takes one hot-spot image");
    const std::string& path = o.hotSpotMasks[0];
    Status s = readMaskFile(path, px.mask);
    if (!s.ok()) return s;
    // The panorama's size is tried first, so if the photo has the same size the mask is cut
    // directly and not reprojected.
    if (px.mask.width == l.width && px.mask.height == l.height) return {};
    if (px.reprojection && px.mask.width == px.photo.width && px.mask.height == px.photo.height) {
        px.maskOfPhoto = true;
        return {};
    }
    std::string sizes = std::to_string(l.width) + " x " + std::to_string(l.height) + " (the panorama's)";
    if (px.reprojection)
        sizes += " or " + std::to_string(px.photo.width) + " x " + std::to_string(px.photo.height) + " (the photo's)";
    return fail(kMfParamErr, path + " is " + std::to_string(px.mask.width) + " x " + std::to_string(px.mask.height) +
                                 "; the hot-spot image must be " + sizes);
}

// Every node's tiles, then every node's hot-spot tiles: rendered and
// compressed on every core, added in order on this thread.
Status streamTiles(const VrMovieOptions& o, const Layout& l, const Pixels& px, int32_t nodes, size_t imageTrack,
                   size_t hotSpotTrack, MovieSink& sink) {
    const bool generated = o.imageFile.empty();
    Progress progress{o.progress};
    // Each stored tile is one step, and hot spots double the count: 8 tiles, 2 nodes and hot spots
    // make 32.
    progress.total = int64_t(l.tiles()) * nodes * (o.hotSpots ? 2 : 1);
    const size_t count = size_t(l.tiles()) * size_t(nodes);
    // The tiles rendered ahead hold at most a quarter of the photo's memory (at least 64 MB).
    const size_t budget = std::max(size_t(64) << 20, px.photo.pixels.size() / 4);
    // Sized once before the workers start, so each can write its own element without the vector
    // moving under the others.
    std::vector<TrackPicture> tiles(count);
    auto makeTile = [&](size_t i) -> Status {
        // i runs over the tiles of all nodes, k over those of one: with 8 tiles, i = 10 is k = 2
        // of the second node. The node number plays no part in the picture, so every node shows
        // the same one.
        const int32_t k = int32_t(i % size_t(l.tiles())), r = k / l.across, c = k % l.across;
        int32_t x, y, w, h;
        tileRect(l, r, c, &x, &y, &w, &h);
        RgbImage tile = px.viewed(x, y, w, h);
        if (l.rotated) tile = rotateAnticlockwise(tile);
        // Drawn after the turn, so the number is upright in the stored tile rather than in the
        // unrotated view.
        if (generated) drawLabel(tile, k + 1);
        return compressPicture(tile, o, tiles[i]);
    };
    auto takeTile = [&](size_t i) -> Status {
        // Moving the picture out lets its memory go once the sink has taken it, instead of holding
        // all tiles until the end.
        Status s = addTrackPicture(sink, imageTrack, std::move(tiles[i]), o.tileDuration);
        return s.ok() ? progress.step() : s;
    };
    // The size given for one tile is its uncompressed RGB, three bytes a pixel: 256 x 768 counts
    // as 589824 bytes against the budget.
    Status s = inOrderOnWorkers(count, authoringWorkers(count), size_t(l.tileWidth()) * l.tileHeight() * 3, budget,
                                makeTile, takeTile);
    if (!s.ok() || !o.hotSpots) return s;
    std::vector<TrackPicture> masks(count);
    auto makeMask = [&](size_t i) -> Status {
        // Generated hot spots take the running index i, not k, so the number goes on counting from
        // one node to the next.
        if (px.mask.pixels.empty())
            return compressHotSpotPicture(generatedHotSpots(l.tileWidth(), l.tileHeight(), int(i)), masks[i]);
        const int32_t k = int32_t(i % size_t(l.tiles())), r = k / l.across, c = k % l.across;
        int32_t x, y, w, h;
        tileRect(l, r, c, &x, &y, &w, &h);
        // The same rectangle and turn as for the picture tile, which keeps each hot spot over the
        // pixels it belongs to.
        GreyImage ids = px.viewedMask(x, y, w, h);
        if (l.rotated) ids = rotateAnticlockwise(ids);
        return compressHotSpotPicture(ids, masks[i]);
    };
    auto takeMask = [&](size_t i) -> Status {
        Status s = addTrackPicture(sink, hotSpotTrack, std::move(masks[i]), o.tileDuration);
        return s.ok() ? progress.step() : s;
    };
    // Hot-spot tiles count one byte a pixel, so more of them fit in the same budget.
    return inOrderOnWorkers(count, authoringWorkers(count), size_t(l.tileWidth()) * l.tileHeight(), budget, makeMask,
                            takeMask);
}

// Declares the tracks in the order given and stops at the first refusal. The order matters,
// because references and VR 1.0 records name tracks by position.
Status addTracks(MovieSink& sink, std::initializer_list<const TrackSpec*> tracks) {
    for (const TrackSpec* t : tracks) {
        Status s = sink.addTrack(*t);
        if (!s.ok()) return s;
    }
    return {};
}

}  // namespace

// Settles pixels and layout first, then declares all tracks, then streams tiles and finally sound.
// It does not finish the sink: movie-level user data is left in `movie` for the caller to pass on.
Status buildPanorama(const VrMovieOptions& o, int32_t nodes, MovieSink& sink, MovieSpec& movie) {
    const bool v1 = o.kind == mfFourCC("vrp1") || o.kind == mfFourCC("vrm1");
    const bool rotated = v1 || o.verticalCylinder;
    if (o.tileDuration <= 0) return fail(kMfParamErr, "the tile duration must be positive");
    if (!o.frameFiles.empty()) return fail(kMfParamErr, "a panorama is made from one image, not from frames");
    const bool photo = !o.imageFile.empty();
    Layout l;
    Pixels px;
    PanoramaPlan plan;
    // Only readPhoto fills the plan, so every later use of it is guarded by `photo`.
    Status s = photo ? readPhoto(o, rotated, px, l, plan) : patternLayout(o, v1, rotated, l);
    if (!s.ok()) return s;
    if (!photo) px.pattern = patternImage(l.width, l.height, 0, 360, -1);
    if (!(s = readMask(o, l, px)).ok()) return s;
    const bool hotSpots = o.hotSpots || !o.hotSpotMasks.empty();
    // A mask file turns hot spots on even when the option is off. streamTiles looks only at the
    // flag, so it gets a copy with the flag settled.
    VrMovieOptions options = o;
    options.hotSpots = hotSpots;

    // One node's sample lasts as long as all its tiles together: 8 tiles of 600 units make 4800.
    const int32_t tiles = l.tiles(), duration = tiles * o.tileDuration;
    const double pan = photo ? plan.defaultPan : o.defaultPan.value_or(180);
    const double tilt = photo ? plan.defaultTilt : o.defaultTilt.value_or(0);
    TrackSpec image = pictureTrack(false, l.tileWidth(), l.tileHeight());
    TrackSpec hot = pictureTrack(false, l.tileWidth(), l.tileHeight());
    TrackSpec sound;
    // The sound runs through all nodes: at 4800 units a node, two nodes need 9600.
    if (o.sound) sound = soundTrack(duration * nodes);
    // The samples are taken out so that the track is declared without them and they can be added
    // after the tiles. The clear() gives the moved-from vector a definite empty state.
    std::vector<SampleSpec> soundSamples = std::move(sound.samples);
    sound.samples.clear();
    size_t imageTrack = 0, hotTrack = 0;

    if (!v1) {
        PanoramaRecord pdat;
        // A photo's angles come from its plan. A pattern keeps the record's own ranges and
        // replaces the default field of view only when one was given.
        if (photo) {
            pdat.minPan = float(plan.minPan), pdat.maxPan = float(plan.maxPan);
            pdat.minTilt = float(plan.minTilt), pdat.maxTilt = float(plan.maxTilt);
            pdat.minFieldOfView = float(plan.minFieldOfView), pdat.maxFieldOfView = float(plan.maxFieldOfView);
            pdat.defaultFieldOfView = float(plan.defaultFieldOfView);
        } else if (o.defaultFieldOfView) {
            pdat.defaultFieldOfView = float(*o.defaultFieldOfView);
        }
        pdat.defaultPan = float(pan);
        pdat.defaultTilt = float(tilt);
        // The record holds the size as stored, after any quarter turn, to agree with the tile grid
        // beside it.
        pdat.imageWidth = uint32_t(l.storedWidth());
        pdat.imageHeight = uint32_t(l.storedHeight());
        pdat.tilesAcross = uint16_t(l.across);
        pdat.tilesDown = uint16_t(l.down);
        if (rotated) {
            pdat.panoramaType = mfFourCC("vcyl");
            pdat.flags = 0;  // bit 0 (horizontal cylinder) clear, as the type says
        }
        // Hot-spot tiles are cut with the same layout as the picture, so size and grid are copied.
        if (hotSpots) {
            pdat.hotSpotReferenceIndex = o.variants.hotSpotIndexZero ? 0 : 1;
            pdat.hotSpotWidth = pdat.imageWidth;
            pdat.hotSpotHeight = pdat.imageHeight;
            pdat.hotSpotTilesAcross = pdat.tilesAcross;
            pdat.hotSpotTilesDown = pdat.tilesDown;
        }
        TrackSpec world =
            vrTrack(mfFourCC("pnvx"), !o.variants.disabledWorldTrack,
                    sampleDescription(mfFourCC("pnvx"), worldContainer(mfFourCC("pano"), uint32_t(nodes))));
        TrackSpec node = vrTrack(mfFourCC("pano"), true, sampleDescription(mfFourCC("pano")));
        // Extra world samples repeat the last node's number: two nodes and one extra sample give
        // 1, 2, 2.
        for (int32_t i = 1; i <= nodes + o.variants.extraWorldSamples; ++i)
            addSample(world, nodeInformationContainer(mfFourCC("pano"), uint32_t(std::min(i, nodes))), duration);
        for (int32_t i = 1; i <= nodes + o.variants.extraNodeSamples; ++i)
            addSample(node, panoramaNodeContainer(pdat), duration);
        // Positions in the order of declaration: world 1, node 2, image 3, hot spots 4. Tracks 3
        // and 4 are not declared yet at this point, which the sink allows.
        node.references.push_back({panovex::kImageReference, {3}});
        if (hotSpots) node.references.push_back({panovex::kHotSpotReference, {4}});
        s = addTracks(sink, {&world, &node, &image});
        // The sink counts from 0, so this is the track the references call 3.
        imageTrack = 2;
    } else {
        PanoramaDescriptionV1 d;
        // Here the panorama track is 1, the image 2 and the hot spots 3; changing the order of
        // declaration below would break these numbers. 0 stands for no hot-spot track.
        d.sceneTrackId = 2;
        d.hotSpotTrackId = hotSpots ? 3 : 0;
        if (photo) {
            d.panStart = plan.minPan, d.panEnd = plan.maxPan;
            d.tiltTop = plan.maxTilt, d.tiltBottom = plan.minTilt;
            d.minZoom = plan.minFieldOfView, d.maxZoom = plan.maxFieldOfView;
        }
        d.sceneWidth = uint32_t(l.storedWidth());
        d.sceneHeight = uint32_t(l.storedHeight());
        d.sceneTilesAcross = uint16_t(l.across);
        d.sceneTilesDown = uint16_t(l.down);
        if (hotSpots) {
            d.hotSpotWidth = d.sceneWidth;
            d.hotSpotHeight = d.sceneHeight;
            d.hotSpotTilesAcross = d.sceneTilesAcross;
            d.hotSpotTilesDown = d.sceneTilesDown;
            d.hotSpotDepth = 8;
        }
        const double zoom = photo ? plan.defaultFieldOfView : o.defaultFieldOfView.value_or(0);
        TrackSpec panorama = vrTrack(mfFourCC("STpn"), true, panoramaDescriptionV1Bytes(d));
        // Unlike the VR 2.0 world samples, extra samples here go on counting: two nodes and one
        // extra give 1, 2, 3.
        for (int32_t i = 1; i <= nodes + o.variants.extraNodeSamples; ++i)
            addSample(panorama, panoramaHeaderV1(uint32_t(i), pan, tilt, zoom), duration);
        s = addTracks(sink, {&panorama, &image});
        imageTrack = 1;
        if (!o.variants.missingControllerType) movie.userData.push_back({mfFourCC("ctyp"), {'s', 't', 'p', 'n'}});
    }
    if (s.ok() && hotSpots) {
        // Read before the track is added, the count is the index the new track will get: 3 for VR
        // 2.0, 2 for VR 1.0.
        hotTrack = sink.trackCount();
        s = sink.addTrack(hot);
    }
    // Taken after the hot-spot track, if there is one, so that it names the sound track declared
    // next.
    const size_t soundTrackIndex = sink.trackCount();
    if (s.ok() && o.sound) s = sink.addTrack(sound);
    if (s.ok()) s = streamTiles(options, l, px, nodes, imageTrack, hotTrack, sink);
    // The status is part of the condition, so an earlier failure skips the sound and is returned
    // unchanged.
    for (size_t i = 0; s.ok() && i < soundSamples.size(); ++i)
        s = sink.addSample(soundTrackIndex, std::move(soundSamples[i]));
    return s;
}

}  // namespace authoring
