// The scanner over one object's raw JSON text (an extension or "extras" as
// the file spelt it), read with the JSON reader and answered from the
// source spans of its members.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "tarnwick/base/json.h"
#include "tarnwick/import/gltf/gltf_reader.h"

namespace tarnwick {

std::string_view find_json_scalar(std::string_view text, std::string_view key) {
    const std::optional<JsonValue> object = parse_json(text);
    if (!object || object->kind != JsonKind::Object) return {};
    for (const JsonMember& m : object->members) {
        if (m.key != key || m.value.kind == JsonKind::Array || m.value.kind == JsonKind::Object) continue;
        const std::string_view spelt = json_source(m.value, text);
        // A string's contents without its quotes, escapes kept.
        if (m.value.kind == JsonKind::String) return spelt.substr(1, spelt.size() - 2);
        return spelt;
    }
    return {};
}

float json_float(std::string_view text, std::string_view key, float fallback) {
    const std::string_view found = find_json_scalar(text, key);
    if (found.empty()) return fallback;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(found.data(), found.data() + found.size(), value);
    if (ec != std::errc() || ptr != found.data() + found.size()) return fallback;
    if (!(std::fabs(value) <= double(std::numeric_limits<float>::max()))) return fallback;
    return float(value);
}

}  // namespace tarnwick
