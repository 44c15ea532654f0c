#include "tarnwick/viewer_records/lists/object_key_rows.h"

#include <vector>

#include "tarnwick/composition/objects/object_rows.h"

namespace tarnwick::dopus {

namespace {

// The object a row keys: the drawn object, a piece standing for its file.
int64_t keyed_object(std::span<const SceneObjectSource> objects, uint64_t row) {
    const int64_t o = object_at_row(objects, int64_t(row));
    if (o < 0) return -1;
    const SceneObjectSource& shown = objects[size_t(o)];
    return shown.piece_index >= 0 ? shown.piece : o;
}

}  // namespace

int64_t key_row_of_object(std::span<const SceneObjectSource> objects, int64_t named) {
    if (named < 0 || uint64_t(named) >= objects.size()) return -1;
    const bool own_row = object_row(objects, named) >= 0;
    for (const uint64_t row : rows_of_object(objects, named)) {
        const int64_t o = keyed_object(objects, row);
        if (own_row) {
            // A piece's own row shows the piece itself: named, it keys there.
            if (o == named || object_at_row(objects, int64_t(row)) == named) return int64_t(row);
            continue;
        }
        if (o < 0) continue;
        const int32_t parent = objects[size_t(o)].parent;
        if (parent >= 0 && size_t(parent) < objects.size() && !objects[size_t(parent)].is_group) continue;
        return int64_t(row);
    }
    return -1;
}

}  // namespace tarnwick::dopus
