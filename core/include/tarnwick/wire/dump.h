// The layout dump: a valid request as an ordered list of field paths and value
// texts ("header.width" -> "512", "material[0].ior" -> "1.5", ...), written as
// a small JSON object. A change of the format shows as a change of the text.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace tarnwick::wire {

// Ordered by byte-wise comparison of the keys.
using LayoutDump = std::map<std::string, std::string>;

// Empty when validate_request does not accept the request.
LayoutDump dump_request(const void* bytes, std::size_t length);

// "{\n", then `  "key": "value"` lines joined by ",\n", then "\n}\n" ("{\n}\n"
// for an empty map). Nothing is escaped: keys and values never hold quotes or
// backslashes.
std::string dump_to_json(const LayoutDump& dump);

}  // namespace tarnwick::wire
