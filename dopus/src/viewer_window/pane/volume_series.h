// A volume file that is one of a numbered series in its folder plays as an
// animation: each frame of the timeline shows the next file of the series.
// The listing, the frame decoding and the fire light of a frame run off the
// UI thread; their results come back as window messages.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer_window/state/volume_series_state.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct SceneObjectSource;
struct Timeline;
struct ViewerState;

// Called whenever a loaded model is adopted (an empty path for anything
// else): stops the running loader, forgets the shown frame and, when the
// model has volume data, lists the series beside `path` on a detached job
// (VWM_SEQUENCE_FOUND).
void start_volume_sequence(VolumeSeriesState& series, const Scene& scene, HWND window, const std::wstring& path);

// VWM_SEQUENCE_FOUND: adopts a current search's series of two or more files
// for the file still shown: starts the loader (a sixteenth of the physical
// memory as its budget), sets the timeline to one frame per file at 24
// frames a second (0 to the last frame, the preview range the same, the
// rest of the settings kept; the panel's timeline follows) and the
// animation time to the shown file's frame. It sets the window's series,
// timeline, playback and animation time.
void volume_sequence_found(ViewerState& s, HWND window, std::unique_ptr<SequenceFound> found);

// VWM_SEQUENCE_CHANGED (frames were decoded) and every change of the
// animation time: asks the loader for the frame of the animation time
// `anim_time` on `timeline` and, once it is decoded, prepares it for the
// pane (the window's `scene`) on a detached job (VWM_SEQUENCE_FRAME).
// Nothing without a series. `series` is the window's.
void show_sequence_frame(VolumeSeriesState& series, double anim_time, const Timeline& timeline, const Scene& scene,
                         HWND window);

// VWM_SEQUENCE_FRAME: the frame wanted now replaces the model's volume and
// its "Fire" light; others are dropped (false). The window's scene and
// objects take the frame's volume (the object that holds the model's
// volume), `panel` the frame's offer of the volume card. After a frame was
// taken the next is asked for (show_sequence_frame).
bool sequence_frame_landed(VolumeSeriesState& series, Scene& scene, std::vector<SceneObjectSource>& objects,
                           DisplayPanel& panel, HWND window, std::unique_ptr<SequenceFrame> frame);

// The volume card offered while the scene holds a volume, its "Fire glow"
// while the volume carries heat.
void offer_volume_card(const Scene& scene, DisplayPanel& panel);

// The position in `files` of the entry whose file name equals that of
// `path` (separators alike, case kept); 0 when none does.
size_t sequence_index_of(const std::vector<std::wstring>& files, const std::wstring& path);

// The frame of the series for `seconds` on a timeline of `count` frames at
// `fps` (kept inside the series).
int64_t sequence_frame_at(double seconds, int32_t fps, size_t count);

// Puts a frame's fire light into `lights`: it replaces the first light of
// type 2 named "Fire", else goes just before the first light of type 2
// (last when there is none); without one an existing "Fire" light goes.
// `node` is the node the light hangs on (-1 none).
void take_fire_light(std::vector<SceneLight>& lights, const std::optional<SceneLight>& fire, int32_t node);

}  // namespace tarnwick::dopus
