/*
 * Builds the bytes of a binary FBX node tree in one growing buffer, with two helpers for object
 * names and Euler angles. A node starts with a 12-byte header of zeros that is patched once its
 * property count, property length and end offset are known. open_ is the stack of nodes still
 * being written, so begin_node and end_node must pair up, and a node's properties must come before
 * its children. When a write would pass limit_, full_ is set, the buffer is dropped and later
 * writes do nothing.
 */
#include "tarnwick/export/fbx_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnwick {

void FbxWriter::reserve(uint64_t bytes) {
    if (!full_) buffer_.reserve(size_t(std::min(bytes, limit_)));
}

bool FbxWriter::room(uint64_t n) {
    if (full_) return false;
    // Testing n against limit_ first keeps limit_ - n from wrapping. With a limit of 100 and 96
    // bytes held, 4 more fit and 5 do not.
    if (n > limit_ || buffer_.size() > limit_ - n) {
        full_ = true;
        std::vector<uint8_t>().swap(buffer_);
        open_.clear();
        return false;
    }
    return true;
}

void FbxWriter::append(const void* data, size_t n) {
    if (!room(n)) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    buffer_.insert(buffer_.end(), p, p + n);
}

void FbxWriter::patch_u32(uint64_t at, uint32_t v) {
    if (full_ || at + 4 > buffer_.size()) return;
    for (int i = 0; i < 4; ++i) buffer_[size_t(at) + i] = uint8_t(v >> (8 * i));
}

void FbxWriter::close_props(Open& o) {
    // The length is measured to the current end of the buffer, so it must be taken before a child
    // or the closing record is appended; the flag keeps later calls from overwriting it.
    if (o.props_closed) return;
    patch_u32(o.start + 4, o.prop_count);
    patch_u32(o.start + 8, uint32_t(buffer_.size() - o.props_start));
    o.props_closed = true;
}

void FbxWriter::begin_node(std::string_view name) {
    if (full_) return;
    if (!open_.empty()) {
        close_props(open_.back());
        open_.back().has_children = true;
    }
    // The length is stored in one byte, so a longer name is cut to 255 bytes.
    name = name.substr(0, 255);
    Open o;
    o.start = buffer_.size();
    put_zeros(12);
    const uint8_t len = uint8_t(name.size());
    append(&len, 1);
    append(name.data(), name.size());
    if (full_) return;
    o.props_start = buffer_.size();
    open_.push_back(o);
}

// Marks the node as a parent even if no child follows, so that end_node still writes the closing
// record of zeros.
void FbxWriter::open_children() {
    if (full_ || open_.empty()) return;
    close_props(open_.back());
    open_.back().has_children = true;
}

void FbxWriter::end_node() {
    if (full_ || open_.empty()) return;
    // A copy, because put_zeros can hit the limit and empty open_, which would leave a reference
    // dangling.
    Open o = open_.back();
    close_props(o);
    if (o.has_children) put_zeros(13);
    if (full_) return;
    patch_u32(o.start, uint32_t(buffer_.size()));
    open_.pop_back();
}

void FbxWriter::property(char code) {
    if (full_ || open_.empty()) return;
    ++open_.back().prop_count;
    append(&code, 1);
}

void FbxWriter::add_i32(int32_t v) {
    property('I');
    append(&v, 4);
}
void FbxWriter::add_i64(int64_t v) {
    property('L');
    append(&v, 8);
}
void FbxWriter::add_f64(double v) {
    property('D');
    append(&v, 8);
}
void FbxWriter::add_string(std::string_view bytes) {
    property('S');
    put_u32(uint32_t(bytes.size()));
    append(bytes.data(), bytes.size());
}
void FbxWriter::add_raw(std::span<const uint8_t> bytes) {
    property('R');
    put_u32(uint32_t(bytes.size()));
    append(bytes.data(), bytes.size());
}

void FbxWriter::array(char code, const void* data, uint64_t count, uint32_t element_size) {
    // Counts and lengths are 32-bit: a longer array cannot be described, and
    // its bytes alone pass the file limit.
    const uint64_t bytes = count * element_size;
    if (count > 0xFFFFFFFFull || bytes > 0xFFFFFFFFull) {
        // Asking for more than the limit fails in room(), which puts the writer in the full state.
        room(limit_ + 1);
        return;
    }
    property(code);
    put_u32(uint32_t(count));
    // Encoding 0 means the elements follow uncompressed: three doubles give count 3, encoding 0,
    // length 24 and then 24 bytes.
    put_u32(0);
    put_u32(uint32_t(bytes));
    append(data, size_t(bytes));
}
void FbxWriter::add_f32_array(std::span<const float> v) { array('f', v.data(), v.size(), 4); }
void FbxWriter::add_f64_array(std::span<const double> v) { array('d', v.data(), v.size(), 8); }
void FbxWriter::add_i32_array(std::span<const int32_t> v) { array('i', v.data(), v.size(), 4); }
void FbxWriter::add_i64_array(std::span<const int64_t> v) { array('l', v.data(), v.size(), 8); }

void FbxWriter::node_i32(std::string_view name, int32_t v) { node(name, [&] { add_i32(v); }); }
void FbxWriter::node_i64(std::string_view name, int64_t v) { node(name, [&] { add_i64(v); }); }
void FbxWriter::node_f64(std::string_view name, double v) { node(name, [&] { add_f64(v); }); }
void FbxWriter::node_string(std::string_view name, std::string_view text) { node(name, [&] { add_string(text); }); }

void FbxWriter::p_numbers(std::string_view name, std::string_view type, std::string_view label,
                          std::string_view flags, std::initializer_list<double> values) {
    node("P", [&] {
        add_string(name);
        add_string(type);
        add_string(label);
        add_string(flags);
        for (double v : values) add_f64(v);
    });
}
void FbxWriter::p_int(std::string_view name, std::string_view type, std::string_view label, int32_t v) {
    node("P", [&] {
        add_string(name);
        add_string(type);
        add_string(label);
        add_string({});
        add_i32(v);
    });
}
void FbxWriter::p_string(std::string_view name, std::string_view type, std::string_view label,
                         std::string_view v) {
    node("P", [&] {
        add_string(name);
        add_string(type);
        add_string(label);
        add_string({});
        add_string(v);
    });
}
void FbxWriter::p_ktime(std::string_view name, int64_t time) {
    node("P", [&] {
        add_string(name);
        add_string("KTime");
        add_string("Time");
        add_string({});
        add_i64(time);
    });
}

void FbxWriter::put_bytes(std::span<const uint8_t> bytes) { append(bytes.data(), bytes.size()); }
void FbxWriter::put_u32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    append(b, 4);
}
void FbxWriter::put_zeros(size_t n) {
    if (!room(n)) return;
    buffer_.resize(buffer_.size() + n, 0);
}

std::string fbx_object_name(std::string_view name, std::string_view cls) {
    std::string out;
    out.reserve(name.size() + 2 + cls.size());
    // Zero bytes in the name are dropped so that the first one in the result is the separator:
    // "Hip" and "Model" give the 10 bytes Hip, 0, 1, Model.
    for (char c : name)
        if (c != '\0') out += c;
    out += '\0';
    out += '\1';
    out += cls;
    return out;
}

// Gives angles for a turn about X first, then Y, then Z: (0.7071068, 0, 0, 0.7071068) becomes 90,
// 0, 0. A quaternion of zero or NaN length gives three zeros.
void euler_xyz_degrees(float qx, float qy, float qz, float qw, float out[3]) {
    double x = qx, y = qy, z = qz, w = qw;
    const double n = std::sqrt(x * x + y * y + z * z + w * w);
    if (!(n > 0)) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    x /= n, y /= n, z /= n, w /= n;
    // Rounding can push the sine slightly past 1, where asin would return NaN.
    const double s = std::clamp(2 * (w * y - x * z), -1.0, 1.0);
    const double ay = std::asin(s);
    double ax, az;
    if (std::abs(std::cos(ay)) > 1e-6) {
        ax = std::atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y));
        az = std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z));
    } else {
        // With Y at 90 degrees either way, X and Z turn about the same axis and only their
        // combination is known, so X takes it whole and Z stays 0.
        ax = std::atan2(2 * (w * x - y * z), 1 - 2 * (x * x + z * z));
        az = 0;
    }
    constexpr double deg = 57.29577951308232;
    out[0] = float(ax * deg);
    out[1] = float(ay * deg);
    out[2] = float(az * deg);
}

}  // namespace tarnwick
