// The control ids of the Timeline card, shared by the panel that builds the
// card and the window that handles its presses. The buttons that open the
// card's sheets carry the sheets' own ids (`timing_ids`, `record_ids`,
// `anim_file_ids`, `key_channels_ids`, `key_shape_ids`, `cameras_ids`).
#pragma once

#include <cstdint>

namespace tarnwick::dopus::timeline_ids {

enum : int32_t {
    kCard = 511,
    kRows = 512,
    kGraph = 513,
    kKeyFrame = 514,
    kKeyValue = 515,
    kAddKey = 516,
    kClipToKeys = 524,
    kAllActors = 525,
    kRemoveKey = 554,
    kFirstFrame = 555,  // the seven transport buttons, in this order
    kPreviousKey = 556,
    kBackOneFrame = 557,
    kPlay = 558,
    kForwardOneFrame = 559,
    kNextKey = 560,
    kLastFrame = 561,
    kCurrentFrame = 562,
    kStart = 563,
    kEnd = 564,
    kPreviewRange = 565,
    kLoop = 566,
    kFitRange = 568,
    kTracks = 623,
    kCurves = 624,
    kKeySecondValue = 625,
    kKeyThirdValue = 626,
    kAutoKey = 641,
    kIsolate = 697,
    kDockedClose = 716,  // the card's Close button: closing the docked timeline, not a popup
};

}  // namespace tarnwick::dopus::timeline_ids
