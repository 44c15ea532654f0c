/*
 * Supports the skin-weight modes from reading the options to printing the results. The tuning
 * flags go straight into the binding options, except reach and falloff, which are gathered first
 * and then spread over the bones. The rig test has to pass before a caller indexes the skin by
 * vertex, and the skinning sum gives the positions whose distances end up in the percentile line.
 * No state is kept between calls.
 */
#include "weight_tools.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tarnwick/scene/matrix.h"

namespace tarnwick::probe {
namespace {

// The value after `flag` when `word` begins with it.
const char* value_of(const char* word, const char* flag) {
    // The result points into the word itself, just past the flag, so it lives as long as argv
    // does. "--reach=" with nothing after it gives an empty text, not null.
    const size_t n = std::strlen(flag);
    return std::strncmp(word, flag, n) == 0 ? word + n : nullptr;
}

float read_float(const char* text) { return std::strtof(text, nullptr); }
int32_t read_int(const char* text) { return int32_t(std::strtol(text, nullptr, 10)); }

}  // namespace

void parse_bind_tuning(int argc, char** argv, int first, AutorigOptions& options, size_t bones) {
    // Kept aside because they are stored per bone: the last value on the command line has to be
    // known before the list is filled. Without the flags both are 1.
    float reach = 1.0f, falloff = 1.0f;
    for (int i = first; i < argc; ++i) {
        const char* w = argv[i];
        // Every row is tried: "--smooth=" is no prefix of "--smooth-share=".
        if (const char* v = value_of(w, "--stiffness=")) options.weight_blend = read_float(v);
        if (const char* v = value_of(w, "--smooth=")) options.smooth_passes = read_int(v);
        if (const char* v = value_of(w, "--reach=")) reach = read_float(v);
        if (const char* v = value_of(w, "--falloff=")) falloff = read_float(v);
        if (const char* v = value_of(w, "--power=")) options.weight_exponent = read_float(v);
        if (const char* v = value_of(w, "--neighbours=")) options.family_only = read_int(v) != 0;
        if (const char* v = value_of(w, "--smooth-share=")) options.smooth_by_height = read_float(v);
        if (const char* v = value_of(w, "--smooth-radii=")) options.smooth_by_thickness = read_float(v);
        // The plain switches can only turn a rule on; no word here turns one off again.
        if (std::strcmp(w, "--knuckles") == 0) options.finger_rule = true;
        if (std::strcmp(w, "--shoulder-plane") == 0) options.arm_rule = true;
        if (std::strcmp(w, "--fixups-late") == 0) options.rules_after_smoothing = true;
        if (const char* v = value_of(w, "--knuckle-back=")) options.finger_margin = read_float(v);
        if (const char* v = value_of(w, "--shoulder-in=")) options.arm_margin = read_float(v);
        if (const char* v = value_of(w, "--voxels=")) options.grid_resolution = read_int(v);
    }
    // Replaces the whole list, one entry per bone, all alike.
    options.reach.assign(bones, BoneReach{reach, falloff});
}

Vec3 skin_from_zero(const Vec3& p, const SkinInfluence& s, const std::vector<Mat4>& m) {
    Vec3 q{0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        // The negated test also drops a NaN weight, and the index test keeps a stray bone number
        // from reading past the matrices. With identity matrices and counted weights of 0.5 and
        // 0.25, the point (4, 0, 0) comes out as (3, 0, 0).
        if (!(s.weights[k] > 0) || s.bones[k] >= m.size()) continue;
        const Vec4 r = mat4_mul_vec4(m[s.bones[k]], {p.x, p.y, p.z, 1});
        q = {q.x + s.weights[k] * r.x, q.y + s.weights[k] * r.y, q.z + s.weights[k] * r.z};
    }
    return q;
}

bool is_rigged(const Scene& scene) {
    return !scene.bones.empty() && scene.skin.size() == scene.positions.size();
}

void print_region_line(const RegionErrors& e) {
    // A region no vertex fell in has no score; 0 would read as a perfect one.
    if (e.shoulder_count + e.armpit_count + e.groin_count + e.hands_count == 0) {
        std::printf("  regions L1: all %.3f  no region could be matched (no bone has a standard name)\n", e.all);
        return;
    }
    // Returns a string by value, since the buffer is local. The temporaries in the call below live
    // until printf has returned, so their c_str() pointers hold.
    auto score = [](double value, uint64_t count) {
        char text[32];
        if (count == 0) return std::string("-");
        std::snprintf(text, sizeof text, "%.3f", value);
        return std::string(text);
    };
    std::printf("  regions L1: all %.3f  shoulder %s  armpit %s  groin %s  hands %s\n", e.all,
                score(e.shoulder, e.shoulder_count).c_str(), score(e.armpit, e.armpit_count).c_str(),
                score(e.groin, e.groin_count).c_str(), score(e.hands, e.hands_count).c_str());
}

void print_percentiles(const char* head, std::vector<float>& values) {
    // The caller's vector really gains this 0. It keeps the mean's division and the two lookups
    // below valid.
    if (values.empty()) values.push_back(0);
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (float v : values) sum += v;
    // The p95 index is size * 95 / 100 in whole numbers and stays below the size: 100 values pick
    // index 95, 20 pick index 19 (also the maximum), a single one picks index 0. The values must
    // already be percentages.
    std::printf("%smean %.2f%%  p95 %.2f%%  max %.2f%%\n", head, sum / double(values.size()),
                values[values.size() * 95 / 100], values.back());
}

}  // namespace tarnwick::probe
