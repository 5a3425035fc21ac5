// The small selector handlers, the instance record's defaults, and the
// handlers that hand the instance's settings to the settings layer.
#include <cstring>
#include <new>

#include "component/dispatch_table.h"
#include "component/handlers.h"
#include "movie/kept_listings.h"
#include "panovex/settings_container.h"
#include "platform/framework.h"
#include "settings/settings_container.h"
#include "settings/settings_dialog.h"

namespace {

// Fills only the preview settings; the callback and its refCon stay null and 0 from the cleared
// allocation.
void setDefaultPreviewSettings(PreviewSettings& settings) {
    settings.spatial = panovex::kDefaultSpatialSettings;
    panovex::setDefaultOptions(settings);
}

}  // namespace

int32_t componentOpen(InstanceState*, MfComponentInstance instance) {
    auto* globals = static_cast<InstanceState*>(mf_new_pointer_clear(int32_t(sizeof(InstanceState))));
    // Read directly after the allocation, before another memory call can replace the code.
    MfResult r = mf_memory_error();
    if (r != 0) return r;
    if (globals == nullptr) return kMfMemFull;
    globals->self = instance;
    // The non-throwing form turns a failed allocation into a null pointer, so no exception leaves
    // the handler. The record is not yet attached to the instance and has to be released here.
    globals->keptListings = new (std::nothrow) KeptListings;
    if (globals->keptListings == nullptr) {
        mf_dispose_pointer(globals);
        return kMfMemFull;
    }
    // From here the framework hands the record to the other handlers as their storage, and
    // componentClose frees it.
    mf_set_instance_storage(instance, globals);
    setDefaultPreviewSettings(globals->previewSettings);
    int32_t systemVersion = 0;
    return mf_query_system_attribute(mfFourCC("sysv"), &systemVersion);
}

// Storage is null when Open failed before attaching a record. The listings go first, since their
// only pointer lies in the record.
int32_t componentClose(InstanceState* storage, MfComponentInstance) {
    if (storage == nullptr) return 0;
    delete storage->keptListings;
    mf_dispose_pointer(storage);
    return 0;
}

int32_t setSettingsFromContainer(InstanceState* storage, MfAtomContainer container) {
    return restoreSettings(storage->previewSettings, container);
}

int32_t getSettingsAsContainer(InstanceState* storage, MfAtomContainer* container) {
    return storeSettings(storage->previewSettings, container);
}

int32_t runSettingsDialog(InstanceState* storage, MfMovie movie, MfTrack, int32_t, int32_t, uint8_t* canceled) {
    return runPreviewSettingsDialog(storage->self, storage->previewSettings, movie, canceled);
}

// Also answers 1 for an entry marked kNothingToDo, as selectorImplemented rules out only 0, -1 and
// selectors outside the table.
int32_t componentCanDo(InstanceState*, int16_t selector) { return selectorImplemented(selector) ? 1 : 0; }

int32_t componentVersion(InstanceState*) { return 0x00010002; }

// Stored for later exports, which pass refCon back with each callback; a null proc turns progress
// reports off.
int32_t setProgressProc(InstanceState* storage, ProgressProc proc, int32_t refCon) {
    storage->progressProc = proc;
    storage->progressRefCon = refCon;
    return 0;
}

int32_t ignoreSixValues(InstanceState*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }

int32_t getFileNameExtension(InstanceState*, MfFourCC* extension) {
    *extension = mfFourCC("mov ");
    return 0;
}

int32_t getSourceMediaType(InstanceState*, MfFourCC* mediaType) {
    *mediaType = 0;
    return 0;
}
