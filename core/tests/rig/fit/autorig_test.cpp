#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "rig/fit/fit_fixtures.h"
#include "tarnwick/rig/fit/autorig.h"
#include "tarnwick/rig/standard_skeleton.h"

using namespace tarnwick;
using namespace tw_fit_test;

namespace {

// Every vertex has influences summing to 1.
size_t unweighted_vertices(const Scene& s) {
    if (s.skin.size() != s.positions.size()) return s.positions.size();
    size_t bad = 0;
    for (const SkinInfluence& inf : s.skin) {
        float sum = 0;
        for (float w : inf.weights) sum += w;
        if (std::fabs(sum - 1.0f) > 1e-3f) ++bad;
    }
    return bad;
}

// CesiumMan turned so that its up is +z, in a scene marked Z-up.
std::optional<Scene> lying_z_up(std::optional<Scene> s) {
    if (!s) return s;
    std::vector<Vec3> p(s->positions.begin(), s->positions.end());
    for (Vec3& v : p) v = {v.x, -v.z, v.y};
    s->positions = SharedVec<Vec3>(std::move(p));
    s->normals = SharedVec<Vec3>();
    s->z_up = 1;
    s->nodes.clear();
    finish_bounds(*s);
    return s;
}

// CesiumMan with a scaled copy of an STL part held beside its right hand.
std::optional<Scene> with_prop(std::optional<Scene> man, std::optional<Scene> prop) {
    if (!man || !prop) return std::nullopt;
    finish_bounds(*prop);
    const Bounds pb = prop->bounds;
    const float size = std::fmax(pb.max_x - pb.min_x, std::fmax(pb.max_y - pb.min_y, pb.max_z - pb.min_z));
    // The hand: the vertex farthest along -z at mid height (CesiumMan faces
    // +x with its arms out along z).
    Vec3 hand{0, 0, 0};
    float best = 1e30f;
    for (const Vec3& v : man->positions)
        if (v.y > 0.7f && v.y < 1.3f && v.z < best) {
            best = v.z;
            hand = v;
        }
    std::vector<Vec3> points;
    for (const Vec3& v : prop->positions)
        points.push_back({hand.x + 0.25f * (v.x - pb.min_x) / size - 0.12f, hand.y - 0.3f + 0.25f * (v.y - pb.min_y) / size,
                          hand.z - 0.05f + 0.25f * (v.z - pb.min_z) / size});
    std::vector<uint32_t> tris(prop->indices.begin(), prop->indices.end());
    man->nodes.clear();
    append_mesh(*man, points, tris);
    man->normals = SharedVec<Vec3>();
    man->uvs = SharedVec<Vec2>();
    man->tangents = SharedVec<Vec4>();
    man->colors = SharedVec<Vec4>();
    man->triangle_materials = SharedVec<uint32_t>();
    finish_bounds(*man);
    return man;
}

struct RigCase {
    const char* what;
    std::optional<Scene> scene;
    bool shape_fallback;
    bool rigged;
    uint8_t source;       // 0: either biped source
    size_t min_bones;
    const char* message;  // on failure
    // The artist's rig of the same mesh, to measure the fit against; with
    // `turned`, the mesh was turned Z-up by lying_z_up.
    const Scene* artist = nullptr;
    bool turned = false;
};

// The heaviest bone of a vertex's influences.
uint16_t heaviest(const SkinInfluence& s) {
    int best = 0;
    for (int k = 1; k < 4; ++k)
        if (s.weights[k] > s.weights[best]) best = k;
    return s.bones[best];
}

// The fit against the artist's rig of the same figure: every joint the
// artist's skeleton plays within 5% of the height of the artist's, the
// vertices the artist gives the head weighted to our head (or neck), and digits on
// both hands (feet) or neither.
void expect_artist_accuracy(const RigCase& c, const Scene& ours, const AutorigReport& report) {
    const Scene& artist = *c.artist;
    size_t compared = 0;
    for (const StandardBone& j : kStandardSkeleton) {
        std::optional<Vec3> a = artist_joint(artist, j.name);
        const int32_t b = ours.find_bone(j.name);
        if (!a || b < 0) continue;
        if (c.turned) a = Vec3{a->x, -a->z, a->y};
        const Vec3 p = mat4_inverse(ours.bones[size_t(b)].inverse_bind).translation();
        EXPECT_LE(distance(*a, p) / report.height, 0.05f) << c.what << ": " << j.name;
        ++compared;
    }
    EXPECT_EQ(compared, 15u) << c.what;
    const JointMap map = guess_joint_map(artist);
    const int32_t artist_head = map[size_t(joint_id_of_canonical_name("head"))], our_head = ours.find_bone("head");
    ASSERT_GE(artist_head, 0);
    const int32_t our_neck = ours.find_bone("neck_01");
    size_t head = 0, ours_too = 0, neck_or_head = 0;
    for (size_t v = 0; v < artist.skin.size() && v < ours.skin.size(); ++v) {
        if (heaviest(artist.skin[v]) != uint16_t(artist_head)) continue;
        ++head;
        ours_too += heaviest(ours.skin[v]) == uint16_t(our_head) ? 1 : 0;
        const uint16_t b = heaviest(ours.skin[v]);
        neck_or_head += b == uint16_t(our_head) || b == uint16_t(our_neck) ? 1 : 0;
    }
    EXPECT_GT(head, 1000u) << c.what;
    // Our head joint sits a little above the artist's, so the lowest band
    // of the artist's head follows our neck; none follows the chest.
    EXPECT_GE(double(ours_too), 0.75 * double(head)) << c.what << ": " << ours_too << " of the head's " << head;
    EXPECT_EQ(neck_or_head, head) << c.what;
    auto digits = [&](const char* side, bool toes) {
        size_t n = 0;
        for (const Bone& b : ours.bones) {
            bool digit = b.name.rfind("toe_", 0) == 0;
            if (!toes) {
                digit = false;
                for (const char* f : {"thumb_", "index_", "middle_", "ring_", "pinky_"}) digit = digit || b.name.rfind(f, 0) == 0;
            }
            n += digit && b.name.size() > 2 && b.name.compare(b.name.size() - 2, 2, side) == 0 ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(digits("_l", false) == 0, digits("_r", false) == 0) << c.what << ": fingers on one hand only";
    EXPECT_EQ(digits("_l", true) == 0, digits("_r", true) == 0) << c.what << ": toes on one foot only";
}

// One row of the real-mesh table per test, so that each stays well inside
// the test timeout under the sanitizers.
void rig_case(RigCase c) {
    if (!c.scene) GTEST_SKIP() << c.what << " is not in the sample cache";
    Scene s = *c.scene;
    AutorigRequest request;
    request.shape_fallback = c.shape_fallback ? 1 : 0;
    AutorigReport report;
    const bool ok = autorig(s, &report, request);
    ASSERT_EQ(ok, c.rigged) << c.what << ": " << report.message;
    if (!ok) {
        EXPECT_EQ(failure_text(report), c.message) << c.what;
        EXPECT_TRUE(s.bones.empty()) << c.what;
        return;
    }
    if (c.source) {
        EXPECT_EQ(report.source, c.source) << c.what;
    } else {
        EXPECT_TRUE(report.source == RigSourceFittedBiped || report.source == RigSourceBestGuess)
            << c.what << " " << int(report.source);
    }
    EXPECT_GE(s.bones.size(), c.min_bones) << c.what;
    EXPECT_EQ(report.bone_count, s.bones.size()) << c.what;
    EXPECT_EQ(unweighted_vertices(s), 0u) << c.what;
    if (c.artist) expect_artist_accuracy(c, s, report);
    std::printf("%s: source %d, %zu bones, %llu digit joints, %llu left-out triangles\n", c.what, int(report.source),
                s.bones.size(), (unsigned long long)report.hand_detail_result,
                (unsigned long long)report.part_triangles);
}

}  // namespace

TEST(Autorig, RigsCesiumManBare) {
    const std::optional<Scene> artist = tw_rig_test::load_sample(kDraco, kCesiumMan);
    rig_case({"CesiumMan bare", unrigged_sample(kDraco, kCesiumMan), false, true, 0, 23, "", artist ? &*artist : nullptr});
}

TEST(Autorig, RigsCesiumManLyingZUp) {
    const std::optional<Scene> artist = tw_rig_test::load_sample(kDraco, kCesiumMan);
    rig_case({"CesiumMan lying Z-up", lying_z_up(unrigged_sample(kDraco, kCesiumMan)), false, true, 0, 23, "",
              artist ? &*artist : nullptr, true});
}

TEST(Autorig, FoxFallsBackToTheShapeSkeleton) {
    rig_case({"the Fox", unrigged_sample(kDraco, kFox), true, true, RigSourceShape, 2, ""});
}

TEST(Autorig, RigsCesiumManHoldingAProp) {
    rig_case({"CesiumMan with a prop",
              with_prop(unrigged_sample(kDraco, kCesiumMan), unrigged_sample("samples-assimp-stl", "Wuson.stl")), false,
              true, 0, 23, ""});
}

TEST(Autorig, AnStlPartIsNoFigure) {
    rig_case({"an STL part", unrigged_sample("samples-assimp-stl", "3DSMaxExport.STL"), false, false, 0, 0,
              "the mesh has fewer than five limb ends, so it is not a figure"});
}

TEST(Autorig, WithoutShapeFallbackAFailedFitKeepsItsChecks) {
    std::optional<Scene> fox = unrigged_sample(kDraco, kFox);
    if (!fox) GTEST_SKIP() << kFox << " not in the sample cache";
    Scene s = *fox;
    AutorigReport report;
    EXPECT_FALSE(autorig(s, &report, AutorigRequest{}));
    EXPECT_FALSE(report.checks.empty());
    EXPECT_FALSE(report.message.empty());
    EXPECT_TRUE(s.bones.empty());
}

TEST(Autorig, PiecesAndPartScenes) {
    // Two boxes, the second smaller: one detachable piece, the smaller.
    Scene s;
    add_box(s, {0, 0, 0}, {1, 2, 1});
    add_box(s, {2, 0, 0}, {2.5f, 0.5f, 0.5f});
    finish_bounds(s);
    const std::vector<std::vector<uint8_t>> masks = split_mesh_pieces(s);
    ASSERT_EQ(masks.size(), 1u);
    ASSERT_EQ(masks[0].size(), 24u);
    for (size_t t = 0; t < 24; ++t) EXPECT_EQ(masks[0][t], t >= 12 ? 1 : 0) << t;
    const Scene part = scene_without_piece(s, masks[0]);
    EXPECT_EQ(part.indices.size(), 36u);
    EXPECT_EQ(part.positions.size(), s.positions.size());
    EXPECT_TRUE(split_mesh_pieces(Scene{}).empty());
    EXPECT_TRUE(split_mesh_pieces(box_scene({0, 0, 0}, {1, 1, 1})).empty());
}

TEST(Autorig, LeftOutPieceNeedsMatchingCounts) {
    Scene s = box_scene({0, 0, 0}, {1, 1, 1});
    std::vector<uint8_t> mask(s.positions.size(), 1);
    EXPECT_FALSE(bind_left_out_piece(s, mask));  // no bones
    Bone root;
    s.bones.push_back(root);
    EXPECT_FALSE(bind_left_out_piece(s, mask));  // no skin
    s.skin = SharedVec<SkinInfluence>(std::vector<SkinInfluence>(s.positions.size()));
    EXPECT_FALSE(bind_left_out_piece(s, std::vector<uint8_t>(3, 1)));
    EXPECT_TRUE(bind_left_out_piece(s, mask));
    for (const SkinInfluence& inf : s.skin) EXPECT_EQ(inf.weights[0], 1.0f);
}
