// Feeds arbitrary bytes to the VRML97 importer (its node graph reader, the
// scene walk and the emitters) under a background budget: it must answer a
// text or a scene whose indices lie within its vertices.
#include "mesh_decoder_fuzz.h"
#include "tarnwick/import/mesh_importers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick;
    MeshBudget budget(false, 0);
    (void)fuzz::decode_checked(fuzz::quiet_mesh_decoder<make_vrml_decoder>(), data, size, budget);
    return 0;
}
