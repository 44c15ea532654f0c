// The rig lights' "simple" drivers: each of the three lights of the lighting
// rig may have its intensity driven by a scene object's distance. They are
// kept in the animation document as five-node distance drivers and shown on
// the lighting card's "DRIVE BY" rows as three plain records (the source
// object, near and far in units of the model's radius, and the intensities
// at near and far). Also what the driver evaluation reads from the window.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/drivers.h"
#include "tarnwick/panels/display/look_cards.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct ViewerState;

// The id a driver assigns to rig light `slot`'s field (0 on, 1 azimuth, 2
// elevation, 3 distance, 4 intensity, 5 size, 6-8 colour).
inline constexpr int32_t kRigLightChannelBase = 0x100000;
inline constexpr int32_t rig_light_channel(int32_t slot, int32_t field) { return kRigLightChannelBase + 16 * slot + field; }

// Half the diagonal of the bounds, never below 1e-6 x max(1, the centre's
// distance from the origin); 1 for empty or unmeasurable bounds.
float driver_radius(const Bounds& bounds);

// True for a simple driver of a rig light's intensity (simple_driver_target
// of tarnwick/viewer_records/lists/anim_rules.h, the same drivers an apply replaces):
// `slot` and `out` are its light and its record (near and far divided by
// `radius`; a radius that is not positive counts as 1).
bool simple_driver_target(const Driver& driver, float radius, int32_t& slot, LightDrive& out);

// Takes the lighting card's three records into the drivers: the simple
// drivers are replaced, others keep their order, the document is saved.
// False, nothing touched, when the records equal those last applied.
bool apply_light_drivers(ViewerState& s, HWND window);

// Shows the drivers' records on the lighting card and keeps them as the
// window's applied records (when a document is adopted); a later driver of
// a slot wins. The drivers are the document's (`animation`), measured
// against the shown scene's size.
void read_light_drivers(const Scene& scene, const AnimAsset& animation, std::array<LightDrive, 3>& light_drives,
                        DisplayPanel& panel);

// What the drivers read from the window: the time, the rig lights' fields
// and the panel's control values, and the rig lights' and scene objects'
// positions.
DriverContext driver_context(const ViewerState& s);

// Evaluates the animation's enabled drivers once, in list order, with the
// window's context, and applies every value they yield together
// (apply_driven_values); a driver whose inputs did not change since its
// last evaluation yields nothing and leaves its target alone. The plans are
// compiled again whenever the driver list differs from the one they were
// made from. Nothing without drivers or while a run is under way. True
// when values were applied.
bool run_drivers(ViewerState& s, HWND window);

}  // namespace tarnwick::dopus
