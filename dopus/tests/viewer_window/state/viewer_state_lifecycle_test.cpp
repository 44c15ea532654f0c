// A viewer window's state from WM_NCCREATE to WM_NCDESTROY: made with its
// defaults and shared objects, found through the window, gone after.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "log_capture.h"
#include "tarnwick/base/detached_work.h"
#include "tarnwick/viewer/jobs/poster.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/state/toolbar_icons.h"

#include "viewer_window/live/live_viewers.h"
#include "viewer_window/state/state_faults.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;

int32_t live_count() { return int32_t(live_viewers_snapshot()->size()); }

TEST(ViewerStateLifecycle, MadeOnCreationAndGoneAfterDestruction) {
    const struct {
        uint32_t flags;
        bool preview;
    } cases[] = {{0, false}, {2, false}, {4, true}, {6, true}, {0xFFFFFFFBu, false}};
    for (const auto& c : cases) {
        const int32_t live_before = live_count();
        HWND w = make_viewer_window(c.flags);
        ASSERT_NE(w, nullptr) << c.flags;
        ViewerState* s = viewer_state_of(w);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->hwnd, w);
        EXPECT_EQ(s->in_preview_pane, c.preview) << c.flags;
        EXPECT_EQ(live_count(), live_before + 1);
        ASSERT_TRUE(DestroyWindow(w));
        EXPECT_EQ(viewer_state_of(w), nullptr);
        EXPECT_EQ(live_count(), live_before);
    }
    EXPECT_EQ(viewer_state_of(nullptr), nullptr);
}

TEST(ViewerStateLifecycle, DefaultsAndSharedObjects) {
    HWND w = make_viewer_window();
    ASSERT_NE(w, nullptr);
    const ViewerState& s = *viewer_state_of(w);
    // Made before any job can run; made when first needed.
    EXPECT_TRUE(s.compose_box && s.add_box && s.clip_keys_box && s.save_box && s.scene_box && s.motion_box);
    EXPECT_TRUE(s.frame_loop.pacer.clock() && s.settings_writer);
    EXPECT_EQ(s.frame_loop.pacer.retains(), 0);
    ASSERT_TRUE(s.queued_runs && s.shot_movie_count && s.runs_changed && s.saved_anim_hash);
    EXPECT_EQ(s.queued_runs->load(), 0u);
    EXPECT_EQ(s.saved_anim_hash->load(), 0u);
    EXPECT_FALSE(s.runs_changed->load());
    EXPECT_FALSE(s.decode_slot || s.pose_solve.channel || s.journal_writer || s.journal_file || s.control ||
                 s.pane_renderer || s.pending_open || s.walk_ground || s.shot_run_writer);
    // Values the window's operations start from.
    EXPECT_EQ(s.content_kind, ContentKind::nothing);
    EXPECT_EQ(s.camera_choice, -1);
    EXPECT_EQ(s.current_clip, -1);
    EXPECT_EQ((std::array<uint8_t, 3>{1, 0, 0}), s.rig.bind_flags);
    EXPECT_EQ(s.timeline.last, 120);
    EXPECT_EQ(s.timeline.rate, 30);
    EXPECT_EQ(s.image_fit.mode, 2);
    EXPECT_FLOAT_EQ(s.image_fit.gamma, 2.2f);
    EXPECT_FLOAT_EQ(s.image_fit.zoom, 1.0f);
    for (const SetupOrbit& o : s.setup_orbits) {
        EXPECT_NEAR(o.azimuth, 35 * 3.14159265 / 180, 1e-6);
        EXPECT_NEAR(o.elevation, 25 * 3.14159265 / 180, 1e-6);
        EXPECT_FLOAT_EQ(o.distance, 1.0f);
    }
    EXPECT_NEAR(s.view_pose.azimuth, 35 * 3.14159265 / 180, 1e-6);
    EXPECT_FLOAT_EQ(s.setup_values.lens, 24.0f);
    EXPECT_EQ(s.setup_values.frames, 120);
    EXPECT_EQ(s.setup_values.rate, 30);
    EXPECT_TRUE(std::isinf(s.scene.bounds.min_x) && s.scene.bounds.min_x > 0);
    EXPECT_TRUE(std::isinf(s.model_bounds.max[2]) && s.model_bounds.max[2] < 0);
    EXPECT_STREQ(s.capture_setup.none_text, "none");
    EXPECT_EQ(s.demo_card.root.root->id, 40);
    EXPECT_EQ(s.cannot_open_card.kind, 0);
    EXPECT_EQ(s.busy_mode, 0);
    EXPECT_EQ(s.scene_revision, 0u);
    DestroyWindow(w);
}

TEST(ViewerStateLifecycle, CreationFailsWhenTheStateCannotBeMade) {
    const int32_t live_before = live_count();
    set_state_faults(state_fault_allocation);
    HWND w = make_viewer_window();
    set_state_faults(0);
    EXPECT_EQ(w, nullptr);
    if (w) DestroyWindow(w);
    EXPECT_EQ(live_count(), live_before);
}

// The posts of the hand-back, kept and then made for real.
class RecordingPoster final : public Poster {
public:
    struct Post {
        HWND window;
        UINT message;
        LPARAM lparam;
    };
    PostOutcome post(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
        {
            std::lock_guard guard(lock);
            posts.push_back({window, message, lparam});
        }
        return system_poster().post(window, message, wparam, lparam);
    }
    bool window_exists(HWND window) override { return system_poster().window_exists(window); }
    void pause(uint32_t ms) override { system_poster().pause(ms); }
    void clear() {
        std::lock_guard guard(lock);
        posts.clear();
    }
    // The glyph notices posted to `a` or `b` (a window of an earlier case
    // may still get its own late one).
    std::vector<Post> icon_posts(HWND a, HWND b) {
        std::lock_guard guard(lock);
        std::vector<Post> out;
        for (const Post& p : posts)
            if (p.message == VWM_ICONS_READY && (p.window == a || p.window == b)) out.push_back(p);
        return out;
    }

private:
    std::mutex lock;
    std::vector<Post> posts;
};

// Every window asks for the toolbar glyphs once, as it is made; the process
// reads them once and hands each window the same set.
TEST(ViewerStateLifecycle, TheToolbarGlyphsAreReadOncePerProcessForEveryWindow) {
    // The windows' other jobs post through it too, and may still hold it
    // after the case: it lives for the process, and is put back on every
    // way out.
    static RecordingPoster poster;
    poster.clear();
    struct Restore {
        Poster* before;
        ~Restore() { set_poster(before); }
    } restore{set_poster(&poster)};
    HWND first = make_viewer_window(), second = make_viewer_window();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(viewer_state_of(first)->icons_requested && viewer_state_of(second)->icons_requested);
    EXPECT_FALSE(viewer_state_of(first)->icons_failed);
    EXPECT_TRUE(tarnwick::dopus::testing::pump_until([&] { return poster.icon_posts(first, second).size() == 2; },
                                                     10000));
    const std::vector<RecordingPoster::Post> posts = poster.icon_posts(first, second);
    EXPECT_EQ(posts.size(), 2u);
    ASSERT_NE(toolbar_glyphs(), nullptr);
    for (const RecordingPoster::Post& p : posts) EXPECT_EQ(p.lparam, reinterpret_cast<LPARAM>(toolbar_glyphs()));
    if (posts.size() == 2) { EXPECT_NE(posts[0].window, posts[1].window); }
    DestroyWindow(first);
    DestroyWindow(second);
}

// Without a thread for the job the window is still made; its toolbar draws
// empty frames, and the log says so.
TEST(ViewerStateLifecycle, NoThreadForTheGlyphsLeavesTheToolbarEmpty) {
    tw_test::WarnLines& warns = tw_test::WarnLines::get();
    const size_t seen = warns.matching("icons: no thread to read the glyphs").size();
    set_detached_faults(detached_fault_thread | detached_fault_pool);
    HWND w = make_viewer_window();
    set_detached_faults(0);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(viewer_state_of(w)->icons_failed);
    EXPECT_EQ(warns.matching("icons: no thread to read the glyphs; the toolbar draws empty frames").size(), seen + 1);
    DestroyWindow(w);
}

// The glyphs as this program finds them are reported as they are: a set
// short of both sizes of every icon but the reserved one is warned of with
// its count and source (a complete set is not).
TEST(ViewerStateLifecycle, AnIncompleteGlyphSetIsWarnedOfWithItsCountAndSource) {
    tw_test::WarnLines::get().take();
    HWND w = make_viewer_window();
    ASSERT_TRUE(w);
    ASSERT_TRUE(tarnwick::dopus::testing::pump_until([&] { return toolbar_glyphs() != nullptr; }, 10000));
    const ui::IconStore* glyphs = toolbar_glyphs();
    icons_ready(viewer_state_of(w)->display_panel, viewer_state_of(w)->image_panel,
                viewer_state_of(w)->cannot_open_card, viewer_state_of(w)->hwnd, glyphs);
    // (The window's own notice may have been handled too: each telling says
    // the same.)
    const std::vector<std::string> warned = tw_test::WarnLines::get().matching("icons: ");
    std::string expected;
    if (glyphs->source.empty())
        expected = "icons: no asset directory beside the module; the toolbar has no glyphs";
    else if (glyphs->loaded < ui::kLoadableIconPictures)
        expected = "icons: " + std::to_string(glyphs->loaded) + " of 420 decoded from " + glyphs->source +
                   " - the rest draw as empty frames";
    if (expected.empty()) {
        EXPECT_TRUE(warned.empty());
    } else {
        EXPECT_FALSE(warned.empty());
        for (const std::string& line : warned) EXPECT_EQ(line, expected);
    }
    DestroyWindow(w);
}

}  // namespace

namespace {

// The glyphs reach the pane's cannot-open card too: the raw layout form's
// Type and Occupancy choices draw their arrows.
TEST(ViewerStateLifecycle, TheLayoutFormsChoicesGetTheirArrowsWithTheGlyphs) {
    HWND w = make_viewer_window();
    ASSERT_TRUE(w);
    ASSERT_TRUE(tarnwick::dopus::testing::pump_until([&] { return toolbar_glyphs() != nullptr; }, 10000));
    ASSERT_GT(toolbar_glyphs()->loaded, 0) << "the test program carries no glyphs";
    const PaneStatusCard& card = viewer_state_of(w)->cannot_open_card;
    const auto arrows = [&] {
        for (const ui::Stepper* choice : {card.type_choice, card.occupancy_choice})
            if (!ui::has_icon(choice->minus_icon) || !ui::has_icon(choice->plus_icon)) return false;
        return true;
    };
    EXPECT_TRUE(tarnwick::dopus::testing::pump_until(arrows, 10000));
    EXPECT_EQ(card.type_choice->minus_icon.pixels, toolbar_glyphs()->mask(105, 1).pixels);
    EXPECT_EQ(card.occupancy_choice->plus_icon.pixels, toolbar_glyphs()->mask(106, 1).pixels);
    EXPECT_EQ(ui::icon_name(105), "minus");
    EXPECT_EQ(ui::icon_name(106), "plus");
    DestroyWindow(w);
}

}  // namespace
