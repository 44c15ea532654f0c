#include "viewer_window/open/decode_file.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "tarnwick/anim/timeline_text.h"
#include "tarnwick/base/json.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/image/codecs/tile_map_source.h"
#include "tarnwick/image/image.h"
#include "tarnwick/image/normal_map.h"
#include "tarnwick/rig/rig_file.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/viewer/camera_bookmarks.h"
#include "tarnwick/viewer/capture_places.h"
#include "tarnwick/viewer/disk_file.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/grid_plans.h"
#include "tarnwick/viewer/library.h"
#include "tarnwick/viewer/picture_sheets.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/viewer/scene_memory_store.h"
#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer_base/wide_text.h"
#include "tarnwick/viewer_records/lists/window_values.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "tarnwick/wire/settle_preview.h"
#include "viewer_window/characters/character_play.h"
#include "viewer_window/open/content_key.h"
#include "viewer_window/open/scene_build.h"
#include "viewer_window/paint/frame_lights.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/rig/model_rig.h"

namespace tarnwick::dopus {

namespace {

constexpr uint32_t kPictureEdge = 8192;

bool stopped(const DecodeRequest& request) { return is_signalled(request.stop_event); }

// The file carries the internet zone mark (an alternate data stream).
bool has_zone_mark(const std::wstring& path) {
    const std::wstring stream = path + L":Zone.Identifier";
    HANDLE h = CreateFileW(stream.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

// A decoded picture made ready to show: a two-channel normal map, whether
// its channels were stored unsigned or signed, gets its third channel.
void finish_picture(Image& image) {
    if (image.two_channel != 0 && image.valid()) complete_normal_z(image.pixels.data(), image.width, image.height);
}

// The picture decoded fitted to the pane, handed to the request's preview
// sink; nothing when the decode fails or stops (the whole decode that
// follows tells why).
void hand_preview(const LoadedFile& out, const DecodeRequest& request, std::span<const uint8_t> bytes,
                  CancelCheck cancel, void* user) {
    DecodeOutcome decoded =
        image_decoders().decode_scaled(bytes, uint32_t(request.width), uint32_t(request.height), cancel, user,
                                       DecodePurpose::viewer, request.mapping);
    if (stopped(request) || !decoded.ok() || !decoded->valid()) return;
    auto preview = std::make_unique<LoadedFile>();
    preview->path = out.path;
    preview->downloaded = out.downloaded;
    preview->size = out.size;
    preview->probe_width = out.probe_width;
    preview->probe_height = out.probe_height;
    preview->decoder_name = out.decoder_name;
    preview->image = std::move(decoded.value());
    finish_picture(preview->image);
    preview->kind = Load_Image;
    preview->preview = 1;
    request.preview(std::move(preview));
}

// The three numbers of a JSON array of exactly three finite numbers.
bool read_point(const JsonValue* value, Vec3& out) {
    if (!value || value->kind != JsonKind::Array || value->items.size() != 3) return false;
    float v[3];
    for (size_t i = 0; i < 3; ++i) {
        const JsonValue& item = value->items[i];
        if (item.kind != JsonKind::Number || !std::isfinite(item.number) || std::fabs(item.number) > 3.0e38)
            return false;
        v[i] = float(item.number);
    }
    out = Vec3{v[0], v[1], v[2]};
    return true;
}

constexpr uint64_t kSpawnFileLimit = 1048576;
constexpr uint32_t kRecordWaitMs = 2000;

// The model's own animation file: the one its ".where" record names (a
// path that no longer reads falls back to the file beside the model), or
// the ".twanim" beside it unless the record says it has none; whether it
// was written after the autosaved side record.
bool read_anim_text(const std::wstring& file, AnimAsset& document) {
    if (file.empty()) return false;
    document = AnimAsset{};
    return read_own_document(file, [&](std::string_view text) { return parse_timeline(text, document); });
}

void read_own_animation(LoadedFile& out, const std::wstring& model_path) {
    const OwnFileChoice choice = read_own_file_choice(OwnFile::Animation, model_path);
    if (choice.state == 2) return;
    std::wstring file = choice.state == 1 ? choice.path : sibling_anim_path(model_path);
    AnimAsset document;
    if (!read_anim_text(file, document)) {
        if (choice.state != 1) return;
        file = sibling_anim_path(model_path);
        if (!read_anim_text(file, document)) return;
    }
    out.found_animation_newer = file_write_time(file) > newest_record_time(anim_record_name(model_path));
    out.found_animation = std::move(document);
    out.found_animation_path = std::move(file);
}

}  // namespace

std::wstring spawn_file_path(std::wstring_view model_path) {
    std::wstring_view stem = model_path;
    for (std::wstring_view tail : {std::wstring_view(L".zip"), std::wstring_view(L".ssog"), std::wstring_view(L".sog")})
        if (ends_with_no_case(stem, tail)) stem.remove_suffix(tail.size());
    return std::wstring(stem) + L".spawn.json";
}

void read_spawn_file(std::wstring_view model_path, Scene& scene) {
    const std::wstring path = spawn_file_path(model_path);
    DiskFileRead read = read_disk_file(path.c_str(), kSpawnFileLimit);
    if (read.outcome != DiskFileRead::read) return;
    const std::optional<JsonValue> root =
        parse_json(std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()));
    if (!root) return;
    const JsonValue* spawn = json_find_member(*root, "spawn");
    if (!spawn || spawn->kind != JsonKind::Object) return;
    Vec3 position, target;
    if (!read_point(json_find_member(*spawn, "position"), position) ||
        !read_point(json_find_member(*spawn, "target"), target))
        return;
    // The capture's frame faces the other way round the vertical axis.
    scene.spawn_position = Vec3{-position.x, position.y, -position.z};
    scene.spawn_target = Vec3{-target.x, target.y, -target.z};
    scene.has_spawn = 1;
    // The file names its own viewpoint, unlike a standing place the importer
    // works out: a script run from the default setup leaves the view alone.
    scene.own_view = true;
}

uint64_t viewer_file_limit() { return MeshBudget::kViewerBufferCap; }

bool wants_picture_preview(uint64_t width, uint64_t height, int32_t pane_width, int32_t pane_height) {
    if (pane_width <= 0 || pane_height <= 0) return false;
    return width * height > 4 * uint64_t(pane_width) * uint64_t(pane_height);
}

LoadedFile decode_file(const DecodeRequest& request, CancelCheck cancel, void* user) {
    LoadedFile out;
    out.path = request.path;
    std::wstring path = request.path;
    if (is_library_reference(path)) {
        std::string reason;
        std::wstring resolved = resolve_library_piece(path, reason);
        if (resolved.empty()) {
            out.message = widen(reason);
            out.kind = Load_Failed;
            return out;
        }
        path = std::move(resolved);
    }
    out.downloaded = has_zone_mark(path) ? 1 : 0;

    DiskFileRead read = read_disk_file(path.c_str(), viewer_file_limit());
    out.size = read.size;
    if (read.outcome == DiskFileRead::too_large) {
        TW_INFO("decode: {} not opened: {}", printable_path(path.c_str()), read.reason);
        out.message = L"This file is too large to open here.";
        out.kind = Load_Failed;
        return out;
    }
    if (read.outcome != DiskFileRead::read) {
        TW_DEBUG("decode: {} not read: {}", printable_path(path.c_str()), read.reason);
        out.message = L"This file could not be read.";
        out.kind = Load_Failed;
        return out;
    }
    out.bytes.copy = std::move(read.bytes);
    const std::span<const uint8_t> bytes(out.bytes.copy);
    if (stopped(request)) {
        out.cancelled = 1;
        return out;
    }

    const ImageDecoderRegistry& images = image_decoders();
    // A tile map reads its tilesets and pictures beside it.
    const TileMapSourceScope map_source(folder_of_utf8(path.c_str()));
    const ImageProbe window = sniff_window(bytes);
    Result<ImageInfo> probed = images.probe(window);
    if (probed.ok()) {
        out.probe_width = int32_t(probed->width);
        out.probe_height = int32_t(probed->height);
        if (const ImageDecoder* decoder = images.find(bytes.first(std::min<size_t>(bytes.size(), 64))))
            out.decoder_name = std::string(decoder->name());
        if (request.preview && wants_picture_preview(probed->width, probed->height, request.width, request.height))
            hand_preview(out, request, bytes, cancel, user);
        DecodeOutcome decoded = images.decode_scaled(bytes, kPictureEdge, kPictureEdge, cancel, user,
                                                     DecodePurpose::viewer, request.mapping);
        if (stopped(request)) {
            out.cancelled = 1;
            return out;
        }
        if (decoded.ok() && decoded->valid()) {
            out.image = std::move(decoded.value());
            finish_picture(out.image);
            out.notes = images.notes(bytes);
            // A description beside the picture makes it a sprite sheet; its
            // cells are in the picture's own pixels, so a picture decoded
            // smaller than it is plays as a plain picture.
            if (int64_t(out.image.width) == out.probe_width && int64_t(out.image.height) == out.probe_height) {
                out.sheet = find_picture_sheet(path, out.image.width, out.image.height);
                // An animated picture without a description plays its frames.
                if (!out.sheet.ok && !stopped(request)) {
                    Image strip;
                    SheetRead animated = animated_picture_sheet(path, bytes, strip);
                    if (animated.ok) {
                        out.image = std::move(strip);
                        out.sheet = std::move(animated);
                    }
                }
            }
            out.kind = Load_Image;
            return out;
        }
        out.probe_width = out.probe_height = 0;
        if (decoded.ok()) {
            TW_WARN("decode: load failed: {}", "invalid image");
            out.message = L"This image could not be decoded.";
        } else {
            TW_WARN("decode: load failed: {}", decoded.error());
            out.message = widen(decoded.error());
        }
        out.kind = Load_Failed;
        return out;
    }
    if (images.find(window.head)) {
        TW_WARN("decode: recognised and declined: {}", probed.error());
        out.message = widen(probed.error());
        out.kind = Load_Failed;
        return out;
    }
    decode_mesh_file(out, request, bytes, cancel, user);
    if (out.kind == Load_Model && !stopped(request)) play_motion_file_on_character(out, request.character_name);
    // The arrangement the model was last left in, its other models decoded
    // here; not for a motion played on a character or a bare open.
    if (out.kind == Load_Model && !out.character && !request.bare && !stopped(request)) {
        SceneBuildInputs inputs;
        inputs.shown_file = request.path;
        if (request.capacity > 0) inputs.texture_cap = uint32_t(request.capacity);
        inputs.view_width = uint32_t(std::max(request.width, 0));
        inputs.view_height = uint32_t(std::max(request.height, 0));
        try {
            out.arrangement = remembered_arrangement(request.path, inputs);
        } catch (...) {
            out.arrangement.reset();
        }
        if (stopped(request)) out.arrangement.reset();
    }
    return out;
}

void read_shared_bookmarks(LoadedFile& out, const std::wstring& path) {
    out.views = load_camera_bookmarks(path);
    out.share_views = false;
    if (out.content_key.empty()) return;
    const auto any_set = [](const BookmarkSlots& slots) {
        return slots[0].set || slots[1].set || slots[2].set;
    };
    // The same content at another path (a copy, a renamed file) finds the
    // views kept for it; views kept only under the path are copied to the
    // content when the file is shown.
    if (!any_set(out.views))
        out.views = load_camera_bookmarks(out.content_key);
    else
        out.share_views = !any_set(load_camera_bookmarks(out.content_key));
}

void decode_mesh_file(LoadedFile& out, const DecodeRequest& request, std::span<const uint8_t> bytes,
                      CancelCheck cancel, void* user) {
    const MeshDecoderRegistry& meshes = mesh_decoders();
    // A file whose name ends in ".raw" is a headerless grid: its layout has
    // to be remembered for it before it can open.
    const bool raw_name = ends_with_no_case(request.path, L".raw");
    bool grid = raw_name;
    // A grid with a layout in effect (the one given to it, else the one its
    // name states) is read through a detached NRRD header naming it.
    std::string grid_header;
    if (raw_name && !meshes.find(make_mesh_probe(bytes))) {
        const RawGridPlan plan = plan_raw_grid(request.path.c_str(), bytes);
        // A camera's raw photo shares the extension: it is no grid, and no
        // layout would make it one.
        grid = plan.is_raw;
        grid_header = plan.nrrd_header;
        if (!grid_header.empty())
            bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(grid_header.data()), grid_header.size());
    }
    // An octree of a node type the codec does not know opens with the node
    // layout given to it, inserted as a header line; without one it asks.
    OctreeNodePlan tree = raw_name ? OctreeNodePlan{} : plan_octree_nodes(request.path.c_str(), bytes);
    if (tree.custom) {
        if (tree.rewritten.empty()) {
            out.message = L"This octree's node type is not one OctoMap ships.";
            out.kind = Load_Octree_Needs_Layout;
            return;
        }
        bytes = tree.rewritten;
    }
    if (!meshes.find(make_mesh_probe(bytes))) {
        if (grid) {
            out.message = L"This grid does not state its layout.";
            out.kind = Load_Grid_Needs_Layout;
            return;
        }
        TW_DEBUG("decode: no image or mesh decoder claimed {}", printable_path(request.path.c_str()));
        out.message = L"No decoder in this build recognises this file.";
        out.kind = Load_Failed;
        return;
    }
    MeshDecodeOptions options;
    options.viewer = true;
    options.texture_size = request.capacity > 0 ? uint32_t(request.capacity) : 0;
    Result<Scene> decoded = meshes.decode(bytes, folder_of_utf8(request.path.c_str()), cancel, user, options);
    if (stopped(request)) {
        out.cancelled = 1;
        return;
    }
    if (!decoded.ok()) {
        TW_WARN("decode: mesh load failed: {}", decoded.error());
        out.message = widen(decoded.error());
        // A grid or a tree read with the layout given to it offers its form
        // again, so that the layout can be put right.
        out.kind = grid ? Load_Grid_Needs_Layout : tree.custom ? Load_Octree_Needs_Layout : Load_Failed;
        return;
    }
    out.scene = std::move(decoded.value());
    // A splat capture with no mesh: its standing viewpoint may sit beside it.
    if (!out.scene.splats.positions.empty() && out.scene.positions.empty()) read_spawn_file(request.path, out.scene);
    // The content's identity, and the places of a walkable capture: those
    // stored for its path, else those stored for its content.
    out.digest = position_digest(out.scene);
    out.content_key = model_cache_key(narrow(request.path), out.scene, out.digest);
    if (out.scene.has_spawn) {
        out.places = load_capture_places(request.path);
        if (out.places.places.empty() && !out.content_key.empty()) out.places = load_capture_places(out.content_key);
    }
    // Records written when the previous file was left get up to 2 s to land,
    // so that what is read next is current (only on a job: the UI thread
    // never waits).
    wait_for_pending_writes(kRecordWaitMs);
    // The rigs and the paint draft belong to the mesh and come with every
    // open, a bare one (a scene file's model, a script's step) too.
    read_model_rigs(out, request.path);
    if (!request.bare) {
        // The model's autosaved animation, bound to its nodes when shown.
        AnimAsset animation;
        if (read_document_for(anim_record_name(request.path), animation, anim_record_codec()))
            out.animation = std::move(animation);
        read_own_animation(out, request.path);
        read_shared_bookmarks(out, request.path);
        out.remembered_setup = load_scene_memory(request.path);
    }
    out.kind = Load_Model;
}

void render_first_frame(LoadedFile& out, const DecodeRequest& request, CancelCheck cancel, void* user) {
    if (!request.wants_first_frame || request.width <= 0 || request.height <= 0) return;
    if (out.scene.indices.empty()) return;  // splats alone, or a skeleton: nothing the helper draws
    const uint32_t w = uint32_t(request.width), h = uint32_t(request.height);
    // The identity the pane's own requests will carry, so that the request
    // built here is the one the pane builds for the same view.
    if (out.scene.scene_id == 0) out.scene.scene_id = next_unique_id();
    const Camera camera = request.vertical_fov > 0 ? pane_orbit_camera(out.scene, w, h, request.vertical_fov)
                                                   : pane_orbit_camera(out.scene, w, h);
    wire::RenderSettings settings = setup_frame_settings(out.scene, request.setup.get(), request.pane_gamma, w, h);
    // A still of the pane, as its own still requests say.
    settings.interaction = wire::INTERACTION_SETTLE_PREVIEW;
    // The lights the pane's first request builds for the same view (its
    // key table is new then too).
    const SceneState fresh;
    LightKeyTable keys;
    RenderLights frame_lights;
    const SceneState& setup = request.setup ? *request.setup : fresh;
    apply_light_balance(frame_render_lights(out.scene, setup, camera, keys, light_selection::kNow, frame_lights),
                        settings);
    const std::span<const wire::LightRecord> lights(frame_lights.records);
    platform::RenderService& service = render_service();
    platform::MeshRenderResult result;
    platform::RenderService::PreparedMesh prepared;
    try {
        // Once more when the helper asked for the model's maps again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            prepared = service.prepare_mesh(out.scene, camera, settings, lights, lights_left_out(frame_lights), w, h,
                                            cancel, user, platform::Render_Pane,
                                            std::max(request.first_frame_samples, 1));
            result = service.run_prepared(prepared, cancel, user);
            if (!result.texture_resend) break;
        }
    } catch (...) {
        // No first frame is no failure of the open: the pane asks for its own.
        TW_INFO("decode: no first frame: the render threw");
        return;
    }
    if (result.texture_resend || result.pixels.size() != size_t(w) * h * 4) {
        TW_INFO("decode: no first frame: {}", result.reason.empty() ? "nothing was rendered" : result.reason);
        return;
    }
    out.first_frame = std::move(result.pixels);
    out.first_frame_width = request.width;
    out.first_frame_height = request.height;
    // A frame the helper would refine is shown, and the pane asks again.
    out.first_frame_key = result.unsettled || !prepared ? 0 : prepared->prepared_hash;
}

}  // namespace tarnwick::dopus
