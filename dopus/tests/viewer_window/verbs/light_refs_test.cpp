// Naming a light in a control line, the list controls answer, and a script
// refusal that fails the control job waiting on it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"
#include "viewer_window/verbs/control_listing.h"
#include "viewer_window/verbs/light_refs.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

// Checks how typed words are resolved to a light, how a table of controls is put into text, and
// how a refused script answer reaches its job. The first two tests feed fixed tables to find_light
// and list_controls_text and compare the exact wording that comes back, so a reworded message
// fails here. The last test needs a real viewer window, since the job lives in the control session
// of that window's state.
TEST(LightRefs, FindLight) {
    // A match is answered as a position in this list, not as the light's own last number: "key 2"
    // passes over entry 0, whose number is 0, and gives 1. The first number is the group: 0 for
    // rig, 1 for file, 2 for glowing.
    const std::vector<LightRef> lights{{0, "Key", 0},     {1, "Key", 2},      {2, "glowing", 0},
                                       {2, "lamp", 1},    {1, "fill light", 0}, {0, "rig", 3}};
    const struct {
        std::vector<std::string> words;
        int32_t found;
        const char* message;
    } cases[] = {
        {{}, -1, "name the light as list lights does"},
        {{"glowing"}, 2, ""},
        {{"glowing", "lamp"}, 3, ""},
        {{"file", "lamp"}, -1, "no light is called lamp; list lights names them"},
        {{"key"}, -1, "2 lights are called key; add rig, file or glowing, or the index"},
        {{"key", "2"}, 1, ""},
        {{"rig", "key"}, 0, ""},
        {{"key", "-1"}, -1, "-1 is not a light's index"},
        {{"key", "2x"}, -1, "2x is not a light's index"},
        {{"key", "+2"}, -1, "+2 is not a light's index"},
        {{"key", "7"}, -1, "no light is called key; list lights names them"},
        {{"fill_light"}, 4, ""},
        {{"Fill-Light"}, 4, ""},
        {{"  fill   light "}, 4, ""},
        {{"fill.light"}, -1, "no light is called fill.light; list lights names them"},
        // A lone group word is a name.
        {{"rig"}, 5, ""},
    };
    for (const auto& c : cases) {
        // New for each case, so an expected empty message shows that a successful search wrote
        // none.
        std::string message;
        std::string said;
        for (const std::string& w : c.words) said += "[" + w + "]";
        EXPECT_EQ(find_light(lights, c.words, message), c.found) << said;
        EXPECT_EQ(message, c.message) << said;
    }
    std::string message;
    EXPECT_EQ(find_light({}, std::vector<std::string>{"key"}, message), -1);
    EXPECT_EQ(message, "no light is called key; list lights names them");
}

tarnwick::script::ControlDesc row(const char* page, const char* title, const char* label, bool visible) {
    tarnwick::script::ControlDesc d;
    d.page = page;
    d.page_title = title;
    d.label = label;
    d.kind = tarnwick::script::ControlKind::toggle;
    d.visible = visible;
    return d;
}

TEST(ControlListing, PagesAndOnePage) {
    // Only neighbouring rows of one page are counted together, so lighting is listed twice. A
    // group is called hidden when none of its rows is visible: Shadows keeps the first lighting
    // group from it although Rim is hidden.
    const std::vector<tarnwick::script::ControlDesc> rows{
        row("lighting", "Lighting", "Shadows", true), row("lighting", "Lighting", "Rim", false),
        row("floor", "Floor", "Grid", false),         row("floor", "Floor", "Reflect", false),
        row("tone", "Tone", "Filmic", true),          row("lighting", "Lighting", "Sun", false),
    };
    bool found = false;
    EXPECT_EQ(list_controls_text(rows, "", found),
              "lighting \"Lighting\" 2 controls\nfloor \"Floor\" 2 controls hidden\ntone \"Tone\" 1 controls\n"
              "lighting \"Lighting\" 1 controls hidden\n");
    EXPECT_TRUE(found);
    // Reset so that the call itself must set it: an empty table still counts as found when no page
    // is named.
    found = false;
    EXPECT_EQ(list_controls_text({}, "", found), "");
    EXPECT_TRUE(found);

    // A named page (by key or title, in any letter case): its rows in
    // table order, each the grammar's control line.
    const std::string lighting = list_controls_text(rows, "LIGHTING", found);
    EXPECT_TRUE(found);
    // The named page gathers its rows from both groups, so row 5 follows rows 0 and 1.
    std::vector<tarnwick::script::ControlDesc> page{rows[0], rows[1], rows[5]};
    std::string expected;
    for (const auto& r : page) expected += tarnwick::script::control_line(page, r) + "\n";
    EXPECT_EQ(lighting, expected);
    EXPECT_EQ(list_controls_text(rows, "nothing", found), "");
    EXPECT_FALSE(found);
}

TEST(LightRefs, AScriptRefusalFailsItsJob) {
    HWND w = dopus::testing::make_viewer_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    if (!s.control) s.control = make_control_session();
    ASSERT_NE(s.control, nullptr);
    ControlJob& job = add_control_job(*s.control, "script");
    // Kept by value, because the job is looked up again by it after the refusal.
    const uint64_t id = job.id;
    const platform::ControlAnswer refused =
        platform::make_control_answer(platform::ControlStatus(2), "line 3: no such verb\nsee the grammar");
    const platform::ControlAnswer back = refuse_script(s, id)(refused);
    EXPECT_EQ(back.body, refused.body);
    EXPECT_EQ(back.status, refused.status);
    ControlJob* after = find_control_job(*s.control, id);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->state, 2);
    // Only the first line of the two-line body becomes the job's message, while the answer itself
    // comes back whole.
    EXPECT_EQ(after->message, "line 3: no such verb");
    // Not a job: only the answer comes back.
    EXPECT_EQ(refuse_script(s, 0)(refused).body, refused.body);
    DestroyWindow(w);
}

}  // namespace
