// The Probes card as a viewer window drives it under wine, with a fake
// renderer in the window's probe job: a map of the gallery starts a job and
// timer 12 lends its pixels to the card, the same map is not rendered again,
// a changed map is, and the refusals leave their notes.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "scoped_variables.h"
#include "tarnwick/viewer/probe_job.h"
#include "test_support.h"
#include "viewer_window/pane/probe_pictures.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus {
namespace {

namespace fs = std::filesystem;
using testing::make_viewer_window;
using testing::pump_until;

// APPDATA and the gallery folder pointed into a fresh folder, put back after.
class Gallery {
public:
    Gallery() {
        fs::create_directories(temp_ / "roaming");
        fs::create_directories(temp_ / "gallery");
        variables_.set(L"APPDATA", (temp_ / "roaming").c_str());
        variables_.set(L"TARNWICK_ENV_DIR", (temp_ / "gallery").c_str());
    }
    fs::path map(const std::string& name, bool in_gallery = true) const {
        const fs::path p = temp_ / (in_gallery ? "gallery" : "roaming") / name;
        tw_test::write_all(p, {'#', '?', 'R', 'A', 'D', 'I', 'A', 'N', 'C', 'E'});
        return p;
    }

private:
    tw_test::TempDir temp_;
    tw_test::ScopedVariables variables_;
};

}  // namespace

TEST(ProbePicturesInTheWindow, AJobLendsItsPixelsToTheCardOnceAMapAtATime) {
    Gallery gallery;
    const fs::path map = gallery.map("probe_map.hdr");
    ASSERT_NE(environment_id_of(map.wstring()), 0);
    EXPECT_EQ(environment_id_of((map.parent_path() / "other.hdr").wstring()), 0);

    HWND w = make_viewer_window(0, 640, 480);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    auto renders = std::make_shared<std::atomic<int>>(0);
    s.probes.job.renderer = [renders](const ProbeRenderCall& call) {
        ++*renders;
        return std::vector<uint8_t>(size_t(call.width) * call.height * 4, 0x80);
    };

    EXPECT_EQ(start_probe_pictures(s.probes, s.image_panel, w, true, s.file_path, {map.wstring(), 0}),
              ProbeStart::started);
    EXPECT_TRUE(s.image_panel.probes_busy);
    EXPECT_EQ(s.image_panel.probe_note->text, u"Lighting them with this map...");
    // A second start while the job runs does nothing.
    EXPECT_EQ(start_probe_pictures(s.probes, s.image_panel, w, true, s.file_path, {map.wstring(), 0}),
              ProbeStart::not_needed);
    // Timer 12 takes the pixels.
    ASSERT_TRUE(pump_until([&] { return s.probes.job.idle(); }, 30000));
    EXPECT_FALSE(s.image_panel.probes_busy);
    ASSERT_EQ(s.probes.pixels.size(), size_t(456) * 190 * 4);
    EXPECT_EQ(s.image_panel.probe_figure->picture.pixels, s.probes.pixels.data());
    EXPECT_EQ(s.image_panel.probe_figure->picture.width, 456);
    EXPECT_TRUE(s.image_panel.probe_note->text.empty());
    EXPECT_EQ(s.probes.shown.path, map.wstring());
    EXPECT_EQ(*renders, 1);

    // The same map with the probes on show: nothing to do.
    EXPECT_EQ(start_probe_pictures(s.probes, s.image_panel, w, true, s.file_path, {map.wstring(), 0}),
              ProbeStart::not_needed);
    // Other raster effects: a new job, rendered (the cache is keyed by them).
    EXPECT_EQ(start_probe_pictures(s.probes, s.image_panel, w, true, s.file_path, {map.wstring(), 3}),
              ProbeStart::started);
    ASSERT_TRUE(pump_until([&] { return s.probes.job.idle(); }, 30000));
    EXPECT_EQ(*renders, 2);
    // Back to the first: its picture comes from the cache.
    EXPECT_EQ(start_probe_pictures(s.probes, s.image_panel, w, true, s.file_path, {map.wstring(), 0}),
              ProbeStart::started);
    ASSERT_TRUE(pump_until([&] { return s.probes.job.idle(); }, 30000));
    EXPECT_EQ(*renders, 2);
    EXPECT_EQ(s.probes.pixels.size(), size_t(456) * 190 * 4);

    // A render that gives nothing.
    s.probes.job.renderer = [](const ProbeRenderCall&) { return std::vector<uint8_t>(); };
    const fs::path other = gallery.map("second_map.hdr");
    EXPECT_EQ(start_probe_pictures(s.probes, s.image_panel, w, true, s.file_path, {other.wstring(), 0}),
              ProbeStart::started);
    ASSERT_TRUE(pump_until([&] { return s.probes.job.idle(); }, 30000));
    EXPECT_TRUE(s.probes.pixels.empty());
    EXPECT_EQ(s.image_panel.probe_note->text, u"This map could not be rendered");
    EXPECT_TRUE(s.probes.shown.path.empty());

    // Refusals.
    EXPECT_EQ(start_probe_pictures(s.probes, s.image_panel, w, false, s.file_path, {map.wstring(), 0}),
              ProbeStart::not_offered);
    EXPECT_EQ(s.image_panel.probe_note->text, u"Probes are not offered in the preview pane");
    const fs::path outside = gallery.map("outside.hdr", false);
    EXPECT_EQ(start_probe_pictures(s.probes, s.image_panel, w, true, s.file_path, {outside.wstring(), 0}),
              ProbeStart::not_needed);
    EXPECT_EQ(s.image_panel.probe_note->text, u"Add this map to your gallery to light them");
    EXPECT_EQ(s.image_panel.probe_figure->picture.pixels, nullptr);
    DestroyWindow(w);
}

// The shown file's facts are read once for its path: a gallery that
// changes under them is seen when they are read again by force (as the
// import of the shown map does) or for another path.
TEST(ProbePicturesInTheWindow, TheShownFilesFactsAreReadOncePerPath) {
    Gallery gallery;
    const fs::path map = gallery.map("studio_small_2k.hdr");
    HWND w = make_viewer_window(0, 640, 480);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.file_path = map.wstring();
    refresh_file_facts(s.probes.facts, s.file_path, false);
    EXPECT_EQ(s.probes.facts.path, map.wstring());
    EXPECT_EQ(s.probes.facts.environment_id, environment_id_of(map.wstring()));
    EXPECT_NE(s.probes.facts.environment_id, 0);
    EXPECT_EQ(s.probes.facts.name, "studio_small");

    fs::remove(map);
    refresh_file_facts(s.probes.facts, s.file_path, false);
    EXPECT_NE(s.probes.facts.environment_id, 0) << "read again for the same path";
    refresh_file_facts(s.probes.facts, s.file_path, true);
    EXPECT_EQ(s.probes.facts.environment_id, 0);
    EXPECT_TRUE(s.probes.facts.name.empty());

    // Another path is read at once; the probes of the shown file use them.
    const fs::path other = gallery.map("other_map.hdr");
    s.file_path = other.wstring();
    s.probes.job.renderer = [](const ProbeRenderCall& call) {
        return std::vector<uint8_t>(size_t(call.width) * call.height * 4, 0x40);
    };
    EXPECT_EQ(start_probe_pictures(s.probes, s.image_panel, w, true, s.file_path, {s.file_path, 0}),
              ProbeStart::started);
    EXPECT_EQ(s.probes.facts.path, other.wstring());
    EXPECT_NE(s.probes.facts.environment_id, 0);
    ASSERT_TRUE(pump_until([&] { return s.probes.job.idle(); }, 30000));
    DestroyWindow(w);
}

}  // namespace tarnwick::dopus
