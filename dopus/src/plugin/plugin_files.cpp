#include "plugin/plugin_files.h"

#include "tarnwick/viewer/host_services.h"
#include "tarnwick/viewer_base/wide_text.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/image/codecs/tile_map_source.h"
#include "tarnwick/image/image_view.h"
#include "tarnwick/look/look.h"
#include "tarnwick/platform/crash_report.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/clip_frames.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/texture/texture_prepare.h"
#include "tarnwick/viewer/character_library.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/frame_lights.h"
#include "tarnwick/viewer/grid_plans.h"
#include "tarnwick/viewer/picture_sheets.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/viewer/settings_changes.h"
#include "tarnwick/viewer/thumbnail_settings.h"

namespace tarnwick::dopus {
namespace {

constexpr uint64_t kIdentifyReadCap = 262144;
constexpr size_t kProbeWindow = 262144;
constexpr uint32_t kFallbackBound = 8192;
constexpr uint32_t kModelTile = 512;
// A tile's lights are chosen once, with every fade settled, and it is drawn
// with one sample, as the default-rig renders are.
constexpr int kSettledLights = light_selection::kSettle;
constexpr int32_t kTileSamples = 1;

bool aborted(HANDLE abort) { return abort && WaitForSingleObject(abort, 0) == WAIT_OBJECT_0; }

bool cancel_on_abort(void* user) { return aborted(static_cast<HANDLE>(user)); }


// The extension with its dot, in lower case ASCII; empty when none.
std::string extension_of(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    const size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return {};
    std::string out;
    for (size_t i = dot; i < path.size(); ++i) {
        const wchar_t c = path[i];
        if (c > 127) return {};
        out += char(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c);
    }
    return out;
}

std::string folder_utf8(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string() : narrow(path.substr(0, slash));
}

uint32_t read_u32be(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool png_is_animated(std::span<const uint8_t> b) {
    size_t at = 8;
    while (at + 8 <= b.size()) {
        const uint32_t length = read_u32be(&b[at]);
        const char* type = reinterpret_cast<const char*>(&b[at + 4]);
        if (std::memcmp(type, "acTL", 4) == 0) return true;
        if (std::memcmp(type, "IDAT", 4) == 0) return false;
        if (length > b.size() - at - 8) return false;
        at += size_t(length) + 12;
    }
    return false;
}

// Walks the GIF's blocks and counts image descriptors, stopping at the
// second one.
bool gif_is_animated(std::span<const uint8_t> b) {
    if (b.size() < 13) return false;
    size_t at = 13;
    if (b[10] & 0x80) at += size_t(3) << ((b[10] & 7) + 1);
    int frames = 0;
    auto skip_sub_blocks = [&] {
        while (at < b.size()) {
            const uint8_t n = b[at++];
            if (n == 0) return true;
            at += n;
        }
        return false;
    };
    while (at < b.size()) {
        const uint8_t introducer = b[at++];
        if (introducer == 0x21) {
            if (at >= b.size()) return false;
            ++at;  // the label
            if (!skip_sub_blocks()) return false;
        } else if (introducer == 0x2C) {
            if (++frames > 1) return true;
            if (at + 9 > b.size()) return false;
            const uint8_t packed = b[at + 8];
            at += 9;
            if (packed & 0x80) at += size_t(3) << ((packed & 7) + 1);
            ++at;  // the LZW code size
            if (!skip_sub_blocks()) return false;
        } else {
            return false;  // the trailer, or damage
        }
    }
    return false;
}

bool webp_is_animated(std::span<const uint8_t> b) {
    return b.size() >= 21 && std::memcmp(&b[12], "VP8X", 4) == 0 && (b[20] & 0x02) != 0;
}

// Whether an animated-format file is the plug-in's: only when animated, or
// when a sprite-sheet description beside it cuts it into frames.
bool animated_format_taken(const std::wstring& path, const std::string& extension, std::span<const uint8_t> head,
                           const ImageInfo& info) {
    if (is_animated_image(head)) return true;
    if (find_picture_sheet(path, info.width, info.height).cells.size() > 1) return true;
    if (extension != ".gif") return false;
    // A GIF's second frame may lie past the bytes read first.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    const uint64_t size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    if (size <= head.size()) return false;
    const FileBytes more = read_file_bytes(path.c_str(), 16u << 20);
    return is_animated_image(more.view());
}

void fill_model_defaults(FileFacts& facts) {
    facts.flags = 6;
    facts.major_type = 0;
    facts.width = 512;
    facts.height = 512;
}

// What a model decoder is given, read the way the viewer opens a volume
// file that states no layout: an OctoMap tree of a node type the codec does
// not know gets its remembered node layout inserted; a headerless ".raw"
// grid nobody claims is read through a detached NRRD header of its
// remembered (or named) layout. Filled in place: `bytes` may point into it.
struct ModelInput {
    enum Kind { decodable, needs_layout, unclaimed } kind = unclaimed;
    bool grid = false;
    std::span<const uint8_t> bytes;
    std::string format;  // the claiming decoder's name, or "Raw grid"
    OctreeNodePlan tree;
    std::string grid_header;
};

void prepare_model_input(const std::wstring& path, std::span<const uint8_t> bytes, ModelInput& in) {
    in.bytes = bytes;
    in.tree = plan_octree_nodes(path.c_str(), bytes);
    if (in.tree.custom) {
        if (in.tree.rewritten.empty()) {
            in.kind = ModelInput::needs_layout;
            return;
        }
        in.bytes = in.tree.rewritten;
    }
    if (const MeshDecoder* decoder = mesh_decoders().find(make_mesh_probe(in.bytes))) {
        in.kind = ModelInput::decodable;
        in.format = std::string(decoder->name());
        return;
    }
    const RawGridPlan grid = plan_raw_grid(path.c_str(), bytes);
    if (!grid.is_raw) return;
    in.grid = true;
    if (grid.nrrd_header.empty()) {
        in.kind = ModelInput::needs_layout;
        return;
    }
    in.grid_header = grid.nrrd_header;
    in.bytes = std::span(reinterpret_cast<const uint8_t*>(in.grid_header.data()), in.grid_header.size());
    in.kind = ModelInput::decodable;
    in.format = "Raw grid";
}

bool identify_model(const std::wstring& path, HANDLE abort, FileFacts& facts) {
    const FileBytes file = read_file_bytes(path.c_str(), whole_file);
    if (file.view().empty() || aborted(abort)) return false;
    ModelInput in;
    prepare_model_input(path, file.view(), in);
    if (in.kind == ModelInput::unclaimed) {
        TW_DEBUG("dopus: no image or mesh decoder claimed {}", narrow(path));
        return false;
    }
    // Taken without a text: the viewer asks for the layout on opening it.
    if (in.kind == ModelInput::needs_layout) {
        fill_model_defaults(facts);
        return true;
    }
    MeshDecodeOptions options;
    options.viewer = false;
    options.texture_size = 1;
    Result<Scene> decoded = mesh_decoders().decode(in.bytes, folder_utf8(path), &cancel_on_abort, abort, options);
    if (aborted(abort) || !decoded.ok()) return false;
    const Scene& scene = decoded.value();
    fill_model_defaults(facts);
    const bool splats_only = scene.positions.empty() && !scene.splats.positions.empty();
    const uint64_t count = splats_only ? scene.splats.positions.size() : scene.indices.size() / 3;
    facts.text = widen(in.format) + L"  \u00B7  " + grouped_count(count) +
                 (splats_only ? L" splats" : L" tris");
    if (!scene.has_normals && !splats_only) facts.text += L"  \u00B7  generated normals";
    return true;
}

HBITMAP picture_bitmap(const std::wstring& path, std::span<const uint8_t> bytes, const ImageInfo& info,
                       int32_t desired_width, int32_t desired_height, HANDLE abort) {
    uint32_t width = kFallbackBound, height = kFallbackBound;
    const bool fallback = desired_width <= 0 || desired_height <= 0;
    if (!fallback) {
        width = uint32_t(desired_width);
        height = uint32_t(desired_height);
    } else if (info.width > kFallbackBound || info.height > kFallbackBound) {
        TW_WARN("dopus: {}x{} exceeds the viewer-pane fallback bound ({}x{}, no target size was requested) - showing "
                "a downscaled image instead of failing outright",
                info.width, info.height, kFallbackBound, kFallbackBound);
    }
    // A tile map reads its tilesets and pictures beside it.
    const TileMapSourceScope map_source(folder_of_utf8(path.c_str()));
    DecodeOutcome decoded = image_decoders().decode_scaled(bytes, width, height, &cancel_on_abort, abort,
                                                           fallback ? DecodePurpose::viewer : DecodePurpose::background);
    if (!decoded.ok()) {
        TW_WARN("thumbnail: {} was not decoded: {}", narrow(path), decoded.error());
        return nullptr;
    }
    if (aborted(abort)) return nullptr;
    const Image& image = decoded.value();
    if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t(image.width) * image.height * 4) {
        TW_WARN("thumbnail: {} decoded to an invalid image", narrow(path));
        return nullptr;
    }
    const ImageDecoder* decoder = image_decoders().find(bytes.first(std::min<size_t>(bytes.size(), 64)));
    const std::vector<uint8_t> pixels =
        render_full_view(image, thumbnail_exposure(decoder ? decoder->name() : std::string_view()));
    return bgra_to_hbitmap(pixels, image.width, image.height);
}

HBITMAP model_bitmap(const std::wstring& path, std::span<const uint8_t> bytes, int32_t desired_width,
                     int32_t desired_height, HANDLE abort) {
    ModelInput in;
    prepare_model_input(path, bytes, in);
    if (in.kind != ModelInput::decodable) {
        if (in.kind == ModelInput::unclaimed || in.grid)
            TW_DEBUG("dopus: no image or mesh decoder claimed {}", narrow(path));
        return nullptr;
    }
    const bool sized = desired_width > 0 && desired_height > 0;
    const uint32_t width = sized ? uint32_t(desired_width) : kModelTile;
    const uint32_t height = sized ? uint32_t(desired_height) : kModelTile;
    MeshDecodeOptions options;
    options.viewer = false;
    options.texture_size = request_capacity(std::max(width, height), 2048);
    Result<Scene> decoded = mesh_decoders().decode(in.bytes, folder_utf8(path), &cancel_on_abort, abort, options);
    if (aborted(abort) || !decoded.ok()) return nullptr;
    Scene& scene = decoded.value();
    // A motion-capture file has no body: the thumbnail character is posed
    // with its clip instead.
    const bool posed = pose_clip_on_thumbnail_character(scene, int32_t(options.texture_size));
    if (aborted(abort)) return nullptr;
    // A skinned model is shown a third of the way into its first clip.
    if (!posed && !scene.clips.empty() && !scene.skin.empty() && (!scene.positions.empty() || scene.bones.empty()))
        bake_pose(scene, 0, float(thumbnail_frame_of_clip(scene, 0)) / 30.0f);
    if (scene.positions.empty() && !scene.bones.empty()) {
        TW_WARN("thumbnail: {} is animation-only and no character could be posed on it; no tile is returned rather "
                "than caching an empty one",
                narrow(path));
        return nullptr;
    }
    if (scene.textures_out_of_memory) {
        TW_WARN("thumbnail: {} lost a texture to a full decode pool; no tile is returned rather than caching one this "
                "file did not earn",
                narrow(path));
        return nullptr;
    }
    const Camera camera =
        frame_bounds_default(scene.bounds, scene.z_up != 0, float(width) / float(height), 0.6981317f, 0);
    ThumbnailSettingsArgs args;
    args.output_width = int32_t(width);
    args.output_height = int32_t(height);
    args.supersample = 2;
    wire::RenderSettings settings = thumbnail_render_settings(args);
    // The tile sits on the lister's own background.
    settings.background_a = 0.0f;
    const ViewerSettings viewer = read_viewer_settings();
    settings.flags = with_antialiasing(settings.flags, viewer.look.aa.rung);
    // Lit by the lights a default setup gives the model in the viewer: the
    // rig unless the file brings lights of its own, and those lights.
    LightKeyTable table;
    RenderLights lights;
    frame_render_lights(scene, SceneState{}, camera, table, kSettledLights, lights);
    const int32_t kind = width > 512 || height > 512 ? platform::Render_Pane : platform::Render_Quick;
    std::vector<uint8_t> pixels =
        render_service().render_with_lights(scene, camera, settings, lights.records, lights_left_out(lights), width,
                                            height, &cancel_on_abort, abort, kind, kTileSamples);
    if (pixels.empty() || aborted(abort)) return nullptr;
    const std::u16string extension = upper_extension(path);
    if (viewer.thumbnail_stamp_mm == 1 && size_stampable(extension, bytes)) {
        const ModelSizeKind stamped =
            stamp_model_size(pixels, width, height, scene.bounds, format_states_unit(extension));
        if (stamped != ModelSizeKind::none)
            TW_INFO("thumbnail: stamped the size on a {}x{} tile ({})", width, height,
                    stamped == ModelSizeKind::assumed ? "guessed" : "declared");
    }
    return bgra_to_hbitmap(pixels, width, height);
}

}  // namespace

bool is_animated_image(std::span<const uint8_t> bytes) {
    static constexpr uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), png, 8) == 0) return png_is_animated(bytes);
    if (bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0))
        return gif_is_animated(bytes);
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0)
        return webp_is_animated(bytes);
    return false;
}

std::wstring grouped_count(uint64_t value) {
    const std::wstring digits = std::to_wstring(value);
    std::wstring out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += L',';
        out += digits[i];
    }
    return out;
}


bool identify_file(const wchar_t* path_text, HANDLE abort, FileFacts& facts) {
    if (!path_text) return false;
    const std::wstring path(path_text);
    platform::crash_note_current_file(path_text, 0);
    if (ends_with_no_case(path, L".twds")) {
        facts.flags = 2;
        facts.major_type = 2;
        facts.width = 512;
        facts.height = 512;
        facts.text = L"Scene script";
        return true;
    }
    const FileBytes file = read_file_bytes(path_text, kIdentifyReadCap);
    const std::span<const uint8_t> bytes = file.view();
    if (bytes.size() < 16 || aborted(abort)) return false;
    // The whole file is in hand only when it was shorter than the cap.
    const bool whole = bytes.size() < kIdentifyReadCap;
    ImageProbe window = make_image_probe(bytes, kProbeWindow, kProbeWindow);
    if (!whole) window.whole = {};
    // A tile map reads its levels beside it.
    const TileMapSourceScope map_source(folder_of_utf8(path_text));
    const ImageDecoder* decoder = image_decoders().find(window.head);
    Result<ImageInfo> probed = image_decoders().probe(window);
    if (aborted(abort)) return false;
    if (!probed.ok()) return identify_model(path, abort, facts);
    const ImageInfo& info = probed.value();
    const std::string extension = extension_of(path);
    if ((extension == ".gif" || extension == ".webp" || extension == ".png") &&
        !animated_format_taken(path, extension, bytes, info))
        return false;
    facts.flags = 6;
    facts.major_type = 0;
    facts.width = info.width;
    facts.height = info.height;
    const std::wstring name = decoder ? widen(std::string(decoder->name())) : std::wstring(L"image");
    facts.text = name + L"  \u00B7  " + std::to_wstring(info.width) + L" \u00D7 " + std::to_wstring(info.height) +
                 L"  \u00B7  " + std::to_wstring(info.channels) + (info.channels == 1 ? L" channel" : L" channels") +
                 L"  \u00B7  " + (info.high_precision ? L"HDR" : L"LDR");
    return !aborted(abort);
}

HBITMAP load_file_bitmap(const wchar_t* path_text, int32_t desired_width, int32_t desired_height, HANDLE abort) {
    if (!path_text) return nullptr;
    const std::wstring path(path_text);
    const FileBytes file = read_file_bytes(path_text, whole_file);
    const std::span<const uint8_t> bytes = file.view();
    if (bytes.empty()) return nullptr;
    platform::crash_note_current_file(path_text, bytes.size());
    if (aborted(abort)) return nullptr;
    const ImageProbe window = make_image_probe(bytes, kProbeWindow, kProbeWindow);
    Result<ImageInfo> probed = image_decoders().probe(window);
    if (!probed.ok()) return model_bitmap(path, bytes, desired_width, desired_height, abort);
    return picture_bitmap(path, bytes, probed.value(), desired_width, desired_height, abort);
}

}  // namespace tarnwick::dopus
