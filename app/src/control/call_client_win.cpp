#include "call_client.h"

#include <windows.h>

#include "call_grammar.h"
#include "control_route.h"
#include "tarnwick/base/files.h"
#include "tarnwick/base/utf16.h"

namespace tarnwick::app {

namespace {

constexpr int EXIT_USAGE = 64;

std::string read_standard_input() {
    std::string text;
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return text;
    char block[65536];
    DWORD got = 0;
    while (ReadFile(in, block, sizeof block, &got, nullptr) && got != 0) text.append(block, got);
    return text;
}

// The bytes of the file a finished job reports, when it is a regular disk
// file (not a pipe, device or folder that a viewer could name) of at most
// 64 MiB that reads whole; false otherwise.
bool read_written_file(const std::string& path, std::string& bytes) {
    // Paths of the device namespaces are not opened at all: opening a pipe
    // by its name would already connect to it.
    for (const char* device : {"\\\\.\\", "\\\\?\\", "\\??\\", "//./", "//?/"})
        if (path.rfind(device, 0) == 0) return false;
    const HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const uint64_t size = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
        if (size <= PRINTED_FILE_LIMIT) {
            bytes.resize(size_t(size));
            DWORD got = 0;
            ok = size == 0 || (ReadFile(file, bytes.data(), DWORD(size), &got, nullptr) && got == size);
        }
    }
    CloseHandle(file);
    return ok;
}

// The path after "wrote " up to the end of its line; empty when none.
std::string written_path(const std::string& text) {
    const size_t at = text.find("wrote ");
    if (at == std::string::npos) return {};
    const size_t from = at + 6;
    const size_t end = text.find('\n', from);
    std::string path = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (!path.empty() && path.back() == '\r') path.pop_back();
    return path;
}

bool write_picture(const std::wstring& path, const std::vector<uint8_t>& body) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        body.empty() || (WriteFile(file, body.data(), DWORD(body.size()), &written, nullptr) && written == body.size());
    CloseHandle(file);
    return ok;
}

std::wstring temporary_folder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(DWORD(std::size(buffer)), buffer);
    return n == 0 || n > MAX_PATH ? std::wstring() : std::wstring(buffer, n);
}

void print_line(std::string text) {
    if (text.empty() || text.back() != '\n') text.push_back('\n');
    write_stdout(text);
}

}  // namespace

void write_stdout(std::string_view text) {
    const auto write_all = [&](HANDLE out) {
        DWORD written = 0;
        return WriteFile(out, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
    };
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE) {
        write_all(out);
        return;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
        write_all(console);
        CloseHandle(console);
    }
    FreeConsole();
}

int run_call(const std::vector<std::wstring>& arguments, const RouteOptions& options) {
    if (!is_endpoint_name(options.endpoint_name)) {
        write_stdout("--serve-name takes 1 to 48 of the characters A-Z a-z 0-9 . _ -\n" + call_usage_text());
        return EXIT_USAGE;
    }
    std::vector<std::string> words;
    for (const std::wstring& argument : arguments) words.push_back(narrow(argument));
    std::optional<CallPlan> plan = parse_call_args(words, full_path_of);
    if (!plan) {
        write_stdout(call_usage_text());
        return EXIT_USAGE;
    }
    ToolCall& call = plan->call;
    if (plan->input == CallPlan::Input::File) {
        const auto bytes = read_file(std::filesystem::path(widen(plan->input_path)));
        if (!bytes.ok()) {
            write_stdout("cannot read " + plan->input_path + "\n");
            return EXIT_USAGE;
        }
        call.lines.assign(bytes.value().begin(), bytes.value().end());
    } else if (plan->input == CallPlan::Input::StandardInput) {
        call.lines = read_standard_input();
    }
    if (const std::string oversized = oversized_batch_text(call); !oversized.empty()) {
        print_line(oversized);
        return EXIT_USAGE;
    }

    RouteOptions route_options = options;
    route_options.revision_memory = false;
    ControlRoute route(std::move(route_options));
    const RouteResult first = route.call(call);
    if (!first.answered) {
        print_line(first.error);
        return 1;
    }

    if (call.wait_for_job && !first.is_error() && first.job_id != 0) {
        ToolCall wait;
        wait.tool = "job";
        wait.job_op = "wait";
        wait.job_id = first.job_id;
        wait.timeout_ms = JOB_WAIT_LIMIT_MS;
        const RouteResult waited = route.call(wait);
        if (!waited.answered) {
            print_line(route_result_text(first) + "\n" + waited.error);
            return 1;
        }
        const std::string waited_text = route_result_text(waited);
        if (call.print_written_file && !waited.is_error()) {
            // The answer came from a viewer that passed the client's
            // same-user-and-session check at connect.
            std::string bytes;
            const std::string path = written_path(waited_text);
            if (!path.empty() && read_written_file(path, bytes)) {
                write_stdout(bytes);
                return 0;
            }
        }
        print_line(route_result_text(first) + "\n" + waited_text);
        return waited.is_error() ? 2 : 0;
    }

    if (first.has_picture()) {
        std::wstring path = widen(plan->out_path);
        if (path.empty())
            path = temporary_folder() + L"tarnwick_look_" + std::to_wstring(first.look_id) +
                   (first.body_kind == BODY_PNG ? L".png" : L".jpg");
        std::string summary = route_result_summary(first);
        if (!write_picture(path, first.body)) {
            write_stdout(summary + "\nthe picture could not be written to " + narrow(path) + "\n");
            return 2;
        }
        summary += "\n" + narrow(path) + " " + std::to_string(first.width) + "x" + std::to_string(first.height) + " " +
                   std::to_string(first.body.size()) + " bytes";
        print_line(summary);
        return first.is_error() ? 2 : 0;
    }
    print_line(route_result_text(first));
    return first.is_error() ? 2 : 0;
}

}  // namespace tarnwick::app
