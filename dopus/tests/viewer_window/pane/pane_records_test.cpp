// What a real viewer window remembers of its files: own-file choices and the
// override rig through the files' latest-wins writers (into a temporary
// profile), the first presented frame as the recent list's picture, the
// start mode of the shown kind with the panels' hint, and whether the window
// can be seen.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/viewer/recent_files.h"
#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer_records/anim/rig_records.h"
#include "viewer_window/pane/pane_frames.h"
#include "viewer_window/pane/remembered_choices.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

// Gives null when no window was made, so each test asserts on the handle before it reads the
// viewer's state. The caller owns the window and destroys it at its end.
HWND hidden_ready_window() {
    HWND w = make_viewer_window(0, 320, 240, false);
    if (w) pump_until([w] { return window_ready(*viewer_state_of(w)); });
    return w;
}

// Sets the state fields alone and opens nothing, so a test may name a path with no file behind it.
// An empty path stands for no file shown.
void show_file(ViewerState& s, const std::wstring& path, ContentKind kind) {
    s.file_path = path;
    s.content_kind = kind;
    s.opening.transient_file = false;
}

TEST(PaneRecords, ChoicesAndTheOverrideRigGoToTheShownFile) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    HWND w = hidden_ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    const std::wstring model = (dir.path() / L"spider.stl").wstring();
    tw_test::write_all(model, {'s', 'o', 'l', 'i', 'd'});

    // No file shown: nothing is posted or kept.
    show_file(s, L"", ContentKind::nothing);
    remember_own_rig(s.file_path, s.rig_choice_writers, OwnFileChoice{1, L"C:\\rigs\\a.twrig"});
    RigAsset rig;
    rig.bones.resize(2);
    rig.bones[0].name = "hip";
    rig.bones[1].name = "spine";
    rig.bones[1].parent = 0;
    write_override_rig(s.file_path, s.rig, s.model_rig_writers, rig);
    EXPECT_TRUE(s.rig_choice_writers[0].empty());
    EXPECT_TRUE(s.model_rig_writers.empty());
    EXPECT_FALSE(s.rig.last_saved.has_value());

    show_file(s, model, ContentKind::model);
    remember_own_rig(s.file_path, s.rig_choice_writers, OwnFileChoice{1, L"C:\\rigs\\old.twrig"});
    // The second choice for the same file must win: the read back below accepts a.twrig and not
    // old.twrig.
    remember_own_rig(s.file_path, s.rig_choice_writers, OwnFileChoice{1, L"C:\\rigs\\a.twrig"});
    // Shares its writers with the rig choices, yet must not disturb them: the rig's record stays
    // at state 1 with its path while the animation's becomes 2.
    remember_own_file(s.file_path, s.rig_choice_writers, OwnFile::Animation, OwnFileChoice{2, L""});
    write_override_rig(s.file_path, s.rig, s.model_rig_writers, rig);
    // Checked before any message is pumped, because the call itself fills last_saved and its path,
    // while the records in the profile are waited for.
    ASSERT_TRUE(s.rig.last_saved.has_value());
    EXPECT_EQ(s.rig.last_saved_path, model);
    // One round has to find all three records together. A round that still meets the older choice
    // or no rig only leads to another, until the limit of 20000 runs out.
    EXPECT_TRUE(pump_until(
        [&] {
            const OwnFileChoice rig_choice = read_own_file_choice(OwnFile::Rig, model);
            const OwnFileChoice anim_choice = read_own_file_choice(OwnFile::Animation, model);
            RigAsset back;
            // The order of the tests matters: the second bone is looked at only once the rig has
            // been read and has two.
            return rig_choice.state == 1 && rig_choice.path == L"C:\\rigs\\a.twrig" && anim_choice.state == 2 &&
                   read_document_for(rig_record_name(model, RigFile::Override), back, rig_record_codec()) &&
                   back.bones.size() == 2 && back.bones[1].name == "spine";
        },
        20000));
    DestroyWindow(w);
}

TEST(PaneRecords, OnlyTheFirstFrameBecomesTheThumbnail) {
    tw_test::Profile profile;
    HWND w = hidden_ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    const std::wstring model = L"C:\\models\\spider.stl";
    // Four bytes a pixel: 64 x 48 x 4 = 12288 bytes.
    const std::vector<uint8_t> frame(64 * 48 * 4, 200);
    EXPECT_FALSE(keep_first_frame_thumbnail(s.frame_records, frame, 64, 48)) << "nothing opened";
    want_first_frame_thumbnail(s.frame_records, model);
    // 64 x 47 would take 12032 bytes, so the buffer does not fit the size. The refusal must leave
    // the request standing, since the right frame is still taken below.
    EXPECT_FALSE(keep_first_frame_thumbnail(s.frame_records, frame, 64, 47)) << "a frame of another size";
    // Here the size and the buffer agree at zero bytes, so an empty frame has to be refused for
    // being empty.
    EXPECT_FALSE(keep_first_frame_thumbnail(s.frame_records, {}, 0, 0));
    EXPECT_TRUE(keep_first_frame_thumbnail(s.frame_records, frame, 64, 48));
    EXPECT_FALSE(keep_first_frame_thumbnail(s.frame_records, frame, 64, 48)) << "later frames do not replace it";
    // The call above only accepts the frame; the picture turns up in the history later, so the
    // test pumps for it.
    EXPECT_TRUE(pump_until([&] { return has_history_thumbnail(model); }, 20000));
    want_first_frame_thumbnail(s.frame_records, L"");
    EXPECT_FALSE(keep_first_frame_thumbnail(s.frame_records, frame, 64, 48)) << "a transient open wants none";
    DestroyWindow(w);
}

TEST(PaneRecords, TheStartModeOfTheShownKind) {
    tw_test::Profile profile;
    HWND w = hidden_ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_file(s, L"C:\\pictures\\a.png", ContentKind::picture);
    s.image_panel.light_available = true;  // a picture the light mode can take
    struct Case {
        const char* extension;
        int32_t mode;
        bool kept;
    };
    // Without an extension key nothing is stored, even in mode 1. The last case returns from mode
    // 1 to 0, so a hint left by the case before it has to be emptied.
    const Case cases[] = {{"", 1, false}, {"png", 1, true}, {"png", 0, true}};
    for (const Case& c : cases) {
        // Put back for each case, so a key stored by the case before cannot pass for this one's.
        s.settings.mode_image = "untouched";
        s.opening.file_extension_key = c.extension;
        s.image_panel.set_mode(c.mode);
        remember_start_mode(s, w);
        EXPECT_EQ(s.settings.mode_image, c.kept ? std::string(s.image_panel.mode_key()) : "untouched")
            << c.extension << " " << c.mode;
        if (c.kept && s.image_panel.mode_note) {
            EXPECT_EQ(s.image_panel.mode_note->text.empty(), c.mode == 0) << "the hint only away from Browse";
        }
    }
    // A model and a capture keep their modes apart.
    s.opening.file_extension_key = "glb";
    show_file(s, L"C:\\models\\a.glb", ContentKind::model);
    // Starting from an empty scene leaves mesh positions as its only content, which makes it a
    // model.
    s.scene = Scene{};
    s.scene.positions = std::vector<Vec3>{{0, 0, 0}};
    s.settings.mode_model = "x";
    remember_start_mode(s, w);
    EXPECT_EQ(s.settings.mode_model, s.display_panel.mode_key());
    // Clears the mesh point first, so that the splats alone decide. The content kind stays model;
    // what the scene holds tells a capture apart.
    s.scene = Scene{};
    s.scene.splats.positions = std::vector<Vec3>{{0, 0, 0}};
    s.settings.mode_capture = "x";
    remember_start_mode(s, w);
    EXPECT_EQ(s.settings.mode_capture, s.display_panel.mode_key());
    DestroyWindow(w);
}

TEST(PaneRecords, WhetherTheWindowShows) {
    HWND frame = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(frame);
    HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, frame, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    EXPECT_TRUE(window_shows(child));
    EXPECT_TRUE(window_shows(frame));
    ShowWindow(child, SW_HIDE);
    EXPECT_FALSE(window_shows(child));
    // Shown again so that the next refusal can come only from the minimized frame: the child keeps
    // its own visible style, and its top window has to be asked too.
    ShowWindow(child, SW_SHOW);
    ShowWindow(frame, SW_MINIMIZE);
    EXPECT_FALSE(window_shows(child));
    EXPECT_FALSE(window_shows(nullptr));
    // Destroying the frame destroys its child with it.
    DestroyWindow(frame);
}

}  // namespace
