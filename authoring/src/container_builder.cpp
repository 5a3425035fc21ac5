// Builds atom containers through the framework's own container operations.
#include <stdexcept>

#include "writer.h"

namespace authoring {

// Wraps one container handle for its whole life: the constructor allocates it, parent and leaf
// fill it from the top down, finish copies out its bytes and the destructor disposes of it. Failed
// framework calls while building surface as runtime_error.
ContainerBuilder::ContainerBuilder() {
    if (movara::ops::mf_new_atom_container(&container_) != kMfNoErr)
        throw std::runtime_error("no memory for a container");
}

ContainerBuilder::~ContainerBuilder() { movara::ops::mf_dispose_atom_container(container_); }

// Inserts an atom with no data and returns its offset, for use as `under` in later calls.
MfAtom ContainerBuilder::parent(MfAtom under, MfFourCC type, int32_t id) {
    MfAtom atom = 0;
    if (movara::ops::mf_insert_child_atom(container_, under, type, id, 0, 0, nullptr, &atom) != kMfNoErr)
        throw std::runtime_error("cannot insert into a container");
    return atom;
}

void ContainerBuilder::leaf(MfAtom under, MfFourCC type, int32_t id, const Bytes& data) {
    if (movara::ops::mf_insert_child_atom(container_, under, type, id, 0, int32_t(data.size()), data.data(), nullptr) !=
        kMfNoErr)
        throw std::runtime_error("cannot insert into a container");
}

Bytes ContainerBuilder::finish() const {
    // The bytes are copied because the handle goes away with the builder.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*container_);
    return Bytes(p, p + movara::ops::mf_get_handle_size(container_));
}

}  // namespace authoring
