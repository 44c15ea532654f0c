// Feeds arbitrary bytes to the STL importer under a background budget: it
// must answer a text or a scene whose indices lie within its vertices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tarnwick/import/mesh_importers.h"
#include "tarnwick/scene/mesh_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick;
    static const auto decoder = make_stl_decoder();
    std::span<const uint8_t> bytes(data, size);
    decoder->sniff(make_mesh_probe(bytes));
    MeshBudget budget(false, 0);
    Result<Scene> r = decoder->decode(bytes, "", budget, nullptr, nullptr);
    if (r.ok()) {
        const Scene& s = r.value();
        if (s.indices.size() % 3) std::abort();
        for (uint32_t i : s.indices)
            if (i >= s.positions.size()) std::abort();
    }
    return 0;
}
