// The display panel hosted over a model pane, driven by the messages the
// system sends the window: a press on a rail entry opens its card and never
// turns the view, a slider dragged on the card changes the setup the pane's
// next request renders, the wheel and typed characters reach the panel's
// controls, the pane's own drags go on beside the panel, a card's strip
// entry goes out however the card closes, a wheel turn takes a scrolled
// card's tooltip away, the pointer leaving the window closes the open card
// unless it stays open, and a picture pane has no display panel.
#include <windows.h>
#include <gtest/gtest.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/rig_ids.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/panels/ids/setups_ids.h"
#include "tarnwick/panels/ids/weight_paint_ids.h"
#include "tarnwick/ui/rail.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/ui/toolbar.h"
#include "tarnwick/ui/widget.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/pane/edit_availability.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/state/pointer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

constexpr int32_t W = 400, H = 300;

LPARAM centre_of(const ui::Rect& r) { return at((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2); }

void click(HWND w, LPARAM where) {
    send_move(w, 0, GET_X_LPARAM(where), GET_Y_LPARAM(where));
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, where);
    SendMessageW(w, WM_LBUTTONUP, 0, where);
}

// The first entry of the strip that opens a card, laid out at the pane's
// size; null when the strip shows none.
const ui::IconButton* card_entry(DisplayPanel& p) {
    p.layout(W, H);
    if (!p.toolbar) return nullptr;
    for (const auto& child : p.toolbar->children) {
        const auto* b = dynamic_cast<const ui::IconButton*>(child.get());
        if (b && b->toggles && b->visible && b->enabled && !b->rect.empty() && p.sheet(b->id)) return b;
    }
    return nullptr;
}

// The card's slider named `name`, its card open and laid out at the pane's
// size; null when there is none.
ui::Slider* open_slider(DisplayPanel& p, const char* card, const std::u16string& name, CardSheet*& sheet) {
    for (const ControlEntry& e : p.card_control_list()) {
        if (!e.card_key || std::string(e.card_key) != card || e.name != name || e.kind != 0) continue;
        if (p.open_card != e.card_id) p.toggle_popup(e.card_id);
        p.layout(W, H);
        sheet = p.sheet(e.card_id);
        if (!sheet || !sheet->shown) return nullptr;
        return dynamic_cast<ui::Slider*>(ui::find_widget(sheet->root.root.get(), e.id));
    }
    return nullptr;
}

}  // namespace

TEST(PanelHost, ARailEntryOpensItsCardAndTheViewDoesNotTurn) {
    HiddenViewer v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    DisplayPanel& p = v.s.display_panel;
    const ui::IconButton* entry = card_entry(p);
    ASSERT_NE(entry, nullptr) << "the strip offers no card at " << W << " x " << H;
    const int32_t id = entry->id;
    const OrbitPose before = v.s.view_cameras.orbit_target;

    const LPARAM where = centre_of(entry->rect);
    send_move(v.w, 0, GET_X_LPARAM(where), GET_Y_LPARAM(where));
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, where);
    EXPECT_TRUE(v.s.panel_drag);
    EXPECT_EQ(v.s.pane_drag, Drag_None);
    send_move(v.w, MK_LBUTTON, GET_X_LPARAM(where) + 2, GET_Y_LPARAM(where));
    SendMessageW(v.w, WM_LBUTTONUP, 0, where);
    EXPECT_FALSE(v.s.panel_drag);
    EXPECT_EQ(p.open_card, id) << "the pressed entry's card did not open";
    EXPECT_NE(GetCapture(), v.w);
    EXPECT_EQ(v.s.view_cameras.orbit_target.yaw, before.yaw);
    EXPECT_EQ(v.s.view_cameras.orbit_target.pitch, before.pitch);

    // The same entry again closes it.
    click(v.w, where);
    EXPECT_EQ(p.open_card, 0);
}

// A new size of the window: the panel's render line and the capture card's
// sizes follow the new pane without waiting for a paint (a hidden window
// gets none).
TEST(PanelHost, ANewSizeRefreshesTheRenderLineForTheNewPane) {
    HiddenViewer v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    DisplayPanel& p = v.s.display_panel;
    // Frames come too slowly for the traced lighting while the view moves.
    v.s.scene_state.look.gi.on = true;
    PaneFrameState& f = v.s.pane_frame;
    f.low_frame_rate = 1;
    for (double ms : {200.0, 200.0, 200.0, 200.0}) f.intervals[size_t(f.interval_count++)] = ms;
    ASSERT_EQ(p.shortfall_what.find(u"only while still"), std::u16string::npos);

    SetWindowPos(v.w, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(v.w, &client);
    int32_t pw = 0, ph = 0;
    pane_area_of(v.s, client.right, client.bottom, pw, ph);
    ASSERT_GT(pw, 0);
    EXPECT_EQ(p.capture_width, pw);
    EXPECT_EQ(p.capture_height, ph);
    EXPECT_NE(p.shortfall_what.find(u"only while still"), std::u16string::npos) << "the render line was not refreshed";
}

TEST(PanelHost, ADraggedSliderChangesTheSetupThePaneRenders) {
    HiddenViewer v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    DisplayPanel& p = v.s.display_panel;
    CardSheet* sheet = nullptr;
    ui::Slider* slider = open_slider(p, "tone", u"Exposure", sheet);
    ASSERT_NE(slider, nullptr) << "no exposure slider laid out on the tone card";
    const ui::Rect track = slider->track_rect(sheet->root.theme);
    ASSERT_FALSE(track.empty());
    const float before = v.s.scene_state.exposure_ev;
    const float asked_before = pane_render_settings(v.s, W, H).exposure_ev;
    const int32_t y = (track.y0 + track.y1) / 2;
    const int32_t x0 = track.x0 + track.width() / 4, x1 = track.x0 + track.width() * 3 / 4;

    send_move(v.w, 0, x0, y);
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x0, y));
    for (int32_t i = 1; i <= 20; ++i) send_move(v.w, MK_LBUTTON, x0 + (x1 - x0) * i / 20, y);
    const float during = v.s.scene_state.exposure_ev;
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x1, y));

    EXPECT_GT(during, before) << "the drag's moves did not reach the setup";
    EXPECT_GT(v.s.scene_state.exposure_ev, before);
    EXPECT_FLOAT_EQ(v.s.scene_state.exposure_ev, slider->value);
    const float asked = pane_render_settings(v.s, W, H).exposure_ev;
    EXPECT_NE(asked, asked_before) << "the pane's request does not carry the panel's exposure";
    EXPECT_FLOAT_EQ(asked, v.s.scene_state.exposure_ev);
    EXPECT_EQ(v.s.pane_drag, Drag_None) << "the slider drag turned into a pane drag";
}

TEST(PanelHost, ThePaneKeepsItsOwnPressWheelAndDragsBesideThePanel) {
    HiddenViewer v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    DisplayPanel& p = v.s.display_panel;
    CardSheet* sheet = nullptr;
    ASSERT_NE(open_slider(p, "tone", u"Exposure", sheet), nullptr);
    const ui::Rect card = sheet->root.root->rect;

    // A point of the pane that no panel surface covers.
    int32_t fx = -1, fy = -1;
    for (int32_t y = 10; y < H - 10 && fx < 0; y += 10)
        for (int32_t x = 10; x < W - 10; x += 10)
            if (!p.over_panel(x, y, 0)) {
                fx = x, fy = y;
                break;
            }
    ASSERT_GE(fx, 0) << "the panel covers the whole pane";

    // The wheel over the open card is the card's: the view does not zoom.
    const float zoom = v.s.view_cameras.orbit_target.zoom;
    POINT screen{(card.x0 + card.x1) / 2, (card.y0 + card.y1) / 2};
    ClientToScreen(v.w, &screen);
    SendMessageW(v.w, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    EXPECT_EQ(v.s.view_cameras.orbit_target.zoom, zoom);
    // Off the panel it zooms.
    screen = {fx, fy};
    ClientToScreen(v.w, &screen);
    SendMessageW(v.w, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    EXPECT_NE(v.s.view_cameras.orbit_target.zoom, zoom);

    // A press off the panel orbits, and its moves never reach the panel.
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(fx, fy));
    EXPECT_EQ(v.s.pane_drag, Drag_Orbit);
    EXPECT_FALSE(v.s.panel_drag);
    send_move(v.w, MK_LBUTTON, (card.x0 + card.x1) / 2, (card.y0 + card.y1) / 2);
    EXPECT_EQ(v.s.pane_drag, Drag_Orbit);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at((card.x0 + card.x1) / 2, (card.y0 + card.y1) / 2));
    EXPECT_EQ(v.s.pane_drag, Drag_None);
    EXPECT_EQ(p.open_card, sheet->id) << "an orbit released over the card pressed it";
}

TEST(PanelHost, ThePanelIsNearWithin28PixelsWhilePressesBesideItStayThePanes) {
    HiddenViewer v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    DisplayPanel& p = v.s.display_panel;
    CardSheet* sheet = nullptr;
    ASSERT_NE(open_slider(p, "tone", u"Exposure", sheet), nullptr);
    const ui::Rect card = sheet->root.root->rect;
    const int32_t y = (card.y0 + card.y1) / 2;
    // The left edge of the panel's blocks on the card's middle row, with
    // open pane to its left.
    int32_t edge = card.x0;
    while (edge > 0 && p.over_panel(edge - 1, y, 0)) --edge;
    ASSERT_GT(edge, 60) << "the open card stands at the pane's left side";
    for (int32_t d = 1; d <= 60; ++d) ASSERT_FALSE(p.over_panel(edge - d, y, 0)) << d;

    const struct {
        int32_t away;
        bool close_by;
    } cases[] = {{0, true}, {-1, true}, {-28, true}, {-29, false}, {-40, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.away);
        EXPECT_EQ(pointer_over_panel(v.s, v.w, edge + k.away, y), k.close_by);
    }
    // A press 20 pixels beside the card is the pane's: it orbits.
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(edge - 20, y));
    EXPECT_EQ(v.s.pane_drag, Drag_Orbit);
    EXPECT_FALSE(v.s.panel_drag);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(edge - 20, y));

    // Nothing is near while no model is shown.
    v.s.content_kind = ContentKind::nothing;
    EXPECT_FALSE(pointer_over_panel(v.s, v.w, edge, y));
}

TEST(PanelHost, TypedCharactersReachTheFocusedFieldOfTheOpenCard) {
    HiddenViewer v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    SetWindowPos(v.w, nullptr, 0, 0, 1280, 720, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    DisplayPanel& p = v.s.display_panel;
    // The setups card opens with its name field focused.
    ASSERT_NE(p.sheet(setups_ids::kCard), nullptr);
    if (!p.offered(setups_ids::kCard)) p.show_everything();
    ASSERT_TRUE(p.toggle_popup(setups_ids::kCard));
    p.layout(1280, 720);
    ASSERT_TRUE(p.sheet(setups_ids::kCard)->shown) << "the setups card is not laid out at 1280 x 720";
    ASSERT_EQ(p.sheet(setups_ids::kCard)->root.focused_id, setups_ids::kName);
    auto* field =
        dynamic_cast<ui::TextField*>(ui::find_widget(p.sheet(setups_ids::kCard)->root.root.get(), setups_ids::kName));
    ASSERT_NE(field, nullptr);
    const std::u16string before = field->edit.text;
    for (wchar_t c : std::wstring(L"Dusk")) SendMessageW(v.w, WM_CHAR, WPARAM(c), 1);
    EXPECT_EQ(field->edit.text, before + u"Dusk");
    SendMessageW(v.w, WM_KEYDOWN, VK_BACK, 1);
    EXPECT_EQ(field->edit.text, before + u"Dus");
}

TEST(PanelHost, TheBubbleShowsOnceThePointerRestsAndLeavingClearsIt) {
    HiddenViewer v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    DisplayPanel& p = v.s.display_panel;
    const ui::IconButton* entry = card_entry(p);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->tooltip(), nullptr) << "the strip's entry has no tooltip";
    const LPARAM where = centre_of(entry->rect);
    send_move(v.w, 0, GET_X_LPARAM(where), GET_Y_LPARAM(where));
    EXPECT_FALSE(p.bubble_shown) << "the bubble showed before the pointer rested";
    EXPECT_TRUE(v.s.panel_timer_on);
    ASSERT_TRUE(pump_until([&] { return p.bubble_shown; }, 10000)) << "the resting pointer got no bubble";
    EXPECT_TRUE(pump_until([&] { return !v.s.panel_timer_on; }, 10000)) << "the timer runs on with nothing pending";
    SendMessageW(v.w, WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(p.bubble_shown);
    EXPECT_EQ(p.hover_id, 0);
}

// The model card's "Tooltips" switch: pressed off, the bubble that stands
// goes and a resting pointer gets none (and no timer waits for one);
// pressed on again, the rest brings it back.
TEST(PanelHost, TheTooltipsSwitchTurnsTheBubblesOffAndOn) {
    constexpr int32_t kTooltipsSwitch = 17;
    HiddenViewer v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    DisplayPanel& p = v.s.display_panel;
    const ui::IconButton* entry = card_entry(p);
    ASSERT_NE(entry, nullptr);
    const LPARAM where = centre_of(entry->rect);
    send_move(v.w, 0, GET_X_LPARAM(where), GET_Y_LPARAM(where));
    ASSERT_TRUE(pump_until([&] { return p.bubble_shown; }, 10000)) << "the resting pointer got no bubble";

    ASSERT_TRUE(apply_panel_action(v.s, v.w, kTooltipsSwitch));
    ASSERT_FALSE(p.tooltips_on);
    EXPECT_FALSE(p.bubble_shown) << "the bubble stayed after the switch";
    SendMessageW(v.w, WM_MOUSELEAVE, 0, 0);
    send_move(v.w, 0, GET_X_LPARAM(where), GET_Y_LPARAM(where));
    EXPECT_FALSE(v.s.panel_timer_on) << "a timer waits for a bubble that will not show";
    EXPECT_FALSE(pump_until([&] { return p.bubble_shown; }, 1500)) << "a bubble showed with tooltips off";

    ASSERT_TRUE(apply_panel_action(v.s, v.w, kTooltipsSwitch));
    ASSERT_TRUE(p.tooltips_on);
    SendMessageW(v.w, WM_MOUSELEAVE, 0, 0);
    send_move(v.w, 0, GET_X_LPARAM(where), GET_Y_LPARAM(where));
    EXPECT_TRUE(pump_until([&] { return p.bubble_shown; }, 10000)) << "the bubble did not come back";
}

// The strip and the rails show until the pointer leaves the window and
// again from its next move; each layout takes the viewer's flag.
TEST(PanelHost, TheRailsGoWithThePointerAndComeBackWithIt) {
    HiddenViewer v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    DisplayPanel& p = v.s.display_panel;
    RECT client{};
    GetClientRect(v.w, &client);
    ASSERT_TRUE(lay_out_panel(p, v.s.captures.sprite, panel_layout_facts(v.s), client.right, client.bottom));
    EXPECT_TRUE(p.toolbar->reveal[0]) << "a window the pointer never visited shows its rails";
    EXPECT_TRUE(p.pane_rail->reveal[0]);
    send_move(v.w, 0, 40, 40);
    SendMessageW(v.w, WM_MOUSELEAVE, 0, 0);
    ASSERT_TRUE(lay_out_panel(p, v.s.captures.sprite, panel_layout_facts(v.s), client.right, client.bottom));
    EXPECT_FALSE(p.toolbar->reveal[0]);
    EXPECT_FALSE(p.pane_rail->reveal[0]);
    EXPECT_FALSE(p.rc.snap_bar->reveal[0]);
    send_move(v.w, 0, 40, 40);
    ASSERT_TRUE(lay_out_panel(p, v.s.captures.sprite, panel_layout_facts(v.s), client.right, client.bottom));
    EXPECT_TRUE(p.toolbar->reveal[0]);
    EXPECT_TRUE(p.rc.snap_bar->reveal[0]);
}

TEST(PanelHost, TheCaretPhaseCountsFromTheLastInput) {
    struct Case {
        uint64_t since;
        uint32_t blink;
        bool shown;
    };
    for (const Case& c : {Case{0, 530, true}, Case{529, 530, true}, Case{530, 530, false}, Case{1059, 530, false},
                          Case{1060, 530, true}, Case{5000, 0, true}, Case{5000, INFINITE, true},
                          // A blink time below 100 ms counts as 100.
                          Case{150, 40, false}, Case{99, 40, true}})
        EXPECT_EQ(caret_phase_at(c.since, c.blink), c.shown) << c.since << " " << c.blink;
}

// Typing into a field starts timer 7, whose ticks blink the caret of every
// root; with no caret left the timer stops and the caret stays shown.
TEST(PanelHost, TheCaretBlinksWhileAFieldIsEdited) {
    if (GetCaretBlinkTime() == 0 || GetCaretBlinkTime() == INFINITE) GTEST_SKIP() << "the system does not blink carets";
    HiddenViewer v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    SetWindowPos(v.w, nullptr, 0, 0, 1280, 720, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    DisplayPanel& p = v.s.display_panel;
    if (!p.offered(setups_ids::kCard)) p.show_everything();
    ASSERT_TRUE(p.toggle_popup(setups_ids::kCard));
    p.layout(1280, 720);
    SendMessageW(v.w, WM_CHAR, WPARAM(L'a'), 1);
    ASSERT_TRUE(p.caret_shown()) << "typing left no caret";
    EXPECT_TRUE(v.s.caret_timer_on);
    EXPECT_TRUE(p.sheet(setups_ids::kCard)->root.active);
    EXPECT_TRUE(pump_until([&] { return !p.sheet(setups_ids::kCard)->root.active; }, 5000))
        << "the caret never blinked";
    EXPECT_FALSE(p.toolbar_root.active) << "the phase is every root's";
    // The card closed: the next tick stops the timer and shows the caret.
    p.close_popup();
    EXPECT_TRUE(pump_until([&] { return !v.s.caret_timer_on; }, 5000));
    EXPECT_TRUE(p.sheet(setups_ids::kCard)->root.active);
}

// A hover that changes a card's control repaints a part of the window, and
// composing that part alone gives the frame a whole composition gives.
TEST(PanelHost, AHoverRepaintsThePanelsChangedPlacesAlone) {
    HiddenViewer v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    SetWindowPos(v.w, nullptr, 0, 0, 1280, 720, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    DisplayPanel& p = v.s.display_panel;
    CardSheet* sheet = nullptr;
    ui::Slider* slider = nullptr;
    for (const ControlEntry& e : p.card_control_list())
        if (e.card_key && std::string(e.card_key) == "tone" && e.name == u"Exposure") {
            p.toggle_popup(e.card_id);
            sheet = p.sheet(e.card_id);
        }
    ASSERT_NE(sheet, nullptr);
    RECT client{};
    GetClientRect(v.w, &client);
    const int32_t cw = client.right, ch = client.bottom;
    p.layout(cw, ch);
    slider = dynamic_cast<ui::Slider*>(ui::find_widget(sheet->root.root.get(), 5));
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(compose_pane_frame(v.s, v.w, cw, ch, GetTickCount64()));
    RECT update{};
    take_panel_repaint_rect(hosted_panel(v.s), v.s.display_panel, update);
    take_panel_repaint_rect(hosted_panel(v.s), v.s.display_panel, update);

    // The pointer's move as the window hands it on (a hidden window keeps
    // no update region, so the area is taken as the window takes it after
    // the message).
    const int32_t sx = (slider->rect.x0 + slider->rect.x1) / 2, sy = (slider->rect.y0 + slider->rect.y1) / 2;
    panel_move(v.s, v.w, sx, sy);
    ASSERT_TRUE(take_panel_repaint_rect(hosted_panel(v.s), v.s.display_panel, update)) << "the hover repainted nothing";
    const ui::Rect card = sheet->root.root->rect;
    EXPECT_GE(update.left, card.x0);
    EXPECT_GE(update.top, card.y0);
    EXPECT_LE(update.right, card.x1);
    EXPECT_LE(update.bottom, card.y1);
    EXPECT_LT((update.right - update.left) * (update.bottom - update.top), cw * ch / 4);

    const uint64_t serial = v.s.composed_serial;
    const ui::Rect area{int32_t(update.left), int32_t(update.top), int32_t(update.right), int32_t(update.bottom)};
    ASSERT_TRUE(compose_pane_frame(v.s, v.w, cw, ch, GetTickCount64(), &area));
    const auto* bits = static_cast<const uint8_t*>(v.s.pane_dcs[0].bits);
    ASSERT_NE(bits, nullptr);
    const std::vector<uint8_t> part(bits, bits + size_t(cw) * size_t(ch) * 4);
    ASSERT_TRUE(compose_pane_frame(v.s, v.w, cw, ch, GetTickCount64()));
    if (v.s.composed_serial != serial) GTEST_SKIP() << "a new frame landed between the two compositions";
    size_t differing = 0;
    for (size_t i = 0; i < part.size(); ++i) differing += part[i] != bits[i];
    EXPECT_EQ(differing, 0u) << "composing the repainted part alone left the frame different";
    // Resting where it is changes nothing more (the area handed out last is
    // not handed out again).
    take_panel_repaint_rect(hosted_panel(v.s), v.s.display_panel, update);
    panel_move(v.s, v.w, sx, sy);
    EXPECT_FALSE(take_panel_repaint_rect(hosted_panel(v.s), v.s.display_panel, update));
}

TEST(PanelHost, APicturePaneHasNoDisplayPanel) {
    HiddenViewer v;
    show_picture(v.s);
    DisplayPanel& p = v.s.display_panel;
    const ui::IconButton* entry = card_entry(p);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(panel_hosted(v.s));
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, centre_of(entry->rect));
    EXPECT_FALSE(v.s.panel_drag);
    EXPECT_EQ(v.s.pane_drag, Drag_Image_Pan);
    SendMessageW(v.w, WM_LBUTTONUP, 0, centre_of(entry->rect));
    EXPECT_EQ(p.open_card, 0);
}

namespace {

// The window's client size, with the panel laid out there by a composed
// frame, as the window lays it out at every paint.
void paint_frame(HiddenViewer& v, int32_t& cw, int32_t& ch) {
    RECT client{};
    GetClientRect(v.w, &client);
    cw = client.right, ch = client.bottom;
    compose_pane_frame(v.s, v.w, cw, ch, GetTickCount64());
    v.s.display_panel.layout(cw, ch);
}

}  // namespace

// The timeline card's sheets have no strip entry: each opens from its
// button in the docked timeline, stays open through the layouts of the
// frames that follow, and closes once the timeline card is withdrawn.
TEST(PanelHost, TheTimelineSheetsOpenFromTheirButtonsAndStayOpen) {
    HiddenViewer v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    SetWindowPos(v.w, nullptr, 0, 0, 1280, 800, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    DisplayPanel& p = v.s.display_panel;
    p.set_keyed_tracks(true);
    ASSERT_TRUE(p.available(511));
    p.toggle_popup(511);
    int32_t cw = 0, ch = 0;
    paint_frame(v, cw, ch);
    ASSERT_TRUE(p.timeline_docked) << "the timeline did not dock at " << cw << " x " << ch;
    const CardSheet* timeline = p.sheet(511);
    ASSERT_NE(timeline, nullptr);
    // Its strip entry is lit while it is docked.
    EXPECT_TRUE(p.timeline_marked);
    const auto* entry = dynamic_cast<const ui::IconButton*>(timeline->entry);
    if (entry) { EXPECT_TRUE(entry->on); }

    for (int32_t id : {567, 627, 684, 856, 667, 526}) {
        SCOPED_TRACE(id);
        const CardSheet* s = p.sheet(id);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->entry, nullptr);
        const ui::Widget* button = ui::find_widget(timeline->root.root.get(), id);
        ASSERT_NE(button, nullptr);
        // The key shape button shows only with a key chosen; the sheet is
        // opened as its button would open it.
        if (button->visible && !button->rect.empty())
            click(v.w, centre_of(button->rect));
        else
            p.toggle_popup(id);
        EXPECT_EQ(p.open_card, id) << "the sheet did not open";
        for (int frame = 0; frame < 2; ++frame) paint_frame(v, cw, ch);
        EXPECT_EQ(p.open_card, id) << "a layout closed the sheet";
        EXPECT_TRUE(s->shown) << "the sheet was not laid out";
        const ui::Rect r = s->root.root->rect;
        EXPECT_FALSE(r.empty());
        // It stands over the button it opened from, as far as the pane allows.
        if (button->visible && !button->rect.empty()) {
            const int32_t mid = (button->rect.x0 + button->rect.x1) / 2;
            EXPECT_TRUE((mid >= r.x0 && mid < r.x1) || r.x0 == 16 || r.x1 == p.main_w - 16)
                << "the sheet spans " << r.x0 << ".." << r.x1 << ", its button " << button->rect.x0 << ".."
                << button->rect.x1;
        }
        EXPECT_TRUE(p.has_open_card());
        p.close_popup();
    }

    // Withdrawn with the timeline card.
    p.toggle_popup(684);
    paint_frame(v, cw, ch);
    ASSERT_EQ(p.open_card, 684);
    p.set_keyed_tracks(false);
    paint_frame(v, cw, ch);
    EXPECT_EQ(p.open_card, 0) << "the record sheet outlived the timeline card";
    EXPECT_FALSE(p.sheet(684)->shown);
    EXPECT_FALSE(p.timeline_marked) << "the entry stayed lit without its dock";
}

// The pointer leaving the window takes the open card with it, but not a
// card that stays open whatever the pointer does (the skeleton card).
TEST(PanelHost, LeavingTheWindowClosesTheOpenCardUnlessItStaysOpen) {
    HiddenViewer v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    DisplayPanel& p = v.s.display_panel;
    const ui::IconButton* entry = card_entry(p);
    ASSERT_NE(entry, nullptr);
    const int32_t id = entry->id;
    click(v.w, centre_of(entry->rect));
    ASSERT_EQ(p.open_card, id) << "the strip's entry did not open its card";
    ASSERT_TRUE(p.has_open_card());
    SendMessageW(v.w, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(p.open_card, 0) << "the card stayed open after the pointer left the window";
    EXPECT_FALSE(p.has_open_card());

    SetWindowPos(v.w, nullptr, 0, 0, 1280, 800, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    int32_t cw = 0, ch = 0;
    show_rig_card(rig_card_view(v.s), v.s.rig, p, v.s.hwnd, v.s.autorig);
    ASSERT_TRUE(p.available(rig_ids::kCard)) << "a model pane offers no skeleton card";
    ASSERT_TRUE(apply_panel_action(v.s, v.w, rig_ids::kCard));
    paint_frame(v, cw, ch);
    ASSERT_EQ(p.open_card, rig_ids::kCard);
    send_move(v.w, 0, 40, 40);
    SendMessageW(v.w, WM_MOUSELEAVE, 0, 0);
    paint_frame(v, cw, ch);
    EXPECT_EQ(p.open_card, rig_ids::kCard) << "the skeleton card closed as the pointer left";
    EXPECT_TRUE(p.has_open_card());
}

// The painting cards hang on the paint rail: the brush, weight paint and
// draft cards show while painting and close when painting ends; the fit
// skeleton card shows while fitting. The cross on the rail opens the way
// out.
TEST(PanelHost, ThePaintingCardsShowWhilePaintingAndCloseAfter) {
    HiddenViewer v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    SetWindowPos(v.w, nullptr, 0, 0, 1280, 800, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    DisplayPanel& p = v.s.display_panel;
    p.set_painting(true, true);
    ASSERT_TRUE(p.weight_painting);
    int32_t cw = 0, ch = 0;
    paint_frame(v, cw, ch);

    using namespace weight_paint_ids;
    for (int32_t id : {kBrushCard, kWeightPaintCard, kDraftCard}) {
        SCOPED_TRACE(id);
        const CardSheet* s = p.sheet(id);
        ASSERT_NE(s, nullptr);
        if (id == kWeightPaintCard)
            EXPECT_TRUE(p.on_mode_press(442));
        else
            p.toggle_popup(id);
        EXPECT_EQ(p.open_card, id);
        for (int frame = 0; frame < 2; ++frame) paint_frame(v, cw, ch);
        EXPECT_EQ(p.open_card, id) << "a layout closed the card";
        EXPECT_TRUE(s->shown);
        if (id != kDraftCard) p.close_popup();
    }
    // The draft card is open as painting ends: it closes.
    p.set_painting(false, true);
    paint_frame(v, cw, ch);
    EXPECT_EQ(p.open_card, 0);
    // Not painting, they do not stay open.
    p.toggle_popup(kBrushCard);
    paint_frame(v, cw, ch);
    EXPECT_EQ(p.open_card, 0) << "the brush card stayed open without painting";

    p.fitting_skeleton = true;
    EXPECT_TRUE(p.on_mode_press(442));
    EXPECT_EQ(p.open_card, rig_ids::kFittingCard);
    for (int frame = 0; frame < 2; ++frame) paint_frame(v, cw, ch);
    EXPECT_EQ(p.open_card, rig_ids::kFittingCard) << "a layout closed the fit skeleton card";
    EXPECT_TRUE(p.sheet(rig_ids::kFittingCard)->shown);
    p.fitting_skeleton = false;
    paint_frame(v, cw, ch);
    EXPECT_EQ(p.open_card, 0);
}

// At a 1280 px window every entry of the strip stands inside the window,
// the shortfall notice's (near the strip's end) among them; the entries it
// has no room for are on the MORE card, and a click there opens their card.
TEST(PanelHost, TheStripKeepsItsEntriesInsideTheWindowAndTheMoreCardHoldsTheRest) {
    HiddenViewer v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    SetWindowPos(v.w, nullptr, 0, 0, 1280, 720, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    DisplayPanel& p = v.s.display_panel;
    constexpr int32_t kShortfallCard = 350, kMoreCard = 40;
    int32_t cw = 0, ch = 0;
    paint_frame(v, cw, ch);
    // The window sets the shortfall from each frame's facts; this one is
    // the panel's own until the next press.
    p.set_shortfall(u"shadows", u"the frame took too long");
    p.layout(cw, ch);
    ASSERT_TRUE(p.strip_shown);
    ASSERT_TRUE(p.offered(kShortfallCard));
    const ui::Rect strip = p.toolbar_root.root->rect;
    const ui::Widget* more = nullptr;
    std::vector<int32_t> left_off;
    for (const auto& e : p.toolbar->children) {
        if (e->id == kMoreCard && e->visible) more = e.get();
        if (!e->visible) {
            if (e->id != 0 && e->id != kMoreCard && p.offered(e->id) && p.sheet(e->id)) left_off.push_back(e->id);
            continue;
        }
        EXPECT_TRUE(e->rect.x0 >= std::max(strip.x0, 0) && e->rect.x1 <= std::min(strip.x1, cw))
            << "entry " << e->id << " at " << e->rect.x0 << ".." << e->rect.x1 << " on a strip " << strip.x0 << ".."
            << strip.x1 << " in a window " << cw << " wide";
    }
    ASSERT_FALSE(left_off.empty()) << "every entry fits a 1280 px strip: nothing to find on the MORE card";
    ASSERT_NE(more, nullptr) << "entries left the strip and the MORE entry is not there";
    EXPECT_NE(std::find(left_off.begin(), left_off.end(), kShortfallCard), left_off.end())
        << "the shortfall entry is on the strip though later entries are not";

    // The last card left off, through the MORE card.
    const int32_t id = left_off.back() == kShortfallCard && left_off.size() > 1 ? left_off[left_off.size() - 2]
                                                                                 : left_off.back();
    click(v.w, centre_of(more->rect));
    ASSERT_EQ(p.open_card, kMoreCard);
    paint_frame(v, cw, ch);
    const CardSheet* card = p.sheet(kMoreCard);
    ASSERT_TRUE(card->shown);
    const ui::Widget* row = ui::find_widget(card->root.root.get(), id);
    ASSERT_TRUE(row && row->visible && !row->rect.empty()) << "the MORE card does not list entry " << id;
    const ui::Rect r = card->root.root->rect;
    EXPECT_TRUE(row->rect.x0 >= r.x0 && row->rect.x1 <= r.x1 && row->rect.y0 >= r.y0 && row->rect.y1 <= r.y1);
    click(v.w, centre_of(row->rect));
    EXPECT_EQ(p.open_card, id);
}

// With the scene and the timeline docked the model card stands clear of
// both docks; where the timeline leaves it too little height its content
// scrolls, and once the wheel has brought the Tooltips toggle into view a
// click reaches it.
TEST(PanelHost, WithBothDocksTheModelCardsToggleIsReachedOnceScrolledIntoView) {
    for (auto [w, h] : {std::pair{1280, 800}, std::pair{1280, 720}, std::pair{1280, 1000}, std::pair{1920, 1080}}) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        HiddenViewer v;
        show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
        SetWindowPos(v.w, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        DisplayPanel& p = v.s.display_panel;
        constexpr int32_t kModelCard = 16, kTooltipsToggle = 17;
        p.set_keyed_tracks(true);
        p.set_enabled(scene_ids::kCard, true);
        ModelDescription d;
        d.present = true;
        p.set_model_description(d, false);
        p.toggle_popup(scene_ids::kCard);
        p.toggle_popup(511);
        ASSERT_TRUE(p.toggle_popup(kModelCard));
        int32_t cw = 0, ch = 0;
        paint_frame(v, cw, ch);
        ASSERT_TRUE(p.scene_docked && p.timeline_docked);
        const CardSheet* card = p.sheet(kModelCard);
        ASSERT_TRUE(card->shown);
        const ui::Rect r = card->root.root->rect;
        for (int32_t dock : {int32_t(scene_ids::kCard), 511}) {
            const ui::Rect k = p.sheet(dock)->root.root->rect;
            EXPECT_TRUE(r.x1 <= k.x0 || k.x1 <= r.x0 || r.y1 <= k.y0 || k.y1 <= r.y0) << "dock " << dock;
        }
        const ui::Widget* toggle = ui::find_widget(card->root.root.get(), kTooltipsToggle);
        ASSERT_NE(toggle, nullptr);
        auto in_view = [&] { return toggle->rect.y0 >= r.y0 && toggle->rect.y1 <= r.y1; };
        POINT screen{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
        ClientToScreen(v.w, &screen);
        for (int turn = 0; turn < 20 && !in_view(); ++turn)
            SendMessageW(v.w, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
        ASSERT_TRUE(in_view()) << "the wheel did not bring the toggle into view";
        const bool before = p.tooltips_on;
        click(v.w, centre_of(toggle->rect));
        EXPECT_NE(p.tooltips_on, before) << "the click did not reach the toggle";
    }
}

// A new size of a model pane has the panel ask for the galleries' pictures
// once, before any paint; a picture pane asks for none, and a pane without
// a size for nothing.
TEST(PanelHost, ANewSizeOfAModelPaneAsksForTheGalleriesOnce) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_picture(s);
    SetWindowPos(v.w, nullptr, 0, 0, 320, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_FALSE(s.libraries.requested_once) << "a picture pane";

    show_two_boxes(s);
    SendMessageW(v.w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(0, 0));
    EXPECT_FALSE(s.libraries.requested_once) << "a pane without a size";
    SetWindowPos(v.w, nullptr, 0, 0, 360, 240, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(s.libraries.requested_once);
    const uint64_t serial = s.libraries.serial;
    SetWindowPos(v.w, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(s.libraries.serial, serial) << "asked once a window";
}

// A card's entry is lit while its card is open and goes out however the
// card closes: the Environment card's strip entry by H again or by Escape,
// the rail's Values entry (pressed while editing) by Escape. Compared on
// the painted window, the entry's pixels before the card opened.
TEST(PanelHost, AClosedCardsEntryGoesOutWhicheverKeyClosedIt) {
    struct Case {
        const char* name;
        bool values;     // the rail's Values entry, else the strip's Environment entry
        UINT close_key;
    } cases[] = {{"Environment, H", false, 'H'}, {"Environment, Escape", false, VK_ESCAPE}, {"Values, Escape", true, VK_ESCAPE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HiddenViewer v;
        show_two_boxes(v.s);  // two objects: the rail offers Edit
        refresh_edit_availability(v.s);  // as adopting the scene does
        SetWindowPos(v.w, nullptr, 0, 0, 1280, 800, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        DisplayPanel& p = v.s.display_panel;
        int32_t cw = 0, ch = 0;
        paint_frame(v, cw, ch);
        if (c.values) {
            // Editing on, as the rail's Edit entry turns it on.
            ASSERT_TRUE(p.pane_edit && p.pane_edit->visible && !p.pane_edit->rect.empty()) << "the rail offers no Edit";
            click(v.w, centre_of(p.pane_edit->rect));
            paint_frame(v, cw, ch);
        }
        const ui::Widget* entry = c.values ? p.values_entry : p.toolbar ? ui::find_widget(p.toolbar, 13) : nullptr;
        ASSERT_TRUE(entry && entry->visible && !entry->rect.empty()) << "the entry is not shown";
        const ui::Rect r = entry->rect;
        const auto entry_pixels = [&] {
            int32_t w = 0, h = 0;
            const std::vector<uint8_t> all = client_pixels(v.w, w, h);
            std::vector<uint8_t> out;
            for (int32_t y = std::max(r.y0, 0); y < std::min(r.y1, h); ++y)
                for (int32_t x = std::max(r.x0, 0); x < std::min(r.x1, w); ++x)
                    out.insert(out.end(), &all[(size_t(y) * w + x) * 4], &all[(size_t(y) * w + x) * 4] + 4);
            return out;
        };
        const std::vector<uint8_t> out_look = entry_pixels();
        ASSERT_FALSE(out_look.empty());
        if (c.values) {
            click(v.w, centre_of(r));
            send_move(v.w, 0, 640, 420);  // off the entry: no hover mark on it
        } else {
            SendMessageW(v.w, WM_KEYDOWN, 'H', 0);
        }
        ASSERT_EQ(p.open_card, entry->id);
        paint_frame(v, cw, ch);
        EXPECT_TRUE(entry_pixels() != out_look) << "the open card's entry is not lit";
        SendMessageW(v.w, WM_KEYDOWN, c.close_key, 0);
        EXPECT_EQ(p.open_card, 0);
        paint_frame(v, cw, ch);
        EXPECT_TRUE(entry_pixels() == out_look) << "the closed card's entry stays lit";
    }
}

// A tooltip of a card's control goes with a wheel turn that scrolls the
// card under the resting pointer, without waiting for the pointer to move.
TEST(PanelHost, AWheelTurnThatScrollsACardTakesItsTooltipAway) {
    // A profile of its own: the docks this test opens are kept with the
    // viewer's settings, and those another test kept would change where the
    // card stands.
    tw_test::Profile profile;
    HiddenViewer v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    SetWindowPos(v.w, nullptr, 0, 0, 1280, 720, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    DisplayPanel& p = v.s.display_panel;
    constexpr int32_t kModelCard = 16;
    p.set_keyed_tracks(true);
    p.set_enabled(scene_ids::kCard, true);
    ModelDescription d;
    d.present = true;
    p.set_model_description(d, false);
    p.toggle_popup(scene_ids::kCard);
    p.toggle_popup(511);
    ASSERT_TRUE(p.toggle_popup(kModelCard));
    int32_t cw = 0, ch = 0;
    paint_frame(v, cw, ch);
    const CardSheet* card = p.sheet(kModelCard);
    ASSERT_TRUE(card && card->shown);
    // A point of the card over a control with a tooltip.
    const ui::Rect r = card->root.root->rect;
    POINT spot{-1, -1};
    const ui::Widget* control = nullptr;
    for (int32_t y = r.y0 + 4; y < r.y1 - 4 && !control; y += 4)
        for (int32_t x = r.x0 + 4; x < r.x1 - 4 && !control; x += 4) {
            ui::Rect anchor{};
            const ui::Widget* w = ui::widget_at(card->root.root.get(), x, y);
            if (w && w->tooltip_at(x, y, anchor)) spot = {x, y}, control = w;
        }
    ASSERT_NE(control, nullptr) << "the model card has no control with a tooltip";
    const ui::Rect placed = control->rect;
    send_move(v.w, 0, spot.x, spot.y);
    ASSERT_TRUE(pump_until([&] { return p.bubble_shown; }, 10000)) << "the resting pointer got no bubble";
    const ui::Rect anchor = p.hover_anchor;
    POINT screen = spot;
    ClientToScreen(v.w, &screen);
    SendMessageW(v.w, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    ASSERT_NE(control->rect.y0, placed.y0) << "the turn did not scroll the card";
    // On a loaded machine the turn's repaint can outlast the bubble's rest,
    // and the control now under the resting pointer may then show its own
    // bubble: only the one beside the carried-away control must be gone.
    const ui::Rect now = p.hover_anchor;
    const bool old_bubble =
        p.bubble_shown && now.x0 == anchor.x0 && now.y0 == anchor.y0 && now.x1 == anchor.x1 && now.y1 == anchor.y1;
    EXPECT_FALSE(old_bubble) << "the bubble stayed over the scrolled card, anchored at " << anchor.x0 << ","
                             << anchor.y0 << " - " << anchor.x1 << "," << anchor.y1;
}
