// The helper's environment settings, read once into one record that the
// device holds and the passes read through it. A default-made record is what
// the helper does with none of the variables set.
#pragma once

namespace tarnwick::render {

struct Helper_Options {
    // The presentation floor's switches: each on unless its variable is
    // exactly "off" or "0".
    bool floor_reflect = true;     // TARNWICK_FLOOR_REFLECT: the floor's mirror image
    bool floor_occlusion = true;   // TARNWICK_FLOOR_OCCLUSION: the model's shadow box on the floor
    bool mirror_when_seen = true;  // TARNWICK_MIRROR_WHEN_SEEN: the mirror drawn only where the floor shows
    bool floor_horizon = true;     // TARNWICK_FLOOR_HORIZON: the floor's fade widened toward the horizon
    bool sky_occlusion = true;     // TARNWICK_SKY_OCCLUSION: the floor's sky visibility field
    // TARNWICK_REFLECT_MOVING_QUARTER: reflections at a quarter of the size
    // (not half) while the view moves.
    bool reflect_moving_quarter = true;
    bool taa = true;             // TARNWICK_TAA: temporal reuse of samples
    // TARNWICK_SUBMIT_OVERLAP: intermediate samples and staged uploads go
    // without waiting for the previous submission.
    bool submit_overlap = true;
    bool contact_reach = true;   // TARNWICK_CONTACT_REACH: off gives contact shadows a fixed -0.4 reach
    bool floor_bounce = true;    // TARNWICK_FLOOR_BOUNCE: the floor's bounce light
};

// Reads the variables above from the environment.
Helper_Options read_helper_options();

}  // namespace tarnwick::render
