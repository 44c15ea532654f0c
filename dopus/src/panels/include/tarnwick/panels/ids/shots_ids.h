// The control ids of the Shot templates card, shared by the panel that
// builds the card and the window that handles its presses. The template,
// turn and shot-row tiles are families (`kTemplateTileBase`, `kTurnTileBase`,
// `kShotIncludeBase` and the rest, card_controls.h).
#pragma once

#include <cstdint>

namespace tarnwick::dopus::shots_ids {

enum : int32_t {
    kCard = 419,
    kTemplateList = 420,
    kProduce = 421,
    kReset = 422,
    kOpenRunFolder = 433,  // the link under the card's note
    kCreditTarnwick = 434,
    kCaption = 435,
    kBackToGeneratedCaption = 436,
    kTemplateName = 437,
    kSave = 438,
    kRederive = 439,
    kDelete = 440,
    kFrames = 460,
    kLength = 461,
    kRate = 462,
    kFrame = 472,
    kRunOnFolder = 839,
    kStopRuns = 849,
};

}  // namespace tarnwick::dopus::shots_ids
