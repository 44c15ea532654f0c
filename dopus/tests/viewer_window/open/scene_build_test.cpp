// The objects a scene file lists, turned into the window's object sources on
// the job's side: real OBJ files in a temporary folder, the scene's text read
// back through the reader as a scene file would be.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/lights/placed_light.h"
#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "test_support.h"
#include "viewer_window/open/scene_build.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
namespace fs = std::filesystem;

// Four vertices and four triangles, with OBJ's face indices counted from 1. It is the content of
// every model file here, whatever the file is called, and gives 4 x 3 = 12 indices when read.
std::vector<uint8_t> tetrahedron_obj() {
    const std::string text = "v -0.5 0 -0.3\nv 0.5 0 -0.3\nv 0 0 0.6\nv 0 1 0\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

// One object line of the scene file to be written. The parent is an index into the case's entries,
// -1 for none, and may name a later entry or the entry itself; light and terrain are the texts
// stored for a generated object, empty when it has none.
struct Entry {
    int32_t src;  // into the case's models; -1 none
    int32_t parent;
    const char* name;
    std::string light, terrain;
};

// Input and expected result of one scene. Entries and objects are numbered separately, because an
// entry whose model cannot be read makes no object and the objects after it move down.
struct Case {
    const char* what;
    std::vector<const char*> models;  // file names; those starting "gone" are not written
    std::vector<Entry> entries;
    // Expected: per entry its object (-1 none), per object its parent and
    // name, the missing files' names, and per object its same-model link.
    std::vector<int32_t> object_of;
    // Parents are object numbers, not entry numbers; -1 also stands where the entry's parent made
    // no object or its link was cut.
    std::vector<int32_t> parents;
    std::vector<std::string> names;
    std::vector<std::string> missing;
    // Index of the object that already holds the same file's geometry; -1 when the object holds
    // its own or has no model.
    std::vector<int32_t> same_model;
};

// Drops the folder, so expected names do not depend on where the temporary folder lies.
std::string file_name(const std::wstring& path) { return narrow(fs::path(path).filename().wstring()); }

}  // namespace

TEST(SceneFileObjects, EntriesBecomeObjectSourcesAsTheFileSays) {
    // A text that does read back as a terrain, to set against "nor a terrain", which does not.
    const std::string terrain = terrain_spec_key(TerrainSpec{});
    // In the generated case, "not a light" fails to read as a light, so the terrain text is tried
    // and gives Terrain; with neither readable the entry becomes a Group. An entry's own name, as
    // in "Shelf", wins over these defaults, and a model without a name takes its file's name
    // without the extension. In the loop case "self" names itself as parent, the shortest loop,
    // and ends with -1.
    const std::vector<Case> cases = {
        {"a missing model is named and makes no object",
         {"cube.obj", "gone.obj"},
         {{0, -1, "", "", ""}, {1, -1, "lost", "", ""}},
         {0, -1}, {-1}, {"cube"}, {"gone.obj"}, {-1}},
        {"a child of a model that made no object keeps no parent",
         {"gone.obj", "cube.obj"},
         {{0, -1, "", "", ""}, {1, 0, "child", "", ""}},
         {-1, 0}, {-1}, {"child"}, {"gone.obj"}, {-1}},
        {"generated entries fall through light, terrain, group",
         {"cube.obj"},
         {{0, -1, "", "", ""}, {-1, -1, "", "not a light", terrain}, {-1, -1, "", "", ""},
          {-1, 0, "Shelf", "", ""}, {-1, -1, "", "still not", "nor a terrain"}},
         {0, 1, 2, 3, 4}, {-1, -1, -1, 0, -1}, {"cube", "Terrain", "Group", "Shelf", "Group"}, {}, {-1, -1, -1, -1, -1}},
        // Walking up from a: a, c, b, and b's link back to a closes the loop.
        {"a loop of parents is cut where it closes",
         {"cube.obj"},
         {{0, 2, "a", "", ""}, {0, 0, "b", "", ""}, {-1, 1, "c", "", ""}, {-1, 3, "self", "", ""}},
         {0, 1, 2, 3}, {2, -1, 1, -1}, {"a", "b", "c", "self"}, {}, {-1, 0, -1, -1}},
        {"one file listed twice is read once",
         {"cube.obj", "cube.obj"},
         {{0, -1, "", "", ""}, {1, -1, "again", "", ""}},
         {0, 1}, {-1, -1}, {"cube", "again"}, {}, {-1, 0}},
        {"an entry past the model list makes nothing",
         {"cube.obj"},
         {{0, -1, "", "", ""}, {5, 0, "far", "", ""}},
         {0, -1}, {-1}, {"cube"}, {}, {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tw_test::TempDir dir;
        SceneState state;
        for (const char* m : c.models) {
            const fs::path path = dir / m;
            // rfind with position 0 matches only at the start, so this is a prefix test. The path
            // is still listed as a source below, which is how a scene comes to refer to a file
            // that is gone.
            if (std::string(m).rfind("gone", 0) != 0) tw_test::write_all(path, tetrahedron_obj());
            state.sources.push_back({narrow(path.wstring()), 0, 0});
        }
        for (const Entry& e : c.entries) {
            SceneObjectEntry o;
            o.src = e.src;
            o.parent = e.parent;
            o.name = e.name;
            o.light = e.light;
            o.terrain = e.terrain;
            state.objects.push_back(o);
        }
        SceneArrival arrival;
        // Going through the text form tests what a saved file would really give, not the state in
        // memory.
        arrival.load = read_scene_file_text(scene_file_text(state, L"", {}), dir.path().wstring());
        ASSERT_TRUE(arrival.load.ok) << arrival.load.error;
        // Default inputs name no model as already shown, so every model that can be found is read
        // from disk.
        compose_scene_file_objects(arrival, SceneBuildInputs{});

        EXPECT_EQ(arrival.source_of, c.object_of);
        // The per-object checks below index these lists together, so a wrong count ends the case
        // here.
        ASSERT_EQ(arrival.sources.size(), c.names.size());
        std::vector<int32_t> parents;
        std::vector<std::string> names;
        for (const SceneObjectSource& o : arrival.sources) {
            parents.push_back(o.parent);
            names.push_back(o.name);
        }
        EXPECT_EQ(parents, c.parents);
        EXPECT_EQ(names, c.names);
        std::vector<std::string> missing;
        for (const std::wstring& m : arrival.missing) missing.push_back(file_name(m));
        EXPECT_EQ(missing, c.missing);
        EXPECT_EQ(arrival.same_model, c.same_model);
        // These rules hold for every case. Geometry is held only by the first object of a file: in
        // "one file listed twice", object 1 links to object 0 and its own scene stays empty. The
        // ancestor check starts from the object's parent, since starting from the object itself
        // would find it at once.
        for (size_t i = 0; i < arrival.sources.size(); ++i) {
            const SceneObjectSource& o = arrival.sources[i];
            const bool owns_model = !o.path.empty() && arrival.same_model[i] < 0;
            EXPECT_EQ(!o.scene.indices.empty(), owns_model) << "object " << i;
            EXPECT_EQ(o.is_group, o.path.empty() && !o.light && !o.terrain) << "object " << i;
            EXPECT_FALSE(is_on_parent_chain(arrival.sources, o.parent, int32_t(i))) << "object " << i << " is its own ancestor";
        }
    }
}

TEST(SceneFileObjects, AModelThatCannotBeReadSaysWhy) {
    tw_test::TempDir dir;
    // A file of zero bytes exists, so its error must differ from the "not found" of a path with
    // nothing there.
    tw_test::write_all(dir / "empty.obj", {});
    EXPECT_EQ(read_scene_file_model((dir / "nothing.obj").wstring(), {}).error(), "not found");
    EXPECT_EQ(read_scene_file_model((dir / "empty.obj").wstring(), {}).error(), "could not be opened");
    // A device path is refused as unopenable, not reported as a missing file.
    EXPECT_EQ(read_scene_file_model(L"\\\\.\\pipe\\tarnwick-scene-model", {}).error(), "could not be opened");
    tw_test::write_all(dir / "cube.obj", tetrahedron_obj());
    const Result<Scene> read = read_scene_file_model((dir / "cube.obj").wstring(), {});
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().indices.size(), 12u);
}

// The arrangement a model was left in, read back by the model's decode: kept
// only when the model itself is one of its objects, which is not decoded
// again; the other models are read and what is gone is named.
TEST(SceneFileObjects, AModelsRememberedArrangementIsBuiltAroundIt) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    tw_test::write_all(dir / "model.obj", tetrahedron_obj());
    tw_test::write_all(dir / "other.obj", tetrahedron_obj());
    const std::wstring model = (dir / "model.obj").wstring();
    // Makes a scene with one object per file, in the order given and 2 units apart along the first
    // axis. The files need not exist, which the "gone.obj" case uses.
    auto state_of = [&](const std::vector<const char*>& files) {
        SceneState s;
        for (size_t i = 0; i < files.size(); ++i) {
            s.sources.push_back({narrow((dir / files[i]).wstring()), 0, 0});
            SceneObjectEntry o;
            o.src = int32_t(i);
            o.name = files[i];
            o.translation[0] = 2.0f * float(i);
            s.objects.push_back(o);
        }
        return s;
    };
    // A lost companion does not spoil the arrangement: with gone.obj missing, one object remains
    // and the file is named. Without the model itself nothing is built, even though other.obj can
    // be read. The relative case lists the model second, so it cannot be found by taking the first
    // object.
    const struct {
        const char* what;
        std::string record;  // empty: none kept
        bool built;
        size_t objects;
        std::vector<std::string> missing;
    } cases[] = {
        {"no record", "", false, 0, {}},
        {"not a scene", "hello\n", false, 0, {}},
        {"the model among others, absolute", scene_file_text(state_of({"model.obj", "other.obj"}), L"", {}), true, 2, {}},
        {"relative to the model's folder", scene_file_text(state_of({"other.obj", "model.obj"}), dir.path().wstring(), {}),
         true, 2, {}},
        {"a model gone", scene_file_text(state_of({"model.obj", "gone.obj"}), L"", {}), true, 1, {"gone.obj"}},
        {"the model not among them", scene_file_text(state_of({"other.obj"}), L"", {}), false, 0, {}},
        {"no objects", scene_file_text(SceneState{}, L"", {}), false, 0, {}},
    };
    // Marks the model as the one already on show, so its object comes back with a path but no
    // geometry.
    SceneBuildInputs inputs;
    inputs.shown_file = model;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The record is kept under the model's path, so each case replaces the one before it. Only
        // the saving of a real record has to succeed for the case to mean anything.
        if (c.record.empty()) (void)save_scene_record_for(model, std::string());
        else ASSERT_TRUE(save_scene_record_for(model, c.record));
        const std::unique_ptr<SceneArrival> built = remembered_arrangement(model, inputs);
        ASSERT_EQ(built != nullptr, c.built);
        if (!built) continue;
        ASSERT_EQ(built->sources.size(), c.objects);
        // Checked before the cast below, where -1 would turn into a huge index.
        ASSERT_GE(built->shown_source, 0);
        const SceneObjectSource& shown = built->sources[size_t(built->shown_source)];
        EXPECT_TRUE(same_model_file(shown.path, model));
        EXPECT_TRUE(shown.scene.indices.empty()) << "the model itself is not decoded again";
        for (size_t i = 0; i < built->sources.size(); ++i) {
            // Every object but the shown one must bring its own geometry, since nothing else will
            // supply it.
            if (int32_t(i) != built->shown_source) { EXPECT_FALSE(built->sources[i].scene.indices.empty()) << i; }
        }
        std::vector<std::string> missing;
        for (const std::wstring& m : built->missing) missing.push_back(file_name(m));
        EXPECT_EQ(missing, c.missing);
    }
}
