// Draw batches: the request's triangles regrouped into runs of one object and
// one material, each drawn with one call.
#include <algorithm>
#include <cmath>

#include "passes/forward_scene/forward_scene.h"

namespace tarnwick::render {
namespace {

void grow(Box6& box, const float* p) {
    for (int a = 0; a < 3; ++a) {
        // With a NaN coordinate the comparisons inside std::min and std::max are false and both
        // return their first argument, so passing the box first makes a NaN leave it unchanged.
        box[size_t(a)] = std::min(box[size_t(a)], p[a]);
        box[size_t(a + 3)] = std::max(box[size_t(a + 3)], p[a]);
    }
}

float clamp01(float x) { return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f); }

}  // namespace

// A bit is set only when the parameters differ from their neutral values. Factors are clamped
// first, so a specular_factor of 1.5 counts as 1 and sets nothing, while a NaN counts as 0 and
// sets Specular; colours are compared unclamped.
uint32_t material_features(const wire::MaterialRecord& m) {
    uint32_t f = 0;
    if (m.sheen_color_r != 0 || m.sheen_color_g != 0 || m.sheen_color_b != 0) f |= Sheen;
    if (m.specular_color_r != 1 || m.specular_color_g != 1 || m.specular_color_b != 1 ||
        clamp01(m.specular_factor) != 1)
        f |= Specular;
    if (clamp01(m.clearcoat_factor) > 0) f |= Clearcoat;
    if (clamp01(m.anisotropy_strength) != 0) f |= Anisotropy;
    if (clamp01(m.iridescence_factor) > 0) f |= Iridescence;
    return f;
}

bool material_two_sided(const wire::MaterialRecord& m) { return m.double_sided != 0 || m.transmission_factor > 0; }

// A counting sort: one pass counts the triangles of each object and material pair, a second puts
// them into that pair's run in request order. Both go through cell_of, so they drop the same
// triangles. The returned indices and scene.batched_triangles run in parallel: entry i of the
// latter is the request's number for drawn triangle i.
std::vector<uint32_t> build_batches(Forward_Scene& scene, const Request_View& request) {
    const uint64_t triangles = request.indices.size() / 3;
    const uint64_t vertices = request.positions.size() / 3;
    const uint32_t m_slots = uint32_t(std::max<size_t>(1, request.materials.size()));
    const uint32_t o_slots = uint32_t(std::max<size_t>(1, request.objects.size()));

    // A triangle that no object claims stays with object 0; where ranges overlap, the later object
    // wins.
    std::vector<uint32_t> owner(std::max<uint64_t>(1, triangles), 0);
    for (size_t j = 0; j < request.objects.size(); ++j) {
        const uint64_t first = request.objects[j].first_triangle;
        const uint64_t end = std::min<uint64_t>(first + request.objects[j].triangle_count, triangles);
        for (uint64_t t = first; t < end; ++t) owner[t] = uint32_t(j);
    }
    // A triangle is drawn when its material has a slot and its three corners
    // name vertices that exist: the GPU never reads past the vertex streams.
    auto cell_of = [&](uint64_t t, uint64_t& cell) {
        const uint32_t material = t < request.triangle_materials.size() ? request.triangle_materials[t] : 0;
        if (material >= m_slots) return false;
        const uint32_t* corner = &request.indices[3 * t];
        if (corner[0] >= vertices || corner[1] >= vertices || corner[2] >= vertices) return false;
        // With 3 material slots, object 2 and material 1 give cell 2 * 3 + 1 = 7; the batch loop
        // below gets them back as 7 / 3 = 2 and 7 % 3 = 1.
        cell = uint64_t(owner[t]) * m_slots + material;
        return true;
    };

    const uint64_t cells = uint64_t(o_slots) * m_slots;
    std::vector<uint32_t> count(cells, 0);
    if (request.indices.size() >= 3)
        for (uint64_t t = 0; t < triangles; ++t)
            if (uint64_t cell; cell_of(t, cell)) ++count[cell];
    // Counts of 2, 0 and 3 give starts of 0, 2 and 2, and 5 slots in all. The cursor advances as
    // triangles are placed, while first keeps the start for the batch.
    std::vector<uint32_t> first(cells, 0), cursor(cells, 0);
    uint64_t slots = 0;
    for (uint64_t c = 0; c < cells; ++c) {
        first[c] = cursor[c] = uint32_t(slots);
        slots += count[c];
    }
    std::vector<uint32_t> list(slots * 3);
    std::vector<uint32_t> ids(slots);
    std::vector<Box6> boxes(cells, empty_box);
    scene.is_static = request.skin.empty();
    if (slots > 0)
        for (uint64_t t = 0; t < triangles; ++t) {
            uint64_t cell;
            if (!cell_of(t, cell)) continue;
            const uint32_t slot = cursor[cell]++;
            ids[slot] = uint32_t(t);
            for (int k = 0; k < 3; ++k) {
                const uint32_t v = request.indices[3 * t + size_t(k)];
                list[3 * size_t(slot) + size_t(k)] = v;
                if (scene.is_static) grow(boxes[cell], &request.positions[3 * size_t(v)]);
            }
        }

    scene.first_batch.assign(o_slots, 0);
    scene.batches.clear();
    scene.batches.reserve(8);
    for (uint64_t c = 0; c < cells; ++c) {
        const uint32_t object = uint32_t(c / m_slots), material = uint32_t(c % m_slots);
        // Set before empty cells are skipped, so an object that draws nothing still has an entry.
        // An object's batches run from its entry up to the next object's, or to the end of the
        // list for the last one.
        if (material == 0) scene.first_batch[object] = uint32_t(scene.batches.size());
        if (count[c] == 0) continue;
        Draw_Batch b;
        b.material = material;
        b.object = object;
        b.first_index = first[c] * 3;
        b.index_count = count[c] * 3;
        if (material < request.materials.size()) {
            const wire::MaterialRecord& m = request.materials[material];
            b.two_sided = material_two_sided(m);
            b.blended = m.alpha_mode == 2 || m.transmission_factor > 0;
            // A negative or NaN strength counts as 0. White emission at strength 0.05 has
            // luminance 0.05 and makes the batch emissive; at 0.01 it stays below the limit.
            const float s = std::isnan(m.emissive_strength) ? 0.0f : std::max(m.emissive_strength, 0.0f);
            const float luminance = 0.2126f * m.emissive_r * s + 0.7152f * m.emissive_g * s + 0.0722f * m.emissive_b * s;
            b.emissive = luminance >= 0.02f;
            b.features = material_features(m);
        }
        b.world_box = b.local_box = boxes[c];
        scene.batches.push_back(b);
    }
    scene.batched_triangles = std::move(ids);
    return list;
}

// Each call starts again from local_box, so the widening that a turned box brings does not build
// up over repeated calls.
void batch_world_boxes(Forward_Scene& scene, const Request_View& request) {
    if (!scene.is_static) return;
    for (Draw_Batch& b : scene.batches) {
        if (b.local_box[0] > b.local_box[3]) {
            b.world_box = b.local_box;
            continue;
        }
        const Affine_Rows m = b.object < request.placements.size() ? placement_rows(request.placements[b.object])
                                                                   : Affine_Rows{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        Box6 box = empty_box;
        // The bits of the corner number pick minimum or maximum per axis: corner 5, binary 101, is
        // maximum x, minimum y, maximum z.
        for (int corner = 0; corner < 8; ++corner) {
            const float p[3] = {b.local_box[size_t(corner & 1 ? 3 : 0)], b.local_box[size_t(corner & 2 ? 4 : 1)],
                                b.local_box[size_t(corner & 4 ? 5 : 2)]};
            float q[3];
            for (int r = 0; r < 3; ++r)
                q[r] = m[size_t(4 * r)] * p[0] + m[size_t(4 * r + 1)] * p[1] + m[size_t(4 * r + 2)] * p[2] +
                       m[size_t(4 * r + 3)];
            grow(box, q);
        }
        bool same = true;
        for (size_t k = 0; k < 6; ++k) same = same && !std::isnan(box[k]) && box[k] == b.world_box[k];
        // The running box takes in both the old and the new place of a batch that moved; one that
        // stayed adds nothing.
        if (!same) {
            grow_box(scene.running_box, b.world_box);
            grow_box(scene.running_box, box);
        }
        b.world_box = box;
    }
}

}  // namespace tarnwick::render
