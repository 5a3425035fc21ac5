#include "movie/sample_list.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "movie/large_pages.h"
#include "movie/sample_object.h"

void SampleList::add(SampleObject* sample) {
    items_.push_back(sample);
    placed_.clear();
    inOrder_ = false;
    recordsPlacement_ = true;
}

void SampleList::reserve(size_t n) {
    if (n <= items_.capacity()) return;
    items_.reserve(n);
    adviseLargePages(items_.data() + items_.size(), (items_.capacity() - items_.size()) * sizeof(SampleObject*));
}

void SampleList::swapStorage(std::vector<SampleObject*>& storage) {
    items_.swap(storage);
    clear();
}

void SampleList::clear() {
    items_.clear();
    placed_.clear();
    inOrder_ = true;
    recordsPlacement_ = true;
}

void SampleList::notePlaced(SampleObject* sample) {
    if (!recordsPlacement_) return;
    if (placed_.empty() && placed_.capacity() < items_.size()) {
        placed_.reserve(items_.size());
        adviseLargePages(placed_.data(), placed_.capacity() * sizeof(SampleObject*));
    }
    placed_.push_back(sample);
}

bool SampleList::takePlacementOrder() {
    // As many as the list holds, each offset above the one before: distinct
    // samples, all of the list's (it has not changed since), and the one
    // order a stable sort by offset could give.
    if (placed_.size() != items_.size()) return false;
    for (size_t i = 1; i < placed_.size(); ++i)
        if (placed_[i]->outputOffset <= placed_[i - 1]->outputOffset) return false;
    items_.swap(placed_);
    std::vector<SampleObject*>().swap(placed_);
    return true;
}

bool SampleList::inSourceOrder() const {
    const SampleObject* last = nullptr;
    for (const SampleObject* s : items_) {
        if (s->number <= 0) continue;
        if (last != nullptr && (s->dataRefIndex < last->dataRefIndex ||
                                (s->dataRefIndex == last->dataRefIndex && s->sourceOffset < last->sourceOffset)))
            return false;
        last = s;
    }
    return true;
}

void SampleList::sortByTime() { sortBy(Order::byTime, 0); }

void SampleList::sortByOffset() {
    if (takePlacementOrder()) {
        order_ = Order::byOffset;
        origin_ = 0;
        inOrder_ = true;
        return;
    }
    sortBy(Order::byOffset, 0);
}

void SampleList::sortByTimeFrom(int32_t origin) { sortBy(Order::byTimeFrom, origin); }

int64_t SampleList::sortKeyOf(const SampleObject& sample) const {
    return order_ == Order::byOffset ? sample.outputOffset : int64_t(sample.trackTime);
}

int64_t SampleList::searchKeyOf(const SampleObject& sample) const {
    return order_ == Order::byTimeFrom ? int64_t(sample.trackTime) - origin_ : sortKeyOf(sample);
}

namespace {

struct Keyed {
    uint64_t key;
    SampleObject* sample;
};

// Stable: a least-significant-digit radix sort, 11 bits a pass over the bits
// the keys use (a movie of a million samples sorts in three passes).
void radixSort(std::vector<Keyed>& items) {
    uint64_t used = 0;
    for (const Keyed& k : items) used |= k.key;
    std::vector<Keyed> other(items.size());
    constexpr int kBits = 11;
    constexpr size_t kDigits = size_t(1) << kBits;
    for (int shift = 0; shift < 64 && (used >> shift) != 0; shift += kBits) {
        std::vector<size_t> start(kDigits, 0);
        for (const Keyed& k : items) ++start[(k.key >> shift) & (kDigits - 1)];
        size_t sum = 0;
        for (size_t& c : start) sum += std::exchange(c, sum);
        for (const Keyed& k : items) other[start[(k.key >> shift) & (kDigits - 1)]++] = k;
        items.swap(other);
    }
}

// Below this many items the comparison sort is the cheaper one.
constexpr size_t kRadixFrom = 512;

}  // namespace

void SampleList::sortBy(Order order, int32_t origin) {
    order_ = order;
    origin_ = origin;
    inOrder_ = true;
    if (items_.size() <= 1) return;
    // Keys may have changed since the last sort (offsets are given at each
    // attempt), so the list is always checked; it often is in order already.
    auto less = [this](const SampleObject* a, const SampleObject* b) { return sortKeyOf(*a) < sortKeyOf(*b); };
    if (std::is_sorted(items_.begin(), items_.end(), less)) return;
    if (items_.size() < kRadixFrom) {
        std::stable_sort(items_.begin(), items_.end(), less);
        return;
    }
    // The keys taken once, shifted so that the smallest is 0 (unsigned, order kept).
    int64_t low = INT64_MAX;
    for (const SampleObject* s : items_) low = std::min(low, sortKeyOf(*s));
    std::vector<Keyed> keyed;
    keyed.reserve(items_.size());
    for (SampleObject* s : items_) keyed.push_back(Keyed{uint64_t(sortKeyOf(*s)) - uint64_t(low), s});
    radixSort(keyed);
    for (size_t i = 0; i < keyed.size(); ++i) items_[i] = keyed[i].sample;
}

int32_t SampleList::find(int64_t key) const {
    if (items_.empty() || order_ == Order::none) return 0;
    if (!inOrder_) {
        for (size_t i = 0; i < items_.size(); ++i)
            if (searchKeyOf(*items_[i]) == key) return int32_t(i) + 1;
        return 0;
    }
    int32_t lo = 1, hi = count();
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int64_t k = searchKeyOf(*items_[size_t(mid - 1)]);
        if (k == key) return mid;
        if (k > key)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return 0;
}
