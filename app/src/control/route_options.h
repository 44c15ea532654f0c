// What the stand-alone program hands its control front ends (the one-shot
// call client and the MCP server): which serving viewer to reach, and how to
// start one when none answers.
#pragma once

#include <string>
#include <string_view>

#include "tarnwick/base/endpoint_name.h"

namespace tarnwick::app {

struct RouteOptions {
    // The --serve-name value (UTF-8); empty names the session's default
    // endpoint.
    std::string endpoint_name;
    // A viewer the route starts is started with --hidden too.
    bool hidden = false;
    // The route may start a serving viewer when none answers.
    bool may_start = false;
    // The program started as the serving viewer; empty: this program.
    std::wstring program_path;
    // Remember each get's revision (the MCP server turns it on).
    bool revision_memory = false;
};

// The longest endpoint name, in bytes.
inline constexpr size_t ENDPOINT_NAME_BYTES = tarnwick::kEndpointNameBytes;

// True when `name` may name an endpoint: empty (the default one), or 1 to 48
// of the bytes A-Z, a-z, 0-9, '.', '_' and '-'. An endpoint name becomes part
// of a pipe name and an argument of a started viewer, so nothing else passes.
bool is_endpoint_name(std::string_view name);

}  // namespace tarnwick::app
