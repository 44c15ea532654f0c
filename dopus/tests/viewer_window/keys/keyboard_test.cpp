// The keyboard: which panel key a virtual key is, which keys become
// characters, the 50 ms window for keys and characters the host's hook
// already delivered, Escape's order (full screen before the find mode), the
// image pane's channel keys, 0 fitting a zoomed picture to the pane again,
// and Alt held back during a joint drag.
#include <windows.h>

#include <gtest/gtest.h>

#include "stores/profile.h"
#include "tarnwick/panels/ids/rig_ids.h"
#include "test_support.h"
#include "viewer_window/fullscreen/full_screen.h"
#include "viewer_window/keys/keyboard.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/state/key_rules.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick::dopus;

TEST(KeyRules, PanelKindsAndCharacters) {
    struct Case {
        const char* what;
        uint32_t vk;
        bool ctrl, shift;
        int32_t kind;
        bool character;
    } cases[] = {
        {"Backspace", VK_BACK, false, false, 0, true},
        {"Delete", VK_DELETE, false, false, 1, true},
        {"Enter", VK_RETURN, false, false, 2, true},
        {"Escape", VK_ESCAPE, false, false, 3, true},
        {"Left", VK_LEFT, false, false, 4, true},
        {"Ctrl+Left keeps its plain kind", VK_LEFT, true, false, 4, false},
        {"Up", VK_UP, false, false, 6, false},
        {"End", VK_END, false, false, 9, true},
        {"Ctrl+A", 'A', true, false, 10, false},
        {"A alone has no kind", 'A', false, false, -1, true},
        {"Ctrl+V", 'V', true, false, 13, false},
        {"Ctrl+Z", 'Z', true, false, 14, false},
        {"Ctrl+Shift+Z redoes", 'Z', true, true, 15, false},
        {"Ctrl+Y", 'Y', true, false, 15, false},
        {"Ctrl+Shift+Y", 'Y', true, true, 15, false},
        {"Ctrl+Q", 'Q', true, false, -1, false},
        {"F5", VK_F5, false, false, -1, false},
        {"F24", VK_F24, false, false, -1, false},
        {"Page Down", VK_NEXT, false, false, -1, false},
        {"Insert", VK_INSERT, false, false, -1, false},
        {"Applications", VK_APPS, false, false, -1, false},
        {"Space", VK_SPACE, false, false, -1, true},
        {"Shift+7", '7', false, true, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(panel_key_kind(c.vk, c.ctrl, c.shift), c.kind);
        EXPECT_EQ(is_text_key(c.vk, c.ctrl), c.character);
    }
}

TEST(KeyRules, TheFiftyMillisecondWindowCrossesTheTickWrap) {
    struct Case {
        uint32_t now, then;
        bool within;
    } cases[] = {
        {1000, 1000, true}, {1049, 1000, true}, {1050, 1000, false}, {999, 1000, false},
        {20, 0xFFFFFFF0u, true}, {40, 0xFFFFFFF0u, false},
    };
    for (const Case& c : cases) EXPECT_EQ(within_key_window(c.now, c.then), c.within) << c.now << " " << c.then;
}

TEST(Keyboard, AHandledKeyIsSwallowedOnceWithinTheWindow) {
    HWND w = tarnwick::dopus::testing::make_viewer_window(0, 200, 150);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    auto arm = [&](DWORD tick) {
        s.handled_key_wparam = 'R';
        s.handled_key_lparam = 0x130001;
        s.handled_key_tick = tick;
        s.handled_key_pending = true;
    };
    arm(5000);
    EXPECT_FALSE(swallow_handled_key(s, s.handled_key_pending, 'G', 0x130001, 5010)) << "another key";
    EXPECT_FALSE(swallow_handled_key(s, s.handled_key_pending, 'R', 0x130002, 5010)) << "another repeat word";
    EXPECT_TRUE(swallow_handled_key(s, s.handled_key_pending, 'R', 0x130001, 5049));
    EXPECT_FALSE(swallow_handled_key(s, s.handled_key_pending, 'R', 0x130001, 5049)) << "swallowed twice";
    arm(5000);
    EXPECT_FALSE(swallow_handled_key(s, s.handled_key_pending, 'R', 0x130001, 5050)) << "50 ms later the key is a new one";

    // Two characters the hook delivered: the next two WM_CHARs are dropped,
    // the third is not (no panel control takes it, so it goes on).
    s.handled_chars = 2;
    s.handled_chars_tick = GetTickCount();
    EXPECT_EQ(SendMessageW(w, WM_CHAR, 'x', 0), 0);
    EXPECT_EQ(SendMessageW(w, WM_CHAR, 'y', 0), 0);
    EXPECT_EQ(s.handled_chars, 0);
    EXPECT_TRUE(s.direct_char_logged == false);
    SendMessageW(w, WM_CHAR, 'z', 0);
    EXPECT_TRUE(s.direct_char_logged);
    DestroyWindow(w);
}

TEST(Keyboard, ImagePaneChannelKeysAndEscapesOrder) {
    HWND host = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    HWND w = tarnwick::dopus::testing::make_viewer_window(0, 200, 150);
    ASSERT_TRUE(host && w);
    SetParent(w, host);
    ViewerState& s = *viewer_state_of(w);
    // An empty pane takes no pane keys.
    EXPECT_FALSE(pane_key(s, w, 'R'));
    s.content_kind = ContentKind::picture;
    struct Step {
        UINT vk;
        int32_t channel;
    } steps[] = {{'R', 1}, {'R', 0}, {'G', 2}, {'B', 3}, {'L', 5}, {'A', 4}, {'A', 0}};
    for (const Step& step : steps) {
        EXPECT_EQ(SendMessageW(w, WM_KEYDOWN, step.vk, 0), 0);
        EXPECT_EQ(s.image_fit.channel, step.channel) << char(step.vk);
    }
    const int32_t mode = s.image_fit.mode;
    for (int i = 1; i <= 4; ++i) {
        SendMessageW(w, WM_KEYDOWN, 'T', 0);
        EXPECT_EQ(s.image_fit.mode, (mode + i) % 4);
    }
    // Escape ends full screen first, the find mode only with the next one.
    s.display_panel.find_active = true;
    s.display_panel.find_text = u"chair";
    toggle_full_screen(full_screen_place(s), s.display_panel, w);
    ASSERT_TRUE(s.full_screen_window);
    SendMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(s.full_screen_window);
    EXPECT_TRUE(s.display_panel.find_active);
    SendMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(s.display_panel.find_active);
    EXPECT_TRUE(s.display_panel.find_text.empty());
    // With nothing left to end, Escape goes on to the system.
    EXPECT_FALSE(pane_key(s, w, VK_ESCAPE));
    DestroyWindow(w);
    DestroyWindow(host);
}

// A real picture zoomed in with the wheel: the 0 key brings back the view
// it opened with, fitted to the pane, as the Fit button does.
TEST(Keyboard, ZeroFitsAZoomedPictureToThePaneAgain) {
    tw_test::Profile profile;
    HWND w = tarnwick::dopus::testing::ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    const std::wstring path = tw_test::testdata("viewer/quadrants.png").wstring();
    ASSERT_TRUE(open_file(s, w, path.c_str(), OpenOptions{}));
    ASSERT_TRUE(tarnwick::dopus::testing::pump_until([&] { return !s.pending_open; }, 30000));
    ASSERT_TRUE(s.opening.last_open_ok);
    ASSERT_EQ(s.content_kind, ContentKind::picture);
    const ImageFit fitted = s.image_fit;
    ASSERT_GT(fitted.scale, 0);

    RECT client;
    GetClientRect(w, &client);
    POINT at{client.right / 3, client.bottom / 3};
    ClientToScreen(w, &at);
    for (int turn = 0; turn < 3; ++turn)
        SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(at.x, at.y));
    ASSERT_GT(s.image_fit.scale, fitted.scale * 1.2f) << "the wheel did not zoom in";

    EXPECT_EQ(SendMessageW(w, WM_KEYDOWN, '0', 0), 0);
    EXPECT_FLOAT_EQ(s.image_fit.scale, fitted.scale);
    EXPECT_FLOAT_EQ(s.image_fit.offset_x, fitted.offset_x);
    EXPECT_FLOAT_EQ(s.image_fit.offset_y, fitted.offset_y);
    DestroyWindow(w);
}

// While a skeleton is fitted, Escape opens the fitting card (its "Done" and
// "Discard changes") and keeps it open; once the fit ended, Escape closes
// the card as any popup.
TEST(Keyboard, EscapeWhileFittingASkeletonAsksHowTheFitEnds) {
    HWND w = tarnwick::dopus::testing::make_viewer_window(0, 400, 300);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    s.content_kind = ContentKind::model;
    s.rig.manual_placement = true;
    s.display_panel.set_adjusting_joints(true);
    ASSERT_EQ(s.display_panel.open_card, 0);
    for (int press = 0; press < 2; ++press) {
        SendMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_EQ(s.display_panel.open_card, rig_ids::kFittingCard) << "press " << press;
        EXPECT_TRUE(s.rig.manual_placement) << "Escape does not end the fit";
    }
    s.rig.manual_placement = false;
    SendMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(s.display_panel.open_card, 0);
    DestroyWindow(w);
}

TEST(Keyboard, AltIsHeldBackOnlyDuringAJointOrPanelDrag) {
    HWND w = tarnwick::dopus::testing::make_viewer_window(0, 200, 150);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    struct Case {
        int32_t pane_drag;
        bool panel_drag;
        UINT message;
        WPARAM key;
        bool held_back;
    } cases[] = {
        {10, false, WM_SYSKEYDOWN, VK_MENU, true}, {10, false, WM_SYSKEYUP, VK_MENU, true},
        {0, true, WM_SYSKEYDOWN, VK_MENU, true},   {1, false, WM_SYSKEYDOWN, VK_MENU, false},
        {10, false, WM_SYSKEYDOWN, VK_F4, false},  {0, false, WM_SYSKEYDOWN, VK_MENU, false},
    };
    for (const Case& c : cases) {
        s.pane_drag = c.pane_drag;
        s.panel_drag = c.panel_drag;
        EXPECT_EQ(on_key_message(s, w, c.message, c.key, 0), c.held_back) << c.pane_drag << " " << c.key;
    }
    s.pane_drag = 0;
    s.panel_drag = false;
    DestroyWindow(w);
}

}  // namespace
