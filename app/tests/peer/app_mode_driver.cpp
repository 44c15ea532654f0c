// Runs the stand-alone program's control and agent modes the way its entry
// hands them over, for the tests (and the timing script) while the program
// itself is built elsewhere:
//
//   app_mode_driver [--serve-name N] [--hidden] [--viewer PATH] [--log] --call WORDS...
//   app_mode_driver [--serve-name N] [--hidden] [--viewer PATH] [--log] --mcp
//   app_mode_driver [--log] --agent [--role N --pipe NAME]
//   app_mode_driver --serve-name N --wait-served
//
// --viewer names the program a route starts when no viewer answers (default:
// fake_viewer.exe beside this one); --log sends the log to standard error;
// --role and --pipe give a test agent its own presence role and pipe;
// --wait-served waits up to two minutes for a viewer to serve the endpoint
// (exit 0) without starting one (exit 1 when none came).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "agent/agent_mode.h"
#include "control/call_client.h"
#include "mcp/run_mcp.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/control_channel.h"

namespace {

class StderrSink final : public tarnwick::LogSink {
public:
    void write(const tarnwick::LogRecord& record) override {
        std::fprintf(stderr, "[log] %s\n", record.text.c_str());
        std::fflush(stderr);
    }
};

std::wstring beside_self(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args(argv + 1, argv + argc);
    LocalFree(argv);
    tarnwick::app::RouteOptions options;
    options.may_start = true;
    options.program_path = beside_self(L"fake_viewer.exe");
    tarnwick::app::AgentRunOptions agent;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == L"--serve-name" && has_value) {
            options.endpoint_name = tarnwick::narrow(args[++i]);
        } else if (a == L"--hidden") {
            options.hidden = true;
        } else if (a == L"--viewer" && has_value) {
            options.program_path = args[++i];
        } else if (a == L"--log") {
            tarnwick::add_log_sink(std::make_unique<StderrSink>());
        } else if (a == L"--role" && has_value) {
            agent.role = _wtoi(args[++i].c_str());
        } else if (a == L"--pipe" && has_value) {
            agent.pipe_name = tarnwick::narrow(args[++i]);
        } else if (a == L"--call") {
            return tarnwick::app::run_call(std::vector<std::wstring>(args.begin() + i + 1, args.end()), options);
        } else if (a == L"--mcp") {
            return tarnwick::app::run_mcp(options);
        } else if (a == L"--wait-served") {
            const std::wstring pipe = tarnwick::widen(tarnwick::platform::control_pipe_name(options.endpoint_name));
            for (int tries = 0; tries < 1200; ++tries) {
                if (WaitNamedPipeW(pipe.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND) return 0;
                Sleep(100);
            }
            return 1;
        } else if (a == L"--agent") {
            for (size_t k = i + 1; k + 1 < args.size(); ++k) {
                if (args[k] == L"--role") agent.role = _wtoi(args[k + 1].c_str());
                if (args[k] == L"--pipe") agent.pipe_name = tarnwick::narrow(args[k + 1]);
            }
            return tarnwick::app::run_agent(agent);
        }
    }
    return 2;
}
