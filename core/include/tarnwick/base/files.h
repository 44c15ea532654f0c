// Whole-file reading and atomic replacement, the one file service of every
// library. Paths are std::filesystem::path, so a Windows caller's UTF-16 path
// reaches the system unchanged. Bodies: files_win.cpp and files_posix.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/result.h"

namespace tarnwick {

// Reads at most `limit` bytes from the start of the file (the whole file by
// default), allocating no more than the file holds. Other processes may read
// and write the file meanwhile. Errors: "file: cannot open (system error N)",
// "file: read failed (system error N)", with the system's last-error code or
// errno.
Result<std::vector<uint8_t>> read_file(const std::filesystem::path& path, uint64_t limit = ~uint64_t(0));

// Reads a regular file whole through one handle: its size (written to
// `size`, from that handle) must be at most `limit`. A pipe, a console or a
// device opened under the name is closed unread. Errors: those of read_file,
// "file: not a regular file", "file: larger than the limit".
Result<std::vector<uint8_t>> read_regular_file(const std::filesystem::path& path, uint64_t limit, uint64_t& size);

// The step at which a replace stopped.
enum class ReplaceStep : uint8_t {
    done,       // the target now holds the bytes
    create,     // the temporary could not be created
    write,      // writing the temporary failed or came up short
    flush,      // flushing the temporary to the disk failed
    abandoned,  // the caller's check after the write said no
    rename,     // moving the temporary over the target failed
};

struct ReplaceOutcome {
    ReplaceStep step = ReplaceStep::done;
    uint64_t written = 0;       // bytes the temporary received
    uint32_t system_error = 0;  // last-error code or errno of the failed call; 0 when no call failed
    bool ok() const { return step == ReplaceStep::done; }
};

// Why a replace of `size` bytes failed, for messages: "the temporary could
// not be created (error N)", "W of N bytes written (error E); the previous
// file is unchanged" (a failed write, flush or abandoned replace) or "the
// replace failed (error N); the previous file is unchanged". Empty for a
// replace that succeeded.
std::string replace_failure_text(const ReplaceOutcome& outcome, uint64_t size);

// The failure switch for exercising the save paths: true when the
// environment variable TARNWICK_FORCE_WRITE_FAILURE holds 1 to 259
// characters and that text occurs in `target` (exact, letter case counts).
// Savers pass it to replace_file as the check after the write.
bool forced_write_failure(const std::filesystem::path& target);

// The most bytes the viewer's and the probe's savers write: 64 MiB, exactly
// 64 MiB allowed.
inline constexpr uint64_t saved_file_ceiling = 67108864;

// The part of a UTF-8 path before its last '\\' or '/'; empty when there is
// none, or only a leading one.
std::string folder_of(std::string_view path);

// The temporary a replace of `target` writes: "<target>.<thread id>.part",
// beside the target, so threads saving one target never share it.
std::filesystem::path replace_temporary(const std::filesystem::path& target);

// Replaces `target` with exactly `bytes`: writes the temporary (created new;
// a file already of its name, which only a killed write can have left, is
// removed first and never written into), flushes it to the disk
// (FlushFileBuffers / fsync) and renames it over the target (MoveFileExW
// with REPLACE_EXISTING | WRITE_THROUGH; rename). A reader sees
// the old file or the new one, never half of one. On any failure the old
// target is untouched and the temporary is removed. `proceed`, when given, is
// asked after the temporary was written and flushed; false abandons the
// replace. Never throws.
ReplaceOutcome replace_file(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                            const std::function<bool()>& proceed = {});

}  // namespace tarnwick
