#include "plugin/plugin_files.h"

#include "base/wide_text.h"
#include "services/host_services.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "files/file_io.h"
#include "services/host_services.h"
#include "services/character_library.h"
#include "services/registry.h"
#include "services/thumbnail_settings.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/image/codecs/tile_map_source.h"
#include "tarnwick/image/image_view.h"
#include "tarnwick/platform/crash_report.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/texture/texture_prepare.h"

namespace tarnwick::dopus {
namespace {

constexpr uint64_t kIdentifyReadCap = 262144;
constexpr size_t kProbeWindow = 262144;
constexpr uint32_t kFallbackBound = 8192;
constexpr uint32_t kModelTile = 512;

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

// Whether an animated-format file is the plug-in's: only when animated.
bool animated_format_taken(const std::wstring& path, const std::string& extension, std::span<const uint8_t> head) {
    if (is_animated_image(head)) return true;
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

bool identify_model(const std::wstring& path, HANDLE abort, FileFacts& facts) {
    const FileBytes file = read_file_bytes(path.c_str(), whole_file);
    const std::span<const uint8_t> bytes = file.view();
    if (bytes.empty() || aborted(abort)) return false;
    const MeshDecoder* decoder = mesh_decoders().find(make_mesh_probe(bytes));
    if (!decoder) {
        TW_DEBUG("dopus: no image or mesh decoder claimed {}", narrow(path));
        return false;
    }
    MeshDecodeOptions options;
    options.viewer = false;
    options.texture_size = 1;
    Result<Scene> decoded = mesh_decoders().decode(bytes, folder_utf8(path), &cancel_on_abort, abort, options);
    if (aborted(abort) || !decoded.ok()) return false;
    const Scene& scene = decoded.value();
    fill_model_defaults(facts);
    const bool splats_only = scene.positions.empty() && !scene.splats.positions.empty();
    const uint64_t count = splats_only ? scene.splats.positions.size() : scene.indices.size() / 3;
    facts.text = widen(std::string(decoder->name())) + L"  \u00B7  " + grouped_count(count) +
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
    const std::vector<uint8_t> pixels = render_full_view(image, kThumbnailExposure);
    return bgra_to_hbitmap(pixels, image.width, image.height);
}

HBITMAP model_bitmap(const std::wstring& path, std::span<const uint8_t> bytes, int32_t desired_width,
                     int32_t desired_height, HANDLE abort) {
    if (!mesh_decoders().find(make_mesh_probe(bytes))) {
        TW_DEBUG("dopus: no image or mesh decoder claimed {}", narrow(path));
        return nullptr;
    }
    const bool sized = desired_width > 0 && desired_height > 0;
    const uint32_t width = sized ? uint32_t(desired_width) : kModelTile;
    const uint32_t height = sized ? uint32_t(desired_height) : kModelTile;
    MeshDecodeOptions options;
    options.viewer = false;
    options.texture_size = request_capacity(std::max(width, height), 2048);
    Result<Scene> decoded = mesh_decoders().decode(bytes, folder_utf8(path), &cancel_on_abort, abort, options);
    if (aborted(abort) || !decoded.ok()) return nullptr;
    Scene& scene = decoded.value();
    // A motion-capture file has no body: the thumbnail character is posed
    // with its clip instead.
    if (scene.positions.empty() && !scene.bones.empty())
        pose_clip_on_thumbnail_character(scene, int32_t(options.texture_size));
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
    const std::vector<uint8_t> pixels =
        render_service().render_default_rig(scene, camera, settings, width, height, &cancel_on_abort, abort);
    if (pixels.empty() || aborted(abort)) return nullptr;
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
    const std::string extension = extension_of(path);
    if ((extension == ".gif" || extension == ".webp" || extension == ".png") &&
        !animated_format_taken(path, extension, bytes))
        return false;
    const ImageInfo& info = probed.value();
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
