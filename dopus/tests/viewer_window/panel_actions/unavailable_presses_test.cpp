// Press lines of controls that the screen offers only in some state: the
// pose card's buttons, which pose while the card is open, and the rows of
// the more-controls card, which stand for strip entries the file may not
// offer. A press either acts as the click does, or is refused with the
// reason, and "list controls" says which.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/panels/ids/pose_ids.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/script/controls.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;
namespace sc = tarnwick::script;

// The path "list controls" gives control `id`; empty when no card holds it.
std::string control_path(const ViewerState& s, int32_t id) {
    const std::vector<sc::ControlDesc> all = control_pages(s);
    for (const sc::ControlDesc& c : all) {
        if (c.id != id) continue;
        std::vector<sc::ControlDesc> page;
        for (const sc::ControlDesc& d : all)
            if (d.page == c.page) page.push_back(d);
        return sc::control_path_of(page, c);
    }
    return {};
}

HWND served_window(const fs::path& model) {
    HWND w = window_showing(model, 60000, 480, 360);
    if (!w) return nullptr;
    ViewerState& s = *viewer_state_of(w);
    open_control_session(s.control, nullptr, {});
    commit_history_step(s);
    return w;
}

}  // namespace

// CesiumMan with the pose card closed: a body preset pressed by a line
// poses the figure (the pane draws the new pose), as the same button does
// once the card is open.
TEST(UnavailablePresses, APoseButtonPressedWithTheCardClosedPoses) {
    const fs::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    tw_test::Profile profile;
    HWND w = served_window(model);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_FALSE(s.pose_session.active);
    const auto before = settled_frame_after(s, nullptr);
    ASSERT_NE(before, nullptr);
    const uint32_t revision = s.scene.pose_revision;
    const std::string path = control_path(s, pose_ids::kTPose);
    ASSERT_FALSE(path.empty());
    const Edited pressed = apply_batch(s, w, "press " + path);
    ASSERT_EQ(pressed.status, 0u) << pressed.text;
    EXPECT_TRUE(s.pose_session.active) << "posing did not start";
    EXPECT_EQ(s.display_panel.open_card, pose_ids::kCard) << "the card the button is on is not shown";
    EXPECT_GT(s.scene.pose_revision, revision) << "the pose did not change";
    const auto after = settled_frame_after(s, before);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(*after, *before) << "the pane shows the figure as before";
    DestroyWindow(w);
}

// The Duck, a model that is neither printed nor drawn as sprites: the more
// card's rows of the cards the strip withholds for it are listed hidden,
// and a press of one is refused naming why, while a row of a card the
// file offers opens that card.
TEST(UnavailablePresses, TheMoreCardListsAndPressesItsRowsAsTheStripOffersThem) {
    const fs::path model = duck();
    if (model.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    tw_test::Profile profile;
    HWND w = served_window(model);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    const std::string listed = read_text(s, w, "list controls more");
    struct Case {
        const char* row;   // as "list controls more" names it
        bool offered;      // the strip offers its card for the Duck
    } cases[] = {
        {"\"Sprite sheet\"", false},
        {"\"Pixel look\"", false},
        {"Maps", false},
        {"Export", false},
        {"\"Will it fit the machine\"", false},
        {"\"How much it will weigh\"", false},
        {"Tone", true},
        {"Lighting", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const std::string line = std::string("more.") + c.row + " button";
        const size_t at = listed.find(line + (c.offered ? "\n" : " hidden\n"));
        EXPECT_NE(at, std::string::npos) << listed;
        const int32_t open_before = s.display_panel.open_card;
        const Edited pressed = apply_batch(s, w, std::string("press more.") + c.row);
        if (c.offered) {
            EXPECT_EQ(pressed.status, 0u) << pressed.text;
            EXPECT_NE(s.display_panel.open_card, open_before) << "the row's card did not open";
        } else {
            EXPECT_NE(pressed.status, 0u) << pressed.text;
            EXPECT_NE(pressed.text.find("is hidden for this file"), std::string::npos) << pressed.text;
            EXPECT_EQ(s.display_panel.open_card, open_before);
        }
    }
    DestroyWindow(w);
}
