// `tarnwick_view --mcp`: the MCP server on standard input and output, one
// control route for as long as it runs. Windows-only.
#pragma once

#include "control/route_options.h"

namespace tarnwick::app {

// Returns 0 when standard input ends; 1 when there is no standard input or
// output, a reply cannot be written, or the endpoint name is not one.
int run_mcp(const RouteOptions& options);

}  // namespace tarnwick::app
