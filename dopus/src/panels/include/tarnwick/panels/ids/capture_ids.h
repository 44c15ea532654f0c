// The control ids of the "Capture a still" card, shared by the panel that
// builds the card and the window that handles its presses. The pane menu's
// capture items reuse the card's ids; the scale tiles are the family
// `kScaleTileBase`.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::capture_ids {

enum : int32_t {
    kCard = 29,
    kTransparent = 30,  // "Transparent background"
    kCopy = 31,  // Copy and Save PNG: the still's destination is the id less kCopy
    kSavePng = 32,
    kKeepGroundShadow = 134,
    kAllowLargeSizes = 135,  // "Allow sizes past 8192 px"
    kWholeFrame = 405,  // the region's two buttons
    kClearRegion = 406,
    kTraceSavedImages = 492,
    kPortfolioKey = 639,  // the portfolio key field
    kSendToPortfolio = 640,
    kOpenFolder = 643,  // the link shown after a save
    kSendTileBase = 840,  // kind k's "Send" tile: base + 2k, its "Leave" the id after; k below 3
    kSendToQuillmor = 846,
};

}  // namespace tarnwick::dopus::capture_ids
