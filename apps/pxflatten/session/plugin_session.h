// The plug-in as pxflatten uses it: registered through the framework, one
// open instance, and the calls of panovex/component_calls.def as methods
// (each named after its call there).
#pragma once

#include <cstdint>
#include <string>

#include "movara/types.h"
#include "panovex/component_calls.h"

// The host's progress callback, as the plug-in calls it.
using PluginProgressProc = panovex::MovieProgressProc;

class PluginSession {
public:
    PluginSession() = default;
    ~PluginSession();  // closes the instance
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    // Registers PanovexFlattener.mvx from beside the executable, else from the
    // installed components folder, and opens an instance. False with a message.
    bool open(std::string* message);
    // The same with an explicit plug-in file.
    bool openFile(const std::string& path, std::string* message);

    MfComponent component() const { return component_; }
    MfComponentInstance instance() const { return instance_; }
    const std::string& pluginPath() const { return path_; }

    std::string name() const;             // from the registration
    std::string versionResource() const;  // the module's version text, empty when missing

    int32_t version();
    bool canDo(int16_t selector);
    int32_t setProgressProc(PluginProgressProc proc, int32_t refCon);
    // Validate: result code; *valid receives the plug-in's answer.
    int32_t validate(MfMovie movie, bool* valid);
    // CheckExport: the code the export would give the movie before writing
    // anything, 0 when it would go ahead; *reason (a panovex::ExportRefusal)
    // and *detail say why.
    int32_t checkExport(MfMovie movie, int32_t* reason, int32_t* detail);
    int32_t getSettings(MfAtomContainer* settings);  // the caller owns the container
    int32_t setSettings(MfAtomContainer settings);
    int32_t exportToFile(const FileSpec& destination, MfMovie movie);  // ExportToFile, the whole movie
    // SettingsDialog: result code; *cancelled is true when the user cancelled.
    int32_t settingsDialog(MfMovie movie, bool* cancelled);
    MfFourCC fileNameExtension();  // 0 on failure

    void close();

private:
    MfComponent component_ = nullptr;
    MfComponentInstance instance_ = nullptr;
    std::string path_;
};
