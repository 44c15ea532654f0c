// Feeds arbitrary bytes to the Alembic importer under a background budget:
// a text or a scene whose bones come before their children, whose skin names
// only its bones and whose clip holds one pose per bone for each frame.
#include "mesh_decoder_fuzz.h"
#include "tarnwick/import/mesh_importers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick;
    MeshBudget budget(false, 0);
    Result<Scene> r = fuzz::decode_checked(fuzz::quiet_mesh_decoder<make_abc_decoder>(), data, size, budget);
    if (r.ok()) {
        const Scene& s = r.value();
        for (size_t i = 0; i < s.bones.size(); ++i)
            if (s.bones[i].parent >= int32_t(i) || s.bones[i].parent < -1) std::abort();
        for (const SkinInfluence& k : s.skin)
            if (k.weights[0] > 0 && k.bones[0] >= s.bones.size()) std::abort();
        for (const AnimClip& clip : s.clips)
            if (clip.poses.size() != size_t(clip.frame_count) * s.bones.size()) std::abort();
    } else if (r.error().substr(0, 3) != "abc") {
        std::abort();
    }
    return 0;
}
