// The file-system calls of model reference resolution: one Windows body
// (model_refs_win.cpp) and one POSIX body (model_refs_posix.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick {

struct ReferenceFile {
    intptr_t handle = -1;  // HANDLE or file descriptor; -1 when closed
    ReferenceFile() = default;
    ReferenceFile(const ReferenceFile&) = delete;
    ReferenceFile& operator=(const ReferenceFile&) = delete;
    ~ReferenceFile();
};

enum class FinalKind { Regular, Directory, Other };

// Opens a file or folder for reading, following links, and gives the final
// path of the open handle (drive paths without the long-path prefix) and its
// kind. False with the system's message when it cannot be opened.
bool open_final(const std::filesystem::path& path, ReferenceFile& file, std::filesystem::path& final_path,
                FinalKind& kind, std::string& error);

// Reads the whole file from the handle's start; false with the system's
// message, or with `too_large` set past max_bytes.
bool read_whole(ReferenceFile& file, uint64_t max_bytes, std::vector<uint8_t>& out, bool& too_large,
                std::string& error);

// Size and last-write time of the open file (the time in the platform's own
// unit: 100 ns ticks on Windows, nanoseconds on POSIX); false with the
// system's message.
bool file_status(ReferenceFile& file, uint64_t& size, int64_t& time, std::string& error);

// The user's profile (home) folder, empty when unknown.
std::filesystem::path user_profile_folder();

}  // namespace tarnwick
