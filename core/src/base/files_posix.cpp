#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "tarnwick/base/files.h"
#include "tarnwick/base/sys.h"

namespace tarnwick {
namespace {

struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

ErrorText system_failure(const char* what, int error) {
    return error_text(std::string("file: ") + what + " (system error " + std::to_string(error) + ")");
}

}  // namespace

Result<std::vector<uint8_t>> read_file(const std::filesystem::path& path, uint64_t limit) {
    try {
        Fd file;
        file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file.fd < 0) return system_failure("cannot open", errno);
        struct stat info {};
        const bool regular = ::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode);
        // A regular file is read to its size at the start; anything else (a
        // pipe) in steps until its end.
        const uint64_t want = regular ? std::min<uint64_t>(limit, uint64_t(std::max<off_t>(info.st_size, 0))) : limit;
        std::vector<uint8_t> bytes(regular ? size_t(want) : 0);
        uint64_t done = 0;
        while (done < want) {
            if (!regular && done == bytes.size()) bytes.resize(size_t(std::min<uint64_t>(want, done + (1u << 16))));
            const size_t ask = size_t(std::min<uint64_t>(uint64_t(bytes.size()) - done, 1u << 20));
            const ssize_t got = ::read(file.fd, bytes.data() + done, ask);
            if (got < 0) {
                if (errno == EINTR) continue;
                return system_failure("read failed", errno);
            }
            if (got == 0) break;
            done += uint64_t(got);
        }
        bytes.resize(size_t(done));
        return bytes;
    } catch (...) {
        return error_text("file: read failed (out of memory)");
    }
}

std::filesystem::path replace_temporary(const std::filesystem::path& target) {
    std::filesystem::path temp = target;
    temp += "." + std::to_string(sys_thread_id()) + ".part";
    return temp;
}

ReplaceOutcome replace_file(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                            const std::function<bool()>& proceed) {
    ReplaceOutcome out;
    std::filesystem::path temp;
    try {
        temp = replace_temporary(target);
        Fd file;
        file.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (file.fd < 0) {
            out.step = ReplaceStep::create;
            out.system_error = uint32_t(errno);
            temp.clear();  // nothing of ours to remove
            return out;
        }
        const auto fail = [&](ReplaceStep step, int error) {
            file.reset();
            ::unlink(temp.c_str());
            out.step = step;
            out.system_error = uint32_t(error);
            return out;
        };
        while (out.written < bytes.size()) {
            const size_t ask = size_t(std::min<uint64_t>(bytes.size() - out.written, 1u << 30));
            const ssize_t put = ::write(file.fd, bytes.data() + out.written, ask);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return fail(ReplaceStep::write, put < 0 ? errno : 0);
            out.written += uint64_t(put);
        }
        // Flushed before the rename, so a power loss cannot leave a target
        // that names a file whose data never reached the disk.
        if (::fsync(file.fd) != 0) return fail(ReplaceStep::flush, errno);
        const int closed = ::close(file.fd);
        file.fd = -1;
        if (closed != 0) return fail(ReplaceStep::flush, errno);
        if (proceed && !proceed()) return fail(ReplaceStep::abandoned, 0);
        if (::rename(temp.c_str(), target.c_str()) != 0) return fail(ReplaceStep::rename, errno);
        return out;
    } catch (...) {
        // Building the name (out of memory) or the caller's check threw.
        if (!temp.empty()) ::unlink(temp.c_str());
        out.step = out.written == 0 ? ReplaceStep::create : ReplaceStep::abandoned;
        return out;
    }
}

}  // namespace tarnwick
