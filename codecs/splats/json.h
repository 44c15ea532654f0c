// A small JSON tree, enough of the format for the splat description files
// (SOG meta.json, the streamed archive's lod-meta.json).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::codecs {

struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    double number = 0;
    std::string text;
    std::vector<Json> items;              // array elements or object values
    std::vector<std::string> keys;        // object keys, one per value
};

// Parses one value from `text` (nesting up to 64 deep); false when it does
// not parse. Trailing bytes after the value are not looked at.
bool json_parse(std::string_view text, Json& out);

// The member `key` of an object; the null value for a non-object or a
// missing key.
const Json& json_member(const Json& object, std::string_view key);

// The first n elements of an array, all numbers; false otherwise.
bool json_floats(const Json& value, float* out, size_t n);

}  // namespace tarnwick::codecs
