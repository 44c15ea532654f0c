// The control ids of the Scripts card and its notebook, shared by the panel
// that builds them and the window that handles their presses. The script
// tiles are a family (`kScriptTileBase`, motion_controls.h).
#pragma once

#include <cstdint>

namespace tarnwick::dopus::scripts_ids {

enum : int32_t {
    kCard = 820,
    kScriptGrid = 821,
    kNew = 822,
    kOpen = 823,
    kEdit = 824,
    kSaveScene = 825,  // "Save the scene as a script"
    kScriptText = 826,  // the notebook's text area
    kRun = 827,
    kSave = 828,
    kSaveAs = 829,
    kClose = 830,
    kDocked = 831,
    kFloating = 832,
    kNotebook = 833,  // the notebook card; also sent when its text was acted on
    kRunLine = 834,   // sent for the notebook line the pointer runs
    kUndo = 835,
    kRedo = 836,
    kCopy = 837,
    kPaste = 838,
    kSendToQuillmor = 847,  // the notebook's send symbol; the ids between belong to other cards
};

}  // namespace tarnwick::dopus::scripts_ids
