#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tarnwick/viewer_records/capture/movie_files.h"

namespace tarnwick::dopus {

namespace {

bool write_whole(int fd, const uint8_t* p, size_t n, off_t offset) {
    while (n > 0) {
        const ssize_t done = pwrite(fd, p, n, offset);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= size_t(done);
        offset += done;
    }
    return true;
}

}  // namespace

bool ScratchFile::create(const std::filesystem::path& path) {
    close();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    handle_ = fd;
    path_ = path;
    return true;
}

bool ScratchFile::write_at(uint64_t offset, std::span<const uint8_t> bytes) {
    return handle_ != -1 && write_whole(int(handle_), bytes.data(), bytes.size(), off_t(offset));
}

bool ScratchFile::read_at(uint64_t offset, std::span<uint8_t> into) {
    if (handle_ == -1) return false;
    size_t got = 0;
    while (got < into.size()) {
        const ssize_t n = pread(int(handle_), into.data() + got, into.size() - got, off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

void ScratchFile::close() {
    if (handle_ == -1) return;
    ::close(int(handle_));
    handle_ = -1;
    ::unlink(path_.c_str());
    path_.clear();
}

bool create_new_file(const std::filesystem::path& path, bool& taken) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    taken = fd < 0 && errno == EEXIST;
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool write_new_file(const std::filesystem::path& path, std::span<const uint8_t> bytes, bool& taken) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    taken = fd < 0 && errno == EEXIST;
    if (fd < 0) return false;
    const bool written = write_whole(fd, bytes.data(), bytes.size(), 0) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (written && closed) return true;
    ::unlink(path.c_str());
    return false;
}

bool move_to_new_name(const std::filesystem::path& from, const std::filesystem::path& to, bool& taken) {
    // A hard link is made only when the name is free; the part name then goes.
    taken = false;
    if (::link(from.c_str(), to.c_str()) != 0) {
        taken = errno == EEXIST;
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

void delete_file(const std::filesystem::path& path) { ::unlink(path.c_str()); }

}  // namespace tarnwick::dopus
