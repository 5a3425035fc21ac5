/*
 * Appends movie outcomes to a report as JSON lines and reads such a report back to tell which
 * movies need no second run. Reading keeps just the lines marked as flattened, indexed by input,
 * and a final check compares an entry with the file on disk. The descriptor stays open from a
 * successful open until destruction; without one, writing does nothing, so a batch with no report
 * needs no special case.
 */
#include "batch/batch_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common/messages.h"
#include "output/host_paths.h"

namespace pxhost {

BatchReport::~BatchReport() {
    if (fd_ >= 0) close(fd_);
}

bool BatchReport::open(const std::string& path, std::string* error) {
    // O_APPEND puts each write at the current end of the file, so earlier runs' lines stay and
    // several processes can share the report.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) *error = "cannot open the report " + path + ": " + std::strerror(errno);
    return fd_ >= 0;
}

void BatchReport::write(const std::string& input, const std::string& output, const MovieOutcome& outcome) {
    if (fd_ < 0) return;
    // Seconds are rounded to milliseconds: 1.23456 becomes 1235 and is stored as 1.235. A movie
    // kind of 0 is written as null.
    nlohmann::json line = {
        {"input", input},
        {"output", output},
        {"result", outcomeName(outcome.kind)},
        {"code", outcome.code},
        {"reason", outcome.reason},
        {"kind", outcome.movieKind != 0 ? nlohmann::json(fourCCText(outcome.movieKind)) : nlohmann::json(nullptr)},
        {"inputBytes", outcome.inBytes},
        {"outputBytes", outcome.outBytes},
        {"seconds", double(int64_t(outcome.seconds * 1000 + 0.5)) / 1000},
    };
    // Invalid UTF-8 in a file name is replaced rather than failing the report.
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // One write per line, so that lines of concurrent runs never interleave.
    ssize_t ignored = ::write(fd_, text.data(), text.size());
    (void)ignored;
}

bool readFinishedMovies(const std::string& path, std::map<std::string, FinishedMovie>& movies, std::string* error) {
    std::ifstream file(path);
    if (!file) {
        // errno is saved before the message is built, since string work may change it.
        const int saved = errno;
        if (saved == ENOENT) return true;
        *error = "cannot read the report " + path + ": " + std::strerror(saved);
        return false;
    }
    std::string text;
    while (std::getline(file, text)) {
        // With exceptions off, a malformed line yields a discarded value, which is not an object
        // and is skipped below.
        nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
        if (!line.is_object() || !line.contains("input") || !line["input"].is_string()) continue;
        if (!line.contains("output") || !line["output"].is_string()) continue;
        if (!line.contains("outputBytes") || !line["outputBytes"].is_number_unsigned()) continue;
        if (line.value("result", "") != "flattened") continue;
        const std::string input = line["input"].get<std::string>();
        FinishedMovie movie{absolutePath(line["output"].get<std::string>()), line["outputBytes"].get<uint64_t>()};
        // Both spellings are stored so that a lookup works from another working directory;
        // assignment lets a later line replace an earlier one.
        movies[input] = movie;
        movies[absolutePath(input)] = movie;
    }
    return true;
}

// Only path, file type and size are compared, not content.
bool stillFinished(const FinishedMovie& movie, const std::string& output) {
    if (movie.output != absolutePath(output)) return false;
    struct stat st;
    return stat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) == movie.bytes;
}

}  // namespace pxhost
