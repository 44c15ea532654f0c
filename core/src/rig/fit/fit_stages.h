// The two halves of fit_biped and what passes between them: the figure
// analysis (grid, core, limb ends, up, head, feet, hands, facing) and the
// joint placement (paths, parting, spine, neck, limbs, centring, skeleton).
// Private to rig/fit.
#pragma once

#include <vector>

#include "tarnwick/rig/fit/fit_biped.h"

namespace tarnwick::fit {

struct Figure {
    ShapeGrid grid;
    std::vector<float> boundary;
    FitFrame frame;
    bool assisted = false;
    float diagonal = 0;
    LimbEnd head, left_hand, right_hand, left_foot, right_foot;
    float median = 0;        // side coordinate of the median plane
    float across = 0;        // |hand axis . side|
    float head_offset = 0;   // head off the median / height
    float hands_out = 0;     // the nearer hand's offset from the median / height
};

// Stages up to the body frame; false (through fail_fit) on a stop.
bool analyse_figure(const Scene& scene, FitContext& context, const AutorigRequest& request, bool use_guide_ends,
                    Figure& figure);

// The joints and the skeleton; false (through fail_fit) on a stop.
bool place_joints(Scene& scene, FitContext& context, const AutorigRequest& request, bool use_guide_ends,
                  const Figure& figure);

}  // namespace tarnwick::fit
