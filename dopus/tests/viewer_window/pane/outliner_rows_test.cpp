// The outliner's rows from scene object lists: pre-order with depths, roots
// for parents out of the list, pieces that cannot be removed, files' stems
// under groups, and the depth limit on long chains.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer_window/pane/outliner_rows.h"

namespace {

using namespace tarnwick::dopus;

// parent is a position in the same list, with -1 for no parent. The defaults give an object with
// no parent and an empty path.
SceneObjectSource object(const char* name, int32_t parent = -1, const wchar_t* path = L"") {
    SceneObjectSource o;
    o.name = name;
    o.parent = parent;
    o.path = path;
    return o;
}

SceneObjectSource group(const char* name, int32_t parent = -1) {
    SceneObjectSource o = object(name, parent);
    o.is_group = true;
    return o;
}

// The file's position serves both as the parent and as the piece mark. The node number goes only
// into piece_index: piece("Door", 0, 3) is expected with index 1, its place in the list, not 3.
SceneObjectSource piece(const char* name, int32_t file, int32_t node) {
    SceneObjectSource o = object(name, file);
    o.piece = file;
    o.piece_index = node;
    return o;
}

// One row as "name|secondary|index|depth|expandable|hidden|children|removable".
std::string row_text(const OutlinerRow& r) {
    // Characters are narrowed one by one, which keeps the text intact only for ASCII names such as
    // those used here.
    std::string name(r.name.begin(), r.name.end()), secondary(r.secondary.begin(), r.secondary.end());
    return name + "|" + secondary + "|" + std::to_string(r.index) + "|" + std::to_string(r.depth) + "|" +
           (r.expandable ? "e" : "-") + "|" + (r.hidden ? "h" : "-") + "|" + std::to_string(r.child_count) + "|" +
           (r.removable ? "r" : "-");
}

TEST(OutlinerRows, TreesOfObjects) {
    // The lamp comes last in its case's list, at index 4, yet its row is expected before Armchair
    // at index 3, because rows follow the tree and not the list.
    SceneObjectSource hidden_lamp = object("Lamp", 0);
    hidden_lamp.hidden = true;
    SceneObjectSource renamed = object("chair.glb", -1, L"C:\\m\\chair.glb");
    renamed.given_name = "Armchair";
    struct Case {
        const char* what;
        std::vector<SceneObjectSource> objects;
        std::vector<std::string> rows;
    };
    // In the group case, Props counts its direct children cup, plate and Empty, so 3; saucer
    // counts for Empty and sits at depth 2. Only the last extension is dropped, so cup.v2.obj
    // gives cup.v2. In the last case b and c name each other as parent, so no root leads to
    // either.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"the opened file alone", {object("spider.stl", -1, L"C:\\m\\spider.stl")}, {"spider.stl||0|0|-|-|0|-"}},
        {"pieces under their file, then added objects",
         {object("house.glb", -1, L"C:\\m\\house.glb"), piece("Door", 0, 3), piece("Roof", 0, 4), renamed,
          hidden_lamp},
         {"house.glb||0|0|e|-|3|-", "Door||1|1|-|-|0|-", "Roof||2|1|-|-|0|-", "Lamp||4|1|-|h|0|r",
          "Armchair||3|0|-|-|0|r"}},
        {"a parent out of the list makes a root",
         {object("a.stl", -1, L"a.stl"), object("b.stl", 9, L"b.stl"), object("c.stl", -5, L"c.stl")},
         {"a.stl||0|0|-|-|0|-", "b.stl||1|0|-|-|0|r", "c.stl||2|0|-|-|0|r"}},
        {"models in a group show their files' stems",
         {object("scene.glb", -1, L"C:\\m\\scene.glb"), group("Props"), object("cup", 1, L"C:\\m\\cup.v2.obj"),
          object("plate", 1, L"D:/x/plate.ply"), group("Empty", 1), object("saucer", 4, L"C:\\m\\saucer.stl")},
         {"scene.glb||0|0|-|-|0|-", "Props||1|0|e|-|3|r", "cup|cup.v2|2|1|-|-|0|r", "plate|plate|3|1|-|-|0|r",
          "Empty||4|1|e|-|1|r", "saucer|saucer|5|2|-|-|0|r"}},
        {"objects that are each other's parents are not listed",
         {object("a.stl", -1, L"a.stl"), object("b", 2), object("c", 1)}, {"a.stl||0|0|-|-|0|-"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> rows;
        for (const OutlinerRow& r : outliner_rows(c.objects)) {
            rows.push_back(row_text(r));
            // A row that can be expanded starts open, and the action text is present exactly when
            // the row is removable.
            EXPECT_EQ(r.open, r.expandable) << c.what;
            EXPECT_EQ(r.action, r.removable ? L"Remove from the scene" : L"") << c.what;
        }
        EXPECT_EQ(rows, c.rows) << c.what;
    }
}

TEST(OutlinerRows, AChainOfSeventyListsSixtyFourLevels) {
    std::vector<SceneObjectSource> chain;
    // Each group's parent is the one before it: g0 gets -1 and is the root, g69 hangs under g68.
    for (int i = 0; i < 70; ++i) chain.push_back(group(("g" + std::to_string(i)).c_str(), i - 1));
    const std::vector<OutlinerRow> rows = outliner_rows(chain);
    // Stops the test on a wrong size, since rows[63] is read below.
    ASSERT_EQ(rows.size(), 64u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].depth, int32_t(i));
        EXPECT_EQ(rows[i].index, int32_t(i));
    }
    // g63 is the last row listed; its child g64 would be at depth 64.
    EXPECT_EQ(rows[63].child_count, 1) << "the row counts the child it cannot list";
}

}  // namespace
