// The element tree of an FBX file, binary (6.x and 7.x; 64-bit record
// offsets from version 7500, zlib-compressed arrays) or ASCII, before any
// meaning is given to it. Every element has a name, a list of values and
// child elements. Binary object names ("Name\0\1Class") are turned into the
// ASCII form ("Class::Name") so the two forms read alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/cancel.h"
#include "tarnwick/codecs/base/bytes.h"

namespace tarnwick::fbx {

// The numbers of an array value, read as doubles. A binary file's arrays
// stay in the type they are stored in (a float or an int takes half the
// room of a double): plain ones as a copy or a view of the file's bytes,
// compressed ones in their inflated bytes. An ASCII file's arrays are
// doubles. Copies share the numbers, which never change.
class Array {
public:
    enum class Kind : uint8_t { f64, f32, i64, i32, u8 };

    Array() = default;
    // `count` little-endian numbers of `kind` at `data`, kept alive by
    // `owner` (null when they are the caller's bytes and outlive the array).
    Array(Kind kind, const uint8_t* data, size_t count, std::shared_ptr<const void> owner)
        : owner_(std::move(owner)), data_(data), count_(count), kind_(kind) {}
    explicit Array(std::vector<double> values);

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Kind kind() const { return kind_; }
    // The caller has checked k < size(). Always inlined: the mesh loops call
    // it for every number, and as a call it cost more than the conversion.
    [[gnu::always_inline]] double operator[](size_t k) const {
        switch (kind_) {
            case Kind::f64: return codecs::read_le<double>(data_ + 8 * k);
            case Kind::f32: return codecs::read_le<float>(data_ + 4 * k);
            case Kind::i64: return double(codecs::read_le<int64_t>(data_ + 8 * k));
            case Kind::i32: return codecs::read_le<int32_t>(data_ + 4 * k);
            case Kind::u8: return data_[k];
        }
        return 0;
    }
    // All the numbers as doubles, in a vector of their own.
    std::vector<double> doubles() const;

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = double;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = double;

        Iterator(const Array* array, size_t at) : array_(array), at_(at) {}
        double operator*() const { return (*array_)[at_]; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        const Array* array_;
        size_t at_;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, count_}; }

private:
    std::shared_ptr<const void> owner_;
    const uint8_t* data_ = nullptr;
    size_t count_ = 0;
    Kind kind_ = Kind::f64;
};

struct Value {
    enum Type : uint8_t { kNumber, kString, kArray };
    Type type = kNumber;
    bool integral = false;  // the number was written as an integer
    int64_t i = 0;
    double d = 0;
    std::string s;             // a string, or raw bytes
    Array array;

    // A real outside the int64 range (or not a number) gives 0.
    int64_t as_int() const {
        if (type != kNumber) return 0;
        if (integral) return i;
        return d > -9.2e18 && d < 9.2e18 ? int64_t(d) : 0;
    }
    double as_real() const { return type == kNumber ? (integral ? double(i) : d) : 0.0; }
};

struct Element {
    std::string name;
    std::vector<Value> values;
    std::vector<Element> children;

    const Element* child(std::string_view child_name) const;
    // The first value as text / number (empty or 0 when missing).
    std::string_view text(size_t index = 0) const;
    int64_t integer(size_t index = 0) const;
    double real(size_t index = 0) const;
    // The values of an array child, or of the plain numbers of an old-style
    // element; null when absent.
    const Array* array_of(std::string_view child_name) const;
};

enum class ReadStatus { ok, cancelled, memory_limit, bad_format };

struct ReadOptions {
    uint64_t memory_limit = 16u << 20;  // bytes the tree may hold
    CancelCheck cancel = nullptr;       // polled about every 256 KiB of input
    void* user = nullptr;
};

struct Tree {
    Element root;  // unnamed; the file's top-level elements are its children
    uint32_t version = 0;
    bool binary = false;
    uint64_t bytes_held = 0;  // what the tree was charged against the limit
};

// How a binary file's plain (uncompressed) arrays are held: as a copy of
// their bytes, or as a view of the bytes read, which must then outlive the
// tree.
enum class PlainArrays { copy, view };

// Reads the whole tree. On failure `message` is a plain sentence without
// prefix (for bad_format), and the tree is incomplete.
ReadStatus read_tree(std::span<const uint8_t> bytes, const ReadOptions& options, Tree& tree, std::string& message,
                     PlainArrays plain = PlainArrays::copy);

// A small integer setting read from a real: the fallback when the value is
// not a number or outside -2^31 .. 2^31 - 1.
inline int to_int(double v, int fallback) {
    return v > -2147483648.0 && v < 2147483647.0 ? int(v) : fallback;
}

// A double as a float, finite values past the float range saturated (the
// plain conversion of those is undefined).
inline float to_float(double v) {
    constexpr double most = 3.4028234663852886e38;
    return v > most ? float(most) : v < -most ? float(-most) : float(v);
}

// True when the bytes begin with the binary FBX magic.
bool is_binary_fbx(std::span<const uint8_t> bytes);

}  // namespace tarnwick::fbx
