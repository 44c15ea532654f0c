// Rows of a composed scene: a row is the index of a node of the scene that
// composition makes from an object list. Drawn objects own runs of rows in
// drawn order: a model of two or more nodes and no bones one row a node,
// any other model one row; a piece is one row of its file's run. Nothing is
// cached: every call rebuilds the table from the list, so callers keep
// object indices or ids, never rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"

namespace tarnwick::dopus {

struct RowTable {
    std::vector<size_t> drawn;     // root_object_indices of the list
    std::vector<uint64_t> first;   // first row of each drawn object
    std::vector<uint64_t> count;   // rows of each drawn object
};

// Rows a model takes: its node count when it has two or more nodes and no
// bones, else 1.
uint64_t model_row_count(const Scene& model);

RowTable row_table(std::span<const SceneObjectSource> objects);

// The object's first row, or -1 (out of the list, a group, hidden, a piece of
// an undrawn file, a piece past its file's rows).
int64_t object_row(std::span<const SceneObjectSource> objects, int64_t index);
// object_row in a table already built from the same list.
int64_t object_row_in_table(std::span<const SceneObjectSource> objects, const RowTable& table, int64_t index);

// The object drawn at a row: a piece object that claims the node, else the
// drawn object whose run holds it; -1 for none.
int64_t object_at_row(std::span<const SceneObjectSource> objects, int64_t row);

// Sorted rows without repeats of the object and everything that follows it.
std::vector<uint64_t> rows_of_object(std::span<const SceneObjectSource> objects, int64_t index);
// The same in a table already built from the same list.
std::vector<uint64_t> rows_of_object(std::span<const SceneObjectSource> objects, const RowTable& table, int64_t index);

// rows_of_object of every object of the list at once, in a table already
// built from it: each drawn object and piece walks its parents once and
// gives its rows to everything on the way, so the whole list costs one walk
// per object rather than one per pair.
std::vector<std::vector<uint64_t>> rows_of_every_object(std::span<const SceneObjectSource> objects,
                                                        const RowTable& table);

// The rows of the object alone (no followers) in a table already built.
void rows_of_object_in_table(std::span<const SceneObjectSource> objects, const RowTable& table, int64_t index,
                             std::vector<uint64_t>& out);

// The node that owns bone b (the first node whose bone range holds it) and
// the bone's place in that node's bones; false for none.
bool bone_owner(const Scene& scene, int64_t bone, size_t& node, uint32_t& place);

}  // namespace tarnwick::dopus
