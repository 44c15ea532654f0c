// Feeds arbitrary text to the BVH importer under a background budget: it
// must answer a text or a skeleton whose parents precede their children and
// a clip that holds one pose per bone for each of its frames.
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
        return make_bvh_decoder();
    }();
    std::span<const uint8_t> bytes(data, size);
    decoder->sniff(make_mesh_probe(bytes));
    MeshBudget budget(false, 0);
    Result<Scene> r = decoder->decode(bytes, "", budget, nullptr, nullptr);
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
