/*
 * Opens referenced files by descriptor and answers questions about the open file rather than its
 * name. open_final stores the descriptor in the ReferenceFile, whose destructor closes it, so
 * read_whole and file_status need an earlier successful open_final. Failures return false with the
 * strerror text, except an oversized file, which read_whole reports through too_large alone.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/model_refs_platform.h"

namespace tarnwick {

ReferenceFile::~ReferenceFile() {
    if (handle >= 0) ::close(static_cast<int>(handle));
}

bool open_final(const std::filesystem::path& path, ReferenceFile& file, std::filesystem::path& final_path,
                FinalKind& kind, std::string& error) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; O_CLOEXEC keeps the
    // descriptor out of programs started by exec.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Handed over before the checks below, so their early returns leave the closing to the
    // destructor.
    file.handle = fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    kind = S_ISREG(info.st_mode) ? FinalKind::Regular : S_ISDIR(info.st_mode) ? FinalKind::Directory : FinalKind::Other;
    // The descriptor's own path where the system tells it; otherwise the
    // resolved name, accepted only when it is the very file that is open.
    char buffer[PATH_MAX + 1];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buffer, PATH_MAX);
    // Pipes and sockets link to names such as pipe:[123], which the leading slash test turns away.
    // readlink adds no terminator, so the length comes from n.
    if (n > 0 && buffer[0] == '/') {
        final_path = std::string(buffer, static_cast<size_t>(n));
        return true;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        error = std::strerror(errno);
        return false;
    }
    final_path = resolved;
    std::free(resolved);
    struct stat again {};
    // Device and inode together identify a file; a name that now leads elsewhere fails here.
    if (::stat(final_path.c_str(), &again) != 0 || again.st_dev != info.st_dev || again.st_ino != info.st_ino) {
        error = "the file changed while it was opened";
        return false;
    }
    return true;
}

bool read_whole(ReferenceFile& file, uint64_t max_bytes, std::vector<uint8_t>& out, bool& too_large,
                std::string& error) {
    too_large = false;
    out.clear();
    const int fd = static_cast<int>(file.handle);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > max_bytes) {
        too_large = true;
        return false;
    }
    out.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < out.size()) {
        // pread takes its own offset, so a second read_whole starts at byte 0 again whatever the
        // descriptor's position.
        ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (got == 0) break;  // the file shrank: what is there is the file
        done += static_cast<size_t>(got);
    }
    out.resize(done);
    return true;
}

bool file_status(ReferenceFile& file, uint64_t& size, int64_t& time, std::string& error) {
    struct stat info {};
    if (::fstat(static_cast<int>(file.handle), &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (info.st_size < 0) {
        error = "negative file size";
        return false;
    }
    size = static_cast<uint64_t>(info.st_size);
    // Seconds and nanoseconds join in one count: 2 s and 5 ns give 2000000005.
    time = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

std::filesystem::path user_profile_folder() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::filesystem::path(home) : std::filesystem::path();
}

}  // namespace tarnwick
