/*
 * Tests two lookups over the viewer's lists. key_row_of_object finds the timeline row that stands
 * for an object, where rows are counted through the models' nodes in list order and -1 means there
 * is none. add_script_path adds a path unless the list already holds the same file under another
 * spelling, and reports whether it was added.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tarnwick/viewer_records/lists/object_key_rows.h"
#include "tarnwick/viewer_records/lists/script_list.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// Only the node count matters to the row numbering, so the nodes are left at their defaults.
std::shared_ptr<const Scene> model_of(size_t nodes) {
    auto s = std::make_shared<Scene>();
    s->nodes.resize(nodes);
    return s;
}

}  // namespace

TEST(ObjectKeyRows, TheRowTheKeyVerbKeys) {
    // Each model takes as many rows as it has nodes, and objects without a model, such as groups
    // and the piece, take none. That is why object 3 starts at row 3 and object 7 has row 6.
    std::vector<SceneObjectSource> list(8);
    list[0].model = model_of(3);  // rows 0-2
    // Here piece is the list index of the file the piece belongs to, and piece_index is the node
    // within it, so the row is 0 + 1.
    list[1].piece = 0;            // claims row 1 and stands for its file
    list[1].piece_index = 1;
    list[2].is_group = true;
    list[3].model = model_of(1);  // row 3, in group 2
    list[3].parent = 2;
    list[4].model = model_of(1);  // row 4, following object 3
    list[4].parent = 3;
    list[5].is_group = true;
    list[6].model = model_of(1);  // row 5, following object 7
    // The parent comes later in the list and is itself in group 5. Row 5 precedes row 6, so a
    // search that climbed through object 7 to the group would wrongly answer 5.
    list[6].parent = 7;
    list[7].model = model_of(1);  // row 6, in group 5
    list[7].parent = 5;
    const struct {
        const char* what;
        int64_t named;
        int64_t row;
    } cases[] = {
        {"a file of three nodes keys its first row, its piece's row standing for it", 0, 0},
        {"the piece keys its own row", 1, 1},
        {"an object with a row of its own keys that row, not its follower's", 3, 3},
        {"a group keys its first member's row", 2, 3},
        {"a group passes over a row whose object follows a non-group", 5, 6},
        {"out of the list", 8, -1},
        {"before the list", -1, -1},
    };
    // The index is signed and may lie outside the list on either side; both ends answer -1 instead
    // of reading past it.
    for (const auto& c : cases) EXPECT_EQ(key_row_of_object(list, c.named), c.row) << c.what;

    std::vector<SceneObjectSource> lonely(1);
    lonely[0].is_group = true;
    EXPECT_EQ(key_row_of_object(lonely, 0), -1) << "an empty group has no row";
}

TEST(ScriptList, OnePathPerFileHoweverItIsSpelt) {
    std::vector<std::wstring> scripts;
    EXPECT_TRUE(add_script_path(scripts, L"C:\\Scripts\\turn.twscript"));
    // Letter case and the direction of the slashes make no difference to which file a path names.
    EXPECT_FALSE(add_script_path(scripts, L"c:/scripts/TURN.twscript"));
    EXPECT_FALSE(add_script_path(scripts, L"C:\\Scripts\\sub\\..\\turn.twscript"));
    // Whole paths are compared, so a name that only begins like a listed one is a different file.
    EXPECT_TRUE(add_script_path(scripts, L"C:\\Scripts\\turn.twscript.bak"));
    EXPECT_TRUE(add_script_path(scripts, L"D:\\Scripts\\turn.twscript"));
    // The first spelling is the one kept, and the paths stay in the order they were added.
    EXPECT_EQ(scripts, (std::vector<std::wstring>{L"C:\\Scripts\\turn.twscript", L"C:\\Scripts\\turn.twscript.bak",
                                                  L"D:\\Scripts\\turn.twscript"}));
}
