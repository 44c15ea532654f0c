// Feeds arbitrary bytes to the FBX reader and importer under a thumbnail
// budget: the answer is a text, or a scene whose indices, triangle
// materials, skin and bones hold together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tarnwick/base/log.h"
#include "tarnwick/import/fbx/fbx_import.h"
#include "tarnwick/scene/mesh_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick;
    static const auto decoder = [] {
        set_log_threshold(log_off);
        return make_fbx_decoder();
    }();
    std::span<const uint8_t> bytes(data, size);
    decoder->sniff(make_mesh_probe(bytes));
    MeshBudget budget(false, 1);
    Result<Scene> r = decoder->decode(bytes, "", budget, nullptr, nullptr);
    if (!r.ok()) {
        if (r.error().substr(0, 5) != "fbx: ") std::abort();
        return 0;
    }
    const Scene& s = r.value();
    const size_t vertices = s.positions.size();
    if (s.indices.size() % 3 != 0 || s.normals.size() != vertices || s.uvs.size() != vertices) std::abort();
    for (uint32_t i : s.indices)
        if (i >= vertices) std::abort();
    if (s.triangle_materials.size() != s.indices.size() / 3) std::abort();
    for (uint32_t m : s.triangle_materials)
        if (m >= s.materials.size()) std::abort();
    if (!s.skin.empty() && s.skin.size() != vertices) std::abort();
    for (size_t b = 0; b < s.bones.size(); ++b)
        if (s.bones[b].parent >= int32_t(b) || s.bones[b].parent < -1) std::abort();
    for (const AnimClip& c : s.clips)
        if (c.frame_count == 0 || c.poses.size() != size_t(c.frame_count) * s.bones.size()) std::abort();
    return 0;
}
