// Spans of raw JSON text inside a glTF file: the members of an object and
// the items of an array as they stand in the text, so that extension objects
// the reader does not interpret keep the file's own text. The text has
// already been accepted by the JSON reader; the scanner still stops safely
// on text that is not JSON.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tarnwick::gltf_raw {

struct Member {
    std::string_view key;    // between the quotes, escapes not decoded
    std::string_view value;  // the whole value text
};

// The end (one past) of the value that starts at `pos` (white space before
// it skipped); npos when the text ends first.
size_t skip_value(std::string_view text, size_t pos);

// The members of the object `text` (leading white space allowed); false
// when it is not an object.
bool members(std::string_view text, std::vector<Member>& out);

// The items of the array `text`; false when it is not an array.
bool items(std::string_view text, std::vector<std::string_view>& out);

// The value of the first member whose raw key is `key`; empty when absent.
std::string_view member(std::string_view object_text, std::string_view key);

}  // namespace tarnwick::gltf_raw
