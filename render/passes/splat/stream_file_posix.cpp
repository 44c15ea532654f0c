/*
 * Implements the capture's file calls on plain descriptors, and its sleeping and waking on Linux
 * private futexes. An opened handle serves the positioned reads and ends in close, which clears
 * it; no other state is kept. Sleeper and waker must use the same atomic object within one
 * process.
 */
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <string>

#include "passes/splat/stream_file.h"

namespace tarnwick::render {

bool stream_file_open(std::string_view path, Stream_File_Handle& out, uint32_t& error_code) {
    out = {};
    error_code = 0;
    if (!stream_path_allowed(path, false)) return false;
    const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_code = uint32_t(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Stored as the descriptor plus one, because null means not open: descriptor 0 becomes 1, and
    // reading and closing subtract it again.
    out.handle = reinterpret_cast<void*>(intptr_t(fd) + 1);
    out.size = int64_t(st.st_size);
    return true;
}

void stream_file_close(Stream_File_Handle& file) {
    if (file.handle) ::close(int(reinterpret_cast<intptr_t>(file.handle) - 1));
    file = {};
}

bool stream_read_at(const Stream_File_Handle& file, std::span<uint8_t> buffer, int64_t offset) {
    if (buffer.empty()) return true;
    if (!file.handle || offset < 0) return false;
    const int fd = int(reinterpret_cast<intptr_t>(file.handle) - 1);
    size_t done = 0;
    while (done < buffer.size()) {
        const size_t want = std::min<size_t>(buffer.size() - done, size_t(1) << 30);
        const ssize_t got = ::pread(fd, buffer.data() + done, want, off_t(offset) + off_t(done));
        if (got < 0 && errno == EINTR) continue;
        // Zero bytes means the file ended before the buffer was full, which counts as a failure.
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

void stream_wait(std::atomic<int32_t>& word, int32_t seen, int32_t timeout_ms) {
    // 1500 ms becomes 1 s and 500000000 ns; a negative timeout passes null instead and sets no
    // limit.
    timespec limit{timeout_ms / 1000, long(timeout_ms % 1000) * 1000000L};
    syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAIT_PRIVATE, seen,
            timeout_ms < 0 ? nullptr : &limit, nullptr, 0);
}

void stream_wake_one(std::atomic<int32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void stream_wake_all(std::atomic<int32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace tarnwick::render
