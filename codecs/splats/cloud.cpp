/*
 * Keeps the parallel arrays of a splat cloud in step while they are filled, checked, thinned and
 * moved to the caller. The harmonic coefficients take one of two forms: a row per splat in sh, or
 * shared rows in palette picked by a label per splat, and most steps branch on which is in use.
 * The degree has to be set before splats are added, because it fixes the row width. cloud_check
 * comes before cloud_thin and hand_over, which index by count and label. Memory is released by
 * hand, so a cloud ends in either cloud_destroy or hand_over.
 */
#include "splats/cloud.h"

#include <cmath>
#include <cstring>

#include "base/abi.h"

namespace tarnwick::codecs {

namespace {

// Grows an array by doubling (at least 8) so that `more` items fit.
template <class T>
bool room(Grow<T>& g, int64_t more) {
    if (g.length + more <= g.capacity) return true;
    int64_t wanted = g.capacity < 8 ? 8 : g.capacity * 2;
    // A request can exceed the doubled size: at length and capacity 8, 45 more items need 53,
    // while doubling gives only 16.
    if (wanted < g.length + more) wanted = g.length + more;
    return g.reserve(wanted);
}

bool plausible(float v) { return std::fabs(v) <= 1e18f; }  // NaN fails too

bool all_plausible(const Grow<float>& g) {
    for (int64_t i = 0; i < g.length; ++i)
        if (!plausible(g.data[i])) return false;
    return true;
}

// Sign of each harmonic basis function when y and z are negated. The first three go with y, z and
// x, hence -1, -1, 1; products follow, so the xy term changes sign and the yz term does not.
constexpr float sh_flip[15] = {-1, -1, 1, -1, 1, 1, -1, 1, -1, 1, -1, -1, 1, -1, 1};

}  // namespace

// Sets the degree even when it then fails, and before c.k() is used for the row width. Only
// capacity grows here. A palette has to be loaded beforehand for the per-splat rows to be skipped.
bool cloud_reserve(Cloud& c, int64_t n, int64_t degree) {
    c.degree = degree;
    if (n < 0) return false;
    bool ok = c.positions.reserve(3 * n) && c.rotations.reserve(4 * n) && c.scales.reserve(3 * n) &&
              c.opacities.reserve(n) && c.colours.reserve(3 * n);
    if (ok && c.palette.length == 0) ok = c.sh.reserve(3 * c.k() * n);
    return ok;
}

bool add_splat(Cloud& c, const float position[3], const float rotation[4], const float scale[3],
               float opacity, const float colour[3], std::span<const float> sh) {
    const int64_t row = 3 * c.k();
    // Room is made in all the arrays before anything is pushed, so a failed allocation adds no
    // part of a splat and the lengths still agree with count.
    if (!room(c.positions, 3) || !room(c.rotations, 4) || !room(c.scales, 3) || !room(c.opacities, 1) ||
        !room(c.colours, 3) || (c.palette.length == 0 && !room(c.sh, row)))
        return false;
    for (int i = 0; i < 3; ++i) c.positions.push_reserved(position[i]);
    const float s = rotation[0] * rotation[0] + rotation[1] * rotation[1] + rotation[2] * rotation[2] +
                    rotation[3] * rotation[3];
    const float l = std::sqrt(s);
    // Halving leaves only zero and infinity unchanged, and the second test also catches NaN; such
    // rotations become the identity, stored with w last. Otherwise (0, 0, 3, 4) has length 5 and
    // is stored as (0, 0, 0.6, 0.8).
    if (l * 0.5f == l || !(s > 0)) {
        const float identity[4] = {0, 0, 0, 1};
        for (float v : identity) c.rotations.push_reserved(v);
    } else {
        for (int i = 0; i < 4; ++i) c.rotations.push_reserved(rotation[i] / l);
    }
    for (int i = 0; i < 3; ++i) c.scales.push_reserved(std::fabs(scale[i]));
    // NaN fails the first comparison and becomes 0.
    c.opacities.push_reserved(opacity >= 0 ? (opacity <= 1 ? opacity : 1) : 0);
    for (int i = 0; i < 3; ++i) c.colours.push_reserved(colour[i]);
    // A short sh is padded with zeros and extra values are dropped, so each row has exactly the
    // width cloud_check expects.
    if (c.palette.length == 0)
        for (int64_t i = 0; i < row; ++i) c.sh.push_reserved(size_t(i) < sh.size() ? sh[size_t(i)] : 0.f);
    ++c.count;
    return true;
}

void flip_sh_signs(float* rows, int64_t k, int64_t row_count) {
    for (int64_t r = 0; r < row_count; ++r)
        for (int64_t j = 0; j < k && j < 15; ++j)
            for (int ch = 0; ch < 3; ++ch) rows[(r * k + j) * 3 + ch] *= sh_flip[j];
}

// Turns the cloud half a turn about the x axis. Doing it twice restores the positions and
// coefficients and negates the quaternions, which still stand for the same rotations.
void cloud_flip(Cloud& c) {
    for (int64_t i = 0; i < c.count; ++i) {
        float* p = c.positions.data + 3 * i;
        p[1] = -p[1];
        p[2] = -p[2];
        float* q = c.rotations.data + 4 * i;
        const float x = q[0], y = q[1], z = q[2], w = q[3];
        // This is the quaternion (1, 0, 0, 0) multiplied by q from the left, so the identity (0,
        // 0, 0, 1) becomes (1, 0, 0, 0). The copies above are needed because all four components
        // change places.
        q[0] = w, q[1] = -z, q[2] = y, q[3] = -x;
    }
    const int64_t k = c.k();
    if (c.degree < 1) return;
    // Palette rows are shared, so each is flipped once, not once per splat that uses it.
    if (c.palette_mode()) flip_sh_signs(c.palette.data, k, c.palette.length / (3 * k));
    else flip_sh_signs(c.sh.data, k, c.count);
}

// Thins in place to about budget bytes by keeping evenly spaced splats, and returns the old count.
// It returns 0 and changes nothing when all splats fit or when, without a palette, not even one
// does.
int64_t cloud_thin(Cloud& c, uint64_t budget) {
    const int64_t n = c.count, k = 3 * c.k();
    uint64_t u;
    const bool palette = c.palette_mode();
    if (palette) {
        const uint64_t p = uint64_t(c.palette.length) * 4;
        u = budget <= p ? 1 : (budget - p) / 60;
    } else {
        // The fixed arrays take 14 floats, or 56 bytes, per splat, which is what this gives at
        // degree 0. At degree 3 it gives 236, so a budget of 1,000,000 keeps 4,237 splats.
        u = budget / uint64_t(12 * (c.degree + 1) * (c.degree + 1) + 44);
    }
    if (u == 0 || u >= uint64_t(n)) return 0;
    const double v = double(n) / double(u);
    // Scales grow by the square root of the ratio, so each splat's area grows as much as the count
    // shrinks.
    const float w = float(std::sqrt(v));
    for (int64_t j = 0; j < int64_t(u); ++j) {
        // With 10 splats cut to 4, v is 2.5 and rows 0, 2, 5 and 7 are kept. As v is above 1, h is
        // never below j, so no row is overwritten before it is read.
        const int64_t h = int64_t(double(j) * v);
        std::memmove(c.positions.data + 3 * j, c.positions.data + 3 * h, 12);
        std::memmove(c.rotations.data + 4 * j, c.rotations.data + 4 * h, 16);
        for (int a = 0; a < 3; ++a) c.scales.data[3 * j + a] = c.scales.data[3 * h + a] * w;
        c.opacities.data[j] = c.opacities.data[h];
        std::memmove(c.colours.data + 3 * j, c.colours.data + 3 * h, 12);
        if (palette) c.labels.data[j] = c.labels.data[h];
        else if (k && c.sh.length >= (h + 1) * k)
            std::memmove(c.sh.data + j * k, c.sh.data + h * k, size_t(k) * 4);
    }
    c.positions.length = 3 * int64_t(u);
    c.rotations.length = 4 * int64_t(u);
    c.scales.length = 3 * int64_t(u);
    c.opacities.length = int64_t(u);
    c.colours.length = 3 * int64_t(u);
    if (palette) c.labels.length = int64_t(u);
    if (c.sh.length > int64_t(u) * k) c.sh.length = int64_t(u) * k;
    c.count = int64_t(u);
    return n;
}

std::string_view cloud_check(const Cloud& c) {
    if (c.count == 0) return "the file holds no splats";
    constexpr std::string_view bad = "splats: a splat has a non-finite or implausibly large value";
    const int64_t n = c.count, k = 3 * c.k();
    // Lengths are compared before any values are scanned, and labels are checked against the row
    // count because sh_row uses them as indexes.
    if (c.positions.length != 3 * n || c.rotations.length != 4 * n || c.scales.length != 3 * n ||
        c.opacities.length != n || c.colours.length != 3 * n)
        return bad;
    if (c.palette_mode()) {
        if (c.degree < 1 || c.palette.length % k != 0) return bad;
        const int64_t rows = c.palette.length / k;
        for (int64_t i = 0; i < n; ++i)
            if (c.labels.data[i] >= rows) return bad;
        if (!all_plausible(c.palette)) return bad;
    } else if (c.sh.length != n * k) {
        return bad;
    }
    if (!all_plausible(c.positions) || !all_plausible(c.scales) || !all_plausible(c.opacities) ||
        !all_plausible(c.colours) || !all_plausible(c.sh))
        return bad;
    return {};
}

// Copies one splat's coefficients from whichever form is in use, or writes zeros when the row is
// not there. At degree 0, or if dest is too short, dest is left untouched.
void sh_row(const Cloud& c, int64_t i, std::span<float> dest) {
    const int64_t k = 3 * c.k();
    if (c.degree == 0 || int64_t(dest.size()) < k) return;
    const float* from = nullptr;
    if (c.palette_mode()) {
        const int64_t label = c.labels.data[i];
        if (c.palette.length >= (label + 1) * k) from = c.palette.data + label * k;
    } else if (c.sh.length >= (i + 1) * k) {
        from = c.sh.data + i * k;
    }
    if (from) std::memcpy(dest.data(), from, size_t(k) * 4);
    else std::memset(dest.data(), 0, size_t(k) * 4);
}

void cloud_destroy(Cloud& c) {
    c.positions.free();
    c.rotations.free();
    c.scales.free();
    c.opacities.free();
    c.colours.free();
    c.sh.free();
    c.palette.free();
    c.labels.free();
    // The reset allows a second call on the same cloud, which happens when hand_over fails and
    // finish_export follows.
    c = Cloud{};
}

// Moves the arrays into out, whose pointers should already be null: an empty sh or palette is not
// written. The cloud is empty afterwards whether this succeeds or fails.
uint32_t hand_over(Cloud& c, bool ok, std::string_view error, SplatCloud* out, bool keep_palette) {
    if (ok && c.count == 0) {
        ok = false;
        error = "the file holds no splats";
    }
    if (!ok) {
        cloud_destroy(c);
        copy_error_text(out->error, error);
        return 0;
    }
    const int64_t k = 3 * c.k();
    const bool keep = keep_palette && c.palette_mode() && c.degree >= 1;
    // Expanding the palette is the only step here that allocates, so it is done before any array
    // is released and a failure leaves out without pointers.
    if (!keep && c.palette_mode()) {
        Grow<float> rows;
        if (!rows.reserve(c.count * k)) {
            cloud_destroy(c);
            copy_error_text(out->error, "splats: out of memory");
            return 0;
        }
        for (int64_t i = 0; i < c.count; ++i) sh_row(c, i, {rows.data + i * k, size_t(k)});
        rows.length = c.count * k;
        c.sh.free();
        // c.sh takes over the buffer of rows, which is therefore not freed here.
        c.sh = rows;
        c.palette.free();
        c.labels.free();
    }
    out->count = uint32_t(c.count);
    out->sh_degree = uint32_t(c.degree);
    out->positions = c.positions.release();
    out->rotations = c.rotations.release();
    out->scales = c.scales.release();
    out->opacities = c.opacities.release();
    out->colours = c.colours.release();
    out->antialiased = c.antialiased ? 1 : 0;
    if (c.sh.length > 0) out->sh = c.sh.release();
    else c.sh.free();
    if (keep) {
        out->palette_count = uint32_t(c.palette.length / k);
        out->palette = c.palette.release();
        out->labels = c.labels.release();
    } else {
        c.palette.free();
        c.labels.free();
    }
    c = Cloud{};
    return 1;
}

uint32_t finish_export(Cloud& c, SplatCloud* out, int32_t ok) {
    if (!ok) {
        cloud_destroy(c);
        char error[error_text_size];
        // The message lives inside the struct that ts_cloud_free zeroes, so it is saved and put
        // back.
        std::memcpy(error, out->error, sizeof error);
        ts_cloud_free(out);
        std::memcpy(out->error, error, sizeof error);
    }
    return uint32_t(ok != 0);
}

}  // namespace tarnwick::codecs
