// Press lines of switches and cards whose presses depend on another switch
// or read and let go of what they show, in a real viewer window under the
// shell stub.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/panels/ids/recent_ids.h"
#include "tarnwick/script/controls.h"
#include "tarnwick/viewer/shell_open.h"
#include "test_support.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/support/info_lines.h"
#include "viewer_window/verbs/control_edit.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;
namespace sc = tarnwick::script;

struct StubbedViewer {
    tw_test::Profile profile;
    HiddenViewer v;
    StubbedViewer() {
        set_shell_stub(true);
        show_two_boxes(v.s);
        commit_history_step(v.s);
        open_control_session(v.s.control, nullptr, {});
    }
    ~StubbedViewer() { set_shell_stub(false); }
    // The press line of the control `id` as "list controls" names it.
    std::string press_line(int32_t id) {
        const std::vector<sc::ControlDesc> all = control_pages(v.s);
        for (const sc::ControlDesc& c : all) {
            if (c.id != id) continue;
            std::vector<sc::ControlDesc> page;
            for (const sc::ControlDesc& d : all)
                if (d.page == c.page) page.push_back(d);
            return "press " + sc::control_path_of(page, c) + "\n";
        }
        ADD_FAILURE() << "no card holds control " << id;
        return {};
    }
    std::string apply(const std::string& body) {
        tp::ControlRequest r;
        r.kind = tp::ControlRequestKind::Apply;
        r.text = body;
        const tp::ControlAnswer a = control_edit(v.s, v.w, r);
        return std::string(a.body.begin(), a.body.end());
    }
};

// "Keep ground shadow" belongs to a transparent background: over an opaque
// one its click changes nothing.
TEST(CardPresses, TheGroundShadowIsKeptOnlyOverATransparentBackground) {
    StubbedViewer sv;
    DisplayPanel& p = sv.v.s.display_panel;
    ASSERT_FALSE(p.transparent_background());
    const bool kept = p.keep_ground_shadow();
    sv.apply("press capture.\"Keep ground shadow\"\n");
    EXPECT_EQ(p.keep_ground_shadow(), kept);
    sv.apply("press capture.\"Transparent background\"\n");
    ASSERT_TRUE(p.transparent_background());
    sv.apply("press capture.\"Keep ground shadow\"\n");
    EXPECT_EQ(p.keep_ground_shadow(), !kept);
}

// "Recently opened" reads the list as it opens and lets it go as it closes.
TEST(CardPresses, TheRecentCardReadsAsItOpensAndReleasesAsItCloses) {
    StubbedViewer sv;
    InfoLines lines;
    DisplayPanel& p = sv.v.s.display_panel;
    const std::string line = sv.press_line(recent_ids::kCard);
    sv.apply(line);
    EXPECT_EQ(p.open_card, recent_ids::kCard);
    EXPECT_EQ(lines.count("recent: 0 entries"), 1u);
    EXPECT_EQ(lines.count("recent: released"), 0u);
    sv.apply(line);
    EXPECT_NE(p.open_card, recent_ids::kCard);
    EXPECT_EQ(lines.count("recent: released"), 1u);
    EXPECT_EQ(lines.count("recent: 0 entries"), 1u) << "closing read the list again";
}

// A set line of a colour control gives the picker its channels: the
// catalogue then shows the new colour.
TEST(CardPresses, AColourLineReachesItsPicker) {
    StubbedViewer sv;
    const auto find = [&](sc::ControlKind kind, std::string& path) {
        const std::vector<sc::ControlDesc> all = control_pages(sv.v.s);
        for (const sc::ControlDesc& c : all) {
            if (c.kind != kind || !sc::control_unavailable_reason(c).empty()) continue;
            std::vector<sc::ControlDesc> page;
            for (const sc::ControlDesc& d : all)
                if (d.page == c.page) page.push_back(d);
            path = sc::control_path_of(page, c);
            return c;
        }
        return sc::ControlDesc{};
    };
    std::string colour_path;
    find(sc::ControlKind::colour, colour_path);
    ASSERT_FALSE(colour_path.empty()) << "no colour control can be set";
    std::string body = sv.apply("set " + colour_path + " = 1 0.5 0.25\n");
    std::string again;
    const sc::ControlDesc coloured = find(sc::ControlKind::colour, again);
    ASSERT_EQ(again, colour_path) << body;
    EXPECT_NEAR(coloured.rgb[0], 1.0f, 0.01f) << colour_path << ": " << body;
    EXPECT_NEAR(coloured.rgb[1], 0.5f, 0.01f) << colour_path << ": " << body;
    EXPECT_NEAR(coloured.rgb[2], 0.25f, 0.01f) << colour_path << ": " << body;
}

}  // namespace
