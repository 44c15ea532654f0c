// Feeds arbitrary bytes to the glTF reader and importer under a background
// budget: the reader must answer a result number, every accessor of a valid
// document must read within its bytes, and the importer must answer a text
// or a scene whose indices lie within its vertices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tarnwick/base/log.h"
#include "tarnwick/import/gltf/gltf_importer.h"
#include "tarnwick/import/gltf/gltf_reader.h"
#include "tarnwick/scene/mesh_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick;
    static const auto decoder = [] {
        set_log_threshold(log_off);
        return make_gltf_decoder();
    }();
    std::span<const uint8_t> bytes(data, size);
    GltfDocument doc;
    if (parse_gltf(bytes, doc).ok() && load_gltf_buffers(doc, nullptr).ok() && validate_gltf(doc).ok()) {
        for (size_t i = 0; i < doc.accessors.size(); ++i) {
            GltfAccessorData a;
            if (!gltf_accessor_data(doc, int32_t(i), a)) continue;
            float v[16];
            uint32_t u = 0;
            const uint64_t n = a.count < 64 ? a.count : 64;
            for (uint64_t k = 0; k < n; ++k) {
                gltf_read_float(a, k, v, gltf_num_components(a.type));
                gltf_read_uint(a, k, u);
            }
        }
        for (size_t i = 0; i < doc.nodes.size(); ++i) (void)gltf_node_world_matrix(doc, int32_t(i));
    }
    decoder->sniff(make_mesh_probe(bytes));
    MeshBudget budget(false, 1);
    Result<Scene> r = decoder->decode(bytes, "", budget, nullptr, nullptr);
    if (r.ok()) {
        const Scene& s = r.value();
        if (s.indices.size() % 3) std::abort();
        for (uint32_t i : s.indices)
            if (i >= s.positions.size()) std::abort();
    }
    return 0;
}
