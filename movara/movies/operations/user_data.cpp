// User data: items by type and 1-based index among the items of that type.
#include <cstring>

#include "movara/framework.h"
#include "movies/model/model.h"

using namespace movara::movies;

namespace {

// The index-th item of a type (index 0 counts as 1), or null.
const UserData::Item* itemOf(const UserData& ud, MfFourCC type, int32_t index) {
    if (index == 0) index = 1;
    if (index < 0) return nullptr;
    // The index counts down on matching items only, because the type is compared first. With types
    // A, B, A and index 2, the first A leaves 1, B is skipped and the second A reaches 0.
    for (const auto& item : ud.items)
        if (item.type == type && --index == 0) return &item;
    return nullptr;
}

}  // namespace

namespace movara::ops {

MfResult mf_get_user_data_item(MfUserData userData, void* buffer, int32_t size, MfFourCC type, int32_t index) {
    if (!userData) return done(kMfParamErr);
    const UserData::Item* item = itemOf(*userData, type, index);
    if (!item) return done(kMfUserDataItemNotFound);
    // A size of 0 with a null buffer is accepted, which lets a caller test whether the item exists
    // without copying.
    if (size < 0 || (size > 0 && !buffer)) return done(kMfParamErr);
    // A short buffer receives the first bytes and the call still succeeds; a longer one is left
    // untouched past the item's end. mf_get_user_data_item_size tells the full length.
    size_t n = std::min(item->data.size(), size_t(size));
    if (n) std::memcpy(buffer, item->data.data(), n);
    return done(kMfNoErr);
}

int16_t mf_count_user_data_type(MfUserData userData, MfFourCC type) {
    if (!userData) {
        setError(kMfParamErr);
        return 0;
    }
    int n = 0;
    for (const auto& item : userData->items) n += item.type == type;
    setError(kMfNoErr);
    // The count is capped at 32767 so that it fits the 16-bit result.
    return int16_t(std::min(n, 0x7FFF));
}

MfFourCC mf_get_next_user_data_type(MfUserData userData, MfFourCC type) {
    if (!userData) {
        setError(kMfParamErr);
        return 0;
    }
    setError(kMfNoErr);
    // Types in the order of their first item.
    std::vector<MfFourCC> types;
    for (const auto& item : userData->items)
        if (std::find(types.begin(), types.end(), item.type) == types.end()) types.push_back(item.type);
    // Type 0 starts the walk, and a result of 0 ends it, both after the last type and for a type
    // that is not present.
    if (type == 0) return types.empty() ? 0 : types.front();
    auto it = std::find(types.begin(), types.end(), type);
    return (it == types.end() || it + 1 == types.end()) ? 0 : *(it + 1);
}

MfResult mf_add_user_data_item(MfUserData userData, const void* data, int32_t size, MfFourCC type) {
    // Type 0 is refused because mf_get_next_user_data_type uses it as its start and end mark.
    if (!userData || size < 0 || (size > 0 && !data) || type == 0) return done(kMfParamErr);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    userData->items.push_back({type, Bytes(p, p + size)});
    return done(kMfNoErr);
}

MfResult mf_remove_user_data_item(MfUserData userData, MfFourCC type, int32_t index) {
    if (!userData) return done(kMfParamErr);
    if (index == 0) index = 1;
    // Counts like itemOf but keeps an iterator for the erase. Later items of the type move down by
    // one: after index 1 is removed, the former index 2 answers to 1, so removing all of them
    // means repeating index 1.
    for (auto it = userData->items.begin(); index > 0 && it != userData->items.end(); ++it)
        if (it->type == type && --index == 0) {
            userData->items.erase(it);
            return done(kMfNoErr);
        }
    return done(kMfUserDataItemNotFound);
}

int32_t mf_get_user_data_item_size(MfUserData userData, MfFourCC type, int32_t index) {
    if (!userData) {
        setError(kMfParamErr);
        return -1;
    }
    const UserData::Item* item = itemOf(*userData, type, index);
    setError(item ? kMfNoErr : kMfUserDataItemNotFound);
    // An empty item has size 0, so -1 is what marks a missing one.
    return item ? int32_t(item->data.size()) : -1;
}

}  // namespace movara::ops
