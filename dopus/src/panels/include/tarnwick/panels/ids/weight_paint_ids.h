// The control ids of the weight painter's cards and rail, shared by the panel
// that builds them and the window that handles their presses: the Bones card
// (its entry names the bone being painted), the stroke undo and redo entries,
// the paint rail and its brush steppers, the Brush card, the Weight paint
// card that ends painting and the Draft card. The brush modes and the bone
// rows are families (`kBrushModeBase`, `kBonePickBase`, `kBoneLockBase`,
// motion_controls.h).
#pragma once

#include <cstdint>

namespace tarnwick::dopus::weight_paint_ids {

enum : int32_t {
    kWeight = 729,  // the Brush card's sliders
    kStrength = 730,
    kSize = 731,
    kMirror = 732,
    kOverSurface = 733,  // the rail's button and the Brush card's switch
    kLockBone = 734,
    kUndoStroke = 735,
    kRedoStroke = 736,
    kBonesCard = 744,
    kBrushCard = 745,
    // Brush value v's button c: base + 4 v + c, v size, strength, weight,
    // smoothing; c 0 less, 1 more, 2 the value and 3 its icon (these two open
    // the Brush card).
    kStepBase = 746,
    kWeightPaintCard = 762,
    kKeepWeights = 763,
    kKeepAsDraft = 764,
    kDiscardStrokes = 765,
    kDraftCard = 766,
    kResumeDraft = 767,
    kStartFresh = 768,
    kDeleteDraft = 769,
    kBoneSearch = 770,
    kRail = 771,  // both rails of the paint rail: the modes and the steppers
    kSmoothing = 772,
};

// The brush values on the steppers: size, strength, weight and smoothing,
// four buttons each, so the steppers end at 761.
inline constexpr int32_t kStepValues = 4;

// The id of brush value v's stepper button c (both below 4).
constexpr int32_t step_id(int32_t v, int32_t c) { return kStepBase + 4 * v + c; }

}  // namespace tarnwick::dopus::weight_paint_ids
