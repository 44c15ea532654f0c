/*
 * Fills a store with icon masks, two sizes for each icon number, and lends them out for drawing.
 * load and load_resources differ only in the reader they hand to load_with, which clears the
 * store, asks for each name and size, and passes the bytes to decode_icon. Only the alpha channel
 * is kept, so the colour is chosen when a mask is drawn. A picture that is absent or refused
 * leaves its entry empty, and mask then returns an empty view; the other icons are unaffected.
 */
#include "tarnwick/ui/icons.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "tarnwick/base/files.h"
#include "tarnwick/image/codecs/decoders.h"

namespace tarnwick::ui {
namespace {

// The program's panels refer to icons by these numbers; 52 is unused.
constexpr std::string_view kNames[kIconCount] = {
    "environment", "light", "tone", "floor", "grid", "wireframe", "orbit", "camera_free", "fit", "reset",
    "compare", "capture", "stats", "bookmark", "pivot", "scale_ref", "gnomon", "bulb", "more", "mode_shaded",
    "mode_wire_shaded", "mode_wire_flat", "mode_hidden_line", "mode_albedo", "mode_normals", "mode_roughness",
    "mode_metalness", "mode_uv", "mode_backfaces", "effects", "add", "remove", "photo", "presentation", "install",
    "perspective", "parallel", "animation", "cartoon", "recent", "sprite_sheet", "mode_wire_xray", "mannequin",
    "shortfall", "accumulated", "volumetric", "channels", "actual_size", "light_grab", "reset_scene", "setups",
    "variants", "", "save", "region", "unblock", "character", "open", "shots", "pose", "objects", "produce_shot",
    "shot_up", "shot_down", "mode_browse", "mode_print", "mode_exit", "print_bed", "overhang", "dimensions",
    "thumbnails", "mode_inspect", "mode_studio", "mode_light", "analyse", "sun_find", "use_hdri", "probes",
    "panorama", "mode_kept", "mode_edit", "tool_move", "tool_rotate", "tool_scale", "tool_reset", "tool_floor",
    "eye", "eye_off", "chevron_down", "chevron_right", "chevron_up", "player_play", "player_pause", "keyframe",
    "chart_line", "dock_close", "metrics", "rendering", "lights", "light_spot", "shadow_on", "shadow_off",
    "switch_on", "switch_off", "lights_file", "minus", "plus", "rig", "skeleton", "joint", "bone", "joint_chain",
    "bind", "unbind", "weights", "weight_paint", "mirror", "rest_pose", "retarget", "ik_handle", "ik_target", "fk",
    "constraint", "joint_visible", "timeline", "curve_editor", "add_key", "remove_key", "interp_linear",
    "interp_bezier", "interp_stepped", "autokey", "loop", "playback_range", "next_key", "prev_key", "first_frame",
    "last_frame", "bake", "clip_library", "blend", "transition", "actor", "several_actors", "motion_path",
    "transform_values", "chevron_left", "loop_once", "loop_pingpong", "frame_all", "timing", "mode_2d", "alpha",
    "key_shape", "undo", "redo", "upscale", "pixel_look", "mips", "player_record", "volume", "fullscreen",
    "fullscreen_off", "isolate", "walk", "places", "start_here", "floor_switch", "mode_splat", "docs",
    "player_record_filled", "print_health", "print_volume", "print_section", "lay_flat", "thin_walls",
    "brush_draw", "brush_add", "brush_subtract", "brush_smooth", "brush_fill", "brush_size", "brush_strength",
    "bone_lock", "bone_unlock", "brush_weight", "paint_surface", "snap", "snap_step", "snap_grid", "snap_surface",
    "snap_corner", "snap_edge", "snap_box", "snap_floor", "snap_move_step", "snap_turn_step", "snap_size_step",
    "script", "script_new", "script_edit", "script_from_scene", "save_as", "notebook_docked", "notebook_floating",
    "copy", "paste", "run_all", "send_quillmor", "player_stop", "commands",
};

// The file's bytes when it holds 1 to kMaxIconFileBytes bytes and reads
// whole; else none.
std::vector<uint8_t> read_icon_file(const std::filesystem::path& path) {
    // Asks for one byte more than is accepted, so that an oversized file can be told from one
    // exactly at the limit.
    Result<std::vector<uint8_t>> bytes = read_file(path, kMaxIconFileBytes + 1);
    if (!bytes.ok() || bytes->empty() || bytes->size() > kMaxIconFileBytes) return {};
    // The vector sits inside the Result, so without the move it would be copied on return.
    return std::move(bytes.value());
}

// One picture into an entry. The header must declare the size class's
// square before anything is decoded, so a small file cannot make a huge
// decode.
bool decode_icon(const ImageDecoder& decoder, const std::vector<uint8_t>& bytes, int32_t pixels, IconImage& out) {
    // The view borrows the bytes, which must stay alive through both the probe and the decode.
    const ByteView view(bytes.data(), bytes.size());
    const Result<ImageInfo> info = decoder.probe(view);
    if (!info.ok() || info->width != uint32_t(pixels) || info->height != uint32_t(pixels)) return false;
    const Result<Image> image = decoder.decode(view);
    // The decoded size is checked against the header again, because the pixel count below and the
    // stored width and height are taken from the decoded image.
    if (!image.ok() || image->width != info->width || image->height != info->height) return false;
    // A picture cut short keeps only the rows that arrived: half a glyph
    // is refused like any damaged one.
    if (!image->note.empty()) return false;
    const size_t n = size_t(image->width) * image->height;
    // Four floats a pixel are required, or the loop's index i * 4 + 3 could run past the end. A 24
    // pixel icon has 576 pixels and needs 2304 floats.
    if (image->pixels.size() != n * 4) return false;
    IconImage icon;
    icon.alpha.resize(n);
    // Keeps the fourth float of each pixel and drops the colour. Values are clamped first so the
    // result fits a byte; 0.5 becomes 127.5 and rounds to 128.
    for (size_t i = 0; i < n; ++i)
        icon.alpha[i] = uint8_t(std::lround(std::clamp(image->pixels[i * 4 + 3], 0.0f, 1.0f) * 255.0f));
    icon.width = int32_t(image->width);
    icon.height = int32_t(image->height);
    // The entry is written only once the whole picture has passed, so a refusal at any earlier
    // step leaves it as it was.
    out = std::move(icon);
    return true;
}

}  // namespace

// load_with checks pictures against these sizes, and mask splits the classes at the same point: 1
// or less is the small picture, 2 or more the large one.
int32_t icon_pixel_size(int32_t size_class) { return size_class < 2 ? 24 : 48; }

// The unsigned cast turns a negative number into a huge one, so a single comparison rejects both
// ends of the range.
std::string_view icon_name(int32_t n) { return uint32_t(n) < uint32_t(kIconCount) ? kNames[n] : std::string_view(); }

// Returns the number of masks loaded, not of icons: an icon with both sizes counts twice.
int32_t IconStore::load_with(const ResourceReader& reader) {
    loaded = 0;
    // Clearing comes before the reader check, so a null reader leaves an empty store and a reload
    // keeps no old pictures. Views obtained from mask before this call must not be used after it.
    for (IconImage& image : images) image = IconImage{};
    if (!reader) return 0;
    const std::unique_ptr<ImageDecoder> decoder = make_stb_decoder();
    for (int32_t n = 0; n < kIconCount; ++n) {
        // The reserved number is never asked for, so its two entries stay empty and do not count.
        if (n == kReservedIcon) continue;
        for (int32_t size_class = 1; size_class <= 2; ++size_class) {
            // The two sizes of an icon are neighbours: icon 3 uses entries 6 and 7. mask computes
            // the same index, so the two must change together.
            IconImage& entry = images[size_t(n) * 2 + size_t(size_class - 1)];
            try {
                const int32_t pixels = icon_pixel_size(size_class);
                const std::vector<uint8_t> bytes = reader(kNames[n], pixels);
                // The reader gives no bytes for a picture it lacks, which is skipped without an
                // error. The count rises only after a full decode, so an entry that throws is not
                // counted.
                if (!bytes.empty() && decode_icon(*decoder, bytes, pixels, entry)) ++loaded;
            } catch (...) {
                // Out of memory (or a reader that threw): this entry stays
                // empty, the others still load.
                entry = IconImage{};
            }
        }
    }
    return loaded;
}

int32_t IconStore::load(const std::filesystem::path& folder) {
    // Capturing the folder by reference is enough, because load_with calls the reader only before
    // it returns.
    return load_with([&folder](std::string_view name, int32_t size) {
        // The name and pixel size form the file name: "light" at 24 is read from light_24.png in
        // the folder.
        return read_icon_file(folder / (std::string(name) + "_" + std::to_string(size) + ".png"));
    });
}

int32_t IconStore::load_resources() {
    return load_with([](std::string_view name, int32_t size) { return read_resource(name, size); });
}

PixelView IconStore::mask(int32_t n, int32_t size_class) const {
    if (uint32_t(n) >= uint32_t(kIconCount)) return {};
    const IconImage& image = images[size_t(n) * 2 + (size_class > 1 ? 1 : 0)];
    // An entry that was never filled has no size and gives the same empty view as a number out of
    // range, so callers need only one check.
    if (image.width <= 0 || image.height <= 0) return {};
    // The view points into the store's own bytes, so the store must outlive it.
    return PixelView{image.alpha.data(), image.alpha.size(), image.width, image.height};
}

}  // namespace tarnwick::ui
