#include "tarnwick/base/files.h"

#include <algorithm>
#include <string>

#include "base/files_platform.h"
#include "tarnwick/base/sys.h"

namespace tarnwick {

namespace {

ErrorText system_failure(const char* what, uint32_t error) {
    return error_text(std::string("file: ") + what + " (system error " + std::to_string(error) + ")");
}

}  // namespace

namespace {

// Reads up to `want` bytes from the open file. A regular file is read to
// its size at the start, never allocating more than it holds (callers pass
// generous limits); anything else (a pipe) in steps until its end.
Result<std::vector<uint8_t>> read_open_file(files_platform::File& file, uint64_t want, bool regular) {
    uint32_t error = 0;
    std::vector<uint8_t> bytes(regular ? static_cast<size_t>(want) : 0);
    uint64_t done = 0;
    while (done < want) {
        if (!regular && done == bytes.size()) bytes.resize(size_t(std::min<uint64_t>(want, done + (1u << 16))));
        const size_t ask = size_t(std::min<uint64_t>(uint64_t(bytes.size()) - done, 1u << 20));
        const int64_t got = file.read_some(std::span<uint8_t>(bytes.data() + done, ask), error);
        if (got < 0) return system_failure("read failed", error);
        if (got == 0) break;
        done += uint64_t(got);
    }
    bytes.resize(size_t(done));
    return bytes;
}

}  // namespace

Result<std::vector<uint8_t>> read_regular_file(const std::filesystem::path& path, uint64_t limit, uint64_t& size) {
    size = 0;
    try {
        files_platform::File file;
        uint32_t error = 0;
        if (!file.open_read(path, error)) return system_failure("cannot open", error);
        if (!file.regular_size(size)) return error_text("file: not a regular file");
        if (size > limit) return error_text("file: larger than the limit");
        return read_open_file(file, size, true);
    } catch (...) {
        return error_text("file: read failed (out of memory)");
    }
}

Result<std::vector<uint8_t>> read_file(const std::filesystem::path& path, uint64_t limit) {
    try {
        files_platform::File file;
        uint32_t error = 0;
        if (!file.open_read(path, error)) return system_failure("cannot open", error);
        uint64_t size = 0;
        const bool regular = file.regular_size(size);
        return read_open_file(file, regular ? std::min(limit, size) : limit, regular);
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
        files_platform::File file;
        // Created new, so that a file another writer holds is never written
        // into. One of this name can only be what a killed write left: the
        // name carries this thread's id, which no other live thread has. It
        // is removed and the creation tried once more.
        bool created = file.create_new(temp, out.system_error);
        if (!created && files_platform::name_taken(out.system_error)) {
            files_platform::remove_file(temp);
            created = file.create_new(temp, out.system_error);
        }
        if (!created) {
            out.step = ReplaceStep::create;
            temp.clear();  // nothing of ours to remove
            return out;
        }
        const auto fail = [&](ReplaceStep step) {
            file.close();
            files_platform::remove_file(temp);
            out.step = step;
            return out;
        };
        while (out.written < bytes.size()) {
            const size_t ask = size_t(std::min<uint64_t>(bytes.size() - out.written, 1u << 30));
            const int64_t put = file.write_some(bytes.subspan(size_t(out.written), ask), out.system_error);
            if (put < 0) return fail(ReplaceStep::write);
            out.written += uint64_t(put);
        }
        // Flushed before the rename, so a power loss cannot leave a target
        // that names a file whose data never reached the disk.
        if (!file.flush(out.system_error) || !file.close(out.system_error)) return fail(ReplaceStep::flush);
        if (proceed && !proceed()) {
            out.system_error = 0;
            return fail(ReplaceStep::abandoned);
        }
        if (!files_platform::rename_over(temp, target, out.system_error)) return fail(ReplaceStep::rename);
        return out;
    } catch (...) {
        // Building the name (out of memory) or the caller's check threw.
        if (!temp.empty()) files_platform::remove_file(temp);
        out.step = out.written == 0 ? ReplaceStep::create : ReplaceStep::abandoned;
        return out;
    }
}

std::string replace_failure_text(const ReplaceOutcome& outcome, uint64_t size) {
    const std::string error = std::to_string(outcome.system_error);
    switch (outcome.step) {
        case ReplaceStep::done:
            return {};
        case ReplaceStep::create:
            return "the temporary could not be created (error " + error + ")";
        case ReplaceStep::rename:
            return "the replace failed (error " + error + "); the previous file is unchanged";
        case ReplaceStep::write:
        case ReplaceStep::flush:
        case ReplaceStep::abandoned:
            break;
    }
    return std::to_string(outcome.written) + " of " + std::to_string(size) + " bytes written (error " + error +
           "); the previous file is unchanged";
}

std::string folder_of(std::string_view path) {
    const size_t cut = path.find_last_of("\\/");
    if (cut == std::string_view::npos || cut == 0) return {};
    return std::string(path.substr(0, cut));
}

bool forced_write_failure(const std::filesystem::path& target) {
    try {
        const std::optional<std::string> value = sys_getenv("TARNWICK_FORCE_WRITE_FAILURE");
        if (!value || value->empty()) return false;
        // Compared in the system's own form of paths; the limit counts UTF-16
        // units on Windows, bytes elsewhere.
        const auto native = std::filesystem::path(std::u8string(value->begin(), value->end())).native();
        if (native.empty() || native.size() >= 260) return false;
        return target.native().find(native) != std::filesystem::path::string_type::npos;
    } catch (...) {
        return false;  // a value that is not UTF-8
    }
}

}  // namespace tarnwick
