// Parsing of the 'DLOG' and 'DITL' resources (byte format in resource_format.h).
#include "dialogs/resource_format.h"

namespace movara::dialogs {
namespace {

// Decodes both big-endian resources through a cursor that checks the remaining bytes before each
// read. Each parser fills a local value and moves it to out after the last field was read, so a
// false return leaves out untouched. Bytes after the last field are ignored.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool u8(uint8_t& v) {
        if (at_ + 1 > size_) return false;
        v = data_[at_++];
        return true;
    }
    bool i16(int16_t& v) {
        if (at_ + 2 > size_) return false;
        // The cast restores the sign: bytes FF FE give 0xFFFE, which becomes -2.
        v = int16_t((data_[at_] << 8) | data_[at_ + 1]);
        at_ += 2;
        return true;
    }
    bool i32(int32_t& v) {
        if (at_ + 4 > size_) return false;
        // Widened to unsigned before shifting, because a top byte of 0x80 or more would not fit a
        // signed int.
        v = int32_t((uint32_t(data_[at_]) << 24) | (uint32_t(data_[at_ + 1]) << 16) | (uint32_t(data_[at_ + 2]) << 8) |
                    data_[at_ + 3]);
        at_ += 4;
        return true;
    }
    bool rect(MfRect& r) { return i16(r.top) && i16(r.left) && i16(r.bottom) && i16(r.right); }
    bool text(std::string& s) {
        uint8_t length = 0;
        if (!u8(length) || at_ + length > size_) return false;
        s.assign(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace

bool parseDialogTemplate(const uint8_t* data, size_t size, DialogTemplate& out) {
    if (data == nullptr) return false;
    Reader r(data, size);
    uint8_t visible = 0, closeBox = 0;
    DialogTemplate t;
    if (!r.rect(t.bounds) || !r.i16(t.windowKind) || !r.u8(visible) || !r.u8(closeBox) || !r.i32(t.reference) ||
        !r.i16(t.itemListId) || !r.i16(t.position) || !r.text(t.title))
        return false;
    t.visible = visible != 0;
    t.closeBox = closeBox != 0;
    out = std::move(t);
    return true;
}

bool parseItemList(const uint8_t* data, size_t size, std::vector<ItemTemplate>& out) {
    if (data == nullptr) return false;
    Reader r(data, size);
    int16_t count = 0;
    if (!r.i16(count)) return false;
    // Read as unsigned, so FF FF means 65535 items rather than -1. The successful read also proves
    // size is at least 2, so size - 2 below cannot wrap. Three items need 30 bytes after the
    // count, hence a size of at least 32.
    const uint16_t n = uint16_t(count);
    // Every item takes at least 10 bytes: a count the bytes cannot hold is malformed.
    if (size_t(n) * 10 > size - 2) return false;
    std::vector<ItemTemplate> items(n);
    for (ItemTemplate& item : items)
        if (!r.rect(item.box) || !r.u8(item.kind) || !r.text(item.text)) return false;
    out = std::move(items);
    return true;
}

}  // namespace movara::dialogs
