/*
 * Turns data references into paths and moves sample bytes between those files and memory. Reads go
 * through dataFileDescriptor, which keeps one descriptor per path in movie.readFiles and turns to
 * openDataFile only for a path not yet there; closeDataFiles empties that cache. Appends use a
 * DataAppender with its own descriptor and running end, and open must succeed before append. The
 * two transfer limits are shared by the whole process.
 */
#include "movies/file_io/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/posix_io.h"
#include "movara/host/movies.h"
#include "movies/atom_io/atom_io.h"
#include "movies/file_io/data_policy.h"

namespace movara::movies {

bool sampleDataPath(const Media& media, uint32_t descriptionIndex, std::string& path) {
    const auto& d = media.table.descriptions;
    if (descriptionIndex == 0 || descriptionIndex > d.size()) return false;
    // Bytes 14 and 15 hold the data reference index, after the size, the format and six reserved
    // bytes. It counts from 1 like descriptionIndex: description 2 is d[1], and a 1 found there
    // selects dataRefs[0].
    uint16_t ref = readBigEndian16(d[descriptionIndex - 1].data() + 14);
    if (ref == 0 || ref > media.dataRefs.size()) return false;
    auto p = dataRefPath(media.dataRefs[ref - 1], media.track && media.track->movie ? media.track->movie->path : "");
    if (!p) return false;
    path = *p;
    return true;
}

bool mediaDataPath(const Media& media, std::string& path) {
    if (media.dataRefs.empty()) return false;
    auto p = dataRefPath(media.dataRefs[0], media.track && media.track->movie ? media.track->movie->path : "");
    if (!p) return false;
    path = *p;
    return true;
}

namespace {
// Tests make sample-data transfers fail through these (failDataFileTransfers).
base::TransferLimit gReadLimit, gWriteLimit;
}  // namespace

MfResult dataFileDescriptor(Movie& movie, const std::string& path, int* fd, std::string* reason) {
    auto it = movie.readFiles.find(path);
    if (it != movie.readFiles.end()) {
        *fd = it->second;
        return kMfNoErr;
    }
    // Only files the data policy allows, opened once.
    MfResult err = kMfNoErr;
    *fd = openDataFile(movie, path, &err, reason);
    // A refused file is not cached, so the next call asks the policy again.
    if (*fd < 0) return err;
    movie.readFiles[path] = *fd;
    return kMfNoErr;
}

MfResult readData(Movie& movie, const std::string& path, uint64_t offset, void* buffer, size_t size) {
    int fd = -1;
    if (MfResult err = dataFileDescriptor(movie, path, &fd)) return err;
    const MfResult result = base::readAt(fd, offset, buffer, size, nullptr, &gReadLimit);
    // Sample data past the end of the file: the movie is damaged.
    return result == kMfEndOfFile ? MfResult(kMfBadDataFile) : result;
}

void closeDataFiles(Movie& movie) {
    for (auto& [path, fd] : movie.readFiles) ::close(fd);
    // The entries must go along with the descriptors, or a later read would use a closed number
    // instead of reopening the file.
    movie.readFiles.clear();
}

MfResult DataAppender::open(const std::string& path) {
    fd_.reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd_) return base::resultFromErrno(errno);
    // The end is looked up once here and then only tracked by append, so nothing else may grow the
    // file while the appender is in use.
    const off_t end = ::lseek(fd_.get(), 0, SEEK_END);
    if (end < 0) return base::resultFromErrno(errno);
    end_ = uint64_t(end);
    return kMfNoErr;
}

MfResult DataAppender::append(const void* data, size_t size, uint64_t* offset) {
    if (offset) *offset = end_;
    size_t written = 0;
    const MfResult result = base::writeAt(fd_.get(), end_, data, size, &written, &gWriteLimit);
    // Advances by what was written, even on failure: with the end at 1000 and 300 of 500 bytes
    // written it becomes 1300, while *offset stays 1000.
    end_ += written;
    return result;
}

}  // namespace movara::movies

namespace movara {

void failDataFileTransfers(int64_t reads, int64_t writes, int error) {
    movies::gReadLimit.arm(reads, error);
    movies::gWriteLimit.arm(writes, error);
}

}  // namespace movara
