// The export gate: its press table, another process driving it (queries,
// busy, a refused press logged, a posted command ignored, a destroyed
// window), the shots card's text steps and template lookup, and a window
// that is being destroyed.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/text_area.h"
#include "tarnwick/ui/text_field.h"
#include "viewer_window/gate/export_gate.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/peer_process.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;
using tarnwick::dopus::testing::run_peer;

HWND ready_window() { return dopus::testing::ready_viewer_window(); }

TEST(ExportGate, PressTable) {
    const struct {
        uint32_t command, control;
    } cases[] = {{3, 32},  {4, 31},  {5, 343},      {6, 149},  {7, 0x27000}, {8, 421},  {9, 0x27009},
                 {12, 438}, {13, 0x27004}, {16, 440}, {0, 0},   {1, 0},       {2, 0},    {10, 0},
                 {11, 0},   {14, 0},  {15, 0},      {17, 0},   {0x27000, 0}, {~0u, 0}};
    for (const auto& c : cases) EXPECT_EQ(gate_press_id(c.command), c.control) << c.command;
    EXPECT_NE(gate_message(), 0u);
    EXPECT_EQ(gate_message(), RegisterWindowMessageW(L"Tarnwick.ExportGate.121"));
}

TEST(ExportGate, AnotherProcessQueriesAndPresses) {
    tw_test::WarnLines::get().take();
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    HWND gone = make_viewer_window();
    ASSERT_NE(gone, nullptr);
    DestroyWindow(gone);
    ViewerState& s = *viewer_state_of(w);
    const auto first = run_peer(L"export_gate_peer.exe", w,
                                std::vector<std::wstring>{L"0", L"1", L"2", L"17", L"100000", L"8", L"post:8", L"post:0",
                                 L"dead:" + dopus::testing::window_hex(gone) + L":0"});
    ASSERT_EQ(first.exit_code, 0u);
    ASSERT_EQ(first.lines.size(), 9u);
    // Idle, no model shown: both queries 0; unmapped commands 0.
    const char* const idle[] = {"gate-0 0", "gate-1 0", "gate-2 0", "gate-17 0", "gate-100000 0"};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(first.lines[i], idle[i]);
    // The press's answer and its warning go together: refused presses are
    // logged with the command and the panel id, applied ones are not.
    const std::vector<std::string> refused = tw_test::WarnLines::get().matching("gate: press 8 (panel id 421) was refused");
    EXPECT_EQ(first.lines[5], refused.empty() ? "gate-8 1" : "gate-8 0");
    EXPECT_LE(refused.size(), 1u) << "the posted press must not be pressed";
    EXPECT_EQ(first.lines[6], "post-8 1");
    EXPECT_EQ(first.lines[8], "dead-0 0");
    // The posts are handled without an answer and press nothing.
    MSG msg{};
    while (PeekMessageW(&msg, w, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(tw_test::WarnLines::get().matching("gate: press 8").size(), refused.size());
    EXPECT_TRUE(tw_test::WarnLines::get().matching("gate: press 17").empty());

    // Busy while a shot run, a recording or a capture runs.
    s.shot_run_active = true;
    s.display_panel.motion.recording = false;
    auto busy = run_peer(L"export_gate_peer.exe", w, {L"0"});
    ASSERT_EQ(busy.lines, std::vector<std::string>{"gate-0 1"});
    s.shot_run_active = false;
    s.display_panel.motion.recording = true;
    busy = run_peer(L"export_gate_peer.exe", w, {L"0"});
    ASSERT_EQ(busy.lines, std::vector<std::string>{"gate-0 1"});
    s.display_panel.motion.recording = false;
    EXPECT_FALSE(gate_busy(s));
    EXPECT_TRUE(IsWindow(w));
    DestroyWindow(w);
}

WNDPROC g_viewer_proc = nullptr;
LRESULT g_answer_while_destroyed = -1;

LRESULT CALLBACK watch_destroy(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    const LRESULT result = CallWindowProcW(g_viewer_proc, window, message, wparam, lparam);
    if (message == WM_DESTROY) g_answer_while_destroyed = answer_gate(window, 0);
    return result;
}

TEST(ExportGate, AWindowBeingDestroyedAnswersZero) {
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    viewer_state_of(w)->shot_run_active = true;
    ASSERT_EQ(answer_gate(w, 0), 1);
    g_viewer_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&watch_destroy)));
    g_answer_while_destroyed = -1;
    DestroyWindow(w);
    EXPECT_EQ(g_answer_while_destroyed, 0);
    EXPECT_EQ(answer_gate(w, 0), 0);
    EXPECT_EQ(answer_gate(nullptr, 0), 0);
}

TEST(ExportGate, TextStepsAndTheSavedTemplate) {
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    DisplayPanel& p = s.display_panel;
    ASSERT_NE(p.lists.shots_card, nullptr);
    ASSERT_NE(p.lists.shot_caption, nullptr);
    ASSERT_NE(p.lists.template_name, nullptr);
    // A caption area that is not active takes no keystroke.
    p.lists.shot_caption->enabled = false;
    EXPECT_EQ(answer_gate(w, 10), 0);
    EXPECT_EQ(answer_gate(w, 15), 0);
    p.lists.shot_caption->enabled = true;
    EXPECT_EQ(answer_gate(w, 10), 1);
    EXPECT_EQ(answer_gate(w, 15), 1);
    p.lists.template_name->enabled = true;
    EXPECT_EQ(answer_gate(w, 11), 1);
    const ui::TextField& name = *p.lists.template_name;
    EXPECT_EQ(name.editing ? name.edit.text : name.text, std::u16string(kGateTemplateName));

    // The template is found by its name among the listed ones.
    EXPECT_EQ(answer_gate(w, 14), 0);
    ShotTemplate a, gate;
    a.name = L"Another";
    gate.name = L"Gate saved template";
    s.shots_card.set_shot_templates({a}, {a, gate});
    ASSERT_EQ(s.shots_card.templates.size(), 3u);
    EXPECT_EQ(answer_gate(w, 14), 1);
    EXPECT_EQ(s.shots_card.selected, 2);
    DestroyWindow(w);
}

}  // namespace
