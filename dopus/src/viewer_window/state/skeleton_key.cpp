#include "viewer_window/state/skeleton_key.h"

#include "tarnwick/wire/hash.h"

namespace tarnwick::dopus {

uint64_t skeleton_key_of(const std::vector<Bone>& bones, bool z_up) {
    const uint64_t count = bones.size();
    uint64_t h = wire::fnv1a64(wire::FNV_OFFSET_BASIS, &count, sizeof count);
    h = wire::fnv1a64(h, &z_up, 1);
    for (const Bone& b : bones) {
        // The name's length goes first, so that names and parents cannot run together.
        const uint64_t length = b.name.size();
        h = wire::fnv1a64(h, &length, sizeof length);
        h = wire::fnv1a64(h, b.name.data(), b.name.size());
        h = wire::fnv1a64(h, &b.parent, sizeof b.parent);
    }
    return h != 0 ? h : 1;
}

}  // namespace tarnwick::dopus
