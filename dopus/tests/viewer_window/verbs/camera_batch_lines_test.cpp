// The cameras in a live window on the Khronos Duck, as a client drives
// them: a batch whose later lines name the cameras its earlier lines add,
// and the cameras card's "Key camera", which keys the camera the card shows
// (the one chosen by name, else the one the pane is cut to).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "stores/profile.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;
namespace tp = tarnwick::platform;

// The line "list cameras" gives camera `name`, or "".
std::string camera_line(ViewerState& s, HWND w, const std::string& name) {
    const std::string text = read_text(s, w, "list cameras");
    const size_t at = text.find("\"" + name + "\" eye ");
    if (at == std::string::npos) return {};
    const size_t start = text.rfind('\n', at);
    const size_t end = text.find('\n', at);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

bool live(const std::string& line) { return line.size() > 5 && line.compare(line.size() - 5, 5, " live") == 0; }

struct DuckWindow {
    tw_test::Profile profile;
    HWND w = nullptr;
    ViewerState* s = nullptr;
    explicit DuckWindow(const fs::path& model) {
        w = window_showing(model);
        if (!w) return;
        s = viewer_state_of(w);
        open_control_session(s->control, nullptr, {});
        commit_history_step(*s);
    }
    ~DuckWindow() {
        if (w) DestroyWindow(w);
    }
};

TEST(CameraBatchLines, ALineNamesACameraAnEarlierLineOfItsBatchAdded) {
    const fs::path model = duck();
    if (model.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    DuckWindow d(model);
    ASSERT_NE(d.s, nullptr);
    ViewerState& s = *d.s;
    // Wide, added last, is the one cut to; the look line of the same batch
    // turns the pane to Hero, and the aim line turns Hero.
    const Edited batch = apply_batch(s, d.w,
                                     "camera add Hero eye 3 2 3 aim 0 1 0\n"
                                     "camera add Wide eye -4 3 4 aim 0 1 0\n"
                                     "camera look Hero\n"
                                     "camera aim Hero at 1 1 1\n");
    ASSERT_EQ(batch.status, uint32_t(tp::ControlStatus::Ok)) << batch.text;
    const std::string hero = camera_line(s, d.w, "Hero"), wide = camera_line(s, d.w, "Wide");
    EXPECT_TRUE(live(hero)) << read_text(s, d.w, "list cameras");
    EXPECT_FALSE(live(wide)) << wide;
    EXPECT_NE(hero.find(" aim 1 1 1 "), std::string::npos) << hero;

    // What a batch may not do still is refused, naming the line: a second
    // camera of a name the batch gives already, a name nothing adds.
    const struct {
        const char* lines;
        const char* refusal;
    } refused[] = {
        {"camera add Low eye 1 1 1 aim 0 0 0\ncamera add Low eye 2 2 2 aim 0 0 0", "a camera is called Low already"},
        {"camera add Low eye 1 1 1 aim 0 0 0\ncamera look Nobody", "no camera is called Nobody"},
        {"camera add Hero eye 1 1 1 aim 0 0 0", "a camera is called Hero already"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.lines);
        const Edited e = apply_batch(s, d.w, c.lines);
        EXPECT_EQ(e.status, uint32_t(tp::ControlStatus::Refused)) << e.text;
        EXPECT_NE(e.text.find(c.refusal), std::string::npos) << e.text;
        EXPECT_EQ(camera_line(s, d.w, "Low"), "") << "a refused batch added its camera";
    }
}

TEST(CameraBatchLines, KeyCameraKeysTheCameraTheCardShows) {
    const fs::path model = duck();
    if (model.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    DuckWindow d(model);
    ASSERT_NE(d.s, nullptr);
    ViewerState& s = *d.s;
    const auto ok = [&](const std::string& lines) {
        const Edited e = apply_batch(s, d.w, lines);
        EXPECT_EQ(e.status, uint32_t(tp::ControlStatus::Ok)) << lines << ": " << e.text;
    };
    // A fresh file: Add camera makes Camera 1 of the view and cuts to it;
    // keyed at once, it keeps that view.
    ok("press cameras.\"Add camera\"");
    const std::string made = camera_line(s, d.w, "Camera 1");
    ASSERT_TRUE(live(made)) << read_text(s, d.w, "list cameras");
    const auto eye = [](const std::string& line) { return line.substr(0, line.find(" aim ")); };
    ok("press cameras.\"Key camera\"");
    EXPECT_EQ(eye(camera_line(s, d.w, "Camera 1")), eye(made));
    // The view turned away from it: Key camera gives it the turned view.
    ok("press cameras.\"Look through\"");
    ok("cam.azimuth = 2.5");
    ok("press cameras.\"Key camera\"");
    const std::string keyed = camera_line(s, d.w, "Camera 1");
    EXPECT_NE(eye(keyed), eye(made)) << "Key camera left the camera Add camera made";
    EXPECT_TRUE(live(keyed)) << keyed;

    // Camera 2 added is cut to; Camera 1 chosen by name is the one shown,
    // and the one Key camera keys.
    ok("press cameras.\"Add camera\"");
    ok("camera look \"Camera 1\"");
    const std::string first = camera_line(s, d.w, "Camera 1"), second = camera_line(s, d.w, "Camera 2");
    ASSERT_TRUE(live(first)) << read_text(s, d.w, "list cameras");
    ok("press cameras.\"Look through\"");
    ok("cam.azimuth = 0.5");
    ok("press cameras.\"Key camera\"");
    EXPECT_EQ(eye(camera_line(s, d.w, "Camera 2")), eye(second)) << "the camera cut to was keyed, not the one shown";
    EXPECT_NE(eye(camera_line(s, d.w, "Camera 1")), eye(first)) << "the camera shown did not take the view";
}

}  // namespace
