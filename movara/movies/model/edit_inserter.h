// Many edits inserted into one track, each as insertEdit would insert it, in
// time that grows with the distance between consecutive inserts rather than
// with the track's edits: the edits are held on both sides of a gap at the
// last insert. Those before the gap keep their starts; those after it keep
// their distance to the track's end, which inserts before them do not change.
#pragma once

#include <vector>

#include "movies/model/model.h"

namespace movara::movies {

class EditInserter {
public:
    // Takes the track's edits; they are back in the track after finish().
    explicit EditInserter(Track& track);
    ~EditInserter() { finish(); }
    EditInserter(const EditInserter&) = delete;
    EditInserter& operator=(const EditInserter&) = delete;

    // As insertEdit(track, at, edit).
    void insert(int64_t at, Edit edit);
    void finish();

private:
    int64_t afterDuration() const { return toEnd_.empty() ? 0 : toEnd_.back(); }
    int64_t end() const { return beforeEnd_ + afterDuration(); }
    size_t count() const { return before_.size() + after_.size(); }
    const Edit& last() const { return after_.empty() ? before_.back() : after_.front(); }
    void pushBefore(const Edit& e);
    void pushAfter(const Edit& e);
    Edit popBefore();
    Edit popAfter();
    // Moves the gap so that the edit playing at t (0 <= t < end) comes right after it.
    void gapAt(int64_t t);
    void append(const Edit& edit);

    Track& track_;
    // A track with edits of no duration is edited in place, insert by insert:
    // insertEdit drops such edits wherever they are.
    bool inPlace_ = false;
    bool finished_ = false;
    std::vector<Edit> before_;     // in track order
    std::vector<int64_t> starts_;  // the start of each edit before the gap
    int64_t beforeEnd_ = 0;        // where the gap lies in track time
    std::vector<Edit> after_;      // the track's last edit first
    std::vector<int64_t> toEnd_;   // for each, the track time from its start to the end
};

}  // namespace movara::movies
