// The control ids of the Scene card, shared by the panel that builds the
// card and the window that handles its presses. The card docks beside the
// pane; its scene list is a tree whose rows carry ids of their own
// (scene_list.h), and its light kinds, patterns, colour, texture sizes and
// scene tiles are families (card_controls.h).
#pragma once

#include <cstdint>

namespace tarnwick::dopus::scene_ids {

enum : int32_t {
    kCard = 428,
    kAddModel = 430,
    kRemove = 431,
    kAttach = 432,
    kSceneList = 463,
    kSaveScene = 464,
    kLoadScene = 465,
    kGroup = 466,
    kRename = 467,
    kObjectName = 468,  // the name field: its text is taken with the panel's edits
    kClose = 473,       // the header's close button: closing the docked card
    kLightingLink = 495,
    kNote = 496,        // the prose under the lighting link
    kOpenFolder = 645,  // the link under the scenes that hold the model
    kScenes = 646,
    kOverrideTextures = 698,  // "Override global"
    kDuplicate = 719,
    kAddLightBase = 720,  // "Add light": kind k's button, base + k, k below kLightKinds
    kBrightness = 724,    // the LIGHT section's sliders and switch
    kCone = 725,
    kLightSize = 726,
    kShadow = 727,
    kOriginToCentre = 802,
    kOriginToBase = 803,
    kAskBeforeRemoving = 848,
};

// Point, spot, sun and area: the "Add light" buttons end at 723.
inline constexpr int32_t kLightKinds = 4;

}  // namespace tarnwick::dopus::scene_ids
