/*
 * Drives a separate tarnwick_view.exe through its control pipe to produce one run at a time.
 * start_runner connects to a runner already listening or starts one; run_job then loads the
 * script, sets the destination, starts production and polls the status until the runner is idle,
 * stopped or stalled. g_runner records only a runner started here, so close_runner and end_runner
 * merely disconnect from one that was already there. The runner calls share that record and the
 * client, and belong on the queue's worker thread; the settings are guarded by a mutex.
 */
#include "tarnwick/viewer/runs/runner_control.h"

#include <windows.h>

#include <tlhelp32.h>

#include <filesystem>
#include <mutex>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/child_process.h"
#include "tarnwick/platform/control_channel.h"
#include "tarnwick/viewer/runs/run_queue.h"
#include "tarnwick/viewer_base/wide_text.h"

namespace tarnwick::dopus {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kConnectTryMs = 500;
constexpr uint32_t kStartWaitMs = 30000;
constexpr uint32_t kJobWaitMs = 600000;
constexpr uint32_t kStatusPollMs = 500;
// The limit for a run that shows no progress, used when the settings give 0; it does not bound a
// run that keeps moving.
constexpr uint32_t kStallLimitMs = 1800000;
constexpr uint32_t kExitWaitMs = 30000;
constexpr uint32_t kJobWait = 0;  // ControlClient::job action: wait

std::mutex g_settings_lock;
RunnerSettings g_settings;

// Hands out a copy, so the lock is not held while the worker starts or watches a runner.
RunnerSettings settings() {
    std::lock_guard<std::mutex> hold(g_settings_lock);
    return g_settings;
}

// The runner this process started; the worker thread's alone.
struct RunnerRecord {
    // 0 when no runner was started here, also while the client is connected to one found running.
    DWORD id = 0;
    // Held open for as long as the record stands, which keeps Windows from giving the id to
    // another process.
    HANDLE process = nullptr;
};
RunnerRecord g_runner;

std::string body_text(const platform::ControlResult& r) {
    return std::string(r.answer.body.begin(), r.answer.body.end());
}

// Both must hold: the exchange over the pipe went through, and the runner answered with status 0.
bool accepted(const platform::ControlResult& r) { return r.ok && r.answer.status == 0; }

platform::ControlResult send_line(platform::ControlClient& client, const std::string& line) {
    return client.apply(line, 0, 0);
}

// A job id of 0 means the line left nothing to wait for. The outcome of the wait is not looked at;
// the next line sent shows whether the runner goes along.
void wait_for_job(platform::ControlClient& client, const platform::ControlResult& r) {
    if (r.answer.job_id != 0) client.job(kJobWait, r.answer.job_id, kJobWaitMs);
}

std::string quoted_path_line(const char* verb, const std::wstring& path) {
    return std::string(verb) + " \"" + narrow(path) + "\"";
}

// 0 when the times cannot be read. end_runner then ends no helpers if it is the runner's time, and
// passes over the helper if it is the helper's.
uint64_t creation_time(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Posts the message rather than sending it, so a runner that no longer answers cannot block the
// caller. TRUE keeps the enumeration going, as a process may own several windows.
BOOL CALLBACK close_windows_of(HWND window, LPARAM id) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == DWORD(id)) PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

// The .job goes first and the script last: if this process ends halfway, the script left behind
// has no .job and is not taken up as an orphan and produced again.
void delete_run_files(const RunJob& job) {
    DeleteFileW((job.script + L".job").c_str());
    if (!job.edited_destination.empty()) DeleteFileW(job.edited_destination.c_str());
    DeleteFileW(job.script.c_str());
}

}  // namespace

// For the folder "C:\T\plugin" this tries "C:\T\plugin\tarnwick_view.exe", then
// "C:\T\app\tarnwick_view.exe". A folder of that name does not count, and an empty result means
// neither exists.
std::wstring viewer_program_in(const std::wstring& module_folder) {
    if (module_folder.empty()) return {};
    const fs::path folder(module_folder);
    for (const fs::path& candidate :
         {folder / L"tarnwick_view.exe", folder.parent_path() / L"app" / L"tarnwick_view.exe"}) {
        const DWORD attributes = GetFileAttributesW(candidate.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return candidate.wstring();
    }
    return {};
}

std::wstring viewer_program_path() {
    HMODULE module = nullptr;
    // Asking by the address of this function finds the module that holds this code, which need not
    // be the program of the process. The reference count is left as it is, so there is nothing to
    // free.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&viewer_program_path), &module))
        return {};
    const std::wstring own = platform::module_file_path(module);
    if (own.empty()) return {};
    return viewer_program_in(platform::folder_of_path(own));
}

std::wstring runner_command_line(const std::wstring& program, const std::string& runner, uint32_t parent_id) {
    return platform::make_command_line(program, {L"--serve", L"--hidden", L"--serve-name", widen(runner), L"--parent",
                                                 std::to_wstring(parent_id)});
}

// The destination "Web" gives: press shots.Web, while "Web small" gives: press shots."Web small".
std::string press_destination_line(const std::wstring& destination) {
    const std::string name = narrow(destination);
    if (name.find(' ') != std::string::npos) return "press shots.\"" + name + "\"";
    return "press shots." + name;
}

bool status_is_idle(std::string_view status) {
    return status.size() > 6 && status.find("busy no") != std::string_view::npos;
}

// Keeps only the lines that show movement, so a change elsewhere in the status does not pass for
// progress. From "ready\nbusy yes\nrun progress 3/10\n" it makes "\nbusy yes\nrun progress 3/10".
// Each head begins with a line break, so the first line of the status is never matched.
std::string status_fingerprint(std::string_view status) {
    std::string out;
    for (const std::string_view head : {std::string_view("\nbusy "), std::string_view("\nrun progress ")}) {
        const size_t at = status.find(head);
        if (at == std::string_view::npos) continue;
        const size_t end = status.find('\n', at + 1);
        out += status.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    }
    return out;
}

// Looks only at the first line after the status's opening one that begins with "run ":
// "ready\nbusy no\nrun 12 files complete" is complete.
bool status_says_complete(std::string_view status) {
    const size_t at = status.find("\nrun ");
    if (at == std::string_view::npos) return false;
    const size_t end = status.find('\n', at + 1);
    const std::string_view line = status.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
    return line.find(" files complete") != std::string_view::npos;
}

void set_runner_settings(RunnerSettings s) {
    std::lock_guard<std::mutex> hold(g_settings_lock);
    g_settings = std::move(s);
}

bool start_runner(platform::ControlClient& client) {
    const std::string pipe = runner_pipe_name();
    // A runner already listening under this name is used as it is and g_runner stays untouched, so
    // this process will not close it.
    if (client.connect(pipe, kConnectTryMs)) return true;
    const RunnerSettings s = settings();
    const std::wstring program = s.program.empty() ? viewer_program_path() : s.program;
    if (program.empty()) {
        TW_WARN("runs: the runner could not be started: tarnwick_view.exe is neither beside this module nor in "
                "the app folder beside its folder");
        return false;
    }
    // The program's full path is the application name, so no search of the
    // folders of a command line takes place; the runner name was held to
    // the endpoint-name rule and every argument is quoted.
    std::wstring line = runner_command_line(program, runner_name(), GetCurrentProcessId());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line it is given, hence the string of its own in
    // line.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        TW_WARN("runs: the runner could not be started (GetLastError {})", GetLastError());
        return false;
    }
    CloseHandle(process.hThread);
    if (g_runner.process) CloseHandle(g_runner.process);
    // Recorded before the wait for the pipe, so that a runner which never answers in time can
    // still be closed by close_runner.
    g_runner = {process.dwProcessId, process.hProcess};
    TW_INFO("runs: started the runner, pid {}", process.dwProcessId);
    const ULONGLONG started = GetTickCount64();
    // The pipe exists only once the runner has come up, so connecting is tried again until
    // kStartWaitMs has passed.
    while (GetTickCount64() - started < kStartWaitMs) {
        if (client.connect(pipe, kConnectTryMs)) return true;
        Sleep(250);
    }
    return false;
}

bool production_complete(platform::ControlClient& client) {
    const platform::ControlResult r = client.status();
    return r.ok && status_says_complete(body_text(r));
}

// True means only that the runner went idle, which it also does after a stopped or failed
// production; run_job asks for completeness separately. False means the connection was lost or the
// runner was ended for standing still.
bool watch_production(platform::ControlClient& client, uint64_t sequence, bool& stop_requested) {
    ULONGLONG last_change = GetTickCount64();
    std::string fingerprint;
    if (!client.is_open()) return false;
    const uint32_t stall_ms = settings().stall_ms ? settings().stall_ms : kStallLimitMs;
    for (;;) {
        const platform::ControlResult r = client.status();
        if (r.ok) {
            const std::string text = body_text(r);
            if (status_is_idle(text)) return true;
            // The line that starts production also stops it, so it is sent once per run and
            // stop_requested bars a second press. The loop then goes on until the runner reports
            // that it is idle.
            if (!stop_requested && run_is_cancelled(sequence)) {
                stop_requested = true;
                if (!accepted(send_line(client, "press shots.Produce")))
                    TW_WARN("runs: the runner would not stop its run");
            }
            std::string now = status_fingerprint(text);
            if (now != fingerprint) {
                fingerprint = std::move(now);
                last_change = GetTickCount64();
            }
        }
        // A failed status call does not move last_change, so a runner that stops answering is
        // ended by the same limit as one that answers without progress.
        if (GetTickCount64() - last_change > stall_ms) {
            TW_WARN("runs: the runner has not moved for {} s; ending it", stall_ms / 1000);
            end_runner(client);
            return false;
        }
        Sleep(kStatusPollMs);
        if (!client.is_open()) return false;
    }
}

bool run_job(platform::ControlClient& client, const RunJob& job, uint64_t sequence, bool& stop_requested) {
    bool ok = false;
    // The steps sit in a lambda so that each early return still reaches delete_run_files below. A
    // refused or failed run therefore loses its files too and is not tried again.
    [&] {
        if (!client.is_open() && !start_runner(client)) return;
        platform::ControlResult r = send_line(client, quoted_path_line("script run", job.script));
        if (!accepted(r)) {
            TW_WARN("runs: the runner refused the scene: {}", body_text(r));
            return;
        }
        // The scene has to be in place before a destination is chosen and production starts, so a
        // job the line set off is waited for first.
        wait_for_job(client, r);
        if (!job.edited_destination.empty()) {
            r = send_line(client, quoted_path_line("destination", job.edited_destination));
            if (!accepted(r)) {
                TW_WARN("runs: the runner would not take the edited destination: {}", body_text(r));
                return;
            }
            wait_for_job(client, r);
        } else {
            r = send_line(client, press_destination_line(job.destination));
            if (!accepted(r)) {
                TW_WARN("runs: the runner has no destination {}", narrow(job.destination));
                return;
            }
        }
        r = send_line(client, "press shots.Produce");
        if (!accepted(r)) {
            TW_WARN("runs: the runner would not produce: {}", body_text(r));
            return;
        }
        // Evaluated from left to right: completeness is asked for only when the runner went idle
        // by itself, as a stopped run does not count as done.
        ok = watch_production(client, sequence, stop_requested) && !stop_requested && production_complete(client);
    }();
    delete_run_files(job);
    return ok;
}

// The friendly ending: the runner's windows are asked to close and it gets up to kExitWaitMs to
// exit. The handle is let go afterwards even if it has not.
void close_runner(platform::ControlClient& client) {
    client.close();
    if (!g_runner.id) return;
    EnumWindows(&close_windows_of, LPARAM(g_runner.id));
    g_runner.id = 0;
    if (g_runner.process) {
        WaitForSingleObject(g_runner.process, kExitWaitMs);
        CloseHandle(g_runner.process);
        g_runner.process = nullptr;
    }
}

// The forced ending, for a runner that no longer moves. The record is cleared, so the next run
// finds the client closed and starts a new runner.
void end_runner(platform::ControlClient& client) {
    client.close();
    if (!g_runner.id || !g_runner.process) {
        g_runner = {};
        return;
    }
    // Process ids are reused: the runner's handle is held throughout, so its
    // id names it alone, and a helper counts only when it was created after
    // the runner (a process that merely inherited an old parent id is older).
    const uint64_t runner_born = creation_time(g_runner.process);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot != INVALID_HANDLE_VALUE && runner_born != 0) {
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        // Windows does not end child processes along with their parent, so the render helpers are
        // looked up by parent id and ended one by one before the runner is.
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
            if (entry.th32ParentProcessID != g_runner.id || lower_wide(entry.szExeFile) != L"tarnwick_render.exe")
                continue;
            HANDLE helper = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                        entry.th32ProcessID);
            if (!helper) continue;
            // A helper whose creation time could not be read gives 0, which is below runner_born,
            // and is left running.
            if (creation_time(helper) >= runner_born) {
                TerminateProcess(helper, 1);
                WaitForSingleObject(helper, kExitWaitMs);
            }
            CloseHandle(helper);
        }
    }
    if (snapshot != INVALID_HANDLE_VALUE) CloseHandle(snapshot);
    TerminateProcess(g_runner.process, 1);
    WaitForSingleObject(g_runner.process, kExitWaitMs);
    CloseHandle(g_runner.process);
    g_runner = {};
}

}  // namespace tarnwick::dopus
