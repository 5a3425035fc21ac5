#include "movies/model/edit_inserter.h"

#include <algorithm>
#include <cstdlib>

#include "movies/model/edits.h"

namespace movara::movies {

EditInserter::EditInserter(Track& track) : track_(track) {
    inPlace_ = std::any_of(track.edits.begin(), track.edits.end(), [](const Edit& e) { return e.duration <= 0; });
    if (inPlace_) return;
    before_.swap(track.edits);
    starts_.reserve(before_.size());
    for (const Edit& e : before_) {
        starts_.push_back(beforeEnd_);
        beforeEnd_ += e.duration;
    }
    editsChanged(track);
}

void EditInserter::finish() {
    if (finished_) return;
    finished_ = true;
    if (inPlace_) return;
    before_.insert(before_.end(), after_.rbegin(), after_.rend());
    track_.edits.swap(before_);
    editsChanged(track_);
}

void EditInserter::pushBefore(const Edit& e) {
    before_.push_back(e);
    starts_.push_back(beforeEnd_);
    beforeEnd_ += e.duration;
}

void EditInserter::pushAfter(const Edit& e) {
    toEnd_.push_back(afterDuration() + e.duration);
    after_.push_back(e);
}

Edit EditInserter::popBefore() {
    const Edit e = before_.back();
    before_.pop_back();
    starts_.pop_back();
    beforeEnd_ -= e.duration;
    return e;
}

Edit EditInserter::popAfter() {
    const Edit e = after_.back();
    after_.pop_back();
    toEnd_.pop_back();
    return e;
}

void EditInserter::gapAt(int64_t t) {
    if (t < beforeEnd_) {
        // The last edit before the gap starting at or before t, and every one after it, go behind the gap.
        const size_t k = size_t(std::upper_bound(starts_.begin(), starts_.end(), t) - starts_.begin()) - 1;
        while (before_.size() > k) pushAfter(popBefore());
    } else {
        // The edit after the gap whose start lies at or before t: the first, from the end, reaching that far.
        const int64_t back = end() - t;
        const size_t i = size_t(std::lower_bound(toEnd_.begin(), toEnd_.end(), back) - toEnd_.begin());
        while (after_.size() > i + 1) pushBefore(popAfter());
    }
}

void EditInserter::append(const Edit& edit) {
    while (!after_.empty()) pushBefore(popAfter());
    if (!before_.empty() && mergeEdits(track_, before_.back(), edit)) {
        beforeEnd_ = starts_.back() + before_.back().duration;
    } else {
        pushBefore(edit);
    }
    if (before_.back().duration <= 0) popBefore();
}

void EditInserter::insert(int64_t at, Edit edit) {
    if (inPlace_) {
        insertEdit(track_, at, edit);
        return;
    }
    int64_t end = this->end();
    if (at < 0) at = end;
    // A start within one unit of the end that continues the last edit is an append: rounding, not a gap.
    if (count() > 0 && at != end && std::abs(at - end) <= 1 && contiguous(last(), edit)) at = end;
    if (at > end) {
        insert(end, Edit{at - end, -1, 0x10000, 0});
        end = at;
    }
    if (edit.duration <= 0 && edit.mediaDuration <= 0) return;
    if (at == end) {
        append(edit);
        return;
    }
    // A boundary at `at`, then the edit right after the gap.
    gapAt(at);
    const int64_t start = end - afterDuration();
    if (at > start) {
        Edit first = popAfter();
        const Edit second = splitEdit(track_, first, at - start);
        pushBefore(first);
        pushAfter(second);
    }
    pushBefore(edit);
    // Merged with the edit after it, then with the one before.
    if (!after_.empty() && mergeEdits(track_, before_.back(), after_.back())) {
        popAfter();
        beforeEnd_ = starts_.back() + before_.back().duration;
    }
    if (before_.size() >= 2) {
        Edit& previous = before_[before_.size() - 2];
        if (mergeEdits(track_, previous, before_.back())) {
            popBefore();
            beforeEnd_ = starts_.back() + previous.duration;
        }
    }
    // Only the inserted edit can be of no duration now (a merge keeps the larger's duration).
    if (before_.back().duration <= 0) popBefore();
}

}  // namespace movara::movies
