#include "movie/sample_list.h"

#include <algorithm>

#include "movie/sample_object.h"

void SampleList::add(SampleObject* sample) {
    items_.push_back(sample);
    inOrder_ = false;
}

void SampleList::clear() {
    items_.clear();
    inOrder_ = true;
}

void SampleList::sortByTime() { sortBy(Order::byTime, 0); }

void SampleList::sortByOffset() { sortBy(Order::byOffset, 0); }

void SampleList::sortByTimeFrom(int32_t origin) { sortBy(Order::byTimeFrom, origin); }

int64_t SampleList::sortKeyOf(const SampleObject& sample) const {
    return order_ == Order::byOffset ? sample.outputOffset : int64_t(sample.trackTime);
}

int64_t SampleList::searchKeyOf(const SampleObject& sample) const {
    return order_ == Order::byTimeFrom ? int64_t(sample.trackTime) - origin_ : sortKeyOf(sample);
}

void SampleList::sortBy(Order order, int32_t origin) {
    order_ = order;
    origin_ = origin;
    inOrder_ = true;
    if (items_.size() <= 1) return;
    // Keys may have changed since the last sort (offsets are given at each
    // attempt), so the list is always checked; it often is in order already.
    auto less = [this](const SampleObject* a, const SampleObject* b) { return sortKeyOf(*a) < sortKeyOf(*b); };
    if (!std::is_sorted(items_.begin(), items_.end(), less)) std::stable_sort(items_.begin(), items_.end(), less);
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
