// VR movies of every kind: the pieces all kinds share, and the entry points
// that build into memory or stream into a file.
#include <cmath>
#include <cstring>
#include <string>

#include "authoring/authoring.h"
#include "vr_parts.h"

namespace authoring {
namespace {

// Validates movie options, picks the object or the panorama builder by kind, and sends the result
// to a sink that either fills a MovieSpec in memory or streams to a file. Both entry points end in
// the same build step, which finishes the sink only after the builder has succeeded. The remaining
// functions are small pieces for assembling tracks, samples, pictures and a test tone.
constexpr MfFourCC kVrp2 = mfFourCC("vrp2"), kVro2 = mfFourCC("vro2"), kVrp1 = mfFourCC("vrp1"),
                   kVro1 = mfFourCC("vro1"), kVrm2 = mfFourCC("vrm2"), kVrm1 = mfFourCC("vrm1");
constexpr int32_t kSoundRate = 22050;

// Multi-node kinds take 2 nodes when no count is given; the other kinds get 1, whatever nodeCount
// says.
Status checkCommon(const VrMovieOptions& o, int32_t* nodes) {
    const bool multi = o.kind == kVrm2 || o.kind == kVrm1;
    *nodes = multi ? (o.nodeCount ? o.nodeCount : 2) : 1;
    if (*nodes < 1 || *nodes > 64) return fail(kMfParamErr, "the node count must be 1 to 64");
    if (o.variants.extraNodeSamples < 0 || o.variants.extraWorldSamples < 0 || o.variants.extraNodeSamples > 64 ||
        o.variants.extraWorldSamples > 64)
        return fail(kMfParamErr, "extra samples must be 0 to 64");
    if (o.quality > 0x400) return fail(kMfParamErr, "the quality must be 0 to 1024");
    if (vrKindFromName(kindName(o.kind)) == 0)
        return fail(kMfParamErr, "unknown movie kind '" + kindName(o.kind) + "'");
    return {};
}

// Everything that is not an object kind, multi-node movies included, goes to the panorama builder.
// Exceptions become a status here, so callers of the entry points need not catch them.
Status build(const VrMovieOptions& o, MovieSink& sink) {
    int32_t nodes = 1;
    Status s = checkCommon(o, &nodes);
    if (!s.ok()) return s;
    MovieSpec movie;
    try {
        if (o.kind == kVro2 || o.kind == kVro1)
            s = buildObject(o, sink, movie);
        else
            s = buildPanorama(o, nodes, sink, movie);
    } catch (const std::exception& e) {
        return fail(kMfMemFull, std::string("cannot build the movie: ") + e.what());
    }
    if (!s.ok()) return s;
    return sink.finish(movie);
}

}  // namespace

// Unpacks the code from its highest byte down, with shifts of 24, 16, 8 and 0.
std::string kindName(MfFourCC kind) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[i] = char(kind >> (24 - 8 * i));
    return s;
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

TrackSpec soundTrack(int32_t duration) {
    TrackSpec t;
    t.mediaType = mfFourCC("soun");
    t.timeScale = kSoundRate;
    t.volume = 1.0;
    t.descriptions.push_back(soundDescription(1, 16, kSoundRate));
    // The duration is in 600ths of a second: 600 gives 22050 frames, stored as two chunks of
    // 11025. The 64-bit product avoids overflow on long movies.
    const int64_t frames = int64_t(duration) * kSoundRate / 600;
    int64_t done = 0;
    while (done < frames) {
        const int64_t n = std::min<int64_t>(kSoundRate / 2, frames - done);  // half-second chunks
        SampleSpec chunk;
        chunk.sampleCount = int32_t(n);
        chunk.duration = 1;
        chunk.data.resize(size_t(n) * 2);
        for (int64_t i = 0; i < n; ++i) {
            // Counting from done rather than from the chunk's start keeps the sine wave continuous
            // across chunks.
            const int16_t v = int16_t(std::lround(8000 * std::sin(2 * M_PI * 440.0 * double(done + i) / kSoundRate)));
            // Samples are big-endian, high byte first: -2 is stored as FF FE.
            chunk.data[size_t(i) * 2] = uint8_t(uint16_t(v) >> 8);
            chunk.data[size_t(i) * 2 + 1] = uint8_t(v);
        }
        t.samples.push_back(std::move(chunk));
        done += n;
    }
    return t;
}

TrackSpec pictureTrack(bool enabled, int32_t width, int32_t height) {
    TrackSpec t;
    t.mediaType = mfFourCC("vide");
    t.enabled = enabled;
    t.width = width;
    t.height = height;
    return t;
}

Status compressPicture(const RgbImage& image, const VrMovieOptions& o, TrackPicture& picture) {
    return compressTile(image, o.codec, o.quality, picture.data, picture.description);
}

Status addTrackPicture(MovieSink& sink, size_t track, TrackPicture&& picture, int32_t duration) {
    SampleSpec sample;
    sample.data = std::move(picture.data);
    sample.duration = duration;
    // In a QuickTime image description these four bytes hold the data size of one picture.
    // Cleared, they no longer make descriptions of otherwise equal pictures differ. The length
    // check keeps the write inside the buffer.
    if (picture.description.size() >= 48) std::memset(&picture.description[44], 0, 4);
    return sink.addSample(track, std::move(sample), &picture.description);
}

// Returns 0 for a name that matches no kind, which checkCommon relies on to reject unknown codes.
MfFourCC vrKindFromName(const std::string& name) {
    for (MfFourCC k : {kVrp2, kVro2, kVrp1, kVro1, kVrm2, kVrm1})
        if (kindName(k) == name) return k;
    return 0;
}

Status buildVrMovie(const VrMovieOptions& options, MovieSpec& movie) {
    std::unique_ptr<MovieSink> sink = memorySink(movie);
    return build(options, *sink);
}

Status writeVrMovie(const std::string& path, const VrMovieOptions& options) {
    int32_t nodes = 1;
    Status s = checkCommon(options, &nodes);
    // Options are checked before the file is opened, so a bad request fails without touching the
    // path. The common checks run again inside build, which buildVrMovie reaches directly.
    if (s.ok() && (options.kind == kVro2 || options.kind == kVro1)) s = checkObjectOptions(options);
    if (!s.ok()) return s;
    std::unique_ptr<MovieSink> sink;
    if (!(s = openFileSink(path, 600, &sink)).ok()) return s;
    return build(options, *sink);  // the sink removes the file unless the movie is complete
}

}  // namespace authoring
