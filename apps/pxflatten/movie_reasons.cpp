#include "movie_reasons.h"

#include "movara/big_endian.h"
#include "movara/framework.h"

namespace pxhost {
namespace {

using namespace movara::ops;

constexpr MfFourCC kWorld = mfFourCC("pnvx");
constexpr MfFourCC kPanorama = mfFourCC("pano");
constexpr MfFourCC kObject = mfFourCC("obje");
constexpr MfFourCC kPanoramaV1 = mfFourCC("STpn");

// Sample start times of a track, walked the way the plug-in counts them.
int32_t countSamples(MfTrack track) {
    int32_t count = 0;
    int32_t time = 0;
    uint16_t flags = 0xC001;
    for (;;) {
        int32_t next = -1;
        int32_t duration = 0;
        mf_next_sample_time(track, flags, time, 0x10000, &next, &duration);
        if (next == -1 || (!(flags & 0x4000) && next == time)) return count;
        time = next;
        ++count;
        flags = 0x8001;
    }
}

bool controllerType(MfMovie movie, MfFourCC* type) {
    MfUserData userData = mf_get_movie_user_data(movie);
    if (userData == nullptr) return false;
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (mf_get_user_data_item(userData, bytes, 4, mfFourCC("ctyp"), 0) != 0) return false;
    *type = readBigEndian32(bytes);
    return true;
}

// Saves the active segment, makes the whole movie active, and restores it.
class WholeMovie {
public:
    explicit WholeMovie(MfMovie movie) : movie_(movie) {
        mf_get_movie_active_segment(movie_, &start_, &duration_);
        mf_set_movie_active_segment(movie_, -1, -1);
    }
    ~WholeMovie() { mf_set_movie_active_segment(movie_, start_, duration_); }

private:
    MfMovie movie_;
    int32_t start_ = -1, duration_ = -1;
};

std::string nodes(int32_t n) { return std::to_string(n) + (n == 1 ? " node" : " nodes"); }

const char* kSingleNodeOnly = ": only single-node movies can be flattened";

}  // namespace

MfFourCC hostMovieKind(MfMovie movie) {
    if (movie == nullptr) return 0;
    WholeMovie whole(movie);
    if (MfTrack world = mf_find_track_by_type(movie, 1, kWorld, 5)) {
        if (countSamples(world) != 1) return mfFourCC("vrm2");
        if (MfTrack p = mf_find_track_by_type(movie, 1, kPanorama, 1))
            return countSamples(p) == 1 ? mfFourCC("vrp2") : mfFourCC("vrm2");
        if (MfTrack o = mf_find_track_by_type(movie, 1, kObject, 1))
            return countSamples(o) == 1 ? mfFourCC("vro2") : mfFourCC("vrm2");
        return 0;
    }
    if (MfTrack s = mf_find_track_by_type(movie, 1, kPanoramaV1, 5))
        return countSamples(s) == 1 ? mfFourCC("vrp1") : mfFourCC("vrm1");
    MfFourCC type = 0;
    if (!controllerType(movie, &type)) return 0;
    if (type == mfFourCC("stna")) return mfFourCC("vro1");
    if (type == mfFourCC("STpn") || type == mfFourCC("stpn")) return mfFourCC("vrp1");
    return 0;
}

std::string kindName(MfFourCC kind) {
    switch (kind) {
        case mfFourCC("vrp2"):
            return "VR 2.0 panorama";
        case mfFourCC("vrp1"):
            return "VR 1.0 panorama";
        case mfFourCC("vro2"):
            return "VR 2.0 object movie";
        case mfFourCC("vro1"):
            return "VR 1.0 object movie";
        case mfFourCC("vrm2"):
            return "multi-node VR 2.0 movie";
        case mfFourCC("vrm1"):
            return "multi-node VR 1.0 panorama";
        default:
            return "movie that is not a VR movie";
    }
}

std::string refusalReason(MfMovie movie) {
    if (movie == nullptr) return "there is no movie";
    WholeMovie whole(movie);
    if (MfTrack world = mf_find_track_by_type(movie, 1, kWorld, 5)) {
        int32_t n = countSamples(world);
        if (n != 1) return "it is a multi-node VR 2.0 movie (" + nodes(n) + " in its world track)" + kSingleNodeOnly;
        if (MfTrack p = mf_find_track_by_type(movie, 1, kPanorama, 1)) {
            n = countSamples(p);
            if (n != 1) return "it is a multi-node VR 2.0 panorama (" + nodes(n) + ")" + kSingleNodeOnly;
        } else if (MfTrack o = mf_find_track_by_type(movie, 1, kObject, 1)) {
            n = countSamples(o);
            if (n != 1) return "it is a multi-node VR 2.0 object movie (" + nodes(n) + ")" + kSingleNodeOnly;
        } else {
            return "it is not a VR movie: its VR 2.0 world track has neither a panorama nor an object track";
        }
    } else if (MfTrack s = mf_find_track_by_type(movie, 1, kPanoramaV1, 5)) {
        int32_t n = countSamples(s);
        if (n != 1) return "it is a multi-node VR 1.0 panorama (" + nodes(n) + ")" + kSingleNodeOnly;
    } else {
        MfFourCC type = 0;
        if (!controllerType(movie, &type)) {
            if (mf_find_track_by_type(movie, 1, kWorld, 1) != nullptr)
                return "it is not a VR movie this plug-in can flatten: its VR 2.0 world track is disabled";
            return "it is not a VR movie: it has no VR track and no VR controller type";
        }
        if (type != mfFourCC("stna") && type != mfFourCC("STpn") && type != mfFourCC("stpn"))
            return "it is not a VR movie this plug-in knows (its controller type is not a VR one)";
    }
    // An object movie with a sound track is refused by the plug-in's object exporters.
    MfFourCC kind = hostMovieKind(movie);
    if ((kind == mfFourCC("vro1") || kind == mfFourCC("vro2")) &&
        mf_find_track_by_type(movie, 1, mfFourCC("soun"), 1) != nullptr)
        return "it is an object movie with a sound track, which cannot be flattened";
    return "";
}

}  // namespace pxhost
