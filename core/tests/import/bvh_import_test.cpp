#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarnwick/import/mesh_importers.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/mesh_budget.h"

using namespace tarnwick;

namespace {

Result<Scene> decode_text(const std::string& text, bool viewer = true, CancelCheck cancel = nullptr,
                          void* user = nullptr) {
    auto decoder = make_bvh_decoder();
    MeshBudget budget(viewer, 0);
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return decoder->decode(bytes, "", budget, cancel, user);
}

bool sniffs(const std::string& text) {
    auto decoder = make_bvh_decoder();
    return decoder->sniff(make_mesh_probe({reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
}

// A two-joint skeleton 170 units tall with an end site: the hips carry six
// channels, the chest three rotations.
std::string skeleton(const std::string& motion) {
    return "HIERARCHY\n"
           "ROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
           "  JOINT Chest\n  {\n    OFFSET 0 100 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
           "    End Site\n    {\n      OFFSET 0 70 0\n    }\n  }\n}\n"
           "MOTION\n" +
           motion;
}

// Rows of nine numbers whose hips x position is the row index.
std::string rows(int count, int short_row = -1) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        s += std::to_string(i) + (i == short_row ? " 0\n" : " 0 0 0 0 0 0 0 0\n");
    }
    return s;
}

}  // namespace

TEST(BvhImport, Sniff) {
    EXPECT_TRUE(sniffs("HIERARCHY\nROOT a\n"));
    EXPECT_TRUE(sniffs("\n  hierarchy  \r\n"));
    EXPECT_TRUE(sniffs("\xEF\xBB\xBFHIERARCHY\n"));
    EXPECT_FALSE(sniffs("HIERARCHY ROOT a\n"));
    EXPECT_FALSE(sniffs("ply\n"));
    EXPECT_FALSE(sniffs(""));
}

TEST(BvhImport, SkeletonScaledToMetres) {
    Result<Scene> r = decode_text(skeleton("Frames: 1\nFrame Time: 0.0333333\n" + rows(1)));
    ASSERT_TRUE(r.ok()) << r.error();
    const Scene& s = r.value();
    EXPECT_TRUE(s.positions.empty());
    ASSERT_EQ(s.bones.size(), 3u);
    EXPECT_EQ(s.bones[0].name, "Hips");
    EXPECT_EQ(s.bones[1].name, "Chest");
    EXPECT_EQ(s.bones[2].name, "Chest_End");
    EXPECT_EQ(s.bones[0].parent, -1);
    EXPECT_EQ(s.bones[1].parent, 0);
    EXPECT_EQ(s.bones[2].parent, 1);
    EXPECT_NEAR(s.bones[1].rest.translation.y, 1.0f, 1e-5f);  // 100 of 170 units
    EXPECT_NEAR(s.bones[2].rest.translation.y, 0.7f, 1e-5f);
    ASSERT_EQ(s.clips.size(), 1u);
    EXPECT_EQ(s.clips[0].name, "Motion");
    EXPECT_EQ(s.clips[0].frame_count, 1u);
    EXPECT_EQ(s.clips[0].duration, 0);
}

TEST(BvhImport, ParseErrors) {
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"ROOT a\n", "bvh: file does not begin with HIERARCHY"},
        {"HIERARCHY\nROOT a {\nOFFSET 0 0 0\n", "bvh: an OFFSET outside a joint"},
        {"HIERARCHY\nROOT a\n{\nCHANNELS 10 a b c d e f g h i j\n}\nMOTION\n",
         "bvh: a joint declares an unusable channel count"},
        {"HIERARCHY\nROOT a\n{\nCHANNELS x\n", "bvh: a joint declares an unusable channel count"},
        {"HIERARCHY\nROOT a\n{\nCHANNELS 3 Xposition Yposition\n", "bvh: a CHANNELS line names fewer channels than it declares"},
        {"HIERARCHY\nCHANNELS 1 Xposition\n", "bvh: a CHANNELS outside a joint"},
        {"HIERARCHY\nROOT a\n{\nOFFSET 1 2\n", "bvh: an OFFSET is not three numbers"},
        {"HIERARCHY\nROOT a\n{\nOFFSET 1 2 nan\n", "bvh: an OFFSET is not three numbers"},
        {"HIERARCHY\nROOT a\n{\nOFFSET 1 2 1e39\n", "bvh: an OFFSET is not three numbers"},
        {"HIERARCHY\nROOT a\nJOINT b\n", "bvh: a joint declares another before its '{'"},
        {"HIERARCHY\n{\n", "bvh: an unexpected '{'"},
        {"HIERARCHY\n}\n", "bvh: an unmatched '}'"},
        {"HIERARCHY\nROOT a\n{\nMOTION\n", "bvh: a joint block is left open at MOTION"},
        {"HIERARCHY\nMOTION\n", "bvh: hierarchy declares no joints"},
        {"HIERARCHY\nROOT a\n{\n}\n", "bvh: file has no MOTION block"},
        {"HIERARCHY\nROOT a\n{\nCHANNELS 1 Xposition\n}\nMOTION\nFrames: 3\nFrame Time: 0.1\n",
         "bvh: motion block has no frames"},
        {"HIERARCHY\nROOT a\n{\nCHANNELS 1 Xposition\n}\nMOTION\nFrames: 3\nFrame Time: 0.1\nx\n",
         "bvh: motion block has no frames"},
    };
    for (const Case& c : cases) {
        Result<Scene> r = decode_text(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

TEST(BvhImport, TooManyJoints) {
    std::string text = "HIERARCHY\nROOT r\n{\n";
    for (int i = 1; i < 65535; ++i) text += "JOINT j\n{\n}\n";
    Result<Scene> fits = decode_text(text + "}\nMOTION\nFrames: 1\nFrame Time: 1\n0\n");
    ASSERT_TRUE(fits.ok()) << fits.error();
    EXPECT_EQ(fits->bones.size(), 65535u);
    Result<Scene> over = decode_text(text + "JOINT x\n{\n}\n}\nMOTION\n");
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "bvh: hierarchy declares too many joints");
}

TEST(BvhImport, ResamplesTo30FramesPerSecond) {
    struct Case {
        std::string header;
        int rows;
        int short_row;
        uint32_t frames;
        std::string note = {};  // the scene's note when the rows end early
    } cases[] = {
        {"Frames: 33\nFrame Time: 0.0625\n", 33, -1, 61},  // 2 s
        {"Frames: 33\nFrame Time: 0\n", 33, -1, 33},       // a frame time of 0 is 1/30 s
        {"Frame Time: 0.0333333\n", 5, -1, 1},             // no Frames line: one source frame
        // A frame time a little above 1/30 s puts output frame j on row j.
        {"Frames: 30\nFrame Time: 0.0333334\n", 20, 19, 19,  // the last, 20th row is short
         "bvh: the file ends early, after 19 of its 30 frames; the clip stops there"},
        {"Frames: 50\nFrame Time: 0.0333334\n", 10, -1, 10,  // fewer rows than declared
         "bvh: the file ends early, after 10 of its 50 frames; the clip stops there"},
        {"FRAMES: 4\nframe time: 0.0333334\n", 10, -1, 4},    // more rows than declared
    };
    for (const Case& c : cases) {
        Result<Scene> r = decode_text(skeleton(c.header + rows(c.rows, c.short_row)));
        ASSERT_TRUE(r.ok()) << c.header << r.error();
        EXPECT_EQ(r->notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note})
            << c.header;
        const AnimClip& clip = r->clips[0];
        EXPECT_EQ(clip.frame_count, c.frames) << c.header;
        EXPECT_EQ(clip.poses.size(), size_t(c.frames) * 3) << c.header;
        EXPECT_FLOAT_EQ(clip.duration, float(c.frames - 1) / 30) << c.header;
    }
    // Between source frames 0 (x = 0) and 1 (x = 1) at 0.0625 s, output frame
    // 1 (1/30 s) lies at t = 0.5333: the hips' x is blended there.
    Result<Scene> r = decode_text(skeleton("Frames: 2\nFrame Time: 0.0625\n" + rows(2)));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->clips[0].frame_count, 2u);
    const float scale = 1.7f / 170;
    EXPECT_NEAR(r->clips[0].poses[3].translation.x, (1.0f / 30 / 0.0625f) * scale, 1e-6f);
}

TEST(BvhImport, ChannelsSetPositionsAndComposeRotations) {
    // Hips: x position 10 and 90 degrees about z then 90 about x.
    Result<Scene> r = decode_text(skeleton("Frames: 1\nFrame Time: 0.1\n10 20 30 90 90 0 0 0 0\n"));
    ASSERT_TRUE(r.ok()) << r.error();
    const BonePose& hips = r->clips[0].poses[0];
    const float scale = 1.7f / 170;
    EXPECT_NEAR(hips.translation.x, 10 * scale, 1e-6f);
    EXPECT_NEAR(hips.translation.z, 30 * scale, 1e-6f);
    // q = qz(90) x qx(90) = (0.5, 0.5, 0.5, 0.5).
    EXPECT_NEAR(hips.rotation.x, 0.5f, 1e-5f);
    EXPECT_NEAR(hips.rotation.y, 0.5f, 1e-5f);
    EXPECT_NEAR(hips.rotation.z, 0.5f, 1e-5f);
    EXPECT_NEAR(hips.rotation.w, 0.5f, 1e-5f);
    // The chest keeps its scaled offset as translation.
    EXPECT_NEAR(r->clips[0].poses[1].translation.y, 1.0f, 1e-5f);
}

TEST(BvhImport, FlatAndPointSkeletons) {
    const std::string flat =
        "HIERARCHY\nROOT a\n{\nOFFSET 0 0 0\nJOINT b\n{\nOFFSET 0 0 34\n}\n}\nMOTION\nFrames: 1\nFrame Time: 1\n\n";
    Result<Scene> f = decode_text(flat);
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_NEAR(f->bones[1].rest.translation.z, 1.7f, 1e-6f);
    const std::string point = "HIERARCHY\nROOT a\n{\nOFFSET 0 0 0\n}\nMOTION\nFrames: 1\nFrame Time: 1\n\n";
    Result<Scene> p = decode_text(point);
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->bones[0].rest.translation.x, 0);
}

TEST(BvhImport, CancelBeforeAndDuringTheMotion) {
    auto always = [](void*) { return true; };
    Result<Scene> before = decode_text(skeleton(rows(1)), true, always);
    ASSERT_FALSE(before.ok());
    EXPECT_EQ(before.error(), "bvh: cancelled");
    // The second question comes 128 KiB into the motion numbers.
    int calls = 0;
    auto second = [](void* user) { return ++*static_cast<int*>(user) >= 2; };
    Result<Scene> during = decode_text(skeleton("Frames: 20000\nFrame Time: 0.0333333\n" + rows(20000)), true,
                                       second, &calls);
    ASSERT_FALSE(during.ok());
    EXPECT_EQ(during.error(), "bvh: cancelled");
}

TEST(BvhImport, BackgroundDecodesAskTheBudgetForTheClip) {
    // 1,000 joints without channels and 10,000 declared frames at 30 per
    // second: the 256 MiB cap allows 6,710 frames, 268 MB of poses, more
    // than a background decode may hold. Nothing is allocated before asking.
    std::string text = "HIERARCHY\nROOT r\n{\n";
    for (int i = 1; i < 1000; ++i) text += "JOINT j\n{\n}\n";
    text += "}\nMOTION\nFrames: 10000\nFrame Time: 0.0333333\n";
    Result<Scene> r = decode_text(text, false);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("bvh: model declares"), std::string::npos) << r.error();
}

TEST(BvhImport, RegisteredAfterTheMeshImporters) {
    const std::string text = skeleton("Frames: 1\nFrame Time: 0.1\n" + rows(1));
    const MeshDecoder* found =
        mesh_decoders().find(make_mesh_probe({reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name(), "bvh");
    Result<Scene> r = mesh_decoders().decode({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, "",
                                             nullptr, nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->bones.size(), 3u);
}
