// Every control the display panel's cards build, pressed in a real viewer
// window the two ways a user has: a click on it (the pointer's press and
// release over the control, its card opened first) and a press line of an
// edit batch (a set line for a slider or a stepper). A control that nothing
// handles is a fault, unless its value is read from its widget with the
// panel's edits (the table below). The cards are split into shards, each a
// window of its own per card. And the other way round: an id the control-id
// headers name that no surface builds must be handled by nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/ids/scripts_ids.h"
#include "tarnwick/script/controls.h"
#include "tarnwick/viewer/runs/run_queue.h"
#include "tarnwick/viewer/runs/runner_control.h"
#include "tarnwick/viewer/shell_open.h"
#include "test_support.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/pane_menu/pane_menu.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/card_controls.h"
#include "viewer_window/support/info_lines.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_verbs.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;
namespace sc = tarnwick::script;

// Controls whose value the panel reads from the widget itself with its
// edits: the press their release sends has nothing more to do.
const std::set<int32_t> kValueControls = {
    4, 49, 155, 156, 157,                   // environment: Sun, Strength, Blend, Stops, Blur
    5, 374,                                 // tone: Exposure, Gamma
    42, 43, 44, 45, 46,                     // effects: bloom and ambient occlusion sliders
    145, 146,                               // presentation: Speed, Elevation
    154,                                    // shading: Edge width
    328, 329, 330, 331, 332, 333, 334,      // lighting: the gobo's Scale .. Phase
    346, 347,                               // lighting: the gobo's Repeat, Outside
    407,                                    // floor: Height
    448,                                    // overhang: From vertical
    460, 472,                               // shots: Frames, Frame
    676,                                    // key channels: Between
    299015, 299020, 299023,                 // layers, weight, thin walls: Layer height, Infill, Minimum wall
};

// Ids the panel sends for what happened on it rather than for a widget of
// that id: a line of the notebook's text run from its gutter.
const std::set<int32_t> kSentByThePanel = {scripts_ids::kRunLine};

constexpr int32_t kShards = 8;

// The log lines since `from`, equal to `line`.
bool logged_since(size_t from, const std::string& line) {
    auto& sink = tw_test::LogCapture::sink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    for (size_t i = from; i < sink.lines.size(); ++i)
        if (sink.lines[i] == line) return true;
    return false;
}

size_t log_mark() {
    auto& sink = tw_test::LogCapture::sink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    return sink.lines.size();
}

tp::ControlAnswer apply(ViewerState& s, HWND w, const std::string& body) {
    tp::ControlRequest r;
    r.kind = tp::ControlRequestKind::Apply;
    r.text = body;
    return control_edit(s, w, r);
}

// A set line's value that differs from the control's own, within its range.
std::string other_value(const sc::ControlDesc& c) {
    char text[64];
    if (c.kind == sc::ControlKind::stepper) {
        const int32_t v = int32_t(std::lround(c.value));
        std::snprintf(text, sizeof text, "%d", v + 1 <= int32_t(c.high) ? v + 1 : v - 1);
    } else {
        const float mid = (c.low + c.high) / 2;
        std::snprintf(text, sizeof text, "%g", std::fabs(mid - c.value) > 1e-3f ? mid : c.low);
    }
    return text;
}

// A viewer window of a pane's size showing two boxes, its control session
// open (hidden: nothing paints).
struct SweepWindow : OwnedViewer {
    SweepWindow() : OwnedViewer(make_viewer_window(0, 1280, 960, false)) {
        show_two_boxes(s);
        commit_history_step(s);
        open_control_session(s.control, nullptr, {});
    }
};

class PressSweep : public ::testing::TestWithParam<int32_t> {};

TEST_P(PressSweep, EveryBuiltControlHasAnAction) {
    tw_test::Profile profile;
    tw_test::TempDir home;
    const std::wstring user = home.path().wstring();
    SetEnvironmentVariableW(L"USERPROFILE", user.c_str());
    set_shell_stub(true);
    // A press that queues a run starts no real viewer: the run fails at once
    // instead of keeping this program alive until a runner ends.
    set_runner_settings({L"C:\\no such folder\\tarnwick_view.exe", 0});
    InfoLines capture;
    set_log_threshold(log_debug);

    std::vector<std::string> pages;
    {
        SweepWindow v;
        for (const sc::ControlDesc& c : control_pages(v.s))
            if (std::find(pages.begin(), pages.end(), c.page) == pages.end()) pages.push_back(c.page);
    }
    ASSERT_GT(pages.size(), 20u);
    std::vector<std::string> faults;
    size_t pressed = 0;
    for (size_t p = size_t(GetParam()); p < pages.size(); p += kShards) {
        const std::string& page = pages[p];
        SCOPED_TRACE(page);
        SweepWindow v;
        const std::vector<sc::ControlDesc> all = control_pages(v.s);
        std::vector<sc::ControlDesc> own;
        for (const sc::ControlDesc& c : all)
            if (c.page == page) own.push_back(c);
        for (const sc::ControlDesc& c : own) {
            if (kValueControls.count(c.id)) continue;
            const bool press = sc::is_pressable(c.kind);
            const bool set = c.kind == sc::ControlKind::slider || c.kind == sc::ControlKind::stepper;
            if (!press && !set) continue;
            const std::string path = sc::control_path_of(own, c);
            const std::string unhandled = "panel: nothing handles control " + std::to_string(c.id);
            // The press line, while the control can be used.
            const std::vector<sc::ControlDesc> now = control_pages(v.s);
            const auto current = std::find_if(now.begin(), now.end(), [&](const sc::ControlDesc& d) {
                return d.page == c.page && d.id == c.id && d.kind == c.kind && d.label == c.label;
            });
            if (current != now.end() && sc::control_unavailable_reason(*current).empty()) {
                const std::string line = press ? "press " + path : "set " + path + " = " + other_value(*current);
                const size_t from = log_mark();
                const tp::ControlAnswer a = apply(v.s, v.w, line + "\n");
                ++pressed;
                if (a.status != 0) {
                    faults.push_back(line + ": refused: " + std::string(a.body.begin(), a.body.end()));
                } else if (logged_since(from, unhandled)) {
                    faults.push_back(line + " (id " + std::to_string(c.id) + "): nothing handles the line");
                }
            }
            if (v.s.display_panel.prompt_shown) v.s.display_panel.dismiss_prompt();
            // The click, where the control is seen and enabled.
            const ::tarnwick::ui::Rect r = card_control_rect(v.w, v.s.display_panel, c.id);
            if (r.empty()) continue;
            const int x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
            const size_t from = log_mark();
            SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
            SendMessageW(v.w, WM_LBUTTONUP, 0, at(x, y));
            ++pressed;
            if (logged_since(from, unhandled))
                faults.push_back(path + " (id " + std::to_string(c.id) + "): nothing handles the click");
            if (v.s.display_panel.prompt_shown) v.s.display_panel.dismiss_prompt();
        }
    }
    set_shell_stub(false);
    // The queue's worker may still be taking up a run the sweep queued.
    for (int i = 0; i < 200 && run_counts().waiting != 0; ++i) Sleep(50);
    set_runner_settings({});
    EXPECT_GT(pressed, 0u);
    std::string list;
    for (const std::string& f : faults) list += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " controls:\n" << list;
}

// Every id under `w`.
void collect_ids(const ::tarnwick::ui::Widget* w, std::set<int32_t>& out) {
    if (!w) return;
    if (w->id != 0) out.insert(w->id);
    for (const auto& c : w->children) collect_ids(c.get(), out);
}

// The ids the control-id headers name, by name, read from the source tree
// (the test data's folder stands in it).
std::map<std::string, int32_t> header_ids() {
    std::map<std::string, int32_t> out;
    wchar_t data[1024] = {};
    const DWORD n = GetEnvironmentVariableW(L"TW_TESTDATA", data, 1024);
    if (n == 0 || n >= 1024) return out;
    const std::filesystem::path folder =
        std::filesystem::path(data).parent_path() / "dopus/src/panels/include/tarnwick/panels/ids";
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = e.path().filename().string();
        if (name.size() < 7 || name.compare(name.size() - 6, 6, "_ids.h") != 0) continue;
        const std::vector<uint8_t> bytes = tw_test::read_all(e.path());
        const std::string text(bytes.begin(), bytes.end());
        // "    kName = 123," or "= 0x1F000;", the name's own word before it.
        for (size_t at = text.find(" k"); at != std::string::npos; at = text.find(" k", at + 1)) {
            size_t end = at + 1;
            while (end < text.size() && (std::isalnum(uint8_t(text[end])) || text[end] == '_')) ++end;
            const std::string word = text.substr(at + 1, end - at - 1);
            size_t v = end;
            while (v < text.size() && text[v] == ' ') ++v;
            if (v >= text.size() || text[v] != '=' || (v + 1 < text.size() && text[v + 1] == '=')) continue;
            ++v;
            while (v < text.size() && text[v] == ' ') ++v;
            char* stop = nullptr;
            const long value = std::strtol(text.c_str() + v, &stop, 0);
            if (stop == text.c_str() + v || (*stop != ',' && *stop != ';' && *stop != ' ' && *stop != '\n')) continue;
            if (*stop == ' ' && stop[1] != '/') continue;  // an expression, not a number
            out[name.substr(0, name.size() - 6) + "::" + word] = int32_t(value);
        }
    }
    return out;
}

// Words of names that are counts or limits, not ids.
bool names_a_count(const std::string& name) {
    for (const char* word : {"Count", "Most", "Max", "Limit", "Values", "Rates", "Span"})
        if (name.find(word) != std::string::npos) return true;
    return false;
}

// An id the headers name and no surface builds (no card, rail, strip,
// notebook, notice or pane menu entry) has nothing that could press it: a
// handler for it is dead code, or the control it served went missing.
TEST(PressSweep, NothingHandlesAnIdNoSurfaceBuilds) {
    tw_test::Profile profile;
    tw_test::TempDir home;
    SetEnvironmentVariableW(L"USERPROFILE", home.path().wstring().c_str());
    set_shell_stub(true);
    InfoLines capture;
    set_log_threshold(log_debug);
    const std::map<std::string, int32_t> named = header_ids();
    ASSERT_GT(named.size(), 200u) << "the control-id headers were not found beside the test data";

    std::set<int32_t> built;
    {
        SweepWindow v;
        DisplayPanel& p = v.s.display_panel;
        // The controls a card builds for what the scene holds: a button per
        // camera, and "All actors" for clips that move several characters.
        p.set_camera_list({u"One", u"Two"}, 0, false);
        p.show_all_actors_button(true, false);
        for (const auto& sheet : p.card_sheets) {
            built.insert(sheet->id);
            collect_ids(sheet->root.root.get(), built);
        }
        for (const ::tarnwick::ui::WidgetRoot* root : {&p.toolbar_root, &p.room_root, &p.replace_root, &p.notebook_root,
                                                       &p.bones_dock_root, &p.snap_dock_root, &p.pane_rail_root,
                                                       &p.corner_root})
            collect_ids(root->root.get(), built);
        PaneMenuInputs in = pane_menu_inputs(v.s);
        in.model_shown = in.has_motion = in.animated_clip = true;
        for (const int32_t action : build_pane_menu(in).actions) built.insert(action);
    }
    std::vector<std::string> faults;
    for (const auto& [name, id] : named) {
        if (id <= 0 || built.count(id) || kSentByThePanel.count(id) || names_a_count(name))
            continue;
        SweepWindow v;
        const size_t from = log_mark();
        apply_panel_action(v.s, v.w, id);
        if (!logged_since(from, "panel: nothing handles control " + std::to_string(id)))
            faults.push_back(name + " = " + std::to_string(id));
    }
    set_shell_stub(false);
    std::string list;
    for (const std::string& f : faults) list += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " ids are handled and built by nothing:\n" << list;
}

// The bars over the pane: the strip, the rail, the paint rail and the snap
// bar as the pane lays them out; every entry shown is clicked, in a window
// of its own (an entry may open a card or change the mode).
TEST(PressSweep, EveryEntryOfTheBarsHasAnAction) {
    tw_test::Profile profile;
    tw_test::TempDir home;
    SetEnvironmentVariableW(L"USERPROFILE", home.path().wstring().c_str());
    set_shell_stub(true);
    InfoLines capture;
    set_log_threshold(log_debug);
    const auto bar_entries = [](SweepWindow& v) {
        RECT client{};
        GetClientRect(v.w, &client);
        DisplayPanel& p = v.s.display_panel;
        p.layout(client.right, client.bottom);
        std::vector<std::pair<std::string, ::tarnwick::ui::ControlInfo>> out;
        for (const auto& [surface, places] : p.control_surfaces()) {
            if (surface != u"strip" && surface != u"rail" && surface != u"paint rail" && surface != u"snap bar") continue;
            for (const ::tarnwick::ui::ControlInfo& c : places)
                if (!c.rect.empty() && c.enabled) out.emplace_back(utf16_to_utf8(surface), c);
        }
        return out;
    };
    std::vector<std::pair<std::string, int32_t>> entries;
    {
        SweepWindow v;
        for (const auto& [surface, c] : bar_entries(v)) entries.emplace_back(surface, c.id);
    }
    ASSERT_GT(entries.size(), 10u);
    std::vector<std::string> faults;
    for (const auto& [surface, id] : entries) {
        if (kValueControls.count(id)) continue;
        SweepWindow v;
        for (const auto& [where, c] : bar_entries(v)) {
            if (c.id != id) continue;
            const int x = (c.rect.x0 + c.rect.x1) / 2, y = (c.rect.y0 + c.rect.y1) / 2;
            const size_t from = log_mark();
            SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
            SendMessageW(v.w, WM_LBUTTONUP, 0, at(x, y));
            if (logged_since(from, "panel: nothing handles control " + std::to_string(id)))
                faults.push_back(surface + " entry " + std::to_string(id) + " " + utf16_to_utf8(c.label));
            break;
        }
    }
    set_shell_stub(false);
    std::string list;
    for (const std::string& f : faults) list += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " entries:\n" << list;
}

INSTANTIATE_TEST_SUITE_P(Shards, PressSweep, ::testing::Range(0, kShards));

}  // namespace
