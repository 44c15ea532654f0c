/*
 * Names the files of a run, tells whose they are and deletes the ones left behind. The key of a
 * run is the full path of its .twds script, and its .job, .claim and .destination.ini files are
 * named after it. The number a file name begins with is the id of the process that queued the run,
 * so another process can tell an orphan from a run still looked after. The text job_file_text
 * makes is read back by parse_job_lines. Nothing is remembered between calls; the state is in the
 * folder and in the claims held.
 */
#include "tarnwick/viewer/runs/run_files.h"

#include <windows.h>

#include <filesystem>
#include <vector>

#include "tarnwick/base/endpoint_name.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/control_channel.h"

namespace tarnwick::dopus {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kDayIn100ns = 864000000000ull;

std::wstring with_separator(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    return folder;
}

bool last_write(const std::wstring& path, uint64_t& time) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    time = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    return true;
}

uint64_t now_filetime() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace

std::wstring runs_folder() {
    wchar_t value[260];
    // On success the count leaves out the terminating null; a value too long for the buffer gives
    // the size needed instead, 260 or more. An unset, empty or overlong value falls back to the
    // per-user folder.
    const DWORD n = GetEnvironmentVariableW(L"TARNWICK_RUNS_DIR", value, 260);
    if (n > 0 && n < 260) return std::wstring(value, n);
    return per_user_runs_folder();
}

std::wstring per_user_runs_folder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD t = GetTempPathW(MAX_PATH + 1, temp);
    if (t == 0 || t > MAX_PATH) return {};
    return with_separator(std::wstring(temp, t)) + L"Tarnwick\\runs";
}

std::string runner_name() {
    char value[64];
    const DWORD n = GetEnvironmentVariableA("TARNWICK_RUNNER_NAME", value, sizeof value);
    if (n >= 1 && n <= 63) {
        const std::string name(value, n);
        // The name goes onto the runner's command line and into a pipe name.
        if (is_endpoint_name(name)) return name;
        TW_WARN("runs: TARNWICK_RUNNER_NAME is not an endpoint name; the runner is \"runner\"");
    }
    return "runner";
}

std::string runner_pipe_name() { return platform::control_pipe_name(runner_name()); }

// The file is opened with no sharing, so a second claim on the same key fails and comes back empty
// while the first is held. Closing the handle deletes the file, which Windows also does when the
// process ends. OPEN_ALWAYS lets a leftover claim file be taken over.
RunClaim claim(const std::wstring& key) {
    const std::wstring path = key + L".claim";
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    return RunClaim(h, [](void* handle) { CloseHandle(handle); });
}

std::string open_line(const std::wstring& path) {
    std::string out = "open \"";
    for (const char c : narrow(path)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += "\"\n";
    return out;
}

std::string job_file_text(const std::wstring& destination, const std::wstring& edited_destination,
                          const std::string& runner) {
    return narrow(destination) + "\n" + narrow(edited_destination) + "\n" + runner + "\n";
}

// Lines are told apart by position alone: "Web\n\nrunner\n" gives the destination "Web", no edited
// destination and the runner "runner". Lines missing at the end stay empty.
JobLines parse_job_lines(std::string_view text) {
    std::string lines[3];
    size_t start = 0;
    for (std::string& line : lines) {
        if (start > text.size()) break;
        const size_t end = text.find('\n', start);
        line = std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return {lines[0], lines[1], lines[2]};
}

// "4242_7.twds" gives 4242. No leading digits, or a number beyond 32 bits, gives 0, which
// process_is_running takes as not running.
uint32_t queuing_process_id(std::wstring_view file_name) {
    uint64_t id = 0;
    for (const wchar_t c : file_name) {
        if (c < L'0' || c > L'9') break;
        id = id * 10 + uint64_t(c - L'0');
        if (id > 0xFFFFFFFFull) return 0;
    }
    return uint32_t(id);
}

bool process_is_running(uint32_t process_id) {
    if (process_id == 0) return false;
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, process_id);
    if (!h) return false;
    // A process handle is signalled once the process has ended, so a wait of no length that times
    // out means it still runs. Opening alone proves little, since an ended process keeps its id
    // while some handle to it is open.
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

// Takes digits, an underscore, an optional "folder_", digits and one of four endings:
// "4242_folder_7.twds.job" passes, "budget.job" fails at its first character.
bool is_run_file_name(std::wstring_view name) {
    const auto digits = [&name](size_t at) {
        size_t n = 0;
        while (at + n < name.size() && name[at + n] >= L'0' && name[at + n] <= L'9') ++n;
        return n;
    };
    size_t at = digits(0);
    if (at == 0 || at >= name.size() || name[at] != L'_') return false;
    ++at;
    if (name.substr(at).starts_with(L"folder_")) at += 7;
    const size_t number = digits(at);
    if (number == 0) return false;
    const std::wstring_view suffix = name.substr(at + number);
    return suffix == L".twds" || suffix == L".twds.job" || suffix == L".twds.claim" || suffix == L".destination.ini";
}

// "12_3.destination.ini" lacks the .twds of the script's name, so it is put back: the key ends in
// "12_3.twds".
std::wstring run_file_key(const std::wstring& path) {
    if (path.ends_with(L".job")) return path.substr(0, path.size() - 4);
    if (path.ends_with(L".claim")) return path.substr(0, path.size() - 6);
    if (path.ends_with(L".destination.ini")) return path.substr(0, path.size() - 16) + L".twds";
    return path;
}

// The folder is listed in full before anything is deleted, so deletions cannot disturb the
// iteration. A file goes only when its process has ended, it was last written at least a day ago
// and no claim file stands beside its run.
size_t sweep_runs_folder(const std::wstring& folder) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    const uint32_t own = GetCurrentProcessId();
    const uint64_t now = now_filetime();
    size_t deleted = 0;
    for (const fs::path& entry : entries) {
        const std::wstring name = entry.filename().wstring();
        // TARNWICK_RUNS_DIR may name a folder that holds the user's own
        // files: only names a run writes are ever deleted.
        if (!is_run_file_name(name)) continue;
        const uint32_t id = queuing_process_id(name);
        if (id == own || process_is_running(id)) continue;
        uint64_t written = 0;
        if (!last_write(entry.wstring(), written) || written + kDayIn100ns > now) continue;
        const std::wstring key = run_file_key(entry.wstring());
        if (GetFileAttributesW((key + L".claim").c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        if (DeleteFileW(entry.c_str())) ++deleted;
    }
    return deleted;
}

}  // namespace tarnwick::dopus
