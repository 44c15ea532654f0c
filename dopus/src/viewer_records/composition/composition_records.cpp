/*
 * Supports opening files and addressing the objects of a composed scene. One part moves open
 * options and parks a single waiting open, whose callback must hear of its failure if a newer open
 * replaces it. The other part builds an identity text for an object and finds the composed nodes
 * it covers, walking groups down to their visible members and packing the node indices into
 * ranges.
 */
#include "tarnwick/viewer_records/composition/composition_records.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "tarnwick/composition/objects/object_rows.h"

namespace tarnwick::dopus {

// The source's callback is set to null, so only the new owner can still run it.
OpenOptions::OpenOptions(OpenOptions&& other) noexcept
    : first_frame(other.first_frame), keep_shown(other.keep_shown), then(std::exchange(other.then, nullptr)) {
    std::copy(std::begin(other.options), std::end(other.options), options);
}

OpenOptions& OpenOptions::operator=(OpenOptions&& other) noexcept {
    // std::copy must not be given a destination inside its own source range, which self-assignment
    // would do.
    if (this != &other) {
        std::copy(std::begin(other.options), std::end(other.options), options);
        first_frame = other.first_frame;
        keep_shown = other.keep_shown;
        then = std::exchange(other.then, nullptr);
    }
    return *this;
}

// The newest open wins. An empty path returns false and leaves an earlier parked open waiting.
bool park_open(std::optional<ParkedOpen>& parked, std::wstring path, const OpenOptions& options) {
    if (path.empty()) return false;
    if (parked) {
        // The earlier open never ran: its caller learns that it failed.
        std::optional<ParkedOpen> earlier = std::exchange(parked, std::nullopt);
        // The slot is already empty here, so a callback that parks again does not find this entry
        // and fail it twice.
        if (earlier->options.then) earlier->options.then(false);
    }
    ParkedOpen next;
    next.path = std::move(path);
    next.options = options;
    parked = std::move(next);
    return true;
}

// Joins path, piece, name, a group mark and id: path "a.glb", piece -1, name "Box" and id 7 give
// "a.glb|-1|Box|#7", with "|g" before "|#7" for a group.
std::wstring object_identity(const SceneObjectSource& object) {
    std::wstring id = object.path;
    id += L'|';
    id += std::to_wstring(object.piece_index);
    id += L'|';
    // The name is UTF-8; the identity only has to tell names apart, so each
    // byte stands for itself.
    for (const char c : object.name) id += wchar_t(static_cast<unsigned char>(c));
    if (object.is_group) id += L"|g";
    id += L"|#";
    id += std::to_wstring(object.id);
    return id;
}

namespace {

void walk_object_nodes(std::span<const SceneObjectSource> objects, uint64_t node_count, int64_t index,
                       std::vector<uint64_t>& out, int32_t depth, const RowTable* table) {
    if (index < 0 || uint64_t(index) >= objects.size()) return;
    const SceneObjectSource& object = objects[size_t(index)];
    // Returning before the group branch means that a hidden group hides everything below it.
    if (object.hidden) return;
    if (object.is_group) {
        // A parent chain that loops back is walked no deeper than objects allow.
        if (depth > object_walk_limit) return;
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i].parent == index && int64_t(i) != index) {
                walk_object_nodes(objects, node_count, int64_t(i), out, depth + 1, table);
            }
        }
        return;
    }
    const int64_t row = table ? object_row_in_table(objects, *table, index) : object_row(objects, index);
    if (row < 0 || uint64_t(row) >= node_count) return;
    // A piece is one node; a model takes the nodes composition makes of it
    // (one node for a model with bones or fewer than two nodes).
    const uint64_t count = object.piece_index >= 0 ? 1 : model_row_count(object.effective_model());
    // Rows past the end are cut off: row 5 with 4 nodes and a node_count of 7 adds 5 and 6.
    for (uint64_t n = 0; n < count && uint64_t(row) + n < node_count; ++n) out.push_back(uint64_t(row) + n);
}

}  // namespace

// Appends to `out` without clearing it, in walk order; a looping parent chain can add a node more
// than once.
void collect_object_nodes(std::span<const SceneObjectSource> objects, uint64_t node_count, int64_t index,
                          std::vector<uint64_t>& out) {
    walk_object_nodes(objects, node_count, index, out, 0, nullptr);
}

void collect_object_nodes(std::span<const SceneObjectSource> objects, const RowTable& table, uint64_t node_count,
                          int64_t index, std::vector<uint64_t>& out) {
    walk_object_nodes(objects, node_count, index, out, 0, &table);
}

NodeRanges object_node_ranges(std::span<const SceneObjectSource> objects, uint64_t node_count, int64_t index) {
    std::vector<uint64_t> nodes;
    collect_object_nodes(objects, node_count, index, nodes);
    std::sort(nodes.begin(), nodes.end());
    // A repeated index would not continue the last range and would wrongly open a new one.
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    NodeRanges out;
    for (const uint64_t n : nodes) {
        // Neighbours extend the last range even when the list is full: nodes 3, 4, 5, 9 become {3,
        // 3} and {9, 1}. Only a further gap beyond node_range_limit clears `complete`, and the
        // ranges then cover the lowest nodes.
        if (!out.ranges.empty() && out.ranges.back().first + out.ranges.back().count == n) {
            ++out.ranges.back().count;
        } else if (out.ranges.size() < node_range_limit) {
            out.ranges.push_back({n, 1});
        } else {
            out.complete = false;
            break;
        }
    }
    return out;
}

}  // namespace tarnwick::dopus
