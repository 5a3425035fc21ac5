// Fuzzes the settings container: arbitrary container bytes are read by the
// shared contract (panovex/settings_container.h), by the standard compression
// component and by the real plug-in (selector 0x8D); what the plug-in then
// hands back (0x8C) must restore to the same container.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "movara/framework.h"
#include "panovex/settings_container.h"

using namespace movara::ops;

namespace {

const panovex::AtomContainerCalls kAtomCalls = {&mf_find_child_atom, &mf_get_atom_data_pointer, &mf_insert_child_atom,
                                                &mf_movie_error};

using Options = panovex::StoredOptions;

std::string bytesOf(MfHandle h) {
    return h == nullptr ? std::string() : std::string(*h, size_t(mf_get_handle_size(h)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MfComponentInstance instance = [] {
        int32_t result = 0;
        MfComponentInstance i = movara::openComponentInstance(pxfuzz::flattener(), &result);
        if (i == nullptr) std::abort();
        return i;
    }();
    static MfComponentInstance compression =
        mf_open_default_component(panovex::kCompressionComponentType, panovex::kCompressionComponentSubType);
    using pxfuzz::slot;
    if (size > (1 << 16)) return 0;
    MfAtomContainer container = mf_new_handle(int32_t(size));
    if (container == nullptr) return 0;
    if (size) std::memcpy(*container, data, size);

    // The contract's reader, and its writer on a container that has no options yet.
    Options options;
    panovex::setDefaultOptions(options);
    panovex::readOptions(kAtomCalls, container, options);
    if (mf_find_child_atom(container, 0, panovex::kOptionsAtom, 1, nullptr) == 0 && mf_movie_error() == 0)
        panovex::writeOptions(kAtomCalls, container, options);

    if (compression != nullptr && mf_compression_dialog_settings_from_container(compression, container) == 0) {
        MfSpatialSettingsRecord spatial{};
        mf_compression_dialog_get_info(compression, panovex::kSpatialSettingsInfo, &spatial);
    }

    if (movara::callComponent(instance, 0x8D, {slot(container)}) == 0) {
        MfAtomContainer first = nullptr, second = nullptr;
        if (movara::callComponent(instance, 0x8C, {slot(&first)}) != 0 || first == nullptr) std::abort();
        if (movara::callComponent(instance, 0x8D, {slot(first)}) != 0) {
            std::fprintf(stderr, "the plug-in refuses the settings it handed out\n");
            std::abort();
        }
        if (movara::callComponent(instance, 0x8C, {slot(&second)}) != 0 || second == nullptr) std::abort();
        if (bytesOf(first) != bytesOf(second)) {
            std::fprintf(stderr, "the settings the plug-in handed out do not restore to themselves\n");
            std::abort();
        }
        mf_dispose_atom_container(first);
        mf_dispose_atom_container(second);
    }
    mf_dispose_atom_container(container);
    return 0;
}
