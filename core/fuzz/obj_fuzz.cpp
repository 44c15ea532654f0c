// Feeds arbitrary text to the OBJ importer under a background budget: it
// must answer a text or a scene whose indices lie within its vertices and
// whose per-vertex arrays match the vertex count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tarnwick/base/log.h"
#include "tarnwick/import/mesh_importers.h"
#include "tarnwick/scene/mesh_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick;
    static const auto decoder = [] {
        set_log_threshold(log_off);
        return make_obj_decoder();
    }();
    std::span<const uint8_t> bytes(data, size);
    decoder->sniff(make_mesh_probe(bytes));
    MeshBudget budget(false, 0);
    // No model folder: the libraries it names are never read.
    Result<Scene> r = decoder->decode(bytes, "", budget, nullptr, nullptr);
    if (r.ok()) {
        const Scene& s = r.value();
        if (s.indices.size() % 3) std::abort();
        for (uint32_t i : s.indices)
            if (i >= s.positions.size()) std::abort();
        if (!s.uvs.empty() && s.uvs.size() != s.positions.size()) std::abort();
        if (!s.normals.empty() && s.normals.size() != s.positions.size()) std::abort();
        for (uint32_t m : s.triangle_materials)
            if (m >= s.materials.size()) std::abort();
    }
    return 0;
}
