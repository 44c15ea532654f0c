// Layouts the user gave to volume files that state none (a headerless raw
// grid, an OctoMap tree of an unknown node type), kept per file in the user
// store "layouts.ini" and, for the whole process, in a layout cache that
// holds every layout given since start even when the store cannot be
// written. The store's text is tarnwick/stores/layouts_text.h (portable).
#pragma once

#include <optional>
#include <string_view>

#include "tarnwick/stores/layouts_text.h"

namespace tarnwick::dopus {

// Stores the layout for the file (and in the process's cache first); false
// for an empty path or when no copy of the store took the rewrite.
bool save_raw_layout(std::wstring_view file, const RawGridLayout& layout);
bool save_octree_node_layout(std::wstring_view file, const OctreeNodeLayout& layout);
// The layout given this run, else the store's.
std::optional<RawGridLayout> remembered_raw_layout(std::wstring_view file);
std::optional<OctreeNodeLayout> remembered_octree_node_layout(std::wstring_view file);

}  // namespace tarnwick::dopus
