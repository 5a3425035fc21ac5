#include "plugin_session.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "movara/host/core.h"
#include "panovex/export_check.h"

#ifndef PX_COMPONENTS_DIR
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

std::string executableDirectory() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string path(buffer, size_t(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

template <typename T>
uint64_t slot(T value) {
    return movara::componentSlot(value);
}

}  // namespace

PluginSession::~PluginSession() { close(); }

static std::vector<std::string> pluginFolders() {
    std::vector<std::string> folders;
    if (const char* path = std::getenv(kPluginPathVariable)) {
        std::string list = path;
        size_t start = 0;
        while (start <= list.size()) {
            size_t colon = list.find(':', start);
            if (colon == std::string::npos) colon = list.size();
            if (colon > start) folders.push_back(list.substr(start, colon - start));
            start = colon + 1;
        }
    }
    std::string here = executableDirectory();
    if (!here.empty()) {
        folders.push_back(here);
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
    close();
    std::string why;
    MfComponent component = nullptr;
    if (!movara::registerComponentFile(path, &component, &why)) {
        if (message) *message = why;
        return false;
    }
    int32_t result = 0;
    MfComponentInstance instance = movara::openComponentInstance(component, &result);
    if (instance == nullptr) {
        if (message) *message = path + ": the plug-in could not be opened (code " + std::to_string(result) + ")";
        return false;
    }
    component_ = component;
    instance_ = instance;
    path_ = path;
    return true;
}

void PluginSession::close() {
    if (instance_) movara::ops::mf_close_component(instance_);
    instance_ = nullptr;
}

std::string PluginSession::name() const {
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
    return std::string(bytes.begin(), bytes.end());
}

int32_t PluginSession::version() { return movara::callComponent(instance_, -4, {}); }

bool PluginSession::canDo(int16_t selector) { return movara::callComponent(instance_, -3, {slot(selector)}) == 1; }

int32_t PluginSession::setProgressProc(PluginProgressProc proc, int32_t refCon) {
    return movara::callComponent(instance_, 0x84, {slot(proc), slot(refCon)});
}

int32_t PluginSession::validate(MfMovie movie, bool* valid) {
    uint8_t flag = 0;
    int32_t r = movara::callComponent(instance_, 0x8B, {slot(movie), slot(static_cast<MfTrack>(nullptr)), slot(&flag)});
    if (valid) *valid = r == 0 && flag != 0;
    return r;
}

int32_t PluginSession::checkExport(MfMovie movie, int32_t* reason, int32_t* detail) {
    *reason = 0;
    *detail = 0;
    return movara::callComponent(instance_, panovex::kExportCheckSelector, {slot(movie), slot(reason), slot(detail)});
}

int32_t PluginSession::getSettings(MfAtomContainer* settings) {
    return movara::callComponent(instance_, 0x8C, {slot(settings)});
}

int32_t PluginSession::setSettings(MfAtomContainer settings) {
    return movara::callComponent(instance_, 0x8D, {slot(settings)});
}

int32_t PluginSession::exportToFile(const FileSpec& destination, MfMovie movie) {
    return movara::callComponent(
        instance_, 0x81,
        {slot(&destination), slot(movie), slot(static_cast<MfTrack>(nullptr)), slot(int32_t(0)), slot(int32_t(0))});
}

int32_t PluginSession::settingsDialog(MfMovie movie, bool* cancelled) {
    uint8_t flag = 0;
    int32_t r = movara::callComponent(
        instance_, 0x86,
        {slot(movie), slot(static_cast<MfTrack>(nullptr)), slot(int32_t(0)), slot(int32_t(0)), slot(&flag)});
    if (cancelled) *cancelled = flag != 0;
    return r;
}

MfFourCC PluginSession::fileNameExtension() {
    MfFourCC code = 0;
    return movara::callComponent(instance_, 0x8E, {slot(&code)}) == 0 ? code : 0;
}
