// Starting the export agent from a viewer window whose host wants one and
// finds none listening: "tarnwick_view.exe --agent-if-wanted", run directly
// (never through the shell or the command processor) with the program's full
// path as the application name, its own folder as the current directory and
// no window.
#pragma once

#include <string>

namespace tarnwick::dopus {

// The stand-alone program sets this: a viewer there never starts programs.
void set_agent_start_blocked(bool blocked);
bool agent_start_blocked();

// What the start needs of its surroundings; the defaults are the installed
// host's can_start_programs, the agent channel's presence check,
// CreateProcessW and this module's file. An empty member keeps its default.
struct AgentStartSeam {
    bool (*host_wants_agent)() = nullptr;
    bool (*agent_running)() = nullptr;
    // Starts `program` (application name) with `command_line` in `folder`;
    // true when the process was made.
    bool (*start)(const std::wstring& program, const std::wstring& command_line, const std::wstring& folder) = nullptr;
    // The file of the module holding the viewer code.
    std::wstring (*module_path)() = nullptr;
};
void set_agent_start_seam(const AgentStartSeam& seam);

// The agent channel's presence check, through the seam's `agent_running`.
bool export_agent_running();

// Returns at once when starts are blocked or the shell test stub is on;
// otherwise, when the host wants an agent and none runs, starts the viewer
// program found for this module. Logs at WARN "agent: {} could not be
// started" with the program path when the start fails. True when it started
// one.
bool start_agent_if_wanted();

}  // namespace tarnwick::dopus
