// The Ogawa container of Alembic files: the 16-byte header, groups (lists of
// child references) and data blocks, and the Alembic records kept in them
// (the indexed metadata table, time samplings, object and property headers,
// compound properties), then the samples of a property converted to the
// number type a caller wants. Everything reads the caller's bytes in place
// and is bounded by their length; failures carry no text except the header's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::abc {

constexpr uint64_t data_bit = 1ull << 63;

struct ObjectHeader {
    std::string name;
    std::string metadata;
};

enum class PropertyKind : uint8_t { Compound = 0, Scalar = 1, Array = 2 };

struct PropertyHeader {
    PropertyKind kind = PropertyKind::Compound;
    uint8_t pod = 0;
    uint8_t extent = 0;
    uint32_t sample_count = 0;
    uint32_t first_changed = 0;
    uint32_t last_changed = 0;
    uint32_t time_sampling = 0;
    std::string name;
    std::string metadata;
};

struct CompoundProperty {
    std::vector<uint64_t> children;
    std::vector<PropertyHeader> headers;

    // The header of that exact name, or null; `index` gets its position.
    const PropertyHeader* find(std::string_view name, size_t* index = nullptr) const;
};

struct TimeSampling {
    double time_per_cycle = 0;
    std::vector<double> times;
};

struct Block {
    uint64_t offset = 0, size = 0;
};

// The root group's position, or false with a text beginning "abc: ".
bool check_header(std::span<const uint8_t> bytes, uint64_t& root, std::string& error);

class OgawaArchive {
public:
    explicit OgawaArchive(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool read_group(uint64_t position, std::vector<uint64_t>& children) const;
    bool read_data(uint64_t reference, Block& block) const;
    static bool is_data(const std::vector<uint64_t>& children, size_t i) {
        return i < children.size() && (children[i] & data_bit);
    }
    static bool is_group(const std::vector<uint64_t>& children, size_t i) {
        return i < children.size() && !(children[i] & data_bit);
    }
    std::span<const uint8_t> bytes_of(const Block& b) const { return bytes_.subspan(size_t(b.offset), size_t(b.size)); }

    bool read_metadata_table(const Block& block, std::vector<std::string>& table) const;
    bool read_time_samplings(const Block& block, std::vector<TimeSampling>& out) const;
    bool read_object_headers(const Block& block, const std::vector<std::string>& table,
                             std::vector<ObjectHeader>& out) const;
    bool read_property_headers(const Block& block, const std::vector<std::string>& table,
                               std::vector<PropertyHeader>& out) const;
    bool read_compound(uint64_t position, const std::vector<std::string>& table, CompoundProperty& out) const;

private:
    std::span<const uint8_t> bytes_;
};

// Samples of property k of a compound.
uint32_t stored_sample_index(const PropertyHeader& h, uint32_t i);
bool read_array_sample(const OgawaArchive& a, const CompoundProperty& c, size_t k, const PropertyHeader& h,
                       uint32_t i, std::vector<float>& out);
bool read_array_sample(const OgawaArchive& a, const CompoundProperty& c, size_t k, const PropertyHeader& h,
                       uint32_t i, std::vector<int32_t>& out);
bool read_array_sample(const OgawaArchive& a, const CompoundProperty& c, size_t k, const PropertyHeader& h,
                       uint32_t i, std::vector<uint32_t>& out);
bool read_scalar_sample(const OgawaArchive& a, const CompoundProperty& c, size_t k, const PropertyHeader& h,
                        uint32_t i, std::vector<uint8_t>& out);
// Array layout for array properties, scalar layout otherwise.
bool read_vals_sample(const OgawaArchive& a, const CompoundProperty& c, size_t k, const PropertyHeader& h,
                      uint32_t i, std::vector<double>& out);

std::string_view metadata_value(std::string_view metadata, std::string_view key);
enum class GeoScope : uint8_t { Other = 0, Vertex = 1, FaceVarying = 2 };
GeoScope geo_scope(std::string_view metadata);
double sample_time(const TimeSampling& ts, uint64_t i);

}  // namespace tarnwick::abc
