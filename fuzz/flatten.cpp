// Fuzzes the whole export path: a movie file held in memory is opened, checked
// by the real plug-in (selector 0x8B) and flattened by it (0x81) with preview
// settings taken from the input, while the file layer fails at the k-th
// operation or the progress callback cancels at its k-th call.
//
// Input: mode (1 byte), k (2 bytes), options (1 byte), then the movie file.
//   mode % 5: 0 no failure, 1 sample-data reads fail after k, 2 sample-data
//   appends fail after k, 3 file operations fail after k, 4 progress cancels
//   at call k. mode bit 3: ENOSPC instead of EIO.
//   options: bit 0 preview, bit 1 half resolution, bit 2 blur, bits 3-4 codec, bit 5 tours.
#include <unistd.h>

#include <cerrno>
#include <map>

#include "fuzz_support.h"
#include "movara/framework.h"
#include "movara/host/movies.h"
#include "panovex/settings_container.h"

using namespace movara::ops;

namespace {

const panovex::AtomContainerCalls kAtomCalls = {&mf_find_child_atom, &mf_get_atom_data_pointer, &mf_insert_child_atom,
                                                &mf_movie_error};

using Options = panovex::StoredOptions;

// The settings container of an options byte, built once per value.
MfAtomContainer settingsFor(uint8_t options) {
    static std::map<uint8_t, MfAtomContainer> made;
    auto it = made.find(options);
    if (it != made.end()) return it->second;
    static const MfFourCC kCodecs[] = {mfFourCC("jpeg"), mfFourCC("png "), mfFourCC("raw "), mfFourCC("jpeg")};
    MfSpatialSettingsRecord spatial = panovex::kDefaultSpatialSettings;
    spatial.codecType = kCodecs[(options >> 3) & 3];
    spatial.spatialQuality = ((options >> 3) & 3) == 3 ? 0 : 512;
    MfComponentInstance compression =
        mf_open_default_component(panovex::kCompressionComponentType, panovex::kCompressionComponentSubType);
    MfAtomContainer container = nullptr;
    if (compression == nullptr ||
        mf_compression_dialog_set_info(compression, panovex::kSpatialSettingsInfo, &spatial) != 0 ||
        mf_compression_dialog_settings_to_container(compression, &container) != 0)
        std::abort();
    mf_close_component(compression);
    Options o;
    panovex::setDefaultOptions(o);
    o.createPreview = options & 1;
    o.resolutionDivisor = (options & 2) ? 2 : 4;
    o.blur = (options >> 2) & 1;
    o.tours = (options >> 5) & 1;
    if (panovex::writeOptions(kAtomCalls, container, o) != 0) std::abort();
    made[options] = container;
    return container;
}

int32_t gCancelAt = 0;
int32_t gProgressCalls = 0;
bool gRefusedClose = false;

int16_t progress(MfMovie, int16_t message, int16_t, MfFixed, int32_t) {
    ++gProgressCalls;
    const bool refuse = gCancelAt != 0 && gProgressCalls >= gCancelAt;
    if (refuse && message == 2) gRefusedClose = true;
    return refuse ? int16_t(kMfUserCanceled) : int16_t(0);
}

bool opensAsMovie(const std::string& path) {
    MfMovie movie = nullptr;
    if (movara::openMovieFile(path, &movie) != 0) return false;
    mf_dispose_movie(movie);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string in = pxfuzz::scratchPath("in.mov");
    static const std::string out = pxfuzz::scratchPath("out.mov");
    static FileSpec destination = [] {
        FileSpec spec{};
        if (!movara::fileSpecFromPath(out, &spec)) std::abort();
        return spec;
    }();
    static MfComponentInstance instance = [] {
        int32_t result = 0;
        MfComponentInstance i = movara::openComponentInstance(pxfuzz::flattener(), &result);
        if (i == nullptr) std::abort();
        return i;
    }();
    using pxfuzz::slot;

    pxfuzz::Choices choices{data, size};
    const uint8_t mode = choices.byte();
    const int32_t k = choices.u16() % 512;
    const uint8_t options = choices.byte() & 0x3F;
    if (!pxfuzz::writeFile(in, choices.data, choices.size)) return 0;

    MfMovie movie = nullptr;
    std::string detail;
    if (movara::openMovieFile(in, &movie, &detail) != 0) return 0;

    if (movara::callComponent(instance, 0x8D, {slot(settingsFor(options))}) != 0) std::abort();
    gCancelAt = mode % 5 == 4 ? k + 1 : 0;
    gProgressCalls = 0;
    gRefusedClose = false;
    movara::callComponent(instance, 0x84, {slot(&progress), slot(int32_t(0))});

    uint8_t valid = 0;
    const int32_t checked =
        movara::callComponent(instance, 0x8B, {slot(movie), slot(static_cast<MfTrack>(nullptr)), slot(&valid)});
    if (checked == 0 && valid) {
        const int error = (mode & 8) ? ENOSPC : EIO;
        switch (mode % 5) {
            case 1:
                movara::failDataFileTransfers(k, -1, error);
                break;
            case 2:
                movara::failDataFileTransfers(-1, k, error);
                break;
            case 3:
                movara::failFileOperations(k, error);
                break;
        }
        const int32_t result = movara::callComponent(
            instance, 0x81,
            {slot(&destination), slot(movie), slot(static_cast<MfTrack>(nullptr)), slot(int32_t(0)), slot(int32_t(0))});
        movara::failDataFileTransfers(-1, -1, 0);
        movara::failFileOperations(-1, 0);
        // A failed export leaves nothing behind; a finished one is a movie. A
        // refusal of the close message comes after the file is complete: it
        // ends the export with its code and the file stays, whole.
        if (result == 0) {
            if (!opensAsMovie(out)) {
                std::fprintf(stderr, "the export succeeded but its output does not open\n");
                std::abort();
            }
        } else if (gRefusedClose) {
            if (access(out.c_str(), F_OK) == 0 && !opensAsMovie(out)) {
                std::fprintf(stderr, "the close message was refused and the output left does not open\n");
                std::abort();
            }
        } else if (access(out.c_str(), F_OK) == 0) {
            std::fprintf(stderr, "the export failed (%d) and left its output behind\n", int(result));
            std::abort();
        }
        unlink(out.c_str());
    }
    mf_dispose_movie(movie);
    return 0;
}
