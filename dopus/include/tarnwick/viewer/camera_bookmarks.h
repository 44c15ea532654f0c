// The camera bookmarks of every model, kept in the user store
// "bookmarks.ini": three slots per model.
#pragma once

#include <string_view>

#include "tarnwick/stores/bookmark_text.h"

namespace tarnwick::dopus {

// Stores the model's three slots: rewrites the store with the model's record
// first when a slot is set, else removes the record through store pruning.
// False for an empty path, a path with a line break or control character
// (it would break the store's lines), a removal of a path whose id is 0, or
// when no copy accepted the change. Saves within the process run one at a
// time, so two windows' saves never start from the same old text.
bool save_camera_bookmarks(std::wstring_view path, const BookmarkSlots& slots);

// The model's slots from both copies merged by saved time; default slots
// when the store has none for it.
BookmarkSlots load_camera_bookmarks(std::wstring_view path);

}  // namespace tarnwick::dopus
