#include "tarnwick/script/look_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tarnwick::script;
using tarnwick::Vec3;

TEST(LookBody, ReadsItsLinesAndRefusesWithTheLineNumber) {
    struct Case {
        const char* body;
        const char* error;  // null: accepted
    } cases[] = {
        {"", nullptr},
        {"# a note\n\n  eye 1 2 3 \naim 0 0 0\nlens 50\nbone \"upper arm\"\n", nullptr},
        {"crop 0.5 0 0.50005 1", nullptr},
        {"lens 0", "line 1: a look's body holds eye, aim, lens, bone and crop lines"},
        {"eye 1 2\n", "line 1: a look's body holds eye, aim, lens, bone and crop lines"},
        {"eye 1 2 3\n\n# x\naim 1 2 nan", "line 4: a look's body holds eye, aim, lens, bone and crop lines"},
        {"eye 1 2 1e39", "line 1: a look's body holds eye, aim, lens, bone and crop lines"},
        {"zoom 2", "line 1: a look's body holds eye, aim, lens, bone and crop lines"},
        {"crop 0.5 0 0.6 1", "line 1: crop x y w h, fractions of the frame inside it"},
        {"lens 30\ncrop 0 0 0 1", "line 2: crop x y w h, fractions of the frame inside it"},
        {"crop a 0 0.5 0.5", "line 1: crop x y w h, fractions of the frame inside it"},
        {"bone \"open", "a quote is not closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        LookPose pose;
        std::string error;
        EXPECT_EQ(parse_look_body(c.body, pose, error), c.error == nullptr);
        if (c.error) {
            EXPECT_EQ(error, c.error);
        }
    }
    LookPose pose;
    std::string error;
    ASSERT_TRUE(parse_look_body("eye 1 2 3\nlens 20\nlens 85\nbone \"upper arm\"\ncrop 0.25 0.25 0.5 0.5", pose, error));
    EXPECT_TRUE(pose.eye_given);
    EXPECT_FALSE(pose.aim_given);
    EXPECT_EQ(pose.eye.z, 3.0f);
    EXPECT_EQ(pose.lens_mm, 85.0f);  // the later line wins
    EXPECT_EQ(pose.bone, "upper arm");
    EXPECT_TRUE(pose.crop_given);
}

TEST(LookKey, ChangesWithEveryOptionAndEveryByteOfTheBody) {
    const LookAsk base{320, 240, -1, 1, 0, 0, 0, "eye 1 2 3\naim 0 0 0\n"};
    const uint64_t key = look_request_key(base);
    EXPECT_EQ(key, look_request_key(base));
    LookAsk changed[] = {base, base, base, base, base, base, base, base, base};
    changed[0].width = 321;
    changed[1].height = 241;
    changed[2].camera = -2;
    changed[3].png = 0;
    changed[4].quality = 80;
    changed[5].samples = 4;
    changed[6].overlay = 3;
    changed[7].body = "aim 0 0 0\neye 1 2 3\n";  // the same lines in another order
    changed[8].body = "eye 1 2 3\naim 0 0 0";
    for (const LookAsk& a : changed) EXPECT_NE(look_request_key(a), key);
    // Fields that format alike do not collide through the text: 32 0 is not 3 20.
    EXPECT_NE(look_request_key({32, 0, -1, 0, 0, 0, 0, ""}), look_request_key({3, 20, -1, 0, 0, 0, 0, ""}));
}

TEST(LookSize, DefaultsToSevenSixtyEightOnTheLongerSide) {
    const struct {
        uint32_t pane_w, pane_h, w, h;
    } cases[] = {{1600, 900, 768, 432}, {900, 1600, 432, 768}, {500, 500, 768, 768}, {4000, 1, 768, 1},
                 {0, 0, 768, 768},     {640, 480, 768, 576}};
    for (const auto& c : cases) {
        uint32_t w = 0, h = 0;
        default_look_size(c.pane_w, c.pane_h, w, h);
        EXPECT_EQ(w, c.w) << c.pane_w << "x" << c.pane_h;
        EXPECT_EQ(h, c.h) << c.pane_w << "x" << c.pane_h;
    }
}

TEST(LookFrame, ACropIsBoundedBeforeAnythingIsMade) {
    LookPose crop;
    crop.crop_given = true;
    LookFrame frame;
    std::string refusal;
    // A quarter-size region of a 512 picture renders from a 1024 frame.
    std::copy_n(std::begin({0.25f, 0.25f, 0.5f, 0.5f}), 4, crop.crop);
    ASSERT_TRUE(plan_look_frame(512, 512, crop, frame, refusal));
    EXPECT_EQ(frame.width, 1024u);
    EXPECT_EQ(frame.height, 1024u);
    EXPECT_EQ(frame.crop_x, 256u);
    EXPECT_EQ(frame.crop_y, 256u);
    // A region at the right edge keeps the picture inside the frame.
    std::copy_n(std::begin({0.5f, 0.0f, 0.50005f, 1.0f}), 4, crop.crop);
    ASSERT_TRUE(plan_look_frame(300, 200, crop, frame, refusal));
    EXPECT_LE(frame.crop_x + 300u, frame.width);
    // 2048 at a sixteenth needs 32768 each way.
    std::copy_n(std::begin({0.0f, 0.0f, 0.0625f, 0.0625f}), 4, crop.crop);
    EXPECT_FALSE(plan_look_frame(2048, 2048, crop, frame, refusal));
    EXPECT_EQ(refusal, "that crop needs a frame of 32768 by 32768, past 16384; ask a smaller picture or a larger region");
    // A tiny region of a small picture passes the limit far, and is refused
    // with the needed size, not wrapped.
    std::copy_n(std::begin({0.0f, 0.0f, 1e-30f, 1e-30f}), 4, crop.crop);
    EXPECT_FALSE(plan_look_frame(2, 2, crop, frame, refusal));
    EXPECT_EQ(refusal.rfind("that crop needs a frame of ", 0), 0u) << refusal;
    // Exactly at the limit is allowed.
    std::copy_n(std::begin({0.0f, 0.0f, 0.125f, 0.125f}), 4, crop.crop);
    ASSERT_TRUE(plan_look_frame(2048, 2048, crop, frame, refusal));
    EXPECT_EQ(frame.width, 16384u);
    // Pictures past 2048 or empty never reach the frame.
    const LookPose none;
    for (const auto& [w, h] : {std::pair{2049u, 10u}, std::pair{10u, 2049u}, std::pair{0u, 10u}, std::pair{4294967295u, 1u}}) {
        EXPECT_FALSE(plan_look_frame(w, h, none, frame, refusal)) << w << "x" << h;
        EXPECT_EQ(refusal, "a look is at most 2048 by 2048");
    }
    ASSERT_TRUE(plan_look_frame(2048, 2048, none, frame, refusal));
    EXPECT_EQ(frame.width, 2048u);
}

TEST(LookFrame, PictureBytesAreCountedInSixtyFourBits) {
    EXPECT_EQ(rgba_bytes_within(16384, 16384, 16384), uint64_t(1) << 30);
    EXPECT_EQ(rgba_bytes_within(65536, 65536, 1u << 20), uint64_t(1) << 34);  // past 32 bits, not wrapped to 0
    EXPECT_EQ(rgba_bytes_within(16385, 1, 16384), 0u);
    EXPECT_EQ(rgba_bytes_within(0, 5, 16384), 0u);
}

TEST(ContactSheet, LaysOutTheCamerasInAGrid) {
    const struct {
        size_t cameras;
        uint32_t w, h;
        SheetLayout want;
    } cases[] = {
        {5, 768, 432, {5, 3, 2, 256, 216, 768, 432}},
        {9, 768, 432, {8, 3, 3, 256, 144, 768, 432}},  // only eight are used
        {1, 100, 50, {1, 1, 1, 100, 50, 100, 50}},
        {4, 20, 20, {4, 2, 2, 16, 16, 32, 32}},  // cells are at least 16
        {3, 769, 433, {3, 2, 2, 384, 216, 768, 432}},
        {0, 768, 432, {}},
    };
    for (const auto& c : cases) {
        const SheetLayout s = contact_sheet_layout(c.cameras, c.w, c.h);
        SCOPED_TRACE(c.cameras);
        EXPECT_EQ(s.cells, c.want.cells);
        EXPECT_EQ(s.columns, c.want.columns);
        EXPECT_EQ(s.rows, c.want.rows);
        EXPECT_EQ(s.cell_width, c.want.cell_width);
        EXPECT_EQ(s.cell_height, c.want.cell_height);
        EXPECT_EQ(s.sheet_width, c.want.sheet_width);
        EXPECT_EQ(s.sheet_height, c.want.sheet_height);
    }
}

TEST(KeptLooks, TheThirtyThirdDropsTheOldest) {
    std::vector<KeptLook> kept;
    for (uint64_t id = 1; id <= 33; ++id) keep_look(kept, KeptLook{.id = id, .caller = id % 2});
    EXPECT_EQ(kept.size(), 32u);
    EXPECT_EQ(find_kept_look(kept, 1), nullptr);
    ASSERT_NE(find_kept_look(kept, 2), nullptr);
    ASSERT_NE(find_kept_look(kept, 33), nullptr);
    EXPECT_EQ(kept.back().id, 33u);
    EXPECT_EQ(find_kept_look(kept, 34), nullptr);
}

// A look outlives the connection that asked for it by a minute after its
// last use (the connection's end counts as one); a look of a connection
// still open stays however long it is not used.
TEST(KeptLooks, ALookOfAGoneCallerLingersAMinutePastItsLastUse) {
    std::vector<KeptLook> kept;
    keep_look(kept, KeptLook{.id = 1, .caller = 7, .used_ms = 1000});
    keep_look(kept, KeptLook{.id = 2, .caller = 8, .used_ms = 1000});
    let_caller_looks_linger(kept, 7, 5000);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].used_ms, 5000u);
    EXPECT_FALSE(kept[1].caller_gone);

    ASSERT_NE(use_kept_look(kept, 1, 5000 + kKeptLookLingerMs), nullptr);  // a use on the bound keeps it
    EXPECT_EQ(use_kept_look(kept, 1, 5000 + 2 * kKeptLookLingerMs + 1), nullptr);
    EXPECT_EQ(find_kept_look(kept, 1), nullptr);
    ASSERT_NE(use_kept_look(kept, 2, 1000000000), nullptr);

    // A new look makes room by the lingered ones first.
    let_caller_looks_linger(kept, 8, 1000000010);
    keep_look(kept, KeptLook{.id = 3, .caller = 9, .used_ms = 1000000010 + kKeptLookLingerMs + 1});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, 3u);
}

TEST(RestPoint, KeepsTheHitsPlaceOnTheTriangle) {
    // The posed triangle is the rest one moved and scaled by two: the rest
    // point is the hit's preimage.
    const Vec3 rest[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const Vec3 posed[3] = {{5, 5, 5}, {7, 5, 5}, {5, 7, 5}};
    const struct {
        Vec3 hit, want;
    } cases[] = {
        {{5, 5, 5}, {0, 0, 0}},
        {{7, 5, 5}, {1, 0, 0}},
        {{5, 7, 5}, {0, 1, 0}},
        {{6, 5.5f, 5}, {0.5f, 0.25f, 0}},
    };
    for (const auto& c : cases) {
        const Vec3 got = rest_point_of_hit(posed, rest, c.hit);
        EXPECT_NEAR(got.x, c.want.x, 1e-5);
        EXPECT_NEAR(got.y, c.want.y, 1e-5);
        EXPECT_NEAR(got.z, c.want.z, 1e-5);
    }
    // A triangle without area maps every hit to the first rest corner.
    const Vec3 flat[3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    const Vec3 got = rest_point_of_hit(flat, rest, {1, 1, 1});
    EXPECT_EQ(got.x, 0.0f);
    EXPECT_EQ(got.y, 0.0f);
}

}  // namespace
