/*
 * Computes the corners of a printer's bed box and the text of its edge labels. print_bed_box spans
 * the box on the up axis and the two directions perpendicular_basis gives for it, with nice_step
 * scaling the gap above the floor. print_bed_label_lines writes its sizes through format_mm. No
 * state is kept between calls.
 */
#include "viewer_window/scene_edits/print_bed.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cwchar>

#include "viewer_window/handles/vec_ops.h"

namespace tarnwick::dopus {
namespace {

using vec::add;
using vec::cross;
using vec::dot;
using vec::sub;
inline Vec3 scaled(const Vec3& a, float k) { return vec::mul(a, k); }

// At most 96 characters, as the overlay's label lines hold.
std::wstring line(const wchar_t* format, ...) {
    wchar_t text[96];
    va_list args;
    va_start(args, format);
    // The result is negative when the text and its terminator do not fit, so an overlong line
    // comes out empty, not cut short.
    const int n = std::vswprintf(text, 96, format, args);
    va_end(args);
    return n < 0 ? std::wstring() : std::wstring(text, size_t(n));
}

}  // namespace

float nice_step(float x) {
    // Written as a negation so that NaN gives 1 as well.
    if (!(x > 0)) return 1;
    const float p = std::pow(10.0f, std::floor(std::log10(x)));
    const float r = x / p;
    // For x = 37 the power p is 10 and r is 3.7, so the step is 20.
    return r >= 5 ? 5 * p : r >= 2 ? 2 * p : p;
}

bool perpendicular_basis(const Vec3& n, Vec3& u, Vec3& v) {
    // The helper axis must not be nearly parallel to n. With a unit n, the 0.9 limit keeps the
    // cross product at least about 0.43 long.
    const Vec3 t = std::fabs(n.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 c = cross(t, n);
    const float length = std::sqrt(dot(c, c));
    if (!std::isfinite(length)) return false;
    u = length > 1e-12f ? scaled(c, 1 / length) : Vec3{0, 0, 1};
    v = cross(n, u);
    return true;
}

std::wstring format_mm(float x) {
    wchar_t text[64];
    std::swprintf(text, 64, L"%.1f", double(x));
    std::wstring out(text);
    // Cuts a whole number's decimals, so "220.0" becomes "220" while "220.5" stays.
    if (out.size() >= 3 && out.compare(out.size() - 2, 2, L".0") == 0) out.resize(out.size() - 2);
    // "-0" reads as 0 here: a size is never negative.
    if (out == L"-0") out = L"0";
    return out + L" mm";
}

bool print_bed_box(const Bounds& b, bool z_up, const float bed[3], float floor, PrintBedBox& box) {
    if (!(bed[0] > 0) || !(bed[1] > 0) || !b.valid()) return false;
    const Vec3 up = z_up ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    const Vec3 centre{(b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2, (b.min_z + b.max_z) / 2};
    // The largest side sets the gap under the base: for 200, nice_step(50) is 50 and the base
    // rises 0.025 * 50 = 1.25 above the floor.
    const float largest = std::max({b.max_x - b.min_x, b.max_y - b.min_y, b.max_z - b.min_z});
    // The base a little above the floor, so that the floor does not hide it.
    const float lift = floor - dot(centre, up) + 0.025f * nice_step(largest * 0.25f);
    Vec3 u, v;
    if (!perpendicular_basis(up, u, v)) return false;
    // Width runs along v because v is +X for both up axes; depth takes u.
    const Vec3 w = scaled(v, bed[0]), d = scaled(u, bed[1]), h = scaled(up, std::max(0.0f, bed[2]));
    const Vec3 base = sub(add(centre, scaled(up, lift)), scaled(add(w, d), 0.5f));
    box.corners = {base, add(base, w), add(add(base, w), d), add(base, d), {}, {}, {}, {}};
    for (int i = 0; i < 4; ++i) box.corners[size_t(4 + i)] = add(box.corners[size_t(i)], h);
    box.has_height = bed[2] > 0;
    return true;
}

void print_bed_label_lines(const PrintFacts& f, int32_t axis, std::wstring& first, std::wstring& second, bool& over) {
    static const wchar_t* const letters[3] = {L"X", L"Y", L"Z"};
    const size_t a = size_t(std::clamp(axis, 0, 2));
    first = line(L"%ls %ls", letters[a], format_mm(f.bed[a]).c_str());
    over = false;
    // Without stated units the model's size cannot be set against millimetres, so `over` stays
    // false.
    if (!f.units_stated) {
        second = L"units not stated";
        return;
    }
    const wchar_t* prefix = f.approximate ? L"\u2248 " : L"";
    if (f.over[a] > 0) {
        second = line(L"model %ls%ls, %.0f over", prefix, format_mm(f.model[a]).c_str(), double(f.over[a]));
        over = true;
    } else {
        second = line(L"model %ls%ls", prefix, format_mm(f.model[a]).c_str());
    }
}

}  // namespace tarnwick::dopus
