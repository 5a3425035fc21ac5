// The open-file dialog: answers from a path the host preset, else asks in the
// interactive window when there is one and the host allows it, else reports a
// cancellation.
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>

#include "dialogs/hooks.h"
#include "files/file_table.h"
#include "movara/framework.h"
#include "movara/host/core.h"
#include "movara/host/imaging.h"

namespace movara {
namespace {

std::optional<std::string>& presetAnswer() {
    static std::optional<std::string> answer;
    return answer;
}

// Fills reply from the preset path when it names an existing regular file
// that the type list and the filter let through.
void answerFromPreset(const std::string& path, MfFileFilterProc filter, int16_t typeCount, const MfFourCC* types,
                      MfFileReply* reply) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    FileSpec spec;
    std::memset(&spec, 0, sizeof spec);
    if (!fileSpecFromPath(path, &spec)) return;

    MfCatalogInfo candidate;
    std::memset(&candidate, 0, sizeof candidate);
    std::memcpy(candidate.name, spec.name, sizeof candidate.name);
    std::string resolved;
    if (files::pathForFileSpec(spec, &resolved))
        files::fileTypeAndCreator(resolved, &candidate.fileType, &candidate.fileCreator);

    if (typeCount > 0 && types) {
        bool listed = false;
        for (int16_t i = 0; i < typeCount; ++i) listed = listed || types[i] == candidate.fileType;
        if (!listed) return;
    }
    if (filter && filter(&candidate)) return;  // the filter hides it
    reply->file = spec;
    reply->good = 1;
}

bool& windowAllowed() {
    static bool allowed = true;
    return allowed;
}

}  // namespace

void allowOpenFileWindow(bool allowed) { windowAllowed() = allowed; }

void presetOpenFileAnswer(const std::string& path) { presetAnswer() = path; }

void clearOpenFileAnswer() { presetAnswer().reset(); }

}  // namespace movara

namespace movara::ops {

void mf_choose_file_to_open(MfFileFilterProc filter, int16_t typeCount, const MfFourCC* types, MfFileReply* reply) {
    if (!reply) return;
    std::memset(reply, 0, sizeof *reply);
    if (const std::optional<std::string>& preset = movara::presetAnswer()) {
        movara::answerFromPreset(*preset, filter, typeCount, types, reply);
        return;
    }
    if (!movara::windowAllowed()) return;
    MfFileReply asked;
    std::memset(&asked, 0, sizeof asked);
    if (movara::dialogs::runOpenFileWindow(filter, &asked) && asked.good) *reply = asked;
}

}  // namespace movara::ops
