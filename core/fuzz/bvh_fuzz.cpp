// Feeds arbitrary text to the BVH importer under a background budget: it
// must answer a text or a skeleton whose parents precede their children and
// a clip that holds one pose per bone for each of its frames.
#include "mesh_decoder_fuzz.h"
#include "tarnwick/import/mesh_importers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick;
    MeshBudget budget(false, 0);
    Result<Scene> r = fuzz::decode_checked(fuzz::quiet_mesh_decoder<make_bvh_decoder>(), data, size, budget);
    if (r.ok()) {
        const Scene& s = r.value();
        if (s.bones.empty() || s.bones.size() > 65535 || s.clips.size() != 1) std::abort();
        for (size_t i = 0; i < s.bones.size(); ++i)
            if (s.bones[i].parent >= int32_t(i) || s.bones[i].parent < -1) std::abort();
        const AnimClip& clip = s.clips[0];
        if (clip.frame_count == 0 || clip.frame_count > 18001) std::abort();
        if (clip.poses.size() != size_t(clip.frame_count) * s.bones.size()) std::abort();
    }
    return 0;
}
