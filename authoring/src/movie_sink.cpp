// The two movie sinks, and writeMovie on top of the file sink.
#include "movie_sink.h"

#include <unistd.h>

#include <cmath>
#include <cstring>

#include "movara/host/movies.h"

namespace authoring {
namespace {

using namespace movara::ops;

// Gathers tracks and samples into a movie, either in memory as a MovieSpec or in a file through
// the framework's media calls. Both sinks are fed in the same order: addTrack, then addSample by
// zero-based track index, then finish. The file sink runs the check functions as it goes and
// deletes its file unless finish succeeds; the memory sink runs none of them. writeMovie applies
// the same checks to a complete MovieSpec, then replays it into a file sink. Track numbers in
// messages and references count from 1.
std::string fourcc(MfFourCC v) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[i] = char(v >> (24 - 8 * i));
    return s;
}

std::string trackName(const TrackSpec& t, size_t number) {
    return "track " + std::to_string(number) + " ('" + fourcc(t.mediaType) + "')";
}

// 16.16 fixed point, rounded to nearest: 1.5 becomes 98304.
MfFixed toFixed(double v) { return MfFixed(std::lround(v * 65536.0)); }

// The index of an equal description in `list`, adding it when there is none.
int32_t descriptionIndex(std::vector<Bytes>& list, const Bytes& description) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == description) return int32_t(i);
    // Entries are only ever appended, so indices already stored in samples stay valid.
    list.push_back(description);
    return int32_t(list.size() - 1);
}

class MemorySink final : public MovieSink {
public:
    // Keeps a reference, so the caller's MovieSpec must outlive the sink; whatever it held before
    // is wiped here.
    explicit MemorySink(MovieSpec& movie) : movie_(movie) { movie_ = MovieSpec{}; }
    Status addTrack(const TrackSpec& header) override {
        movie_.tracks.push_back(header);
        return {};
    }
    Status addSample(size_t track, SampleSpec sample, const Bytes* description) override {
        TrackSpec& t = movie_.tracks.at(track);
        // Without a description the sample's own descriptionIndex stands, pointing into the list
        // the track already has.
        if (description) sample.descriptionIndex = descriptionIndex(t.descriptions, *description);
        t.samples.push_back(std::move(sample));
        return {};
    }
    Status finish(const MovieSpec& movie) override {
        // The tracks are already in place, so only the movie-wide values are taken over and
        // movie.tracks is not looked at.
        movie_.timeScale = movie.timeScale;
        movie_.userData = movie.userData;
        return {};
    }
    size_t trackCount() const override { return movie_.tracks.size(); }

private:
    MovieSpec& movie_;
};

// A handle holding a copy of `size` bytes (null when memory is short).
MfHandle handleFromBytes(const uint8_t* data, size_t size) {
    MfHandle h = mf_new_handle(int32_t(size));
    if (h != nullptr && size != 0) std::memcpy(*h, data, size);
    return h;
}

// Owns the movie, the data reference and the description handles, and releases them in its
// destructor whether or not finish was reached.
class FileSink final : public MovieSink {
public:
    FileSink(std::string path, MfMovie movie, MfHandle dataRef)
        : path_(std::move(path)), movie_(movie), dataRef_(dataRef) {}
    ~FileSink() override {
        for (Track& t : tracks_)
            for (MfHandle h : t.descriptionHandles) mf_dispose_handle(h);
        mf_dispose_movie(movie_);
        mf_dispose_handle(dataRef_);
        // A build that failed or was given up leaves no partial movie file behind.
        if (!finished_) ::unlink(path_.c_str());
    }

    Status addTrack(const TrackSpec& header) override {
        const size_t number = tracks_.size() + 1;
        Status s = checkTrackHeader(header, number);
        if (!s.ok()) return s;
        Track t;
        t.spec = header;
        // The kept copy drops its samples, which go to the media at once; the loop at the end
        // still reads them from header.
        t.spec.samples.clear();
        const std::string which = trackName(header, number);
        t.track = mf_new_movie_track(movie_, toFixed(header.width), toFixed(header.height),
                                     MfFixed8(std::lround(header.volume * 256.0)));
        if (t.track == nullptr) return {mf_movie_error(), which + ": the track cannot be made"};
        t.media = mf_new_track_media(t.track, header.mediaType, header.timeScale, dataRef_, mfFourCC("alis"));
        if (t.media == nullptr) return {mf_movie_error(), which + ": the media cannot be made"};
        if (MfResult err = mf_begin_media_edits(t.media)) return {err, which + ": media edits cannot begin"};
        // Stored only once media edits have begun, so finish ends edits just where they were
        // started. It must come before the loop, because addSample looks the track up in tracks_.
        tracks_.push_back(std::move(t));
        for (const SampleSpec& sample : header.samples)
            if (!(s = addSample(tracks_.size() - 1, sample, nullptr)).ok()) return s;
        return {};
    }

    Status addSample(size_t index, SampleSpec sample, const Bytes* description) override {
        Track& t = tracks_.at(index);
        // Registered before the check, because checkSample tests the index against this very list.
        if (description) sample.descriptionIndex = descriptionIndex(t.spec.descriptions, *description);
        Status s = checkSample(t.spec, sample, index + 1);
        if (!s.ok()) return s;
        const size_t d = size_t(sample.descriptionIndex);
        while (t.descriptionHandles.size() < t.spec.descriptions.size()) t.descriptionHandles.push_back(nullptr);
        // Made when a sample first uses the description and kept for later ones. A slot left null
        // by lack of memory is tried again by the next sample.
        if (t.descriptionHandles[d] == nullptr)
            t.descriptionHandles[d] = handleFromBytes(t.spec.descriptions[d].data(), t.spec.descriptions[d].size());
        MfHandle data = handleFromBytes(sample.data.data(), sample.data.size());
        if (data == nullptr || t.descriptionHandles[d] == nullptr) {
            mf_dispose_handle(data);
            return {kMfMemFull, "no memory for a sample"};
        }
        int32_t time = 0;
        // The flags argument is 0 for a sync sample and 1 for any other. One call can add several
        // samples of equal size: sample.duration is that of a single one, and the data cover them
        // all.
        const MfResult err =
            mf_add_media_sample(t.media, data, 0, int32_t(sample.data.size()), sample.duration, t.descriptionHandles[d],
                                sample.sampleCount, int16_t(sample.sync ? 0 : 1), &time);
        mf_dispose_handle(data);
        if (err != kMfNoErr) return {err, trackName(t.spec, index + 1) + ": a sample cannot be added"};
        // Summed in 64 bits, so a total past INT32_MAX reaches checkTrackComplete intact and is
        // refused there.
        t.duration += int64_t(sample.duration) * sample.sampleCount;
        ++t.samples;
        return {};
    }

    Status finish(const MovieSpec& movie) override {
        mf_set_movie_time_scale(movie_, movie.timeScale);
        if (MfResult err = mf_movie_error()) return {err, "the movie time scale cannot be set"};
        for (size_t i = 0; i < tracks_.size(); ++i) {
            Track& t = tracks_[i];
            const std::string which = trackName(t.spec, i + 1);
            // Left until now because references can be tested only against the final number of
            // tracks.
            Status s = checkTrackComplete(t.spec, t.duration, t.samples, i + 1, tracks_.size());
            if (!s.ok()) return s;
            if (MfResult err = mf_end_media_edits(t.media)) return {err, which + ": media edits cannot end"};
            // Inserts the whole media, from 0 to its full duration. The cast to 32 bits holds
            // because checkTrackComplete has just refused anything longer.
            MfResult err = mf_insert_media_into_track(t.track, t.spec.trackStart, 0, int32_t(t.duration), 0x10000);
            if (err != kMfNoErr) return {err, which + ": the media cannot be inserted into the track"};
            mf_set_track_enabled(t.track, t.spec.enabled ? 1 : 0);
            if ((err = mf_movie_error()) != kMfNoErr) return {err, which + ": the enabled state cannot be set"};
            MfUserData userData = mf_get_track_user_data(t.track);
            for (const auto& [type, bytes] : t.spec.userData) {
                err = mf_add_user_data_item(userData, bytes.data(), int32_t(bytes.size()), type);
                if (err != kMfNoErr) return {err, which + ": a user data item cannot be added"};
            }
        }
        // Targets are track numbers from 1, held to the track count by the checks above, and slots
        // count from 1 as well: {2, 0, 3} puts track 2 in slot 1 and track 3 in slot 3.
        for (const Track& t : tracks_)
            for (const auto& [type, targets] : t.spec.references)
                for (size_t k = 0; k < targets.size(); ++k) {
                    if (targets[k] == 0) continue;  // an empty slot, filled with 0 by a later index
                    MfResult err =
                        mf_set_track_reference(t.track, tracks_[size_t(targets[k] - 1)].track, type, int32_t(k + 1));
                    if (err != kMfNoErr) return {err, "a track reference cannot be set"};
                }
        MfUserData userData = mf_get_movie_user_data(movie_);
        for (const auto& [type, bytes] : movie.userData) {
            MfResult err = mf_add_user_data_item(userData, bytes.data(), int32_t(bytes.size()), type);
            if (err != kMfNoErr) return {err, "a movie user data item cannot be added"};
        }
        if (MfResult err = movara::finishMovieFile(movie_)) return {err, "the movie resource cannot be written"};
        // Set only after the movie has been written, since the destructor deletes the file while
        // this is false.
        finished_ = true;
        return {};
    }

    size_t trackCount() const override { return tracks_.size(); }

private:
    struct Track {
        TrackSpec spec;  // without samples; descriptions grow as samples name new ones
        MfTrack track = nullptr;
        MfMedia media = nullptr;
        // Runs parallel to spec.descriptions; addSample pads it with nulls as that list grows.
        std::vector<MfHandle> descriptionHandles;
        int64_t duration = 0;
        // Counts addSample calls that succeeded, so a call with a sampleCount of 10 adds 1.
        size_t samples = 0;
    };
    std::string path_;
    MfMovie movie_;
    MfHandle dataRef_;
    std::vector<Track> tracks_;
    bool finished_ = false;
};

}  // namespace

Status checkTrackHeader(const TrackSpec& t, size_t number) {
    const std::string which = trackName(t, number);
    if (t.timeScale <= 0) return {kMfParamErr, which + ": the media time scale must be positive"};
    if (t.trackStart < 0) return {kMfParamErr, which + ": the track start must not be negative"};
    // A 0 is an empty slot, allowed only when a real target follows it: {0, 2} passes, while {2,
    // 0} and an empty list do not.
    for (const auto& [type, targets] : t.references)
        if (targets.empty() || targets.back() == 0)
            return {kMfParamErr, which + ": a reference list must end with a track"};
    return {};
}

Status checkSample(const TrackSpec& t, const SampleSpec& s, size_t number) {
    const std::string which = trackName(t, number);
    if (s.descriptionIndex < 0 || size_t(s.descriptionIndex) >= t.descriptions.size())
        return {kMfParamErr, which + ": a sample names a description it does not have"};
    // The data must divide evenly among the samples: 12 bytes for 3 pass, 10 for 3 do not.
    // sampleCount has to be tested before the remainder is taken, or 0 would divide by zero. The
    // size limit covers the int32_t casts in FileSink::addSample.
    if (s.duration <= 0 || s.sampleCount <= 0 || s.data.empty() || s.data.size() % size_t(s.sampleCount) ||
        s.data.size() > size_t(INT32_MAX))
        return {kMfParamErr, which + ": samples need a positive duration and whole equal-sized data"};
    return {};
}

Status checkTrackComplete(const TrackSpec& t, int64_t duration, size_t sampleCount, size_t number, size_t trackTotal) {
    const std::string which = trackName(t, number);
    if (sampleCount == 0) return {kMfParamErr, which + ": a track needs at least one sample"};
    if (duration > INT32_MAX) return {kMfParamErr, which + ": the media is longer than 32 bits of time"};
    // A target of 0 passes, as finish skips empty slots.
    for (const auto& [type, targets] : t.references)
        for (int32_t target : targets)
            if (target < 0 || size_t(target) > trackTotal)
                return {kMfParamErr, which + ": a reference names a track the movie does not have"};
    return {};
}

std::unique_ptr<MovieSink> memorySink(MovieSpec& movie) { return std::make_unique<MemorySink>(movie); }

// On success the new sink takes over movie and dataRef; on failure *sink is left as it was.
Status openFileSink(const std::string& path, int32_t movieTimeScale, std::unique_ptr<MovieSink>* sink) {
    if (movieTimeScale <= 0) return {kMfParamErr, "the movie time scale must be positive"};
    MfMovie movie = nullptr;
    MfHandle dataRef = nullptr;
    MfResult err = movara::createMovieFile(path, &movie, &dataRef);
    if (err != kMfNoErr) return {err, "cannot create " + path};
    *sink = std::make_unique<FileSink>(path, movie, dataRef);
    return {};
}

// Everything is checked before a file is touched, so a refused description leaves nothing behind.
Status writeMovie(const std::string& path, const MovieSpec& spec) {
    if (spec.timeScale <= 0) return {kMfParamErr, "the movie time scale must be positive"};
    for (size_t i = 0; i < spec.tracks.size(); ++i) {
        const TrackSpec& t = spec.tracks[i];
        Status s = checkTrackHeader(t, i + 1);
        int64_t duration = 0;
        for (size_t k = 0; s.ok() && k < t.samples.size(); ++k) {
            s = checkSample(t, t.samples[k], i + 1);
            duration += int64_t(t.samples[k].duration) * t.samples[k].sampleCount;
        }
        // The full track count is known here, so a track may refer to one that comes later in the
        // list.
        if (s.ok()) s = checkTrackComplete(t, duration, t.samples.size(), i + 1, spec.tracks.size());
        if (!s.ok()) return s;
    }
    std::unique_ptr<MovieSink> sink;
    Status s = openFileSink(path, spec.timeScale, &sink);
    // addTrack also adds the samples its header carries, so no addSample calls are needed. If a
    // step fails, the rest are skipped and the sink's destructor removes the file on return.
    for (size_t i = 0; s.ok() && i < spec.tracks.size(); ++i) s = sink->addTrack(spec.tracks[i]);
    if (s.ok()) s = sink->finish(spec);
    return s;
}

}  // namespace authoring
