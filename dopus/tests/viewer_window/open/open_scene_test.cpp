// The scene road in a live viewer window: a scene file of two models opens
// with both placed as the file says, a model used twice is decoded once, a
// scene with models missing composes the rest and names them, a file that
// is not a scene shows the reader's text, and the autosave clock tries a
// failed autosave again; the scene's animation document is adopted bound to
// the composed nodes and saved again with their names.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "composition/objects/object_rows.h"
#include "composition/scene_files/scene_file.h"
#include "tarnwick/anim/timeline_text.h"
#include "tarnwick/base/utf16.h"
#include "test_support.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;
namespace fs = std::filesystem;

std::vector<uint8_t> tetrahedron_obj(float k) {
    auto n = [&](float v) { return std::to_string(v * k); };
    const std::string text = "v " + n(-0.5f) + " 0 " + n(-0.3f) + "\nv " + n(0.5f) + " 0 " + n(-0.3f) + "\nv 0 0 " +
                             n(0.6f) + "\nv 0 " + n(1.0f) + " 0\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Objects: one of each source, placed 3 apart along x, and the first source
// once more when `twice`.
SceneState scene_of(const std::vector<fs::path>& models, bool twice = false) {
    SceneState s;
    for (const fs::path& m : models) s.sources.push_back({narrow(m.wstring()), 0, 0});
    for (size_t i = 0; i < models.size() + (twice ? 1 : 0); ++i) {
        SceneObjectEntry o;
        o.src = int32_t(i % models.size());
        o.name = "object " + std::to_string(i);
        o.translation[0] = 3.0f * float(i);
        s.objects.push_back(o);
    }
    return s;
}

bool scene_settled(const ViewerState& s) { return !s.panel_notice.empty() && !composition_in_flight(s); }

}  // namespace

TEST(OpenScene, NoticesNameTheFirstMissingModelAndCountTheRest) {
    EXPECT_EQ(scene_loaded_notice({}), "Scene loaded.");
    EXPECT_EQ(scene_loaded_notice({L"C:\\a.stl"}), "Could not find C:\\a.stl");
    EXPECT_EQ(scene_loaded_notice({L"C:\\a.stl", L"b", L"c"}), "Could not find C:\\a.stl and 2 more");
    EXPECT_TRUE(is_scene_file_path(L"C:\\x\\Room.TwScene"));
    EXPECT_FALSE(is_scene_file_path(L"C:\\x\\room.twscene.bak"));
}

TEST(OpenScene, TwoModelsOpenPlacedAsTheFileSays) {
    tw_test::TempDir dir;
    tw_test::write_all(dir / "small.obj", tetrahedron_obj(1));
    tw_test::write_all(dir / "big.obj", tetrahedron_obj(2));
    const fs::path file = dir / "room.twscene";
    ASSERT_TRUE(save_scene_file(file.wstring(), scene_of({dir / "small.obj", dir / "big.obj"}, true), {}));

    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_scene_detached(s, w, file.wstring(), nullptr, true));
    ASSERT_TRUE(pump_until([&] { return scene_settled(s); }, 20000)) << s.panel_notice;
    EXPECT_EQ(s.panel_notice, "Scene loaded.");
    ASSERT_EQ(s.objects.size(), 3u);
    EXPECT_EQ(s.content_kind, 2);
    EXPECT_EQ(s.objects[1].name, "object 1");
    EXPECT_EQ(s.objects[2].t.x, 6.0f);
    ASSERT_TRUE(s.objects[0].model);
    EXPECT_EQ(s.objects[0].model, s.objects[2].model) << "one decode for both uses";
    EXPECT_NE(s.objects[0].model, s.objects[1].model);
    const int64_t third = object_row(s.objects, 2);
    ASSERT_GE(third, 0);
    EXPECT_EQ(s.scene.nodes[size_t(third)].pending_transform.m[12], 6.0f) << "the third object stands at x = 6";
    EXPECT_EQ(s.scene_files.path, file.wstring());
    DestroyWindow(w);
}

TEST(OpenScene, TheAnimationTravelsWithTheScene) {
    tw_test::TempDir dir;
    tw_test::write_all(dir / "small.obj", tetrahedron_obj(1));
    tw_test::write_all(dir / "big.obj", tetrahedron_obj(2));
    // A range, a camera's lens keys and a curve of a node no scene holds.
    AnimAsset doc;
    doc.has_settings = true;
    doc.settings.end = 48;
    doc.settings.fps = 24;
    doc.objects = {"no such node"};
    doc.cameras.emplace_back();
    doc.tracks.push_back(make_track("Layer"));
    track_curve(doc.tracks[0], kTargetCamera, 0, kPropLens).set_key(make_key(0.5f, 50));
    track_curve(doc.tracks[0], kTargetObject, 0, kPropTx).set_key(make_key(0.5f, 2));
    const fs::path file = dir / "room.twscene";
    ASSERT_TRUE(save_scene_file(file.wstring(), scene_of({dir / "small.obj", dir / "big.obj"}),
                                {"", write_timeline(doc)}));

    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_scene_detached(s, w, file.wstring(), nullptr, true));
    ASSERT_TRUE(pump_until([&] { return scene_settled(s); }, 20000)) << s.panel_notice;
    EXPECT_TRUE(s.animation.has_settings);
    EXPECT_EQ(s.animation.settings.fps, 24);
    EXPECT_EQ(s.timeline.last, 48);
    EXPECT_EQ(s.timeline.rate, 24);
    ASSERT_EQ(s.animation.tracks.size(), 1u);
    const std::vector<Curve>& read = track_curves(std::as_const(s.animation.tracks[0]));
    ASSERT_EQ(read.size(), 1u) << "the curve of a node the scene lacks is dropped";
    EXPECT_EQ(read[0].target_kind, kTargetCamera);

    // Keyed on the scene's second node and saved: another window reading
    // the file finds the curve on the node of that name.
    ASSERT_GE(s.scene.nodes.size(), 2u);
    const std::string name = s.scene.nodes[1].name;
    track_curve(s.animation.tracks[0], kTargetObject, 1, kPropRz).set_key(make_key(1.0f, 45));
    const fs::path again = dir / "again.twscene";
    ASSERT_TRUE(save_window_scene(s, again.wstring()));
    DestroyWindow(w);

    HWND w2 = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w2);
    ViewerState& s2 = *viewer_state_of(w2);
    ASSERT_TRUE(open_scene_detached(s2, w2, again.wstring(), nullptr, true));
    ASSERT_TRUE(pump_until([&] { return scene_settled(s2); }, 20000)) << s2.panel_notice;
    ASSERT_EQ(s2.animation.tracks.size(), 1u);
    const Curve* turned = nullptr;
    for (const Curve& c : track_curves(std::as_const(s2.animation.tracks[0])))
        if (c.target_kind == kTargetObject && c.channel == kPropRz) turned = &c;
    ASSERT_NE(turned, nullptr);
    ASSERT_GE(curve_index(*turned), 0);
    ASSERT_LT(size_t(curve_index(*turned)), s2.scene.nodes.size());
    EXPECT_EQ(s2.scene.nodes[size_t(curve_index(*turned))].name, name);
    EXPECT_EQ(turned->keys[0].value, 45.0f);
    DestroyWindow(w2);
}

TEST(OpenScene, MissingModelsAreNamedAndTheRestComposed) {
    tw_test::TempDir dir;
    tw_test::write_all(dir / "here.obj", tetrahedron_obj(1));
    const fs::path file = dir / "room.twscene";
    ASSERT_TRUE(save_scene_file(file.wstring(),
                                scene_of({dir / "gone.obj", dir / "here.obj", dir / "also_gone.obj"}), {}));
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_scene_detached(s, w, file.wstring(), nullptr, true));
    ASSERT_TRUE(pump_until([&] { return scene_settled(s); }, 20000));
    const std::string first = narrow(fs::weakly_canonical(dir / "gone.obj").wstring());
    EXPECT_EQ(s.panel_notice, "Could not find " + first + " and 1 more");
    ASSERT_EQ(s.objects.size(), 1u);
    EXPECT_EQ(s.objects[0].name, "object 1");
    DestroyWindow(w);
}

TEST(OpenScene, FilesThatAreNoScenesShowTheReadersText) {
    tw_test::TempDir dir;
    const std::string text = "just words\n";
    tw_test::write_all(dir / "words.twscene", std::vector<uint8_t>(text.begin(), text.end()));
    SceneState none;
    none.sources = {{narrow((dir / "gone.obj").wstring()), 0, 0}};
    none.objects.resize(1);
    none.objects[0].src = 0;
    ASSERT_TRUE(save_scene_file((dir / "none.twscene").wstring(), none, {}));
    struct Case {
        const char* file;
        const char* notice;
    };
    const Case cases[] = {
        {"words.twscene", "this file is not a Tarnwick scene"},
        {"absent.twscene", "that scene file could not be opened"},
        {"none.twscene", "None of that scene's models could be found."},
    };
    for (const Case& c : cases) {
        HWND w = make_viewer_window(0, 320, 240);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        ASSERT_TRUE(open_scene_detached(s, w, (dir / c.file).wstring(), nullptr, true));
        ASSERT_TRUE(pump_until([&] { return !s.panel_notice.empty(); }, 20000)) << c.file;
        EXPECT_EQ(s.panel_notice, c.notice);
        EXPECT_TRUE(s.objects.empty());
        DestroyWindow(w);
    }
}

TEST(OpenScene, AFailedAutosaveIsTriedAgain) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    s.scene_files.dirty = false;
    s.scene_files.autosave_running = true;
    autosave_finished(s, w, false);
    EXPECT_TRUE(s.scene_files.dirty);
    EXPECT_FALSE(s.scene_files.autosave_running);
    s.scene_files.dirty = false;
    autosave_finished(s, w, true);
    EXPECT_FALSE(s.scene_files.dirty);
    // Nothing is autosaved while the pane shows no objects.
    s.scene_files.dirty = true;
    autosave_tick(s, w, 1'000'000);
    EXPECT_FALSE(s.scene_files.autosave_running);
    DestroyWindow(w);
}
