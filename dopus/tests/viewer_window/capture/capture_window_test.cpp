// Captures of a real model through the real render helper, in a live viewer
// window: a frame rendered in tiles matches the frame rendered whole, with no
// seam; a control still job (a "still" line of an edit batch) holds the
// capture slot while it renders, reports its tiles, and its job ends naming
// the PNG it wrote into the export folder;
// the failure texts of jobs that cannot write; the pane still on the
// clipboard and beside the shown file.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "samples.h"
#include "stores/profile.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/codecs/gif_frames.h"
#include "tarnwick/image/image.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/image/image_view.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/capture_ids.h"
#include "tarnwick/panels/ids/setups_ids.h"
#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/viewer/capture_files.h"
#include "tarnwick/viewer/capture_render.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/viewer/user_store.h"
#include "tarnwick/viewer_records/capture/capture_plan.h"
#include "tarnwick/viewer_records/capture/mp4_writer.h"
#include "tarnwick/viewer_records/capture/pixel_look.h"
#include "tarnwick/viewer_records/templates/sprite_sheet.h"
#include "test_support.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/driven_values.h"
#include "viewer_window/capture/capture_window.h"
#include "viewer_window/capture/export_requests.h"
#include "viewer_window/capture/recordings.h"
#include "viewer_window/capture/sprite_sheets.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/paint/sprite_preview_paint.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/peer_process.h"
#include "viewer_window/support/plain_test_host.h"
#include "viewer_window/support/viewer_test_window.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_verbs.h"

#ifdef TW_RENDER_EXE
namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::open_when_ready;
using tarnwick::dopus::testing::pump_until;
using tarnwick::dopus::testing::PeerRun;
using tarnwick::dopus::testing::run_peer;
namespace fs = std::filesystem;

constexpr int32_t kRenderMs = 240000;  // a cold software device under wine, large frames

fs::path spider() {
    const fs::path dir = tw_test::sample_folder("samples-assimp-stl", "fetch-model-samples.sh");
    if (dir.empty() || !fs::exists(dir / "Spider_binary.stl")) return {};
    return dir / "Spider_binary.stl";
}

fs::path cesium_man() {
    const fs::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    const fs::path man = dir / "CesiumMan" / "glTF_Binary" / "CesiumMan.glb";
    if (dir.empty() || !fs::exists(man)) return {};
    return man;
}

// A window showing the file, ready, with a control session of its own and
// Documents\Tarnwick under a private profile as its export folder. Its
// settings are a fresh profile's, whatever an earlier test stored.
struct CaptureWindow {
    tw_test::Profile settings_profile;
    tw_test::TempDir profile;
    std::wstring old_profile;
    HWND w = nullptr;
    ViewerState* s = nullptr;
    fs::path exports;

    explicit CaptureWindow(bool with_export_folder = true) {
        SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"240000");
        wchar_t buffer[512];
        const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", buffer, 512);
        if (n > 0 && n < 512) old_profile.assign(buffer, n);
        exports = profile.path() / "Documents" / "Tarnwick";
        // Without one, a file takes the name of Documents, so that the
        // folder cannot be made either.
        if (with_export_folder) fs::create_directories(exports);
        else std::ofstream(profile.path() / "Documents") << "not a folder";
        SetEnvironmentVariableW(L"USERPROFILE", profile.path().wstring().c_str());
    }
    ~CaptureWindow() {
        if (w) DestroyWindow(w);
        tw_test::wait_for_folder_writes();
        SetEnvironmentVariableW(L"USERPROFILE", old_profile.empty() ? nullptr : old_profile.c_str());
    }
    bool open(const fs::path& file, int32_t width = 320, int32_t height = 240) {
        w = make_viewer_window(0, width, height);
        if (!w) return false;
        s = viewer_state_of(w);
        if (!open_when_ready(w, file, kRenderMs).shown) return false;
        s->control = make_control_session();
        s->captures.pane_samples = 2;  // a software device under wine
        return s->control != nullptr;
    }
    ControlJob* job(uint64_t id) { return find_control_job(*s->control, id); }
    bool wait_job(uint64_t id) {
        return pump_until([&] { return job(id) && job(id)->state != 0; }, kRenderMs);
    }
};

// One line applied as a control client's batch; a file line answers with
// its job.
platform::ControlAnswer apply_line(ViewerState& s, HWND w, const std::string& line) {
    platform::ControlRequest r;
    r.kind = platform::ControlRequestKind::Apply;
    r.text = line;
    return control_edit(s, w, r);
}

std::vector<uint8_t> file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Pixels whose colour is far from the frame's corner (the background).
int64_t model_pixels(const std::vector<uint8_t>& px) {
    int64_t n = 0;
    for (size_t i = 0; i + 3 < px.size(); i += 4)
        if (std::abs(int(px[i]) - px[0]) + std::abs(int(px[i + 1]) - px[1]) + std::abs(int(px[i + 2]) - px[2]) > 24)
            ++n;
    return n;
}

// Whether a pixel shows the model: far from the frame's corner colour.
bool on_model(const std::vector<uint8_t>& px, size_t i) {
    return std::abs(int(px[i]) - px[0]) + std::abs(int(px[i + 1]) - px[1]) + std::abs(int(px[i + 2]) - px[2]) > 24;
}

// A frame rendered in 8 tiles against the same frame rendered whole (a size
// the device takes at once): the same picture, and no seam where the tiles
// meet. Then a 4096 x 2160 frame, larger than the device renders at once,
// in tiles: the same silhouette as the whole frame at half its size.
TEST(CaptureTiles, ATiledFrameMatchesTheWholeRenderWithoutSeams) {
    const fs::path model = spider();
    if (model.empty()) GTEST_SKIP() << "assimp's STL samples are not at hand";
    CaptureWindow cw;
    ASSERT_TRUE(cw.open(model));
    ViewerState& s = *cw.s;
    const CaptureFit fit{2048, 1080, 1, false};
    const Camera camera = orbit_camera_for(s, fit.width, fit.height);
    const auto request_for = [&](const CaptureFit& f, uint32_t side) {
        CaptureRequest r = build_capture_request(s, camera, f, 1);
        r.plan = plan_capture_tiles(f.width, f.height, side);
        r.settings = pane_render_settings(s, r.plan.tile_width, r.plan.tile_height);
        // No presentation floor: the helper leaves the floor's planar
        // reflection out of tile renders, and the corner is to be background.
        r.settings.flags &= ~0xE0u;
        return r;
    };
    const CaptureRequest whole = request_for(fit, 4096);
    ASSERT_EQ(whole.plan.tiles.size(), 1u);
    const CaptureRequest tiled = request_for(fit, 1024);
    ASSERT_EQ(tiled.plan.tiles.size(), 8u);

    std::atomic<bool> cancel{false};
    CaptureCancel stop{&cancel, nullptr};
    std::atomic<uint32_t> progress{0};
    platform::RenderService& service = render_service();
    const std::vector<uint8_t> a = render_capture(service, s.scene, camera, whole, stop, nullptr);
    ASSERT_EQ(a.size(), size_t(fit.width) * fit.height * 4) << platform::RenderService::last_refusal_reason();
    const std::vector<uint8_t> b = render_capture(service, s.scene, camera, tiled, stop, &progress);
    ASSERT_EQ(b.size(), a.size()) << platform::RenderService::last_refusal_reason();
    EXPECT_EQ(progress.load(), 8u);
    EXPECT_GT(model_pixels(a), int64_t(fit.width) * fit.height / 50) << "the whole render shows no model";

    // Over the frame, and in the bands two pixels either side of each seam.
    std::vector<uint32_t> seams_x, seams_y;
    for (const CaptureTile& t : tiled.plan.tiles) {
        if (t.keep_x > 0) seams_x.push_back(t.keep_x);
        if (t.keep_y > 0) seams_y.push_back(t.keep_y);
    }
    double sum = 0, seam_sum = 0;
    int64_t seam_count = 0, far_off = 0;
    for (uint32_t y = 0; y < fit.height; ++y) {
        for (uint32_t x = 0; x < fit.width; ++x) {
            const size_t i = (size_t(y) * fit.width + x) * 4;
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a[i + c]) - int(b[i + c])));
            sum += d;
            if (d > 48) ++far_off;
            const bool at_seam =
                std::any_of(seams_x.begin(), seams_x.end(), [&](uint32_t sx) { return x + 2 >= sx && x < sx + 2; }) ||
                std::any_of(seams_y.begin(), seams_y.end(), [&](uint32_t sy) { return y + 2 >= sy && y < sy + 2; });
            if (at_seam) {
                seam_sum += d;
                ++seam_count;
            }
        }
    }
    const double pixels = double(fit.width) * fit.height;
    const double mean = sum / pixels;
    const double seam_mean = seam_count ? seam_sum / double(seam_count) : 0;
    EXPECT_LT(mean, 1.0) << "the tiled frame differs from the whole one";
    EXPECT_LT(double(far_off), pixels * 0.001) << "pixels far from the whole render";
    EXPECT_LT(seam_mean, mean + 1.5) << "the seams stand out: " << seam_mean << " against " << mean;

}

// 4096 x 2160, larger than the device renders at once, in 6 tiles of at
// most 2048: the silhouette of the frame rendered whole at half the size.
TEST(CaptureTiles, AFrameTooLargeForOneRenderIsStitchedFromTiles) {
    const fs::path model = spider();
    if (model.empty()) GTEST_SKIP() << "assimp's STL samples are not at hand";
    CaptureWindow cw;
    ASSERT_TRUE(cw.open(model));
    ViewerState& s = *cw.s;
    const CaptureFit fit{2048, 1080, 1, false};
    const Camera camera = orbit_camera_for(s, fit.width, fit.height);
    const auto request_for = [&](const CaptureFit& f, uint32_t side) {
        CaptureRequest r = build_capture_request(s, camera, f, 1);
        r.plan = plan_capture_tiles(f.width, f.height, side);
        r.settings = pane_render_settings(s, r.plan.tile_width, r.plan.tile_height);
        // No presentation floor: the helper leaves the floor's planar
        // reflection out of tile renders, and the corner is to be background.
        r.settings.flags &= ~0xE0u;
        return r;
    };
    std::atomic<bool> cancel{false};
    CaptureCancel stop{&cancel, nullptr};
    std::atomic<uint32_t> progress{0};
    platform::RenderService& service = render_service();
    const std::vector<uint8_t> a = render_capture(service, s.scene, camera, request_for(fit, 4096), stop, nullptr);
    ASSERT_EQ(a.size(), size_t(fit.width) * fit.height * 4) << platform::RenderService::last_refusal_reason();
    // 4096 x 2160 in 6 tiles of at most 2048: every 2 x 2 block's centre
    // pixel class against the whole frame at half the size.
    const CaptureFit big{4096, 2160, 1, false};
    const CaptureRequest large = request_for(big, 2048);
    ASSERT_EQ(large.plan.tiles.size(), 6u);
    const std::vector<uint8_t> c = render_capture(service, s.scene, camera, large, stop, &progress);
    ASSERT_EQ(c.size(), size_t(big.width) * big.height * 4) << platform::RenderService::last_refusal_reason();
    int64_t differ = 0, shown = 0;
    for (uint32_t y = 0; y < fit.height; ++y)
        for (uint32_t x = 0; x < fit.width; ++x) {
            const bool small = on_model(a, (size_t(y) * fit.width + x) * 4);
            const bool large_on = on_model(c, (size_t(2 * y) * big.width + 2 * x) * 4);
            shown += small ? 1 : 0;
            differ += small != large_on ? 1 : 0;
        }
    ASSERT_GT(shown, 0);
    EXPECT_LT(double(differ), double(shown) * 0.05) << "the large frame's silhouette is not the small one's";
}

// Sets a capture's cancel flag the moment the capture logs its first tile,
// as a user abandoning it while that tile was drawn; on the capture's own
// thread, before it could send the second.
struct CancelAtFirstTile : LogSink {
    static inline std::atomic<std::atomic<bool>*> flag{nullptr};
    void write(const LogRecord& record) override {
        std::atomic<bool>* f = flag.load();
        if (f && record.text.find("capture: tile 1/") != std::string::npos) f->store(true);
    }
};

// A capture of eight tiles abandoned while its first was drawn sends the
// helper no further tile: a tile sent would hold the helper for its first
// sample, which no cancel stops. The capture gives nothing, its progress
// stays at one tile, and the last render this thread asked of the helper is
// that first tile, drawn whole, not a second one cancelled in flight.
TEST(CaptureTiles, AnAbandonedCaptureSendsNoFurtherTile) {
    const fs::path model = spider();
    if (model.empty()) GTEST_SKIP() << "assimp's STL samples are not at hand";
    CaptureWindow cw;
    ASSERT_TRUE(cw.open(model));
    ViewerState& s = *cw.s;
    const CaptureFit fit{2048, 1080, 1, false};
    const Camera camera = orbit_camera_for(s, fit.width, fit.height);
    CaptureRequest tiled = build_capture_request(s, camera, fit, 1);
    tiled.plan = plan_capture_tiles(fit.width, fit.height, 1024);
    tiled.settings = pane_render_settings(s, tiled.plan.tile_width, tiled.plan.tile_height);
    ASSERT_EQ(tiled.plan.tiles.size(), 8u);
    static const bool installed = [] {
        add_log_sink(std::make_unique<CancelAtFirstTile>());
        return true;
    }();
    ASSERT_TRUE(installed);
    const int32_t threshold = log_threshold();
    set_log_threshold(std::min<int32_t>(threshold, log_info));
    std::atomic<bool> cancel{false};
    CaptureCancel stop{&cancel, nullptr};
    std::atomic<uint32_t> progress{0};
    CancelAtFirstTile::flag = &cancel;
    const std::vector<uint8_t> pixels = render_capture(render_service(), s.scene, camera, tiled, stop, &progress);
    CancelAtFirstTile::flag = nullptr;
    set_log_threshold(threshold);
    EXPECT_TRUE(cancel.load()) << "the first tile was not logged";
    EXPECT_TRUE(pixels.empty());
    EXPECT_EQ(progress.load(), 1u);
    EXPECT_TRUE(platform::RenderService::last_render_served()) << "a tile after the first was sent";
    EXPECT_EQ(platform::RenderService::until_cancel_ms(), 0u) << "a tile after the first was cancelled in flight";
}

TEST(ExportStill, HoldsTheSlotCountsItsTilesAndEndsNamingTheWrittenFile) {
    const fs::path model = spider();
    if (model.empty()) GTEST_SKIP() << "assimp's STL samples are not at hand";
    CaptureWindow cw;
    ASSERT_TRUE(cw.open(model));
    ViewerState& s = *cw.s;
    const std::string line = "still front 1280x720 samples 1";
    const platform::ControlAnswer answer = apply_line(s, cw.w, line);
    const std::string first(answer.body.begin(), answer.body.end());
    const uint64_t id = answer.job_id;
    ASSERT_NE(id, 0u);
    EXPECT_EQ(first, "job " + std::to_string(id) + " still front\n");

    // While it renders: the slot is held, the status says so, the job's
    // line counts tiles.
    ASSERT_NE(capture_slot_busy_reason(s), nullptr);
    EXPECT_STREQ(capture_slot_busy_reason(s), "a capture or a recording holds the capture slot");
    const std::string status = control_status(s, cw.w);
    EXPECT_NE(status.find("busy a capture or a recording holds the capture slot\n"), std::string::npos) << status;
    const std::string tiles = std::to_string(s.captures.tile_count);
    EXPECT_NE(status.find("export still job " + std::to_string(id) + " tile 0 of " + tiles + "\n"), std::string::npos)
        << status;
    EXPECT_FALSE(capture_slot_free(s));
    EXPECT_EQ(s.captures.busy_text, kBusyCapture);
    ASSERT_TRUE(cw.wait_job(id));
    const ControlJob& job = *cw.job(id);
    ASSERT_EQ(job.state, 1) << job.message;
    const fs::path written = cw.exports / "front.png";
    EXPECT_EQ(job.message, "wrote " + narrow(written.wstring()));
    const platform::ControlAnswer waited = control_job_outcome(job, s.scene_revision);
    const std::string wait_text(waited.body.begin(), waited.body.end());
    EXPECT_NE(wait_text.find("front.png"), std::string::npos) << wait_text;
    const std::vector<uint8_t> png = file_bytes(written);
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(be32(png, 16), 1280u);
    EXPECT_EQ(be32(png, 20), 720u);
    EXPECT_EQ(capture_slot_busy_reason(s), nullptr);
    EXPECT_EQ(s.captures.busy_text, nullptr);
    EXPECT_EQ(export_job_progress(s), "");

    // A second still of the same stem takes the next free name.
    const uint64_t again = apply_line(s, cw.w, line).job_id;
    ASSERT_TRUE(cw.wait_job(again));
    EXPECT_EQ(cw.job(again)->message, "wrote " + narrow((cw.exports / "front_1.png").wstring()));
    EXPECT_EQ(file_bytes(written), png) << "the first still was touched";
}

// A script's capture lines wait for the slot: the second still runs once
// the first has landed, and the run ends with both files written.
// "capture.scale = 2" undone: the key reads its earlier value and a still
// of the pane has its earlier size; redone, both take the scale again.
TEST(ExportStill, AnUndoneCaptureScaleGivesTheStillItsSizeBack) {
    const fs::path model = spider();
    if (model.empty()) GTEST_SKIP() << "assimp's STL samples are not at hand";
    CaptureWindow cw;
    ASSERT_TRUE(cw.open(model, 160, 120));
    ViewerState& s = *cw.s;
    const auto scale = [&] {
        platform::ControlRequest r;
        r.kind = platform::ControlRequestKind::Get;
        r.text = "get capture.scale";
        const platform::ControlAnswer a = control_get(s, cw.w, r);
        const std::string text(a.body.begin(), a.body.end());
        const size_t at = text.find("capture.scale");
        const size_t end = text.find('\n', at);
        return at == std::string::npos ? text : text.substr(text.find_last_of(" =", end) + 1, end - text.find_last_of(" =", end) - 1);
    };
    // A still of the pane's size at the capture scale: its width and height.
    const auto still = [&](const std::string& stem) {
        const uint64_t id = apply_line(s, cw.w, "still " + stem + " samples 1").job_id;
        if (id == 0 || !cw.wait_job(id) || cw.job(id)->state != 1) return std::string("no still");
        const std::vector<uint8_t> png = file_bytes(cw.exports / (stem + ".png"));
        if (png.size() < 24) return std::string("no png");
        return std::to_string(be32(png, 16)) + "x" + std::to_string(be32(png, 20));
    };
    const auto line = [&](const std::string& text) {
        const platform::ControlAnswer a = apply_line(s, cw.w, text);
        EXPECT_EQ(a.status, uint32_t(platform::ControlStatus::Ok)) << text << ": " << std::string(a.body.begin(), a.body.end());
    };
    const std::string one = scale(), first = still("first");
    ASSERT_EQ(one, "1");
    line("capture.scale = 2");
    ASSERT_EQ(scale(), "2");
    const std::string doubled = still("doubled");
    ASSERT_NE(doubled, first);
    line("undo");
    EXPECT_EQ(scale(), "1");
    EXPECT_EQ(still("undone"), first);
    line("redo");
    EXPECT_EQ(scale(), "2");
    EXPECT_EQ(still("redone"), doubled);
}

TEST(ExportStill, AScriptsStillsTakeTheSlotInTurn) {
    const fs::path model = spider();
    if (model.empty()) GTEST_SKIP() << "assimp's STL samples are not at hand";
    CaptureWindow cw;
    ASSERT_TRUE(cw.open(model));
    ViewerState& s = *cw.s;
    platform::ControlRequest r;
    r.kind = platform::ControlRequestKind::Apply;
    r.text = "twd 1.0\nstill one 320x240 samples 1\nstill two 320x240 samples 1\n";
    auto call = std::make_shared<platform::ControlCall>(r);
    perform_control_call(s, cw.w, call);
    ASSERT_TRUE(pump_until([&] { return call->state() != platform::ControlCall::Pending; }, kRenderMs));
    ASSERT_EQ(call->state(), platform::ControlCall::Answered);
    const platform::ControlAnswer a = call->take_answer();
    EXPECT_EQ(a.status, 0u) << std::string(a.body.begin(), a.body.end());
    EXPECT_TRUE(fs::exists(cw.exports / "one.png"));
    EXPECT_TRUE(pump_until([&] { return fs::exists(cw.exports / "two.png"); }, kRenderMs));
    EXPECT_TRUE(pump_until([&] { return capture_slot_free(s); }, kRenderMs));
}

// A screenshot job writes the pane as the user sees it (the model's frame
// with the panel over it) at the pane's size; one with a card writes that
// card alone, and a card the strip does not offer ends the job with its
// text.
TEST(ExportScreenshot, ThePaneAsShownOrOneCard) {
    const fs::path model = spider();
    if (model.empty()) GTEST_SKIP() << "assimp's STL samples are not at hand";
    CaptureWindow cw;
    ASSERT_TRUE(cw.open(model, 600, 640));
    ViewerState& s = *cw.s;
    const uint64_t whole = apply_line(s, cw.w, "screenshot pane png").job_id;
    ASSERT_NE(whole, 0u);
    ASSERT_TRUE(cw.wait_job(whole));
    ASSERT_EQ(cw.job(whole)->state, 1) << cw.job(whole)->message;
    const std::vector<uint8_t> png = file_bytes(cw.exports / "pane.png");
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(be32(png, 16), 600u);
    EXPECT_EQ(be32(png, 20), 640u);

    const uint64_t card = apply_line(s, cw.w, "screenshot tone card tone png").job_id;
    ASSERT_TRUE(cw.wait_job(card));
    ASSERT_EQ(cw.job(card)->state, 1) << cw.job(card)->message;
    const std::vector<uint8_t> tone = file_bytes(cw.exports / "tone.png");
    ASSERT_GT(tone.size(), 33u);
    EXPECT_LT(be32(tone, 16), 600u);
    EXPECT_LT(be32(tone, 20), 640u);
    EXPECT_EQ(s.display_panel.open_card, 0) << "the card stayed open after its screenshot";

    const uint64_t refused = apply_line(s, cw.w, "screenshot v card variants png").job_id;
    ASSERT_TRUE(cw.wait_job(refused));
    EXPECT_EQ(cw.job(refused)->state, 2);
    EXPECT_EQ(cw.job(refused)->message, "the variants card is not on this section's strip");
    EXPECT_FALSE(fs::exists(cw.exports / "v.png"));
}

// A capture's busy card waits its 250 ms from the capture's own start, as a
// load's card does, however long ago the file was opened: a capture that
// ends sooner shows none.
TEST(PaneStill, TheBusyCardWaitsFromTheCapturesStart) {
    const fs::path model = spider();
    if (model.empty()) GTEST_SKIP() << "assimp's STL samples are not at hand";
    CaptureWindow cw;
    ASSERT_TRUE(cw.open(model, 160, 120));
    ViewerState& s = *cw.s;
    Sleep(300);  // the open's load began more than 250 ms ago
    RECT client{};
    GetClientRect(cw.w, &client);
    const auto card_at = [&](uint64_t now) {
        return pane_content(s, cw.w, client.right, client.bottom, now, true).status_card;
    };
    const uint64_t pressed = GetTickCount64();
    ASSERT_TRUE(apply_panel_action(s, cw.w, capture_ids::kSavePng));
    ASSERT_NE(s.capture_job.state, nullptr);
    EXPECT_EQ(s.captures.busy_text, kBusyCapture);
    EXPECT_FALSE(card_at(pressed)) << "the card stood at once";
    EXPECT_TRUE(card_at(GetTickCount64() + LoadProgress::kDelayMs)) << "nor after 250 ms";
    ASSERT_TRUE(pump_until([&] { return !s.capture_job.state; }, kRenderMs));
}

TEST(ExportJobs, FailureTextsLeaveNothingBehind) {
    const fs::path model = spider();
    if (model.empty()) GTEST_SKIP() << "assimp's STL samples are not at hand";
    {
        CaptureWindow cw(false);  // no Documents\Tarnwick can be made
        ASSERT_TRUE(cw.open(model));
        const uint64_t id = apply_line(*cw.s, cw.w, "record spin turntable").job_id;
        ASSERT_TRUE(cw.wait_job(id));
        EXPECT_EQ(cw.job(id)->state, 2);
        EXPECT_EQ(cw.job(id)->message, "there is no export folder");
    }
    CaptureWindow cw;
    ASSERT_TRUE(cw.open(model, 160, 120));
    ViewerState& s = *cw.s;
    // A recording's folder step lands while a pane capture holds the slot
    // (a line would be refused at its check, so the job is started whole).
    ASSERT_TRUE(capture_panel_still(s.capture_job, s.captures, s.cannot_open_card, s.load_progress, s.display_panel,
                                    panel_still(s, cw.w, 0)));
    ASSERT_NE(s.capture_job.state, nullptr);
    ExportPlan plan;
    plan.kind = "record";
    plan.stem = L"spin";
    plan.record_format = 2;
    const uint64_t id = start_export(s, cw.w, plan).job_id;
    EXPECT_EQ(export_job_progress(s), "export record job " + std::to_string(id) + " reading the export folder");
    ASSERT_TRUE(cw.wait_job(id));
    EXPECT_EQ(cw.job(id)->state, 2);
    EXPECT_EQ(cw.job(id)->message, "a capture or a recording took the capture slot first");
    EXPECT_FALSE(fs::exists(cw.exports / "spin.gif")) << "the reserved name stayed behind";
    ASSERT_TRUE(pump_until([&] { return !s.capture_job.state; }, kRenderMs));
    // The scene changing under a rendering still ends it.
    const uint64_t gone = apply_line(s, cw.w, "still gone 640x360 samples 1").job_id;
    ASSERT_NE(s.capture_job.state, nullptr);
    abandon_captures(s, cw.w);
    ASSERT_NE(cw.job(gone), nullptr);
    EXPECT_EQ(cw.job(gone)->state, 2);
    EXPECT_EQ(cw.job(gone)->message, "the scene changed first");
    EXPECT_EQ(s.capture_job.state, nullptr);
    EXPECT_EQ(s.captures.busy_text, nullptr);
    // The cancelled capture's late message finds no state and does nothing.
    const std::u16string note = s.captures.note;
    pump_until([] { return false; }, 500);
    EXPECT_EQ(s.captures.note, note);
    EXPECT_FALSE(fs::exists(cw.exports / "gone.png"));
}

TEST(PaneStill, CopiedToTheClipboardAndSavedBesideTheShownFile) {
    const fs::path model = spider();
    if (model.empty()) GTEST_SKIP() << "assimp's STL samples are not at hand";
    CaptureWindow cw;
    tw_test::TempDir beside;
    const fs::path copy = beside.path() / "spider.stl";
    fs::copy_file(model, copy);
    ASSERT_TRUE(cw.open(copy, 96, 64));
    ViewerState& s = *cw.s;
    s.settings.capture_scale = 2;
    const fs::path png_file = beside.path() / "pasted.png", dib_file = beside.path() / "pasted.dib";
    // The clipboard is the desktop's: a test beside this one may write it
    // between the copy and the paste, and such a paste is tried again.
    for (int attempt = 1;; ++attempt) {
        ASSERT_TRUE(capture_panel_still(s.capture_job, s.captures, s.cannot_open_card, s.load_progress, s.display_panel,
                                        panel_still(s, cw.w, 0)));
        ASSERT_TRUE(pump_until([&] { return !s.capture_job.state; }, kRenderMs));
        EXPECT_EQ(s.captures.note, u"Copied at 192 \u00d7 128");
        const DWORD copied = GetClipboardSequenceNumber();
        ASSERT_TRUE(OpenClipboard(cw.w));
        const UINT png_format = RegisterClipboardFormatW(L"PNG");
        EXPECT_TRUE(IsClipboardFormatAvailable(png_format));
        EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIBV5));
        CloseClipboard();
        // Another process pastes both forms: the same 192 x 128 picture.
        const PeerRun peer = run_peer(L"clipboard_reader_peer.exe", cw.w, {png_file.wstring(), dib_file.wstring()});
        ASSERT_EQ(peer.exit_code, 0u) << (peer.lines.empty() ? std::string() : peer.lines[0]);
        if (GetClipboardSequenceNumber() == copied || attempt == 3) break;
    }
    {
        const std::vector<uint8_t> dib = file_bytes(dib_file);
        ASSERT_GE(dib.size(), 124u);
        EXPECT_EQ(le32(dib, 0), 124u);                   // a BITMAPV5HEADER
        EXPECT_EQ(le32(dib, 4), 192u);
        EXPECT_EQ(int32_t(le32(dib, 8)), -128);          // rows top down
        EXPECT_EQ(le32(dib, 14) & 0xFFFF, 32u);          // bits a pixel
        ASSERT_EQ(dib.size(), 124u + 192u * 128u * 4u);  // GlobalSize may round up; ours is exact
        const std::vector<uint8_t> png_bytes = file_bytes(png_file);
        DecodeOutcome decoded = tarnwick::dopus::image_decoders().decode(ByteView(png_bytes.data(), png_bytes.size()));
        ASSERT_TRUE(decoded.ok());
        const Image pasted = std::move(decoded.value());
        ASSERT_EQ(pasted.width, 192u);
        ASSERT_EQ(pasted.height, 128u);
        int64_t worst = 0;
        uint64_t lit = 0;
        for (size_t i = 0; i < size_t(192) * 128; ++i)
            for (int ch = 0; ch < 3; ++ch) {
                const float v = pasted.pixels[i * 4 + ch];
                const int64_t byte = pasted.transfer == 2   ? linear_to_srgb_byte(v)
                                     : pasted.transfer == 1 ? encode_display_byte(v, 2.2f)
                                                            : std::lround(v * 255.0f);
                const uint8_t from_dib = dib[124 + i * 4 + size_t(2 - ch)];  // B, G, R
                worst = std::max<int64_t>(worst, std::abs(byte - int64_t(from_dib)));
                lit += from_dib != dib[124];
            }
        EXPECT_LE(worst, 1);
        EXPECT_GT(lit, 0u) << "the pasted picture is one colour";
    }

    // The three "Open the folder" links show once a file was written.
    const auto links_shown = [&] {
        const DisplayPanel& p = s.display_panel;
        return int(p.cc.open_folder && p.cc.open_folder->visible) + int(p.sc.open_folder && p.sc.open_folder->visible) +
               int(p.lists.scenes_folder_link && p.lists.scenes_folder_link->visible);
    };
    EXPECT_EQ(links_shown(), 0);
    ASSERT_TRUE(capture_panel_still(s.capture_job, s.captures, s.cannot_open_card, s.load_progress, s.display_panel,
                                    panel_still(s, cw.w, 1)));
    ASSERT_TRUE(pump_until([&] { return s.captures.note.rfind(u"Saved ", 0) == 0; }, kRenderMs))
        << narrow(std::wstring(s.captures.note.begin(), s.captures.note.end()));
    EXPECT_EQ(s.captures.note, u"Saved spider.png at 192 \u00d7 128");
    EXPECT_EQ(links_shown(), 3);
    const std::vector<uint8_t> png = file_bytes(beside.path() / "spider.png");
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(be32(png, 16), 192u);
    EXPECT_EQ(s.captures.last_capture_folder, beside.path().wstring());

    // A second press while it renders stops it.
    ASSERT_TRUE(capture_panel_still(s.capture_job, s.captures, s.cannot_open_card, s.load_progress, s.display_panel,
                                    panel_still(s, cw.w, 1)));
    ASSERT_TRUE(capture_panel_still(s.capture_job, s.captures, s.cannot_open_card, s.load_progress, s.display_panel,
                                    panel_still(s, cw.w, 1)));
    ASSERT_TRUE(pump_until([&] { return !s.capture_job.state; }, kRenderMs));
    EXPECT_EQ(s.captures.note, u"The capture was stopped.");
    EXPECT_FALSE(fs::exists(beside.path() / "spider_1.png"));

    // A press line of the card's "Save PNG" saves as its click does.
    const platform::ControlAnswer pressed = apply_line(s, cw.w, "press capture.\"Save PNG\"\n");
    EXPECT_EQ(pressed.status, 0u) << std::string(pressed.body.begin(), pressed.body.end());
    ASSERT_TRUE(pump_until([&] { return s.captures.note.rfind(u"Saved ", 0) == 0; }, kRenderMs))
        << narrow(std::wstring(s.captures.note.begin(), s.captures.note.end()));
    EXPECT_TRUE(fs::exists(beside.path() / "spider_1.png"));
}


// Turntables recorded from the window into the export folder by control
// jobs (GIF, APNG) and by the record press (a PNG sequence beside the file):
// each job ends naming its file, the frames are the asked-for count, and a
// second press stops a recording. With TW_RECORD_OUT set the files are left
// there for tools outside wine (recordings_tools_test.sh).
TEST(RecordWindow, TurntablesAsGifApngAndAPngSequence) {
    const fs::path model = spider();
    if (model.empty()) GTEST_SKIP() << "assimp's STL samples are not at hand";
    CaptureWindow cw;
    tw_test::TempDir beside;
    const fs::path copy = beside.path() / "spider.stl";
    fs::copy_file(model, copy);
    ASSERT_TRUE(cw.open(copy, 96, 64));
    ViewerState& s = *cw.s;
    s.settings.record_samples = 0;  // 8 a pixel
    const struct {
        int32_t format;
        const char* line;
        const char* name;
    } movies[] = {{2, "record spin turntable gif pane frames 6 fps 12", "spin.gif"},
                  {1, "record spin turntable apng pane fps 12 frames 6", "spin.png"}};
    std::vector<fs::path> kept;
    for (const auto& m : movies) {
        const uint64_t id = apply_line(s, cw.w, m.line).job_id;
        ASSERT_TRUE(cw.wait_job(id));
        const fs::path written = cw.exports / m.name;
        ASSERT_EQ(cw.job(id)->state, 1) << cw.job(id)->message;
        EXPECT_EQ(cw.job(id)->message, "wrote " + narrow(written.wstring()));
        EXPECT_EQ(s.captures.note, u"6 frames \u2192 " + utf8_to_utf16(m.name));
        const std::vector<uint8_t> bytes = file_bytes(written);
        ASSERT_GT(bytes.size(), 64u);
        if (m.format == 2) EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
        else EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("acTL"), std::string::npos);
        EXPECT_FALSE(capture_slot_busy_reason(s));
        kept.push_back(written);
    }
    // MP4 is refused where no H.264 encoder is installed, and leaves nothing.
    if (!mp4_encoder_available()) {
        const uint64_t id = apply_line(s, cw.w, "record clip turntable mp4 frames 2").job_id;
        ASSERT_TRUE(cw.wait_job(id));
        EXPECT_EQ(cw.job(id)->state, 2);
        EXPECT_EQ(cw.job(id)->message, narrow(mp4_unavailable_reason())) << cw.job(id)->message;
        EXPECT_FALSE(fs::exists(cw.exports / "clip.mp4"));
        for (const auto& e : fs::directory_iterator(cw.exports))
            EXPECT_EQ(e.path().filename().wstring().find(L"clip"), std::wstring::npos) << e.path();
    }

    // A still model has no clip to record.
    EXPECT_FALSE(press_record(s, cw.w, true));

    // The press: a PNG sequence folder beside the shown file.
    s.settings.record_format = 0;
    s.settings.turntable_frames = 4;
    ASSERT_TRUE(press_record(s, cw.w, false));
    ASSERT_TRUE(pump_until([&] { return !s.captures.recording.preparing && !s.captures.recording_active; }, kRenderMs));
    const fs::path folder = beside.path() / "spider_turntable";
    EXPECT_EQ(s.captures.note, u"4 frames \u2192 spider_turntable");
    for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(fs::exists(folder / frame_file_name(i))) << i;
    EXPECT_FALSE(fs::exists(folder / frame_file_name(4)));
    kept.push_back(folder);

    // A second press while the frames run stops it; the frames made stay.
    s.settings.turntable_frames = 200;
    ASSERT_TRUE(press_record(s, cw.w, false));
    ASSERT_TRUE(pump_until([&] { return s.captures.recording_active; }, kRenderMs));
    ASSERT_TRUE(press_record(s, cw.w, false));
    EXPECT_FALSE(s.captures.recording_active);
    EXPECT_EQ(s.captures.note, u"The recording was stopped.");
    EXPECT_EQ(capture_slot_busy_reason(s), nullptr);

    wchar_t out[512];
    const DWORD n = GetEnvironmentVariableW(L"TW_RECORD_OUT", out, 512);
    if (n > 0 && n < 512) {
        const fs::path target(std::wstring(out, n));
        for (const fs::path& p : kept) fs::copy(p, target / p.filename(), fs::copy_options::recursive);
    }
}

// A pressed recording makes its picture-sequence folder beside the file
// before any frame: when its preparation lands after the pane moved on to
// another file, or it is stopped before its first frame, the empty folder
// goes again; a recording on the file still shown keeps its frames there.
TEST(RecordWindow, ARecordingThatWritesNoFrameLeavesNoEmptyFolder) {
    const fs::path model = spider();
    if (model.empty()) GTEST_SKIP() << "assimp's STL samples are not at hand";
    CaptureWindow cw;
    tw_test::TempDir beside;
    const fs::path copy = beside.path() / "spider.stl";
    fs::copy_file(model, copy);
    ASSERT_TRUE(cw.open(copy, 96, 64));
    ViewerState& s = *cw.s;
    s.settings.record_samples = 0;
    s.settings.record_format = 0;
    s.settings.turntable_frames = 2;
    const fs::path folder = beside.path() / "spider_turntable";

    // The preparation lands for a file the window no longer shows.
    ASSERT_TRUE(press_record(s, cw.w, false));
    ASSERT_TRUE(s.captures.recording.preparing);
    const std::wstring shown = s.file_path;
    s.file_path = (beside.path() / "elsewhere.stl").wstring();
    ASSERT_TRUE(pump_until([&] { return !s.captures.recording.preparing; }, kRenderMs));
    s.file_path = shown;
    EXPECT_FALSE(s.captures.recording_active);
    EXPECT_TRUE(pump_until([&] { return !fs::exists(folder); }, 5000)) << "the unused folder is taken back";
    EXPECT_EQ(capture_slot_busy_reason(s), nullptr);

    // The same press on the file shown records its frames there.
    ASSERT_TRUE(press_record(s, cw.w, false));
    ASSERT_TRUE(pump_until([&] { return !s.captures.recording.preparing && !s.captures.recording_active; }, kRenderMs));
    EXPECT_TRUE(fs::exists(folder / frame_file_name(0)));
    EXPECT_TRUE(fs::exists(folder / frame_file_name(1)));

    // Stopped at once: no frame was written unless the first one was quicker.
    s.settings.turntable_frames = 200;
    ASSERT_TRUE(press_record(s, cw.w, false));
    ASSERT_TRUE(pump_until([&] { return s.captures.recording_active; }, kRenderMs));
    const fs::path next(s.captures.recording.folder);
    ASSERT_NE(next, folder);
    ASSERT_TRUE(fs::exists(next));
    ASSERT_TRUE(press_record(s, cw.w, false));
    EXPECT_FALSE(s.captures.recording_active);
    if (s.captures.recording.frames_written == 0)
        EXPECT_TRUE(pump_until([&] { return !fs::exists(next); }, 5000));
    else
        EXPECT_TRUE(fs::exists(next / frame_file_name(0)));
    EXPECT_TRUE(fs::exists(folder / frame_file_name(1))) << "the earlier recording is left alone";
}

// A clip recording of the walking man: the camera stays where the view
// is, each frame is posed at its own moment of the clip, and the clip's
// frames (30 a second) become ((F - 1) x fps) div 30 + 1 frames at the
// recording's rate; a PNG sequence through the press, a GIF through a
// control job.
TEST(ClipRecording, EachFrameIsPosedAtItsMomentOfTheClip) {
    const fs::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's sample models are not at hand";
    CaptureWindow cw;
    tw_test::TempDir beside;
    const fs::path copy = beside.path() / "man.glb";
    fs::copy_file(model, copy);
    ASSERT_TRUE(cw.open(copy, 64, 96));
    ViewerState& s = *cw.s;
    ASSERT_FALSE(s.scene.clips.empty());
    const uint32_t clip_frames = s.scene.clips[0].frame_count;
    ASSERT_GT(clip_frames, 10u);
    s.settings.record_samples = 0;
    s.settings.record_format = 0;
    s.settings.record_fps = 2;
    s.settings.turntable_frames = 40;  // not a clip recording's count
    const uint32_t frames = (clip_frames - 1) * 2 / 30 + 1;
    ASSERT_TRUE(press_record(s, cw.w, true));
    ASSERT_TRUE(pump_until([&] { return !s.captures.recording.preparing && !s.captures.recording_active; }, kRenderMs));
    EXPECT_EQ(s.captures.note, utf8_to_utf16(std::to_string(frames)) + u" frames \u2192 man_clip");
    const fs::path folder = beside.path() / "man_clip";
    std::vector<std::vector<uint8_t>> pictures;
    for (uint32_t i = 0; i < frames; ++i) {
        pictures.push_back(file_bytes(folder / frame_file_name(i)));
        ASSERT_GT(pictures.back().size(), 33u) << i;
        EXPECT_EQ(be32(pictures.back(), 16), 64u);
        EXPECT_EQ(be32(pictures.back(), 20), 96u);
    }
    EXPECT_FALSE(fs::exists(folder / frame_file_name(frames)));
    // The legs move while the camera holds still: each frame a new pose.
    for (uint32_t i = 1; i < frames; ++i) EXPECT_NE(pictures[i], pictures[i - 1]) << "frame " << i;

    ExportPlan plan;
    plan.kind = "record";
    plan.stem = L"walk";
    plan.clip = 1;
    plan.record_format = 2;
    plan.record_size = 0;
    plan.fps = 2;
    const uint64_t id = start_export(s, cw.w, plan).job_id;
    ASSERT_TRUE(cw.wait_job(id));
    ASSERT_EQ(cw.job(id)->state, 1) << cw.job(id)->message;
    const fs::path written = cw.exports / "walk.gif";
    EXPECT_EQ(cw.job(id)->message, "wrote " + narrow(written.wstring()));
    EXPECT_EQ(s.captures.note, utf8_to_utf16(std::to_string(frames)) + u" frames \u2192 walk.gif");
    const std::vector<uint8_t> gif = file_bytes(written);
    ASSERT_GT(gif.size(), 64u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");

    wchar_t out[512];
    const DWORD n = GetEnvironmentVariableW(L"TW_RECORD_OUT", out, 512);
    if (n > 0 && n < 512) fs::copy(written, fs::path(std::wstring(out, n)) / written.filename());
}

std::string file_text(const fs::path& p) {
    const std::vector<uint8_t> b = file_bytes(p);
    return std::string(b.begin(), b.end());
}

// A window showing the walking man with the sprite settings of these
// tests: 4 directions x 2 frames of 64 px, transparent.
struct SpriteWindow {
    CaptureWindow cw;
    tw_test::TempDir beside;
    ViewerState* s = nullptr;
    bool open(const fs::path& model) {
        const fs::path copy = beside.path() / "man.glb";
        fs::copy_file(model, copy);
        if (!cw.open(copy, 96, 96)) return false;
        s = cw.s;
        s->settings.sprite_directions = 0;  // 4
        s->settings.sprite_frames = 2;
        s->settings.sprite_cell = 6;  // 64 px
        s->settings.sprite_transparent = 1;
        s->captures.sprite_samples = 2;
        return true;
    }
    bool wait() {
        return pump_until([&] { return !s->captures.sprite.preparing && !s->captures.sprite.active; }, kRenderMs);
    }
};

// The mean spread of the colour channels (largest less smallest) over the
// figure of a decoded picture: its opaque pixels unlike the top-left one. A
// grey, untextured figure has next to none.
double figure_chroma(const Image& image) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < size_t(image.width) * image.height; ++i) {
        const float* p = &image.pixels[i * 4];
        float d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::fabs(p[c] - image.pixels[size_t(c)]));
        if (d <= 0.05f || p[3] < 0.5f) continue;
        sum += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
        ++n;
    }
    return n ? sum / double(n) : 0;
}

Image decoded(const fs::path& file) {
    static const std::unique_ptr<ImageDecoder> decoder = make_stb_decoder();
    const std::vector<uint8_t> bytes = file_bytes(file);
    Result<Image> image = decoder->decode(ByteView(bytes.data(), bytes.size()));
    return image.ok() ? std::move(image).value() : Image{};
}

// The cells of the walking man's sheet wear his texture, as the frames of a
// recording of him do.
TEST(SpriteSheetWindow, TheCellsAreTexturedAsARecordingsFrames) {
    const fs::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's sample models are not at hand";
    SpriteWindow sw;
    ASSERT_TRUE(sw.open(model));
    ViewerState& s = *sw.s;
    s.settings.sprite_cell = 8;  // 256 px
    s.settings.sprite_transparent = 0;
    s.settings.record_samples = 0;
    for (const char* line : {"record spin turntable gif 512 frames 2", "sprite walk"}) {
        SCOPED_TRACE(line);
        const uint64_t id = apply_line(s, sw.cw.w, line).job_id;
        ASSERT_TRUE(sw.cw.wait_job(id));
        ASSERT_EQ(sw.cw.job(id)->state, 1) << sw.cw.job(id)->message;
    }
    // The recording's first frame, in the linear floats the PNG decoder
    // gives for the sheet.
    const std::vector<uint8_t> gif = file_bytes(sw.cw.exports / "spin.gif");
    Image frame;
    const std::vector<ImageFrame> frames = decode_gif_frames(ByteView(gif.data(), gif.size()), frame.width, frame.height);
    ASSERT_FALSE(frames.empty());
    for (const uint8_t byte : frames[0].rgba) {
        const float v = float(byte) / 255.0f;
        frame.pixels.push_back(frame.pixels.size() % 4 == 3 ? v
                               : v <= 0.04045f               ? v / 12.92f
                                                             : std::pow((v + 0.055f) / 1.055f, 2.4f));
    }
    const Image sheet = decoded(sw.cw.exports / "walk.png");
    ASSERT_TRUE(sheet.valid());
    const double recorded = figure_chroma(frame), sheeted = figure_chroma(sheet);
    EXPECT_GT(recorded, 0.01) << "the recording is not textured either";
    EXPECT_GT(sheeted, recorded * 0.5) << "the cells are grey where the recording is textured (" << sheeted
                                       << " against " << recorded << ")";
    if (const char* keep = std::getenv("TW_KEEP_SHOTS"))
        for (const char* name : {"spin.gif", "walk.png"})
            fs::copy_file(sw.cw.exports / name, fs::path(keep) / name, fs::copy_options::overwrite_existing);
}

// A preview whose preparation lands while the capture slot is held tries
// again 350 ms later (timer 14) and renders once the slot is free.
TEST(SpriteSheetWindow, APreviewRefusedByABusySlotTriesAgain) {
    const fs::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's sample models are not at hand";
    SpriteWindow sw;
    ASSERT_TRUE(sw.open(model));
    ViewerState& s = *sw.s;
    SpriteRun& run = s.captures.sprite;
    ASSERT_TRUE(start_sprite_run(s, sw.cw.w, true));
    s.captures.recording_active = true;  // a recording took the slot meanwhile
    ASSERT_TRUE(pump_until([&] { return !run.preparing; }, kRenderMs));
    EXPECT_FALSE(run.active);
    EXPECT_TRUE(run.preview_pixels.empty());
    s.captures.recording_active = false;
    ASSERT_TRUE(pump_until([&] { return !run.preview_pixels.empty() && !run.active && !run.preparing; }, kRenderMs))
        << "the preview was not tried again";
    EXPECT_EQ(run.preview_pixels.size(), size_t(sheet_bytes(run.preview_grid)));
}

// A clip that carries the model away is held in place for a sheet's run:
// the press waits for the clip measured without its root motion, the cells
// render, and the clip travels again afterwards; a placing that lands after
// the scene changed ends the press rather than leaving it waiting.
TEST(SpriteSheetWindow, ATravellingClipIsHeldInPlaceForTheRun) {
    const fs::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's sample models are not at hand";
    SpriteWindow sw;
    ASSERT_TRUE(sw.open(model));
    ViewerState& s = *sw.s;
    ASSERT_FALSE(s.scene.clips.empty());
    // The walk made to travel four heights along x over its length.
    AnimClip& clip = s.scene.clips[0];
    const size_t per_frame = clip.bone_count ? clip.bone_count : s.scene.bones.size();
    const float height = s.scene.bounds.max_y - s.scene.bounds.min_y + s.scene.bounds.max_z - s.scene.bounds.min_z;
    ASSERT_GT(clip.frame_count, 1u);
    ASSERT_EQ(clip.poses.size(), per_frame * clip.frame_count);
    for (uint32_t f = 0; f < clip.frame_count; ++f)
        clip.poses.at_mut(f * per_frame).translation.x += 4 * height * float(f) / float(clip.frame_count - 1);
    ++s.scene_content_serial;
    ASSERT_TRUE(clip_travels(s.scene, 0));
    SpriteRun& run = s.captures.sprite;
    ASSERT_TRUE(start_sprite_run(s, sw.cw.w, true));
    EXPECT_TRUE(run.in_place_by_run);
    EXPECT_TRUE(run.preparing);
    // Held: the walk's root motion is out of its bones while the cells render.
    ASSERT_TRUE(pump_until([&] { return run.active || !run.preparing; }, kRenderMs));
    EXPECT_FALSE(clip_travels(s.scene, 0));
    EXPECT_EQ(s.scene.clips[0].root_track.size(), size_t(clip.frame_count));
    ASSERT_TRUE(sw.wait());
    EXPECT_EQ(run.preview_pixels.size(), size_t(sheet_bytes(run.preview_grid))) << "the held clip's cells rendered";
    EXPECT_FALSE(run.in_place_by_run);
    EXPECT_EQ(run.placed_clip, 0);
    ASSERT_NE(s.display_panel.tc.play_in_place, nullptr);
    EXPECT_FALSE(s.display_panel.tc.play_in_place->on);
    ASSERT_TRUE(pump_until([&] { return clip_travels(s.scene, 0); }, kRenderMs)) << "the clip travels again";
    EXPECT_TRUE(s.scene.clips[0].root_track.empty());

    // The model changes while the clip is measured: it is measured again and
    // the cells render.
    run.preview_pixels.clear();
    ++s.scene_content_serial;
    ASSERT_TRUE(start_sprite_run(s, sw.cw.w, true));
    ASSERT_TRUE(run.in_place_by_run);
    ++s.scene.revision;
    ASSERT_TRUE(sw.wait());
    EXPECT_EQ(run.preview_pixels.size(), size_t(sheet_bytes(run.preview_grid)));
    ASSERT_TRUE(pump_until([&] { return clip_travels(s.scene, 0); }, kRenderMs));

    // The clip goes while it is measured: the press ends rather than waiting.
    run.preview_pixels.clear();
    ++s.scene_content_serial;
    ASSERT_TRUE(start_sprite_run(s, sw.cw.w, true));
    ASSERT_TRUE(run.in_place_by_run);
    s.scene.clips.clear();
    ++s.scene.revision;
    ASSERT_TRUE(sw.wait());
    EXPECT_FALSE(run.active);
    EXPECT_FALSE(run.in_place_by_run);
    EXPECT_TRUE(run.preview_pixels.empty());
}

// A preview renders the cells in memory and writes nothing: the two frames
// of a direction differ (the clip poses them), the directions differ, and
// the cells' corners are transparent. A second press stops a sheet, and its
// reserved name is given back.
TEST(SpriteSheetWindow, PreviewCellsFollowTheClipAndTheDirections) {
    const fs::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's sample models are not at hand";
    SpriteWindow sw;
    ASSERT_TRUE(sw.open(model));
    ViewerState& s = *sw.s;
    ASSERT_TRUE(start_sprite_run(s, sw.cw.w, true));
    ASSERT_TRUE(sw.wait());
    const SpriteRun& run = s.captures.sprite;
    ASSERT_EQ(run.preview_grid.directions, 4u);
    ASSERT_EQ(run.preview_grid.frames, 2u);
    ASSERT_EQ(run.preview_pixels.size(), size_t(sheet_bytes(run.preview_grid)));
    const uint32_t width = sheet_width_px(run.preview_grid);
    const auto cell_of = [&](uint32_t index) {
        const SheetRect r = sheet_cell_rect(run.preview_grid, index);
        std::vector<uint8_t> out;
        for (uint32_t y = 0; y < r.h; ++y) {
            const uint8_t* row = run.preview_pixels.data() + (size_t(r.y + y) * width + r.x) * 4;
            out.insert(out.end(), row, row + size_t(r.w) * 4);
        }
        return out;
    };
    const std::vector<uint8_t> d0f0 = cell_of(0), d0f1 = cell_of(1), d1f0 = cell_of(2);
    const auto opaque = [](const std::vector<uint8_t>& c) {
        size_t n = 0;
        for (size_t i = 3; i < c.size(); i += 4) n += c[i] > 128;
        return n;
    };
    EXPECT_GT(opaque(d0f0), 50u);
    EXPECT_EQ(d0f0[3], 0);  // the top-left corner
    EXPECT_NE(d0f0, d0f1);
    EXPECT_NE(d0f0, d1f0);
    for (const auto& e : fs::directory_iterator(sw.beside.path()))
        EXPECT_EQ(e.path().filename().wstring().find(L"_sprites"), std::wstring::npos) << e.path();

    s.settings.sprite_frames = 24;
    ASSERT_TRUE(sprite_press(s, sw.cw.w));
    ASSERT_TRUE(pump_until([&] { return s.captures.sprite.active || !s.captures.sprite.note.empty(); }, kRenderMs));
    ASSERT_TRUE(s.captures.sprite.active) << narrow(std::wstring(s.captures.sprite.note.begin(), s.captures.sprite.note.end()));
    ASSERT_TRUE(sprite_press(s, sw.cw.w));
    ASSERT_TRUE(sw.wait());
    EXPECT_EQ(s.captures.sprite.note, u"The export was stopped.");
    EXPECT_FALSE(capture_slot_busy_reason(s));
    for (const auto& e : fs::directory_iterator(sw.beside.path()))
        EXPECT_EQ(e.path().filename().wstring().find(L"_sprites"), std::wstring::npos) << e.path();
}

// The last preview is drawn over the pane while the panel is in its 2D mode
// with "Cells in the pane" on: scaled to fit under the pane's top, each
// opaque cell pixel showing in the composed frame; in another mode, or with
// the toggle off, the pane is as without it.
TEST(SpriteSheetWindow, ThePreviewIsDrawnOverThePaneInThe2DMode) {
    const fs::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's sample models are not at hand";
    CaptureWindow cw;
    tw_test::TempDir beside;
    const fs::path copy = beside.path() / "man.glb";
    fs::copy_file(model, copy);
    constexpr int32_t W = 480, H = 360;
    ASSERT_TRUE(cw.open(copy, W, H));
    ViewerState& s = *cw.s;
    s.settings.sprite_directions = 0;  // 4
    s.settings.sprite_frames = 2;
    s.settings.sprite_cell = 6;  // 64 px
    s.settings.sprite_transparent = 1;
    s.captures.sprite_samples = 2;
    ASSERT_TRUE(start_sprite_run(s, cw.w, true));
    ASSERT_TRUE(pump_until([&] { return !s.captures.sprite.preparing && !s.captures.sprite.active; }, kRenderMs));
    const SpriteRun& run = s.captures.sprite;
    ASSERT_EQ(run.preview_pixels.size(), size_t(sheet_bytes(run.preview_grid)));
    const uint32_t sw = sheet_width_px(run.preview_grid), sh = sheet_height_px(run.preview_grid);

    RECT client{};
    GetClientRect(cw.w, &client);
    const auto frame = [&](int32_t mode, bool cells) {
        s.display_panel.mode = mode;
        if (s.display_panel.sc.cells_in_pane) s.display_panel.sc.cells_in_pane->on = cells;
        EXPECT_TRUE(compose_pane_frame(s, cw.w, client.right, client.bottom, GetTickCount64()));
        const OffscreenDC& dc = s.pane_dcs[0];
        const auto* px = static_cast<const uint8_t*>(dc.bits);
        return std::vector<uint8_t>(px, px + size_t(dc.width) * size_t(dc.height) * 4);
    };
    const std::vector<uint8_t> plain = frame(0, true), off = frame(4, false), shown = frame(4, true);
    const int32_t fw = s.pane_dcs[0].width;
    if (const char* keep = std::getenv("TW_KEEP_SHOTS")) {
        const std::vector<uint8_t> png = encode_png(shown, fw, s.pane_dcs[0].height, png_alpha_opaque);
        std::ofstream(fs::path(keep) / "sprite_preview_over_pane.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    int32_t pane_w = 0, pane_h = 0;
    pane_area_of(s, client.right, client.bottom, pane_w, pane_h);
    const tarnwick::ui::Rect r = sprite_preview_rect(sw, sh, pane_w, pane_h);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.y0, 16);
    EXPECT_LE(r.height(), pane_h - 32);
    EXPECT_EQ(r.x0 + r.x1, pane_w - (pane_w - r.width()) % 2) << "not centred across the pane";

    // Each opaque pixel of the sheet, well inside its cell, is in the frame
    // where the scaled sheet puts it (the resampling blurs edges only).
    const float k = float(r.width()) / float(sw);
    const auto sheet_in = [&](const std::vector<uint8_t>& composed, size_t& checked) {
        size_t matched = 0;
        checked = 0;
        for (int32_t y = r.y0 + 2; y < r.y1 - 2; ++y)
            for (int32_t x = r.x0 + 2; x < r.x1 - 2; ++x) {
                const uint32_t sx = uint32_t((x - r.x0 + 0.5f) / k), sy = uint32_t((y - r.y0 + 0.5f) / k);
                bool solid = true;
                for (int32_t dy = -1; dy <= 1 && solid; ++dy)
                    for (int32_t dx = -1; dx <= 1 && solid; ++dx) {
                        const int64_t qx = int64_t(sx) + dx, qy = int64_t(sy) + dy;
                        if (qx < 0 || qy < 0 || qx >= sw || qy >= sh) solid = false;
                        else solid = run.preview_pixels[(size_t(qy) * sw + size_t(qx)) * 4 + 3] == 255;
                    }
                if (!solid) continue;
                const uint8_t* want = &run.preview_pixels[(size_t(sy) * sw + sx) * 4];
                const uint8_t* got = &composed[(size_t(y) * size_t(fw) + size_t(x)) * 4];
                ++checked;
                if (std::abs(int(want[0]) - got[0]) + std::abs(int(want[1]) - got[1]) +
                        std::abs(int(want[2]) - got[2]) < 60)
                    ++matched;
            }
        return matched;
    };
    size_t checked = 0;
    const size_t matched = sheet_in(shown, checked);
    ASSERT_GT(checked, 20u) << "the preview holds too few opaque pixels to check";
    EXPECT_GT(matched * 10, checked * 9) << matched << " of " << checked << " sheet pixels are in the frame";
    EXPECT_LT(sheet_in(plain, checked) * 2, checked) << "the preview shows outside the 2D mode";
    EXPECT_LT(sheet_in(off, checked) * 2, checked) << "the preview shows with its cells out of the pane";
}

// A setup applied to a window: the camera at once when restoring (else the
// view heads for it), the projection, the clip at its frame, and the
// recording and sprite values held to their ranges, a samples band this
// build lacks recording at 32 samples; a camera without a zoom is left out.
TEST(ApplySetup, CameraClipAndSettingsReachTheWindow) {
    const fs::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's sample models are not at hand";
    CaptureWindow cw;
    ASSERT_TRUE(cw.open(model));
    ViewerState& s = *cw.s;
    ASSERT_FALSE(s.scene.clips.empty());
    const OrbitPose before = s.view_cameras.orbit_shown;

    SetupRecord setup;
    setup.state = s.scene_state;
    setup.state.cam_azimuth = before.yaw + 1.0f;
    setup.state.cam_elevation = 0.3f;
    setup.state.cam_zoom = 2.5f;
    setup.state.cam_parallel = 1;
    setup.state.anim_clip = 0;
    setup.state.anim_frame = 15;
    setup.state.anim_playing = false;
    setup.state.spin_frames = 0;
    setup.state.record_fps = 500;
    setup.state.record_samples = 5;
    setup.state.sprite_cell = 3;
    EXPECT_TRUE(apply_setup(s, cw.w, setup, false));
    EXPECT_FLOAT_EQ(s.view_cameras.orbit_target.yaw, before.yaw + 1.0f);
    EXPECT_FLOAT_EQ(s.view_cameras.orbit_target.zoom, 2.5f);
    EXPECT_FLOAT_EQ(s.view_cameras.orbit_shown.yaw, before.yaw) << "without restoring, the view moves there itself";
    EXPECT_EQ(s.scene_state.cam_parallel, 1u);
    EXPECT_EQ(s.current_clip, 0);
    EXPECT_NEAR(s.anim_time, 0.5, 1e-9);
    EXPECT_EQ(s.settings.turntable_frames, 1);
    EXPECT_EQ(s.settings.record_fps, 120);
    EXPECT_EQ(s.settings.record_samples, 1);
    EXPECT_EQ(s.settings.sprite_cell, 6);

    setup.state.cam_azimuth = before.yaw - 0.5f;
    EXPECT_TRUE(apply_setup(s, cw.w, setup, true));
    EXPECT_FLOAT_EQ(s.view_cameras.orbit_shown.yaw, before.yaw - 0.5f);
    EXPECT_FLOAT_EQ(s.view_cameras.orbit_shown.pitch, 0.3f);

    SetupRecord no_camera;
    no_camera.state = setup.state;
    no_camera.state.cam_zoom = 0;
    no_camera.state.cam_azimuth = 0;
    EXPECT_TRUE(apply_setup(s, cw.w, no_camera, true));
    EXPECT_FLOAT_EQ(s.view_cameras.orbit_shown.yaw, before.yaw - 0.5f);
}

// A named setup that names another model, loaded through the panel's
// dispatch, opens that model and is applied once it shows: its camera is
// the view's.
TEST(ApplySetup, ASetupNamingAnotherModelOpensItAndThenApplies) {
    const fs::path first = spider(), other = cesium_man();
    if (first.empty() || other.empty()) GTEST_SKIP() << "the sample models are not at hand";
    CaptureWindow cw;
    ASSERT_TRUE(cw.open(first));
    ViewerState& s = *cw.s;
    tw_test::TempDir beside;
    const fs::path named = beside.path() / "Named Man.glb";
    fs::copy_file(other, named);
    SceneState st = setup_to_keep(s);
    st.model = utf16_to_utf8(named.u16string());
    st.cam_azimuth = 2.0f;
    st.cam_zoom = 1.7f;
    s.display_panel.set_setups({NamedSetup{u"Elsewhere", write_scene_state(st)}});
    ASSERT_TRUE(apply_panel_action(s, cw.w, 0x23000));
    ASSERT_TRUE(apply_panel_action(s, cw.w, setups_ids::kLoad));
    ASSERT_TRUE(pump_until([&] { return fs::path(s.file_path) == named && s.view_cameras.orbit_target.yaw == 2.0f; },
                           kRenderMs))
        << "shown: " << narrow(s.file_path) << ", yaw " << s.view_cameras.orbit_target.yaw;
    EXPECT_FLOAT_EQ(s.view_cameras.orbit_target.zoom, 1.7f);
    EXPECT_NE(s.setup_note, L"that setup's model could not be found");
}

// The sprite card shows the window's sprite settings (read after the card
// was built), and what the user then changes on it, only that, becomes the
// sheet's settings. A change arms timer 14, which renders a preview of the
// new grid once the card has settled, with no press.
TEST(SpriteSheetWindow, ACardChangeBecomesTheSettingsAndPreviewsTheSheet) {
    const fs::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's sample models are not at hand";
    SpriteWindow sw;
    ASSERT_TRUE(sw.open(model));
    ViewerState& s = *sw.s;
    SpriteRun& run = s.captures.sprite;
    DisplayPanel& p = s.display_panel;
    s.settings.sprite_directions = 2;  // 16, as stored settings
    s.settings.sprite_padding = 5;
    InvalidateRect(sw.cw.w, nullptr, FALSE);
    ASSERT_TRUE(pump_until([&] { return run.card.directions == 2; }, 20000)) << "the card never showed the settings";
    ASSERT_NE(p.sc.frames, nullptr);
    EXPECT_EQ(p.sc.frames->value, 2.0f);
    EXPECT_EQ(p.sc.cell->value, 6.0f);
    EXPECT_EQ(p.sc.padding->value, 5.0f);
    EXPECT_EQ(p.motion.angles_index, 2);
    EXPECT_FALSE(adopt_sprite_card(s, sw.cw.w)) << "showing the settings is no change of the user's";

    // An edit elsewhere on the panel: nothing of the sheet changes.
    on_panel_edit(s, sw.cw.w);
    EXPECT_EQ(s.settings.sprite_directions, 2);
    EXPECT_EQ(run.card_changed_tick, 0u);

    // Four angles chosen on the card, and a slider moved.
    p.set_sprite_angle_band(0);
    p.sc.frames->value = 3;
    on_panel_edit(s, sw.cw.w);
    EXPECT_EQ(s.settings.sprite_directions, 0);
    EXPECT_EQ(s.settings.sprite_frames, 3);
    EXPECT_EQ(s.settings.sprite_cell, 6);
    EXPECT_EQ(s.settings.sprite_padding, 5);
    EXPECT_NE(run.card_changed_tick, 0u);
    EXPECT_FALSE(run.active || run.preparing) << "the preview started before the card settled";
    ASSERT_TRUE(pump_until([&] { return !run.preview_pixels.empty() && !run.active && !run.preparing; }, kRenderMs))
        << "no preview followed the card";
    EXPECT_EQ(run.preview_grid.directions, 4u);
    EXPECT_EQ(run.preview_grid.frames, 3u);
    EXPECT_GE(GetTickCount64() - run.card_changed_tick, 350u);
    EXPECT_EQ(p.sc.frames->value, 3.0f) << "the card kept the user's value";
}

// The cells in the pane follow the view's lights as they follow the card:
// the 2D mode with "Cells in the pane" on previews the sheet by itself; a
// client's light line (a red key light) renders the cells again, redder,
// once the pane has settled; repaints of an unchanged view render nothing
// more.
TEST(SpriteSheetWindow, TheCellsInThePaneFollowALightsEdit) {
    const fs::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's sample models are not at hand";
    SpriteWindow sw;
    ASSERT_TRUE(sw.open(model));
    ViewerState& s = *sw.s;
    const HWND w = sw.cw.w;
    SpriteRun& run = s.captures.sprite;
    DisplayPanel& p = s.display_panel;
    ASSERT_TRUE(p.sprite_cells_in_pane());
    p.set_mode(4);
    ASSERT_EQ(p.mode, 4);
    InvalidateRect(w, nullptr, FALSE);
    const auto previewed = [&] { return !run.preview_pixels.empty() && !run.active && !run.preparing; };
    ASSERT_TRUE(pump_until(previewed, kRenderMs)) << "the 2D mode showed no cells";

    // Red less green over the cells' opaque pixels (BGRA).
    const auto redness = [&] {
        double sum = 0;
        size_t n = 0;
        for (size_t i = 0; i + 3 < run.preview_pixels.size(); i += 4)
            if (run.preview_pixels[i + 3] == 255) sum += double(run.preview_pixels[i + 2]) - run.preview_pixels[i + 1], ++n;
        return n ? sum / double(n) : 0.0;
    };
    const std::vector<uint8_t> white = run.preview_pixels;
    const double white_red = redness();

    // Painting the same view again asks for no other preview.
    InvalidateRect(w, nullptr, FALSE);
    pump_until([] { return false; }, 1500);
    EXPECT_FALSE(run.active || run.preparing) << "an unchanged view rendered its cells again";
    EXPECT_EQ(run.preview_pixels, white);

    const platform::ControlAnswer a = apply_line(s, w, "light.key_color = 1 0 0");
    ASSERT_EQ(a.status, uint32_t(platform::ControlStatus::Ok)) << std::string(a.body.begin(), a.body.end());
    InvalidateRect(w, nullptr, FALSE);
    ASSERT_TRUE(pump_until([&] { return previewed() && run.preview_pixels != white; }, kRenderMs))
        << "the cells kept the white key light";
    EXPECT_GT(redness(), white_red + 4) << "the new cells are not lit red";
}

// Each plain switch of the sprite cards flips its option when pressed and
// back when pressed again, and the sheet reads what it shows; all but
// "Animate keys" are settings to be written.
TEST(SpriteSheetWindow, TheCardsSwitchesFlipTheirOptions) {
    const fs::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's sample models are not at hand";
    SpriteWindow sw;
    ASSERT_TRUE(sw.open(model));
    ViewerState& s = *sw.s;
    DisplayPanel& p = s.display_panel;
    using Read = bool (*)(const DisplayPanel&);
    struct Case {
        int32_t id;
        Read option;  // what the sheet is made with
        bool setting;
    } cases[] = {
        {620, [](const DisplayPanel& d) { return d.sprite_export_settings().lock_angles; }, true},
        {642, [](const DisplayPanel& d) { return d.sprite_export_settings().scene_light; }, true},
        {412, [](const DisplayPanel& d) { return d.sprite_export_settings().parallel; }, true},
        {413, [](const DisplayPanel& d) { return d.sprite_export_settings().transparent; }, true},
        {414, [](const DisplayPanel& d) { return d.sprite_export_settings().front; }, true},
        {411, [](const DisplayPanel& d) { return d.sprite_top_and_bottom(); }, true},
        {614, [](const DisplayPanel& d) { return d.sprite_cells_in_pane(); }, true},
        {605, [](const DisplayPanel& d) { return (d.sprite_export_settings().maps & 2) != 0; }, true},
        {611, [](const DisplayPanel& d) { return (d.sprite_export_settings().engines & 8) != 0; }, true},
        {692, [](const DisplayPanel& d) { return d.sc.animate_keys && d.sc.animate_keys->on; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const bool before = c.option(p);
        s.settings_write_pending = false;
        EXPECT_TRUE(apply_panel_action(s, sw.cw.w, c.id));
        EXPECT_NE(c.option(p), before) << "the press changed nothing";
        EXPECT_EQ(s.settings_write_pending, c.setting);
        EXPECT_TRUE(apply_panel_action(s, sw.cw.w, c.id));
        EXPECT_EQ(c.option(p), before) << "a second press does not flip it back";
    }
}

// Under the pixel look a sheet's colour cells are snapped to the look's
// palette: with "PICO-8" every opaque pixel is one of its colours and the
// edges are all or nothing; with the model's own palette of four colours the
// whole sheet holds at most four, made once from the first cell and kept for
// the file and the scene.
TEST(SpriteSheetWindow, ThePixelLookSnapsTheColourCellsToItsPalette) {
    const fs::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's sample models are not at hand";
    SpriteWindow sw;
    ASSERT_TRUE(sw.open(model));
    ViewerState& s = *sw.s;
    const SpriteRun& run = s.captures.sprite;
    const auto colours_of = [&](size_t& partly) {
        std::vector<uint32_t> seen;
        partly = 0;
        for (size_t i = 0; i + 3 < run.preview_pixels.size(); i += 4) {
            const uint8_t a = run.preview_pixels[i + 3];
            if (a != 0 && a != 255) ++partly;
            if (a != 255) continue;
            // The preview is BGRA.
            const uint32_t rgb = uint32_t(run.preview_pixels[i + 2]) << 16 | uint32_t(run.preview_pixels[i + 1]) << 8 |
                                 run.preview_pixels[i];
            if (std::find(seen.begin(), seen.end(), rgb) == seen.end()) seen.push_back(rgb);
        }
        return seen;
    };

    s.scene_state.look.pixel.on = true;
    s.scene_state.look.pixel.palette = 1;
    ASSERT_TRUE(start_sprite_run(s, sw.cw.w, true));
    ASSERT_TRUE(sw.wait());
    ASSERT_EQ(run.preview_pixels.size(), size_t(sheet_bytes(run.preview_grid)));
    size_t partly = 0;
    const std::vector<uint32_t> pico = colours_of(partly);
    EXPECT_EQ(partly, 0u) << "pixels neither opaque nor clear";
    ASSERT_GT(pico.size(), 1u);
    for (uint32_t rgb : pico) {
        const PaletteColour c{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
        const auto& fixed = fixed_pixel_palette(1);
        EXPECT_NE(std::find(fixed.begin(), fixed.end(), c), fixed.end()) << std::hex << rgb;
    }

    s.scene_state.look.pixel.palette = 0;
    s.scene_state.look.pixel.colours = 4;
    s.scene_state.look.pixel.outline = false;
    s.captures.sprite.preview_pixels.clear();
    ASSERT_TRUE(start_sprite_run(s, sw.cw.w, true));
    ASSERT_TRUE(sw.wait());
    const std::vector<uint32_t> own = colours_of(partly);
    EXPECT_EQ(partly, 0u);
    EXPECT_GE(own.size(), 2u);
    EXPECT_LE(own.size(), 4u);
    ASSERT_TRUE(s.captures.pixel_look.made);
    EXPECT_EQ(s.captures.pixel_look.key.count, 4u);
    EXPECT_EQ(s.captures.pixel_look.key.file, s.file_path);
    for (uint32_t rgb : own) {
        const PaletteColour c{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
        const auto& made = s.captures.pixel_look.palette;
        EXPECT_NE(std::find(made.begin(), made.end(), c), made.end()) << std::hex << rgb;
    }
}

// A sheet with a normal map, strips and every description: the sheet goes
// beside the model under the first free name (an existing man_sprites.png
// is left as it was), the map beside it at the same size, the strips one a
// direction, the descriptions read back to 8 cells. A control job writes
// its sheet onto the name it reserved in the export folder.
TEST(SpriteSheetWindow, SheetMapStripsAndDescriptionsBesideTheModel) {
    const fs::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's sample models are not at hand";
    SpriteWindow sw;
    const fs::path dir = sw.beside.path();
    { std::ofstream(dir / "man_sprites.png") << "not ours"; }
    ASSERT_TRUE(sw.open(model));
    ViewerState& s = *sw.s;
    s.settings.sprite_maps = 1;      // normal
    s.settings.sprite_engines = 15;  // Godot, TexturePacker, Aseprite, strips
    ASSERT_TRUE(sprite_press(s, sw.cw.w));
    ASSERT_TRUE(sw.wait());
    EXPECT_EQ(s.captures.sprite.note, u"2 \u00d7 4 cells \u2192 man_sprites_1.png");
    EXPECT_EQ(file_text(dir / "man_sprites.png"), "not ours");
    const std::vector<uint8_t> sheet = file_bytes(dir / "man_sprites_1.png");
    const std::vector<uint8_t> normal = file_bytes(dir / "man_sprites_1_normal.png");
    ASSERT_GT(sheet.size(), 33u);
    ASSERT_GT(normal.size(), 33u);
    EXPECT_EQ(be32(sheet, 16), 128u);
    EXPECT_EQ(be32(sheet, 20), 256u);
    EXPECT_EQ(be32(normal, 16), 128u);
    EXPECT_EQ(be32(normal, 20), 256u);
    EXPECT_NE(sheet, normal);
    for (const char* side : {"man_sprites_1.json", "man_sprites_1_aseprite.json", "man_sprites_1_texturepacker.json"}) {
        const SheetRead read = read_sprite_sheet(file_text(dir / side), 128, 256);
        EXPECT_TRUE(read.ok) << side;
        EXPECT_EQ(read.cells.size(), 8u) << side;
    }
    EXPECT_NE(file_text(dir / "man_sprites_1.tres").find("SpriteFrames"), std::string::npos);
    size_t strips = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().wstring().find(L"_strip2.png") != std::wstring::npos) {
            ++strips;
            const std::vector<uint8_t> strip = file_bytes(e.path());
            ASSERT_GT(strip.size(), 33u);
            EXPECT_EQ(be32(strip, 16), 128u);
            EXPECT_EQ(be32(strip, 20), 64u);
        }
    EXPECT_EQ(strips, 4u);
    EXPECT_FALSE(capture_slot_busy_reason(s));

    s.settings.sprite_maps = 0;
    s.settings.sprite_engines = 0;
    ExportPlan plan;
    plan.kind = "sprite";
    plan.stem = L"walk";
    const uint64_t id = start_export(s, sw.cw.w, plan).job_id;
    ASSERT_TRUE(sw.cw.wait_job(id));
    ASSERT_EQ(sw.cw.job(id)->state, 1) << sw.cw.job(id)->message;
    EXPECT_EQ(sw.cw.job(id)->message, "wrote " + narrow((sw.cw.exports / "walk.png").wstring()));
    EXPECT_EQ(read_sprite_sheet(file_text(sw.cw.exports / "walk.json"), 128, 256).cells.size(), 8u);
}

// The status of a sprite job counts the cells of the whole sheet over its
// passes (4 directions x 2 frames, the picture and one map: 16), rising
// through the second pass, not the tiles of the one cell in the render. It
// is read after every message the window handles, so the moment the job's
// run still looks for the model's box is among those read: there the run
// still holds the grid of no sheet yet (8 x 8, one pass), which is not the
// job's.
TEST(SpriteSheetWindow, AJobsStatusCountsTheCellsOfEveryPass) {
    const fs::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's sample models are not at hand";
    SpriteWindow sw;
    ASSERT_TRUE(sw.open(model));
    ViewerState& s = *sw.s;
    s.settings.sprite_maps = 1;  // normal
    s.settings.sprite_engines = 0;
    for (const char* key : {"sprite.maps = 1", "sprite.engines = 0"}) apply_line(s, sw.cw.w, key);
    const uint64_t id = apply_line(s, sw.cw.w, "sprite count").job_id;
    ASSERT_NE(id, 0u);
    const std::string head = "export sprite job " + std::to_string(id) + " cell ";
    std::vector<int> seen;
    bool seen_preparing = false;
    const auto job_done = [&] { return sw.cw.job(id) && sw.cw.job(id)->state != 0; };
    const auto read_status = [&] {
        const std::string status = control_status(s, sw.cw.w);
        const size_t at = status.find(head);
        if (at == std::string::npos) return;
        const std::string line = status.substr(at + head.size(), status.find('\n', at) - at - head.size());
        EXPECT_NE(line.find(" of 16"), std::string::npos) << line;
        if (s.captures.sprite.preparing) seen_preparing = true;
        const int n = std::atoi(line.c_str());
        if (seen.empty() || seen.back() != n) seen.push_back(n);
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRenderMs);
    MSG msg{};
    while (!job_done() && std::chrono::steady_clock::now() < end) {
        if (PeekMessageW(&msg, nullptr, 0, WM_QUIT - 1, PM_REMOVE) ||
            PeekMessageW(&msg, nullptr, WM_QUIT + 1, 0xFFFFFFFF, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
        read_status();
    }
    ASSERT_TRUE(job_done());
    ASSERT_EQ(sw.cw.job(id)->state, 1) << sw.cw.job(id)->message;
    EXPECT_TRUE(seen_preparing) << "the status was never read while the job's run looked for the model's box";
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(seen.back(), 8) << "the map's pass was never counted";
}

// A host that writes no files of its own takes every file of a sheet:
// the sheet, its map, the strips and the descriptions, each under its name
// without the extension; nothing is written beside the model, and the note
// is what the host said. A host that refuses the map ends the run with its
// own words.
class DeliveringHost : public tarnwick::dopus::testing::PlainTestHost {
public:
    struct Delivery {
        dopus::ui::ArtefactKind kind;
        dopus::ui::ArtefactFormat format;
        std::wstring name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Delivery> got;
    std::wstring refuse;  // a name the host turns down
    bool deliver_artefact(dopus::ui::ArtefactKind kind, dopus::ui::ArtefactFormat format, std::span<const uint8_t> bytes,
                          const std::wstring& name, std::wstring& message) override {
        if (name == refuse) {
            message = L"The test host said no.";
            return false;
        }
        got.push_back({kind, format, name, std::vector<uint8_t>(bytes.begin(), bytes.end())});
        message = L"Taken by the test host.";
        return true;
    }
};

TEST(SpriteSheetWindow, AHostThatWritesNoFilesIsHandedEveryFileOfTheSheet) {
    const fs::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's sample models are not at hand";
    DeliveringHost host;
    struct Restore {
        dopus::ui::Host* before = dopus::ui::current_host();
        ~Restore() { dopus::ui::install_host(before); }
    } restore;
    SpriteWindow sw;
    ASSERT_TRUE(sw.open(model));
    dopus::ui::install_host(&host);
    ViewerState& s = *sw.s;
    s.settings.sprite_maps = 1;      // normal
    s.settings.sprite_engines = 15;  // Godot, TexturePacker, Aseprite, strips
    ASSERT_TRUE(sprite_press(s, sw.cw.w));
    ASSERT_TRUE(sw.wait());
    EXPECT_EQ(s.captures.sprite.note, u"Taken by the test host.");
    using F = dopus::ui::ArtefactFormat;
    std::vector<std::pair<std::wstring, F>> names;
    for (const DeliveringHost::Delivery& d : host.got) {
        EXPECT_EQ(d.kind, dopus::ui::ArtefactKind::SpriteSheet) << narrow(d.name);
        names.emplace_back(d.name, d.format);
    }
    ASSERT_EQ(names.size(), 10u);  // the sheet, 4 strips, the map, 3 engine files, the own description
    EXPECT_EQ(names[0], std::make_pair(std::wstring(L"man_sprites"), F::Png));
    for (size_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(names[i].second, F::Png);
        EXPECT_EQ(names[i].first.rfind(L"man_sprites_", 0), 0u) << narrow(names[i].first);
    }
    EXPECT_EQ(names[5], std::make_pair(std::wstring(L"man_sprites_normal"), F::Png));
    EXPECT_EQ(names[6], std::make_pair(std::wstring(L"man_sprites"), F::GodotResource));
    EXPECT_EQ(names[7], std::make_pair(std::wstring(L"man_sprites_texturepacker"), F::Json));
    EXPECT_EQ(names[8], std::make_pair(std::wstring(L"man_sprites_aseprite"), F::Json));
    EXPECT_EQ(names[9], std::make_pair(std::wstring(L"man_sprites"), F::Json));
    // The sheet is a real PNG, and its own description reads back against it.
    const std::vector<uint8_t>& sheet = host.got[0].bytes;
    ASSERT_GT(sheet.size(), 33u);
    EXPECT_EQ(be32(sheet, 16), 128u);
    EXPECT_EQ(be32(sheet, 20), 256u);
    const std::string own(host.got[9].bytes.begin(), host.got[9].bytes.end());
    EXPECT_EQ(read_sprite_sheet(own, 128, 256).cells.size(), 8u);
    for (const auto& e : fs::directory_iterator(sw.beside.path()))
        EXPECT_EQ(e.path().filename().wstring().find(L"_sprites"), std::wstring::npos) << e.path();

    host.got.clear();
    host.refuse = L"man_sprites_normal";
    ASSERT_TRUE(sprite_press(s, sw.cw.w));
    ASSERT_TRUE(sw.wait());
    EXPECT_EQ(s.captures.sprite.note, u"The test host said no.");
    EXPECT_EQ(host.got.size(), 5u);  // the sheet and its strips went before the map was refused
    EXPECT_FALSE(capture_slot_busy_reason(s));
}

// A pane that writes no files of its own cannot record a PNG sequence; a
// GIF turntable is encoded into the "recordings" folder of its own store,
// handed to the host whole once closed, and the scratch file removed; a
// host that refuses leaves its words as the note and nothing behind.
TEST(RecordWindow, APaneThatWritesNoFilesHandsItsMovieToTheHost) {
    const fs::path model = spider();
    if (model.empty()) GTEST_SKIP() << "assimp's STL samples are not at hand";
    DeliveringHost host;
    tw_test::TempDir store;
    struct Restore {
        dopus::ui::Host* before = dopus::ui::current_host();
        ~Restore() {
            dopus::ui::install_host(before);
            set_fallback_store_root(L"");
        }
    } restore;
    CaptureWindow cw;
    tw_test::TempDir beside;
    const fs::path copy = beside.path() / "spider.stl";
    fs::copy_file(model, copy);
    ASSERT_TRUE(cw.open(copy, 96, 64));
    dopus::ui::install_host(&host);
    set_fallback_store_root(store.path().wstring());
    const fs::path scratch = store.path() / "Tarnwick" / "recordings";
    ViewerState& s = *cw.s;
    s.settings.record_samples = 0;
    s.settings.turntable_frames = 4;
    const auto recorded = [&] {
        return pump_until([&] { return !s.captures.recording.preparing && !s.captures.recording_active; },
                          kRenderMs) &&
               pump_until([&] { return !s.captures.note.empty(); }, kRenderMs);
    };

    s.settings.record_format = 0;
    ASSERT_TRUE(press_record(s, cw.w, false));
    EXPECT_EQ(s.captures.note.rfind(u"A numbered PNG sequence cannot be recorded in the Explorer preview pane", 0),
              0u);
    EXPECT_FALSE(s.captures.recording.preparing);

    s.settings.record_format = 2;  // GIF
    ASSERT_TRUE(press_record(s, cw.w, false));
    ASSERT_TRUE(recorded());
    EXPECT_EQ(s.captures.note, u"4 frames \u2192 spider_turntable.gif");
    ASSERT_EQ(host.got.size(), 1u);
    EXPECT_EQ(host.got[0].kind, dopus::ui::ArtefactKind::Turntable);
    EXPECT_EQ(host.got[0].format, dopus::ui::ArtefactFormat::Gif);
    EXPECT_EQ(host.got[0].name, L"spider_turntable");
    const std::vector<uint8_t>& gif = host.got[0].bytes;
    ASSERT_GT(gif.size(), 13u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
    EXPECT_EQ(gif[6] | gif[7] << 8, 96);
    ASSERT_TRUE(fs::is_directory(scratch));
    EXPECT_TRUE(fs::is_empty(scratch));
    for (const auto& e : fs::directory_iterator(beside.path())) EXPECT_EQ(e.path().filename(), "spider.stl");

    host.refuse = L"spider_turntable";
    s.captures.note.clear();
    ASSERT_TRUE(press_record(s, cw.w, false));
    ASSERT_TRUE(recorded());
    EXPECT_EQ(s.captures.note, u"The test host said no.");
    EXPECT_EQ(host.got.size(), 1u);
    EXPECT_TRUE(fs::is_empty(scratch));
}

// The pixels of a recorded frame away from its top-left corner's colour
// (the background); empty when the file does not decode.
std::vector<uint8_t> silhouette(const fs::path& png) {
    const std::vector<uint8_t> bytes = file_bytes(png);
    DecodeOutcome out = tarnwick::dopus::image_decoders().decode(ByteView(bytes.data(), bytes.size()));
    if (!out.ok()) return {};
    const Image& image = out.value();
    const size_t n = size_t(image.width) * image.height;
    std::vector<uint8_t> mask(n, 0);
    for (size_t i = 0; i < n; ++i) {
        float d = 0;
        for (size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(image.pixels[4 * i + c] - image.pixels[c]));
        mask[i] = d > 0.08f ? 1 : 0;
    }
    return mask;
}

// With keys on the timeline, a recording of the animation follows the
// timeline's range: one frame each 1 / fps of it, the viewer's time set to
// each frame's moment while it renders and put back afterwards; the keyed
// node turns in the frames while the camera holds still.
TEST(RecordWindow, KeysOnTheTimelineMakeATimedRecording) {
    const fs::path model = spider();
    if (model.empty()) GTEST_SKIP() << "assimp's STL samples are not at hand";
    CaptureWindow cw;
    tw_test::TempDir beside;
    const fs::path copy = beside.path() / "spider.stl";
    fs::copy_file(model, copy);
    ASSERT_TRUE(cw.open(copy, 96, 64));
    ViewerState& s = *cw.s;
    EXPECT_FALSE(press_record(s, cw.w, true)) << "no clip and no keys: nothing moves";
    const platform::ControlAnswer a = apply_line(s, cw.w, "key #1 rz 0.2 0; 1.2 90");
    ASSERT_EQ(a.status, uint32_t(platform::ControlStatus::Ok)) << std::string(a.body.begin(), a.body.end());
    TimelineSettings range;
    range.start = 6;  // 0.2 s
    range.end = 36;   // 1.2 s
    range.fps = 30;
    apply_timeline_settings(s.ticks, s.display_panel, range, transport_facts(s));
    set_anim_time(s, 0.25);
    s.settings.record_samples = 0;
    s.settings.record_format = 0;  // a PNG sequence
    s.settings.record_fps = 4;
    ASSERT_TRUE(press_record(s, cw.w, true));
    // The times the frames were rendered at, as the window's clock showed them.
    std::vector<double> times;
    ASSERT_TRUE(pump_until(
        [&] {
            if (s.captures.recording_active && (times.empty() || times.back() != s.anim_time))
                times.push_back(s.anim_time);
            return !s.captures.recording.preparing && !s.captures.recording_active;
        },
        kRenderMs));
    EXPECT_EQ(s.captures.note, u"5 frames \u2192 spider_clip");
    EXPECT_DOUBLE_EQ(s.anim_time, 0.25);
    const fs::path folder = beside.path() / "spider_clip";
    for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(fs::exists(folder / frame_file_name(i))) << i;
    EXPECT_FALSE(fs::exists(folder / frame_file_name(5)));
    const std::vector<double> expected = {0.2, 0.45, 0.7, 0.95, 1.2};
    ASSERT_FALSE(times.empty());
    for (double t : times) {
        bool one_of = false;
        for (double e : expected) one_of = one_of || std::abs(t - e) < 1e-9;
        EXPECT_TRUE(one_of) << t;
    }
    EXPECT_NEAR(times.back(), 1.2, 1e-9);
    // A quarter turn between the first frame and the last: the spider's
    // outline moves over the floor (about 280 of the 6,144 pixels part at
    // this size), while two frames of one pose would differ only by noise.
    const std::vector<uint8_t> first = silhouette(folder / frame_file_name(0));
    const std::vector<uint8_t> last = silhouette(folder / frame_file_name(4));
    ASSERT_EQ(first.size(), size_t(96) * 64);
    ASSERT_EQ(last.size(), first.size());
    size_t covered = 0, parted = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        covered += first[i];
        parted += first[i] != last[i] ? 1 : 0;
    }
    wchar_t out[512];
    const DWORD n = GetEnvironmentVariableW(L"TW_RECORD_OUT", out, 512);
    if (n > 0 && n < 512) fs::copy(folder, fs::path(std::wstring(out, n)) / "timed", fs::copy_options::recursive);
    ASSERT_GT(covered, 50u);
    EXPECT_GT(parted, 120u) << "the keyed turn did not reach the frames";
}

}  // namespace
#endif

// The busy card's bar for each activity that holds the slot.
TEST(BusyProgress, EachActivityCountsItsOwnWork) {
    HWND w = make_viewer_window(0, 96, 64);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    struct Case {
        const char* what;
        const char* busy;
        uint32_t tiles, items;
        int32_t encoded;
        uint32_t movie_frames;
        bool recording;
        uint32_t written, frame_count;
        bool sprite;
        uint32_t pass_index, passes, cells_done;
        uint64_t done, total;
    };
    const Case cases[] = {
        {"nothing busy", nullptr, 8, 3, 0, 0, false, 0, 0, false, 0, 0, 0, 0, 0},
        {"a still in one render: no count", kBusyCapture, 1, 0, 0, 0, false, 0, 0, false, 0, 0, 0, 0, 0},
        {"a still in 8 tiles", kBusyCapture, 8, 3, 0, 0, false, 0, 0, false, 0, 0, 0, 3, 8},
        {"a turntable of 24 frames in 2 tiles each", kBusyTurntable, 2, 1, 0, 0, true, 5, 24, false, 0, 0, 0, 11, 48},
        {"a clip recording in one render a frame", kBusyAnimation, 1, 0, 0, 0, true, 9, 10, false, 0, 0, 0, 9, 10},
        {"a GIF's frames encoding", kBusyMovie, 1, 0, 7, 24, false, 0, 0, false, 0, 0, 0, 7, 24},
        {"a movie with nothing counted to encode", kBusyMovie, 1, 0, 0, 0, false, 0, 0, false, 0, 0, 0, 0, 0},
        {"an encoder count past its total is held", kBusyMovie, 1, 0, 30, 24, false, 0, 0, false, 0, 0, 0, 24, 24},
        {"the second pass of a 4 x 2 sheet", kBusySpriteSheet, 1, 0, 0, 0, false, 0, 0, true, 1, 2, 3, 11, 16},
        {"a sheet with only its colour pass", kBusySpriteSheet, 1, 0, 0, 0, false, 0, 0, true, 0, 0, 5, 5, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureActivity& a = s.captures;
        a.busy_text = c.busy;
        a.tile_count = c.tiles;
        a.progress = std::make_shared<std::atomic<uint32_t>>(c.items);
        a.movie_progress = std::make_shared<std::atomic<int32_t>>(c.encoded);
        a.movie_frames = c.movie_frames;
        a.recording_active = c.recording;
        a.recording.frames_written = c.written;
        a.recording.frame_count = c.frame_count;
        a.sprite.active = c.sprite;
        a.sprite.grid.directions = 4;
        a.sprite.grid.frames = 2;
        a.sprite.pass_index = c.pass_index;
        a.sprite.passes.assign(c.passes, -1);
        a.sprite.cells_done = c.cells_done;
        const BusyProgress bar = busy_progress(s.captures);
        EXPECT_EQ(bar.done, c.done);
        EXPECT_EQ(bar.total, c.total);
        sync_busy_progress(s.captures, s.cannot_open_card, w);
        EXPECT_EQ(a.bar_done, c.done);
        EXPECT_EQ(a.bar_total, c.total);
    }
    s.captures = CaptureActivity{};
    DestroyWindow(w);
}
