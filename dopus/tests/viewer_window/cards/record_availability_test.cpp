// The recording card's formats in a window: a press on the panel gives the
// card APNG and GIF, and MP4 as the encoder probe answers, so a chosen GIF
// stays chosen; a kept GIF in the settings comes back as GIF.
#include <windows.h>

#include <gtest/gtest.h>

#include "tarnwick/panels/display/capture_math.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/viewer_records/capture/mp4_writer.h"
#include "viewer_window/cards/record_availability.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/settings_destinations.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

TEST(RecordAvailability, APanelPressOffersTheFormatsThisMachineWrites) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    SetWindowPos(v.w, nullptr, 0, 0, 1280, 800, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    DisplayPanel& p = s.display_panel;
    p.select_record_format(2);
    EXPECT_EQ(p.record_format, 0) << "GIF offered before the window said so";
    // The probe's answer first, so that MP4's tile is decided.
    const bool mp4 = mp4_encoder_available();
    p.set_keyed_tracks(true);
    p.toggle_popup(511);
    RECT client{};
    GetClientRect(v.w, &client);
    p.layout(client.right, client.bottom);
    ASSERT_NE(p.tc.graph, nullptr);
    const int32_t x = (p.tc.graph->rect.x0 + p.tc.graph->rect.x1) / 2, y = (p.tc.graph->rect.y0 + p.tc.graph->rect.y1) / 2;
    send_move(v.w, 0, x, y);
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x, y));
    ASSERT_EQ(p.tc.format_tiles.size(), 4u);
    for (int32_t f = 0; f < 3; ++f) EXPECT_TRUE(p.tc.format_tiles[size_t(f)]->enabled) << "format " << f;
    EXPECT_EQ(p.tc.format_tiles[3]->enabled, mp4);
    EXPECT_EQ(p.motion.record_note, mp4 ? u"" : u"MP4 needs the Media Feature Pack.");
    p.select_record_format(2);
    EXPECT_EQ(p.record_format, 2);
    p.select_record_format(3);
    EXPECT_EQ(p.record_format, mp4 ? 3 : 0);

    // The kept GIF of the settings comes back.
    p.select_record_format(0);
    s.settings.record_format = 2;
    apply_viewer_settings(s, v.w, 0);
    EXPECT_EQ(p.record_format, 2);
}

}  // namespace
