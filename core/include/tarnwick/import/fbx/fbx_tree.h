// The element tree of an FBX file, binary (6.x and 7.x; 64-bit record
// offsets from version 7500, zlib-compressed arrays) or ASCII, before any
// meaning is given to it. Every element has a name, a list of values and
// child elements. Binary object names ("Name\0\1Class") are turned into the
// ASCII form ("Class::Name") so the two forms read alike.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/cancel.h"

namespace tarnwick::fbx {

struct Value {
    enum Type : uint8_t { kNumber, kString, kArray };
    Type type = kNumber;
    bool integral = false;  // the number was written as an integer
    int64_t i = 0;
    double d = 0;
    std::string s;             // a string, or raw bytes
    std::vector<double> array;  // every array kind, as doubles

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
    const std::vector<double>* array_of(std::string_view child_name) const;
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

// Reads the whole tree. On failure `message` is a plain sentence without
// prefix (for bad_format), and the tree is incomplete.
ReadStatus read_tree(std::span<const uint8_t> bytes, const ReadOptions& options, Tree& tree, std::string& message);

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
