// Handles and fixed blocks.
//
// A handle is the address of a master pointer: *h is the data. The master
// pointer lives in a record that also holds the size, the reserved capacity and
// the 8-bit state flags, so h stays the same for the life of the handle while
// the data may move on a resize. A locked handle never moves: a resize that
// would need more room than its block holds fails with -108 and leaves it as
// it was. Every operation here sets the result that mf_memory_error reports,
// for the calling thread: each thread sees its own last result.
//
// Any thread may make, resize, lock and free handles and blocks at once: the
// tables of live handles and blocks are guarded by one lock, held only while
// a table is looked up or changed. A handle's own size, state and bytes are
// its user's: one handle used by two threads at once needs their own
// ordering, as any object does.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "memory/handles.h"
#include "movara/framework.h"

namespace {

constexpr uint8_t kLockedFlag = 0x80;

struct HandleRecord {
    char* data;  // the master pointer; must stay the first member
    int32_t size;
    int32_t capacity;
    uint8_t state;
};
static_assert(offsetof(HandleRecord, data) == 0, "the handle is the address of the master pointer");

thread_local MfResult gMemoryError = kMfNoErr;

// The live handles and blocks, and the lock that guards both. Never
// destroyed: handles may still be freed while other statics are torn down.
struct Tables {
    std::mutex lock;
    std::unordered_set<HandleRecord*> handles;
    std::unordered_set<void*> pointers;
};

Tables& tables() {
    static auto* live = new Tables();
    return *live;
}

HandleRecord* recordOf(MfHandle h) {
    if (h == nullptr) return nullptr;
    auto* record = reinterpret_cast<HandleRecord*>(h);
    Tables& t = tables();
    std::lock_guard<std::mutex> held(t.lock);
    return t.handles.count(record) ? record : nullptr;
}

// Adds an entry to a table; false when there is no memory for it.
template <typename Entry>
bool remember(std::unordered_set<Entry>& table, Entry entry) {
    std::lock_guard<std::mutex> held(tables().lock);
    try {
        table.insert(entry);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Removes an entry from a table; false when it was not there.
template <typename Entry>
bool forget(std::unordered_set<Entry>& table, Entry entry) {
    std::lock_guard<std::mutex> held(tables().lock);
    return table.erase(entry) != 0;
}

// Looks up h and sets the memory error when it is not a handle.
HandleRecord* checked(MfHandle h) {
    HandleRecord* record = recordOf(h);
    gMemoryError = record ? kMfNoErr : kMfNilHandle;
    return record;
}

// Gives the block room for size bytes. Moves it only when it is unlocked.
MfResult resize(HandleRecord* record, int32_t size) {
    if (size < 0) return kMfParamErr;
    if (size <= record->capacity) {
        record->size = size;
        return kMfNoErr;
    }
    if (record->state & kLockedFlag) return kMfMemFull;
    char* data = static_cast<char*>(std::realloc(record->data, size_t(size)));
    if (data == nullptr) return kMfMemFull;
    record->data = data;
    record->size = size;
    record->capacity = size;
    return kMfNoErr;
}

}  // namespace

namespace movara::memory {

bool isHandle(MfHandle h) { return recordOf(h) != nullptr; }

bool isLocked(MfHandle h) {
    HandleRecord* record = recordOf(h);
    return record && (record->state & kLockedFlag);
}

MfHandle newHandleFromBytes(const void* data, int32_t size) {
    MfHandle h = ops::mf_new_handle(size);
    if (h && size > 0 && data) std::memcpy(*h, data, size_t(size));
    return h;
}

}  // namespace movara::memory

namespace movara::ops {

MfHandle mf_new_handle(int32_t size) {
    if (size < 0) {
        gMemoryError = kMfParamErr;
        return nullptr;
    }
    auto* record = new (std::nothrow) HandleRecord{nullptr, size, size, 0};
    // The block is never null, so *h is always a usable address, also for 0 bytes.
    char* data = record ? static_cast<char*>(std::malloc(size > 0 ? size_t(size) : 1)) : nullptr;
    if (data == nullptr) {
        delete record;
        gMemoryError = kMfMemFull;
        return nullptr;
    }
    record->data = data;
    if (!remember(tables().handles, record)) {
        std::free(data);
        delete record;
        gMemoryError = kMfMemFull;
        return nullptr;
    }
    gMemoryError = kMfNoErr;
    return &record->data;
}

void mf_dispose_handle(MfHandle h) {
    if (h == nullptr) {
        gMemoryError = kMfNoErr;
        return;
    }
    // Looked up and removed in one step: of two threads freeing one handle,
    // only one frees it and the other is told it is not a handle.
    if (!forget(tables().handles, reinterpret_cast<HandleRecord*>(h))) {
        gMemoryError = kMfNilHandle;
        return;
    }
    gMemoryError = kMfNoErr;
    auto* record = reinterpret_cast<HandleRecord*>(h);
    std::free(record->data);
    delete record;
}

int32_t mf_get_handle_size(MfHandle h) {
    HandleRecord* record = checked(h);
    return record ? record->size : 0;
}

void mf_set_handle_size(MfHandle h, int32_t size) {
    HandleRecord* record = checked(h);
    if (record) gMemoryError = resize(record, size);
}

void mf_lock_handle(MfHandle h) {
    if (HandleRecord* record = checked(h)) record->state |= kLockedFlag;
}

void mf_unlock_handle(MfHandle h) {
    if (HandleRecord* record = checked(h)) record->state &= uint8_t(~kLockedFlag);
}

uint8_t mf_get_handle_state(MfHandle h) {
    HandleRecord* record = checked(h);
    return record ? record->state : 0;
}

void mf_set_handle_state(MfHandle h, uint8_t state) {
    if (HandleRecord* record = checked(h)) record->state = state;
}

MfResult mf_memory_error() { return gMemoryError; }

void* mf_new_pointer(int32_t size) {
    if (size < 0) {
        gMemoryError = kMfParamErr;
        return nullptr;
    }
    void* block = std::malloc(size > 0 ? size_t(size) : 1);
    if (block == nullptr) {
        gMemoryError = kMfMemFull;
        return nullptr;
    }
    if (!remember(tables().pointers, block)) {
        std::free(block);
        gMemoryError = kMfMemFull;
        return nullptr;
    }
    gMemoryError = kMfNoErr;
    return block;
}

void* mf_new_pointer_clear(int32_t size) {
    void* block = mf_new_pointer(size);
    if (block && size > 0) std::memset(block, 0, size_t(size));
    return block;
}

void mf_dispose_pointer(void* p) {
    if (p == nullptr) {
        gMemoryError = kMfNoErr;
        return;
    }
    // A block this area did not hand out is refused instead of freed.
    if (!forget(tables().pointers, p)) {
        gMemoryError = kMfParamErr;
        return;
    }
    std::free(p);
    gMemoryError = kMfNoErr;
}

void mf_move_bytes(const void* src, void* dst, int32_t n) {
    if (n > 0 && src && dst) std::memmove(dst, src, size_t(n));
    gMemoryError = kMfNoErr;
}

void mf_copy_bytes(const void* src, void* dst, int32_t n) { mf_move_bytes(src, dst, n); }

MfResult mf_append_to_handle(const void* p, MfHandle h, int32_t n) {
    HandleRecord* record = checked(h);
    if (record == nullptr) return gMemoryError;
    if (n < 0 || (n > 0 && p == nullptr)) return gMemoryError = kMfParamErr;
    int32_t old = record->size;
    if (n > INT32_MAX - old) return gMemoryError = kMfMemFull;
    // p may point into the handle itself, which may move: copy through an offset.
    const char* base = record->data;
    bool inside = p >= base && p < base + old;
    ptrdiff_t offset = inside ? static_cast<const char*>(p) - base : 0;
    MfResult r = resize(record, old + n);
    if (r == kMfNoErr && n > 0) std::memmove(record->data + old, inside ? record->data + offset : p, size_t(n));
    return gMemoryError = r;
}

int32_t mf_replace_handle_bytes(MfHandle h, int32_t offset, const void* pattern, int32_t patternLength,
                                const void* replacement, int32_t replacementLength) {
    HandleRecord* record = checked(h);
    if (record == nullptr) return -1;
    int32_t size = record->size;
    if (offset < 0 || offset > size || replacementLength < 0) {
        gMemoryError = kMfParamErr;
        return -1;
    }
    int32_t start = offset;
    int32_t length;
    if (pattern == nullptr) {
        // No pattern: patternLength bytes at offset, cut at the end of the block
        // (a negative length means up to the end).
        length = (patternLength < 0 || patternLength > size - offset) ? size - offset : patternLength;
    } else {
        if (patternLength <= 0) {
            gMemoryError = kMfParamErr;
            return -1;
        }
        start = -1;
        for (int32_t i = offset; i + patternLength <= size; ++i) {
            if (std::memcmp(record->data + i, pattern, size_t(patternLength)) == 0) {
                start = i;
                break;
            }
        }
        if (start < 0) {
            gMemoryError = kMfNoErr;
            return -1;
        }
        length = patternLength;
    }
    // No replacement: only report where the bytes are.
    if (replacement == nullptr) return start;
    if (replacementLength > 0 && replacementLength - length > INT32_MAX - size) {
        gMemoryError = kMfMemFull;
        return -1;
    }
    // The replacement may lie inside the handle: keep a copy while the block changes.
    std::string copy(static_cast<const char*>(replacement), size_t(replacementLength));
    int32_t tail = size - start - length;
    int32_t newSize = size - length + replacementLength;
    if (newSize > size) {
        MfResult r = resize(record, newSize);
        if (r != kMfNoErr) {
            gMemoryError = r;
            return -1;
        }
    }
    std::memmove(record->data + start + replacementLength, record->data + start + length, size_t(tail));
    if (replacementLength > 0) std::memcpy(record->data + start, copy.data(), size_t(replacementLength));
    if (newSize < size) record->size = newSize;
    gMemoryError = kMfNoErr;
    return start + replacementLength;
}

}  // namespace movara::ops
