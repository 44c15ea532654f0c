// Adding to the shown model: the placement rules (texture cap, beside the
// running box, unique names), files dropped on the pane through the shell's
// drop handle added in drop order once every read landed, stale and
// unreadable reads, and a light placed by an armed kind and a press.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/import/mesh_validate.h"
#include "tarnwick/import/scene_merge.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "test_support.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/control/script_files.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/pane/outliner_rows.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/scene_edits/attach_objects.h"
#include "viewer_window/scene_edits/place_lights.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/pointer_side.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"
// After the window's headers, whose ui namespace the host's would hide.
#include "tarnwick/viewer/host_registry.h"
#include "viewer_window/support/plain_test_host.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;
using tarnwick::dopus::testing::PlainTestHost;

Bounds box(float x0, float y0, float z0, float x1, float y1, float z1) {
    Bounds b;
    b.min_x = x0, b.min_y = y0, b.min_z = z0, b.max_x = x1, b.max_y = y1, b.max_z = z1;
    return b;
}


TEST(SceneEdits, PlaceBesideTheRunningBox) {
    const struct {
        const char* what;
        Bounds running, model;
        Vec3 shift;
    } cases[] = {
        // A unit cube beside a box reaching x = 2, standing on its floor, centred in depth.
        {"beside", box(-1, 0, -1, 2, 3, 1), box(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f), {2.65f, 0.5f, 0}},
        {"deep model", box(0, 0, 0, 1, 1, 1), box(0, 0, 0, 1, 1, 4), {1.6f, 0, -1.5f}},
        {"empty model", box(0, 0, 0, 1, 1, 1), Bounds{}, {0, 0, 0}},
        {"nothing shown", Bounds{}, box(0, 0, 0, 1, 1, 1), {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Vec3 got = place_beside(c.running, c.model);
        EXPECT_NEAR(got.x, c.shift.x, 1e-5f);
        EXPECT_NEAR(got.y, c.shift.y, 1e-5f);
        EXPECT_NEAR(got.z, c.shift.z, 1e-5f);
    }
}

TEST(SceneEdits, UniqueNames) {
    std::vector<SceneObjectSource> objects(3);
    objects[0].name = "Light";
    objects[1].name = "lamp";
    objects[1].given_name = "Light 2";
    objects[2].name = "Light 4";
    EXPECT_EQ(unique_object_name(objects, "Light"), "Light 3");
    EXPECT_EQ(unique_object_name(objects, "lamp"), "lamp") << "a name hidden behind a given one is free";
    EXPECT_EQ(unique_object_name(objects, "Sun"), "Sun");
}

// A tetrahedron of size `k`, its base on y = 0, as an OBJ text.
std::vector<uint8_t> tetrahedron_obj(float k) {
    auto n = [&](float v) { return std::to_string(v * k); };
    const std::string text = "v " + n(-0.5f) + " 0 " + n(-0.3f) + "\nv " + n(0.5f) + " 0 " + n(-0.3f) + "\nv 0 0 " +
                             n(0.6f) + "\nv 0 " + n(1.0f) + " 0\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

Scene tetrahedron_scene() {
    Scene s;
    s.positions = SharedVec<Vec3>(std::vector<Vec3>{{-0.6f, 0, -0.3f}, {0.7f, 0, -0.2f}, {0.0f, 0, 0.6f},
                                                    {0.1f, 1.2f, 0.0f}});
    s.indices = SharedVec<uint32_t>(std::vector<uint32_t>{0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3});
    return validate_mesh(std::move(s), nullptr, nullptr, 1).value();
}

void show_model(ViewerState& s) {
    s.scene = tetrahedron_scene();
    s.file_path = L"C:\\shown\\tetrahedron.obj";
    s.content_kind = ContentKind::model;
}

// The drop handle the shell hands a window: a DROPFILES record and the
// paths, each NUL-terminated, with a NUL after the last.
HGLOBAL drop_handle(const std::vector<std::wstring>& paths) {
    size_t chars = 1;
    for (const std::wstring& p : paths) chars += p.size() + 1;
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* record = static_cast<DROPFILES*>(GlobalLock(memory));
    record->pFiles = sizeof(DROPFILES);
    record->fWide = TRUE;
    auto* at = reinterpret_cast<wchar_t*>(record + 1);
    for (const std::wstring& p : paths) {
        std::memcpy(at, p.c_str(), (p.size() + 1) * sizeof(wchar_t));
        at += p.size() + 1;
    }
    GlobalUnlock(memory);
    return memory;
}

bool composed_with(const ViewerState& s, size_t objects) {
    return s.objects.size() == objects && !composition_in_flight(s) && s.scene.nodes.size() >= objects;
}

TEST(SceneEdits, ADropsPathsComeInTheShellsOrder) {
    const std::vector<std::wstring> paths = {L"C:\\b\\second.obj", L"C:\\a\\first \u00e9.stl",
                                             L"C:\\" + std::wstring(300, L'x') + L".glb"};
    HGLOBAL drop = drop_handle(paths);
    EXPECT_EQ(dropped_file_paths(HDROP(drop)), paths);
    EXPECT_EQ(dropped_file_paths(HDROP(drop)), paths) << "the handle is not finished";
    GlobalFree(drop);
    EXPECT_TRUE(dropped_file_paths(nullptr).empty());
}

TEST(SceneEdits, DroppedFilesStandBesideTheModelInDropOrder) {
    tw_test::TempDir dir;
    // The largest first, so that the smaller files decode faster.
    const std::vector<float> sizes = {3.0f, 0.5f, 1.0f};
    std::vector<std::wstring> paths;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::filesystem::path path = dir / ("part" + std::to_string(i) + ".obj");
        tw_test::write_all(path, tetrahedron_obj(sizes[i]));
        paths.push_back(path.wstring());
    }
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_model(s);
    const float shown_right = s.scene.bounds.max_x;
    ASSERT_TRUE(PostMessageW(w, WM_DROPFILES, WPARAM(drop_handle(paths)), 0));
    ASSERT_TRUE(pump_until([&] { return composed_with(s, 4); }, 20000)) << s.objects.size() << " objects";
    EXPECT_EQ(s.panel_notice, "Added, standing beside what was already here.");
    EXPECT_EQ(s.objects[0].path, L"C:\\shown\\tetrahedron.obj");
    float left_edge = shown_right;
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(i);
        const SceneObjectSource& o = s.objects[i + 1];
        EXPECT_EQ(o.path, paths[i]);
        EXPECT_EQ(o.name, "part" + std::to_string(i));
        // Each one's left side stands right of everything before it, on the same floor.
        const float x = o.base.m[12] - 0.5f * sizes[i];
        EXPECT_GT(x, left_edge);
        EXPECT_NEAR(o.base.m[13], 0.0f, 1e-5f);
        left_edge = o.base.m[12] + 0.5f * sizes[i];
    }
    EXPECT_GE(s.scene.bounds.max_x, left_edge - 1e-4f) << "the composed scene does not reach the last model";
    DestroyWindow(w);
}

TEST(SceneEdits, UnreadableAndStaleAddsAddNothing) {
    tw_test::TempDir dir;
    const std::filesystem::path good = dir / "good.obj";
    const std::filesystem::path broken = dir / "broken.obj";
    tw_test::write_all(good, tetrahedron_obj(1));
    tw_test::write_all(broken, std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'e', 'l'});
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_model(s);
    // A missing file and one no decoder reads: the notice, nothing added.
    add_dropped_files(s, w, {(dir / "missing.obj").wstring(), broken.wstring()});
    ASSERT_TRUE(pump_until([&] { return s.adds.reads_outstanding == 0 && !s.panel_notice.empty(); }, 20000));
    EXPECT_EQ(s.panel_notice, "That model could not be read.");
    EXPECT_TRUE(s.objects.empty());
    // Another file opened while a read runs: its result is stale.
    s.panel_notice.clear();
    ASSERT_TRUE(add_scene_object_path(s, w, good.wstring(), PendingAdd{}));
    ++s.decode_ticket;
    ASSERT_TRUE(pump_until([&] { return s.adds.reads_outstanding == 0; }, 20000));
    pump_until([] { return false; }, 200);
    EXPECT_TRUE(s.objects.empty());
    EXPECT_TRUE(s.panel_notice.empty());
    // A picture shown: a drop is no addition.
    s.content_kind = ContentKind::picture;
    EXPECT_FALSE(add_scene_object_path(s, w, good.wstring(), PendingAdd{}));
    DestroyWindow(w);
}

// The control job of an add that lands nothing ends with the file's name
// and the reason; a library name that cannot be resolved is such an add.
TEST(SceneEdits, AnAddThatLandsNothingTellsItsJobWhy) {
    tw_test::TempDir dir;
    const std::filesystem::path good = dir / "good.obj";
    const std::filesystem::path broken = dir / "broken.obj";
    tw_test::write_all(good, tetrahedron_obj(1));
    tw_test::write_all(broken, std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'e', 'l'});
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_model(s);
    s.control = make_control_session();
    ASSERT_TRUE(s.control);
    const struct {
        std::wstring path;
        bool stale;
        std::string text;  // the job's message begins with it
    } cases[] = {
        {(dir / "missing.obj").wstring(), false, "missing.obj could not be opened"},
        {broken.wstring(), false, "broken.obj "},
        {L"library:no-such-name", false, "library:no-such-name a library name is library:<owner>/<collection>/<piece>"},
        {good.wstring(), true, "good.obj another file was opened first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.path));
        PendingAdd add;
        add.job = add_control_job(*s.control, "add").id;
        s.panel_notice.clear();
        ASSERT_TRUE(add_scene_object_path(s, w, c.path, add));
        if (c.stale) ++s.decode_ticket;
        ASSERT_TRUE(pump_until([&] { return find_control_job(*s.control, add.job)->state != 0; }, 20000));
        const ControlJob& job = *find_control_job(*s.control, add.job);
        EXPECT_EQ(job.state, 2);
        EXPECT_EQ(job.message.rfind(c.text, 0), 0u) << job.message;
        EXPECT_EQ(s.panel_notice, c.stale ? "" : "That model could not be read.");
    }
    EXPECT_TRUE(s.objects.empty());
    DestroyWindow(w);
}

std::vector<std::string> g_scripts_run;

void write_text(const std::filesystem::path& path, std::string_view text) {
    tw_test::write_all(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::optional<platform::ControlAnswer> record_script_run(ViewerState&, HWND, const ScriptRunStart& start) {
    g_scripts_run.push_back(start.text);
    return std::nullopt;
}

// A drop of scripts and models: the first script runs, a second is left,
// and the models are added as a drop of them alone would add them.
TEST(SceneEdits, ADroppedScriptRunsAndTheModelsBesideItAreAdded) {
    tw_test::TempDir dir;
    const std::filesystem::path first = dir / "first.TWDS", second = dir / "second.twds";
    write_text(first, "orbit 10 20\n");
    write_text(second, "orbit 30 40\n");
    std::vector<std::wstring> paths = {first.wstring()};
    for (int i = 0; i < 2; ++i) {
        const std::filesystem::path model = dir / ("part" + std::to_string(i) + ".obj");
        tw_test::write_all(model, tetrahedron_obj(1));
        paths.push_back(model.wstring());
        if (i == 0) paths.push_back(second.wstring());
    }
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_model(s);
    g_scripts_run.clear();
    set_script_run_hook(&record_script_run);
    add_dropped_files(s, w, paths);
    ASSERT_TRUE(pump_until([&] { return composed_with(s, 3) && !g_scripts_run.empty(); }, 20000))
        << s.objects.size() << " objects, " << g_scripts_run.size() << " scripts";
    pump_until([] { return false; }, 200);
    set_script_run_hook(nullptr);
    EXPECT_EQ(g_scripts_run, std::vector<std::string>{"orbit 10 20\n"});
    EXPECT_EQ(s.objects[1].name, "part0");
    EXPECT_EQ(s.objects[2].name, "part1");
    DestroyWindow(w);
}

// A host that composes scenes and answers its add-a-model chooser with
// `path` (none when empty, then `text`), at once or, when it writes no
// files of its own, on a job.
class ComposingHost final : public PlainTestHost {
public:
    ComposingHost(std::wstring path, std::wstring text, bool asks_at_once)
        : path_(std::move(path)), text_(std::move(text)), at_once_(asks_at_once) {}
    bool allows_composing() override { return true; }
    bool writes_own_files() override { return at_once_; }
    bool ask_model_to_add(std::wstring& path, std::wstring& message) override {
        ++asked;
        path = path_;
        message = path_.empty() ? text_ : L"";
        return !path_.empty();
    }
    int asked = 0;

private:
    std::wstring path_, text_;
    bool at_once_;
};

TEST(SceneEdits, AddAModelAsksTheHostThatComposesElseTheWindowsChooser) {
    tw_test::TempDir dir;
    const std::filesystem::path good = dir / "good.obj";
    tw_test::write_all(good, tetrahedron_obj(1));
    const std::wstring missing = (dir / "missing.obj").wstring();
    const struct Case {
        const char* what;
        bool composing, at_once;
        std::wstring host_path, host_text, chooser;
        size_t objects;
        std::string notice;
    } cases[] = {
        {"the window's chooser", false, true, L"", L"", good.wstring(), 2, "Added, standing beside what was already here."},
        {"the window's chooser, a file that is not there", false, true, L"", L"", missing, 0,
         "That model could not be read."},
        {"the host at once", true, true, good.wstring(), L"", L"", 2, "Added, standing beside what was already here."},
        {"the host on a job", true, false, good.wstring(), L"", L"", 2,
         "Added, standing beside what was already here."},
        {"the host chose nothing", true, true, L"", L"Nothing was chosen.", L"", 0, "Nothing was chosen."},
        {"the host on a job chose nothing", true, false, L"", L"Nothing was chosen.", L"", 0, "Nothing was chosen."},
    };
    dopus::ui::Host* before = dopus::ui::current_host();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComposingHost composing(c.host_path, c.host_text, c.at_once);
        PlainTestHost plain;
        dopus::ui::install_host(c.composing ? static_cast<dopus::ui::Host*>(&composing) : &plain);
        SetEnvironmentVariableW(L"TARNWICK_OPEN_CHOICE", c.chooser.empty() ? nullptr : c.chooser.c_str());
        HWND w = make_viewer_window(0, 320, 240);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        show_model(s);
        ASSERT_TRUE(apply_panel_action(s, w, scene_ids::kAddModel));
        EXPECT_TRUE(pump_until([&] { return s.panel_notice == c.notice && s.adds.reads_outstanding == 0; }, 20000))
            << s.panel_notice;
        if (c.objects > 0) EXPECT_TRUE(pump_until([&] { return composed_with(s, c.objects); }, 20000));
        else EXPECT_TRUE(s.objects.empty());
        EXPECT_EQ(composing.asked, c.composing ? 1 : 0);
        EXPECT_FALSE(s.scene_files.host_chooser_open);
        DestroyWindow(w);
        SetEnvironmentVariableW(L"TARNWICK_OPEN_CHOICE", nullptr);
        dopus::ui::install_host(before);
    }
}

// The host's answer to an add asked on a job names the model shown when it
// was asked: after a switch to another model nothing is added.
TEST(SceneEdits, AHostsChoiceForAModelNoLongerShownAddsNothing) {
    tw_test::TempDir dir;
    const std::filesystem::path good = dir / "good.obj";
    tw_test::write_all(good, tetrahedron_obj(1));
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_model(s);
    HostChoice choice;
    choice.kind = 1;
    choice.answer = 1;
    choice.first_text = good.wstring();
    choice.third_text = L"C:\\shown\\other.obj";
    model_choice_arrived(s, w, choice);
    EXPECT_EQ(s.adds.reads_outstanding, 0);
    EXPECT_TRUE(s.objects.empty());
    // The same file named another way is the model still shown.
    choice.third_text = L"c:/SHOWN/Tetrahedron.obj";
    model_choice_arrived(s, w, choice);
    EXPECT_TRUE(pump_until([&] { return composed_with(s, 2); }, 20000));
    DestroyWindow(w);
}

// The character card's "Add a model" asks the host's character library:
// once while its dialog is open, with the host's text on the card when it
// adds nothing, at once for a host that shows its dialogs itself.
class LibraryHost final : public PlainTestHost {
public:
    LibraryHost(bool on_job, bool adds) : on_job_(on_job), adds_(adds) {}
    ~LibraryHost() override { CloseHandle(release); }
    bool writes_own_files() override { return !on_job_; }
    bool add_character(std::wstring& message) override {
        asked.fetch_add(1);
        if (on_job_) WaitForSingleObject(release, 10000);
        message = adds_ ? L"" : L"No character library is reachable from here.";
        return adds_;
    }
    std::atomic<int> asked{0};
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);

private:
    bool on_job_, adds_;
};

TEST(SceneEdits, TheCharacterCardAsksTheHostsLibraryOnceWhileItsDialogIsOpen) {
    dopus::ui::Host* before = dopus::ui::current_host();
    for (const bool on_job : {true, false}) {
        SCOPED_TRACE(on_job ? "on a job" : "at once");
        LibraryHost host(on_job, false);
        dopus::ui::install_host(&host);
        HWND w = make_viewer_window(0, 320, 240);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        ASSERT_TRUE(apply_panel_action(s, w, 418));
        if (on_job) {
            EXPECT_TRUE(s.scene_files.host_chooser_open);
            ASSERT_TRUE(pump_until([&] { return host.asked.load() == 1; }, 10000));
            ASSERT_TRUE(apply_panel_action(s, w, 418));  // the dialog is still open
            SetEvent(host.release);
            EXPECT_TRUE(pump_until([&] { return !s.scene_files.host_chooser_open; }, 10000));
        }
        EXPECT_EQ(host.asked.load(), 1);
        EXPECT_EQ(s.display_panel.character_note, u"No character library is reachable from here.");
        DestroyWindow(w);
        dopus::ui::install_host(before);
    }
}

TEST(SceneEdits, APlacedAddLandsAtItsPosition) {
    tw_test::TempDir dir;
    const std::filesystem::path good = dir / "good.obj";
    tw_test::write_all(good, tetrahedron_obj(1));
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_model(s);
    PendingAdd at;
    at.at = true;
    at.position = {-4, 2, 1};
    at.name = "Visitor";
    ASSERT_TRUE(add_scene_object_path(s, w, good.wstring(), at));
    ASSERT_TRUE(pump_until([&] { return composed_with(s, 2); }, 20000));
    EXPECT_FLOAT_EQ(s.objects[1].base.m[12], -4);
    EXPECT_FLOAT_EQ(s.objects[1].base.m[13], 2);
    EXPECT_FLOAT_EQ(s.objects[1].base.m[14], 1);
    EXPECT_EQ(s.objects[1].effective_name(), "Visitor");
    EXPECT_LE(s.adds.pending_bounds.min_x, -4.4f) << "the running box did not grow by the placed model";
    DestroyWindow(w);
}

TEST(SceneEdits, AnArmedLightAndAPressPlaceALight) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_model(s);
    struct Case {
        const char* what;
        int32_t kind;
        float x, y;
        bool on_model;
    } cases[] = {
        {"a spot on the model", 1, 160, 120, true},
        {"a point light in the sky", 0, 160, 2, false},
    };
    size_t objects = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arm_light_placement(s.armed_light, s.display_panel, w, c.kind);
        s.panel_notice.clear();
        ASSERT_TRUE(drop_light_at(s.armed_light, s.display_panel, w, light_cast_at(s, w, s.armed_light, c.x, c.y)));
        EXPECT_EQ(s.armed_light, -1) << "the press did not disarm";
        ++objects;
        ASSERT_TRUE(pump_until([&] { return composed_with(s, objects); }, 20000));
        EXPECT_EQ(s.panel_notice, kLightAddedNotice);
        const SceneObjectSource& light = s.objects.back();
        ASSERT_TRUE(light.light);
        EXPECT_EQ(light.light->kind, c.kind);
        EXPECT_EQ(light.effective_name(), placed_light_name(c.kind));
        const Vec3 at{light.base.m[12], light.base.m[13], light.base.m[14]};
        const Bounds& b = s.objects[0].effective_model().bounds;
        const bool inside = at.x >= b.min_x && at.x <= b.max_x && at.y >= b.min_y && at.y <= b.max_y &&
                            at.z >= b.min_z && at.z <= b.max_z;
        if (c.on_model) {
            // Just off the surface, near the box.
            EXPECT_LT(std::abs(at.x), 2.0f);
        } else {
            EXPECT_FALSE(inside);
        }
        // It shines toward the model's centre or out along the surface it sits on.
        const Vec3 centre{(b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2, (b.min_z + b.max_z) / 2};
        const float toward = (centre.x - at.x) * light.light->direction[0] +
                             (centre.y - at.y) * light.light->direction[1] +
                             (centre.z - at.z) * light.light->direction[2];
        if (!c.on_model) { EXPECT_GT(toward, 0) << "the light faces away from the model"; }
    }
    // Nothing armed: a press places nothing.
    EXPECT_FALSE(drop_light_at(s.armed_light, s.display_panel, w, light_cast_at(s, w, s.armed_light, 160, 120)));
    // An answer that comes after the pane stopped showing a model is dropped.
    arm_light_placement(s.armed_light, s.display_panel, w, 2);
    ASSERT_TRUE(drop_light_at(s.armed_light, s.display_panel, w, light_cast_at(s, w, s.armed_light, 160, 120)));
    s.content_kind = ContentKind::picture;
    pump_until([] { return false; }, 500);
    EXPECT_EQ(s.objects.size(), objects);
    DestroyWindow(w);
}

TEST(SceneEdits, AnObjectFollowsAnotherAndStaysWhereItIs) {
    tw_test::TempDir dir;
    std::vector<std::wstring> paths;
    for (int i = 0; i < 2; ++i) {
        const std::filesystem::path path = dir / ("part" + std::to_string(i) + ".obj");
        tw_test::write_all(path, tetrahedron_obj(1));
        paths.push_back(path.wstring());
    }
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_model(s);
    add_dropped_files(s, w, paths);
    ASSERT_TRUE(pump_until([&] { return composed_with(s, 3); }, 20000));

    // Refusals leave the list as it was, and each consumes the pick.
    struct Refusal {
        const char* what;
        int32_t follower, target;
    } refusals[] = {
        {"the opened file follows nothing", 0, 1},
        {"itself", 2, 2},
        {"no such target", 2, 7},
        {"nothing picked", -1, 1},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        s.follow_pick = r.follower;
        EXPECT_FALSE(attach_follow(s, w, r.target, nullptr));
        EXPECT_EQ(s.follow_pick, -1);
        EXPECT_EQ(s.panel_notice, "That object cannot be followed from here.");
        for (const SceneObjectSource& o : s.objects) EXPECT_EQ(o.parent, -1);
    }

    const int64_t follower_row = 2;  // one row per object here
    const float before = s.scene.nodes[follower_row].pending_transform.m[12];
    s.follow_pick = 2;
    ASSERT_TRUE(attach_follow(s, w, 1, nullptr));
    EXPECT_EQ(s.objects[2].parent, 1);
    EXPECT_EQ(s.objects[2].carried_bone, -1);
    EXPECT_EQ(s.panel_notice, "Attached. It follows the whole object.");
    EXPECT_NEAR(s.scene.nodes[follower_row].pending_transform.m[12], before, 1e-5f) << "attaching moved it";
    // Its target moves: it goes along.
    s.objects[1].t.x += 1.5f;
    pose_scene_nodes(s.objects, s.scene);
    EXPECT_NEAR(s.scene.nodes[follower_row].pending_transform.m[12], before + 1.5f, 1e-4f);
    // The target cannot now follow its own follower.
    s.follow_pick = 1;
    EXPECT_FALSE(attach_follow(s, w, 2, nullptr));
    // A click on empty space cancels a waiting pick.
    s.follow_pick = 2;
    EXPECT_FALSE(follow_pick_at(s, w, 1, 1));
    EXPECT_EQ(s.follow_pick, -1);
    EXPECT_TRUE(s.panel_notice.empty());
    DestroyWindow(w);
}

// An object put on a character's joint, and taken off it again, stays where
// the pane shows it: with the joint moved by the shown pose, and with a
// joint bound with a scale (the merge stands what a joint carries on its
// bind frame without the scale).
TEST(SceneEdits, AnObjectOnAJointStaysWhereThePaneShowsIt) {
    namespace vt = tarnwick::dopus::testing;
    const struct {
        const char* what;
        float hand_shift;  // the shown pose moves the hand this far along x
        float bind_scale;  // the hand joint's bind scale
    } cases[] = {
        {"bind pose", 0, 1},
        {"posed hand", 1, 1},
        {"joint bound with a scale", 0, 2},
        {"posed hand bound with a scale", -0.75f, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vt::HiddenViewer v;
        ViewerState& s = v.s;
        vt::show_two_boxes(s);
        Scene rigged = vt::box_mesh({-0.5f, 1, -0.5f}, {0.5f, 2, 0.5f});
        rigged.bones.resize(2);
        rigged.bones[0].name = "hip";
        rigged.bones[1].name = "hand";
        rigged.bones[1].parent = 0;
        rigged.bones[1].rest.translation = {0, 2, 0};
        rigged.bones[1].rest.scale = {c.bind_scale, c.bind_scale, c.bind_scale};
        rigged.bones[1].inverse_bind = mat4_inverse(mat4_from_trs({0, 2, 0}, {0, 0, 0, 1}, rigged.bones[1].rest.scale));
        s.objects[0].scene = std::move(rigged);
        vt::show_model(s, compose_scene(s.objects).value());
        const std::vector<Bone> bones = s.scene.bones;
        ASSERT_EQ(bones.size(), 2u);
        std::vector<BonePose> pose{bones[0].rest, bones[1].rest};
        pose[1].translation.x += c.hand_shift;
        std::vector<Mat4> world;
        pose_world_matrices(bones, pose, world);
        const Mat4 hand_skin = mat4_mul(world[1], bones[1].inverse_bind);

        // Vertex k of the follower as the pane draws it (no object is edited
        // here, so only the hand's skin moves what the hand carries).
        const auto drawn = [&](uint32_t k, bool on_hand) {
            const SceneNode& node = s.scene.nodes[size_t(object_row(s.objects, 1))];
            const Vec3 p = s.scene.positions[node.first_vertex + k];
            return on_hand ? transform_point(hand_skin, p) : p;
        };
        const Vec3 before = drawn(7, false);
        const auto expect_at = [&](const Vec3& p, const char* when) {
            EXPECT_NEAR(p.x, before.x, 1e-4f) << when;
            EXPECT_NEAR(p.y, before.y, 1e-4f) << when;
            EXPECT_NEAR(p.z, before.z, 1e-4f) << when;
        };

        s.handles.pose.edit.pose = pose;
        s.follow_pick = 1;
        ASSERT_TRUE(attach_follow(s, v.w, 0, nullptr, 1));
        ASSERT_TRUE(vt::pump_until([&] { return !composition_in_flight(s); }, 20000));
        ASSERT_EQ(s.objects[1].carried_bone, 1);
        expect_at(drawn(7, true), "attached");
        s.handles.pose.edit.pose = pose;
        const Mat4 carried = attached_world_matrix(s, 1);
        expect_at(transform_point(carried, vt::box_mesh({2, 1, -0.5f}, {3, 2, 0.5f}).positions[7]),
                  "its world matrix");

        ASSERT_TRUE(detach_follower(s, v.w, 1));
        ASSERT_TRUE(vt::pump_until([&] { return !composition_in_flight(s); }, 20000));
        EXPECT_EQ(s.objects[1].parent, -1);
        expect_at(drawn(7, false), "detached");
    }
}

// A click on a character attaches to the joint nearest to the clicked point
// where the shown pose puts the joints: a hand posed below the hip is
// chosen for a click there, though its rest place is far above.
TEST(SceneEdits, AClickOnACharacterTakesTheJointNearestInTheShownPose) {
    namespace vt = tarnwick::dopus::testing;
    vt::HiddenViewer v;
    ViewerState& s = v.s;
    vt::show_two_boxes(s);
    Scene rigged = vt::box_mesh({-0.5f, 1, -0.5f}, {0.5f, 2, 0.5f});
    rigged.bones.resize(2);
    rigged.bones[0].name = "hip";
    rigged.bones[1].name = "hand";
    rigged.bones[1].parent = 0;
    rigged.bones[1].rest.translation = {0, 2, 0};
    rigged.bones[1].inverse_bind = mat4_inverse(mat4_from_trs({0, 2, 0}, {0, 0, 0, 1}, {1, 1, 1}));
    s.objects[0].scene = std::move(rigged);
    vt::show_model(s, compose_scene(s.objects).value());
    std::vector<BonePose> pose{s.scene.bones[0].rest, s.scene.bones[1].rest};
    pose[1].translation = {0, -2, 0};
    s.handles.pose.edit.pose = pose;
    s.follow_pick = 1;
    const Vec3 clicked{0, -1.9f, 0};
    ASSERT_TRUE(attach_follow(s, v.w, 0, &clicked));
    ASSERT_TRUE(vt::pump_until([&] { return !composition_in_flight(s); }, 20000));
    EXPECT_EQ(s.objects[1].carried_bone, 1) << "the hip, nearest to the hand's rest place, was taken";
}

// An object moved while its composition merges keeps its new place once the
// composition is adopted.
TEST(SceneEdits, AMoveWhileMergingSurvivesTheAdoption) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_model(s);
    ASSERT_TRUE(seed_scene_objects(s.content_kind, s.file_path, s.scene, s.objects, s.composition));
    SceneObjectSource second;
    second.name = "second";
    second.scene = tetrahedron_scene();
    second.base.m[12] = 3;
    s.objects.push_back(std::move(second));
    ASSERT_TRUE(compose_and_adopt(s, w, nullptr));
    s.objects[1].t = {0, 2, 0};
    ASSERT_TRUE(pump_until([&] { return composed_with(s, 2); }, 20000));
    EXPECT_NEAR(s.scene.nodes[1].pending_transform.m[13], 2.0f, 1e-5f) << "the move made while merging was lost";
    EXPECT_NEAR(s.scene.nodes[0].pending_transform.m[13], 0.0f, 1e-5f);
    DestroyWindow(w);
}

// Two compositions asked for in one message: the first one's merge has not
// started when the second is asked for, so only the newest list is merged and
// adopted, once, and the continuations of both run after it.
TEST(SceneEdits, CompositionsAskedForInOneMessageAdoptTheNewestListOnce) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_model(s);
    ASSERT_TRUE(seed_scene_objects(s.content_kind, s.file_path, s.scene, s.objects, s.composition));
    const uint64_t adopted = s.composition.adopted_count;
    std::vector<int> ran;
    for (int i = 1; i <= 2; ++i) {
        SceneObjectSource more;
        more.name = "more";
        more.scene = tetrahedron_scene();
        more.base.m[12] = 3.0f * float(i);
        s.objects.push_back(std::move(more));
        ASSERT_TRUE(compose_and_adopt(s, w, [&ran, i] { ran.push_back(i); }));
    }
    ASSERT_TRUE(pump_until([&] { return composed_with(s, 3); }, 20000));
    pump_until([] { return false; }, 200);
    EXPECT_EQ(s.composition.adopted_count, adopted + 1);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    ASSERT_EQ(s.scene.nodes.size(), 3u);
    EXPECT_EQ(s.composition.composed_objects.size(), 3u);
    EXPECT_EQ(s.scene.positions.size(), 3 * tetrahedron_scene().positions.size());
    DestroyWindow(w);
}

// After an add the newest object's row is the list's selected one; a free
// camera in use stays the free camera and frames the composed scene from
// the default view, else the view glides into the default orbit.
TEST(SceneEdits, AnAddSelectsTheNewRowAndFramesTheSceneInTheCameraInUse) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const std::filesystem::path good = dir / "good.obj";
    tw_test::write_all(good, tetrahedron_obj(1));
    HWND w = make_viewer_window(0, 640, 480);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    // The settings seed lands first: its docks change the pane's size, which
    // the framing is made for.
    ASSERT_TRUE(pump_until([&] { return window_ready(s); }));
    show_model(s);
    sync_outliner(s, w);
    ASSERT_TRUE(s.display_panel.scene_tree);
    uint32_t pane_w = 0, pane_h = 0;
    for (const bool free : {true, false}) {
        set_free_camera(s, w, free);
        finish_view_glide(s.glide, s.view_cameras, s.frame_loop, w);
        ASSERT_EQ(s.view_cameras.free_camera, free);
        s.view_cameras.orbit_target.yaw = 2.0f;  // turned away from the default
        s.view_cameras.free_target.position = Vec3{5, 5, 5};
        const size_t before = s.objects.size();
        ASSERT_TRUE(add_scene_object_path(s, w, good.wstring(), PendingAdd{}));
        ASSERT_TRUE(pump_until([&] { return s.objects.size() > before && !composition_in_flight(s); }, 30000));
        finish_view_glide(s.glide, s.view_cameras, s.frame_loop, w);
        EXPECT_EQ(s.view_cameras.free_camera, free) << "the camera in use stays";
        EXPECT_FLOAT_EQ(s.view_cameras.orbit_target.yaw, OrbitPose{}.yaw);
        EXPECT_FLOAT_EQ(s.view_cameras.orbit_target.zoom, 1.0f);
        pane_size(w, pane_w, pane_h);
        ASSERT_GT(pane_h, 0u);
        const WalkPose framed = walk_pose_from_orbit_pose(s.scene.bounds, s.scene.z_up != 0,
                                                          float(pane_w) / float(pane_h), OrbitPose{}, kPaneFov);
        if (free) {
            EXPECT_NEAR(s.view_cameras.free_target.position.x, framed.position.x, 1e-4f);
            EXPECT_NEAR(s.view_cameras.free_target.position.y, framed.position.y, 1e-4f);
            EXPECT_NEAR(s.view_cameras.free_target.position.z, framed.position.z, 1e-4f);
            EXPECT_FLOAT_EQ(s.view_cameras.free_target.yaw, framed.yaw);
        }
        EXPECT_EQ(s.display_panel.picked_object(), int32_t(s.objects.size() - 1)) << "free camera " << free;
    }
    DestroyWindow(w);
}

}  // namespace
