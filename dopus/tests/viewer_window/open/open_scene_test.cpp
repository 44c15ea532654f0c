// The scene road in a live viewer window: a scene file of two models opens
// with both placed as the file says, a model used twice is decoded once, a
// scene with models missing composes the rest and names them, a file that
// is not a scene shows the reader's text, and the autosave clock tries a
// failed autosave again. A scene file handed to the window is read on a job
// and built over its first model that opens (device paths never touched)
// or over the model shown; a read overtaken by another open is dropped; the
// control verb's job hears how the scene came in; the chooser falls back to
// the host; a model's setup is kept in scenes.ini when the file is left
// and restored when it opens again, and so is its arrangement; the scene's
// animation document is adopted bound to the composed nodes and saved again
// with their names; the camera and the look travel with the scene; the
// panel's "Save scene" and "Load scene" presses reach the save and the
// chooser; and the window takes the panel's settings.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/anim/timeline_text.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/panels/ids/reset_ids.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/platform/control_channel.h"
#include "tarnwick/rig/rig_file.h"
#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer/scene_memory_store.h"
#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "test_support.h"
#include "viewer_window/capture/host_status.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/open/setup_memory.h"
#include "viewer_window/open/setup_memory.h"
#include "viewer_window/pane/panel_settings.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/procedure/message_routes.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/open_options.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;
namespace fs = std::filesystem;

// Every coordinate is multiplied by `k`, so the zeros stay put and k = 2 gives the same solid at
// twice the size: the first vertex goes from x = -0.5 to x = -1. The faces count vertices from 1,
// as OBJ does. Two values of `k` thus give two models with different geometry but the same four
// vertices and four faces, which lets tests tell them apart as separate decodes.
std::vector<uint8_t> tetrahedron_obj(float k) {
    auto n = [&](float v) { return std::to_string(v * k); };
    const std::string text = "v " + n(-0.5f) + " 0 " + n(-0.3f) + "\nv " + n(0.5f) + " 0 " + n(-0.3f) + "\nv 0 0 " +
                             n(0.6f) + "\nv 0 " + n(1.0f) + " 0\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Objects: one of each source, placed 3 apart along x, and the first source
// once more when `twice`.
SceneState scene_of(const std::vector<fs::path>& models, bool twice = false) {
    // Sources and objects are separate lists, and an object points at its source by index. With
    // two models and `twice`, three objects are made: indexes 0, 1, 2 use sources 0, 1, 0 and
    // stand at x = 0, 3, 6. The names "object 0", "object 1" and so on come from the position in
    // the file, so a test can tell which object survived when others are left out. `twice` needs
    // at least one model, because the source index is taken modulo the model count.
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

// A notice alone is not enough, because composition may still be running when the text is set, so
// both are asked for. The notice stays until something clears it: a test that loads a second scene
// into the same window must clear it first, or this is true at once on the old text.
bool scene_settled(const ViewerState& s) { return !s.panel_notice.empty() && !composition_in_flight(s); }

// A new window is not yet able to take an open, so this pumps messages until the state says it is
// ready. It returns null both when the window has no state and when it never becomes ready, which
// is why callers assert on the handle before they use the state.
HWND ready_window() {
    HWND w = make_viewer_window(0, 320, 240);
    ViewerState* s = viewer_state_of(w);
    if (!s || !pump_until([s] { return s->opening.ready; })) return nullptr;
    return w;
}

// This does not look at the notice, because a plain model open that succeeds leaves it empty. It
// is also true in a window that has not been asked for anything, so callers first check that the
// open was accepted and usually add what they expect to see, such as the file path or the content
// kind.
bool open_settled(const ViewerState& s) { return !s.pending_open && !composition_in_flight(s); }
// For scenes handed to a window that may first have to open a model of its own: a pending open, a
// running composition and a missing notice each keep the wait going. As with the shorter check
// above, an old notice has to be cleared before a second load.
bool road_settled(const ViewerState& s) { return !s.panel_notice.empty() && open_settled(s); }

// Writes the two models into a fresh folder when constructed. `scene` is only a path: no file
// stands there until a test saves one, so each test decides what the scene file holds.
struct Models {
    tw_test::TempDir dir;
    std::wstring small, big, scene;
    Models() {
        tw_test::write_all(dir / "small.obj", tetrahedron_obj(1));
        tw_test::write_all(dir / "big.obj", tetrahedron_obj(2));
        small = (dir / "small.obj").wstring();
        big = (dir / "big.obj").wstring();
        scene = (dir / "room.twscene").wstring();
    }
};

}  // namespace

TEST(OpenScene, NoticesNameTheFirstMissingModelAndCountTheRest) {
    // An empty list is the success text. With one missing path the notice names it and adds no
    // count; with three it names the first and counts the other two, so the number shown is the
    // list's length minus one.
    EXPECT_EQ(scene_loaded_notice({}), "Scene loaded.");
    EXPECT_EQ(scene_loaded_notice({L"C:\\a.stl"}), "Could not find C:\\a.stl");
    EXPECT_EQ(scene_loaded_notice({L"C:\\a.stl", L"b", L"c"}), "Could not find C:\\a.stl and 2 more");
    // The extension is matched without regard to case, and only the last one counts:
    // "room.twscene.bak" has the scene extension in its name but is not a scene.
    EXPECT_TRUE(is_scene_file_path(L"C:\\x\\Room.TwScene"));
    EXPECT_FALSE(is_scene_file_path(L"C:\\x\\room.twscene.bak"));
}

TEST(OpenScene, TwoModelsOpenPlacedAsTheFileSays) {
    tw_test::TempDir dir;
    tw_test::write_all(dir / "small.obj", tetrahedron_obj(1));
    tw_test::write_all(dir / "big.obj", tetrahedron_obj(2));
    const fs::path file = dir / "room.twscene";
    // Two sources but three objects, the third pointing back at the first source. That is what the
    // later pointer comparison and the x = 6 checks rest on.
    ASSERT_TRUE(save_scene_file(file.wstring(), scene_of({dir / "small.obj", dir / "big.obj"}, true), {}));

    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    // A true result only says that the load was started. It is true even for a scene file that
    // does not exist, as a later test shows, so the outcome has to be read from the notice after
    // pumping messages.
    ASSERT_TRUE(open_scene_detached(s.scene_files, s.scene_box, w, scene_base_file(s),
                                    {file.wstring(), nullptr, true, {}}));
    ASSERT_TRUE(pump_until([&] { return scene_settled(s); }, 20000)) << s.panel_notice;
    EXPECT_EQ(s.panel_notice, "Scene loaded.");
    ASSERT_EQ(s.objects.size(), 3u);
    EXPECT_EQ(s.content_kind, ContentKind::model);
    EXPECT_EQ(s.objects[1].name, "object 1");
    EXPECT_EQ(s.objects[2].t.x, 6.0f);
    ASSERT_TRUE(s.objects[0].model);
    // The pointers are compared, not the geometry: two decodes of one file would give equal shapes
    // at different addresses and fail here. The next check guards the other way, so that different
    // files do not end up sharing one model.
    EXPECT_EQ(s.objects[0].model, s.objects[2].model) << "one decode for both uses";
    EXPECT_NE(s.objects[0].model, s.objects[1].model);
    // The placement is checked twice, in the object list and in the composed scene. `object_row`
    // finds the node row of the object at index 2; the row is tested for being non-negative before
    // it is cast to an unsigned index, since a negative one would become a huge number.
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
    // Curves name their targets by an index into the document's own lists: object 0 is "no such
    // node" and camera 0 is the one added here. The camera curve needs no composed node and must
    // survive, while the object curve has no node of that name to bind to.
    doc.has_settings = true;
    doc.settings.end = 48;
    doc.settings.fps = 24;
    doc.objects = {"no such node"};
    doc.cameras.emplace_back();
    doc.tracks.push_back(make_track("Layer"));
    track_curve(doc.tracks[0], kTargetCamera, 0, kPropLens).set_key(make_key(0.5f, 50));
    track_curve(doc.tracks[0], kTargetObject, 0, kPropTx).set_key(make_key(0.5f, 2));
    const fs::path file = dir / "room.twscene";
    // The last argument carries the texts that travel with the scene, the rig first and the
    // timeline second. Here the rig is empty and only the animation is written.
    ASSERT_TRUE(save_scene_file(file.wstring(), scene_of({dir / "small.obj", dir / "big.obj"}),
                                {"", write_timeline(doc)}));

    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_scene_detached(s.scene_files, s.scene_box, w, scene_base_file(s),
                                    {file.wstring(), nullptr, true, {}}));
    ASSERT_TRUE(pump_until([&] { return scene_settled(s); }, 20000)) << s.panel_notice;
    EXPECT_TRUE(s.animation.has_settings);
    EXPECT_EQ(s.animation.settings.fps, 24);
    // The range and rate are checked in the three places that must agree after the load: the
    // document, the window's timeline and the panel's card. Updating only the document would leave
    // playback or the card on its old values.
    EXPECT_EQ(s.timeline.last, 48);
    EXPECT_EQ(s.timeline.rate, 24);
    // The timeline card shows the adopted range and rate.
    EXPECT_EQ(s.display_panel.timeline_end, 48);
    EXPECT_EQ(s.display_panel.timeline_fps, 24);
    ASSERT_EQ(s.animation.tracks.size(), 1u);
    const std::vector<Curve>& read = track_curves(std::as_const(s.animation.tracks[0]));
    ASSERT_EQ(read.size(), 1u) << "the curve of a node the scene lacks is dropped";
    EXPECT_EQ(read[0].target_kind, kTargetCamera);

    // Keyed on the scene's second node and saved: another window reading
    // the file finds the curve on the node of that name.
    ASSERT_GE(s.scene.nodes.size(), 2u);
    // The name is copied out before the window goes, because it is what links the two halves of
    // the test. The curve is keyed on index 1 of this window's node list, but the check in the
    // second window goes by name and not by that index.
    const std::string name = s.scene.nodes[1].name;
    track_curve(s.animation.tracks[0], kTargetObject, 1, kPropRz).set_key(make_key(1.0f, 45));
    const fs::path again = dir / "again.twscene";
    ASSERT_TRUE(save_window_scene(s, again.wstring()));
    DestroyWindow(w);

    HWND w2 = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w2);
    ViewerState& s2 = *viewer_state_of(w2);
    ASSERT_TRUE(open_scene_detached(s2.scene_files, s2.scene_box, w2, scene_base_file(s2),
                                    {again.wstring(), nullptr, true, {}}));
    ASSERT_TRUE(pump_until([&] { return scene_settled(s2); }, 20000)) << s2.panel_notice;
    ASSERT_EQ(s2.animation.tracks.size(), 1u);
    // Tracks can hold several curves, here the lens curve and the new rotation, so the right one
    // is searched for by target kind and channel. The null check that follows is an ASSERT because
    // the lines after it dereference the pointer.
    const Curve* turned = nullptr;
    for (const Curve& c : track_curves(std::as_const(s2.animation.tracks[0])))
        if (c.target_kind == kTargetObject && c.channel == kPropRz) turned = &c;
    ASSERT_NE(turned, nullptr);
    // An index that was not bound could be negative or lie past the list. Both ends are asserted
    // before the cast and the lookup, so a failed binding is reported as a test failure and not as
    // a read outside the node list.
    ASSERT_GE(curve_index(*turned), 0);
    ASSERT_LT(size_t(curve_index(*turned)), s2.scene.nodes.size());
    EXPECT_EQ(s2.scene.nodes[size_t(curve_index(*turned))].name, name);
    EXPECT_EQ(turned->keys[0].value, 45.0f);
    DestroyWindow(w2);
}

// A scene file's rig goes onto a model without bones when it was made on
// that mesh, and is left out (the model as it was) when it was not.
TEST(OpenScene, TheScenesRigGoesOntoItsOwnMeshOnly) {
    tw_test::TempDir dir;
    tw_test::write_all(dir / "small.obj", tetrahedron_obj(1));
    const fs::path plain = dir / "plain.twscene";
    ASSERT_TRUE(save_scene_file(plain.wstring(), scene_of({dir / "small.obj"}), {}));
    // Declared outside the block because it outlives the first window: the rig is taken from the
    // plain scene there and then changed and written into the files the later windows open.
    RigAsset rig;
    {
        HWND w = make_viewer_window(0, 320, 240);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        ASSERT_TRUE(open_scene_detached(s.scene_files, s.scene_box, w, scene_base_file(s),
                                        {plain.wstring(), nullptr, true, {}}));
        ASSERT_TRUE(pump_until([&] { return scene_settled(s); }, 20000)) << s.panel_notice;
        ASSERT_TRUE(s.scene.bones.empty());
        // The mesh has no bones, so what matters here is what ties a rig to its mesh: the digest
        // and the vertex count. Taking them from the composed scene, rather than making them up,
        // is what lets the unchanged rig match when the same model is loaded again.
        rig = rig_from_scene(s.scene);
        DestroyWindow(w);
    }
    Bone root, tip;
    root.name = "root";
    tip.name = "tip";
    // A parent is an index into the rig's bone list, so 0 is `root`, the first entry of the list
    // built on the next line. Putting `tip` first would turn this into a wrong link.
    tip.parent = 0;
    rig.bones = {root, tip};
    // One influence for each vertex, all with full weight in the first slot. Only the last vertex
    // is then moved to bone 1, so finding bone 1 on the last vertex of the loaded scene shows that
    // the file's own skin arrived and not some default one.
    rig.influences.assign(rig.vertex_count, SkinInfluence{});
    for (SkinInfluence& i : rig.influences) i.weights[0] = 1;
    rig.influences.back().bones[0] = 1;
    for (const bool same_mesh : {true, false}) {
        SCOPED_TRACE(same_mesh ? "made on this mesh" : "made on another");
        RigAsset carried = rig;
        // Flipping one bit gives a digest that differs from the true one whatever its value is,
        // while bones, influences and vertex count stay right. The refusal in this pass can
        // therefore come only from the digest.
        if (!same_mesh) carried.mesh_digest ^= 1;
        const fs::path file = dir / "rigged.twscene";
        ASSERT_TRUE(save_scene_file(file.wstring(), scene_of({dir / "small.obj"}), {write_rig(carried), ""}));
        HWND w = make_viewer_window(0, 320, 240);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        ASSERT_TRUE(open_scene_detached(s.scene_files, s.scene_box, w, scene_base_file(s),
                                        {file.wstring(), nullptr, true, {}}));
        ASSERT_TRUE(pump_until([&] { return scene_settled(s); }, 20000)) << s.panel_notice;
        if (same_mesh) {
            ASSERT_EQ(s.scene.bones.size(), 2u);
            EXPECT_EQ(s.scene.bones[1].name, "tip");
            ASSERT_EQ(s.scene.skin.size(), rig.influences.size());
            EXPECT_EQ(s.scene.skin[rig.influences.size() - 1].bones[0], 1);
        } else {
            // The scene still has to load with its usual notice handling; only the rig is left
            // out. Bones and skin are both checked because a skin without bones, or bones without
            // a skin, would be a half-applied rig.
            EXPECT_TRUE(s.scene.bones.empty());
            EXPECT_TRUE(s.scene.skin.empty());
        }
        DestroyWindow(w);
    }
}

TEST(OpenScene, MissingModelsAreNamedAndTheRestComposed) {
    tw_test::TempDir dir;
    tw_test::write_all(dir / "here.obj", tetrahedron_obj(1));
    const fs::path file = dir / "room.twscene";
    // The missing models surround the one that exists, at positions 0 and 2. The survivor must
    // therefore be "object 1", which shows that objects keep their link to the right source when
    // earlier sources drop out.
    ASSERT_TRUE(save_scene_file(file.wstring(),
                                scene_of({dir / "gone.obj", dir / "here.obj", dir / "also_gone.obj"}), {}));
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_scene_detached(s.scene_files, s.scene_box, w, scene_base_file(s),
                                    {file.wstring(), nullptr, true, {}}));
    ASSERT_TRUE(pump_until([&] { return scene_settled(s); }, 20000));
    // The notice holds the resolved path, which can be spelled differently from the temporary
    // folder's own path. `weakly_canonical` is needed because the file does not exist, and
    // `canonical` fails on a missing file. Two models are missing, so one is named and the count
    // is 1.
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
    // A well-formed scene whose only source does not exist. It is read without error and fails
    // only when its models are looked for, so it takes a different path from the unreadable text
    // file and the absent file, and has its own notice.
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
        ASSERT_TRUE(open_scene_detached(s.scene_files, s.scene_box, w, scene_base_file(s),
                                        {(dir / c.file).wstring(), nullptr, true, {}}));
        // Only the notice is waited for, since none of these files leads to anything being
        // composed. A new window is used for each case, so an old notice cannot end the wait
        // early.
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
    // The fields are set by hand to what they are while an autosave is running: the change is
    // taken as handled and the running flag is up. No job is started, so the two outcomes can be
    // fed in directly.
    s.scene_files.autosave.dirty = false;
    s.scene_files.autosave_running = true;
    autosave_finished(s.scene_files, s.file_records, s.display_panel, false);
    // Failure marks the scene as changed again, which is what makes a later tick try once more;
    // without it the lost save would go unnoticed until the next edit. The running flag must drop
    // as well, or the scene would look busy for good.
    EXPECT_TRUE(s.scene_files.autosave.dirty);
    EXPECT_FALSE(s.scene_files.autosave_running);
    s.scene_files.autosave.dirty = false;
    autosave_finished(s.scene_files, s.file_records, s.display_panel, true);
    EXPECT_FALSE(s.scene_files.autosave.dirty);
    // Nothing is autosaved while the pane shows no objects.
    s.scene_files.autosave.dirty = true;
    // The time in milliseconds is passed in rather than read from the clock, so the test need not
    // wait for an interval to pass.
    autosave_tick(s, w, 1'000'000);
    EXPECT_FALSE(s.scene_files.autosave_running);
    DestroyWindow(w);
}

TEST(SceneRoad, AHandedSceneIsBuiltOverItsFirstModelThatOpens) {
    Models m;
    // The first source names a device: it is listed missing and never
    // opened; the scene is built over the small model.
    ASSERT_TRUE(save_scene_file(m.scene, scene_of({fs::path(L"\\\\.\\COM1"), m.small, m.big}), {}));
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_file(s, w, m.scene.c_str(), OpenOptions{}));
    // The object count is part of the wait, so a notice on its own cannot end it before both
    // remaining models stand. The checks below then show that the skipped device source shifts
    // nothing: the first object left is "object 1", and "object 2" keeps its x = 6.
    ASSERT_TRUE(pump_until([&] { return road_settled(s) && s.objects.size() == 2; }, 30000)) << s.panel_notice;
    EXPECT_EQ(s.panel_notice, "Could not find \\\\.\\COM1");
    EXPECT_EQ(s.objects[0].name, "object 1");
    EXPECT_EQ(s.objects[1].t.x, 6.0f);
    EXPECT_EQ(s.file_path, m.scene) << "the scene file names what the pane shows";
    EXPECT_EQ(s.scene_files.path, m.scene);
    EXPECT_EQ(s.scene_files.recovered_reads, 0);

    // With a model shown the scene is built over it at once.
    const std::wstring two = (m.dir / "two.twscene").wstring();
    ASSERT_TRUE(save_scene_file(two, scene_of({m.big, m.big}), {}));
    // Without this the wait below would be satisfied at once by the notice of the first scene, and
    // the checks would see the old objects.
    s.panel_notice.clear();
    ASSERT_TRUE(open_file(s, w, two.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return road_settled(s); }, 30000));
    EXPECT_EQ(s.panel_notice, "Scene loaded.");
    ASSERT_EQ(s.objects.size(), 2u);
    EXPECT_EQ(s.objects[0].model, s.objects[1].model) << "one decode for both uses";
    DestroyWindow(w);
}

TEST(SceneRoad, AReadOvertakenByAnotherOpenIsDropped) {
    Models m;
    ASSERT_TRUE(save_scene_file(m.scene, scene_of({m.small, m.big}), {}));
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    // The scene read and the open of another model are started back to back, with no pumping in
    // between, so the later open is already the current one by the time the test lets messages
    // through.
    ASSERT_TRUE(open_recovered_scene(s.scene_files, s.decode_ticket, w, m.scene));
    ASSERT_TRUE(open_file(s, w, m.big.c_str(), OpenOptions{}));
    // The dropped read must still be counted off. If it were only ignored, the count would stay
    // above zero and this wait would run into its time limit.
    ASSERT_TRUE(pump_until([&] { return s.scene_files.recovered_reads == 0 && open_settled(s); }, 30000));
    // Anything the dropped read would have started has had its time.
    pump_until([] { return false; }, 500);
    EXPECT_EQ(s.file_path, m.big);
    EXPECT_TRUE(s.objects.empty());
    EXPECT_TRUE(s.panel_notice.empty()) << s.panel_notice;
    DestroyWindow(w);
}

TEST(SceneRoad, TheControlJobHearsHowTheSceneCameIn) {
    Models m;
    // Three sources with the middle one absent, so the job's text must say 2 objects and 1 not
    // found. A scene that is only partly there still counts as opened.
    ASSERT_TRUE(save_scene_file(m.scene, scene_of({m.small, (m.dir / "gone.obj").wstring(), m.big}), {}));
    const std::string words = "not a scene\n";
    tw_test::write_all(m.dir / "words.twscene", std::vector<uint8_t>(words.begin(), words.end()));
    const std::wstring none = (m.dir / "none.twscene").wstring();
    ASSERT_TRUE(save_scene_file(none, scene_of({(m.dir / "gone.obj").wstring()}), {}));
    struct Case {
        std::wstring path;
        // A job's state is 0 while it runs, which the wait below relies on; here 1 is a scene that
        // came in and 2 one that did not.
        int32_t state;
        const char* text;
    } cases[] = {
        {m.scene, 1, "opened the scene, 2 objects, 1 not found"},
        {(m.dir / "words.twscene").wstring(), 2, "this file is not a Tarnwick scene"},
        {none, 2, "the scene's models could not be composed"},
    };
    for (const Case& c : cases) {
        HWND w = ready_window();
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        s.control = make_control_session();
        // Only the id is kept, and the job is looked up by it each time it is needed, both inside
        // the wait and in the checks.
        const uint64_t job = add_control_job(*s.control, "open").id;
        ASSERT_TRUE(open_scene_for_job(s, w, c.path, job));
        ASSERT_TRUE(pump_until([&] { return find_control_job(*s.control, job)->state != 0; }, 30000));
        EXPECT_EQ(find_control_job(*s.control, job)->state, c.state) << narrow(c.path);
        EXPECT_EQ(find_control_job(*s.control, job)->message, c.text);
        // Zero means that no job is waiting on a scene. Left set, the finished job's id could be
        // taken for the one to answer when the next scene comes in.
        EXPECT_EQ(s.scene_files.scene_job, 0u);
        DestroyWindow(w);
    }
}

TEST(SceneRoad, WithoutAChooserTheHostIsAsked) {
    Models m;
    ASSERT_TRUE(save_scene_file(m.scene, scene_of({m.small}), {}));
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    struct Case {
        uint8_t answer;
        std::wstring chosen, message;
        const char* notice;
    } cases[] = {
        {0, L"", L"The host keeps its own files.", "The host keeps its own files."},
        {0, L"", L"", "This window cannot open a file chooser."},
        {1, L"", L"", "This window cannot open a file chooser."},
        {1, m.scene, L"", "Scene loaded."},
    };
    for (const Case& c : cases) {
        s.panel_notice.clear();
        // Set by hand as if the host's chooser were showing. Each answer must clear it, the
        // refusals and the empty ones included.
        s.scene_files.host_chooser_open = true;
        HostChoice choice;
        choice.kind = 2;
        choice.answer = c.answer;
        choice.first_text = c.chosen;
        choice.second_text = c.message;
        host_choice_arrived(s, w, choice);
        EXPECT_FALSE(s.scene_files.host_chooser_open);
        ASSERT_TRUE(pump_until([&] { return road_settled(s); }, 30000));
        EXPECT_EQ(s.panel_notice, c.notice);
    }
    // No dialog can be raised (a chosen path too long to be one), and the
    // process's host (the null host) gives nothing.
    std::wstring too_long(300, L'x');
    // The variable stands in for the user's choice in the dialog. It belongs to the whole process,
    // so it is set just before the call and removed right after, or later tests would pick up this
    // path.
    SetEnvironmentVariableW(L"TARNWICK_OPEN_CHOICE", too_long.c_str());
    s.panel_notice.clear();
    choose_scene_to_open(s, w);
    SetEnvironmentVariableW(L"TARNWICK_OPEN_CHOICE", nullptr);
    EXPECT_EQ(s.panel_notice, "This window cannot open a file chooser.");
    DestroyWindow(w);
}

TEST(SceneRoad, AModelsSetupIsKeptWhenLeftAndRestoredWhenItOpensAgain) {
    tw_test::Profile profile;
    Models m;
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_file(s, w, m.small.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return open_settled(s) && s.content_kind == ContentKind::model; }, 30000));
    EXPECT_NE(s.scene_files.autosave.started_ms, 0) << "the autosave clock starts with the model";
    // Reading the panel's state does not empty it, so the test reads it, changes one value and
    // hands the whole back. 1.75 has an exact binary form, so it can go through the text file and
    // still be compared with plain equality.
    SceneState setup = s.display_panel.take_view_state();
    setup.exposure_ev = 1.75f;
    s.display_panel.take_view(setup);

    // Leaving the file keeps its setup; the next decode waits for the write.
    ASSERT_TRUE(open_file(s, w, m.big.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return open_settled(s) && s.file_path == m.big; }, 30000));
    // Leaving the file only queues the write. The record is read straight from the store below, so
    // the queue has to be empty first.
    ASSERT_TRUE(pump_until([] { return pending_write_count() == 0; }, 10000));
    EXPECT_EQ(host_status_line(s, w).find(L"setup restored"), std::wstring::npos) << "the other file kept nothing";
    const SceneLines kept = load_scene_memory(m.small);
    ASSERT_TRUE(find_value(kept, "tone.exposure_ev").has_value());
    EXPECT_EQ(read_scene_state(kept, SceneState{}).exposure_ev, 1.75f);
    // The record holds how the model was shown, not which model it was or whether the light rig
    // was on; both keys must be absent from it.
    EXPECT_FALSE(find_value(kept, "scene.model").has_value());
    EXPECT_FALSE(find_value(kept, "lights.rig").has_value());

    // Back to the first file: its setup comes back, and an unchanged setup
    // is not written again.
    s.display_panel.take_view(SceneState{});
    ASSERT_TRUE(open_file(s, w, m.small.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return open_settled(s) && s.file_path == m.small; }, 30000));
    EXPECT_EQ(s.display_panel.take_view_state().exposure_ev, 1.75f);
    EXPECT_EQ(s.scene_state.exposure_ev, 1.75f) << "the pane renders with the restored setup";
    // False means there was nothing to write. A restore has to record the restored setup as
    // already written, or each open would write the same lines straight back.
    EXPECT_FALSE(save_scene_memory_now(scene_memory_save(s), s.file_records,
                                       s.scene_record_writers, s.scene_memory_written, s.scene_memory_writers));
    const std::wstring status = host_status_line(s, w);
    const std::wstring note = L"  |  setup restored for this file - Reset scene to drop it";
    // The note must end the status line, so only the tail is compared. The length is asserted
    // first because a shorter line would make the subtraction wrap around and `substr` throw.
    ASSERT_GE(status.size(), note.size());
    EXPECT_EQ(status.substr(status.size() - note.size()), note) << status;

    // A memory of light switches only changes nothing and still says so.
    const SceneState before = s.display_panel.take_view_state();
    EXPECT_EQ(restore_remembered_setup(setup_to_restore(s, {{"lights.rig", "0"}, {"lights.file", "1"}}),
                                       s.display_panel, s.scene_state, s.camera_view, s.scene_memory_written,
                                       s.setup_note),
              0u);
    EXPECT_EQ(s.display_panel.take_view_state().exposure_ev, before.exposure_ev);
    EXPECT_NE(host_status_line(s, w).find(L"setup restored"), std::wstring::npos);
    EXPECT_FALSE(save_scene_memory_now(scene_memory_save(s), s.file_records,
                                       s.scene_record_writers, s.scene_memory_written, s.scene_memory_writers));

    // A transient open (the demo scene) neither restores nor keeps.
    s.display_panel.take_view(SceneState{});
    OpenOptions transient;
    transient.options[Open_Transient] = true;
    ASSERT_TRUE(open_file(s, w, m.small.c_str(), transient));
    ASSERT_TRUE(pump_until([&] { return open_settled(s) && s.content_kind == ContentKind::model; }, 30000));
    EXPECT_EQ(s.display_panel.take_view_state().exposure_ev, SceneState{}.exposure_ev);
    EXPECT_FALSE(save_scene_memory_now(scene_memory_save(s), s.file_records,
                                       s.scene_record_writers, s.scene_memory_written, s.scene_memory_writers));
    EXPECT_EQ(host_status_line(s, w).find(L"setup restored"), std::wstring::npos);
    DestroyWindow(w);
}

// The status line says "Reset scene to drop it": Reset "Scene" forgets the
// file's remembered setup, so that the file opens again without it and the
// setup shown is not kept again unchanged; Reset "Positions" leaves it.
TEST(SceneRoad, ResetSceneForgetsTheSetupRememberedForTheFile) {
    tw_test::Profile profile;
    Models m;
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    // An ASSERT inside a lambda ends only the lambda, so a failed open is reported but the test
    // goes on. Each open also waits for the pending writes, so the next step reads a record that
    // is complete.
    const auto open = [&](const std::wstring& path) {
        ASSERT_TRUE(open_file(s, w, path.c_str(), OpenOptions{}));
        ASSERT_TRUE(pump_until([&] { return open_settled(s) && s.file_path == path; }, 30000));
        ASSERT_TRUE(pump_until([] { return pending_write_count() == 0; }, 10000));
    };
    const auto noted = [&] { return host_status_line(s, w).find(L"setup restored") != std::wstring::npos; };
    open(m.small);
    SceneState setup = s.display_panel.take_view_state();
    setup.exposure_ev = 1.75f;
    s.display_panel.take_view(setup);
    open(m.big);
    s.display_panel.take_view(SceneState{});
    open(m.small);
    ASSERT_EQ(s.display_panel.take_view_state().exposure_ev, 1.75f);
    ASSERT_TRUE(noted());

    // Positions is pressed first, while there is still a record to lose. After the Scene press the
    // record is gone, and this check could no longer tell whether Positions had left it alone.
    ASSERT_EQ(apply_panel_press(s, w, uint32_t(reset_ids::kPositions)), 2);
    ASSERT_TRUE(pump_until([] { return pending_write_count() == 0; }, 10000));
    EXPECT_FALSE(load_scene_memory(m.small).empty()) << "Positions keeps the setup";
    EXPECT_TRUE(noted());

    ASSERT_EQ(apply_panel_press(s, w, uint32_t(reset_ids::kScene)), 2);
    ASSERT_TRUE(pump_until([] { return pending_write_count() == 0; }, 10000));
    EXPECT_TRUE(load_scene_memory(m.small).empty()) << "the file's record is gone";
    EXPECT_FALSE(noted());
    EXPECT_FALSE(save_scene_memory_now(scene_memory_save(s), s.file_records,
                                       s.scene_record_writers, s.scene_memory_written, s.scene_memory_writers))
        << "the setup shown is not kept again unchanged";

    // Leaving a file is the moment its setup is kept, so the trip to the other model and back
    // tests that the forgotten setup is not written again on the way out. The panel is set to
    // defaults in between so that only a restore could change it.
    open(m.big);
    s.display_panel.take_view(SceneState{});
    open(m.small);
    EXPECT_EQ(s.display_panel.take_view_state().exposure_ev, SceneState{}.exposure_ev) << "nothing was restored";
    EXPECT_FALSE(noted());
    DestroyWindow(w);
}

TEST(OpenScene, TheSuggestedNameDropsWhatAFileNameCannotHold) {
    const struct {
        const wchar_t* field;
        const wchar_t* shown;
        const wchar_t* name;
    } cases[] = {
        {L"  my: scene?. . ", L"C:\\m\\robot.glb", L"my scene"},
        {L"..dots lead", L"C:\\m\\robot.glb", L"..dots lead"},
        {L"a\tb|c", L"C:\\m\\robot.glb", L"abc"},
        {L" . . ", L"C:\\m\\robot.glb", L"robot"},
        {L"", L"C:\\m\\.hidden", L".hidden"},
    };
    for (const auto& c : cases) EXPECT_EQ(scene_file_name(c.field, c.shown), c.name) << narrow(c.field);
}

TEST(OpenScene, TheSaveCommandWritesTheSceneTheUserChose) {
    Models m;
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    // Nothing is shown yet, so the command answers at once and no message needs to be pumped
    // before the notice is read.
    save_scene_to_file(s, w);
    EXPECT_EQ(s.panel_notice, "There is no scene to save yet.");

    ASSERT_TRUE(open_file(s, w, m.small.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return open_settled(s) && s.content_kind == ContentKind::model; }, 30000));
    // The scene card's name field names the scene, the shown file when it
    // is empty.
    EXPECT_EQ(suggested_scene_name(s), L"small");
    ui::TextField* field = s.display_panel.lists.object_name;
    ASSERT_NE(field, nullptr);
    // The typed text goes through the same cleaning as any suggested name: the outer spaces and
    // the colon are dropped. The field is emptied again afterwards so that the saves below run
    // with the model's own name.
    field->text = u" Desk: left ";
    EXPECT_EQ(suggested_scene_name(s), L"Desk left");
    field->text.clear();
    // Through the scene card's and the reset card's "Save scene" presses.
    struct Case {
        fs::path chosen;
        int32_t press;
        const char* notice;
    } cases[] = {
        {m.dir / "saved.twscene", scene_ids::kSaveScene, "Scene saved."},
        {m.dir / "no folder" / "saved.twscene", 718, "That scene could not be written."},
    };
    for (const Case& c : cases) {
        SetEnvironmentVariableW(L"TARNWICK_SAVE_CHOICE", c.chosen.wstring().c_str());
        s.panel_notice.clear();
        EXPECT_TRUE(apply_panel_action(s, w, c.press));
        // The choice is read during the press, so the variable can go before the wait for the
        // save's result. The notice was cleared above; otherwise the wait would end on the text of
        // the case before.
        SetEnvironmentVariableW(L"TARNWICK_SAVE_CHOICE", nullptr);
        ASSERT_TRUE(pump_until([&] { return !s.panel_notice.empty(); }, 20000));
        EXPECT_EQ(s.panel_notice, c.notice);
    }
    // The shown model is the scene's one object, referenced beside the file.
    const SceneFileLoad back = open_scene_file((m.dir / "saved.twscene").wstring());
    ASSERT_TRUE(back.ok) << back.error;
    ASSERT_EQ(back.state.objects.size(), 1u);
    ASSERT_EQ(back.state.sources.size(), 1u);
    EXPECT_TRUE(same_model_file(widen(back.state.sources[0].path), m.small));
    DestroyWindow(w);
}

TEST(SceneRoad, TheLoadScenePressOpensTheChosenScene) {
    Models m;
    ASSERT_TRUE(save_scene_file(m.scene, scene_of({fs::path(m.small), fs::path(m.big)}), {}));
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    SetEnvironmentVariableW(L"TARNWICK_OPEN_CHOICE", m.scene.c_str());
    // The window shows no model, so this press goes the whole way: choose, read the file, open a
    // model and compose. The chosen path is taken during the call, which is why the variable can
    // be removed before the wait.
    EXPECT_TRUE(apply_panel_action(s, w, scene_ids::kLoadScene));
    SetEnvironmentVariableW(L"TARNWICK_OPEN_CHOICE", nullptr);
    ASSERT_TRUE(pump_until([&] { return road_settled(s); }, 30000));
    EXPECT_EQ(s.panel_notice, "Scene loaded.");
    EXPECT_EQ(s.objects.size(), 2u);
    EXPECT_EQ(s.scene_files.path, m.scene);
    DestroyWindow(w);
}

// The arrangement a model was left in comes back when it opens again, with
// no notice and as the history's start; an open that is transient or bare
// (the first model of a scene file handed to the window) leaves it alone.
TEST(SceneRoad, AModelsArrangementComesBackWhenItOpensAgain) {
    tw_test::Profile profile;
    Models m;
    // The record is put in the store beforehand, as if an earlier window had left the model with a
    // second one beside it. The second object stands at x = 3, which is the value the first open
    // must bring back.
    ASSERT_TRUE(save_scene_record_for(m.small, scene_file_text(scene_of({fs::path(m.small), fs::path(m.big)}), L"", {})));
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    // Returns whether everything settled instead of asserting, so that an ASSERT at the call ends
    // the test itself. The path is part of the wait because the pane may still show the previous
    // file, which is a model too.
    auto open_and_settle = [&](const std::wstring& path, const OpenOptions& options) {
        if (!open_file(s, w, path.c_str(), options)) return false;
        return pump_until([&] { return open_settled(s) && s.content_kind == ContentKind::model && s.file_path == path; }, 30000) &&
               pump_until([&] { return !composition_in_flight(s); }, 30000);
    };
    ASSERT_TRUE(open_and_settle(m.small, OpenOptions{}));
    ASSERT_EQ(s.objects.size(), 2u);
    EXPECT_EQ(s.display_panel.scene_label, u"restored");
    EXPECT_TRUE(same_model_file(s.objects[1].path, m.big));
    EXPECT_EQ(s.objects[1].t.x, 3.0f);
    EXPECT_TRUE(s.panel_notice.empty()) << s.panel_notice;
    EXPECT_TRUE(s.undo_steps.empty()) << "the restored arrangement is the history's start";
    EXPECT_FALSE(save_scene_record_now(s.file_records, s.scene_record_writers, scene_record_save(s)))
        << "an arrangement as restored is not written again";
    autosave_tick(s, w, int64_t(GetTickCount64()));
    EXPECT_FALSE(s.scene_files.autosave.dirty) << "a restored arrangement is no change to autosave";

    // Moved and left: the model opens again as it was left.
    s.objects[1].t.x = 5.0f;
    // Leaving for the other model is what keeps the moved arrangement. That model has no record,
    // so it comes up without objects and without a label, and the label of the file just left must
    // not stay behind.
    ASSERT_TRUE(open_and_settle(m.big, OpenOptions{}));
    EXPECT_TRUE(s.objects.empty());
    EXPECT_TRUE(s.display_panel.scene_label.empty()) << "nothing was remembered for this model";
    // The next open reads the record that leaving has just queued. Waiting for the writes makes
    // sure that it finds x = 5 and not the old 3.
    ASSERT_TRUE(pump_until([] { return pending_write_count() == 0; }, 10000));
    ASSERT_TRUE(open_and_settle(m.small, OpenOptions{}));
    ASSERT_EQ(s.objects.size(), 2u);
    EXPECT_EQ(s.objects[1].t.x, 5.0f);

    for (const int flag : {int(Open_Transient), int(Open_Bare)}) {
        SCOPED_TRACE(flag);
        // Each pass first goes to the other model with plain options, so the flagged open really
        // is a new open of the remembered file and its empty object list is not one left from
        // before.
        ASSERT_TRUE(open_and_settle(m.big, OpenOptions{}));
        OpenOptions options;
        options.options[flag] = true;
        ASSERT_TRUE(open_and_settle(m.small, options));
        EXPECT_TRUE(s.objects.empty());
        EXPECT_TRUE(s.display_panel.scene_label.empty());
    }
    DestroyWindow(w);
}

// A script that opens a model starts from the file as it is on disk: the
// arrangement kept for the model comes back for a plain open line, not for
// the script's opening open, so a script or a journal replays the same
// wherever it runs.
TEST(SceneRoad, AScriptsOpeningOpenLeavesTheKeptArrangementOut) {
    tw_test::Profile profile;
    Models m;
    ASSERT_TRUE(save_scene_record_for(m.small, scene_file_text(scene_of({fs::path(m.small), fs::path(m.big)}), L"", {})));
    std::string path;
    // The path goes into a quoted string in the script, where a backslash has to be doubled: C:\a
    // becomes C:\\a.
    for (const char c : narrow(m.small)) path += c == '\\' ? std::string("\\\\") : std::string(1, c);
    const struct {
        std::string text;
        size_t objects;
    } cases[] = {
        {"open \"" + path + "\"\n", 2},
        {"twd 1.0\nopen \"" + path + "\"\n", 0},
        // The line moves the model alone, seeded as the scene's one object.
        {"twd 1.0\nopen \"" + path + "\"\nobj.#1.t = 0 1 0\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HWND w = ready_window();
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        s.control = make_control_session();
        platform::ControlRequest r;
        r.kind = platform::ControlRequestKind::Apply;
        r.text = c.text;
        // The call is shared because it is not finished when it is handed over: the answer arrives
        // while messages are pumped, and the test goes on reading it until then.
        auto call = std::make_shared<platform::ControlCall>(r);
        perform_control_call(s, w, call);
        ASSERT_TRUE(pump_until([&] { return call->state() == platform::ControlCall::Answered; }, 30000));
        const platform::ControlAnswer a = call->take_answer();
        EXPECT_EQ(a.status, 0u) << std::string(a.body.begin(), a.body.end());
        ASSERT_TRUE(pump_until([&] { return open_settled(s) && s.content_kind == ContentKind::model && s.file_path == m.small; }, 30000));
        // The answer and the settled model are not the end of it, so the wait also asks that no
        // script is left in the session. Only then is the object count final, the one made by the
        // move line included.
        ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s) && !s.control->script; }, 30000));
        EXPECT_EQ(s.objects.size(), c.objects);
        EXPECT_FALSE(s.script_step_open);
        DestroyWindow(w);
        // All cases share one profile and one remembered model. Writes left by the closed window
        // have to land before the next case opens the same file.
        ASSERT_TRUE(pump_until([] { return pending_write_count() == 0; }, 10000));
    }
}

// The view the scene was saved with is the view it opens with: the orbit,
// and the free camera when one was in use.
TEST(OpenScene, TheCameraTravelsWithTheScene) {
    Models m;
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_file(s, w, m.small.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return open_settled(s) && s.content_kind == ContentKind::model; }, 30000));
    // A model opened on its own has no scene objects. The test calls `save_window_scene` directly
    // and not the save command, so it seeds the one object itself.
    ASSERT_TRUE(seed_scene_objects(s.content_kind, s.file_path, s.scene, s.objects, s.composition));
    for (const bool free : {false, true}) {
        SCOPED_TRACE(free);
        ViewCameras& v = s.view_cameras;
        // The target and the shown pose are set alike, so the saved view is the same whichever of
        // the two is written, and no movement between them can alter it. The numbers have exact
        // binary forms and survive the file for plain equality.
        v.orbit_target = v.orbit_shown = OrbitPose{1.25f, -0.5f, 2.5f, {0.5f, 0, -1}, 0};
        v.free_camera = free;
        v.free_target = v.free_shown = WalkPose{{4, 2, -3}, 0.75f, 0.125f};
        const std::wstring path = (m.dir / (free ? "free.twscene" : "orbit.twscene")).wstring();
        ASSERT_TRUE(save_window_scene(s, path));

        // A second window is used because the first already holds these poses: a load there that
        // ignored the camera would still pass.
        HWND other = ready_window();
        ASSERT_TRUE(other);
        ViewerState& o = *viewer_state_of(other);
        ASSERT_TRUE(open_scene_detached(o.scene_files, o.scene_box, other, scene_base_file(o),
                                        {path, nullptr, true, {}}));
        ASSERT_TRUE(pump_until([&] { return road_settled(o); }, 30000)) << o.panel_notice;
        const ViewCameras& back = o.view_cameras;
        EXPECT_EQ(back.orbit_target.yaw, 1.25f);
        EXPECT_EQ(back.orbit_target.pitch, -0.5f);
        EXPECT_EQ(back.orbit_target.zoom, 2.5f);
        EXPECT_EQ(back.orbit_target.offset.z, -1.0f);
        EXPECT_EQ(back.free_camera, free);
        // The orbit is expected back in both passes, even when the free camera was in use. The
        // free pose is checked only when it was the one in use.
        if (free) {
            EXPECT_EQ(back.free_target.position.x, 4.0f);
            EXPECT_EQ(back.free_target.yaw, 0.75f);
        }
        DestroyWindow(other);
    }
    DestroyWindow(w);
}

// A scene built over the model the pane shows takes that model as it is,
// without decoding it again, but the pose the user keeps as its "Pose" clip
// stays with the pane.
TEST(SceneRoad, TheShownModelsPoseClipStaysOutOfTheScene) {
    Models m;
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_file(s, w, m.small.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return open_settled(s) && s.content_kind == ContentKind::model; }, 30000));
    // The clips are put on the live scene and are not in the model's file, so finding them on the
    // composed object shows that the shown model was taken and not decoded again. The three
    // entries separate the two conditions: only a clip that is both named "Pose" and one frame
    // long is left out; the three-frame "Pose" stays.
    for (const auto& [name, frames] : {std::pair{"Walk", 2u}, std::pair{"Pose", 1u}, std::pair{"Pose", 3u}}) {
        AnimClip clip;
        clip.name = name;
        clip.frame_count = frames;
        s.scene.clips.push_back(clip);
    }
    // The loaded scene is built in memory and given an empty path, so no scene file is involved
    // and the test covers only the composing over the shown model.
    auto load = std::make_shared<SceneFileLoad>();
    load->ok = true;
    load->state = scene_of({fs::path(m.small), fs::path(m.big)});
    ASSERT_TRUE(open_scene_from_record(s.scene_files, s.scene_box, w, scene_base_file(s), load, std::wstring()));
    ASSERT_TRUE(pump_until([&] { return road_settled(s); }, 30000)) << s.panel_notice;
    ASSERT_EQ(s.objects.size(), 2u);
    ASSERT_TRUE(s.objects[0].model);
    std::vector<std::string> names;
    for (const AnimClip& c : s.objects[0].model->clips) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Walk", "Pose"})) << "only the one-frame \"Pose\" clip stays behind";
    DestroyWindow(w);
}

// The look a scene was saved with is the one the pane renders: the window
// takes the panel's settings once the panel holds the scene's.
TEST(OpenScene, TheScenesLookReachesThePane) {
    Models m;
    SceneState look = scene_of({fs::path(m.small), fs::path(m.big)});
    look.exposure_ev = 1.5f;
    look.tone_operator = 1;
    // Taken as the opposite of the default, so the check holds something whichever way the default
    // stands. A look equal to the defaults would pass even if it never reached the pane.
    look.floor_on = !SceneState{}.floor_on;
    ASSERT_TRUE(save_scene_file(m.scene, look, {}));
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    // A label is set first so that finding it empty afterwards means that the load cleared it, not
    // that it was never there.
    s.display_panel.set_scene_label(u"restored");
    ASSERT_TRUE(open_scene_detached(s.scene_files, s.scene_box, w, scene_base_file(s), {m.scene, nullptr, true, {}}));
    ASSERT_TRUE(pump_until([&] { return road_settled(s); }, 30000)) << s.panel_notice;
    EXPECT_TRUE(s.display_panel.scene_label.empty()) << "the scene file's scene is no remembered arrangement";
    // These are the window's own values, the ones the pane is drawn with, not the panel's. A load
    // that filled only the panel would fail here.
    EXPECT_EQ(s.scene_state.exposure_ev, 1.5f);
    EXPECT_EQ(s.scene_state.tone_operator, 1);
    EXPECT_EQ(s.scene_state.floor_on, look.floor_on);
    DestroyWindow(w);
}

TEST(PanelSettings, TheWindowTakesThePanelsChoicesButNoUnknownShading) {
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    // The gobo card was never opened: its defaults cross.
    s.scene_state.rig.gobo_scale = 3;
    s.scene_state.rig.gobo_offset_u = 0.5f;
    s.scene_state.display_mode = 2;
    SceneState setup = s.display_panel.take_view_state();
    setup.exposure_ev = -1.25f;
    s.display_panel.take_view(setup);
    // An unknown mode is refused by itself, not the whole set: the exposure of -1.25 in the same
    // call still crosses and the display mode keeps its 2. The later call with 5 shows that the
    // refusal leaves nothing blocked.
    s.display_panel.shading_mode = 30;
    adopt_panel_settings(s, w);
    EXPECT_EQ(s.scene_state.rig.gobo_scale, 1.0f);
    EXPECT_EQ(s.scene_state.rig.gobo_offset_u, 0.0f);
    EXPECT_EQ(s.scene_state.rig.gobo_offset_v, 0.0f);
    EXPECT_EQ(s.scene_state.exposure_ev, -1.25f);
    EXPECT_EQ(s.scene_state.display_mode, 2u) << "a shading mode this build lacks is not taken";
    s.display_panel.shading_mode = 5;
    adopt_panel_settings(s, w);
    EXPECT_EQ(s.scene_state.display_mode, 5u);
    DestroyWindow(w);
}
