/*
 * Checks the validation step that takes an imported Scene and either refuses it with a fixed
 * message or returns it repaired and completed. Small builders make a quad, a skeleton, a splat
 * cloud and a volume, and each test damages or combines them before handing them to validate_mesh.
 * Damage that would leave references or values unusable is refused, while optional data of the
 * wrong length is dropped or rebuilt. The remaining tests cover the bounds of each kind of scene,
 * the cancel polls and the splitting of vertices between nodes. The cancel test counts polls in a
 * global that has to be reset before every run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "tarnwick/import/mesh_validate.h"

using namespace tarnwick;

namespace {

// A unit quad of two triangles with one material.
Scene quad() {
    Scene s;
    s.positions = std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Both triangles use the diagonal from vertex 0 to vertex 2, which the node test at the end
    // relies on.
    s.indices = std::vector<uint32_t>{0, 1, 2, 0, 2, 3};
    s.materials.resize(1);
    return s;
}

// A scene of two bones and no mesh, with the child 2 above its root. With frames at 0 the clip has
// no poses, which leaves nothing to take bounds from.
Scene skeleton(uint32_t frames) {
    Scene s;
    s.bones.resize(2);
    s.bones[1].parent = 0;
    s.bones[1].rest.translation = {0, 2, 0};
    AnimClip clip;
    clip.frame_count = frames;
    clip.poses = std::vector<BonePose>(2 * frames);
    // Poses lie frame by frame, so bone b of frame f is at 2 * f + b; the child's pose in frame 1
    // is number 3. The child's translation is set in every frame, or the clip would pull it onto
    // the root.
    for (uint32_t f = 0; f < frames; ++f) clip.poses.at_mut(2 * f + 1).translation = {0, 2, 0};
    s.clips.push_back(clip);
    return s;
}

void add_splats(Scene& s, size_t n) {
    std::vector<Vec3> p(n);
    // A grid ten wide: splat 37 sits at (7, 3, 0), and 100 splats fill 0 to 9 in x and y.
    for (size_t i = 0; i < n; ++i) p[i] = {float(i % 10), float(i / 10), 0};
    s.splats.positions = p;
    s.splats.rotations = std::vector<Vec4>(n, Vec4{0, 0, 0, 1});
    s.splats.scales = std::vector<Vec3>(n, Vec3{1, 1, 1});
    s.splats.opacities = std::vector<float>(n, 1);
    s.splats.colors = std::vector<Vec3>(n);
}

void add_volume(Scene& s) {
    s.volume.width = s.volume.height = s.volume.depth = 2;
    // One density per texel, 2 * 2 * 2 = 8. The refusal cases change a size without the texels, or
    // the reverse.
    s.volume.density = std::vector<float>(8, 0.5f);
}

// Global because the cancel check is a plain function and its one user pointer already carries the
// limit.
int g_polls = 0;
// Cancels on the poll whose number equals the int behind user, and on each later one. With 1 the
// first poll cancels.
bool count_and_cancel_on(void* user) { return ++g_polls >= *static_cast<int*>(user); }

}  // namespace

TEST(MeshValidate, Refusals) {
    struct Case {
        const char* what;
        // Edits a fresh quad in place, or replaces it altogether as the last case does.
        std::function<void(Scene&)> change;
        std::string error;
    } cases[] = {
        {"positions only", [](Scene& s) { s.indices.reset(); }, "mesh has no geometry"},
        {"indices only", [](Scene& s) { s.positions.reset(); }, "mesh has no geometry"},
        {"splat count", [](Scene& s) { add_splats(s, 3); s.splats.colors.resize(2); },
         "splats: the arrays disagree on the count"},
        {"splat sh", [](Scene& s) { add_splats(s, 3); s.splats.sh_degree = 1; },
         "splats: the arrays disagree on the count"},
        {"splat palette", [](Scene& s) {
             add_splats(s, 2);
             s.splats.sh_degree = 1;
             // Degree 1 needs 3 coefficients for each of 3 colour channels, 9 floats per entry, so
             // 18 floats make entries 0 and 1. The index 2 is the first one past the end.
             s.splats.palette = std::vector<float>(18);
             s.splats.palette_indices = std::vector<uint32_t>{0, 2};
         }, "splats: a splat names a palette entry past the palette's end"},
        {"splat nan", [](Scene& s) { add_splats(s, 3); s.splats.opacities.at_mut(1) = NAN; },
         "splats: a splat has a non-finite or implausibly large value"},
        {"volume size", [](Scene& s) { add_volume(s); s.volume.depth = 3; }, "volume: the size disagrees with the texels"},
        {"volume 257", [](Scene& s) { add_volume(s); s.volume.width = 257; }, "volume: the size disagrees with the texels"},
        {"density", [](Scene& s) { add_volume(s); s.volume.density.at_mut(3) = -1; },
         "volume: a density is negative or not finite"},
        {"heat count", [](Scene& s) { add_volume(s); s.volume.heat = std::vector<float>(3); },
         "volume: its heat disagrees with its texels"},
        {"heat range", [](Scene& s) { add_volume(s); s.volume.heat = std::vector<float>(8, 1.5f); },
         "volume: a heat is outside 0 to 1"},
        {"placement", [](Scene& s) { add_volume(s); s.volume.placement.m[7] = INFINITY; },
         "volume: its placement is not finite"},
        {"index count", [](Scene& s) { s.indices.push_back(0); }, "index count is not a multiple of 3"},
        {"nan position", [](Scene& s) { s.positions.at_mut(2).y = NAN; },
         "mesh contains a non-finite or implausibly large vertex position"},
        {"far position", [](Scene& s) { s.positions.at_mut(2).y = std::nextafter(1e18f, INFINITY); },
         "mesh contains a non-finite or implausibly large vertex position"},
        {"index past end", [](Scene& s) { s.indices.at_mut(4) = 4; }, "index references a vertex past the end of the buffer"},
        {"material id", [](Scene& s) { s.triangle_materials = std::vector<uint32_t>{0, 1}; },
         "mesh assigns a triangle to a material that does not exist"},
        {"variant range", [](Scene& s) {
             // The count has to match the quad's two triangles, because a wrong count drops the
             // variants along with the materials and this refusal would never be reached.
             s.triangle_materials = std::vector<uint32_t>{0, 0};
             // Starts at triangle 1 and covers 2, so it ends at 3 while the quad has only 2.
             s.variant_mappings.push_back({1, 2, 0, {}});
         }, "mesh variant covers triangles the mesh does not have"},
        {"variant material", [](Scene& s) {
             s.triangle_materials = std::vector<uint32_t>{0, 0};
             // The range fits this time, but the second triangle gets material 1 and the quad has
             // only material 0.
             s.variant_mappings.push_back({0, 2, 0, {0, 1}});
         }, "mesh variant assigns a material that does not exist"},
        {"texture index", [](Scene& s) { s.materials[0].sheen_color_texture = 0; },
         "mesh material references a texture that does not exist"},
        {"texture below -1", [](Scene& s) { s.materials[0].base_color_texture = -2; },
         "mesh material references a texture that does not exist"},
        {"bone count", [](Scene& s) { s.bones.resize(65536); }, "mesh has more bones than the skeleton format admits"},
        {"bone order", [](Scene& s) { s.bones.resize(2); s.bones[0].parent = 1; },
         "mesh bone hierarchy is not ordered parent-before-child"},
        {"weighted missing bone", [](Scene& s) {
             s.bones.resize(1);
             s.skin = std::vector<SkinInfluence>(4, SkinInfluence{{0, 0, 0, 0}, {1, 0, 0, 0}});
             // The slot naming bone 3 carries weight 0.5, and that makes it a refusal. The same
             // kind of index with weight 0 is repaired, as SkinRepairs shows.
             s.skin.at_mut(2) = SkinInfluence{{0, 3, 0, 0}, {0.5f, 0.5f, 0, 0}};
         }, "mesh skins a vertex to a bone that does not exist"},
        {"clip size", [](Scene& s) { Scene k = skeleton(2); s.bones = k.bones; s.clips = k.clips; s.clips[0].frame_count = 3; },
         "mesh animation clip does not match the skeleton"},
        {"clip bones", [](Scene& s) {
             Scene k = skeleton(2);
             s.bones = k.bones;
             s.clips = k.clips;
             // Two frames of two bones still match the four poses, so the size check passes. The
             // range is what fails: starting at bone 1 it needs bone 2, and the skeleton ends at
             // 1.
             s.clips[0].bone_count = 2;
             s.clips[0].first_bone = 1;
         }, "mesh animation clip names bones that are not there"},
        {"no skeleton to bound", [](Scene& s) { s = skeleton(0); }, "animation has no skeleton to bound"},
    };
    for (const Case& c : cases) {
        Scene s = quad();
        c.change(s);
        Result<Scene> r = validate_mesh(std::move(s), nullptr, nullptr, 0);
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
    }
}

TEST(MeshValidate, FinishesATriangleMesh) {
    Scene s = quad();
    s.has_normals = 1;
    s.normals = std::vector<Vec3>(3);  // wrong count: regenerated
    s.tangents = std::vector<Vec4>(4);  // never kept without a normal map
    s.colors = std::vector<Vec4>(2);    // wrong count: dropped
    s.triangle_materials = std::vector<uint32_t>{0};  // wrong count: dropped, with the variants
    s.variant_mappings.push_back({0, 1, 0, {}});
    s.positions.at_mut(0).z = 1e18f;  // exactly the limit passes
    SceneLight l;
    // The scene has no nodes, so the light's link cannot hold and comes back as -1, not as a
    // refusal.
    l.node = 7;
    s.lights = {l};
    s.caches.b_valid = 1;
    Result<Scene> r = validate_mesh(std::move(s), nullptr, nullptr, 0);
    ASSERT_TRUE(r.ok()) << r.error();
    const Scene& f = r.value();
    EXPECT_EQ(f.normals.size(), 4u);
    // The supplied normals were thrown away, so the flag that the file had its own is cleared even
    // though four generated ones are present.
    EXPECT_EQ(f.has_normals, 0);
    EXPECT_TRUE(f.tangents.empty());
    EXPECT_TRUE(f.colors.empty());
    EXPECT_TRUE(f.triangle_materials.empty());
    EXPECT_TRUE(f.variant_mappings.empty());
    EXPECT_EQ(f.lights[0].node, -1);
    // Compared exactly: the box of a triangle mesh is not widened, unlike that of a bare skeleton.
    EXPECT_EQ(f.bounds.max_z, 1e18f);
    EXPECT_EQ(f.bounds.max_x, 1);
    // A cache marked valid on the way in does not stay so, since validation may have changed what
    // it was built from.
    EXPECT_EQ(f.caches.b_valid, 0);
}

TEST(MeshValidate, TangentsOnlyForNormalMapsAndNonZeroUvs) {
    Scene s = quad();
    s.uvs = std::vector<Vec2>(4);  // all exactly 0
    s.materials[0].normal_texture = 0;
    // The texture has to exist, or index 0 above would be refused before tangents are considered.
    s.textures.resize(1);
    // Passed as a copy, since s is used again below with real UVs.
    Result<Scene> r = validate_mesh(s, nullptr, nullptr, 0);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->tangents.empty());
    s.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    r = validate_mesh(s, nullptr, nullptr, 0);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->tangents.size(), 4u);
    // The UVs equal the positions' x and y, so u grows along +x and the tangent is (1, 0, 0). With
    // v growing along +y the handedness in w comes out as -1.
    EXPECT_NEAR(r->tangents[0].x, 1, 1e-6f);
    EXPECT_EQ(r->tangents[0].w, -1);
}

TEST(MeshValidate, SkinRepairs) {
    // More influences than vertices: warned about and removed.
    Scene a = quad();
    a.bones.resize(1);
    // Five influences for four vertices.
    a.skin = std::vector<SkinInfluence>(5);
    Result<Scene> r = validate_mesh(std::move(a), nullptr, nullptr, 0);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->skin.empty());

    // Unweighted slots naming missing bones are zeroed, not refused.
    Scene b = quad();
    b.bones.resize(2);
    // Slot 1 names bone 900 with weight 0: its index becomes 0, while slot 0 keeps bone 1.
    b.skin = std::vector<SkinInfluence>(4, SkinInfluence{{1, 900, 0, 0}, {1, 0, 0, 0}});
    r = validate_mesh(std::move(b), nullptr, nullptr, 0);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->skin.size(), 4u);
    EXPECT_EQ(r->skin[0].bones[0], 1);
    EXPECT_EQ(r->skin[0].bones[1], 0);
    EXPECT_EQ(r->skin[0].weights[1], 0);

    // No weight anywhere: the skin goes; no bones: the clips go.
    Scene c = quad();
    c.bones.resize(1);
    c.skin = std::vector<SkinInfluence>(4);
    r = validate_mesh(std::move(c), nullptr, nullptr, 0);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->skin.empty());
    Scene d = quad();
    d.clips.resize(1);
    // Five frames without poses would not match a skeleton. With no bones the clip is dropped
    // instead of being refused for that.
    d.clips[0].frame_count = 5;
    r = validate_mesh(std::move(d), nullptr, nullptr, 0);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->clips.empty());

    Scene e = quad();
    // The largest count allowed; one more is refused in the cases above.
    e.bones.resize(65535);
    EXPECT_TRUE(validate_mesh(std::move(e), nullptr, nullptr, 0).ok());
}

TEST(MeshValidate, OtherKindsOfScene) {
    Scene k = skeleton(3);
    Result<Scene> r = validate_mesh(std::move(k), nullptr, nullptr, 0);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_LT(r->bounds.min_y, 0);  // joints 0..2, widened by 4% of the diagonal
    // The joints span y from 0 to 2, a diagonal of 2, and 4% of that is 0.08: the box runs from
    // -0.08 to 2.08.
    EXPECT_NEAR(r->bounds.max_y, 2.08f, 1e-5f);

    Scene s;
    add_splats(s, 100);
    // Large but within the accepted range, so the splat is not refused. The box must ignore it:
    // the other splats end at x = 9, hence the limit of 10 below.
    s.splats.positions.at_mut(37) = {1e9f, 0, 0};
    r = validate_mesh(std::move(s), nullptr, nullptr, 0);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_LT(r->bounds.max_x, 10);

    Scene v;
    add_volume(v);
    // Element 0 scales x. The volume fills the unit cube before placement, whatever its texel
    // count, so its box ends at 4 in x and stays at 1 in y.
    v.volume.placement.m[0] = 4;
    r = validate_mesh(std::move(v), nullptr, nullptr, 0);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->bounds.max_x, 4);
    EXPECT_EQ(r->bounds.max_y, 1);

    Scene m = quad();  // mesh plus volume: the box is extended
    add_volume(m);
    // Element 14 moves along z: the volume's top goes from 1 to 6, while the quad alone lies at z
    // = 0.
    m.volume.placement.m[14] = 5;
    r = validate_mesh(std::move(m), nullptr, nullptr, 0);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->bounds.max_z, 6);
}

TEST(MeshValidate, RobustBounds) {
    // With no spread at all, leaving out far points must not leave out every point: the box
    // shrinks to (2, 3, 4) and stays valid.
    std::vector<Vec3> same(101, Vec3{2, 3, 4});
    Bounds b = robust_bounds(same.data(), same.size());
    EXPECT_EQ(b.min_x, 2);
    EXPECT_EQ(b.max_z, 4);
    // No points give an invalid box, and the null pointer is not read.
    EXPECT_FALSE(robust_bounds(nullptr, 0).valid());
}

TEST(MeshValidate, CancelStopsBeforeAnyPosition) {
    int on = 1;
    g_polls = 0;
    Scene s = quad();
    // Getting the cancel message and not the position refusal shows that the first poll comes
    // before any vertex is looked at.
    s.positions.at_mut(0).x = NAN;  // would be refused if examined
    Result<Scene> r = validate_mesh(std::move(s), count_and_cancel_on, &on, 0);
    EXPECT_EQ(r.error(), "mesh: cancelled");
    on = 4;  // positions, indices, normals pass; the poll after the tangents cancels
    // Without the reset the count would carry over from the run above and reach 4 too early, so a
    // different poll would cancel.
    g_polls = 0;
    r = validate_mesh(quad(), count_and_cancel_on, &on, 0);
    EXPECT_EQ(r.error(), "mesh: cancelled");
}

TEST(MeshValidate, NodesGetVertexRanges) {
    Scene s = quad();
    // Node "a" takes triangle 0 and "b" triangle 1, so between them they cover the whole quad.
    add_node(s, "a", 0, 1, Mat4{});
    add_node(s, "b", 1, 1, Mat4{});
    Result<Scene> r = validate_mesh(std::move(s), nullptr, nullptr, 0);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->nodes.size(), 2u);
    EXPECT_EQ(r->nodes[1].name, "b");
    // Triangle 0 uses vertices 0, 1, 2 and triangle 1 uses 0, 2, 3. Each node needs a vertex range
    // of its own, so 0 and 2 are stored twice: 4 + 2 = 6.
    EXPECT_EQ(r->positions.size(), 6u);  // the diagonal's two vertices duplicated for "b"
    // The other per-vertex arrays must be duplicated in step with the positions.
    EXPECT_EQ(r->normals.size(), 6u);
}
