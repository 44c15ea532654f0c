#include "tarnwick/viewer/activity.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/viewer/capture_files.h"

namespace tarnwick::dopus {

namespace {

constexpr uint32_t kPollMs = 250;

// Control bytes as \xNN: a carriage return or line feed inside a phrase
// would otherwise start a line of its own that reads like a header.
void append_escaped(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    for (char c : text) {
        const uint8_t b = uint8_t(c);
        if (b < 32 || b == 127) {
            out += "\\x";
            out += HEX[b >> 4];
            out += HEX[b & 15];
        } else {
            out += c;
        }
    }
}

HANDLE open_session_file() {
    for (int32_t attempt = 1; attempt <= 16; ++attempt) {
        const std::wstring path = session_log_path(attempt);
        if (path.empty()) return INVALID_HANDLE_VALUE;
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
        // Created new or not at all: a name that is taken goes to the next
        // attempt, with no window between the test and the open.
        HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
    }
    return INVALID_HANDLE_VALUE;
}

void write_all(HANDLE file, const std::string& bytes) {
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

void activity_log_thread(const std::shared_ptr<ActivityLog::Shared>& shared) {
    platform::ActivityRing& ring = *shared->ring;
    uint64_t next = 1;
    HANDLE file = INVALID_HANDLE_VALUE;
    while (true) {
        const bool stopping = shared->stop.load(std::memory_order_acquire);
        const uint64_t newest = ring.head();
        if (newest >= next + platform::ACTIVITY_SLOTS) next = newest - (platform::ACTIVITY_SLOTS - 1);
        for (uint64_t n = next; n <= newest; ++n) {
            platform::ActivityEntry entry;
            next = n + 1;
            if (!ring.read(n, entry)) continue;
            if (file == INVALID_HANDLE_VALUE) {
                file = open_session_file();
                if (file == INVALID_HANDLE_VALUE) {
                    TW_WARN("activity: the session log could not be opened");
                    return;
                }
            }
            write_all(file, format_log_entry(entry));
        }
        if (file != INVALID_HANDLE_VALUE) FlushFileBuffers(file);
        if (stopping) break;
        if (HANDLE ready = ring.ready_event()) WaitForSingleObject(ready, kPollMs);
        else Sleep(kPollMs);
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

}  // namespace

bool ActivityLog::start(std::shared_ptr<platform::ActivityRing> ring) {
    if (shared_ || !ring) return false;
    auto shared = std::make_shared<Shared>();
    shared->ring = std::move(ring);
    if (!run_detached([shared] { activity_log_thread(shared); })) return false;
    shared_ = std::move(shared);
    return true;
}

void ActivityLog::stop() {
    if (!shared_) return;
    shared_->stop.store(true, std::memory_order_release);
    shared_.reset();
}

std::wstring session_log_path(int32_t attempt) {
    std::wstring folder;
    wchar_t value[272] = {};
    const DWORD n = GetEnvironmentVariableW(L"TARNWICK_ACTIVITY_DIR", value, 272);
    if (n >= 1 && n <= 259) {
        folder = value;
    } else {
        const std::wstring exports = default_export_folder();
        if (exports.empty()) return {};
        folder = exports + L"\\Activity";
    }
    const std::string stamp = format_local_time(unix_time_ms(), true);
    std::wstring name(stamp.begin(), stamp.end());
    if (attempt > 1) name += L" (" + std::to_wstring(attempt) + L")";
    name += L".log";
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    return folder + name;
}

std::string format_log_entry(const platform::ActivityEntry& entry) {
    char header[96];
    std::snprintf(header, sizeof header, "%s  revision %llu  %.2f ms  ", format_local_time(entry.time_ms, false).c_str(),
                  static_cast<unsigned long long>(entry.revision), double(entry.duration_us) / 1000.0);
    std::string out = header;
    append_escaped(out, entry.phrase);
    out += '\n';
    const std::string_view command = entry.detail;
    size_t start = 0;
    while (start <= command.size()) {
        const size_t end = command.find('\n', start);
        const std::string_view piece =
            command.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) {
            out += "      ";
            append_escaped(out, piece);
            out += '\n';
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

std::string format_local_time(uint64_t utc_ms, bool file_name) {
    const uint64_t ticks = utc_ms * 10'000 + 116'444'736'000'000'000ull;
    FILETIME utc{DWORD(ticks), DWORD(ticks >> 32)};
    FILETIME local{};
    SYSTEMTIME t{};
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &t)) t = SYSTEMTIME{};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, file_name ? "%04u-%02u-%02u %02u-%02u-%02u" : "%04u-%02u-%02u %02u:%02u:%02u",
                  unsigned(t.wYear), unsigned(t.wMonth), unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute),
                  unsigned(t.wSecond));
    return buffer;
}

uint64_t unix_time_ms() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return (ticks - 116'444'736'000'000'000ull) / 10'000;
}

}  // namespace tarnwick::dopus
