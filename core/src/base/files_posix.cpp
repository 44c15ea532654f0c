/*
 * Carries out File and the free functions over POSIX descriptors, with -1 in handle_ meaning
 * closed. Failures come back as errno values in `error`, which is left untouched on success.
 * replace_file in files.cpp drives the writing side in a fixed order: create_new, write_some until
 * all is written, flush, close, then rename_over.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/files_platform.h"

namespace tarnwick::files_platform {

bool File::open_read(const std::filesystem::path& path, uint32_t& error) {
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = uint32_t(errno);
        return false;
    }
    handle_ = fd;
    return true;
}

bool File::create_new(const std::filesystem::path& path, uint32_t& error) {
    close();
    // O_EXCL makes the check for an existing name and the creation one step, so two writers cannot
    // both get the file. The process umask still narrows the 0666 mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = uint32_t(errno);
        return false;
    }
    handle_ = fd;
    return true;
}

bool File::regular_size(uint64_t& size) const {
    struct stat info {};
    if (::fstat(int(handle_), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return false;
    size = uint64_t(info.st_size);
    return true;
}

int64_t File::read_some(std::span<uint8_t> into, uint32_t& error) {
    for (;;) {
        const ssize_t got = ::read(int(handle_), into.data(), into.size());
        if (got >= 0) return got;
        // A signal that arrives before any byte is read is no failure, so the call is repeated.
        if (errno == EINTR) continue;
        error = uint32_t(errno);
        return -1;
    }
}

int64_t File::write_some(std::span<const uint8_t> from, uint32_t& error) {
    for (;;) {
        const ssize_t put = ::write(int(handle_), from.data(), from.size());
        if (put > 0) return put;
        if (put < 0 && errno == EINTR) continue;
        // A write of 0 bytes is reported as a failure with error 0; returned as a count, it would
        // keep the caller's write loop running without progress.
        error = put < 0 ? uint32_t(errno) : 0;
        return -1;
    }
}

bool File::flush(uint32_t& error) {
    if (::fsync(int(handle_)) == 0) return true;
    error = uint32_t(errno);
    return false;
}

bool File::close(uint32_t& error) {
    if (handle_ < 0) return true;
    const int closed = ::close(int(handle_));
    // Cleared even when the close failed: the number may already belong to another open file,
    // which a second close from the destructor would hit.
    handle_ = -1;
    if (closed == 0) return true;
    error = uint32_t(errno);
    return false;
}

void File::close() {
    if (handle_ >= 0) ::close(int(handle_));
    handle_ = -1;
}

bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to, uint32_t& error) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    error = uint32_t(errno);
    return false;
}

bool name_taken(uint32_t error) { return error == uint32_t(EEXIST); }

void remove_file(const std::filesystem::path& path) { ::unlink(path.c_str()); }

}  // namespace tarnwick::files_platform
