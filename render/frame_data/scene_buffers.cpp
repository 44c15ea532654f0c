/*
 * Packs materials, skin entries, vertex ownership and object transforms into the byte layouts the
 * shaders read, and filters triangle indices. Material records go through material_to_gpu into
 * scene_buffer_bytes, and placements go through placement_rows and affine_inverse into
 * object_records. Missing entries get defaults, and out-of-range joints, vertices and triangles
 * are neutralised or dropped rather than reported. The material, owner and object buffers hold at
 * least one entry even for an empty request. The functions share no state and need no particular
 * order of calls.
 */
#include "frame_data/scene_buffers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnwick::render {
namespace {

// NaN is tested first because std::clamp would pass it through unchanged.
float clamp01(float x) { return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f); }
float at_least0(float x) { return std::isnan(x) ? 0.0f : std::max(x, 0.0f); }
float at_least1(float x) { return std::isnan(x) ? 1.0f : std::max(x, 1.0f); }

void set_transform(Gpu_Material& g, uint32_t slot, float ox, float oy, float rotation, float sx, float sy) {
    const float c = std::cos(rotation), s = std::sin(rotation);
    // The factors take the first 48 words, so slot 17 fills words 184 to 191 and ends the block.
    float* w = &g.words[48 + 8 * slot];
    w[0] = c * sx;
    w[1] = s * sy;
    w[2] = -s * sx;
    w[3] = c * sy;
    w[4] = ox;
    w[5] = oy;
    w[6] = w[7] = 0.0f;
}

}  // namespace

// Words 14, 15, 39 and 43 are not written and keep the zero that Gpu_Material starts with. Factors
// that go through clamp01, at_least0 or at_least1 are brought into range here; the others are
// copied as given.
Gpu_Material material_to_gpu(const wire::MaterialRecord& m) {
    Gpu_Material g;
    float* w = g.words.data();
    w[0] = m.base_color_r, w[1] = m.base_color_g, w[2] = m.base_color_b, w[3] = m.base_color_a;
    w[4] = m.metallic_factor, w[5] = m.roughness_factor, w[6] = m.normal_scale, w[7] = m.occlusion_strength;
    w[8] = m.emissive_r, w[9] = m.emissive_g, w[10] = m.emissive_b, w[11] = m.emissive_strength;
    w[12] = float(m.alpha_mode);
    w[13] = m.alpha_cutoff;
    w[16] = m.transmission_factor;
    w[17] = at_least1(m.ior);
    w[18] = at_least0(m.thickness_factor);
    w[19] = m.attenuation_distance, w[20] = m.attenuation_r, w[21] = m.attenuation_g, w[22] = m.attenuation_b;
    w[23] = at_least0(m.dispersion);
    w[24] = m.diffuse_transmission_r, w[25] = m.diffuse_transmission_g, w[26] = m.diffuse_transmission_b;
    w[27] = clamp01(m.diffuse_transmission_factor);
    w[28] = m.sheen_color_r, w[29] = m.sheen_color_g, w[30] = m.sheen_color_b;
    w[31] = clamp01(m.sheen_roughness_factor);
    w[32] = m.specular_color_r, w[33] = m.specular_color_g, w[34] = m.specular_color_b;
    w[35] = clamp01(m.specular_factor);
    w[36] = clamp01(m.clearcoat_factor);
    w[37] = clamp01(m.clearcoat_roughness_factor);
    w[38] = m.clearcoat_normal_scale;
    w[40] = clamp01(m.anisotropy_strength);
    w[41] = std::cos(m.anisotropy_rotation);
    w[42] = std::sin(m.anisotropy_rotation);
    w[44] = clamp01(m.iridescence_factor);
    w[45] = at_least1(m.iridescence_ior);
    w[46] = at_least0(m.iridescence_thickness_min);
    w[47] = at_least0(m.iridescence_thickness_max);
// Pastes a texture's prefix onto the five field names, so base_color reads
// m.base_color_uv_offset_x and its siblings. The slot number decides which words hold the
// transform.
#define TW_SLOT(k, p) set_transform(g, k, m.p##_uv_offset_x, m.p##_uv_offset_y, m.p##_uv_rotation, \
                                    m.p##_uv_scale_x, m.p##_uv_scale_y)
    TW_SLOT(0, base_color);
    TW_SLOT(1, metallic_roughness);
    TW_SLOT(2, normal);
    TW_SLOT(3, occlusion);
    TW_SLOT(4, emissive);
    TW_SLOT(5, thickness);
    TW_SLOT(6, diffuse_transmission);
    TW_SLOT(7, diffuse_transmission_color);
    TW_SLOT(8, sheen_color);
    TW_SLOT(9, sheen_roughness);
    TW_SLOT(10, specular);
    TW_SLOT(11, specular_color);
    TW_SLOT(12, clearcoat);
    TW_SLOT(13, clearcoat_roughness);
    TW_SLOT(14, clearcoat_normal);
    TW_SLOT(15, anisotropy);
    TW_SLOT(16, iridescence);
    TW_SLOT(17, iridescence_thickness);
#undef TW_SLOT
    return g;
}

// Follows the word order of material_to_gpu, so the two have to change together: word 5 is a
// roughness of 1, word 17 an index of refraction of 1.5, and words 41 and 42 the cosine and sine
// of a zero anisotropy rotation.
Gpu_Material default_gpu_material() {
    Gpu_Material g;
    const float head[48] = {1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0.5f, 0, 0,  //
                            0, 1.5f, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                            1, 1, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1.3f, 100, 400};
    std::copy(std::begin(head), std::end(head), g.words.begin());
    // A transform left at zero would send all texture coordinates to a single point, so the slots
    // get unit scale.
    for (uint32_t k = 0; k < material_transform_slots; ++k) set_transform(g, k, 0, 0, 0, 1, 1);
    return g;
}

Affine_Rows affine_inverse(const Affine_Rows& m) {
    const double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], l = m[10];
    const double det = a * (e * l - f * h) - b * (d * l - f * g) + c * (d * h - e * g);
    // Written negated so that a NaN determinant also gives the identity.
    if (!(std::fabs(det) >= 1e-20)) return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const double i[9] = {(e * l - f * h) / det, (c * h - b * l) / det, (b * f - c * e) / det,
                         (f * g - d * l) / det, (a * l - c * g) / det, (c * d - a * f) / det,
                         (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
    Affine_Rows out{};
    for (int r = 0; r < 3; ++r) {
        out[4 * r] = float(i[3 * r]);
        out[4 * r + 1] = float(i[3 * r + 1]);
        out[4 * r + 2] = float(i[3 * r + 2]);
        out[4 * r + 3] = float(-(i[3 * r] * m[3] + i[3 * r + 1] * m[7] + i[3 * r + 2] * m[11]));
    }
    return out;
}

Affine_Rows placement_rows(const wire::PlacementRecord& p) {
    Affine_Rows rows{};
    // Column k starts at p.m[3 * k], so the translation in p.m[9] to p.m[11] lands in elements 3,
    // 7 and 11.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) rows[size_t(4 * r + k)] = p.m[3 * k + r];
    return rows;
}

std::vector<uint8_t> scene_buffer_bytes(const Request_View& request, uint32_t slots) {
    // More materials than slots enlarge the buffer. Spare slots stay zero, so 2 materials in 4
    // slots leave 1536 zero bytes at the end.
    const size_t n = std::max<size_t>({1, slots, request.materials.size()});
    std::vector<uint8_t> out(n * gpu_material_bytes);
    if (request.materials.empty()) {
        const Gpu_Material d = default_gpu_material();
        std::memcpy(out.data(), &d, sizeof d);
    }
    for (size_t i = 0; i < request.materials.size(); ++i) {
        const Gpu_Material g = material_to_gpu(request.materials[i]);
        std::memcpy(&out[i * gpu_material_bytes], &g, sizeof g);
    }
    return out;
}

std::vector<uint8_t> skin_buffer_bytes(const Request_View& request) {
    const auto& skin = request.skin;
    std::vector<uint8_t> out(16 + skin.size() * sizeof(wire::SkinVertex));
    const uint32_t count = uint32_t(skin.size());
    std::memcpy(out.data(), &count, 4);
    const size_t bones = request.bones.size();
    for (size_t v = 0; v < skin.size(); ++v) {
        wire::SkinVertex entry = skin[v];
        for (int k = 0; k < 4; ++k)
            if (entry.bones[k] >= bones) {
                // The edit is made in the copy, so the request stays as it was. The remaining
                // weights are not rescaled to make up for the lost one.
                entry.bones[k] = 0;
                entry.weights[k] = 0;
            }
        std::memcpy(&out[16 + v * sizeof entry], &entry, sizeof entry);
    }
    return out;
}

uint64_t scene_vertex_count(const Request_View& request) { return request.positions.size() / 3; }

std::vector<uint8_t> object_of_vertex_bytes(const Request_View& request) {
    const uint64_t n = std::max<uint64_t>(1, scene_vertex_count(request));
    std::vector<uint32_t> owner(n, 0);
    for (size_t i = 0; i < request.objects.size(); ++i) {
        // The 64-bit start makes the sum below 64 bits wide, and cutting the end to n keeps writes
        // inside owner. Vertices that no object covers stay with object 0.
        const uint64_t first = request.objects[i].first_vertex;
        const uint64_t end = std::min<uint64_t>(first + request.objects[i].vertex_count, n);
        for (uint64_t v = first; v < end; ++v) owner[v] = uint32_t(i);
    }
    std::vector<uint8_t> out(n * 4);
    std::memcpy(out.data(), owner.data(), out.size());
    return out;
}

std::vector<Gpu_Object> object_records(const Request_View& request, const std::vector<uint32_t>& first_batch) {
    std::vector<Gpu_Object> records(std::max<size_t>(1, request.objects.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        Gpu_Object& o = records[i];
        const Affine_Rows model =
            i < request.placements.size() ? placement_rows(request.placements[i]) : Affine_Rows{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        const Affine_Rows inv = affine_inverse(model);
        std::copy(model.begin(), model.end(), o.model);
        // The normal matrix is the transpose of the inverse's 3 × 3 part.
        for (int r = 0; r < 3; ++r) {
            // The inverse transpose keeps normals perpendicular to their surface under uneven
            // scale. A model too flat to invert gets the identity here, through affine_inverse.
            for (int k = 0; k < 3; ++k) o.normal[4 * r + k] = inv[size_t(4 * k + r)];
            o.normal[4 * r + 3] = 0.0f;
        }
        o.first_batch = i < first_batch.size() ? first_batch[i] : 0;
    }
    return records;
}

}  // namespace tarnwick::render

namespace tarnwick::render {

std::vector<uint32_t> drop_bad_triangles(std::span<const uint32_t> indices, uint64_t vertex_count) {
    std::vector<uint32_t> out;
    out.reserve(indices.size() / 3 * 3);
    // Triangles keep their order, and one or two indices left over at the end are ignored: 7
    // indices give at most 2 triangles.
    for (size_t t = 0; t + 3 <= indices.size(); t += 3)
        if (indices[t] < vertex_count && indices[t + 1] < vertex_count && indices[t + 2] < vertex_count)
            out.insert(out.end(), indices.begin() + ptrdiff_t(t), indices.begin() + ptrdiff_t(t + 3));
    return out;
}

}  // namespace tarnwick::render
