/*
 * Serves the protocol on the process's standard handles. Blocks read from input go to LineFramer,
 * whole lines to McpServer, tool calls to the ControlRoute, and replies to output. The loop
 * handles lines in turn, each answered before the next is looked at. A failed write travels back
 * through feed as false and ends the loop with 1.
 */
#include "run_mcp.h"

#include <windows.h>

#include "control/control_route.h"
#include "mcp_server.h"
#include "tarnwick/base/log.h"

namespace tarnwick::app {

namespace {

bool write_line(HANDLE out, std::string reply) {
    reply.push_back('\n');
    DWORD written = 0;
    // A short write counts as a failure, since half a reply would break the line framing.
    return WriteFile(out, reply.data(), DWORD(reply.size()), &written, nullptr) && written == reply.size();
}

}  // namespace

int run_mcp(const RouteOptions& options) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE || out == nullptr || out == INVALID_HANDLE_VALUE) {
        TW_WARN("mcp: no stdin or stdout to speak on");
        return 1;
    }
    if (!is_endpoint_name(options.endpoint_name)) {
        TW_WARN("mcp: the endpoint name is not 1 to 48 of A-Z a-z 0-9 . _ -; not serving");
        return 1;
    }
    TW_INFO("mcp: speaking JSON-RPC on stdio");
    RouteOptions route_options = options;
    route_options.revision_memory = true;
    ControlRoute route(std::move(route_options));
    // The lambda holds the route by reference, so the route must outlive the server.
    McpServer server([&route](const ToolCall& call) { return route.call(call); });
    LineFramer framer;
    const auto reply = [&](std::string_view line) {
        const std::string text = server.handle_line(line);
        return text.empty() || write_line(out, text);
    };
    const auto too_long = [&] {
        TW_WARN("mcp: a request line passed {} bytes; skipping to its end", MCP_LINE_LIMIT);
        return write_line(out, McpServer::line_too_long_reply());
    };
    static char block[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, block, sizeof block, &got, nullptr) || got == 0) {
            TW_INFO("mcp: stdin closed");
            return 0;
        }
        if (!framer.feed(std::string_view(block, got), reply, too_long)) return 1;
    }
}

}  // namespace tarnwick::app
