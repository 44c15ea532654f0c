// Times typed into the timeline card's fields of draco's CesiumMan, as a
// user types them: a click into the field, the old text rubbed out, the
// new one typed and Enter. With the card showing timecodes a timecode is
// taken (the playhead or the range goes there and the field shows it in
// the card's notation); a plain frame number still is; a text that is no
// time leaves the playhead and the range where they were and the field
// shows them again.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "stores/profile.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/timeline_ids.h"
#include "tarnwick/panels/ids/timing_ids.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/card_controls.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tui = tarnwick::ui;

std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// A click into the field on the timeline dock, its text rubbed out, the
// text typed and Enter; what went wrong, or empty.
std::string type_into(HWND w, DisplayPanel& p, int32_t id, std::wstring_view text) {
    const tui::Rect r = dock_control_rect(w, p, timeline_ids::kCard, id);
    if (!click_middle(w, r)) return "the dock does not show the field";
    const auto* field = dynamic_cast<const tui::TextField*>(p.find_in_cards(id));
    if (!field || !field->shows_caret()) return "the click did not put the caret into the field";
    SendMessageW(w, WM_KEYDOWN, VK_END, 1);
    for (size_t i = field->edit.text.size(); i-- > 0;) SendMessageW(w, WM_KEYDOWN, VK_BACK, 1);
    for (wchar_t c : text) SendMessageW(w, WM_CHAR, WPARAM(c), 1);
    SendMessageW(w, WM_KEYDOWN, VK_RETURN, 1);
    return {};
}

TEST(TypedTimes, TheTimelineCardTakesTimecodesAndFrames) {
    const std::filesystem::path walker = cesium_man();
    if (walker.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(walker, 60000, 1280, 720);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    DisplayPanel& p = s.display_panel;
    ASSERT_EQ(s.ticks.playback.timing.fps, 30);
    // "Timecode" on the timing card, as its press turns it on.
    ASSERT_TRUE(apply_panel_action(s, w, timing_ids::kTimecode));
    ASSERT_TRUE(s.ticks.playback.timing.show_timecode);
    const int32_t end = s.ticks.playback.timing.end;
    ASSERT_GT(end, 20);
    ASSERT_LT(end, 90);

    // The range is widened (the walk's keys hold a narrower one in place).
    const struct {
        int32_t field;
        const wchar_t* typed;
        double time;  // the playhead afterwards, seconds
        int32_t start, end;  // the range afterwards, frames
        const char* shown;  // what the field shows afterwards
    } cases[] = {
        {timeline_ids::kCurrentFrame, L"0:01:15", 1.5, 0, end, "00:01:15"},
        {timeline_ids::kCurrentFrame, L"12", 0.4, 0, end, "00:00:12"},
        {timeline_ids::kCurrentFrame, L"1::2", 0.4, 0, end, "00:00:12"},
        {timeline_ids::kCurrentFrame, L"-0:\u00e92", 0.4, 0, end, "00:00:12"},
        {timeline_ids::kEnd, L"0:03:00", 0.4, 0, 90, "00:03:00"},
        {timeline_ids::kStart, L"-0:00:10", 0.4, -10, 90, "-00:00:10"},
        {timeline_ids::kEnd, L"1:", 0.4, -10, 90, "00:03:00"},
        {timeline_ids::kStart, L"0:04:00", 0.4, -10, 90, "-00:00:10"},  // after the end
    };
    for (const auto& c : cases) {
        const std::string what = narrow(std::u16string(c.typed, c.typed + wcslen(c.typed))) + " into " +
                                 std::to_string(c.field);
        ASSERT_EQ(type_into(w, p, c.field, c.typed), "") << what;
        EXPECT_NEAR(s.anim_time, c.time, 1e-9) << what;
        EXPECT_EQ(s.ticks.playback.timing.start, c.start) << what;
        EXPECT_EQ(s.ticks.playback.timing.end, c.end) << what;
        const auto* field = dynamic_cast<const tui::TextField*>(p.find_in_cards(c.field));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(narrow(field->text), c.shown) << what;
    }
    DestroyWindow(w);
}

}  // namespace
