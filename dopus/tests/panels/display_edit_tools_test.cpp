// The display panel's edit tools: which of the strip's and the pane rail's
// edit buttons show and are selected for the tool mode, the tool and the
// rail's room, the gizmo mode with the MOVE card it titles, and the strip
// laid out again when editing turns on or off.
#include <gtest/gtest.h>

#include <array>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/toolbar_ids.h"

namespace tarnwick::dopus {
namespace {

// A panel whose shown content can be edited, laid out over a pane of w x h.
struct EditablePanel : DisplayPanel {
    EditablePanel(int32_t w, int32_t h) {
        set_edit_available(true);
        layout(w, h);
    }
};

struct Shown {
    bool strip_tools;        // 454, 455, 456, 458, 459 on the strip
    bool rail_tools;         // the same and "Values" on the pane rail (whether or not the rail shows)
    std::array<bool, 3> on;  // 454, 455, 456 selected (strip and rail alike)
};

void expect_shown(const DisplayPanel& p, const Shown& want) {
    for (const ui::IconButton* b : {p.move_button, p.turn_button, p.size_button, p.put_back_button, p.drop_button})
        EXPECT_EQ(b->visible, want.strip_tools) << b->id;
    for (const ui::IconButton* b : {p.pane_tool_buttons[0], p.pane_tool_buttons[1], p.pane_tool_buttons[2],
                                    p.pane_put_back, p.pane_drop, p.values_entry})
        EXPECT_EQ(b->visible, want.rail_tools) << b->id;
    const std::array<const ui::IconButton*, 3> strip{p.move_button, p.turn_button, p.size_button};
    for (size_t t = 0; t < 3; ++t) {
        EXPECT_EQ(strip[t]->on, want.on[t]) << strip[t]->id;
        EXPECT_EQ(p.pane_tool_buttons[t]->on, want.on[t]) << p.pane_tool_buttons[t]->id;
    }
    EXPECT_FALSE(p.edit_button->on) << "the strip's Edit is never shown selected";
    EXPECT_EQ(p.edit_tools->outlined, p.tool_mode == 1);
    EXPECT_EQ(p.pane_edit->on, p.tool_mode == 1);
}

TEST(PanelEditTools, ButtonsFollowTheToolModeTheToolAndTheRailsRoom) {
    struct Case {
        const char* what;
        int32_t w, h;  // the pane
        bool rail;     // the layout finds room for the pane rail
        int32_t tool_mode, tool;
        Shown shown;
    } cases[] = {
        {"rail, editing off", 1600, 1000, true, 0, 0, {false, false, {false, false, false}}},
        {"rail, editing off keeps the tool unselected", 1600, 1000, true, 0, 2, {false, false, {false, false, false}}},
        {"rail, moving", 1600, 1000, true, 1, 0, {false, true, {true, false, false}}},
        {"rail, sizing", 1600, 1000, true, 1, 2, {false, true, {false, false, true}}},
        {"strip, editing off", 900, 150, false, 0, 1, {false, false, {false, false, false}}},
        {"strip, turning", 900, 150, false, 1, 1, {true, true, {false, true, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditablePanel p(c.w, c.h);
        ASSERT_EQ(p.pane_rail_shown, c.rail);
        p.set_gizmo_mode(c.tool);
        p.set_tool_mode(c.tool_mode);
        EXPECT_EQ(p.pane_rail_shown, c.rail);
        expect_shown(p, c.shown);
        // While the rail is shown the edit group is the rail's alone.
        EXPECT_EQ(p.offered(toolbar_ids::kEditTools), !c.rail);
        EXPECT_TRUE(p.pane_edit->visible);
    }
}

TEST(PanelEditTools, TheStripIsLaidOutAgainForTheWiderEditGroup) {
    EditablePanel p(900, 150);
    ASSERT_FALSE(p.pane_rail_shown);
    ASSERT_TRUE(p.strip_shown);
    ASSERT_TRUE(p.offered(toolbar_ids::kEditTools));
    const int32_t narrow = p.edit_tools->rect.width();
    ASSERT_GT(narrow, 0) << "the edit group is on the strip";
    p.set_tool_mode(1);
    EXPECT_GT(p.edit_tools->rect.width(), narrow) << "Edit alone before, six buttons now";
    EXPECT_FALSE(p.turn_button->rect.empty());
    p.set_tool_mode(0);
    EXPECT_EQ(p.edit_tools->rect.width(), narrow);
}

TEST(PanelEditTools, NothingToEditHidesTheRailsEditButtonAndTurnsEditingOff) {
    EditablePanel p(1600, 1000);
    p.set_gizmo_mode(1);
    p.set_tool_mode(1);
    p.set_edit_available(false);
    EXPECT_EQ(p.tool_mode, 0);
    EXPECT_FALSE(p.pane_edit->visible);
    expect_shown(p, {false, false, {false, false, false}});
    // Offered again: Edit shows, the tools wait for editing to turn on.
    p.set_edit_available(true);
    EXPECT_TRUE(p.pane_edit->visible);
    EXPECT_FALSE(p.pane_tool_buttons[1]->visible);
    EXPECT_EQ(p.edit_tool, 1) << "the tool is kept";
}

TEST(PanelEditTools, GizmoModeTitlesTheMoveCardAndOnlyTheToolButtonsChooseIt) {
    DisplayPanel p;
    struct Case {
        int32_t mode, kept;
        const char16_t* title;
    } modes[] = {{1, 1, u"ROTATE"}, {2, 2, u"SCALE"}, {0, 0, u"MOVE"}, {7, 2, u"SCALE"}, {-3, 0, u"MOVE"}};
    for (const Case& c : modes) {
        p.set_gizmo_mode(c.mode);
        EXPECT_EQ(p.edit_tool, c.kept) << c.mode;
        EXPECT_EQ(p.move_title->text, c.title) << c.mode;
        for (int32_t r = 0; r < 9; ++r) EXPECT_EQ(p.axis_rows[size_t(r)]->visible, r / 3 == c.kept) << c.mode << " " << r;
    }
    struct Click {
        int32_t id;
        bool taken;
        int32_t tool;  // afterwards
    } clicks[] = {{455, true, 1}, {453, false, 1}, {457, false, 1}, {458, false, 1}, {456, true, 2}, {454, true, 0}};
    for (const Click& c : clicks) {
        EXPECT_EQ(p.on_gizmo_click(c.id), c.taken) << c.id;
        EXPECT_EQ(p.edit_tool, c.tool) << c.id;
    }
    EXPECT_EQ(p.tool_mode, 0) << "choosing a tool does not turn editing on";
}

}  // namespace
}  // namespace tarnwick::dopus
