// The program's command line: the switches read into one record, the size
// text, the usage text and the order in which the modes are decided. Parsing
// never fails; what it could not take is kept as the unrecognised option.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::app {

// The switches that choose the mode outright; a later one replaces an
// earlier one.
enum class ModeSwitch {
    none,
    register_types,
    unregister_types,
    agent,
    register_agent,
    unregister_agent,
    stop_agent,
    agent_task_status,
    agent_if_wanted,
};

struct CommandLine {
    ModeSwitch mode = ModeSwitch::none;
    bool help = false;
    bool serve = false;
    bool mcp = false;
    bool call = false;  // "--call" was seen; `call_args` holds everything after it
    bool watch = false;
    bool hidden = false;
    std::vector<std::wstring> call_args;
    std::wstring size_text;  // as typed; empty when not given
    bool size_given = false;
    std::wstring serve_name;
    std::wstring journal;
    uint32_t parent = 0;  // 0: no parent to watch
    std::wstring metrics_scenario;
    bool metrics_given = false;
    std::wstring metrics_out;
    std::wstring unrecognised;  // the first option not recognised, as typed
    std::wstring file;          // the first argument that is not an option
};

// `args` are the arguments after the program name, in order.
CommandLine parse_command_line(const std::vector<std::wstring>& args);

// "WxH" with both sides 1..16384 (a lower-case x only). False otherwise.
bool parse_size(const std::wstring& text, int32_t& width, int32_t& height);

// What WinMain does with a parsed command line, in the order it decides.
enum class Decision {
    help,          // the usage text, exit 0
    unrecognised,  // "Unknown option ..." and the usage text, exit 2
    call,
    mcp,
    bad_size,      // serve with a size text parse_size refuses, exit 2
    watch,
    metrics_run,
    mode_switch,
    viewer,  // the frame window, serving too when serve is set
};
Decision decide(const CommandLine& line);

// The usage text, every line ending in a line feed.
const std::wstring& usage_text();
// "Unknown option " + option + two line feeds + the usage text.
std::wstring unknown_option_text(const std::wstring& option);
// "--size takes WxH, such as 1280x720" + two line feeds + the usage text.
std::wstring bad_size_text();

}  // namespace tarnwick::app
