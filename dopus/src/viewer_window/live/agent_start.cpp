#include "viewer_window/live/agent_start.h"

#include <windows.h>

#include <atomic>
#include <mutex>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/agent_channel.h"
#include "tarnwick/platform/child_process.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/runs/runner_control.h"
#include "tarnwick/viewer/shell_open.h"
#include "tarnwick/viewer/window_classes.h"

namespace tarnwick::dopus {
namespace {

std::atomic<bool> g_blocked{false};

bool host_wants_agent() { return ui::current_host()->can_start_programs(); }
bool agent_running() { return platform::agent_is_running(); }

bool create_agent_process(const std::wstring& program, const std::wstring& command_line, const std::wstring& folder) {
    std::wstring line = command_line;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

std::wstring own_module_path();

std::mutex g_seam_lock;
AgentStartSeam g_seam{host_wants_agent, agent_running, create_agent_process, own_module_path};

std::wstring own_module_path() { return platform::module_file_path(own_module_handle()); }

}  // namespace

void set_agent_start_blocked(bool blocked) { g_blocked.store(blocked); }
bool agent_start_blocked() { return g_blocked.load(); }

void set_agent_start_seam(const AgentStartSeam& seam) {
    std::lock_guard<std::mutex> hold(g_seam_lock);
    g_seam = AgentStartSeam{seam.host_wants_agent ? seam.host_wants_agent : host_wants_agent,
                            seam.agent_running ? seam.agent_running : agent_running,
                            seam.start ? seam.start : create_agent_process,
                            seam.module_path ? seam.module_path : own_module_path};
}

bool export_agent_running() {
    bool (*running)() = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_seam_lock);
        running = g_seam.agent_running;
    }
    return running();
}

bool start_agent_if_wanted() {
    if (agent_start_blocked() || shell_stub_enabled()) return false;
    AgentStartSeam seam;
    {
        std::lock_guard<std::mutex> hold(g_seam_lock);
        seam = g_seam;
    }
    if (!seam.host_wants_agent() || seam.agent_running()) return false;
    const std::wstring program = viewer_program_in(platform::folder_of_path(seam.module_path()));
    if (program.empty()) return false;
    // The full path is the application name, so the system never searches
    // for the program along a path it splits from the command line; the
    // program's own folder is its current directory.
    const std::wstring line = platform::make_command_line(program, {L"--agent-if-wanted"});
    if (seam.start(program, line, platform::folder_of_path(program))) return true;
    TW_WARN("agent: {} could not be started", tarnwick::narrow(program));
    return false;
}

}  // namespace tarnwick::dopus
