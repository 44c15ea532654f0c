// The control ids of the Lighting card, shared by the panel that builds the
// card and the window that handles its presses. The pane menu's "Point
// lights" item reuses the card's switch id. The light switches, colours,
// drive tiles, falloff and gobo tiles are families (`kLightToggleBase` and
// the rest, look_cards.h).
#pragma once

#include <cstdint>

namespace tarnwick::dopus::lighting_ids {

enum : int32_t {
    kCard = 14,
    kPointLights = 35,  // the switch in the card's head
    kRings = 36,  // the orbit rings that place the three lights
    kDistance = 37,  // the chosen light's three sliders
    kIntensity = 38,
    kSize = 39,
    kLampSoftness = 277,
    kGoboScale = 328,
    kGoboPanX = 329,
    kGoboPanY = 330,
    kGoboRotation = 331,
    kGoboSoftness = 332,
    kGoboStrength = 333,
    kGoboPhase = 334,
    kAddGoboImages = 335,
    kRemoveGoboImage = 336,
    kGoboPictures = 337,  // the grid of the user's gobo images
    kGoboRepeat = 346,
    kGoboOutside = 347,
    kEmitterStrength = 363,
    kCasting = 497,  // the SHADOWS section: "Casting", "Shadows", "Contact shadows", then "Soft" at 501
    kShadows = 498,
    kContactShadows = 499,
    kRenderingCardLink = 500,  // "Rendering card": opens the Traced effects card
    kSoft = 501,
    kFileLights = 502,  // the two group switches, "File" and "Glowing"
    kGlowingLights = 503,
    kDriveNear = 680,  // the DRIVE BY section's four sliders, in this order
    kDriveFar = 681,
    kDriveAtNear = 682,
    kDriveAtFar = 683,
    kDriveSources = 691,  // the DRIVE BY section's grid
};

}  // namespace tarnwick::dopus::lighting_ids
