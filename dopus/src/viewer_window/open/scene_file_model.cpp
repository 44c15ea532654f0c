/*
 * Composes a scene file into one merged Scene. The file's objects are built into a local arrival,
 * those of a repeated file are pointed at one shared model, and unsplit ones are split into
 * pieces. Ids, the scene check, sharing and the merge follow in that order. A failure at any
 * checked step comes back as an error instead of a partial scene.
 */
#include "viewer_window/open/scene_file_model.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/composition/objects/object_edits.h"
#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "viewer_window/open/compose_scene_job.h"

namespace tarnwick::dopus {

void prepare_built_objects(std::vector<SceneObjectSource>& objects, const std::vector<int32_t>& same_model) {
    for (size_t i = 0; i < same_model.size() && i < objects.size(); ++i) {
        const int32_t k = same_model[i];
        // A negative, out-of-range or self index leaves the object with its own scene.
        if (k < 0 || size_t(k) >= objects.size() || size_t(k) == i) continue;
        SceneObjectSource& first = objects[size_t(k)];
        // Moved out once only: with same_model {-1, 0, 0}, object 1 moves object 0's scene into a
        // shared model and object 2 finds it there.
        if (!first.model) {
            first.model = std::make_shared<const Scene>(std::move(first.scene));
            first.scene = Scene{};
        }
        objects[i].model = first.model;
    }
    // An object already has pieces in the list: they are not made again.
    const auto has_pieces = [&objects](size_t index) {
        return std::any_of(objects.begin(), objects.end(),
                           [&](const SceneObjectSource& o) { return o.piece_index >= 0 && o.piece == int32_t(index); });
    };
    // Counted before splitting, so pieces appended to the list are not visited themselves.
    const size_t before_pieces = objects.size();
    for (size_t i = 0; i < before_pieces; ++i)
        if (objects[i].piece_index < 0 && !has_pieces(i)) split_into_pieces(objects, int64_t(i));
}

Bounds posed_node_bounds(const Scene& scene) {
    Bounds posed;
    for (const SceneNode& node : scene.nodes) {
        if (!node.bounds.valid()) continue;
        // A box spanning 0 to 1 in x on a node moved by 5 counts as 5 to 6.
        const Bounds b = transform_box(node.bounds, node.pending_transform);
        posed.min_x = std::min(posed.min_x, b.min_x);
        posed.min_y = std::min(posed.min_y, b.min_y);
        posed.min_z = std::min(posed.min_z, b.min_z);
        posed.max_x = std::max(posed.max_x, b.max_x);
        posed.max_y = std::max(posed.max_y, b.max_y);
        posed.max_z = std::max(posed.max_z, b.max_z);
    }
    return posed;
}

Result<Scene> compose_scene_file_model(const std::wstring& path, const SceneBuildInputs& inputs) {
    SceneArrival arrival;
    arrival.load = open_scene_file(path);
    if (!arrival.load.ok) return error_text(arrival.load.error);
    compose_scene_file_objects(arrival, inputs);
    std::vector<SceneObjectSource>& objects = arrival.sources;
    if (objects.empty()) return error_text("none of the scene's models could be read");
    prepare_built_objects(objects, arrival.same_model);
    int32_t next_id = 1;
    assign_object_ids(objects, next_id);
    if (std::optional<std::string> refusal = check_scene(objects)) return error_text(*refusal);
    share_object_scenes(objects);
    // The list is given up to the merge here; objects must not be read afterwards.
    std::unique_ptr<ComposedScene> composed = merge_objects(1, std::move(objects), folder_of_utf8(path.c_str()));
    if (!composed) return error_text("the merge ran out of memory");
    if (!composed->merged.ok()) return std::move(composed->merged);
    Scene scene = std::move(composed->merged.value());
    // Without a valid posed box the merged scene keeps the bounds it came with.
    if (const Bounds posed = posed_node_bounds(scene); posed.valid()) scene.bounds = posed;
    return scene;
}

}  // namespace tarnwick::dopus
