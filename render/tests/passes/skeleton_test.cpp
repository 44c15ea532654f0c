// The skinning helpers as tables over small requests, the skeleton
// overlay's joints and push blocks, its two pipelines made on the real
// device, and its pictures: bones drawn over the frame when asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "box_scenes.h"
#include "engine/frame/place_request.h"
#include "frame_data/frame_math.h"
#include "gpu_test_support.h"
#include "passes/overlay/skeleton.h"
#include "target/target.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::GpuTest;

TEST(SkinScratch, OneEntryAtLeast) {
    for (const auto& [bones, entries] : {std::pair{0u, 1u}, {1u, 1u}, {7u, 7u}}) {
        const Skin_Scratch s = skin_scratch_make(bones);
        EXPECT_EQ(s.joints.size(), entries);
        EXPECT_EQ(s.bones.size(), entries);
    }
}

// Two bones: bone 0 the identity, bone 1 a move by +10 in x (stored as four
// columns of three). Three vertices.
struct Skin_Request {
    std::vector<float> positions = {0, 0, 0, 1, 2, 3, -1, -1, -1};
    std::vector<wire::BoneRecord> bones;
    std::vector<wire::SkinVertex> skin;
    Request_View view() {
        Request_View r{};
        r.positions = positions;
        r.bones = bones;
        r.skin = skin;
        return r;
    }
    Skin_Request() {
        wire::BoneRecord identity;
        const float columns[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        std::copy(std::begin(columns), std::end(columns), identity.inverse_bind);
        wire::BoneRecord moved = identity;
        moved.inverse_bind[9] = 10.0f;
        bones = {identity, moved};
        skin.assign(3, wire::SkinVertex{});
    }
};

TEST(SkinBoneBoxes, BoxesFollowTheWeightedBones) {
    Skin_Request r;
    r.skin[0] = {{0, 0, 0, 0}, {255, 0, 0, 0}};
    r.skin[1] = {{1, 0, 0, 0}, {200, 0, 0, 0}};
    r.skin[2] = {{0, 1, 0, 0}, {100, 100, 0, 0}};
    const Bone_Boxes b = skin_bone_boxes(r.view());
    ASSERT_EQ(b.boxes.size(), 2u);
    EXPECT_FALSE(b.unbound);
    EXPECT_EQ(b.boxes[0], (Bone_Box{-1, -1, -1, 0, 0, 0}));
    EXPECT_EQ(b.boxes[1], (Bone_Box{9, -1, -1, 11, 2, 3}));
}

// The skeleton's bounds with a kept scratch: made anew when it holds fewer
// matrices than bones, kept when it holds more, the same box either way.
TEST(SkeletonBounds, TheScratchGrowsToTheBonesAndTheBoxIsTheJoints) {
    Skin_Request r;
    const Request_View view = r.view();
    const Joint_Box expected = skeleton_bounds_of_request(view);
    // The bind pose: bone 1's joint undoes its inverse bind's move by +10.
    EXPECT_NEAR(expected[0], -10.0f, 1e-5f);
    EXPECT_NEAR(expected[3], 0.0f, 1e-5f);
    struct Case {
        size_t before, after;
    };
    for (const Case c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{5, 5}}) {
        std::vector<Joint_Matrix> scratch(c.before);
        EXPECT_EQ(skeleton_bounds_of(scratch, view), expected) << c.before;
        EXPECT_EQ(scratch.size(), c.after) << c.before;
    }
}

TEST(SkinBoneBoxes, UnboundVerticesUnusedBonesAndMismatchedSkins) {
    struct Case {
        const char* name;
        std::vector<wire::SkinVertex> skin;
        size_t boxes;
        bool unbound;
        bool bone1_empty;
    };
    const wire::SkinVertex to0{{0, 0, 0, 0}, {255, 0, 0, 0}};
    const wire::SkinVertex zero_weights{{1, 1, 1, 1}, {0, 0, 0, 0}};
    const wire::SkinVertex past_skeleton{{5, 0, 0, 0}, {255, 0, 0, 0}};
    const std::vector<Case> cases = {
        {"every vertex on bone 0", {to0, to0, to0}, 2, false, true},
        {"all weights zero", {to0, zero_weights, to0}, 2, true, true},
        {"only a bone past the skeleton", {to0, to0, past_skeleton}, 2, true, true},
        {"a skin one entry short", {to0, to0}, 0, false, false},
    };
    for (const Case& c : cases) {
        Skin_Request r;
        r.skin = c.skin;
        const Bone_Boxes b = skin_bone_boxes(r.view());
        EXPECT_EQ(b.boxes.size(), c.boxes) << c.name;
        EXPECT_EQ(b.unbound, c.unbound) << c.name;
        if (c.bone1_empty && b.boxes.size() == 2) { EXPECT_EQ(b.boxes[1], empty_bone_box) << c.name; }
    }
    Skin_Request none;
    none.bones.clear();
    EXPECT_TRUE(skin_bone_boxes(none.view()).boxes.empty());
}

class SkeletonPipelines : public GpuTest {};

TEST_F(SkeletonPipelines, BothDepthTestsAreMadeAndReleased) {
    Skeleton_Pass pass;
    ASSERT_EQ(skeleton_create(device(), pass), Vk_Error::None);
    EXPECT_NE(pass.layout, VK_NULL_HANDLE);
    EXPECT_NE(pass.in_front, VK_NULL_HANDLE);
    EXPECT_NE(pass.behind, VK_NULL_HANDLE);
    skeleton_pass_destroy(pass);
    EXPECT_EQ(pass.device, nullptr);
    EXPECT_EQ(pass.in_front, VK_NULL_HANDLE);
}

// A chain of bones at rest: each record's inverse bind undoes a move to its
// joint (four columns of three).
std::vector<wire::BoneRecord> chain(std::initializer_list<std::pair<std::array<float, 3>, int32_t>> joints) {
    std::vector<wire::BoneRecord> out;
    for (const auto& [at, parent] : joints) {
        wire::BoneRecord b;
        const float columns[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -at[0], -at[1], -at[2]};
        std::copy(std::begin(columns), std::end(columns), b.inverse_bind);
        b.parent = parent;
        out.push_back(b);
    }
    return out;
}

TEST(SkeletonShown, BitTwentyEightBonesAndTheSuppressingBit) {
    const std::vector<wire::BoneRecord> bones = chain({{{0, 0, 0}, -1}});
    struct Case {
        const char* name;
        uint32_t flags;
        bool bones;
        uint64_t vertices;
        bool shown;
    };
    const Case cases[] = {
        {"bit 28, bones, no mesh", 1u << 28, true, 0, true},
        {"bit 28, bones and a mesh", 1u << 28, true, 8, true},
        {"bit 28 and bit 0, bones alone", (1u << 28) | 1u, true, 0, true},
        {"bit 28 and bit 0, bones and a mesh", (1u << 28) | 1u, true, 8, false},
        {"bit 28 without bones", 1u << 28, false, 0, false},
        {"bones without bit 28", 0x007400E6u, true, 0, false},
    };
    for (const Case& c : cases) {
        Request_View r;
        r.header.settings.flags = c.flags;
        if (c.bones) r.bones = bones;
        r.vertex_count = c.vertices;
        EXPECT_EQ(skeleton_shown(r), c.shown) << c.name;
    }
}

// The joints at rest, moved by their objects' placements; the scratch grows
// to the bones and never shrinks.
TEST(SkeletonJoints, RestPosePlacedByTheOwningObject) {
    const std::vector<wire::BoneRecord> bones = chain({{{0, 0, 0}, -1}, {{0, 1, 0}, 0}, {{0, 2, 0}, 1}});
    std::vector<wire::ObjectRecord> objects(2);
    objects[0].bone_count = 0;  // owns nothing: skipped
    objects[1].first_bone = 1;
    objects[1].bone_count = 2;
    std::vector<wire::PlacementRecord> placements(2);
    placements[1].m[9] = 5.0f;  // object 1 moved by +5 in x
    Request_View r;
    r.bones = bones;
    r.objects = objects;
    r.placements = placements;
    struct Case {
        size_t before, after;
    };
    for (const Case c : {Case{0, 3}, Case{2, 3}, Case{7, 7}}) {
        std::vector<Joint_Matrix> joints(c.before);
        ASSERT_EQ(skeleton_place_joints(joints, r), 3u) << c.before;
        EXPECT_EQ(joints.size(), c.after) << c.before;
        const float want[3][3] = {{0, 0, 0}, {5, 1, 0}, {5, 2, 0}};
        for (size_t i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(joints[i][size_t(4 * k + 3)], want[i][k], 1e-5f) << i;
    }
}

TEST(SkeletonPush, ParentsLengthsAndShapes) {
    // Scene size 10: a bone is drawn between 0.02 and 4 units long.
    const std::vector<wire::BoneRecord> bones =
        chain({{{0, 0, 0}, -1}, {{0, 1, 0}, 0}, {{0, 1.01f, 0}, 1}, {{0, 6, 0}, 1}, {{3, 0, 0}, 9}, {{0, 0, 4}, 0}});
    Request_View r;
    r.bones = bones;
    std::vector<Joint_Matrix> joints;
    ASSERT_EQ(skeleton_place_joints(joints, r), bones.size());
    struct Case {
        const char* name;
        size_t bone;
        std::array<float, 3> parent;
        float width;
        float shape;
    };
    const Case cases[] = {
        {"a root is its own parent", 0, {0, 0, 0}, 0.0f, 0.0f},
        {"one unit from its parent", 1, {0, 0, 0}, 0.09f, 1.0f},
        {"shorter than 0.2 % of the scene", 2, {0, 1, 0}, 0.0009f, 0.0f},
        {"five units: past 40 % of the scene", 3, {0, 1, 0}, 0.45f, 0.0f},
        {"a parent past the bones", 4, {3, 0, 0}, 0.0f, 0.0f},
        {"exactly 40 % is not drawn", 5, {0, 0, 0}, 0.36f, 0.0f},
    };
    for (const Case& c : cases) {
        Skeleton_Push push;
        push.alpha = 0.45f;
        skeleton_bone_push(r, joints, c.bone, 10.0f, push);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(push.parent[k], c.parent[size_t(k)], 1e-5f) << c.name;
        EXPECT_NEAR(push.position[0], joints[c.bone][3], 1e-6f) << c.name;
        EXPECT_NEAR(push.bone_width, c.width, 1e-5f) << c.name;
        EXPECT_EQ(push.shape, c.shape) << c.name;
        EXPECT_NEAR(push.joint_radius, 0.07f, 1e-6f) << c.name;
        EXPECT_EQ(push.alpha, 0.45f) << c.name;
    }
}

// Pictures of a small skeleton: a spine of four bones half a unit long with
// a two-bone arm, at rest, seen from the front, over a grey backdrop
// without ground.
class SkeletonPictures : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    static constexpr uint32_t W = 240, H = 180;

    // `posed`: the body is skinned to the root and a clip holding the rest
    // pose is played at its start.
    static Scene skeleton_scene(bool body, bool posed = false) {
        Scene s;
        const std::array<float, 3> joints[7] = {{0, 0, 0},      {0, 0.5f, 0},    {0, 1, 0},      {0, 1.5f, 0},
                                                {0, 2, 0},      {0.4f, 1.5f, 0}, {0.8f, 1.5f, 0}};
        const int32_t parents[7] = {-1, 0, 1, 2, 3, 3, 5};
        for (int i = 0; i < 7; ++i) {
            Bone b;
            b.inverse_bind.m[12] = -joints[i][0];
            b.inverse_bind.m[13] = -joints[i][1];
            b.inverse_bind.m[14] = -joints[i][2];
            const std::array<float, 3> from = parents[i] < 0 ? std::array<float, 3>{} : joints[parents[i]];
            b.rest.translation = {joints[i][0] - from[0], joints[i][1] - from[1], joints[i][2] - from[2]};
            b.parent = parents[i];
            b.name = "bone" + std::to_string(i);
            s.bones.push_back(b);
        }
        if (body) {
            // A wide slab in front of the spine, hiding its lower middle.
            tw_render_test::add_box(s, {-1.5f, 0.6f, 0.3f}, {1.5f, 1.2f, 0.5f}, 0);
            s.materials.push_back(Material{});
            tw_render_test::finish_scene(s);
            if (posed) {
                auto& skin = s.skin.write();
                skin.assign(s.positions.size(), SkinInfluence{});
                for (SkinInfluence& i : skin) i.weights[0] = 1;
                AnimClip clip;
                clip.name = "stand";
                clip.duration = 1;
                clip.frame_count = 2;
                auto& poses = clip.poses.write();
                for (int f = 0; f < 2; ++f)
                    for (const Bone& b : s.bones) poses.push_back(b.rest);
                s.clips.push_back(clip);
            }
        } else {
            s.bounds = Bounds{0, 0, 0, 0.8f, 2, 0};
            s.revision = 1;
        }
        return s;
    }

    std::vector<float> picture(bool body, uint32_t flags, bool posed = false, bool ground = false) {
        Camera camera;
        camera.eye = {0.0f, 1.0f, 4.0f};
        camera.target = {0.0f, 1.0f, 0.0f};
        camera.up = {0.0f, 1.0f, 0.0f};
        camera.fov_y_radians = 0.8f;
        camera.near_z = 0.05f;
        camera.far_z = 50.0f;
        wire::RenderSettings s;
        s.output_width = W;
        s.output_height = H;
        s.background_r = s.background_g = s.background_b = 0.2f;
        s.background_a = 1.0f;
        s.flags = (s.flags | 1u << 16 | flags) & ~((1u << 5) | (1u << 6) | (1u << 7));
        if (ground) s.flags |= (1u << 5) | (1u << 6) | (1u << 7);
        if (posed) {
            s.flags |= 1u << 27;
            s.anim_clip = 0;
            s.anim_time = 0.0f;
        }
        tw_render_test::Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, skeleton_scene(body, posed), camera, s));
        std::vector<float> px(size_t(W) * H * 4, -1.0f);
        Place_Outputs out;
        out.picture_floats = px;
        EXPECT_EQ(place_request(device(), req.view, out), Vk_Error::None);
        view = req.view;
        return px;
    }

    // The brightest red minus blue within 2 pixels of a world point: the
    // bones are amber over a grey backdrop.
    float amber_at(const std::vector<float>& px, std::array<float, 3> p) const {
        const Vec4 c = mat4_apply(view_projection_of(view), {p[0], p[1], p[2], 1.0f});
        const int x = int((c.x / c.w + 1.0f) * 0.5f * W), y = int((1.0f - c.y / c.w) * 0.5f * H);
        float best = 0.0f;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const size_t at = (size_t(std::clamp(y + dy, 0, int(H) - 1)) * W + size_t(std::clamp(x + dx, 0, int(W) - 1))) * 4;
                best = std::max(best, px[at] - px[at + 2]);
            }
        return best;
    }

    static void write_ppm(const char* path, const std::vector<std::vector<float>>& pictures) {
        std::FILE* f = std::fopen(path, "wb");
        if (!f) return;
        std::fprintf(f, "P6\n%u %zu\n255\n", W, size_t(H) * pictures.size());
        for (const auto& px : pictures)
            for (size_t i = 0; i < size_t(W) * H; ++i)
                for (int k = 0; k < 3; ++k)
                    std::fputc(int(std::lround(std::pow(std::clamp(px[i * 4 + size_t(k)], 0.0f, 1.0f), 1.0f / 2.2f) * 255.0f)), f);
        std::fclose(f);
    }

    Request_View view;
};

TEST_F(SkeletonPictures, BonesShowWhenAskedAndOnlyThen) {
    const uint32_t skeleton = 1u << 28, suppress = 1u;
    const std::vector<float> bare_off = picture(false, 0);
    const std::vector<float> bare_on = picture(false, skeleton);
    const std::vector<float> body_on = picture(true, skeleton);
    const std::vector<float> body_off = picture(true, 0);
    const std::vector<float> body_suppressed = picture(true, skeleton | suppress);
    const std::vector<float> body_suppressed_off = picture(true, suppress);
    const std::vector<float> body_posed = picture(true, skeleton, true);
    const std::vector<float> body_grounded = picture(true, skeleton, true, true);
    if (const char* out = std::getenv("TW_WRITE_SKELETON_PICTURE"); out && *out)
        write_ppm(out, {bare_off, bare_on, body_on, body_suppressed, body_posed, body_grounded});

    // Bones alone: the spine's bones and the arm show, halfway along each;
    // with bit 28 clear, none.
    for (const std::array<float, 3> p : {std::array<float, 3>{0, 0.25f, 0}, {0, 1.75f, 0}, {0.6f, 1.5f, 0}}) {
        EXPECT_GT(amber_at(bare_on, p), 0.15f) << p[0] << ", " << p[1];
        EXPECT_LT(amber_at(bare_off, p), 0.02f) << p[0] << ", " << p[1];
    }
    // Over a body: the bone above the slab in full, the one behind it
    // faintly (the x-ray pass), neither when the body is left alone.
    const float above = amber_at(body_on, {0, 1.75f, 0}), behind = amber_at(body_on, {0, 0.75f, 0});
    EXPECT_GT(above, 0.15f);
    EXPECT_GT(behind - amber_at(body_off, {0, 0.75f, 0}), 0.02f);
    EXPECT_LT(behind, above);
    EXPECT_LT(amber_at(body_off, {0, 1.75f, 0}), 0.02f);
    // A skinned body posed by its clip: the bones where the clip puts them.
    EXPECT_GT(amber_at(body_posed, {0, 1.75f, 0}), 0.15f);
    EXPECT_GT(amber_at(body_posed, {0.6f, 1.5f, 0}), 0.15f);
    // The same on the floor with its grid.
    EXPECT_GT(amber_at(body_grounded, {0, 1.75f, 0}), 0.15f);
    // Bit 0 with a mesh leaves the skeleton out: the same picture as without bit 28.
    EXPECT_EQ(body_suppressed, body_suppressed_off);
}

}  // namespace
