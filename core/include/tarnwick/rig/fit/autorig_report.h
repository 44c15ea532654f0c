// The automatic rigger's request and report: how finely to voxelise, which
// points and joints the user placed, which fallbacks may run and how to
// cancel; whether a skeleton was fitted, the body frame measured, the limb
// ends found and every named check on the way with the failure text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/cancel.h"
#include "tarnwick/base/vec.h"
#include "tarnwick/rig/fit/guide_joints.h"

namespace tarnwick {

// How far one bone's skin influence reaches: `reach` scales its inner
// radius (0.1..4), `falloff` the width over which it fades (0.05..4).
struct BoneReach {
    float reach = 1;
    float falloff = 1;
};

struct AutorigRequest {
    uint32_t resolution = 128;       // voxel cells along the longest side of the bounds
    uint32_t bind_resolution = 128;  // read by the skin binding
    std::vector<Vec3> landmarks;     // limb-end points placed by the user (used from five)
    std::array<Vec3, kGuideCount> guides{};  // in GuideJoint order
    std::array<uint8_t, kGuideCount> guide_set{};
    uint8_t shape_fallback = 0;  // read a skeleton off the shape when the biped fit fails
    uint8_t reorient = 1;        // allow the plausibility test and the re-oriented retry
    uint8_t try_parts = 1;       // allow fitting the mesh part by part
    uint8_t hand_detail = 1;     // run the hand and foot refinement after a fit
    uint8_t proportions = 0;     // 1 the second proportion set, else the first
    std::vector<BoneReach> bone_reaches;  // per bone, read by the skin binding
    std::vector<uint8_t> bone_flags;      // per bone; nonzero: the bone gets no weights
    uint8_t rigid = 1;           // rigid-pieces binding, read by the skin binding
    CancelCheck cancel = nullptr;
    void* cancel_user = nullptr;
    uint32_t threads = 0;  // worker threads of the skin binding and the digit search; 0 picks them from the machine

    bool cancelled() const { return cancel && cancel(cancel_user); }
    bool any_guide_placed() const;
};

struct AutorigCheck {
    std::string name;
    uint8_t passed = 0;
    float value = 0;
};

// Rig source codes, as a rig records how its skeleton came about.
enum RigSource : uint8_t {
    RigSourceFittedBiped = 1,
    RigSourceShape = 2,
    RigSourceUserPoints = 3,
    RigSourceUserJoints = 4,
    RigSourceBestGuess = 5,
};

struct AutorigReport {
    uint8_t ok = 0;
    uint8_t source = 0;  // a RigSource, 0 for none
    float margin = 0;    // smallest safety margin of the fit, 0..1
    std::string message; // the failure text; empty after a clean fit
    float height = 0;    // extent of the figure along up
    Vec3 up{0, 1, 0};
    Vec3 forward{0, 0, 1};
    Vec3 side{1, 0, 0};  // up x forward: the figure's left
    float crotch_height = 0;
    float neck_height = 0;
    uint32_t limb_end_count = 0;
    std::vector<Vec3> limb_ends;
    std::vector<AutorigCheck> checks;  // in the order they ran
    std::array<Vec3, kGuideCount> joints{};
    std::array<uint8_t, kGuideCount> placed{};
    Vec3 centre;  // the pelvis moved onto the median plane
    uint64_t bone_count = 0;
    uint64_t part_triangles = 0;
    uint64_t hand_detail_result = 0;
    uint64_t bound_count = 0;
};

// One attempt of a fit: the report it fills and the caller's output, which
// receives the whole report at every stop.
struct FitContext {
    AutorigReport report;
    AutorigReport* output = nullptr;
};

// Appends a check row; rows are never removed or reordered.
void add_check(AutorigReport& report, std::string_view name, bool passed, float value);

// Sets the message, clears ok, copies the report out; returns false.
bool fail_fit(FitContext& context, std::string_view text);

std::string failure_text(const AutorigReport& report);

// The failure text and the check rows as one line fit for the log: bone
// names and other file-derived bytes in the message are escaped.
std::string report_log_line(const AutorigReport& report);

// "a fitted biped", "a skeleton read off the shape", "your own points",
// "your own joints", "a best guess, check the joints"; empty for any other.
std::string_view rig_source_phrase(uint8_t source);

}  // namespace tarnwick
