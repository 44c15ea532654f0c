#include "control_route.h"

#include <windows.h>

#include <algorithm>

#include "call_grammar.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/child_process.h"

namespace tarnwick::app {

namespace {

constexpr uint32_t CONNECT_MS = 500;
constexpr uint32_t START_DEADLINE_MS = 30000;
constexpr uint32_t START_POLL_MS = 100;

constexpr const char* TOOLS[] = {"status", "get", "list", "apply", "look", "pick", "job"};

constexpr const char* NO_VIEWER = "no Tarnwick viewer is serving, and none could be started";
constexpr const char* BUSY = "the viewer is busy with other clients";
constexpr const char* NO_ANSWER = "the viewer did not answer; it may have closed. Ask again to reconnect.";

std::wstring own_program_path() {
    wchar_t buffer[520];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    return n == 0 || n >= std::size(buffer) ? std::wstring() : std::wstring(buffer, n);
}

RouteResult result_of(const platform::ControlAnswer& answer) {
    RouteResult r;
    r.answered = true;
    r.status = answer.status;
    r.revision = answer.token;
    r.job_id = answer.job_id;
    r.applied = answer.aux0;
    r.refused = answer.aux1;
    r.body_kind = answer.body_kind;
    r.width = answer.picture_width;
    r.height = answer.picture_height;
    r.look_id = answer.look_id;
    r.body = answer.body;
    return r;
}

RouteResult failed(std::string error) {
    RouteResult r;
    r.error = std::move(error);
    return r;
}

}  // namespace

std::string full_path_of(std::string_view file) {
    const std::wstring wide = widen(file);
    wchar_t buffer[32768];
    const DWORD n = GetFullPathNameW(wide.c_str(), DWORD(std::size(buffer)), buffer, nullptr);
    return n == 0 || n >= std::size(buffer) ? std::string() : narrow(std::wstring_view(buffer, n));
}

std::string oversized_batch_text(const ToolCall& call) {
    if (call.tool != "apply" || call.lines.size() <= platform::CONTROL_REQUEST_SECTION_BYTES) return {};
    return "the batch is " + std::to_string(call.lines.size()) + " bytes; a batch holds at most 1 MiB";
}

ControlRoute::ControlRoute(RouteOptions options) : options_(std::move(options)) {
    if (options_.program_path.empty()) options_.program_path = own_program_path();
}

bool ControlRoute::start_viewer() {
    // The name goes into another program's command line: only a checked
    // name, every argument quoted the way CommandLineToArgvW reads it.
    if (!is_endpoint_name(options_.endpoint_name) || options_.program_path.empty()) return false;
    std::vector<std::wstring> arguments = {L"--serve"};
    if (options_.hidden) arguments.push_back(L"--hidden");
    if (!options_.endpoint_name.empty()) {
        arguments.push_back(L"--serve-name");
        arguments.emplace_back(options_.endpoint_name.begin(), options_.endpoint_name.end());
    }
    // The viewer outlives this call: it must not hold the caller's standard
    // handles (a pipe it held would keep `--call status | head` waiting until
    // the viewer closed), so it is given the null device instead.
    const platform::DetachedStart start = platform::start_detached(options_.program_path, arguments);
    if (!start.started) {
        TW_WARN("control: a serving viewer could not be started ({})", start.error);
        return false;
    }
    TW_INFO("control: started a serving viewer, pid {}", start.process_id);
    return true;
}

// A viewer whose every instance is taken is waited for (the server closes
// connections left idle), never started a second time; a viewer that is not
// there is started once and waited for. Both within the start deadline.
bool ControlRoute::ensure_connected(std::string& error) {
    if (client_.is_open()) return true;
    const std::string pipe = platform::control_pipe_name(options_.endpoint_name);
    const ULONGLONG began = GetTickCount64();
    bool started = false;
    for (;;) {
        if (client_.connect(pipe, CONNECT_MS)) return true;
        const bool busy = client_.busy();
        if (!busy && !started) {
            if (!options_.may_start || !start_viewer()) {
                error = NO_VIEWER;
                return false;
            }
            started = true;
        }
        if (GetTickCount64() - began >= START_DEADLINE_MS) {
            error = busy ? BUSY : NO_VIEWER;
            return false;
        }
        Sleep(START_POLL_MS);
    }
}

RouteResult ControlRoute::call(const ToolCall& call) {
    const auto known = std::find(std::begin(TOOLS), std::end(TOOLS), call.tool);
    if (known == std::end(TOOLS)) return failed("no tool is called " + call.tool);
    if (std::string oversized = oversized_batch_text(call); !oversized.empty()) return failed(std::move(oversized));
    std::string error;
    if (!ensure_connected(error)) return failed(error);

    std::pair<std::string, uint64_t>* remembered = nullptr;
    platform::ControlResult answer = send(call, remembered);
    if (!answer.ok && !answer.sent) {
        // A connection kept from an earlier call may have been closed by the
        // server as idle; the request never left, so it is sent once more on
        // a fresh connection.
        client_.close();
        if (!ensure_connected(error)) return failed(error);
        answer = send(call, remembered);
    }
    if (!answer.ok) {
        // A request that was never asked leaves a remembered pair at 0, which
        // is what a first request sends anyway.
        client_.close();
        return failed(NO_ANSWER);
    }
    if (remembered && wire::DoneStatus(answer.answer.status) == wire::DoneStatus::Ok)
        remembered->second = answer.answer.token == 0 ? 1 : answer.answer.token;
    return result_of(answer.answer);
}

platform::ControlResult ControlRoute::send(const ToolCall& call, std::pair<std::string, uint64_t>*& remembered) {
    const std::string_view tool = call.tool;
    platform::ControlResult answer;
    if (tool == "status") {
        answer = client_.status();
    } else if (tool == "get" || tool == "list") {
        // A get of no pattern is sent as the bare verb, which the viewer
        // answers with its refusal: an empty read is no frame at all.
        const bool blank = call.what.find_first_not_of(" \t") == std::string::npos;
        const std::string text = tool == "list" ? "list " + call.what : blank ? std::string("get") : call.what;
        uint64_t hint = 0;
        if (options_.revision_memory) {
            auto it = std::find_if(revisions_.begin(), revisions_.end(), [&](const auto& p) { return p.first == text; });
            if (it == revisions_.end()) it = revisions_.insert(revisions_.end(), {text, 0});
            remembered = &*it;
            hint = it->second;
        }
        const uint32_t form = options_.revision_memory ? platform::control_get_forms::kUnchangedWhenSame
                                                       : platform::control_get_forms::kWhole;
        answer = client_.get(text, hint, form);
    } else if (tool == "apply") {
        const uint32_t mode = (call.dry_run ? 1u : 0u) + (call.base_revision >= 0 ? 2u : 0u);
        // The caller's relative paths name files in the caller's folder, not
        // in the one the viewer happened to start in.
        answer = client_.apply(lines_with_full_paths(call.lines, full_path_of), mode,
                               call.base_revision >= 0 ? uint64_t(call.base_revision) : 0);
    } else if (tool == "look") {
        platform::LookOptions look;
        look.width = std::min(call.width, LOOK_SIDE_LIMIT);
        look.height = std::min(call.height, LOOK_SIDE_LIMIT);
        look.camera = call.camera;
        look.format = call.png ? 1 : 0;
        look.quality = call.quality;
        look.samples = call.samples;
        look.overlay = call.overlay;
        look.reuse = call.look_flags | (options_.revision_memory ? 1u : 0u);
        answer = client_.look(look, call.look_lines);
    } else if (tool == "pick") {
        answer = client_.pick(call.look_id, call.x, call.y);
    } else if (call.job_op == "wait") {
        const uint32_t wait = call.timeout_ms == 0 ? JOB_WAIT_DEFAULT_MS : std::min(call.timeout_ms, JOB_WAIT_LIMIT_MS);
        answer = client_.job(0, call.job_id, wait);
    } else if (call.job_op == "cancel") {
        answer = client_.job(1, call.job_id, 0);
    } else {
        answer = client_.job(2, 0, 0);
    }
    return answer;
}

}  // namespace tarnwick::app
