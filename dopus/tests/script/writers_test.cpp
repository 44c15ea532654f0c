// The script writers: value forms, variable names, terrain arguments, and
// whole documents and steps over hand-built scenes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tarnwick/scene/scatter.h"
#include "tarnwick/scene/terrain.h"
#include "tarnwick/script/scene_script.h"
#include "tarnwick/script/script.h"

using namespace tarnwick::script;
using Node = SceneScript::Node;

namespace {

// Makes a node with the fields the writers read. The parent is an index into the scene's node
// list, not a node id, and -1 means none. An empty name falls back to the kind for the shown name
// and to "thing" in the path.
Node node(int32_t id, const char* kind, const char* name, int32_t parent = -1) {
    Node n;
    n.id = id;
    n.kind = kind;
    n.name = name;
    n.shown_name = name[0] ? name : kind;
    n.parent = parent;
    n.path = std::string("kit/") + (name[0] ? name : "thing") + ".glb";
    return n;
}

// Returns the parser's error text and leaves out its result, so an empty string means that the
// script was accepted.
std::string parse_errors(const std::string& text) {
    std::vector<ScriptStep> steps;
    std::string errors;
    parse_script(text, steps, errors);
    return errors;
}

// Builds the key text of a scatter from two node ids. Count, seed and scale are set away from the
// defaults, so a statement that dropped one of them would show.
std::string scatter_key(uint32_t source, uint32_t terrain) {
    tarnwick::ScatterSpec spec;
    spec.source_id = source;
    spec.terrain_id = terrain;
    spec.count = 300;
    spec.seed = 4;
    spec.scale_min = 0.8f;
    spec.scale_max = 1.3f;
    return tarnwick::scatter_spec_key(spec);
}

// A composed scene with every kind of node, a group whose members come
// after it, an attachment, cameras, layers, keys, drivers and settings.
SceneScript rich_scene() {
    SceneScript s;
    s.name = "house.twscene";
    s.composed = true;
    s.nodes.push_back(node(1, "model", "Floor"));
    // This node comes from opening a file, so the document must make it with an open statement
    // instead of add model.
    s.nodes[0].opens = true;
    s.nodes.push_back(node(2, "group", "House"));
    // Parent 1 is the index of House, whose id is 2. The group stands before its members here, so
    // the writer has to reorder them.
    s.nodes.push_back(node(3, "model", "Front", 1));
    s.nodes[2].t[0] = 2;
    s.nodes.push_back(node(4, "model", "Front", 1));
    // This is an index as well: entry 2 is the first Front, with id 3.
    s.nodes[3].duplicate_of = 2;
    s.nodes.push_back(node(5, "model", "Roof"));
    // Elements 12 and 13 hold the x and y translation of the 4 by 4 matrix; the rest stays at its
    // defaults.
    s.nodes[4].base[12] = 1;
    s.nodes[4].base[13] = 3;
    s.nodes.push_back(node(6, "light", "Key", 1));
    s.nodes[5].light_kind = "spot";
    s.nodes[5].light_spec = "spot 2 1 1 1";
    // Equal y and w parts of 0.70710677 make a quarter turn about the y axis.
    s.nodes[5].r[1] = 0.70710677f;
    s.nodes[5].r[3] = 0.70710677f;
    s.nodes[5].joint = "Head";
    tarnwick::TerrainSpec terrain;
    terrain.shape = 2;
    terrain.surfaces.push_back({});
    terrain.surfaces.back().material = 11;
    s.nodes.push_back(node(7, "terrain", "Ground"));
    s.nodes.back().terrain_key = tarnwick::terrain_spec_key(terrain);
    s.nodes.push_back(node(8, "model", "Tree"));
    s.nodes.push_back(node(9, "scatter", "Trees"));
    // Unlike parents, these are node ids: 8 is Tree and 7 is Ground.
    s.nodes.back().scatter_key = scatter_key(8, 7);
    s.nodes.push_back(node(10, "group", "Empty"));
    s.nodes.push_back(node(11, "model", ""));
    s.nodes.back().hidden = true;
    // Unit length holds, as 0.09 + 0.91 = 1: a turn of about 35 degrees about x.
    s.nodes.back().r[0] = 0.3f;
    s.nodes.back().r[3] = 0.95393920f;
    s.nodes.push_back(node(12, "piece", "Lid", 10));
    s.nodes.back().piece_name = "Lid";
    s.nodes.back().piece_changed = true;
    s.nodes.back().t[1] = 1;
    s.nodes[2].parent = 1;
    s.nodes[3].parent = 1;
    // The final parent is entry 0, the Floor. A piece comes with its model, so the document
    // addresses it by its quoted name and makes no variable for it.
    s.nodes.back().parent = 0;
    // The equals sign in the second value must be escaped, or the line would hold two of them.
    s.settings = {{"tone.gamma", "2.2"}, {"env.id", "studio = noon"}};
    s.layers = {{"Bounce", true, 0.5f, false}};
    s.cameras = {{"Hero", "eye 3 2 3 aim 0 1 0 lens 50"}};
    s.looking = true;
    s.look_camera = "Hero";
    // The first key keeps every default and the second sets each optional part, so the track
    // covers both the shortest and the longest form.
    Key a, b;
    b.time = 2;
    b.value = 1;
    b.shape = 2;
    b.tangent = 5;
    b.in_dt = -0.2f;
    b.out_dt = 0.2f;
    b.out_dv = 0.1f;
    b.ease = 0;
    b.role = 2;
    // Tracks, motions and drivers refer to nodes as # and an id; the document replaces these with
    // variables, so #5 becomes $roof.
    s.keys = {{"#5 ty", "Bounce", {a, b}}};
    s.timeline = "range 0 120 rate 30 loop loop";
    s.timeline_is_default = false;
    s.motions = {"motion #3 \"Walk\""};
    s.drivers = {"drive light.0 by #6 near 1 far 5"};
    s.comments = {"the texture limits on Roof are not written"};
    return s;
}

}  // namespace

TEST(StatementWriters, WritesValueForms) {
    // Each number takes the fewest digits that read back as the same float, in the shorter of
    // plain and exponent form. 100000 has six characters against five for 1e+05; 10000 ties and
    // stays plain. 123456789.0f is stored as 123456792, and 123456790 is enough to find it again.
    const std::pair<float, const char*> numbers[] = {
        {-0.0f, "0"},       {100000, "1e+05"},     {10000, "10000"}, {0.0001f, "1e-04"},   {0.001f, "0.001"},
        {-0.2f, "-0.2"},    {0.1f, "0.1"},         {1.5f, "1.5"},    {360, "360"},         {123456789.0f, "123456790"},
        {3.14159265f, "3.1415927"},
    };
    for (const auto& [v, text] : numbers) EXPECT_EQ(format_number(v), text) << v;
    // Here the sign of a negative zero survives, while format_number drops it.
    EXPECT_EQ(format_shortest(-0.0f), "-0");
    const float three[] = {0, 1.5f, -2};
    EXPECT_EQ(format_numbers(three, 3), "0 1.5 -2");
    EXPECT_EQ(format_numbers(three, 0), "");
    // A line feed or any other control byte cannot end the quoted word
    // and start a statement of its own when the script is read back.
    EXPECT_EQ(quote_text("a\"b\\c\nd"), "\"a\\\"b\\\\c\xEF\xBF\xBD" "d\"");
    // The length is given because the text contains a zero byte. Each of the four control bytes
    // becomes one U+FFFD.
    EXPECT_EQ(quote_text(std::string("\r\t\x7f\0", 4)), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(quote_text(""), "\"\"");
}

TEST(StatementWriters, WritesKeysScattersAndLayers) {
    Key k;
    k.time = 1;
    k.value = 0.5f;
    k.shape = 2;
    // Tangent, ease and role are at their defaults and are left out.
    EXPECT_EQ(key_text(k), "1 0.5 bezier");
    k.tangent = 5;
    k.in_dt = -0.2f;
    k.out_dt = 0.2f;
    k.out_dv = 0.1f;
    k.ease = 0;
    k.role = 2;
    // The parts have a fixed order: time, value, shape, ease, tangent, the in and out handles,
    // then the role.
    EXPECT_EQ(key_text(k), "1 0.5 bezier ease in tangent free in -0.2 0 out 0.2 0.1 hold");
    k = {};
    k.tangent = 4;
    EXPECT_EQ(key_text(k), "0 0 linear tangent linear");
    k.shape = 200;  // outside its table: the statement's default
    EXPECT_EQ(key_text(k), "0 0 linear tangent linear");
    SceneScript::KeyTrack track{"#12 ty", "Bounce", {}};
    // A track without keys still gets its head, ending in the space that the first key would
    // follow.
    EXPECT_EQ(key_track_line(track), "key #12 ty on \"Bounce\" ");
    Key a, b;
    b.time = 2;
    b.value = 1;
    track.keys = {a, b};
    EXPECT_EQ(key_track_line(track), "key #12 ty on \"Bounce\" 0 0 linear; 2 1 linear");

    // Stands in for the table of variables: ids 8 and 7 have names, and any other id gives an
    // empty string, which tells the writer that the node cannot be referred to.
    auto names = [](uint32_t id) { return id == 8 ? std::string("$tree") : id == 7 ? std::string("$ground") : std::string(); };
    EXPECT_EQ(scatter_statement(scatter_key(8, 7), "Scatter", names),
              "scatter $tree count 300 over $ground seed 4 turn 0 360 scale 0.8 1.3 as \"Scatter\"");
    tarnwick::ScatterSpec plain;
    // Without a terrain the statement gives a size in place of the surface. Seed and scale are
    // written even at their defaults.
    plain.source_id = 8;
    plain.turn_min = -0.0f;
    EXPECT_EQ(scatter_statement(tarnwick::scatter_spec_key(plain), "S", names),
              "scatter $tree count 100 size 10 10 seed 1 turn -0 360 scale 1 1 as \"S\"");
    EXPECT_EQ(scatter_statement(scatter_key(8, 99), "S", names), "") << "a surface that is not written";
    EXPECT_EQ(scatter_statement("not a key", "S", names), "");

    SceneScript::Layer now{"L", false, 1, true}, before{"L", false, 1, true};
    // Equal layers produce no lines.
    EXPECT_EQ(layer_change_lines(now, before), "");
    now.weight = 0.5f;
    now.on = false;
    // Weight comes before the switch, one line for each changed field.
    EXPECT_EQ(layer_change_lines(now, before), "layer \"L\" weight 0.5\nlayer \"L\" off\n");
    // NaN differs even from itself, so the weight counts as changed although both sides hold the
    // same value. It must not reach a statement, where it could not be read as a number.
    now.weight = before.weight = std::nanf("");
    now.on = true;
    const std::string nan_lines = layer_change_lines(now, before);
    EXPECT_EQ(nan_lines.find("nan"), std::string::npos);
    EXPECT_EQ(nan_lines.substr(0, 2), "# ") << "a weight that is not a number is a comment";

    SceneScript empty;
    // Given the scene's own camera list, the function writes the lines of a whole document,
    // starting with the removal of "Camera".
    EXPECT_EQ(layers_and_cameras(empty, {}, empty.cameras), "camera drop \"Camera\"\n");
    const std::vector<SceneScript::Camera> none;
    // A separate list is taken as something to compare with; an empty scene against an empty list
    // has no changes.
    EXPECT_EQ(layers_and_cameras(empty, {}, none), "");
    empty.looking = true;
    empty.cameras = {{"Hero", "eye 0 0 1 aim 0 0 0 lens 35"}};
    // No look camera is named here, so the last line is "camera look on" and not a camera's name.
    EXPECT_EQ(layers_and_cameras(empty, {}, empty.cameras),
              "camera drop \"Camera\"\ncamera add \"Hero\" eye 0 0 1 aim 0 0 0 lens 35 unkeyed\ncamera look on\n");
}

TEST(VariableNames, MakesUniqueNamesFromTheNodesNames) {
    // The list of taken names is shared by all the rows, so their order matters: the second Chair
    // becomes chair_2 because the first is already recorded.
    std::vector<std::string> used;
    struct Case {
        const char* name;
        const char* shown;
        const char* kind;
        const char* variable;
    };
    // The name is tried first, then the shown name, then the kind. Letters are lowered, other runs
    // become one underscore, and underscores at the ends are cut. A leading digit gets the kind in
    // front. "chair 2" would become chair_2, which is taken, so it ends as chair_2_2.
    const Case cases[] = {
        {"", "Key light", "light", "key_light"}, {"", "", "model", "model"},
        {"!!", "", "light", "light"},           {"__Top--Left__", "", "model", "top_left"},
        {"\xC3\xBCrger", "", "model", "rger"},  {"3D scan", "", "model", "model_3d_scan"},
        {"Chair", "", "model", "chair"},        {"Chair", "", "model", "chair_2"},
        {"chair 2", "", "model", "chair_2_2"},  {"Key", "", "light", "key"},
        {"Key", "", "light", "key_2"},          {"Key", "", "light", "key_3"},
    };
    for (const Case& c : cases) {
        Node n = node(1, c.kind, c.name);
        n.shown_name = c.shown;
        EXPECT_EQ(make_variable_name(n, used), c.variable) << c.name;
    }
    ScriptNames names;
    names.add(12, "lamp");
    EXPECT_EQ(substitute_node_ids("drive light.0 by #12 near 2", names), "drive light.0 by $lamp near 2");
    // Text in quotes is left alone, and the escaped quote does not end it, so just the last #12 is
    // replaced.
    EXPECT_EQ(substitute_node_ids("say \"#12 \\\" #12\" #12", names), "say \"#12 \\\" #12\" $lamp");
    // An id without a variable, a # followed by a space and a # at the end all stay as they are.
    EXPECT_EQ(substitute_node_ids("#99 # 12 #", names), "#99 # 12 #");
    // The number is too large for 64 bits and must not wrap round to the id of some other node.
    EXPECT_EQ(substitute_node_ids("#99999999999999999999", names), "#99999999999999999999");
}

TEST(TerrainArguments, WritesWhatDiffersFromTheDefaults) {
    tarnwick::TerrainSpec spec;
    // The text begins with a space because it is appended straight after the name in an add
    // terrain statement.
    EXPECT_EQ(terrain_arguments(tarnwick::terrain_spec_key(spec)),
              " size 20 20 height 2 seed 1 rough 0.5 cells 128 colour 0.32 0.36 0.24 bare");
    spec.shape = 2;
    spec.erode = 200;
    spec.talus = 35;
    tarnwick::TerrainSurface grass;
    grass.material = 11;
    tarnwick::TerrainSurface orange;
    orange.colour[0] = 1;
    orange.colour[1] = 0.5f;
    orange.colour[2] = 0;
    orange.heights[1] = 5;
    spec.surfaces = {grass, orange};
    // A surface with material 11 is written as grass, and one with its own colour as hexadecimal:
    // 0.5 * 255 = 127.5 rounds to 128, which is 80. Setting just the upper height still writes
    // both, so the lower default appears as -1e+09.
    EXPECT_EQ(terrain_arguments(tarnwick::terrain_spec_key(spec)),
              " size 20 20 height 2 seed 1 rough 0.5 cells 128 colour 0.32 0.36 0.24 erode 200 shape ridged talus 35 "
              "surface grass surface #ff8000 heights -1e+09 5");
    spec.image = "ground.png";
    const std::string image = terrain_arguments(tarnwick::terrain_spec_key(spec));
    EXPECT_NE(image.find(" image \"ground.png\""), std::string::npos);
    // With an image set, the shape and the surfaces are left out of the text although the spec
    // still holds them.
    EXPECT_EQ(image.find("surface"), std::string::npos);
    EXPECT_EQ(image.find("shape"), std::string::npos);
    // A key that cannot be used gives an empty text, not a partial one.
    EXPECT_EQ(terrain_arguments("20 20 2 4 1 0.5 0.3 0.3 0.3 0 0 0"), "") << "too few cells";
}

TEST(SceneWriter, DocumentsParseCleanAreStableAndNameEveryNodeOnce) {
    SceneScript opened;
    opened.nodes.push_back(node(1, "model", ""));
    opened.nodes[0].opens = true;
    opened.nodes[0].shown_name = "vase.glb";
    SceneScript empty;
    SceneScript row;
    for (int i = 0; i < 3; ++i) row.nodes.push_back(node(i + 1, "model", "Crate"));
    row.nodes.push_back(node(4, "light", "Lamp"));
    const SceneScript scenes[] = {rich_scene(), opened, empty, row};
    for (const SceneScript& scene : scenes) {
        const std::string doc = write_scene_script(scene);
        EXPECT_EQ(parse_errors(doc), "") << doc;
        // A second call must give the same text, so the writer may not depend on anything kept
        // from the first.
        EXPECT_EQ(write_scene_script(scene), doc);
        const ScriptNames names = name_nodes(scene);
        for (const ScriptNames::Entry& e : names.entries) {
            const std::string made = "$" + e.name + " = ";
            size_t count = 0;
            for (size_t at = doc.find(made); at != std::string::npos; at = doc.find(made, at + 1))
                if (at == 0 || doc[at - 1] == '\n') ++count;
            // The entries were made from this same scene, so the search by id finds a node and the
            // pointer is set before it is used.
            const Node* n = nullptr;
            for (const Node& k : scene.nodes)
                if (k.id == e.id) n = &k;
            // A group with no members gets a comment instead of a statement, so its variable must
            // never be set.
            const bool unwritable = n->kind == "group" && n->name == "Empty";
            EXPECT_EQ(count, unwritable ? 0u : 1u) << e.name << "\n" << doc;
        }
    }
    EXPECT_EQ(write_scene_script(empty), "twd 1.0\n\n\n# layers and cameras\ncamera drop \"Camera\"\n");
    const std::string three = write_scene_script(row);
    // One wait stands between the last of the models and the light, so the models have loaded
    // before the script goes on.
    EXPECT_NE(three.find("$crate_3 = add model \"kit/Crate.glb\" as \"Crate\" at 0 0 0\nwait\n$lamp = add light point"),
              std::string::npos)
        << three;
}

TEST(SceneWriter, WritesTheRichSceneLineByLine) {
    const std::string doc = write_scene_script(rich_scene());
    // House is the second node, yet its group line follows $front, because a group statement names
    // members that must already exist. Where a piece holds several lines, it also checks that they
    // are adjacent.
    const char* expected[] = {
        "# house.twscene, as Tarnwick held it\n",
        "$floor = open \"kit/Floor.glb\" replace\n",
        "$front = add model \"kit/Front.glb\" as \"Front\" at 0 0 0\nwait\n$house = group $front as \"House\"\n",
        "$front_2 = duplicate $front as \"Front\"\n",
        "$key = add light spot as \"Key\"\n",
        "$ground = add terrain as \"Ground\" size 20 20",
        "$trees = scatter $tree count 300 over $ground seed 4 turn 0 360 scale 0.8 1.3 as \"Trees\"\n",
        "# Empty is an empty group, which a script does not make\n",
        "attach $key to $house joint \"Head\"\n",
        "# where each stands\n",
        "set $floor.t = 0 0 0\n",
        "set $key.r = 0 0.70710677 0 0.70710677\n",
        "set $key.light = \"spot 2 1 1 1\"\n",
        "set $model.hidden = 1\n",
        "set \"Lid\".t = 0 1 0\n",
        "set $house.name = \"House\"\n",
        "camera look \"Hero\"\n",
        "env.id = studio \\= noon\n",
        "key $roof ty on \"Bounce\" 0 0 linear; 2 1 bezier ease in tangent free in -0.2 0 out 0.2 0.1 hold\n",
        "layer \"Bounce\" weight 0.5\nlayer \"Bounce\" off\n",
        "motion $front \"Walk\"\nwait\n",
        "drive light.0 by $key near 1 far 5\n",
        "# the texture limits on Roof are not written\n",
    };
    // Each piece is looked up on its own, so the order between the pieces is not checked here.
    for (const char* piece : expected) EXPECT_NE(doc.find(piece), std::string::npos) << piece << "\n---\n" << doc;
    EXPECT_EQ(doc.find("set $roof.base"), std::string::npos) << "placed by translation only";
}

TEST(SceneWriter, NonFiniteValuesBecomeComments) {
    SceneScript s;
    s.nodes.push_back(node(1, "light", "Lamp"));
    // One bad value goes into each of three places: a node's translation, its base matrix and a
    // key.
    s.nodes[0].t[0] = std::numeric_limits<float>::infinity();
    s.nodes[0].base[3] = std::nanf("");
    Key k;
    k.value = std::nanf("");
    s.keys = {{"#1 ty", "Base", {k}}};
    const std::string doc = write_scene_script(s);
    EXPECT_EQ(parse_errors(doc), "") << doc;
    // The words are searched for in the whole text, so the node and layer names in this scene must
    // not contain them.
    EXPECT_EQ(doc.find("nan"), std::string::npos) << doc;
    EXPECT_EQ(doc.find("inf"), std::string::npos) << doc;
    EXPECT_NE(doc.find("# the t of Lamp is not a finite number"), std::string::npos) << doc;
    EXPECT_NE(doc.find("# a key of $lamp ty on Base is not a finite number"), std::string::npos) << doc;
}

TEST(SceneWriter, TurnsRotationsThatComeBackExactly) {
    // Quarter and third turns about one axis as the turn statement makes
    // them: half angles in float, the quaternion made unit length.
    for (float degrees : {30.0f, 90.0f, -45.0f}) {
        // Degrees become radians and are halved, as a quaternion needs: 90 gives 0.7854, and then
        // both the sine and the cosine are about 0.7071.
        const float h = degrees * 0.017453292f * 0.5f;
        const float s = std::sin(h), c = std::cos(h), length = std::sqrt(s * s + c * c);
        const float r[4] = {0, s / length, 0, c / length};
        const auto angles = turn_angles(r);
        ASSERT_TRUE(angles.has_value()) << degrees;
        // At a quarter turn the angles about x and z may come out as 180.
        EXPECT_NEAR(std::fabs((*angles)[1]), std::fabs(degrees), 1e-3) << degrees;
        SceneScript scene;
        scene.nodes.push_back(node(1, "model", "Door"));
        std::copy(r, r + 4, scene.nodes[0].r);
        const std::string doc = write_scene_script(scene);
        // The document must use these same angles, written the same way, in a turn statement.
        EXPECT_NE(doc.find("turn $door " + format_numbers(angles->data(), 3) + "\n"), std::string::npos) << doc;
    }
    const float odd[4] = {0.1f, 0.2f, 0.3f, 0.9273618f};
    // The length is 1 (0.01 + 0.04 + 0.09 + 0.86), so it is a valid rotation, but the function
    // gives no angles for it.
    EXPECT_FALSE(turn_angles(odd).has_value());
    // A motion line gains a wait after it, while an actor line does not.
    EXPECT_EQ(motion_line("motion #3 \"Walk\""), "motion #3 \"Walk\"\nwait\n");
    EXPECT_EQ(motion_line("actor #3 start 1"), "actor #3 start 1\n");
}

TEST(StepWriter, WritesOnlyWhatChangedAndParses) {
    const SceneScript before = rich_scene();
    ScriptNames names = name_nodes(before);
    EXPECT_EQ(write_step_script(before, before, names), "") << "an unchanged scene writes no step";

    SceneScript after = before;
    // Entry 4 is the roof, whose own translation was zero.
    after.nodes[4].t[0] = 4;                     // move the roof
    after.nodes.push_back(node(20, "model", "Chair"));  // add a model
    after.nodes.push_back(node(21, "light", "Rim"));    // and a light
    after.nodes.erase(after.nodes.begin() + 10);        // remove the unnamed model (#11)
    // Parents are indexes, so any that pointed past the removed entry would now name the wrong
    // node and must move down by one.
    for (Node& n : after.nodes)
        if (n.parent > 10) --n.parent;
    // One changed key is enough for the whole track to be dropped with unkey and written again.
    after.keys[0].keys[1].value = 3;
    after.drivers.clear();
    after.cameras.clear();
    after.looking = false;
    // The names start again from the earlier scene. The call adds those of the new nodes, and the
    // later step below depends on finding them there.
    names = name_nodes(before);
    const std::string step = write_step_script(before, after, names);
    // A new model gets its base, scale, rotation and translation written out even at their
    // defaults, while the roof, which merely moved, gets its translation alone.
    const char* expected[] = {
        "unkey $roof ty on \"Bounce\"\n",
        "camera drop \"Hero\"\n",
        "remove $model\n",
        "$chair = add model \"kit/Chair.glb\" as \"Chair\"\nwait\n$rim = add light point as \"Rim\"\n",
        "set $roof.t = 4 0 0\n",
        "set $chair.base = 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\nset $chair.s = 1 1 1\nset $chair.r = 0 0 0 1\nset $chair.t = 0 0 0\n",
        "camera look off\n",
        "key $roof ty on \"Bounce\" 0 0 linear; 2 3 bezier",
        "drive light.0 off\n",
    };
    for (const char* piece : expected) EXPECT_NE(step.find(piece), std::string::npos) << piece << "\n---\n" << step;
    EXPECT_EQ(step.find("set $roof.r"), std::string::npos) << step;
    // The step runs after the document: its names are set there.
    std::vector<std::string> set;
    for (const ScriptNames::Entry& e : name_nodes(before).entries) set.push_back(e.name);
    std::vector<ScriptStep> steps;
    std::string errors;
    // The last argument declares these variables as already set. Without it $roof and $model would
    // be names that no line of the step makes.
    EXPECT_TRUE(parse_script(step, steps, errors, set)) << errors << "\n---\n" << step;

    // A node whose id is not above the highest seen gets its id line; a new
    // node named like a removed one gets a fresh name.
    SceneScript third = after;
    // Ids have reached 21, so 11 would not come next by itself and the step has to state it.
    third.nodes.push_back(node(11, "model", "Model"));
    const std::string again = write_step_script(after, third, names);
    EXPECT_NE(again.find("$model_2 = add model"), std::string::npos) << again;
    EXPECT_NE(again.find("set $model_2.id = 11\n"), std::string::npos) << again;
}

TEST(StepWriter, GroupsAndUngroups) {
    SceneScript before;
    before.nodes = {node(1, "model", "A"), node(2, "model", "B")};
    ScriptNames names = name_nodes(before);
    SceneScript grouped = before;
    grouped.nodes.push_back(node(3, "group", "Pair"));
    // Index 2 is the new group, whose id is 3.
    grouped.nodes[0].parent = 2;
    grouped.nodes[1].parent = 2;
    const std::string step = write_step_script(before, grouped, names);
    EXPECT_NE(step.find("$pair = group $a $b as \"Pair\"\n"), std::string::npos) << step;
    // The group statement takes its members by name, so separate attach lines would repeat it.
    EXPECT_EQ(step.find("attach"), std::string::npos) << step;

    // Swapping the two scenes gives the step back. The names still hold $pair from the first call,
    // which is how the group can be named here.
    const std::string undone = write_step_script(grouped, before, names);
    EXPECT_NE(undone.find("ungroup $pair\n"), std::string::npos) << undone;
    // Ungrouping both frees the members and ends the group, so neither needs a statement of its
    // own.
    EXPECT_EQ(undone.find("detach"), std::string::npos) << undone;
    EXPECT_EQ(undone.find("remove"), std::string::npos) << undone;

    SceneScript gone;
    names = name_nodes(grouped);
    // Removing the group takes its members with it, so $a and $b get no remove lines.
    EXPECT_EQ(write_step_script(grouped, gone, names), "remove $pair\n");
}
