// Saving and restoring the preview settings as an atom container.
#include "settings/settings_container.h"

#include "panovex/settings_container.h"
#include "platform/framework.h"

namespace {

const panovex::AtomContainerCalls kAtomCalls = {&mf_find_child_atom, &mf_get_atom_data_pointer, &mf_insert_child_atom,
                                                &mf_movie_error};

}  // namespace

// Without the component this returns before settings is touched. Past that point the settings are
// reset, even when an error is returned at the end.
MfResult restoreSettings(PreviewSettings& settings, MfAtomContainer container) {
    MfComponentInstance compressor =
        mf_open_default_component(panovex::kCompressionComponentType, panovex::kCompressionComponentSubType);
    if (compressor == nullptr) return kMfNoCodec;

    settings.spatial = panovex::kDefaultSpatialSettings;
    MfResult result = 0;
    // A container the component cannot read is no error: the default compression settings stay and
    // the result remains 0.
    if (mf_compression_dialog_settings_from_container(compressor, container) == 0) {
        MfSpatialSettingsRecord record;
        result = mf_compression_dialog_get_info(compressor, panovex::kSpatialSettingsInfo, &record);
        if (result == 0) settings.spatial = record;
    }

    // The import file keeps its volume and directory; its name is emptied.
    FileSpec importFile = settings.importFile;
    importFile.name[0] = 0;
    panovex::setDefaultOptions(settings);
    // Put back after the defaults, which could replace the volume and directory, and before the
    // stored options are read.
    settings.importFile = importFile;
    panovex::readOptions(kAtomCalls, container, settings);

    mf_close_component(compressor);
    return result;
}

// *containerOut is written on success alone, so after an error the caller has nothing to dispose
// of.
MfResult storeSettings(const PreviewSettings& settings, MfAtomContainer* containerOut) {
    if (containerOut == nullptr) return kMfParamErr;
    MfComponentInstance compressor =
        mf_open_default_component(panovex::kCompressionComponentType, panovex::kCompressionComponentSubType);
    if (compressor == nullptr) return kMfNoCodec;

    MfAtomContainer container = nullptr;
    MfSpatialSettingsRecord record = settings.spatial;
    MfResult result = mf_compression_dialog_set_info(compressor, panovex::kSpatialSettingsInfo, &record);
    if (result == 0) result = mf_compression_dialog_settings_to_container(compressor, &container);
    // Success without a container counts as a failure, since writeOptions() needs one to add to.
    if (result == 0 && container == nullptr) result = kMfNilHandle;
    if (result == 0) result = panovex::writeOptions(kAtomCalls, container, settings);

    mf_close_component(compressor);
    if (result != 0) {
        // A container filled in part is disposed of here, because the caller never gets to see it.
        if (container != nullptr) mf_dispose_atom_container(container);
        return result;
    }
    *containerOut = container;
    return 0;
}
