// Guide joints read off a mesh or a skeleton, and the test whether guides
// make a standing human figure inside the mesh. The vertex passes run over
// structure-of-arrays body coordinates, eight vertices at a time where the
// processor offers AVX2 (with the OS saving its registers), on the thread
// split of parallel_ranges; both forms give the same result.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/rig/fit/guide_joints.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// Which form a vertex pass runs; automatic picks the eight-wide one when the
// processor and the OS allow it. Forcing eight_wide where AVX2 is missing
// runs the plain form.
enum class VectorForm : uint8_t { automatic, plain, eight_wide };

bool eight_wide_available();

// Vertices in the body coordinates of a frame; each array holds `count`
// entries and filler up to the next multiple of 8 (-1e30 in u, 0 in s and
// f, so filler never passes a height test).
struct BodyCoords {
    uint64_t count = 0;
    std::vector<float> u, s, f;
};

// Vertices in a node's range are moved by the node's pending transform when
// any node's differs from the identity (a later node wins on overlaps).
BodyCoords body_coords(const Scene& scene, const BodyFrame& frame);

struct SideExtremes {
    float left_value = -1e30f;  // the largest s
    int64_t left_vertex = -1;
    float right_value = -1e30f;  // the largest -s
    int64_t right_vertex = -1;
};

// Over the vertices with u > min_height; of equal values the lowest vertex.
SideExtremes side_extremes(const BodyCoords& coords, float min_height, VectorForm form = VectorForm::automatic);

struct GroundBand {
    double left_sum = 0, right_sum = 0;
    uint64_t left_count = 0, right_count = 0;
};

// Over the vertices with -band <= u < band: the sums and counts of s for
// s > 0 (left) and s <= 0 (right).
GroundBand ground_band_sums(const BodyCoords& coords, float band, VectorForm form = VectorForm::automatic);

// For each of the 13 joints (body coordinates u, s, f), the smallest squared
// distance to a vertex; 1e30 when there is none.
std::array<float, kGuideCount> nearest_vertex_distances(const BodyCoords& coords,
                                                        const std::array<Vec3, kGuideCount>& joints,
                                                        VectorForm form = VectorForm::automatic);

// The first guess of the guides: the template, with the wrists and elbows on
// the line from each shoulder to the body's farthest point on that side and
// the knees and ankles over the middle of each foot's ground contact.
AutorigGuides solve_limb_pose(const Scene& scene, const Vec3& up, const Vec3& forward,
                              VectorForm form = VectorForm::automatic);

// True when the guides make a plausible standing human inside the mesh. On
// the first failed test, false with *reason (when given) set to one of: "not
// every joint is placed", "the model has no height", "the head, neck and hips
// are not stacked", "a knee is not between the hips and the foot", "a
// shoulder is not between the hips and the head", "a left joint is not on the
// left", "the two sides are not alike", "the arms are not a human's length",
// "the legs are not a human's length", "the body is not a human's length",
// "a joint is off the model".
bool check_guides_fit(const Scene& scene, const AutorigGuides& guides, const Vec3& up, const Vec3& forward,
                      std::string* reason = nullptr, VectorForm form = VectorForm::automatic);

// The bind-pose origin of the bone `name` resolves to (Scene::find_bone):
// the inverse of a non-identity inverse bind, else the rest-pose world matrix.
std::optional<Vec3> bone_joint_position(const Scene& scene, std::span<const Mat4> rest_world,
                                        std::string_view name);

// Guides at the head ends of the standard bones (head, neck_01, upperarm,
// lowerarm, hand, calf, foot); Hips midway between thigh_l and thigh_r when
// both are found. Joints whose bone is missing stay unplaced.
AutorigGuides guides_from_skeleton(const Scene& scene);

}  // namespace tarnwick
