/*
 * Maps objects of the scene list to the rows they take in the merged scene, and back. row_table
 * lays the drawn objects end to end and gives each a run, its first row and its row count; the
 * lookups then read that table. A piece has no run of its own: it takes one row inside the run of
 * the object its `piece` index names. The table holds list indices, so it must be used with the
 * list it was built from and rebuilt when that list changes.
 */
#include "tarnwick/composition/objects/object_rows.h"

#include <algorithm>

namespace tarnwick::dopus {

namespace {

bool in_list(std::span<const SceneObjectSource> objects, int64_t index) {
    return index >= 0 && static_cast<uint64_t>(index) < objects.size();
}

// Position of the object among the drawn ones, or -1.
int64_t drawn_position(const RowTable& table, int64_t index) {
    for (size_t i = 0; i < table.drawn.size(); ++i)
        if (static_cast<int64_t>(table.drawn[i]) == index) return static_cast<int64_t>(i);
    return -1;
}

// A piece looks up the run of its file and adds its piece_index; any other object gets the first
// row of its own run. The result is -1 for an index outside the list and for an object or file
// that is not drawn.
int64_t row_in_table(std::span<const SceneObjectSource> objects, const RowTable& table, int64_t a) {
    if (!in_list(objects, a)) return -1;
    const SceneObjectSource& o = objects[static_cast<size_t>(a)];
    const bool piece = o.piece_index >= 0;
    const int64_t w = piece ? o.piece : a;
    if (!in_list(objects, w)) return -1;
    const int64_t i = drawn_position(table, w);
    if (i < 0) return -1;
    const uint64_t first = table.first[static_cast<size_t>(i)];
    if (!piece) return static_cast<int64_t>(first);
    // In a run with first 4 and count 3, piece 2 is row 6. Piece 3 would be row 7, which lies past
    // this run and may be another object's.
    if (static_cast<uint64_t>(o.piece_index) >= table.count[static_cast<size_t>(i)]) return -1;
    return static_cast<int64_t>(first + static_cast<uint64_t>(o.piece_index));
}

}  // namespace

// Only a model with two or more nodes and no bones takes a row per node. Any other takes one, even
// with no nodes, so every drawn object has at least one row.
uint64_t model_row_count(const Scene& model) {
    return model.nodes.size() >= 2 && model.bones.empty() ? model.nodes.size() : 1;
}

RowTable row_table(std::span<const SceneObjectSource> objects) {
    RowTable t;
    t.drawn = root_object_indices(objects);
    t.first.reserve(t.drawn.size());
    t.count.reserve(t.drawn.size());
    uint64_t at = 0;
    // Counts of 1, 3 and 1 give firsts 0, 1 and 4. The runs leave no gap and do not overlap, so a
    // row belongs to one run at most.
    for (size_t d : t.drawn) {
        const uint64_t k = model_row_count(objects[d].effective_model());
        t.first.push_back(at);
        t.count.push_back(k);
        at += k;
    }
    return t;
}

// Builds a whole table for a single lookup; for many lookups, make the table once and call
// object_row_in_table.
int64_t object_row(std::span<const SceneObjectSource> objects, int64_t index) {
    if (!in_list(objects, index)) return -1;
    return row_in_table(objects, row_table(objects), index);
}

int64_t object_row_in_table(std::span<const SceneObjectSource> objects, const RowTable& table, int64_t index) {
    return row_in_table(objects, table, index);
}

int64_t object_at_row(std::span<const SceneObjectSource> objects, int64_t row) {
    if (row < 0) return -1;
    const RowTable t = row_table(objects);
    const uint64_t r = static_cast<uint64_t>(row);
    for (size_t i = 0; i < t.drawn.size(); ++i) {
        if (!(t.first[i] <= r && r < t.first[i] + t.count[i])) continue;
        const int64_t file = static_cast<int64_t>(t.drawn[i]);
        if (t.count[i] == 1) return file;
        const int64_t node = static_cast<int64_t>(r - t.first[i]);
        // With firsts 0, 1 and 4, row 3 falls in the second run as node 2. The first piece in list
        // order with that file and node is the answer; a node without a piece falls back to the
        // file.
        for (size_t j = 0; j < objects.size(); ++j)
            if (objects[j].piece_index >= 0 && objects[j].piece == file && objects[j].piece_index == node)
                return static_cast<int64_t>(j);
        return file;
    }
    return -1;
}

std::vector<uint64_t> rows_of_object(std::span<const SceneObjectSource> objects, int64_t index) {
    if (!in_list(objects, index)) return {};
    return rows_of_object(objects, row_table(objects), index);
}

// A piece yields its own row alone. Any other object gathers the rows of everything with it on the
// parent chain, itself included, so a group, which is never drawn, still yields the rows of what
// hangs below it.
std::vector<uint64_t> rows_of_object(std::span<const SceneObjectSource> objects, const RowTable& t, int64_t index) {
    std::vector<uint64_t> rows;
    if (!in_list(objects, index)) return rows;
    const int32_t a = static_cast<int32_t>(index);
    if (objects[static_cast<size_t>(index)].piece_index >= 0) {
        const int64_t r = row_in_table(objects, t, index);
        if (r >= 0) rows.push_back(static_cast<uint64_t>(r));
        return rows;
    }
    for (size_t i = 0; i < t.drawn.size(); ++i)
        if (is_on_parent_chain(objects, static_cast<int32_t>(t.drawn[i]), a))
            for (uint64_t k = 0; k < t.count[i]; ++k) rows.push_back(t.first[i] + k);
    // Pieces are not among the drawn objects, so those below this object need a pass of their own.
    for (size_t j = 0; j < objects.size(); ++j) {
        if (objects[j].piece_index < 0 || !is_on_parent_chain(objects, static_cast<int32_t>(j), a)) continue;
        const int64_t r = row_in_table(objects, t, static_cast<int64_t>(j));
        if (r >= 0) rows.push_back(static_cast<uint64_t>(r));
    }
    // A piece and its file can both hang below the object and give the same row twice. unique only
    // removes neighbours, hence the sort first.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Gives each object what rows_of_object would, but walks up once from each drawn object and piece
// instead of testing every pair.
std::vector<std::vector<uint64_t>> rows_of_every_object(std::span<const SceneObjectSource> objects,
                                                        const RowTable& t) {
    const size_t n = objects.size();
    std::vector<std::vector<uint64_t>> rows(n);
    std::vector<int64_t> position(n, -1);  // of each drawn object among the drawn
    for (size_t i = 0; i < t.drawn.size(); ++i)
        if (t.drawn[i] < n && position[t.drawn[i]] < 0) position[t.drawn[i]] = int64_t(i);
    // `from`'s rows to each object on its parent chain, itself first; the
    // chain is walked as is_on_parent_chain walks it, each object on it
    // once (a made-up cycle of parents is left at its first repeat).
    std::vector<size_t> seen_in(n, 0);
    // Each walk has its own number, starting at 1, so marks left by earlier walks, and the initial
    // zeros, read as not visited without any clearing.
    size_t walk = 0;
    const auto give = [&](size_t from, uint64_t first, uint64_t count) {
        ++walk;
        int32_t at = int32_t(from);
        for (size_t step = 0; step <= n && in_list(objects, at); ++step) {
            const size_t a = size_t(at);
            if (seen_in[a] == walk) break;
            seen_in[a] = walk;
            // A piece on the chain takes no rows from its followers, but the walk goes on through
            // it to its parents.
            if (objects[a].piece_index < 0)
                for (uint64_t k = 0; k < count; ++k) rows[a].push_back(first + k);
            at = objects[a].parent;
        }
    };
    for (size_t i = 0; i < t.drawn.size(); ++i)
        if (t.drawn[i] < n) give(t.drawn[i], t.first[i], t.count[i]);
    for (size_t j = 0; j < n; ++j) {
        const SceneObjectSource& o = objects[j];
        if (o.piece_index < 0) continue;
        // A piece's row: its file's run, at the piece's place in it.
        int64_t row = -1;
        if (in_list(objects, o.piece) && position[size_t(o.piece)] >= 0) {
            const size_t i = size_t(position[size_t(o.piece)]);
            if (uint64_t(o.piece_index) < t.count[i]) row = int64_t(t.first[i] + uint64_t(o.piece_index));
        }
        if (row < 0) continue;
        give(j, uint64_t(row), 1);
        // A piece's own rows are its row alone, followers or not.
        rows[j] = {uint64_t(row)};
    }
    for (std::vector<uint64_t>& r : rows) {
        std::sort(r.begin(), r.end());
        r.erase(std::unique(r.begin(), r.end()), r.end());
    }
    return rows;
}

// Gives only the object's own rows, unlike rows_of_object: children add nothing and a group gives
// none. `out` is emptied even when nothing is found, so one vector can serve many calls.
void rows_of_object_in_table(std::span<const SceneObjectSource> objects, const RowTable& table, int64_t index,
                             std::vector<uint64_t>& out) {
    out.clear();
    if (!in_list(objects, index)) return;
    const SceneObjectSource& o = objects[static_cast<size_t>(index)];
    if (o.is_group) return;
    for (size_t i = 0; i < table.drawn.size(); ++i) {
        if (o.piece_index < 0) {
            if (static_cast<int64_t>(table.drawn[i]) == index)
                for (uint64_t k = 0; k < table.count[i]; ++k) out.push_back(table.first[i] + k);
        } else if (static_cast<int64_t>(table.drawn[i]) == o.piece &&
                   static_cast<uint64_t>(o.piece_index) < table.count[i]) {
            out.push_back(table.first[i] + static_cast<uint64_t>(o.piece_index));
        }
    }
}

// A node with first_bone 4 and bone_count 3 owns bones 4 to 6, so bone 6 gives place 2. When no
// node owns the bone, `node` and `place` keep their old values.
bool bone_owner(const Scene& scene, int64_t bone, size_t& node, uint32_t& place) {
    if (bone < 0) return false;
    for (size_t n = 0; n < scene.nodes.size(); ++n) {
        const SceneNode& sn = scene.nodes[n];
        if (sn.bone_count == 0) continue;
        const int64_t first = sn.first_bone;
        if (first <= bone && bone < first + static_cast<int64_t>(sn.bone_count)) {
            node = n;
            place = static_cast<uint32_t>(bone - first);
            return true;
        }
    }
    return false;
}

}  // namespace tarnwick::dopus
