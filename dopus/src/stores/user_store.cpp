/*
 * Reads, writes, deletes and rewrites the user store's files, which may exist in a roaming root
 * and in a LocalLow fallback root. A save stops at the first root that accepts it, so the two
 * copies can differ; deletes and rewrites therefore visit both, and readers can compare
 * store_file_time to find the newer. Reads hold g_copy_lock shared and replacements take it alone
 * for the rename. An empty root means that root is not available and is skipped. Path helpers give
 * record ids and decide whether a path lies on a local drive.
 */
#include "tarnwick/viewer/user_store.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <thread>

#include "tarnwick/base/files.h"
#include "tarnwick/base/log.h"

namespace tarnwick::dopus {
namespace {

std::atomic<DriveTypeQuery> g_drive_type{nullptr};

// A copy held open by a reader refuses to be replaced. Readers of this
// process hold their copies shared and a replace holds it alone for its
// rename, so this process's own readers, however many and busy, never make
// one of its saves fail; the retries below are for other processes.
std::shared_mutex g_copy_lock;

// The replace with the forced-failure check the viewer's savers share; a
// rename that meets a file held open without delete sharing (error 5 or 32)
// is tried again after a short wait, since the holder is usually another
// reader of the same store.
bool replace_store_file(const std::wstring& path, std::string_view text) {
    // Refused before a temporary file is written, and never retried.
    if (text.size() > saved_file_ceiling) return false;
    const std::filesystem::path target(path);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    int wait_ms = 5;
    // Up to five attempts, with waits of 5, 10, 20 and 40 ms between them, so a held file costs
    // about 75 ms of sleep before the save fails. Other errors fail at once.
    for (int attempt = 0;; ++attempt) {
        // Deferred so that readers are not blocked while the temporary is written; the callback
        // locks it just before the rename.
        std::unique_lock<std::shared_mutex> alone(g_copy_lock, std::defer_lock);
        // Taken once the temporary is written and flushed, for the rename.
        const ReplaceOutcome outcome = replace_file(target, bytes, [&] {
            if (forced_write_failure(target)) return false;
            alone.lock();
            return true;
        });
        // Released before the sleep below, or this process's readers would wait through every
        // retry.
        if (alone.owns_lock()) alone.unlock();
        if (outcome.ok()) return true;
        const bool sharing = outcome.step == ReplaceStep::rename &&
                             (outcome.system_error == ERROR_ACCESS_DENIED ||
                              outcome.system_error == ERROR_SHARING_VIOLATION);
        if (!sharing || attempt == 4) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        wait_ms *= 2;
    }
}

bool file_exists_at(const std::wstring& path) {
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

// An empty root gives an empty path, not one that starts with a backslash and would point at the
// root of the current drive.
std::wstring store_path(const std::wstring& root, std::wstring_view name) {
    if (root.empty()) return {};
    std::wstring path = root;
    path += L'\\';
    path += name;
    return path;
}

// Missing, empty, unreadable and over-cap copies all come back as an empty string, so callers
// cannot tell them apart here. A short read also yields nothing, never a partial text.
std::string read_store_copy(const std::wstring& root, std::wstring_view name, uint64_t cap) {
    try {
        if (root.empty()) return {};
        const std::wstring path = store_path(root, name);
        std::shared_lock<std::shared_mutex> shared(g_copy_lock);
        // Delete sharing lets another process rename over or delete the file while it is open
        // here.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return {};
        std::string bytes;
        LARGE_INTEGER size{};
        // ReadFile takes a 32-bit length, so the size must fit one whatever the cap allows.
        bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0 && uint64_t(size.QuadPart) <= cap &&
                  uint64_t(size.QuadPart) <= 0xFFFFFFFFull;
        if (ok && size.QuadPart > 0) {
            bytes.resize(size_t(size.QuadPart));
            DWORD got = 0;
            ok = ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr) && got == bytes.size();
        }
        CloseHandle(file);
        return ok ? bytes : std::string();
    } catch (...) {
        return {};
    }
}

UserStoreText read_user_store(std::wstring_view name, uint64_t cap) {
    UserStoreText text;
    text.roaming = read_store_copy(roaming_store_root(), name, cap);
    text.fallback = read_store_copy(fallback_store_root(), name, cap);
    return text;
}

// Adapts a transform that does not care which root it is writing to; the reference capture is fine
// because the call finishes before this returns.
bool write_user_store(std::wstring_view name, const StoreTransform& transform) {
    return write_user_store(name, RootStoreTransform([&transform](const std::wstring&, const std::string& old) {
                                return transform(old);
                            }));
}

// The transform runs once per root tried, with that root's own old text, so it may run twice for
// one save. An empty result skips the root; if that happens in both, the result is false with no
// warning logged.
bool write_user_store(std::wstring_view name, const RootStoreTransform& transform) {
    std::wstring roaming;
    try {
        roaming = roaming_store_root();
        const std::wstring roots[2] = {roaming, fallback_store_root()};
        bool failed = false;
        for (const std::wstring& root : roots) {
            if (root.empty()) continue;
            const std::string old = read_store_copy(root, name, store_read_cap);
            const std::string text = transform(root, old);
            if (text.empty()) continue;
            // The result is not checked: the folder usually exists already, and if it could not be
            // made the replace below fails and the next root is tried.
            CreateDirectoryW(root.c_str(), nullptr);
            if (replace_store_file(store_path(root, name), text)) return true;
            failed = true;
        }
        if (failed)
            TW_WARN("dopus: {} not saved - neither {} nor the LocalLow fallback accepted it", narrow(name),
                    narrow(roaming));
        return false;
    } catch (...) {
        return false;
    }
}

// Both roots are tried even after one fails, since a copy left behind would be found by the next
// read. A copy that does not exist is no failure.
bool delete_user_store_file(std::wstring_view name) {
    try {
        bool ok = true;
        for (const std::wstring& root : {roaming_store_root(), fallback_store_root()}) {
            if (root.empty()) continue;
            const std::wstring path = store_path(root, name);
            if (!file_exists_at(path)) continue;
            if (!DeleteFileW(path.c_str())) ok = false;
        }
        return ok;
    } catch (...) {
        return false;
    }
}

// Unlike write_user_store, this changes each copy that exists, from its own text, and creates
// none. An empty result from the transform leaves that copy as it is.
StoreRewrite rewrite_user_store_copies(std::wstring_view name, const StoreTransform& transform) {
    StoreRewrite out;
    try {
        for (const std::wstring& root : {roaming_store_root(), fallback_store_root()}) {
            if (root.empty()) continue;
            const std::wstring path = store_path(root, name);
            if (!file_exists_at(path)) continue;
            const std::string text = transform(read_store_copy(root, name, store_read_cap));
            if (text.empty()) continue;
            if (replace_store_file(path, text)) out.written = true;
            else out.failed_roots.push_back(root);
        }
    } catch (...) {
        // Partial results are dropped because the caller cannot know which copies were reached;
        // threw alone carries the failure.
        out = StoreRewrite{};
        out.threw = true;
    }
    return out;
}

int64_t unix_seconds_now() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const uint64_t ticks = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // FILETIME counts 100 ns steps from 1601, so ten million make a second; the subtraction moves
    // the start to 1970.
    return int64_t(ticks / 10000000ull) - 11644473600ll;
}

uint64_t path_record_id(std::wstring_view path) {
    try {
        return path_record_id_utf8(narrow(path));
    } catch (...) {
        return 0;
    }
}

uint64_t store_file_time(const std::wstring& root, std::wstring_view name) {
    if (root.empty()) return 0;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(store_path(root, name).c_str(), GetFileExInfoStandard, &data)) return 0;
    return (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// Accepts an absolute path with a drive letter, on a drive that is neither remote, missing nor of
// unknown type. Network paths such as \\host\share fail the letter test, and relative ones fail it
// too.
bool is_local_store_path(std::wstring_view path) {
    if (path.size() < 3) return false;
    const wchar_t letter = path[0];
    const bool drive = ((letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z')) && path[1] == L':' &&
                       (path[2] == L'\\' || path[2] == L'/');
    if (!drive) return false;
    size_t step_start = 3;
    // Runs one past the end so that the last step is checked as well. For C:\a\..\b the separator
    // at 4 closes step a, and the one at 7 closes the double dot, which is refused.
    for (size_t i = 3; i <= path.size(); ++i) {
        if (i < path.size()) {
            const wchar_t c = path[i];
            // A second colon would name an alternate data stream on NTFS, so it is refused along
            // with control characters.
            if (c < 0x20 || c == 0x7f || c == L':') return false;
            if (c != L'\\' && c != L'/') continue;
        }
        const std::wstring_view step = path.substr(step_start, i - step_start);
        if (step == L"." || step == L"..") return false;
        step_start = i + 1;
    }
    const wchar_t drive_root[4] = {letter, L':', L'\\', 0};
    const DriveTypeQuery query = g_drive_type.load();
    const uint32_t type = query ? query(drive_root) : GetDriveTypeW(drive_root);
    return type != DRIVE_REMOTE && type != DRIVE_NO_ROOT_DIR && type != DRIVE_UNKNOWN;
}

// Passing null brings back GetDriveTypeW.
void set_drive_type_query(DriveTypeQuery query) { g_drive_type.store(query); }

}  // namespace tarnwick::dopus
