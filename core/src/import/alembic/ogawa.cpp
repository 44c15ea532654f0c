#include "tarnwick/import/alembic/ogawa.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "tarnwick/base/half.h"

namespace tarnwick::abc {
namespace {

constexpr uint64_t max_group_children = 4194304;
constexpr uint64_t max_metadata_block = 65536;
constexpr size_t max_metadata_entries = 256;
constexpr size_t max_time_samplings = 4096;
constexpr uint32_t max_stored_times = 1048576;
constexpr size_t max_object_headers = 65536;
constexpr size_t max_property_headers = 4096;
constexpr uint32_t max_name = 4096;
constexpr uint32_t max_samples = 1048576;
constexpr double acyclic_time_per_cycle = std::numeric_limits<double>::max() / 32;
constexpr size_t key_bytes = 16;

struct Cursor {
    const uint8_t* p;
    const uint8_t* end;
    template <typename T>
    bool read(T& out) {
        if (size_t(end - p) < sizeof(T)) return false;
        std::memcpy(&out, p, sizeof(T));
        p += sizeof(T);
        return true;
    }
    bool by_hint(unsigned hint, uint32_t& out) {
        if (hint == 0) {
            uint8_t v;
            if (!read(v)) return false;
            return out = v, true;
        }
        if (hint == 1) {
            uint16_t v;
            if (!read(v)) return false;
            return out = v, true;
        }
        if (hint == 2) return read(out);
        return false;
    }
    bool text(size_t n, std::string& out) {
        if (size_t(end - p) < n) return false;
        out.assign(reinterpret_cast<const char*>(p), n);
        p += n;
        return true;
    }
};

uint64_t le64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

size_t pod_size(uint8_t pod) {
    static constexpr uint8_t sizes[] = {1, 1, 1, 2, 2, 4, 4, 8, 8, 2, 4, 8};
    return pod < 12 ? sizes[pod] : 0;
}

int32_t truncate32(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return int32_t(v);
}

// Element e of a payload of POD type `pod`, as a double (integers exactly up
// to 53 bits) and, for integer targets, as its low 32 bits.
struct Element {
    double number;
    uint64_t bits;
    bool integer;
};

Element element(const uint8_t* p, uint8_t pod) {
    switch (pod) {
        case 0:
        case 1: return {double(*p), *p, true};
        case 2: return {double(int8_t(*p)), uint64_t(int64_t(int8_t(*p))), true};
        case 3: { uint16_t v; std::memcpy(&v, p, 2); return {double(v), v, true}; }
        case 4: { int16_t v; std::memcpy(&v, p, 2); return {double(v), uint64_t(int64_t(v)), true}; }
        case 5: { uint32_t v; std::memcpy(&v, p, 4); return {double(v), v, true}; }
        case 6: { int32_t v; std::memcpy(&v, p, 4); return {double(v), uint64_t(int64_t(v)), true}; }
        case 7: { uint64_t v; std::memcpy(&v, p, 8); return {double(v), v, true}; }
        case 8: { int64_t v; std::memcpy(&v, p, 8); return {double(v), uint64_t(v), true}; }
        case 9: { uint16_t v; std::memcpy(&v, p, 2); return {double(half_to_float(v)), 0, false}; }
        case 10: { float v; std::memcpy(&v, p, 4); return {double(v), 0, false}; }
        default: { double v; std::memcpy(&v, p, 8); return {v, 0, false}; }
    }
}

template <typename T>
T convert(const uint8_t* p, uint8_t pod) {
    const Element e = element(p, pod);
    if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>) {
        return T(e.integer ? uint32_t(e.bits) : uint32_t(truncate32(e.number)));
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        return uint8_t(e.integer ? e.bits : uint64_t(uint32_t(truncate32(e.number))));
    } else if constexpr (std::is_same_v<T, float>) {
        if (pod == 7) { uint64_t v; std::memcpy(&v, p, 8); return float(v); }
        if (pod == 8) { int64_t v; std::memcpy(&v, p, 8); return float(v); }
        return float(e.number);
    } else {
        return e.number;
    }
}

template <typename T>
bool read_sample(const OgawaArchive& a, const CompoundProperty& c, size_t k, const PropertyHeader& h, uint32_t i,
                 bool array_layout, std::vector<T>& out) {
    out.clear();
    if (h.sample_count == 0) return true;
    if (!OgawaArchive::is_group(c.children, k)) return false;
    std::vector<uint64_t> samples;
    if (!a.read_group(c.children[k], samples)) return false;
    const uint64_t j = stored_sample_index(h, i);
    const uint64_t child = array_layout ? 2 * j : j;
    if (!OgawaArchive::is_data(samples, size_t(child))) return false;
    Block b;
    if (!a.read_data(samples[size_t(child)], b)) return false;
    if (b.size < key_bytes) return b.size == 0;
    const size_t size = pod_size(h.pod);
    if (size == 0) return false;
    const std::span<const uint8_t> payload = a.bytes_of(b).subspan(key_bytes);
    // The element count is what the payload holds, so the allocation is
    // bounded by the block's own bytes.
    const size_t n = payload.size() / size;
    try {
        out.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t e = 0; e < n; ++e) out[e] = convert<T>(payload.data() + e * size, h.pod);
    return true;
}

}  // namespace

const PropertyHeader* CompoundProperty::find(std::string_view name, size_t* index) const {
    for (size_t i = 0; i < headers.size(); ++i)
        if (headers[i].name == name) {
            if (index) *index = i;
            return &headers[i];
        }
    return nullptr;
}

bool check_header(std::span<const uint8_t> bytes, uint64_t& root, std::string& error) {
    if (bytes.size() < 16 || std::memcmp(bytes.data(), "Ogawa", 5) != 0) {
        error = "abc: file does not begin with an Ogawa header";
        return false;
    }
    if (bytes[5] != 0xFF) {
        error = "abc: the writer never closed this archive, so its index was never written";
        return false;
    }
    const unsigned version = unsigned(bytes[6]) << 8 | bytes[7];
    if (version > 1) {
        error = "abc: container version " + std::to_string(version) + " is newer than this reader";
        return false;
    }
    root = le64(bytes.data() + 8);
    return true;
}

bool OgawaArchive::read_group(uint64_t p, std::vector<uint64_t>& children) const {
    children.clear();
    if (p == 0) return true;
    const uint64_t s = bytes_.size();
    if (s < 8 || p > s - 8) return false;
    const uint64_t n = le64(bytes_.data() + p);
    if (n == 0 || n > max_group_children || n > s / 8) return true;
    if (n * 8 > s || p + 8 > s - n * 8) return false;
    children.resize(size_t(n));
    std::memcpy(children.data(), bytes_.data() + p + 8, size_t(n * 8));
    return true;
}

bool OgawaArchive::read_data(uint64_t reference, Block& block) const {
    const uint64_t p = reference & ~data_bit;
    block = {};
    if (p == 0) return true;
    const uint64_t s = bytes_.size();
    if (s < 8 || p > s - 8) return false;
    const uint64_t l = le64(bytes_.data() + p);
    if (l > s || p + 8 > s - l) return false;
    block = {p + 8, l};
    return true;
}

bool OgawaArchive::read_metadata_table(const Block& block, std::vector<std::string>& table) const {
    table.assign(1, std::string());
    if (block.size > max_metadata_block) return false;
    const auto b = bytes_of(block);
    Cursor c{b.data(), b.data() + b.size()};
    while (c.p < c.end) {
        if (table.size() >= max_metadata_entries) return false;
        uint8_t n = 0;
        c.read(n);
        std::string entry;
        if (!c.text(n, entry)) return false;
        table.push_back(std::move(entry));
    }
    return true;
}

bool OgawaArchive::read_time_samplings(const Block& block, std::vector<TimeSampling>& out) const {
    out.clear();
    const auto b = bytes_of(block);
    Cursor c{b.data(), b.data() + b.size()};
    while (c.p < c.end) {
        if (out.size() >= max_time_samplings) return false;
        uint32_t unused = 0, k = 0;
        TimeSampling ts;
        if (!c.read(unused) || !c.read(ts.time_per_cycle) || !c.read(k)) return false;
        if (k < 1 || k > max_stored_times || size_t(c.end - c.p) / 8 < k) return false;
        ts.times.resize(k);
        std::memcpy(ts.times.data(), c.p, size_t(k) * 8);
        c.p += size_t(k) * 8;
        out.push_back(std::move(ts));
    }
    return true;
}

bool OgawaArchive::read_object_headers(const Block& block, const std::vector<std::string>& table,
                                       std::vector<ObjectHeader>& out) const {
    out.clear();
    if (block.size <= 32) return true;
    const auto b = bytes_of(block);
    Cursor c{b.data(), b.data() + b.size() - 32};
    while (c.p < c.end) {
        if (out.size() >= max_object_headers) return false;
        uint32_t n = 0;
        ObjectHeader h;
        if (!c.read(n) || n < 1 || n > max_name || size_t(c.end - c.p) < size_t(n) + 1) return false;
        c.text(n, h.name);
        uint8_t m = 0;
        c.read(m);
        if (m == 255) {
            uint32_t len = 0;
            if (!c.read(len) || !c.text(len, h.metadata)) return false;
        } else {
            if (m >= table.size()) return false;
            h.metadata = table[m];
        }
        out.push_back(std::move(h));
    }
    return true;
}

bool OgawaArchive::read_property_headers(const Block& block, const std::vector<std::string>& table,
                                         std::vector<PropertyHeader>& out) const {
    out.clear();
    const auto b = bytes_of(block);
    Cursor c{b.data(), b.data() + b.size()};
    while (c.p < c.end) {
        if (out.size() >= max_property_headers) return false;
        uint32_t info = 0;
        if (!c.read(info)) return false;
        PropertyHeader h;
        const unsigned kind = info & 3, hint = (info >> 2) & 3;
        h.kind = kind == 0 ? PropertyKind::Compound : kind == 1 ? PropertyKind::Scalar : PropertyKind::Array;
        if (kind != 0) {
            h.pod = uint8_t((info >> 4) & 15);
            if (h.pod > 13) return false;
            h.extent = uint8_t((info >> 12) & 255);
            if (!c.by_hint(hint, h.sample_count) || h.sample_count > max_samples) return false;
            if (info & (1u << 9)) {
                if (!c.by_hint(hint, h.first_changed) || !c.by_hint(hint, h.last_changed)) return false;
            } else if (!(info & (1u << 11))) {
                h.first_changed = 1;
                h.last_changed = h.sample_count ? h.sample_count - 1 : 0;
            }
            if ((info & (1u << 8)) && !c.by_hint(hint, h.time_sampling)) return false;
        }
        uint32_t n = 0;
        if (!c.by_hint(hint, n) || n < 1 || n > max_name || !c.text(n, h.name)) return false;
        const unsigned m = (info >> 20) & 255;
        if (m == 255) {
            uint32_t len = 0;
            if (!c.by_hint(hint, len) || !c.text(len, h.metadata)) return false;
        } else {
            if (m >= table.size()) return false;
            h.metadata = table[m];
        }
        out.push_back(std::move(h));
    }
    return true;
}

bool OgawaArchive::read_compound(uint64_t p, const std::vector<std::string>& table, CompoundProperty& out) const {
    out = {};
    if (!read_group(p, out.children)) return false;
    if (out.children.empty() || !is_data(out.children, out.children.size() - 1)) return true;
    Block b;
    return read_data(out.children.back(), b) && read_property_headers(b, table, out.headers);
}

uint32_t stored_sample_index(const PropertyHeader& h, uint32_t i) {
    const uint32_t n = h.sample_count;
    const uint32_t at = std::min(n == 0 ? 0 : n - 1, i);
    if (at < h.first_changed || (h.first_changed == 0 && h.last_changed == 0)) return 0;
    return (at < h.last_changed ? at + 1 : h.last_changed + 1) - h.first_changed;
}

bool read_array_sample(const OgawaArchive& a, const CompoundProperty& c, size_t k, const PropertyHeader& h,
                       uint32_t i, std::vector<float>& out) {
    return read_sample(a, c, k, h, i, true, out);
}
bool read_array_sample(const OgawaArchive& a, const CompoundProperty& c, size_t k, const PropertyHeader& h,
                       uint32_t i, std::vector<int32_t>& out) {
    return read_sample(a, c, k, h, i, true, out);
}
bool read_array_sample(const OgawaArchive& a, const CompoundProperty& c, size_t k, const PropertyHeader& h,
                       uint32_t i, std::vector<uint32_t>& out) {
    return read_sample(a, c, k, h, i, true, out);
}
bool read_scalar_sample(const OgawaArchive& a, const CompoundProperty& c, size_t k, const PropertyHeader& h,
                        uint32_t i, std::vector<uint8_t>& out) {
    return read_sample(a, c, k, h, i, false, out);
}
bool read_vals_sample(const OgawaArchive& a, const CompoundProperty& c, size_t k, const PropertyHeader& h,
                      uint32_t i, std::vector<double>& out) {
    return read_sample(a, c, k, h, i, h.kind == PropertyKind::Array, out);
}

std::string_view metadata_value(std::string_view metadata, std::string_view key) {
    while (true) {
        const size_t cut = metadata.find(';');
        const std::string_view piece = metadata.substr(0, cut);
        const size_t eq = piece.find('=');
        if (eq != std::string_view::npos && piece.substr(0, eq) == key) return piece.substr(eq + 1);
        if (cut == std::string_view::npos) return {};
        metadata.remove_prefix(cut + 1);
    }
}

GeoScope geo_scope(std::string_view metadata) {
    const std::string_view v = metadata_value(metadata, "geoScope");
    if (v == "fvr") return GeoScope::FaceVarying;
    if (v == "vtx" || v == "var") return GeoScope::Vertex;
    return GeoScope::Other;
}

double sample_time(const TimeSampling& ts, uint64_t i) {
    const size_t k = ts.times.size();
    if (k == 0) return 0;
    if (ts.time_per_cycle >= acyclic_time_per_cycle) return ts.times[std::min<uint64_t>(k - 1, i)];
    return ts.times[size_t(i % k)] + double(i / k) * ts.time_per_cycle;
}

}  // namespace tarnwick::abc
