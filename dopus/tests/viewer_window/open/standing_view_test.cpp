// A splat capture with a spawn file beside it opens standing at the spawn
// viewpoint, a 90-degree lens and the floor and grid off; the next model
// without one gets the lens and both switches back, in the orbit.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "samples.h"
#include "stores/profile.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/ids/places_ids.h"
#include "tarnwick/ui/widget.h"
#include "tarnwick/viewer/capture_places.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "test_support.h"
#include "viewer_window/capture/host_status.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;

fs::path duck() {
    const fs::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    if (dir.empty()) return {};
    const fs::path file = dir / "KhronosSampleModels" / "Duck" / "glTF_Binary" / "Duck.glb";
    return fs::exists(file) ? file : fs::path();
}

// A .splat file of a few splats: position, scale, colour and opacity bytes,
// quaternion bytes.
std::vector<uint8_t> splat_file() {
    std::vector<uint8_t> b;
    const float places[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto& p : places) {
        const float values[6] = {p[0], p[1], p[2], 0.2f, 0.2f, 0.2f};
        const auto* bytes = reinterpret_cast<const uint8_t*>(values);
        b.insert(b.end(), bytes, bytes + 24);
        b.insert(b.end(), {200, 100, 50, 255, 255, 128, 128, 128});
    }
    return b;
}

// The value of `key` in a `get *` text ("key = value" lines).
std::string value_of(const std::string& text, const std::string& key) {
    const std::string lead = key + " = ";
    const size_t at = text.find("\n" + lead);
    if (at == std::string::npos) return "<none>";
    const size_t from = at + 1 + lead.size();
    return text.substr(from, text.find('\n', from) - from);
}

OpenEnd open_and_wait(OwnedViewer& v, const fs::path& file) {
    OpenEnd end = open_in_window(v.w, file, 120000);
    pump_until([&] { return !v.s.pending_open; }, 20000);
    return end;
}

TEST(StandingView, ACaptureOpensAtItsSpawnAndTheNextModelGetsTheViewBack) {
    const fs::path model = duck();
    if (model.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    tw_test::Profile profile;
    tw_test::TempDir dir;
    tw_test::write_all(dir / "capture.splat", splat_file());
    const std::string spawn = R"({"spawn": {"position": [1, 2, 3], "target": [4, 2, 7]}})";
    tw_test::write_all(dir / "capture.splat.spawn.json", std::vector<uint8_t>(spawn.begin(), spawn.end()));

    OwnedViewer v(make_viewer_window(0, 640, 480));
    ASSERT_TRUE(pump_until([&] { return window_ready(v.s); }));
    ASSERT_TRUE(open_and_wait(v, model).shown) << "the Duck did not open";
    open_control_session(v.s.control, nullptr, {});
    // A floor with its grid, for the capture to take away.
    const Edited floor = apply_batch(v.s, v.w, "floor.on = 1\n");
    ASSERT_EQ(floor.status, 0u) << floor.text;
    const std::string orbit = scene_text(v.s, v.w);
    ASSERT_EQ(value_of(orbit, "floor.on"), "1");
    ASSERT_EQ(value_of(orbit, "floor.grid"), "1");
    const float lens = v.s.display_panel.lens.fov;

    ASSERT_TRUE(open_and_wait(v, dir / "capture.splat").shown) << "the capture did not open";
    // What the host's status line and the panel show: the free camera at the
    // spawn file's point turned half a turn about the vertical axis, the
    // 90-degree lens, no floor and no grid.
    const std::string standing = narrow(host_status_line(v.s, v.w));
    EXPECT_NE(standing.find("free cam"), std::string::npos) << standing;
    EXPECT_NE(standing.find("eye -1 2 -3"), std::string::npos) << standing;
    EXPECT_NEAR(v.s.display_panel.lens.fov, 1.5707964f, 1e-5f);
    const std::string setup = scene_text(v.s, v.w);
    EXPECT_EQ(value_of(setup, "floor.on"), "0");
    EXPECT_EQ(value_of(setup, "floor.grid"), "0");

    ASSERT_TRUE(open_and_wait(v, model).shown) << "the Duck did not open again";
    const std::string again = narrow(host_status_line(v.s, v.w));
    EXPECT_EQ(again.find("free cam"), std::string::npos) << again;
    EXPECT_NEAR(v.s.display_panel.lens.fov, lens, 1e-6f);
    const std::string back = scene_text(v.s, v.w);
    EXPECT_EQ(value_of(back, "floor.on"), "1");
    EXPECT_EQ(value_of(back, "floor.grid"), "1");
}

// A file opened again shows the lens it was left with on the panel and on
// the view alike: a capture, after another model or straight after itself,
// stands at its spawn with the 90-degree lens once more; a model whose lens
// the field of view slider set comes back with it after another model seen
// through another lens.
TEST(StandingView, AFileOpenedAgainShowsTheLensItWasLeftWithOnThePanelAndTheView) {
    const fs::path model = duck();
    if (model.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    enum Which { kDuck, kCapture, kTetra };
    struct Open {
        Which file;
        const char* lines;  // a batch run once it shows, or nullptr
    };
    const struct {
        const char* way;
        std::vector<Open> opens;  // the last is the one looked at
        float degrees;
        const char* shown;  // what the status line holds then
    } ways[] = {
        {"a capture back from another model",
         {{kDuck, nullptr}, {kCapture, nullptr}, {kDuck, nullptr}, {kCapture, nullptr}},
         90,
         "eye -1 2 -3"},
        {"a capture opened straight after itself",
         {{kDuck, nullptr}, {kCapture, nullptr}, {kCapture, nullptr}},
         90,
         "eye -1 2 -3"},
        {"a model whose field of view slider was set to 60 degrees",
         {{kDuck, "set viewpoint.\"Field of view\" = 60\n"}, {kTetra, "cam.fov = 0.5235988\n"}, {kDuck, nullptr}},
         60,
         "setup restored"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        tw_test::Profile profile;
        tw_test::TempDir dir;
        const fs::path capture = dir / "capture.splat";
        tw_test::write_all(capture, splat_file());
        const std::string spawn = R"({"spawn": {"position": [1, 2, 3], "target": [4, 2, 7]}})";
        tw_test::write_all(dir / "capture.splat.spawn.json", std::vector<uint8_t>(spawn.begin(), spawn.end()));
        const fs::path files[] = {model, capture, tw_test::testdata("meshes/asym_tetra.obj")};

        OwnedViewer v(make_viewer_window(0, 640, 480));
        ASSERT_TRUE(pump_until([&] { return window_ready(v.s); }));
        open_control_session(v.s.control, nullptr, {});
        for (const Open& o : way.opens) {
            // What the file left kept before it opens again.
            ASSERT_TRUE(pump_until([] { return pending_write_count() == 0; }, 10000));
            ASSERT_TRUE(open_and_wait(v, files[o.file]).shown) << files[o.file].string() << " did not open";
            if (o.lines) {
                const Edited lens = apply_batch(v.s, v.w, o.lines);
                ASSERT_EQ(lens.status, 0u) << lens.text;
            }
        }

        const std::string status = narrow(host_status_line(v.s, v.w));
        EXPECT_NE(status.find(way.shown), std::string::npos) << status;
        EXPECT_NE(status.find("setup restored"), std::string::npos) << "the file's setup was kept " << status;
        const float fov = way.degrees / 57.29578f;
        EXPECT_NEAR(v.s.camera_view.vertical_fov, fov, 1e-5f) << "the view's lens";
        const DisplayPanel& p = v.s.display_panel;
        EXPECT_NEAR(p.lens.fov, fov, 1e-5f) << "the panel's lens";
        if (p.fov_slider) {
            EXPECT_NEAR(p.fov_slider->value, way.degrees, 1e-3f) << "the field of view slider";
        }
    }
}

// A place made the start on the places card ("Start here") is kept with the
// capture's places and the card says "Opens at" it; the next open of the
// capture stands at that place, its lens on the view, instead of the spawn. "Start
// here" again on the same place clears it, and the capture opens at its
// spawn once more.
TEST(StandingView, ACaptureOpensAtThePlaceChosenToStartThere) {
    const fs::path model = duck();
    if (model.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path capture = dir / "capture.splat";
    tw_test::write_all(capture, splat_file());
    const std::string spawn = R"({"spawn": {"position": [1, 2, 3], "target": [4, 2, 7]}})";
    tw_test::write_all(dir / "capture.splat.spawn.json", std::vector<uint8_t>(spawn.begin(), spawn.end()));
    // Two places kept from an earlier visit, neither of them the start.
    CapturePlaces kept;
    CapturePlace hall, door;
    hall.name = L"hall";
    hall.fov = 1.2f;
    door.name = L"door";
    door.position[0] = 5, door.position[1] = 1, door.position[2] = -4;
    door.yaw = 0.5f, door.fov = 1.0f;
    kept.places = {hall, door};
    ASSERT_TRUE(save_capture_places(capture.wstring(), kept));

    OwnedViewer v(make_viewer_window(0, 640, 480));
    ASSERT_TRUE(pump_until([&] { return window_ready(v.s); }));
    DisplayPanel& p = v.s.display_panel;
    const auto status = [&] { return narrow(host_status_line(v.s, v.w)); };
    // Clicks on the places card, as laid out in the window.
    const auto click = [&](int32_t id) {
        if (p.open_card != places_ids::kCard) p.toggle_popup(places_ids::kCard);
        RECT client{};
        GetClientRect(v.w, &client);
        p.layout(client.right, client.bottom);
        const CardSheet* sheet = p.sheet(places_ids::kCard);
        const ui::Widget* w = sheet && sheet->shown ? ui::find_widget(sheet->root.root.get(), id) : nullptr;
        return w && click_middle(v.w, w->rect);
    };
    const auto stored_start = [&] { return load_capture_places(capture.wstring()).start; };
    const auto reopen = [&] {
        return open_and_wait(v, model).shown && open_and_wait(v, capture).shown;
    };

    ASSERT_TRUE(open_and_wait(v, capture).shown) << "the capture did not open";
    EXPECT_NE(status().find("eye -1 2 -3"), std::string::npos) << "no start place: the spawn " << status();
    ASSERT_TRUE(p.available(places_ids::kCard));
    EXPECT_EQ(p.lists.places_note->text, u"");
    ASSERT_TRUE(click(kPlaceTileBase + 1)) << "the door's tile";
    ASSERT_TRUE(click(places_ids::kStartHere));
    EXPECT_EQ(p.lists.places_note->text, u"Opens at door");
    ASSERT_TRUE(pump_until([&] { return stored_start() == 1; }, 10000)) << "the start place was not kept";

    ASSERT_TRUE(reopen());
    const std::string at_door = status();
    EXPECT_NE(at_door.find("free cam"), std::string::npos) << at_door;
    EXPECT_NE(at_door.find("eye 5 1 -4"), std::string::npos) << at_door;
    EXPECT_NEAR(v.s.camera_view.vertical_fov, 1.0f, 1e-5f) << "the view keeps the spawn's lens";
    EXPECT_EQ(p.lists.places_note->text, u"Opens at door");

    // The door is the picked place again: "Start here" now clears the start.
    ASSERT_TRUE(click(places_ids::kStartHere));
    EXPECT_EQ(p.lists.places_note->text, u"");
    ASSERT_TRUE(pump_until([&] { return stored_start() == -1; }, 10000));
    ASSERT_TRUE(reopen());
    EXPECT_NE(status().find("eye -1 2 -3"), std::string::npos) << status();
    EXPECT_NEAR(v.s.camera_view.vertical_fov, 1.5707964f, 1e-5f);
}

}  // namespace
