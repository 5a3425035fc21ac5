#include "movies/file_io/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "movies/atom_io/atom_io.h"

namespace movara::movies {

bool sampleDataPath(const Media& media, uint32_t descriptionIndex, std::string& path) {
    const auto& d = media.table.descriptions;
    if (descriptionIndex == 0 || descriptionIndex > d.size()) return false;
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

MfResult readData(Movie& movie, const std::string& path, uint64_t offset, void* buffer, size_t size) {
    int fd;
    auto it = movie.readFiles.find(path);
    if (it != movie.readFiles.end()) {
        fd = it->second;
    } else {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT ? kMfFileNotFound : kMfIOErr;
        movie.readFiles[path] = fd;
    }
    char* out = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t n = ::pread(fd, out, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return kMfIOErr;
        if (n == 0) return kMfBadDataFile;  // sample data past the end of the file
        out += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return kMfNoErr;
}

void closeDataFiles(Movie& movie) {
    for (auto& [path, fd] : movie.readFiles) ::close(fd);
    movie.readFiles.clear();
}

DataAppender::~DataAppender() {
    if (fd_ >= 0) ::close(fd_);
}

MfResult DataAppender::open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return errno == ENOENT ? kMfFileNotFound : (errno == EACCES ? kMfPermission : kMfIOErr);
    off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return kMfIOErr;
    end_ = uint64_t(end);
    return kMfNoErr;
}

MfResult DataAppender::append(const void* data, size_t size, uint64_t* offset) {
    if (offset) *offset = end_;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd_, p, size, off_t(end_));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == ENOSPC ? kMfDiskFull : kMfIOErr;
        p += n;
        size -= size_t(n);
        end_ += uint64_t(n);
    }
    return kMfNoErr;
}

}  // namespace movara::movies
