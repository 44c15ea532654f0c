// The pieces of the scene-root repair (repair_scene_roots, in
// gltf_passes.h) that work on JSON text alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// Byte range [begin, end) of a value inside a JSON text.
struct JsonTextRange {
    size_t begin = 0, end = 0;
};

// The range of the value of the first member of the text's top-level object
// whose raw key (escapes not decoded) equals `key`; nothing when the text is
// not one JSON object or no member has that key.
std::optional<JsonTextRange> find_top_level_member(std::string_view text, std::string_view key);

// The compact text of the top-level "scenes" value with each scene's "nodes"
// entries replaced by their root ancestors (the first parent in node order
// wins; repeats dropped; entries that are not node numbers copied as they
// are); nothing when the text does not parse, "nodes" or "scenes" is not an
// array, or no entry changes.
std::optional<std::string> rewrite_scene_roots(std::string_view text);

}  // namespace tarnwick
