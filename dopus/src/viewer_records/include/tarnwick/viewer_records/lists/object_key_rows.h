// The row the key verb keys for a named object of the scene list.
#pragma once

#include <cstdint>
#include <span>

#include "tarnwick/composition/objects/scene_objects.h"

namespace tarnwick::dopus {

// The rows the object occupies (rows_of_object: its own and its
// followers'), each resolved to the object it shows (object_at_row; a piece
// stands for the file it belongs to). When the object has a row of its own,
// only rows resolving to the object itself count (a piece named keys its own
// row); otherwise rows resolving to no object go, and so do rows whose
// object follows an object that is not a group. The first row left, or -1
// when none is.
int64_t key_row_of_object(std::span<const SceneObjectSource> objects, int64_t named);

}  // namespace tarnwick::dopus
