/*
 * Reads files whole or up to a cap, saves them by way of a temporary that replaces the target, and
 * turns wide paths into UTF-8 for messages. read_file_bytes resolves library names first, then
 * maps the file or, for a capped read off a fixed drive, copies a prefix. FileBytes::view presents
 * both forms as one span. The reading and writing functions catch exceptions and report failure
 * through an empty result or false.
 */
#include "file_io.h"

#include <algorithm>
#include <string_view>

#include "library_reference.h"
#include "tarnwick/base/log.h"

namespace tarnwick::dopus {
namespace {

// The failure switch for exercising the save paths: when
// TARNWICK_FORCE_WRITE_FAILURE (1 to 259 characters) occurs in the target
// path, the write fails after the temporary was written.
bool force_write_failure(const std::wstring& path) {
    wchar_t value[260];
    const DWORD n = GetEnvironmentVariableW(L"TARNWICK_FORCE_WRITE_FAILURE", value, 260);
    // On success n is the length without the terminator; for a value that does not fit it is the
    // size needed, which is at least 260. The test for 0 matters as well, because an empty value
    // would be found in every path.
    if (n == 0 || n >= 260) return false;
    return path.find(std::wstring_view(value, n)) != std::wstring::npos;
}

std::string utf8_of(std::wstring_view text) {
    if (text.empty()) return {};
    // The first call only measures. As the length is passed explicitly, n counts no terminator and
    // the string gets exactly the converted bytes.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Closes the file on every way out of a scope. reset may be called earlier and leaves the
// destructor nothing to do, which write_file_atomic relies on to close its temporary before moving
// it.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() { reset(); }
    void reset() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
};

}  // namespace

std::span<const uint8_t> FileBytes::view() const {
    std::span<const uint8_t> all = mapped ? mapping.bytes() : std::span<const uint8_t>(bytes);
    // A mapping is opened without regard to the cap, so the cap takes effect here: 10 mapped bytes
    // with a limit of 4 give a span of the first 4.
    if (limit < all.size()) all = all.first(size_t(limit));
    return all;
}

FileBytes read_file_bytes(const wchar_t* path, uint64_t cap) {
    FileBytes out;
    try {
        if (!path || cap == 0) return out;
        out.limit = cap;
        // Declared outside the if because path is pointed into this string and is used until the
        // end of the function.
        std::wstring resolved;
        if (is_library_reference(path)) {
            std::string reason;
            resolved = resolve_library_reference(path, reason);
            if (resolved.empty()) {
                TW_WARN("dopus: {}: {}", printable_path(path), reason);
                return out;
            }
            path = resolved.c_str();
        }
        // A page of a mapping that cannot be read raises a structured exception on access instead
        // of returning an error, which matters on drives that can go away. A capped read there is
        // copied instead; a whole-file read is mapped on any drive.
        if (cap != whole_file && !platform::is_on_fixed_drive(path)) {
            out.bytes = read_file_prefix(path, cap);
            out.mapped = false;
            return out;
        }
        auto opened = platform::MappedFile::open(path);
        if (!opened.ok()) {
            TW_DEBUG("dopus: cannot open {}: {}", printable_path(path), opened.error());
            return out;
        }
        out.mapping = std::move(opened.value());
        out.mapped = true;
    } catch (...) {
        // Throws away a half-filled result, so the caller gets a default one.
        out = FileBytes{};
    }
    return out;
}

std::vector<uint8_t> read_file_prefix(const wchar_t* path, uint64_t length) {
    try {
        Handle file;
        file.h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file.h == INVALID_HANDLE_VALUE) return {};
        // Never allocate more than the file holds: callers pass generous caps.
        LARGE_INTEGER size{};
        uint64_t want = length;
        if (GetFileSizeEx(file.h, &size) && size.QuadPart >= 0) want = std::min<uint64_t>(want, uint64_t(size.QuadPart));
        std::vector<uint8_t> bytes(size_t(want), 0);
        uint64_t done = 0;
        while (done < want) {
            // Reads go in steps of at most 1 MiB, so 2.5 MiB takes steps of 1, 1 and 0.5.
            const DWORD ask = DWORD(std::min<uint64_t>(want - done, 1u << 20));
            DWORD got = 0;
            // An error and the end of the file both stop the loop, and the bytes read so far are
            // returned. A result shorter than the requested length is therefore normal for a short
            // file.
            if (!ReadFile(file.h, bytes.data() + done, ask, &got, nullptr) || got == 0) break;
            done += got;
        }
        bytes.resize(size_t(done));
        return bytes;
    } catch (...) {
        return {};
    }
}

bool write_file_atomic(const std::wstring& path, std::span<const uint8_t> bytes, bool quiet) {
    try {
        if (path.empty()) return false;
        const std::string shown = printable_path(path.c_str());
        if (bytes.size() > write_ceiling) {
            if (!quiet)
                TW_WARN("dopus: {} not saved - {} bytes is past the {} byte ceiling", shown, bytes.size(),
                        write_ceiling);
            return false;
        }
        // The temporary lies beside the target, so the final move stays on one volume; without a
        // flag to allow copying, a move across volumes would fail. The thread id keeps two threads
        // that save the same target from sharing a temporary.
        const std::wstring temp = path + L"." + std::to_wstring(GetCurrentThreadId()) + L".part";
        Handle file;
        file.h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file.h == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (!quiet) TW_WARN("dopus: {} not saved - the temporary could not be created (error {})", shown, error);
            return false;
        }
        DWORD written = 0;
        const BOOL wrote = WriteFile(file.h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
        // Fetched right after the failing call, because later calls may overwrite the thread's
        // last error.
        DWORD error = wrote ? 0 : GetLastError();
        // Flushed before the replace, so a power loss cannot leave a target
        // that names a file whose data never reached the disk.
        bool flushed = true;
        if (wrote && !FlushFileBuffers(file.h)) {
            flushed = false;
            error = GetLastError();
        }
        // The temporary was opened with no sharing, so it has to be closed before it can be
        // deleted or moved.
        file.reset();
        // A forced failure takes the same route as a real one; its message shows the full byte
        // count with error 0.
        if (!wrote || !flushed || written != bytes.size() || force_write_failure(path)) {
            DeleteFileW(temp.c_str());
            if (!quiet)
                TW_WARN("dopus: {} not saved - {} of {} bytes written (error {}); the previous file is unchanged",
                        shown, written, bytes.size(), error);
            return false;
        }
        // The target is first touched here, so each failure up to this point leaves the previous
        // file as it was.
        if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            const DWORD move_error = GetLastError();
            DeleteFileW(temp.c_str());
            if (!quiet)
                TW_WARN("dopus: {} not saved - the replace failed (error {}); the previous file is unchanged", shown,
                        move_error);
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

// A null or empty path gives empty text, and one that cannot be converted gives the placeholder,
// so a message can show the two apart.
std::string printable_path(const wchar_t* path) {
    try {
        if (!path || !*path) return {};
        std::string out = utf8_of(path);
        return out.empty() ? std::string("<unprintable path>") : out;
    } catch (...) {
        return "<unprintable path>";
    }
}

std::string folder_of_utf8(const wchar_t* path) {
    try {
        if (!path || !*path) return {};
        std::wstring_view text(path);
        const size_t cut = text.find_last_of(L"\\/");
        // "C:\a\b.txt" gives "C:\a", and "C:\b.txt" gives "C:" without a slash. A bare "b.txt" and
        // a path whose only separator comes first, such as "\b.txt", give empty text.
        if (cut == std::wstring_view::npos || cut == 0) return {};
        return utf8_of(text.substr(0, cut));
    } catch (...) {
        return {};
    }
}

// The zero timeout makes this a poll that never blocks. On an auto-reset event, a poll that finds
// it signalled also resets it.
bool is_signalled(HANDLE handle) { return handle && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }

}  // namespace tarnwick::dopus
