// Files that have just opened in a real window under wine: which of them go
// into the recent list, their history pictures, and the size hint handed to
// model loading.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/image.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/recent_files.h"
#include "tarnwick/viewer/window.h"
#include "test_support.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/live/agent_start.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/opened_files.h"
#include "viewer_window/scene_tree/scene_tree.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/plain_test_host.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus {
namespace {

using testing::make_viewer_window;
using testing::pump_until;
namespace fs = std::filesystem;

// Opens `path` the ordinary way and waits for the open to end; the open's
// result.
bool open_and_wait(ViewerState& s, HWND w, const fs::path& path) {
    const std::wstring wide = path.wstring();
    if (!open_file(s, w, wide.c_str(), OpenOptions{})) return false;
    if (!pump_until([&] { return !s.pending_open; }, 30000)) return false;
    return s.opening.last_open_ok;
}

std::vector<std::wstring> recent_paths() {
    std::vector<std::wstring> out;
    for (const RecentEntry& e : read_recent()) out.push_back(e.path);
    return out;
}

TEST(OpenedFiles, ModelsAndEnvironmentPicturesGoIntoTheRecentListWithTheirPictures) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path png = dir / "flat.png", hdr = dir / "sky.HDR", model = dir / "tetra.obj",
                   quiet = dir / "quiet.obj", demo = dir / "demo.obj";
    fs::copy_file(tw_test::testdata("viewer/quadrants.png"), png);
    // A red picture: its history picture must come out red, not blue.
    std::string red = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X 4\n";
    for (int i = 0; i < 16; ++i) red += std::string("\x80\x00\x00\x81", 4);
    tw_test::Profile::put(hdr, red);
    for (const fs::path& p : {model, quiet, demo}) fs::copy_file(tw_test::testdata("meshes/asym_tetra.obj"), p);
    // A picture left by a file the list no longer names.
    const std::wstring stale = history_thumbnail_path(L"C:\\gone\\old.fbx");
    tw_test::Profile::put(stale, "old picture");

    HWND w = testing::ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);

    ASSERT_TRUE(open_and_wait(s, w, png));
    EXPECT_TRUE(recent_paths().empty()) << "a picture that is no environment is not recorded";
    EXPECT_TRUE(fs::exists(stale)) << "nothing was noted, so nothing was pruned";

    // An environment picture in capitals: recorded, its picture made at once
    // from the shown image.
    ASSERT_TRUE(open_and_wait(s, w, hdr));
    ASSERT_EQ(recent_paths(), std::vector<std::wstring>{hdr.wstring()});
    EXPECT_EQ(read_recent()[0].kind, RecentKind::Environment);
    ASSERT_TRUE(pump_until([&] { return has_history_thumbnail(hdr.wstring()); }, 20000));
    {
        const std::string thumbnail = tw_test::Profile::get(history_thumbnail_path(hdr.wstring()));
        const Result<Image> back = make_stb_decoder()->decode(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(thumbnail.data()), thumbnail.size()));
        ASSERT_TRUE(back.ok());
        const size_t centre = (size_t(back->height / 2) * back->width + back->width / 2) * 4;
        EXPECT_GT(back->pixels[centre], 0.5f);
        EXPECT_LT(back->pixels[centre + 2], 0.1f) << "red and blue exchanged";
    }
    EXPECT_FALSE(fs::exists(stale)) << "the recent list's stale pictures go";

    // A model: its picture is its first presented frame.
    ASSERT_TRUE(open_and_wait(s, w, model));
    EXPECT_EQ(recent_paths(), (std::vector<std::wstring>{model.wstring(), hdr.wstring()}));
    EXPECT_EQ(read_recent()[0].kind, RecentKind::Model);
    EXPECT_TRUE(pump_until([&] { return has_history_thumbnail(model.wstring()); }, 30000));

    // A file that has its picture already keeps it.
    const std::wstring kept = history_thumbnail_path(hdr.wstring());
    tw_test::Profile::put(kept, "kept picture");
    ASSERT_TRUE(open_and_wait(s, w, hdr));
    EXPECT_EQ(recent_paths().front(), hdr.wstring());
    pump_until([] { return false; }, 500);
    EXPECT_EQ(tw_test::Profile::get(kept), "kept picture");

    // Neither the demo scene nor a process without history records.
    ASSERT_TRUE(load_demo_scene(w, demo.wstring().c_str()));
    ASSERT_TRUE(pump_until([&] { return !s.pending_open; }, 30000));
    set_no_history(true);
    EXPECT_TRUE(open_and_wait(s, w, quiet));
    set_no_history(false);
    EXPECT_EQ(recent_paths(), (std::vector<std::wstring>{hdr.wstring(), model.wstring()}));
    DestroyWindow(w);
}

TEST(OpenedFiles, TheSizeHintIsThePanesOrTheMonitorsBeforeLayout) {
    HWND laid_out = make_viewer_window(0, 300, 200, false);
    HWND never = make_viewer_window(0, 0, 0, false);
    ASSERT_TRUE(laid_out && never);
    const LoadSizeHint pane = load_size_hint(laid_out);
    EXPECT_EQ(pane.side, 1024u);  // twice the longer side, in a power of two
    EXPECT_EQ(pane.width, 300u);
    EXPECT_EQ(pane.height, 200u);
    const LoadSizeHint monitor = load_size_hint(never);
    EXPECT_GE(monitor.width, 640u);
    EXPECT_GE(monitor.height, 480u);
    EXPECT_EQ(monitor.side, 2048u) << "the monitor's size, up to the 2048 limit";
    EXPECT_EQ(load_size_hint(nullptr).width, 0u);
    DestroyWindow(laid_out);
    DestroyWindow(never);
}

// With the scene dock shown beside a model, the loader is told the pane's
// size, not the window's.
TEST(OpenedFiles, WithTheDockShownTheSizeHintIsThePanes) {
    HWND w = make_viewer_window(0, 900, 600, false);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return window_ready(s); }));
    testing::show_two_boxes(s);
    sync_outliner(s, w);
    s.display_panel.scene_dock_wanted = true;
    uint32_t pane_w = 0, pane_h = 0;
    pane_size(w, pane_w, pane_h);
    ASSERT_LT(pane_w, 900u) << "the dock takes its side of the window";
    const LoadSizeHint hint = load_size_hint(w);
    EXPECT_EQ(hint.width, pane_w);
    EXPECT_EQ(hint.height, pane_h);
    DestroyWindow(w);
}

}  // namespace
namespace {

bool g_agent_runs = false;

struct AgentSeen {
    AgentSeen() { set_agent_start_seam({nullptr, [] { return g_agent_runs; }, nullptr, nullptr}); }
    ~AgentSeen() { set_agent_start_seam({}); }
};

struct HostInstalled {
    ui::Host* before = ui::current_host();
    explicit HostInstalled(ui::Host& host) { ui::install_host(&host); }
    ~HostInstalled() { ui::install_host(before); }
};

}  // namespace

TEST(OpenedFiles, AHostWithoutTheExportAgentSaysSavingIsUnavailable) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path model = dir / "tetra.obj";
    fs::copy_file(tw_test::testdata("meshes/asym_tetra.obj"), model);
    const std::u16string notice = utf8_to_utf16(kAgentMissingNotice);
    EXPECT_NE(notice.find(u"Open Tarnwick \u2192 Configure"), std::u16string::npos);
    AgentSeen seen;
    g_agent_runs = false;

    HWND w = testing::ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    // The window's own host writes its files: no notice, agent or not.
    ASSERT_TRUE(open_and_wait(s, w, model));
    EXPECT_TRUE(s.panel_notice.empty());
    EXPECT_NE(s.display_panel.notice_text, notice);

    testing::PlainTestHost host;
    HostInstalled installed(host);
    ASSERT_TRUE(open_and_wait(s, w, model));
    EXPECT_EQ(s.panel_notice, kAgentMissingNotice);
    EXPECT_EQ(s.pane_message, kAgentMissingNotice);
    EXPECT_EQ(s.display_panel.notice_text, notice) << "the panel shows it";

    // The agent has started: the next open takes the notice away.
    g_agent_runs = true;
    ASSERT_TRUE(open_and_wait(s, w, model));
    EXPECT_TRUE(s.panel_notice.empty());
    EXPECT_TRUE(s.pane_message.empty());
    EXPECT_TRUE(s.display_panel.notice_text.empty());

    // Another notice stays while the agent runs.
    s.panel_notice = "That model could not be read.";
    s.display_panel.show_notice(u"That model could not be read.");
    ASSERT_TRUE(open_and_wait(s, w, model));
    EXPECT_EQ(s.panel_notice, "That model could not be read.");
    EXPECT_EQ(s.display_panel.notice_text, u"That model could not be read.");
    DestroyWindow(w);
}

}  // namespace tarnwick::dopus
