/*
 * Finds the plug-in, opens it as a framework component and wraps its calls as methods. open picks
 * the file and leaves the rest to openFile, which registers it, creates an instance and stores
 * component, instance and path together. The call wrappers pass the stored instance to callPlugin,
 * so a successful open must come first. close releases the instance; it runs before each openFile
 * and again on destruction.
 */
#include "session/plugin_session.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "common/executable_folder.h"
#include "common/messages.h"
#include "movara/host/core.h"
#include "session/plugin_calls.h"

#ifndef PX_COMPONENTS_DIR
// Used when the build defines no folder of its own; this folder is searched last.
#define PX_COMPONENTS_DIR "/usr/local/lib/movara/components"
#endif
// The components folder relative to the prefix ("lib/movara/components").
#ifndef PX_COMPONENTS_SUBDIR
#define PX_COMPONENTS_SUBDIR "lib/movara/components"
#endif

namespace {

constexpr const char* kPluginFile = "PanovexFlattener.mvx";
// Folders searched first for the plug-in, separated by ':'.
constexpr const char* kPluginPathVariable = "PXFLATTEN_PLUGIN_PATH";

// Tests only that the path exists. A file that cannot be loaded is still chosen and left to
// openFile to report.
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

PluginSession::~PluginSession() { close(); }

// The order is the priority: the folders of the environment variable, the executable's own folder,
// the components folder relative to it, then the built-in one.
static std::vector<std::string> pluginFolders() {
    std::vector<std::string> folders;
    if (const char* path = std::getenv(kPluginPathVariable)) {
        std::string list = path;
        size_t start = 0;
        while (start <= list.size()) {
            size_t colon = list.find(':', start);
            if (colon == std::string::npos) colon = list.size();
            // Skips empty pieces: "/a::/b" gives "/a" and "/b". Moving start past the colon, or
            // past the end after the last piece, is what ends the loop.
            if (colon > start) folders.push_back(list.substr(start, colon - start));
            start = colon + 1;
        }
    }
    std::string here = pxhost::executableFolder();
    if (!here.empty()) {
        folders.push_back(here);
        // Joined to the literal before it at compile time, so the macro must be a string literal.
        // An executable in /opt/px/bin gives /opt/px/bin/../lib/movara/components.
        folders.push_back(here + "/../" PX_COMPONENTS_SUBDIR);
    }
    folders.push_back(PX_COMPONENTS_DIR);
    return folders;
}

bool PluginSession::open(std::string* message) {
    std::vector<std::string> folders = pluginFolders();
    for (const std::string& folder : folders) {
        std::string path = folder + "/" + kPluginFile;
        if (!exists(path)) continue;
        char resolved[PATH_MAX];
        // The first folder that holds the file decides: if that copy fails to open, later folders
        // are not tried. When the path cannot be resolved, it is used as built.
        return openFile(realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path, message);
    }
    if (message) {
        std::string list;
        for (const std::string& folder : folders) list += (list.empty() ? "" : ", ") + folder;
        *message = std::string("the plug-in ") + kPluginFile + " was not found in any of its folders (" + list +
                   "); set " + kPluginPathVariable + " to the folder that holds it";
    }
    return false;
}

bool PluginSession::openFile(const std::string& path, std::string* message) {
    // Comes first, so a failed attempt leaves the session without an instance, even if one was
    // open before.
    close();
    std::string why;
    MfComponent component = nullptr;
    MfResult code = kMfNoErr;
    // Only a dispatcher version mismatch gets the code and the advice about a matching build;
    // other failures pass on the framework's own text.
    if (!movara::registerComponentFile(path, &component, &why, &code)) {
        if (message)
            *message = code != kMfDispatcherVersionMismatch
                           ? why
                           : why + ": " + pxhost::describeResultWithCode(code) + "; use the " + kPluginFile +
                                 " that was built with this framework";
        return false;
    }
    int32_t result = 0;
    MfComponentInstance instance = movara::openComponentInstance(component, &result);
    if (instance == nullptr) {
        if (message) *message = path + ": the plug-in could not be opened (code " + std::to_string(result) + ")";
        return false;
    }
    // Stored only after both registering and opening have succeeded.
    component_ = component;
    instance_ = instance;
    path_ = path;
    return true;
}

void PluginSession::close() {
    if (instance_) movara::ops::mf_close_component(instance_);
    // Makes a second close do nothing, as when the destructor follows an explicit one. component_
    // is kept.
    instance_ = nullptr;
}

std::string PluginSession::name() const {
    // The name arrives as a length byte followed by the text. The length is read as unsigned, so
    // values above 127 do not turn negative.
    MfHandle h = movara::ops::mf_new_handle(0);
    std::string text;
    if (h && movara::ops::mf_get_component_info(component_, nullptr, h, nullptr, nullptr) == 0 &&
        movara::ops::mf_get_handle_size(h) > 0)
        text.assign(*h + 1, size_t(uint8_t((*h)[0])));
    movara::ops::mf_dispose_handle(h);
    return text;
}

std::string PluginSession::versionResource() const {
    std::vector<uint8_t> bytes;
    if (!movara::componentResource(component_, mfFourCC("vers"), 1, &bytes)) return {};
    // The raw bytes of the resource, which may include zeros: use the string's size, not a
    // terminator. Empty when the resource cannot be read.
    return std::string(bytes.begin(), bytes.end());
}

using pxhost::callPlugin;
namespace calls = panovex::calls;

int32_t PluginSession::version() { return callPlugin<calls::Version>(instance_); }

// Exactly 1 means yes; any other result, error codes included, counts as no.
bool PluginSession::canDo(int16_t selector) { return callPlugin<calls::CanDo>(instance_, selector) == 1; }

int32_t PluginSession::setProgressProc(PluginProgressProc proc, int32_t refCon) {
    return callPlugin<calls::SetProgressProc>(instance_, proc, refCon);
}

int32_t PluginSession::validate(MfMovie movie, bool* valid) {
    uint8_t flag = 0;
    const int32_t r = callPlugin<calls::Validate>(instance_, movie, nullptr, &flag);
    // True only when the call succeeded and the flag was set. The returned code tells a failed
    // check from an invalid movie.
    if (valid) *valid = r == 0 && flag != 0;
    return r;
}

// Both outputs are cleared first, so they read 0 when the plug-in returns without writing them.
// Unlike the flag of validate, neither pointer may be null.
int32_t PluginSession::checkExport(MfMovie movie, int32_t* reason, int32_t* detail) {
    *reason = 0;
    *detail = 0;
    return callPlugin<calls::CheckExport>(instance_, movie, reason, detail);
}

// The caller must dispose the container it receives, as the Container owner in
// flatten_settings.cpp does.
int32_t PluginSession::getSettings(MfAtomContainer* settings) {
    return callPlugin<calls::GetSettings>(instance_, settings);
}

int32_t PluginSession::setSettings(MfAtomContainer settings) {
    return callPlugin<calls::SetSettings>(instance_, settings);
}

int32_t PluginSession::exportToFile(const FileSpec& destination, MfMovie movie) {
    return callPlugin<calls::ExportToFile>(instance_, &destination, movie, nullptr, 0, 0);
}

int32_t PluginSession::settingsDialog(MfMovie movie, bool* cancelled) {
    uint8_t flag = 0;
    const int32_t r = callPlugin<calls::SettingsDialog>(instance_, movie, nullptr, 0, 0, &flag);
    // Set whatever the result is, so check the returned code as well.
    if (cancelled) *cancelled = flag != 0;
    return r;
}

MfFourCC PluginSession::fileNameExtension() {
    MfFourCC code = 0;
    // A failed call also gives 0, so callers cannot tell it from a code left at 0.
    return callPlugin<calls::FileNameExtension>(instance_, &code) == 0 ? code : 0;
}
