// The modes whose bodies live in other folders of the program (the control
// route and call client, the MCP server, the export agent, the activity
// window) and are not in this tree yet: their declarations as WinMain calls
// them, with bodies that log and fail, so that the dispatch is complete.
// Each goes when its real unit arrives.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::app {

// What WinMain hands the call client and the MCP server.
struct RouteOptions {
    std::string endpoint;       // UTF-8 of --serve-name; empty for the default endpoint
    bool hidden = false;        // --hidden: a viewer started for the route is not shown
    bool may_start = true;      // start a serving viewer when none answers
    std::wstring program_path;  // the viewer program to start; empty: this program
    bool revision_memory = false;
};

// --call VERB ARGS...: one control call; the process exit code.
int run_call(const std::vector<std::wstring>& call_args, const RouteOptions& options);
// --mcp: the MCP server on standard input and output; the process exit code.
int run_mcp(const RouteOptions& options);
// --agent: the export agent; the process exit code.
int run_agent();
// The activity window of the control pipe `pipe_name` (UTF-8), owned by
// `owner` (may be null); null when none was opened.
HWND open_activity_window(HWND owner, const std::string& pipe_name, bool shown);

}  // namespace tarnwick::app
