// The look and pick verbs: a control caller's picture of the model in the
// pane (through the pane's view, a scene camera or a pose it spells out,
// optionally cropped from a larger frame or with an overlay), kept so that
// later picks cast through the same camera; and what lies under one pixel of
// such a look. A look never waits on the UI thread: the picture is rendered
// and encoded by a detached job that posts VWM_LOOK_ENCODED, and
// answer_look_call answers the call that waited.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/vram.h"
#include "tarnwick/image/codecs/jpeg_writer.h"
#include "tarnwick/image/image_view.h"
#include "tarnwick/import/scene_merge.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/scene/ray_pick.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/script/answer_names.h"
#include "tarnwick/script/look_requests.h"
#include "tarnwick/script/sentences.h"
#include "tarnwick/viewer/capture_render.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/capture/capture_plan.h"
#include "tarnwick/viewer_records/capture/capture_records.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/paint/frame_lights.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/rig/joint_points.h"
#include "viewer_window/rig/skeleton_edits.h"
#include "viewer_window/state/look_pixels.h"
#include "viewer_window/state/object_list.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_nodes.h"
#include "viewer_window/verbs/control_verbs.h"

namespace tarnwick::dopus {
namespace {

using platform::ControlAnswer;
using platform::ControlStatus;

constexpr uint32_t kPreviewWidth = 192, kPreviewHeight = 108;
// A look that names no sample count renders with the pane's settled
// frame's: it is the picture the pane shows, and a software device takes
// about a second a sample at the default size. As in the pane, an
// accumulated look gathers at least 64.
uint32_t default_look_samples(const ViewerState& s, const wire::RenderSettings& settings) {
    return std::max<uint32_t>(s.pane_frame.moving_samples, (settings.heavy_effects & 0x8u) ? 64 : 2);
}
constexpr int32_t kDefaultJpegQuality = 90;
// The weights view of the render settings.
constexpr uint32_t kWeightsDisplayMode = 23;

ControlAnswer refused(ControlStatus status, std::string text) {
    return platform::make_control_answer(status, text);
}

std::string g4(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.4g", v);
    return b;
}

// What the detached look job needs: everything copied or shared, nothing of
// the window's state.
struct LookWork {
    platform::RenderService::PreparedMesh prepared;
    std::shared_ptr<const Scene> scene;  // set when the request is built on the job
    Camera camera{};
    wire::RenderSettings settings{};
    std::vector<wire::LightRecord> lights;
    uint32_t lights_dropped = 0;
    uint32_t samples = 1;
    // The pixels of a look that renders nothing (the pane's last frame).
    std::shared_ptr<const std::vector<uint8_t>> pixels;
    uint32_t source_width = 0, source_height = 0;
    uint32_t picture_width = 0, picture_height = 0;
    bool png = false;
    int32_t quality = kDefaultJpegQuality;
    // Skeleton overlay: the joints' frame pixels and their parents.
    std::vector<float> joint_xy;
    std::vector<int32_t> joint_parent;
    // A contact sheet: one camera a cell.
    script::SheetLayout sheet;
    std::vector<Camera> sheet_cameras;
    // The pixel look: the frame is drawn at its small size and blown up.
    PixelLookFrame pixel;
    std::shared_ptr<std::atomic<bool>> cancel;
};

bool cancelled(void* user) { return user && static_cast<std::atomic<bool>*>(user)->load(); }

// One pass of the skeleton: each bone from its joint to its parent's as
// squares of 2 x half_width + 1 pixels stepped along it, then a disc of
// radius half_width + 3 at each joint, in grey `value` (alpha kept). A joint
// that did not project is left out with its bones.
void draw_skeleton_pass(std::vector<uint8_t>& px, uint32_t w, uint32_t h, const LookWork& work, uint8_t value,
                        int32_t half_width) {
    const auto put = [&](int32_t x, int32_t y) {
        if (x < 0 || y < 0 || uint32_t(x) >= w || uint32_t(y) >= h) return;
        uint8_t* p = &px[(size_t(y) * w + size_t(x)) * 4];
        p[0] = p[1] = p[2] = value;
    };
    const size_t n = work.joint_parent.size();
    const auto visible = [&](size_t i) {
        return std::isfinite(work.joint_xy[2 * i]) && std::isfinite(work.joint_xy[2 * i + 1]);
    };
    for (size_t i = 0; i < n; ++i) {
        const int32_t parent = work.joint_parent[i];
        if (!visible(i) || parent < 0 || size_t(parent) >= n || !visible(size_t(parent))) continue;
        const float x0 = work.joint_xy[2 * i], y0 = work.joint_xy[2 * i + 1];
        const float x1 = work.joint_xy[2 * size_t(parent)], y1 = work.joint_xy[2 * size_t(parent) + 1];
        // A joint projected far outside the picture would step for ever.
        const float span = std::max(std::fabs(x1 - x0), std::fabs(y1 - y0));
        const int steps = int(std::min(span, 8192.0f)) + 1;
        for (int k = 0; k <= steps; ++k) {
            const float t = float(k) / float(steps);
            const int32_t x = int32_t(x0 + (x1 - x0) * t), y = int32_t(y0 + (y1 - y0) * t);
            for (int32_t dy = -half_width; dy <= half_width; ++dy)
                for (int32_t dx = -half_width; dx <= half_width; ++dx) put(x + dx, y + dy);
        }
    }
    const int32_t r = half_width + 3;
    for (size_t i = 0; i < n; ++i) {
        if (!visible(i)) continue;
        const int32_t cx = int32_t(work.joint_xy[2 * i]), cy = int32_t(work.joint_xy[2 * i + 1]);
        for (int32_t dy = -r; dy <= r; ++dy)
            for (int32_t dx = -r; dx <= r; ++dx)
                if (dx * dx + dy * dy <= r * r) put(cx + dx, cy + dy);
    }
}

// The skeleton over the picture: a dark outline first, then the light
// strokes inside it, so that it shows on a light model and on a dark one.
void draw_skeleton(std::vector<uint8_t>& px, uint32_t w, uint32_t h, const LookWork& work) {
    draw_skeleton_pass(px, w, h, work, 20, 1);
    draw_skeleton_pass(px, w, h, work, 245, 0);
}

// One render of `camera` at w x h (BGRA); none, with the product's status
// and message set, when it was refused or cancelled.
std::optional<std::vector<uint8_t>> render_look_frame(const LookWork& work,
                                                      platform::RenderService::PreparedMesh prepared,
                                                      const Camera& camera, uint32_t w, uint32_t h,
                                                      CaptureProduct& product) {
    platform::RenderService& service = render_service();
    // A frame larger than one render of this device can hold is made in
    // tiles, as a capture is: the helper's targets for it whole would pass
    // the device's memory budget, and the helper would refuse it.
    CaptureRequest tiled;
    tiled.plan = plan_capture_tiles(w, h, tile_side_for_budget(device_vram_budget()));
    if (tiled.plan.tiles.size() > 1 && work.scene) {
        tiled.fit = CaptureFit{w, h, 1, false};
        tiled.settings = work.settings;
        tiled.lights = work.lights;
        tiled.rig_word = work.lights_dropped;
        tiled.samples = work.samples;
        CaptureCancel stop{work.cancel.get(), nullptr};
        std::vector<uint8_t> pixels = render_capture(service, *work.scene, camera, tiled, stop, nullptr);
        if (!pixels.empty()) return pixels;
        product.status = cancelled(work.cancel.get()) ? CaptureStatus(1) : CaptureStatus(4);
        product.message = platform::RenderService::last_refusal_reason();
        return std::nullopt;
    }
    const auto prepare = [&] {
        return service.prepare_mesh(*work.scene, camera, work.settings, work.lights, work.lights_dropped, w, h,
                                    cancelled, work.cancel.get(), platform::Render_Long, int32_t(work.samples));
    };
    if (!prepared && work.scene) prepared = prepare();
    if (!prepared || prepared->empty || !prepared->refusal_reason.empty() || !prepared->build_failure.empty()) {
        product.status = cancelled(work.cancel.get()) ? CaptureStatus(1) : CaptureStatus(4);
        if (prepared) product.message = !prepared->refusal_reason.empty() ? prepared->refusal_reason : prepared->build_failure;
        return std::nullopt;
    }
    platform::MeshRenderResult result = service.run_prepared(prepared, cancelled, work.cancel.get());
    // The helper asked for the textures again: the request is built whole.
    if (result.texture_resend && work.scene) result = service.run_prepared(prepare(), cancelled, work.cancel.get());
    if (cancelled(work.cancel.get())) {
        product.status = CaptureStatus(1);
        return std::nullopt;
    }
    if (result.pixels.size() != script::rgba_bytes_within(w, h, script::kLookFrameLimit)) {
        product.status = CaptureStatus(4);
        product.message = result.reason;
        return std::nullopt;
    }
    return std::move(result.pixels);
}

// The contact sheet: each camera's cell rendered in turn and copied into its
// place, left to right and top to bottom, on an opaque dark grey.
bool render_contact_sheet(const LookWork& work, std::vector<uint8_t>& sheet, CaptureProduct& product) {
    const script::SheetLayout& l = work.sheet;
    const uint64_t bytes = script::rgba_bytes_within(l.sheet_width, l.sheet_height, script::kLookSideLimit);
    if (bytes == 0) return false;
    sheet.assign(size_t(bytes), 24);
    for (size_t i = 3; i < sheet.size(); i += 4) sheet[i] = 255;
    for (uint32_t i = 0; i < l.cells && i < work.sheet_cameras.size(); ++i) {
        const std::optional<std::vector<uint8_t>> cell =
            render_look_frame(work, nullptr, work.sheet_cameras[i], l.cell_width, l.cell_height, product);
        if (!cell) return false;
        const uint32_t x0 = (i % l.columns) * l.cell_width, y0 = (i / l.columns) * l.cell_height;
        for (uint32_t y = 0; y < l.cell_height && y0 + y < l.sheet_height; ++y) {
            const uint32_t span = std::min(l.cell_width, l.sheet_width - std::min(x0, l.sheet_width));
            std::memcpy(&sheet[(size_t(y0 + y) * l.sheet_width + x0) * 4], &(*cell)[size_t(y) * l.cell_width * 4],
                        size_t(span) * 4);
        }
    }
    return true;
}

// The look job: render (unless the pixels are given), shrink to the picture
// size, draw the overlay, encode, and hand the product to the window.
void run_look_work(HWND window, LookWork& work) {
    auto product = std::make_unique<CaptureProduct>();
    std::vector<uint8_t> pixels;
    uint32_t w = work.source_width, h = work.source_height;
    bool made = false;
    if (work.pixels) {
        pixels = *work.pixels;
        made = true;
    } else if (work.sheet.cells != 0) {
        made = render_contact_sheet(work, pixels, *product);
    } else if (work.pixel.on) {
        if (std::optional<std::vector<uint8_t>> frame =
                render_look_frame(work, work.prepared, work.camera, work.pixel.width, work.pixel.height, *product)) {
            pixels = std::move(*frame);
            made = finish_pixel_look_frame(work.pixel, pixels, w, h);
        }
        product->pixel_palette = work.pixel.cache;
    } else {
        if (std::optional<std::vector<uint8_t>> frame =
                render_look_frame(work, work.prepared, work.camera, w, h, *product)) {
            pixels = std::move(*frame);
            made = true;
        }
    }
    if (made && pixels.size() == script::rgba_bytes_within(w, h, script::kLookFrameLimit)) {
        if (work.picture_width < w || work.picture_height < h) {
            Rgba8Image shrunk =
                downscale_rgba8_to_fit(pixels.data(), pixels.size(), w, h, work.picture_width, work.picture_height);
            pixels = std::move(shrunk.bytes);
            w = shrunk.width, h = shrunk.height;
        }
        if (!work.joint_parent.empty()) draw_skeleton(pixels, w, h, work);
        product->encoded = work.png ? encode_png(pixels, int32_t(w), int32_t(h), png_alpha_opaque)
                                    : encode_jpeg(pixels, w, h, work.quality, false);
        product->width = w, product->height = h;
        product->status = product->encoded.empty() ? CaptureStatus(3) : CaptureStatus(0);
        Rgba8Image preview = downscale_rgba8_to_fit(pixels.data(), pixels.size(), w, h, kPreviewWidth, kPreviewHeight);
        product->preview = std::move(preview.bytes);
        product->preview_width = preview.width, product->preview_height = preview.height;
    }
    post_record(window, VWM_LOOK_ENCODED, std::move(product));
}

// The window as a person sees it, painted into a 32-bit top-down DIB of the
// client size: its bytes are blue, green, red and a spare byte, the order
// the encoders take, so only the spare byte is made opaque.
std::shared_ptr<const std::vector<uint8_t>> paint_window_pixels(HWND window, uint32_t& width, uint32_t& height) {
    pane_size(window, width, height);
    const uint64_t bytes = script::rgba_bytes_within(width, height, script::kLookFrameLimit);
    if (bytes == 0) return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = LONG(width);
    info.bmiHeader.biHeight = -LONG(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(window);
    HDC dc = screen ? CreateCompatibleDC(screen) : nullptr;
    void* bits = nullptr;
    HBITMAP bitmap = dc ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    std::shared_ptr<std::vector<uint8_t>> out;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_CHILDREN);
        GdiFlush();
        const auto* p = static_cast<const uint8_t*>(bits);
        out = std::make_shared<std::vector<uint8_t>>(p, p + bytes);
        for (size_t i = 3; i < out->size(); i += 4) (*out)[i] = 255;
        SelectObject(dc, old);
    }
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
    if (screen) ReleaseDC(window, screen);
    return out;
}

void free_look_product(WPARAM, LPARAM lparam) { delete reinterpret_cast<CaptureProduct*>(lparam); }

const bool g_look_freer_installed = [] {
    set_payload_freer(VWM_LOOK_ENCODED, &free_look_product);
    return true;
}();

// The pane's shown frame is the view a look of width x height through the
// pane's camera would render: a settled frame of that size, made through the
// camera the pane has now, of the scene as it is now (its revision, its
// content and the playhead). The frame the model opened with counts until
// the scene is edited.
bool pane_frame_is_current(const ViewerState& s, uint32_t width, uint32_t height, Camera& camera) {
    const PaneFrameState& p = s.pane_frame;
    if (!s.shown_frame || uint32_t(s.frame_width) != width || uint32_t(s.frame_height) != height ||
        s.shown_frame->size() != uint64_t(width) * height * 4 || p.shown_key == 0 || p.refine_pending)
        return false;
    if (p.frame_camera_valid) {
        if (p.shown_revision != s.scene_revision || p.shown_content != s.scene_content_serial ||
            p.shown_playhead != s.anim_time)
            return false;
        camera = p.frame_camera;
    } else {
        if (!s.undo_steps.empty() || !s.redo_steps.empty()) return false;
        camera = pane_orbit_camera(s.scene, width, height);
    }
    const Camera now = view_camera_for(s, width, height);
    return std::memcmp(&camera, &now, sizeof(Camera)) == 0;
}

// The look's camera for a frame of width x height, near and far fitted to
// the scene's bounds, the near plane then brought in to the nearest surface.
Camera look_camera(const ViewerState& s, int32_t camera, const script::LookPose& pose, uint32_t width,
                   uint32_t height) {
    const Bounds bounds = valid_bounds_or_unit(s.scene.bounds);
    const float aspect = float(width) / float(std::max<uint32_t>(height, 1));
    if (camera == -2) {
        AnimCamera entry;
        entry.eye = pose.eye;
        entry.aim = pose.aim;
        entry.lens_mm = pose.lens_mm;
        return with_fitted_near_plane(s, camera_view_at(s.scene.z_up != 0, {entry}, tarnwick::Timeline{}, 0, 0, bounds),
                                      aspect);
    }
    if (camera >= 0)
        return with_fitted_near_plane(
            s, camera_view_at(s.scene, s.animation.cameras, s.animation.tracks, camera, float(s.anim_time), bounds),
            aspect);
    return view_camera_for(s, width, height);
}

// The skeleton's joints in the frame's pixels, where the pane shows them
// (bone_points).
void place_joints(const ViewerState& s, const Camera& camera, uint32_t fw, uint32_t fh, const script::LookFrame& f,
                  LookWork& work) {
    std::vector<Mat4> world;
    bone_points(s, world);
    for (size_t i = 0; i < s.scene.bones.size() && i < world.size(); ++i) {
        float x = NAN, y = NAN;
        if (project_to_pixel(camera, fw, fh, world[i].translation(), x, y)) x -= float(f.crop_x), y -= float(f.crop_y);
        work.joint_xy.push_back(x);
        work.joint_xy.push_back(y);
        work.joint_parent.push_back(s.scene.bones[i].parent);
    }
}

// The pick's bone line: the bone with most weight on the hit triangle's
// corner nearest the hit.
std::string bone_line(const Scene& scene, const PickHit& hit) {
    if (scene.bones.empty() || scene.skin.empty() || hit.node >= scene.nodes.size()) return {};
    const SceneNode& node = scene.nodes[hit.node];
    if (node.bone_count == 0 || hit.triangle * 3 + 2 >= scene.indices.size()) return {};
    int64_t best_vertex = -1;
    double best = INFINITY;
    for (int k = 0; k < 3; ++k) {
        const uint32_t v = scene.indices[size_t(hit.triangle * 3 + uint64_t(k))];
        if (v >= scene.positions.size()) continue;
        const Vec3 p = transform_point(node.pending_transform, scene.positions[v]);
        const double dx = p.x - hit.point.x, dy = p.y - hit.point.y, dz = p.z - hit.point.z;
        const double d = dx * dx + dy * dy + dz * dz;
        if (d < best) best = d, best_vertex = v;
    }
    if (best_vertex < 0 || size_t(best_vertex) >= scene.skin.size()) return {};
    const SkinInfluence& inf = scene.skin[size_t(best_vertex)];
    int32_t bone = -1;
    float weight = 0;
    for (int k = 0; k < 4; ++k)
        if (inf.weights[k] > weight) weight = inf.weights[k], bone = inf.bones[k];
    if (bone < 0 || size_t(bone) >= scene.bones.size()) return {};
    return "bone " + std::to_string(bone) + " " + script::answer_name(scene.bones[size_t(bone)].name) + "\n";
}

}  // namespace

std::optional<ControlAnswer> control_look(ViewerState& s, HWND window, const std::shared_ptr<platform::ControlCall>& call) {
    const platform::ControlRequest& r = call->request;
    ControlSession& session = *s.control;
    if (s.content_kind != ContentKind::model) return refused(ControlStatus::Refused, "no model is open");
    if (const char* busy = capture_slot_busy_reason(s)) return refused(ControlStatus::Busy, busy);
    if (session.look_call) return refused(ControlStatus::Busy, "a look is being taken");
    if (r.camera >= 0 && size_t(r.camera) >= s.animation.cameras.size())
        return refused(ControlStatus::Refused, "no scene camera " + std::to_string(r.camera));
    script::LookPose pose;
    std::string error;
    if (!script::parse_look_body(r.text, pose, error)) return refused(ControlStatus::Refused, error);
    if (r.camera == -2 && !(pose.eye_given && pose.aim_given))
        return refused(ControlStatus::Refused, "a look from a pose names its eye and its aim");
    int32_t weight_bone = -1;
    if (r.overlay == 2) {
        for (size_t i = 0; i < s.scene.bones.size(); ++i)
            if (s.scene.bones[i].name == pose.bone) weight_bone = int32_t(i);
        if (weight_bone < 0) return refused(ControlStatus::Refused, "no bone is called " + script::answer_name(pose.bone));
    }
    if (r.overlay == 3 && s.scene.bones.empty()) return refused(ControlStatus::Refused, "the model has no skeleton");
    if (pose.crop_given && (r.overlay == 3 || r.overlay == 1 || r.camera == -3))
        return refused(ControlStatus::Refused, "a crop is of a rendered frame: no skeleton, chrome or sheet with it");
    if (!pose.crop_given && r.camera == -3 && r.overlay != 0)
        return refused(ControlStatus::Refused, "a contact sheet takes no overlay");

    const script::LookAsk ask{r.width, r.height, r.camera, r.format, r.quality, r.samples, r.overlay, r.text};
    const uint64_t key = script::look_request_key(ask);
    uint32_t pane_w = 0, pane_h = 0;
    pane_size(window, pane_w, pane_h);
    pane_w = std::max<uint32_t>(pane_w, 1), pane_h = std::max<uint32_t>(pane_h, 1);

    // An identical earlier look of this caller, of this scene content and
    // time.
    if ((r.reuse & 1u) && r.overlay != 1) {
        for (auto it = session.kept_looks.rbegin(); it != session.kept_looks.rend(); ++it) {
            const KeptLook& k = *it;
            if (k.caller != r.connection || k.caller_gone || k.key != key || k.content != s.scene_content_serial ||
                k.time != s.anim_time)
                continue;
            if (r.camera == -1) {
                const Camera now = view_camera_for(s, k.frame_width, k.frame_height);
                if (std::memcmp(&k.camera, &now, sizeof(Camera)) != 0) continue;
            }
            ControlAnswer same = platform::make_control_answer(ControlStatus::Ok, "same as look " + std::to_string(k.id) + "\n");
            same.look_id = k.id;
            same.picture_width = k.picture_width;
            same.picture_height = k.picture_height;
            return same;
        }
    }

    uint32_t width = r.width, height = r.height;
    if (width == 0 || height == 0) script::default_look_size(pane_w, pane_h, width, height);
    if (r.camera == -3 && s.animation.cameras.empty()) return refused(ControlStatus::Refused, "the scene has no cameras");
    script::LookFrame frame;
    if (!script::plan_look_frame(width, height, pose, frame, error)) return refused(ControlStatus::Refused, error);

    LookWork work;
    work.png = r.format == 1;
    work.quality = r.quality == 0 ? kDefaultJpegQuality : int32_t(std::min<uint32_t>(r.quality, 100));
    work.picture_width = width, work.picture_height = height;
    work.cancel = std::make_shared<std::atomic<bool>>(false);
    Camera camera{};
    bool sheet = false;
    // What every render of the look shares: the view's settings for the
    // rendered size, with the scene's lights as the pane lights them for
    // `lit_by` (a contact sheet's first camera lights all its cells), the
    // samples and the scene.
    const auto set_up_render = [&](const Camera& lit_by, uint32_t w, uint32_t h) {
        if (s.scene.scene_id == 0) s.scene.scene_id = next_unique_id();
        RenderLights lights;
        work.settings = view_render_settings(s, lit_by, w, h, lights);
        work.lights = std::move(lights.records);
        work.lights_dropped = lights_left_out(lights);
        // The skeleton overlay is drawn over the rendered picture; the
        // helper's own bones (a rig without a body, "Show rig") would draw
        // the skeleton a second time beneath it.
        if (r.overlay == 3) work.settings.flags &= ~kShowSkeletonFlag;
        if (weight_bone >= 0) {
            work.settings.display_mode = kWeightsDisplayMode;
            work.settings.weight_bone = uint32_t(weight_bone);
        }
        // The heavy effects (haze, accumulation, bounced light) of a still.
        work.settings.heavy_effects = pane_heavy_effects(s, false);
        work.samples = r.samples == 0 ? default_look_samples(s, work.settings) : r.samples;
        work.scene = std::make_shared<const Scene>(s.scene);
    };
    if (r.overlay == 1) {
        // The chrome: the window painted as on screen, at its client size
        // unless a size was asked.
        uint32_t client_w = 0, client_h = 0;
        work.pixels = paint_window_pixels(window, client_w, client_h);
        if (!work.pixels) return refused(ControlStatus::InternalError, "the pane could not be painted for the look");
        if (r.width == 0 || r.height == 0) width = client_w, height = client_h;
        work.source_width = client_w, work.source_height = client_h;
        work.picture_width = std::min(width, script::kLookSideLimit), work.picture_height = std::min(height, script::kLookSideLimit);
        camera = orbit_camera_for(s, pane_w, pane_h);
        frame = script::LookFrame{width, height, 0, 0};
    } else if (r.camera == -3) {
        work.sheet = script::contact_sheet_layout(s.animation.cameras.size(), width, height);
        const Bounds bounds = valid_bounds_or_unit(s.scene.bounds);
        for (uint32_t i = 0; i < work.sheet.cells; ++i)
            work.sheet_cameras.push_back(camera_view_at(s.scene, s.animation.cameras, s.animation.tracks, int32_t(i),
                                                        float(s.anim_time), bounds));
        width = work.sheet.sheet_width, height = work.sheet.sheet_height;
        work.source_width = work.picture_width = width;
        work.source_height = work.picture_height = height;
        camera = work.sheet_cameras.front();
        frame = script::LookFrame{width, height, 0, 0};
        set_up_render(camera, work.sheet.cell_width, work.sheet.cell_height);
        sheet = true;
    } else if (r.camera == -1 && r.overlay == 0 && !pose.crop_given && r.samples == 0 &&
               !pixel_look_size(s, width, height).reduced && pane_frame_is_current(s, width, height, camera)) {
        // The pane's own frame is this look: nothing is rendered.
        work.pixels = s.shown_frame;
        work.source_width = width, work.source_height = height;
    } else {
        camera = look_camera(s, r.camera, pose, frame.width, frame.height);
        // Under the pixel look a whole frame is drawn at the look's height
        // and blown up, as the pane shows it.
        if (!pose.crop_given) work.pixel = pixel_look_frame(s, s.captures.pixel_look, width, height);
        const uint32_t drawn_width = work.pixel.on ? work.pixel.width : width;
        const uint32_t drawn_height = work.pixel.on ? work.pixel.height : height;
        set_up_render(camera, drawn_width, drawn_height);
        if (work.pixel.on) {
            work.settings.supersample = 1;
            keep_pixel_edges(work.settings);
        }
        // A crop renders its region alone, as a tile of the larger frame.
        Camera rendered = camera;
        if (pose.crop_given) {
            rendered.tile_x = frame.crop_x, rendered.tile_y = frame.crop_y;
            rendered.frame_width = frame.width, rendered.frame_height = frame.height;
        }
        work.camera = rendered;
        work.source_width = width, work.source_height = height;
        if (r.overlay == 3) place_joints(s, camera, frame.width, frame.height, frame, work);
        // The pane's scene is prepared already: only the header changes.
        const bool prepared_here = s.scene.scene_id == s.pane_frame.prepared_scene_id && s.file_path == s.pane_frame.prepared_path;
        if (prepared_here) {
            work.prepared = render_service().prepare_mesh(s.scene, work.camera, work.settings, work.lights,
                                                          work.lights_dropped, drawn_width, drawn_height, cancelled,
                                                          nullptr, platform::Render_Long, int32_t(work.samples));
        }
    }

    ControlJob& job = add_control_job(session, "look");
    LookRequest& pending = session.look_request;
    pending = LookRequest{};
    pending.cancel = work.cancel;
    pending.job = job.id;
    pending.png = work.png;
    KeptLook& kept = pending.record;
    kept.id = session.next_look++;
    kept.caller = r.connection;
    kept.revision = s.scene_revision;
    kept.content = s.scene_content_serial;
    kept.camera = camera;
    kept.picture_width = width, kept.picture_height = height;
    kept.frame_width = frame.width, kept.frame_height = frame.height;
    kept.crop_x = frame.crop_x, kept.crop_y = frame.crop_y;
    kept.time = s.anim_time;
    kept.key = key;
    kept.contact_sheet = sheet;
    session.look_call = call;
    auto shared_work = std::make_shared<LookWork>(std::move(work));
    if (!run_detached([window, shared_work] { run_look_work(window, *shared_work); })) {
        session.look_call.reset();
        update_control_job(s, job.id, 2, "no thread for the look");
        return refused(ControlStatus::InternalError, "no thread could be had for the look");
    }
    return std::nullopt;
}

void answer_look_call(ViewerState& s, CaptureProduct product) {
    if (!s.control) return;
    ControlSession& session = *s.control;
    std::shared_ptr<platform::ControlCall> call = std::move(session.look_call);
    session.look_call.reset();
    LookRequest pending = std::move(session.look_request);
    session.look_request = LookRequest{};
    if (product.pixel_palette.made) s.captures.pixel_look = std::move(product.pixel_palette);
    const bool made = !product.encoded.empty();
    const std::string reason = product.status == CaptureStatus(4) && !product.message.empty()
                                   ? "the render was refused: " + script::answer_name(product.message)
                                   : std::string("the render produced no picture");
    const bool was_cancelled = product.status == CaptureStatus(1);
    platform::ActivityEntry entry;
    entry.kind = script::activity_look;
    entry.group = pending.call_number;
    entry.job = pending.job;
    entry.finished = true;
    entry.phrase = script::look_answer_sentence(product.width, product.height, made,
                                                 was_cancelled ? std::string("it was cancelled") : reason);
    if (made && product.preview_width && product.preview.size() == size_t(product.preview_width) * product.preview_height * 4) {
        entry.picture = product.preview;
        entry.picture_width = product.preview_width, entry.picture_height = product.preview_height;
    }
    push_activity(s, std::move(entry));
    if (!made) {
        update_control_job(s, pending.job, was_cancelled ? 3 : 2, was_cancelled ? "cancelled" : reason);
        if (call) {
            ControlAnswer answer = was_cancelled ? refused(ControlStatus::Cancelled, "the look was cancelled")
                                                 : refused(ControlStatus::InternalError, reason);
            answer.job_id = pending.job;
            answer_control_call(s, *call, std::move(answer));
        }
        return;
    }
    const uint64_t id = pending.record.id;
    pending.record.used_ms = GetTickCount64();
    script::keep_look(session.kept_looks, pending.record);
    update_control_job(s, pending.job, 1,
                       "look " + std::to_string(id) + " " + std::to_string(product.width) + "x" +
                           std::to_string(product.height));
    if (!call) return;
    ControlAnswer answer;
    answer.status = uint32_t(ControlStatus::Ok);
    answer.body_kind = pending.png ? 3 : 2;
    answer.picture_width = product.width;
    answer.picture_height = product.height;
    answer.look_id = id;
    answer.job_id = pending.job;
    answer.aux2 = pending.elapsed_us;
    answer.body = std::move(product.encoded);
    answer.body_bytes = uint32_t(answer.body.size());
    answer_control_call(s, *call, std::move(answer));
}

void on_look_encoded(ViewerState& s, LPARAM lparam) {
    std::unique_ptr<CaptureProduct> product = take_record<CaptureProduct>(VWM_LOOK_ENCODED, lparam);
    if (product) answer_look_call(s, std::move(*product));
}

ControlAnswer control_pick(ViewerState& s, const platform::ControlRequest& r, std::string& described) {
    described = "nothing";
    if (s.content_kind != ContentKind::model) return refused(ControlStatus::Refused, "no model is open");
    const std::string id = std::to_string(r.look_id);
    const KeptLook* look =
        s.control ? script::use_kept_look(s.control->kept_looks, r.look_id, GetTickCount64()) : nullptr;
    if (!look) return refused(ControlStatus::Refused, "no look " + id + " is kept; pick names a look's id");
    if (look->contact_sheet)
        return refused(ControlStatus::Refused, "look " + id + " is a contact sheet; pick in a look through one camera");
    if (r.x >= look->picture_width || r.y >= look->picture_height)
        return refused(ControlStatus::Refused, std::to_string(r.x) + " " + std::to_string(r.y) + " lies outside look " +
                                                   id + ", " + std::to_string(look->picture_width) + " by " +
                                                   std::to_string(look->picture_height));
    std::string text = "look " + id + "\n";
    if (look->revision != s.scene_revision)
        text += "revision " + std::to_string(look->revision) + " then, " + std::to_string(s.scene_revision) + " now\n";
    const Ray ray = look_pixel_ray(*look, r.x, r.y);
    // The scene as it is now (a scene without nodes counts its triangles as
    // node 0's); it is not changed by the pick.
    PickHit hit;
    if (!pick_scene(s.scene, ray, hit)) {
        text += "none\n";
        return platform::make_control_answer(ControlStatus::Ok, text);
    }
    give_script_ids(s.content_kind, s.objects, s.composition);
    const std::vector<script::ControlNode> nodes = control_nodes(s);
    const script::ControlNode* node = nullptr;
    if (s.objects.empty()) {
        if (!nodes.empty()) node = &nodes[0];
    } else {
        const std::vector<int32_t> owners = node_object_map(s);
        const int32_t owner = hit.node < owners.size() ? owners[hit.node] : -1;
        if (owner >= 0 && size_t(owner) < nodes.size()) node = &nodes[size_t(owner)];
    }
    described = node && !node->display_name.empty() ? node->display_name : std::string("a surface");
    if (node && node->id != 0) text += "node #" + std::to_string(node->id) + " " + node->display_name + "\n";
    text += "at " + g4(hit.point.x) + " " + g4(hit.point.y) + " " + g4(hit.point.z) + "\n";
    text += "normal " + g4(hit.normal.x) + " " + g4(hit.normal.y) + " " + g4(hit.normal.z) + "\n";
    text += bone_line(s.scene, hit);
    return platform::make_control_answer(ControlStatus::Ok, text);
}

}  // namespace tarnwick::dopus
