// A model's extents in millimetres, from the unit its file states or from a
// unit judged from its size, the size label ("120 × 80 × 45 mm", "≈ " first
// when the unit was judged) and the pill-shaped badge that stamps the label
// at the foot of a picture (thumbnails of printable mesh formats).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::dopus {

enum class ModelSizeKind : int32_t { none = 0, stated = 1, assumed = 2 };

struct ModelSize {
    ModelSizeKind kind = ModelSizeKind::none;
    float x = 0, y = 0, z = 0;  // millimetres, in the order given
};

// GLTF, GLB, FBX, 3MF, USD, USDA, USDC, USDZ: upper case, without the dot.
bool format_states_unit(std::u16string_view extension);
// STL, 3MF, AMF, OBJ, PLY, WRL, VRML: the formats whose thumbnails get a badge.
bool is_printable_mesh_format(std::u16string_view extension);

// The one unit (0 mm, 1 cm, 2 in, 3 m) that puts the largest extent within
// 5 to 400 mm; none when it is not above 0, not finite, or none or several do.
std::optional<int32_t> guess_model_unit(double largest);

// Each extent times the unit's millimetres (a unit outside 0..3 counts as mm).
std::array<float, 3> scale_by_unit(float x, float y, float z, int32_t unit);
// (x, y, z) when keep_order, else (x, z, y), in millimetres: width, depth
// and height for the measure card.
std::array<float, 3> panel_extents_mm(float x, float y, float z, int32_t unit, bool keep_order);

// Stated: metres; otherwise the guessed unit (assumed) or none.
ModelSize model_size_mm(float x, float y, float z, bool states_unit);

// "%.0f × %.0f × %.0f mm", with "≈ " first for an assumed unit; empty for none.
std::u16string size_label(const ModelSize& size);

// Stamps the label centred at the foot of a BGRA picture (rows top first):
// a dark pill, light text. False, with the picture untouched, for empty
// text, a picture under 128 x 128, a buffer shorter than width x height x 4,
// or a label that does not fit; false with the pill but no text when the
// text cannot be drawn.
bool stamp_size_badge(std::span<uint8_t> pixels, uint32_t width, uint32_t height, std::u16string_view text);

// The platform's text for the badge: measures `text` in "Segoe UI" of a
// cell height of `font_px` (weight 600, antialiased) and, when `mask` is
// given, draws it white on black into a top-down 32-bit BGRA bitmap of
// mask_width x mask_height at (left, top). False when no text can be made.
struct BadgeText {
    int32_t width = 0, height = 0;
};
bool measure_badge_text(std::u16string_view text, int32_t font_px, BadgeText& out);
bool draw_badge_text(std::u16string_view text, int32_t font_px, int32_t left, int32_t top, int32_t right,
                     int32_t bottom, std::span<uint8_t> mask, int32_t mask_width, int32_t mask_height);

}  // namespace tarnwick::dopus
