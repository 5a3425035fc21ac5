// The samples an exporter works through for one track, 1-based as the
// layouts count them, in the order last asked for. The list holds the
// samples, it does not own them: their track (or an exporter) does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class SampleObject;

constexpr int32_t kLastSample = 0x7FFFFFFF;

class SampleList {
public:
    // How the list was last sorted, and so how find() reads its key.
    enum class Order {
        none,        // as added: find() finds nothing
        byTime,      // by track time; the key is a track time
        byOffset,    // by output offset; the key is an offset
        byTimeFrom,  // by track time; the key is a time from `origin`
    };

    int32_t count() const { return int32_t(items_.size()); }
    bool empty() const { return items_.empty(); }
    // Sample i (1..count), null outside; kLastSample names the last.
    SampleObject* at(int32_t i) const {
        if (i == kLastSample) i = count();
        return i >= 1 && i <= count() ? items_[size_t(i - 1)] : nullptr;
    }
    void add(SampleObject* sample);
    void reserve(size_t n);
    void clear();
    // Swaps the list's memory with storage's: the list is emptied and keeps
    // storage's capacity; storage gets the list's memory, its contents unspecified.
    void swapStorage(std::vector<SampleObject*>& storage);

    // Stable sorts: equal keys keep their order.
    void sortByTime();
    // When the samples were given strictly increasing offsets one by one
    // (notePlaced), the order they were placed in is the sorted order: it is
    // taken as it is, without a sort.
    void sortByOffset();
    // True when the samples whose bytes lie in a data file come in the order
    // of those bytes (by data reference, then offset): read in list order,
    // the source is read front to back.
    bool inSourceOrder() const;
    // Records that sample, one of the list's, was just given its output offset.
    void notePlaced(SampleObject* sample);
    // The order of placement will not be asked for (the list is written in
    // its own order): notePlaced records nothing until the list changes.
    void skipPlacementOrder() {
        recordsPlacement_ = false;
        forgetPlacement();
    }
    // Forgets the order of placement (the offsets were taken back).
    void forgetPlacement() { std::vector<SampleObject*>().swap(placed_); }
    // By track time, found by the time from origin (a span of the track starting there).
    void sortByTimeFrom(int32_t origin);
    // The 1-based index of a sample whose key equals key, 0 when none: a
    // binary search while the list is in its order, else a walk in list order.
    int32_t find(int64_t key) const;

    std::vector<SampleObject*>::const_iterator begin() const { return items_.begin(); }
    std::vector<SampleObject*>::const_iterator end() const { return items_.end(); }

private:
    int64_t sortKeyOf(const SampleObject& sample) const;
    int64_t searchKeyOf(const SampleObject& sample) const;
    void sortBy(Order order, int32_t origin);

    bool takePlacementOrder();

    std::vector<SampleObject*> items_;
    std::vector<SampleObject*> placed_;  // in the order notePlaced saw them, since the list last changed
    Order order_ = Order::none;
    int32_t origin_ = 0;
    bool inOrder_ = true;           // the items follow order_ (false once an item is added)
    bool recordsPlacement_ = true;  // notePlaced records; set again whenever the list changes
};
