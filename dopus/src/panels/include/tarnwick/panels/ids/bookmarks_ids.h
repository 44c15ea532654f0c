// The control ids of the Bookmarks card, shared by the panel that builds
// the card and the window that handles its presses. The slots' buttons are
// the families `kBookmarkRecallBase` and `kBookmarkSaveBase`.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::bookmarks_ids {

enum : int32_t {
    kCard = 20,
};

}  // namespace tarnwick::dopus::bookmarks_ids
