// Feeds arbitrary bytes to the PLY header parser, the value reader and the
// PLY importer in viewer and background mode: a scene must keep its indices
// within its vertices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "import/ply_reader.h"
#include "tarnwick/base/log.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/mesh_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick;
    static bool quiet = [] {
        set_log_threshold(log_off);
        return true;
    }();
    (void)quiet;
    static const std::unique_ptr<MeshDecoder> decoder = make_ply_decoder();
    PlyHeader header;
    std::string error;
    if (parse_ply_header(data, size, header, error) && header.body_offset <= size) {
        PlyReader reader(data + header.body_offset, size - header.body_offset, header.format);
        double v;
        for (int i = 0; i < 64 && reader.read(PlyType(1 + i % 8), v); ++i) {
        }
    }
    MeshBudget budget((size & 1) == 0, 1);
    Result<Scene> r = decoder->decode(std::span<const uint8_t>(data, size), "", budget, nullptr, nullptr);
    if (r.ok()) {
        const Scene& s = r.value();
        if (s.indices.size() % 3) std::abort();
        for (uint32_t i : s.indices)
            if (i >= s.positions.size() && s.splats.positions.empty()) std::abort();
    }
    return 0;
}
