// "add terrain" and "scatter" lines in a real viewer window: their refusals
// by line with nothing changed, the terrain's options, defaults and height
// image path, and a terrain and a scatter over it added as one undo step
// each that undo takes back byte for byte.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/scene/terrain.h"
#include "tarnwick/script/script_text.h"
#include "test_support.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/object_list.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_nodes.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;

// ControlStatus is cast to uint32_t because Edited::status is compared as a plain number; a
// refused line answers Refused, and an undo that works answers Ok.
constexpr uint32_t kOk = uint32_t(tp::ControlStatus::Ok);
constexpr uint32_t kRefused = uint32_t(tp::ControlStatus::Refused);

const std::string kTerrainForm =
    "add terrain [as <name>] [at x y z] [size w d] [height h] [seed n] [rough 0-1] [cells n] [shape "
    "fbm|ridged|billow] [octaves n] [lacunarity f] [warp f] [features f] [erode n] [inertia f] [capacity f] "
    "[dissolve f] [settle f] [dry f] [weather n] [talus deg] [slide f] [colour r g b] [bare | surface "
    "<floor|#rrggbb> [heights lo hi] [slopes lo hi] [soft h s] [breakup b] [tile m] [strength s] [flow f] "
    "[deposit d] ...] [image <path>]";
const std::string kScatterForm =
    "scatter <node> [count n] [over <terrain> | size w d] [seed n] [turn a b] [scale a b] [as <name>] [at x y z]";

// Finds an object by the id that lines write as #n, not by its position in the list. It gives null
// when no object has that id, so the tests assert on the result before they read through it.
const SceneObjectSource* object_of(const ViewerState& s, int32_t id) {
    for (const SceneObjectSource& o : s.objects)
        if (o.id == id) return &o;
    return nullptr;
}

// Two boxes (#1, #2), a point light #3 and a terrain #4, committed.
void show_boxes_light_and_terrain(HiddenViewer& v) {
    // The boxes are shown and committed first, so that they take #1 and #2 and lie in the history
    // before the first line is applied. The tables below count on these numbers.
    ViewerState& s = v.s;
    show_two_boxes(s);
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    // Comparing the whole answer also pins the id that was given out. An ASSERT in a helper leaves
    // only the helper, so a failure here is recorded but the calling test still runs on.
    ASSERT_EQ(apply_batch(s, v.w, "add light point at 0 5 0").text, "+ #3 Point light\n");
    pump_messages(v.w);
    ASSERT_EQ(apply_batch(s, v.w, "add terrain bare").text, "+ #4 Terrain\n");
    pump_messages(v.w);
}

std::string plan_of(const ViewerState& s, const std::vector<tarnwick::script::ControlNode>& nodes, const std::string& text,
                    VerbPlan& plan) {
    tarnwick::script::EditLine line;
    std::string error;
    // EXPECT rather than ASSERT, since an ASSERT can only stand in a function that returns void.
    EXPECT_TRUE(tarnwick::script::parse_edit_line({1, text}, line, error)) << error;
    return plan_edit_line(s, line, nodes, plan);
}

}  // namespace

TEST(EditGroundLines, RefusedLinesNameTheirFaultAndChangeNothing) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_boxes_light_and_terrain(v);
    // Both are taken after the setup, so the light and the terrain belong to the state that must
    // survive the rows.
    const std::string before = scene_text(s, v.w);
    const uint64_t revision = s.scene_revision;
    // Nine surfaces, each of them well formed alone: it is their number that brings back the form.
    std::string nine = "add terrain";
    for (int i = 0; i < 9; ++i) nine += " surface grass";
    // Two kinds of answer are expected. A missing, unknown or out-of-range word brings back the
    // whole form, while a line whose words read well but contradict each other or name an unfit
    // node gets a sentence of its own. The seed 18446744073709551616 is 2^64, one more than 64
    // bits hold.
    const struct {
        std::string body;
        std::string text;
    } rows[] = {
        {"add terrain bare surface grass", "a terrain is either bare or has surfaces"},
        {"add terrain image h.png surface rock", "a terrain from an image takes no surfaces"},
        {nine, kTerrainForm},
        {"add terrain octaves 2.5", kTerrainForm},
        {"add terrain octaves 13", kTerrainForm},
        {"add terrain cells 7", kTerrainForm},
        {"add terrain heights 0 1", kTerrainForm},
        {"add terrain surface rock heights 2 1", kTerrainForm},
        {"add terrain surface rock slopes 10 91", kTerrainForm},
        {"add terrain surface rock tile 0", kTerrainForm},
        {"add terrain surface lava", kTerrainForm},
        {"add terrain surface #12345", kTerrainForm},
        {"add terrain size 0 5", kTerrainForm},
        {"add terrain size 5", kTerrainForm},
        {"add terrain height -1", kTerrainForm},
        {"add terrain rough nan", kTerrainForm},
        {"add terrain rough 1.5", kTerrainForm},
        {"add terrain colour 1 inf 0", kTerrainForm},
        {"add terrain seed 18446744073709551616", kTerrainForm},
        {"add terrain seed -1", kTerrainForm},
        {"add terrain seed 1.5", kTerrainForm},
        {"add terrain shape cone", kTerrainForm},
        {"add terrain talus 90", kTerrainForm},
        {"add terrain features 0.05", kTerrainForm},
        {"add terrain erode 2001", kTerrainForm},
        {"add terrain at 1 2", kTerrainForm},
        {"add terrain image", kTerrainForm},
        {"add terrain hills", kTerrainForm},
        {"scatter", kScatterForm},
        {"scatter #9", "no node is #9"},
        {"scatter #3", "scatter copies a model, and #3 is a light"},
        {"scatter #4", "scatter copies a model, and #4 is a terrain"},
        {"scatter #1 count 20001", kScatterForm},
        {"scatter #1 count 0", kScatterForm},
        {"scatter #1 count nan", kScatterForm},
        {"scatter #1 over #2", "#2 is not a terrain"},
        {"scatter #1 over #9", "no node is #9"},
        {"scatter #1 over", kScatterForm},
        {"scatter #1 over #4 size 4 4", "a scatter over a terrain takes neither size nor at"},
        {"scatter #1 at 0 0 0 over #4", "a scatter over a terrain takes neither size nor at"},
        {"scatter #1 size 4 0", kScatterForm},
        {"scatter #1 turn 5 1", kScatterForm},
        {"scatter #1 scale 0 1", kScatterForm},
        {"scatter #1 scale 2 1", kScatterForm},
        {"scatter #1 seed x", kScatterForm},
        {"scatter #1 as \"\"", kScatterForm},
        {"scatter #1 spread 4", kScatterForm},
    };
    // The rows share one window and one scene. That works because a refused row leaves nothing
    // behind for the next one to meet.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        const Edited e = apply_batch(s, v.w, row.body);
        EXPECT_EQ(e.status, kRefused);
        EXPECT_EQ(e.text, "line 1: " + row.text + "\n");
    }
    // The refusal names its own line in a batch.
    EXPECT_EQ(apply_batch(s, v.w, "add light spot\nscatter #1 count 0").text, "line 2: " + kScatterForm + "\n");
    // Lines just inside the limits that the table oversteps: count 20000 against 20001, the seed
    // 2^64 - 1 against 2^64, and a turn whose ends are equal against one that runs backwards. An
    // image also goes together with "bare", though not with a surface.
    for (const char* line : {"add terrain", "add terrain image h.png bare", "scatter #1 count 20000 seed 18446744073709551615",
                             "scatter #1 over #4 turn 0 0 scale 0.5 2 as Rocks"}) {
        SCOPED_TRACE(line);
        // The last argument makes this a dry run: the line is checked and counted but not applied,
        // so the comparison with the earlier scene below covers these lines too.
        EXPECT_EQ(apply_batch(s, v.w, line, 1).text, "would apply 1 lines\n");
    }
    // The queue is drained before the comparison, so that a change still waiting as a message
    // would show.
    pump_messages(v.w);
    EXPECT_EQ(scene_text(s, v.w), before);
    // The revision would also give away an edit that was made and then taken back, which the scene
    // text alone cannot show.
    EXPECT_EQ(s.scene_revision, revision);
}

// The terrain's values as the words give them, its defaults, the default
// surfaces only when it is neither bare nor from an image, and the image
// kept relative to the shown file's folder; the scatter's copy budget.
TEST(EditGroundLines, TheWordsFillTheTerrainAndTheScatter) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_boxes_light_and_terrain(v);
    // Image paths are judged against this file's folder. The test creates neither the file nor the
    // folder; only the path matters for these plans.
    s.file_path = L"C:\\models\\a.stl";
    give_script_ids(s.content_kind, s.objects, s.composition);
    // One node list serves every plan below, since planning changes nothing and the ids stay the
    // same.
    const std::vector<tarnwick::script::ControlNode> nodes = control_nodes(s);

    VerbPlan plain;
    ASSERT_EQ(plan_of(s, nodes, "add terrain", plain), "");
    EXPECT_TRUE(plain.is_terrain);
    // Without "at" the plan carries no point; the place is then chosen when the terrain is added,
    // as the undo test below checks.
    EXPECT_FALSE(plain.has_point);
    EXPECT_EQ(plain.terrain.width, 20.0f);
    EXPECT_EQ(plain.terrain.height, 2.0f);
    // Comparing keys checks the rest of the spec without naming each field. The expected key comes
    // from a default spec with the default surfaces filled in, which a newly made TerrainSpec does
    // not get by itself here.
    EXPECT_EQ(terrain_spec_key(plain.terrain), [] {
        TerrainSpec t;
        t.surfaces = default_terrain_surfaces(t);
        return terrain_spec_key(t);
    }());

    VerbPlan full;
    // Sets nearly every option in one line, so that a value stored in its neighbour's field shows
    // up. It also spells "color", which is accepted although the form lists "colour".
    ASSERT_EQ(plan_of(s, nodes,
                      "add terrain as Hill at 1 0 2 size 8 6 height 3 seed 18446744073709551615 rough 0.2 cells 64.9 "
                      "shape ridged octaves 7 lacunarity 2.5 warp 1 features 8 erode 100 inertia 0.1 capacity 8 "
                      "dissolve 0.2 settle 0.4 dry 0.02 weather 50 talus 40 slide 0.6 color 0.1 0.2 0.3 "
                      "surface rock heights 1 2 slopes 10 50 soft 0.5 5 breakup 0.5 tile 2 strength 0.8 flow 0.3 "
                      "deposit 0.1 surface #FF8000",
                      full),
              "");
    const TerrainSpec& t = full.terrain;
    EXPECT_EQ(full.name, "Hill");
    EXPECT_TRUE(full.has_point);
    EXPECT_EQ(full.point[2], 2.0f);
    EXPECT_EQ(t.width, 8.0f);
    EXPECT_EQ(t.depth, 6.0f);
    EXPECT_EQ(t.height, 3.0f);
    // The largest 64-bit seed must arrive exactly. Read through a double it would round up to 2^64
    // and no longer fit.
    EXPECT_EQ(t.seed, 18446744073709551615ull);
    EXPECT_EQ(t.cells, 64u) << "cells are truncated";
    // "ridged" is stored as 2, its place in the form's list counted from one and not from zero.
    EXPECT_EQ(t.shape, 2u);
    EXPECT_EQ(t.octaves, 7u);
    EXPECT_EQ(t.erode, 100u);
    EXPECT_EQ(t.weather, 50u);
    EXPECT_EQ(t.talus, 40.0f);
    EXPECT_EQ(t.colour[2], 0.3f);
    ASSERT_EQ(t.surfaces.size(), 2u);
    EXPECT_EQ(t.surfaces[0].heights[1], 2.0f);
    EXPECT_EQ(t.surfaces[0].slopes[0], 10.0f);
    EXPECT_EQ(t.surfaces[0].soft[1], 5.0f);
    EXPECT_EQ(t.surfaces[0].tile, 2.0f);
    EXPECT_EQ(t.surfaces[0].deposit, 0.1f);
    // A surface given as a #rrggbb colour has material 0 instead of the number of a named floor.
    EXPECT_EQ(t.surfaces[1].material, 0u);
    EXPECT_EQ(t.surfaces[1].breakup, TerrainSurface{}.breakup) << "the options went to the first surface";

    VerbPlan bare;
    ASSERT_EQ(plan_of(s, nodes, "add terrain bare", bare), "");
    // Bare ground keeps an empty list, where the plain line above got the default surfaces.
    EXPECT_TRUE(bare.terrain.surfaces.empty());

    // The height image: relative to the shown file's folder, or to a
    // running script's, and kept relative to the shown file's folder.
    const struct {
        // The folder of the running script, or empty when the lines come from no script. A
        // relative word starts from it: "h.png" in C:\models\kit means C:\models\kit\h.png.
        const wchar_t* script;
        const char* word;
        // The path the spec stores: relative to C:\models, with forward slashes and with ".."
        // folded away, so "maps\..\h.png" becomes "h.png".
        const char* kept;
    } images[] = {
        {L"", "maps/h.png", "maps/h.png"},
        {L"", "maps\\..\\h.png", "h.png"},
        {L"C:\\models\\kit", "h.png", "kit/h.png"},
        {L"", "C:\\models\\maps\\h.png", "maps/h.png"},
    };
    for (const auto& row : images) {
        SCOPED_TRACE(row.word);
        // Set anew for each row, so that one row's script folder does not carry over to the next.
        s.control->batch_script_folder = row.script;
        VerbPlan plan;
        ASSERT_EQ(plan_of(s, nodes, std::string("add terrain image \"") + row.word + "\"", plan), "");
        EXPECT_EQ(plan.terrain.image, row.kept);
        // An image leaves the surfaces empty although the line does not say "bare".
        EXPECT_TRUE(plan.terrain.surfaces.empty());
    }
    // The refusals below need the shown file's folder as their starting point again: from
    // C:\models, both "..\h.png" and "maps/../../h.png" come out at C:\h.png.
    s.control->batch_script_folder.clear();
    // An image outside that folder is refused by the line.
    for (const char* word : {"D:\\elsewhere\\h.png", "..\\h.png", "maps/../../h.png", "//server/share/h.png"}) {
        SCOPED_TRACE(word);
        VerbPlan plan;
        // The refusal repeats the path as it was typed, not as it was resolved.
        EXPECT_EQ(plan_of(s, nodes, std::string("add terrain image \"") + word + "\"", plan),
                  std::string("the height image ") + word + " lies outside the shown file's folder");
    }

    VerbPlan over;
    ASSERT_EQ(plan_of(s, nodes, "scatter #1 count 30.7 over #4 seed 9 turn -10 10 scale 0.5 2", over), "");
    EXPECT_EQ(over.scatter_source, 1u);
    EXPECT_EQ(over.scatter_terrain, 4u);
    // A fraction is cut off, not rounded: 30.7 gives 30.
    EXPECT_EQ(over.scatter_count, 30u);
    EXPECT_EQ(over.scatter_seed, 9u);
    EXPECT_EQ(over.scatter_turn[0], -10.0f);
    EXPECT_EQ(over.scatter_scale[1], 2.0f);
    // The plan lists the nodes the line names by id, the copied one first and then the terrain.
    EXPECT_EQ(over.nodes, (std::vector<uint32_t>{1, 4}));

    // A source of 100000 vertices: 335 copies fit the composed scene.
    Scene large = s.objects[0].effective_model();
    large.positions.resize(100000);
    // The object's model is replaced by a new Scene because the shared one is const. The window is
    // not shown the change; the planner takes the vertex count from the object list.
    s.objects[0].model = std::make_shared<const Scene>(std::move(large));
    VerbPlan budget;
    EXPECT_EQ(plan_of(s, nodes, "scatter #1 count 400", budget),
              "at most 335 copies of #1, whose model has 100000 vertices");
    // The largest count that passes: 335 copies make 33500000 vertices, and one more would make
    // 33600000.
    EXPECT_EQ(plan_of(s, nodes, "scatter #1 count 335", budget), "");
}

TEST(EditGroundLines, ATerrainAndAScatterOverItAreAddedAsOneUndoStepEach) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    // The scene texts taken from here on, one after each step, are what undo and redo must
    // reproduce at the end.
    const std::string boxes = scene_text(s, v.w);
    // Index 1 is box #2, the one scattered below, so this is the number of vertices that each copy
    // adds.
    const size_t box_vertices = s.objects[1].effective_model().positions.size();

    const Edited ground = apply_batch(s, v.w, "add terrain size 8 8 height 0.5 cells 16");
    ASSERT_EQ(ground.status, kOk) << ground.text;
    EXPECT_EQ(ground.text, "+ #3 Terrain\n");
    pump_messages(v.w);
    const SceneObjectSource* terrain = object_of(s, 3);
    ASSERT_NE(terrain, nullptr);
    ASSERT_TRUE(terrain->terrain.has_value());
    EXPECT_EQ(terrain->terrain->cells, 16u);
    EXPECT_FALSE(terrain->terrain->surfaces.empty()) << "the default surfaces";
    // Without a place it stands under the boxes' centre, at their lowest level.
    EXPECT_NEAR(terrain->t.x, 1.25f, 1e-5f);
    EXPECT_NEAR(terrain->t.y, 1.0f, 1e-5f);
    EXPECT_NEAR(terrain->t.z, 0.0f, 1e-5f);
    // The terrain was built: the shown scene holds its landscape.
    EXPECT_GT(s.scene.landscape.resolution, 0);
    // Counted with the terrain already in the scene, so that the scatter's share can be told apart
    // from it.
    const size_t grounded_vertices = s.scene.positions.size();
    const std::string grounded = scene_text(s, v.w);
    EXPECT_NE(grounded, boxes);
    EXPECT_NE(grounded.find("obj.#3.t = 1.25 1 0"), std::string::npos) << grounded;

    const Edited rocks = apply_batch(s, v.w, "scatter #2 count 12 over #3 seed 4 as Rocks");
    ASSERT_EQ(rocks.status, kOk) << rocks.text;
    EXPECT_EQ(rocks.text, "+ #4 Rocks\n");
    pump_messages(v.w);
    const SceneObjectSource* copies = object_of(s, 4);
    ASSERT_NE(copies, nullptr);
    ASSERT_TRUE(copies->scatter.has_value());
    EXPECT_EQ(copies->scatter->source_id, 2u);
    EXPECT_EQ(copies->scatter->terrain_id, 3u);
    EXPECT_EQ(copies->scatter->count, 12u);
    // The twelve copies are really in the composed scene, each with its full set of vertices, and
    // nothing else was added.
    EXPECT_EQ(s.scene.positions.size(), grounded_vertices + 12 * box_vertices);
    // The copies stand in the terrain's frame.
    EXPECT_NEAR(copies->t.x, terrain->t.x, 1e-5f);
    EXPECT_NEAR(copies->t.y, terrain->t.y, 1e-5f);
    const std::string scattered = scene_text(s, v.w);

    // A scatter of its own area stands where the line puts it.
    const Edited loose = apply_batch(s, v.w, "scatter #1 count 3 size 2 2 at 5 0 5");
    // Without "as" the object is named Scatter.
    EXPECT_EQ(loose.text, "+ #5 Scatter\n");
    pump_messages(v.w);
    ASSERT_NE(object_of(s, 5), nullptr);
    EXPECT_EQ(object_of(s, 5)->t.x, 5.0f);
    const std::string loosened = scene_text(s, v.w);

    const struct {
        const char* line;
        // Refers to the texts saved above, which live until the end of the test.
        const std::string& scene;
    } travels[] = {{"undo", scattered}, {"undo", grounded}, {"undo", boxes},
                   {"redo", grounded},  {"redo", scattered}, {"redo", loosened}};
    // The walk starts from the scene with all three additions. Each undo must take back exactly
    // one batch, down to the boxes alone, and each redo must bring one back in the same order.
    for (const auto& travel : travels) {
        SCOPED_TRACE(travel.line);
        ASSERT_EQ(apply_batch(s, v.w, travel.line).status, kOk);
        // The window handles its messages after every step, so that the text is read from a
        // settled scene.
        pump_messages(v.w);
        EXPECT_EQ(scene_text(s, v.w), travel.scene);
    }
}

// The height image is read only from beside the shown file: a pipe and a
// path that climbs out of the folder are refused in the answer and add
// nothing; a missing file leaves flat ground with the reason in the
// composition's note. None is ever opened.
TEST(EditGroundLines, AHeightImageIsReadOnlyFromBesideTheShownFile) {
    tw_test::TempDir folder;
    // The image lies in a subfolder, so that "maps/h.bmp" reaches it while "../h.bmp" leaves the
    // folder.
    std::filesystem::create_directories(folder / "maps");
    // A 2 x 2 grey ramp as an uncompressed 24-bit BMP: rows of 8 bytes.
    const std::vector<uint8_t> bmp = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                       // file header
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,  // info header
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // resolution and colours
        80, 80, 80, 0, 0, 0, 0, 0, 160, 160, 160, 255, 255, 255, 0, 0};           // two rows
    tw_test::write_all(folder / "maps" / "h.bmp", bmp);
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    // No a.obj is ever written: the name only tells which folder counts as the shown file's.
    s.file_path = (folder / "a.obj").wstring();
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    // The process id keeps the name apart from that of another run at the same time. The test
    // creates no such pipe, as the line has to be refused by its path alone.
    const std::string pipe = "\\\\.\\pipe\\tarnwick-terrain-" + std::to_string(GetCurrentProcessId());
    const struct {
        std::string image;
        // Whether the file is there to be read. Either way the line is accepted; the difference
        // shows in the composition's note.
        bool read;
    } rows[] = {
        {"maps/h.bmp", true},
        {(folder / "maps" / "h.bmp").string(), true},
        {"maps/none.bmp", false},
    };
    const std::string before = scene_text(s, v.w);
    for (const std::string& outside : {pipe, std::string("../h.bmp")}) {
        SCOPED_TRACE(outside);
        // quote_word makes the path a single word of the line, whatever folder the test happens to
        // run in.
        const Edited e = apply_batch(s, v.w, "add terrain image " + tarnwick::script::quote_word(outside));
        EXPECT_EQ(e.status, kRefused);
        EXPECT_EQ(e.text, "line 1: the height image " + outside + " lies outside the shown file's folder\n");
        pump_messages(v.w);
        EXPECT_EQ(scene_text(s, v.w), before);
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.image);
        const Edited e = apply_batch(s, v.w, "add terrain image " + tarnwick::script::quote_word(row.image));
        // A missing image does not refuse the line, since its path lies inside the folder and the
        // terrain is still added.
        ASSERT_EQ(e.status, kOk) << e.text;
        // Only the start of the answer is checked, so the test does not depend on which id a
        // terrain gets after an earlier one was undone.
        EXPECT_EQ(e.text.rfind("+ #", 0), 0u) << e.text;
        pump_messages(v.w);
        // The note is copied unit by unit into a wstring, the type that narrow is given here.
        const std::string note = narrow(std::wstring(s.composition.note.begin(), s.composition.note.end()));
        if (row.read) EXPECT_EQ(note, "");
        else EXPECT_EQ(note.rfind("terrain: height image ", 0), 0u) << note;
        // Takes the terrain away again, so that the next row's note can only come from its own
        // image.
        ASSERT_EQ(apply_batch(s, v.w, "undo").status, kOk);
        pump_messages(v.w);
    }
}
