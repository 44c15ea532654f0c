// The pane's context menu: its model (nesting, radio groups, the labels and
// enabled states that follow the window's state), what 0x8F18 hands a host
// for a model and a picture pane, and which WM_COMMAND ids press an entry:
// only this thread's, only while the menu is open, only below its count.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tarnwick/viewer/state_record.h"
#include "tarnwick/viewer/window.h"
#include "test_support.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/pane_menu/pane_menu.h"
#include "viewer_window/plugin_messages/host_messages.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/peer_process.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;
using tarnwick::dopus::testing::run_peer;

// The entry whose panel action is `action` (the first one), or -1.
int32_t entry_of(const PaneMenu& m, int32_t action) {
    // The labels, flags and actions run in parallel, so the position found here also indexes the
    // other two. Titles and separators carry action 0 and can't be told apart this way.
    const auto at = std::find(m.actions.begin(), m.actions.end(), action);
    return at == m.actions.end() ? -1 : int32_t(at - m.actions.begin());
}

// Submenus nest: every title is closed by one later "last" entry, no entry
// closes a submenu that is not open, and titles and separators press nothing.
void expect_well_formed(const PaneMenu& m) {
    // The loop below indexes all three lists by one counter, so unequal lengths must stop it. A
    // fatal check leaves this helper alone; the calling test goes on.
    ASSERT_EQ(m.labels.size(), m.flags.size());
    ASSERT_EQ(m.labels.size(), m.actions.size());
    int depth = 0;
    for (size_t k = 0; k < m.flags.size(); ++k) {
        const uint32_t f = m.flags[k];
        if (f & (kMenuSubmenu | kMenuSeparator)) { EXPECT_EQ(m.actions[k], 0) << k; }
        if (f & kMenuSeparator) { EXPECT_TRUE(m.labels[k].empty()) << k; }
        // The converse of the check on titles: an entry that can be pressed has a nonzero action,
        // which leaves 0 free to mean that nothing is pressed.
        if (!(f & (kMenuSubmenu | kMenuSeparator))) { EXPECT_NE(m.actions[k], 0) << k; }
        // A title may itself be the last entry of its parent and then counts both ways: from depth
        // 1 it goes to 2 and back to 1, and its own last child brings it to 0.
        if (f & kMenuSubmenu) ++depth;
        if (f & kMenuLast) --depth;
        // Checked at each step because the final total would hide a wrong order: a "last" ahead of
        // its title also sums to 0.
        ASSERT_GE(depth, 0) << "entry " << k << " closes no open submenu";
    }
    EXPECT_EQ(depth, 0);
}

// The ticked radio entries of the family that holds `action` (one base, a
// multiple of 4096, per family).
std::vector<int32_t> ticked_in_group(const PaneMenu& m, int32_t action) {
    // Gives back a list, in menu order, so that a family with no tick or with two ticks fails the
    // comparison as plainly as a wrong one.
    std::vector<int32_t> ticked;
    // Clearing the low 12 bits leaves the family's base: 0x7001 and 0x7003 both become 0x7000. Any
    // member therefore names its family.
    for (size_t k = 0; k < m.flags.size(); ++k)
        if ((m.flags[k] & kMenuRadio) && (m.actions[k] & ~0xFFF) == (action & ~0xFFF) && (m.flags[k] & kMenuTicked))
            ticked.push_back(m.actions[k]);
    return ticked;
}

// A table of rows: each changes a few fields of default menu inputs, the menu is built from them
// without a window, and the row's check reads labels and flags at known positions or by action.
TEST(PaneMenu, ModelFollowsTheState) {
    struct Case {
        const char* what;
        // Plain function pointers, so the lambdas can capture nothing: a row works solely on the
        // inputs or the menu handed to it.
        void (*set)(PaneMenuInputs&);
        void (*check)(const PaneMenu&);
    };
    const Case cases[] = {
        {"no environments: None opens and closes the group", [](PaneMenuInputs&) {},
         [](const PaneMenu& m) {
             // Compared whole rather than bit by bit, so a stray flag such as disabled fails too.
             // With no environments the group ends at entry 1 and the next title follows at 2.
             EXPECT_EQ(m.flags[1], kMenuRadio | kMenuTicked | kMenuLast);
             EXPECT_EQ(m.labels[2], L"Lighting");
         }},
        {"two environments, the second chosen",
         [](PaneMenuInputs& in) {
             in.environments = {L"studio", L"sunset"};
             in.environment = 2;
         },
         [](const PaneMenu& m) {
             // "None" loses both its tick and its place as the last entry. Environments count from
             // 1, so the second stands at entry 1 + 2 = 3 and its action is 0x1B000 + 2.
             EXPECT_EQ(m.flags[1], kMenuRadio);
             EXPECT_EQ(m.labels[3], L"sunset");
             EXPECT_EQ(m.flags[3], kMenuRadio | kMenuTicked | kMenuLast);
             EXPECT_EQ(m.actions[3], 0x1B002);
         }},
        {"never chosen: the default environment is ticked",
         [](PaneMenuInputs& in) {
             in.environments = {L"studio", L"sunset"};
             in.environment = -1;
             in.default_environment = 1;
         },
         [](const PaneMenu& m) { EXPECT_EQ(ticked_in_group(m, 0x1B000), std::vector<int32_t>{0x1B001}); }},
        {"recording: the turntable entry stops it, the animation entry is off",
         [](PaneMenuInputs& in) {
             in.recording = true;
             // Motion is present here so that the recording alone accounts for the disabled
             // animation entry; the idle row below has the same motion and finds that entry
             // enabled.
             in.has_motion = true;
         },
         [](const PaneMenu& m) {
             EXPECT_EQ(m.labels[size_t(entry_of(m, 149))], L"Stop recording");
             EXPECT_TRUE(m.flags[size_t(entry_of(m, 401))] & kMenuDisabled);
         }},
        {"idle with motion, GIF: both record labels name the format",
         [](PaneMenuInputs& in) {
             in.has_motion = true;
             in.record_format = 2;
         },
         [](const PaneMenu& m) {
             EXPECT_EQ(m.labels[size_t(entry_of(m, 149))], L"Record turntable as GIF");
             EXPECT_EQ(m.labels[size_t(entry_of(m, 401))], L"Record the animation as GIF");
             EXPECT_EQ(m.flags[size_t(entry_of(m, 401))], kMenuLast);
         }},
        {"PNG sequence, no motion", [](PaneMenuInputs&) {},
         [](const PaneMenu& m) {
             EXPECT_EQ(m.labels[size_t(entry_of(m, 149))], L"Record turntable as a PNG sequence");
             // The same entry as in the row above, now without motion: it stays in the menu as the
             // last of its group and gains the disabled flag.
             EXPECT_EQ(m.flags[size_t(entry_of(m, 401))], kMenuLast | kMenuDisabled);
         }},
        {"free camera: recording and sprite sheets are off",
         [](PaneMenuInputs& in) {
             in.free_camera = true;
             // An animated clip would make the sprite sheet available, as the next row shows, so
             // the disabled flags checked here come from the free camera.
             in.animated_clip = true;
         },
         [](const PaneMenu& m) {
             EXPECT_TRUE(m.flags[size_t(entry_of(m, 18))] & kMenuTicked);
             EXPECT_TRUE(m.flags[size_t(entry_of(m, 149))] & kMenuDisabled);
             EXPECT_TRUE(m.flags[size_t(entry_of(m, 343))] & kMenuDisabled);
             // A submenu title has action 0 and can't be looked up by action. It is found as the
             // entry just before its first child, 0x15000.
             EXPECT_TRUE(m.flags[size_t(entry_of(m, 0x15000) - 1)] & kMenuDisabled);
         }},
        {"an animated clip: the sprite sheet is on, its export stops while running",
         [](PaneMenuInputs& in) {
             in.animated_clip = true;
             in.sprite_exporting = true;
             in.sprite_angles = 2;
         },
         [](const PaneMenu& m) {
             const int32_t title = entry_of(m, 0x15000) - 1;
             EXPECT_EQ(m.labels[size_t(title)], L"Sprite sheet");
             // The title must stay enabled during an export, since the entry that stops the export
             // is reached through it.
             EXPECT_EQ(m.flags[size_t(title)], kMenuSubmenu);
             EXPECT_EQ(m.labels[size_t(entry_of(m, 343))], L"Stop export");
             EXPECT_EQ(ticked_in_group(m, 0x15000), std::vector<int32_t>{0x15002});
         }},
        {"volume data adds its entry; the model info needs a model",
         [](PaneMenuInputs& in) { in.has_volume = true; },
         [](const PaneMenu& m) {
             EXPECT_GE(entry_of(m, 685), 0);
             EXPECT_EQ(m.flags[size_t(entry_of(m, 16))], kMenuDisabled);
         }},
        {"no volume, model shown",
         [](PaneMenuInputs& in) { in.model_shown = true; },
         [](const PaneMenu& m) {
             // Without a volume the entry is left out, not greyed, so the positions of later
             // entries depend on the inputs. That is why most checks look entries up by action.
             EXPECT_EQ(entry_of(m, 685), -1);
             EXPECT_EQ(m.flags[size_t(entry_of(m, 16))], 0u);
         }},
        {"the ground shadow needs a transparent background",
         [](PaneMenuInputs& in) { in.ground_shadow = true; },
         [](const PaneMenu& m) { EXPECT_EQ(m.flags[size_t(entry_of(m, 134))], kMenuTicked | kMenuDisabled); }},
        {"radio groups tick the current choice and nothing else",
         [](PaneMenuInputs& in) {
             // The choice is added to the family's base: viewpoint 7 gives 0x5007, shading 22
             // (0x16) gives 0x6016, floor material 12 (0xC) gives 0x1600C. A value of 0 is a
             // choice as well: record_samples 0 ticks 0xC000.
             in.viewpoint = 7;
             in.shading = 22;
             in.floor_material = 12;
             in.capture_scale = 3;
             in.record_size = 1;
             in.record_samples = 0;
         },
         [](const PaneMenu& m) {
             EXPECT_EQ(ticked_in_group(m, 0x5000), std::vector<int32_t>{0x5007});
             EXPECT_EQ(ticked_in_group(m, 0x6000), std::vector<int32_t>{0x6016});
             EXPECT_EQ(ticked_in_group(m, 0x16000), std::vector<int32_t>{0x1600C});
             EXPECT_EQ(ticked_in_group(m, 0x7001), std::vector<int32_t>{0x7003});
             EXPECT_EQ(ticked_in_group(m, 0xB000), std::vector<int32_t>{0xB001});
             EXPECT_EQ(ticked_in_group(m, 0xC000), std::vector<int32_t>{0xC000});
             EXPECT_EQ(m.labels[size_t(entry_of(m, 0x6016))], L"thin walls");
             EXPECT_EQ(m.labels[size_t(entry_of(m, 0x6001))], L"wire on shaded");
             EXPECT_EQ(m.labels[size_t(entry_of(m, 0x6003))], L"UV checker");
             EXPECT_EQ(m.labels[size_t(entry_of(m, 0x7003))], L"3\u00D7 the pane");
             EXPECT_EQ(m.labels[size_t(entry_of(m, 0xB001))], L"Frames at 512\u00B2");
             EXPECT_EQ(m.labels[size_t(entry_of(m, 135))], L"Allow sizes past 8192 px");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh inputs for each row, so nothing set by one row reaches the next.
        PaneMenuInputs in;
        c.set(in);
        const PaneMenu m = build_pane_menu(in);
        expect_well_formed(m);
        c.check(m);
        // Holds for all rows, whichever entries were added or left out before it.
        EXPECT_EQ(m.labels.back(), L"Tooltips");
    }
}

HWND ready_window() { return dopus::testing::ready_viewer_window(); }

struct HostAsk {
    LRESULT answer = 0;
    // Starts at a value no menu has, so a count of 0 proves that the window wrote it.
    int32_t count = -1;
};
HostAsk ask_menu(HWND w) {
    HostAsk a;
    // The window writes through the address of a local variable. That works because SendMessageW
    // returns after the message is handled; a posted message could arrive when the variable is
    // gone.
    a.answer = SendMessageW(w, kHostMenuItems, reinterpret_cast<WPARAM>(&a.count), 0);
    return a;
}

TEST(PaneMenu, TheHostGetsTheModelPanesMenuAndNoneForAPicture) {
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.content_kind = ContentKind::picture;
    HostAsk a = ask_menu(w);
    EXPECT_EQ(a.answer, 0);
    EXPECT_EQ(a.count, 0);
    EXPECT_FALSE(s.menu_open);

    s.content_kind = ContentKind::model;
    // Set so that a label and a flag that depend on the state have to reach the host too, not just
    // the fixed entries.
    s.display_panel.motion.recording = true;
    a = ask_menu(w);
    ASSERT_NE(a.answer, 0);
    // Built from the same state before anything changes it, so the host's items can be compared
    // with it one for one.
    const PaneMenu expected = build_pane_menu(pane_menu_inputs(s));
    ASSERT_EQ(size_t(a.count), expected.labels.size());
    const auto* items = reinterpret_cast<const HostMenuItem*>(a.answer);
    for (int32_t k = 0; k < a.count; ++k) {
        EXPECT_EQ(std::wstring(items[k].text), expected.labels[size_t(k)]) << k;
        EXPECT_EQ(items[k].flags, expected.flags[size_t(k)]) << k;
        // The host gets the entry's position, not its panel action: the third entry is 0x7A02
        // whatever it does. The window turns the position back into an action through
        // menu_actions.
        EXPECT_EQ(items[k].command, uint32_t(0x7A00 + k)) << k;
    }
    const int32_t turntable = entry_of(expected, 149);
    ASSERT_GE(turntable, 0);
    EXPECT_EQ(std::wstring(items[turntable].text), L"Stop recording");
    EXPECT_TRUE(items[entry_of(expected, 401)].flags & kMenuDisabled);
    s.display_panel.motion.recording = false;

    // The host's choice: one command of the open menu, below its count.
    EXPECT_TRUE(s.menu_open);
    SendMessageW(w, WM_COMMAND, WPARAM(0x7A00 + a.count), 0);
    EXPECT_TRUE(s.menu_open) << "an index past the count is no menu command";
    // This call resolves the command to its action and closes the menu through the flag passed in.
    // It doesn't perform the action, so no recording starts here.
    EXPECT_EQ(take_menu_command(s.menu_open, s.menu_actions, UINT(0x7A00 + turntable)), 149);
    EXPECT_FALSE(s.menu_open);
    EXPECT_EQ(take_menu_command(s.menu_open, s.menu_actions, UINT(0x7A00 + turntable)), -1)
        << "the menu closed with its command";
    // The command taken above closed the menu, so it has to be asked for again before another
    // command can count.
    a = ask_menu(w);
    ASSERT_TRUE(s.menu_open);
    // Entry 0 is the title of the first submenu and has action 0. Choosing it presses nothing, yet
    // it still closes the menu.
    SendMessageW(w, WM_COMMAND, WPARAM(0x7A00), 0);
    EXPECT_FALSE(s.menu_open);
    DestroyWindow(w);
}

// The host's choice acts as the panel would: "Free camera" chosen twice
// turns the free camera on and off, as the state query reports, and the
// next menu ticks it.
TEST(PaneMenu, TheHostsChoiceActsAsThePanelWouldSeenThroughTheStateQuery) {
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_file(s, w, tw_test::testdata("meshes/asym_tetra.obj").wstring().c_str(), OpenOptions{}));
    // The file opens asynchronously: the content kind alone isn't enough, the pending open must
    // have ended too.
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model; }, 30000));
    const auto free_camera_reported = [&] {
        // A blank record for each query, so a value left from an earlier answer can't pass for the
        // current one.
        ViewerStateRecord r = blank_state_record();
        EXPECT_EQ(send_viewer_request(w, kStateQueryMessage, 0, &r), 1);
        return state_field<int32_t>(r, state_record::kFreeCameraOn);
    };
    ASSERT_EQ(free_camera_reported(), 0);
    for (const int32_t wanted : {1, 0}) {
        SCOPED_TRACE(wanted);
        const HostAsk a = ask_menu(w);
        ASSERT_NE(a.answer, 0);
        const PaneMenu shown = build_pane_menu(pane_menu_inputs(s));
        const int32_t k = entry_of(shown, 18);
        ASSERT_GE(k, 0);
        // The tick is read before the command is sent and so shows the state about to be left:
        // when 0 is wanted, the camera is still on and ticked.
        EXPECT_EQ(bool(reinterpret_cast<const HostMenuItem*>(a.answer)[k].flags & kMenuTicked), wanted == 0);
        SendMessageW(w, WM_COMMAND, WPARAM(0x7A00 + k), 0);
        EXPECT_FALSE(s.menu_open);
        EXPECT_EQ(free_camera_reported(), wanted);
    }
    // With no menu open the same command presses nothing.
    SendMessageW(w, WM_COMMAND, WPARAM(0x7A00 + entry_of(build_pane_menu(pane_menu_inputs(s)), 18)), 0);
    // The loop ended with the camera off, so a press that got through would report 1 here.
    EXPECT_EQ(free_camera_reported(), 0);
    DestroyWindow(w);
}

TEST(PaneMenu, ForgedRequestsAndCommandsFromAnotherProcessPressNothing) {
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.content_kind = ContentKind::model;
    // Closed menu: forged sends and posts.
    auto run = run_peer(L"export_gate_peer.exe", w, {L"menu", L"command:0", L"command:3", L"postcommand:1"});
    ASSERT_EQ(run.exit_code, 0u);
    // Sent messages bring back the window's answer, 0 for a refusal. Posting returns before the
    // message is handled, so its 1 says nothing about a press; the state is checked separately.
    EXPECT_EQ(run.lines, (std::vector<std::string>{"menu 0", "command-0 0", "command-3 0", "postcommand-1 1"}));
    EXPECT_FALSE(s.menu_open);
    EXPECT_EQ(s.host_menu, nullptr) << "a request from another thread builds no menu";

    // Open menu: commands sent from another process are still refused.
    ASSERT_NE(ask_menu(w).answer, 0);
    // Kept to compare after the peer has run: its menu request must neither replace nor drop the
    // menu this thread opened.
    const auto menu = s.host_menu;
    // With the menu open and both positions within it, the sender is what is left to refuse the
    // commands for.
    run = run_peer(L"export_gate_peer.exe", w, {L"menu", L"command:0", L"command:5"});
    ASSERT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"menu 0", "command-0 0", "command-5 0"}));
    EXPECT_TRUE(s.menu_open);
    EXPECT_EQ(s.host_menu, menu);
    EXPECT_TRUE(IsWindow(w));
    DestroyWindow(w);
}

}  // namespace

// Every toggle of the menu, chosen, flips its own tick the next time the
// menu is shown, and chosen again puts it back.
TEST(PaneMenu, EachToggleChosenFlipsItsTick) {
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_file(s, w, tw_test::testdata("meshes/asym_tetra.obj").wstring().c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model; }, 30000));
    // Builds the menu anew at each call, so the tick follows the current state. A missing entry is
    // reported and counts as unticked, which avoids indexing with -1.
    const auto ticked = [&](int32_t action) {
        const PaneMenu m = build_pane_menu(pane_menu_inputs(s));
        const int32_t k = entry_of(m, action);
        EXPECT_GE(k, 0) << action;
        return k >= 0 && (m.flags[size_t(k)] & kMenuTicked) != 0;
    };
    for (const int32_t action : {35, 48, 18, 298, 352, 33, 34, 30, 135, 150, 147, 341, 17}) {
        SCOPED_TRACE(action);
        // Compared with the tick found at the start, not with a fixed value, since some toggles
        // may begin switched on. The second press also restores the state for the next action in
        // the list.
        const bool before = ticked(action);
        apply_panel_action(s, w, action);
        EXPECT_NE(ticked(action), before);
        apply_panel_action(s, w, action);
        EXPECT_EQ(ticked(action), before);
    }
    DestroyWindow(w);
}
