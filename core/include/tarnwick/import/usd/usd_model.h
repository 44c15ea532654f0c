// USD layers in memory as they were written: a tree of prim specs with their
// properties, values, composition arcs and variant sets, and the layer's own
// metadata. The text reader fills it; the importer composes nothing here, it
// reads the arcs and decides what to follow.
//
// Quaternions are stored in `float4s` with the real part last (x, y, z, w),
// whatever order the file wrote them in: the text reader turns a "quat"-typed
// value (written real part first) around as it reads it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnwick/base/vec.h"

namespace tarnwick::usd {

enum class ValueKind : uint8_t {
    None = 0,
    Bool = 1,
    Int = 2,
    Double = 3,
    String = 4,
    IntArray = 5,
    FloatArray = 6,
    Float2Array = 7,
    Float3Array = 8,
    Float4Array = 9,
    Matrix4Array = 10,
    Matrix4 = 11,
    Float2 = 12,
    Float3 = 13,
    Float4 = 14,
    StringArray = 15,
    Dictionary = 16,
    TimeSamples = 17,
};

struct ValueData;

// One value. Copies share the payload, which is never changed once its reader
// has finished it.
struct Value {
    ValueKind kind = ValueKind::None;
    bool flag = false;
    double number = 0;
    std::shared_ptr<ValueData> data;

    bool as_double(double& out) const;
    std::string_view as_string() const;
    std::vector<std::string> as_string_array() const;
    std::vector<float> as_float_array() const;
    std::vector<int32_t> as_int_array() const;
    std::vector<Vec2> as_float2_array() const;
    std::vector<Vec3> as_float3_array() const;
    bool as_float3(Vec3& out) const;
    bool as_matrix4(Mat4& out) const;
    // The sample nearest `time` of a TimeSamples value (held, never
    // interpolated); any other value is itself.
    const Value& sample_at(double time) const;
    ValueData* ensure_data();
};

struct ValueData {
    std::string text;
    std::vector<std::string> strings;
    std::vector<int32_t> ints;
    std::vector<int64_t> int64s;
    std::vector<float> floats;
    std::vector<double> doubles;
    std::vector<Vec2> float2s;
    std::vector<Vec3> float3s;
    std::vector<Vec4> float4s;
    // Element i is the i-th number of the matrix as written, the first row first.
    std::vector<Mat4> matrices;
    std::vector<double> sample_times;
    std::vector<Value> sample_values;
    std::vector<std::pair<std::string, Value>> entries;
};

// The index of the sample nearest `time` in ascending times; halfway takes
// the earlier one, 0 without times.
size_t nearest_sample_index(const std::vector<double>& times, double time);

struct PropertySpec {
    std::string name;       // without a "connect" or "timeSamples" suffix
    std::string type_name;  // as written, "[]" appended for arrays; empty for relationships
    bool is_relationship = false;
    Value value;
    std::vector<std::string> targets;
    std::vector<std::string> connections;
    std::map<std::string, Value, std::less<>> metadata;

    std::string_view interpolation() const;
};

struct Reference {
    std::string asset_path;  // empty for an arc into the same layer
    std::string prim_path;   // empty: the layer's default prim
    Mat4 transform;
    bool flag = false;
};

struct PrimSpec;

struct VariantSet {
    std::string name;
    std::vector<PrimSpec> variants;
};

struct PrimSpec {
    std::string name;
    std::string type_name;
    std::string specifier = "def";
    std::string kind;
    bool active = true;
    bool instanceable = false;
    std::vector<PrimSpec> children;
    std::vector<PropertySpec> properties;
    std::vector<Reference> references;
    std::vector<Reference> payloads;
    std::vector<std::string> inherits;
    std::vector<std::string> specializes;
    std::vector<std::string> api_schemas;
    std::vector<VariantSet> variant_sets;
    std::map<std::string, std::string, std::less<>> variant_selections;

    const PrimSpec* find_child(std::string_view name) const;
    PrimSpec* find_child(std::string_view name);
    const PropertySpec* find_property(std::string_view name) const;
    PropertySpec* find_property(std::string_view name);
    // The property of that name, appended with defaults when there is none.
    PropertySpec& property(std::string_view name);
};

struct Layer {
    PrimSpec root;  // the pseudo-root: its children are the root prims
    std::string default_prim;
    std::string up_axis = "Y";
    double meters_per_unit = 1.0;
    double start_time_code = 0;
    double end_time_code = 0;
    double frames_per_second = 24;
    double time_codes_per_second = 24;
    bool has_time_range = false;
    std::vector<std::string> sub_layers;
};

// "/A/B.outputs:rgb" gives "/A/B" and "outputs:rgb"; a path without a '.'
// before its first '/' stays whole.
void split_property_path(std::string_view path, std::string& prim, std::string& property);

// The path inside a package of an asset that the layer at `layer_path` (inside
// the same package) names; empty when refused: fragments and queries,
// absolute and drive paths, ':' anywhere, NUL bytes and any "..".
std::string resolve_package_path(std::string_view asset_path, std::string_view layer_path);

// At least 8 bytes beginning "PXR-USDC".
bool is_crate_file(const uint8_t* bytes, size_t size);

// Fills a freshly made layer from text; returns "" or a one-line error
// beginning "usd: ".
std::string parse_usda_layer(const uint8_t* bytes, size_t size, Layer& layer);

// Fills a freshly made layer from a usdc crate; returns "" or a one-line
// error beginning "usd: ". Quaternions are stored real part last as above.
std::string read_crate_layer(std::span<const uint8_t> bytes, Layer& layer);

}  // namespace tarnwick::usd
