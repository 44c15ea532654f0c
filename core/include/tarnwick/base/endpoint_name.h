// The rule for control endpoint names. An endpoint name becomes part of a
// pipe name and an argument on another program's command line, so only a
// short run of plain characters passes.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarnwick {

// The longest endpoint name, in bytes.
inline constexpr size_t kEndpointNameBytes = 48;

// True when `name` is empty (the default endpoint) or 1 to 48 of the bytes
// A-Z, a-z, 0-9, '.', '_' and '-'.
bool is_endpoint_name(std::string_view name);

}  // namespace tarnwick
