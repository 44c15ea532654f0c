/*
 * Drives the C-style decode calls, tv_decode and tv_mesh_free, with bad format codes, bad lengths
 * and one small valid model, and checks what is left in the caller's VoxelMesh. A decode returns 1
 * or 0; after a 0 the struct holds a message in error and zeros elsewhere. A mesh that was filled
 * is released with tv_mesh_free, which zeroes the struct so that a second call is harmless.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tarnwick/codecs/voxels/abi.h"
#include "tarnwick/codecs/voxels/builder.h"
#include "voxels_vox_writer.h"

namespace {

// Blanks the text in a copy, so the caller can still read the message, then compares all remaining
// bytes with a zeroed mesh.
bool all_zero_but_error(const VoxelMesh& m) {
    VoxelMesh copy = m;
    std::memset(copy.error, 0, sizeof copy.error);
    VoxelMesh zero{};
    return std::memcmp(&copy, &zero, sizeof zero) == 0;
}

TEST(VoxelAbi, UnknownFormatCodesAreRefused) {
    const uint8_t bytes[64] = {'V', 'O', 'X', ' '};
    const std::pair<uint32_t, std::string> cases[] = {
        {0, "unknown voxel format"},
        {10, "unknown voxel format"},
    };
    for (const auto& [format, text] : cases) {
        VoxelMesh mesh;
        std::memset(&mesh, 0x5A, sizeof mesh);  // the call zero-fills first
        EXPECT_EQ(tv_decode(format, bytes, sizeof bytes, nullptr, nullptr, nullptr, nullptr, &mesh), 0);
        EXPECT_EQ(std::string(mesh.error), text);
        EXPECT_TRUE(all_zero_but_error(mesh)) << format;
        tv_mesh_free(&mesh);
    }
}

TEST(VoxelAbi, FailedDecodesHoldOnlyTheirText) {
    VoxelMesh mesh{};
    const uint8_t junk[40] = {'V', 'O', 'X', ' ', 0, 0, 0, 0, 'M', 'A', 'I', 'N'};
    // The length is tested even though the pointer is good; the null pointer with length 0 below
    // gets as far as the signature check instead.
    EXPECT_EQ(tv_decode(Tv_Format_Vox, junk, -1, nullptr, nullptr, nullptr, nullptr, &mesh), 0);
    EXPECT_STREQ(mesh.error, "voxel decode: no bytes were given");
    EXPECT_EQ(tv_decode(Tv_Format_Vox, nullptr, 0, nullptr, nullptr, nullptr, nullptr, &mesh), 0);
    EXPECT_STREQ(mesh.error, "vox: not a MagicaVoxel file");
    EXPECT_EQ(tv_decode(Tv_Format_Vox, junk, sizeof junk, nullptr, nullptr, nullptr, nullptr, &mesh), 0);
    EXPECT_TRUE(all_zero_but_error(mesh));
    EXPECT_LT(std::strlen(mesh.error), 128u);
    tv_mesh_free(&mesh);
    EXPECT_EQ(tv_decode(Tv_Format_Vox, junk, sizeof junk, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(VoxelAbi, SuccessHandsOverEveryArrayAndFreeIsRepeatable) {
    tw_vox::Bytes file = tw_vox::VoxWriter().model(2, 1, 1, {{0, 0, 0, 1}, {1, 0, 0, 9}}).bytes();
    VoxelMesh mesh{};
    ASSERT_EQ(tv_decode(Tv_Format_Vox, file.data(), static_cast<int64_t>(file.size()), nullptr, nullptr, nullptr,
                        nullptr, &mesh),
              1);
    EXPECT_STREQ(mesh.error, "");
    // Different palette indices keep the two cells from merging: 10 quads, so 40 vertices and 60
    // indices.
    EXPECT_EQ(mesh.vertex_count, 40);
    EXPECT_EQ(mesh.index_count, 60);
    EXPECT_EQ(mesh.material_count, 2);
    for (int t = 0; t < mesh.index_count / 3; ++t) EXPECT_LT(mesh.triangle_materials[t], 2u);
    for (int i = 0; i < mesh.index_count; ++i) EXPECT_LT(mesh.indices[i], 40u);
    EXPECT_EQ(mesh.density, nullptr);
    EXPECT_EQ(mesh.frame_tags, nullptr);
    EXPECT_EQ(mesh.grid_size[0], 0);
    tv_mesh_free(&mesh);
    VoxelMesh zero{};
    EXPECT_EQ(std::memcmp(&mesh, &zero, sizeof zero), 0);
    tv_mesh_free(&mesh);
    tv_mesh_free(nullptr);
}

TEST(VoxelAbi, FixedNamesAreCutAndTerminated) {
    char field[32];
    std::memset(field, 'x', sizeof field);
    // Forty characters into 32 bytes leaves 31 plus the terminator.
    tarnwick::codecs::copy_name(field, sizeof field, std::string(40, 'a'));
    EXPECT_EQ(std::string(field), std::string(31, 'a'));
    tarnwick::codecs::copy_name(field, sizeof field, "Frames");
    EXPECT_STREQ(field, "Frames");
}

}  // namespace
