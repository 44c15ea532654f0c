// Texture streaming after the view settles: a model's maps are first loaded
// at reduced sizes; once a settled frame of the pane is shown, the maps that
// view needs sharper (or can do with smaller) are planned within a memory
// budget and re-decoded by the pane's texture streamer, whose finished maps
// the window installs. TARNWICK_TEXTURE_STREAM=0 turns it off.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/viewer/texture_streamer.h"
#include "viewer_window/state/texture_stream_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// The switch as a value of TARNWICK_TEXTURE_STREAM gives it: off only for
// exactly "0" (null: unset).
bool texture_streaming_from(const char* value);
// The process's switch, read once.
bool texture_streaming_on();

// The model's content generation shifted left 32 bits, exclusive-or the
// stream generation (of the window's scene and streaming record).
uint64_t streaming_key(const ViewerState& s);
uint64_t streaming_key(const Scene& scene, const TextureStreamState& stream);

// What a plan of the maps reads of the window beside its scene and objects:
// the shown file, whether a model is shown, the look's texture limits (the
// largest side, the smallest side and the budget in MiB; 0 for none) and
// whether the view moves (the frame loop runs or a clip plays).
struct StreamSubject {
    std::wstring file;
    bool model = false;
    std::array<uint32_t, 3> limits{};
    bool moving = false;
};
StreamSubject stream_subject(const ViewerState& s);

// A sixteenth of `physical` bytes within 256 MiB..512 MiB (2 GiB, so 512
// MiB, when the physical memory is unknown, 0).
uint64_t stream_memory_figure(uint64_t physical);
// The bytes a plan may use: the larger of the memory figure and the larger
// ceiling, within `budget_mib` MiB when that is not 0, less what is held
// (0 when that is more).
uint64_t stream_budget(uint64_t kept_ceiling, uint64_t device_ceiling, uint64_t physical, uint32_t budget_mib,
                       uint64_t held);

// A view of the pane the maps are planned for: its camera and the frame's
// size.
struct StreamView {
    Camera camera;
    uint32_t width = 0, height = 0;
};

// After a settled frame of the view was shown: plans again when anything
// the plan depends on changed, and starts the streamer for the window's
// scene and objects. The window's streaming record is what it changes.
void stream_after_settle(TextureStreamState& stream, const Scene& scene, const std::vector<SceneObjectSource>& objects,
                         const StreamSubject& subject, HWND window, const StreamView& view);

// When the look's texture limits (the texture keys, the panel's texture
// tiles) differ from those of the last plan: plans again at once for the
// pane's view at the pane's size. A change of limits changes no frame the
// pane asks for, so no settle would follow it. limits_plan reads what the
// plan needs of window `s`: none while a plan runs, outside a model, under
// the limits of the last plan or in a pane without a size; `stream`,
// `scene` and `objects` are the window's.
struct LimitsPlan {
    StreamSubject subject;
    StreamView view;
};
std::optional<LimitsPlan> limits_plan(const ViewerState& s, HWND window);
void stream_for_limits(TextureStreamState& stream, const Scene& scene, const std::vector<SceneObjectSource>& objects,
                       const std::optional<LimitsPlan>& plan, HWND window);

// Whether a look should wait (true) for the maps of the limits in force:
// plans for changed limits first (stream_for_limits), then waits while the
// streamer holds a plan not yet installed, for at most 30 seconds from
// `now` (now_seconds) of the first call that waited.
bool look_waits_for_textures(TextureStreamState& stream, const Scene& scene,
                             const std::vector<SceneObjectSource>& objects, const std::optional<LimitsPlan>& plan,
                             HWND window, double now);

// VWM_TEXTURES_CHANGED: installs the maps the streamer finished for the
// current streaming key; true when any arrived (the pane is drawn again).
// The window's streaming record and scene take the maps.
bool adopt_streamed_maps(TextureStreamState& stream, Scene& scene, const std::vector<SceneObjectSource>& objects,
                         const StreamSubject& subject, HWND window);

// A settled frame of the view was shown: the streamer's finished maps are
// installed when the view is still, else the view is planned for
// (stream_after_settle). The window's streaming record and scene are what
// it changes.
void settled_frame_shown(TextureStreamState& stream, Scene& scene, const std::vector<SceneObjectSource>& objects,
                         const StreamSubject& subject, HWND window, const StreamView& view);

}  // namespace tarnwick::dopus
