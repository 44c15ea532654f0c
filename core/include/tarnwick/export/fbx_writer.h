// The record encoder under the binary FBX writer: node records of version
// 7400 (32-bit end offsets, counts and lengths, 13-byte null records) built
// in one growing buffer, the header of each node patched in place once its
// properties and children are known.
//
// A node record is EndOffset (u32, absolute offset past the record, its
// children and its null record), NumProperties (u32), PropertyListLen (u32),
// NameLen (u8), the name, the properties (a type letter and its payload:
// I, L, D, S, R, and arrays f, d, i, l as count, encoding 0, byte length and
// the raw elements), the children and, only when there are children, 13 zero
// bytes.
//
// The buffer is bounded by `limit` (2^32 - 1, what a 32-bit offset can
// address): the first append that would pass it empties the buffer and marks
// the writer full, and every later call does nothing, so an oversized file is
// never built whole only to be refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class FbxWriter {
public:
    explicit FbxWriter(uint64_t limit = 0xFFFFFFFFull) : limit_(limit) {}

    void reserve(uint64_t bytes);
    // Properties of a node come before its first child; every begin_node has
    // its end_node. Names are at most 255 bytes (longer ones are cut).
    void begin_node(std::string_view name);
    void end_node();
    template <typename Body>
    void node(std::string_view name, Body&& body) {
        begin_node(name);
        body();
        end_node();
    }

    // Gives the innermost node a nested list even when no child follows:
    // its record then ends in the null record. Readers that need an object
    // to have a scope of children (assimp drops an animation layer without
    // one) accept it.
    void open_children();

    void add_i32(int32_t v);
    void add_i64(int64_t v);
    void add_f64(double v);
    void add_string(std::string_view bytes);
    void add_raw(std::span<const uint8_t> bytes);
    void add_f32_array(std::span<const float> values);
    void add_f64_array(std::span<const double> values);
    void add_i32_array(std::span<const int32_t> values);
    void add_i64_array(std::span<const int64_t> values);

    void node_i32(std::string_view name, int32_t v);
    void node_i64(std::string_view name, int64_t v);
    void node_f64(std::string_view name, double v);
    void node_string(std::string_view name, std::string_view text);

    // "P" records of a Properties70 block: four strings, then the values.
    void p_numbers(std::string_view name, std::string_view type, std::string_view label, std::string_view flags,
                   std::initializer_list<double> values);
    void p_int(std::string_view name, std::string_view type, std::string_view label, int32_t v);
    void p_string(std::string_view name, std::string_view type, std::string_view label, std::string_view v);
    void p_ktime(std::string_view name, int64_t time);

    // Raw bytes outside any property (header, footer).
    void put_bytes(std::span<const uint8_t> bytes);
    void put_u32(uint32_t v);
    void put_zeros(size_t n);

    uint64_t size() const { return buffer_.size(); }
    bool full() const { return full_; }
    std::vector<uint8_t> take() { return std::move(buffer_); }

private:
    struct Open {
        uint64_t start = 0, props_start = 0;
        uint32_t prop_count = 0;
        bool props_closed = false, has_children = false;
    };
    bool room(uint64_t n);
    void append(const void* data, size_t n);
    void patch_u32(uint64_t at, uint32_t v);
    void close_props(Open& o);
    void property(char code);
    void array(char code, const void* data, uint64_t count, uint32_t element_size);

    std::vector<uint8_t> buffer_;
    std::vector<Open> open_;
    uint64_t limit_;
    bool full_ = false;
};

// "name", 0x00, 0x01, "class": the object name property of every object,
// with the zero bytes of the name left out.
std::string fbx_object_name(std::string_view name, std::string_view cls);

// Euler angles in degrees (X, then Y, then Z) of a quaternion x, y, z, w;
// (0, 0, 0) for a quaternion of length 0.
void euler_xyz_degrees(float x, float y, float z, float w, float out[3]);

}  // namespace tarnwick
