// The display panel's thumbnails card in a live viewer window: offered only
// by a host that keeps thumbnail settings, showing that host's state, and
// handing the stamp rows' presses (the toggle, the three backgrounds, the
// refresh) to the host by their ids alone; the stand-alone host's answer
// leaves the card out.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/panels/cards/thumbnail_stamp.h"
#include "tarnwick/panels/display/display_panel.h"
#include "viewer_window/cards/thumbnail_card.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"
// The host's header after the toolkit's (it opens a namespace of the same
// name).
#include "tarnwick/viewer/host_registry.h"
#include "viewer_window/support/plain_test_host.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

class StampHost : public tarnwick::dopus::testing::PlainTestHost {
public:
    bool offers = true;
    dopus::ui::ThumbnailCardState state;
    std::vector<int32_t> presses;
    bool thumbnail_card_state(dopus::ui::ThumbnailCardState& out) override {
        if (!offers) return false;
        out = state;
        return true;
    }
    bool apply_thumbnail_control(int32_t control, std::wstring& message) override {
        presses.push_back(control);
        if (control == kStampRefreshId) {
            message = L"Refresh started for the open folders";
        } else if (control == kStampToggleId) {
            state.stamp_on = !state.stamp_on;
            message = state.stamp_on ? L"Stamp on for new thumbnails" : L"Stamp off for new thumbnails";
        } else {
            state.choice = control - kStampBackgroundBase;
            message = L"Saved for new thumbnails";
        }
        return true;
    }
};

TEST(ThumbnailCard, TheHostKeepsTheSettingsAndTakesThePresses) {
    static StampHost host;
    host.state.stamp_on = true;
    host.state.choice = 2;
    host.state.agent_ready = true;
    host.state.status = L"Ready";
    dopus::ui::install_host(&host);
    HWND w = make_viewer_window(0, 600, 640);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return window_ready(s); }));
    DisplayPanel& panel = s.display_panel;
    const ThumbnailStampSettings& rows = panel.stamp_settings;
    ASSERT_NE(rows.stamp_toggle, nullptr);

    EXPECT_TRUE(panel.available(445)) << "the window made with this host offers the card";
    EXPECT_TRUE(rows.stamp_toggle->on);
    EXPECT_EQ(rows.background_choice->selected_id, kStampBackgroundBase + 2);
    EXPECT_TRUE(rows.refresh_button->enabled);
    EXPECT_EQ(rows.stamp_note->text, u"Ready");

    struct Case {
        uint32_t id;
        std::u16string note;
    } const cases[] = {
        {81, u"Refresh started for the open folders"},
        {80, u"Stamp off for new thumbnails"},
        {87, u"Saved for new thumbnails"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(apply_panel_press(s, w, c.id), 2) << c.id;
        EXPECT_EQ(host.presses.back(), int32_t(c.id));
        EXPECT_EQ(rows.stamp_note->text, c.note) << c.id;
    }
    EXPECT_FALSE(rows.stamp_toggle->on) << "the card shows what the host now keeps";
    EXPECT_EQ(rows.background_choice->selected_id, kStampBackgroundBase + 1);
    // An id past the background tiles is not the card's.
    const size_t seen = host.presses.size();
    bool claimed = true;
    EXPECT_FALSE(thumbnail_card_press(s.display_panel, w, 89, claimed));
    EXPECT_FALSE(claimed);
    EXPECT_EQ(host.presses.size(), seen);

    // The agent gone: the refresh is disabled and the note says why.
    host.state.agent_ready = false;
    refresh_thumbnail_card(s.display_panel);
    EXPECT_FALSE(rows.refresh_button->enabled);
    EXPECT_EQ(rows.stamp_note->text, u"Refresh needs the export agent");

    // A host without thumbnails (the stand-alone program's answer).
    host.offers = false;
    refresh_thumbnail_card(s.display_panel);
    EXPECT_FALSE(panel.available(445));
    DestroyWindow(w);
}

}  // namespace
