// pxflatten --version: the plug-in's name, its version as the plug-in reports
// it, and the module's version resource.
#include <cstdio>

#include "common/refusal.h"
#include "session/plugin_session.h"
#include "session/version_command.h"

int runVersionCommand(int, char**) {
    // The program's name and version come first, as scripts expect of --version.
    std::printf("pxflatten %s\n", PX_VERSION);
    PluginSession session;
    std::string message;
    if (!session.open(&message)) {
        std::fprintf(stderr, "pxflatten: %s\n", message.c_str());
        return kExitFailure;
    }
    uint32_t version = uint32_t(session.version());
    std::string resource = session.versionResource();
    std::printf("plug-in %s\n", session.name().c_str());
    std::printf("component version %u.%u.%u (0x%08X)\n", version >> 16, (version >> 8) & 0xFF, version & 0xFF, version);
    std::printf("module version %s\n", resource.empty() ? "(none)" : resource.c_str());
    std::printf("plug-in file %s\n", session.pluginPath().c_str());
    return kExitOk;
}
