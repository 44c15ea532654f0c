#include "viewer_window/capture/sprite_sheets.h"

#include "viewer_window/pane/pane_operations.h"
#include "viewer_window/state/viewer_state.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/viewer/capture_files.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/templates/sheet_framing.h"
#include "tarnwick/viewer_records/templates/sheet_strips.h"
#include "viewer_window/anim/clip_hooks.h"
#include "viewer_window/anim/clip_placement.h"
#include "viewer_window/anim/driven_values.h"
#include "viewer_window/capture/capture_window.h"
#include "viewer_window/capture/export_requests.h"
#include "viewer_window/capture/recordings.h"
#include "viewer_window/exports/export_jobs.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/paint/sprite_preview_paint.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/window_proc.h"
#include "viewer_window/timers/viewer_timers.h"

namespace tarnwick::dopus {
namespace {

const char16_t* const kStopped = u"The export was stopped.";
const char16_t* const kNotStarted = u"The export could not be started.";
const char16_t* const kNotEncoded = u"The sheet could not be encoded.";
const char16_t* const kNeither = u"Neither folder could be written.";
constexpr uint32_t kPoseByClipFlag = 0x8000000u;
// Each cell takes the best lights for its own camera: no fades between
// cells that look from other sides.
constexpr int kCellLightMode = light_selection::kNow;

// The preparation's answer (VWM_SPRITE_READY); a sheet name it reserved is
// given back when nobody takes it.
struct SpriteReady {
    uint64_t token = 0;
    bool preview = false;
    std::wstring model_path;
    uint32_t cell = 0, frames = 0;
    int32_t clip = -1;
    Bounds bounds;
    std::wstring sheet_path;
    std::vector<uint8_t> buffer;
    std::u16string message;
};

void free_ready(WPARAM, LPARAM lparam) {
    std::unique_ptr<SpriteReady> r(reinterpret_cast<SpriteReady*>(lparam));
    if (r && !r->sheet_path.empty()) drop_reservation(r->sheet_path);
}

const bool g_ready_freer_installed = [] {
    set_payload_freer(VWM_SPRITE_READY, &free_ready);
    return true;
}();

void drop_landing(SpriteLanding& landing) {
    if (landing.present && !landing.sheet_path.empty()) drop_reservation(landing.sheet_path);
    landing = SpriteLanding{};
}

std::u16string wide16(const std::wstring& w) { return std::u16string(w.begin(), w.end()); }
std::string narrow16(const std::u16string& w) { return narrow(std::wstring(w.begin(), w.end())); }

uint32_t side_limit(const ViewerState& s) { return s.settings.capture_allow_large == 1 ? 16384 : 8192; }

// The display mode of a map pass.
uint32_t map_display_mode(int32_t kind) {
    switch (kind) {
    case 0: return 19;
    case 1: return 5;
    case 2: return 20;
    default: return 21;
    }
}
const char* map_name(int32_t kind) {
    switch (kind) {
    case 0: return "normal";
    case 1: return "depth";
    case 2: return "occlusion";
    default: return "id";
    }
}

std::wstring sheet_stem_path(const std::wstring& sheet) {
    std::filesystem::path p(sheet);
    p.replace_extension();
    return p.wstring();
}

// Writes a file that must not exist yet; a failed write leaves none.
bool write_new_file(const std::wstring& path, std::span<const uint8_t> bytes) {
    if (path.empty() || bytes.empty()) return false;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const DWORD piece = DWORD(std::min<size_t>(bytes.size() - done, size_t(1) << 30));
        DWORD wrote = 0;
        ok = WriteFile(h, bytes.data() + done, piece, &wrote, nullptr) && wrote == piece;
        done += wrote;
    }
    CloseHandle(h);
    if (!ok) DeleteFileW(path.c_str());
    return ok;
}

std::span<const uint8_t> text_bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A pane that writes no files of its own (the Explorer preview pane, or a
// host that takes every export) hands each of the sheet's files to the host
// under the file's name without its extension.
bool sheet_delivered(const ViewerState& s) { return s.in_preview_pane || !ui::current_host()->writes_own_files(); }

bool deliver_sheet_file(wire::ArtefactFormat format, std::span<const uint8_t> bytes, const std::wstring& path,
                        std::wstring& message) {
    const std::wstring name = std::filesystem::path(sheet_stem_path(path)).filename().wstring();
    if (ui::current_host()->deliver_artefact(wire::ArtefactKind::SpriteSheet, format, bytes, name, message))
        return true;
    TW_WARN("sprite: the host took no {} ({})", narrow(name), narrow(message));
    return false;
}

// A sheet as its preparation is asked for: a preview or the sheet, its
// grid, the clip it plays (-1 none) and the moments of its frame columns,
// and whether the sheet's name is to be chosen (reserved) now.
struct SpritePlan {
    bool preview = false;
    SpriteGrid grid;
    int32_t clip = -1;
    std::vector<float> times;
    bool choose_name = false;
};

// The preparation, on its own thread: the box over the sampled frames, the
// sheet's name reserved in the first writable folder, the zeroed buffer.
std::unique_ptr<SpriteReady> prepare(uint64_t token, std::shared_ptr<const Scene> scene, std::wstring model_path,
                                     std::wstring stem, const SpritePlan& plan) {
    const SpriteGrid& grid = plan.grid;
    const int32_t clip = plan.clip;
    const std::vector<float>& times = plan.times;
    const bool choose_name = plan.choose_name;
    auto r = std::make_unique<SpriteReady>();
    r->token = token;
    r->preview = plan.preview;
    r->model_path = std::move(model_path);
    r->cell = grid.cell;
    r->frames = grid.frames;
    r->clip = clip;
    r->bounds = clip >= 0 ? sampled_bounds(*scene, size_t(clip), times) : scene->bounds;
    if (choose_name) {
        const std::wstring own =
            r->model_path.empty() ? std::wstring() : std::filesystem::path(r->model_path).parent_path().wstring();
        const std::wstring documents = default_export_folder();
        for (const std::wstring& candidate : {own, documents}) {
            if (candidate.empty() || !folder_is_writable(candidate)) continue;
            r->sheet_path = reserve_unique_file(candidate, stem + L"_sprites", L".png");
            if (!r->sheet_path.empty()) break;
        }
        if (r->sheet_path.empty()) {
            TW_WARN("sprite: refused, no capture folder could be written ({})",
                    narrow(own) + (documents.empty() ? std::string() : ", " + narrow(documents)));
            r->message = kNeither;
            return r;
        }
    }
    if (r->bounds.valid()) r->buffer.assign(size_t(sheet_bytes(grid)), 0);
    return r;
}

bool pending_sprite_job(const ViewerState& s) {
    return s.captures.export_job.id != 0 && s.captures.export_job.kind == "sprite";
}

// The fourth passed value of a clip placing that a sheet press waits for:
// this bit and the press's token.
constexpr uint64_t kSheetPlacing = 1ull << 63;
// The placing modes as the measuring job reads them: mode 1 takes the root
// motion out of the clip's bones into its root track (the clip plays on the
// spot), mode 0 puts it back.
constexpr ClipPlace kPinRoot = ClipPlace(1), kRestoreRoot = ClipPlace(0);

bool plays_in_place(const ViewerState& s) {
    const ::tarnwick::ui::Toggle* toggle = s.display_panel.tc.play_in_place;
    return toggle && toggle->on;
}

// A travelling clip would carry the model out of its cells: the clip is
// measured again without its root motion on a job, and the press goes on
// from sprite_clip_placed. False when no hold is needed (no clip, played in
// place already, measured for this clip and scene content, or not
// travelling).
bool hold_clip_in_place(ViewerState& s, HWND window, bool preview, int32_t clip) {
    SpriteRun& run = s.captures.sprite;
    if (clip < 0 || size_t(clip) >= s.scene.clips.size() || plays_in_place(s)) return false;
    if (run.placed_clip == clip && run.placed_content == s.scene_content_serial) return false;
    run.placed_clip = clip;
    run.placed_content = s.scene_content_serial;
    if (!clip_travels(s.scene, size_t(clip))) return false;
    const uint64_t token = ++run.token;
    run.in_place_by_run = true;
    run.preparing = true;
    run.preparing_preview = preview;
    // With no thread to measure on, the answer (and the run) comes at once.
    place_clip(s, window, uint32_t(clip), kPinRoot, [token](ViewerState& st, HWND w, const Bounds&, bool ok) {
        sprite_clip_placed(st, w, kSheetPlacing | token, ok);
    });
    return true;
}

// Lets a clip the run held in place travel again.
void end_sprite_in_place(ViewerState& s) {
    SpriteRun& run = s.captures.sprite;
    if (!run.in_place_by_run) return;
    run.in_place_by_run = false;
    s.display_panel.set_play_in_place(false);
    const int32_t clip = run.placed_clip;
    if (s.content_kind != ContentKind::model || clip < 0 || size_t(clip) >= s.scene.clips.size()) return;
    place_clip(s, s.hwnd, uint32_t(clip), kRestoreRoot, {});
}

// The export card shows the run's last note, and its button whether a
// sheet is being exported. A closed model's card keeps saying so.
void show_sprite_run(DisplayPanel& p, const SpriteRun& run) {
    p.set_sprite_exporting(run.active && !run.preview);
    if (p.motion.model_loaded) p.set_sprite_note(run.note);
}

// A press that ended without a run: a pending control job hears why.
void sprite_run_ended(ViewerState& s, bool preview, bool stopped) {
    end_sprite_in_place(s);
    if (!preview) show_sprite_run(s.display_panel, s.captures.sprite);
    if (preview || !pending_sprite_job(s)) return;
    const std::u16string& note = s.captures.sprite.note;
    finish_export_job(s, stopped ? "" : (note.empty() ? "the sheet could not start" : narrow16(note)), stopped);
}

// The orbit the directions turn from: the front view at the locked pitch,
// the front view when snapped, else the pane's; its scale 1, no offset.
OrbitPose base_orbit(const ViewerState& s, const SheetOptions& o) {
    OrbitPose base = s.view_cameras.orbit_target;
    if (o.lock || o.snap) {
        base = OrbitPose{};
        base.yaw = 0;
        base.pitch = o.lock ? sheet_elevation(o.pitch) : 0;
        base.follow_yaw = s.view_cameras.orbit_target.follow_yaw;
    }
    base.zoom = 1;
    base.offset = Vec3{};
    return base;
}

// The cell request's settings: the view's look, or neutral defaults with
// the three-light rig; a transparent background without ground; no bloom
// at the cell's edge. Under the pixel look the cells keep their hard edges:
// no antialiasing and none of the two top flag bits' softening.
void settle_cell_settings(CaptureRequest& request, const SheetOptions& o, bool pixel_look) {
    wire::RenderSettings& st = request.settings;
    if (!o.scene_light) {
        wire::RenderSettings neutral{};
        neutral.output_width = st.output_width;
        neutral.output_height = st.output_height;
        neutral.display_mode = st.display_mode;
        neutral.supersample = st.supersample;
        neutral.texture_cap_px = st.texture_cap_px;
        neutral.flags = st.flags & ~0x80000u;
        st = neutral;
        const auto rig = wire::default_light_rig();
        request.lights.assign(rig.begin(), rig.end());
        request.rig_word = 0;
    }
    if (o.transparent) {
        st.flags = (st.flags | 0x8u) & ~(0x20u | 0x40u | 0x80u);
        st.background_a = 0;
    }
    st.accum_flags &= ~0x4u;
    st.flags = (st.flags & ~0x2u) | 0x1u;
    st.bloom_edge_fade = 0.125f;
    if (pixel_look) keep_pixel_edges(st);
}

Camera cell_camera(const ViewerState& s, const SpriteRun& run, uint32_t direction) {
    const uint8_t up = s.scene.z_up ? 1 : 0;
    OrbitPose pose = direction_camera(run.base_orbit, up, run.grid, direction, s.settings.turntable_reverse == 1);
    pose.zoom = run.fitted_scale;
    return fit_camera_to_bounds(run.bounds, up == 1, 1.0f, pose, kPaneFov, run.options.projection == 1 ? 1 : 0);
}

// The next cell of the window's sprite run as a capture.
CaptureShot next_cell_shot(const ViewerState& s) {
    const SpriteRun& run = s.captures.sprite;
    const uint32_t frames = std::max<uint32_t>(run.grid.frames, 1);
    const uint32_t k = run.cells_done, f = k % frames, d = k / frames;
    const Camera camera = cell_camera(s, run, d);
    CaptureRequest request = run.request;
    if (run.options.scene_light) {
        // The scene's lights as this cell's camera sees them, each cell
        // taking the best for its own view.
        LightKeyTable table = s.pane_frame.light_keys;
        relight_capture_request(s.scene, s.scene_state, camera, table, kCellLightMode, request);
    }
    if (run.grid.frames >= 2 && run.clip >= 0 && f < run.frame_times.size()) {
        request.settings.flags |= kPoseByClipFlag;
        request.settings.anim_clip = uint32_t(run.clip);
        request.settings.anim_time = run.frame_times[f];
    }
    const int32_t kind = current_map_kind(s);
    if (kind >= 0) {
        request.settings.display_mode = map_display_mode(kind);
        if (kind == 2 && !(request.settings.ao_intensity > 0)) {
            const wire::RenderSettings defaults{};
            request.settings.ao_intensity = defaults.ao_intensity;
            if (!(request.settings.ao_radius > 0)) request.settings.ao_radius = defaults.ao_radius;
            if (request.settings.ao_samples == 0) request.settings.ao_samples = defaults.ao_samples;
        }
    }
    return CaptureShot{CaptureDest::SpriteCell, camera, request};
}

// Starts `cell` (capture_start of next_cell_shot) on the window's capture
// job; `captures` (the window's) holds the run, `pane` is the window's pane
// render and `z_up` whether the scene is Z-up.
bool render_next_cell(CaptureJob& job, CaptureActivity& captures, PaneRenderer* pane, HWND window, CaptureStart cell,
                      bool z_up) {
    SpriteRun& run = captures.sprite;
    const uint32_t k = run.cells_done;
    const Camera camera = cell.run.camera;
    if (!start_capture_job(job, captures, pane, window, std::move(cell))) return false;
    if (k == 0 && run.pass_index == 0) {
        const auto [x, y] = project_pivot(camera, run.grid.cell, pivot_point(run.bounds, z_up ? 1 : 0));
        run.pivot_x = x;
        run.pivot_y = y;
    }
    return true;
}

SpriteSheetInfo sheet_info(const ViewerState& s) {
    const SpriteRun& run = s.captures.sprite;
    SpriteSheetInfo info;
    info.grid = run.grid;
    info.projection = run.options.projection;
    info.transparent = run.options.transparent;
    info.snapped = run.options.snap;
    info.pitch = run.base_orbit.pitch;
    info.image = narrow(std::filesystem::path(run.sheet_path).filename().wstring());
    info.model = narrow(std::filesystem::path(s.file_path).filename().wstring());
    if (run.grid.frames >= 2 && run.clip >= 0 && size_t(run.clip) < s.scene.clips.size())
        info.clip = s.scene.clips[size_t(run.clip)].name;
    info.seconds = run.frame_times;
    info.fps = sheet_rate(run.grid, float(selected_clip_seconds(s)));
    info.loops = run.loops;
    info.pivot_x = run.pivot_x;
    info.pivot_y = run.pivot_y;
    info.maps = run.maps_written;
    return info;
}

int32_t sheet_alpha_mode(const SpriteRun& run) {
    return run.options.transparent ? png_alpha_premultiplied : png_alpha_opaque;
}

bool write_sheet_side_file(const ViewerState& s, const std::wstring& suffix, const std::wstring& extension,
                           wire::ArtefactFormat format, std::span<const uint8_t> bytes) {
    const std::wstring path = sheet_stem_path(s.captures.sprite.sheet_path) + suffix + extension;
    if (sheet_delivered(s)) {
        std::wstring message;
        return deliver_sheet_file(format, bytes, path, message);
    }
    if (write_new_file(path, bytes)) return true;
    TW_WARN("sprite: {} could not be written", narrow(path));
    return false;
}

bool write_sheet_strips(const ViewerState& s) {
    const SpriteRun& run = s.captures.sprite;
    const SpriteSheetInfo info = sheet_info(s);
    for (const SheetStrip& strip : sheet_strips(info)) {
        const std::vector<uint8_t> pixels = strip_pixels(run.sheet, run.grid, strip.cells);
        const std::vector<uint8_t> png =
            encode_png(pixels, int32_t(run.grid.cell * strip.cells.size()), int32_t(run.grid.cell), sheet_alpha_mode(run));
        if (png.empty() || !write_sheet_side_file(s, strip.suffix, L".png", wire::ArtefactFormat::Png, png))
            return false;
    }
    return true;
}

bool write_sheet_pass(ViewerState& s, HWND window) {
    SpriteRun& run = s.captures.sprite;
    const std::wstring path = sprite_map_path(s);
    const std::vector<uint8_t> png = encode_png(run.sheet, int32_t(sheet_width_px(run.grid)),
                                                int32_t(sheet_height_px(run.grid)), sheet_alpha_mode(run));
    if (png.empty()) {
        TW_WARN("sprite: refused, the sheet could not be encoded ({})", narrow(path));
        end_sprite_run(s, window, kNotEncoded);
        return false;
    }
    const int32_t kind = current_map_kind(s);
    if (sheet_delivered(s)) {
        std::wstring message;
        if (!deliver_sheet_file(wire::ArtefactFormat::Png, png, path, message)) {
            end_sprite_run(s, window, std::u16string(message.begin(), message.end()));
            return false;
        }
        // What the host says of the sheet is the run's last note.
        if (kind < 0) run.note.assign(message.begin(), message.end());
    }
    // The sheet was reserved by name when the run was prepared; a map is
    // made new beside it.
    const bool written =
        sheet_delivered(s) || (kind < 0 ? write_file_bytes(path, png) : write_new_file(path, png));
    if (!written) {
        TW_WARN("sprite: refused, the sheet could not be written ({})", narrow(path));
        end_sprite_run(s, window, kNeither);
        return false;
    }
    if (kind >= 0) {
        run.maps_written.push_back({map_name(kind), narrow(std::filesystem::path(path).filename().wstring())});
    } else if ((run.options.engines & 8) != 0 && !write_sheet_strips(s)) {
        end_sprite_run(s, window, kNeither);
        return false;
    }
    return true;
}

void finish_sheet(ViewerState& s, HWND window) {
    SpriteRun& run = s.captures.sprite;
    const SpriteSheetInfo info = sheet_info(s);
    const struct {
        uint32_t mask;
        std::string (*write)(const SpriteSheetInfo&);
        const wchar_t* suffix;
        const wchar_t* extension;
        wire::ArtefactFormat format;
    } sides[] = {
        {1, &write_godot_sprite_frames, L"", L".tres", wire::ArtefactFormat::GodotResource},
        {2, &write_texturepacker_json, L"_texturepacker", L".json", wire::ArtefactFormat::Json},
        {4, &write_aseprite_json, L"_aseprite", L".json", wire::ArtefactFormat::Json},
    };
    for (const auto& side : sides) {
        if ((run.options.engines & side.mask) == 0) continue;
        if (!write_sheet_side_file(s, side.suffix, side.extension, side.format, text_bytes(side.write(info)))) {
            end_sprite_run(s, window, kNeither);
            return;
        }
    }
    const std::wstring json = sheet_stem_path(run.sheet_path) + L".json";
    if (sheet_delivered(s)) {
        std::wstring message;
        if (!deliver_sheet_file(wire::ArtefactFormat::Json, text_bytes(write_sheet_json(info)), json, message)) {
            end_sprite_run(s, window, std::u16string(message.begin(), message.end()));
            return;
        }
        TW_INFO("sprite: {} cells and {} map(s) handed to the host as {}", run.grid.directions * run.grid.frames,
                run.maps_written.size(), narrow(run.sheet_path));
        const std::u16string note = run.note.empty() ? std::u16string(message.begin(), message.end()) : run.note;
        end_sprite_run(s, window, note);
        return;
    }
    if (!write_new_file(json, text_bytes(write_sheet_json(info)))) {
        TW_WARN("sprite: refused, the sidecar could not be written ({})", narrow(json));
        end_sprite_run(s, window, kNeither);
        return;
    }
    TW_INFO("sprite: {} cells and {} map(s) written to {}, pivot ({:.2f}, {:.2f}) px",
            run.grid.directions * run.grid.frames, run.maps_written.size(), narrow(run.sheet_path), run.pivot_x,
            run.pivot_y);
    if (pending_sprite_job(s)) s.captures.export_job.written = run.sheet_path;
    // "Open the folder" shows where the sheet went.
    s.captures.last_capture_folder = std::filesystem::path(run.sheet_path).parent_path().wstring();
    s.display_panel.show_open_folder_buttons(true);
    end_sprite_run(s, window, sheet_summary(s));
}

// The preview's cells, straight alpha in BGRA order (as the pane's canvas
// draws pictures), for the sprite card and the pane.
void keep_sprite_preview(SpriteRun& run) {
    std::vector<uint8_t> px = std::move(run.sheet);
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        const uint32_t a = px[i + 3];
        if (a == 0 || a == 255) continue;
        for (size_t k = 0; k < 3; ++k) px[i + k] = uint8_t(std::min<uint32_t>((px[i + k] * 255u + a / 2) / a, 255));
    }
    run.preview_pixels = std::move(px);
    run.preview_grid = run.grid;
    TW_INFO("sprite: preview of {} cells in {} ms", run.grid.directions * run.grid.frames,
            GetTickCount64() - run.started_tick);
}

// Ends a preview: its state cleared, and a sheet press that came during it
// started.
void end_sprite_sheet(ViewerState& s, HWND window) {
    SpriteRun& run = s.captures.sprite;
    run.active = false;
    s.captures.sheet_active = false;
    run.preview = false;
    run.sheet.clear();
    run.sheet.shrink_to_fit();
    run.request.plan.tiles.clear();
    KillTimer(window, kCaptureTimer);
    release_capture_payloads();
    InvalidateRect(window, nullptr, FALSE);
    // The sheet pressed during the preview keeps the clip where it is held.
    if (!run.pending_press) end_sprite_in_place(s);
    if (run.pending_press) {
        run.pending_press = false;
        start_sprite_run(s, window, false);
    }
}

void prepare_sprite(ViewerState& s, HWND window, const SpritePlan& plan) {
    (void)g_ready_freer_installed;
    const bool preview = plan.preview;
    SpriteRun& run = s.captures.sprite;
    const uint64_t token = ++run.token;
    auto scene = std::make_shared<const Scene>(s.scene);
    run.preparing = run_detached([window, token, scene, model = s.file_path, stem = capture_base_name(s.file_path),
                                  plan] {
        InJobScope in_job;
        std::unique_ptr<SpriteReady> undelivered =
            try_post_record(window, VWM_SPRITE_READY, prepare(token, scene, model, stem, plan));
        if (undelivered && !undelivered->sheet_path.empty()) drop_reservation(undelivered->sheet_path);
    });
    run.preparing_preview = run.preparing && preview;
    if (!run.preparing && !preview) {
        run.note = kNeither;
        sprite_run_ended(s, false, false);
    }
}

}  // namespace

namespace {

// A sheet's passes: the picture (-1), then each map the options ask for.
std::vector<int32_t> sheet_passes(uint32_t maps) {
    std::vector<int32_t> passes = {-1};
    for (int32_t kind = 0; kind < 4; ++kind)
        if ((maps & (1u << kind)) != 0) passes.push_back(kind);
    return passes;
}

SpriteCardValues read_sprite_card(const DisplayPanel& p) {
    const SpriteSheetSettings g = p.sprite_sheet_settings();
    const SpriteExportSettings e = p.sprite_export_settings();
    SpriteCardValues v;
    v.directions = p.motion.angles_index >= 0 && p.motion.angles_index < 3 ? p.motion.angles_index : 1;
    v.frames = p.sprite_frames();
    v.cell = p.sprite_cell_power();
    v.poles = g.top_and_bottom;
    v.parallel = e.parallel;
    v.transparent = e.transparent;
    v.front = e.front;
    v.maps = e.maps & 15;
    v.engines = e.engines & 15;
    v.lock = e.lock_angles;
    v.tilt = std::isfinite(e.tilt) ? std::clamp(e.tilt, 0.0f, 90.0f) : 26.56505f;
    v.padding = std::clamp(e.padding, 0, 64);
    v.scene_light = e.scene_light;
    return v;
}

// Only the values the user changed on the card become settings: the others
// keep what viewer.ini or a setup gave them.
void copy_changed(const SpriteCardValues& was, const SpriteCardValues& now, ViewerSettings& v) {
    if (now.directions != was.directions) v.sprite_directions = now.directions;
    if (now.frames != was.frames) v.sprite_frames = now.frames;
    if (now.cell != was.cell) v.sprite_cell = now.cell;
    if (now.poles != was.poles) v.sprite_poles = now.poles ? 1 : 0;
    if (now.parallel != was.parallel) v.sprite_parallel = now.parallel ? 1 : 0;
    if (now.transparent != was.transparent) v.sprite_transparent = now.transparent ? 1 : 0;
    if (now.front != was.front) v.sprite_snap = now.front ? 1 : 0;
    if (now.maps != was.maps) v.sprite_maps = now.maps;
    if (now.engines != was.engines) v.sprite_engines = now.engines;
    if (now.lock != was.lock) v.sprite_lock = now.lock ? 1 : 0;
    if (now.tilt != was.tilt) v.sprite_pitch = now.tilt;
    if (now.padding != was.padding) v.sprite_padding = now.padding;
    if (now.scene_light != was.scene_light) v.sprite_scene_light = now.scene_light ? 1 : 0;
}

// The settings as the card would show them (a setting never chosen as the
// card's own default).
SpriteCardValues settings_card_values(const ViewerState& s) {
    const ViewerSettings& v = s.settings;
    const SheetOptions o = sprite_sheet_options(s);
    SpriteCardValues c;
    if (v.sprite_directions >= 0 && v.sprite_directions < 3) c.directions = v.sprite_directions;
    if (v.sprite_frames >= 0) c.frames = std::clamp(v.sprite_frames, 2, 24);
    if (v.sprite_cell >= 0) c.cell = std::clamp(v.sprite_cell, 6, 11);
    if (v.sprite_poles >= 0) c.poles = v.sprite_poles != 0;
    c.parallel = o.projection == 1;
    c.transparent = o.transparent;
    c.front = o.snap;
    c.maps = int32_t(o.maps & 15u);
    c.engines = int32_t(o.engines & 15u);
    c.lock = o.lock;
    c.tilt = std::isfinite(o.pitch) ? std::clamp(o.pitch, 0.0f, 90.0f) : 26.56505f;
    c.padding = int32_t(std::min<uint32_t>(o.padding, 64));
    c.scene_light = o.scene_light;
    return c;
}

void show_sprite_settings(DisplayPanel& p, const SpriteCardValues& c) {
    SpriteLayout l;
    l.projection = c.parallel ? 1 : 0;
    l.transparent = c.transparent;
    l.front = c.front;
    l.maps = uint32_t(c.maps);
    l.engines = uint32_t(c.engines);
    l.lock_angles = c.lock;
    l.tilt = c.tilt;
    l.padding = uint32_t(c.padding);
    l.scene_light = c.scene_light;
    p.apply_sprite_layout(l);
    p.set_sprite_angle_band(c.directions);
    if (p.sc.frames) p.sc.frames->value = float(c.frames);
    if (p.sc.cell) p.sc.cell->value = float(c.cell);
    if (p.sc.top_and_bottom) p.sc.top_and_bottom->on = c.poles;
    p.refresh_sprite_summary();
}

// The key of what a preview would render now: the scene, the camera the
// sheet turns from, and the cell request's settings and lights as
// start_sprite_run makes them (the view's look, environment and lights,
// or the neutral rig when the sheet does not take the scene's light).
uint64_t sprite_preview_key(const ViewerState& s) {
    const SpriteGrid grid = sprite_sheet_defaults(s, animated_for_capture(s), true);
    const SheetOptions options = sprite_sheet_options(s);
    const Camera camera = fit_camera_to_bounds(s.scene.bounds, s.scene.z_up != 0, 1.0f, base_orbit(s, options),
                                               kPaneFov, options.projection == 1 ? 1 : 0);
    CaptureRequest request = build_capture_request(s, camera, CaptureFit{grid.cell, grid.cell, 1, false}, 1, false);
    settle_cell_settings(request, options, s.scene_state.look.pixel.on);
    return view_key(s.scene.scene_id, camera, request.settings, request.lights, grid.cell, grid.cell);
}

}  // namespace

SpriteCardFacts sprite_card_facts(const ViewerState& s) {
    // The summary reads the grid the sheet would have: a clip shown makes
    // a frame column for each of its moments.
    return SpriteCardFacts{animated_for_capture(s), selected_clip_loops(s), settings_card_values(s)};
}

void note_sprite_card(DisplayPanel& panel, SpriteRun& run, const SpriteCardFacts& facts) {
    panel.set_sprite_animation(facts.animated, facts.loops);
    // The card shows the settings the sheet uses: they may arrive after the
    // card was built (the settings are read on a job), or change through a
    // setup. Compared with the card as last read, not as it stands, so that
    // a slider being dragged is not put back.
    if (run.card_taken && facts.wanted == run.card) return;
    show_sprite_settings(panel, facts.wanted);
    run.card_taken = true;
    run.card = read_sprite_card(panel);
}

bool adopt_sprite_card(ViewerState& s, HWND window) {
    SpriteRun& run = s.captures.sprite;
    const SpriteCardValues now = read_sprite_card(s.display_panel);
    if (!run.card_taken) {
        run.card_taken = true;
        run.card = now;
        return false;
    }
    if (now == run.card) return false;
    copy_changed(run.card, now, s.settings);
    run.card = now;
    write_settings(s, settings_writes(s), window);
    run.card_changed_tick = GetTickCount64();
    if (s.content_kind == ContentKind::model && s.display_panel.sprite_cells_in_pane())
        SetTimer(window, kSpritePreviewTimer, 350, nullptr);
    return true;
}

void sprite_preview_tick(ViewerState& s, HWND window) {
    KillTimer(window, kSpritePreviewTimer);
    if (s.content_kind != ContentKind::model) return;
    SpriteRun& run = s.captures.sprite;
    // A run or a preparation under way is left to finish; its end arms the
    // timer again when it has to.
    if (run.active || run.preparing) return;
    const bool busy = !capture_slot_free(s) || s.captures.recording_active || s.shot_run_active;
    const bool moving = s.pane_drag != 0 || s.panel_drag || s.scene_state.anim_playing;
    const bool settled = GetTickCount64() - run.card_changed_tick >= 350;
    if (busy || moving || !settled) {
        SetTimer(window, kSpritePreviewTimer, 350, nullptr);
        return;
    }
    // Kept whether or not the run can start, so that a view no preview can
    // be made of does not ask again at every paint.
    run.preview_key = run.preview_key_armed = sprite_preview_key(s);
    start_sprite_run(s, window, true);
}

std::optional<uint64_t> sprite_preview_key_due(const ViewerState& s) {
    const SpriteRun& run = s.captures.sprite;
    // A run's end arms the timer again when it has to.
    if (!sprite_cells_in_view(s) || run.active || run.preparing) return std::nullopt;
    return sprite_preview_key(s);
}

void check_sprite_preview_key(SpriteRun& run, HWND window, std::optional<uint64_t> key) {
    if (!key || *key == run.preview_key || *key == run.preview_key_armed) return;
    run.preview_key_armed = *key;
    SetTimer(window, kSpritePreviewTimer, 350, nullptr);
}

SpriteGrid sprite_sheet_defaults(const ViewerState& s, bool animated, bool preview) {
    const ViewerSettings& v = s.settings;
    SceneState st;
    if (v.sprite_directions >= 0) st.sprite_directions = uint32_t(v.sprite_directions);
    if (v.sprite_frames >= 0) st.sprite_frames = uint32_t(v.sprite_frames);
    if (v.sprite_cell >= 0) st.sprite_cell = uint32_t(v.sprite_cell);
    if (v.sprite_poles >= 0) st.sprite_poles = v.sprite_poles != 0;
    return sprite_grid_from_state(st, animated, preview);
}

SheetOptions sprite_sheet_options(const ViewerState& s) {
    const ViewerSettings& v = s.settings;
    SceneState st;
    if (v.sprite_parallel >= 0) st.sprite_parallel = v.sprite_parallel != 0;
    if (v.sprite_transparent >= 0) st.sprite_transparent = v.sprite_transparent != 0;
    if (v.sprite_snap >= 0) st.sprite_snap = v.sprite_snap != 0;
    if (v.sprite_maps >= 0) st.sprite_maps = uint32_t(v.sprite_maps) & 15u;
    if (v.sprite_engines >= 0) st.sprite_engines = uint32_t(v.sprite_engines) & 15u;
    if (v.sprite_lock >= 0) st.sprite_lock = v.sprite_lock != 0;
    if (v.sprite_pitch >= 0) st.sprite_pitch = std::min(v.sprite_pitch, 90.0f);
    if (v.sprite_padding >= 0) st.sprite_padding = uint32_t(std::min(v.sprite_padding, 64));
    if (v.sprite_scene_light >= 0) st.sprite_scene_light = v.sprite_scene_light != 0;
    return sheet_options_from_state(st);
}

bool start_sprite_run(ViewerState& s, HWND window, bool preview) {
    SpriteRun& run = s.captures.sprite;
    if (run.active) return false;
    if (s.content_kind != ContentKind::model || !capture_slot_free(s) || s.captures.recording_active) {
        if (!preview)
            TW_WARN("sprite: press refused - content={} capture_running={} record_active={}",
                    content_kind_number(s.content_kind), s.capture_job.state != nullptr, s.captures.recording_active);
        return false;
    }
    if (s.view_cameras.free_camera) {
        if (!preview) TW_WARN("sprite: press refused - free_cam");
        return false;
    }
    const bool animated = animated_for_capture(s);
    const SpriteGrid grid = sprite_sheet_defaults(s, animated, preview);
    if (!sheet_fits(grid, side_limit(s))) {
        if (preview) return false;
        run.note = u"That sheet is too large; use a smaller cell.";
        sprite_run_ended(s, false, false);
        return true;
    }
    // The frame columns' moments of the clip.
    const int32_t clip = animated ? selected_clip(s) : -1;
    if (hold_clip_in_place(s, window, preview, clip)) return true;
    const bool loops = clip >= 0 && selected_clip_loops(s);
    const float span = float(selected_clip_seconds(s));
    std::vector<float> times;
    for (uint32_t i = 0; i < grid.frames; ++i) times.push_back(frame_sample_time(i, grid.frames, span, loops));

    const bool job = !preview && pending_sprite_job(s);
    SpriteLanding& landing = run.landing;
    const bool matches = landing.present && landing.preview == preview && landing.model_path == s.file_path &&
                         landing.cell == grid.cell && landing.frames == grid.frames && landing.clip == clip;
    if (!matches) {
        drop_landing(landing);
        run.note.clear();
        prepare_sprite(s, window, SpritePlan{preview, grid, clip, times, !preview && !job && !sheet_delivered(s)});
        return true;
    }
    if (!landing.message.empty()) {
        if (!preview) run.note = landing.message;
        drop_landing(landing);
        sprite_run_ended(s, preview, false);
        return true;
    }
    if (!landing.bounds.valid()) {
        TW_WARN("sprite: press refused - no valid bounds over the sampled frames");
        drop_landing(landing);
        sprite_run_ended(s, preview, false);
        return false;
    }
    // Where the sheet goes.
    std::wstring sheet_path;
    if (job) sheet_path = s.captures.export_job.reserved;
    else if (!preview && !sheet_delivered(s)) sheet_path = landing.sheet_path;
    else sheet_path = capture_base_name(s.file_path) + L"_sprites.png";
    if (sheet_path.empty()) {
        drop_landing(landing);
        run.note = kNeither;
        sprite_run_ended(s, false, false);
        return true;
    }
    const uint32_t samples = preview ? 1 : s.captures.sprite_samples;
    const CaptureFit fit{grid.cell, grid.cell, 1, false};
    CaptureRequest request = build_capture_request(s, snapshot_camera(s, grid.cell, grid.cell), fit, samples, false);
    if (!request.valid()) {
        TW_WARN("sprite: press refused - the cell request is not renderable ({}x{}, {} tiles)", request.fit.width,
                request.fit.height, request.plan.tiles.size());
        drop_landing(landing);
        sprite_run_ended(s, preview, false);
        return false;
    }
    std::vector<uint8_t> buffer = std::move(landing.buffer);
    if (buffer.size() != sheet_bytes(grid)) buffer.assign(size_t(sheet_bytes(grid)), 0);
    run.options = sprite_sheet_options(s);
    run.bounds = landing.bounds;
    landing = SpriteLanding{};  // the reservation is the run's now

    run.active = true;
    s.captures.sheet_active = true;
    run.preview = preview;
    run.pending_press = false;
    run.grid = grid;
    run.cells_done = 0;
    run.passes = preview ? std::vector<int32_t>{-1} : sheet_passes(run.options.maps);
    run.pass_index = 0;
    run.maps_written.clear();
    run.frame_times = std::move(times);
    run.loops = loops;
    run.clip = clip;
    run.sheet_path = sheet_path;
    run.sheet = std::move(buffer);
    run.base_orbit = base_orbit(s, run.options);
    const uint32_t setting_cell = sprite_sheet_defaults(s, animated, false).cell;
    const uint32_t padding =
        uint32_t(std::lround(double(run.options.padding) * double(grid.cell) / double(std::max<uint32_t>(setting_cell, 1))));
    run.fitted_scale = fit_cell_scale(run.bounds, s.scene.z_up ? 1 : 0, grid, run.base_orbit,
                                      s.settings.turntable_reverse == 1, kPaneFov,
                                      run.options.projection == 1 ? 1 : 0, padding);
    settle_cell_settings(request, run.options, s.scene_state.look.pixel.on);
    run.request = std::move(request);
    if (!preview) {
        show_busy(s.captures, s.cannot_open_card, s.load_progress, window, kBusySpriteSheet);
        show_sprite_run(s.display_panel, s.captures.sprite);
    }
    run.started_tick = GetTickCount64();
    TW_INFO("sprite: {}{} directions x {} frames of {} px at {} sample(s) into {}", preview ? "preview, " : "",
            grid.directions, grid.frames, grid.cell, samples, narrow(sheet_path));
    if (!render_next_cell(s.capture_job, s.captures, s.pane_renderer.get(), window,
                          capture_start(s, next_cell_shot(s)), s.scene.z_up != 0)) {
        TW_WARN("sprite: no thread could be started for cell {} of {}", run.cells_done + 1,
                grid.directions * grid.frames);
        end_sprite_run(s, window, kNotStarted);
    }
    return true;
}

bool sprite_press(ViewerState& s, HWND window) {
    SpriteRun& run = s.captures.sprite;
    if (run.preparing && !run.preparing_preview) return true;
    if (!run.active) return start_sprite_run(s, window, false);
    // The press is kept until the cell in flight lands (it lands empty, or
    // with its pixels when the helper finished first): it ends a preview,
    // which then starts the sheet, or stops a sheet.
    run.pending_press = true;
    if (s.capture_job.state) s.capture_job.state->cancel.store(true, std::memory_order_release);
    return true;
}

void sprite_ready_landed(ViewerState& s, HWND window, LPARAM lparam) {
    std::unique_ptr<SpriteReady> ready = take_record<SpriteReady>(VWM_SPRITE_READY, lparam);
    if (!ready) return;
    SpriteRun& run = s.captures.sprite;
    if (ready->token != run.token) {
        if (!ready->sheet_path.empty()) drop_reservation(ready->sheet_path);
        return;
    }
    run.preparing = false;
    run.preparing_preview = false;
    if (ready->model_path != s.file_path || !capture_slot_free(s) || s.captures.recording_active) {
        if (!ready->sheet_path.empty()) drop_reservation(ready->sheet_path);
        sprite_run_ended(s, ready->preview, false);
        // A preview tries again once the pane has settled (timer 14).
        if (ready->preview && !run.active) SetTimer(window, kSpritePreviewTimer, 350, nullptr);
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    drop_landing(run.landing);
    SpriteLanding& l = run.landing;
    l.present = true;
    l.preview = ready->preview;
    l.model_path = std::move(ready->model_path);
    l.cell = ready->cell;
    l.frames = ready->frames;
    l.clip = ready->clip;
    l.bounds = ready->bounds;
    l.sheet_path = std::move(ready->sheet_path);
    l.buffer = std::move(ready->buffer);
    l.message = std::move(ready->message);
    const bool preview = l.preview;
    start_sprite_run(s, window, preview);
    // A landing the press did not take (the settings changed meanwhile).
    if (run.landing.present) {
        drop_landing(run.landing);
        if (!run.active && !run.preparing) sprite_run_ended(s, preview, false);
    }
    InvalidateRect(window, nullptr, FALSE);
}

void sprite_cell_landed(ViewerState& s, HWND window, CaptureProduct product) {
    SpriteRun& run = s.captures.sprite;
    if (!run.active) {
        release_capture_payloads();
        return;
    }
    const uint32_t total = run.grid.directions * run.grid.frames;
    if (run.pending_press) {
        end_sprite_run(s, window, kStopped);
        return;
    }
    if (product.pixels.empty()) {
        end_sprite_run(s, window,
                       product.status == CaptureStatus::Render_Failed && !product.message.empty()
                           ? utf8_to_utf16(product.message)
                           : std::u16string(kStopped));
        return;
    }
    const uint32_t frames = std::max<uint32_t>(run.grid.frames, 1);
    const uint32_t k = run.cells_done;
    // A colour cell under the pixel look is snapped to the look's palette
    // first, the same palette for every cell of the file and scene.
    const LookSettings::Pixel& pixel = s.scene_state.look.pixel;
    const bool fits = product.width == run.grid.cell && product.height == run.grid.cell;
    const bool snapped = !fits || !pixel.on || current_map_kind(s) >= 0 ||
                         apply_pixel_look(s.captures.pixel_look, pixel, pixel_look_key(s), product.pixels,
                                          product.width, product.height);
    if (!fits || !snapped ||
        !blit_cell(run.sheet, run.grid, k / frames, k % frames, product.pixels)) {
        TW_WARN("sprite: cell {} of {} was rendered and would not go into the sheet", k + 1, total);
        end_sprite_run(s, window, kNotEncoded);
        return;
    }
    ++run.cells_done;
    if (run.cells_done < total) {
        if (!render_next_cell(s.capture_job, s.captures, s.pane_renderer.get(), window,
                              capture_start(s, next_cell_shot(s)), s.scene.z_up != 0)) {
            TW_WARN("sprite: no thread could be started for cell {} of {}", run.cells_done + 1, total);
            end_sprite_run(s, window, kNotStarted);
        }
        return;
    }
    if (run.preview) {
        keep_sprite_preview(run);
        end_sprite_sheet(s, window);
        return;
    }
    if (!write_sheet_pass(s, window)) return;
    if (run.pass_index + 1 < run.passes.size()) {
        ++run.pass_index;
        run.cells_done = 0;
        std::fill(run.sheet.begin(), run.sheet.end(), uint8_t(0));
        if (!render_next_cell(s.capture_job, s.captures, s.pane_renderer.get(), window,
                              capture_start(s, next_cell_shot(s)), s.scene.z_up != 0)) {
            TW_WARN("sprite: no thread could be started for cell {} of {}", 1, total);
            end_sprite_run(s, window, kNotStarted);
        }
        return;
    }
    finish_sheet(s, window);
}

void end_sprite_run(ViewerState& s, HWND window, const std::u16string& note) {
    SpriteRun& run = s.captures.sprite;
    if (run.preview) {
        end_sprite_sheet(s, window);
        return;
    }
    const bool stopped = note == kStopped;
    run.active = false;
    run.pending_press = false;
    s.captures.sheet_active = false;
    run.request.plan.tiles.clear();
    run.sheet.clear();
    run.sheet.shrink_to_fit();
    // A sheet whose picture was never written gives its reserved name back.
    if (!run.sheet_path.empty() && !pending_sprite_job(s)) drop_reservation(run.sheet_path);
    KillTimer(window, kCaptureTimer);
    release_capture_payloads();
    end_sprite_in_place(s);
    end_busy(s.captures, s.cannot_open_card, window);
    mark_pane_state_changed(s.pane_frame, true, true);
    run.note = note;
    show_sprite_run(s.display_panel, s.captures.sprite);
    InvalidateRect(window, nullptr, FALSE);
    if (pending_sprite_job(s))
        finish_export_job(s, s.captures.export_job.written.empty() ? narrow16(note) : std::string(), stopped);
}

void sprite_clip_placed(ViewerState& s, HWND window, uint64_t tag, bool ok) {
    SpriteRun& run = s.captures.sprite;
    if ((tag & kSheetPlacing) == 0 || (tag & ~kSheetPlacing) != run.token || !run.preparing) return;
    const bool preview = run.preparing_preview;
    run.preparing = run.preparing_preview = false;
    if (!ok) {
        run.placed_clip = -1;
        run.in_place_by_run = false;
        sprite_run_ended(s, preview, false);
        return;
    }
    // The measured clip replaced the travelling one: the marker is this
    // content's, and the panel shows the clip played in place.
    run.placed_content = s.scene_content_serial;
    s.display_panel.set_play_in_place(true);
    start_sprite_run(s, window, preview);
}

SheetCellCount sprite_job_cells(const ViewerState& s) {
    const SpriteRun& run = s.captures.sprite;
    if (run.active && !run.preview) {
        const uint64_t cells = uint64_t(run.grid.directions) * run.grid.frames;
        const uint64_t passes = std::max<uint64_t>(run.passes.size(), 1);
        return {cells * run.pass_index + run.cells_done, cells * passes};
    }
    // The run keeps the grid and passes of the last sheet or preview until
    // the job's own run starts from the settings.
    const SpriteGrid grid = sprite_sheet_defaults(s, animated_for_capture(s), false);
    return {0, uint64_t(grid.directions) * grid.frames * sheet_passes(sprite_sheet_options(s).maps).size()};
}

std::u16string sheet_summary(const ViewerState& s) {
    const SpriteRun& run = s.captures.sprite;
    return utf8_to_utf16(std::to_string(sheet_columns(run.grid))) + u" \u00d7 " +
           utf8_to_utf16(std::to_string(sheet_rows(run.grid))) + u" cells \u2192 " +
           wide16(std::filesystem::path(run.sheet_path).filename().wstring());
}

int32_t current_map_kind(const ViewerState& s) {
    const SpriteRun& run = s.captures.sprite;
    return run.pass_index < run.passes.size() ? run.passes[run.pass_index] : -1;
}

std::wstring sprite_map_path(const ViewerState& s) {
    const SpriteRun& run = s.captures.sprite;
    const int32_t kind = current_map_kind(s);
    if (kind < 0) return run.sheet_path;
    const std::filesystem::path sheet(run.sheet_path);
    return sheet_stem_path(run.sheet_path) + L"_" + widen(map_name(kind)) + sheet.extension().wstring();
}

}  // namespace tarnwick::dopus
