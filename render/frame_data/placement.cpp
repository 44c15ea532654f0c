/*
 * Hashes a request into a frame key, turns heap figures into a budget and a supersampling factor,
 * and moves vertices by their objects' placements. Only the last job keeps state, in the cache the
 * caller passes to place_geometry. There the geometry is copied whole and then rewritten object by
 * object, with normals and tangents turned by separate matrices. The returned spans point into the
 * request or the cache, so they hold only until that storage changes.
 */
#include "frame_data/placement.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "tarnwick/wire/hash.h"

namespace tarnwick::render {
namespace {

constexpr uint64_t mib = 1024ull * 1024ull;

// Header byte ranges that change with every request without changing the
// picture.
bool skipped_header_byte(size_t i) {
    return (i >= 16 && i < 32) || (i >= 848 && i < 852) || (i >= 864 && i < 904) || (i >= 920 && i < 928);
}

using Mat3 = float[9];  // column-major

void linear_of(const wire::PlacementRecord& p, Mat3 out) { std::memcpy(out, p.m, 9 * sizeof(float)); }

// The inverse transpose; the identity (and false) when the part is singular.
bool normal_matrix(const Mat3 m, Mat3 out) {
    // Cofactor matrix of m is the inverse transpose times the determinant.
    const auto e = [&](int c, int r) { return m[c * 3 + r]; };
    float cof[9];
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) {
            // Stepping the indices cyclically builds the cofactor signs in, so no sign table is
            // needed. For diag(2, 1, 1) the cofactors are diag(1, 2, 2) and det is 2, giving
            // diag(0.5, 1, 1).
            const int c1 = (c + 1) % 3, c2 = (c + 2) % 3, r1 = (r + 1) % 3, r2 = (r + 2) % 3;
            cof[c * 3 + r] = e(c1, r1) * e(c2, r2) - e(c1, r2) * e(c2, r1);
        }
    const double det = double(e(0, 0)) * cof[0] + double(e(0, 1)) * cof[1] + double(e(0, 2)) * cof[2];
    // The limit is absolute: a uniform scale of 1e-7 has a determinant near 1e-21 and counts as
    // singular.
    if (!std::isfinite(det) || std::fabs(det) < 1e-20) {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(out, identity, sizeof(identity));
        return false;
    }
    for (int i = 0; i < 9; ++i) out[i] = float(cof[i] / det);
    return true;
}

void turn_direction(const Mat3 m, float* v) {
    const float x = v[0], y = v[1], z = v[2];
    float r[3];
    for (int k = 0; k < 3; ++k) r[k] = m[k] * x + m[3 + k] * y + m[6 + k] * z;
    const float len2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    if (len2 > 0.0f) {
        const float inv = 1.0f / std::sqrt(len2);
        for (float& c : r) c *= inv;
    }
    std::memcpy(v, r, sizeof(r));
}

template <typename T>
bool resize_or_empty(std::vector<T>& v, size_t n) {
    try {
        if (v.size() != n) {
            // Clearing and shrinking first lets the old block go before the new one is requested,
            // to avoid holding both.
            v.clear();
            v.shrink_to_fit();
            v.resize(n);
        }
        return true;
    } catch (const std::bad_alloc&) {
        v.clear();
        return false;
    }
}

}  // namespace

bool placement_is_identity(const wire::PlacementRecord& p) {
    // m holds the three linear columns, then the translation, so the ones sit at 0, 4 and 8, and
    // zeros at 9 to 11 mean no movement.
    for (int q = 0; q < 3; ++q)
        if (p.m[q * 4] != 1.0f || p.m[q * 4 + 1] != 0.0f || p.m[q * 4 + 2] != 0.0f || p.m[q * 4 + 3] != 0.0f)
            return false;
    return true;
}

uint64_t request_frame_key(const Request_View& request, uint64_t stream_key) {
    uint64_t h = wire::FNV_OFFSET_BASIS;
    const uint64_t end = wire::request_start_of_sections(uint32_t(request.placements.size()));
    const size_t length = size_t(std::min<uint64_t>(end, request.request.size()));
    for (size_t i = 0; i < length; ++i) {
        const unsigned char b = skipped_header_byte(i) ? 0 : request.request[i];
        h = wire::fnv1a64(h, &b, 1);
    }
    const wire::SectionSlot& lights = request.header.slot(wire::SectionId::lights);
    const uint64_t light_end = uint64_t(lights.offset) + lights.bytes;
    // A light section that reaches past the end of the request adds nothing to the hash.
    if (light_end <= request.request.size())
        h = wire::fnv1a64(h, request.request.data() + lights.offset, lights.bytes);
    if (stream_key != 0) h = (h ^ stream_key) * wire::FNV_PRIME;
    return h;
}

uint64_t memory_budget_from(uint64_t available, uint64_t held, uint64_t largest_heap) {
    constexpr uint64_t floor = 768 * mib, gib = 1024 * mib;
    uint64_t total = available ? available + held : (largest_heap ? largest_heap : floor);
    if (total <= gib) return floor;
    // Since total is above 1 GiB, the rounded value is at least 1 GiB and the subtraction can't
    // wrap. 5000 MiB rounds to 4864 and leaves 3840; 1500 MiB leaves 256 and is raised to 768.
    const uint64_t budget = (total / (256 * mib)) * (256 * mib) - gib;
    return budget <= floor ? floor : budget;
}

int32_t supersample_factor(uint64_t budget, uint32_t width, uint32_t height, uint32_t supersample) {
    if (width == 0 || height == 0 || supersample < 2) return 1;
    const uint64_t share = std::clamp<uint64_t>(budget / 6, 128 * mib, 2048 * mib);
    // The multiply and shift take four thirds of share without overflow, as share is at most 2^31;
    // the mask rounds down to a multiple of 4.
    uint64_t reserve = ((share * 0xAAAAAAABull) >> 31) & ~uint64_t{3};
    reserve = std::max<uint64_t>(reserve, 0x28000000ull);
    const uint64_t room = budget > reserve ? budget - reserve : 0;
    const uint64_t pixels = uint64_t(width) * height;
    // At a budget of 768 MiB the reserve is 640 MiB and room 128 MiB, which admits 640 x 480 but
    // not 800 x 600. The first test caps the picture at 4194304 pixels whatever the budget.
    if (pixels * 4 > 16 * mib || pixels * 379 > room) return 1;
    return 2;
}

Working_Geometry place_geometry(const Request_View& request, Placed_Geometry& cache) {
    const auto& placements = request.placements;
    if (std::all_of(placements.begin(), placements.end(), placement_is_identity)) {
        cache.valid = false;
        return {request.positions, request.attributes};
    }
    const size_t vertices = request.positions.size() / 3;
    const size_t attributes = request.attributes.size() / 36;
    const bool reuse = cache.valid && cache.key == request.placements_hash && cache.positions.size() / 3 == vertices &&
                       cache.attributes.size() / 36 == attributes;
    if (!reuse) {
        resize_or_empty(cache.positions, vertices * 3);
        resize_or_empty(cache.attributes, attributes * 36);
        // After a failed allocation the vector is empty, so the counts are read back from it and
        // the copies and loops below shrink to match. The cache is still marked valid, but the
        // count comparison above makes the next call try again.
        const size_t placed_vertices = cache.positions.size() / 3, placed_attributes = cache.attributes.size() / 36;
        std::copy_n(request.positions.begin(), placed_vertices * 3, cache.positions.begin());
        std::copy_n(request.attributes.begin(), placed_attributes * 36, cache.attributes.begin());
        const size_t objects = std::min(request.objects.size(), placements.size());
        for (size_t o = 0; o < objects; ++o) {
            const wire::PlacementRecord& p = placements[o];
            if (placement_is_identity(p)) continue;
            Mat3 linear, normals;
            linear_of(p, linear);
            // A singular placement flattens directions: they stay unturned.
            if (!normal_matrix(linear, normals)) std::memcpy(linear, normals, sizeof(linear));
            const uint64_t first = request.objects[o].first_vertex;
            const uint64_t last = std::min<uint64_t>(first + request.objects[o].vertex_count, placed_vertices);
            for (uint64_t v = first; v < last; ++v) {
                float* q = &cache.positions[size_t(v) * 3];
                // Kept aside because q is overwritten while the sums still need the old values.
                const float x = q[0], y = q[1], z = q[2];
                for (int k = 0; k < 3; ++k) q[k] = p.m[k] * x + p.m[3 + k] * y + p.m[6 + k] * z + p.m[9 + k];
                if (v >= placed_attributes) continue;
                uint8_t* record = &cache.attributes[size_t(v) * 36];
                // Nine floats: normal at 0 to 2, tangent at 5 to 7, its sign at 8; 3 and 4 are
                // written back unchanged.
                float a[9];
                std::memcpy(a, record, sizeof(a));
                turn_direction(normals, a);  // normal
                // Tangents lie in the surface: they move with it, by the
                // linear part, not like normals.
                if (a[8] != 0.0f) turn_direction(linear, a + 5);
                std::memcpy(record, a, sizeof(a));
            }
        }
        cache.key = request.placements_hash;
        cache.valid = true;
    }
    return {cache.positions, cache.attributes};
}

}  // namespace tarnwick::render
