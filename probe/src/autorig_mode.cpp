// --autorig MODEL [--out OUT.glb] [--drive MODEL] [--pose-clip N]
// [--pose-time S] [--fit-only] [--shape] [--resolution N] [--stiffness F]
// [--smoothing N]: the automatic rigger on one model whose own rig is thrown
// away, with its verdict, time, measurements, checks, limb ends and joints;
// on request the clips of another model retargeted onto the fitted skeleton
// and the rigged model written as binary glTF.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model_source.h"
#include "pose_options.h"
#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/export/model_writers.h"
#include "tarnwick/rig/fit/autorig.h"
#include "tarnwick/rig/rest_reposing.h"
#include "tarnwick/rig/retarget.h"
#include "tarnwick/rig/skin/skin_binding.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick::probe {
namespace {

// Rigs one model from scratch inside a single Scene that every step shares. The options are parsed
// and the output path checked first; then the model is loaded, posed if asked, stripped of its
// bones, skin and clips, and handed to the fitter. The order matters: the pose has to be baked
// while the old rig still exists, and driving and writing need the fitted result. A rejected
// option value returns 2, a refusal or failure returns 1, and success returns 0.
struct AutorigFlags {
    const char* out = nullptr;
    const char* drive = nullptr;
    int64_t pose_clip = -1;
    float pose_time = 0;
    bool fit_only = false;
    bool shape = false;
    uint32_t resolution = 128;
    float stiffness = 1.0f;
    int32_t smoothing = 16;
};

// Starts at 3 because argv[2] is the model path. An option that takes a value consumes the next
// word through ++i; as the last word it has nothing to consume, so the default stays. Unknown
// words are passed over, and only a rejected --pose-time makes this return false.
bool parse_flags(int argc, char** argv, AutorigFlags& f) {
    for (int i = 3; i < argc; ++i) {
        const char* w = argv[i];
        const bool has_value = i + 1 < argc;
        if (std::strcmp(w, "--out") == 0) {
            if (has_value) f.out = argv[++i];
        } else if (std::strcmp(w, "--drive") == 0) {
            if (has_value) f.drive = argv[++i];
        } else if (std::strcmp(w, "--pose-clip") == 0) {
            if (has_value) f.pose_clip = std::strtoll(argv[++i], nullptr, 10);
        } else if (std::strcmp(w, "--pose-time") == 0) {
            // The ++i happens in the condition, so argv[i] in the message below is already the
            // rejected value and not the option's name.
            if (has_value && !read_time(argv[++i], f.pose_time)) {
                std::fprintf(stderr, "--autorig: --pose-time must be a finite number of seconds, not %s\n", argv[i]);
                return false;
            }
        } else if (std::strcmp(w, "--fit-only") == 0) {
            f.fit_only = true;
        } else if (std::strcmp(w, "--shape") == 0) {
            f.shape = true;
        } else if (std::strcmp(w, "--resolution") == 0) {
            if (has_value) f.resolution = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(w, "--stiffness") == 0) {
            if (has_value) f.stiffness = std::strtof(argv[++i], nullptr);
        } else if (std::strcmp(w, "--smoothing") == 0) {
            if (has_value) f.smoothing = int32_t(std::strtol(argv[++i], nullptr, 10));
        }
    }
    return true;
}

}  // namespace

int autorig_mode(int argc, char** argv) {
    const char* path = argv[2];
    AutorigFlags f;
    if (!parse_flags(argc, argv, f)) return 2;
    // The rigged model may not replace the model it was made from: refused
    // before anything is read.
    if (f.out) {
        // An empty string means the output path is acceptable; anything else is the message to
        // print.
        const std::string refusal = check_not_input(path, f.out);
        if (!refusal.empty()) {
            std::fprintf(stderr, "%s\n", refusal.c_str());
            return 1;
        }
    }
    Scene scene;
    if (!load_model(path, scene, true, 0, 0, 0)) return 1;
    AutorigRequest request;
    request.resolution = f.resolution;
    request.shape_fallback = f.shape ? 1 : 0;
    // The default of -1 means no pose was asked for; clip 0 is a valid choice. Baking reads the
    // model's own clips, so it must stay above the lines that clear them.
    if (f.pose_clip >= 0) {
        bake_pose_into_mesh(scene, size_t(f.pose_clip), f.pose_time);
        // Baking moves the vertices, so the box is rebuilt from an empty one; the loaded bounds
        // would still describe the unposed mesh.
        Bounds box;
        for (const Vec3& p : scene.positions) widen_bounds(box, p);
        scene.bounds = box;
    }
    scene.bones.clear();
    scene.skin = SharedVec<SkinInfluence>();
    scene.clips.clear();
    scene.revision += 1;

    AutorigReport report;
    const auto t0 = std::chrono::steady_clock::now();
    // With --fit-only no skin is bound here, and the tuned binding below is skipped too.
    bool fitted = f.fit_only ? fit_biped_guided(scene, &report, request) : autorig(scene, &report, request);
    // The binding's own tuning, when asked for, replaces the rigger's skin.
    if (fitted && !f.fit_only && (f.stiffness != 1.0f || f.smoothing != 16)) {
        AutorigOptions bind;
        // Grid resolution and reach come from the request the rigger was given, so only the blend
        // and the smoothing passes are set from the flags. --resolution does not feed this grid
        // directly.
        bind.grid_resolution = int32_t(request.bind_resolution);
        bind.weight_blend = f.stiffness;
        bind.smooth_passes = f.smoothing;
        bind.reach = request.bone_reaches;
        // A failed binding turns a successful fit into a refusal: the verdict, the message and the
        // return value below all follow this flag.
        fitted = bind_skin(scene, &report, bind);
        // A message already in the report is kept; this text only fills an empty one.
        if (!fitted && report.message.empty()) report.message = "the skin could not be bound with these settings";
    }
    const auto t1 = std::chrono::steady_clock::now();
    // Covers the fit and any second binding, but not loading or pose baking. 2,500,000,000 ns
    // prints as 2.50 s.
    const double seconds = double(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()) / 1e9;

    const std::string phrase(rig_source_phrase(report.source));
    std::printf("%s\n  %s in %.2f s  by %s\n", path, fitted ? "FITTED" : "REFUSED", seconds,
                phrase.empty() ? "nothing" : phrase.c_str());
    if (!fitted) std::printf("  refusal: %s\n", printable_text(report.message).c_str());
    // Measurements, checks and limb ends are printed for a refused model as well, which is why the
    // return for a refusal comes only after them.
    std::printf("  confidence %.3f  height %.4f  crotch %.4f  neck %.4f  ends %d\n", report.margin, report.height,
                report.crotch_height, report.neck_height, int(report.limb_end_count));
    std::printf("  up [%.2f %.2f %.2f]  facing [%.2f %.2f %.2f]  left [%.2f %.2f %.2f]\n", report.up.x, report.up.y,
                report.up.z, report.forward.x, report.forward.y, report.forward.z, report.side.x, report.side.y,
                report.side.z);
    for (const AutorigCheck& c : report.checks)
        std::printf("  %-32s %s  %.4f\n", printable_text(c.name).c_str(), c.passed ? "ok  " : "FAIL", c.value);
    for (const Vec3& e : report.limb_ends) std::printf("  end  %+9.5f %+9.5f %+9.5f\n", e.x, e.y, e.z);
    if (!fitted) return 1;

    std::printf("  %zu bones, %zu of %zu vertices reached by a march\n", size_t(report.bone_count),
                size_t(report.bound_count), scene.positions.size());
    std::vector<Mat4> world(scene.bones.size());
    for (size_t i = 0; i < scene.bones.size(); ++i) {
        const Bone& b = scene.bones[i];
        const Mat4 local = mat4_from_trs(b.rest.translation, b.rest.rotation, b.rest.scale);
        // Relies on parents standing before their children, since the parent's world matrix is
        // read as already computed. A negative or out-of-range parent makes the bone a root. For
        // example, with no rotation and unit scale, a parent at height 1.0 and a child offset of
        // 0.5 put the child at 1.5.
        world[i] = b.parent >= 0 && size_t(b.parent) < world.size() ? mat4_mul(world[size_t(b.parent)], local) : local;
        const Vec3 t = world[i].translation();
        std::printf("j %-12s %+9.5f %+9.5f %+9.5f\n", printable_text(b.name).c_str(), t.x, t.y, t.z);
    }

    if (f.drive) {
        Scene driver;
        if (!load_model(f.drive, driver, true, 0, 0, 0)) return 1;
        RetargetResult result;
        result.hip_scale = 1.0f;
        // Failure returns before the write step, so no output file is produced when a requested
        // drive did not work.
        if (!retarget_clips(scene, driver, &result)) {
            std::fputs("retarget failed\n", stderr);
            return 1;
        }
        const std::string missing = retarget_missing_text(result);
        std::printf("  driven by %s: %zu joints matched, %zu clips, %s\n", f.drive, size_t(result.matched),
                    scene.clips.size(), missing.empty() ? "every required joint present" : missing.c_str());
    }
    if (f.out) {
        const ModelWriteResult written = write_glb(scene, ModelWriteOptions{});
        // An empty byte buffer counts as a failure even without an error text, so an empty file is
        // never written.
        if (!written.error.empty() || written.bytes.empty()) {
            std::fprintf(stderr, "write failed: %s\n", written.error.c_str());
            return 1;
        }
        std::string why;
        if (!write_output_file(f.out, written.bytes, why)) {
            std::fprintf(stderr, "cannot write %s\n", f.out);
            return 1;
        }
        std::printf("  wrote %s, %zu bytes\n", f.out, written.bytes.size());
    }
    return 0;
}

}  // namespace tarnwick::probe
