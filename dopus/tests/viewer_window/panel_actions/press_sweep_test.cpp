// Every control the display panel's cards build, pressed in a real viewer
// window as a user presses it, must change what the user sees, unless the
// table below says why it cannot in the fixture. The entries of the bars
// over the pane are clicked too. And the other way round: an id the
// control-id headers name that no surface builds must be handled by nothing.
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
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;
namespace sc = tarnwick::script;

// Ids the panel sends for what happened on it rather than for a widget of
// that id: a line of the notebook's text run from its gutter.
const std::set<int32_t> kSentByThePanel = {scripts_ids::kRunLine};

// The controls whose press leaves what a user sees as it was in this
// fixture (two boxes, nothing picked), and why. `label` "*" stands for every
// control of the page. `under`: the lines that bring about what the control
// needs; the sweep then presses it again in a window of its own after them,
// and there it must change what is seen. Empty: nothing in this fixture can.
struct Unchanged {
    const char* page;
    const char* label;
    const char* why;
    const char* under;
};
const std::vector<Unchanged> kUnchanged = {
    {"bookmarks", "Save 2", "already chosen: the click saves the view its line has just saved in the slot", ""},
    {"bookmarks", "Save 3", "already chosen: the click saves the view its line has just saved in the slot", ""},
    {"capture", "Whole frame", "already chosen: the frame is whole while no region was drawn", ""},
    {"cameras", "Key camera",
     "already chosen: it keys the shown camera with the view, and the camera Add camera made is that view",
     "camera add Hero eye 3 2 3 aim 0 1 0\ncamera look Hero"},
    {"layers", "Layer height",
     "needs units: the two boxes are no opened file, whose size card would offer units, and without units the card "
     "counts no layers, whatever their height",
     ""},
    {"shots", "Frame",
     "already edited: the framing shows in the shots produced, and on the card only as Reset enabled, which the "
     "sweep's earlier lines of the card did already",
     "press shots.TurboSquid"},
    {"shots", "Produce",
     "needs no run: its line started one, which the sweep abandons before the click; the click is then a stop "
     "request with no frame in flight",
     ""},
};

// Entries of the bars whose value the panel reads from the widget itself
// with its edits: the press their release sends has nothing more to do.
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

constexpr int32_t kShards = 12;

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

bool same_control(const sc::ControlDesc& a, const sc::ControlDesc& b) {
    return a.page == b.page && a.id == b.id && a.kind == b.kind && a.label == b.label;
}

// What a user sees of the window, as text: the scene's keys, the status,
// the lists, every card control but `pressed` (its own value shown on its
// widget is no sign that anything else happened), a notice or prompt, the
// folders and pages the shell was asked to open, and the files written
// under `home`.
std::string seen_text(ViewerState& s, HWND w, const std::filesystem::path& home, const sc::ControlDesc& pressed) {
    std::string out = scene_text(s, w);
    // The status but its revision and undo counts: a step that changed
    // nothing else is no sign of an action.
    out += "status\n";
    const std::string status = read_text(s, w, "status");
    for (size_t at = 0, end; at < status.size(); at = end + 1) {
        end = std::min(status.find('\n', at), status.size());
        const std::string line = status.substr(at, end - at);
        if (line.rfind("revision ", 0) != 0 && line.rfind("undo ", 0) != 0) out += line + "\n";
    }
    for (const char* list : {"list objects", "list lights", "list cameras", "list layers", "list animation",
                             "list actors", "list paint", "list drivers", "list controls"})
        out += std::string(list) + "\n" + read_text(s, w, list);
    const std::vector<sc::ControlDesc> rows = control_pages(s);
    for (size_t i = 0; i < rows.size();) {
        size_t end = i;
        while (end < rows.size() && rows[end].page == rows[i].page) ++end;
        const std::span<const sc::ControlDesc> page(rows.data() + i, end - i);
        for (const sc::ControlDesc& c : page)
            if (!same_control(c, pressed))
                out += sc::control_line(page, c) + (c.visible ? "" : " hidden") + (c.enabled ? "" : " disabled") + "\n";
        i = end;
    }
    const DisplayPanel& p = s.display_panel;
    out += "card " + std::to_string(p.open_card) + " docks " + std::to_string(p.scene_dock_wanted) +
           std::to_string(p.timeline_dock_wanted) + std::to_string(p.notebook_open) + "\n";
    out += "notice " + std::to_string(p.notice_shown) + " prompt " + std::to_string(p.prompt_shown) + " " +
           utf16_to_utf8(p.prompt_message) + "\n";
    out += "shell opens " + std::to_string(shell_stub_open_count()) + "\n";
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(home, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        out += "file " + it->path().string() + " " +
               std::to_string(it->is_regular_file(error) ? it->file_size(error) : 0) + "\n";
    return out;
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

// The card header's "Back to this card's defaults", listed as each card's
// Reset.
constexpr int32_t kResetId = 384;
// The reasons that hold for any control and are no row of the table.
const Unchanged kAlreadyChosen = {"", "", "already chosen: the cell is the grid's pick", ""};
const Unchanged kAtDefaults = {"", "", "the card is at its defaults: no line of it changed anything yet", ""};

// The table's row for `c`, or null.
const Unchanged* unchanged_row(const sc::ControlDesc& c) {
    for (const Unchanged& u : kUnchanged)
        if (c.page == u.page && (std::string_view(u.label) == "*" || c.label == u.label)) return &u;
    return nullptr;
}

// A press as a user makes it: a press line, or a set line for a slider or
// a stepper, of the control as it stands now; its answer.
std::string press_line(const std::vector<sc::ControlDesc>& page, const sc::ControlDesc& now) {
    const std::string path = sc::control_path_of(page, now);
    return sc::is_pressable(now.kind) ? "press " + path : "set " + path + " = " + other_value(now);
}

class PressSweep : public ::testing::TestWithParam<int32_t> {};

// Every control the display panel's cards build, pressed in a real viewer
// window the two ways a user has: a press line of an edit batch (a set line
// for a slider or a stepper) and a click on it (the pointer's press and
// release over the control, its card opened first). Each press changes what
// a user sees (seen_text, or else the look of the pane's view), or stands in
// the table with its reason; a control that is hidden or disabled refuses
// the line and names why. The cards are split into shards, each a window of
// its own per card.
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
    std::vector<const Unchanged*> tried;
    // A press whose text changed nothing, looked at again in a window of
    // its own: `pre`, lines said first; `click`, a click rather than its line.
    struct Suspect {
        sc::ControlDesc control;
        bool click;
        std::string pre;
        std::string what;
    };
    std::vector<Suspect> suspects;
    size_t pressed = 0;
    for (size_t p = size_t(GetParam()); p < pages.size(); p += kShards) {
        const std::string& page = pages[p];
        SCOPED_TRACE(page);
        SweepWindow v;
        const std::vector<sc::ControlDesc> all = control_pages(v.s);
        std::vector<sc::ControlDesc> own;
        for (const sc::ControlDesc& c : all)
            if (c.page == page) own.push_back(c);
        // Whether the press changed what a user sees as text. A capture the
        // press started is seen on the busy card and in the status; it is
        // stopped before the next press, which would find the render helper
        // busy with it.
        const auto changed = [&](const std::string& before, const sc::ControlDesc& c) {
            pump_messages(v.w, 4);
            const bool seen = seen_text(v.s, v.w, home.path(), c) != before;
            if (capture_slot_busy_reason(v.s)) abandon_captures(v.s, v.w);
            return seen;
        };
        // The page's first set line or cell press that changed what is
        // seen: said again before a second press of the card's Reset, so
        // that it has something to put back.
        std::string changing_line;
        for (const sc::ControlDesc& c : own) {
            const bool press = sc::is_pressable(c.kind);
            const bool set = c.kind == sc::ControlKind::slider || c.kind == sc::ControlKind::stepper;
            if (!press && !set) continue;
            // A slider's release has nothing to handle: the panel reads its
            // value from the widget with its edits.
            const std::string unhandled = c.kind == sc::ControlKind::slider
                                              ? std::string("\n")
                                              : "panel: nothing handles control " + std::to_string(c.id);
            // A Reset is held to change what is seen only once a line of its
            // card changed something: before that the card is at its
            // defaults.
            const bool reset = c.resets_card || c.id == kResetId;
            const Unchanged* excused = unchanged_row(c);
            if (reset && changing_line.empty()) excused = &kAtDefaults;
            if (excused && std::find(tried.begin(), tried.end(), excused) == tried.end()) tried.push_back(excused);
            // The line, while the control can be used; refused with the
            // reason while it cannot.
            pump_messages(v.w, 2);
            const std::vector<sc::ControlDesc> now = control_pages(v.s);
            const auto current =
                std::find_if(now.begin(), now.end(), [&](const sc::ControlDesc& d) { return same_control(d, c); });
            if (current != now.end()) {
                std::vector<sc::ControlDesc> page_now;
                for (const sc::ControlDesc& d : now)
                    if (d.page == page) page_now.push_back(d);
                const std::string line = press_line(page_now, *current);
                const std::string reason = sc::control_unavailable_reason(*current);
                // A cell already picked is already chosen.
                const bool chosen = current->kind == sc::ControlKind::cell && current->value >= 0.5f;
                const std::string before = seen_text(v.s, v.w, home.path(), c);
                const size_t from = log_mark();
                const tp::ControlAnswer a = apply(v.s, v.w, line + "\n");
                const std::string body(a.body.begin(), a.body.end());
                ++pressed;
                if (!reason.empty()) {
                    if (a.status == 0)
                        faults.push_back(line + ": " + reason + ", yet the line was applied: " + body);
                    else if (body.find(reason) == std::string::npos)
                        faults.push_back(line + ": refused without saying it is " + reason + ": " + body);
                    else if (seen_text(v.s, v.w, home.path(), c) != before)
                        faults.push_back(line + ": refused, yet it changed what is seen");
                } else if (a.status != 0) {
                    faults.push_back(line + ": refused: " + body);
                } else if (logged_since(from, unhandled)) {
                    faults.push_back(line + " (id " + std::to_string(c.id) + "): nothing handles the line");
                } else if (changed(before, c)) {
                    // Only a line that gives the same state when said again.
                    if (changing_line.empty() && !reset && (set || c.kind == sc::ControlKind::cell))
                        changing_line = line;
                } else if (!excused && !chosen) {
                    suspects.push_back({c, false, reset ? changing_line : std::string(),
                                        line + " (id " + std::to_string(c.id) + ")"});
                }
            }
            if (v.s.display_panel.prompt_shown) v.s.display_panel.dismiss_prompt();
            // A cell the line picked is un-picked first by a line that
            // picks another of its grid; the Reset gets something to put
            // back.
            std::string pre;
            if (c.kind == sc::ControlKind::cell) {
                const std::vector<sc::ControlDesc> rows = control_pages(v.s);
                std::vector<sc::ControlDesc> page_now;
                for (const sc::ControlDesc& d : rows)
                    if (d.page == page) page_now.push_back(d);
                const auto self = std::find_if(page_now.begin(), page_now.end(),
                                               [&](const sc::ControlDesc& d) { return same_control(d, c); });
                const auto other = std::find_if(page_now.begin(), page_now.end(), [&](const sc::ControlDesc& d) {
                    return d.kind == sc::ControlKind::cell && d.id != c.id && (d.id >> 12) == (c.id >> 12) &&
                           d.value < 0.5f && sc::control_unavailable_reason(d).empty();
                });
                if (self != page_now.end() && self->value >= 0.5f && other != page_now.end())
                    pre = press_line(page_now, *other);
            } else if (reset) {
                pre = changing_line;
            }
            if (!pre.empty()) {
                apply(v.s, v.w, pre + "\n");
                pump_messages(v.w, 2);
            }
            // The click, where the control is seen and enabled (a control
            // below the window's bottom needs its card scrolled first).
            const ::tarnwick::ui::Rect r = card_control_rect(v.w, v.s.display_panel, c.id, page.c_str());
            RECT client{};
            GetClientRect(v.w, &client);
            const int32_t bottom = v.s.display_panel.card_bottom > 0 ? v.s.display_panel.card_bottom : client.bottom;
            if (r.empty() || r.y1 > std::min<int32_t>(client.bottom, bottom)) continue;
            const int x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
            const bool chosen = c.kind == sc::ControlKind::cell && [&] {
                for (const sc::ControlDesc& d : control_pages(v.s))
                    if (same_control(d, c)) return d.value >= 0.5f;
                return false;
            }();
            const std::string before = seen_text(v.s, v.w, home.path(), c);
            const size_t from = log_mark();
            SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
            SendMessageW(v.w, WM_LBUTTONUP, 0, at(x, y));
            ++pressed;
            const std::string path = sc::control_path_of(own, c);
            if (logged_since(from, unhandled))
                faults.push_back(path + " (id " + std::to_string(c.id) + "): nothing handles the click");
            // A click on a slider or a stepper may land on the value it
            // holds; only a press is held to change what is seen.
            else if (press && !changed(before, c) && !excused && !chosen)
                suspects.push_back({c, true, pre, "click " + path + " (id " + std::to_string(c.id) + ")"});
            if (v.s.display_panel.prompt_shown) v.s.display_panel.dismiss_prompt();
            if (capture_slot_busy_reason(v.s)) abandon_captures(v.s, v.w);
        }
    }
    // What the text did not show, in the look of the pane's view: the press
    // again in a window of its own, after the lines it needs.
    const auto look_changes = [&](const sc::ControlDesc& c, bool click, const std::string& pre) {
        SweepWindow v;
        // Each line a batch of its own: a line may name what the one before
        // it made.
        for (size_t at = 0, end; at < pre.size(); at = end + 1) {
            end = std::min(pre.find('\n', at), pre.size());
            const std::string line = pre.substr(at, end - at);
            const tp::ControlAnswer a = apply(v.s, v.w, line + "\n");
            EXPECT_EQ(a.status, 0u) << line << ": " << std::string(a.body.begin(), a.body.end());
        }
        std::vector<sc::ControlDesc> page_now;
        for (const sc::ControlDesc& d : control_pages(v.s))
            if (d.page == c.page) page_now.push_back(d);
        const auto self = std::find_if(page_now.begin(), page_now.end(),
                                       [&](const sc::ControlDesc& d) { return same_control(d, c); });
        if (self == page_now.end()) return false;
        ::tarnwick::ui::Rect r = click ? card_control_rect(v.w, v.s.display_panel, c.id, c.page.c_str())
                                       : ::tarnwick::ui::Rect{};
        // A control the lines before moved below the window's bottom is
        // pressed by its line: a click there would land on nothing of it.
        RECT client{};
        GetClientRect(v.w, &client);
        const int32_t bottom = v.s.display_panel.card_bottom > 0 ? v.s.display_panel.card_bottom : client.bottom;
        if (r.y1 > std::min<int32_t>(client.bottom, bottom)) r = {};
        const Image before = settled_look(v.s, v.w);
        const std::string text = seen_text(v.s, v.w, home.path(), c);
        if (click && !r.empty()) {
            const int x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
            SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
            SendMessageW(v.w, WM_LBUTTONUP, 0, at(x, y));
        } else {
            apply(v.s, v.w, press_line(page_now, *self) + "\n");
        }
        pump_messages(v.w, 4);
        const bool seen = seen_text(v.s, v.w, home.path(), c) != text;
        if (capture_slot_busy_reason(v.s)) abandon_captures(v.s, v.w);
        const Image after = look_picture(v.s, v.w);
        EXPECT_TRUE(before.valid() && after.valid()) << "no look of " << c.page << " " << c.label;
        return seen || look_difference(after, before) > 0.0005;
    };
    for (const Suspect& suspect : suspects)
        if (!look_changes(suspect.control, suspect.click, suspect.pre))
            faults.push_back(suspect.what + ": answers ok and changes nothing seen");
    // The table's controls under what they need.
    for (const Unchanged* u : tried) {
        if (!*u->under) continue;
        SweepWindow v;
        for (const sc::ControlDesc& c : control_pages(v.s)) {
            if (c.page != u->page || unchanged_row(c) != u) continue;
            if (!sc::is_pressable(c.kind) && c.kind != sc::ControlKind::slider && c.kind != sc::ControlKind::stepper)
                continue;
            if (!look_changes(c, false, u->under))
                faults.push_back(c.page + " " + c.label + " under " + u->under + ": changes nothing seen");
            break;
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
