/*
 * Checks the arithmetic behind texture sizes: rounding and byte counts, the texels a view needs
 * from each map, and the plans that raise or lower maps within a byte budget. The later tests
 * build on the earlier rules, since a plan takes a need in texels, rounds it to a power of two,
 * clamps it and compares the bytes with the budget. A texture costs width x height x 4 bytes
 * throughout. Scenes and stream entries are made up in memory.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/texture/texture_plan.h"

using namespace tarnwick;

TEST(TexturePlan, SizeRules) {
    // The result is held between 1 and 32768: 0.5 gives 1, and 40000 gives 32768 and not 65536. An
    // exact power such as 1024 stays, while 1025 goes up to 2048.
    for (const auto& [x, p] : {std::pair{0.5, 1u}, std::pair{1.0, 1u}, std::pair{3.0, 4u}, std::pair{1024.0, 1024u},
                               std::pair{1025.0, 2048u}, std::pair{40000.0, 32768u}})
        EXPECT_EQ(pow2_at_least(x), p) << x;
    // Zero stands for an unknown size and has to stay 0, where pow2_at_least would never go below
    // 1.
    EXPECT_EQ(pow2_of_larger(0, 0), 0u);
    EXPECT_EQ(pow2_of_larger(300, 200), 512u);
    // Each side clamped by itself, unknown sides at the cap.
    EXPECT_EQ(texture_bytes(300, 200, 256), 256u * 200 * 4);
    EXPECT_EQ(texture_bytes(0, 0, 512), 512u * 512 * 4);
    EXPECT_EQ(texture_bytes(100, 50, 4096), 100u * 50 * 4);
    // 300 x 200 needing 100 at a cap of 2048: d = 256, e = 512, so 256; an
    // unseen map gets its own power of two within the cap.
    EXPECT_EQ(still_texture_size(100, 300, 200, 2048), 256u);
    EXPECT_EQ(still_texture_size(0, 300, 200, 2048), 512u);
    // 8000 rounds up to 8192 and the cap cuts it to 2048. In the next check 100 rounds to 128 and
    // the floor lifts it to 256.
    EXPECT_EQ(still_texture_size(0, 8000, 8000, 2048), 2048u);
    EXPECT_EQ(still_texture_size(0, 100, 100, 2048), 256u) << "never below 256";
    StreamEntry e;
    e.width = e.height = 4096;
    e.floor = 512;
    EXPECT_EQ(stream_texture_size(1000, e), 1024u);
    EXPECT_EQ(stream_texture_size(0, e), 512u) << "the floor";
    EXPECT_EQ(stream_texture_size(10, e), 512u);
    // A cap need not be a power of two: 3000 rounds to 4096 and is then cut to exactly 800. The
    // cap of 0 set next means no cap.
    e.cap = 800;
    EXPECT_EQ(stream_texture_size(3000, e), 800u);
    e.cap = 0, e.width = 300, e.height = 300;
    EXPECT_EQ(stream_texture_size(3000, e), 512u) << "the picture's own size";
}

TEST(TexturePlan, StreamSteps) {
    // The side held now and the picture's side are separate, so an entry can be small while its
    // picture is large.
    auto entry = [](uint32_t current, uint32_t side, uint32_t floor = 256, uint32_t cap = 0) {
        StreamEntry e;
        e.current = current, e.width = e.height = side, e.floor = floor, e.cap = cap, e.streamable = 1;
        return e;
    };
    const uint64_t mib = 1 << 20;
    struct Case {
        const char* what;
        std::vector<StreamEntry> entries;
        std::vector<double> needs;
        uint64_t budget;
        std::vector<std::vector<uint32_t>> groups;
        uint64_t group_budget;
        std::vector<std::pair<uint64_t, uint32_t>> steps;
    };
    // A side of 4096 takes 64 MiB, 2048 takes 16, 1024 takes 4 and 256 a quarter. Growing to 2048
    // beside a map of 4096 would need 80 MiB of the 70 allowed, so map 0 drops to 256 first and
    // the total ends at 16.25. In the group case two maps of 1024 take 8 MiB of 6, and halving one
    // leaves 5.
    const std::vector<Case> cases = {
        {"a closer view grows a map", {entry(256, 4096)}, {1000}, 64 * mib, {}, 0, {{0, 1024}}},
        {"the budget grants the largest size that fits", {entry(256, 4096)}, {4000}, 5 * mib, {}, 0, {{0, 1024}}},
        {"nothing fits: no step", {entry(256, 4096)}, {4000}, 256 * 256 * 4, {}, 0, {}},
        {"a map over its cap comes down at once", {entry(2048, 4096, 256, 1024)}, {4000}, 64 * mib, {}, 0, {{0, 1024}}},
        {"oversized maps shrink only when over budget", {entry(4096, 4096), entry(256, 4096)}, {100, 100}, 128 * mib, {},
         0, {}},
        {"over budget: the most oversized shrinks first", {entry(4096, 4096), entry(2048, 4096)}, {100, 100}, 20 * mib,
         {}, 0, {{0, 256}}},
        {"growing makes room by shrinking", {entry(4096, 4096), entry(256, 4096)}, {100, 2000}, 70 * mib, {}, 0,
         {{0, 256}, {1, 2048}}},
        {"a group over its budget halves its largest", {entry(1024, 4096), entry(1024, 4096)}, {1000, 1000}, 64 * mib,
         {{0, 1}}, 6 * mib, {{0, 512}}},
        {"not streamable: untouched", {StreamEntry{256, 4096, 4096, 256, 0, 0}}, {4000}, 64 * mib, {}, 0, {}},
    };
    for (const Case& c : cases) {
        const std::vector<StreamStep> steps = plan_stream_steps(c.entries, c.needs, c.budget, c.groups, c.group_budget);
        std::vector<std::pair<uint64_t, uint32_t>> got;
        for (const StreamStep& s : steps) got.push_back({s.texture, s.size});
        // The order of the steps is compared too: a shrink has to come before the growth it makes
        // room for.
        EXPECT_EQ(got, c.steps) << c.what;
    }
}

TEST(TexturePlan, ViewNeedOfASquareFillingTheView) {
    Scene s;
    s.positions = std::vector<Vec3>{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    s.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    s.indices = std::vector<uint32_t>{0, 1, 2, 0, 2, 3};
    s.triangle_materials = std::vector<uint32_t>{0, 0};
    s.materials.resize(1);
    s.materials[0].base_color_texture = 0;
    s.textures.resize(2);
    Camera c;
    c.eye = {0, 0, 1};
    c.target = {0, 0, 0};
    c.up = {0, 1, 0};
    // At 90 degrees and distance 1 the view is 2 units high, the height of the square, so one copy
    // of the map covers 1000 pixels and the need rounds up to 1024. Texture 1 is used by no
    // material and needs 0.
    c.fov_y_radians = 1.5707964f;
    c.near_z = 0.01f;
    std::vector<double> need = estimate_view_need(s, c, 1000, 1000);
    EXPECT_EQ(need, (std::vector<double>{1024, 0}));
    // Eight times farther away the square covers 125 pixels, which rounds to 128. With the map
    // repeated twice it takes 250 texels, which rounds to 256.
    c.eye = {0, 0, 8};
    EXPECT_EQ(estimate_view_need(s, c, 1000, 1000)[0], 128);
    s.materials[0].base_color_uv_scale_x = s.materials[0].base_color_uv_scale_y = 0.5f;  // the map repeats twice
    EXPECT_EQ(estimate_view_need(s, c, 1000, 1000)[0], 256);
    EXPECT_EQ(estimate_view_need(s, c, 0, 1000)[0], 0);
    s.uvs = std::vector<Vec2>(3);
    EXPECT_EQ(estimate_view_need(s, c, 1000, 1000)[0], 0) << "UVs not one a vertex";
}

TEST(TexturePlan, StillPlanRaisesOnlyWhatTheViewsNeed) {
    ImageDecoderRegistry decoders;
    // The bytes_only map depends on these decoders, as its size comes from the PNG header.
    register_default_image_decoders(decoders);
    // A square filling a 1000-pixel frame needs 1,024 texels of each map.
    Camera c;
    c.eye = {0, 0, 1};
    c.target = {0, 0, 0};
    c.up = {0, 1, 0};
    c.fov_y_radians = 1.5707964f;
    c.near_z = 0.01f;
    Camera far = c;
    far.eye = {0, 0, 8};
    const std::vector<uint8_t> png_512 = encode_png(std::vector<uint8_t>(512 * 512 * 4, 200), 512, 512, 0);
    // decoded_small holds 256 of 4096 pixels a side and decoded_whole all of them; bytes_only has
    // just an encoded 512-pixel PNG, and nothing has neither texels nor bytes.
    enum Kind { decoded_small, decoded_whole, bytes_only, nothing };
    struct Case {
        const char* what;
        std::vector<Kind> maps;
        std::vector<Camera> views;
        uint64_t budget;
        std::vector<uint32_t> plan;
    };
    const uint64_t mib = 1 << 20;
    // A plan entry of 0 leaves the map as it is. From the far camera the need is 128, doubled to
    // 256, which the small map already has. In the last case the halved sizes take 4.25 MiB.
    const std::vector<Case> cases = {
        {"a map loaded small is raised to twice its need", {decoded_small}, {c}, 512 * mib, {2048}},
        {"a map decoded whole stays", {decoded_whole}, {c}, 512 * mib, {0}},
        {"a distant view needs nothing more", {decoded_small}, {far}, 512 * mib, {0}},
        {"the nearest of the views counts", {decoded_small}, {far, c}, 512 * mib, {2048}},
        {"a map not decoded yet gets its size from its header", {bytes_only}, {c}, 512 * mib, {512}},
        {"a map that cannot be read is left", {nothing}, {c}, 512 * mib, {0}},
        // 2048 and 512 (17 MiB) do not fit 10 MiB: both halve once.
        {"halved to the budget", {decoded_small, bytes_only}, {c}, 10 * mib, {1024, 256}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Scene s;
        s.positions = std::vector<Vec3>{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        s.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        s.indices = std::vector<uint32_t>{0, 1, 2, 0, 2, 3};
        s.materials.resize(1);
        s.materials[0].base_color_texture = 0;
        // The second map hangs on the same material, so the views need as much of it as of the
        // first.
        if (k.maps.size() > 1) s.materials[0].metallic_roughness_texture = 1;
        s.triangle_materials = std::vector<uint32_t>{0, 0};
        s.textures.resize(k.maps.size());
        for (size_t i = 0; i < k.maps.size(); ++i) {
            SceneTexture& t = s.textures[i];
            if (k.maps[i] == decoded_small || k.maps[i] == decoded_whole) {
                t.source_width = t.source_height = 4096;
                t.decoded_width = t.decoded_height = k.maps[i] == decoded_small ? 256 : 4096;
                t.texels = SharedVec<uint8_t>(std::vector<uint8_t>(size_t(t.decoded_width) * t.decoded_height * 4));
                // The test writes no file of this name; the plan is made from the recorded sizes.
                t.path = "recorded.png";
            } else if (k.maps[i] == bytes_only) {
                t.source = SharedVec<uint8_t>(png_512);
            }
        }
        EXPECT_EQ(plan_still_textures(s, decoders, k.views, 1000, 1000, 8192, k.budget), k.plan);
    }
}
