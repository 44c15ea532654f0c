// The panel's account of how the pane is drawn: the render line's two texts
// from what the helper left out, a model drawn by pieces and heavy effects
// held back at a low frame rate; in a window, frames that land slowly with
// global illumination on offer the SIMPLIFIED RENDER card, which a press
// opens on those words; a press gives the panel the pane size and the
// blocked card of a downloaded file, which goes once the mark is cleared;
// message 0x1404 empties the panel's kept lists now and at every refresh.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/panel_text/panel_text.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/viewer/pane.h"
#include "tarnwick/viewer/window.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/cards/render_info.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/paint/frame_arrival.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/paint/pane_paint.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

const std::u16string kSlowNote =
    u"about 5 fps here, under the 10 needed. It appears when the model and any animation stop.";

TEST(RenderInfo, TheLineSaysWhatThePictureIsDrawnWithoutAndWhy) {
    const std::u16string pieces =
        u"this model is larger than the graphics card can hold at once, so it is drawn with 1,234,567 of its "
        u"9,876,543 triangles.";
    struct Case {
        const char* what;
        RenderLineFacts facts;
        std::u16string line, tooltip;
    } cases[] = {
        {"nothing left out", {}, u"", u""},
        {"lost features and the helper's detail",
         {0x3, "see helper.log", 0, 0, 0, false, 0, 0},
         u"the traced tier, environment lighting",
         u"see helper.log"},
        {"a detail without a lost feature says nothing", {0, "see helper.log", 0, 0, 0, false, 0, 0}, u"", u""},
        {"a model drawn by pieces", {0, "", 1234567, 9876543, 0, false, 0, 0}, u"reduced detail", pieces},
        {"a lost feature without detail, drawn by pieces",
         {0x20, "", 1234567, 9876543, 0, false, 0, 0},
         u"point-light shadows, reduced detail",
         pieces},
        {"global illumination held back at 5 fps",
         {0, "", 0, 0, 0x10, true, 4, 5.2},
         u"global illumination only while still",
         kSlowNote},
        {"three intervals are not enough", {0, "", 0, 0, 0x10, true, 3, 5.2}, u"", u""},
        {"a rate that is not low holds nothing back", {0, "", 0, 0, 0x10, false, 12, 30}, u"", u""},
        {"bits outside the heavy effects", {0, "", 0, 0, 0x3, true, 12, 5}, u"", u""},
        {"all three effects; under half a frame a second reads 1",
         {0, "", 0, 0, 0x1C, true, 12, 0.3},
         u"haze, depth of field and soft shadows, global illumination only while still",
         u"about 1 fps here, under the 10 needed. It appears when the model and any animation stop."},
        {"everything, in order",
         {0x2, "D", 10, 20, 0x8, true, 5, 4.5},
         u"environment lighting, reduced detail, depth of field and soft shadows only while still",
         u"D, this model is larger than the graphics card can hold at once, so it is drawn with 10 of its 20 "
         u"triangles., " + kSlowNote},
    };
    for (const Case& c : cases) {
        const RenderLine got = render_line(c.facts);
        EXPECT_EQ(got.line, c.line) << c.what;
        EXPECT_EQ(got.tooltip, c.tooltip) << c.what;
    }

    struct Number {
        double value;
        std::u16string text;
    } numbers[] = {{2.5, u"3"}, {2.49, u"2"}, {0.3, u"1"}, {0, u"1"}, {-4, u"1"}, {14.5, u"15"}, {1e300, u"1000000000000000"}};
    for (const Number& n : numbers) EXPECT_EQ(whole_number_text(n.value), n.text) << n.value;
    EXPECT_EQ(whole_number_text(std::nan("")), u"1");

    for (const auto& [state, capability] : {std::pair{0, 0}, {1, 0}, {2, 1}, {3, 2}, {-1, 0}})
        EXPECT_EQ(traced_capability_of(state), capability) << state;
}

// A frame of the pane's size for the shown model, as the render worker
// hands it back.
std::unique_ptr<PaneFrame> landed_frame(const ViewerState& s, uint32_t width, uint32_t height, uint64_t key) {
    auto request = std::make_shared<PaneRequest>();
    request->key = key;
    request->scene_id = s.scene.scene_id;
    request->path = s.file_path;
    request->width = width;
    request->height = height;
    auto frame = std::make_unique<PaneFrame>();
    frame->snapshot = request;
    frame->outcome.pixels.assign(size_t(width) * height * 4, uint8_t(70));
    frame->render_ms = 190;
    return frame;
}

void press_at(HWND w, int32_t x, int32_t y) {
    send_move(w, 0, x, y);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    SendMessageW(w, WM_LBUTTONUP, 0, at(x, y));
}

// The middle of a card's toolbar entry, laid out for the client.
bool entry_centre(HiddenViewer& v, int32_t card, int32_t& x, int32_t& y) {
    RECT client{};
    GetClientRect(v.w, &client);
    DisplayPanel& p = v.s.display_panel;
    p.layout(client.right, client.bottom);
    const CardSheet* sheet = p.sheet(card);
    if (!sheet || !sheet->entry || !p.offered(card)) return false;
    const ui::Rect r = sheet->entry->rect;
    if (r.x1 <= r.x0 || r.y1 <= r.y0 || r.x1 > client.right || r.y1 > client.bottom) return false;
    x = (r.x0 + r.x1) / 2;
    y = (r.y0 + r.y1) / 2;
    return true;
}

TEST(RenderInfo, SlowFramesWithGlobalIlluminationOfferTheSimplifiedRenderCard) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    // Wide enough for the new entry to stand on the strip rather than under
    // its overflow.
    SetWindowPos(v.w, nullptr, 0, 0, 1600, 800, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    s.scene_state.look.gi.on = true;
    s.display_panel.take_view(s.scene_state);
    DisplayPanel& p = s.display_panel;
    EXPECT_FALSE(p.offered(350)) << "offered before any frame";

    // Five frames 200 ms apart: four intervals, 5 frames a second.
    RECT client{};
    GetClientRect(v.w, &client);
    int32_t pane_w = 0, pane_h = 0;
    pane_area_of(s, client.right, client.bottom, pane_w, pane_h);
    for (uint64_t n = 1; n <= 5; ++n) {
        if (n > 1) Sleep(200);
        land_pane_frame(s, v.w, landed_frame(s, uint32_t(pane_w), uint32_t(pane_h), n));
    }
    ASSERT_EQ(s.pane_frame.interval_count, 4);
    ASSERT_EQ(s.pane_frame.low_frame_rate, 1);
    // Whatever the helper of this machine lost comes first.
    const std::u16string held = u"global illumination only while still";
    ASSERT_GE(p.shortfall_what.size(), held.size());
    EXPECT_EQ(p.shortfall_what.substr(p.shortfall_what.size() - held.size()), held);
    EXPECT_NE(p.shortfall_why.find(u"fps here, under the 10 needed. It appears when the model and any animation stop."),
              std::u16string::npos)
        << std::string(p.shortfall_why.begin(), p.shortfall_why.end());
    EXPECT_EQ(p.capture_width, pane_w) << "the landed frame did not give the pane size";

    // The user presses the card's entry and reads why.
    int32_t x = 0, y = 0;
    ASSERT_TRUE(entry_centre(v, 350, x, y)) << "the SIMPLIFIED RENDER entry is not on the toolbar";
    press_at(v.w, x, y);
    ASSERT_EQ(p.open_card, 350);
    ASSERT_NE(p.shortfall_text, nullptr);
    // The card's lines read the two blocks, wrapped.
    const auto shown = [](const std::vector<ui::Widget*>& labels) {
        std::u16string text;
        for (const ui::Widget* w : labels)
            if (const auto* l = dynamic_cast<const ui::Label*>(w); l && l->visible)
                text += (text.empty() ? u"" : u" ") + l->text;
        return text;
    };
    EXPECT_EQ(shown(p.shortfall_lines), u"Drawn without " + p.shortfall_what + u".");
    // The cause ends its own sentence: no second full stop.
    EXPECT_EQ(shown(p.shortfall_notes), u"Cause: " + p.shortfall_why);
    const CardSheet* card = p.sheet(350);
    ASSERT_NE(card, nullptr);
    ASSERT_NE(card->root.root, nullptr);
    ASSERT_TRUE(compose_pane_frame(s, v.w, client.right, client.bottom, GetTickCount64()));
    const OffscreenDC& b = s.pane_dcs[0];
    ASSERT_TRUE(b.bits);
    ASSERT_EQ(b.width, client.right);
    const ui::Rect r = card->root.root->rect;
    const auto* px = static_cast<const uint8_t*>(b.bits);
    // The card covers the pane's grey picture (70) where it stands.
    int32_t covered = 0, total = 0;
    for (int32_t py = std::max(0, r.y0); py < std::min(b.height, r.y1); ++py)
        for (int32_t pxl = std::max(0, r.x0); pxl < std::min(b.width, r.x1); ++pxl, ++total)
            if (px[(size_t(py) * size_t(b.width) + size_t(pxl)) * 4] != 70) ++covered;
    ASSERT_GT(total, 0) << "the card has no place";
    EXPECT_GT(covered, total / 2) << "the card is not painted";
    // With TW_RENDER_INFO_SHOT the frame is lettered as the user sees it
    // (once the panel's faces are up) and written as a PNG.
    if (const char* out = std::getenv("TW_RENDER_INFO_SHOT")) {
        panel_text::start_panel_text();
        for (int32_t round = 0; round < 3; ++round) {
            panel_text::wait_for_panel_text(5000);
            ASSERT_TRUE(compose_pane_frame(s, v.w, client.right, client.bottom, GetTickCount64()));
            tarnwick::dopus::testing::pump_until([] { return false; }, 200);
        }
        const std::vector<uint8_t> png =
            encode_png({static_cast<const uint8_t*>(b.bits), size_t(b.width) * size_t(b.height) * 4}, b.width,
                       b.height, png_alpha_opaque);
        FILE* f = std::fopen(out, "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }

    // Once the frames come fast again the card goes with the next press.
    s.pane_frame.low_frame_rate = 0;
    press_at(v.w, x, y);
    EXPECT_FALSE(p.offered(350));
}

TEST(RenderInfo, APressShowsTheBlockedCardOfADownloadedFileUntilTheMarkIsCleared) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    SetWindowPos(v.w, nullptr, 0, 0, 1280, 800, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    s.file_path = L"C:\\Users\\me\\Downloads\\two boxes.obj";
    s.opening.downloaded = true;
    DisplayPanel& p = s.display_panel;
    EXPECT_FALSE(p.offered(408));

    int32_t x = 0, y = 0;
    ASSERT_TRUE(entry_centre(v, 29, x, y)) << "the capture entry is not on the toolbar";
    press_at(v.w, x, y);
    EXPECT_TRUE(p.offered(408)) << "the blocked card is not offered";
    ASSERT_NE(p.blocked_text, nullptr);
    EXPECT_EQ(p.blocked_text->text, u"two boxes.obj");
    // The capture card opened by the press knows the pane it captures.
    RECT client{};
    GetClientRect(v.w, &client);
    int32_t pane_w = 0, pane_h = 0;
    pane_area_of(s, client.right, client.bottom, pane_w, pane_h);
    ASSERT_EQ(p.open_card, 29);
    ASSERT_NE(p.cc.size_label, nullptr);
    EXPECT_EQ(p.capture_width, pane_w);
    EXPECT_EQ(p.capture_height, pane_h);
    const std::string size = std::to_string(pane_w) + " ";
    EXPECT_EQ(p.cc.size_label->text.substr(0, size.size()), std::u16string(size.begin(), size.end()))
        << "the capture card does not read the pane's size";

    // The mark cleared: the card goes at once, and stays gone.
    SendMessageW(v.w, VWM_MARK_CLEARED, 1, 0);
    EXPECT_FALSE(p.offered(408));
    EXPECT_FALSE(s.opening.downloaded);
    press_at(v.w, x, y);
    EXPECT_FALSE(p.offered(408));
}

TEST(RenderInfo, MessageListsFlushEmptiesThePanelsListsNowAndAtEveryRefresh) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    DisplayPanel& p = s.display_panel;
    const auto fill = [&p] {
        for (auto& list : p.item_lists) list = {u"kept"};
    };
    const auto empty = [&p] { return p.item_lists[0].empty() && p.item_lists[1].empty() && p.item_lists[2].empty(); };

    fill();
    refresh_render_info(render_info_facts(s), s.display_panel, 640, 480);
    EXPECT_FALSE(empty()) << "emptied with the switch off";
    EXPECT_EQ(send_viewer_command(v.w, 0x1404, 1, 0), 1);
    EXPECT_TRUE(empty()) << "not emptied when the switch went on";
    fill();
    refresh_render_info(render_info_facts(s), s.display_panel, 640, 480);
    EXPECT_TRUE(empty()) << "a refresh with the switch on kept them";
    EXPECT_EQ(send_viewer_command(v.w, 0x1404, 0, 0), 1);
    fill();
    refresh_render_info(render_info_facts(s), s.display_panel, 640, 480);
    EXPECT_FALSE(empty()) << "emptied after the switch went off";
}

}  // namespace
