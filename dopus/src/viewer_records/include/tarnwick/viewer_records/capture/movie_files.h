// The file steps of recordings, which must never destroy a file that is not
// theirs: a scratch file made new, read and written in place and gone when
// closed (on Windows even when the process dies), part files made new beside
// their output, and the move of a finished part file onto a name that is
// still free. One body for Windows (movie_files_win.cpp), one for POSIX
// (movie_files_posix.cpp); the name choices are shared (movie_files.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace tarnwick::dopus {

// A file created new (never an existing one), shared with no other opener,
// deleted when closed.
class ScratchFile {
public:
    ScratchFile() = default;
    ~ScratchFile() { close(); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // False when the name exists or the folder refuses it.
    bool create(const std::filesystem::path& path);
    // The whole span at `offset`; false on a short or failed write.
    bool write_at(uint64_t offset, std::span<const uint8_t> bytes);
    // Exactly into.size() bytes from `offset`; false otherwise.
    bool read_at(uint64_t offset, std::span<uint8_t> into);
    // Closes and deletes; harmless when nothing is open.
    void close();
    bool is_open() const { return handle_ != -1; }

private:
    intptr_t handle_ = -1;
    std::filesystem::path path_;  // POSIX deletes by name
};

// Creates `path` new (never replacing) and writes the bytes; a failed
// write deletes what was made. `taken` tells that the name existed.
bool write_new_file(const std::filesystem::path& path, std::span<const uint8_t> bytes, bool& taken);
// Creates `path` new and empty; `taken` tells that the name existed.
bool create_new_file(const std::filesystem::path& path, bool& taken);
// Moves a file onto `to` only when `to` does not exist (copying across
// volumes); `taken` tells that it did.
bool move_to_new_name(const std::filesystem::path& from, const std::filesystem::path& to, bool& taken);
// Deletes a file; failures are ignored.
void delete_file(const std::filesystem::path& path);

// The names a movie may take, tried in order: stem + ext, stem_1 + ext, up
// to stem_999 + ext, in the output's folder. index 0 is the output itself;
// empty past 999.
std::filesystem::path numbered_name(const std::filesystem::path& output, uint32_t index);
// The output's name with its extension removed (from the last dot that is
// not the name's first character) and `suffix` appended, numbered "_n"
// before the suffix for index > 0: walk.mp4 -> walk.tarnwick-part.mp4,
// walk_2.tarnwick-part.mp4.
std::filesystem::path beside_name(const std::filesystem::path& output, const std::string& suffix, uint32_t index);

// Writes the bytes into a part file beside the output (its name after
// beside_name with ".tarnwick-part" and the output's extension), then moves
// it onto the first free numbered name. The name written, or empty (and no
// part file left) on failure.
std::filesystem::path write_movie_file(const std::filesystem::path& output, std::span<const uint8_t> bytes);
// Moves a finished part file onto the first free numbered name of the
// output; the name taken, or empty (the part file stays) on failure.
std::filesystem::path move_onto_free_name(const std::filesystem::path& part, const std::filesystem::path& output);

}  // namespace tarnwick::dopus
