#include <windows.h>

#include <algorithm>
#include <string>

#include "tarnwick/base/files.h"

namespace tarnwick {
namespace {

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() { reset(); }
    void reset() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
};

ErrorText system_failure(const char* what, DWORD error) {
    return error_text(std::string("file: ") + what + " (system error " + std::to_string(error) + ")");
}

}  // namespace

Result<std::vector<uint8_t>> read_file(const std::filesystem::path& path, uint64_t limit) {
    try {
        Handle file;
        file.h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file.h == INVALID_HANDLE_VALUE) return system_failure("cannot open", GetLastError());
        // Never allocate more than the file holds: callers pass generous limits.
        LARGE_INTEGER size{};
        const bool sized = GetFileSizeEx(file.h, &size) && size.QuadPart >= 0;
        const uint64_t want = sized ? std::min<uint64_t>(limit, uint64_t(size.QuadPart)) : limit;
        std::vector<uint8_t> bytes(sized ? size_t(want) : 0);
        uint64_t done = 0;
        while (done < want) {
            if (!sized && done == bytes.size()) bytes.resize(size_t(std::min<uint64_t>(want, done + (1u << 16))));
            const DWORD ask = DWORD(std::min<uint64_t>(uint64_t(bytes.size()) - done, 1u << 20));
            DWORD got = 0;
            if (!ReadFile(file.h, bytes.data() + done, ask, &got, nullptr)) {
                const DWORD error = GetLastError();
                if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
                return system_failure("read failed", error);
            }
            if (got == 0) break;
            done += got;
        }
        bytes.resize(size_t(done));
        return bytes;
    } catch (...) {
        return error_text("file: read failed (out of memory)");
    }
}

std::filesystem::path replace_temporary(const std::filesystem::path& target) {
    std::filesystem::path temp = target;
    temp += L"." + std::to_wstring(GetCurrentThreadId()) + L".part";
    return temp;
}

ReplaceOutcome replace_file(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                            const std::function<bool()>& proceed) {
    ReplaceOutcome out;
    std::filesystem::path temp;
    try {
        temp = replace_temporary(target);
        Handle file;
        file.h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file.h == INVALID_HANDLE_VALUE) {
            out.step = ReplaceStep::create;
            out.system_error = GetLastError();
            temp.clear();  // nothing of ours to remove
            return out;
        }
        const auto fail = [&](ReplaceStep step, DWORD error) {
            file.reset();
            DeleteFileW(temp.c_str());
            out.step = step;
            out.system_error = error;
            return out;
        };
        while (out.written < bytes.size()) {
            const DWORD ask = DWORD(std::min<uint64_t>(bytes.size() - out.written, 1u << 30));
            DWORD put = 0;
            if (!WriteFile(file.h, bytes.data() + out.written, ask, &put, nullptr))
                return fail(ReplaceStep::write, GetLastError());
            if (put == 0) return fail(ReplaceStep::write, 0);
            out.written += put;
        }
        // Flushed before the replace, so a power loss cannot leave a target
        // that names a file whose data never reached the disk.
        if (!FlushFileBuffers(file.h)) return fail(ReplaceStep::flush, GetLastError());
        file.reset();
        if (proceed && !proceed()) return fail(ReplaceStep::abandoned, 0);
        if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return fail(ReplaceStep::rename, GetLastError());
        return out;
    } catch (...) {
        // Building the name (out of memory) or the caller's check threw.
        if (!temp.empty()) DeleteFileW(temp.c_str());
        out.step = out.written == 0 ? ReplaceStep::create : ReplaceStep::abandoned;
        return out;
    }
}

}  // namespace tarnwick
