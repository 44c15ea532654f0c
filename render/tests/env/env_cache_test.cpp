// The prefiltered environments' file: what it keeps comes back whole, and a
// file of another key, cut short, damaged or of sizes the prefilter never
// makes is not taken.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "env/env_cache.h"
#include "tarnwick/wire/hash.h"

namespace tarnwick::render {
namespace {

// Checks the cache file of a prefiltered environment from three sides: sizes and names, encoding
// and decoding, and pruning the folder. One sample entry, whose arrays have the lengths its face
// and level count demand, is encoded under a key and decoded again, or damaged first to see it
// refused. Damage to a header field is followed by a fresh closing hash, so that the hash alone
// does not explain the refusal. The pruning test works on real files with set ages in a temporary
// folder of its own.
Env_Cache_Entry sample_entry() {
    Env_Cache_Entry e;
    e.has_sun = true;
    e.sun_direction = {0.6f, 0.0f, 0.8f};
    e.sun_tint = {1.0f, 0.9f, 0.7f};
    e.sun_peak = 41.5f;
    e.sun_dominance = 0.25f;
    e.source_mips = 7;
    e.face = 16;
    e.cube_mips = 5;
    e.irradiance.resize(4608);
    for (size_t i = 0; i < e.irradiance.size(); ++i) e.irradiance[i] = float(i) * 0.5f;
    const uint64_t halves = env_cube_halves(16, 5);
    for (uint64_t i = 0; i < halves; ++i) {
        e.specular.push_back(uint16_t(i * 7));
        e.secondary.push_back(uint16_t(i * 13 + 1));
    }
    return e;
}

// The closing hash made right again after a change to the bytes before it.
void reseal(std::vector<uint8_t>& bytes) {
    // The hash covers all but the last eight bytes, which hold it. The buffer must be at least
    // eight bytes long, or the size wraps round, so the case that empties the file does not come
    // through here.
    const uint64_t check = wire::hash_bytes(0, bytes.data(), bytes.size() - 8);
    std::memcpy(bytes.data() + bytes.size() - 8, &check, 8);
}

// Nothing checks the range: `at` plus four must lie inside the buffer. The cases below use offset
// 16 for the sun flag, 20 for the source levels, 24 for the face and 28 for the cube's levels.
void put_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

TEST(EnvCache, CubeSizes) {
    // Levels of 16, 8, 4, 2, 1: six faces of four halves each.
    EXPECT_EQ(env_cube_halves(16, 5), uint64_t(6 * 4 * (256 + 64 + 16 + 4 + 1)));
    // 87381 is the sum of the squares of 256, 128 and so on down to 1, nine levels in all.
    EXPECT_EQ(env_cube_halves(256, 9), uint64_t(6 * 4) * 87381);
    EXPECT_EQ(env_cache_path("C:/c", 0xabcull), "C:/c/0000000000000abc.twenv");
}

TEST(EnvCache, KeyFollowsBytesAndStamp) {
    const std::vector<uint8_t> a{1, 2, 3, 4}, b{1, 2, 3, 5};
    EXPECT_EQ(env_cache_key(a, 9), env_cache_key(a, 9));
    EXPECT_NE(env_cache_key(a, 9), env_cache_key(b, 9));
    EXPECT_NE(env_cache_key(a, 9), env_cache_key(a, 10));
    // A prefix of the same bytes must not share the key of the whole.
    EXPECT_NE(env_cache_key(std::span(a).first(3), 9), env_cache_key(a, 9));
}

TEST(EnvCache, RoundTrip) {
    const Env_Cache_Entry e = sample_entry();
    const std::vector<uint8_t> bytes = env_cache_encode(e, 77);
    ASSERT_FALSE(bytes.empty());
    const std::optional<Env_Cache_Entry> back = env_cache_decode(bytes, 77);
    ASSERT_TRUE(back);
    // Floats are compared for equality, not nearness: the file has to give back the very values it
    // was given.
    EXPECT_EQ(back->has_sun, e.has_sun);
    EXPECT_EQ(back->sun_direction, e.sun_direction);
    EXPECT_EQ(back->sun_tint, e.sun_tint);
    EXPECT_EQ(back->sun_peak, e.sun_peak);
    EXPECT_EQ(back->sun_dominance, e.sun_dominance);
    EXPECT_EQ(back->source_mips, 7u);
    EXPECT_EQ(back->face, 16u);
    EXPECT_EQ(back->cube_mips, 5u);
    EXPECT_EQ(back->irradiance, e.irradiance);
    EXPECT_EQ(back->specular, e.specular);
    EXPECT_EQ(back->secondary, e.secondary);
}

TEST(EnvCache, EncodeRefusesArraysOfTheWrongSize) {
    Env_Cache_Entry e = sample_entry();
    e.secondary.pop_back();
    EXPECT_TRUE(env_cache_encode(e, 1).empty());
    // Starting again from a full entry leaves the irradiance as the one array of the wrong length,
    // 4607 floats where 6 faces of 16 x 16 texels with 3 channels need 4608.
    e = sample_entry();
    e.irradiance.resize(4607);
    EXPECT_TRUE(env_cache_encode(e, 1).empty());
}

TEST(EnvCache, RefusedFiles) {
    const std::vector<uint8_t> good = env_cache_encode(sample_entry(), 5);
    // If the undamaged file did not decode, every refusal below would pass without showing
    // anything.
    ASSERT_TRUE(env_cache_decode(good, 5));
    // Where a case changes the face, it also writes the level count that belongs to it (2 for 2,
    // 10 for 512, 6 for 32), so a mismatch of levels is not what refuses it. The changed texel is
    // left without a new hash on purpose.
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
    } cases[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"header only", [](std::vector<uint8_t>& b) { b.resize(64); }},
        {"one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"one byte more", [](std::vector<uint8_t>& b) { b.push_back(0); }},
        {"a texel changed", [](std::vector<uint8_t>& b) { b[b.size() / 2] ^= 0x10; }},
        {"another magic", [](std::vector<uint8_t>& b) { b[7] = '2', reseal(b); }},
        {"face below 4", [](std::vector<uint8_t>& b) { put_u32(b, 24, 2), put_u32(b, 28, 2), reseal(b); }},
        {"face above 256", [](std::vector<uint8_t>& b) { put_u32(b, 24, 512), put_u32(b, 28, 10), reseal(b); }},
        {"levels not the face's", [](std::vector<uint8_t>& b) { put_u32(b, 28, 4), reseal(b); }},
        {"no source levels", [](std::vector<uint8_t>& b) { put_u32(b, 20, 0), reseal(b); }},
        {"12 source levels", [](std::vector<uint8_t>& b) { put_u32(b, 20, 12), reseal(b); }},
        {"a sun flag of 2", [](std::vector<uint8_t>& b) { put_u32(b, 16, 2), reseal(b); }},
        // A bigger face with the file's own size: the sizes disagree.
        {"face 32 in a file of 16", [](std::vector<uint8_t>& b) { put_u32(b, 24, 32), put_u32(b, 28, 6), reseal(b); }},
    };
    for (const auto& c : cases) {
        // Each case damages its own copy, so no change carries over into the next.
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        EXPECT_FALSE(env_cache_decode(bytes, 5)) << c.what;
    }
    EXPECT_FALSE(env_cache_decode(good, 6)) << "another key";
}

TEST(EnvCache, PruningKeepsTheNewestAndTheFileJustWritten) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("tw-env-prune-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // The seed in the name can repeat from run to run, and files left by a run cut short would
    // upset the counts below.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto now = fs::file_time_type::clock::now();
    auto make = [&](const std::string& name, int hours_old) {
        // The stream is a temporary and closes at the end of this statement, so the write cannot
        // touch the time set on the next line.
        std::ofstream(folder / name) << "x";
        fs::last_write_time(folder / name, now - std::chrono::hours(hours_old));
    };
    // File 0 is one hour old and file 19 twenty hours, so a higher number means an older file.
    for (int i = 0; i < 20; ++i) make(fmt::format("{:016x}.twenv", i), i + 1);
    make("notes.txt", 100);
    // The entry just written may carry an old time (a copy kept its stamp).
    make("ffffffffffffffff.twenv", 200);
    const std::string written = (folder / "ffffffffffffffff.twenv").string();

    // There are 21 .twenv files for 16 places, so five go. By age the written file would go first,
    // but it is spared and takes a place, which leaves 15 for the newest: files 0 to 14 stay and
    // 15 to 19 go. The text file is older than those twenty, yet is neither counted nor removed.
    EXPECT_EQ(prune_env_cache(folder.string(), written, 16), 5u);
    EXPECT_TRUE(fs::exists(written));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(fs::exists(folder / fmt::format("{:016x}.twenv", i)), i < 15) << i;
    EXPECT_EQ(prune_env_cache(folder.string(), written, 16), 0u) << "nothing more to remove";
    // A folder that does not exist counts as nothing removed, not as an error.
    EXPECT_EQ(prune_env_cache((folder / "missing").string(), written, 16), 0u);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace tarnwick::render
