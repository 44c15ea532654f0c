// The raw frames of a GIF recording while it runs: frames of one size
// appended in order to a scratch file beside the movie and read back by
// index when the palette has been fitted. Frame i lies at i x frame bytes,
// unchanged (B, G, R, A, rows top first), no header. The file is made new
// under base + ".tarnwick_frames.tmp" (or base_1 ... when that name is
// taken, so that no file of that name is ever touched), opened by nobody
// else, and deleted when closed.
//
// Log lines (WARN): "record: no scratch file could be created beside the
// output", "record: the scratch file could not be extended - the disc is
// likely full".
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "tarnwick/viewer_records/capture/movie_files.h"

namespace tarnwick::dopus {

class FrameScratch {
public:
    FrameScratch() = default;
    ~FrameScratch() { close(); }
    FrameScratch(const FrameScratch&) = delete;
    FrameScratch& operator=(const FrameScratch&) = delete;

    // Closes any earlier file first. False for an empty base, a zero side or
    // when no name could be created.
    bool open(const std::filesystem::path& base, uint32_t width, uint32_t height);
    // Appends the first frame-bytes of the span; false (count unchanged) with
    // no file, a short span or a failed write.
    bool append(std::span<const uint8_t> frame);
    // Frame `index` into `out` (resized to frame bytes); false past the count
    // or on a failed read.
    bool read(uint64_t index, std::vector<uint8_t>& out);
    // Closes and deletes the file; harmless twice.
    void close();

    const std::filesystem::path& path() const { return path_; }
    uint64_t count() const { return count_; }
    uint64_t frame_bytes() const { return frame_bytes_; }

private:
    std::filesystem::path path_;
    ScratchFile file_;
    uint64_t frame_bytes_ = 0;
    uint64_t count_ = 0;
};

}  // namespace tarnwick::dopus
