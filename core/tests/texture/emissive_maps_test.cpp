/*
 * Exercises decode_glowing_emissive_maps, which decodes the maps that glowing materials point at
 * and returns the number of bytes decoded. Each test fills a Scene by hand, giving a slot either
 * encoded bytes or a path, then checks the returned total and what the slots hold afterwards.
 * Slots with only a path depend on the reader registered through set_texture_file_reader, which
 * must be in place before the decode and is cleared again at the end of the test.
 */
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/texture/texture_prepare.h"
#include "tarnwick/texture/textures.h"
#include "test_support.h"

using namespace tarnwick;

namespace {

SharedVec<uint8_t> png_bytes() {
    return SharedVec<uint8_t>(tw_test::read_all(tw_test::testdata("images/stb/basn6a08.png")));
}

Material glowing(float colour, float strength, int32_t texture) {
    Material m;
    m.emissive_r = m.emissive_g = m.emissive_b = colour;
    m.emissive_strength = strength;
    m.emissive_texture = texture;
    return m;
}

// The 4 is widened before the shift, because 4 << 30 does not fit a 32-bit int.
MeshBudget viewer_budget() { return MeshBudget(true, 0, MeshBudgetMemory{uint64_t(4) << 30, uint64_t(16) << 30}); }

TEST(EmissiveMaps, OnlyGlowingMapsAreDecodedAndSharedSlotsOnce) {
    Scene scene;
    scene.textures.resize(2);
    scene.textures[0].source = png_bytes();
    scene.textures[0].name = "glow.png";
    scene.textures[1].source = png_bytes();
    scene.textures[1].name = "dark.png";
    // Two glowing materials share slot 0, so counting it per material would give 8192 bytes
    // instead of 4096.
    scene.materials = {glowing(1, 0, 1), glowing(0.1f, 1, 0), glowing(1, 1, 0)};
    MeshBudget budget = viewer_budget();
    uint64_t decoded = decode_glowing_emissive_maps(scene, budget, 2048, nullptr, nullptr);
    EXPECT_EQ(decoded, 32u * 32u * 4u);
    ASSERT_NE(scene.textures[0].kept, nullptr);
    EXPECT_EQ(scene.textures[0].kept->width, 32u);
    EXPECT_EQ(scene.textures[1].kept, nullptr);  // strength 0 does not glow
}

// Turns a thrown read error into false plus a message. The path is UTF-8 text, so it goes through
// u8string rather than the platform's narrow encoding.
bool read_path(const SceneTexture& texture, std::vector<uint8_t>& bytes, std::string& error) {
    try {
        bytes = tw_test::read_all(std::filesystem::path(std::u8string(texture.path.begin(), texture.path.end())));
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

TEST(EmissiveMaps, PathSlotsAreReadAgainAndFailuresLeaveTheSlot) {
    set_texture_file_reader(read_path);
    tw_test::TempDir dir;
    tw_test::write_all(dir / "glow.png", tw_test::read_all(tw_test::testdata("images/stb/basn6a08.png")));
    Scene scene;
    scene.textures.resize(3);
    std::u8string p = (dir / "glow.png").u8string();
    scene.textures[0].path.assign(p.begin(), p.end());
    scene.textures[1].path = scene.textures[0].path + ".missing";
    // Starts like a PNG but stops after seven bytes, so it cannot decode.
    scene.textures[2].source = SharedVec<uint8_t>(std::vector<uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3});
    // Index 7 lies beyond the three slots and must be passed over.
    scene.materials = {glowing(1, 1, 0), glowing(1, 1, 1), glowing(1, 1, 2), glowing(1, 1, 7)};
    MeshBudget budget = viewer_budget();
    EXPECT_EQ(decode_glowing_emissive_maps(scene, budget, 16, nullptr, nullptr), 16u * 16u * 4u);
    EXPECT_EQ(scene.textures[0].decoded_width, 16u);  // decoded at the cap
    EXPECT_TRUE(scene.textures[0].source.empty());
    EXPECT_TRUE(scene.textures[1].texels.empty());
    EXPECT_EQ(scene.textures[2].kept, nullptr);
    set_texture_file_reader(nullptr);
}

TEST(EmissiveMaps, NothingWhenTheTexturesAlreadyPassTheLimit) {
    Scene scene;
    scene.textures.resize(2);
    scene.textures[0].source = png_bytes();
    MeshBudget budget = viewer_budget();
    // One byte over the limit leaves no room for slot 0, although its image is small.
    scene.textures[1].declared_size = budget.texture_limit() + 1;
    scene.materials = {glowing(1, 1, 0)};
    EXPECT_EQ(decode_glowing_emissive_maps(scene, budget, 2048, nullptr, nullptr), 0u);
    EXPECT_EQ(scene.textures[0].kept, nullptr);
}

}  // namespace
