// Shot templates produced in a live viewer window through the real render
// helper: the shots fewest frames first, stills, a frame sequence in its own
// folder and a GIF in a new run folder beside the model, the report and the
// caption, the card's summary and the status line a runner reads; a second
// press stopping a run; the presses that are refused. Also the texts of the
// run (sizes, format labels, report lines).
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "samples.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/card_controls.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/store_roots.h"
#include "test_support.h"
#include "viewer_window/capture/capture_window.h"
#include "viewer_window/capture/shot_runs.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/plain_test_host.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::open_in_window;
using tarnwick::dopus::testing::open_when_ready;
using tarnwick::dopus::testing::pump_until;
namespace fs = std::filesystem;

// What each shot writes and whether this machine can write it: an MP4
// movie only with the MP4 writer, a GIF or APNG always, a movie-only shot
// of a still format never.
TEST(ShotRunTexts, WhatAShotWritesAndWhetherItCanBeWritten) {
    const bool mp4 = mp4_encoder_available();
    const struct {
        uint32_t frames, deliver, encoding;
        bool jpeg;
        wire::ArtefactKind kind;
        wire::ArtefactFormat record;
        RecordFormat container;
        bool written;
    } rows[] = {
        {1, 0, shot_format_jpeg, true, wire::ArtefactKind::Still, wire::ArtefactFormat::Mp4, RecordFormat::mp4, true},
        {1, 0, 3, false, wire::ArtefactKind::Still, wire::ArtefactFormat::Mp4, RecordFormat::mp4, true},
        {24, 1, 0, false, wire::ArtefactKind::Turntable, wire::ArtefactFormat::Mp4, RecordFormat::mp4, true},
        {24, 0, shot_format_gif, false, wire::ArtefactKind::Turntable, wire::ArtefactFormat::Gif, RecordFormat::gif, true},
        {24, 0, shot_format_apng, false, wire::ArtefactKind::Turntable, wire::ArtefactFormat::Apng, RecordFormat::apng,
         true},
        {24, 0, 3, false, wire::ArtefactKind::Turntable, wire::ArtefactFormat::Mp4, RecordFormat::mp4, mp4},
        {24, 2, 3, false, wire::ArtefactKind::Turntable, wire::ArtefactFormat::Mp4, RecordFormat::mp4, true},
        {24, 0, 0, false, wire::ArtefactKind::Turntable, wire::ArtefactFormat::Mp4, RecordFormat::mp4, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.frames) + " frames, deliver " + std::to_string(row.deliver) + ", encoding " +
                     std::to_string(row.encoding));
        TemplateShot shot(L"hero", 1, 640, 480, row.encoding);
        shot.frames = row.frames;
        shot.deliver = row.deliver;
        EXPECT_EQ(shot_is_jpeg(shot), row.jpeg);
        EXPECT_EQ(shot_capture_kind(shot), row.kind);
        EXPECT_EQ(shot_record_format(shot), row.record);
        EXPECT_EQ(shot_movie_container(shot), row.container);
        EXPECT_EQ(shot_can_be_written(shot), row.written);
    }
    ViewerState s(nullptr, 0);
    s.shot_run.files_written = 3;
    s.shot_run.bytes_written = 10u << 20;
    s.shot_run.folder_text = L"C:\\runs\\hero";
    EXPECT_EQ(run_summary_text(s.shot_run), L"3 files, 10 MB \u2192 C:\\runs\\hero");
}

TEST(ShotRunTexts, SizesLabelsAndReportLines) {
    const struct {
        uint64_t bytes;
        const char* text;
    } sizes[] = {{0, "0 bytes"},          {1023, "1023 bytes"},        {1024, "1.0 KB"},
                 {10 * 1024 - 1, "10.0 KB"}, {10 * 1024, "10 KB"},   {5u << 20, "5.0 MB"},
                 {uint64_t(3) << 40, "3.0 TB"}, {uint64_t(4096) << 40, "4096 TB"}};
    for (const auto& c : sizes) EXPECT_EQ(run_size_text(c.bytes), c.text) << c.bytes;

    const struct {
        const wchar_t* ext;
        const char* label;
    } labels[] = {{L"glb", "glTF 2.0 (binary)"}, {L"GLTF", "glTF 2.0"}, {L"dae", "COLLADA"}, {L"usda", "USD"},
                  {L"Abc", "Alembic"},            {L"stl", "STL"},      {L"usdz", "USDZ"},   {L"xyz", "XYZ"}};
    for (const auto& c : labels) EXPECT_EQ(model_format_label(c.ext).value_or("?"), c.label) << narrow(c.ext);
    EXPECT_FALSE(model_format_label(L"").has_value());

    TemplateShot jpeg(L"hero", 1, 1920, 1080, shot_format_jpeg);
    EXPECT_EQ(run_report_line(L"01_hero_1600x900.jpg", jpeg, 1, 1600, 900, false),
              L"01_hero_1600x900.jpg  1920x1080  JPEG  1 frame  written at 1600x900 to fit the byte ceiling");
    EXPECT_EQ(run_report_line(L"01_hero_1920x1080.jpg", jpeg, 1, 1920, 1080, true),
              L"01_hero_1920x1080.jpg  1920x1080  JPEG  1 frame  STILL OVER the byte ceiling");
    TemplateShot both(L"spin", 0, 64, 64, shot_format_mp4);
    both.frames = 12;
    both.deliver = 2;
    EXPECT_EQ(run_report_line(L"02_spin_64x64.mp4", both, 12, 0, 0, false),
              L"02_spin_64x64.mp4  64x64  MP4+PNG  12 frames");
}

// An orbiting shot's lights turn with its camera, so every frame sees the
// placed light and the key light from the same side; a shot that holds its
// lighting, and a still, leave them where they stand. Directional records
// never move.
TEST(ShotRunFrames, AnOrbitsLightsTurnWithItsCamera) {
    HWND w = tarnwick::dopus::testing::ready_viewer_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.scene.z_up = 0;
    const Bounds box{1, -1, -1, 3, 1, 1};  // centre (2, 0, 0)
    CaptureRequest base;
    wire::LightRecord placed;
    placed.type = 2;
    placed.position[0] = 2, placed.position[2] = 5;
    placed.direction[2] = -1;
    wire::LightRecord sun;
    sun.type = 1;
    sun.direction[0] = 1;
    base.lights = {placed, sun};
    base.settings.key_light_dir_x = 0, base.settings.key_light_dir_y = 0, base.settings.key_light_dir_z = 1;
    OrbitPose pose;
    pose.yaw = pose.follow_yaw = 0.3f;
    pose.pitch = 0.2f;

    // The angle about the up axis from the camera's eye to a point, seen
    // from the box's centre.
    const auto side = [&](const OrbitPose& frame, float x, float z) {
        const Camera c = fit_camera_to_bounds(box, false, 1, frame, 0.7f, 0);
        return std::remainder(std::atan2(x - 2, z) - std::atan2(c.eye.x - 2, c.eye.z), 6.2831853f);
    };
    ShotRunState shots;
    shots.request = base;
    shots.shot_pose = pose;
    shots.framing = box;
    TemplateShot spin(L"spin", 0, 64, 64, shot_format_png);
    spin.frames = 4;
    spin.path = 1;
    const float first_side = side(pose, placed.position[0], placed.position[2]);
    const float key_side = side(pose, 2 + base.settings.key_light_dir_x, base.settings.key_light_dir_z);
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ShotFramePose frame = shot_frame_pose(spin, pose, false, i);
        const CaptureRequest r = run_frame_request(s, shots, spin, frame, false);
        ASSERT_EQ(r.lights.size(), 2u);
        EXPECT_NEAR(side(frame.pose, r.lights[0].position[0], r.lights[0].position[2]), first_side, 1e-4f);
        EXPECT_NEAR(std::hypot(r.lights[0].position[0] - 2, r.lights[0].position[2]), 5, 1e-4f);
        EXPECT_NEAR(side(frame.pose, 2 + r.settings.key_light_dir_x, r.settings.key_light_dir_z), key_side, 1e-4f);
        EXPECT_EQ(r.lights[1].direction[0], 1.0f) << "a directional record stays";
        EXPECT_EQ(r.settings.flags & 0x8000000u, 0u) << "not clocked";
    }
    TemplateShot held = spin;
    held.spin_lighting = 1;
    TemplateShot still(L"still", 0, 64, 64, shot_format_png);
    for (const TemplateShot* shot : {&held, &still}) {
        const ShotFramePose frame = shot_frame_pose(*shot, pose, false, 2);
        const CaptureRequest r = run_frame_request(s, shots, *shot, frame, false);
        EXPECT_EQ(r.lights[0].position[0], 2.0f) << narrow(shot->role);
        EXPECT_EQ(r.lights[0].position[2], 5.0f) << narrow(shot->role);
        EXPECT_EQ(r.settings.key_light_dir_z, 1.0f) << narrow(shot->role);
    }

    // A clocked frame is posed at its moment only over a model that plays.
    TemplateShot clocked(L"walk", 0, 64, 64, shot_format_png);
    clocked.frames = 30;
    clocked.clock = 1;
    clocked.clip = -3;
    const ShotFramePose at = shot_frame_pose(clocked, pose, false, 15);
    const CaptureRequest posed = run_frame_request(s, shots, clocked, at, true);
    EXPECT_NE(posed.settings.flags & 0x8000000u, 0u);
    EXPECT_EQ(posed.settings.anim_clip, 0u) << "a negative clip is the first";
    EXPECT_FLOAT_EQ(posed.settings.anim_time, 0.5f);
    EXPECT_EQ(run_frame_request(s, shots, clocked, at, false).settings.flags & 0x8000000u, 0u);
    DestroyWindow(w);
}

// A click on a template's tile of the shots card picks it, and so does a
// press line naming it; the shot switches and the credit follow the card.
TEST(ShotsCardInTheWindow, ATemplatesTilePicksIt) {
    HWND w = tarnwick::dopus::testing::ready_viewer_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ShotTemplate a, b;
    a.name = L"First";
    a.shots.push_back(TemplateShot(L"one", 1, 64, 64, shot_format_png));
    b.name = L"Second";
    b.shots.push_back(TemplateShot(L"two", 1, 64, 64, shot_format_png));
    s.display_panel.on_card_click(419);  // the shots card, built
    s.shots_card.set_shot_templates({a, b}, {});
    ASSERT_EQ(s.shots_card.selected, -1);
    EXPECT_EQ(apply_panel_press(s, w, uint32_t(kTemplateTileBase + 1)), 2);
    EXPECT_EQ(s.shots_card.selected, 1);
    EXPECT_EQ(s.shots_card.working.name, L"Second");
    EXPECT_EQ(apply_panel_press(s, w, uint32_t(kShotIncludeBase)), 2);
    EXPECT_FALSE(s.shots_card.working.shots[0].on) << "the shot's switch";
    EXPECT_EQ(apply_panel_press(s, w, uint32_t(kTemplateTileBase + 7)), 0) << "no eighth template";
    DestroyWindow(w);
}

#ifdef TW_RENDER_EXE

constexpr int32_t kRenderMs = 240000;

fs::path spider() {
    const fs::path dir = tw_test::sample_folder("samples-assimp-stl", "fetch-model-samples.sh");
    if (dir.empty() || !fs::exists(dir / "Spider_binary.stl")) return {};
    return dir / "Spider_binary.stl";
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A window showing a copy of the Spider, serving the control channel under
// a private profile, with Documents\Tarnwick as its export folder.
struct RunWindow {
    tw_test::TempDir profile, beside;
    std::wstring old_profile;
    HWND w = nullptr;
    ViewerState* s = nullptr;

    RunWindow() {
        SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"240000");
        wchar_t buffer[512];
        const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", buffer, 512);
        if (n > 0 && n < 512) old_profile.assign(buffer, n);
        fs::create_directories(profile.path() / "Documents" / "Tarnwick");
        SetEnvironmentVariableW(L"USERPROFILE", profile.path().wstring().c_str());
    }
    ~RunWindow() {
        if (w) DestroyWindow(w);
        SetEnvironmentVariableW(L"USERPROFILE", old_profile.empty() ? nullptr : old_profile.c_str());
    }
    bool open(const fs::path& model) {
        const fs::path copy = beside.path() / "spider.stl";
        fs::copy_file(model, copy);
        w = make_viewer_window(0, 96, 64);
        if (!w) return false;
        s = viewer_state_of(w);
        if (!open_when_ready(w, copy, kRenderMs).shown) return false;
        ControlSessionHooks hooks;
        hooks.on_call = [](const std::shared_ptr<ControlCall>&) { return false; };
        const std::wstring endpoint = L"shot-runs-" + std::to_wstring(GetCurrentProcessId());
        StartControlRequest serve;
        serve.endpoint = endpoint.c_str();
        return start_control_session(s->control, serve, hooks);
    }
    bool ended() {
        return pump_until([&] { return !s->shot_run_active && !s->shot_run_stopping; }, kRenderMs);
    }
    std::vector<fs::path> run_folders() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(beside.path()))
            if (e.is_directory()) out.push_back(e.path());
        return out;
    }
};

TemplateShot shot(const wchar_t* role, uint32_t w, uint32_t h, uint32_t encoding, uint32_t frames = 1,
                  uint32_t deliver = 1) {
    TemplateShot t(role, 1, w, h, encoding);
    t.frames = frames;
    t.deliver = deliver;
    t.record_samples = 0;  // 8 samples a pixel: a software device under wine
    t.path = frames > 1 ? 1 : 0;
    return t;
}

TEST(ShotRunWindow, ATemplateIsProducedFewestFramesFirstIntoARunFolder) {
    const fs::path model = spider();
    if (model.empty()) GTEST_SKIP() << "assimp's STL samples are not at hand";
    RunWindow rw;
    ASSERT_TRUE(rw.open(model));
    ViewerState& s = *rw.s;
    ShotTemplate t;
    t.name = L"Probe";
    t.caption = "{model} in {format}";
    t.shots.push_back(shot(L"spin", 48, 32, shot_format_gif, 3, 0));
    t.shots.push_back(shot(L"wide", 64, 48, shot_format_png));
    TemplateShot off = shot(L"off", 32, 32, shot_format_png);
    off.on = false;
    t.shots.push_back(off);
    t.shots.push_back(shot(L"seq", 32, 24, shot_format_png_sequence, 2, 1));
    t.shots.push_back(shot(L"pose", 40, 30, shot_format_jpeg));
    s.shots_card.working = t;

    ASSERT_TRUE(start_shot_run(s, rw.w, -1));
    ASSERT_TRUE(s.shot_run_active);
    EXPECT_STREQ(capture_slot_busy_reason(s), "a capture or a recording holds the capture slot");
    ASSERT_TRUE(rw.ended());

    const std::vector<fs::path> folders = rw.run_folders();
    ASSERT_EQ(folders.size(), 1u);
    const fs::path run = folders[0];
    EXPECT_EQ(run.filename().wstring().rfind(L"spider_Probe_20", 0), 0u) << run;
    // Numbered over the switched-on shots in template order.
    EXPECT_EQ(read_text(run / "01_spin_48x32.gif").substr(0, 6), "GIF89a");
    EXPECT_EQ(read_text(run / "02_wide_64x48.png").substr(1, 3), "PNG");
    EXPECT_EQ(read_text(run / "04_pose_40x30.jpg").substr(0, 3), "\xFF\xD8\xFF");
    for (const char* frame : {"frame_0000.png", "frame_0001.png"})
        EXPECT_EQ(read_text(run / "03_seq_32x24" / frame).substr(1, 3), "PNG") << frame;
    EXPECT_FALSE(fs::exists(run / "03_seq_32x24" / "frame_0002.png"));
    EXPECT_FALSE(fs::exists(run / "00_off_32x32.png"));

    // The single frames first in template order, then two frames, then three.
    const std::string manifest = read_text(run / "manifest.txt");
    const std::string head = "Tarnwick shot template run\ntemplate: Probe\nmodel: ";
    EXPECT_EQ(manifest.rfind(head, 0), 0u) << manifest;
    const std::string tail = "run: complete\n\n"
                             "02_wide_64x48.png  64x48  PNG  1 frame\n"
                             "04_pose_40x30.jpg  40x30  JPEG  1 frame\n"
                             "03_seq_32x24  32x24  PNG sequence  2 frames\n"
                             "01_spin_48x32.gif  48x32  GIF  3 frames\n";
    EXPECT_NE(manifest.find(tail), std::string::npos) << manifest;
    EXPECT_NE(read_text(run / "caption.txt").find("spider in STL"), std::string::npos);

    // 3 pictures, 2 frames, the movie, the report and the caption.
    const std::u16string text = s.shots_card.run_texts[0];
    EXPECT_EQ(text.rfind(u"7 files, ", 0), 0u) << utf16_to_utf8(text);
    EXPECT_NE(text.find(u" \u2192 " + run.filename().u16string()), std::u16string::npos) << utf16_to_utf8(text);
    EXPECT_EQ(s.shots_card.run_texts[1], run.u16string());
    const FolderRunStatus status = folder_run_status(s);
    EXPECT_EQ(status.files, 7);
    EXPECT_STREQ(status.state, "complete");
    EXPECT_FALSE(status.active);
    EXPECT_EQ(status.done, status.total);
    EXPECT_EQ(capture_slot_busy_reason(s), nullptr);
    EXPECT_FALSE(s.shots_card.running);
}

// A host that may not write files itself, as the preview pane's: it keeps
// each run in a bundle and records what it is handed.
class BundleHost final : public tarnwick::dopus::testing::PlainTestHost {
public:
    bool deliver_artefact(tarnwick::dopus::ui::ArtefactKind, tarnwick::dopus::ui::ArtefactFormat,
                          std::span<const uint8_t> b, const std::wstring& stem, std::wstring&) override {
        const bool png = b.size() >= 4 && b[1] == 'P', gif = b.size() >= 3 && b[0] == 'G';
        note(L"deliver " + stem + (png ? L" png" : gif ? L" gif" : L" text"));
        return true;
    }
    bool begin_run_bundle(const std::wstring& name, std::wstring&) override {
        note(L"bundle " + name.substr(0, name.find(L"_20")));
        return true;
    }
    bool open_bundle_group(const std::wstring& name) override {
        note(L"group " + name);
        return true;
    }
    bool close_bundle_group() override {
        note(L"close group");
        return true;
    }
    void end_run_bundle() override { note(L"end"); }
    std::vector<std::wstring> taken() {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }

private:
    void note(std::wstring call) {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.push_back(std::move(call));
    }
    std::mutex lock_;
    std::vector<std::wstring> calls_;
};

// In a host that cannot write files, every file of the run goes to the
// host's bundle: stills, the frames inside their group, the movie (encoded
// in the scratch folder and moved through the writer), the report and the
// caption; nothing is written beside the model and the scratch movie goes.
TEST(ShotRunWindow, AHostThatCannotWriteFilesGetsTheWholeRunInItsBundle) {
    const fs::path model = spider();
    if (model.empty()) GTEST_SKIP() << "assimp's STL samples are not at hand";
    RunWindow rw;
    ASSERT_TRUE(rw.open(model));
    ViewerState& s = *rw.s;
    ShotTemplate t;
    t.name = L"Probe";
    t.caption = "{model} in {format}";
    t.shots.push_back(shot(L"spin", 48, 32, shot_format_gif, 3, 0));
    t.shots.push_back(shot(L"wide", 64, 48, shot_format_png));
    t.shots.push_back(shot(L"seq", 32, 24, shot_format_png_sequence, 2, 1));
    s.shots_card.working = t;
    BundleHost host;
    tarnwick::dopus::ui::Host* before = tarnwick::dopus::ui::current_host();
    tarnwick::dopus::ui::install_host(&host);
    const bool started = start_shot_run(s, rw.w, -1);
    const bool ended = started && rw.ended();
    tarnwick::dopus::ui::install_host(before);
    ASSERT_TRUE(started);
    ASSERT_TRUE(ended);
    const std::vector<std::wstring> expected = {
        L"bundle spider_Probe",        L"deliver 02_wide_64x48 png",
        L"group 03_seq_32x24",         L"deliver frame_0000 png",
        L"deliver frame_0001 png",     L"close group",
        L"deliver 01_spin_48x32 gif",  L"deliver manifest text",
        L"deliver caption text",       L"end"};
    EXPECT_EQ(host.taken(), expected);
    EXPECT_TRUE(rw.run_folders().empty()) << "nothing beside the model";
    const std::wstring low = fallback_store_root();
    ASSERT_FALSE(low.empty());
    EXPECT_TRUE(tarnwick::dopus::testing::pump_until(
        [&] { return !fs::exists(fs::path(low) / L"recordings" / L"01_spin_48x32.gif"); }, 5000))
        << "the scratch movie stays";
    // The picture, two frames, the movie, the report and the caption.
    EXPECT_EQ(s.shots_card.run_texts[0].rfind(u"6 files, ", 0), 0u) << utf16_to_utf8(s.shots_card.run_texts[0]);
    EXPECT_TRUE(s.shots_card.run_texts[1].empty()) << "no folder on disk to show";
}

TEST(ShotRunWindow, ASecondPressStopsTheRunAndItsReportSaysSo) {
    const fs::path model = spider();
    if (model.empty()) GTEST_SKIP() << "assimp's STL samples are not at hand";
    RunWindow rw;
    ASSERT_TRUE(rw.open(model));
    ViewerState& s = *rw.s;
    ShotTemplate t;
    t.name = L"Long";
    t.shots.push_back(shot(L"a", 32, 24, shot_format_png));
    t.shots.push_back(shot(L"many", 32, 24, shot_format_png_sequence, 400, 1));
    s.shots_card.working = t;
    // One shot alone, switched off or not, numbered as if it were on.
    s.shots_card.working.shots[1].on = false;
    ASSERT_TRUE(start_shot_run(s, rw.w, 1));
    ASSERT_TRUE(pump_until([&] { return s.shot_run.frame_index >= 2; }, kRenderMs));
    ASSERT_TRUE(start_shot_run(s, rw.w, 1)) << "the stop";
    ASSERT_TRUE(rw.ended());
    const std::vector<fs::path> folders = rw.run_folders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_NE(folders[0].filename().wstring().find(L"_many"), std::wstring::npos) << "a one-shot run names its shot";
    EXPECT_TRUE(fs::exists(folders[0] / "02_many_32x24" / "frame_0000.png"));
    EXPECT_NE(read_text(folders[0] / "manifest.txt").find("run: STOPPED before every shot was made\n"),
              std::string::npos);
    EXPECT_EQ(s.shots_card.run_texts[0].rfind(u"The run was stopped. ", 0), 0u)
        << utf16_to_utf8(s.shots_card.run_texts[0]);
    EXPECT_STREQ(folder_run_status(s).state, "stopped");

    // Nothing switched on, and a shot index that is no shot.
    for (auto& each : s.shots_card.working.shots) each.on = false;
    EXPECT_TRUE(start_shot_run(s, rw.w, -1));
    EXPECT_EQ(s.shots_card.run_texts[0], u"No shot in this template is switched on.");
    EXPECT_TRUE(start_shot_run(s, rw.w, 9));
    EXPECT_EQ(s.shots_card.run_texts[0], u"No shot in this template is switched on.");
    EXPECT_FALSE(s.shot_run_active);

    // A capture holding the slot refuses the press.
    ASSERT_TRUE(capture_panel_still(s.capture_job, s.captures, s.cannot_open_card, s.load_progress, s.display_panel,
                                    panel_still(s, rw.w, 0)));
    EXPECT_FALSE(start_shot_run(s, rw.w, 0));
    ASSERT_TRUE(pump_until([&] { return !s.capture_job.state; }, kRenderMs));
}

// Another file opened while a run renders abandons the captures: the run
// ends with them, stopped, and a new run starts on the file opened.
TEST(ShotRunWindow, OpeningAnotherFileEndsTheRunAndANewOneStarts) {
    const fs::path model = spider();
    if (model.empty()) GTEST_SKIP() << "assimp's STL samples are not at hand";
    RunWindow rw;
    ASSERT_TRUE(rw.open(model));
    ViewerState& s = *rw.s;
    ShotTemplate t;
    t.name = L"Long";
    t.shots.push_back(shot(L"many", 32, 24, shot_format_png_sequence, 400, 1));
    s.shots_card.working = t;
    ASSERT_TRUE(start_shot_run(s, rw.w, -1));
    ASSERT_TRUE(pump_until([&] { return s.shot_run.frame_index >= 1; }, kRenderMs));
    ASSERT_TRUE(folder_run_status(s).active);

    const fs::path other = rw.beside.path() / "other.stl";
    fs::copy_file(model, other);
    ASSERT_TRUE(open_in_window(rw.w, other, kRenderMs).shown);
    ASSERT_FALSE(folder_run_status(s).active) << "the run goes on over the file opened";
    ASSERT_TRUE(rw.ended());
    EXPECT_STREQ(folder_run_status(s).state, "stopped");
    EXPECT_EQ(s.shots_card.run_texts[0].rfind(u"The run was stopped.", 0), 0u)
        << utf16_to_utf8(s.shots_card.run_texts[0]);
    EXPECT_EQ(capture_slot_busy_reason(s), nullptr);

    s.shots_card.working.shots[0].frames = 1;
    ASSERT_TRUE(start_shot_run(s, rw.w, -1));
    EXPECT_TRUE(s.shot_run_active) << "no new run started";
    ASSERT_TRUE(rw.ended());
    EXPECT_STREQ(folder_run_status(s).state, "complete");
}

#endif

}  // namespace

// A shot's own setup is what its frames are made with, shown on the panel
// and the pane while the run lasts: its transparent background (the pane's
// is opaque) reaches the capture, its exposure the pane's setup. When the
// run ends the pane's setup, camera and capture values are back as before.
TEST(ShotRunWindow, AShotsSetupIsShownWhileItRunsAndThePanesComesBack) {
    const fs::path model = spider();
    if (model.empty()) GTEST_SKIP() << "assimp's STL samples are not at hand";
    RunWindow rw;
    ASSERT_TRUE(rw.open(model));
    ViewerState& s = *rw.s;
    s.settings.capture_transparent = 0;
    const float exposure = s.scene_state.exposure_ev;
    const OrbitPose view = s.view_cameras.orbit_target;
    ShotTemplate t;
    t.name = L"Clear";
    TemplateShot clear = shot(L"clear", 48, 32, shot_format_png);
    clear.capture_transparent = true;
    clear.settings.push_back({"tone.exposure_ev", "1.5"});
    t.shots.push_back(clear);
    s.shots_card.working = t;

    ASSERT_TRUE(start_shot_run(s, rw.w, -1));
    ASSERT_TRUE(s.shot_run_active);
    EXPECT_TRUE(s.captures.alpha) << "the shot's transparent background did not reach its capture";
    EXPECT_EQ(s.settings.capture_transparent, 1);
    EXPECT_FLOAT_EQ(s.scene_state.exposure_ev, 1.5f);
    EXPECT_FLOAT_EQ(s.display_panel.take_view_state().exposure_ev, 1.5f) << "the panel does not show the shot's setup";
    ASSERT_TRUE(rw.ended());

    const std::vector<fs::path> folders = rw.run_folders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(read_text(folders[0] / "01_clear_48x32.png").substr(1, 3), "PNG");
    EXPECT_EQ(s.settings.capture_transparent, 0);
    EXPECT_FLOAT_EQ(s.scene_state.exposure_ev, exposure);
    EXPECT_FLOAT_EQ(s.display_panel.take_view_state().exposure_ev, exposure);
    EXPECT_FLOAT_EQ(s.view_cameras.orbit_target.yaw, view.yaw);
    EXPECT_FLOAT_EQ(s.view_cameras.orbit_target.zoom, view.zoom);
}
