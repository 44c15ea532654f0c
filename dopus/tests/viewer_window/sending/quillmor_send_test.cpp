// Sending to the external app against the send component's stand-in: what
// each send hands it (a scene of objects from one file, all choices unset,
// a still, a script), one send at a time, and the status texts that come
// back; the shot run's start and its result posted back or freed.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "viewer_records/writers/latest_writer.h"
#include "viewer_window/gate/export_gate.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/sending/quillmor_send.h"
#include "viewer_window/sending/shot_run_link.h"
#include "viewer_window/control/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

HWND ready_window() { return dopus::testing::ready_viewer_window(); }

SceneObjectSource object_from(const wchar_t* path) {
    SceneObjectSource o;
    if (path) o.path = path;
    else o.is_group = true;
    return o;
}

TEST(QuillmorSend, FrameFitsIn64Bits) {
    const struct {
        uint64_t bytes;
        uint32_t w, h;
        bool fits;
    } cases[] = {{16, 2, 2, true}, {15, 2, 2, false}, {17, 2, 2, true}, {0, 0, 0, false},
                 // 65536 x 65536 x 4 wraps to 0 in 32 bits.
                 {0, 65536, 65536, false}, {16, 65536, 65536, false}, {1ull << 34, 65536, 65536, true}};
    for (const auto& c : cases) EXPECT_EQ(frame_fits(c.bytes, c.w, c.h), c.fits) << c.bytes << " " << c.w << "x" << c.h;
    const std::vector<SceneObjectSource> objects{object_from(L"C:\\m\\chair.glb"), object_from(nullptr),
                                                 object_from(L"C:\\m\\chair.glb"), object_from(L"C:\\m\\lamp.obj")};
    EXPECT_EQ(scene_send_models(L"C:\\m\\chair.glb", objects),
              (std::vector<std::wstring>{L"C:\\m\\chair.glb", L"C:\\m\\lamp.obj"}));
    EXPECT_EQ(scene_send_models(L"C:\\m\\chair.glb", {}), std::vector<std::wstring>{L"C:\\m\\chair.glb"});
}

TEST(QuillmorSend, WhatEachSendHandsTheComponent) {
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.content_kind = 2;
    s.file_path = L"C:\\Models\\Chair.glb";
    auto frame = std::make_shared<std::vector<uint8_t>>(2 * 2 * 4, uint8_t(200));
    const auto send_once = [&](SendChoices choices) {
        s.send.choices = choices;
        start_quillmor_send(s, w);
        start_quillmor_send(s, w);  // ignored: one is on its way
        EXPECT_TRUE(pump_until([&] { return !s.send.sending; }, 10000));
    };

    // Before any session named the app nothing is sent.
    set_quillmor_stand_in({L"", true});
    request_quillmor_session(s, w);
    ASSERT_TRUE(pump_until([&] { return s.send.session_asked && s.send.app_running; }, 10000));
    start_quillmor_send(s, w);
    EXPECT_FALSE(s.send.sending);

    set_quillmor_stand_in({L"C:\\Apps\\Quillmor\\quillmor.exe", true});
    request_quillmor_session(s, w);
    ASSERT_TRUE(pump_until([&] { return !s.send.app_path.empty(); }, 10000));

    // Two objects from one file and a group: the path once; no still chosen.
    s.objects = {object_from(L"C:\\Models\\Chair.glb"), object_from(L"C:\\Models\\Chair.glb"), object_from(nullptr)};
    send_once({1, -1, 0});
    std::vector<SendRequest> handed = quillmor_requests_handed();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].key, path_key(s.file_path));
    EXPECT_EQ(handed[0].name, L"Chair");
    EXPECT_EQ(handed[0].models, std::vector<std::wstring>{L"C:\\Models\\Chair.glb"});
    EXPECT_TRUE(handed[0].still.empty());
    EXPECT_EQ(s.send.status, L"In Quillmor");
    EXPECT_EQ(s.send.remembered[path_key(s.file_path)], (SendChoices{1, -1, 0}));

    // All choices unset: key and name only, even with a frame at hand.
    set_quillmor_stand_in({L"C:\\Apps\\Quillmor\\quillmor.exe", true});
    s.shown_frame = frame;
    s.frame_width = s.frame_height = 2;
    send_once({-1, -1, -1});
    handed = quillmor_requests_handed();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_TRUE(handed[0].models.empty());
    EXPECT_TRUE(handed[0].still.empty());
    EXPECT_TRUE(handed[0].script.empty());

    // A still: a PNG of a whole frame; none of a frame short of its size.
    const struct {
        size_t bytes;
        bool png;
    } stills[] = {{16, true}, {15, false}};
    for (const auto& c : stills) {
        set_quillmor_stand_in({L"C:\\Apps\\Quillmor\\quillmor.exe", true});
        s.shown_frame = std::make_shared<std::vector<uint8_t>>(c.bytes, uint8_t(90));
        send_once({0, 0, 1});
        handed = quillmor_requests_handed();
        ASSERT_EQ(handed.size(), 1u) << c.bytes;
        EXPECT_EQ(handed[0].still.size() > 8 && handed[0].still[1] == 'P' && handed[0].still[2] == 'N', c.png) << c.bytes;
    }

    // The outcomes as the card shows them.
    const struct {
        bool running;
        const char* message;
        const wchar_t* status;
        size_t handed;
    } outcomes[] = {{true, "", L"In Quillmor", 1},
                    {true, "the send folder could not be written", L"the send folder could not be written", 1},
                    {false, "", L"Quillmor is not signed in", 0}};
    for (const auto& o : outcomes) {
        set_quillmor_stand_in({L"C:\\Apps\\Quillmor\\quillmor.exe", o.running}, o.message);
        send_once({1, 0, 0});
        EXPECT_EQ(s.send.status, o.status);
        EXPECT_EQ(quillmor_requests_handed().size(), o.handed);
    }

    // A script: empty does nothing; a named file keys by its path.
    set_quillmor_stand_in({L"C:\\Apps\\Quillmor\\quillmor.exe", true});
    start_quillmor_script_send(s, w, L"", L"", u"");
    EXPECT_FALSE(s.send.sending);
    EXPECT_TRUE(s.send.script_status.empty());
    start_quillmor_script_send(s, w, L"", L"", u"press \"Save PNG\"");
    ASSERT_TRUE(pump_until([&] { return !s.send.sending; }, 10000));
    start_quillmor_script_send(s, w, L"turn.twd", L"C:\\Scripts\\Turn.twd", u"turn 90");
    ASSERT_TRUE(pump_until([&] { return !s.send.sending; }, 10000));
    handed = quillmor_requests_handed();
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0].key, L"script:script");
    EXPECT_EQ(handed[0].name, L"script");
    EXPECT_EQ(handed[0].script, "press \"Save PNG\"");
    EXPECT_EQ(handed[1].key, L"script:" + path_key(L"C:\\Scripts\\Turn.twd"));
    EXPECT_EQ(handed[1].name, L"turn");
    EXPECT_EQ(s.send.script_status, L"In Quillmor");
    DestroyWindow(w);
}

TEST(ShotRunLink, StartsOnceAndItsResultIsPostedOrFreed) {
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    forget_shot_runs_started();
    s.shots_card.selected = -1;
    // Produced in place only by a window that serves the control channel.
    ControlSessionHooks hooks;
    hooks.on_call = [](const std::shared_ptr<ControlCall>&) { return false; };
    const std::wstring endpoint = L"shot-run-link-" + std::to_wstring(GetCurrentProcessId());
    StartControlRequest serve;
    serve.endpoint = endpoint.c_str();
    ASSERT_TRUE(start_control_session(s.control, serve, hooks));
    EXPECT_TRUE(start_shot_run(s, w));
    EXPECT_FALSE(start_shot_run(s, w)) << "a run is going";
    ASSERT_EQ(shot_runs_started().size(), 1u);
    EXPECT_EQ(shot_runs_started()[0].window, w);
    EXPECT_EQ(answer_gate(w, 0), 1) << "busy while the run goes";
    s.shot_run_active = false;

    // Posted from the writer's thread; to a window that is gone the
    // result is freed after the first try, kind 3 or not.
    HWND gone = make_viewer_window();
    DestroyWindow(gone);
    for (const uint8_t kind : {uint8_t(1), uint8_t(3)}) {
        const auto started = std::chrono::steady_clock::now();
        std::thread writer([&] {
            auto result = std::make_unique<RunWriteResult>();
            result->kind = RunWriteKind(kind);
            shot_run_result_poster(gone)(std::move(result));
        });
        writer.join();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900)) << int(kind);
    }
    DestroyWindow(w);
}

}  // namespace
