// The scene revision as control clients see it, on a model opened from a
// file: each edit, undo and redo raises it by exactly one, also when the
// step composes the scene anew; changes without a step (a composition
// adopted after an undo, keyed nodes placed at a new time) add nothing,
// and the pane's frame is still not taken for a look of the changed scene.
// A script running when another file opens ends, the new file's history
// empty.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/image.h"
#include "tarnwick/platform/control_channel.h"
#include "test_support.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"
#include "viewer_window/verbs/control_test_support.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;

constexpr uint32_t kLookW = 64, kLookH = 48;

bool pump_until_answered(tp::ControlCall& call) {
    const ULONGLONG until = GetTickCount64() + 60000;
    while (call.state() != tp::ControlCall::Answered && GetTickCount64() < until) {
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(5);
    }
    return call.state() == tp::ControlCall::Answered;
}

struct Answered {
    uint32_t status = 0;
    uint64_t revision = 0;
    std::string text;
};

// One apply call as a client sends it, answered (an edit that composes is
// answered once its composition is adopted), the job it started ended and
// the composition settled.
Answered apply(ViewerState& s, HWND w, const std::string& line) {
    tp::ControlRequest r;
    r.kind = tp::ControlRequestKind::Apply;
    r.text = line;
    r.connection = 1;
    const auto call = std::make_shared<tp::ControlCall>(r);
    perform_control_call(s, w, call);
    Answered a;
    if (!pump_until_answered(*call)) return a;
    const tp::ControlAnswer answer = call->take_answer();
    const auto job_ended = [&] {
        for (const ControlJob& job : s.control->jobs)
            if (job.id == answer.job_id) return job.state != 0;
        return true;
    };
    EXPECT_TRUE(pump_until([&] { return job_ended() && !composition_in_flight(s); }, 30000));
    a.status = answer.status;
    a.revision = answer.token;
    a.text.assign(answer.body.begin(), answer.body.end());
    return a;
}

// The revision the status verb reports.
uint64_t status_revision(ViewerState& s, HWND w) {
    const std::string status = control_status(s, w);
    EXPECT_EQ(status.rfind("revision ", 0), 0u) << status;
    return std::stoull(status.substr(9, status.find('\n') - 9));
}

// The pane shows a settled frame of the scene as it is now, all magenta.
const std::vector<uint8_t>* show_current_frame(ViewerState& s) {
    std::vector<uint8_t> pixels(size_t(kLookW) * kLookH * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = pixels[i + 2] = pixels[i + 3] = 255;
    s.shown_frame = std::make_shared<const std::vector<uint8_t>>(std::move(pixels));
    s.frame_width = int32_t(kLookW), s.frame_height = int32_t(kLookH);
    PaneFrameState& p = s.pane_frame;
    p.shown_key = 1;
    p.refine_pending = false;
    p.frame_camera_valid = true;
    p.frame_camera = view_camera_for(s, kLookW, kLookH);
    p.shown_revision = s.scene_revision;
    p.shown_content = s.scene_content_serial;
    p.shown_playhead = s.anim_time;
    return s.shown_frame.get();
}

// A look through the pane's camera at the shown frame's size: true when it
// came back as the pane's own frame (every pixel magenta).
bool look_is_shown_frame(ViewerState& s, HWND w) {
    tp::ControlRequest r;
    r.kind = tp::ControlRequestKind::Look;
    r.connection = 1;
    r.camera = -1;
    r.width = kLookW, r.height = kLookH;
    r.format = 1;
    const auto call = std::make_shared<tp::ControlCall>(r);
    perform_control_call(s, w, call);
    EXPECT_TRUE(pump_until_answered(*call));
    const tp::ControlAnswer answer = call->take_answer();
    EXPECT_EQ(answer.status, 0u) << std::string(answer.body.begin(), answer.body.end());
    const Result<Image> image = make_stb_decoder()->decode(ByteView(answer.body.data(), answer.body.size()));
    if (!image.ok() || image.value().width != kLookW || image.value().height != kLookH) {
        ADD_FAILURE() << "the look is no picture of the asked size";
        return false;
    }
    const std::vector<float>& px = image.value().pixels;
    for (size_t i = 0; i < px.size(); i += 4)
        if (px[i] < 0.99f || px[i + 1] > 0.01f || px[i + 2] < 0.99f) return false;
    return true;
}

// A look through the pane's camera, rendered at the shown frame's size;
// an empty image when it is no picture of that size.
Image rendered_look(ViewerState& s, HWND w) {
    tp::ControlRequest r;
    r.kind = tp::ControlRequestKind::Look;
    r.connection = 1;
    r.camera = -1;
    r.width = kLookW, r.height = kLookH;
    r.format = 1;
    const auto call = std::make_shared<tp::ControlCall>(r);
    perform_control_call(s, w, call);
    EXPECT_TRUE(pump_until_answered(*call));
    const tp::ControlAnswer answer = call->take_answer();
    EXPECT_EQ(answer.status, 0u) << std::string(answer.body.begin(), answer.body.end());
    Result<Image> image = make_stb_decoder()->decode(ByteView(answer.body.data(), answer.body.size()));
    if (!image.ok() || image.value().width != kLookW || image.value().height != kLookH) return Image{};
    return std::move(image).value();
}

struct OpenedTetra {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    std::filesystem::path model;
    HWND w = nullptr;
    ViewerState* s = nullptr;
    OpenedTetra() {
        model = dir / "tetra.obj";
        std::filesystem::copy_file(tw_test::testdata("meshes/asym_tetra.obj"), model);
        // Hidden: the pane paints no frames of its own over the tests' one.
        w = make_viewer_window(0, 400, 300, false);
        if (!w || !pump_until([&] { return window_ready(*viewer_state_of(w)); })) return;
        s = viewer_state_of(w);
        const std::wstring path = model.wstring();
        if (!open_file(*s, w, path.c_str(), OpenOptions{})) return;
        pump_until([&] { return !s->pending_open && s->content_kind == ContentKind::model; }, 30000);
        open_control_session(s->control, nullptr, {});
    }
    ~OpenedTetra() {
        if (w) DestroyWindow(w);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    std::string model_utf8() const { return model.generic_string(); }
};

}  // namespace

TEST(SceneRevision, EachEditUndoAndRedoRaisesItByOne) {
    OpenedTetra t;
    ASSERT_NE(t.s, nullptr);
    ASSERT_EQ(t.s->content_kind, ContentKind::model);
    ViewerState& s = *t.s;
    // Each line and the step whose look it shows after it: an edit a look
    // of its own, an undo the look before the step it undoes, a redo the
    // look after the step it redoes. The first line moves the model shown
    // alone, before any object was added.
    const struct Line {
        std::string text;
        int shows;  // index into the looks taken so far (0: the opened file)
    } lines[] = {
        {"obj.#1.t = 0 1 0", 1},
        {"add model \"" + t.model_utf8() + "\" as Twin at 2 0 0", 2},  // composes
        {"obj.#2.t = 3 0 0", 3},
        // Keys offset the node from where it stands: at the playhead, 0 s,
        // the key of 0 leaves it there.
        {"key #1 ty 0 0; 1 2", 3},
        {"obj.#2.hidden = 1", 4},  // composes
        {"undo", 3}, {"undo", 3}, {"undo", 2}, {"undo", 1},
        {"undo", 0},  // the add's undo adopts a composition
        {"redo", 1}, {"redo", 2}, {"redo", 3}, {"redo", 3}, {"redo", 4},
    };
    uint64_t revision = status_revision(s, t.w);
    std::vector<Image> looks = {rendered_look(s, t.w)};
    ASSERT_FALSE(looks[0].pixels.empty());
    for (const Line& line : lines) {
        SCOPED_TRACE(line.text);
        const Answered a = apply(s, t.w, line.text);
        ASSERT_EQ(a.status, uint32_t(tp::ControlStatus::Ok)) << a.text;
        const uint64_t now = status_revision(s, t.w);
        EXPECT_EQ(now, revision + 1);
        if (line.text.rfind("add ", 0) != 0) {
            EXPECT_EQ(a.revision, now) << "the answer carries the step's revision";
        }
        revision = now;
        const Image look = rendered_look(s, t.w);
        ASSERT_FALSE(look.pixels.empty());
        if (size_t(line.shows) == looks.size()) {
            EXPECT_GT(look_difference(look, looks.back()), 0.002) << "the edit left the look as it was";
            looks.push_back(look);
        } else {
            ASSERT_LT(size_t(line.shows), looks.size());
            EXPECT_LT(look_difference(look, looks[size_t(line.shows)]), 0.0005) << "unlike look " << line.shows;
        }
    }
    EXPECT_TRUE(s.redo_steps.empty());
    EXPECT_EQ(s.undo_steps.size(), 5u);
}

TEST(SceneRevision, ChangesWithoutAStepAreSeenByThePanesFrame) {
    OpenedTetra t;
    ASSERT_NE(t.s, nullptr);
    ViewerState& s = *t.s;
    ASSERT_EQ(apply(s, t.w, "add model \"" + t.model_utf8() + "\" as Twin at 2 0 0").status, 0u);
    ASSERT_EQ(s.objects.size(), 2u);
    // A light, which leaves the view's framing as it is.
    ASSERT_EQ(apply(s, t.w, "add light point as Lamp at 0 5 0").status, 0u);
    ASSERT_EQ(s.objects.size(), 3u);

    // The frame of the scene as it is is the look.
    show_current_frame(s);
    EXPECT_TRUE(look_is_shown_frame(s, t.w));

    // The undo composes the scene anew: the frame drawn while the
    // composition ran shows the scene before the adoption, though the
    // revision is already the undo's.
    tp::ControlRequest r;
    r.kind = tp::ControlRequestKind::Apply;
    r.text = "undo";
    r.connection = 1;
    const auto call = std::make_shared<tp::ControlCall>(r);
    perform_control_call(s, t.w, call);
    ASSERT_TRUE(composition_in_flight(s));
    const std::vector<uint8_t>* stamped = show_current_frame(s);
    const uint64_t undone = s.scene_revision;
    ASSERT_TRUE(pump_until_answered(*call));
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 30000));
    ASSERT_EQ(s.objects.size(), 2u);
    ASSERT_EQ(s.shown_frame.get(), stamped) << "the pane still shows the frame drawn before the adoption";
    EXPECT_EQ(status_revision(s, t.w), undone);
    EXPECT_FALSE(look_is_shown_frame(s, t.w));

    // Keyed nodes placed at a new time: no step, but the frame is old.
    ASSERT_EQ(apply(s, t.w, "key #2 ty 0 0; 1 2").status, 0u);
    show_current_frame(s);
    EXPECT_TRUE(look_is_shown_frame(s, t.w));
    const uint64_t revision = status_revision(s, t.w), content = s.scene_content_serial;
    const std::vector<uint8_t>* before = s.shown_frame.get();
    ASSERT_EQ(apply(s, t.w, "time 0.5").status, 0u);
    ASSERT_EQ(s.shown_frame.get(), before);
    EXPECT_EQ(status_revision(s, t.w), revision);
    EXPECT_GT(s.scene_content_serial, content);
    EXPECT_FALSE(look_is_shown_frame(s, t.w));
}

// Another file opened while a script runs ends the script as replaced:
// its job fails saying so, and the scene it began from is not put back
// over the new file, whose history starts empty.
TEST(SceneRevision, AScriptRunningWhenAnotherFileOpensEndsAsReplaced) {
    OpenedTetra t;
    ASSERT_NE(t.s, nullptr);
    ViewerState& s = *t.s;
    ASSERT_EQ(apply(s, t.w, "obj.#1.t = 0 1 0").status, 0u);
    std::string script = "twd 1.0\n";
    for (int i = 0; i < 4000; ++i) script += "turn #1 0 1 0\n";
    const std::filesystem::path file = t.dir / "long.twds";
    tw_test::write_all(file, std::vector<uint8_t>(script.begin(), script.end()));
    const std::filesystem::path other = t.dir / "other.obj";
    std::filesystem::copy_file(tw_test::testdata("meshes/asym_tetra.obj"), other);

    const Edited started = apply_batch(s, t.w, "script run \"" + file.generic_string() + "\"");
    ASSERT_EQ(started.status, 0u) << started.text;
    ASSERT_EQ(started.text.rfind("job ", 0), 0u) << started.text;
    const uint64_t job = std::stoull(started.text.substr(4));
    // One message at a time: the run goes on in slices, each posting the
    // next, and the file is opened once its first lines are applied.
    const auto pump_singly = [&](const auto& done) {
        const ULONGLONG until = GetTickCount64() + 30000;
        MSG m{};
        while (!done() && GetTickCount64() < until)
            if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            else Sleep(1);
        return done();
    };
    ASSERT_TRUE(pump_singly([&] { return s.control->script && s.control->script->applied > 0; }))
        << find_control_job(*s.control, job)->message;
    ASSERT_TRUE(open_file(s, t.w, other.wstring().c_str(), OpenOptions{}));
    const auto shows_other = [&] { return s.file_path.find(L"other.obj") != std::wstring::npos; };
    ASSERT_TRUE(pump_singly([&] { return !s.pending_open && shows_other(); }));
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 30000));
    const ControlJob* ended = find_control_job(*s.control, job);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->state, 2);
    EXPECT_EQ(ended->message, "the scene was replaced while the script ran");
    EXPECT_EQ(s.control->script, nullptr);
    EXPECT_EQ(s.script_running, 0);
    EXPECT_TRUE(shows_other()) << "the scene the script began from was put back";
    EXPECT_TRUE(s.undo_steps.empty());
}
