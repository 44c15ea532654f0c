// The control ids of the Named setups card, shared by the panel that builds
// the card and the window that hands it the presses. The card does its own
// saving, loading, renaming and deleting (setups_actions.cpp); a setup's
// tile is a family (`kSetupTileFamily`, card_controls.h).
#pragma once

#include <cstdint>

namespace tarnwick::dopus::setups_ids {

enum : int32_t {
    kCard = 386,
    kSave = 388,
    kLoad = 389,
    kRename = 390,
    kDelete = 391,
    kList = 392,
    kName = 602,  // the name field: Save and Rename take its text
};

}  // namespace tarnwick::dopus::setups_ids
