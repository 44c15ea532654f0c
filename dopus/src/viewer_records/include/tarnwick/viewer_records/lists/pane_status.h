// The pane's one-line status text for the host's status bar, built from a
// plain record of what the window shows, and the small texts inside it; and
// the transparency kinds' names and the picture flattened over its
// background for display. Pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tarnwick::dopus {

// "" below 0; "%llu bytes" below 1 KiB; else KB, MB or GB (powers of 1024),
// "%.2f" below 10, "%.1f" below 100, "%.0f" from 100.
std::wstring file_size_text(int64_t bytes);
// The status line's shading mode name (wire::SHADING_CHOICES's); empty for
// mode 0 and modes it does not name. (The view presets' names are
// window_values.h's.)
std::wstring status_mode_name(int32_t mode);
// "No transparency", "Hard edges", "Straight", "Premultiplied",
// "Premultiplied twice", "Unclear" for 0 to 5; empty for any other value.
const wchar_t* transparency_kind_name(int32_t kind);

// What the model pane's status line says.
struct ModelStatus {
    std::wstring title;
    uint64_t triangles = 0;
    uint32_t width = 0, height = 0;  // the pane; 0 unknown
    std::wstring custom_environment;  // set: shown as it is
    int32_t environment_choice = 0;   // 0 none; n: gallery entry n - 1
    std::wstring environment_file;    // that entry's file name, empty outside the gallery
    bool floor_on = false, grid_on = false;
    int32_t shading_mode = 0;
    bool free_camera = false, turntable = false, turntable_reversed = false, picking_pivot = false;
    float yaw_deg = 0, pitch_deg = 0;  // free camera
    float eye[3] = {0, 0, 0};
    float turntable_rate = 0;  // degrees a second
    int32_t view_preset = -1;
    float azimuth_deg = 0, elevation_deg = 0;
    float pivot[3] = {0, 0, 0};
    int32_t zoom_percent = 100;
    int64_t file_size = -1;  // -1 unknown
};
std::wstring model_status_text(const ModelStatus& status);

// "%s  |  %s %ux%u  |  %d%%" and the file size: the picture's title, its
// extension in upper case, its size and the zoom.
std::wstring picture_status_text(const std::wstring& title, uint32_t width, uint32_t height, int32_t zoom_percent,
                                 int64_t file_size);

// The key a model's capture places are kept under when its path is not
// enough: "mesh:%016llx" of the position digest for a model with positions;
// else "capture:%llx:%016llx" of the file's size and the 64-bit FNV-1a
// (from 0x14650fb0739d0383, 0 made 1) of its first bytes (at most 64 KiB);
// empty when there are no bytes.
std::wstring mesh_content_key(uint64_t position_digest);
std::wstring file_content_key(uint64_t file_size, std::span<const uint8_t> first_bytes);
inline constexpr size_t kContentKeyBytes = 65536;

// The picture's pixels (RGBA8) laid over the view's background where they
// are not opaque: 0 a checker of 8-pixel squares (153 and 204), 1 black,
// 2 white, other values mid grey (128); premultiplied colours are added to
// the background's share. Nothing happens for a buffer smaller than
// width x height x 4.
void flatten_over_background(std::span<uint8_t> rgba, uint32_t width, uint32_t height, int32_t background,
                             bool premultiplied);
// Every pixel (4 bytes, alpha last) laid over one background level as
// above, alpha 255.
void lay_over_level(std::span<uint8_t> pixels, uint32_t level, bool premultiplied);

// Tints the view's pixels (4 bytes each, red and blue in either order) whose
// picture point is set in `mask` (one byte a picture pixel, mask_width x
// mask_height): red and blue become c x 0.4 + 153, green c x 0.4. View
// pixel (column, row) shows picture point ((column + 0.5) / zoom + x,
// (row + 0.5) / zoom + y), a zoom below 0.05 counting as 0.05. Nothing
// happens for a buffer or a mask smaller than its sides.
void tint_masked_pixels(std::span<uint8_t> pixels, uint32_t width, uint32_t height, std::span<const uint8_t> mask,
                        uint32_t mask_width, uint32_t mask_height, float zoom, float x, float y);

}  // namespace tarnwick::dopus
