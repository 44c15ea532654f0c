// The control ids of the toolbar, the pane rail and the corner rail, shared
// by the panel that builds them and the window that handles their presses.
// An entry that opens a card carries the card's own id; the MORE card's
// entry is `kMore`, the MOVE card's "Values" entry is `move_ids::kCard`.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::toolbar_ids {

enum : int32_t {
    kToolbar = 8,  // the toolbar's head
    kResetView = 11,
    kFreeCamera = 18,
    kOrbitCentre = 28,  // "Set orbit centre: click the model"
    kScaleReference = 33,
    kOriginAndAxes = 34,
    kMore = 40,  // the MORE card and its entry, the toolbar's overflow
    kPlay = 321,
    kMoveLights = 381,  // "Move lights in the view: drag a light's handle"
    kOpen = 416,
    kModeChip = 441,  // the MODE card's chip; the card carries the same id
    kBackToBrowse = 442,  // "Leave 2D" on the corner rail
    kEdit = 453,  // on the toolbar and on the pane rail
    kMoveTool = 454,  // the three tools, in this order: tool n is kMoveTool + n
    kTurnTool = 455,
    kSizeTool = 456,
    kEditTools = 457,  // the group that holds Edit and the tools
    kPutBack = 458,  // "Put the picked object back where its file put it"
    kDrop = 459,  // "Put the picked object down on the floor"
    kPaneRail = 471,
    kMoreControls = 474,  // the MORE card's "More controls" row: the next page
    kUndo = 634,
    kRedo = 635,
    kFullScreen = 695,  // on the corner rail
    kGrid = 699,
    kFloorAndGrid = 700,  // "Floor and grid together"
    kSceneAndTimeline = 701,  // "Scene and timeline together"
    kWalk = 704,
    kShowFloor = 711,
    kDocumentation = 712,
    kSaveScene = 718,  // the rail's "Save scene"
    kStopTakingCommands = 850,  // on the pane rail, shown while the window takes commands
};

}  // namespace tarnwick::dopus::toolbar_ids
