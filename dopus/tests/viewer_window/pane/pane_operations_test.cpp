// The pane's small operations in a real viewer window: the picked object's
// box on screen, a selection kept in the pane, the keyboard focus a press
// claims, the picture pixel under the pointer, the mark that makes the pane
// ask again, and the panel's question dismissed.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/input/gizmo_drag.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/pane/pane_operations.h"
#include "viewer_window/panel_actions/panel_question.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/info_lines.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// An all-zero rectangle is how picked_object_pixel_box answers that there is no box to show.
bool empty_box(const ViewerState& s, HWND w) {
    const RECT r = picked_object_pixel_box(s, w);
    return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

TEST(PaneOperations, ThePickedObjectsBoxOnThePane) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    EXPECT_TRUE(empty_box(s, v.w)) << "nothing picked";
    // The pick is set directly as a position in s.objects, so no click or hit test takes part.
    s.pointer.picked_object = 0;
    const RECT box = picked_object_pixel_box(s, v.w);
    uint32_t w = 0, h = 0;
    pane_size(v.w, w, h);
    const Camera camera = view_camera_for(s, w, h);
    const Bounds b = object_world_bounds(s, 0);
    // Start values far outside any pane, so the first projected corner replaces both; 1 << 30
    // still fits a 32-bit LONG.
    LONG left = 1 << 30, right = -(1 << 30);
    // The three bits of c choose min or max on x, y and z, which visits all eight corners: c = 5
    // takes max x, min y and max z.
    for (int c = 0; c < 8; ++c) {
        float x = 0, y = 0;
        ASSERT_TRUE(project_to_pixel(camera, w, h, {c & 1 ? b.max_x : b.min_x, c & 2 ? b.max_y : b.min_y,
                                                   c & 4 ? b.max_z : b.min_z},
                                     x, y));
        // Each corner is cut to a whole pixel before the margin is applied. A leftmost corner at
        // 103.7 counts as 103, so the box's left side is expected at 97; rounding after the margin
        // could differ by a pixel.
        left = std::min(left, LONG(x)), right = std::max(right, LONG(x));
    }
    EXPECT_EQ(box.left, left - 6) << "each side whole pixels, then 6 px out";
    EXPECT_EQ(box.right, right + 6);
    EXPECT_LT(box.top, box.bottom);

    // With the eye turned away from the box every corner lies behind it.
    s.view_cameras.free_camera = true;
    const Vec3 centre{(b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2, (b.min_z + b.max_z) / 2};
    bool away = false;
    // The eye stands 4 units from the box's centre along z. Four quarter turns are tried, so the
    // test need not know which way yaw 0 faces.
    for (float yaw : {0.0f, 1.5707964f, 3.1415927f, 4.712389f}) {
        // Target and shown camera get the same values, so the view has no glide left to make
        // between them.
        s.view_cameras.free_target = s.view_cameras.free_shown = {};
        s.view_cameras.free_target.position = s.view_cameras.free_shown.position = {centre.x, centre.y, centre.z - 4};
        s.view_cameras.free_target.yaw = s.view_cameras.free_shown.yaw = yaw;
        s.view_cameras.free_target.pitch = s.view_cameras.free_shown.pitch = 0;
        const Camera c = view_camera_for(s, w, h);
        const Vec3 forward = vec::sub(c.target, c.eye), to_box = vec::sub(centre, c.eye);
        // A dot product of zero or more means the box's centre is not behind the eye, so this yaw
        // says nothing about the case and is skipped.
        if (vec::dot(forward, to_box) >= 0) continue;
        away = true;
        EXPECT_TRUE(empty_box(s, v.w)) << "yaw " << yaw;
    }
    // Without this check the loop could skip all four yaws and pass without testing anything.
    EXPECT_TRUE(away);
    s.content_kind = ContentKind::picture;
    EXPECT_TRUE(empty_box(s, v.w)) << "a picture pane";
}

TEST(PaneOperations, ASelectionStaysInAModelPane) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    // In the last case the corners are first ordered to 450 and 500, then both are held to the
    // right edge at 400. What remains is a rectangle of zero width, not one moved back into the
    // pane.
    const struct {
        RECT given, kept;
    } cases[] = {
        {{10, 20, 30, 40}, {10, 20, 30, 40}},
        {{30, 40, 10, 20}, {10, 20, 30, 40}},      // corners ordered
        {{-50, -5, 900, 700}, {0, 0, 400, 300}},   // dragged past every edge
        {{500, 10, 450, 20}, {400, 10, 400, 20}},  // wholly off the right edge
    };
    for (const auto& c : cases) {
        const RECT r = clamp_selection_to_pane(s, c.given, 400, 300);
        EXPECT_TRUE(EqualRect(&r, &c.kept)) << r.left << " " << r.top << " " << r.right << " " << r.bottom;
    }
    s.content_kind = ContentKind::picture;
    const RECT outside{-50, -5, 900, 700};
    const RECT r = clamp_selection_to_pane(s, outside, 400, 300);
    EXPECT_TRUE(EqualRect(&r, &outside)) << "a picture pane keeps it as given";
}

TEST(PaneOperations, APressClaimsTheFocusAndTheFirstClaimIsLogged) {
    OwnedViewer v(make_viewer_window(0, 200, 150, true));
    // The log is watched from before the first claim, since that is the one expected to leave a
    // line.
    InfoLines log;
    SetFocus(test_host_frame());
    claim_keyboard_focus(v.w);
    EXPECT_EQ(GetFocus(), v.w);
    claim_keyboard_focus(v.w);  // holds it already
    // Focus is taken away again so that the next claim has real work to do; it must move the focus
    // and still add no second line.
    SetFocus(test_host_frame());
    claim_keyboard_focus(v.w);
    EXPECT_EQ(GetFocus(), v.w);
    EXPECT_EQ(log.count("viewer: keyboard focus claimed on a press"), 1u) << "the window's first claim only";
}

TEST(PaneOperations, ThePicturePixelUnderThePointer) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_picture(s);  // 2 x 2 at scale 1 from the pane's corner
    // Each picture pixel now covers 10 x 10 pane pixels, so the picture spans 0 to 19 both ways.
    // Pointer 15,3 falls in pixel 1,0, and x = 20 is the first column past it. x = -1 must be off
    // too, although -1 / 10 in whole numbers would give pixel 0.
    s.image_fit.scale = 10;
    const struct {
        int32_t x, y;
        bool on;
        int32_t px, py;
    } cases[] = {{0, 0, true, 0, 0}, {15, 3, true, 1, 0}, {9, 19, true, 0, 1}, {20, 5, false, 0, 0}, {-1, 5, false, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const HoverPixel h = probe_hover_pixel(s, c.x, c.y);
        EXPECT_EQ(h.on, c.on);
        // Off the picture, the pixel's coordinates are left unchecked.
        if (!c.on) continue;
        EXPECT_EQ(h.x, c.px);
        EXPECT_EQ(h.y, c.py);
    }
    // Shows that the pixel is found while the samples are complete, so the miss below comes from
    // the shortened buffer alone.
    ASSERT_TRUE(probe_hover_pixel(s, 0, 0).on);
    s.shown_image.samples.resize(4);  // no longer the whole picture
    EXPECT_FALSE(probe_hover_pixel(s, 0, 0).on);
}

TEST(PaneOperations, TheMarkThatMakesThePaneAskAgain) {
    const struct {
        bool mark, keep;
        bool asks, refine_kept;
    } cases[] = {{false, false, false, true}, {true, true, true, true}, {true, false, true, false}};
    // The first case shows that keep = false drops nothing unless mark is set as well. With mark
    // set, the key and the retries go to 0 either way, and keep decides only whether the pending
    // refine survives.
    for (const auto& c : cases) {
        PaneFrameState p;
        // All three fields start away from their cleared values, so a reset can be told from a
        // field left alone.
        p.requested_key = 42;
        p.missed_retries = 2;
        p.refine_pending = true;
        mark_pane_state_changed(p, c.mark, c.keep);
        EXPECT_EQ(p.requested_key == 0, c.asks) << c.mark << c.keep;
        EXPECT_EQ(p.missed_retries == 0, c.asks) << c.mark << c.keep;
        EXPECT_EQ(p.refine_pending, c.refine_kept) << c.mark << c.keep;
    }
}

TEST(PaneOperations, AQuestionDismissedRunsNothingThatWaited) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    bool ran = false;
    // The waiting action only raises a flag, so running it by mistake during the dismissal would
    // show in ran.
    s.confirm.action = [&ran](ViewerState&, HWND) { ran = true; };
    // A removal, an action and a path to open are all left waiting at once, to show that one
    // dismissal clears every one of them.
    s.confirm.remove = true;
    s.confirm.remove_index = 1;
    s.confirm.open_path = L"C:\\waiting.obj";
    s.display_panel.show_prompt(u"REMOVE FROM THE SCENE?", u"b.obj", u"Remove", u"Keep it");
    ASSERT_TRUE(s.display_panel.prompt_shown);
    dismiss_question(s, v.w);
    EXPECT_FALSE(s.display_panel.prompt_shown);
    EXPECT_FALSE(s.confirm.action);
    EXPECT_FALSE(s.confirm.remove);
    EXPECT_TRUE(s.confirm.open_path.empty());
    EXPECT_FALSE(ran);
    // The object at remove_index 1 is still there: the removal was dropped, not carried out.
    EXPECT_EQ(s.objects.size(), 2u);
}

}  // namespace
