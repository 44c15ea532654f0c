#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/texture_coverage.h"

using namespace tarnwick;

namespace {

// `count` small right triangles, each 0.01 across with UVs 0.001 across (a
// stretch of 10 world units per texture unit), scattered through a cube of
// side 1 (or a square when flat), all of material 0 with its base colour
// texture 0.
Scene scattered(size_t count, bool flat, float uv_scale = 1) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> at(0, 1);
    std::vector<Vec3> p;
    std::vector<Vec2> uv;
    std::vector<uint32_t> idx;
    for (size_t i = 0; i < count; ++i) {
        const float x = at(rng), y = at(rng), z = flat ? 0 : at(rng);
        const uint32_t b = uint32_t(p.size());
        p.insert(p.end(), {{x, y, z}, {x + 0.01f, y, z}, {x, y + 0.01f, z}});
        uv.insert(uv.end(), {{0, 0}, {0.001f, 0}, {0, 0.001f}});
        idx.insert(idx.end(), {b, b + 1, b + 2});
    }
    Scene s;
    s.positions = p;
    s.uvs = uv;
    s.indices = idx;
    s.triangle_materials = std::vector<uint32_t>(count, 0);
    s.materials.resize(1);
    s.materials[0].base_color_texture = 0;
    s.materials[0].base_color_uv_scale_x = s.materials[0].base_color_uv_scale_y = uv_scale;
    s.textures.resize(1);
    return s;
}

// A square of side 2 facing +z at z = 0 with UVs 0..1 (stretch 2).
Scene square() {
    Scene s;
    s.positions = std::vector<Vec3>{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    s.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    s.indices = std::vector<uint32_t>{0, 1, 2, 0, 2, 3};
    s.triangle_materials = std::vector<uint32_t>{0, 0};
    s.materials.resize(1);
    s.materials[0].base_color_texture = 0;
    s.textures.resize(2);
    return s;
}

Camera looking_down_z(float distance) {
    Camera c;
    c.eye = {0, 0, distance};
    c.target = {0, 0, 0};
    c.up = {0, 1, 0};
    c.fov_y_radians = 1.5707964f;  // tan(fov / 2) = 1
    c.near_z = 0.01f;
    return c;
}

}  // namespace

TEST(TextureCoverage, CellsFromTheGridAndTheTriangles) {
    struct Case {
        const char* what;
        Scene scene;
        size_t cells;
    };
    Scene collinear = scattered(300, false);
    collinear.uvs = std::vector<Vec2>(collinear.positions.size(), Vec2{0.5f, 0.5f});
    Scene mismatched = scattered(300, false);
    mismatched.uvs = std::vector<Vec2>(3);
    Scene untextured = scattered(300, false);
    untextured.materials[0].base_color_texture = 5;  // past the scene's textures
    const std::vector<Case> cases = {
        {"256 triangles: one grid cell", scattered(256, false), 1},
        {"2048 triangles: 2 x 2 x 2", scattered(2048, false), 8},
        {"flat, 2048 triangles: 2 x 2", scattered(2048, true), 4},
        {"collinear UVs", std::move(collinear), 0},
        {"UVs not one a vertex", std::move(mismatched), 0},
        {"no usable slot", std::move(untextured), 0},
    };
    for (const Case& c : cases) {
        const auto coverage = compute_texture_coverage(c.scene);
        EXPECT_EQ(coverage->cells.size(), c.cells) << c.what;
    }
    // Stretch 10 is level ceil(2 log2 10) = 7; a UV scale of 0 counts as 1;
    // a scale of 2 halves the stretch (level 5).
    for (const auto& [scale, level] : {std::pair{1.f, 7}, std::pair{0.f, 7}, std::pair{2.f, 5}}) {
        const auto coverage = compute_texture_coverage(scattered(256, false, scale));
        ASSERT_EQ(coverage->entries.size(), 1u) << scale;
        EXPECT_EQ(coverage->entries[0].level, level) << scale;
        EXPECT_NEAR(coverage->entries[0].area, 256 * 0.00005f, 1e-6f);
    }
}

TEST(TextureCoverage, MergePlacesScalesAndRenumbers) {
    const auto source = compute_texture_coverage(square());
    ASSERT_EQ(source->cells.size(), 1u);
    TextureCoverage merged;
    Mat4 twice;
    twice.m[0] = twice.m[5] = twice.m[10] = 2;
    twice.m[12] = 10;
    merge_texture_coverage(merged, *source, twice, {3}, 100);
    ASSERT_EQ(merged.cells.size(), 1u);
    EXPECT_EQ(merged.cells[0].texture, 3u);
    EXPECT_EQ(merged.cells[0].first_triangle, 100u);
    EXPECT_FLOAT_EQ(merged.cells[0].bounds_min[0], 8);
    EXPECT_FLOAT_EQ(merged.cells[0].bounds_max[0], 12);
    EXPECT_EQ(merged.entries[0].level, source->entries[0].level + 2);
    EXPECT_FLOAT_EQ(merged.entries[0].area, source->entries[0].area * 4);
    // A cell whose texture is not in the table is dropped.
    TextureCoverage none;
    merge_texture_coverage(none, *source, Mat4{}, {}, 0);
    EXPECT_TRUE(none.cells.empty());
}

TEST(TextureCoverage, WhatAViewNeeds) {
    const Scene s = square();
    const auto coverage = compute_texture_coverage(s);
    // The square fills a 1000-pixel view at distance 1: about 1,000 texels
    // per texture unit, so it needs 1024; texture 1 is used by nothing.
    std::vector<double> need = coverage_view_need(s, *coverage, looking_down_z(1), 1000, 1000);
    ASSERT_EQ(need.size(), 2u);
    EXPECT_EQ(need[0], 1024);
    EXPECT_EQ(need[1], 0);
    EXPECT_EQ(coverage_view_need(s, *coverage, looking_down_z(8), 1000, 1000)[0], 128);
    // Behind the camera, or beside the view: nothing.
    Camera away = looking_down_z(1);
    away.target = {0, 0, 2};
    EXPECT_EQ(coverage_view_need(s, *coverage, away, 1000, 1000)[0], 0);
    Camera aside = looking_down_z(1);
    aside.eye = {10, 0, 1};
    aside.target = {10, 0, 0};
    EXPECT_EQ(coverage_view_need(s, *coverage, aside, 1000, 1000)[0], 0);
    EXPECT_EQ(coverage_view_need(s, *coverage, looking_down_z(1), 0, 1000)[0], 0);
    // A node's pending transform moves and scales the cell: scaled by 2 it
    // needs twice the texels.
    Scene placed = s;
    placed.nodes.resize(1);
    placed.nodes[0].triangle_count = 2;
    placed.nodes[0].pending_transform.m[0] = placed.nodes[0].pending_transform.m[5] =
        placed.nodes[0].pending_transform.m[10] = 2;
    EXPECT_EQ(coverage_view_need(placed, *coverage, looking_down_z(8), 1000, 1000)[0], 256);
    // Orthographic: 500 pixels per world unit over a half-height of 1.
    Camera ortho = looking_down_z(5);
    ortho.projection = 1;
    ortho.view_half_height = 1;
    EXPECT_EQ(coverage_view_need(s, *coverage, ortho, 1000, 1000)[0], 1024);
}
