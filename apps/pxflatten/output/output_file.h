// The one rule for every file a command writes (a flattened or authored movie,
// a settings container, a preview picture, standard output): OUT is resolved
// first, and a device, FIFO, socket or directory there (also through a link)
// is refused before any work; the bytes go to a temporary file beside the
// file replaced (in $TMPDIR for standard output), which becomes OUT only when
// complete: renamed over it, or copied to standard output. A failure, an
// interruption or a closed pipe leaves OUT as it was and no temporary file.
#pragma once

#include <string>

#include "output/output_target.h"

namespace pxhost {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    // Resolves out ("-": standard output, when allowStdout) and creates the
    // temporary file, which the interruption handlers remove (install them
    // first). False with a sentence fragment in *error ("it is a FIFO ...").
    bool begin(const std::string& out, bool allowStdout, std::string* error);

    // After a failed begin: OUT is a special file, or '-' a terminal (a usage
    // error, as flatten has it).
    bool refusedAsUsage() const { return refusedAsUsage_; }
    const std::string& tempPath() const { return temp_; }
    const OutputTarget& target() const { return target_; }
    bool toStdout() const { return target_.kind == OutputTarget::kStdout; }

    // Makes the temporary file OUT: renamed over the target (keeping the
    // permissions of the file replaced), or copied to standard output and
    // removed. With noClobber an OUT that appeared meanwhile is kept.
    bool commit(std::string* error, bool noClobber = false);
    // Removes the temporary file (done on destruction unless committed).
    void discard();

private:
    OutputTarget target_;
    std::string temp_;
    bool refusedAsUsage_ = false;
};

// Copies a whole file to a descriptor. A reader that closed the pipe is a
// failure with EPIPE (SIGPIPE is held off meanwhile, so it does not end the
// program before the temporary file is removed); false with errno set.
bool copyFileToDescriptor(const std::string& path, int out);

// The failure of a write to standard output as the message says it.
std::string stdoutFailure(int error);

}  // namespace pxhost
