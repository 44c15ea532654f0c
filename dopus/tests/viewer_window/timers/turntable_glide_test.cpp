// The turntable over an opened model goes on turning after a view glide
// that ends back in the orbit: the glide holds it still while it runs, and
// its end hands the frames back.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "test_support.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

void pump_for(int32_t ms) {
    const DWORD end = GetTickCount() + DWORD(ms);
    pump_until([end] { return int32_t(GetTickCount() - end) >= 0; }, ms + 1000);
}

// The pane's picture, as the window paints it, changes within ten seconds
// (frames come slowly on a busy machine): the view turns. (A still view's
// last frame lands within the second the caller waits before.)
bool view_turns(HWND w) {
    int32_t width = 0, height = 0;
    const std::vector<uint8_t> first = client_pixels(w, width, height);
    return !first.empty() &&
           pump_until([&] { return client_pixels(w, width, height) != first; }, 10000);
}

}  // namespace

TEST(TurntableGlide, TheTurnGoesOnAfterTheViewIsResetOrFramed) {
    const std::filesystem::path model = duck();
    if (model.empty()) GTEST_SKIP() << "the glTF samples are not at hand (run tools/fetch-model-samples.sh)";
    tw_test::Profile profile;
    HWND w = window_showing(model, 60000, 640, 480);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    open_control_session(s.control, nullptr, {});
    const Edited on = apply_batch(s, w, "spin.rate = 90");
    ASSERT_EQ(on.status, 0u) << on.text;

    const struct {
        const char* what;
        UINT message;
        WPARAM wparam;
    } cases[] = {
        {"key 0 resets the view", WM_KEYDOWN, '0'},
        {"a double click on empty space frames the model", WM_LBUTTONDOWN, MK_LBUTTON},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(view_turns(w)) << "the turntable does not turn";
        if (c.message == WM_KEYDOWN) {
            SendMessageW(w, WM_KEYDOWN, c.wparam, 0);
        } else {
            // Zoomed out first, so that framing the model moves the view.
            SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-3 * WHEEL_DELTA)), MAKELPARAM(200, 200));
            for (int i = 0; i < 2; ++i) {
                SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
                SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
            }
        }
        ASSERT_TRUE(s.glide.active) << "no glide started";
        ASSERT_TRUE(pump_until([&] { return !s.glide.active; }, 5000)) << "the glide does not end";
        pump_for(1000);
        EXPECT_TRUE(view_turns(w)) << "the turntable stopped with the glide";
    }
    DestroyWindow(w);
}

// "spin.rate = 30" turns the pane; its undo gives the rate back and stops
// the turn, and the redo turns the pane again.
TEST(TurntableGlide, AnUndoneSpinRateStopsTheTurnAndItsRedoTurnsAgain) {
    const std::filesystem::path model = duck();
    if (model.empty()) GTEST_SKIP() << "the glTF samples are not at hand (run tools/fetch-model-samples.sh)";
    tw_test::Profile profile;
    HWND w = window_showing(model, 60000, 640, 480);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    open_control_session(s.control, nullptr, {});
    const auto rate = [&] {
        const std::string text = read_text(s, w, "get spin.rate");
        const size_t at = text.find("spin.rate = ");
        return at == std::string::npos ? text : text.substr(at + 12, text.find('\n', at) - at - 12);
    };
    // The pane's picture comes to rest within twenty seconds: it stays as
    // it is for a second and a half (a busy machine lands the last frames of
    // a still view late; a turning view never rests).
    const auto view_still = [&] {
        const DWORD end = GetTickCount() + 20000;
        int32_t width = 0, height = 0;
        while (int32_t(GetTickCount() - end) < 0) {
            const std::vector<uint8_t> first = client_pixels(w, width, height);
            pump_for(1500);
            if (!first.empty() && client_pixels(w, width, height) == first) return true;
        }
        return false;
    };
    ASSERT_EQ(rate(), "0");
    ASSERT_TRUE(view_still()) << "the pane turns before any spin.rate";

    const Edited on = apply_batch(s, w, "spin.rate = 30");
    ASSERT_EQ(on.status, 0u) << on.text;
    EXPECT_EQ(rate(), "30");
    EXPECT_TRUE(view_turns(w)) << "spin.rate = 30 does not turn the pane";

    const Edited undone = apply_batch(s, w, "undo");
    ASSERT_EQ(undone.status, 0u) << undone.text;
    EXPECT_EQ(rate(), "0");
    EXPECT_TRUE(view_still()) << "the pane goes on turning after the undo";

    const Edited redone = apply_batch(s, w, "redo");
    ASSERT_EQ(redone.status, 0u) << redone.text;
    EXPECT_EQ(rate(), "30");
    EXPECT_TRUE(view_turns(w)) << "the redo does not turn the pane again";
    DestroyWindow(w);
}

// `get cam.azimuth` reads the orbit the pane shows: it moves while the
// turntable turns, and once stopped, setting the angle it reads leaves the
// pane's look as it was.
TEST(TurntableGlide, TheAzimuthReadIsTheTurnedOrbit) {
    const std::filesystem::path model = duck();
    if (model.empty()) GTEST_SKIP() << "the glTF samples are not at hand (run tools/fetch-model-samples.sh)";
    tw_test::Profile profile;
    HWND w = window_showing(model, 60000, 640, 480);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    open_control_session(s.control, nullptr, {});
    const auto azimuth = [&] {
        const std::string text = read_text(s, w, "get cam.azimuth");
        const size_t at = text.find("cam.azimuth = ");
        return at == std::string::npos ? text : text.substr(at + 14, text.find('\n', at) - at - 14);
    };
    ASSERT_EQ(apply_batch(s, w, "spin.rate = 90").status, 0u);
    ASSERT_TRUE(view_turns(w)) << "the turntable does not turn";
    const std::string turning = azimuth();
    pump_for(500);
    EXPECT_NE(azimuth(), turning) << "the read stands still while the pane turns";

    ASSERT_EQ(apply_batch(s, w, "spin.rate = 0").status, 0u);
    pump_for(1000);
    const std::string stopped = azimuth();
    const Image before = look_picture(s, w);
    ASSERT_FALSE(before.pixels.empty());
    const Edited back = apply_batch(s, w, "cam.azimuth = " + stopped);
    ASSERT_EQ(back.status, 0u) << back.text;
    pump_for(1000);
    EXPECT_EQ(azimuth(), stopped);
    EXPECT_LT(look_difference(look_picture(s, w), before), 0.002) << "the angle read is not the one shown: " << stopped;
    DestroyWindow(w);
}
