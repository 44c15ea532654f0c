/*
 * Turns the controller's buttons and sticks and the walking keys into changes of the free camera.
 * Button notices reach pad_buttons_changed, which acts on fresh presses only; the sticks and keys
 * are polled by walk_step, which moves the walker and writes the pose back to the cameras. The two
 * halves share PadWalkState: walk_on says the mode is on, walk_started that the walker has been
 * placed at the eye. Clearing walk_started while the mode stays on makes the next tick place the
 * walker anew, which is how a jump to a capture place carries it along.
 */
#include "viewer_window/pane/pad_walk.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cwctype>

#include "tarnwick/base/log.h"
#include "tarnwick/codecs/splats/abi.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/pane/pad_foreground.h"
#include "viewer_window/state/pointer_side.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

namespace {

constexpr float kTurnRate = 2.6f;  // radians a second at full deflection

// Null stands for GetForegroundWindow; being atomic, the source can be swapped while another
// thread reads it.
std::atomic<ForegroundWindowFn> g_foreground{nullptr};

bool in_foreground(HWND window) {
    const ForegroundWindowFn source = g_foreground.load();
    const HWND front = source ? source() : GetForegroundWindow();
    // The foreground window is a top-level one, so a child pane has to be compared through its
    // root. A null window never counts as in front.
    return window && front == GetAncestor(window, GA_ROOT);
}

// The two ground components of a direction (x and z: the walker's world is
// y up), of unit length or 0.
void ground_direction(const Vec3& v, float& x, float& z) {
    const float length = std::sqrt(v.x * v.x + v.z * v.z);
    // The negated test also catches NaN. A vertical direction has no ground part, and 0 keeps the
    // division below from producing infinities.
    if (!(length > 0) || !std::isfinite(length)) {
        x = z = 0;
        return;
    }
    x = v.x / length, z = v.z / length;
}

bool is_capture_path(const std::wstring& path) {
    // The last dot of the whole path is taken, so "Scan.SOG" gives ".sog". If that dot belongs to
    // a folder name, the tail still holds a separator and matches neither extension.
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return false;
    std::wstring extension = path.substr(dot);
    for (wchar_t& c : extension) c = wchar_t(std::towlower(c));
    return extension == L".sog" || extension == L".ssog";
}

}  // namespace

void set_pad_foreground_source(ForegroundWindowFn source) { g_foreground.store(source); }

bool walk_available(const ViewerState& s) { return s.walk_ground != nullptr && s.content_kind == ContentKind::model; }

PadState read_walk_pad(const WalkGround* ground, HWND window) {
    if (!ground || !in_foreground(window)) return {};
    return ground->pad();
}

int32_t stepped_viewpoint(int32_t count, int32_t current, int32_t delta) {
    if (count <= 0) return -1;
    // An index that no longer fits the list counts as none chosen, so stepping starts at one end.
    if (current < 0 || current >= count) return delta <= 0 ? count - 1 : 0;
    const int64_t n = count;
    // The remainder may be negative, hence the added n and the second modulo: count 5, current 0,
    // delta -1 gives (5 - 1) % 5 = 4. The 64-bit sum cannot overflow.
    return int32_t((n + (int64_t(delta) + current) % n) % n);
}

void set_walk_mode(ViewerState& s, HWND window, bool on, bool focus) {
    PadWalkState& w = s.pad_walk;
    if (on) {
        // Without ground the request is dropped whole: neither the panel, the focus nor the camera
        // changes.
        if (!s.walk_ground || !s.walk_ground->has_ground()) return;
        set_free_camera(s, window, true);
        // Switching on a mode that is already on must not place the walker again; only a real
        // entry does.
        if (!w.walk_on) w.walk_started = false;
        w.walk_on = true;
        start_frame_loop(s.frame_loop, s.pane_frame, window);
    } else {
        w.walk_on = false;
        w.walk_started = false;
    }
    s.display_panel.set_walk_on(w.walk_on);
    if (focus && window) SetFocus(window);
    InvalidateRect(window, nullptr, FALSE);
}

void walk_jump(const WalkGround* ground, FrameLoop& loop, PaneFrameState& frame, HWND window) {
    // The jump plays out in walk_step's ticks, so the frame loop is started along with it.
    if (SplatWalk* walk = ground ? ground->walk() : nullptr) ts_walk_jump(walk);
    start_frame_loop(loop, frame, window);
}

void pad_buttons_changed(ViewerState& s, HWND window) {
    if (!s.walk_ground) return;
    PadWalkState& w = s.pad_walk;
    const uint16_t now = s.walk_ground->pad().buttons;
    if (!in_foreground(window)) {
        // The buttons are recorded even in the background; otherwise one pressed there and still
        // held would look like a fresh press at the next notice in front.
        w.pad_buttons = now;
        return;
    }
    // Bits set now and clear at the last notice: 0b0001 before and 0b0011 now leave 0b0010, so a
    // held button fires once.
    const uint16_t pressed = uint16_t(now & ~w.pad_buttons);
    w.pad_buttons = now;
    if (pressed & kPadRight) step_viewpoint(s, window, +1);
    if (pressed & kPadLeft) step_viewpoint(s, window, -1);
    // Read after the viewpoint steps, which may themselves have entered walk mode; A in the same
    // notice then jumps.
    if (w.walk_on) {
        if (pressed & kPadY) {
            set_walk_mode(s, window, false, true);
            return;
        }
        if (pressed & kPadA) walk_jump(s.walk_ground.get(), s.frame_loop, s.pane_frame, window);
        // Releases come here too: sprint and crouch are held buttons that the ticks read, so any
        // change keeps the frames going.
        start_frame_loop(s.frame_loop, s.pane_frame, window);
    } else if (pressed & kPadA) {
        set_walk_mode(s, window, true, true);
    }
}

bool walk_step(const WalkGround* ground, PadWalkState& w, ViewCameras& cameras, HWND window, float seconds) {
    if (!w.walk_on || !ground) return false;
    const PadState pad = read_walk_pad(ground, window);
    // The tick works on a copy of the target pose, which reaches the cameras only if something
    // moved.
    WalkPose pose = cameras.free_target;
    bool moved = false;
    if (pad.right_x != 0 || pad.right_y != 0) {
        // Scaling by the tick's length makes the turn independent of the frame rate: half
        // deflection for 0.02 s turns 0.5 * 2.6 * 0.02 = 0.026 radians.
        turn_walk_pose(pose, true, pad.right_x * kTurnRate * seconds, -pad.right_y * kTurnRate * seconds, 1);
        moved = true;
    }
    // With no walker the right stick still turns the view; only the movement is left out.
    SplatWalk* walk = ground->walk();
    if (walk) {
        if (!w.walk_started) {
            const float eye[3] = {pose.position.x, pose.position.y, pose.position.z};
            ts_walk_start(walk, eye);
            w.walk_started = true;
        }
        // Keys held in the state replace the keyboard reading altogether while held_keys_in_use is
        // set.
        const WalkKeys keys = w.held_keys_in_use ? w.held_walk_keys : read_walk_keys(window);
        // Taken after the turn, so this tick already walks in the new direction.
        const WalkBasis basis = walk_basis(pose, false);
        WalkInput input{};
        ground_direction(basis.forward, input.forward_x, input.forward_z);
        ground_direction(basis.right, input.right_x, input.right_z);
        // A stick at 0.6 plus a strafe key of 1 makes 1.6, clamped to 1, so using both is no
        // faster than full deflection.
        input.right = std::clamp(pad.left_x + float(keys.strafe), -1.0f, 1.0f);
        input.forward = std::clamp(pad.left_y + float(keys.forward), -1.0f, 1.0f);
        input.sprint = (pad.buttons & (kPadStickPress | kPadShoulder)) || keys.run ? 1 : 0;
        input.crouch = (pad.buttons & kPadB) || keys.crouch ? 1 : 0;
        float eye[3] = {pose.position.x, pose.position.y, pose.position.z};
        // The tick runs without any input as well, so motion already under way continues. It takes
        // the eye in and hands the new one back in the same array.
        const bool walked = ts_walk_tick(walk, seconds, &input, eye) != 0;
        const Vec3 at{eye[0], eye[1], eye[2]};
        if (walked || at.x != pose.position.x || at.y != pose.position.y || at.z != pose.position.z) moved = true;
        pose.position = at;
    }
    // Target and shown pose are set together, leaving no gap between them for the view to ease
    // across.
    if (moved) cameras.free_target = cameras.free_shown = pose;
    return moved;
}

void step_viewpoint(ViewerState& s, HWND window, int32_t delta) {
    const int32_t count = int32_t(s.handles.capture_places.places.size());
    const int32_t index = stepped_viewpoint(count, s.handles.chosen_place, delta);
    if (index >= 0) go_to_capture_place(s, window, index);
}

bool go_to_capture_place(ViewerState& s, HWND window, int32_t index) {
    const std::vector<CapturePlace>& places = s.handles.capture_places.places;
    if (index < 0 || size_t(index) >= places.size()) return false;
    const CapturePlace& place = places[size_t(index)];
    // The glide is ended before the pose is written, so that it cannot carry the camera away from
    // the place afterwards.
    finish_view_glide(s.glide, s.view_cameras, s.frame_loop, window);
    ViewCameras& v = s.view_cameras;
    v.free_camera = true;
    v.free_target.position = {place.position[0], place.position[1], place.position[2]};
    v.free_target.yaw = place.yaw;
    v.free_target.pitch = place.pitch;
    v.free_shown = v.free_target;
    // A place without a usable field of view keeps the present lens.
    if (std::isfinite(place.fov) && place.fov > 0) {
        s.display_panel.set_lens(place.fov);
        s.camera_view.vertical_fov = s.camera_view.lens_fov = place.fov;
    }
    // Walking starts again from the place; a place kept while walking walks.
    s.pad_walk.walk_started = false;
    // A place with any other flag does not end a walk already in progress.
    if (place.flag == 1 && !s.pad_walk.walk_on) set_walk_mode(s, window, true, true);
    // Set before the list is refreshed from these handles; the next step_viewpoint also counts
    // from it.
    s.handles.chosen_place = index;
    // The places card shows the place's row selected.
    refresh_place_list(s.handles, s.content_kind, s.scene, s.display_panel);
    start_frame_loop(s.frame_loop, s.pane_frame, window);
    return true;
}

void start_walk_controller(PadWalkState& walk, std::unique_ptr<WalkGround>& ground, HWND window,
                           const std::wstring& path) {
    walk.walk_on = false;
    walk.walk_started = false;
    // The old ground is destroyed before a new one starts, so the two never run side by side.
    ground.reset();
    if (is_capture_path(path)) ground = WalkGround::start(path, window, VWM_WALK_UPDATE);
}

}  // namespace tarnwick::dopus
