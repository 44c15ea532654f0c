// --pose MODEL [--joints] [--clip N] [--time S] [--stride N]: a skinned
// model posed by one of its own clips at one moment, as joint lines or as
// the bind and posed positions of every n-th vertex.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model_source.h"
#include "pose_options.h"
#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick::probe {

// Writes `time` only once the number has passed, so a refused text leaves the caller's value as it
// was. Text such as "1e99" overflows a float, reads as infinity and is refused; in "1.5s" the
// reading stops at the letter and gives 1.5.
bool read_time(const char* text, float& time) {
    const float t = std::strtof(text, nullptr);
    if (!std::isfinite(t)) return false;
    time = t;
    return true;
}

bool parse_pose_options(int argc, char** argv, int first, const char* mode, PoseOptions& options) {
    for (int i = first; i < argc; ++i) {
        const char* word = argv[i];
        if (std::strcmp(word, "--joints") == 0) {
            options.joints = true;
            continue;
        }
        const bool clip = std::strcmp(word, "--clip") == 0, time = std::strcmp(word, "--time") == 0;
        const bool stride = std::strcmp(word, "--stride") == 0;
        if (!clip && !time && !stride) continue;
        if (i + 1 >= argc) break;
        // The index stays on the option, so the value is scanned as a word of its own next:
        // "--clip --joints" reads as clip 0 and then turns the joint lines on.
        const char* value = argv[i + 1];
        if (clip) options.clip = uint32_t(std::strtoul(value, nullptr, 10));
        if (stride) {
            // Parsed as signed so that "-3" falls under 2 and becomes 1 instead of wrapping to a
            // huge count. The stride must be at least 1, because the vertex loops add it to their
            // index and a stride of 0 would never end.
            const long long n = std::strtoll(value, nullptr, 10);
            options.stride = n < 2 ? 1 : uint64_t(n);
        }
        if (time && !read_time(value, options.time)) {
            std::fprintf(stderr, "%s: --time must be a finite number of seconds, not %s\n", mode, value);
            return false;
        }
        // The scan goes on with the value, which may itself be an option.
    }
    return true;
}

// fmin and fmax return the other operand when one is NaN, so a NaN coordinate leaves that side of
// the box as it was.
void widen_bounds(Bounds& b, const Vec3& p) {
    b.min_x = std::fmin(b.min_x, p.x), b.max_x = std::fmax(b.max_x, p.x);
    b.min_y = std::fmin(b.min_y, p.y), b.max_y = std::fmax(b.max_y, p.y);
    b.min_z = std::fmin(b.min_z, p.z), b.max_z = std::fmax(b.max_z, p.z);
}

// The inverse bind matrix takes model space to the bone's own space, so its inverse carries the
// bone's origin back to model space, and the translation is that point.
Vec3 bind_position(const Bone& bone) { return mat4_inverse(bone.inverse_bind).translation(); }

void print_posed_joints(const Scene& scene, const std::vector<Mat4>& skinning) {
    for (size_t i = 0; i < scene.bones.size() && i < skinning.size(); ++i) {
        const Vec3 b = bind_position(scene.bones[i]);
        // The 1 in w lets the matrix's translation act on the point; with 0 only its rotation and
        // scale would.
        const Vec4 p = mat4_mul_vec4(skinning[i], {b.x, b.y, b.z, 1});
        std::printf("j %s %.6f %.6f %.6f\n", printable_text(scene.bones[i].name).c_str(), p.x, p.y, p.z);
    }
}

int pose_mode(int argc, char** argv) {
    const char* path = argv[2];
    Scene scene;
    if (!load_model(path, scene, true, 0, 0, 0)) return 1;
    PoseOptions o;
    if (!parse_pose_options(argc, argv, 3, "--pose", o)) return 2;
    if (scene.clips.empty()) {
        std::fprintf(stderr, "--pose: this model has no %s\n", "clip");
        return 1;
    }
    // Joint lines need bones and a clip only, so a model without skin weights is still accepted
    // with --joints.
    if (scene.skin.empty() && !o.joints) {
        std::fprintf(stderr, "--pose: this model has no %s\n", "skin - try --joints");
        return 1;
    }
    // An empty result stands for a clip number that is out of range. This test has to come before
    // the report line below, which indexes scene.clips with the same number.
    const std::vector<Mat4> m = skinning_matrices(scene, o.clip, o.time);
    if (m.empty()) {
        std::fprintf(stderr, "--pose: clip %u does not exist\n", unsigned(o.clip));
        return 1;
    }
    std::printf("%s clip %u '%s' t=%.4f\n", path, unsigned(o.clip), printable_text(scene.clips[o.clip].name).c_str(),
                o.time);
    if (o.joints) {
        print_posed_joints(scene, m);
        return 0;
    }
    const size_t skinned = scene.skin.size();
    // The index printed is the vertex's own: a stride of 100 prints vertices 0, 100, 200 and so
    // on.
    for (size_t v = 0; v < scene.positions.size(); v += o.stride) {
        const Vec3 p = scene.positions[v];
        // A vertex past the end of the skin has no weights to follow and is printed at its bind
        // position.
        const Vec3 q = v < skinned ? skin_point(p, scene.skin[v], m) : p;
        std::printf("v %zu bind %.6f %.6f %.6f posed %.6f %.6f %.6f\n", v, p.x, p.y, p.z, q.x, q.y, q.z);
    }
    return 0;
}

}  // namespace tarnwick::probe
