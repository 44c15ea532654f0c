// Typed access to USD values, prim and property lookups, and the path rules
// the readers and the importer share.
#include "tarnwick/import/usd/usd_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarnwick/base/model_refs.h"

namespace tarnwick::usd {
namespace {

// The open bounds let in fractions that still truncate into range, so 2147483647.9 gives
// 2147483647. The test is negated so that NaN, which fails both comparisons, takes the INT32_MIN
// branch as well; casting NaN or an out-of-range double would be undefined behaviour.
int32_t truncate_int(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

// Leaves out untouched when it returns false. Bool is read from number rather than flag, so
// whoever builds a Bool value must set both. An array counts as a scalar only when it holds
// exactly one element.
bool Value::as_double(double& out) const {
    switch (kind) {
        case ValueKind::Bool:
        case ValueKind::Int:
        case ValueKind::Double:
            out = number;
            return true;
        case ValueKind::FloatArray:
            if (data && data->floats.size() == 1) return out = data->floats[0], true;
            return false;
        case ValueKind::IntArray:
            if (data && data->ints.size() == 1) return out = data->ints[0], true;
            return false;
        default:
            return false;
    }
}

// The view points into the storage held by data, so it must not outlive that storage or a change
// to the text. An empty result can mean a missing value, another kind or a string that really is
// empty.
std::string_view Value::as_string() const {
    if (!data) return {};
    if (kind == ValueKind::String) return data->text;
    if (kind == ValueKind::StringArray && data->strings.size() == 1) return data->strings[0];
    return {};
}

std::vector<std::string> Value::as_string_array() const {
    if (!data) return {};
    if (kind == ValueKind::StringArray) return data->strings;
    if (kind == ValueKind::String) return {data->text};
    return {};
}

// A scalar is not promoted to a one-element array here. Integers above 2^24 in magnitude may be
// rounded by the conversion to float.
std::vector<float> Value::as_float_array() const {
    if (!data) return {};
    if (kind == ValueKind::FloatArray) return data->floats;
    if (kind == ValueKind::IntArray) return {data->ints.begin(), data->ints.end()};
    return {};
}

std::vector<int32_t> Value::as_int_array() const {
    if (!data) return {};
    if (kind == ValueKind::IntArray) return data->ints;
    if (kind == ValueKind::FloatArray) {
        std::vector<int32_t> out(data->floats.size());
        for (size_t i = 0; i < out.size(); ++i) out[i] = truncate_int(data->floats[i]);
        return out;
    }
    return {};
}

// A single Float2 is stored as the one element of float2s, so it comes back as an array of one. A
// flat float array is taken as pairs, and an odd count gives an empty result rather than dropping
// the last number.
std::vector<Vec2> Value::as_float2_array() const {
    if (!data) return {};
    if (kind == ValueKind::Float2Array || kind == ValueKind::Float2) return data->float2s;
    if (kind == ValueKind::FloatArray && data->floats.size() % 2 == 0) {
        std::vector<Vec2> out(data->floats.size() / 2);
        for (size_t i = 0; i < out.size(); ++i) out[i] = {data->floats[2 * i], data->floats[2 * i + 1]};
        return out;
    }
    return {};
}

// A single Float3 is not accepted here; as_float3 handles that kind before it calls this method.
// Float4 elements lose their w.
std::vector<Vec3> Value::as_float3_array() const {
    if (!data) return {};
    if (kind == ValueKind::Float3Array) return data->float3s;
    if (kind == ValueKind::FloatArray && data->floats.size() % 3 == 0) {
        std::vector<Vec3> out(data->floats.size() / 3);
        const float* f = data->floats.data();
        for (size_t i = 0; i < out.size(); ++i) out[i] = {f[3 * i], f[3 * i + 1], f[3 * i + 2]};
        return out;
    }
    if (kind == ValueKind::Float4Array) {
        std::vector<Vec3> out(data->float4s.size());
        for (size_t i = 0; i < out.size(); ++i) out[i] = {data->float4s[i].x, data->float4s[i].y, data->float4s[i].z};
        return out;
    }
    return {};
}

// The order of attempts matters. Floats {1, 2, 3} regroup into one vector and are returned as
// such, while the single float {0.5} cannot be grouped by three, falls through to as_double and
// spreads to {0.5, 0.5, 0.5}.
bool Value::as_float3(Vec3& out) const {
    if (kind == ValueKind::Float3) {
        if (!data || data->float3s.empty()) return false;
        return out = data->float3s[0], true;
    }
    if (kind == ValueKind::Float4) {
        if (!data || data->float4s.empty()) return false;
        const Vec4& v = data->float4s[0];
        return out = {v.x, v.y, v.z}, true;
    }
    if (std::vector<Vec3> a = as_float3_array(); a.size() == 1) return out = a[0], true;
    if (double d = 0; as_double(d)) {
        const float f = static_cast<float>(d);
        return out = {f, f, f}, true;
    }
    return false;
}

bool Value::as_matrix4(Mat4& out) const {
    if (!data) return false;
    if (kind == ValueKind::Matrix4) {
        if (data->matrices.empty()) return false;
        return out = data->matrices[0], true;
    }
    if (kind == ValueKind::Matrix4Array && data->matrices.size() == 1) return out = data->matrices[0], true;
    return false;
}

// Needs times in ascending order, because lower_bound searches by halves. Times outside the range
// clamp to the first or last sample, and a tie goes to the earlier one: with {0, 10}, time 5 gives
// index 0 and time 6 gives index 1. Empty input also gives 0, so callers must check for that
// before indexing.
size_t nearest_sample_index(const std::vector<double>& times, double time) {
    if (times.empty()) return 0;
    const size_t p = size_t(std::lower_bound(times.begin(), times.end(), time) - times.begin());
    if (p == 0) return 0;
    if (p >= times.size()) return times.size() - 1;
    return times[p] - time >= time - times[p - 1] ? p - 1 : p;
}

// A value without samples is its own answer at every time. The result is a reference to this
// value, to one inside its storage or to the static empty one, so it must not be kept longer than
// this value's storage.
const Value& Value::sample_at(double time) const {
    static const Value none;
    if (kind != ValueKind::TimeSamples) return *this;
    if (!data || data->sample_values.empty()) return none;
    if (data->sample_times.size() != data->sample_values.size()) return data->sample_values[0];
    return data->sample_values[nearest_sample_index(data->sample_times, time)];
}

// Allocates only when there is no storage yet. Existing storage is returned as it is, even if
// another Value holds the same pointer, and writes would then show in both.
ValueData* Value::ensure_data() {
    if (!data) data = std::make_shared<ValueData>();
    return data.get();
}

std::string_view PropertySpec::interpolation() const {
    auto it = metadata.find(std::string_view("interpolation"));
    return it == metadata.end() ? std::string_view() : it->second.as_string();
}

// Searches direct children only, and the first match wins when names repeat. Adding children later
// can invalidate the pointer.
const PrimSpec* PrimSpec::find_child(std::string_view n) const {
    for (const PrimSpec& c : children)
        if (c.name == n) return &c;
    return nullptr;
}

PrimSpec* PrimSpec::find_child(std::string_view n) {
    return const_cast<PrimSpec*>(static_cast<const PrimSpec*>(this)->find_child(n));
}

const PropertySpec* PrimSpec::find_property(std::string_view n) const {
    for (const PropertySpec& p : properties)
        if (p.name == n) return &p;
    return nullptr;
}

PropertySpec* PrimSpec::find_property(std::string_view n) {
    return const_cast<PropertySpec*>(static_cast<const PrimSpec*>(this)->find_property(n));
}

// Finds or creates, so repeated declarations of one name gather in one entry. Creating another
// property can invalidate the returned reference.
PropertySpec& PrimSpec::property(std::string_view n) {
    if (PropertySpec* p = find_property(n)) return *p;
    properties.emplace_back().name = std::string(n);
    return properties.back();
}

// "/A/B.size" splits into "/A/B" and "size". Since path is read again after prim is assigned, it
// must not be a view into either output string.
void split_property_path(std::string_view path, std::string& prim, std::string& property) {
    const size_t dot = path.find('.');
    const size_t slash = path.find('/');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || slash < dot)) {
        prim.assign(path.substr(0, dot));
        property.assign(path.substr(dot + 1));
    } else {
        prim.assign(path);
        property.clear();
    }
}

// An empty result means the path was refused. With layer "scenes/main.usda", the asset
// "./tex/a.png" becomes "scenes/tex/a.png".
std::string resolve_package_path(std::string_view asset_path, std::string_view layer_path) {
    if (asset_path.empty()) return {};
    if (asset_path.find_first_of("#?") != std::string_view::npos) return {};
    std::string decoded;
    if (!percent_decode(asset_path, decoded) || decoded.empty()) return {};
    std::replace(decoded.begin(), decoded.end(), '\\', '/');
    // These tests come after decoding and the slash replacement, so a separator or colon written
    // in percent form is caught too.
    if (decoded.front() == '/' || decoded.find(':') != std::string::npos) return {};
    const size_t cut = layer_path.rfind('/');
    std::string out = cut == std::string_view::npos ? std::string() : std::string(layer_path.substr(0, cut + 1));
    size_t start = 0;
    while (start <= decoded.size()) {
        size_t end = decoded.find('/', start);
        if (end == std::string::npos) end = decoded.size();
        const std::string_view part(decoded.data() + start, end - start);
        // A parent step is refused outright, not resolved, so even "a/../b" gives an empty result.
        if (part == "..") return {};
        if (!part.empty() && part != ".") {
            out.append(part);
            out.push_back('/');
        }
        start = end + 1;
    }
    if (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

// The size test must come first, since memcmp reads eight bytes.
bool is_crate_file(const uint8_t* bytes, size_t size) {
    return size >= 8 && std::memcmp(bytes, "PXR-USDC", 8) == 0;
}

}  // namespace tarnwick::usd
