// Paths and files on the host's side: temporary files beside a target that
// replace it only when complete, and the checks that keep a source intact.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "movara/types.h"

namespace pxhost {

// The folder part of path: "." for a bare name, "/" for a name at the root.
std::string directoryOf(const std::string& path);

// The last component of path (all of it without a '/').
std::string baseNameOf(const std::string& path);

// path made absolute against the working directory (not resolved further).
std::string absolutePath(const std::string& path);

// True when both paths name the same file by their resolved paths.
bool samePath(const std::string& a, const std::string& b);

// Creates an empty file ".NAME.XXXXXX.part" in target's directory, whose name
// fits a FileSpec, with the permissions target has (or the umask gives a new
// file), and puts its path in tempPath.
bool makeTempFileBeside(const std::string& target, std::string& tempPath, std::string& error);
// While it lives, files the process creates are no more open than the file at
// path is now (the plug-in deletes and creates its output file anew, which the
// umask alone would make 0644 beside an OUT of 0600).
class CreatedNoMoreOpenThan {
public:
    explicit CreatedNoMoreOpenThan(const std::string& path);
    ~CreatedNoMoreOpenThan();
    CreatedNoMoreOpenThan(const CreatedNoMoreOpenThan&) = delete;
    CreatedNoMoreOpenThan& operator=(const CreatedNoMoreOpenThan&) = delete;

private:
    mode_t previous_;
};
// Removes the files makeTempFileBeside(target) made that this user changed at
// or after `since` (seconds since the epoch): what a process killed while it
// wrote target left behind.
void removeTempFilesBeside(const std::string& target, time_t since);

// Gives tempPath the permissions of the file it replaces (or the usual ones for
// a new file) and renames it over target.
bool commitTempFile(const std::string& tempPath, const std::string& target, const struct stat* replaced,
                    std::string& error);

// The same for --no-clobber: fails with "it exists" when target appeared meanwhile.
bool commitTempFileNoReplace(const std::string& tempPath, const std::string& target, std::string& error);

// Reads a whole file of at most maxSize bytes.
bool readWholeFile(const std::string& path, long maxSize, std::vector<uint8_t>& bytes, std::string& error);

// Writes bytes to path by the rule of every output (output_file.h): a special
// file refused, a temporary file beside it renamed over it when complete.
bool writeFileReplacing(const std::string& path, const void* data, size_t size, std::string& error);

// The FileSpec that names path in the framework; 0 or a result code.
int32_t fileSpecForPath(const std::string& path, FileSpec* spec);

}  // namespace pxhost
