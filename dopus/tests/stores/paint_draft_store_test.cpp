// A painted stroke's draft through the draft writer into the side-record
// store of a temporary profile, read back and taken onto the model again;
// and the kept rig through the same store.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "../services/log_capture.h"
#include "profile.h"
#include "tarnwick/rig/rig_file.h"
#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer_records/anim/rig_records.h"
#include "tarnwick/viewer_records/rig/weight_painting.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "tarnwick/viewer_records/writers/store_steps.h"

using namespace tarnwick;
using namespace tarnwick::dopus;
using tw_test::Profile;
namespace fs = std::filesystem;

namespace {

// Builds the mesh in memory, the same on each call, so a second call stands for reopening the
// model. Column i holds vertices 2i (y = 0) and 2i + 1 (y = 0.1), 22 in all, and each of the ten
// squares gives two triangles: for i = 0 these are 0, 2, 3 and 0, 3, 1. Each vertex has its full
// weight in its first influence slot.
Scene strip() {
    Scene s;
    std::vector<Vec3> p;
    for (int i = 0; i <= 10; ++i) p.push_back({0.1f * float(i), 0, 0}), p.push_back({0.1f * float(i), 0.1f, 0});
    std::vector<uint32_t> idx;
    for (uint32_t i = 0; i < 10; ++i) idx.insert(idx.end(), {2 * i, 2 * i + 2, 2 * i + 3, 2 * i, 2 * i + 3, 2 * i + 1});
    s.positions = p;
    s.indices = idx;
    s.bounds.min_x = s.bounds.min_y = s.bounds.min_z = s.bounds.max_z = 0;
    s.bounds.max_x = 1;
    s.bounds.max_y = 0.1f;
    Bone root, arm;
    root.name = "root";
    arm.name = "arm";
    arm.parent = 0;
    s.bones = {root, arm};
    std::vector<SkinInfluence> skin(p.size());
    for (SkinInfluence& i : skin) i.weights[0] = 1;
    s.skin = skin;
    return s;
}

// Serves only to derive record names; the tests take their scenes from strip() and need no file
// here.
const std::wstring kModel = L"C:\\models\\strip.obj";

}  // namespace

TEST(PaintDraftStore, AStrokesDraftIsWrittenReadBackAndTakenOnTheModel) {
    Profile profile;
    Scene model = strip();
    // Taken before painting. The stroke changes skin weights and not positions, so a fresh strip()
    // gives the same digest later.
    const uint64_t digest = position_digest(model);
    const WeightPaintSurface surface = build_weight_paint_surface(model);
    WeightPaint paint;
    const Vec3 points[] = {{0.5f, 0, 0}, {0.6f, 0.1f, 0}};
    StrokeLine line;
    line.points = points;
    line.bone = 1;
    line.brush.weight = 1;
    line.brush.strength = 0.8f;
    const StrokeLineReport r = paint_stroke_line(paint, model, surface.topology, line, [](const Vec3&) { return 0.25f; });
    ASSERT_GT(r.touched, 4u);

    PaintHand hand;
    hand.bone = 1;
    hand.locks = {1, 0};
    hand.brush = line.brush;
    PaintDraftRecord record;
    record.model_path = kModel;
    record.draft = std::make_shared<const WeightPaintDraft>(make_paint_draft(model, digest, hand, r.strokes, 1798416000));
    auto writer = std::make_shared<LatestWriter<PaintDraftRecord>>();
    StoreStep<PaintDraftRecord> step{[](PaintDraftRecord& rec) {
                                         return save_document_for(rig_record_name(rec.model_path, RigFile::Draft),
                                                                  *rec.draft, paint_draft_codec());
                                     },
                                     draft_save_failure};
    // The record is moved away here, so the checks below work from kModel, hand and model instead.
    post_latest_counted(writer, std::move(record), step);
    // The save runs in the background. Both conditions have to hold before the file is looked for,
    // or the check could run ahead of the write.
    ASSERT_TRUE(tw_test::eventually([&] { return pending_write_count() == 0 && !writer->running.load(); }));
    ASSERT_TRUE(fs::exists(profile.roaming() / rig_record_name(kModel, RigFile::Draft)));

    WeightPaintDraft read;
    ASSERT_TRUE(read_document_for(rig_record_name(kModel, RigFile::Draft), read, paint_draft_codec()));
    EXPECT_EQ(read.strokes, 1u);
    Scene reopened = strip();
    PaintHand resumed;
    ASSERT_TRUE(take_paint_draft(read, reopened, position_digest(reopened), resumed));
    EXPECT_EQ(resumed.bone, 1);
    EXPECT_EQ(resumed.locks, hand.locks);
    // The reopened strip began with unpainted weights, so byte equality with the painted model
    // means the draft brought back the whole stroke result.
    EXPECT_EQ(std::memcmp(reopened.skin.data(), model.skin.data(), model.skin.size() * sizeof(SkinInfluence)), 0);

    // No draft: the record goes.
    ASSERT_TRUE(save_document_for(rig_record_name(kModel, RigFile::Draft), WeightPaintDraft{}, paint_draft_codec()));
    // Saving an empty draft reports success and leaves no record behind, so the read has to fail.
    EXPECT_FALSE(read_document_for(rig_record_name(kModel, RigFile::Draft), read, paint_draft_codec()));
}

// Vertex 3 is tied to bone 1 so that the restored skin can be told from a fresh strip(). The rig
// goes onto a scene without bones as long as the mesh matches; moving one vertex by 0.01 is enough
// for it to be refused.
TEST(PaintDraftStore, TheKeptRigGoesBackOnlyOntoItsMesh) {
    Profile profile;
    Scene model = strip();
    model.skin.write()[3].bones[0] = 1;
    const RigAsset rig = rig_from_scene(model);
    const std::wstring name = rig_record_name(kModel, RigFile::Kept);
    ASSERT_TRUE(save_document_for(name, rig, rig_record_codec()));
    RigAsset back;
    ASSERT_TRUE(read_document_for(name, back, rig_record_codec()));
    Scene fresh = strip();
    fresh.bones.clear();
    ASSERT_TRUE(back.apply_to(fresh));
    EXPECT_EQ(fresh.skin[3].bones[0], 1);
    Scene moved = strip();
    moved.positions.write()[0].x += 0.01f;
    EXPECT_FALSE(back.apply_to(moved));
}
