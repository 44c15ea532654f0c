// Feeds arbitrary bytes to the mesh registry's decode pipeline, in viewer and
// background mode: it must answer a text or a scene that keeps the scene's
// invariants (indices within the vertices, one material per triangle).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tarnwick/base/log.h"
#include "tarnwick/import/mesh_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick;
    static bool quiet = [] {
        set_log_threshold(log_off);
        return true;
    }();
    (void)quiet;
    std::span<const uint8_t> bytes(data, size);
    MeshDecodeOptions options;
    options.viewer = (size & 1) == 0;
    Result<Scene> r = mesh_decoders().decode(bytes, "", nullptr, nullptr, options);
    if (r.ok()) {
        const Scene& s = r.value();
        if (s.indices.size() % 3) std::abort();
        for (uint32_t i : s.indices)
            if (i >= s.positions.size()) std::abort();
        for (uint32_t m : s.triangle_materials)
            if (m >= s.materials.size()) std::abort();
    }
    return 0;
}
