/*
 * Packs a prefiltered environment into one checked block of bytes, finds its way back into such a
 * block, and keeps the folder of these files small. The key is hashed from the picture's content,
 * the caller's stamp and the layout version; it names the file and is repeated in the header.
 * Encoding and viewing share one size formula and one order of sections, so a change to either
 * side must be made to both and the version raised. The functions here build and check bytes but
 * leave reading and writing the files to their caller.
 */
#include "env/env_cache.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "tarnwick/wire/hash.h"

namespace tarnwick::render {

namespace {

// Bumped whenever the environment analysis, the prefilter shader's inputs or
// this layout change.
constexpr uint64_t cache_version = 1;
// Exactly eight characters with no closing zero, so it has to be compared by length and not as a
// string.
constexpr char cache_magic[8] = {'T', 'W', 'E', 'N', 'V', 'C', '0', '1'};
constexpr uint64_t irradiance_floats = 4608;

// Copied to and from the file as raw memory, so the order and size of the fields are the file
// format: 8 + 8 + 16 + 24 + 8 = 64 bytes, with no padding. The assertions below stop a build in
// which that no longer holds.
struct File_Header {
    char magic[8];
    uint64_t key;
    uint32_t has_sun, source_mips, face, cube_mips;
    float sun_direction[3], sun_tint[3];
    float sun_peak, sun_dominance;
};
static_assert(sizeof(File_Header) == 64);
static_assert(offsetof(File_Header, key) == 8 && offsetof(File_Header, has_sun) == 16);
static_assert(offsetof(File_Header, sun_direction) == 32 && offsetof(File_Header, sun_dominance) == 60);

// Two cubes of two-byte halves and the 8-byte hash. A face of 256 with 9 levels has 2097144 halves
// a cube, which makes a file of 8407080 bytes.
uint64_t file_bytes(uint64_t cube_halves) {
    return sizeof(File_Header) + irradiance_floats * 4 + 2 * cube_halves * 2 + 8;
}

}  // namespace

// Six faces of four channels at each level, with the side never below 1. Face 4 with 3 levels
// gives (16 + 4 + 1) * 24 = 504.
uint64_t env_cube_halves(uint32_t face, uint32_t mips) {
    uint64_t halves = 0;
    for (uint32_t i = 0; i < mips; ++i) {
        const uint64_t side = std::max(face >> i, 1u);
        halves += 6 * side * side * 4;
    }
    return halves;
}

// Each value is folded into the hash so far, so a change to any of them, or to their order, leads
// to another file name and leaves older files unused.
uint64_t env_cache_key(std::span<const uint8_t> picture_bytes, uint64_t stamp) {
    uint64_t key = wire::content_hash(wire::FNV_OFFSET_BASIS, picture_bytes);
    key = wire::fnv1a64_u64(key, stamp);
    key = wire::fnv1a64_u64(key, cache_version);
    return wire::fnv1a64_u64(key, uint64_t(picture_bytes.size()));
}

std::string env_cache_path(const std::string& folder, uint64_t key) {
    return fmt::format("{}/{:016x}.twenv", folder, key);
}

// Returns an empty vector when the arrays do not have the lengths that face and cube_mips call
// for.
std::vector<uint8_t> env_cache_encode(const Env_Cache_Entry& e, uint64_t key) {
    const uint64_t halves = env_cube_halves(e.face, e.cube_mips);
    if (e.irradiance.size() != irradiance_floats || e.specular.size() != halves || e.secondary.size() != halves)
        return {};
    File_Header h{};
    std::memcpy(h.magic, cache_magic, sizeof(cache_magic));
    h.key = key;
    h.has_sun = e.has_sun ? 1 : 0;
    h.source_mips = e.source_mips;
    h.face = e.face;
    h.cube_mips = e.cube_mips;
    for (int k = 0; k < 3; ++k) {
        h.sun_direction[k] = e.sun_direction[size_t(k)];
        h.sun_tint[k] = e.sun_tint[size_t(k)];
    }
    h.sun_peak = e.sun_peak;
    h.sun_dominance = e.sun_dominance;
    std::vector<uint8_t> out(size_t(file_bytes(halves)));
    uint8_t* at = out.data();
    // Copies without a bounds check: the sections put below must add up to exactly
    // file_bytes(halves).
    const auto put = [&](const void* bytes, size_t size) {
        std::memcpy(at, bytes, size);
        at += size;
    };
    put(&h, sizeof(h));
    put(e.irradiance.data(), e.irradiance.size() * 4);
    put(e.specular.data(), e.specular.size() * 2);
    put(e.secondary.data(), e.secondary.size() * 2);
    const uint64_t check = wire::hash_bytes(0, out.data(), size_t(at - out.data()));
    put(&check, 8);
    return out;
}

// Each check makes the next one possible: the length before the header is read, the ranges before
// the level sizes are computed from it, and the exact size before the hash and the spans. The hash
// comes last as it reads the whole file.
std::optional<Env_Cache_View> env_cache_view(std::span<const uint8_t> bytes, uint64_t key) {
    if (bytes.size() < sizeof(File_Header) + 8) return std::nullopt;
    File_Header h;
    // Copied out because the bytes may not be aligned for the header's 64-bit key.
    std::memcpy(&h, bytes.data(), sizeof(h));
    if (std::memcmp(h.magic, cache_magic, sizeof(cache_magic)) != 0 || h.key != key) return std::nullopt;
    // The sizes the prefilter makes: a face of 4 to 256, as many levels as
    // its bit width, a working picture of at most 11 levels.
    if (h.face < 4 || h.face > 256 || h.cube_mips != uint32_t(std::bit_width(h.face)) || h.source_mips < 1 ||
        h.source_mips > 11 || h.has_sun > 1)
        return std::nullopt;
    const uint64_t halves = env_cube_halves(h.face, h.cube_mips);
    if (bytes.size() != file_bytes(halves)) return std::nullopt;
    uint64_t check = 0;
    std::memcpy(&check, bytes.data() + bytes.size() - 8, 8);
    if (check != wire::hash_bytes(0, bytes.data(), bytes.size() - 8)) return std::nullopt;
    Env_Cache_View v;
    Env_Cache_Entry& e = v.facts;
    e.has_sun = h.has_sun != 0;
    for (int k = 0; k < 3; ++k) {
        e.sun_direction[size_t(k)] = h.sun_direction[k];
        e.sun_tint[size_t(k)] = h.sun_tint[k];
    }
    e.sun_peak = h.sun_peak;
    e.sun_dominance = h.sun_dominance;
    e.source_mips = h.source_mips;
    e.face = h.face;
    e.cube_mips = h.cube_mips;
    v.irradiance = bytes.subspan(sizeof(File_Header), size_t(irradiance_floats) * 4);
    // Both cubes in one span: two cubes of two-byte halves make 4 bytes for each half counted.
    v.cubes = bytes.subspan(sizeof(File_Header) + size_t(irradiance_floats) * 4, size_t(halves) * 4);
    return v;
}

// Copies the arrays out, so the entry outlives `bytes`. The cubes' span holds 4 bytes per half of
// one cube, so 2016 bytes give 504 halves for each.
std::optional<Env_Cache_Entry> env_cache_decode(std::span<const uint8_t> bytes, uint64_t key) {
    std::optional<Env_Cache_View> v = env_cache_view(bytes, key);
    if (!v) return std::nullopt;
    Env_Cache_Entry e = std::move(v->facts);
    const size_t halves = v->cubes.size() / 4;
    e.irradiance.resize(irradiance_floats);
    std::memcpy(e.irradiance.data(), v->irradiance.data(), v->irradiance.size());
    e.specular.resize(halves);
    std::memcpy(e.specular.data(), v->cubes.data(), halves * 2);
    e.secondary.resize(halves);
    std::memcpy(e.secondary.data(), v->cubes.data() + halves * 2, halves * 2);
    return e;
}

size_t prune_env_cache(const std::string& folder, const std::string& written, size_t keep) {
    namespace fs = std::filesystem;
    struct Entry {
        fs::path path;
        fs::file_time_type when;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    const fs::path kept = fs::u8path(written);
    // An error ends the walk without throwing, and the entries gathered so far are still pruned.
    for (fs::directory_iterator it(fs::u8path(folder), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        // is_regular_file follows links, so links are ruled out separately.
        if (!it->is_regular_file(e2) || it->is_symlink(e2) || it->path().extension() != ".twenv") continue;
        // Compares the files themselves, so another spelling of the same path is still recognised
        // as the one to keep.
        if (fs::equivalent(it->path(), kept, e2)) continue;
        const fs::file_time_type when = it->last_write_time(e2);
        if (!e2) entries.push_back({it->path(), when});
    }
    // The file just written counts as the newest.
    const size_t others = keep > 0 ? keep - 1 : 0;
    if (entries.size() <= others) return 0;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.when > b.when; });
    size_t removed = 0;
    for (size_t i = others; i < entries.size(); ++i) {
        std::error_code e3;
        // A file that is already gone or cannot be removed is not counted, and the loop goes on to
        // the next.
        if (fs::remove(entries[i].path, e3)) ++removed;
    }
    return removed;
}

}  // namespace tarnwick::render
