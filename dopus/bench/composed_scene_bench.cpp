// Two waits of the composed scenes and characters in a live viewer window
// (under wine: ./dev run composed_scene_bench SAMPLES [ROUNDS [switch]], SAMPLES the
// sample cache as this program opens it, for example Z:\root\.cache\tarnwick\src;
// TW_SAMPLE_CACHE when not given):
//
//   scene   a scene file of draco's CesiumMan, the Fox and assimp's spider
//           STL (following the fox) opened to its first painted pane,
//           against each of its models opened alone; the limit is 1.5 times
//           the slowest of them;
//   switch  assimp's 01_01.bvh playing on its own rig, then switched onto
//           CesiumMan of the user's character library: from the choice to
//           the first pane painted with the driven body (the retarget and
//           its first frame); the limit is one second. The choice job's
//           body (the character read and driven) is timed alone beside it.
// Each also says when the window took the composed scene or the driven body
// in, so that what its frame took shows apart.
//
// Each is the median of ROUNDS runs (3 when not given), each in a fresh
// window whose pane has drawn all it was asked before the next window
// opens (not timed); the character library is a temporary roaming folder.
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_window.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/viewer/character_library.h"
#include "viewer_window/characters/character_play.h"
#include "viewer_window/characters/character_window.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"
#include "viewer_window/timers/frame_clock.h"

using namespace tarnwick;
using namespace tarnwick::dopus;
namespace fs = std::filesystem;

namespace {

using bench::Clock;
using bench::median;
using bench::ms_since;
using bench::painted;
using bench::ready_window;

// Lets the pane's frames after the one timed (its full still after a
// quick first frame) finish before the window goes: the helper draws a
// frame to its end once it is asked, and the next open would wait behind
// it and time this one's still instead of its own first frame.
// A playing clip asks a frame per tick and is never settled: it is stopped
// first.
void settle_pane(ViewerState& s) {
    testing::pump_until([] { return false; }, 300);
    stop_playback(s.ticks, s.frame_loop.pacer);
    testing::pump_until([&] { return !s.pane_renderer || !s.pane_renderer->busy(); }, 120000);
}

// Opens `file` in a fresh window to its first painted pane holding at least
// `objects` objects; negative when it did not get there within two minutes.
// `adopted_ms` is when the window took the composed scene in (the rest is
// its frame), -1 when it never did.
double time_open(const fs::path& file, size_t objects, double& adopted_ms) {
    adopted_ms = -1;
    HWND w = ready_window();
    if (!w) return -1;
    ViewerState& s = *viewer_state_of(w);
    const Clock::time_point t0 = Clock::now();
    open_file(s, w, file.c_str(), OpenOptions{});
    const bool ok = testing::pump_until(
        [&] {
            if (adopted_ms < 0 && s.composition.adopted_count > 0 && !composition_in_flight(s) &&
                s.objects.size() >= objects)
                adopted_ms = ms_since(t0);
            return painted(s) && s.file_path == file.wstring() && s.objects.size() >= objects;
        },
        120000);
    const double ms = ms_since(t0);
    if (!ok)
        std::fprintf(stderr, "composed_scene_bench: %s never painted (kind %d, %zu objects, notice \"%s\")\n",
                     narrow(file.wstring()).c_str(), content_kind_number(s.content_kind), s.objects.size(), s.panel_notice.c_str());
    settle_pane(s);
    DestroyWindow(w);
    return ok ? ms : -1;
}

// The motion file on its own rig, then switched onto `model` kept as a
// character: the time from the choice to the first pane painted with the
// character's body. The library is empty while the motion file opens (a
// character of any name would be played on at once), and `model` is linked
// into it just before the choice.
double time_switch(const fs::path& motion, const fs::path& model, double& drive_ms, double& adopted_ms) {
    adopted_ms = -1;
    std::error_code gone;
    fs::remove(character_link_path(model.wstring()), gone);
    HWND w = ready_window();
    if (!w) return -1;
    ViewerState& s = *viewer_state_of(w);
    open_file(s, w, motion.c_str(), OpenOptions{});
    if (!testing::pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model && s.characters.own_scene != nullptr; }, 120000)) {
        std::fprintf(stderr, "composed_scene_bench: the motion file was not shown\n");
        DestroyWindow(w);
        return -1;
    }
    // The motion file's own frames are drawn before the choice, as they
    // are when the user makes it, and the clip plays on.
    testing::pump_until([&] { return painted(s); }, 120000);
    testing::pump_until([] { return false; }, 2000);
    std::string character;
    if (!s.characters.played_on.empty() || !link_character(model.wstring(), character)) {
        std::fprintf(stderr, "composed_scene_bench: the motion file did not play on its own rig, or %s could not be "
                             "kept as a character\n",
                     narrow(model.wstring()).c_str());
        DestroyWindow(w);
        return -1;
    }
    // The choice job's body alone: the character read and driven by the clip.
    const Clock::time_point d0 = Clock::now();
    const CharacterDrive drive = play_clip_on_character(*s.characters.own_scene, character, false);
    drive_ms = drive.ok ? ms_since(d0) : -1;
    const uint64_t before = s.scene.scene_id;
    const std::wstring wanted = widen(character);
    SYSTEMTIME at{};
    GetLocalTime(&at);
    const Clock::time_point t0 = Clock::now();
    s.settings.character_name = character;
    apply_character_choice(character_ask(s), s.characters, s.pane_frame, w);
    // The switch's timeline as the window sees it: the motion file's own
    // frames that landed after the choice, whether one was in flight when
    // the body was taken in, and when the body's first frame was asked.
    const bool playing = s.ticks.playback.playing;
    const double arrived_before = s.pane_frame.frame_arrived_at;
    double last_arrival = arrived_before, old_landed_ms = -1, asked_ms = -1, idle_ms = -1;
    int old_frames = 0;
    bool busy_at_adoption = false;
    uint64_t counter_at_adoption = 0;
    uint32_t asked_samples = 0;
    // The body's first frame as the pane's worker saw it: when it landed,
    // its time from preparation to answer, and the waits in that time (the
    // render slot, the render lock, draining the reply of a frame given up).
    double body_landed_ms = -1, body_render_ms = -1;
    std::array<uint32_t, 5> body_waits{};
    const bool ok = testing::pump_until(
        [&] {
            const bool adopted = s.characters.played_on == wanted && s.scene.scene_id != before;
            if (!adopted && s.pane_frame.frame_arrived_at != last_arrival) {
                last_arrival = s.pane_frame.frame_arrived_at;
                ++old_frames;
                old_landed_ms = ms_since(t0);
            }
            if (adopted_ms < 0 && adopted) {
                adopted_ms = ms_since(t0);
                busy_at_adoption = s.pane_renderer && s.pane_renderer->busy();
                counter_at_adoption = s.pane_frame.request_counter;
            }
            if (adopted && asked_ms < 0 && s.pane_frame.request_counter != counter_at_adoption) {
                asked_ms = ms_since(t0);
                asked_samples = s.pane_frame.asked_samples;
            }
            if (adopted && asked_ms >= 0 && body_landed_ms < 0 && s.pane_frame.frame_arrived_at != last_arrival) {
                body_landed_ms = ms_since(t0);
                body_render_ms = s.pane_frame.last_render_ms;
                body_waits = s.pane_frame.helper_stats;
            }
            if (adopted && busy_at_adoption && idle_ms < 0 && s.pane_renderer && !s.pane_renderer->busy())
                idle_ms = ms_since(t0);
            return adopted && !s.scene.positions.empty() && painted(s);
        },
        60000);
    const double ms = ms_since(t0);
    std::fprintf(stderr,
                 "composed_scene_bench: switch at %02u:%02u:%02u.%03u, timeline (clip %s): %d own frame(s) landed after the choice, the last "
                 "at %.0f ms; body taken in at %.0f ms with %s; its first frame asked at %.0f ms (%u sample(s)); "
                 "pane idle at %.0f ms; it landed at %.0f ms after %.0f ms in the worker (waits: slot %u, lock %u, "
                 "drain %u ms); painted at %.0f ms\n",
                 unsigned(at.wHour), unsigned(at.wMinute), unsigned(at.wSecond), unsigned(at.wMilliseconds),
                 playing ? "playing" : "still", old_frames, old_landed_ms, adopted_ms,
                 busy_at_adoption ? "a frame in flight" : "the pane idle", asked_ms, asked_samples, idle_ms, body_landed_ms,
                 body_render_ms, body_waits[0], body_waits[1], body_waits[4], ms);
    if (!ok)
        std::fprintf(stderr, "composed_scene_bench: the switch never painted (played on \"%s\")\n",
                     narrow(s.characters.played_on).c_str());
    settle_pane(s);
    DestroyWindow(w);
    return ok ? ms : -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    fs::path root;
    if (argc > 1 && argv[1][0]) {
        root = argv[1];
    } else if (const char* given = std::getenv("TW_SAMPLE_CACHE"); given && *given) {
        root = given;
    }
    const int rounds = argc > 2 ? std::max(1, _wtoi(argv[2])) : 3;
    // "switch" as the third argument times the character switch alone.
    const bool switch_only = argc > 3 && std::wstring(argv[3]) == L"switch";
    const fs::path man = root / "samples-draco-testdata" / "CesiumMan" / "glTF_Binary" / "CesiumMan.glb";
    const fs::path fox = root / "samples-draco-testdata" / "Fox" / "glTF" / "Fox.gltf";
    const fs::path spider = root / "samples-assimp-stl" / "Spider_binary.stl";
    const fs::path walk = root / "samples-assimp-bvh" / "01_01.bvh";
    for (const fs::path& p : {man, fox, spider, walk})
        if (!fs::is_regular_file(p)) {
            std::fprintf(stderr, "composed_scene_bench: %s is not there; name the sample cache\n",
                         narrow(p.wstring()).c_str());
            return 2;
        }

    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const fs::path dir = fs::path(temp) / ("composed-scene-bench-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir / "roaming");
    SetEnvironmentVariableW(L"APPDATA", (dir / "roaming").c_str());
    SetEnvironmentVariableW(L"TARNWICK_CHARACTER_DIR", (dir / "installed").c_str());

    SceneState state;
    for (const fs::path& p : {man, fox, spider}) state.sources.push_back({narrow(p.wstring()), 0, 0});
    const struct {
        int32_t src, parent;
        float x;
    } entries[] = {{0, -1, 0}, {1, -1, 2}, {2, 1, 0.5f}};
    for (const auto& e : entries) {
        SceneObjectEntry o;
        o.src = e.src;
        o.parent = e.parent;
        o.translation[0] = e.x;
        state.objects.push_back(o);
    }
    const fs::path scene_file = dir / "three.twscene";
    if (!save_scene_file(scene_file.wstring(), state, {})) {
        std::fprintf(stderr, "composed_scene_bench: the scene file could not be written\n");
        return 1;
    }

    std::vector<double> scene, man_alone, fox_alone, spider_alone, switched, driven, scene_adopted, switch_adopted;
    for (int r = 0; r < rounds; ++r) {
        double adopted = -1;
        if (!switch_only) {
            man_alone.push_back(time_open(man, 0, adopted));
            fox_alone.push_back(time_open(fox, 0, adopted));
            spider_alone.push_back(time_open(spider, 0, adopted));
            scene.push_back(time_open(scene_file, 3, adopted));
            scene_adopted.push_back(adopted);
        }
        double drive_ms = -1;
        switched.push_back(time_switch(walk, man, drive_ms, adopted));
        driven.push_back(drive_ms);
        switch_adopted.push_back(adopted);
    }
    const double t_man = median(man_alone), t_fox = median(fox_alone), t_spider = median(spider_alone);
    const double t_scene = median(scene), t_switch = median(switched);
    const double largest = std::max({t_man, t_fox, t_spider});
    const bool scene_ok = t_scene >= 0 && largest >= 0 && t_scene <= 1.5 * largest;
    const bool switch_ok = t_switch >= 0 && t_switch <= 1000;
    if (!switch_only) {
        std::printf("alone: CesiumMan %.1f ms, Fox %.1f ms, spider STL %.1f ms\n", t_man, t_fox, t_spider);
        std::printf("scene of the three: %.1f ms (limit %.1f = 1.5 x the slowest alone) %s\n", t_scene, 1.5 * largest,
                    scene_ok ? "within" : "OVER");
        std::printf("  the scene composed and taken in at %.1f ms, its frame the rest\n", median(scene_adopted));
    }
    std::printf("01_01.bvh switched onto %s: %.1f ms to the painted body (limit 1000 ms) %s; the read and "
                "retarget alone %.1f ms\n",
                narrow(man.stem().wstring()).c_str(), t_switch, switch_ok ? "within" : "OVER", median(driven));
    std::printf("  the driven body taken in at %.1f ms, its frame the rest\n", median(switch_adopted));
    std::error_code ec;
    fs::remove_all(dir, ec);
    return (!switch_only && t_scene < 0) || t_switch < 0 ? 1 : 0;
}
