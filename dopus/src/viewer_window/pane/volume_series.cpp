/*
 * Plays a numbered series of volume files by swapping the scene's volume as the animation time
 * moves. start_volume_sequence lists the files on a job, volume_sequence_found starts the loader
 * and sets up the timeline, show_sequence_frame has a decoded frame prepared on another job, and
 * sequence_frame_landed puts it into the scene. The jobs work on copied values and hand back a
 * record by window message. Because a result can arrive after the model or the time has changed,
 * each one carries the generation or key it was asked under and is dropped when that no longer
 * matches.
 */
#include "viewer_window/pane/volume_series.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <span>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/base/vram.h"
#include "tarnwick/import/fire_light.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/scene/timeline_clock.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/lists/window_values.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/jobs/job_start.h"
#include "viewer_window/state/file_name.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/tasks/parallel_loops.h"

namespace tarnwick::dopus {

namespace {

constexpr int32_t kSeriesFps = 24;

// The message carries its record as a bare pointer, so a payload that is thrown away has to be
// deleted as the type it was made as.
void free_found(WPARAM, LPARAM lparam) { delete reinterpret_cast<SequenceFound*>(lparam); }
void free_frame(WPARAM, LPARAM lparam) { delete reinterpret_cast<SequenceFrame*>(lparam); }

// Registered during static initialisation, before a window can start a job that posts these
// messages.
const bool g_freers_installed = [] {
    set_payload_freer(VWM_SEQUENCE_FOUND, &free_found);
    set_payload_freer(VWM_SEQUENCE_FRAME, &free_frame);
    return true;
}();

// The series is listed once the search is current; a folder that cannot be
// listed is no series.
std::vector<std::wstring> list_series(const std::wstring& path) {
    try {
        return find_volume_sequence(path);
    } catch (...) {
        // An empty list still travels back as a result, so the search is marked as finished and
        // then fails the two-file minimum.
        return {};
    }
}

}  // namespace

size_t sequence_index_of(const std::vector<std::wstring>& files, const std::wstring& path) {
    // Only the names are compared, so the folder may be spelled differently in the two paths. A
    // result of 0 means either the first file or no match.
    const std::wstring name = file_name_of(path);
    for (size_t i = 0; i < files.size(); ++i)
        if (file_name_of(files[i]) == name) return i;
    return 0;
}

int64_t sequence_frame_at(double seconds, int32_t fps, size_t count) {
    // Returned early because the clamp below would otherwise have an upper bound of -1 under its
    // lower bound of 0.
    if (count == 0) return -1;
    // At 24 frames a second, 2.0 seconds is frame 48, which a series of 30 files clamps to 29. A
    // time that is not finite or a rate of 0 or less gives frame 0.
    const int64_t frame = fps > 0 && std::isfinite(seconds) ? int64_t(seconds_to_frame(seconds, fps)) : 0;
    return std::clamp<int64_t>(frame, 0, int64_t(count) - 1);
}

void take_fire_light(std::vector<SceneLight>& lights, const std::optional<SceneLight>& fire, int32_t node) {
    auto existing = std::find_if(lights.begin(), lights.end(),
                                 [](const SceneLight& l) { return l.type == 2 && l.name == "Fire"; });
    if (!fire) {
        if (existing != lights.end()) lights.erase(existing);
        return;
    }
    SceneLight light = *fire;
    light.node = node;
    // Replaced in place, so the other lights keep their positions from one burning frame to the
    // next.
    if (existing != lights.end()) {
        *existing = std::move(light);
        return;
    }
    auto first_point = std::find_if(lights.begin(), lights.end(), [](const SceneLight& l) { return l.type == 2; });
    lights.insert(first_point, std::move(light));
}

void start_volume_sequence(VolumeSeriesState& v, const Scene& scene, HWND window, const std::wstring& path) {
    v.loader.stop();
    v.shown_index = -1;
    v.wanted_index = -1;
    v.frame_count = 0;
    v.searching = false;
    // Raised before the early return below, so that a listing still running for the previous model
    // is refused even when the new one has no volume.
    ++v.search_generation;
    if (scene.volume.density.empty() || path.empty()) return;
    const uint64_t generation = v.search_generation;
    v.searching = start_record_job<SequenceFound>(window, VWM_SEQUENCE_FOUND, [generation, path] {
        auto found = std::make_unique<SequenceFound>();
        found->generation = generation;
        found->path = path;
        found->files = list_series(path);
        return found;
    });
}

namespace {

// The timeline over `frame_count` frames at 24 frames a second; the
// playback settings `timing` with the same range, to be applied.
TimelineSettings timeline_for_sequence(size_t frame_count, Timeline& timeline, TimelineSettings timing) {
    timeline.first = 0;
    // 120 files give frames 0 to 119, five seconds of playback. The count must be at least 1,
    // since 0 - 1 would wrap to a huge value.
    timeline.last = int32_t(std::min<size_t>(frame_count - 1, INT32_MAX));
    timeline.rate = kSeriesFps;
    timing.start = 0;
    timing.end = timeline.last;
    timing.fps = kSeriesFps;
    timing.preview_start = 0;
    timing.preview_end = timeline.last;
    return timing;
}

}  // namespace

void volume_sequence_found(ViewerState& s, HWND window, std::unique_ptr<SequenceFound> found) {
    VolumeSeriesState& v = s.volume_series;
    // A stale result leaves the searching flag alone, as it belongs to the newer search.
    if (!found || found->generation != v.search_generation) return;
    v.searching = false;
    if (found->path != s.file_path || s.scene.volume.density.empty() || found->files.size() < 2) return;
    // The index and the count are taken before the list is moved into the loader below.
    const size_t current = sequence_index_of(found->files, s.file_path);
    const size_t count = found->files.size();
    // The physical memory recorded at start-up, else asked now.
    const uint64_t memory = host_memory() != 0 ? host_memory() : sys_total_memory();
    try {
        v.loader.start(std::move(found->files), memory_budget(memory),
                       [window] { post_notice(window, VWM_SEQUENCE_CHANGED); }, v.decode);
    } catch (...) {
        v.loader.stop();
        TW_WARN("volume: the frames of the series could not be loaded (no thread)");
        return;
    }
    v.frame_count = count;
    // Marks the file already on screen as shown, so the first request for this frame does not
    // prepare it a second time.
    v.shown_index = int64_t(current);
    v.loader.want_frame(uint32_t(current));
    if (v.frame_count != 0) {
        const TimelineSettings timing = timeline_for_sequence(v.frame_count, s.timeline, s.ticks.playback.timing);
        apply_timeline_settings(s.ticks, s.display_panel, timing, transport_facts(s));
    }
    // Frame 36 becomes 1.5 seconds. The playback clock gets the same time, so that playing goes on
    // from the file shown.
    s.anim_time = frame_to_seconds(int32_t(current), kSeriesFps);
    s.ticks.playback.time = s.anim_time;
    TW_INFO("volume: a series of {} frames, shown from frame {}", count, current);
}

namespace {

// Asks the loader for the frame of the animation time (show_sequence_frame).
void ask_sequence_frame(VolumeSeriesState& v, double anim_time, const Timeline& timeline, const Scene& scene,
                        HWND window) {
    if (!v.loader.running() || v.frame_count == 0) return;
    const int64_t index = sequence_frame_at(anim_time, timeline.rate, v.frame_count);
    // Skips a frame already being prepared, or the shown one when nothing is pending. With 5 shown
    // and 6 pending, a return to 5 is asked for again: its new key makes the late 6 drop out.
    if (index == v.wanted_index || (v.wanted_index < 0 && index == v.shown_index)) return;
    v.loader.want_frame(uint32_t(index));
    std::shared_ptr<const VolumeGrid> grid = v.loader.grid(uint32_t(index));
    // Not decoded yet: the loader's notice asks again.
    if (!grid) return;
    // Set only once the grid is there; set earlier, it would make the test above swallow the retry
    // that the loader's notice brings.
    v.wanted_index = index;
    v.wanted_key = {v.search_generation, ++v.frame_ticket};
    const std::array<uint64_t, 2> key = v.wanted_key;
    const size_t node_count = scene.nodes.size();
    const float reference = v.loader.scale();
    auto job = [key, index, grid, node_count, reference] {
        auto frame = std::make_unique<SequenceFrame>();
        frame->key = key;
        frame->index = index;
        // The decoded grid is shared and constant, so the frame gets its own volume to rescale.
        frame->volume = grid->volume;
        // Each file's heat was brought to 0..1 by its own scale: on the
        // series' scale a cooler frame glows less than a hotter one instead
        // of as brightly.
        SceneVolume& volume = frame->volume;
        if (!volume.heat.empty() && reference > 0 && volume.scale > 0) {
            rescale_sequence_values(std::span(volume.heat.mutable_data(), volume.heat.size()), reference, volume.scale);
            volume.scale = reference;
        }
        // The fire light is derived from the frame alone; only the node
        // count matters for its node, which the window sets anyway.
        Scene probe;
        probe.volume = frame->volume;
        probe.nodes.resize(node_count);
        SceneLight fire;
        if (derive_fire_light(probe, fire)) frame->fire = std::move(fire);
        return frame;
    };
    const bool started = start_record_job<SequenceFrame>(window, VWM_SEQUENCE_FRAME, std::move(job));
    // Without a job no message will come to clear this, and the frame could not be asked for
    // again.
    if (!started) v.wanted_index = -1;
}

}  // namespace

void show_sequence_frame(VolumeSeriesState& series, double anim_time, const Timeline& timeline, const Scene& scene,
                         HWND window) {
    ask_sequence_frame(series, anim_time, timeline, scene, window);
}

void offer_volume_card(const Scene& scene, DisplayPanel& panel) {
    panel.set_volume_available(!scene.volume.density.empty(), !scene.volume.heat.empty());
}

bool sequence_frame_landed(VolumeSeriesState& v, Scene& scene, std::vector<SceneObjectSource>& objects,
                           DisplayPanel& panel, HWND window, std::unique_ptr<SequenceFrame> frame) {
    if (!frame || frame->key != v.wanted_key || !v.loader.running() || v.wanted_index < 0) return false;
    v.wanted_index = -1;
    // The volume's extra field holds the index of the node it hangs on in this model, so it is
    // carried over the replacement.
    const uint32_t node = scene.volume.extra;
    scene.volume = frame->volume;
    scene.volume.extra = node;
    const int32_t light_node = node < scene.nodes.size() ? int32_t(node) : -1;
    for (SceneObjectSource& object : objects) {
        const Scene* model = object.model ? object.model.get() : &object.scene;
        if (model->volume.density.empty()) continue;
        if (object.model) {
            // The model may be shared with other holders, so a changed copy takes its place and
            // the original is left untouched.
            auto copy = std::make_shared<Scene>(*object.model);
            copy->volume = scene.volume;
            object.model = std::move(copy);
        } else {
            object.scene.volume = scene.volume;
        }
        break;
    }
    take_fire_light(scene.lights, frame->fire, light_node);
    // A frame that burns offers "Fire glow", one that does not takes it away.
    offer_volume_card(scene, panel);
    ++v.content_generation;
    // A new scene identity: the pane prepares the scene again.
    scene.scene_id = next_unique_id();
    v.shown_index = frame->index;
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

}  // namespace tarnwick::dopus
