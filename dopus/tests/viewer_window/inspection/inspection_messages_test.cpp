// The state query and the inspection ids as in-process tools use them:
// answered only through send_viewer_request / send_viewer_command, never for
// a plain send with the same record; a wrong size or a null record leaves
// the record untouched; the state record reports the shown model, the
// scene objects and the history; the dumps write what the window shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "services/shell_open.h"
#include "tarnwick/import/mesh_validate.h"
#include "tarnwick/viewer/state_record.h"
#include "tarnwick/viewer/window.h"
#include "test_support.h"
#include "viewer_window/inspection/inspection_messages.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;
namespace f = state_record;

HWND ready_window(int32_t width = 320, int32_t height = 240) {
    HWND w = make_viewer_window(0, width, height);
    if (w) pump_until([w] { return window_ready(*viewer_state_of(w)); });
    return w;
}

void show_model(ViewerState& s, size_t objects) {
    s.scene = tarnwick::dopus::testing::tetrahedron();
    s.file_path = L"C:\\shown\\tetrahedron.obj";
    s.content_kind = 2;
    s.objects.assign(objects, SceneObjectSource{});
}

TEST(StateQuery, OnlyAnInProcessRequestOfTheRightSizeIsFilled) {
    HWND w = ready_window();
    ASSERT_TRUE(w);
    const struct {
        const char* what;
        int32_t size;
        bool registered;
        LRESULT answer;
    } cases[] = {
        {"registered", 4888, true, 1},
        {"plain send", 4888, false, 0},
        {"short", 4884, true, 0},
        {"long", 4892, true, 0},
        {"zero size", 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ViewerStateRecord r = blank_state_record();
        set_state_field<int32_t>(r, f::kSize, c.size);
        set_state_field<int32_t>(r, f::kSceneObjects, 77);
        const ViewerStateRecord before = r;
        const LRESULT got = c.registered ? send_viewer_request(w, kStateQueryMessage, 0, &r)
                                         : SendMessageW(w, kStateQueryMessage, 0, reinterpret_cast<LPARAM>(&r));
        EXPECT_EQ(got, c.answer);
        if (c.answer == 0) EXPECT_EQ(std::memcmp(&r, &before, sizeof(r)), 0) << "a refused record was written";
        else EXPECT_EQ(state_field<int32_t>(r, f::kSceneObjects), 0);
    }
    EXPECT_EQ(send_viewer_request(w, kStateQueryMessage, 0, nullptr), 0);
    DestroyWindow(w);
}

TEST(StateQuery, ReportsTheShownModelItsObjectsAndHistory) {
    HWND w = ready_window(320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_model(s, 3);
    s.pointer.picked_object = 1;
    s.objects[1].t = {1.5f, -2, 0.25f};
    s.undo_steps.resize(4);
    s.redo_steps.resize(1);
    s.baseline_set = true;
    ViewerStateRecord r = blank_state_record();
    ASSERT_EQ(send_viewer_request(w, kStateQueryMessage, 0, &r), 1);
    EXPECT_EQ(state_field<int32_t>(r, f::kModelShown), 1);
    EXPECT_EQ(state_field<int32_t>(r, f::kModelTriangles), 4);
    EXPECT_EQ(state_field<int32_t>(r, f::kSceneObjects), 3);
    EXPECT_EQ(state_field<int32_t>(r, f::kSceneObjectCount), 3);
    EXPECT_EQ(state_field<int32_t>(r, f::kHistoryDepth), 4 + 1 + 2);
    EXPECT_EQ(state_field<int32_t>(r, f::kPickedObjectIndex), 1);
    EXPECT_EQ(state_field<float>(r, f::kPickedPosition), 1.5f);
    EXPECT_EQ(state_field<float>(r, f::kPickedPosition + 4), -2.0f);
    EXPECT_EQ(state_field<float>(r, f::kPickedPositionAgain + 8), 0.25f);
    EXPECT_EQ(state_field<float>(r, f::kPickedScale), 1.0f);
    EXPECT_EQ(state_field<int32_t>(r, f::kPaneSize), 320);
    EXPECT_EQ(state_field<int32_t>(r, f::kPaneSize + 4), 240);
    EXPECT_EQ(state_field<int32_t>(r, f::kFirstWeightedRow), -1) << "a field the window has no value for changed";
    const auto* path = reinterpret_cast<const char16_t*>(r.bytes + f::kShownPath);
    EXPECT_EQ(std::u16string(path), u"C:\\shown\\tetrahedron.obj");

    // A picture view leaves the model fields as the caller set them.
    s.content_kind = 1;
    ViewerStateRecord p = blank_state_record();
    set_state_field<int32_t>(p, f::kModelTriangles, 12345);
    set_state_field<int32_t>(p, f::kPickedObjectIndex, 9);
    ASSERT_EQ(send_viewer_request(w, kStateQueryMessage, 0, &p), 1);
    EXPECT_EQ(state_field<int32_t>(p, f::kModelShown), 0);
    EXPECT_EQ(state_field<int32_t>(p, f::kModelTriangles), 12345);
    EXPECT_EQ(state_field<int32_t>(p, f::kPickedObjectIndex), 9);
    DestroyWindow(w);
}

TEST(InspectionMessages, TheShellStubSwitchesOnlyForAnInProcessCommand) {
    HWND w = ready_window();
    ASSERT_TRUE(w);
    set_shell_stub(false);
    EXPECT_EQ(SendMessageW(w, 0x1440, 1, 0), 0);
    EXPECT_FALSE(shell_stub_enabled());
    EXPECT_EQ(send_viewer_command(w, 0x1440, 1, 0), 1);
    EXPECT_TRUE(shell_stub_enabled());
    EXPECT_EQ(send_viewer_command(w, 0x1440, 0, 0), 1);
    EXPECT_FALSE(shell_stub_enabled());
    DestroyWindow(w);
}

struct DumpRecord {
    int32_t size = 24;
    int32_t unused = 0;
    const wchar_t* path = nullptr;
    int32_t width = 0, height = 0;
};
static_assert(sizeof(DumpRecord) == 24);

TEST(InspectionMessages, DumpsWriteWhatTheWindowHoldsAndNothingElse) {
    tw_test::TempDir dir;
    HWND w = ready_window(160, 120);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    const std::wstring window_file = (dir / "window.bgra").wstring();
    const std::wstring frame_file = (dir / "frame.bgra").wstring();

    // No model frame: the frame dump answers 0 and writes no file.
    DumpRecord frame;
    frame.path = frame_file.c_str();
    EXPECT_EQ(send_viewer_request(w, 0x1403, 0, &frame), 0);
    EXPECT_FALSE(std::filesystem::exists(frame_file));
    // A frame of 2 x 1 with its settings: both files.
    s.shown_frame = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
    s.frame_width = 2, s.frame_height = 1;
    s.pane_frame.last_settings_valid = true;
    EXPECT_EQ(send_viewer_request(w, 0x1403, 0, &frame), 1);
    EXPECT_EQ(tw_test::read_all(frame_file), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(std::filesystem::file_size(frame_file + L".rs"), 624u);
    EXPECT_EQ(frame.width, 2);
    // A path that cannot be created answers 0.
    const std::wstring nowhere = (dir / "missing" / "frame.bgra").wstring();
    frame.path = nowhere.c_str();
    EXPECT_EQ(send_viewer_request(w, 0x1403, 0, &frame), 0);

    // The window dump: the whole client area, painted now.
    DumpRecord shot;
    shot.path = window_file.c_str();
    shot.size = 20;
    EXPECT_EQ(send_viewer_request(w, 0x1409, 0, &shot), 0) << "a wrong size";
    shot.size = 24;
    ASSERT_EQ(send_viewer_request(w, 0x1409, 0, &shot), 1);
    EXPECT_EQ(shot.width, 160);
    EXPECT_EQ(shot.height, 120);
    const std::vector<uint8_t> pixels = tw_test::read_all(window_file);
    ASSERT_EQ(pixels.size(), 160u * 120u * 4u);
    // An empty pane: the viewer's background, RGB(32, 32, 32), in the middle.
    const size_t mid = (60u * 160u + 80u) * 4u;
    EXPECT_EQ(pixels[mid], 32);
    EXPECT_EQ(pixels[mid + 1], 32);
    EXPECT_EQ(pixels[mid + 2], 32);
    DestroyWindow(w);
}

TEST(InspectionMessages, AnAddByPathNeedsAShownModelAndAnInProcessSender) {
    tw_test::TempDir dir;
    const std::filesystem::path model = dir / "added.obj";
    const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    tw_test::write_all(model, std::vector<uint8_t>(text.begin(), text.end()));
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    std::wstring path = model.wstring();
    EXPECT_EQ(send_viewer_request(w, 0x1408, 0, path.data()), 0) << "nothing shown to add to";
    show_model(s, 0);
    EXPECT_EQ(SendMessageW(w, 0x1408, 0, reinterpret_cast<LPARAM>(path.data())), 0);
    EXPECT_EQ(s.adds.reads_outstanding, 0);
    EXPECT_EQ(send_viewer_request(w, 0x1408, 0, path.data()), 1);
    EXPECT_TRUE(pump_until([&] { return s.objects.size() == 2 && s.adds.reads_outstanding == 0; }, 20000))
        << s.objects.size() << " objects";
    DestroyWindow(w);
}

TEST(InspectionMessages, AControlValueOfAnUnknownOrLightIdNamesNoValue) {
    HWND w = ready_window();
    ASSERT_TRUE(w);
    for (const int32_t id : {0x100000 + 16 * 2 + 8, 0x7FFF0000}) {
        int32_t record[5] = {20, id, 7, 7, 7};
        ASSERT_EQ(send_viewer_request(w, 0x1444, 0, record), 1) << id;
        EXPECT_EQ(record[2], 0) << id;
    }
    int32_t wrong[5] = {16, 1, 7, 7, 7};
    EXPECT_EQ(send_viewer_request(w, 0x1444, 0, wrong), 0);
    EXPECT_EQ(wrong[2], 7);
    DestroyWindow(w);
}

}  // namespace
