// The model pane's render requests. A paint never renders: it works out the
// camera, the settings and a 64-bit key for the picture they give, and asks
// the pane's render worker only when that key differs from the one last
// asked for; until the frame arrives the pane shows the previous frame
// stretched to its size. Clearing the requested key makes the next paint ask
// again.
//
// INFO text: "viewer: preparing the request took {:.0f} ms on the UI thread".
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/composition/lights/light_table.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/viewer_records/capture/pixel_look.h"
#include "tarnwick/wire/request.h"
#include "tarnwick/wire/settings.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/state/view_operations_state.h"

namespace tarnwick::dopus {

class PaneStatusCard;
struct ViewerState;
struct SceneState;

// One model-pane render, immutable once made and shared with the worker and
// the frame that answers it.
struct PaneRequest {
    uint64_t id = 0;
    uint64_t key = 0;
    Camera camera{};
    wire::RenderSettings settings{};
    std::vector<wire::LightRecord> lights;
    uint32_t lights_dropped = 0;  // the scene's lights the section had no room for
    uint32_t samples = 1;
    uint32_t passes = 1;
    uint32_t width = 0, height = 0;
    bool interactive = false;
    bool reduced = false;
    uint32_t reduced_width = 0, reduced_height = 0;
    uint64_t scene_id = 0;
    std::wstring path;
    uint64_t scene_revision = 0;
    uint64_t scene_content = 0;  // the window's content serial
    double playhead = 0;
    int32_t lod_level = -2;  // the level of detail drawn: -1 the model, -2 no chain
};

// What paint_mesh found: the buffer already holds this view (Current), or a
// request is outstanding and the pane shows the previous frame (Pending).
enum class PaneShown : int32_t { Current = 0, Pending = 1 };

// The view camera for a viewport of width x height: the orbit framing of the
// scene's bounds, aspect width / max(height, 1).
Camera orbit_camera_for(const ViewerState& s, uint32_t width, uint32_t height);
// The same for a scene not yet shown (the decode job's first frame), with
// the window's vertical field of view.
Camera pane_orbit_camera(const Scene& scene, uint32_t width, uint32_t height, float vertical_fov = kPaneFov);

// Flag bit 28 of the settings: the helper draws the request's skeleton over
// the picture.
inline constexpr uint32_t kShowSkeletonFlag = 0x10000000u;
// Flag bits 25 and 26: the helper draws the scale reference and the origin
// with its axes over the scene.
inline constexpr uint32_t kScaleReferenceFlag = 1u << 25;
inline constexpr uint32_t kOriginAxesFlag = 1u << 26;

// The settings of one pane frame: the thumbnail defaults for the size with
// the window's setup (the side panel's look, tone, environment, rig and
// floor; of a setup that renders as a fresh one, the floor alone);
// the skeleton shows for a scene without geometry and while "Show rig" is
// on in the view.
wire::RenderSettings pane_render_settings(const ViewerState& s, uint32_t width, uint32_t height);
// The thumbnail defaults alone, for `scene` shown with `gamma` (the
// skeleton shown when the scene has no geometry).
wire::RenderSettings pane_frame_settings(const Scene& scene, float gamma, uint32_t width, uint32_t height);
// A frame of `scene` with the window's setup before the scene is shown (the
// decode job's first frame): the settings the pane's own request will carry
// for the same setup (none: the thumbnail defaults); its lights come from
// frame_render_lights.
wire::RenderSettings setup_frame_settings(const Scene& scene, const SceneState* setup, float gamma, uint32_t width,
                                          uint32_t height);

// Whether the pane's frames show the skeleton: the scene has no geometry
// (a motion on its own rig), "Show rig" is on, or a joint of a posed model
// is dragged (outside the joint adjustment).
bool pane_skeleton_wanted(const ViewerState& s);
// Whether a frame asked with `asked` shows the skeleton as the view wants it
// now; false for one asked before "Show rig" flipped.
bool frame_follows_skeleton_switch(const ViewerState& s, const wire::RenderSettings& asked);

// The heavy effects a pane frame asks of the helper (volumetric light 0x4,
// accumulation 0x8, global illumination 0x10): the look's, none for a
// moving frame while the pane's frame rate is low.
uint32_t pane_heavy_effects(const ViewerState& s, bool interactive);

// The key of a view: 64-bit FNV-1a (basis 0x14650fb0739d0383, prime
// 0x100000001b3) over the scene identity, the camera, the settings, the
// lights and the size.
uint64_t view_key(uint64_t scene_identity, const Camera& camera, const wire::RenderSettings& settings,
                  std::span<const wire::LightRecord> lights, uint32_t width, uint32_t height);

// TARNWICK_PANE_PREDICT: on unless it holds exactly "0" or "off" (read once).
bool pane_prediction_enabled();
// The same rule for a value of the variable (null: not set).
bool prediction_setting_on(const char* value);

// The cameras of a view the frame loop moves, `step` seconds apart: entry 0
// the pane's camera now, each later one the view advanced by one more step
// as the frame loop advances it (the turntable, then the shown orbit's
// approach to its target); all with the smaller near distance of the first
// and the last. False (nothing written) unless prediction is on, the frame
// loop runs and the orbit camera shows the view (no held view, no free
// camera or glide, no scene camera looked through). The view is stepped on
// the window's own records (its handles, view cameras, glide and frame
// loop) as the frame loop steps them; the cameras are put back afterwards.
bool predict_cameras(ViewerState& s, uint32_t width, uint32_t height, double step, Camera out[], int32_t count);
// Whether the render worker should render the newest camera the window
// publishes instead of the request's: prediction is on, a camera drag runs
// or the free camera is on, no scene camera is looked through and the pane
// has its renderer.
bool helper_predicts(const ViewerState& s);

// What abandons a preparation of the pane's request on the UI thread: no
// input (a drag that has no frame on screen yet), a mouse button waiting in
// the thread's queue, or any mouse message waiting (a drag with a frame on
// screen: its next move brings a newer view).
namespace prepare_cancel {
enum : int32_t {
    kNoInput = 0,
    kMouseButton = 1,
    kAnyMouse = 2,
};
}  // namespace prepare_cancel
// The mode for the pane now: a camera, light-aim or gizmo drag gives way to
// any mouse message while a frame shows and to nothing before; anything
// else to a mouse button.
int32_t prepare_cancel_mode(const ViewerState& s);
// The preparation's cancel check; `user` points at this. It reads, from the
// queue of the thread that made it (the check may be called on helpers of
// the preparation), what mouse input came since that thread last looked at
// its queue, and handles no message, so that nothing another thread sends
// runs inside the paint.
struct PrepareCancel {
    int32_t mode = prepare_cancel::kMouseButton;
    DWORD thread = 0;
};
bool prepare_abandoned(void* user);

// TARNWICK_PANE_SWAPCHAIN: set, whatever its value (read on every call).
bool pane_swapchain_requested();

// The outline words of a frame: each kind's ids sorted, a run of
// consecutive ids one word (count << 16) | first id (at most 32767 a word,
// ids above 0xFFFF left out), bit 31 set for the secondary kind; at most
// eight words, the rest 0 (no outline).
void pack_outline_ranges(std::vector<uint32_t> primary, std::vector<uint32_t> secondary, uint32_t (&out)[8]);
// The pane's outlines: the picked object's nodes, and the scene list's
// chosen object when that is another (the secondary kind).
void set_outline_ranges(const ViewerState& s, wire::RenderSettings& settings);

// The helper's pick of the frame: the hovered pixel of the orbit-centre
// pick (hover_pick_pixel, in the frame's own pixels), no objects skipped;
// 0 for none.
void set_pick_pixel(const ViewerState& s, wire::RenderSettings& settings, uint32_t width, uint32_t height);
// The projector of the frame: while the picked object is a placed spot light
// that casts its shadow through a pattern (stripes to leaves), its light's
// key among the frame's lights and its distance from the camera; 0 and 0
// otherwise.
void set_projector(const ViewerState& s, const Camera& camera, const RenderLights& lights,
                   wire::RenderSettings& settings);
// The pixel look's size of a pane frame: with the look on and the pane
// taller than the look's height, that height (at least 16) and the width in
// proportion; not reduced otherwise.
ReducedSize pixel_look_size(const ViewerState& s, uint32_t width, uint32_t height);
// What the pixel look's palette is kept for: the shown file and the scene.
PixelLookKey pixel_look_key(const ViewerState& s);
// The pixel look of a finished picture of width x height (a still, a
// capture, a look): off unless the look would draw it smaller; the window's
// palette cache goes along.
PixelLookFrame pixel_look_frame(const ViewerState& s, const PixelLookCache& cache, uint32_t width, uint32_t height);
// A reduced size given to the settings: the output size, one sample a
// pixel and the look's hard edges.
void apply_pixel_look_size(const ReducedSize& size, wire::RenderSettings& settings);

// True for the constant progress texts of the pane's loading card (compared
// by identity).
bool is_progress_text(const char* text);
extern const char* const kPreparingGpuText;  // "Preparing the GPU…"

// The pane's progress text while its render is being made, by the render
// worker's phase: 1 "Starting the render helper…", 2 "Preparing the model's
// textures…", 3 "Rendering…", any other kind but 0 no text; kind 0, or a
// text a capture or a recording holds, changes nothing. A changed text is
// shown on the loading card.
// `progress_text` and `card` are the window's (state.progress_text,
// state.cannot_open_card).
void set_busy_text(const char*& progress_text, PaneStatusCard& card, int32_t kind);

// Works out the pane's view for width x height and asks the render worker
// when its key is new. Current when the shown frame is this view at this
// size; else Pending. Paints nothing: the caller paints the buffer (1:1 for
// Current, stretched for Pending).
PaneShown paint_mesh(ViewerState& s, HWND window, uint32_t width, uint32_t height);

}  // namespace tarnwick::dopus
