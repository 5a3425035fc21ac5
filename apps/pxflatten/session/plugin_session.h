// The plug-in as pxflatten uses it: registered through the framework, one
// open instance, and typed calls of its selectors.
#pragma once

#include <cstdint>
#include <string>

#include "movara/types.h"

// The host's progress callback, as the plug-in calls it.
typedef int16_t (*PluginProgressProc)(MfMovie movie, int16_t message, int16_t operation, MfFixed fraction,
                                      int32_t refCon);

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

    int32_t version();                                                 // -4
    bool canDo(int16_t selector);                                      // -3
    int32_t setProgressProc(PluginProgressProc proc, int32_t refCon);  // 0x84
    // 0x8B: result code; *valid receives the plug-in's answer.
    int32_t validate(MfMovie movie, bool* valid);
    // The export check (panovex::kExportCheckSelector): the code the export
    // would give the movie before writing anything, 0 when it would go ahead;
    // *reason (a panovex::ExportRefusal) and *detail say why.
    int32_t checkExport(MfMovie movie, int32_t* reason, int32_t* detail);
    int32_t getSettings(MfAtomContainer* settings);                    // 0x8C; the caller owns the container
    int32_t setSettings(MfAtomContainer settings);                     // 0x8D
    int32_t exportToFile(const FileSpec& destination, MfMovie movie);  // 0x81, the whole movie
    // 0x86: result code; *cancelled is true when the user cancelled.
    int32_t settingsDialog(MfMovie movie, bool* cancelled);
    MfFourCC fileNameExtension();  // 0x8E, 0 on failure

    void close();

private:
    MfComponent component_ = nullptr;
    MfComponentInstance instance_ = nullptr;
    std::string path_;
};
