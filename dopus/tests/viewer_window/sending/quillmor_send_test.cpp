// Sending to the external app through a fake app that records what it is
// started with: what each send stages and hands it (a scene of objects from
// one file, all choices unset, the scene as a script, a still, a script),
// one send at a time, the status texts that come back, the send card's rows,
// session.txt and the sends record; the shot run's start and its result
// posted back or freed.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/text_area.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/control/window_scene_script.h"
#include "viewer_window/gate/export_gate.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/sending/quillmor_send.h"
#include "viewer_window/sending/shot_run_link.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/peer_process.h"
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

// The external app as a copy of the fake runner: one copy runs (the process
// session.txt names), and every send starts it again with --send, which
// records its arguments and the manifest it was handed.
class FakeApp {
public:
    FakeApp() {
        program = dir.path() / "Quillmor App" / "quillmor.exe";
        std::filesystem::create_directories(program.parent_path());
        std::filesystem::copy_file(dopus::testing::test_program_folder() / L"fake_runner.exe", program);
        std::wstring line = L"\"" + program.wstring() + L"\" --helper";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION p{};
        if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &p)) {
            CloseHandle(p.hThread);
            running = p.hProcess;
            pid = p.dwProcessId;
        }
    }
    ~FakeApp() {
        if (running) {
            TerminateProcess(running, 0);
            WaitForSingleObject(running, 30000);
            CloseHandle(running);
        }
    }
    void session(const std::string& id) {
        std::ofstream(dir.path() / "session.txt", std::ios::binary) << narrow(program.wstring()) << "\r\n" << id << "\n";
    }
    // Each send: its arguments, then its manifest's lines.
    std::vector<std::vector<std::string>> sends() {
        std::vector<std::vector<std::string>> out;
        std::ifstream in(dir.path() / "app.log", std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("send|", 0) == 0) out.push_back({line});
            else if (!out.empty() && line.rfind("manifest ", 0) == 0) out.back().push_back(line.substr(9));
        }
        return out;
    }
    tw_test::TempDir dir;
    std::filesystem::path program;
    HANDLE running = nullptr;
    DWORD pid = 0;
};

TEST(QuillmorSend, WhatEachSendStagesAndHandsTheApp) {
    FakeApp app;
    ASSERT_NE(app.pid, 0u);
    dopus::testing::ScopedVariable folder(L"TARNWICK_QUILLMOR_DIR", app.dir.path().wstring());
    dopus::testing::ScopedVariable log(L"FAKE_RUNNER_LOG", (app.dir.path() / "app.log").wstring());
    dopus::testing::ScopedVariable appdata(L"APPDATA", (app.dir.path() / "roaming").wstring());
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.content_kind = ContentKind::model;
    s.file_path = L"C:\\Models\\Chair.glb";
    auto frame = std::make_shared<std::vector<uint8_t>>(2 * 2 * 4, uint8_t(200));
    size_t expected = 0;
    const auto window_script = [](ViewerState& st) {
        give_script_ids(st.content_kind, st.objects, st.composition);
        return window_scene_script(st);
    };
    const auto send_once = [&](SendChoices choices, bool reaches_app = true) {
        s.send.choices = choices;
        EXPECT_TRUE(apply_panel_action(s, w, 846));  // the card's "Send to Quillmor"
        start_quillmor_send(s, w, window_script);  // ignored: one is on its way
        EXPECT_TRUE(pump_until([&] { return !s.send.sending; }, 10000));
        if (reaches_app) ++expected;
        EXPECT_TRUE(pump_until([&] { return app.sends().size() == expected; }, 30000));
        return app.sends().empty() ? std::vector<std::string>() : app.sends().back();
    };

    // Before any session named the app nothing is sent.
    start_quillmor_send(s, w, window_script);
    EXPECT_FALSE(s.send.sending);
    app.session(std::to_string(app.pid));
    request_quillmor_session(s.send, w);
    ASSERT_TRUE(pump_until([&] { return !s.send.app_path.empty() && s.send.app_running; }, 10000));
    EXPECT_EQ(s.send.app_path, app.program.wstring());

    // Two objects from one file and a group: the path once; no still chosen.
    s.objects = {object_from(L"C:\\Models\\Chair.glb"), object_from(L"C:\\Models\\Chair.glb"), object_from(nullptr)};
    std::vector<std::string> sent = send_once({1, -1, 0});
    ASSERT_EQ(sent.size(), 5u);
    const std::string manifest = sent[0].substr(std::string("send|--send|").size());
    EXPECT_EQ(std::filesystem::path(widen(manifest)).filename(), "send.manifest") << sent[0];
    EXPECT_EQ(sent[1], "quillmor-send 1");
    EXPECT_EQ(sent[2], "scene " + narrow(path_key(s.file_path)));
    EXPECT_EQ(sent[3], "name Chair");
    EXPECT_EQ(sent[4], "model C:\\Models\\Chair.glb");
    EXPECT_EQ(s.send.status, L"In Quillmor");
    EXPECT_EQ(read_quillmor_sends()[path_key(s.file_path)], (SendChoices{1, -1, 0}));

    // All choices unset: scene and name only, even with a frame at hand.
    s.shown_frame = frame;
    s.frame_width = s.frame_height = 2;
    sent = send_once({-1, -1, -1});
    EXPECT_EQ(sent.size(), 4u);

    // The scene written as a script, staged beside the manifest.
    s.shown_frame = nullptr;
    sent = send_once({-1, 1, -1});
    ASSERT_EQ(sent.size(), 5u);
    ASSERT_EQ(sent[4].rfind("script ", 0), 0u) << sent[4];
    const std::vector<uint8_t> scene_script = tw_test::read_all(widen(sent[4].substr(7)));
    EXPECT_EQ(std::string(scene_script.begin(), scene_script.end()).rfind("twd 1.0\n", 0), 0u);

    // A still: a PNG of a whole frame staged beside the manifest; none of a
    // frame short of its size.
    const struct {
        size_t bytes;
        bool png;
    } stills[] = {{16, true}, {15, false}};
    for (const auto& c : stills) {
        s.shown_frame = std::make_shared<std::vector<uint8_t>>(c.bytes, uint8_t(90));
        sent = send_once({0, 0, 1});
        const bool staged = !sent.empty() && sent.back().rfind("still ", 0) == 0;
        EXPECT_EQ(staged, c.png) << c.bytes;
        if (staged) {
            const std::vector<uint8_t> png = tw_test::read_all(widen(sent.back().substr(6)));
            EXPECT_TRUE(png.size() > 8 && png[1] == 'P' && png[2] == 'N') << c.bytes;
        }
    }

    // A session naming a process that is not the app's: not signed in.
    app.session(std::to_string(GetCurrentProcessId()));
    send_once({1, 0, 0}, false);
    EXPECT_EQ(s.send.status, L"Quillmor is not signed in");
    app.session(std::to_string(app.pid));

    // A script: empty does nothing; a named file keys by its path.
    start_quillmor_script_send(s, s.send, s.display_panel, w, L"", L"", u"");
    EXPECT_FALSE(s.send.sending);
    EXPECT_TRUE(s.send.script_status.empty());
    start_quillmor_script_send(s, s.send, s.display_panel, w, L"", L"", u"press \"Save PNG\"");
    ASSERT_TRUE(pump_until([&] { return !s.send.sending && app.sends().size() == expected + 1; }, 30000));
    // The notebook's own "Send to Quillmor": its text, under the file it
    // keeps.
    ASSERT_NE(s.display_panel.rec.script_text, nullptr);
    s.display_panel.rec.script_text->set_text(u"turn 90");
    s.scripts.notebook_name = L"turn.twd";
    s.scripts.notebook_path = L"C:\\Scripts\\Turn.twd";
    EXPECT_TRUE(apply_panel_action(s, w, 847));
    ASSERT_TRUE(pump_until([&] { return !s.send.sending && app.sends().size() == expected + 2; }, 30000));
    const auto all = app.sends();
    const std::vector<std::string>& first = all[all.size() - 2];
    const std::vector<std::string>& second = all.back();
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[2], "scene script:script");
    EXPECT_EQ(first[3], "name script");
    ASSERT_EQ(first[4].rfind("script ", 0), 0u);
    const std::vector<uint8_t> staged = tw_test::read_all(widen(first[4].substr(7)));
    EXPECT_EQ(std::string(staged.begin(), staged.end()), "press \"Save PNG\"");
    EXPECT_EQ(std::filesystem::path(widen(first[4].substr(7))).filename(), "script.twds");
    ASSERT_GE(second.size(), 4u);
    EXPECT_EQ(second[2], "scene script:" + narrow(path_key(L"C:\\Scripts\\Turn.twd")));
    EXPECT_EQ(second[3], "name turn");
    EXPECT_EQ(s.send.script_status, L"In Quillmor");
    // Where a user reads it: the notebook's status line and the scripts
    // card's; the send card's line keeps the scene send's status.
    for (const tarnwick::ui::Label* line : {s.display_panel.rec.script_status, s.display_panel.rec.scripts_status}) {
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text, u"In Quillmor");
    }
    ASSERT_NE(s.display_panel.cc.send_status, nullptr);
    EXPECT_EQ(s.display_panel.cc.send_status->text, u"Quillmor is not signed in");
    DestroyWindow(w);
}

// The card in the capture card: shown once the app is found running, with
// the choices remembered for the shown file (only from the first answer:
// later ones leave the rows as the user set them); each row's "Send" and
// "Leave" take its choice and clear the status line, and "Send" waits until
// every row is decided and one sends.
TEST(QuillmorSend, TheCardsRowsStartRememberedAndChooseWhatGoes) {
    tw_test::TempDir dir;
    dopus::testing::ScopedVariable folder(L"TARNWICK_QUILLMOR_DIR", dir.path().wstring());
    dopus::testing::ScopedVariable appdata(L"APPDATA", (dir.path() / "roaming").wstring());
    const std::wstring model = L"C:\\Models\\Chair.glb";
    const std::filesystem::path program = dopus::testing::test_program_folder() / L"viewer_window_tests.exe";
    std::ofstream(dir.path() / "session.txt", std::ios::binary)
        << narrow(program.wstring()) << "\r\n" << GetCurrentProcessId() << "\n";
    std::filesystem::create_directories(dir.path() / "roaming" / "Tarnwick");
    std::ofstream(dir.path() / "roaming" / "Tarnwick" / "quillmor_sends.txt", std::ios::binary)
        << narrow(path_key(model)) << "\t1 0 -1\n";
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.content_kind = ContentKind::model;
    s.file_path = model;
    CaptureControls& cc = s.display_panel.cc;
    ASSERT_NE(cc.send_group, nullptr);
    EXPECT_FALSE(cc.send_group->visible);
    const auto selected = [&] {
        std::vector<int32_t> ids;
        for (const auto* g : cc.send_grids) ids.push_back(g ? g->selected_id : -1);
        return ids;
    };

    ASSERT_TRUE(apply_panel_action(s, w, 29));  // the capture card opens and asks
    ASSERT_TRUE(pump_until([&] { return s.send.app_running; }, 10000));
    EXPECT_EQ(s.send.choices, (SendChoices{1, 0, -1}));
    EXPECT_TRUE(cc.send_group->visible);
    EXPECT_EQ(selected(), (std::vector<int32_t>{840, 843, 0}));
    ASSERT_NE(cc.send_button, nullptr);
    EXPECT_FALSE(cc.send_button->enabled) << "the still is undecided";

    ASSERT_TRUE(apply_panel_action(s, w, 844));
    EXPECT_EQ(s.send.choices, (SendChoices{1, 0, 1}));
    EXPECT_EQ(selected(), (std::vector<int32_t>{840, 843, 844}));
    EXPECT_TRUE(cc.send_button->enabled);

    s.send.status = L"In Quillmor";
    refresh_send_card(s, s.display_panel);
    ASSERT_TRUE(apply_panel_action(s, w, 841));
    EXPECT_EQ(s.send.choices, (SendChoices{0, 0, 1}));
    EXPECT_TRUE(s.send.status.empty());
    EXPECT_TRUE(cc.send_status->text.empty());
    EXPECT_EQ(selected(), (std::vector<int32_t>{841, 843, 844}));

    request_quillmor_session(s.send, w);
    const uint64_t asked = GetTickCount64();
    pump_until([&] { return GetTickCount64() - asked > 300; }, 2000);
    EXPECT_EQ(s.send.choices, (SendChoices{0, 0, 1}));
    DestroyWindow(w);
}

TEST(QuillmorLink, TheSessionFileAndTheSendsRecord) {
    tw_test::TempDir dir;
    dopus::testing::ScopedVariable folder(L"TARNWICK_QUILLMOR_DIR", dir.path().wstring());
    dopus::testing::ScopedVariable appdata(L"APPDATA", (dir.path() / "roaming").wstring());
    const std::filesystem::path program = dopus::testing::test_program_folder() / L"viewer_window_tests.exe";
    struct Case {
        std::string text;
        bool named, running;
    } cases[] = {
        {"", false, false},
        {narrow(program.wstring()) + "\r\n", false, false},  // a single line
        {narrow(program.wstring()) + "\r\n" + std::to_string(GetCurrentProcessId()) + "\n", true, true},
        {narrow(program.wstring()) + "\n0\n", true, false},
        {"C:\\no\\such\\quillmor.exe\n" + std::to_string(GetCurrentProcessId()) + "\n", true, false},
    };
    for (const Case& c : cases) {
        std::ofstream(dir.path() / "session.txt", std::ios::binary) << c.text;
        const QuillmorSession session = find_quillmor();
        EXPECT_EQ(!session.app_path.empty(), c.named) << c.text;
        EXPECT_EQ(session.running, c.running) << c.text;
    }
    // A record line without a tab or with fewer than three numbers is
    // dropped when the record is next written.
    std::filesystem::create_directories(dir.path() / "roaming" / "Tarnwick");
    std::ofstream(dir.path() / "roaming" / "Tarnwick" / "quillmor_sends.txt", std::ios::binary)
        << "b\t1 0 -1\nno tab\nc\t1 2\n";
    record_quillmor_send(L"a", {1, -1, 0});
    const std::vector<uint8_t> text = tw_test::read_all(dir.path() / "roaming" / "Tarnwick" / "quillmor_sends.txt");
    EXPECT_EQ(std::string(text.begin(), text.end()), "a\t1 -1 0\nb\t1 0 -1\n");
    SendRequest bare;
    EXPECT_EQ(quillmor_manifest(bare, L"", L""), "quillmor-send 1\nscene \nname \n");
}

TEST(ShotRunLink, AResultForAWindowThatIsGoneIsFreedAfterOneTry) {
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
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
