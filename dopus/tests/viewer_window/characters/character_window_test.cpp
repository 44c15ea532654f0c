// A motion file without a body in a live window through the real render
// helper: assimp's 01_01.bvh plays on draco's CesiumMan when CesiumMan is in
// the user's character library (kept there as a link), and on its own rig,
// with the reason logged, when the library is empty. What an add turned out
// to be, judged from the lists before and after it.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "samples.h"
#include "stores/profile.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/card_controls.h"
#include "tarnwick/panels/ids/mannequin_ids.h"
#include "tarnwick/ui/colour_picker.h"
#include "tarnwick/viewer/character_library.h"
#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer_records/anim/rig_records.h"
#include "tarnwick/viewer_records/boxes/loaded_file.h"
#include "test_support.h"
#include "viewer_window/characters/character_window.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/paint/character_switch.h"
#include "viewer_window/pane/edit_availability.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/card_controls.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;
using tarnwick::dopus::testing::apply_batch;
using tarnwick::dopus::testing::Edited;
using tarnwick::dopus::testing::at;
using tarnwick::dopus::testing::card_control_rect;
using tarnwick::dopus::testing::click_middle;
using tarnwick::dopus::testing::send_move;
namespace fs = std::filesystem;

fs::path sample(const char* folder, const char* file) {
    const fs::path dir = tw_test::sample_folder(folder, "fetch-model-samples.sh");
    if (dir.empty() || !fs::exists(dir / file)) return {};
    return dir / file;
}

void put(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

#ifdef TW_RENDER_EXE
constexpr int32_t kFirstFrameMs = 90000;

// Pixels of a BGRA frame that stand out from the background: more than 24
// levels from the row's first pixel in some channel (the background is a
// vertical gradient, so a row's ends share its colour).
size_t filled_pixels(const std::vector<uint8_t>& frame, int32_t width, int32_t height) {
    size_t n = 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = frame.data() + size_t(y) * size_t(width) * 4;
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(row[x * 4 + c]) - int(row[c])) > 24) {
                    ++n;
                    break;
                }
    }
    return n;
}

struct Shown {
    bool opened = false;
    std::wstring played_on;
    bool has_mesh = false;
    bool playing = false;
    size_t filled = 0;
    std::u16string note;  // the animation card's status line, empty when hidden
};

// Opens the motion file in a fresh window and waits for its first frame
// (or, with nothing the helper draws, for the adoption alone).
Shown open_motion(const fs::path& file, bool expect_frame) {
    Shown shown;
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000");
    HWND w = make_viewer_window(0, 320, 240);
    if (!w || !pump_until([w] { return viewer_state_of(w)->opening.ready; }, 20000)) return shown;
    ViewerState& s = *viewer_state_of(w);
    if (!open_file(s, w, file.c_str(), OpenOptions{})) return shown;
    shown.opened = pump_until(
        [&] {
            return !s.pending_open && s.content_kind == ContentKind::model && s.file_path == file.wstring() &&
                   (!expect_frame || (s.shown_frame && s.pane_frame.frame_count > 0));
        },
        kFirstFrameMs);
    shown.played_on = s.characters.played_on;
    shown.has_mesh = !s.scene.positions.empty();
    shown.playing = s.ticks.playback.playing;
    if (const auto* line = s.display_panel.tc.status_line; line && line->visible) shown.note = line->text;
    if (s.shown_frame && s.shown_frame->size() == size_t(s.frame_width) * size_t(s.frame_height) * 4)
        shown.filled = filled_pixels(*s.shown_frame, s.frame_width, s.frame_height);
    DestroyWindow(w);
    return shown;
}

TEST(CharactersInTheWindow, AMotionFilePlaysOnTheLibraryCharacterAndOnItsOwnRigWithoutOne) {
    const fs::path walk = sample("samples-assimp-bvh", "01_01.bvh");
    const fs::path man = sample("samples-draco-testdata", "CesiumMan/glTF_Binary/CesiumMan.glb");
    if (walk.empty() || man.empty()) GTEST_SKIP() << "assimp's and draco's samples are not at hand";
    tw_test::Profile profile;
    tw_test::TempDir installed;  // no installed characters
    tarnwick::dopus::testing::ScopedVariable dir(L"TARNWICK_CHARACTER_DIR", installed.path().wstring());

    // CesiumMan kept as a character: a link in the user's folder.
    std::string name;
    ASSERT_TRUE(link_character(man.wstring(), name));
    ASSERT_EQ(name, "CesiumMan");
    const Shown on_character = open_motion(walk, true);
    ASSERT_TRUE(on_character.opened);
    EXPECT_EQ(on_character.played_on, L"CesiumMan");
    EXPECT_TRUE(on_character.has_mesh) << "the pane shows the skinned body";
    EXPECT_TRUE(on_character.playing);
    EXPECT_GT(on_character.filled, 0u);
    EXPECT_EQ(on_character.note, u"Animation only \u00B7 played on CesiumMan, not from this file");

    // An empty library: the clip stays on its own rig, and the log says why.
    fs::remove_all(profile.roaming() / "characters");
    tw_test::WarnLines::get().take();
    const Shown own_rig = open_motion(walk, false);
    ASSERT_TRUE(own_rig.opened);
    EXPECT_EQ(own_rig.played_on, L"");
    EXPECT_FALSE(own_rig.has_mesh);
    EXPECT_EQ(own_rig.note, u"This file carries animation only \u00B7 the rig is what it has to show");
    EXPECT_FALSE(tw_test::WarnLines::get().matching("characters: none installed, so the clip plays on its own rig")
                     .empty());
    EXPECT_GT(on_character.filled, own_rig.filled) << "a body fills more of the pane than a bone figure";
}
#endif

// A clip without a body as the window keeps it once adopted: the motion
// file's own scene, and the decode's record of the character it plays on.
void adopt_clip(ViewerState& s, const std::wstring& played_on) {
    LoadedFile file;
    file.character = std::make_unique<CharacterRecord>();
    file.character->driven = !played_on.empty();
    file.character->name = played_on;
    adopt_played_character(s.scene_state, s.hwnd, s.characters, s.scene, s.display_panel, file);
}

// The character switch: the pane asks no frame of the clip's own rig while
// the choice job runs, and asks again once it answers; an answer that lands
// after another clip was adopted belongs to the clip shown before and is
// dropped.
TEST(CharactersInTheWindow, AChoiceHoldsThePaneUntilItAnswersAndALateAnswerIsDropped) {
    tw_test::Profile profile;
    tw_test::TempDir installed;
    tarnwick::dopus::testing::ScopedVariable dir(L"TARNWICK_CHARACTER_DIR", installed.path().wstring());
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w && pump_until([w] { return viewer_state_of(w)->opening.ready; }, 20000));
    ViewerState& s = *viewer_state_of(w);
    auto answered = [&] { return s.motion_box->in_flight.load() == 0 && s.motion_box->head.load() == nullptr; };

    adopt_clip(s, L"");
    EXPECT_FALSE(pane_waits_for_character(s));
    s.settings.character_name = "no such character";
    const uint64_t own = s.scene.scene_id;
    apply_character_choice(character_ask(s), s.characters, s.pane_frame, w);
    EXPECT_TRUE(pane_waits_for_character(s)) << "the own rig's frames wait for the choice";
    ASSERT_TRUE(pump_until([&] { return !pane_waits_for_character(s); }, 20000));
    EXPECT_NE(s.scene.scene_id, own) << "the answer is shown";

    // Another clip adopted while the choice for the one before runs.
    apply_character_choice(character_ask(s), s.characters, s.pane_frame, w);
    adopt_clip(s, L"");
    EXPECT_FALSE(pane_waits_for_character(s)) << "the new clip's frames do not wait for the old choice";
    const uint64_t adopted = s.scene.scene_id;
    ASSERT_TRUE(pump_until(answered, 20000));
    pump_until([] { return false; }, 100);
    EXPECT_EQ(s.scene.scene_id, adopted) << "the late answer was dropped";
    DestroyWindow(w);
}

// The mannequin a clip plays on wears the setup's mannequin colours: its
// two marked materials take the body and the joint colour when it is
// shown, and again whenever they change, by a key line, by the card's
// picker dragged with the mouse or by a preset of the card; the card shows
// the colours a key line set. Its other materials, and a character that is
// not the mannequin, keep their own colours.
TEST(CharactersInTheWindow, TheMannequinWearsTheSetupsColours) {
    tw_test::Profile profile;
    HWND w = make_viewer_window(0, 600, 640);
    ASSERT_TRUE(w && pump_until([w] { return viewer_state_of(w)->opening.ready; }, 20000));
    ViewerState& s = *viewer_state_of(w);
    open_control_session(s.control, nullptr, {});
    s.content_kind = ContentKind::model;
    s.file_path = L"C:\\clips\\walk.bvh";
    const auto body = [] {
        Scene scene = tarnwick::dopus::testing::tetrahedron();
        scene.materials.resize(3);
        const float colours[3][3] = {
            {0.5f, 0.6f, 0.7f}, {0.800726473f, 0.402989298f, 0.0429253988f}, {0.400379688f, 0.131595999f, 0.707190514f}};
        for (size_t i = 0; i < 3; ++i) {
            scene.materials[i].base_color_r = colours[i][0];
            scene.materials[i].base_color_g = colours[i][1];
            scene.materials[i].base_color_b = colours[i][2];
        }
        return scene;
    };
    const auto show = [&](const wchar_t* name, int32_t mannequin) {
        s.scene = body();
        LoadedFile file;
        file.character = std::make_unique<CharacterRecord>();
        file.character->driven = true;
        file.character->name = name;
        file.character->mannequin_index = mannequin;
        adopt_played_character(s.scene_state, s.hwnd, s.characters, s.scene, s.display_panel, file);
        // As an adopted file does: the cards follow what the pane shows.
        refresh_edit_availability(s);
    };
    using Rgb = std::array<float, 3>;
    const auto colour = [&](size_t material) {
        const Material& m = s.scene.materials[material];
        return Rgb{m.base_color_r, m.base_color_g, m.base_color_b};
    };
    const auto expect_worn = [&](Rgb first, Rgb second) {
        EXPECT_EQ(colour(0), (Rgb{0.5f, 0.6f, 0.7f})) << "an unmarked material was recoloured";
        EXPECT_EQ(colour(1), first);
        EXPECT_EQ(colour(2), second);
    };

    show(L"UAL2_Standard", 0);
    expect_worn({0.42f, 0.42f, 0.42f}, {0.21f, 0.21f, 0.21f});

    uint64_t shown = s.scene.scene_id;
    const Edited lines = apply_batch(s, w, "mannequin.body = 0.62 0.58 0.5\nmannequin.joints = 0.3 0.28 0.24");
    EXPECT_EQ(lines.status, uint32_t(platform::ControlStatus::Ok)) << lines.text;
    expect_worn({0.62f, 0.58f, 0.5f}, {0.3f, 0.28f, 0.24f});
    EXPECT_NE(s.scene.scene_id, shown) << "the pane would not be given the recoloured model";
    DisplayPanel& panel = s.display_panel;
    EXPECT_EQ(panel.lists.mannequin_presets->selected_id, kMannequinPresetBase + 1) << "the card still shows clay";
    EXPECT_EQ(panel.lists.mannequin_picker->colour, (::tarnwick::ui::LinearRgb{0.62f, 0.58f, 0.5f}));

    // The picker's Brightness dragged with the mouse recolours the body while
    // it is dragged, and the preset tile lets go of "bone".
    ASSERT_FALSE(card_control_rect(w, panel, kMannequinPartBase).empty()) << "the mannequin card is not offered";
    const ::tarnwick::ui::Widget* brightness =
        ::tarnwick::ui::find_widget(panel.sheet(mannequin_ids::kCard)->root.root.get(),
                                    kMannequinPickerBase + ::tarnwick::ui::ColorPicker::kBrightness);
    ASSERT_TRUE(brightness && !brightness->rect.empty());
    const int32_t y = (brightness->rect.y0 + brightness->rect.y1) / 2;
    const int32_t from = brightness->rect.x0 + 120, to = brightness->rect.x0 + 100;
    shown = s.scene.scene_id;
    send_move(w, 0, from, y);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(from, y));
    send_move(w, MK_LBUTTON, to, y);
    const Rgb dragged = colour(1);
    SendMessageW(w, WM_LBUTTONUP, 0, at(to, y));
    EXPECT_NE(dragged, (Rgb{0.62f, 0.58f, 0.5f})) << "the body kept its colour while the picker was dragged";
    EXPECT_EQ(colour(1), (Rgb{panel.mannequin_body[0], panel.mannequin_body[1], panel.mannequin_body[2]}));
    EXPECT_EQ(colour(1), (Rgb{panel.lists.mannequin_picker->colour[0], panel.lists.mannequin_picker->colour[1],
                              panel.lists.mannequin_picker->colour[2]}));
    EXPECT_EQ(colour(2), (Rgb{0.3f, 0.28f, 0.24f})) << "the joints took the body's colour";
    EXPECT_EQ(panel.lists.mannequin_presets->selected_id, 0);
    EXPECT_NE(s.scene.scene_id, shown);

    // The card's reset puts back the colours the key line set, on the model
    // and on the card.
    ASSERT_TRUE(click_middle(w, card_control_rect(w, panel, kDefaultsButtonId, "mannequin")));
    expect_worn({0.62f, 0.58f, 0.5f}, {0.3f, 0.28f, 0.24f});
    EXPECT_EQ(panel.lists.mannequin_presets->selected_id, kMannequinPresetBase + 1);
    EXPECT_EQ(panel.lists.mannequin_picker->colour, (::tarnwick::ui::LinearRgb{0.62f, 0.58f, 0.5f}));

    // The card's "slate" preset, pressed as a click does.
    shown = s.scene.scene_id;
    ASSERT_TRUE(s.display_panel.mannequin_click(kMannequinPresetBase + 2));
    on_panel_edit(s, w);
    expect_worn({0.15f, 0.17f, 0.21f}, {0.52f, 0.56f, 0.6f});
    EXPECT_NE(s.scene.scene_id, shown);
    shown = s.scene.scene_id;
    on_panel_edit(s, w);
    EXPECT_EQ(s.scene.scene_id, shown) << "an edit that left the colours as they were gave the pane the model again";

    show(L"CesiumMan", -1);
    expect_worn({0.800726473f, 0.402989298f, 0.0429253988f}, {0.400379688f, 0.131595999f, 0.707190514f});
    DestroyWindow(w);
}

TEST(CharactersInTheWindow, AnAddIsJudgedByTheFirstNewName) {
    tw_test::Profile profile;
    tw_test::TempDir temp;
    put(temp / "broken.gltf", "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"uri\":\"missing.bin\",\"byteLength\":8}]}");
    put(temp / "plain.glb", "not a model");
    const std::vector<CharacterEntry> before = {{"a.glb", "Alpha", true}};
    struct Case {
        const char* name;
        std::vector<CharacterEntry> after;
        int32_t status;
    } cases[] = {
        {"nothing new", {{"a.glb", "Alpha", true}}, 1},
        {"unreadable", {{"a.glb", "Alpha", true}, {narrow((temp / "broken.gltf").wstring()), "broken", true}}, 2},
        {"first new name wins",
         {{narrow((temp / "plain.glb").wstring()), "plain", true}, {"a.glb", "Alpha", true}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CharacterAdd added = judge_character_add(before, c.after);
        EXPECT_EQ(added.status, c.status);
    }
    // A mesh without a skeleton; then the same mesh with a two-bone rig
    // kept for it, which loading gives it, and which lacks a figure's
    // required bones (the detail names them).
    const fs::path shape = temp / "shape.obj";
    tarnwick::dopus::testing::write_tetrahedron_obj(shape);
    const std::vector<CharacterEntry> with_shape = {{narrow(shape.wstring()), "shape", true}};
    EXPECT_EQ(judge_character_add(before, with_shape).status, 3);
    Result<Scene> mesh = load_character(shape.wstring(), 0);
    ASSERT_TRUE(mesh.ok()) << mesh.error();
    ASSERT_TRUE(save_document_for(rig_record_name(shape.wstring(), RigFile::Kept),
                                  tarnwick::dopus::testing::two_bone_rig(mesh.value()), rig_record_codec()));
    const CharacterAdd rigged = judge_character_add(before, with_shape);
    EXPECT_EQ(rigged.status, 4);
    EXPECT_NE(rigged.detail.find("hips, "), std::string::npos) << rigged.detail;
    EXPECT_EQ(first_unlisted_character(before, {{"b", "Beta", true}, {"c", "Gamma", true}}), "Beta");
    EXPECT_EQ(first_unlisted_character(before, before), "");
    EXPECT_EQ(played_character_note(L"CesiumMan", L""), L"Playing on CesiumMan.");
    EXPECT_EQ(played_character_note(L"", L""), L"");
}

}  // namespace
