// Carrying the window's animation document over a composition: when a
// composed scene replaces the shown one, the document built against the
// scene going out (its object curves and camera aims name that scene's
// nodes) is bound again to the new scene's nodes by name, and the clip
// state follows the new scene. UI thread only.
//
// Object key curves address nodes of the shown scene (a curve's index is a
// node index), so a composition that adds, removes or reorders objects moves
// them; binding by node name, within the object that owns the node, keeps
// each curve on its object (two copies of one model have the same node
// names, and a curve of the second copy must not move to the first when the
// first is removed).
#pragma once

#include <windows.h>

#include "tarnwick/anim/anim_document.h"

namespace tarnwick::dopus {

struct ViewerState;

// The window's animation document as carried over a composition. Its
// objects name the nodes of the scene going out; `by_object`: each name is
// led by the id of the object owning the node.
struct CarriedAnimation {
    AnimAsset document;
    bool by_object = false;
};

// The document to carry, taken before the composed scene replaces the shown
// one: the nodes are told by object when the scene going out was composed
// from objects and the new one is too.
CarriedAnimation document_to_carry(const ViewerState& state);

// Called once per adopted composition, after the objects and the composed
// scene are in place. Replaces the window's tracks, cameras and drivers with
// the document's (nothing merged), keeps the chosen camera by name, resets
// the clip-editing state, keeps the current clip inside the scene's clips
// and measures its travel again.
void follow_compose(ViewerState& state, HWND window, CarriedAnimation carried);

}  // namespace tarnwick::dopus
