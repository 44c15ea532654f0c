// tarnwick_view's entry: the command line read through the system, one mode
// run on this thread, its exit code returned.
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/agent_mode.h"
#include "app_host/app_host.h"
#include "app_window/frame_window.h"
#include "control/call_client.h"
#include "control/route_options.h"
#include "main/command_line.h"
#include "main/parent_watch.h"
#include "main/serve_request.h"
#include "mcp/run_mcp.h"
#include "metrics_run/metrics_run.h"
#include "registration/file_types.h"
#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/program_end.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panel_text/panel_text.h"
#include "tarnwick/platform/agent_task.h"
#include "tarnwick/platform/child_process.h"
#include "tarnwick/platform/control_channel.h"
#include "tarnwick/platform/presence.h"
#include "tarnwick/ui/embedded_resources.h"
#include "tarnwick/viewer/activity.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/log_sinks.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer/window.h"
#include "tarnwick/wire/text.h"

namespace tarnwick::app {
namespace {

constexpr UINT kStartJournal = 0x147C;

std::wstring module_path() { return platform::module_file_path(nullptr); }

// Writes the text to `out` when it is a console this process may write to
// (as UTF-16), a pipe or a file (as UTF-8); false when it is none of these.
bool write_text(HANDLE out, const std::wstring& text) {
    if (!out || out == INVALID_HANDLE_VALUE || GetFileType(out) == FILE_TYPE_UNKNOWN) return false;
    DWORD mode = 0, wrote = 0;
    if (GetConsoleMode(out, &mode)) return WriteConsoleW(out, text.data(), DWORD(text.size()), &wrote, nullptr) != 0;
    const std::string utf8 = narrow(text);
    return WriteFile(out, utf8.data(), DWORD(utf8.size()), &wrote, nullptr) != 0;
}

// The text on this program's own standard output when it was given one (a
// pipe or file the starter redirected it to, or the terminal wine starts it
// from), else on the console of the process that started it; false when
// there is neither (a start from Explorer, or from another program that
// gave it no console).
bool print_console_text(const std::wstring& text) {
    if (write_text(GetStdHandle(STD_OUTPUT_HANDLE), text)) return true;
    // A process that already has a console is refused the attach, and
    // writes there all the same.
    const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    if (attached || GetLastError() == ERROR_ACCESS_DENIED) {
        bool written = write_text(GetStdHandle(STD_OUTPUT_HANDLE), text);
        if (!written) {
            // The attach leaves standard handles that were set (to nothing
            // usable) as they were.
            HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr);
            written = write_text(console, text);
            if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
        }
        if (attached) FreeConsole();
        return written;
    }
    return false;
}

// As print_console_text, and in a message box where there is nowhere to
// print. The mode switches never show the box: the plug-in's Configure
// window runs them and waits for their end.
void show_console_text(const std::wstring& text) {
    if (!print_console_text(text)) MessageBoxW(nullptr, text.c_str(), L"Tarnwick", MB_OK | MB_ICONINFORMATION);
}

void run_start_up() {
    static std::once_flag once;
    std::call_once(once, [] {
        dopus::ui::install_host(&app_host());
        ui::install_resource_reader();
        add_log_sink(dopus::make_rotating_file_sink());
        add_log_sink(dopus::make_debug_string_sink());
        int32_t level = log_info;
        dopus::log_level_from_environment(level);
        set_log_threshold(level);
        TW_NOTICE("Tarnwick {} {} started ({} build, log level {})", wire::version(), "standalone viewer",
                  dopus::build_kind(), dopus::log_level_name(level));
    });
}

int run_watch(const CommandLine& line) {
    const std::string pipe = platform::control_pipe_name(narrow(line.serve_name));
    HWND window = dopus::open_activity_window(nullptr, pipe, !line.hidden);
    if (!window) return 1;
    MSG msg{};
    while (IsWindow(window) && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    panel_text::wait_for_panel_text(10000);
    return 0;
}

// What --register and --unregister say they did: the file types offered
// (every extension, by name) or withdrawn, or why not.
std::wstring registration_text(bool registering, HRESULT status) {
    wchar_t code[16];
    swprintf(code, 16, L"0x%08X", unsigned(status));
    if (!registering)
        return status < 0 ? std::wstring(L"The file types could not be withdrawn (") + code + L").\n"
                          : std::wstring(L"Tarnwick's file types are withdrawn for this user.\n");
    if (status < 0)
        return std::wstring(L"The file types could not be registered (") + code +
               L"); nothing of the registration is left.\n";
    const auto rows = file_type_table();
    std::wstring text = L"Tarnwick is offered under Open with for " + std::to_wstring(rows.size()) +
                        L" file types, for this user:\n";
    std::wstring line = L" ";
    for (const FileType& row : rows) {
        if (line.size() + wcslen(row.extension) + 1 > 78) {
            text += line + L"\n";
            line = L" ";
        }
        line += L" ";
        line += row.extension;
    }
    text += line + L"\nNo default was taken: choose one in Windows Settings (Default apps).\n";
    return text;
}

int run_mode_switch(ModeSwitch mode) {
    using namespace platform;
    switch (mode) {
    case ModeSwitch::register_types:
    case ModeSwitch::unregister_types: {
        const bool registering = mode == ModeSwitch::register_types;
        const HRESULT status = registering ? register_file_types(module_path()) : unregister_file_types();
        TW_INFO("app: {} returned 0x{:08X}", registering ? "--register" : "--unregister", uint32_t(status));
        print_console_text(registration_text(registering, status));
        return status < 0 ? 1 : 0;
    }
    case ModeSwitch::agent: return run_agent();
    case ModeSwitch::register_agent: {
        std::string refusal;
        const bool registered = register_agent_task(module_path(), &refusal);
        print_console_text(registered ? std::wstring(L"The export agent's logon task is registered: it runs "
                                                    L"tarnwick_view --agent at each logon, to save the preview "
                                                    L"pane's exports.\n")
                                     : L"The export agent's logon task was not registered: " + widen(refusal) +
                                           L".\n");
        return registered ? 0 : 1;
    }
    case ModeSwitch::agent_if_wanted:
        if (is_running(PRESENCE_EXPORT_AGENT) || !agent_task_registered()) return 0;
        return start_agent_task() ? 0 : 1;
    case ModeSwitch::unregister_agent: {
        const bool was_registered = agent_task_registered();
        const bool removed = remove_agent_task();
        print_console_text(!removed        ? L"The export agent's logon task could not be removed; it stays "
                                             L"registered.\n"
                           : was_registered ? L"The export agent's logon task is removed: the agent no longer "
                                              L"starts at logon.\n"
                                            : L"No export agent logon task was registered; there was nothing "
                                              L"to remove.\n");
        return removed ? 0 : 1;
    }
    case ModeSwitch::stop_agent: {
        const AskToExitResult asked = ask_to_exit(PRESENCE_EXPORT_AGENT, 10000);
        if (asked == ASK_STILL_RUNNING || asked == ASK_SIGNAL_FAILED) stop_agent_task();
        if (is_running(PRESENCE_EXPORT_AGENT)) {
            TW_WARN("--stop-agent: an export agent is still running; its binary is still in use");
            print_console_text(L"The export agent is still running: it did not end when asked, nor when its "
                               L"logon task was stopped.\n");
            return 1;
        }
        print_console_text(asked == ASK_NOT_RUNNING ? L"No export agent was running.\n"
                                                    : L"The export agent has ended; its logon task is kept.\n");
        return 0;
    }
    case ModeSwitch::agent_task_status: {
        const bool registered = agent_task_registered();
        std::wstring text = registered ? L"The export agent's logon task is registered: it runs tarnwick_view "
                                         L"--agent at each logon.\n"
                                       : L"No export agent logon task is registered (tarnwick_view "
                                         L"--register-agent registers one).\n";
        text += is_running(PRESENCE_EXPORT_AGENT) ? L"An export agent is running now.\n"
                                                  : L"No export agent is running now.\n";
        print_console_text(text);
        return registered ? 0 : 1;
    }
    case ModeSwitch::none: break;
    }
    return 0;
}

std::wstring absolute_path(const std::wstring& path) {
    const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (need == 0) return path;
    std::wstring full(need, L'\0');
    const DWORD got = GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) return path;
    full.resize(got);
    return full;
}

int run_viewer(const CommandLine& line) {
    FrameOptions options;
    if (line.serve) {
        if (line.size_given) parse_size(line.size_text, options.width, options.height);
        options.hidden = line.hidden;
    }
    // A file named relative to the folder the program was started in: the
    // window finds a model's textures and buffers beside its full path.
    HWND frame = open_frame_window(line.file.empty() ? line.file : absolute_path(line.file), options);
    if (!frame) return 1;
    app_host().set_frame(frame);
    HWND viewer = viewer_of_frame(frame);
    if (!line.journal.empty()) {
        const std::wstring journal = absolute_path(line.journal);
        // Through the request road: the window believes the record only while
        // this call runs.
        std::wstring record = journal;
        tarnwick::dopus::send_viewer_request(viewer, kStartJournal, 0, record.data());
    }
    if (line.serve) {
        TarnwickServe request = make_serve_request(line.serve_name);
        send_serve_request(viewer, request);
        if (request.status == 0) {
            const std::string pipe = narrow(request.pipe_name);
            remember_pipe_name(frame, pipe);
            if (line.parent != 0) start_parent_watch({line.parent, frame, pipe});
        } else if (request.status == 1) {
            DestroyWindow(frame);
            TW_NOTICE("app: --serve: {} is served by another viewer already; this one closes without serving",
                      platform::control_pipe_name(narrow(line.serve_name)));
            return 0;
        } else {
            DestroyWindow(frame);
            TW_WARN("app: --serve: the control pipe could not be made");
            return 1;
        }
    }
    MSG msg{};
    int result = 0;
    for (;;) {
        result = GetMessageW(&msg, nullptr, 0, 0);
        if (result == 0 || result == -1) break;
        if (pretranslate_frame_key(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The closed window's last records (its setup, its arrangement, the
    // settings) are still being written on their jobs, which the exit would
    // cut short.
    if (!dopus::finish_record_writes(10000)) TW_WARN("app: some records were still being written at exit");
    // The window's other jobs (icons, help, thumbnails, decodes) end before
    // the statics they use go; the windows still open on this thread (an
    // Activity window) go first, since their presenters' jobs end with them.
    tarnwick::close_thread_windows();
    if (!tarnwick::wait_for_detached_jobs(5000)) TW_WARN("app: background jobs were still running at exit");
    return result == 0 ? int(msg.wParam) : 1;
}

// Whether the endpoint of a --serve already has a pipe (anything but "no
// such pipe" counts as served).
bool already_served(const std::string& pipe) {
    const std::wstring name = widen(pipe);
    if (WaitNamedPipeW(name.c_str(), 1)) return true;
    return GetLastError() != ERROR_FILE_NOT_FOUND;
}

// What the call client and the MCP server are handed: the endpoint, whether a
// viewer they start is hidden, and that they may start one.
RouteOptions route_options(const CommandLine& line) {
    RouteOptions options;
    options.endpoint_name = narrow(line.serve_name);
    options.hidden = line.hidden;
    options.may_start = true;
    return options;
}

int run(const CommandLine& line, bool parsed) {
    const Decision decision = parsed ? decide(line) : Decision::viewer;
    switch (decision) {
    case Decision::help: show_console_text(usage_text()); return 0;
    case Decision::unrecognised: show_console_text(unknown_option_text(line.unrecognised)); return 2;
    case Decision::call: return run_call(line.call_args, route_options(line));
    default: break;
    }
    // An endpoint name becomes part of a pipe name and an argument of a
    // started viewer: anything but the plain name bytes is refused here
    // (the call client refuses it itself, with its own exit code).
    if (!is_endpoint_name(narrow(line.serve_name))) {
        show_console_text(L"--serve-name takes a name of at most 48 letters, digits, \".\", \"_\" or \"-\"\n\n" + usage_text());
        return 2;
    }
    switch (decision) {
    case Decision::mcp: return run_mcp(route_options(line));
    case Decision::bad_size: show_console_text(bad_size_text()); return 2;
    default: break;
    }
    if (line.serve) {
        const std::string pipe = platform::control_pipe_name(narrow(line.serve_name));
        if (already_served(pipe)) {
            TW_INFO("app: --serve: {} is already served", pipe);
            return 0;
        }
    }
    run_start_up();
    switch (decision) {
    case Decision::watch: return run_watch(line);
    case Decision::metrics_run: return run_metrics_scenario(line.metrics_scenario, line.metrics_out);
    case Decision::mode_switch: return run_mode_switch(line.mode);
    default: return run_viewer(line);
    }
}

}  // namespace
}  // namespace tarnwick::app

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace tarnwick::app;
    SetProcessDPIAware();
    CommandLine line;
    bool parsed = false;
    int argc = 0;
    if (wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        std::vector<std::wstring> args;
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        LocalFree(argv);
        line = parse_command_line(args);
        parsed = true;
    }
    int code = 1;
    try {
        code = run(line, parsed);
    } catch (...) {
        tarnwick::note_boundary_exception("wWinMain", tarnwick::describe_current_exception().c_str());
    }
    // Every mode's threads end here, before the process's exit would cut
    // them off wherever they are.
    if (!tarnwick::end_program_threads()) TW_WARN("app: some threads were still running at exit");
    return code;
}
