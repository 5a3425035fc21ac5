// Files named by FileSpec: (volume 0, directory ID, one name component).
//
// Directory IDs map to absolute directory paths in an in-process table that
// fileSpecFromPath fills. A name is checked before anything touches the file
// system, so a bad name can never reach a file outside its directory. Open
// files are descriptors under 16-bit reference numbers, each with its own
// 64-bit position (the 32-bit operations refuse positions beyond their range);
// writes go straight to the descriptor, so there is nothing buffered for a
// flush to write out.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include "base/posix_io.h"
#include "files/file_table.h"
#include "movara/alias.h"
#include "movara/big_endian.h"
#include "movara/host/core.h"

namespace movara::files {
namespace {

// Resolves FileSpecs to paths and reference numbers to open descriptors through tables shared by
// the whole process. A directory must first be registered by fileSpecFromPath; after that
// pathForFileSpec can resolve specs carrying its ID for create, delete, open and alias. Opening
// adds an OpenFile, reads and writes use and advance its position, and closing removes it. The
// 32-bit position and length calls wrap the 64-bit ones and add a range check where a result could
// be too large.
constexpr const char* kTypeAttribute = "user.movara.type-creator";

// The table entry owns fd: mf_file_close closes it and then erases the entry. The two access flags
// come from the mode the file was really opened with, not from the permission asked for.
struct OpenFile {
    int fd;
    std::string path;
    bool canRead;
    bool canWrite;
    // Stays within 0 to INT64_MAX, since both seeking and writing refuse to go beyond it. That is
    // why adding a 32-bit count in uint64_t cannot wrap.
    uint64_t position;
    // Negative means nothing is pending, which leaves 0 free to be a real offset.
    int64_t closingOffset = -1;  // where closingValue goes when the file is closed
    MfFourCC closingValue = 0;
};

// The two directory maps are inverses of each other and must be filled together, as directoryId
// does. Their entries are not removed, so an ID keeps its meaning until the process ends. nextRef
// runs from 1 to 0x7FFF, because 0 is what a failed open reports.
struct Tables {
    std::map<int32_t, std::string> directories;
    std::map<std::string, int32_t> directoryIds;
    int32_t nextDirectory = 16;
    std::map<int16_t, OpenFile> files;
    int16_t nextRef = 1;
};

Tables& tables() {
    // Never deleted, so files can still be closed while static objects are destroyed at exit.
    static auto* t = new Tables();
    return *t;
}

// Tests make file operations fail through this (failFileOperations).
base::TransferLimit gOperationLimit;

// True when the next file operation may go ahead; otherwise its failure code.
bool operationAllowed(MfResult* result) {
    // A refusal leaves its code in errno, so errno has to be read before another call can change
    // it.
    if (gOperationLimit.take()) return true;
    *result = base::resultFromErrno(errno);
    return false;
}

OpenFile* openFile(int16_t refNum) {
    auto& files = tables().files;
    auto it = files.find(refNum);
    // std::map does not move its elements, so the pointer holds until this file is closed, even if
    // others are opened meanwhile.
    return it == files.end() ? nullptr : &it->second;
}

bool fileLength(int fd, int64_t* length) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    *length = st.st_size;
    return true;
}

int32_t directoryId(const std::string& directory) {
    Tables& t = tables();
    auto it = t.directoryIds.find(directory);
    // A known directory gets its old ID back, so specs for files in one folder share the same
    // parID.
    if (it != t.directoryIds.end()) return it->second;
    int32_t id = t.nextDirectory++;
    t.directories[id] = directory;
    t.directoryIds[directory] = id;
    return id;
}

}  // namespace

MfResult checkName(const uint8_t* name) {
    if (name == nullptr) return kMfBadName;
    // The first byte is the length, and the caller must provide that many bytes after it.
    size_t n = name[0];
    if (n == 0) return kMfBadName;
    const uint8_t* p = name + 1;
    // A '/' would lead into another directory, and a NUL would end the path early in the system
    // calls.
    if (std::memchr(p, '/', n) || std::memchr(p, '\0', n)) return kMfBadName;
    if ((n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) return kMfBadName;
    return kMfNoErr;
}

bool pathForFileSpec(const FileSpec& spec, std::string* path, MfResult* result) {
    auto set = [&](MfResult r) {
        // Stores the code if the caller wants it and turns it into the bool that is returned.
        if (result) *result = r;
        return r == kMfNoErr;
    };
    // Relies on kMfNoErr being zero: a nonzero code enters the branch and is reported before the
    // tables are consulted.
    if (MfResult r = checkName(spec.name)) return set(r);
    const auto& directories = tables().directories;
    const int32_t directory = spec.parID;  // a packed field: read it by value
    auto it = directories.find(directory);
    if (spec.vRefNum != 0 || it == directories.end()) return set(kMfDirNotFound);
    std::string name(reinterpret_cast<const char*>(spec.name) + 1, spec.name[0]);
    // The root already ends in a slash and is dropped here: "/" with "a" gives "/a", while "/tmp"
    // with "a" gives "/tmp/a".
    if (path) *path = (it->second == "/" ? std::string() : it->second) + "/" + name;
    return set(kMfNoErr);
}

void writeFourCCAtClose(int16_t refNum, uint32_t offset, MfFourCC value) {
    // An unknown reference number is ignored without a report.
    if (OpenFile* f = openFile(refNum)) {
        f->closingOffset = offset;
        f->closingValue = value;
    }
}

std::string pathForRefNum(int16_t refNum) {
    OpenFile* f = openFile(refNum);
    return f ? f->path : std::string();
}

int descriptorForRefNum(int16_t refNum) {
    OpenFile* f = openFile(refNum);
    return f ? f->fd : -1;
}

bool fileTypeAndCreator(const std::string& path, MfFourCC* type, MfFourCC* creator) {
    uint8_t value[8];
    // Exactly 8 bytes are required. A longer attribute makes getxattr fail and a shorter one gives
    // a smaller count; either way type and creator stay as the caller set them.
    if (getxattr(path.c_str(), kTypeAttribute, value, sizeof value) != ssize_t(sizeof value)) return false;
    auto read = [&](int at) {
        return (MfFourCC(value[at]) << 24) | (MfFourCC(value[at + 1]) << 16) | (MfFourCC(value[at + 2]) << 8) |
               value[at + 3];
    };
    // Type comes first and creator second, the order in which mf_file_create writes them.
    if (type) *type = read(0);
    if (creator) *creator = read(4);
    return true;
}

}  // namespace movara::files

using namespace movara::files;

bool movara::fileSpecFromPath(const std::string& path, FileSpec* spec) {
    if (path.empty() || path.back() == '/' || spec == nullptr) return false;
    size_t slash = path.rfind('/');
    // "a.mov" yields ".", "/a.mov" yields "/" and "/x/a.mov" yields "/x".
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > 255) return false;
    uint8_t pname[256];
    pname[0] = uint8_t(name.size());
    std::memcpy(pname + 1, name.data(), name.size());
    if (checkName(pname) != kMfNoErr) return false;
    // Resolving links and dots gives different spellings of a folder one ID. The file name itself
    // is not resolved, so the file need not exist yet, as mf_file_create requires.
    char* resolved = realpath(directory.c_str(), nullptr);
    if (resolved == nullptr) return false;
    std::string absolute(resolved);
    std::free(resolved);
    struct stat st;
    if (stat(absolute.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // The caller's spec is first written here, after the last check, so a failure leaves it
    // unchanged.
    std::memset(spec, 0, sizeof *spec);
    spec->vRefNum = 0;
    spec->parID = directoryId(absolute);
    std::memcpy(spec->name, pname, sizeof pname);
    return true;
}

bool movara::pathFromFileSpec(const FileSpec& spec, std::string* path) { return files::pathForFileSpec(spec, path); }

void movara::failFileOperations(int64_t operations, int error) { files::gOperationLimit.arm(operations, error); }

namespace movara::ops {

MfResult mf_file_create(const FileSpec* spec, MfFourCC creator, MfFourCC fileType, int16_t scriptCode) {
    if (spec == nullptr) return kMfParamErr;
    std::string path;
    MfResult r;
    if (!files::pathForFileSpec(*spec, &path, &r)) return r;
    if (MfResult refused; !files::operationAllowed(&refused)) return refused;
    // O_EXCL makes an existing file an error instead of opening it, so its content and stored type
    // are not disturbed.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return base::resultFromErrno(errno);
    uint8_t value[8];
    writeBigEndian32(value, fileType);
    writeBigEndian32(value + 4, creator);
    // Kept where the file system allows extended attributes; ignored elsewhere.
    (void)fsetxattr(fd, kTypeAttribute, value, sizeof value, 0);
    ::close(fd);
    return kMfNoErr;
}

MfResult mf_file_delete(const FileSpec* spec) {
    if (spec == nullptr) return kMfParamErr;
    std::string path;
    MfResult r;
    if (!files::pathForFileSpec(*spec, &path, &r)) return r;
    struct stat st;
    // lstat looks at a link itself, as unlink does: deleting a link to a folder removes the link
    // and leaves the folder alone.
    if (lstat(path.c_str(), &st) != 0) return base::resultFromErrno(errno);
    if (S_ISDIR(st.st_mode)) return kMfPermission;
    if (::unlink(path.c_str()) != 0) return base::resultFromErrno(errno);
    return kMfNoErr;
}

MfResult mf_file_open_data_fork(const FileSpec* spec, int8_t permission, int16_t* refNum) {
    // Cleared up front, so each failure below leaves the caller with 0, a number that is never
    // handed out.
    if (refNum) *refNum = 0;
    if (spec == nullptr || refNum == nullptr) return kMfParamErr;
    std::string path;
    MfResult r;
    if (!files::pathForFileSpec(*spec, &path, &r)) return r;
    if (MfResult refused; !files::operationAllowed(&refused)) return refused;
    int flags;
    switch (permission) {
        case 1:
            flags = O_RDONLY;
            break;
        case 2:
            flags = O_WRONLY;
            break;
        case 0:  // whatever the file allows: read and write, else read
        case 3:
            flags = O_RDWR;
            break;
        default:
            return kMfParamErr;
    }
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    // Only permission 0 falls back to reading; permission 3 reports the failure. Changing flags as
    // well as reopening matters, because canWrite is derived from flags below.
    if (fd < 0 && permission == 0 && (errno == EACCES || errno == EROFS)) {
        flags = O_RDONLY;
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
    }
    if (fd < 0) return base::resultFromErrno(errno);
    struct stat st;
    // Checked on the open descriptor, so the answer is about the very file that was opened.
    // Folders and devices end here.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kMfPermission;
    }
    Tables& t = tables();
    int16_t ref = 0;
    // Tries each number at most once, starting after the last one given out, so a closed number is
    // not reused at once. After 0x7FFF the search wraps to 1, and if all are taken ref stays 0.
    for (int tries = 0; tries < 0x7FFF && ref == 0; ++tries) {
        int16_t candidate = t.nextRef;
        t.nextRef = t.nextRef == 0x7FFF ? 1 : int16_t(t.nextRef + 1);
        if (!t.files.count(candidate)) ref = candidate;
    }
    if (ref == 0) {
        ::close(fd);
        return kMfFileBusy;
    }
    char* resolved = realpath(path.c_str(), nullptr);
    // Falls back to the unresolved path if realpath fails; freeing its null result is harmless.
    std::string absolute = resolved ? resolved : path;
    std::free(resolved);
    // The comparisons work because flags holds the access mode alone; O_CLOEXEC is added just in
    // the open calls. O_RDWR therefore sets both booleans.
    t.files[ref] = OpenFile{fd, absolute, flags != O_WRONLY, flags != O_RDONLY, 0};
    *refNum = ref;
    return kMfNoErr;
}

MfResult mf_file_close(int16_t refNum) {
    auto& files = tables().files;
    auto it = files.find(refNum);
    if (it == files.end()) return kMfFileNotOpen;
    int rc = 0, error = 0;
    // The pending four bytes must go out while the descriptor is still open. pwrite takes its own
    // offset, so the stored position plays no part.
    if (it->second.closingOffset >= 0) {
        uint8_t bytes[4];
        writeBigEndian32(bytes, it->second.closingValue);
        if (::pwrite(it->second.fd, bytes, 4, off_t(it->second.closingOffset)) != 4) {
            rc = -1;
            error = errno ? errno : EIO;
        }
    }
    // The descriptor is closed even after a failed write, and the write's error is the one kept.
    if (::close(it->second.fd) != 0 && rc == 0) {
        rc = -1;
        error = errno;
    }
    // The entry goes whatever the outcome, so a failed close must not be retried with the same
    // number.
    files.erase(it);
    return rc == 0 ? MfResult(kMfNoErr) : base::resultFromErrno(error);
}

MfResult mf_file_read(int16_t refNum, int32_t* count, void* buffer) {
    if (count == nullptr) return kMfParamErr;
    OpenFile* f = openFile(refNum);
    // count is both input and output: the request is saved before it is cleared, so early errors
    // report 0 bytes.
    int32_t wanted = *count;
    *count = 0;
    if (f == nullptr) return kMfFileNotOpen;
    if (!f->canRead) return kMfPermission;
    if (wanted < 0 || (wanted > 0 && buffer == nullptr)) return kMfParamErr;
    if (MfResult refused; !files::operationAllowed(&refused)) return refused;
    size_t done = 0;
    const MfResult result = base::readAt(f->fd, f->position, buffer, size_t(wanted), &done);
    // Advances by the bytes really transferred, even when result is an error, so position and
    // count agree.
    f->position += uint64_t(done);
    *count = int32_t(done);
    return result;
}

MfResult mf_file_write(int16_t refNum, int32_t* count, const void* buffer) {
    if (count == nullptr) return kMfParamErr;
    OpenFile* f = openFile(refNum);
    int32_t wanted = *count;
    *count = 0;
    if (f == nullptr) return kMfFileNotOpen;
    if (!f->canWrite) return kMfPermission;
    if (wanted < 0 || (wanted > 0 && buffer == nullptr)) return kMfParamErr;
    if (MfResult refused; !files::operationAllowed(&refused)) return refused;
    // A write that would end past the largest position writes nothing.
    if (f->position + uint64_t(wanted) > uint64_t(INT64_MAX)) return kMfFileTooLarge;
    size_t done = 0;
    const MfResult result = base::writeAt(f->fd, f->position, buffer, size_t(wanted), &done);
    // After a partial write the position stands just behind the last byte written, and a caller
    // can continue from there.
    f->position += uint64_t(done);
    *count = int32_t(done);
    return result;
}

MfResult mf_file_set_position64(int16_t refNum, int16_t mode, int64_t offset) {
    OpenFile* f = openFile(refNum);
    if (f == nullptr) return kMfFileNotOpen;
    int64_t origin;
    switch (mode) {
        case 1:
            origin = 0;
            break;
        case 2:
            // The end is the file's length at this moment, asked from the system and not cached.
            if (!fileLength(f->fd, &origin)) return base::resultFromErrno(errno);
            break;
        case 3:
            origin = int64_t(f->position);
            break;
        default:
            return kMfParamErr;
    }
    int64_t target;
    if (__builtin_add_overflow(origin, offset, &target)) return offset < 0 ? kMfPositionError : kMfFileTooLarge;
    // In a 100-byte file, mode 2 with offset -100 gives 0 and is accepted, while -101 gives -1 and
    // is refused with the position unchanged.
    if (target < 0) return kMfPositionError;
    // A position past the end is allowed: a later write fills the gap with zeros.
    f->position = uint64_t(target);
    return kMfNoErr;
}

MfResult mf_file_set_position(int16_t refNum, int16_t mode, int32_t offset) {
    OpenFile* f = openFile(refNum);
    if (f == nullptr) return kMfFileNotOpen;
    const uint64_t before = f->position;
    MfResult result = mf_file_set_position64(refNum, mode, offset);
    // The 64-bit call has already moved the position, so it must be put back. From 2147483647 in
    // mode 3, offset 1 gives 2147483648, which is refused.
    if (result == kMfNoErr && f->position > uint64_t(INT32_MAX)) {
        f->position = before;
        result = kMfFileTooLarge;
    }
    return result;
}

MfResult mf_file_get_position64(int16_t refNum, int64_t* position) {
    if (position == nullptr) return kMfParamErr;
    OpenFile* f = openFile(refNum);
    if (f == nullptr) return kMfFileNotOpen;
    *position = int64_t(f->position);
    return kMfNoErr;
}

MfResult mf_file_get_position(int16_t refNum, int32_t* position) {
    if (position == nullptr) return kMfParamErr;
    int64_t wide = 0;
    const MfResult result = mf_file_get_position64(refNum, &wide);
    if (result != kMfNoErr) return result;
    // The caller's value is left alone, and the position stays readable through the 64-bit call.
    if (wide > INT32_MAX) return kMfFileTooLarge;
    *position = int32_t(wide);
    return kMfNoErr;
}

MfResult mf_file_get_end_of_file64(int16_t refNum, int64_t* length) {
    if (length == nullptr) return kMfParamErr;
    OpenFile* f = openFile(refNum);
    if (f == nullptr) return kMfFileNotOpen;
    if (!fileLength(f->fd, length)) return base::resultFromErrno(errno);
    return kMfNoErr;
}

MfResult mf_file_get_end_of_file(int16_t refNum, int32_t* length) {
    if (length == nullptr) return kMfParamErr;
    int64_t size = 0;
    const MfResult result = mf_file_get_end_of_file64(refNum, &size);
    if (result != kMfNoErr) return result;
    // A length of 2147483647 still fits; one byte more is refused and *length is not written.
    if (size > INT32_MAX) return kMfFileTooLarge;
    *length = int32_t(size);
    return kMfNoErr;
}

MfResult mf_file_set_end_of_file64(int16_t refNum, int64_t length) {
    OpenFile* f = openFile(refNum);
    if (f == nullptr) return kMfFileNotOpen;
    if (!f->canWrite) return kMfPermission;
    if (length < 0) return kMfParamErr;
    if (MfResult refused; !files::operationAllowed(&refused)) return refused;
    // Shortens the file or extends it with zeros. The stored position does not move, so it can end
    // up past the new end.
    if (::ftruncate(f->fd, off_t(length)) != 0) return base::resultFromErrno(errno);
    return kMfNoErr;
}

MfResult mf_file_set_end_of_file(int16_t refNum, int32_t length) { return mf_file_set_end_of_file64(refNum, length); }

MfResult mf_flush_volume(const uint8_t* volumeName, int16_t vRefNum) { return kMfNoErr; }

MfResult mf_new_file_alias(const FileSpec* fromFile, const FileSpec* target, MfHandle* alias) {
    if (alias) *alias = nullptr;
    if (target == nullptr || alias == nullptr) return kMfParamErr;
    std::string path;
    MfResult r;
    if (!files::pathForFileSpec(*target, &path, &r)) return r;
    // The record holds the path as it resolves now; whether the target exists is not checked.
    std::vector<uint8_t> record = makeAliasRecord(path);
    MfHandle h = mf_new_handle(int32_t(record.size()));
    if (h == nullptr) return mf_memory_error();
    // A handle points to the pointer to its block, so the bytes go to *h.
    std::memcpy(*h, record.data(), record.size());
    *alias = h;
    return kMfNoErr;
}

}  // namespace movara::ops
