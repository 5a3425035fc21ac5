/*
 * Changes the plug-in's settings by building a new container and handing it over, and reads them
 * back to answer questions or save them. applySettings starts from a file or from the session,
 * sends the compression record through the compression component and the other options through
 * panovex's read and write functions, and joins both in one container. The query and save
 * functions each fetch a container of their own, so they reflect the session at the moment of the
 * call. Small owner types release handles and components on every return path.
 */
#include "session/flatten_settings.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/messages.h"
#include "common/refusal.h"
#include "movara/framework.h"
#include "movara/host/core.h"
#include "output/host_paths.h"
#include "panovex/settings_container.h"
#include "session/plugin_session.h"

namespace pxhost {
namespace {

using namespace movara::ops;

// A settings container is a few hundred bytes; anything far larger is not one.
constexpr long kMaxSettingsFile = 1 << 20;

// Lets panovex's option functions reach containers through the framework's calls. The entries are
// matched by position, so their order must follow AtomContainerCalls.
const panovex::AtomContainerCalls kAtomCalls = {&mf_find_child_atom, &mf_get_atom_data_pointer, &mf_insert_child_atom,
                                                &mf_movie_error};

using panovex::StoredOptions;

StoredOptions readStoredOptions(MfAtomContainer container) {
    StoredOptions options;
    // Defaults go in first because nothing here checks what readOptions found: a field it leaves
    // alone keeps its default.
    panovex::setDefaultOptions(options);
    panovex::readOptions(kAtomCalls, container, options);
    return options;
}

// Owns a container handle.
struct Container {
    // Filled through its address by the calls that create a container. Pass the owner by
    // reference: a copy would dispose the same handle a second time.
    MfAtomContainer handle = nullptr;
    ~Container() {
        if (handle != nullptr) mf_dispose_atom_container(handle);
    }
};

// Owns an instance of the standard compression component.
struct CompressionComponent {
    // Null when the component cannot be opened, so test it before use.
    MfComponentInstance instance =
        mf_open_default_component(panovex::kCompressionComponentType, panovex::kCompressionComponentSubType);
    ~CompressionComponent() {
        if (instance != nullptr) mf_close_component(instance);
    }
};

// The container of a saved settings file, checked to be an atom container.
int loadContainer(const std::string& path, Container& container, std::string* error) {
    std::vector<uint8_t> bytes;
    std::string readError;
    if (!readWholeFile(path, kMaxSettingsFile, bytes, readError)) {
        *error = "cannot read the settings file " + path + ": " + readError;
        return kExitUsage;
    }
    // The owner holds the handle from here on, so the error returns below need not release it.
    container.handle = mf_new_handle(int32_t(bytes.size()));
    if (container.handle == nullptr) {
        *error = "cannot load the settings file " + path + ": " + describeResultWithCode(kMfMemFull);
        return kExitFailure;
    }
    if (!bytes.empty()) std::memcpy(*container.handle, bytes.data(), bytes.size());
    // The count itself is not used. The call is made for the error it leaves behind, which the
    // next line reads to tell whether the bytes form a container.
    mf_count_child_atoms(container.handle, 0, 0);
    if (bytes.empty() || mf_movie_error() != 0) {
        *error = "the settings file " + path + " is not a settings container";
        return kExitUsage;
    }
    return kExitOk;
}

// The codec types the framework compresses with, as "'jpeg', 'png ', ...";
// empty when type is one of them.
std::string missingCodec(MfFourCC type) {
    MfCodecNameList* list = nullptr;
    // Without a list the type cannot be checked, so it passes as if it were known.
    if (mf_get_codec_name_list(&list, 1) != 0 || list == nullptr) return "";
    std::string known;
    bool found = false;
    for (int16_t i = 0; i < list->count; ++i) {
        found = found || list->list[i].cType == type;
        known += (i > 0 ? ", '" : "'") + fourCCText(list->list[i].cType) + "'";
    }
    mf_dispose_codec_name_list(list);
    return found ? "" : known;
}

}  // namespace

bool parseCodecType(const std::string& text, MfFourCC* type) {
    // The comma stores the code and then yields true. On failure *type is left unchanged.
    if (text == "jpeg" || text == "jpg") return *type = mfFourCC("jpeg"), true;
    // Codes have exactly four characters, so the short names "png" and "raw" are padded with a
    // space.
    if (text == "png") return *type = mfFourCC("png "), true;
    if (text == "raw") return *type = mfFourCC("raw "), true;
    if (text.size() != 4) return false;
    MfFourCC code = 0;
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
        // The first character ends up in the highest byte: "jpeg" becomes 0x6A706567. Case counts,
        // so "JPEG" is a different code.
        code = code << 8 | c;
    }
    *type = code;
    return true;
}

bool parseQuality(const std::string& text, uint32_t* quality) {
    struct Named {
        const char* name;
        uint32_t value;
    };
    static const Named kNames[] = {{"minimum", 0}, {"low", 256},      {"normal", 512},
                                   {"high", 768},  {"maximum", 1023}, {"lossless", 1024}};
    for (const Named& named : kNames)
        if (text == named.name) return *quality = named.value, true;
    // Four digits are enough for 1024 and keep the sum below from overflowing. Leading zeros are
    // accepted: "0512" is 512.
    if (text.empty() || text.size() > 4) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint32_t(c - '0');
    }
    if (value > 1024) return false;
    *quality = value;
    return true;
}

int applySettings(PluginSession& session, const std::string& loadPath, const SettingsChanges& changes,
                  std::string* error) {
    // Checked before anything is loaded, so an unknown codec is reported without touching the
    // session.
    if (changes.codecType != 0) {
        std::string known = missingCodec(changes.codecType);
        if (!known.empty()) {
            *error = "there is no codec of type '" + fourCCText(changes.codecType) + "'; the codec types are " + known;
            return kExitUsage;
        }
    }
    Container start;
    if (!loadPath.empty()) {
        int status = loadContainer(loadPath, start, error);
        if (status != kExitOk) return status;
    } else {
        int32_t got = session.getSettings(&start.handle);
        if (got != 0) {
            *error = "cannot read the plug-in's settings: " + describeResultWithCode(got);
            return kExitFailure;
        }
    }

    // The compression record goes through the standard compression component,
    // which keeps it in atoms of its own.
    CompressionComponent compression;
    if (compression.instance == nullptr) {
        *error = "cannot set the preview compression: " + describeResultWithCode(kMfNoCodec);
        return kExitFailure;
    }
    // Stays in force when the starting container yields no compression settings; the requested
    // changes then apply on top of these defaults.
    MfSpatialSettingsRecord spatial = panovex::kDefaultSpatialSettings;
    if (mf_compression_dialog_settings_from_container(compression.instance, start.handle) == 0)
        mf_compression_dialog_get_info(compression.instance, panovex::kSpatialSettingsInfo, &spatial);
    // 0 and -1 mean "not given". Quality needs -1 for that because 0 is a valid quality.
    if (changes.codecType != 0) spatial.codecType = changes.codecType;
    if (changes.spatialQuality >= 0) spatial.spatialQuality = uint32_t(changes.spatialQuality);
    MfResult result = mf_compression_dialog_set_info(compression.instance, panovex::kSpatialSettingsInfo, &spatial);
    // A separate container, not an edited copy of start: the compression atoms go in first, the
    // options later. Atoms of start that neither step reads are not carried over.
    Container settings;
    if (result == 0) result = mf_compression_dialog_settings_to_container(compression.instance, &settings.handle);
    if (result != 0) {
        *error = "cannot set the preview compression: " + describeResultWithCode(result);
        return kExitFailure;
    }

    // Read from start, because the new container has only received the compression settings so
    // far.
    StoredOptions options = readStoredOptions(start.handle);
    // Here 0 means "leave as it is"; the switches below use a negative value, since 0 turns them
    // off.
    if (changes.resolutionDivisor != 0) options.resolutionDivisor = int16_t(changes.resolutionDivisor);
    if (changes.createPreview >= 0) options.createPreview = uint8_t(changes.createPreview);
    if (changes.importPreview >= 0) options.importPreview = uint8_t(changes.importPreview);
    if (changes.blur >= 0) options.blur = uint8_t(changes.blur);
    if (changes.tileOrder >= 0) options.tileOrder = uint8_t(changes.tileOrder);
    if (changes.tours >= 0) options.tours = uint8_t(changes.tours);
    if (changes.fineProgress >= 0) options.fineProgress = uint8_t(changes.fineProgress);
    if (!changes.previewImage.empty()) {
        // Remembered with the settings; the export itself asks for the file.
        FileSpec spec;
        std::memset(&spec, 0, sizeof spec);
        // When the path cannot be turned into a spec, the file named by the starting settings
        // stays and no error is raised.
        if (movara::fileSpecFromPath(absolutePath(changes.previewImage), &spec)) options.importFile = spec;
    }
    result = panovex::writeOptions(kAtomCalls, settings.handle, options);
    if (result != 0) {
        *error = "cannot build the settings: " + describeResultWithCode(result);
        return kExitFailure;
    }
    // The instance is changed only here, so an earlier failure leaves its settings as they were.
    int32_t restored = session.setSettings(settings.handle);
    if (restored != 0) {
        *error = "the plug-in did not take the settings: " + describeResultWithCode(restored);
        return kExitFailure;
    }
    return kExitOk;
}

int askForFineProgress(PluginSession& session, std::string* error) {
    SettingsChanges fine;
    fine.fineProgress = 1;
    // The empty path starts from the instance's current settings, so changes applied earlier are
    // kept. Loading a settings file afterwards would start over from that file.
    return applySettings(session, "", fine, error);
}

bool settingsAskForPreview(PluginSession& session) {
    Container settings;
    // Settings that cannot be read count as asking for a preview.
    if (session.getSettings(&settings.handle) != 0 || settings.handle == nullptr) return true;
    return readStoredOptions(settings.handle).createPreview != 0;
}

bool settingsAskForTours(PluginSession& session) {
    Container settings;
    // Unlike the preview question, unreadable settings count as no here.
    if (session.getSettings(&settings.handle) != 0 || settings.handle == nullptr) return false;
    return readStoredOptions(settings.handle).tours != 0;
}

bool settingsImportPreview(PluginSession& session, std::string* file) {
    file->clear();
    Container settings;
    if (session.getSettings(&settings.handle) != 0 || settings.handle == nullptr) return false;
    const StoredOptions options = readStoredOptions(settings.handle);
    // The import option has no effect by itself: with previews turned off the answer is false.
    if (options.createPreview == 0 || options.importPreview == 0) return false;
    // An empty name leaves *file empty while the result is still true, so callers must handle an
    // import without a file.
    if (options.importFile.name[0] != 0) movara::pathFromFileSpec(options.importFile, file);
    return true;
}

int saveSettings(PluginSession& session, const std::string& path, std::string* error) {
    Container settings;
    int32_t got = session.getSettings(&settings.handle);
    // A successful result with a null handle is a failure too, as there would be nothing to write.
    if (got != 0 || settings.handle == nullptr) {
        *error = "cannot read the plug-in's settings: " + describeResultWithCode(got);
        return kExitFailure;
    }
    // The container's bytes are written exactly as they lie in the handle, the same form that
    // loadContainer copies back into a new one.
    int32_t size = mf_get_handle_size(settings.handle);
    std::string writeError;
    if (!writeFileReplacing(path, *settings.handle, size_t(size), writeError)) {
        *error = "cannot save the settings to " + path + ": " + writeError;
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace pxhost
