/*
 * Adds a sound track to a movie file on disk by building a new movie resource in memory and
 * appending it. The file is first inspected for its atom layout, then opened so the track can be
 * added and the movie serialized. Only after that succeeds are the file's bytes patched and
 * written back. Existing bytes keep their positions, so file offsets recorded for the old media
 * still hold.
 */
#include "support/referenced_media.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "authoring/authoring.h"
#include "movara/alias.h"
#include "movara/framework.h"
#include "movara/host/movies.h"

using namespace movara::ops;

namespace px {
namespace {

// Copies the bytes into a new handle, which the caller must dispose. Returns null if the
// allocation fails; empty input skips the copy.
MfHandle handleOf(const std::vector<uint8_t>& bytes) {
    MfHandle h = mf_new_handle(int32_t(bytes.size()));
    if (h != nullptr && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

// Stores v big-endian, the byte order of atom sizes: 0x120 becomes 00 00 01 20. b must already
// hold at + 4 bytes.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

}  // namespace

bool addReferencedSoundTrack(const std::string& path, const std::string& target, int32_t count, std::string* error) {
    auto failWith = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    movara::MovieFileLayout layout;
    if (movara::inspectMovieFile(path, &layout) != 0) return failWith("not a movie file");
    MfMovie movie = nullptr;
    if (movara::openMovieFile(path, &movie) != 0) return failWith("cannot open the movie");
    MfTrack track = mf_new_movie_track(movie, 0, 0, 0x100);
    MfHandle alias = handleOf(movara::makeAliasRecord(target));
    MfMedia media = mf_new_track_media(track, mfFourCC("soun"), 8000, alias, mfFourCC("alis"));
    MfHandle description = handleOf(authoring::soundDescription(1, 8, 8000));
    mf_begin_media_edits(media);
    // count is both the byte size and the number of samples, as each sample is one byte. With
    // duration 1 at scale 8000, a count of 16000 lasts two seconds. From here each step runs only
    // if the previous ones succeeded, while the disposals below run either way.
    MfResult err = mf_add_media_sample_reference(media, 0, count, 1, description, count, 0, nullptr);
    if (!err) err = mf_end_media_edits(media);
    if (!err) err = mf_insert_media_into_track(track, 0, 0, count, 0x10000);
    MfHandle moov = mf_new_handle(0);
    if (!err) err = mf_serialize_movie_to_handle(movie, moov);
    std::vector<uint8_t> resource;
    if (!err) resource.assign(*moov, *moov + mf_get_handle_size(moov));
    mf_dispose_handle(moov);
    mf_dispose_handle(description);
    mf_dispose_handle(alias);
    mf_dispose_movie(movie);
    if (err) return failWith("cannot add the track (" + std::to_string(err) + ")");

    // The whole file is read before the output stream truncates the same path.
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The type follows the four-byte size, hence + 4. Retagging in place keeps the old resource's
    // length.
    std::memcpy(file.data() + layout.moovOffset + 4, "free", 4);
    // An atom running to the end of the file gets its real size, so the new
    // resource after it stays an atom of its own.
    for (const auto& a : layout.atoms)
        if (file[a.offset] == 0 && file[a.offset + 1] == 0 && file[a.offset + 2] == 0 && file[a.offset + 3] == 0)
            put32(file, a.offset, uint32_t(a.size));
    file.insert(file.end(), resource.begin(), resource.end());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return out.good() || failWith("cannot write the movie");
}

}  // namespace px
