/*
 * Turns requests for new objects into entries of the window's object list and has the scene
 * recomposed from that list. A model passes three stages: add_scene_object_path numbers the
 * request and starts a detached read, the read pushes its result into the shared AddBox and posts
 * VWM_OBJECT_ADDED, and objects_added gathers results until no read is outstanding, then hands the
 * batch to add_decoded_objects. Objects made in memory skip the reads and enter through
 * add_made_node. The fields of s.adds tie the stages together, and s.decode_ticket ties each read
 * to the file that was open when it was asked for. Both roads end in compose_and_adopt and cut the
 * list back when it returns false.
 */
#include "viewer_window/scene_edits/add_objects.h"

#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/objects/object_ops.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/script/answer_names.h"
#include "tarnwick/script/node_refs.h"
#include "tarnwick/viewer/disk_file.h"
#include "tarnwick/viewer/file_chooser.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/library.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_base/wide_text.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "tarnwick/viewer_records/lists/added_object_order.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/control/script_files.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/decode_file.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/opened_files.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/scene_edits/replace_prompt.h"
#include "viewer_window/sending/host_scene_choice.h"
#include "viewer_window/state/control_reports.h"
#include "viewer_window/state/file_stem.h"
#include "viewer_window/state/pointer_side.h"
#include "viewer_window/state/small_predicates.h"
#include "viewer_window/state/small_texts.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {
namespace {

const char kNotRead[] = "That model could not be read.";
const char kAdded[] = "Added, standing beside what was already here.";
const char kSceneFull[] = "The scene holds as many objects as it can keep. Remove one first.";
const char kHdriNotListed[] =
    "That HDRI is not in your environments. Add it from the Environment card, then drop it again.";

// Judged by the ending of the name alone; the file is not opened.
bool is_hdri(const std::wstring& path) {
    return ends_with_no_case(path, L".hdr") || ends_with_no_case(path, L".pic") || ends_with_no_case(path, L".exr");
}

// Handed to the decoders as their stop test. The cast is unchecked, so user has to be the AddBox
// that read_added_model passes along with it.
bool add_closed(void* user) { return static_cast<const AddBox*>(user)->closed.load(); }

// Elements 12 to 14 hold the translation; the others keep what Mat4's default constructor gives
// them.
Mat4 translation(const Vec3& t) {
    Mat4 m;
    m.m[12] = t.x;
    m.m[13] = t.y;
    m.m[14] = t.z;
    return m;
}

// Grows b to enclose by after it is moved by shift. The moved box is not checked here, so callers
// test its validity first.
void extend(Bounds& b, const Bounds& by, const Vec3& shift) {
    b.min_x = std::min(b.min_x, by.min_x + shift.x);
    b.min_y = std::min(b.min_y, by.min_y + shift.y);
    b.min_z = std::min(b.min_z, by.min_z + shift.z);
    b.max_x = std::max(b.max_x, by.max_x + shift.x);
    b.max_y = std::max(b.max_y, by.max_y + shift.y);
    b.max_z = std::max(b.max_z, by.max_z + shift.z);
}

// The read job's work: the bytes through one handle of a file on a disk,
// within the open's size cap, then the model decoders; stops decoding once
// the window closed.
void read_added_model(AddedObject& added, AddBox& box, uint32_t texture_cap) {
    // A piece of the online library is read from the local file it resolves
    // to; one that cannot be had is a landed error.
    std::wstring local = added.path;
    if (is_library_reference(added.path)) {
        std::string reason;
        local = resolve_library_piece(added.path, reason);
        if (local.empty()) {
            // This flag picks the log line in add_decoded_objects: set, the reason is logged; left
            // false, as for a file that gave no bytes, the log only says that it could not be
            // opened.
            added.read = true;
            added.model = error_text(reason.empty() ? std::string("the library piece could not be had") : reason);
            return;
        }
    }
    const DiskFileRead file = read_disk_file(local.c_str(), viewer_file_limit());
    // An empty file ends here as well, with the text "could not be opened", so the decoders are
    // not called without bytes.
    if (file.outcome != DiskFileRead::read || file.bytes.empty()) {
        added.model = error_text(file.outcome == DiskFileRead::too_large ? "the file is too large to open here"
                                                                         : "could not be opened");
        return;
    }
    added.read = true;
    MeshDecodeOptions options;
    options.viewer = true;
    options.texture_size = texture_cap;
    // The folder is that of the local file, while the kept rig below is looked up under
    // added.path, which for a library piece is still the reference.
    added.model = mesh_decoders().decode(file.bytes, folder_of_utf8(local.c_str()), &add_closed, &box, options);
    // A model without bones of its own wears the rig kept for its file.
    if (added.model.ok()) added.kept_rig = added_model_rig(added.path, added.model.value());
}

// Ends the add's control job, when it has one, as failed with the file's
// name and the reason.
void report_add_to_job(ViewerState& s, const AddedObject& added, const std::string& reason) {
    // Job 0 means that no control job asked. State 2 reports failure; the callbacks below report
    // success with 1.
    if (added.job == 0) return;
    update_control_job(s, added.job, 2, narrow(file_name_of(added.path)) + " " + reason);
}

// A model is shown with geometry in the object view: drops are added to it.
// A splat capture counts, as the add line's check counts it: its cloud
// merges with the added models into one scene.
bool model_with_geometry(const ViewerState& s) {
    return s.content_kind == ContentKind::model && mesh_has_geometry(s.scene);
}

}  // namespace

bool scene_holds_work(const ViewerState& s) {
    if (root_object_indices(s.objects).size() >= 2) return true;
    // With fewer than two roots the whole list is searched, so an edit on an entry below a single
    // root counts too.
    for (const SceneObjectSource& o : s.objects)
        if (o.hidden || o.is_group || !o.given_name.empty() || o.has_local_transform()) return true;
    return false;
}

Vec3 place_beside(const Bounds& running, const Bounds& model) {
    return place_beside_scene(running, model).translation();
}

std::string unique_object_name(const std::vector<SceneObjectSource>& objects, const std::string& name) {
    if (!has_object_named(objects, name)) return name;
    // The explicit span and string_view select the other overload; passing the arguments unchanged
    // would call this function again without end. With "Lamp" and "Lamp 2" shown, "Lamp" becomes
    // "Lamp 3".
    return unique_object_name(std::span<const SceneObjectSource>(objects), std::string_view(name));
}

// The text is both kept in panel_notice and shown on the panel. It must not be null, because it is
// assigned to a std::string.
void show_scene_notice(std::string& panel_notice, DisplayPanel& panel, HWND window, const char* text) {
    panel_notice = text;
    show_panel_notice(panel, window, false, text);
}

std::string add_refusal(const ViewerState& s) {
    // A filled object list is enough to add to, even when the scene has no geometry.
    if (s.content_kind != ContentKind::model || (s.objects.empty() && !model_with_geometry(s))) return "no model is open to add to";
    // The opened file counts as an object once the list is made.
    const size_t listed = std::max<size_t>(s.objects.size(), 1) + size_t(std::max(s.adds.reads_outstanding, 0)) +
                          s.adds.batch.size();
    if (listed >= kSceneObjectLimit)
        return "the scene holds " + std::to_string(kSceneObjectLimit) + " objects, as many as it can keep";
    return {};
}

void add_model_from_host(ViewerState& s, HWND window) {
    constexpr char kNoChooser[] = "This window cannot open a file chooser.";
    if (!host_adds_models()) {
        std::wstring path;
        switch (choose_model_to_add(path)) {
        case ChoiceResult::chosen: add_scene_object_path(s, window, path, PendingAdd{}); break;
        case ChoiceResult::cancelled: break;
        case ChoiceResult::failed: show_scene_notice(s.panel_notice, s.display_panel, window, kNoChooser); break;
        }
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    if (host_asks_on_a_job()) {
        // One host chooser at a time.
        if (s.scene_files.host_chooser_open) return;
        // The flag takes the call's result, so a request that could not be started leaves it false
        // and the user can try again.
        s.scene_files.host_chooser_open =
            ask_host_model_on_job(window, s.content_kind == ContentKind::model ? s.file_path : std::wstring());
        if (!s.scene_files.host_chooser_open) show_scene_notice(s.panel_notice, s.display_panel, window, kNoChooser);
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    // Here the host's answer is the return value, and it goes through the same handler as one that
    // arrives later.
    model_choice_arrived(s, window, ask_host_model_now());
}

void model_choice_arrived(ViewerState& s, HWND window, const HostChoice& choice) {
    if (choice.kind != 1) return;
    // An answer asked on a job names the model shown when it was asked:
    // after a switch to another model it adds nothing.
    const bool model_changed = !choice.third_text.empty() &&
                               (s.content_kind != ContentKind::model || path_key(choice.third_text) != path_key(s.file_path));
    if (choice.answer != 0 && !choice.first_text.empty()) {
        // A choice made for another model is dropped without a notice: the else below belongs to
        // the outer test, so second_text is not shown either.
        if (!model_changed) add_scene_object_path(s, window, choice.first_text, PendingAdd{});
    } else if (!choice.second_text.empty()) {
        show_scene_notice(s.panel_notice, s.display_panel, window, narrow(choice.second_text).c_str());
    }
    InvalidateRect(window, nullptr, FALSE);
}

bool add_scene_object_path(ViewerState& s, HWND window, const std::wstring& path, PendingAdd add) {
    if (const std::string refusal = add_refusal(s); !refusal.empty()) {
        // A refusal has two possible reasons, and this repeats the "no model" test to tell them
        // apart. Only a full scene shows the notice; without a model to add to, the caller just
        // gets false.
        if (s.content_kind == ContentKind::model && (!s.objects.empty() || model_with_geometry(s))) {
            show_scene_notice(s.panel_notice, s.display_panel, window, kSceneFull);
            TW_INFO("scene: {} not added: {}", printable_path(path.c_str()), refusal);
        }
        return false;
    }
    // A window not laid out yet hints with its monitor's size.
    const LoadSizeHint hint = load_size_hint(window);
    auto added = std::make_unique<AddedObject>();
    // The serial gives the batch its order and is compared with cutoff_serial when the result is
    // placed.
    added->sequence = ++s.adds.last_serial;
    // Remembers which open this add belongs to; add_decoded_objects drops the result if the ticket
    // has changed by then.
    added->open_generation = s.decode_ticket;
    added->path = path;
    added->name = add.name;
    added->placed = add.at;
    added->position = add.position;
    added->job = add.job;
    // Counted before the read starts. Each counted request must push exactly one object into the
    // box, successful or not, because objects_added takes one off per object.
    ++s.adds.reads_outstanding;
    // The job holds its own reference, so the box outlives the window's state if the read ends
    // later.
    std::shared_ptr<AddBox> box = s.add_box;
    const uint32_t cap = hint.side;
    // The shared holder lets the code below take the object back when no thread starts; moved
    // straight into the lambda, it would be lost with it.
    auto job_record = std::make_shared<std::unique_ptr<AddedObject>>(std::move(added));
    const bool started = run_detached([box, window, job_record, cap] {
        std::unique_ptr<AddedObject> mine = std::move(*job_record);
        // Whatever is thrown, the object still has to be pushed. Otherwise reads_outstanding would
        // stay above 0 and the whole batch would wait for it.
        try {
            read_added_model(*mine, *box, cap);
        } catch (...) {
            mine->model = error_text("the decode ran out of memory");
        }
        // Pushed before the message is posted, so that the handler finds the object in the box.
        box->push(std::move(mine));
        post_notice(window, VWM_OBJECT_ADDED);
    });
    // A failed start takes the same road as a failed read, which keeps the count right and lets a
    // waiting control job be told.
    if (!started) {
        std::unique_ptr<AddedObject> mine = std::move(*job_record);
        if (mine) {
            mine->model = error_text("no thread was free to read the model");
            box->push(std::move(mine));
        }
        post_notice(window, VWM_OBJECT_ADDED);
    }
    // True means that the request was taken, not that the model could be read; later failures are
    // reported by add_decoded_objects.
    return true;
}

void objects_added(ViewerState& s, HWND window) {
    if (!s.add_box) return;
    // One message may collect several results, and the messages of those results then find the box
    // empty. If requests 5, 6 and 7 land as 7, 5, 6, the first two wait in the batch and the third
    // lets all of them be placed as 5, 6, 7.
    for (std::unique_ptr<AddedObject>& added : s.add_box->take_all()) {
        --s.adds.reads_outstanding;
        s.adds.batch.push_back(std::move(added));
    }
    if (s.adds.reads_outstanding > 0 || s.adds.batch.empty()) return;
    s.adds.reads_outstanding = 0;
    // The batch leaves s.adds before it is placed; objects left there would be counted by
    // add_refusal a second time, next to their entries in the list.
    std::vector<std::unique_ptr<AddedObject>> batch = std::move(s.adds.batch);
    s.adds.batch.clear();
    // In the order the objects were asked for, whatever the order their
    // reads finished in.
    std::sort(batch.begin(), batch.end(),
              [](const auto& a, const auto& b) { return added_object_order<AddedObject>(*a, *b); });
    add_decoded_objects(s, window, std::move(batch));
}

void add_decoded_objects(ViewerState& s, HWND window, std::vector<std::unique_ptr<AddedObject>> batch) {
    const auto started = std::chrono::steady_clock::now();
    // While an earlier batch is still composing, s.scene does not hold its models yet. The bounds
    // saved with that batch are used then, or the new models would be placed over them. The ticket
    // check makes sure that the running composition is the one those bounds belong to.
    const bool earlier_batch_composing =
        composition_in_flight(s) && s.compose_ticket == s.adds.pending_bounds_generation;
    Bounds running = earlier_batch_composing ? s.adds.pending_bounds : s.scene.bounds;
    bool first = true;
    size_t rollback = s.objects.size();
    std::string joined;
    size_t added_count = 0;
    std::vector<std::pair<uint64_t, size_t>> jobs;  // the control jobs that asked, and their objects
    for (std::unique_ptr<AddedObject>& added : batch) {
        const std::string shown_path = printable_path(added->path.c_str());
        // Tested before the decode result, so a stale read that also failed shows no notice. With
        // a cutoff of 7, serials 6 and 7 are dropped and 8 goes on to the ticket test.
        if (added->sequence <= s.adds.cutoff_serial || added->open_generation != s.decode_ticket) {
            TW_INFO("scene: {} another file was opened first", shown_path);
            report_add_to_job(s, *added, "another file was opened first");
            continue;
        }
        if (!added->model.ok()) {
            report_add_to_job(s, *added, std::string(added->model.error()));
            show_scene_notice(s.panel_notice, s.display_panel, window, kNotRead);
            if (added->read)
                TW_WARN("scene: {} could not be read: {}", shown_path, added->model.error());
            else
                TW_WARN("scene: {} could not be opened", shown_path);
            continue;
        }
        // Seeding waits for the first current, decoded model, so a batch of failures leaves the
        // list untouched. The rollback size is taken again afterwards: entries made by seeding
        // belong to the opened file and must survive a failed composition.
        if (first) {
            first = false;
            seed_scene_objects(s.content_kind, s.file_path, s.scene, s.objects, s.composition);
            rollback = s.objects.size();
        }
        if (s.objects.empty()) {
            TW_WARN("scene: {} arrived for a pane that holds no model", shown_path);
            report_add_to_job(s, *added, "no model is open to add to");
            continue;
        }
        SceneObjectSource object;
        object.path = added->path;
        object.name = narrow(file_stem(added->path));
        object.given_name = added->name;
        object.scene = std::move(added->model.value());
        object.kept_rig = added->kept_rig;
        // Read from object.scene, since added->model has just been moved from.
        const Bounds model = object.scene.bounds;
        // A given position is used as it is; otherwise the model goes beside everything placed so
        // far. With running from x 0 to 2 and a model from -1 to 1, both 2 at their largest
        // extent, the gap is 0.3 and the shift in x is 3.3. The model then spans 2.3 to 4.3, and
        // running grows to 4.3 for the next one.
        const Vec3 shift = added->placed ? added->position : place_beside(running, model);
        object.base = translation(shift);
        // Bounds that are not valid stay out of running, where they would spoil the place of the
        // models that follow.
        if (model.valid()) extend(running, model, shift);
        // Taken before the push, when the size is still the index that the object is about to get.
        if (added->job) jobs.emplace_back(added->job, s.objects.size());
        s.objects.push_back(std::move(object));
        if (!joined.empty()) joined += ", ";
        joined += shown_path;
        ++added_count;
    }
    if (added_count == 0) {
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    const int32_t last_added = int32_t(s.objects.size()) - 1;
    // Runs once the composed scene is adopted. The glide and the logged counts need that scene,
    // and s is held by reference while the names, jobs and index are copies. The list may have
    // changed in the meantime, so each index is checked against it again.
    const bool composing = compose_and_adopt(s, window, [&s, window, joined, jobs, last_added] {
        start_view_glide(s, window, added_models_glide(s, window));
        // The list's rows are the composition's now: the newest is selected.
        if (size_t(last_added) < s.objects.size()) s.display_panel.select_scene_row(last_added);
        TW_INFO("scene: {} added, {} objects, {} triangles", joined, s.scene.nodes.size(), s.scene.indices.size() / 3);
        for (const auto& [job, index] : jobs) {
            if (index >= s.objects.size()) continue;
            const SceneObjectSource& o = s.objects[index];
            update_control_job(s, job, 1,
                               "+ " + script::node_id_text(uint32_t(o.id)) + " " +
                                   script::answer_name(o.effective_name()));
        }
    });
    if (!composing) {
        for (const auto& entry : jobs) update_control_job(s, entry.first, 2, "the models could not be composed");
        // Takes out this batch's objects and nothing else: one seeded file plus two models goes
        // from 3 entries back to 1. The decoded models are gone with them and would have to be
        // read again.
        s.objects.resize(rollback);
        show_scene_notice(s.panel_notice, s.display_panel, window, kNotComposedNotice);
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    // The jobs are not answered as done yet; the callback above does that when the composition is
    // adopted.
    for (const auto& entry : jobs) job_waits_for_composition(s.composition, entry.first);
    s.adds.added_count += added_count;
    s.adds.pending_bounds = running;
    // Stored after compose_and_adopt, so that the ticket names the composition just started and
    // the test at the top of this function can recognise it.
    s.adds.pending_bounds_generation = s.compose_ticket;
    show_scene_notice(s.panel_notice, s.display_panel, window, kAdded);
    // Covers placing the models and starting the composition; reading and decoding were over
    // before the clock started.
    s.adds.placement_ms =
        std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - started).count();
    InvalidateRect(window, nullptr, FALSE);
}

// Adds an object made in memory and returns its index, or -1 when nothing was added. The index
// comes back once the composition is accepted, while then is called from the composition's
// callback. It is called even if the list has shrunk below index since, so it has to check the
// index itself.
int32_t add_made_node(ViewerState& s, HWND window, SceneObjectSource object, AddedCallback then) {
    // Seeding comes before the limit check and the naming, so that both see the opened file's own
    // entries.
    if (s.content_kind != ContentKind::model ||
        !seed_scene_objects(s.content_kind, s.file_path, s.scene, s.objects, s.composition))
        return -1;
    if (!add_refusal(s).empty()) {
        show_scene_notice(s.panel_notice, s.display_panel, window, kSceneFull);
        return -1;
    }
    // Only an object that shows its built-in name is renamed; a different given name is kept even
    // if another object shows it. A second "Terrain" keeps that as name and gets "Terrain 2" as
    // given_name.
    if (object.effective_name() == object.name && !object.name.empty()) {
        const std::string unique = unique_object_name(s.objects, object.name);
        if (unique != object.name) object.given_name = unique;
    }
    const size_t before = s.objects.size();
    const int32_t index = int32_t(before);
    s.objects.push_back(std::move(object));
    const bool composing = compose_and_adopt(s, window, [&s, window, index, then = std::move(then)] {
        // The new object is picked, so that the gizmo stands on it.
        if (size_t(index) < s.objects.size()) s.pointer.picked_object = index;
        if (then) then(s, window, index);
    });
    if (!composing) {
        // Removes the one object appended above; seeded entries stay.
        s.objects.resize(before);
        show_scene_notice(s.panel_notice, s.display_panel, window, kNotComposedNotice);
        return -1;
    }
    ++s.adds.added_count;
    return index;
}

int32_t add_terrain_object(ViewerState& s, HWND window, const TerrainSpec& spec, Vec3 at, std::string name,
                           AddedCallback done) {
    SceneObjectSource object;
    object.terrain = spec;
    object.name = name.empty() ? std::string("Terrain") : std::move(name);
    // The position goes into t, not into base, which is where add_decoded_objects puts the place
    // of a model that was read.
    object.t = at;
    return add_made_node(s, window, std::move(object), std::move(done));
}

void add_dropped_files(ViewerState& s, HWND window, const std::vector<std::wstring>& paths) {
    std::vector<std::wstring> rest;
    bool script_seen = false;
    for (const std::wstring& path : paths) {
        if (!is_script_path(path)) {
            rest.push_back(path);
        } else if (!script_seen) {
            // The first script dropped runs; any further one is left.
            script_seen = true;
            read_script_file_detached(s, window, path, true, 0, {});
        }
    }
    if (rest.empty()) return;
    // Without geometry to add to, only the first remaining file is used and the others are left.
    // The HDRI test comes further down, so here a picture is handed to open_file like any other
    // file.
    if (!model_with_geometry(s)) {
        const std::wstring& path = rest.front();
        if (scene_holds_work(s)) {
            // The edits are kept until the user answers.
            ask_replace_scene(s.confirm, s.display_panel, window, replace_scene_question(s), path, false);
            return;
        }
        s.display_panel.popup.close();
        open_file(s, window, path.c_str(), OpenOptions{});
        InvalidateRect(window, nullptr, TRUE);
        TW_INFO("viewer: {} of {} dropped file(s) opened", printable_path(path.c_str()), paths.size());
        return;
    }
    size_t counted = 0;
    for (const std::wstring& path : rest) {
        if (is_hdri(path)) {
            drop_environment(s, window, path);
            continue;
        }
        // A refusal would meet the next models too, so the loop ends, and pictures later in the
        // drop are left as well.
        if (!add_scene_object_path(s, window, path, PendingAdd{})) break;
        ++counted;
    }
    // Counts the reads started, not the models placed, against all dropped paths, scripts and
    // pictures included.
    if (counted > 0) TW_INFO("viewer: {} of {} dropped file(s) added to the scene", counted, paths.size());
}

void drop_environment(ViewerState& s, HWND window, const std::wstring& path) {
    // The gallery's paths are compared byte for byte: a path that differs
    // in letter case is another file as far as the gallery knows.
    const std::string wanted = narrow(path);
    const std::vector<std::string>& gallery = s.libraries.environments;
    for (size_t i = 0; i < gallery.size(); ++i) {
        if (gallery[i] != wanted) continue;
        // Environments are numbered from 1 here, so gallery[0] is number 1. The state and the
        // panel get the same number before on_panel_edit runs.
        s.libraries.environment_index = int32_t(i + 1);
        s.display_panel.select_environment(int32_t(i + 1));
        on_panel_edit(s, window);
        return;
    }
    show_scene_notice(s.panel_notice, s.display_panel, window, kHdriNotListed);
    TW_INFO("scene: dropped HDRI {} is not in the gallery", printable_path(path.c_str()));
}

std::vector<std::wstring> dropped_file_paths(HDROP drop) {
    std::vector<std::wstring> paths;
    if (!drop) return paths;
    // The index 0xFFFFFFFF asks for the number of files instead of a path.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    // The cap limits only the memory reserved up front; a larger drop still returns all its paths.
    paths.reserve(std::min<UINT>(count, 4096));
    for (UINT i = 0; i < count; ++i) {
        // Without a buffer the call returns the length, not counting the closing null.
        const UINT chars = DragQueryFileW(drop, i, nullptr, 0);
        if (chars == 0 || chars > 32767) continue;
        // One character more leaves room for the closing null, which the resize cuts off again: a
        // path of 10 characters is read into 11 and kept as 10.
        std::wstring path(chars + 1, L'\0');
        const UINT got = DragQueryFileW(drop, i, path.data(), chars + 1);
        path.resize(std::min<UINT>(got, chars));
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

void files_dropped(ViewerState& s, HWND window, HDROP drop) {
    const std::vector<std::wstring> paths = dropped_file_paths(drop);
    // DragFinish frees the memory behind the handle, so it must follow the copying of the paths. A
    // null handle gave no paths, and add_dropped_files then does nothing.
    if (drop) DragFinish(drop);
    add_dropped_files(s, window, paths);
}

}  // namespace tarnwick::dopus
