// The bookmarks card's "Save" presses in a real window under wine: the view
// kept in its slot, written to bookmarks.ini, named on the card, and read
// back when the model opens again.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "stores/profile.h"
#include "tarnwick/viewer/camera_bookmarks.h"
#include "test_support.h"
#include "viewer_window/cameras/bookmark_slots.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus {
namespace {

using testing::pump_until;
namespace fs = std::filesystem;

constexpr uint32_t kSave = 0x2000;
constexpr uint32_t kRecall = 0x1000;

bool open_and_wait(ViewerState& s, HWND w, const fs::path& path) {
    const std::wstring wide = path.wstring();
    return open_file(s, w, wide.c_str(), OpenOptions{}) && pump_until([&] { return !s.pending_open; }, 30000) &&
           s.opening.last_open_ok;
}

TEST(BookmarkSlots, SavePressesKeepTheViewInTheirSlotsAndTheFileGetsThemBack) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path model = dir / "tetra.obj", picture = dir / "flat.png";
    fs::copy_file(tw_test::testdata("meshes/asym_tetra.obj"), model);
    fs::copy_file(tw_test::testdata("viewer/quadrants.png"), picture);
    HWND w = testing::ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);

    ASSERT_TRUE(open_and_wait(s, w, picture));
    EXPECT_FALSE(keep_camera_bookmark(s.opening, s.bookmark_writers, s.display_panel, 0, view_bookmark(s)))
        << "a picture keeps no bookmark";
    ASSERT_TRUE(open_and_wait(s, w, model));
    EXPECT_EQ(s.display_panel.bookmark_names, std::vector<std::u16string>(3));
    EXPECT_FALSE(keep_camera_bookmark(s.opening, s.bookmark_writers, s.display_panel, 3, view_bookmark(s)));
    EXPECT_FALSE(keep_camera_bookmark(s.opening, s.bookmark_writers, s.display_panel, -1, view_bookmark(s)));

    // An orbit view into slot 2, a free one into slot 1.
    s.view_cameras.free_camera = false;
    s.view_cameras.orbit_target.yaw = 1.0f;
    s.view_cameras.orbit_target.pitch = -0.25f;
    s.view_cameras.orbit_target.zoom = 2.5f;
    s.view_cameras.orbit_target.offset = {0.5f, 0, -1};
    s.camera_view.vertical_fov = 0.5f;
    EXPECT_EQ(apply_panel_press(s, w, kSave + 1), 2);
    s.view_cameras.free_camera = true;
    s.view_cameras.free_target.position = {1, 2, 3};
    s.view_cameras.free_target.yaw = 0.75f;
    s.view_cameras.free_target.pitch = 0.1f;
    s.camera_view.projection = 1;
    EXPECT_EQ(apply_panel_press(s, w, kSave + 0), 2);
    EXPECT_EQ(s.display_panel.bookmark_names,
              (std::vector<std::u16string>{u"free  43\u00B0/6\u00B0", u"57\u00B0/-14\u00B0  \u00B7  2.50x", u""}));

    const auto stored = [&] { return load_camera_bookmarks(model.wstring()); };
    ASSERT_TRUE(pump_until([&] { return stored()[0].set && stored()[1].set; }, 20000));
    const BookmarkSlots back = stored();
    const CameraBookmark defaults;
    EXPECT_TRUE(back[0].free);
    EXPECT_FLOAT_EQ(back[0].eye[2], 3);
    EXPECT_FLOAT_EQ(back[0].free_yaw, 0.75f);
    EXPECT_FLOAT_EQ(back[0].yaw, defaults.yaw) << "a free bookmark keeps the orbit at its defaults";
    EXPECT_FLOAT_EQ(back[0].zoom, 1);
    EXPECT_EQ(back[0].camera, -1);
    EXPECT_EQ(back[0].projection, 1);
    EXPECT_FALSE(back[1].free);
    EXPECT_FLOAT_EQ(back[1].yaw, 1.0f);
    EXPECT_FLOAT_EQ(back[1].pitch, -0.25f);
    EXPECT_FLOAT_EQ(back[1].zoom, 2.5f);
    EXPECT_FLOAT_EQ(back[1].target[2], -1);
    EXPECT_FLOAT_EQ(back[1].fov, 0.5f);
    EXPECT_FLOAT_EQ(back[1].eye[0], 0) << "an orbit bookmark keeps the free camera at its defaults";
    EXPECT_FLOAT_EQ(back[1].free_yaw, defaults.free_yaw);
    EXPECT_FALSE(back[2].set);

    // The file opened again shows its bookmarks on the card; a picture none.
    ASSERT_TRUE(open_and_wait(s, w, picture));
    EXPECT_EQ(s.display_panel.bookmark_names, std::vector<std::u16string>(3));
    ASSERT_TRUE(open_and_wait(s, w, model));
    EXPECT_TRUE(s.opening.camera_bookmarks[1].set);
    EXPECT_EQ(s.display_panel.bookmark_names[1], u"57\u00B0/-14\u00B0  \u00B7  2.50x");
    DestroyWindow(w);
}

// The card's named buttons bring a kept view back: an orbit bookmark ends in
// the orbit at its values, a free one in the free camera at its eye, each
// with its projection and field; an unused slot changes nothing.
TEST(BookmarkSlots, RecallPressesBringTheKeptViewBack) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path model = dir / "tetra.obj";
    fs::copy_file(tw_test::testdata("meshes/asym_tetra.obj"), model);
    HWND w = testing::ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_and_wait(s, w, model));

    s.view_cameras.free_camera = false;
    s.view_cameras.orbit_target.yaw = 1.0f;
    s.view_cameras.orbit_target.pitch = -0.25f;
    s.view_cameras.orbit_target.zoom = 2.5f;
    s.view_cameras.orbit_target.offset = {0.5f, 0, -1};
    s.camera_view.vertical_fov = 0.5f;
    ASSERT_TRUE(keep_camera_bookmark(s.opening, s.bookmark_writers, s.display_panel, 1, view_bookmark(s)));
    s.view_cameras.free_camera = true;
    s.view_cameras.free_target.position = {1, 2, 3};
    s.view_cameras.free_target.yaw = 0.75f;
    s.view_cameras.free_target.pitch = 0.1f;
    s.camera_view.projection = 1;
    ASSERT_TRUE(keep_camera_bookmark(s.opening, s.bookmark_writers, s.display_panel, 0, view_bookmark(s)));

    // Elsewhere, in perspective and in the orbit.
    s.view_cameras.free_camera = false;
    s.camera_view.projection = 0;
    s.camera_view.vertical_fov = 0.7f;
    s.view_cameras.free_target.position = {9, 9, 9};
    s.view_cameras.orbit_target = OrbitPose{};
    EXPECT_EQ(apply_panel_press(s, w, kRecall + 1), 2);
    finish_view_glide(s.glide, s.view_cameras, s.frame_loop, w);
    EXPECT_FALSE(s.view_cameras.free_camera) << "an orbit bookmark ends in the orbit";
    EXPECT_FLOAT_EQ(s.view_cameras.orbit_target.yaw, 1.0f);
    EXPECT_FLOAT_EQ(s.view_cameras.orbit_shown.yaw, 1.0f);
    EXPECT_FLOAT_EQ(s.view_cameras.orbit_target.pitch, -0.25f);
    EXPECT_FLOAT_EQ(s.view_cameras.orbit_target.zoom, 2.5f);
    EXPECT_FLOAT_EQ(s.view_cameras.orbit_target.offset.z, -1);
    EXPECT_FLOAT_EQ(s.camera_view.vertical_fov, 0.5f);
    EXPECT_EQ(s.camera_view.projection, 0);

    EXPECT_EQ(apply_panel_press(s, w, kRecall + 0), 2);
    finish_view_glide(s.glide, s.view_cameras, s.frame_loop, w);
    EXPECT_TRUE(s.view_cameras.free_camera);
    EXPECT_FLOAT_EQ(s.view_cameras.free_target.position.x, 1);
    EXPECT_FLOAT_EQ(s.view_cameras.free_target.position.z, 3);
    EXPECT_FLOAT_EQ(s.view_cameras.free_target.yaw, 0.75f);
    EXPECT_FLOAT_EQ(s.view_cameras.free_target.pitch, 0.1f);
    EXPECT_EQ(s.camera_view.projection, 1) << "the bookmark's parallel view comes back";
    EXPECT_EQ(s.camera_view.named_viewpoint, -1);

    // An orbit bookmark recalled in the free camera takes the free camera
    // to the orbit's eye.
    EXPECT_EQ(apply_panel_press(s, w, kRecall + 1), 2);
    finish_view_glide(s.glide, s.view_cameras, s.frame_loop, w);
    EXPECT_TRUE(s.view_cameras.free_camera);
    EXPECT_FLOAT_EQ(s.view_cameras.orbit_target.zoom, 2.5f);
    EXPECT_NE(s.view_cameras.free_target.position.x, 1.0f);
    EXPECT_EQ(s.camera_view.projection, 0);
    EXPECT_EQ(apply_panel_press(s, w, kRecall + 0), 2);
    finish_view_glide(s.glide, s.view_cameras, s.frame_loop, w);

    const WalkPose before = s.view_cameras.free_target;
    EXPECT_EQ(apply_panel_press(s, w, kRecall + 2), 0) << "slot 3 was never kept";
    EXPECT_FALSE(apply_camera_bookmark(s, w, 3));
    EXPECT_FLOAT_EQ(s.view_cameras.free_target.position.x, before.position.x);
    EXPECT_EQ(s.camera_view.projection, 1);
    DestroyWindow(w);
}

// Bookmarks follow the model's content: a byte-identical copy at another
// path shows the views kept on the original, whether they were kept in
// this session or found under the original's path alone (an older store),
// which showing the original copies to its content.
TEST(BookmarkSlots, ACopyOfTheModelElsewhereShowsItsBookmarks) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path model = dir / "tetra.obj", other = dir / "elsewhere" / "copy.obj";
    const fs::path older = dir / "older.obj", older_copy = dir / "elsewhere" / "older copy.obj";
    fs::create_directories(other.parent_path());
    fs::copy_file(tw_test::testdata("meshes/asym_tetra.obj"), model);
    fs::copy_file(model, other);
    // Another mesh for the older store's case: its bookmark under its path only.
    std::vector<uint8_t> obj = tw_test::read_all(model);
    const std::string more = "v 9 9 9\nf 1 2 5\n";
    obj.insert(obj.end(), more.begin(), more.end());
    tw_test::write_all(older, obj);
    tw_test::write_all(older_copy, obj);
    BookmarkSlots kept{};
    kept[2].set = true;
    kept[2].yaw = 0.5f;
    kept[2].pitch = 0.25f;
    kept[2].zoom = 1.5f;
    ASSERT_TRUE(save_camera_bookmarks(older.wstring(), kept));

    HWND w = testing::ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_and_wait(s, w, model));
    ASSERT_FALSE(s.opening.content_key.empty());
    s.view_cameras.free_camera = false;
    s.view_cameras.orbit_target.yaw = 1.0f;
    s.view_cameras.orbit_target.pitch = -0.25f;
    s.view_cameras.orbit_target.zoom = 2.5f;
    EXPECT_EQ(apply_panel_press(s, w, kSave + 1), 2);
    ASSERT_TRUE(open_and_wait(s, w, older));
    EXPECT_EQ(s.display_panel.bookmark_names[2], u"29\u00B0/14\u00B0  \u00B7  1.50x");
    ASSERT_TRUE(pump_until([&] { return pending_write_count() == 0; }, 20000));

    struct Case {
        fs::path file;
        size_t slot;
        std::u16string name;
    } cases[] = {{other, 1, u"57\u00B0/-14\u00B0  \u00B7  2.50x"}, {older_copy, 2, u"29\u00B0/14\u00B0  \u00B7  1.50x"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(open_and_wait(s, w, c.file)) << c.file;
        EXPECT_EQ(s.display_panel.bookmark_names[c.slot], c.name) << c.file;
        // The copy's own path holds nothing: what it shows came by its content.
        EXPECT_FALSE(load_camera_bookmarks(c.file.wstring())[c.slot].set) << c.file;
    }
    DestroyWindow(w);
}

}  // namespace
}  // namespace tarnwick::dopus
