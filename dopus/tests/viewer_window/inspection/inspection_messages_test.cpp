// The state query and the inspection ids as in-process tools use them:
// answered only through send_viewer_request / send_viewer_command, never for
// a plain send with the same record; a wrong size or a null record leaves
// the record untouched; the state record reports the shown model, the
// scene objects and the history; the dumps write what the window shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/anim/anim_document.h"
#include "tarnwick/import/mesh_validate.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/ui/curve_view.h"
#include "tarnwick/ui/track_view.h"
#include "tarnwick/viewer/inspection_records.h"
#include "tarnwick/viewer/shell_open.h"
#include "tarnwick/viewer/state_record.h"
#include "tarnwick/viewer/window.h"
#include "test_support.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/inspection/inspection_messages.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/pane/outliner_rows.h"
#include "viewer_window/pane_menu/pane_menu.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"
#include "viewer_window/timeline/track_rows_window.h"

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
    s.content_kind = ContentKind::model;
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
    s.content_kind = ContentKind::picture;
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

// 0x1444: the rig lights' parameters read the lighting card's rig; an id
// past a light's nine parameters or one no control has names no value.
TEST(InspectionMessages, AControlValueReadsTheRigLightsAndNamesNoValueForOtherIds) {
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    LightRigRecord rig = s.display_panel.lighting.rig;
    rig.lights[0].on = false;
    rig.lights[1].on = true;
    rig.lights[2].color[2] = 0.25f;
    rig.lights[0].intensity = 2.5f;
    s.display_panel.apply_light_rig(rig);
    const struct {
        int32_t id;
        int32_t named, flag;
        float value;
    } cases[] = {
        {0x100000 + 16 * 1 + 0, 1, 1, 1.0f},    // Fill's on flag
        {0x100000 + 16 * 0 + 0, 1, 1, 0.0f},    // Key's, off
        {0x100000 + 16 * 0 + 4, 1, 0, 2.5f},    // Key's intensity
        {0x100000 + 16 * 2 + 8, 1, 0, 0.25f},   // Rim's blue
        {0x100000 + 16 * 2 + 9, 0, 0, 0.0f},    // past the parameters: a panel id no control has
        {0x100000 + 16 * 3, 0, 0, 0.0f},        // no fourth light
        {0x7FFF0000, 0, 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        int32_t record[5] = {20, c.id, 7, 7, 0};
        ASSERT_EQ(send_viewer_request(w, 0x1444, 0, record), 1);
        EXPECT_EQ(record[2], c.named);
        EXPECT_EQ(record[3], c.flag);
        float v = 0;
        std::memcpy(&v, &record[4], 4);
        if (c.named) { EXPECT_FLOAT_EQ(v, c.value); }
    }
    int32_t wrong[5] = {16, 1, 7, 7, 7};
    EXPECT_EQ(send_viewer_request(w, 0x1444, 0, wrong), 0);
    EXPECT_EQ(wrong[2], 7);
    DestroyWindow(w);
}

// 0x140C: the first wParam rig lights on and the others off, the rig in use
// while any is, every intensity lParam / 100 when lParam is 1 or more; past
// three lights or from a plain send nothing changes.
TEST(InspectionMessages, ThePointLightsSwitchTurnsTheRigLightsOnInOrder) {
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_model(s, 0);
    const LightRigRecord& rig = s.display_panel.lighting.rig;
    const auto on = [&rig] { return std::array<bool, 3>{rig.lights[0].on, rig.lights[1].on, rig.lights[2].on}; };
    EXPECT_EQ(SendMessageW(w, 0x140C, 3, 0), 0);
    EXPECT_FALSE(rig.master) << "a plain send";
    const float kept = rig.lights[2].intensity;
    ASSERT_EQ(send_viewer_command(w, 0x140C, 2, 0), 1);
    EXPECT_TRUE(rig.master);
    EXPECT_EQ(on(), (std::array<bool, 3>{true, true, false}));
    EXPECT_FLOAT_EQ(rig.lights[2].intensity, kept) << "no brightness given";
    ASSERT_EQ(send_viewer_command(w, 0x140C, 3, 250), 1);
    EXPECT_EQ(on(), (std::array<bool, 3>{true, true, true}));
    for (const RigLightOverride& l : rig.lights) EXPECT_FLOAT_EQ(l.intensity, 2.5f);
    EXPECT_EQ(send_viewer_command(w, 0x140C, 4, 0), 0) << "a fourth light";
    EXPECT_EQ(on(), (std::array<bool, 3>{true, true, true}));
    ASSERT_EQ(send_viewer_command(w, 0x140C, 0, 0), 1);
    EXPECT_FALSE(rig.master);
    EXPECT_EQ(on(), (std::array<bool, 3>{false, false, false}));
    DestroyWindow(w);
}

// 0x140E: scenario lights over the shown model; asked for again they replace
// only the lights the scenario made, and none asked for removes them.
TEST(InspectionMessages, ScenarioLightsReplaceOnlyTheScenariosOwn) {
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_model(s, 0);
    ASSERT_TRUE(s.scene.bounds.valid());
    SceneLight lamp;
    lamp.name = "Scenario light 2";  // only begins with the name
    SceneLight derived;
    derived.name = "Scenario light";
    derived.source = 2;  // made from glowing parts, not by the scenario
    s.scene.lights = {lamp, derived};
    const auto names = [&] {
        size_t scenario = 0;
        for (const SceneLight& l : s.scene.lights) scenario += l.name == "Scenario light" && l.source == 1;
        return scenario;
    };
    ASSERT_EQ(send_viewer_command(w, 0x140E, 3, 0), 1);
    EXPECT_EQ(names(), 3u);
    EXPECT_EQ(s.scene.lights.size(), 5u);
    ASSERT_EQ(send_viewer_command(w, 0x140E, 2, 0), 1);
    EXPECT_EQ(names(), 2u);
    ASSERT_EQ(s.scene.lights.size(), 4u);
    EXPECT_EQ(s.scene.lights[0].name, "Scenario light 2");
    EXPECT_EQ(s.scene.lights[1].source, 2u);
    ASSERT_EQ(send_viewer_command(w, 0x140E, 0, 0), 1);
    EXPECT_EQ(names(), 0u);
    EXPECT_EQ(s.scene.lights.size(), 2u);
    DestroyWindow(w);
}

// The frame log: the stored entries with their fields, the count of every
// frame and the dropped flag; cleared only by an in-process command.
TEST(InspectionMessages, TheFrameLogReportsAndClearsOnlyForItsOwnProcess) {
    namespace fl = frame_log;
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    for (uint32_t i = 0; i < 96; ++i) {
        FrameRecord r;
        r.sequence = i + 1;
        r.interactive = i % 2 == 1;
        r.width = 100 + i;
        r.height = 50;
        r.render_ms = 2.5f;
        r.settings_hash = 0xABCD0000u + i;
        r.eye_distance = 4;
        s.pane_frame.records.push_back(r);
    }
    s.pane_frame.record_count = 130;
    std::vector<uint8_t> log(fl::kSize, 0xEE);
    auto put = [&log](uint32_t at, int32_t v) { std::memcpy(log.data() + at, &v, 4); };
    auto get = [&log](uint32_t at) {
        int32_t v = 0;
        std::memcpy(&v, log.data() + at, 4);
        return v;
    };
    put(0, int32_t(fl::kSize) - 4);
    EXPECT_EQ(send_viewer_request(w, kFrameLogMessage, 0, log.data()), 0);
    EXPECT_EQ(get(fl::kStored), int32_t(0xEEEEEEEE)) << "a record of the wrong size was written";
    put(0, int32_t(fl::kSize));
    EXPECT_EQ(SendMessageW(w, kFrameLogMessage, 0, reinterpret_cast<LPARAM>(log.data())), 0) << "a plain send";
    ASSERT_EQ(send_viewer_request(w, kFrameLogMessage, 0, log.data()), 1);
    EXPECT_EQ(get(fl::kStored), 96);
    EXPECT_EQ(get(fl::kRecorded), 130);
    EXPECT_EQ(get(fl::kDropped), 1);
    const uint32_t last = fl::kEntries + 95 * fl::kEntryBytes;
    EXPECT_EQ(get(fl::kEntries + fl::kSequence), 1);
    EXPECT_EQ(get(last + fl::kSequence), 96);
    EXPECT_EQ(get(last + fl::kInteractive), 1);
    EXPECT_EQ(get(last + fl::kWidth), 195);
    EXPECT_EQ(uint32_t(get(last + fl::kSettingsHash)), 0xABCD0000u + 95);
    float ms = 0, distance = 0;
    std::memcpy(&ms, log.data() + last + fl::kRenderMs, 4);
    std::memcpy(&distance, log.data() + last + fl::kEyeDistance, 4);
    EXPECT_EQ(ms, 2.5f);
    EXPECT_EQ(distance, 4.0f);

    // Cleared: not by a plain send, by the in-process command.
    EXPECT_EQ(SendMessageW(w, kFrameLogClearMessage, 0, 0), 0);
    EXPECT_EQ(s.pane_frame.records.size(), 96u);
    EXPECT_EQ(send_viewer_command(w, kFrameLogClearMessage, 0, 0), 1);
    ASSERT_EQ(send_viewer_request(w, kFrameLogMessage, 0, log.data()), 1);
    EXPECT_EQ(get(fl::kStored), 0);
    EXPECT_EQ(get(fl::kRecorded), 0);
    EXPECT_EQ(get(fl::kDropped), 0);
    DestroyWindow(w);
}

// The shown controls of a model pane and where one is: a shown control is
// found at its centre; a hidden one is not shown and not listed.
TEST(InspectionMessages, ControlListAndLocationFollowTheShownPanel) {
    namespace cl = control_list;
    namespace loc = control_location;
    HWND w = ready_window(600, 640);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_model(s, 1);
    std::vector<uint8_t> list(cl::kSize, 0);
    const int32_t size = int32_t(cl::kSize);
    std::memcpy(list.data(), &size, 4);
    ASSERT_EQ(send_viewer_request(w, kControlListMessage, 0, list.data()), 1);
    int32_t count = 0;
    std::memcpy(&count, list.data() + cl::kCount, 4);
    ASSERT_GT(count, 0);
    bool documentation = false, commands = false;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = list.data() + cl::kEntries + size_t(i) * cl::kEntryBytes;
        int32_t id = 0, rect[4] = {};
        std::memcpy(&id, entry + cl::kId, 4);
        std::memcpy(rect, entry + cl::kRect, 16);
        EXPECT_LT(rect[0], rect[2]) << id;
        EXPECT_LT(rect[1], rect[3]) << id;
        documentation = documentation || id == toolbar_ids::kDocumentation;
        commands = commands || id == 850;
        if (id != toolbar_ids::kDocumentation) continue;
        const auto* label = reinterpret_cast<const char16_t*>(entry + cl::kLabel);
        EXPECT_EQ(std::u16string(label), u"Documentation");
    }
    EXPECT_TRUE(documentation) << "the pane rail's Documentation is not listed";
    EXPECT_FALSE(commands) << "the hidden \"Stop taking commands\" is listed";

    const struct {
        int32_t id;
        int32_t shown;
    } cases[] = {{toolbar_ids::kDocumentation, 1}, {850, 0}, {0x7FFF0000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        int32_t where[9] = {int32_t(loc::kSize), c.id, 7, 7, 7, 7, 7, 7, 7};
        ASSERT_EQ(send_viewer_request(w, kControlLocationMessage, 0, where), 1);
        EXPECT_EQ(where[loc::kShown / 4], c.shown);
        if (c.shown == 0) continue;
        const int32_t x = where[loc::kCentre / 4], y = where[loc::kCentre / 4 + 1];
        const int32_t* r = where + loc::kRect / 4;
        EXPECT_TRUE(x >= r[0] && x < r[2] && y >= r[1] && y < r[3]) << x << "," << y;
    }
    int32_t wrong[9] = {32, toolbar_ids::kDocumentation, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(send_viewer_request(w, kControlLocationMessage, 0, wrong), 0);
    EXPECT_EQ(wrong[2], 7);
    DestroyWindow(w);
}

// The digest of what the window shows: equal while nothing changes, new
// when the view or a shown control changes, and blind to the control the
// caller names; the shell stub's opens beside it.
TEST(InspectionMessages, TheDigestFollowsWhatIsShown) {
    HWND w = ready_window(600, 640);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_model(s, 1);
    auto digest = [w](WPARAM skip) {
        uint64_t record[3] = {24, 0, 0xEEEEEEEE};
        if (send_viewer_request(w, 0x1442, skip, record) != 1) return uint64_t(0);
        EXPECT_EQ(uint32_t(record[2]), uint32_t(shell_stub_open_count()));
        return record[1];
    };
    const uint64_t first = digest(0);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(digest(0), first) << "nothing changed";
    uint64_t plain[3] = {24, 0, 0};
    EXPECT_EQ(SendMessageW(w, 0x1442, 0, reinterpret_cast<LPARAM>(plain)), 0);
    EXPECT_EQ(plain[1], 0u);

    // A control shown: the digest changes, unless it names that control.
    const uint64_t skipping = digest(850);
    ASSERT_TRUE(s.display_panel.set_hub_mark(true));
    EXPECT_NE(digest(0), first);
    EXPECT_EQ(digest(850), skipping);
    ASSERT_TRUE(s.display_panel.set_hub_mark(false));
    EXPECT_EQ(digest(0), first);

    // The view turned.
    s.view_cameras.orbit_target.yaw += 0.5f;
    s.view_cameras.orbit_shown.yaw += 0.5f;
    EXPECT_NE(digest(0), first);
    DestroyWindow(w);
}

}  // namespace

namespace {

// 0x1446: a tool's walking keys stand in for the keyboard until bit 8 hands
// the walk back; a plain send feeds nothing.
TEST(InspectionMessages, TheWalkFeedHoldsTheKeysUntilHandedBack) {
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    EXPECT_EQ(SendMessageW(w, 0x1446, 0x1, 0), 0);
    EXPECT_FALSE(s.pad_walk.held_keys_in_use) << "a plain send";
    const struct {
        WPARAM bits;
        int32_t strafe, forward;
        bool run, crouch;
    } cases[] = {
        {0x1, 0, 1, false, false},   {0x2, 0, -1, false, false}, {0x8, 1, 0, false, false},
        {0x4, -1, 0, false, false},  {0xC, 0, 0, false, false},  {0x19, 1, 1, true, false},
        {0x26, -1, -1, false, true}, {0x0, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        ASSERT_EQ(send_viewer_command(w, 0x1446, c.bits, 0), 1);
        EXPECT_TRUE(s.pad_walk.held_keys_in_use);
        EXPECT_EQ(s.pad_walk.held_walk_keys.strafe, c.strafe);
        EXPECT_EQ(s.pad_walk.held_walk_keys.forward, c.forward);
        EXPECT_EQ(s.pad_walk.held_walk_keys.run, c.run);
        EXPECT_EQ(s.pad_walk.held_walk_keys.crouch, c.crouch);
    }
    ASSERT_EQ(send_viewer_command(w, 0x1446, 0x101, 0), 1);
    EXPECT_FALSE(s.pad_walk.held_keys_in_use) << "bit 8 hands the walk back to the keyboard";
    EXPECT_EQ(s.pad_walk.held_walk_keys.forward, 0);
    // A jump without a walk ground does nothing, and the window lives on.
    EXPECT_EQ(send_viewer_command(w, 0x1446, 0x1, 1), 1);
    EXPECT_TRUE(IsWindow(w));
    DestroyWindow(w);
}

}  // namespace

namespace {

// 0x140F: the rig group's switch follows wParam, the other groups' switches
// stay; a plain send switches nothing.
TEST(InspectionMessages, TheRigGroupSwitchKeepsTheOtherGroups) {
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_model(s, 0);
    s.display_panel.set_group_switches({std::nullopt, false, std::nullopt});
    EXPECT_EQ(SendMessageW(w, 0x140F, 0, 0), 0);
    EXPECT_FALSE(s.display_panel.scene_list.group_switches[0].has_value()) << "a plain send";
    for (const bool on : {false, true}) {
        ASSERT_EQ(send_viewer_command(w, 0x140F, on ? 1 : 0, 0), 1);
        const auto& g = s.display_panel.scene_list.group_switches;
        ASSERT_TRUE(g[0].has_value());
        EXPECT_EQ(*g[0], on);
        EXPECT_EQ(g[1], std::optional<bool>(false)) << "the file lights' switch";
        EXPECT_FALSE(g[2].has_value()) << "the glowing lights' switch";
    }
    DestroyWindow(w);
}

}  // namespace

namespace {

// 0x1407: a row of the scene tree with its name, object and place below the
// tree's top; a row past the end gives only the counts.
TEST(InspectionMessages, ASceneTreeRowIsWhereThePanelShowsIt) {
    namespace t = scene_tree_row;
    HWND w = ready_window(1280, 900);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_model(s, 0);
    s.objects.resize(2);
    s.objects[0].name = "first.obj";
    s.objects[1].name = "second.obj";
    sync_outliner(s, w);
    s.display_panel.scene_dock_wanted = true;
    std::vector<uint8_t> record(t::kSize, 0xEE);
    auto get = [&record](uint32_t at) {
        int32_t v = 0;
        std::memcpy(&v, record.data() + at, 4);
        return v;
    };
    auto ask = [&](int32_t row) {
        std::fill(record.begin(), record.end(), uint8_t(0xEE));
        const int32_t size = int32_t(t::kSize);
        std::memcpy(record.data(), &size, 4);
        std::memcpy(record.data() + t::kRow, &row, 4);
        return send_viewer_request(w, kSceneTreeRowMessage, 0, record.data());
    };
    EXPECT_EQ(SendMessageW(w, kSceneTreeRowMessage, 0, reinterpret_cast<LPARAM>(record.data())), 0);

    ASSERT_NE(s.display_panel.scene_tree, nullptr);
    const int32_t rows = int32_t(s.display_panel.scene_tree->rows.size());
    ASSERT_GE(rows, 2) << "the objects' rows, then the lights'";
    ASSERT_EQ(ask(1), 1);
    EXPECT_EQ(get(t::kExists), 1);
    EXPECT_EQ(get(t::kRowCount), rows);
    EXPECT_EQ(get(t::kObject), 1);
    EXPECT_EQ(get(t::kDepth), 0);
    std::u16string name(reinterpret_cast<const char16_t*>(record.data() + t::kName));
    EXPECT_EQ(name, u"second.obj");
    const int32_t top1 = get(t::kRowTop), bottom1 = get(t::kRowBottom);
    EXPECT_GT(bottom1, top1);
    EXPECT_GE(top1, get(t::kTreeTop)) << "the rows start at the tree's top";
    EXPECT_LT(get(t::kButtonsRight), get(t::kTreeRight));
    ASSERT_EQ(ask(0), 1);
    EXPECT_EQ(get(t::kRowBottom), top1) << "rows follow each other";

    ASSERT_EQ(ask(rows), 1);
    EXPECT_EQ(get(t::kExists), 0);
    EXPECT_EQ(get(t::kRowCount), rows);
    EXPECT_EQ(get(t::kObject), 0) << "nothing of a row is written";
    DestroyWindow(w);
}

}  // namespace

namespace {

// 0x140D: the four traced effects follow bits 0-3 on the panel's look; a
// value past the four bits and a plain send change nothing.
TEST(InspectionMessages, TracedEffectsFollowTheirBits) {
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_model(s, 0);
    const auto& t = s.display_panel.look.traced;
    const auto now = [&t] { return std::array<bool, 4>{t.ao_opt_in, t.key_shadow, t.specular, t.transmission}; };
    ASSERT_EQ(send_viewer_command(w, 0x140D, 0, 0), 1);
    EXPECT_EQ(SendMessageW(w, 0x140D, 0xF, 0), 0);
    EXPECT_EQ(now(), (std::array<bool, 4>{false, false, false, false})) << "a plain send";
    const struct {
        WPARAM bits;
        std::array<bool, 4> on;
    } cases[] = {{0x1, {true, false, false, false}}, {0x6, {false, true, true, false}},
                 {0x8, {false, false, false, true}}, {0xF, {true, true, true, true}}};
    for (const auto& c : cases) {
        ASSERT_EQ(send_viewer_command(w, 0x140D, c.bits, 0), 1) << c.bits;
        EXPECT_EQ(now(), c.on) << c.bits;
    }
    EXPECT_EQ(send_viewer_command(w, 0x140D, 0x10, 0), 0) << "past the four bits";
    EXPECT_EQ(now(), (std::array<bool, 4>{true, true, true, true}));
    DestroyWindow(w);
}

}  // namespace

namespace {

struct GizmoDumpRecord {
    int32_t size = 40;
    int32_t unused = 0;
    const wchar_t* path = nullptr;
    int32_t left = -1, top = -1, width = -1, height = -1, zero = -1;
    int32_t pad = 0;
};
static_assert(sizeof(GizmoDumpRecord) == 40);

// 0x140A: the gizmo over the picked box, painted on the model's frame: its
// rectangle and exactly its pixel rows, which hold the gizmo's colours;
// nothing picked, no gizmo: 0 and no file.
TEST(InspectionMessages, TheGizmoDumpWritesThePixelsUnderTheGizmo) {
    tw_test::TempDir dir;
    constexpr int32_t W = 320, H = 240;
    HWND w = ready_window(W, H);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    tarnwick::dopus::testing::show_two_boxes(s);
    s.shown_frame = std::make_shared<const std::vector<uint8_t>>(size_t(W) * H * 4, uint8_t(90));
    s.frame_width = W, s.frame_height = H;
    const std::wstring file = (dir / "gizmo.bgra").wstring();
    GizmoDumpRecord r;
    r.path = file.c_str();

    s.pointer.picked_object = -1;
    EXPECT_EQ(send_viewer_request(w, 0x140A, 0, &r), 0) << "nothing picked";
    EXPECT_EQ(r.width, 0);
    EXPECT_FALSE(std::filesystem::exists(file));

    s.pointer.picked_object = 1;
    EXPECT_EQ(SendMessageW(w, 0x140A, 0, reinterpret_cast<LPARAM>(&r)), 0) << "a plain send";
    r.size = 36;
    EXPECT_EQ(send_viewer_request(w, 0x140A, 0, &r), 0) << "a wrong size";
    r.size = 40;
    ASSERT_EQ(send_viewer_request(w, 0x140A, 0, &r), 1);
    EXPECT_GT(r.width, 0);
    EXPECT_GT(r.height, 0);
    EXPECT_EQ(r.zero, 0);
    EXPECT_GE(r.left, 0);
    EXPECT_GE(r.top, 0);
    EXPECT_LE(r.left + r.width, W);
    EXPECT_LE(r.top + r.height, H);
    const std::vector<uint8_t> pixels = tw_test::read_all(file);
    ASSERT_EQ(pixels.size(), size_t(r.width) * size_t(r.height) * 4);
    // The same rows as the window's composed frame.
    const auto* frame = static_cast<const uint8_t*>(s.pane_dcs[0].bits);
    ASSERT_NE(frame, nullptr);
    for (int32_t y = 0; y < r.height; ++y)
        ASSERT_EQ(std::memcmp(pixels.data() + size_t(y) * size_t(r.width) * 4,
                              frame + (size_t(r.top + y) * W + size_t(r.left)) * 4, size_t(r.width) * 4),
                  0)
            << "row " << y;
    // The X arrow's red (0xE84858 over the grey) is among them.
    size_t red = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        if (pixels[i + 2] > 180 && pixels[i + 1] < 110 && pixels[i] < 120) ++red;
    EXPECT_GT(red, 20u) << "no gizmo in the rows";
    DestroyWindow(w);
}

}  // namespace

namespace {

// Two boxes with position keys of box 0 at 1 s and 2 s, the timeline
// docked on a window of 1280 x 800 and its rows filled.
void dock_keyed_timeline(HWND w, ViewerState& s) {
    SetWindowPos(w, nullptr, 0, 0, 1280, 800, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    tarnwick::dopus::testing::show_two_boxes(s);
    Track track;
    Curve x;
    x.target_kind = 1, x.target_index = 0, x.channel = 0;
    for (const float t : {1.0f, 2.0f}) {
        CurveKey k;
        k.time = t, k.value = t;
        x.set_key(k);
    }
    track_curves(track).push_back(x);
    s.animation.tracks = {track};
    DisplayPanel& p = s.display_panel;
    p.set_keyed_tracks(true);
    p.toggle_popup(511);
    sync_track_rows(s);
    RECT client{};
    GetClientRect(w, &client);
    p.layout(client.right, client.bottom);
}

template <size_t N>
int32_t int_at(const std::array<uint8_t, N>& r, uint32_t at) {
    int32_t v = 0;
    std::memcpy(&v, r.data() + at, 4);
    return v;
}
template <size_t N>
float float_at(const std::array<uint8_t, N>& r, uint32_t at) {
    float v = 0;
    std::memcpy(&v, r.data() + at, 4);
    return v;
}
template <size_t N>
void set_int(std::array<uint8_t, N>& r, uint32_t at, int32_t v) {
    std::memcpy(r.data() + at, &v, 4);
}

// 0x1445: a key under the point is hit; the key named by row and index
// reports its time, frame, kind and selection; a row past the end only the
// counts. 0x1443: the dock, the rows' keys and the first selected key, and
// the graph's key at a point once the graph shows.
TEST(InspectionMessages, TheTimelineAndTrackPicksReadTheDockedViews) {
    namespace tp = track_pick;
    namespace lp = timeline_pick;
    // A fresh profile: the timeline button toggles the dock, and a dock that
    // another test left wanted in the shared profile would be taken away.
    tw_test::Profile profile;
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    dock_keyed_timeline(w, s);
    DisplayPanel& p = s.display_panel;
    ASSERT_TRUE(p.timeline_docked);
    ui::TrackView& view = *p.tc.tracks;
    ASSERT_EQ(view.rows.size(), 2u);
    const int32_t channel = view.rows[0].group ? 1 : 0;
    view.selection = {{channel, 1}};
    int32_t kx = 0, ky = 0;
    ASSERT_TRUE(view.key_anchor(channel, 0, kx, ky));

    std::array<uint8_t, tp::kSize> track{};
    set_int(track, 0, int32_t(tp::kSize));
    set_int(track, tp::kX, kx);
    set_int(track, tp::kY, ky);
    EXPECT_EQ(SendMessageW(w, kTrackPickMessage, 0, reinterpret_cast<LPARAM>(track.data())), 0) << "a plain send";
    ASSERT_EQ(send_viewer_request(w, kTrackPickMessage, 0, track.data()), 1);
    EXPECT_EQ(int_at(track, tp::kHit), 1);
    EXPECT_EQ(int_at(track, tp::kHitRow), channel);
    EXPECT_EQ(int_at(track, tp::kHitKey), 0);
    EXPECT_EQ(int_at(track, tp::kRows), 2);
    // The key named by (row, key): row `channel`, key 1.
    set_int(track, tp::kX, channel);
    set_int(track, tp::kY, 1);
    ASSERT_EQ(send_viewer_request(w, kTrackPickMessage, 0, track.data()), 1);
    EXPECT_EQ(int_at(track, tp::kHit), 0) << "no key at a point of the window's corner";
    EXPECT_FLOAT_EQ(float_at(track, tp::kKeyTime), 2.0f);
    EXPECT_EQ(int_at(track, tp::kKeyFrame), int32_t(std::lround(2.0f * view.fps)));
    EXPECT_EQ(int_at(track, tp::kKeySelected), 1);
    EXPECT_EQ(int_at(track, tp::kKeyKind), 0);
    EXPECT_EQ(int_at(track, tp::kRowKind), 1);
    set_int(track, tp::kX, 7);
    ASSERT_EQ(send_viewer_request(w, kTrackPickMessage, 0, track.data()), 1);
    EXPECT_EQ(int_at(track, tp::kRows), 2);
    EXPECT_FLOAT_EQ(float_at(track, tp::kKeyTime), 0.0f) << "a row past the end";
    set_int(track, 0, 52);
    EXPECT_EQ(send_viewer_request(w, kTrackPickMessage, 0, track.data()), 0) << "a wrong size";

    std::array<uint8_t, lp::kSize> both{};
    set_int(both, 0, int32_t(lp::kSize));
    set_int(both, lp::kPoint, kx);
    set_int(both, lp::kPoint + 4, ky);
    ASSERT_EQ(send_viewer_request(w, kTimelinePickMessage, 0, both.data()), 1);
    EXPECT_EQ(int_at(both, lp::kGraphHit), 0) << "the graph is not shown";
    EXPECT_EQ(int_at(both, lp::kDocked), 1);
    EXPECT_GT(int_at(both, lp::kDockHeight), 0);
    EXPECT_FLOAT_EQ(float_at(both, lp::kSelectedTime), 2.0f);
    EXPECT_EQ(int_at(both, lp::kSelectedRow), channel);
    EXPECT_EQ(int_at(both, lp::kSelectedKey), 1);
    EXPECT_EQ(int_at(both, lp::kRowKeys + 4 * uint32_t(channel)), 2);
    EXPECT_EQ(int_at(both, lp::kRowKeys + 8), -1) << "no third row";

    // The graph with the keyed curve: its second key at its anchor.
    ui::CurveView& graph = *p.tc.curves;
    ui::CurveEntry entry;
    entry.name = u"X";
    entry.curve = track_curves(std::as_const(s.animation.tracks[0]))[0];
    entry.track = 0;
    graph.curves = {entry};
    p.set_graph_shown(true);
    graph.fit_values();
    RECT client{};
    GetClientRect(w, &client);
    p.layout(client.right, client.bottom);
    ASSERT_NE(graph.layout_theme, nullptr);
    int32_t gx = 0, gy = 0;
    ASSERT_TRUE(graph.pick_anchor(*graph.layout_theme, 0, 1, -1, gx, gy));
    set_int(both, lp::kPoint, gx);
    set_int(both, lp::kPoint + 4, gy);
    ASSERT_EQ(send_viewer_request(w, kTimelinePickMessage, 0, both.data()), 1);
    EXPECT_EQ(int_at(both, lp::kGraphHit), 1);
    EXPECT_EQ(int_at(both, lp::kGraphCurve), 0);
    EXPECT_EQ(int_at(both, lp::kGraphKey), 1);
    EXPECT_EQ(int_at(both, lp::kGraphCurves), 1);
    DestroyWindow(w);
}

}  // namespace

namespace {

// A 4 x 2 x 2 slab (Y up) whose top is at y = 1.
void show_slab(ViewerState& s) {
    show_model(s, 0);
    s.scene.bounds = Bounds{-2, -1, -1, 2, 1, 1};
    s.scene.z_up = 0;
}

}  // namespace

// 0x140E: the scenario's lights replaced by a grid of new ones over its
// footprint, at its top, pointing down, points and spots by turns, each its
// own pale colour; the narrow flag and an empty count; a picture pane and a
// plain send answer 0.
TEST(InspectionMessages, ScenarioLightsCoverTheFootprintFromTheTop) {
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_slab(s);
    // Two lights of an earlier scenario (its own lights stay: another test).
    SceneLight earlier;
    earlier.name = "Scenario light";
    s.scene.lights.assign(2, earlier);
    EXPECT_EQ(SendMessageW(w, 0x140E, 8, 0), 0) << "a plain send";
    EXPECT_EQ(s.scene.lights.size(), 2u);
    const uint64_t id = s.scene.scene_id;
    ASSERT_EQ(send_viewer_command(w, 0x140E, 8, 0), 1);
    ASSERT_EQ(s.scene.lights.size(), 8u) << "the earlier scenario lights are replaced";
    EXPECT_NE(s.scene.scene_id, id) << "the pane would not prepare the new lights";
    // 8 lights over 4 x 2: 4 columns, 2 rows of 1 x 1 cells; range 2.
    const SceneLight& first = s.scene.lights[0];
    EXPECT_EQ(first.name, "Scenario light");
    EXPECT_EQ(first.type, 2u) << "a point light at even places";
    EXPECT_EQ(s.scene.lights[1].type, 3u) << "a spot at odd places";
    EXPECT_FLOAT_EQ(s.scene.lights[1].cone_inner, 0.48f);
    EXPECT_FLOAT_EQ(s.scene.lights[1].cone_outer, 0.6f);
    EXPECT_FLOAT_EQ(first.cone_outer, 0.0f);
    EXPECT_FLOAT_EQ(first.range, 2.0f);
    EXPECT_FLOAT_EQ(first.intensity, 0.1f);
    EXPECT_EQ(first.node, -1);
    const struct {
        size_t light;
        float x, z;
    } places[] = {{0, -1.5f, -0.5f}, {3, 1.5f, -0.5f}, {4, -1.5f, 0.5f}, {7, 1.5f, 0.5f}};
    for (const auto& c : places) {
        SCOPED_TRACE(c.light);
        const SceneLight& l = s.scene.lights[c.light];
        EXPECT_FLOAT_EQ(l.position.x, c.x);
        EXPECT_FLOAT_EQ(l.position.y, 1.0f) << "at the model's top";
        EXPECT_FLOAT_EQ(l.position.z, c.z);
        EXPECT_FLOAT_EQ(l.direction.y, -1.0f) << "pointing down";
    }
    // Hue 0 for light 0: red 1, green and blue 0.5 (a pale red).
    EXPECT_FLOAT_EQ(first.color.x, 1.0f);
    EXPECT_FLOAT_EQ(first.color.y, 0.5f);
    EXPECT_FLOAT_EQ(first.color.z, 0.5f);
    EXPECT_NE(s.scene.lights[1].color.x, first.color.x) << "each light its own colour";

    ASSERT_EQ(send_viewer_command(w, 0x140E, 3, 1), 1);
    ASSERT_EQ(s.scene.lights.size(), 3u);
    EXPECT_FLOAT_EQ(s.scene.lights[0].range, 0.25f * std::sqrt(16.0f + 4.0f + 4.0f)) << "the narrow range";
    ASSERT_EQ(send_viewer_command(w, 0x140E, 0, 0), 1);
    EXPECT_TRUE(s.scene.lights.empty()) << "no lights asked: the scenario's lights are gone";
    EXPECT_EQ(send_viewer_command(w, 0x140E, 4094, 0), 0) << "too many";

    // A Z-up model: the footprint is X and Y, the top is along Z.
    s.scene.z_up = 1;
    ASSERT_EQ(send_viewer_command(w, 0x140E, 1, 0), 1);
    ASSERT_EQ(s.scene.lights.size(), 1u);
    EXPECT_FLOAT_EQ(s.scene.lights[0].position.z, 1.0f);
    EXPECT_FLOAT_EQ(s.scene.lights[0].position.y, 0.0f);
    EXPECT_FLOAT_EQ(s.scene.lights[0].direction.z, -1.0f);

    s.content_kind = ContentKind::picture;
    EXPECT_EQ(send_viewer_command(w, 0x140E, 2, 0), 0) << "a picture pane";
    EXPECT_EQ(s.scene.lights.size(), 1u);
    DestroyWindow(w);
}

// 0x1405: the host's menu built as the host builds it; the command id of
// the first entry pressing the panel action, which the window then takes as
// that entry's command; 0 for an action no entry presses and in a picture
// pane (no menu).
TEST(InspectionMessages, AMenuCommandIsFoundByItsPanelAction) {
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_model(s, 1);
    EXPECT_EQ(SendMessageW(w, 0x1405, 11, 0), 0) << "a plain send";
    const LRESULT reset = send_viewer_command(w, 0x1405, 11, 0);
    ASSERT_GE(reset, 0x7A00);
    const size_t n = size_t(reset - 0x7A00);
    ASSERT_LT(n, s.menu_actions.size());
    EXPECT_EQ(s.menu_actions[n], 11);
    for (size_t i = 0; i < n; ++i) EXPECT_NE(s.menu_actions[i], 11) << "not the first entry of action 11";
    EXPECT_TRUE(s.menu_open) << "the menu is open for that command";
    EXPECT_EQ(take_menu_command(s.menu_open, s.menu_actions, UINT(reset)), 11);
    EXPECT_EQ(send_viewer_command(w, 0x1405, 0x7FFF, 0), 0) << "an action no entry presses";
    EXPECT_EQ(send_viewer_command(w, 0x1405, 0, 0), 0) << "titles and separators press nothing";
    s.content_kind = ContentKind::picture;
    EXPECT_EQ(send_viewer_command(w, 0x1405, 11, 0), 0) << "no menu in a picture pane";
    DestroyWindow(w);
}

namespace {

// The 624-byte record of 0x145D.
struct ParityRecord {
    std::array<uint8_t, 624> bytes{};
    explicit ParityRecord(uint32_t size = 624) { std::memcpy(bytes.data(), &size, 4); }
    template <typename T>
    T at(uint32_t offset) const {
        T v{};
        std::memcpy(&v, bytes.data() + offset, sizeof v);
        return v;
    }
    void stem(const std::wstring& text) {
        for (size_t i = 0; i < text.size(); ++i) {
            const uint16_t unit = uint16_t(text[i]);
            std::memcpy(bytes.data() + panel_parity::kStem + i * 2, &unit, 2);
        }
    }
};

}  // namespace

TEST(InspectionMessages, ThePanelParityCheckComparesTheGpuAndCpuPictures) {
    namespace pp = panel_parity;
    tw_test::TempDir dir;
    HWND w = ready_window(320, 240);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    show_model(s, 1);

    ParityRecord wrong(620);
    EXPECT_EQ(send_viewer_request(w, kPanelParityMessage, 0, wrong.bytes.data()), 0) << "a wrong size";
    EXPECT_EQ(wrong.at<uint8_t>(pp::kResult), 0);

    ParityRecord r;
    const std::wstring stem = (dir / "parity").wstring();
    r.stem(stem);
    ASSERT_EQ(send_viewer_request(w, kPanelParityMessage, 0, r.bytes.data()), 1);
    EXPECT_EQ(r.at<uint8_t>(pp::kResult), 1);
    // The two painters draw one panel: the pictures agree but for the odd
    // edge of a glyph.
    const double mean = r.at<double>(pp::kMeanDiff);
    EXPECT_GE(mean, 0.0);
    EXPECT_LT(mean, 0.02) << "largest " << r.at<int32_t>(pp::kMaxDiff) << " at " << r.at<int32_t>(pp::kMaxAt) << ","
                          << r.at<int32_t>(pp::kMaxAt + 4);
    const int32_t x = r.at<int32_t>(pp::kMaxAt), y = r.at<int32_t>(pp::kMaxAt + 4);
    EXPECT_TRUE(x >= 0 && x < 320 && y >= 0 && y < 240) << x << "," << y;
    EXPECT_EQ(r.at<int32_t>(pp::kCompared), 320) << "the compared width";
    EXPECT_EQ(r.at<int32_t>(pp::kCompared + 4), 240) << "the compared height";
    EXPECT_GE(r.at<double>(pp::kFrameMs), 0.0);
    EXPECT_GT(r.at<double>(pp::kCpuMs), 0.0);

    // Both pictures as raw BGRA of the client size; the byte at the largest
    // difference differs by the amount reported.
    const std::vector<uint8_t> gpu = tw_test::read_all(stem + L".gpu.bgra");
    const std::vector<uint8_t> cpu = tw_test::read_all(stem + L".cpu.bgra");
    ASSERT_EQ(gpu.size(), 320u * 240u * 4u);
    ASSERT_EQ(cpu.size(), gpu.size());
    int32_t largest = 0;
    const size_t i = (size_t(y) * 320 + size_t(x)) * 4;
    for (size_t c = 0; c < 3; ++c) largest = std::max(largest, std::abs(int32_t(gpu[i + c]) - int32_t(cpu[i + c])));
    EXPECT_EQ(largest, r.at<int32_t>(pp::kMaxDiff));

    // The same record sent again once the window has no client area: the
    // comparison cannot run, and the record no longer says it did.
    ASSERT_EQ(r.at<uint8_t>(pp::kResult), 1);
    SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(send_viewer_request(w, kPanelParityMessage, 0, r.bytes.data()), 0);
    EXPECT_EQ(r.at<uint8_t>(pp::kResult), 0) << "a comparison that did not run left the last one's result";
    DestroyWindow(w);
}
