#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tarnwick/import/scene_merge.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/texture_coverage.h"
#include "tarnwick/texture/texture_prepare.h"

using namespace tarnwick;

namespace {

// A unit cube of 8 corners and 12 triangles with normals.
Scene cube() {
    Scene s;
    std::vector<Vec3> p;
    for (int i = 0; i < 8; ++i) p.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    s.positions = p;
    s.normals = std::vector<Vec3>(8, Vec3{0, 1, 0});
    s.has_normals = 1;
    s.indices = std::vector<uint32_t>{0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                      2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    s.materials.resize(1);
    s.bounds = {0, 0, 0, 1, 1, 1};
    return s;
}

Mat4 translate(float x, float y, float z) {
    Mat4 m;
    m.m[12] = x, m.m[13] = y, m.m[14] = z;
    return m;
}

// A chain of n bones, each one unit above its parent, with a kept texture.
Scene skeleton(size_t n) {
    Scene s = cube();
    s.bones.resize(n);
    for (size_t i = 0; i < n; ++i) {
        s.bones[i].parent = int32_t(i) - 1;
        s.bones[i].rest.translation = {0, i ? 1.0f : 0.0f, 0};
        s.bones[i].inverse_bind = translate(0, -float(i), 0);
    }
    s.skin = std::vector<SkinInfluence>(8);
    return s;
}

SceneTexture kept_texture(const char* path) {
    SceneTexture t;
    t.path = path;
    auto kept = std::make_shared<KeptTexels>();
    kept->texels = {1, 2, 3, 4};
    t.kept = kept;
    return t;
}

MergePart part(const Scene& s, Mat4 placement = {}, int32_t carrier = -1, int32_t bone = -1) {
    MergePart p;
    p.scene = &s;
    p.placement = placement;
    p.carrier = carrier;
    p.carrier_bone = bone;
    return p;
}

}  // namespace

TEST(SceneMerge, RefusalsLeaveEveryPartAsItWas) {
    Scene a = skeleton(20);
    a.textures.push_back(kept_texture("wood.png"));
    Scene b = cube();
    b.textures.push_back(kept_texture("stone.png"));
    auto huge = std::make_shared<Scene>(skeleton(40000));
    const uint64_t a_positions = a.positions.identity(), b_positions = b.positions.identity();

    struct Case {
        const char* what;
        std::vector<MergePart> parts;
        const char* text;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "nothing to merge"});
    cases.push_back({"a missing scene", {part(a), MergePart{}}, "one of the scenes is not there"});
    cases.push_back({"carried by itself", {part(a), part(b, {}, 1, 0)}, "an object is carried by one that is not merged yet"});
    cases.push_back({"carried by a later part", {part(b, {}, 1, 0), part(a)}, "an object is carried by one that is not merged yet"});
    cases.push_back({"a bone without a carrier", {part(a), part(b, {}, -1, 3)}, "an object is carried by one that is not merged yet"});
    cases.push_back({"bone 20 of 20", {part(a), part(b, {}, 0, 20)}, "an object is carried by a bone that is not there"});
    cases.push_back({"a negative bone", {part(a), part(b, {}, 0, -1)}, "an object is carried by a bone that is not there"});
    cases.push_back({"more bones than 16 bits hold", {part(a), part(*huge), part(*huge), part(b)},
                     "the merged skeleton would have more than 65535 bones"});
    for (const Case& c : cases) {
        const Result<Scene> r = merge_scenes(c.parts);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.text) << c.what;
        // The earlier parts gave up nothing: their decoded texels and arrays
        // are where they were.
        EXPECT_TRUE(a.textures[0].kept) << c.what;
        EXPECT_TRUE(b.textures[0].kept) << c.what;
        EXPECT_EQ(a.positions.identity(), a_positions) << c.what;
        EXPECT_EQ(b.positions.identity(), b_positions) << c.what;
        EXPECT_EQ(a.revision, 0u);
    }
}

TEST(SceneMerge, OnePartAndTwoCubes) {
    const Scene c = cube();
    Result<Scene> one = merge_scenes({part(c)});
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->positions.size(), 8u);
    EXPECT_EQ(one->revision, 1u);
    ASSERT_EQ(one->nodes.size(), 1u);
    EXPECT_EQ(one->nodes[0].name, "0");
    EXPECT_TRUE(one->skin.empty());
    EXPECT_TRUE(one->bones.empty());

    MergePart second = part(c, translate(2, 0, 0));
    second.name = "right";
    Result<Scene> two = merge_scenes({part(c), second});
    ASSERT_TRUE(two.ok());
    EXPECT_EQ(two->positions.size(), 16u);
    EXPECT_EQ(two->indices.size(), 72u);
    EXPECT_EQ(two->indices[36], c.indices[0] + 8);
    EXPECT_FLOAT_EQ(two->positions[9].x, 3);
    ASSERT_EQ(two->nodes.size(), 2u);
    EXPECT_EQ(two->nodes[1].name, "right");
    EXPECT_EQ(two->nodes[1].first_vertex, 8u);
    EXPECT_EQ(two->nodes[1].first_triangle, 12u);
    EXPECT_FLOAT_EQ(two->bounds.max_x, 3);
    EXPECT_FLOAT_EQ(two->nodes[1].bounds.min_x, 2);
    ASSERT_EQ(two->triangle_materials.size(), 24u);
    EXPECT_EQ(two->triangle_materials[12], 1u);  // the second part's material
}

TEST(SceneMerge, MissingPerVertexArraysArePadded) {
    Scene with = cube();
    with.uvs = std::vector<Vec2>(8, Vec2{0.5f, 0.5f});
    with.colors = std::vector<Vec4>(8, Vec4{1, 0, 0, 1});
    with.tangents = std::vector<Vec4>(8, Vec4{0, 0, 1, -1});
    Scene without = cube();
    without.normals = std::vector<Vec3>{};
    without.has_normals = 0;
    Result<Scene> r = merge_scenes({part(without), part(with)});
    ASSERT_TRUE(r.ok());
    for (size_t n : {r->normals.size(), r->uvs.size(), r->colors.size(), r->tangents.size()}) EXPECT_EQ(n, 16u);
    EXPECT_FLOAT_EQ(r->colors[0].y, 1);   // white where the part had none
    EXPECT_FLOAT_EQ(r->colors[8].y, 0);
    EXPECT_FLOAT_EQ(r->uvs[9].x, 0.5f);
    EXPECT_FLOAT_EQ(r->tangents[8].w, -1);
    // The part without normals got smooth ones, unit length.
    for (int i = 0; i < 8; ++i) {
        const Vec3 n = r->normals[size_t(i)];
        EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1, 1e-5);
    }
}

TEST(SceneMerge, APropCarriedByABone) {
    const Scene body = skeleton(20);
    const Scene prop = cube();
    Result<Scene> r = merge_scenes({part(body), part(prop, translate(0, 0, 3), 0, 5)});
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->skin.size(), 16u);
    ASSERT_EQ(r->nodes.size(), 2u);
    EXPECT_EQ(r->nodes[1].parent, 5);
    for (size_t v = 8; v < 16; ++v) {
        EXPECT_EQ(r->skin[v].bones[0], 5);
        EXPECT_EQ(r->skin[v].weights[0], 1.0f);
    }
    // Bone 5's bind pose is 5 units up; the prop stands there, 3 along z.
    EXPECT_FLOAT_EQ(r->positions[8].y, 5);
    EXPECT_FLOAT_EQ(r->positions[8].z, 3);
    EXPECT_EQ(r->bones.size(), 20u);
}

// A prop in a hand follows the hand: wherever the carrier stands (moved,
// or itself carried by an earlier figure), the carried box stands on the
// placed bone.
TEST(SceneMerge, ACarriedPropFollowsWhereItsCarrierStands) {
    const Scene body = skeleton(20);
    const Scene prop = cube();
    for (const float x : {0.0f, 2.0f, 4.0f}) {
        Result<Scene> r = merge_scenes({part(body, translate(x, 0, 0)), part(prop, translate(0, 0, 3), 0, 5)});
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_FLOAT_EQ(r->positions[8].x, x) << "carrier at x = " << x;
        EXPECT_FLOAT_EQ(r->positions[8].y, 5);
        EXPECT_FLOAT_EQ(r->positions[8].z, 3);
    }
    // A figure riding on bone 2 of a figure moved to x = 4 carries a box on
    // its own bone 5: 4 along x, 2 + 5 up.
    Result<Scene> chain = merge_scenes(
        {part(body, translate(4, 0, 0)), part(body, {}, 0, 2), part(prop, {}, 1, 5)});
    ASSERT_TRUE(chain.ok()) << chain.error();
    EXPECT_FLOAT_EQ(chain->positions[16].x, 4);
    EXPECT_FLOAT_EQ(chain->positions[16].y, 7);
}

TEST(SceneMerge, SharedTexturesAndMaterials) {
    Scene a = cube();
    SceneTexture t;
    t.path = "bricks.png";
    t.declared_size = 1000;
    a.textures = {t};
    a.materials[0].base_color_texture = 0;
    Scene b = a;  // the same file as a colour map
    Scene c = a;
    c.materials[0].base_color_texture = -1;
    c.materials[0].normal_texture = 0;  // the same file as a normal map
    c.materials[0].emissive_texture = 5;  // names no slot
    Scene d = cube();
    d.materials.clear();  // no materials: one default for all its triangles
    Result<Scene> r = merge_scenes({part(a), part(b), part(c), part(d)});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->textures.size(), 2u);
    ASSERT_EQ(r->materials.size(), 4u);
    EXPECT_EQ(r->materials[0].base_color_texture, 0);
    EXPECT_EQ(r->materials[1].base_color_texture, 0);
    EXPECT_EQ(r->materials[2].normal_texture, 1);
    EXPECT_EQ(r->materials[2].emissive_texture, -1);
    EXPECT_EQ(r->triangle_materials[36], 3u);
    // A kept slot is never shared; its texels travel with the merged scene
    // and stay with the part too.
    Scene e = cube();
    e.textures = {kept_texture("bricks.png")};
    Result<Scene> k = merge_scenes({part(a), part(e)});
    ASSERT_TRUE(k.ok());
    ASSERT_EQ(k->textures.size(), 2u);
    EXPECT_TRUE(k->textures[1].kept);
    EXPECT_TRUE(e.textures[0].kept);
    // Copies of one scene share its slots, embedded and kept ones too, so a
    // scene of copies carries each picture once.
    Scene f = cube();
    SceneTexture embedded;  // no file: a picture inside the model file
    embedded.declared_size = 4096;
    f.textures = {embedded, kept_texture("bricks.png")};
    f.materials[0].base_color_texture = 0;
    f.materials[0].normal_texture = 1;
    Result<Scene> copies = merge_scenes({part(f), part(f, translate(2, 0, 0)), part(a), part(f)});
    ASSERT_TRUE(copies.ok());
    ASSERT_EQ(copies->textures.size(), 3u);
    for (size_t m : {0u, 1u, 3u}) {
        EXPECT_EQ(copies->materials[m].base_color_texture, 0) << m;
        EXPECT_EQ(copies->materials[m].normal_texture, 1) << m;
    }
    EXPECT_EQ(copies->materials[2].base_color_texture, 2);
}

TEST(SceneMerge, LightsClipsAndScale) {
    Scene a = skeleton(2);
    SceneLight point;
    point.type = 2;
    point.range = 3;
    point.intensity = 5;
    SceneLight sun = point;
    sun.type = 1;
    a.lights = {point, sun};
    AnimClip clip;
    clip.frame_count = 2;
    clip.poses = std::vector<BonePose>(4);
    a.clips.push_back(clip);
    AnimClip broken = clip;
    broken.name = "short";
    broken.poses = std::vector<BonePose>(3);
    a.clips.push_back(broken);
    MergePart p = part(a);
    p.placement.m[0] = p.placement.m[5] = p.placement.m[10] = 2;
    p.name = "hero";
    Result<Scene> r = merge_scenes({part(cube()), p});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->lights.size(), 2u);
    EXPECT_FLOAT_EQ(r->lights[0].range, 6);
    EXPECT_FLOAT_EQ(r->lights[0].intensity, 20);
    EXPECT_FLOAT_EQ(r->lights[1].intensity, 5);
    EXPECT_EQ(r->lights[0].node, 1);
    EXPECT_EQ(r->light_nodes.size(), 2u);
    ASSERT_EQ(r->clips.size(), 1u);
    EXPECT_EQ(r->clips[0].name, "hero");
    EXPECT_EQ(r->clips[0].bone_count, 2u);
    // The first part has no bones: its vertices are bound to nothing.
    ASSERT_EQ(r->skin.size(), 16u);
    EXPECT_EQ(r->skin[0].weights[0], 0.0f);
}

TEST(SceneMerge, NodePoseMatrices) {
    const Scene body = skeleton(3);
    const Scene prop = cube();
    Result<Scene> r = merge_scenes({part(body), part(prop, translate(1, 0, 0), 0, 2)});
    ASSERT_TRUE(r.ok());
    const std::vector<Mat4> m = node_pose_matrices(*r, nullptr, 0);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_FLOAT_EQ(m[0].m[13], 0);  // not on a bone: identity
    EXPECT_FLOAT_EQ(m[1].m[13], 2);  // bone 2 rests two units up
    EXPECT_FLOAT_EQ(m[1].m[12], 1);
    EXPECT_TRUE(node_pose_matrices(cube(), nullptr, 0).empty());
}

TEST(SceneMerge, NodePreservingPartsAndTheirLights) {
    // Two nodes, one cube each half; a light named by node 1 and one named
    // by none, nearest to the second half.
    Scene two = cube();
    SceneNode lower, upper;
    lower.first_triangle = 0, lower.triangle_count = 6, lower.first_vertex = 0, lower.vertex_count = 8;
    upper.first_triangle = 6, upper.triangle_count = 6, upper.first_vertex = 0, upper.vertex_count = 8;
    upper.name = "upper";
    two.nodes = {lower, upper};
    SceneLight named, loose;
    named.node = 1;
    loose.node = -1;
    loose.position = {0.5f, 0.5f, 0.5f};
    two.lights = {named, loose};
    Result<Scene> r = merge_scenes({part(cube()), part(two, translate(0, 3, 0))});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->nodes.size(), 3u);
    EXPECT_EQ(r->nodes[2].name, "upper");
    EXPECT_EQ(r->nodes[2].first_triangle, 18u);
    EXPECT_FLOAT_EQ(r->nodes[2].local_transform.m[13], 3);
    ASSERT_EQ(r->lights.size(), 2u);
    EXPECT_EQ(r->lights[0].node, 2);
    EXPECT_EQ(r->light_nodes[0], -1);
    EXPECT_EQ(r->lights[1].node, -1);
    EXPECT_EQ(r->light_nodes[1], 1);  // the first of the part's equal boxes
    EXPECT_FLOAT_EQ(r->lights[1].position.y, 3.5f);
}

TEST(SceneMerge, CarriesTheFirstLandscapeAndVolume) {
    Scene ground;
    ground.landscape.layers.resize(1);
    ground.landscape.resolution = 65;
    ground.landscape.size_x = ground.landscape.size_z = 10;
    ground.materials.resize(1);
    ground.nodes.resize(1);
    Scene fog = cube();
    fog.volume.width = fog.volume.height = fog.volume.depth = 1;
    fog.volume.density = std::vector<float>{1};
    Result<Scene> r = merge_scenes({part(fog), part(ground, translate(0, 0, 5)), part(ground)});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->landscape.resolution, 65);
    EXPECT_EQ(r->landscape.node, 1u);
    EXPECT_EQ(r->landscape.material, 1u);  // past the first part's material
    EXPECT_FLOAT_EQ(r->landscape.placement.m[14], 5);
    EXPECT_EQ(r->volume.extra, 0u);
    EXPECT_LE(r->bounds.min_z, 0.0f);
    EXPECT_GE(r->bounds.max_z, 10.0f);  // the landscape reaches z 5 + 5
}

// The landscape keeps its style, wears its own part's material and follows
// its own node, wherever its part comes in the list.
TEST(SceneMerge, ALandscapeLastKeepsItsMaterialAndNode) {
    Scene ground;
    ground.landscape.layers.resize(1);
    ground.landscape.resolution = 65;
    ground.landscape.size_x = ground.landscape.size_z = 10;
    ground.landscape.style = 3;
    ground.landscape.material = 1;
    ground.materials.resize(2);
    ground.nodes.resize(1);
    Scene two = cube();
    two.materials.resize(3);
    const Scene one = cube();
    struct Case {
        const char* what;
        std::vector<MergePart> parts;
        uint32_t material, node;
    };
    const std::vector<Case> cases = {
        {"first", {part(ground), part(two), part(two)}, 1, 0},
        {"last", {part(two), part(two), part(ground, translate(2, 0, 0))}, 7, 2},
        {"between", {part(two), part(ground), part(one)}, 4, 1},
    };
    for (const Case& c : cases) {
        Result<Scene> r = merge_scenes(c.parts);
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
        EXPECT_EQ(r->landscape.style, 3) << c.what;
        EXPECT_EQ(r->landscape.material, c.material) << c.what;
        EXPECT_EQ(r->landscape.node, c.node) << c.what;
    }
    // A part that names a material it lacks gets its part's first one.
    ground.landscape.material = 9;
    Result<Scene> r = merge_scenes({part(two), part(ground)});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->landscape.material, 3u);
}

TEST(SceneMerge, TextureCoverageFollowsThePartsPlacedAndRenumbered) {
    // Two textured cubes: each part's coverage joins the merged scene's,
    // its cells placed, their textures renumbered and their triangles moved.
    auto textured = [](const char* path) {
        Scene s = cube();
        std::vector<Vec2> uv;
        for (size_t v = 0; v < 8; ++v) uv.push_back({float(v & 1), float((v >> 1) & 1) * 0.5f + float(v >> 2) * 0.5f});
        s.uvs = uv;
        s.triangle_materials = std::vector<uint32_t>(12, 0);
        s.materials[0].base_color_texture = 0;
        s.textures = {kept_texture(path)};
        s.texture_coverage = compute_texture_coverage(s);
        return s;
    };
    const Scene a = textured("a.png"), b = textured("b.png");
    ASSERT_FALSE(a.texture_coverage->cells.empty());
    Result<Scene> merged = merge_scenes({part(a), part(b, translate(5, 0, 0))});
    ASSERT_TRUE(merged.ok()) << merged.error();
    ASSERT_TRUE(merged->texture_coverage);
    const TextureCoverage& c = *merged->texture_coverage;
    const size_t per_part = a.texture_coverage->cells.size();
    ASSERT_EQ(c.cells.size(), 2 * per_part);
    const CoverageCell& second = c.cells[per_part];
    EXPECT_EQ(second.texture, 1u);
    EXPECT_EQ(second.first_triangle, 12u);
    EXPECT_FLOAT_EQ(second.bounds_min[0], 5);
    // Without coverage in any part, the merged scene has none.
    Result<Scene> plain = merge_scenes({part(cube()), part(cube())});
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain->texture_coverage);
}
