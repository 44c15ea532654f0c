// The MCP server's input: any bytes on standard input, framed into lines and
// each answered, with the tool calls answered by a canned picture. Every
// reply must be one line of valid JSON.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mcp/mcp_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick::app;
    McpServer server([](const ToolCall& call) {
        RouteResult result;
        result.answered = call.tool != "status";
        result.error = "no tool is called " + call.tool;
        result.body_kind = call.png ? BODY_PNG : 1;
        result.body.assign(call.lines.begin(), call.lines.end());
        result.body.insert(result.body.end(), call.look_lines.begin(), call.look_lines.end());
        return result;
    });
    LineFramer framer(4096);
    const auto check = [](const std::string& reply) {
        if (reply.empty()) return true;
        if (reply.find('\n') != std::string::npos || !tarnwick::parse_json(reply)) std::abort();
        return true;
    };
    framer.feed(
        std::string_view(reinterpret_cast<const char*>(data), size),
        [&](std::string_view line) { return check(server.handle_line(line)); },
        [&] { return check(McpServer::line_too_long_reply()); });
    return 0;
}
