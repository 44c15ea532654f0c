// Feeds arbitrary text to the OBJ importer under a background budget: it
// must answer a text or a scene whose indices lie within its vertices and
// whose per-vertex arrays and triangle materials match what they index.
#include "mesh_decoder_fuzz.h"
#include "tarnwick/import/mesh_importers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick;
    MeshBudget budget(false, 0);
    Result<Scene> r = fuzz::decode_checked(fuzz::quiet_mesh_decoder<make_obj_decoder>(), data, size, budget);
    if (r.ok()) {
        const Scene& s = r.value();
        if (!s.uvs.empty() && s.uvs.size() != s.positions.size()) std::abort();
        if (!s.normals.empty() && s.normals.size() != s.positions.size()) std::abort();
        for (uint32_t m : s.triangle_materials)
            if (m >= s.materials.size()) std::abort();
    }
    return 0;
}
