// --retarget TARGET SOURCE [--joints] [--clip N] [--time S] [--stride N]:
// the source's clips carried onto the target's skeleton as the viewer does,
// how well the skeletons matched, and the target posed by one retargeted
// clip at one moment.
#include <cstdio>
#include <string>
#include <vector>

#include "model_source.h"
#include "pose_options.h"
#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/rig/retarget.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"
#include "weight_tools.h"

namespace tarnwick::probe {

// Both models are loaded before the options are read, so an unreadable model gives exit code 1
// even when --time is bad as well. The caller must have made sure that both path arguments are
// present.
int retarget_mode(int argc, char** argv) {
    const char* target_path = argv[2];
    const char* source_path = argv[3];
    Scene target, source;
    if (!load_model(target_path, target, true, 0, 0, 0)) return 1;
    if (!load_model(source_path, source, true, 0, 0, 0)) return 1;
    PoseOptions o;
    if (!parse_pose_options(argc, argv, 4, "--retarget", o)) return 2;
    RetargetResult result;
    // A neutral ratio, for the report below, in case the retarget leaves the field alone.
    result.hip_scale = 1.0f;
    if (!retarget_clips(target, source, &result)) {
        // Two failures are told apart here: the target lacks joints a biped needs, which are
        // listed, or the skeletons are fine on that count and none of the source maps across.
        if (!result.missing.empty()) {
            std::fprintf(stderr, "--retarget: %s does not stand as a biped; MISSING: %s\n", target_path,
                         printable_text(retarget_missing_text(result)).c_str());
            return 1;
        }
        std::fprintf(stderr, "--retarget: nothing in %s maps onto %s\n", source_path, target_path);
        return 1;
    }
    std::printf("%s <- %s\n  matched %zu  bind-pose %zu  unused %zu  hip scale %.6f\n", target_path, source_path,
                size_t(result.matched), size_t(result.left_in_bind_pose), size_t(result.source_unmatched),
                result.hip_scale);
    // A retarget that succeeded can still have left joints without a driver, so the same list is
    // reported again as a remark and not as an error.
    const std::string missing = retarget_missing_text(result);
    if (!missing.empty())
        std::printf("  %s\n", ("NOT DRIVEN: " + printable_text(missing)).c_str());
    else
        std::printf("  %s\n", "every required joint driven");
    // The clip number counts in target.clips as the retarget left it, not in the source's own
    // list.
    const std::vector<Mat4> m = skinning_matrices(target, o.clip, o.time);
    if (m.empty()) {
        // The match report may still sit in the stdout buffer; flushing it keeps it ahead of the
        // error when both streams go to one place.
        std::fflush(stdout);
        std::fprintf(stderr, "--retarget: clip %u does not exist\n", unsigned(o.clip));
        return 1;
    }
    std::printf("clip %u '%s' t=%.4f\n", unsigned(o.clip), printable_text(target.clips[o.clip].name).c_str(), o.time);
    if (o.joints) {
        print_posed_joints(target, m);
        return 0;
    }
    const size_t skinned = target.skin.size();
    for (size_t v = 0; v < target.positions.size(); v += o.stride) {
        const Vec3 p = target.positions[v];
        // A vertex past the end of the skin prints as 0 0 0 here, where --pose prints its bind
        // position.
        const Vec3 q = v < skinned ? skin_from_zero(p, target.skin[v], m) : Vec3{0, 0, 0};
        std::printf("v %zu bind %.6f %.6f %.6f posed %.6f %.6f %.6f\n", v, p.x, p.y, p.z, q.x, q.y, q.z);
    }
    return 0;
}

}  // namespace tarnwick::probe
