/*
 * Runs the biped fit on a real figure, on the same figure lying down, on shapes that must be
 * refused, and under cancellation. A successful fit is judged by its report and by joint positions
 * recovered from the bind matrices, compared with the artist's rig. A refused or cancelled fit
 * must give its exact message and leave the scene without bones. The last tests cover the text
 * made from a report: the escaped log line and the phrase for each source.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "rig/fit/fit_fixtures.h"
#include "tarnwick/rig/fit/fit_biped.h"
#include "tarnwick/rig/standard_skeleton.h"

using namespace tarnwick;
using namespace tw_fit_test;

namespace {

// A bone's inverse bind matrix takes mesh space to bone space, so the translation of its inverse
// is the joint's position in the mesh. A missing bone gives a point about 1e9 away, which fails a
// distance bound instead of indexing with -1.
Vec3 bone_position(const Scene& s, std::string_view name) {
    const int32_t b = s.find_bone(name);
    return b >= 0 ? mat4_inverse(s.bones[size_t(b)].inverse_bind).translation() : Vec3{1e9f, 1e9f, 1e9f};
}

// The fitted joints against the artist's own, over the figure's height:
// every joint the artist's skeleton plays within 5%.
struct JointBound {
    const char* name;
    // A fraction of the figure's height, not a length: 0.05 on a figure 1.5066 high allows about
    // 0.075 units.
    float bound;
};
constexpr JointBound kJointBounds[] = {
    {"calf_l", 0.05f},     {"calf_r", 0.05f},     {"foot_l", 0.05f},     {"foot_r", 0.05f},
    {"upperarm_l", 0.05f}, {"upperarm_r", 0.05f}, {"lowerarm_l", 0.05f}, {"lowerarm_r", 0.05f},
    {"hand_l", 0.05f},     {"hand_r", 0.05f},     {"thigh_l", 0.05f},    {"thigh_r", 0.05f},
    {"pelvis", 0.05f},     {"neck_01", 0.05f},    {"head", 0.05f},
};

// Order matters as well as names, because a parent is an index into the same list. The size is
// asserted first since the loop uses one index for both lists; a mismatch ends this helper, not
// the test that called it.
void expect_standard_skeleton(const Scene& s) {
    ASSERT_EQ(s.bones.size(), kStandardSkeleton.size());
    for (size_t i = 0; i < s.bones.size(); ++i) {
        EXPECT_EQ(s.bones[i].name, kStandardSkeleton[i].name);
        EXPECT_EQ(s.bones[i].parent, kStandardSkeleton[i].parent) << s.bones[i].name;
    }
}

}  // namespace

TEST(FitBiped, FitsCesiumManStrippedOfItsRig) {
    std::optional<Scene> artist = tw_rig_test::load_sample(kDraco, kCesiumMan);
    if (!artist) GTEST_SKIP() << kCesiumMan << " not in the sample cache";
    std::optional<Scene> man = unrigged_sample(kDraco, kCesiumMan);
    // The stripped sample has no clips left, so one is added to make their removal by the fit
    // visible.
    man->clips.push_back(AnimClip{});
    const uint64_t revision = man->revision;
    AutorigReport report;
    ASSERT_TRUE(fit_biped(*man, &report, AutorigRequest{})) << report.message;
    EXPECT_EQ(report.ok, 1);
    EXPECT_EQ(report.source, RigSourceFittedBiped);
    EXPECT_EQ(report.message, "");
    EXPECT_EQ(report.bone_count, 23u);
    expect_standard_skeleton(*man);
    EXPECT_TRUE(man->clips.empty());
    // The whole fit counts as one change, although it both adds bones and drops clips.
    EXPECT_EQ(man->revision, revision + 1);

    // Every check, in the order the stages ran; all pass on this figure.
    const char* const rows[] = {"solid fill", "five limb ends", "an end above the shoulders", "two ends on the ground",
                                "two free ends", "hands lie across the body", "upright proportions",
                                "head on the median", "hands out to the sides", "the legs part",
                                "the torso narrows into a neck", "left and right agree", "mirror symmetric",
                                "passed with room to spare"};
    // Asserted, not just expected, because the loop below reads both lists with one index.
    ASSERT_EQ(report.checks.size(), std::size(rows));
    for (size_t i = 0; i < report.checks.size(); ++i) {
        EXPECT_EQ(report.checks[i].name, rows[i]);
        EXPECT_EQ(report.checks[i].passed, 1) << rows[i];
    }
    // Thirteen ones, so each guide must be placed. If kGuideCount grew, the extra elements here
    // would be zero and the comparison would need another look.
    EXPECT_EQ(report.placed, (std::array<uint8_t, kGuideCount>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_NEAR(report.height, 1.5066f, 1e-3f);
    EXPECT_NEAR(report.up.y, 1.0f, 1e-6f);
    EXPECT_NEAR(report.forward.x, 1.0f, 0.05f);  // CesiumMan faces +x
    EXPECT_GE(report.limb_end_count, 5u);

    for (const JointBound& j : kJointBounds) {
        const std::optional<Vec3> a = artist_joint(*artist, j.name);
        // Stops the test before an unmatched artist joint is dereferenced on the next line.
        ASSERT_TRUE(a) << j.name;
        EXPECT_LE(distance(*a, bone_position(*man, j.name)) / report.height, j.bound) << j.name;
    }
    // The root stands on the ground below the pelvis.
    const Vec3 root = mat4_inverse(man->bones[0].inverse_bind).translation(), pelvis = bone_position(*man, "pelvis");
    // The root is not in the bounds table, so it is checked here: its height is the lowest point
    // of the mesh and its x is that of the pelvis.
    EXPECT_NEAR(root.y, man->bounds.min_y, 1e-4f);
    EXPECT_NEAR(root.x, pelvis.x, 1e-4f);
}

TEST(FitBiped, StandsUpAFigureLyingOnItsBack) {
    std::optional<Scene> man = unrigged_sample(kDraco, kCesiumMan);
    if (!man) GTEST_SKIP() << kCesiumMan << " not in the sample cache";
    // Face up: the figure's facing (+x) becomes +y and its up (+y) becomes -x.
    std::vector<Vec3> turned;
    // A quarter turn about z, not a mirror, so left and right keep their meaning. A head at (0,
    // 1.5, 0) lands at (-1.5, 0, 0).
    for (const Vec3& p : man->positions) turned.push_back({-p.y, p.x, p.z});
    man->positions = SharedVec<Vec3>(std::move(turned));
    // The bounds still describe the standing figure until they are recomputed from the turned
    // points.
    finish_bounds(*man);
    AutorigReport report;
    ASSERT_TRUE(fit_biped(*man, &report, AutorigRequest{})) << report.message;
    // Up must be exactly the -x axis, while the facing below is allowed a small error.
    EXPECT_EQ(report.up.x, -1.0f);
    EXPECT_NEAR(report.forward.y, 1.0f, 0.05f);
    EXPECT_NEAR(report.height, 1.5066f, 1e-3f);
    expect_standard_skeleton(*man);
    // The head is at the far end along -x, the feet at the near end.
    EXPECT_LT(bone_position(*man, "head").x, bone_position(*man, "pelvis").x);
    EXPECT_GT(bone_position(*man, "foot_l").x, bone_position(*man, "pelvis").x);
}

TEST(FitBiped, StopsOnShapesThatAreNoFigure) {
    // Those 300 cells could not reach 512 even if all were filled.
    Scene quad;  // 10 x 3 x 10 cells at resolution 8: fewer than 512 filled
    add_triangle(quad, {0, 0, 0}, {1, 0, 0}, {1, 0, 1});
    finish_bounds(quad);
    Scene cube;  // its faces on cell boundaries: every cell is filled
    add_box(cube, {0, 0, 0}, {1, 1, 1});
    finish_bounds(cube);
    struct Case {
        const char* what;
        std::optional<Scene> scene;
        uint32_t resolution;
        const char* message;
        const char* last_check;  // nullptr: no check row
        // The last row is normally the check that failed. The flat triangle differs: its "solid
        // fill" row passes and the fit then stops for lack of volume, so that case sets this to
        // true.
        bool last_passed = false;
    } cases[] = {
        {"no geometry", Scene{}, 128, "the file carries no geometry to fit a skeleton into", nullptr},
        {"resolution 7", sphere_scene(), 7, "the mesh could not be voxelised", nullptr},
        {"a flat triangle", quad, 8, "the mesh encloses no volume to fit a skeleton into", "solid fill", true},
        {"a cube filling its grid", cube, 8, "the mesh is not a solid figure", "solid fill"},
        {"a sphere", sphere_scene(), 64, "the figure is wider than it is tall, so it is not a standing biped",
         "upright proportions"},
        {"the Fox", unrigged_sample(kDraco, kFox), 128,
         "fewer than two limb ends reach the ground, so the figure has no legs", "two ends on the ground"},
        {"an STL part", unrigged_sample("samples-assimp-stl", "3DSMaxExport.STL"), 128,
         "the mesh has fewer than five limb ends, so it is not a figure", "five limb ends"},
        {"an OBJ box", unrigged_sample("samples-assimp-obj", "box.obj"), 128, "the mesh is not a solid figure",
         "solid fill"},
        {"the OBJ spider", unrigged_sample("samples-assimp-obj", "spider.obj"), 128,
         "the two sides of the figure do not match, so the fit cannot be trusted", "left and right agree"},
        {"the bunny", unrigged_sample(kDraco, "bun_zipper.ply"), 128,
         "the highest limb end is off to one side, so it is not a head", "head on the median"},
    };
    // The made shapes run everywhere; a sample file missing from the cache
    // skips its row, and the test is reported skipped for it.
    std::string missing;
    for (Case& c : cases) {
        // An absent sample is only noted here, because GTEST_SKIP returns from the test at once
        // and would drop the remaining rows.
        if (!c.scene) {
            missing += missing.empty() ? c.what : std::string(", ") + c.what;
            continue;
        }
        Scene scene = *c.scene;
        const uint64_t revision = scene.revision;
        AutorigRequest request;
        request.resolution = c.resolution;
        AutorigReport report;
        // Set to 1 beforehand so that the check below proves a failing fit clears it.
        report.ok = 1;
        EXPECT_FALSE(fit_biped(scene, &report, request)) << c.what;
        EXPECT_EQ(report.ok, 0) << c.what;
        EXPECT_EQ(report.message, c.message) << c.what;
        EXPECT_EQ(failure_text(report), c.message) << c.what;
        if (c.last_check) {
            ASSERT_FALSE(report.checks.empty()) << c.what;
            EXPECT_EQ(report.checks.back().name, c.last_check) << c.what;
            EXPECT_EQ(report.checks.back().passed, c.last_passed ? 1 : 0) << c.what;
        } else {
            EXPECT_TRUE(report.checks.empty()) << c.what;
        }
        // A refused fit must leave the scene as it was: no bones, and the same revision number.
        EXPECT_TRUE(scene.bones.empty()) << c.what;
        EXPECT_EQ(scene.revision, revision) << c.what;
    }
    if (!missing.empty()) GTEST_SKIP() << missing << " not in the sample cache";
}

// Cancels at chosen points by counting polls. An uncancelled run first measures how many polls a
// fit makes, and the later cases are placed relative to that total, so they depend on the count
// being much the same from run to run.
TEST(FitBiped, CancelStopsTheFitWithTheRowsSoFar) {
    std::optional<Scene> man = unrigged_sample(kDraco, kCesiumMan);
    if (!man) GTEST_SKIP() << kCesiumMan << " not in the sample cache";
    struct Countdown {
        // Atomic, so the count stays right even if polls arrive from several threads.
        std::atomic<int> left;
    };
    // fetch_sub returns the value before the subtraction, so a start of 4 answers false for 4, 3,
    // 2 and 1, and true on the fifth poll. The count keeps falling, so later polls answer true
    // too.
    auto tick = [](void* user) { return static_cast<Countdown*>(user)->left.fetch_sub(1) <= 0; };
    // How often a whole fit polls.
    Countdown never{1 << 30};
    {
        Scene scene = *man;
        AutorigRequest request;
        request.cancel = tick;
        request.cancel_user = &never;
        // Also shows that a fit can run with no report to fill in.
        ASSERT_TRUE(fit_biped(scene, nullptr, request));
    }
    // What was taken off the starting count is the number of polls made.
    const int polls = (1 << 30) - never.left.load();
    ASSERT_GT(polls, 100);  // the fields poll as they spread, not only between stages
    struct Case {
        // The number of polls answered with false. With polls - 2, the first true comes at the
        // last poll but one, close to the end of the fit.
        int polls_before_cancel;
        const char* message;
    } cases[] = {
        {0, "the mesh could not be voxelised"},  // inside the voxeliser
        {4, "cancelled"},                        // while the boundary field spreads
        {polls / 2, "cancelled"},                // later, while the limb ends are sampled
        {polls - 2, "cancelled"},                // while the joints are placed
    };
    for (const Case& c : cases) {
        Scene scene = *man;
        Countdown countdown{c.polls_before_cancel};
        AutorigRequest request;
        request.cancel = tick;
        request.cancel_user = &countdown;
        AutorigReport report;
        EXPECT_FALSE(fit_biped(scene, &report, request)) << c.polls_before_cancel;
        // A cancel during voxelising is reported as a voxelising failure; the later stages say
        // "cancelled".
        EXPECT_EQ(report.message, c.message) << c.polls_before_cancel;
        EXPECT_TRUE(scene.bones.empty());
    }
}

TEST(FitBiped, LogLineEscapesFileBytes) {
    AutorigReport report;
    // Holds a raw control byte and a terminal colour sequence, as a bone name read from a file
    // might. Each hex escape ends where it should, because neither a quote nor a bracket is a hex
    // digit.
    report.message = "bone \"hips\x01\" \x1b[31m";
    add_check(report, "solid fill", true, 0.25f);
    const std::string line = report_log_line(report);
    EXPECT_EQ(line.find('\x01'), std::string::npos);
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
    // The doubled backslash searches for four visible characters, a backslash followed by x01, so
    // the byte must be shown in readable form and not just dropped.
    EXPECT_NE(line.find("\\x01"), std::string::npos);
    EXPECT_NE(line.find("solid fill passed"), std::string::npos);
}

TEST(FitBiped, SourcePhrases) {
    // Values 1 to 5 have a phrase; 0 and the values past the end, 6 and 255, must give empty text.
    const std::pair<uint8_t, const char*> rows[] = {
        {0, ""}, {1, "a fitted biped"}, {2, "a skeleton read off the shape"}, {3, "your own points"},
        {4, "your own joints"}, {5, "a best guess, check the joints"}, {6, ""}, {255, ""}};
    // The cast makes a failure print the source as a number, since a uint8_t would be streamed as
    // a character.
    for (const auto& [source, phrase] : rows) EXPECT_EQ(rig_source_phrase(source), phrase) << int(source);
}
