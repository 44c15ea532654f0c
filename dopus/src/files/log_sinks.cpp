/*
 * Formats log records and sends them to a rotating file in the local data folder or to the
 * debugger. The file's path is worked out once, when RotatingFileSink is built, so
 * set_local_data_folder has to be called before that to affect it. Each record opens the file,
 * appends one line and closes it again, after a size check that may rotate it. Neither sink lets
 * an exception out of write, so logging cannot break its caller.
 */
#include "tarnwick/viewer/log_sinks.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

namespace tarnwick::dopus {
namespace {

std::mutex root_mutex;
std::wstring root_override;

// "%Y-%m-%d %H:%M:%S.mmm" in local time; empty when the time cannot be
// converted.
std::string local_stamp(int64_t ticks_since_1970) {
    // Both scales count steps of 100 ns; the addition moves the zero point from 1970 to the 1601
    // of FILETIME.
    const int64_t filetime = ticks_since_1970 + 116444736000000000LL;
    if (filetime < 0) return {};
    FILETIME ft{DWORD(uint64_t(filetime) & 0xFFFFFFFFu), DWORD(uint64_t(filetime) >> 32)};
    SYSTEMTIME utc{}, local{};
    if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return {};
    // The remainder is the part of a second in 100 ns steps, and 10,000 of them make a
    // millisecond: 1,234,567 gives 123.
    const int millis = int((uint64_t(filetime) % 10'000'000) / 10'000);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u.%03d", local.wYear, local.wMonth, local.wDay,
                  local.wHour, local.wMinute, local.wSecond, millis);
    return buffer;
}

}  // namespace

// An empty folder removes the override, and local_data_folder goes back to the environment.
void set_local_data_folder(std::wstring folder) {
    std::lock_guard lock(root_mutex);
    root_override = std::move(folder);
}

std::wstring local_data_folder() {
    {
        std::lock_guard lock(root_mutex);
        // The string is copied while the lock is held, so a change from another thread cannot
        // disturb the result.
        if (!root_override.empty()) return root_override;
    }
    wchar_t value[260];
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", value, 260);
    // A value that does not fit returns the size it needs, at least 260, and is treated like a
    // missing one.
    if (n == 0 || n >= 260) return {};
    return std::wstring(value, n);
}

bool log_folder(std::wstring& out) {
    const std::wstring root = local_data_folder();
    if (root.empty()) return false;
    out = root + L"\\Tarnwick\\logs";
    return true;
}

std::wstring log_file_path() {
    std::wstring folder;
    if (!log_folder(folder)) return {};
    return folder + L"\\tarnwick.log";
}

void create_folders(const std::wstring& path) {
    size_t index = 0;
    // Starts after the root of a drive path, as "C:\" cannot be created. For "C:\a\b" the loop
    // makes "C:\a" and then "C:\a\b".
    if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) index = 3;
    while (index <= path.size()) {
        size_t next = path.find_first_of(L"\\/", index);
        if (next == std::wstring::npos) next = path.size();
        // The result is ignored because the folder usually exists already; if it really could not
        // be made, opening the log file fails later.
        if (next > 0) CreateDirectoryW(path.substr(0, next).c_str(), nullptr);
        index = next + 1;
    }
}

RotatingFileSink::RotatingFileSink() {
    std::wstring folder;
    // Without a folder path_ stays empty, and write then drops every record.
    if (!log_folder(folder)) return;
    create_folders(folder);
    path_ = folder + L"\\tarnwick.log";
}

std::string format_log_line(const LogRecord& record) {
    std::string line = local_stamp(record.time);
    line += " [";
    line += log_level_name(record.level);
    line += "] [tid ";
    line += std::to_string(record.thread_tag);
    line += "] ";
    line += record.text;
    if (record.file) {
        line += " (";
        line += record.file;
        line += ":";
        line += std::to_string(record.line);
        line += ")";
    }
    return line;
}

void RotatingFileSink::write(const LogRecord& record) {
    try {
        if (path_.empty()) return;
        WIN32_FILE_ATTRIBUTE_DATA attributes{};
        if (GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &attributes)) {
            const uint64_t size = (uint64_t(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
            // The size is tested before the write, so the file may pass the limit by up to one
            // record. The old ".1" goes first because MoveFileW does not replace an existing file.
            // If the move fails, the record is appended to the current file.
            if (size >= log_rotate_bytes) {
                const std::wstring rotated = path_ + L".1";
                DeleteFileW(rotated.c_str());
                MoveFileW(path_.c_str(), rotated.c_str());
            }
        }
        // Append access puts each write at the end of the file, and the sharing flags let other
        // handles read or write it at the same time.
        HANDLE file = CreateFileW(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        const std::string line = format_log_line(record) + "\n";
        DWORD written = 0;
        WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
        CloseHandle(file);
    } catch (...) {
    }
}

void DebugStringSink::write(const LogRecord& record) {
    try {
        std::string line = "[Tarnwick] [";
        line += log_level_name(record.level);
        line += "] ";
        line += record.text;
        line += "\n";
        // A set output_ takes the line in place of the debugger.
        if (output_)
            output_(line.c_str());
        else
            OutputDebugStringA(line.c_str());
    } catch (...) {
    }
}

std::unique_ptr<LogSink> make_rotating_file_sink() { return std::make_unique<RotatingFileSink>(); }
std::unique_ptr<LogSink> make_debug_string_sink() { return std::make_unique<DebugStringSink>(); }

void log_level_from_environment(int32_t& level) {
    // Read into 32 wide characters: a longer value is ignored.
    wchar_t value[32];
    const DWORD n = GetEnvironmentVariableW(L"TARNWICK_LOG_LEVEL", value, 32);
    if (n == 0 || n >= 32) return;
    const std::wstring_view text(value, n);
    static const struct {
        const wchar_t* name;
        int32_t level;
    } table[] = {{L"off", log_off},   {L"trace", log_trace}, {L"debug", log_debug},
                 {L"info", log_info}, {L"warn", log_warn},   {L"error", log_error}};
    for (const auto& entry : table)
        if (text == entry.name) {
            level = entry.level;
            return;
        }
}

const char* log_level_name(int32_t level) {
    static const char* const names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
    // The range test guards the table, so a level outside 0 to 5 prints as "?".
    return level >= 0 && level <= 5 ? names[level] : "?";
}

const char* build_kind() { return "release"; }

}  // namespace tarnwick::dopus
