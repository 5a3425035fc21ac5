// The small selector handlers, the instance record's defaults, and the
// handlers that hand the instance's settings to the settings layer.
#include <cstring>

#include "component/dispatch_table.h"
#include "component/handlers.h"
#include "panovex/settings_container.h"
#include "platform/framework.h"
#include "settings/settings_container.h"
#include "settings/settings_dialog.h"

namespace {

void setDefaultPreviewSettings(PreviewSettings& settings) {
    settings.spatial = panovex::kDefaultSpatialSettings;
    panovex::setDefaultOptions(settings);
}

}  // namespace

int32_t componentOpen(FlattenerGlobals*, MfComponentInstance instance) {
    auto* globals = static_cast<FlattenerGlobals*>(mf_new_pointer_clear(int32_t(sizeof(FlattenerGlobals))));
    MfResult r = mf_memory_error();
    if (r != 0) return r;
    if (globals == nullptr) return kMfMemFull;
    globals->self = instance;
    mf_set_instance_storage(instance, globals);
    setDefaultPreviewSettings(globals->previewSettings);
    int32_t systemVersion = 0;
    return mf_query_system_attribute(mfFourCC("sysv"), &systemVersion);
}

int32_t componentClose(FlattenerGlobals* storage, MfComponentInstance) {
    if (storage != nullptr) mf_dispose_pointer(storage);
    return 0;
}

int32_t setSettingsFromContainer(FlattenerGlobals* storage, MfAtomContainer container) {
    return restoreSettings(storage->previewSettings, container);
}

int32_t getSettingsAsContainer(FlattenerGlobals* storage, MfAtomContainer* container) {
    return storeSettings(storage->previewSettings, container);
}

int32_t runSettingsDialog(FlattenerGlobals* storage, MfMovie movie, MfTrack, int32_t, int32_t, uint8_t* canceled) {
    return runPreviewSettingsDialog(storage->self, storage->previewSettings, movie, canceled);
}

int32_t componentCanDo(FlattenerGlobals*, int16_t selector) { return selectorImplemented(selector) ? 1 : 0; }

int32_t componentVersion(FlattenerGlobals*) { return 0x00010002; }

int32_t setProgressProc(FlattenerGlobals* storage, ProgressProc proc, int32_t refCon) {
    storage->progressProc = proc;
    storage->progressRefCon = refCon;
    return 0;
}

int32_t doNothingWithSixValues(FlattenerGlobals*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }

int32_t getFileNameExtension(FlattenerGlobals*, MfFourCC* extension) {
    *extension = mfFourCC("mov ");
    return 0;
}

int32_t getSourceMediaType(FlattenerGlobals*, MfFourCC* mediaType) {
    *mediaType = 0;
    return 0;
}
