/*
 * Copies VR data out of the framework's handles into plain byte vectors. firstSample fetches a
 * track's first sample with its description, and rootAtomData finds one atom in bytes that form an
 * atom container. The handles live only inside each call, so the results stay valid afterwards.
 */
#include "inspect/vr_samples.h"

#include <cstring>

#include "common/owned_handle.h"
#include "movara/framework.h"

namespace pxhost {

using namespace movara::ops;

SampleBytes firstSample(MfTrack track) {
    SampleBytes sample;
    MfMedia media = track != nullptr ? mf_get_track_media(track) : nullptr;
    if (media == nullptr || mf_get_media_sample_count(media) < 1) return sample;
    OwnedHandle data, description;
    if (data.handle == nullptr || description.handle == nullptr) return sample;
    int32_t size = 0, sampleTime = 0, duration = 0, index = 0, count = 0;
    int16_t flags = 0;
    if (mf_get_media_sample(media, data.handle, 0, &size, 0, &sampleTime, &duration, description.handle, &index, 1,
                            &count, &flags) != 0)
        return sample;
    // Set only after the read succeeded, so whenever found is false both vectors are empty.
    sample.found = true;
    sample.data = data.bytes();
    sample.description = description.bytes();
    return sample;
}

bool rootAtomData(const std::vector<uint8_t>& container, MfFourCC type, std::vector<uint8_t>& data) {
    if (container.empty()) return false;
    OwnedHandle h;
    if (h.handle == nullptr) return false;
    mf_set_handle_size(h.handle, int32_t(container.size()));
    // The size is read back to learn whether the resize worked before the bytes are copied in.
    if (mf_get_handle_size(h.handle) != int32_t(container.size())) return false;
    std::memcpy(*h.handle, container.data(), container.size());
    MfAtom atom = mf_find_child_atom_by_index(h.handle, 0, type, 1, nullptr);
    if (atom == 0) return false;
    int32_t size = 0;
    void* pointer = nullptr;
    // A size of 0 is accepted: an atom that exists without data returns true with data emptied,
    // while on false data is left as it was.
    if (mf_get_atom_data_pointer(h.handle, atom, &size, &pointer) != 0 || pointer == nullptr || size < 0) return false;
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    data.assign(p, p + size);
    return true;
}

}  // namespace pxhost
