// The text forms and the container of the GLB writer: numbers and strings
// as the JSON text writes them, the 4-byte aligned data buffer with its
// bufferViews and accessors, and the GLB container around the JSON text and
// the data buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// printf "%.7g"; a non-finite value is written as 0.
std::string json_float(float v);
// The shortest of "%.7g", "%.8g" and "%.9g" that reads back as the same
// float (0 for a non-finite value): accessor bounds must equal the data's
// extremes exactly, which seven digits cannot promise.
std::string json_float_exact(float v);
// A JSON string body (no quotes): tab, line feed, carriage return, quote and
// backslash with a backslash, other bytes below 0x20 as \u00xx, invalid
// UTF-8 sequences as U+FFFD, everything else unchanged.
std::string json_escape(std::string_view text);

struct GlbAccessor {
    uint64_t view = 0;
    int32_t component_type = 5126;
    uint64_t count = 0;
    std::string type;  // SCALAR, VEC2, VEC3, VEC4, MAT4
    std::vector<float> min, max;  // both empty for no bounds
};

// Buffer 0 of the document with its views and accessors.
class GlbBuffer {
public:
    // Zero bytes up to a multiple of 4, then the bytes; the offset they start at.
    uint64_t append(std::span<const uint8_t> bytes);
    // A view of [offset, offset + length); stride and target 0 leave them out.
    uint64_t add_view(uint64_t offset, uint64_t length, uint32_t target, uint32_t stride);
    uint64_t add_accessor(GlbAccessor accessor);
    // append + add_view (+ an accessor of the new view when `accessor` has a type).
    uint64_t add_block(std::span<const uint8_t> bytes, uint32_t target, uint32_t stride);

    const std::vector<uint8_t>& data() const { return data_; }
    std::string views_json() const;      // [..]
    std::string accessors_json() const;  // [..]

private:
    std::vector<uint8_t> data_;
    std::vector<std::string> views_;
    std::vector<GlbAccessor> accessors_;
};

std::string accessor_json(const GlbAccessor& a);

// The total length of a GLB holding a JSON text and a data buffer of these
// lengths (both chunks padded to 4 bytes; no BIN chunk for an empty buffer).
uint64_t glb_file_length(uint64_t json_length, uint64_t data_length);
// The GLB file: header, the JSON chunk padded with spaces, the BIN chunk
// (when the buffer is not empty) padded with zeros. The caller has checked
// that glb_file_length fits 32 bits.
std::vector<uint8_t> assemble_glb(std::string_view json, std::span<const uint8_t> data);

}  // namespace tarnwick
