// Weight painting across a composition. The painted weights live only in
// the shown scene: every object keeps its model as it was read, so a
// composition that lands while painting (a model added, an object removed)
// would show the objects' own weights again. What was painted is taken
// before the composed scene replaces the shown one and carried onto it,
// part by part and bone by bone.
#pragma once

#include <windows.h>

#include <cstddef>
#include <span>
#include <vector>

#include "tarnwick/composition/objects/composed_parts.h"

namespace tarnwick::dopus {

struct ViewerState;

// What painting takes from the scene going out (nothing while not
// painting): its painted influences, the skin painting began from and the
// model's own weights (each kept only when one per vertex of that scene),
// the hand's bone and locks, and where its bones go in the composed scene.
struct PaintCarry {
    bool painting = false;
    std::vector<ComposedPart> before, after;
    BoneRemap remap;
    std::vector<SkinInfluence> painted, weights_before, weights_without_draft;
    int32_t bone = -1;
    std::vector<uint8_t> locks;
};

// Before the composed scene (`composed`, made from `sources`) replaces the
// shown one; `composed_from` is the object list the shown scene was made
// from. When that list is empty and the shown scene has bones, the shown
// scene counts as one part, the first source's.
PaintCarry paint_before_compose(const ViewerState& state, std::span<const SceneObjectSource> composed_from,
                                const Scene& composed, std::span<const SceneObjectSource> sources);

// After it did, while painting goes on: the painted weights of each part
// that is still there are put on its vertices of the new scene (a new skin
// id, so the pane uploads the skin again), the skin painting began from
// likewise, the bone in hand and the locks follow their bones, the stroke
// history is dropped when a part or a bone moved, and the brush's surface,
// the weight view and the panel's bone list are made for the new scene.
void paint_after_compose(ViewerState& state, HWND window, PaintCarry carry);

}  // namespace tarnwick::dopus
