/*
 * Turns the sources and objects listed in a scene file into a SceneArrival whose objects carry
 * decoded models. remembered_arrangement parses the record kept for a model and hands it to
 * compose_scene_file_objects, which reads each distinct file once, in parallel, through
 * read_scene_file_model. The first object of a source takes the decoded scene, and later ones
 * refer to that object by index. The file already shown is not read again but marked as
 * shown_source, and paths that could not be read collect in arrival.missing.
 */
#include "viewer_window/open/scene_build.h"

#include <algorithm>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/composition/scene_files/scene_objects_state.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/viewer/disk_file.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "viewer_window/open/decode_file.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/state/file_stem.h"
#include "viewer_window/tasks/parallel_loops.h"

namespace tarnwick::dopus {
namespace {

bool listed_by_reader(const SceneFileLoad& load, const std::wstring& path) {
    return std::any_of(load.missing.begin(), load.missing.end(), [&](const MissingModel& m) { return m.path == path; });
}

}  // namespace

// Device paths are turned away before the disk is touched. Failures come back as error texts, and
// an exception not derived from std::exception passes through to the caller.
Result<Scene> read_scene_file_model(const std::wstring& path, const SceneBuildInputs& inputs) {
    if (is_device_path(path.c_str())) return error_text("could not be opened");
    if (!model_path_exists(path, true)) return error_text("not found");
    const DiskFileRead file = read_disk_file(path.c_str(), viewer_file_limit());
    if (file.outcome == DiskFileRead::too_large) return error_text("the file is too large to open here");
    if (file.outcome != DiskFileRead::read || file.bytes.empty()) return error_text("could not be opened");
    MeshDecodeOptions options;
    options.viewer = true;
    options.texture_size = inputs.texture_cap;
    options.view_width = inputs.view_width;
    options.view_height = inputs.view_height;
    try {
        return mesh_decoders().decode(file.bytes, folder_of_utf8(path.c_str()), nullptr, nullptr, options);
    } catch (const std::exception&) {
        return error_text("the decode ran out of memory");
    }
}

// Expects arrival.load to be filled. It sorts the sources into shared, shown, missing and to be
// read, reads the last group, then builds the objects and deals the models out to them.
void compose_scene_file_objects(SceneArrival& arrival, const SceneBuildInputs& inputs) {
    const SceneState& state = arrival.load.state;
    const size_t sources = state.sources.size();
    std::vector<bool> found(sources, false);
    std::vector<bool> kept_rig(sources, false);
    // Gets one entry per source before the parallel read, so the jobs assign to separate elements
    // and the vector never grows under them.
    std::vector<Result<Scene>> decoded;
    decoded.reserve(sources);
    for (const MissingModel& m : arrival.load.missing) arrival.missing.push_back(m.path);
    int32_t shown_src = -1;
    // Sources that name the same file as an earlier one (a scene written by
    // hand may list a file twice) share that source's model; the comparison
    // is exact, as the paths are written.
    std::vector<size_t> same_as(sources);
    // Paths A, B, A give same_as 0, 1, 0 and leave only sources 0 and 1 to be read.
    std::unordered_map<std::string, size_t> first_source;
    std::vector<size_t> to_read;
    for (size_t i = 0; i < sources; ++i) {
        const std::wstring path = widen(state.sources[i].path);
        decoded.emplace_back(error_text("not read"));
        same_as[i] = i;
        const auto seen = first_source.find(state.sources[i].path);
        if (seen != first_source.end()) {
            same_as[i] = same_as[seen->second];
            continue;
        }
        first_source.emplace(state.sources[i].path, i);
        // Only the first source that matches the shown file is taken as shown; its entry in
        // `decoded` keeps the "not read" error.
        if (shown_src < 0 && !inputs.shown_file.empty() && same_model_file(path, inputs.shown_file)) {
            found[i] = true;
            shown_src = int32_t(i);
            continue;
        }
        // Device paths and files that are not there were listed by the
        // reader; they are not touched again.
        if (listed_by_reader(arrival.load, path)) continue;
        to_read.push_back(i);
    }
    // The models are read side by side; what follows a read keeps the list's
    // order.
    parallel_for_index(to_read.size(), [&](size_t k) {
        const size_t i = to_read[k];
        // Catches here so that one model's failure becomes its own error text and does not leave
        // the parallel loop.
        try {
            decoded[i] = read_scene_file_model(widen(state.sources[i].path), inputs);
        } catch (...) {
            decoded[i] = error_text("could not be opened");
        }
    });
    // `found` and `kept_rig` are written in this serial loop and not in the jobs:
    // std::vector<bool> packs its elements, so writes to neighbouring ones from several threads
    // would race.
    for (size_t i : to_read) {
        const std::wstring path = widen(state.sources[i].path);
        if (!decoded[i].ok()) {
            arrival.missing.push_back(path);
            continue;
        }
        found[i] = true;
        // A model without bones of its own wears the rig kept for its file.
        kept_rig[i] = added_model_rig(path, decoded[i].value());
    }
    // A repeated source takes the result of its first one. This has to come before
    // objects_from_state, which is given `found`.
    for (size_t i = 0; i < sources; ++i) found[i] = found[same_as[i]];

    StateObjects built = objects_from_state(state, found);
    arrival.source_of = std::move(built.object_of_record);
    arrival.sources = std::move(built.objects);
    arrival.same_model.assign(arrival.sources.size(), -1);
    std::vector<int32_t> first_of(sources, -1);
    for (size_t i = 0; i < arrival.sources.size(); ++i) {
        SceneObjectSource& o = arrival.sources[i];
        if (o.name.empty() && !o.path.empty()) o.name = narrow(file_stem(o.path));
        // Folded to the first source of the same file, so objects listed under either copy share
        // one model; -1 stands for an object without a source.
        const int32_t src = built.source_of[i] < 0 ? -1 : int32_t(same_as[size_t(built.source_of[i])]);
        if (src < 0 || o.piece_index >= 0) continue;
        o.kept_rig = kept_rig[size_t(src)];
        // If objects 0 and 3 use the same source, object 0 gets the scene and same_model[3]
        // becomes 0. This also keeps a decoded scene from being moved out twice.
        if (first_of[size_t(src)] >= 0) {
            arrival.same_model[i] = first_of[size_t(src)];
            continue;
        }
        first_of[size_t(src)] = int32_t(i);
        // The shown source was not decoded, so value() must not be called on its entry; the object
        // is only pointed out by index.
        if (src == shown_src) arrival.shown_source = int32_t(i);
        else o.scene = std::move(decoded[size_t(src)].value());
    }
}

std::unique_ptr<SceneArrival> remembered_arrangement(const std::wstring& model_path, const SceneBuildInputs& inputs) {
    // A record written with references relative to the model's folder reads
    // against that folder; absolute ones read as they stand.
    const size_t cut = model_path.find_last_of(L"\\/");
    // A path without any separator gives an empty folder.
    const std::wstring folder = cut == std::wstring::npos ? std::wstring() : model_path.substr(0, cut);
    SceneFileLoad load;
    const bool read = read_scene_record_for(model_path, [&](std::string_view text) {
        load = read_scene_file_text(text, folder);
        return load.ok;
    });
    // Leaves before any model is read when there is no usable record or it lists no objects.
    if (!read || load.state.objects.empty()) return nullptr;
    auto arrival = std::make_unique<SceneArrival>();
    arrival->load = std::move(load);
    compose_scene_file_objects(*arrival, inputs);
    // An arrangement in which no object stands for the shown file is dropped, even though its
    // other models have been read by now. inputs.shown_file therefore has to name the model, as an
    // empty one matches no source.
    if (arrival->shown_source < 0 || arrival->sources.empty()) return nullptr;
    return arrival;
}

}  // namespace tarnwick::dopus
