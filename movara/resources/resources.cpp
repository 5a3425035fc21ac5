// Resource files and string lists.
#include <cstring>
#include <map>

#include "movara/framework.h"
#include "resources/resource_files.h"

namespace movara::resources {
namespace {

// Keeps a table of open resource lists under positive reference numbers, with one of them current,
// and reads resources and string list entries through it. Opening a list makes it current and
// remembers the one before, so that closing can go back to it. Lookups through the current file
// end in resourceFrom, which records the outcome in the shared error that mf_resource_error
// reports. The lists are held by pointer and belong to the caller.
struct OpenFile {
    const ResourceList* list;
    int16_t previous;  // current when this one was opened
};

// A current value of 0 means that no opened file is selected; allocateRef does not hand that
// number out.
struct State {
    std::map<int16_t, OpenFile> files;
    int16_t current = 0;
    int16_t nextRef = 1;
    MfResult error = kMfNoErr;
};

State& state() {
    // The state is created on first use and never deleted, so it stays usable while other static
    // objects are destroyed at exit.
    static auto* s = new State();
    return *s;
}

// Tries each number from 1 to 0x7FFF once, starting at nextRef, so -1 means that all of them are
// in use.
int16_t allocateRef(State& s) {
    // Reference numbers are reused only after they wrap around the positive range.
    for (int tries = 0; tries < 0x7FFF; ++tries) {
        int16_t ref = s.nextRef;
        s.nextRef = s.nextRef == 0x7FFF ? 1 : int16_t(s.nextRef + 1);
        if (!s.files.count(ref)) return ref;
    }
    return -1;
}

}  // namespace

const Resource* findResource(const ResourceList& list, MfFourCC type, int16_t id) {
    for (const Resource& r : list)
        if (r.type == type && r.id == id) return &r;
    return nullptr;
}

int16_t openResourceFile(const ResourceList* list) {
    State& s = state();
    int16_t ref = allocateRef(s);
    if (ref < 0) {
        s.error = kMfMemFull;
        return -1;
    }
    s.files[ref] = OpenFile{list, s.current};
    s.current = ref;
    s.error = kMfNoErr;
    return ref;
}

MfResult closeResourceFile(int16_t refNum) {
    State& s = state();
    auto it = s.files.find(refNum);
    if (it == s.files.end()) return s.error = kMfResFileNotOpen;
    // Copied out first, because erasing the entry invalidates the iterator.
    int16_t previous = it->second.previous;
    s.files.erase(it);
    // Files may be closed out of order. With 1, 2 and 3 opened in turn, closing 2 leaves 3
    // current; closing 3 then finds that its previous file 2 is gone and falls back to 0, not to
    // 1.
    if (s.current == refNum) s.current = (previous == 0 || s.files.count(previous)) ? previous : 0;
    return s.error = kMfNoErr;
}

bool resourceFrom(int16_t refNum, MfFourCC type, int16_t id, std::vector<uint8_t>* bytes) {
    State& s = state();
    // Reference 0 counts as open but empty, so the error is kMfResNotFound and not
    // kMfResFileNotOpen.
    if (refNum == 0) {
        s.error = kMfResNotFound;
        return false;
    }
    auto it = s.files.find(refNum);
    if (it == s.files.end()) {
        s.error = kMfResFileNotOpen;
        return false;
    }
    const Resource* r = findResource(*it->second.list, type, id);
    if (r == nullptr) {
        s.error = kMfResNotFound;
        return false;
    }
    // A null bytes pointer turns the call into a test for presence.
    if (bytes) *bytes = r->data;
    s.error = kMfNoErr;
    return true;
}

bool currentResource(MfFourCC type, int16_t id, std::vector<uint8_t>* bytes) {
    return resourceFrom(state().current, type, id, bytes);
}

void setResourceError(MfResult result) { state().error = result; }

}  // namespace movara::resources

namespace movara::ops {

int16_t mf_current_resource_file() { return resources::state().current; }

void mf_use_resource_file(int16_t refNum) {
    auto& s = resources::state();
    if (refNum != 0 && !s.files.count(refNum)) {
        s.error = kMfResFileNotOpen;
        return;
    }
    s.current = refNum;
    s.error = kMfNoErr;
}

MfResult mf_resource_error() { return resources::state().error; }

// 'STR#': a big-endian 16-bit count, then that many length-prefixed strings.
void mf_get_string_list_entry(uint8_t* text, int16_t listId, int16_t index) {
    if (text == nullptr) return;
    // Set first, so each early return leaves an empty string. The caller's buffer needs up to 256
    // bytes: the length byte and 255 characters.
    text[0] = 0;
    std::vector<uint8_t> list;
    if (!resources::currentResource(mfFourCC("STR#"), listId, &list)) return;
    if (list.size() < 2) return;
    size_t count = (size_t(list[0]) << 8) | list[1];
    size_t at = 2;
    for (size_t i = 1; i <= count && at < list.size(); ++i) {
        size_t length = list[at];
        if (at + 1 + length > list.size()) return;  // a truncated entry reads as missing
        if (int32_t(i) == index) {
            text[0] = uint8_t(length);
            std::memcpy(text + 1, list.data() + at + 1, length);
            return;
        }
        // Steps over the length byte and the text. With the bytes 0, 2, 3, a, b, c, 1, d, entry 1
        // starts at offset 2 and entry 2 at 2 + 1 + 3 = 6.
        at += 1 + length;
    }
}

}  // namespace movara::ops
