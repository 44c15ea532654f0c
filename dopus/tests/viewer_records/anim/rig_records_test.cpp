/*
 * Checks the rig and paint-draft records: their defaults, what a move leaves behind, how a rig to
 * save is made, and the text codecs. rig_from_save_source takes the bones, extra values and flag
 * from the source, and the mesh facts, influences and source number from the base. The codecs are
 * used through holds_something, write and parse; parse fills a record passed in and reports
 * failure by its return value.
 */
#include "tarnwick/viewer_records/anim/rig_records.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnwick::dopus {
namespace {

// Builds a single chain: parent is the list size before the push minus one, so the first bone gets
// -1 and each later one points at its predecessor. For root and arm the parents are -1 and 0.
std::vector<Bone> named_bones(std::initializer_list<const char*> names) {
    std::vector<Bone> bones;
    for (const char* n : names) {
        Bone b;
        b.name = n;
        b.parent = int32_t(bones.size()) - 1;
        bones.push_back(b);
    }
    return bones;
}

TEST(RigRecords, Defaults) {
    const WeightPaintDraft d;
    EXPECT_TRUE(d.rig.bones.empty());
    EXPECT_TRUE(d.rig.influences.empty());
    EXPECT_TRUE(d.rig.bone_reach.empty());
    EXPECT_EQ(d.rig.mesh_digest, 0u);
    EXPECT_EQ(d.rig.vertex_count, 0u);
    EXPECT_TRUE(d.rig.rigid);
    EXPECT_EQ(d.rig.source, 0u);
    EXPECT_EQ(d.bone, -1);
    EXPECT_TRUE(d.locked.empty());
    EXPECT_EQ(d.brush.mode, BrushMode::Draw);
    EXPECT_EQ(d.brush.weight, 1.0f);
    EXPECT_EQ(d.brush.strength, 0.5f);
    EXPECT_EQ(d.brush.smoothing, 0.5f);
    EXPECT_EQ(d.brush.radius, 0.05f);
    EXPECT_TRUE(d.brush.over_surface);
    EXPECT_FALSE(d.brush.mirror);
    EXPECT_EQ(d.strokes, 0u);
    EXPECT_EQ(d.saved_at, 0u);

    const BoneReach reach;
    EXPECT_EQ(reach.values[0], 1.0f);
    EXPECT_EQ(reach.values[1], 1.0f);

    const RigSaveSource source;
    EXPECT_TRUE(source.flag);
    EXPECT_EQ(source.kind, 0);

    const RigChoiceRecord choice;
    EXPECT_EQ(choice.own_file, OwnFile::Rig);
    EXPECT_EQ(choice.choice.state, 0);
}

TEST(RigRecords, MovingEmptiesListsAndTexts) {
    RigRecord record;
    record.model_path = L"C:\\models\\a rather long model path\\walker.glb";
    record.rig.bones = named_bones({"hips", "spine"});
    record.rig.influences.resize(10);
    record.rig.bone_reach = {1, 2};
    // Copied before the move, so the last check shows that the copy's lists do not depend on the
    // record that was emptied.
    const RigRecord copy = record;
    RigRecord moved = std::move(record);
    // The standard leaves a moved-from string valid but unspecified, so an empty path is a firmer
    // rule that this test pins.
    EXPECT_TRUE(record.model_path.empty());
    EXPECT_TRUE(record.rig.bones.empty() && record.rig.influences.empty() && record.rig.bone_reach.empty());
    EXPECT_EQ(moved.rig.bones.size(), 2u);
    EXPECT_EQ(copy.rig.influences.size(), 10u);
}

TEST(RigRecords, SaveSourceMakesTheSavedRig) {
    RigSaveSource source;
    source.bones = named_bones({"root", "arm"});
    source.pairs = {{1, 2}, {30, 40}};
    source.flag = false;
    RigAsset base;
    base.mesh_digest = 0x1234;
    base.vertex_count = 3;
    base.influences.resize(3);
    base.source = 7;
    // The base has reach values and bones of its own so that a merge would show: neither 99 nor
    // stale may reach the result.
    base.bone_reach = {99};
    base.bones = named_bones({"stale"});

    const Result<RigAsset> rig = rig_from_save_source(source, base);
    ASSERT_TRUE(rig.ok()) << rig.error();
    EXPECT_EQ(rig->bone_reach, (std::vector<float>{1, 2, 30, 40}));
    ASSERT_EQ(rig->bones.size(), 2u);
    EXPECT_EQ(rig->bones[1].name, "arm");
    EXPECT_FALSE(rig->rigid);
    EXPECT_EQ(rig->mesh_digest, 0x1234u);
    EXPECT_EQ(rig->vertex_count, 3u);
    EXPECT_EQ(rig->influences.size(), 3u);
    EXPECT_EQ(rig->source, 7u);

    // The reader takes at most 131070 extra values: 65535 pairs still read
    // back, one more would make a file that never does.
    source.pairs.assign(rig_extra_limit / 2, {5, 6});
    EXPECT_TRUE(rig_from_save_source(source, base).ok());
    // 65536 pairs are 131072 values, two over the limit.
    source.pairs.push_back({7, 8});
    const Result<RigAsset> refused = rig_from_save_source(source, base);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "rig: too many extra values to save (at most 131070)");
}

TEST(RigRecords, TheSideRecordCodecsCarryTheFileImages) {
    const RecordCodec<RigAsset> rigs = rig_record_codec();
    RigAsset rig;
    EXPECT_FALSE(rigs.holds_something(rig)) << "a rig without bones removes its record";
    rig.bones = named_bones({"root", "arm"});
    rig.vertex_count = 1;
    rig.influences.resize(1);
    rig.source = 2;
    ASSERT_TRUE(rigs.holds_something(rig));
    const std::string text = rigs.write(rig);
    // rfind with start 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(text.rfind("TWRIG\n", 0), 0u);
    RigAsset back;
    ASSERT_TRUE(rigs.parse(text, back));
    EXPECT_EQ(back.bones[1].name, "arm");
    EXPECT_EQ(back.source, 2u);
    // One missing last byte is enough for a refusal, so a cut-off record is not taken for a whole
    // one.
    EXPECT_FALSE(rigs.parse(text.substr(0, text.size() - 1), back));

    const RecordCodec<WeightPaintDraft> drafts = paint_draft_codec();
    WeightPaintDraft d;
    EXPECT_FALSE(drafts.holds_something(d));
    d.rig = rig;
    d.bone = 1;
    d.locked = {1, 0};
    ASSERT_TRUE(drafts.holds_something(d));
    WeightPaintDraft read;
    ASSERT_TRUE(drafts.parse(drafts.write(d), read));
    EXPECT_EQ(read.bone, 1);
    EXPECT_EQ(read.locked, d.locked);
    EXPECT_FALSE(drafts.parse(text, read)) << "a rig file is not a draft";
}

}  // namespace
}  // namespace tarnwick::dopus
