/*
 * Lays draft files out byte by byte and feeds them to parse_paint_draft, so the reader is checked
 * against a layout that does not come from the writer. Each case changes a valid image, turns it
 * into bytes and looks at whether the read was accepted and what reached the output. Prefixes of a
 * whole file follow, and then a write, read and write again through write_paint_draft_bytes. The
 * image embeds a complete rig from write_rig, so a draft can also be refused because of the rig
 * inside it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/rig/skin/paint_draft.h"

using namespace tarnwick;

namespace {

// The smallest rig with a chain: the parents come out as -1, 0 and 1. The influence list is as
// long as vertex_count, one entry each.
RigAsset three_bone_rig() {
    RigAsset rig;
    rig.vertex_count = 1;
    rig.influences.resize(1);
    rig.bones.resize(3);
    for (size_t i = 0; i < 3; ++i) {
        rig.bones[i].name = "bone" + std::to_string(i);
        rig.bones[i].parent = int32_t(i) - 1;
    }
    return rig;
}

// A draft file laid out by hand; each field can be set to what a hostile
// file would claim.
struct DraftImage {
    std::string magic = "TWWPD\n";
    uint32_t version = 1;
    std::string rig = write_rig(three_bone_rig());
    std::optional<uint64_t> rig_length;  // the rig's own length when not given
    int32_t bone = 1;
    std::vector<uint8_t> locked = {0, 1};
    // Negative means the true size of locked is written. Any other value goes out as the count
    // while the bytes that follow stay the same.
    int64_t lock_count = -1;
    uint32_t mode = 3;
    float weight = 0.8f, strength = 0.4f, smoothing = 0.3f, radius = 12.0f;
    uint8_t over_surface = 5, mirror = 1;
    uint32_t strokes = 9;
    uint64_t saved_at = 1798416000;
    std::string tail;

    // The order of the put calls is the file layout. Each value is appended on its own in the
    // machine's byte order, so no struct padding gets in, and adding or moving a field here means
    // a different format.
    std::vector<uint8_t> bytes() const {
        std::string s = magic;
        auto put = [&](const auto& v) { s.append(reinterpret_cast<const char*>(&v), sizeof v); };
        put(version);
        put(rig_length ? *rig_length : uint64_t(rig.size()));
        s += rig;
        put(bone);
        put(uint32_t(lock_count < 0 ? locked.size() : size_t(lock_count)));
        s.append(locked.begin(), locked.end());
        for (const auto& v : {mode}) put(v);
        for (float v : {weight, strength, smoothing, radius}) put(v);
        put(over_surface);
        put(mirror);
        put(strokes);
        put(saved_at);
        s += tail;
        return {s.begin(), s.end()};
    }
};

}  // namespace

TEST(PaintDraft, ReadingHoldsEveryFieldAndCount) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<void(DraftImage&)> change;
        bool accepted;
        int32_t bone;  // as read, when accepted
    };
    // Each row starts from the valid image, so one change decides the result. The bone column
    // counts for accepted rows only. An index at or past the three bones is read as -1, while -7
    // comes through unchanged, so a draft can hold negative values other than -1.
    const Case cases[] = {
        {"as laid out", [](DraftImage&) {}, true, 1},
        {"bytes after the last field", [](DraftImage& d) { d.tail = "more"; }, true, 1},
        {"the rig file's magic", [](DraftImage& d) { d.magic = "TWRIG\n"; }, false, 0},
        {"version 0", [](DraftImage& d) { d.version = 0; }, false, 0},
        {"version 2", [](DraftImage& d) { d.version = 2; }, false, 0},
        {"an empty rig image", [](DraftImage& d) { d.rig.clear(); }, false, 0},
        {"a rig the rig reader refuses", [](DraftImage& d) { d.rig[6] = 9; }, false, 0},
        {"extra bytes inside the rig's length", [](DraftImage& d) { d.rig += "pad"; }, true, 1},
        {"a rig length past the file", [](DraftImage& d) { d.rig_length = 1ull << 40; }, false, 0},
        {"a rig length of 2^64 - 1", [](DraftImage& d) { d.rig_length = ~0ull; }, false, 0},
        {"a lock per bone", [](DraftImage& d) { d.locked = {1, 1, 1}; }, true, 1},
        {"one lock more than bones", [](DraftImage& d) { d.locked = {1, 1, 1, 1}; }, false, 0},
        {"a forged lock count", [](DraftImage& d) { d.lock_count = 0xffffffffll; }, false, 0},
        {"fill", [](DraftImage& d) { d.mode = 4; }, true, 1},
        {"mode 5", [](DraftImage& d) { d.mode = 5; }, false, 0},
        {"an infinite radius", [=](DraftImage& d) { d.radius = inf; }, false, 0},
        {"a NaN weight", [=](DraftImage& d) { d.weight = nan; }, false, 0},
        {"an infinite strength", [=](DraftImage& d) { d.strength = -inf; }, false, 0},
        {"a NaN smoothing", [=](DraftImage& d) { d.smoothing = nan; }, false, 0},
        {"negative and zero values", [](DraftImage& d) { d.weight = -1; d.radius = 0; }, true, 1},
        {"the bone count as bone", [](DraftImage& d) { d.bone = 3; }, true, -1},
        {"bone -7", [](DraftImage& d) { d.bone = -7; }, true, -7},
    };
    for (const Case& c : cases) {
        DraftImage image;
        c.change(image);
        const std::vector<uint8_t> bytes = image.bytes();
        WeightPaintDraft out;
        // 77 differs from the 9 strokes in the image, so both a refused read that writes and an
        // accepted one that does not are noticed.
        out.strokes = 77;
        EXPECT_EQ(parse_paint_draft(bytes, out), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(out.bone, c.bone) << c.what;
            EXPECT_EQ(out.rig.bones.size(), 3u) << c.what;
            EXPECT_EQ(out.strokes, 9u) << c.what;
        } else {
            EXPECT_EQ(out.strokes, 77u) << c.what << ": a refused read changed its output";
        }
    }
}

TEST(PaintDraft, EveryTruncationIsRefused) {
    const std::vector<uint8_t> whole = DraftImage().bytes();
    WeightPaintDraft out;
    EXPECT_TRUE(parse_paint_draft(whole, out));
    // Starts at zero bytes and stops one short of the whole, so a cut inside any field, the
    // embedded rig included, has to be refused.
    for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(parse_paint_draft({whole.data(), n}, out)) << n << " bytes";
}

TEST(PaintDraft, WritingThenReadingGivesTheDraftBack) {
    WeightPaintDraft d;
    d.rig = three_bone_rig();
    d.rig.bone_reach = {0.5f, 2.0f};
    d.rig.source = 3;
    d.bone = 2;
    d.locked = {1, 0, 1};
    d.brush = {BrushMode::Fill, 0.25f, 0.75f, 0.125f, 33.0f, false, true};
    d.strokes = 12;
    d.saved_at = 0xfedcba9876543210ull;
    const std::string bytes = write_paint_draft_bytes(d);
    // The fixed fields take 6 + 4 + 8 + 4 + 4 + 4 + 16 + 2 + 4 + 8 = 60 bytes, and the three locks
    // take one byte each.
    EXPECT_EQ(bytes.size(), 60 + write_rig(d.rig).size() + 3);
    WeightPaintDraft back;
    ASSERT_TRUE(parse_paint_draft({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, back));
    // Comparing the second writing with the first covers whatever the writer puts out, including
    // brush values that have no check of their own below.
    EXPECT_EQ(write_paint_draft_bytes(back), bytes);
    EXPECT_EQ(back.bone, 2);
    EXPECT_EQ(back.locked, d.locked);
    EXPECT_EQ(back.brush.mode, BrushMode::Fill);
    EXPECT_EQ(back.brush.radius, 33.0f);
    EXPECT_FALSE(back.brush.over_surface);
    EXPECT_TRUE(back.brush.mirror);
    EXPECT_EQ(back.saved_at, d.saved_at);
    EXPECT_EQ(back.rig.source, 3u);
    EXPECT_EQ(back.rig.bones[2].name, "bone2");

    d.bone = 3;  // past the bones: written as it is, read as none
    const std::string past = write_paint_draft_bytes(d);
    ASSERT_TRUE(parse_paint_draft({reinterpret_cast<const uint8_t*>(past.data()), past.size()}, back));
    EXPECT_EQ(back.bone, -1);
}
