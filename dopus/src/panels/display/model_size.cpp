#include "tarnwick/panels/display/model_size.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tarnwick/panels/display/measure_texts.h"
#include "tarnwick/ui/canvas.h"

namespace tarnwick::dopus {
namespace {

bool one_of(std::u16string_view ext, std::initializer_list<std::u16string_view> list) {
    return std::find(list.begin(), list.end(), ext) != list.end();
}

double mm_of(int32_t unit) { return kMillimetresPerUnit[unit >= 0 && unit < 4 ? unit : 0]; }

uint8_t channel(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// Colour c at alpha a over the pixel, which may itself be transparent.
void blend_over(uint8_t* p, const uint8_t c[3], double a) {
    if (a <= 0) return;
    const double da = p[3] / 255.0;
    const double oa = a + (1 - a) * da;
    if (oa <= 0) return;
    for (int k = 0; k < 3; ++k) p[k] = channel((p[k] / 255.0 * da * (1 - a) + c[k] / 255.0 * a) / oa);
    p[3] = channel(oa);
}

}  // namespace

bool format_states_unit(std::u16string_view e) {
    return one_of(e, {u"GLTF", u"GLB", u"FBX", u"3MF", u"USD", u"USDA", u"USDC", u"USDZ"});
}

bool is_printable_mesh_format(std::u16string_view e) {
    return one_of(e, {u"STL", u"3MF", u"AMF", u"OBJ", u"PLY", u"WRL", u"VRML"});
}

std::optional<int32_t> guess_model_unit(double largest) {
    if (!(largest > 0) || !std::isfinite(largest)) return std::nullopt;
    std::optional<int32_t> found;
    for (int32_t u = 0; u < 4; ++u) {
        const double mm = largest * kMillimetresPerUnit[u];
        if (mm < 5 || mm > 400) continue;
        if (found) return std::nullopt;
        found = u;
    }
    return found;
}

std::array<float, 3> scale_by_unit(float x, float y, float z, int32_t unit) {
    const double m = mm_of(unit);
    return {float(x * m), float(y * m), float(z * m)};
}

std::array<float, 3> panel_extents_mm(float x, float y, float z, int32_t unit, bool keep_order) {
    return keep_order ? scale_by_unit(x, y, z, unit) : scale_by_unit(x, z, y, unit);
}

ModelSize model_size_mm(float x, float y, float z, bool states_unit) {
    ModelSize out;
    const double e = std::max({double(x), double(y), double(z)});
    if (!(e > 0) || !std::isfinite(e)) return out;
    std::optional<int32_t> unit = 3;
    if (!states_unit) unit = guess_model_unit(e);
    if (!unit) return out;
    out.kind = states_unit ? ModelSizeKind::stated : ModelSizeKind::assumed;
    const std::array<float, 3> mm = scale_by_unit(x, y, z, *unit);
    out.x = mm[0];
    out.y = mm[1];
    out.z = mm[2];
    return out;
}

std::u16string size_label(const ModelSize& s) {
    if (s.kind == ModelSizeKind::none) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%.0f x %.0f x %.0f mm", double(s.x), double(s.y), double(s.z));
    std::u16string out = s.kind == ModelSizeKind::assumed ? u"\u2248 " : u"";
    for (const char* c = text; *c; ++c) out += *c == 'x' ? u'\u00D7' : char16_t(uint8_t(*c));
    if (out.size() > 63) out.resize(63);
    return out;
}

bool stamp_size_badge(std::span<uint8_t> pixels, uint32_t width, uint32_t height, std::u16string_view text) {
    if (text.empty() || width < 128 || height < 128 || width > 32768 || height > 32768) return false;
    if (pixels.size() / 4 / width < height) return false;
    const int32_t w = int32_t(width), h = int32_t(height);
    const int32_t f = std::clamp(int32_t(std::lround(h * 0.055)), 11, 22);
    BadgeText measured;
    if (!measure_badge_text(text, f, measured)) return false;
    const int32_t pad_x = int32_t(std::lround(f * 0.55)), pad_y = int32_t(std::lround(f * 0.28));
    const int32_t margin = int32_t(std::lround(f * 0.45));
    const int32_t pw = measured.width + 2 * pad_x, ph = measured.height + 2 * pad_y;
    if (pw > w - 2 * margin || ph > h / 2) return false;
    const ui::Rect pill{(w - pw) / 2, h - ph - margin, (w - pw) / 2 + pw, h - margin};
    const float radius = float(ph) / 2;

    // The canvas never writes the fourth byte, so its fill would leave the
    // pill unseen over a model tile's transparent ground: the pill is
    // blended in as the letters are, alpha included.
    const uint8_t dark[3] = {24, 21, 20};  // blue, green, red
    for (int32_t y = std::max(pill.y0, 0); y < std::min(pill.y1, h); ++y)
        for (int32_t x = std::max(pill.x0, 0); x < std::min(pill.x1, w); ++x) {
            const float cover = ui::rounded_rect_coverage(float(x) + 0.5f, float(y) + 0.5f, pill, radius);
            blend_over(&pixels[(size_t(y) * width + size_t(x)) * 4], dark, 0.82 * double(cover));
        }

    std::vector<uint8_t> mask(size_t(pw) * size_t(ph) * 4, 0);
    if (!draw_badge_text(text, f, pad_x, pad_y, pw - pad_x, pad_y + measured.height, mask, pw, ph)) return false;
    const uint8_t light[3] = {236, 236, 236};  // blue, green, red alike
    for (int32_t row = 0; row < ph; ++row)
        for (int32_t col = 0; col < pw; ++col) {
            const uint8_t g = mask[(size_t(row) * size_t(pw) + size_t(col)) * 4 + 1];
            const int32_t x = pill.x0 + col, y = pill.y0 + row;
            if (g == 0 || x < 0 || y < 0 || x >= w || y >= h) continue;
            const double a = double(ui::rounded_rect_coverage(float(x) + 0.5f, float(y) + 0.5f, pill, radius)) * g / 255.0;
            blend_over(&pixels[(size_t(y) * width + size_t(x)) * 4], light, a);
        }
    return true;
}

}  // namespace tarnwick::dopus
