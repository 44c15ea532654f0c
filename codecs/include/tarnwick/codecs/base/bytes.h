// Fixed-width values at a byte address, in a stated byte order, and a
// bounded little-endian cursor over a byte span: the one byte reader of the
// tree. Every load and store goes through memcpy, so an address need not be
// aligned (the compilers turn it into one move, byte-swapped where the order
// differs from the host's).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

namespace tarnwick::codecs {

namespace bytes_detail {

template <class T>
concept Scalar = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

template <class T>
using Bits = std::conditional_t<sizeof(T) == 1, uint8_t,
                                std::conditional_t<sizeof(T) == 2, uint16_t,
                                                   std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

template <class U>
constexpr U swapped(U v) {
    if constexpr (sizeof(U) == 1) return v;
    else if constexpr (sizeof(U) == 2) return U(v >> 8 | v << 8);
    else if constexpr (sizeof(U) == 4) return __builtin_bswap32(v);
    else return __builtin_bswap64(v);
}

template <class T, std::endian order>
T load(const void* p) {
    Bits<T> bits;
    std::memcpy(&bits, p, sizeof bits);
    if constexpr (order != std::endian::native) bits = swapped(bits);
    return std::bit_cast<T>(bits);
}

template <std::endian order, class T>
void store(void* p, T value) {
    Bits<T> bits = std::bit_cast<Bits<T>>(value);
    if constexpr (order != std::endian::native) bits = swapped(bits);
    std::memcpy(p, &bits, sizeof bits);
}

}  // namespace bytes_detail

// The value of type T (an integer or a float of 1, 2, 4 or 8 bytes) stored
// at p, least significant byte first; the caller has checked that
// sizeof(T) bytes are there.
template <bytes_detail::Scalar T>
T read_le(const void* p) {
    return bytes_detail::load<T, std::endian::little>(p);
}
// The same, most significant byte first.
template <bytes_detail::Scalar T>
T read_be(const void* p) {
    return bytes_detail::load<T, std::endian::big>(p);
}
// Writes `value` at p, least significant byte first (most significant first
// for write_be).
template <bytes_detail::Scalar T>
void write_le(void* p, T value) {
    bytes_detail::store<std::endian::little>(p, value);
}
template <bytes_detail::Scalar T>
void write_be(void* p, T value) {
    bytes_detail::store<std::endian::big>(p, value);
}

// Appends `value` to a byte string, least significant byte first (the
// writers of the binary side files build their whole image this way).
template <bytes_detail::Scalar T>
void append_le(std::string& out, T value) {
    char b[sizeof(T)];
    write_le(b, value);
    out.append(b, sizeof(T));
}

inline uint16_t read_le16(const void* p) { return read_le<uint16_t>(p); }
inline uint32_t read_le32(const void* p) { return read_le<uint32_t>(p); }
inline uint64_t read_le64(const void* p) { return read_le<uint64_t>(p); }
inline float read_le_f32(const void* p) { return read_le<float>(p); }
// Three bytes, least significant first, as the low 24 bits.
inline uint32_t read_le24(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
}
inline uint16_t read_be16(const void* p) { return read_be<uint16_t>(p); }
inline uint32_t read_be32(const void* p) { return read_be<uint32_t>(p); }

// An unsigned value of n bytes (0 to 8, chosen at run time: a field whose
// width the file declares), least significant first; exactly n bytes are
// read.
inline uint64_t read_le_n(const void* p, uint32_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    uint64_t v = 0;
    for (uint32_t i = n; i-- > 0;) v = v << 8 | b[i];
    return v;
}
// The same, most significant byte first.
inline uint64_t read_be_n(const void* p, uint32_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = v << 8 | b[i];
    return v;
}

// The same at byte `at` of a view, for headers read by offset; the caller
// has checked that the field lies inside the view.
inline uint16_t read_le16(std::span<const uint8_t> bytes, size_t at) { return read_le16(bytes.data() + at); }
inline uint32_t read_le32(std::span<const uint8_t> bytes, size_t at) { return read_le32(bytes.data() + at); }
inline uint64_t read_le64(std::span<const uint8_t> bytes, size_t at) { return read_le64(bytes.data() + at); }
inline uint32_t read_be32(std::span<const uint8_t> bytes, size_t at) { return read_be32(bytes.data() + at); }

inline void write_le16(void* p, uint16_t v) { write_le(p, v); }
inline void write_le32(void* p, uint32_t v) { write_le(p, v); }
inline void write_le64(void* p, uint64_t v) { write_le(p, v); }
inline void write_be32(void* p, uint32_t v) { write_be(p, v); }

// A little-endian cursor over [data, data + size) with a sticky failure flag:
// a read or take that would run past the end (or a negative count, or a
// position already past the end) clears `ok`, yields 0 or nullptr and leaves
// `pos` where it was; once `ok` is false every later read fails the same way.
struct ByteCursor {
    const uint8_t* data = nullptr;
    int64_t size = 0;
    int64_t pos = 0;
    bool ok = true;

    ByteCursor() = default;
    ByteCursor(const uint8_t* bytes, int64_t length, int64_t at = 0) : data(bytes), size(length), pos(at) {}
    explicit ByteCursor(std::span<const uint8_t> bytes, int64_t at = 0)
        : data(bytes.data()), size(int64_t(bytes.size())), pos(at) {}

    // The next n bytes, stepping past them; nullptr (and ok false) when
    // fewer than n are left.
    const uint8_t* take(int64_t n) {
        if (!ok || n < 0 || size - pos < n) {
            ok = false;
            return nullptr;
        }
        const uint8_t* p = data + pos;
        pos += n;
        return p;
    }
    bool skip(int64_t n) { return take(n) != nullptr; }

    template <bytes_detail::Scalar T>
    T read() {
        const uint8_t* p = take(int64_t(sizeof(T)));
        return p ? read_le<T>(p) : T{};
    }
    uint8_t u8() { return read<uint8_t>(); }
    uint16_t u16() { return read<uint16_t>(); }
    uint32_t u32() { return read<uint32_t>(); }
    int32_t i32() { return read<int32_t>(); }
    uint64_t u64() { return read<uint64_t>(); }
    int64_t i64() { return read<int64_t>(); }
    float f32() { return read<float>(); }
    double f64() { return read<double>(); }

    // Bytes after the position (negative when the position is past the end).
    int64_t left() const { return size - pos; }
};

}  // namespace tarnwick::codecs
