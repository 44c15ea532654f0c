// The helper's own image files: the RGBA32F dump (a 32-byte header and raw
// little-endian floats, linear light) and an 8-bit PNG of B,G,R,A pixels
// stored in uncompressed deflate blocks. Every file goes through the core
// replace_file, so a reader never sees half of one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::render {

inline constexpr uint32_t f32_dump_header_bytes = 32;

struct F32_Dump {
    uint32_t width = 0, height = 0;
    std::vector<float> pixels;  // width x height x 4: R, G, B, A
};

// Writes the header and every float of `pixels`, replacing any file; true
// when the file was written. The slice length is not checked against the size.
bool write_f32_dump(const std::string& path, std::span<const float> pixels, uint32_t width, uint32_t height);

// The dump's size and a copy of its floats; nothing for an unreadable file,
// a wrong magic, version or channel count, an empty image, or a file whose
// size is not exactly the header plus width x height x 16 bytes.
std::optional<F32_Dump> read_f32_dump(const std::string& path);
// The same checks on bytes already in memory.
std::optional<F32_Dump> parse_f32_dump(std::span<const uint8_t> bytes);

// The PNG file bytes of a B,G,R,A picture: signature, IHDR (colour type 6),
// one IDAT of stored deflate blocks over filter-0 rows, IEND. Empty for a
// zero size or a slice that is not width x height x 4 bytes long.
std::vector<uint8_t> png_bgra8_bytes(std::span<const uint8_t> pixels, uint32_t width, uint32_t height);
// Writes png_bgra8_bytes to `path`; false for an empty result or a failed write.
bool write_png_bgra8(const std::string& path, std::span<const uint8_t> pixels, uint32_t width, uint32_t height);

// replace_file (tarnwick/base/files.h) for a UTF-8 path: the bytes go to a
// flushed temporary beside `path` that is renamed over it; on failure the old
// file stays and the temporary is removed. True when the file was replaced.
bool replace_file_utf8(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace tarnwick::render
