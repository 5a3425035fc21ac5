/*
 * Moves one 'NAVG' item to a new number by copying all the items out, reordering the copies in
 * memory, then removing the stored items and adding the copies back. Equal IDs, or a source ID
 * that numbers no item, leave the user data untouched.
 */
#include "flatten/navigation_items.h"

#include <algorithm>
#include <vector>

#include "foundation/fail.h"
#include "platform/framework.h"

namespace {
constexpr MfFourCC kNavigation = mfFourCC("NAVG");
}

void renumberNavigationItems(MfMovie destination, int32_t sourceId, int32_t outputId) {
    if (sourceId == outputId) return;
    MfUserData userData = mf_get_movie_user_data(destination);
    const int32_t count = mf_count_user_data_type(userData, kNavigation);
    if (sourceId < 1 || sourceId > count) return;
    std::vector<std::vector<uint8_t>> items;
    for (int32_t i = 1; i <= count; ++i) {
        const int32_t size = mf_get_user_data_item_size(userData, kNavigation, i);
        if (size < 0) fail(kMfUserDataItemNotFound);
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        failIf(mf_get_user_data_item(userData, bytes.data(), size, kNavigation, i));
        items.push_back(std::move(bytes));
    }
    std::vector<uint8_t> grid = std::move(items[size_t(sourceId - 1)]);
    items.erase(items.begin() + (sourceId - 1));
    // Fewer items than the new ID: the grid goes last, where nothing can shadow it.
    const size_t at = outputId < 1 ? 0 : std::min(size_t(outputId - 1), items.size());
    // With items A, B, C, sourceId 3 and outputId 1, C is taken out and inserted at index 0,
    // giving C, A, B.
    items.insert(items.begin() + at, std::move(grid));
    // Removal runs from the highest number down, so the items still to be removed keep their
    // numbers.
    for (int32_t i = count; i >= 1; --i) failIf(mf_remove_user_data_item(userData, kNavigation, i));
    for (const auto& bytes : items)
        failIf(mf_add_user_data_item(userData, bytes.data(), int32_t(bytes.size()), kNavigation));
}
