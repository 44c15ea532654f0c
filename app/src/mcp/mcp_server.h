// The MCP server's protocol side: JSON-RPC 2.0, one JSON object per line,
// offering seven tools that each become one control request. It holds no
// scene state; every tool call goes to the `ToolRunner` it was given (the
// control route, or a test's stand-in) and every answer becomes one tool
// result. Portable: the stdio loop and the route live in run_mcp.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "../control/tool_call.h"
#include "tarnwick/base/json.h"

namespace tarnwick::app {

// The longest request line: a 1 MiB request body grows to at most 6 MiB
// when every byte is JSON-escaped, so 8 MiB holds any request worth reading.
inline constexpr size_t MCP_LINE_LIMIT = 8u << 20;

using ToolRunner = std::function<RouteResult(const ToolCall&)>;

// A tool call's result: the JSON text of its content array and its error flag.
struct ToolContent {
    std::string content;
    bool is_error = false;
};

// The ToolCall that a tools/call of `name` with `arguments` (an object, or
// anything else for no arguments) builds.
ToolCall tool_call_from_arguments(std::string_view name, const JsonValue& arguments);
// The content of a route's result: a text item, or for a picture the summary
// and the picture as a base64 image item.
ToolContent tool_content(const RouteResult& result);
// The tool list: a JSON array of the seven tools with their input schemas.
const std::string& mcp_tool_list();

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string repaired_utf8(std::string_view text);

class McpServer {
public:
    explicit McpServer(ToolRunner runner) : runner_(std::move(runner)) {}
    // The reply line for one request line (without its newline); empty when
    // the line gets no reply.
    std::string handle_line(std::string_view line);
    // The reply to a line that passed MCP_LINE_LIMIT: error -32700 with a
    // null id.
    static std::string line_too_long_reply();

private:
    ToolRunner runner_;
};

// Splits a byte stream into lines. A line longer than the limit is dropped
// up to its newline: `too_long` is called once for it, when the limit is
// passed, so a peer that never sends a newline holds at most `limit` bytes
// here. Each handler returns false to stop feeding (feed then returns false).
class LineFramer {
public:
    explicit LineFramer(size_t limit = MCP_LINE_LIMIT) : limit_(limit) {}
    bool feed(std::string_view bytes, const std::function<bool(std::string_view line)>& line,
              const std::function<bool()>& too_long);
    size_t pending_bytes() const { return pending_.size(); }

private:
    size_t limit_;
    std::string pending_;
    bool skipping_ = false;
};

}  // namespace tarnwick::app
