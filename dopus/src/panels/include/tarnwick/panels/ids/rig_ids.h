// The control ids of the "Fit a skeleton" card and of the FIT SKELETON card
// the rail shows while joints are adjusted or fitted by hand, shared by the
// panel that builds the cards and the window that handles their presses.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::rig_ids {

enum : int32_t {
    kCard = 504,
    kFitSkeleton = 505,
    kStop = 506,
    kFitManually = 507,
    kClearAll = 508,
    kRigTheShape = 509,
    kAdjustJoints = 510,
    kRemoveSkeleton = 578,
    kUseAsCharacter = 588,
    kExportModel = 589,
    kMoveThisJointOnly = 590,
    kCenter = 591,
    kRefit = 592,
    kMirror = 593,
    kJointPositionBase = 594,  // the held joint's position on axis a: base + a, a below 3
    kAddBone = 597,
    kRemoveBone = 598,
    kReach = 599,
    kFalloff = 600,
    kRigidPieces = 601,
    kPaintWeights = 728,
    kFittingCard = 851,    // the rail's card while joints are adjusted or fitted by hand
    kDoneAdjusting = 852,  // "Done": the joints as they stand now
    kDiscardChanges = 853,
    kSaveRig = 854,
    kLoadRig = 855,
};

}  // namespace tarnwick::dopus::rig_ids
