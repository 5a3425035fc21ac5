// Making tracks and media, media queries, and adding and fetching samples.
#include <climits>
#include <utility>

#include "movara/alias.h"
#include "movara/framework.h"
#include "movies/file_io/data_files.h"
#include "movies/model/edits.h"
#include "movies/model/handle_bytes.h"
#include "movies/model/media_setup.h"

using namespace movara::movies;

namespace {

// Also clears the last error on success, so a query that goes on to fail has to set its own.
bool checkMedia(MfMedia media) {
    setError(media ? kMfNoErr : kMfInvalidMedia);
    return media != nullptr;
}

}  // namespace

namespace movara::movies {

Track& addTrack(Movie& movie) {
    auto track = std::make_unique<Track>();
    track->movie = &movie;
    uint32_t id = movie.nextTrackId;
    // Takes the larger of the stored next ID and one past the highest in use: with nextTrackId 2
    // and tracks 1 and 5, the new track gets 6 and nextTrackId becomes 7.
    for (const auto& t : movie.tracks) id = std::max(id, t->id + 1);
    track->id = id;
    movie.nextTrackId = id + 1;
    track->creationTime = creationTime1904();
    track->modificationTime = now1904();
    movie.tracks.push_back(std::move(track));
    // Tracks are held by pointer, so this reference stays valid when later tracks make the vector
    // grow.
    return *movie.tracks.back();
}

Media& addMedia(Track& track, MfFourCC type, int32_t timeScale, DataRef ref, MfFourCC subtype) {
    // Destroys the media the track had, so pointers to it are dead after this. The edit list is
    // left to the caller.
    track.media = std::make_unique<Media>();
    Media& m = *track.media;
    m.track = &track;
    m.type = type;
    m.timeScale = timeScale;
    m.creationTime = creationTime1904();
    m.modificationTime = now1904();
    m.infoHeader = defaultInfoHeader(type);
    m.dataHandlerSubtype = subtype;
    m.dataRefs.push_back(std::move(ref));
    return m;
}

bool dataRefFromHandle(MfHandle handle, MfFourCC type, DataRef& out, MfFourCC& subtype) {
    // The default entry has flag 1 set, the movie's own file, and is what a null or empty handle
    // ends up with.
    out = DataRef{};
    subtype = mfFourCC("alis");
    if (!handle) return true;
    Bytes bytes;
    if (!handleBytes(handle, bytes)) return false;
    if (bytes.empty()) return true;
    if (type == 0) type = mfFourCC("alis");
    // Alias data has to parse before it is accepted; data of other types is stored as given.
    if (type == mfFourCC("alis") && !parseAliasRecord(bytes.data(), bytes.size())) return false;
    out.type = type;
    // Clears the own-file flag, so that isSelf is false and the stored data names the file.
    out.flags = 0;
    out.data = std::move(bytes);
    subtype = type;
    return true;
}

bool normalizeDescription(Bytes& d) {
    if (d.size() < 16) return false;
    uint32_t stated = readBigEndian32(d.data());
    // A stated length shorter than the buffer cuts the bytes after it: 100 bytes stating 86 become
    // 86. A stated length below 16 or past the buffer is replaced by the real one.
    if (stated >= 16 && stated < d.size()) d.resize(stated);
    writeBigEndian32(d.data(), uint32_t(d.size()));
    if (readBigEndian16(d.data() + 14) == 0) writeBigEndian16(d.data() + 14, 1);
    return true;
}

MfResult checkSampleRun(int64_t size, int32_t durationPerSample, int32_t sampleCount) {
    // The count is tested first, so the remainder never divides by zero. size is for the whole run
    // and must split evenly, because one size is stored for its samples: 1000 bytes in 3 samples
    // is refused.
    if (sampleCount <= 0 || size < 0 || durationPerSample < 0 || size % sampleCount != 0) return kMfParamErr;
    return kMfNoErr;
}

// Edits the caller's description bytes in place before they are compared with the stored ones, so
// descriptions differing just in a corrected field share one entry. Without a description and
// without a chunk there is nothing to reuse, which is a parameter error.
MfResult describeSamples(Media& media, Bytes* description, uint32_t* index) {
    SampleTable& t = media.table;
    if (description) {
        if (!normalizeDescription(*description)) return kMfParamErr;
        // Samples lie in the media's own data file: a description naming no entry of it names the first.
        if (readBigEndian16(description->data() + 14) > media.dataRefs.size())
            writeBigEndian16(description->data() + 14, 1);
        *index = t.addDescription(*description);
    } else if (!t.stsc.empty()) {
        *index = t.stsc.back().descriptionIndex;
    } else {
        return kMfParamErr;
    }
    return kMfNoErr;
}

MfResult appendDescribedSamples(Media& media, uint64_t offset, int64_t size, int32_t durationPerSample, uint32_t index,
                                int32_t sampleCount, int16_t flags, int32_t* sampleTime) {
    SampleTable& t = media.table;
    // Both sums are made in 64 bits and tested before the table is touched. They are the bounds
    // that SampleTable::validate applies on reading, so a table built here passes them when it is
    // read back.
    if (t.duration() + uint64_t(durationPerSample) * uint64_t(sampleCount) > uint64_t(INT32_MAX) ||
        uint64_t(t.sampleCount) + uint64_t(sampleCount) > uint64_t(INT32_MAX))
        return kMfInvalidDuration;
    // The new samples start where the media ended, so this has to be read before append moves the
    // end.
    if (sampleTime) *sampleTime = int32_t(t.duration());
    // checkSampleRun has to have passed, since the division relies on a positive count. Bit 0 of
    // flags set means the samples are not sync.
    t.append(offset, uint32_t(size / sampleCount), uint32_t(durationPerSample), uint32_t(sampleCount), index,
             (flags & 1) == 0);
    return kMfNoErr;
}

MfResult appendSamples(Media& media, uint64_t offset, int64_t size, int32_t durationPerSample, Bytes* description,
                       int32_t sampleCount, int16_t flags, int32_t* sampleTime) {
    // Checked before describeSamples, so that a run with bad arguments does not leave a new
    // description behind.
    if (MfResult err = checkSampleRun(size, durationPerSample, sampleCount)) return err;
    uint32_t index = 0;
    if (MfResult err = describeSamples(media, description, &index)) return err;
    return appendDescribedSamples(media, offset, size, durationPerSample, index, sampleCount, flags, sampleTime);
}

}  // namespace movara::movies

namespace movara::ops {

// The movie owns the track, so the returned pointer lasts as long as the movie keeps it. The track
// has no media until mf_new_track_media gives it one.
MfTrack mf_new_movie_track(MfMovie movie, MfFixed width, MfFixed height, MfFixed8 volume) {
    if (!movie) {
        setError(kMfInvalidMovie);
        return nullptr;
    }
    Track& t = addTrack(*movie);
    t.width = width;
    t.height = height;
    t.volume = volume;
    setError(kMfNoErr);
    return &t;
}

MfMedia mf_new_track_media(MfTrack track, MfFourCC mediaType, int32_t timeScale, MfHandle dataRef,
                           MfFourCC dataRefType) {
    if (!track) {
        setError(kMfInvalidTrack);
        return nullptr;
    }
    DataRef ref;
    MfFourCC subtype;
    // The arguments and the data reference are checked before the track is changed, so a failed
    // call keeps its old media and edits.
    if (timeScale <= 0 || mediaType == 0) {
        setError(kMfParamErr);
        return nullptr;
    }
    if (!dataRefFromHandle(dataRef, dataRefType, ref, subtype)) {
        setError(kMfInvalidDataRef);
        return nullptr;
    }
    // The edits refer to times in the media about to be replaced. editsChanged goes with the
    // change so that edit starts cached from the old list are not used.
    track->edits.clear();
    editsChanged(*track);
    Media& m = addMedia(*track, mediaType, timeScale, std::move(ref), subtype);
    setError(kMfNoErr);
    return &m;
}

// Makes a track with the source's settings and an empty media of the same type and time scale;
// samples, edits and track references are not copied. The result pointer is cleared first, so it
// is null after a failure.
MfResult mf_add_empty_track_to_movie(MfTrack source, MfMovie destination, MfHandle dataRef, MfFourCC dataRefType,
                                     MfTrack* newTrack) {
    if (newTrack) *newTrack = nullptr;
    if (!source) return done(kMfInvalidTrack);
    if (!destination) return done(kMfInvalidMovie);
    if (!source->media) return done(kMfInvalidMedia);
    DataRef ref;
    MfFourCC subtype;
    if (!dataRefFromHandle(dataRef, dataRefType, ref, subtype)) return done(kMfInvalidDataRef);
    const Track& s = *source;
    const Media& sm = *s.media;
    // The destination may be the source's own movie: adding a track moves the pointers in the
    // vector, not the tracks, so s and sm stay valid.
    Track& t = addTrack(*destination);
    t.headerFlags = s.headerFlags;
    t.layer = s.layer;
    t.alternateGroup = s.alternateGroup;
    t.volume = s.volume;
    t.matrix = s.matrix;
    t.width = s.width;
    t.height = s.height;
    t.userData = s.userData;
    t.hasUserData = s.hasUserData;
    t.extras = s.extras;
    Media& m = addMedia(t, sm.type, sm.timeScale, std::move(ref), subtype);
    m.language = sm.language;
    m.quality = sm.quality;
    m.handlerManufacturer = sm.handlerManufacturer;
    m.handlerName = sm.handlerName;
    // addMedia has already put in the default header for the type, which stays when the source has
    // none.
    if (!sm.infoHeader.empty()) m.infoHeader = sm.infoHeader;
    if (newTrack) *newTrack = &t;
    return done(kMfNoErr);
}

// Unlike mf_add_empty_track_to_movie, this leaves the header flags, and with them the enabled bit,
// as well as the handler's manufacturer as they were in the destination.
MfResult mf_copy_track_settings(MfTrack source, MfTrack destination) {
    if (!source || !destination) return done(kMfInvalidTrack);
    if (source == destination) return done(kMfNoErr);
    Track& d = *destination;
    const Track& s = *source;
    d.matrix = s.matrix;
    d.width = s.width;
    d.height = s.height;
    d.volume = s.volume;
    d.layer = s.layer;
    d.alternateGroup = s.alternateGroup;
    d.extras = s.extras;
    d.userData = s.userData;
    d.hasUserData = s.hasUserData;
    // The information header suits one media type, so the media settings are copied just between
    // media of the same type.
    if (s.media && d.media && s.media->type == d.media->type) {
        if (!s.media->infoHeader.empty()) d.media->infoHeader = s.media->infoHeader;
        d.media->language = s.media->language;
        d.media->quality = s.media->quality;
        d.media->handlerName = s.media->handlerName;
    }
    return done(kMfNoErr);
}

void mf_get_media_type(MfMedia media, MfFourCC* mediaType, uint8_t* name, MfFourCC* manufacturer) {
    if (!checkMedia(media)) return;
    if (mediaType) *mediaType = media->type;
    if (name) {
        // The name is written as a count byte followed by the characters, so the buffer needs room
        // for up to 256 bytes; longer names are cut at 255.
        size_t n = std::min<size_t>(media->handlerName.size(), 255);
        name[0] = uint8_t(n);
        std::copy(media->handlerName.begin(), media->handlerName.begin() + long(n), name + 1);
    }
    if (manufacturer) *manufacturer = media->handlerManufacturer;
}

int32_t mf_get_media_time_scale(MfMedia media) {
    if (!checkMedia(media)) return 0;
    return media->timeScale;
}

int32_t mf_get_media_duration(MfMedia media) {
    if (!checkMedia(media)) return 0;
    return int32_t(std::min<uint64_t>(media->table.duration(), INT32_MAX));
}

int32_t mf_get_media_sample_count(MfMedia media) {
    if (!checkMedia(media)) return 0;
    return int32_t(media->table.sampleCount);
}

MfResult mf_begin_media_edits(MfMedia media) {
    if (!media) return done(kMfInvalidMedia);
    media->editing = true;
    // Drops a failure left from earlier, so the end of this session reports its own edits alone.
    media->editError = kMfNoErr;
    return done(kMfNoErr);
}

// Ends the session with the first failure of its edits, so that a copy that
// failed part way is reported even to a caller that did not check it.
MfResult mf_end_media_edits(MfMedia media) {
    if (!media) return done(kMfInvalidMedia);
    media->editing = false;
    // The stored failure is cleared as it is returned, so ending again without new edits reports
    // no error.
    return done(std::exchange(media->editError, kMfNoErr));
}

void mf_get_media_sample_description(MfMedia media, int32_t index, MfHandle description) {
    if (!checkMedia(media)) return;
    const auto& d = media->table.descriptions;
    if (index < 1 || size_t(index) > d.size()) {
        setError(kMfParamErr);
        return;
    }
    setError(setHandleBytes(description, d[size_t(index - 1)].data(), d[size_t(index - 1)].size()));
}

int32_t mf_get_media_sample_description_count(MfMedia media) {
    if (!checkMedia(media)) return 0;
    return int32_t(media->table.descriptions.size());
}

// Finds the sample playing at the given time, extends it to a run of like samples and reads that
// run in one piece. The numeric results are written last, after all checks and reads have passed,
// but the data and description handles may already have changed when a later step fails.
MfResult mf_get_media_sample(MfMedia media, MfHandle data, int32_t maxSize, int32_t* size, int32_t time,
                             int32_t* sampleTime, int32_t* duration, MfHandle description, int32_t* descriptionIndex,
                             int32_t maxCount, int32_t* count, int16_t* flags) {
    if (!media) return done(kMfInvalidMedia);
    const SampleTable& t = media->table;
    uint32_t n = 0;
    if (time < 0 || !t.sampleAt(uint64_t(time), n)) return done(kMfSampleNotFound);
    const SampleInfo first = t.info(n);
    // Further samples join while they follow in the same chunk with the same duration.
    uint32_t taken = 1;
    uint64_t bytes = first.size;
    const uint32_t wanted = maxCount > 1 ? uint32_t(maxCount) : 1;
    const uint32_t chunkEnd = first.firstInChunk + first.chunkSamples;
    // The run is read as one byte range and reported with one duration and one sync flag, so it
    // stops where the chunk ends or either differs. In a chunk of samples 7 to 9 chunkEnd is 10,
    // so a run from 8 holds at most 2 samples.
    while (taken < wanted && n + taken < chunkEnd && t.sampleDuration(n + taken) == first.duration &&
           t.isSync(n + taken) == first.sync) {
        uint64_t more = bytes + t.sampleSize(n + taken);
        // A maxSize of zero or less sets no limit. With samples of 400 bytes and a maxSize of
        // 1000, two are taken, as a third would make 1200.
        if (maxSize > 0 && more > uint64_t(maxSize)) break;
        bytes = more;
        ++taken;
    }
    // This is reached when the first sample alone is too large; it is refused rather than returned
    // in part.
    if (maxSize > 0 && bytes > uint64_t(maxSize)) return done(kMfParamErr);
    if (bytes > uint64_t(INT32_MAX)) return done(kMfMemFull);
    if (data) {
        std::string path;
        if (!sampleDataPath(*media, first.descriptionIndex, path)) return done(kMfInvalidDataRef);
        if (!media->track || !media->track->movie) return done(kMfInvalidMedia);
        MfResult err = setHandleBytes(data, nullptr, 0);
        if (!err) {
            // Resizing returns nothing used here, so its outcome is fetched from mf_memory_error.
            // The handle is dereferenced after that, once the size is known to be right.
            ops::mf_set_handle_size(data, int32_t(bytes));
            err = ops::mf_memory_error();
        }
        if (!err) err = readData(*media->track->movie, path, first.offset, *data, size_t(bytes));
        if (err) return done(err);
    }
    if (description) {
        const Bytes& d = t.descriptions[first.descriptionIndex - 1];
        MfResult err = setHandleBytes(description, d.data(), d.size());
        if (err) return done(err);
    }
    if (size) *size = int32_t(bytes);
    if (sampleTime) *sampleTime = int32_t(first.time);
    if (duration) *duration = int32_t(first.duration);
    if (descriptionIndex) *descriptionIndex = int32_t(first.descriptionIndex);
    if (count) *count = int32_t(taken);
    // The same meaning as bit 0 of the flags given when adding samples: 1 marks a sample that is
    // not sync.
    if (flags) *flags = first.sync ? 0 : 1;
    return done(kMfNoErr);
}

MfResult mf_add_media_sample_reference(MfMedia media, int32_t dataOffset, int32_t size, int32_t durationPerSample,
                                       MfHandle description, int32_t sampleCount, int16_t flags, int32_t* sampleTime) {
    // Widening keeps the sign, so a negative offset is still refused by the 64-bit call.
    return mf_add_media_sample_reference64(media, dataOffset, size, durationPerSample, description, sampleCount, flags,
                                           sampleTime);
}

MfResult mf_add_media_sample_reference64(MfMedia media, int64_t dataOffset, int32_t size, int32_t durationPerSample,
                                         MfHandle description, int32_t sampleCount, int16_t flags,
                                         int32_t* sampleTime) {
    if (!media) return done(kMfInvalidMedia);
    if (dataOffset < 0) return done(kMfParamErr);
    Bytes d;
    if (description && !handleBytes(description, d)) return done(kMfNilHandle);
    // A null description is passed on as null, which makes describeSamples use the one of the last
    // chunk.
    return done(appendSamples(*media, uint64_t(dataOffset), size, durationPerSample, description ? &d : nullptr,
                              sampleCount, flags, sampleTime));
}

MfResult mf_add_media_sample(MfMedia media, MfHandle data, int32_t inOffset, int32_t size, int32_t durationPerSample,
                             MfHandle description, int32_t sampleCount, int16_t flags, int32_t* sampleTime) {
    if (!media) return done(kMfInvalidMedia);
    Bytes bytes, d;
    if (!handleBytes(data, bytes)) return done(kMfNilHandle);
    if (description && !handleBytes(description, d)) return done(kMfNilHandle);
    if (inOffset < 0 || size < 0 || size_t(inOffset) + size_t(size) > bytes.size()) return done(kMfParamErr);
    // appendSamples tests this again, but by then the bytes would already be in the data file.
    if (sampleCount <= 0 || size % sampleCount != 0) return done(kMfParamErr);
    std::string path;
    if (!mediaDataPath(*media, path)) return done(kMfInvalidDataRef);
    DataAppender out;
    MfResult err = out.open(path);
    uint64_t offset = 0;
    // The offset at which the bytes were placed comes back here and goes into the sample table,
    // which is extended only after the write has succeeded.
    if (!err) err = out.append(bytes.data() + inOffset, size_t(size), &offset);
    if (!err) {
        // The bytes went to the media's first data reference: descriptions must name it.
        if (description && d.size() >= 16) writeBigEndian16(d.data() + 14, 1);
        err = appendSamples(*media, offset, size, durationPerSample, description ? &d : nullptr, sampleCount, flags,
                            sampleTime);
    }
    return done(err);
}

}  // namespace movara::ops
