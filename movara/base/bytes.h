// Bounded big-endian reading and appending writing of stored records: atoms,
// resource maps, descriptions.
//
// Reader is a bounded view: every read checks the bytes left and throws a
// Status instead of reading past its end, so a reader built over a record
// can never leave it. Callers that report failures as result codes catch
// the Status at their boundary.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "movara/big_endian.h"
#include "movara/status.h"
#include "movara/types.h"

namespace movara::base {

// Malformed stored bytes: throws the code to report and what was wrong.
[[noreturn]] inline void fail(const std::string& what, MfResult code = kMfBadDataFile) { throw Status{code, what}; }

class Reader {
public:
    Reader() = default;
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t remaining() const { return size_ - pos_; }
    size_t position() const { return pos_; }
    const uint8_t* cursor() const { return data_ + pos_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    void need(size_t n, const char* what) const {
        if (n > remaining()) fail(std::string("truncated ") + what);
    }
    void skip(size_t n, const char* what = "field") {
        need(n, what);
        pos_ += n;
    }
    uint8_t u8(const char* what = "field") {
        need(1, what);
        return data_[pos_++];
    }
    uint16_t u16(const char* what = "field") {
        need(2, what);
        pos_ += 2;
        return readBigEndian16(data_ + pos_ - 2);
    }
    uint32_t u32(const char* what = "field") {
        need(4, what);
        pos_ += 4;
        return readBigEndian32(data_ + pos_ - 4);
    }
    uint64_t u64(const char* what = "field") {
        need(8, what);
        pos_ += 8;
        return readBigEndian64(data_ + pos_ - 8);
    }
    std::vector<uint8_t> bytes(size_t n, const char* what = "field") {
        need(n, what);
        std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return out;
    }
    // A sub-reader over the next n bytes.
    Reader sub(size_t n, const char* what) {
        need(n, what);
        Reader r(data_ + pos_, n);
        pos_ += n;
        return r;
    }
    // An entry count whose entries of entrySize bytes must fit in what is left.
    uint32_t count(size_t entrySize, const char* what) {
        uint32_t n = u32(what);
        if (entrySize != 0 && uint64_t(n) * entrySize > remaining())
            fail(std::string("count of ") + what + " exceeds its atom");
        return n;
    }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
};

class Writer {
public:
    std::vector<uint8_t>& bytes() { return out_; }
    size_t size() const { return out_.size(); }
    // Room for n bytes in all, so that a large atom grows without copies.
    void reserve(size_t n) { out_.reserve(n); }

    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) {
        uint8_t b[2];
        writeBigEndian16(b, v);
        out_.insert(out_.end(), b, b + 2);
    }
    void u32(uint32_t v) {
        uint8_t b[4];
        writeBigEndian32(b, v);
        out_.insert(out_.end(), b, b + 4);
    }
    void u64(uint64_t v) {
        u32(uint32_t(v >> 32));
        u32(uint32_t(v));
    }
    // Each value as u32 (u64 when wide; u32 keeps the low 32 bits), grown once for all.
    template <typename T>
    void u32s(const std::vector<T>& values) {
        uint8_t* p = grow(values.size() * 4);
        for (T v : values) {
            writeBigEndian32(p, uint32_t(v));
            p += 4;
        }
    }
    void u64s(const std::vector<uint64_t>& values) {
        uint8_t* p = grow(values.size() * 8);
        for (uint64_t v : values) {
            writeBigEndian32(p, uint32_t(v >> 32));
            writeBigEndian32(p + 4, uint32_t(v));
            p += 8;
        }
    }
    void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
    void raw(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    void raw(const std::vector<uint8_t>& v) { out_.insert(out_.end(), v.begin(), v.end()); }

    // Starts a size-prefixed atom (size, type); returns its offset for end().
    size_t begin(MfFourCC type) {
        size_t at = out_.size();
        u32(0);
        u32(type);
        return at;
    }
    size_t beginFull(MfFourCC type, uint8_t version = 0, uint32_t flags = 0) {
        size_t at = begin(type);
        u32((uint32_t(version) << 24) | (flags & 0xFFFFFF));
        return at;
    }
    void end(size_t at) { writeBigEndian32(out_.data() + at, uint32_t(out_.size() - at)); }

private:
    // n more bytes at the end; where they start.
    uint8_t* grow(size_t n) {
        const size_t at = out_.size();
        out_.resize(at + n);
        return out_.data() + at;
    }

    std::vector<uint8_t> out_;
};

}  // namespace movara::base
