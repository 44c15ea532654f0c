// A numbered series of volume files played in a real viewer window: the
// series listed beside the shown file, adopted from the shown file's frame,
// frames replacing the model's volume and its "Fire" light as the animation
// time moves, and a search overtaken by another file dropped. Frames decode
// through a scripted decoder (no volume writer runs here): frame N is a 4^3
// grid of value N, burning (a heat grid) when N is even.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/volume_ids.h"
#include "test_support.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/pane/volume_series.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/card_controls.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::pump_until;
using tarnwick::dopus::testing::ready_viewer_window;

SceneVolume grid_of(float value, bool burning) {
    SceneVolume v;
    v.width = v.height = v.depth = 4;
    v.density = std::vector<float>(64, value);
    if (burning) v.heat = std::vector<float>(64, 0.8f);
    return v;
}

std::atomic<int> g_decodes{0};

Scene scripted_frame(const std::wstring& path) {
    ++g_decodes;
    const SequenceName name = parse_sequence_name(path);
    Scene s;
    s.volume = grid_of(float(name.number), name.number % 2 == 0);
    return s;
}

// A folder of `count` empty files "smoke_01.vdb" on (the scripted decoder
// never reads them) and a stray file of another series.
std::vector<std::wstring> series_folder(const std::filesystem::path& dir, int count, const wchar_t* prefix) {
    std::vector<std::wstring> paths;
    for (int i = 1; i <= count; ++i) {
        wchar_t name[64];
        std::swprintf(name, 64, L"%ls%02d.vdb", prefix, i);
        tw_test::write_all(dir / name, {});
        paths.push_back((dir / name).wstring());
    }
    tw_test::write_all(dir / L"other_01.vdb", {});
    return paths;
}

// The window shows `path` as a volume model of frame `number`.
void show_volume(ViewerState& s, const std::wstring& path, float number) {
    s.scene = Scene{};
    s.scene.volume = grid_of(number, false);
    s.scene.nodes.resize(2);
    s.scene.volume.extra = 1;
    s.file_path = path;
    s.content_kind = ContentKind::model;
    s.volume_series.decode = scripted_frame;
}

// The volume card's control as the user finds it: on the card the rail
// offers, enabled. The card is closed again.
bool volume_control_offered(HWND w, ViewerState& s, int32_t id) {
    const bool offered = !tarnwick::dopus::testing::card_control_rect(w, s.display_panel, id).empty();
    if (s.display_panel.open_card != 0) s.display_panel.toggle_popup(s.display_panel.open_card);
    return offered;
}

size_t fire_lights(const Scene& scene) {
    size_t n = 0;
    for (const SceneLight& l : scene.lights) n += l.name == "Fire" && l.type == 2;
    return n;
}

TEST(VolumeSeries, PlaysTheSeriesFromTheShownFile) {
    tw_test::TempDir dir;
    const std::vector<std::wstring> files = series_folder(dir.path(), 10, L"smoke_");
    HWND w = ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_volume(s, files[6], 7);
    s.scene.lights.push_back(SceneLight{.name = "Key", .type = 1});
    start_volume_sequence(s.volume_series, s.scene, w, files[6]);
    EXPECT_TRUE(s.volume_series.searching);
    ASSERT_TRUE(pump_until([&] { return s.volume_series.frame_count != 0; }, 20000));
    EXPECT_FALSE(s.volume_series.searching);
    EXPECT_EQ(s.volume_series.frame_count, 10u);
    EXPECT_EQ(s.volume_series.shown_index, 6);
    EXPECT_DOUBLE_EQ(s.anim_time, 0.25);
    EXPECT_EQ(s.timeline.first, 0);
    EXPECT_EQ(s.timeline.last, 9);
    EXPECT_EQ(s.timeline.rate, 24);

    // Frame 8 (the eighth file) burns: its volume and a fire light arrive,
    // on the node the model's volume hangs on.
    const uint64_t scene_id = s.scene.scene_id;
    s.anim_time = 7.0 / 24.0;
    show_sequence_frame(s.volume_series, s.anim_time, s.timeline, s.scene, w);
    ASSERT_TRUE(pump_until([&] { return s.volume_series.shown_index == 7; }, 20000));
    EXPECT_EQ(s.scene.volume.density[0], 8.0f);
    EXPECT_EQ(s.scene.volume.extra, 1u);
    EXPECT_NE(s.scene.scene_id, scene_id) << "the pane prepares the new volume";
    ASSERT_EQ(s.scene.lights.size(), 2u);
    EXPECT_EQ(s.scene.lights[1].name, "Fire");
    EXPECT_EQ(s.scene.lights[1].node, 1);
    EXPECT_TRUE(volume_control_offered(w, s, volume_ids::kDensity)) << "a volume is shown without its card";
    EXPECT_TRUE(volume_control_offered(w, s, volume_ids::kFireGlow)) << "the frame burns and Fire glow is greyed out";

    // Frame 9 does not burn: the fire light goes, the key light stays.
    s.anim_time = 8.0 / 24.0;
    show_sequence_frame(s.volume_series, s.anim_time, s.timeline, s.scene, w);
    ASSERT_TRUE(pump_until([&] { return s.volume_series.shown_index == 8; }, 20000));
    EXPECT_EQ(s.scene.volume.density[0], 9.0f);
    EXPECT_EQ(fire_lights(s.scene), 0u);
    ASSERT_EQ(s.scene.lights.size(), 1u);
    EXPECT_EQ(s.scene.lights[0].name, "Key");
    EXPECT_TRUE(volume_control_offered(w, s, volume_ids::kDensity));
    EXPECT_FALSE(volume_control_offered(w, s, volume_ids::kFireGlow)) << "nothing burns and Fire glow is offered";

    // A time past the end shows the last frame; the same time again asks
    // nothing.
    s.anim_time = 100;
    show_sequence_frame(s.volume_series, s.anim_time, s.timeline, s.scene, w);
    ASSERT_TRUE(pump_until([&] { return s.volume_series.shown_index == 9; }, 20000));
    EXPECT_EQ(s.scene.volume.density[0], 10.0f);
    const int64_t ticket = int64_t(s.volume_series.frame_ticket);
    show_sequence_frame(s.volume_series, s.anim_time, s.timeline, s.scene, w);
    EXPECT_EQ(int64_t(s.volume_series.frame_ticket), ticket);

    // Another file ends the series.
    show_volume(s, (dir.path() / L"single.vdb").wstring(), 1);
    start_volume_sequence(s.volume_series, s.scene, w, s.file_path);
    pump_until([&] { return !s.volume_series.searching; }, 20000);
    EXPECT_EQ(s.volume_series.frame_count, 0u);
    EXPECT_FALSE(s.volume_series.loader.running());
    DestroyWindow(w);
}

// A preview range left on from the model shown before would hold playback to
// frames the series may not have: the series' timeline previews all of it,
// and the panel's timeline shows the series' range.
TEST(VolumeSeries, TheTimelineCoversTheWholeSeriesWithAnEarlierPreviewRangeOn) {
    tw_test::TempDir dir;
    const std::vector<std::wstring> files = series_folder(dir.path(), 10, L"smoke_");
    HWND w = ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    TimelineSettings before;
    before.start = 0;
    before.end = 200;
    before.fps = 30;
    before.preview = true;
    before.preview_start = 40;
    before.preview_end = 60;
    before.loop_mode = LoopMode::PingPong;
    apply_timeline_settings(s.ticks, s.display_panel, before, transport_facts(s));
    show_volume(s, files[0], 1);
    start_volume_sequence(s.volume_series, s.scene, w, files[0]);
    ASSERT_TRUE(pump_until([&] { return s.volume_series.frame_count != 0; }, 20000));
    const TimelineSettings& t = s.ticks.playback.timing;
    EXPECT_EQ(t.start, 0);
    EXPECT_EQ(t.end, 9);
    EXPECT_EQ(t.fps, 24);
    EXPECT_EQ(t.preview_start, 0);
    EXPECT_EQ(t.preview_end, 9);
    EXPECT_TRUE(t.preview) << "the rest of the settings stay";
    EXPECT_EQ(t.loop_mode, LoopMode::PingPong);
    const auto [from, to] = timeline_range(s);
    EXPECT_DOUBLE_EQ(from, 0.0);
    EXPECT_DOUBLE_EQ(to, 9.0 / 24.0);
    EXPECT_EQ(s.display_panel.timeline_start, 0);
    EXPECT_EQ(s.display_panel.timeline_end, 9);
    EXPECT_EQ(s.display_panel.timeline_fps, 24);
    DestroyWindow(w);
}

TEST(VolumeSeries, ASearchOvertakenByAnotherFileIsDropped) {
    tw_test::TempDir first, second;
    const std::vector<std::wstring> ten = series_folder(first.path(), 10, L"smoke_");
    const std::vector<std::wstring> three = series_folder(second.path(), 3, L"fog_");
    HWND w = ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_volume(s, ten[6], 7);
    start_volume_sequence(s.volume_series, s.scene, w, ten[6]);
    show_volume(s, three[1], 2);
    start_volume_sequence(s.volume_series, s.scene, w, three[1]);
    ASSERT_TRUE(pump_until([&] { return s.volume_series.frame_count != 0; }, 20000));
    // Let the first search's answer arrive too.
    pump_until([] { return false; }, 300);
    EXPECT_EQ(s.volume_series.frame_count, 3u);
    EXPECT_EQ(s.volume_series.shown_index, 1);
    EXPECT_EQ(s.timeline.last, 2);

    // A picture (no volume) shown next stops the series; a model without a
    // volume starts no search.
    s.scene = Scene{};
    start_volume_sequence(s.volume_series, s.scene, w, three[1]);
    EXPECT_FALSE(s.volume_series.searching);
    EXPECT_FALSE(s.volume_series.loader.running());
    DestroyWindow(w);
}

TEST(VolumeSeries, TheFireLightTakesItsPlace) {
    auto light = [](const char* name, uint32_t type) {
        SceneLight l;
        l.name = name;
        l.type = type;
        return l;
    };
    SceneLight fire = light("Fire", 2);
    fire.intensity = 7;
    struct Case {
        const char* what;
        std::vector<SceneLight> lights;
        bool burning;
        std::vector<std::string> names;  // after, with "Fire*" for the frame's light
    };
    const Case cases[] = {
        {"ahead of the first point light", {light("Sun", 0), light("Lamp", 2), light("Spot", 1)}, true,
         {"Sun", "Fire*", "Lamp", "Spot"}},
        {"appended without point lights", {light("Sun", 0), light("Spot", 1)}, true, {"Sun", "Spot", "Fire*"}},
        {"replaces the old fire", {light("Lamp", 2), light("Fire", 2)}, true, {"Lamp", "Fire*"}},
        {"a spot named Fire is not the fire", {light("Fire", 3)}, true, {"Fire", "Fire*"}},
        {"goes when the frame has none", {light("Lamp", 2), light("Fire", 2), light("Spot", 1)}, false,
         {"Lamp", "Spot"}},
        {"nothing to remove", {light("Lamp", 2)}, false, {"Lamp"}},
    };
    for (const Case& c : cases) {
        std::vector<SceneLight> lights = c.lights;
        take_fire_light(lights, c.burning ? std::optional<SceneLight>(fire) : std::nullopt, 3);
        std::vector<std::string> names;
        for (const SceneLight& l : lights) {
            const bool ours = l.intensity == 7;
            names.push_back(l.name + (ours ? "*" : ""));
            if (ours) { EXPECT_EQ(l.node, 3) << c.what; }
        }
        EXPECT_EQ(names, c.names) << c.what;
    }
}

TEST(VolumeSeries, FramesOfTheTimeAndTheShownFile) {
    const std::vector<std::wstring> files = {L"C:\\sim\\smoke_01.vdb", L"C:\\sim\\smoke_02.vdb", L"C:\\sim\\smoke_10.vdb"};
    EXPECT_EQ(sequence_index_of(files, L"C:/sim/smoke_02.vdb"), 1u) << "separators alike";
    EXPECT_EQ(sequence_index_of(files, L"C:\\sim\\SMOKE_10.vdb"), 0u) << "case kept";
    EXPECT_EQ(sequence_index_of(files, L"D:\\elsewhere\\smoke_10.vdb"), 2u) << "the name counts";
    struct Case {
        double seconds;
        int32_t fps;
        size_t count;
        int64_t frame;
    };
    const Case cases[] = {{0, 24, 10, 0},   {0.25, 24, 10, 6},  {0.229, 24, 10, 5}, {-1, 24, 10, 0},
                          {50, 24, 10, 9},  {0.5, 0, 10, 0},    {0.1, 24, 0, -1},    {std::nan(""), 24, 10, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(sequence_frame_at(c.seconds, c.fps, c.count), c.frame) << c.seconds << " s at " << c.fps;
}

}  // namespace
