// Prefiltered environments on disk. A helper process often lives for one
// thumbnail, and decoding, analysing and prefiltering the environment picture
// again each time costs more than the frame on a CPU device. The cache keeps
// what the image-based lighting pass makes of a picture (its sun facts, the
// 16 x 16 irradiance cube and the two prefiltered cubes exactly as the device
// wrote them) in one file per picture content, device and prefilter code, so
// that a later process uploads the cubes and draws the same picture.
//
// A file "<key as 16 hex digits>.twenv" holds the 64-byte header below, the
// 4608 irradiance floats, the specular cube and the secondary cube (half
// RGBA, mip by mip, the six faces of a mip one after another) and a closing
// 8-byte hash_bytes of everything before it. Little-endian, as the helper's
// platforms are.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::render {

struct Env_Cache_Entry {
    bool has_sun = false;
    std::array<float, 3> sun_direction{0.0f, 1.0f, 0.0f};
    std::array<float, 3> sun_tint{1.0f, 1.0f, 1.0f};
    float sun_peak = 0.0f;
    float sun_dominance = 0.0f;
    uint32_t source_mips = 0;       // the working picture's levels, 1 to 11
    uint32_t face = 0;              // the cubes' face size, 4 to 256
    uint32_t cube_mips = 0;         // bit_width(face)
    std::vector<float> irradiance;  // 4608
    std::vector<uint16_t> specular, secondary;  // env_cube_halves(face, cube_mips) each
};

// The halves one cube of `mips` levels from a `face`-sized top level holds.
uint64_t env_cube_halves(uint32_t face, uint32_t mips);

// The key of a picture's bytes for a device and prefilter code (`stamp`).
// Bump the version inside when the analysis or the prefiltering changes what
// they make.
uint64_t env_cache_key(std::span<const uint8_t> picture_bytes, uint64_t stamp);
std::string env_cache_path(const std::string& folder, uint64_t key);

std::vector<uint8_t> env_cache_encode(const Env_Cache_Entry& entry, uint64_t key);
// The entry of a file's bytes; nullopt for another key, a wrong size, sizes
// that do not belong together, or a closing hash that does not match.
std::optional<Env_Cache_Entry> env_cache_decode(std::span<const uint8_t> bytes, uint64_t key);

// A sound file's entry without its arrays, and where they lie in its bytes
// (valid while the bytes are), so that the cubes go to the device without a
// copy of 8 MB on the way; nullopt as for env_cache_decode.
struct Env_Cache_View {
    Env_Cache_Entry facts;                // its arrays left empty
    std::span<const uint8_t> irradiance;  // 4608 floats
    std::span<const uint8_t> cubes;       // the specular cube's halves, then the secondary cube's
};
std::optional<Env_Cache_View> env_cache_view(std::span<const uint8_t> bytes, uint64_t key);

// Keeps the folder's newest `keep` entries (by last write) and removes the
// rest, never `written`, the file just made; other files are left alone. Each
// entry is about 8 MB and a new device driver or picture makes a new one, so
// the folder would otherwise only grow. Returns how many were removed.
constexpr size_t env_cache_keep = 16;
size_t prune_env_cache(const std::string& folder, const std::string& written, size_t keep = env_cache_keep);

}  // namespace tarnwick::render
