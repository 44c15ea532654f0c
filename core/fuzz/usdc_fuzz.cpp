// Feeds arbitrary bytes to the usdc crate reader, then to the USD importer
// under a background budget: a text or a layer, never a crash, a hang or an
// allocation a count in the file asked for without the bytes behind it.
#include "mesh_decoder_fuzz.h"
#include "tarnwick/import/mesh_importers.h"
#include "tarnwick/import/usd/usd_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick;
    usd::Layer layer;
    const std::string e = usd::read_crate_layer({data, size}, layer);
    if (!e.empty() && e.rfind("usd: ", 0) != 0) std::abort();
    MeshBudget budget(false, 0);
    Result<Scene> r = fuzz::decode_checked(fuzz::quiet_mesh_decoder<make_usd_decoder>(), data, size, budget);
    if (r.ok()) {
        const Scene& s = r.value();
        if (s.triangle_materials.size() != s.indices.size() / 3) std::abort();
    } else if (r.error().substr(0, 3) != "usd") {
        std::abort();
    }
    return 0;
}
