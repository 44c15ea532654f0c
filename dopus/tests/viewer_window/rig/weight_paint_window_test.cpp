// Weight painting in a live window on a rigged mesh: a stroke changes the
// painted bone's weights and is undone and redone whole, painting needs a
// skeleton with one influence per vertex, and the draft written after each
// stroke brings the painting back when the model is opened again; keeping
// the weights writes the kept rig and removes the draft.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/ids/weight_paint_ids.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/rig/weight_paint_window.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/tasks/paint_workers.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;

// Copies the influences out, so a snapshot taken before a stroke keeps its values while the
// scene's skin changes.
std::vector<SkinInfluence> skin_of(const Scene& s) { return {s.skin.begin(), s.skin.end()}; }

// Compares byte for byte, so undo, redo and the stored draft must bring back the exact floats, not
// near ones. The sizes are compared first, which keeps memcmp inside the shorter vector.
bool same_skin(const std::vector<SkinInfluence>& a, const std::vector<SkinInfluence>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(SkinInfluence)) == 0;
}

// Pumps messages while it waits, for up to 30 seconds, until a paint surface can be taken. Both
// painting tests call it before their first stroke.
bool surface_ready(ViewerState& s) {
    return pump_until([&] { return take_ready_paint_surface(s) != nullptr; }, 30000);
}

// Runs two sessions on one model file. The first binds a rig, keeps it, paints one stroke and
// leaves; the second opens the file again and expects the kept rig first, the draft's weights on
// entering painting, and those weights in the kept rig after the commit.
TEST(WeightPaintWindow, StrokesUndoRedoAndTheDraftComesBackAtTheNextOpen) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path model = dir.path() / "tetra.obj";
    write_tetrahedron_obj(model);
    // Outlives the first window, because the second session compares its skin with it.
    std::vector<SkinInfluence> painted;
    {
        HWND w = window_showing(model);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        // Has to come before the rig is applied: the OBJ brings no bones, and that is the case
        // being refused here.
        EXPECT_FALSE(enter_weight_paint(s, w)) << "no skeleton to paint";
        ASSERT_TRUE(apply_rig_asset(s.scene, s.rig, two_bone_rig(s.scene)));
        // Stored before any stroke, so the kept rig holds the bound weights and the next open
        // finds two bones although the OBJ has none.
        ASSERT_TRUE(save_rig(s.rig, s.rig_record_writers, kept_rig_record(s)));
        const std::vector<SkinInfluence> bound = skin_of(s.scene);

        s.rig.paint_bone = 7;  // out of range: none in hand
        ASSERT_TRUE(enter_weight_paint(s, w));
        EXPECT_TRUE(s.weight_painting);
        EXPECT_EQ(s.painting.hand.bone, -1);
        // One lock for each bone of the two-bone rig.
        EXPECT_EQ(s.painting.hand.locks.size(), 2u);
        ASSERT_TRUE(surface_ready(s));
        // The weight view of the pane: drawn at the pane's size, and again
        // after a stroke; an unchanged request is not sent twice.
        ASSERT_TRUE(s.paint_workers && s.paint_workers->running());
        ASSERT_TRUE(pump_until([&] { return s.paint_workers->generation() >= 1; }, 30000));
        ASSERT_TRUE(s.paint_workers->latest());
        uint32_t pane_w = 0, pane_h = 0;
        pane_size(w, pane_w, pane_h);
        ASSERT_GT(pane_w, 0u);
        EXPECT_EQ(s.paint_workers->latest()->width, pane_w);
        EXPECT_EQ(s.paint_workers->latest()->height, pane_h);
        // Asking again with nothing changed must leave this value as it is; the stroke further
        // down must change it.
        const uint64_t signature = s.painting.view_signature;
        request_weight_view(weight_view_ask(s, w, false), s.painting, s.paint_workers.get());
        EXPECT_EQ(s.painting.view_signature, signature);
        const Vec3 at[] = {s.scene.positions[0]};
        EXPECT_EQ(paint_stroke(s, at, 5.0f).touched, 0u)
            << "no bone in hand";

        // The rig binds the first vertex wholly to bone 0, so bone 1 starts at weight 0 there and
        // a stroke towards 1 has something to raise.
        s.painting.hand.bone = 1;
        s.painting.hand.brush.weight = 1;
        s.painting.hand.brush.strength = 1;
        const uint64_t skin_id = s.scene.skin_revision;
        const StrokeLineReport report = paint_stroke(s, at, 5.0f);
        EXPECT_GT(report.touched, 0u);
        EXPECT_EQ(report.strokes, 1u);
        EXPECT_NE(s.scene.skin_revision, skin_id);
        painted = skin_of(s.scene);
        // Without a real difference between the two snapshots, the undo, redo and draft checks
        // below would prove nothing.
        ASSERT_FALSE(same_skin(painted, bound));
        EXPECT_NE(s.painting.view_signature, signature) << "a stroke forces a new view";
        ASSERT_TRUE(pump_until([&] { return s.paint_workers->generation() >= 2; }, 30000));

        // The history holds a single stroke: one undo reaches the bound weights and a second has
        // nothing to take, and redo is the same in the other direction.
        ASSERT_TRUE(undo_paint_stroke(s));
        EXPECT_TRUE(same_skin(skin_of(s.scene), bound));
        EXPECT_FALSE(undo_paint_stroke(s));
        ASSERT_TRUE(redo_paint_stroke(s));
        EXPECT_TRUE(same_skin(skin_of(s.scene), painted));
        EXPECT_FALSE(redo_paint_stroke(s));

        // The panel's painter follows the session, and its stroke undo and
        // redo entries take the same steps.
        const RigControls& rc = s.display_panel.rc;
        EXPECT_EQ(rc.stroke_line->text, u"1 stroke");
        EXPECT_TRUE(rc.stroke_undo->enabled);
        EXPECT_FALSE(rc.stroke_redo->enabled);
        EXPECT_EQ(rc.bones_entry->label, utf8_to_utf16(s.scene.bones[1].name));
        // Takes the count from one stroke to none, so the line changes its wording and the two
        // buttons swap their enabled state.
        ASSERT_TRUE(apply_panel_action(s, w, weight_paint_ids::kUndoStroke));
        EXPECT_TRUE(same_skin(skin_of(s.scene), bound));
        EXPECT_EQ(rc.stroke_line->text, u"No strokes");
        EXPECT_FALSE(rc.stroke_undo->enabled);
        EXPECT_TRUE(rc.stroke_redo->enabled);
        // Puts the painted weights back before the session ends; the second session expects them
        // from the draft.
        ASSERT_TRUE(apply_panel_action(s, w, weight_paint_ids::kRedoStroke));
        EXPECT_TRUE(same_skin(skin_of(s.scene), painted));
        EXPECT_FALSE(rc.lock_brush->on);
        ASSERT_TRUE(apply_panel_action(s, w, weight_paint_ids::kLockBone)) << "the brush locks the bone being painted";
        EXPECT_EQ(s.painting.hand.locks[1], 1);
        EXPECT_TRUE(rc.lock_brush->on);
        // The same action toggles: the lock of bone 1 goes from 0 to 1 and back to 0.
        ASSERT_TRUE(apply_panel_action(s, w, weight_paint_ids::kLockBone));
        EXPECT_EQ(s.painting.hand.locks[1], 0);

        EXPECT_TRUE(leave_weight_painting(s));
        EXPECT_FALSE(s.weight_painting);
        EXPECT_FALSE(s.paint_workers->running()) << "leaving stops the weight view";
        EXPECT_EQ(s.busy_mode, 0);
        DestroyWindow(w);
    }
    // Writes can still be pending after the window is gone, so they must settle before the draft
    // is looked for and the model is opened again.
    ASSERT_TRUE(writes_settled());
    ASSERT_TRUE(fs::exists(profile.roaming() / rig_record_name(model.wstring(), RigFile::Draft)));

    HWND w = window_showing(model);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_EQ(s.scene.bones.size(), 2u) << "the kept rig";
    // Opening alone does not apply the draft; the painted weights come back only on entering
    // painting.
    EXPECT_FALSE(same_skin(skin_of(s.scene), painted)) << "the kept rig holds the weights as bound";
    ASSERT_TRUE(enter_weight_paint(s, w));
    EXPECT_TRUE(same_skin(skin_of(s.scene), painted)) << "the draft was taken back";
    // Nothing in this session picked a bone, so 1 is the bone the first session painted with.
    EXPECT_EQ(s.painting.hand.bone, 1);

    commit_painted_weights(s, w);
    EXPECT_FALSE(s.weight_painting);
    ASSERT_TRUE(writes_settled());
    EXPECT_FALSE(fs::exists(profile.roaming() / rig_record_name(model.wstring(), RigFile::Draft)));
    RigAsset kept;
    // Reads the record back from the store rather than the scene, which shows that the commit
    // reached the kept rig.
    ASSERT_TRUE(read_document_for(rig_record_name(model.wstring(), RigFile::Kept), kept, rig_record_codec()));
    EXPECT_TRUE(same_skin(kept.influences, painted));
    DestroyWindow(w);
}

}  // namespace

namespace {

// The draft card's line: the local time the draft was kept, then its
// strokes; a time that does not convert is left out.
TEST(PaintDraftNote, TheTimeKeptAndTheStrokes) {
    // Built from local calendar fields, so the expected text holds in whatever time zone the test
    // runs. tm counts years from 1900 and months from 0, which makes month 2 March.
    std::tm march{};
    march.tm_year = 2026 - 1900, march.tm_mon = 2, march.tm_mday = 5;
    march.tm_hour = 14, march.tm_min = 7;
    // A negative value lets mktime work out whether daylight saving applies, so the hour stays 14.
    march.tm_isdst = -1;
    const std::time_t at = std::mktime(&march);
    ASSERT_NE(at, std::time_t(-1));
    // Only a count of 1 takes the singular; 0 reads "0 strokes". UINT64_MAX does not convert, so
    // the time goes together with its comma and "1 stroke" is left.
    const struct {
        uint64_t saved_at;
        uint32_t strokes;
        const char16_t* note;
    } cases[] = {
        {uint64_t(at), 1, u"05 Mar 14:07, 1 stroke"},
        {uint64_t(at), 12, u"05 Mar 14:07, 12 strokes"},
        {uint64_t(at), 0, u"05 Mar 14:07, 0 strokes"},
        {UINT64_MAX, 1, u"1 stroke"},
    };
    for (const auto& c : cases) {
        WeightPaintDraft d;
        d.saved_at = c.saved_at;
        d.strokes = c.strokes;
        EXPECT_EQ(paint_draft_note(d), c.note) << c.saved_at << " " << c.strokes;
    }
}

// A draft taken back on entering painting opens the draft card with its
// line; "Start fresh" then puts the model's own weights back, the draft
// kept. A draft of another file shows no line.
TEST(WeightPaintWindow, TheDraftCardNamesTheDraftAndStartFreshPaintsTheOwnWeights) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path model = dir.path() / "tetra.obj";
    write_tetrahedron_obj(model);
    std::vector<SkinInfluence> bound, painted;
    {
        HWND w = window_showing(model);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        ASSERT_TRUE(apply_rig_asset(s.scene, s.rig, two_bone_rig(s.scene)));
        ASSERT_TRUE(save_rig(s.rig, s.rig_record_writers, kept_rig_record(s)));
        bound = skin_of(s.scene);
        ASSERT_TRUE(enter_weight_paint(s, w));
        EXPECT_NE(s.display_panel.open_card, weight_paint_ids::kDraftCard) << "no draft yet";
        ASSERT_TRUE(surface_ready(s));
        s.painting.hand.bone = 1;
        s.painting.hand.brush.weight = 1;
        s.painting.hand.brush.strength = 1;
        const Vec3 at[] = {s.scene.positions[0]};
        ASSERT_GT(paint_stroke(s, at, 5.0f).touched, 0u);
        painted = skin_of(s.scene);
        // Ends the session with the draft kept, for the second window to find.
        end_paint_with_draft(s, w);
        DestroyWindow(w);
    }
    ASSERT_TRUE(writes_settled());

    HWND w = window_showing(model);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(enter_weight_paint(s, w));
    ASSERT_TRUE(same_skin(skin_of(s.scene), painted)) << "the draft was taken back";
    DisplayPanel& p = s.display_panel;
    EXPECT_EQ(p.open_card, weight_paint_ids::kDraftCard) << "the draft card did not open";
    ASSERT_NE(p.rc.draft_message, nullptr);
    ASSERT_NE(s.painting.draft, nullptr);
    // Compared with the note made from the draft in hand, because the time saved differs from run
    // to run.
    EXPECT_EQ(p.rc.draft_message->text, paint_draft_note(*s.painting.draft));
    const std::u16string& line = p.rc.draft_message->text;
    // ", 1 stroke" is 10 characters long, so a longer line proves that a time stands before the
    // comma.
    EXPECT_TRUE(line.size() > 10 && line.ends_with(u", 1 stroke")) << utf16_to_utf8(line);

    ASSERT_TRUE(apply_panel_action(s, w, weight_paint_ids::kStartFresh));
    EXPECT_TRUE(same_skin(skin_of(s.scene), bound)) << "Start fresh kept the draft's weights";
    EXPECT_NE(p.open_card, weight_paint_ids::kDraftCard);
    EXPECT_NE(s.painting.draft, nullptr) << "the draft stays";
    EXPECT_TRUE(show_paint_draft_note(s.painting, s.scene, s.rig.digest, s.file_path, s.display_panel)) << "the kept draft still fits";
    // Only the path changes; scene, digest and panel are those of the call that just succeeded, so
    // the path alone must be enough to refuse the draft.
    s.painting.draft_path = (dir.path() / "other.obj").wstring();
    // Emptied first, so that the check below shows the refused call wrote no line.
    p.rc.draft_message->text.clear();
    EXPECT_FALSE(show_paint_draft_note(s.painting, s.scene, s.rig.digest, s.file_path, s.display_panel));
    EXPECT_TRUE(p.rc.draft_message->text.empty());
    // The skin already holds the bound weights after "Start fresh", so this checks that discarding
    // does not bring the draft's weights back.
    discard_painting(s, w);
    EXPECT_TRUE(same_skin(skin_of(s.scene), bound)) << "discarding goes back to the own weights";
    DestroyWindow(w);
}

}  // namespace
