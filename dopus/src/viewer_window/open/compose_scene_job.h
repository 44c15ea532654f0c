// Composing the window's object list into the one scene the pane shows. The
// merge runs as a pooled job on a copy of the list taken at the request (the
// heavy models shared, never copied), handed to the pool once the message
// that asked for it is done (VWM_MERGE_ASKED); its result comes back through
// the window's ComposeBox, announced by VWM_COMPOSED. Every request raises the compose
// generation (compose_ticket); a result is adopted only when it belongs to
// the newest request and is newer than the last one taken, so merges may land
// in any order. A failed merge rolls the object list back to the last
// adopted composition and leaves the shown scene as it was.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"
#include "viewer_window/state/compose_scene_state.h"
#include "viewer_window/state/small_predicates.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

struct ViewerState;
struct ComposedScene;

// compose_and_adopt is declared in state/window_hooks.h (the rig folder
// composes again through it).

// The handler of VWM_MERGE_ASKED: hands the merge asked for last to the
// pool (nothing when none waits).
void start_asked_merge(CompositionRecords& composition);

// (composition_in_flight is state/small_predicates.h's.)

// A control job that a continuation of the composition in flight answers:
// should the composition fail, be adopted without answering it, or the
// scene be replaced before it lands, the job fails instead of running for
// ever. 0 names no job.
void job_waits_for_composition(CompositionRecords& composition, uint64_t job);
// Fails every waiting job that still runs with `text`; the list empties.
void fail_composition_jobs(ViewerState& state, const std::string& text);
// The shown scene is being replaced: no composition counts as in flight,
// the edits waiting for one are dropped unrun, the last composition's
// object list is forgotten and the jobs waiting for it fail.
void abandon_pending_composition(ViewerState& state);

// Moves every plain model object's own scene into a shared one, so that
// copying the list copies no geometry.
void share_object_scenes(std::vector<SceneObjectSource>& objects);

// The merge job's work on its copy of the list: the composed scene or why
// not ("the merge ran out of memory" for an allocation failure), and the
// generated objects' notes (an image terrain reads its picture relative to
// `scene_dir`, the shown file's folder).
std::unique_ptr<ComposedScene> merge_objects(uint64_t ticket, std::vector<SceneObjectSource> objects,
                                             const std::string& scene_dir = {});

// The composition's notes joined into the text of the pane's note card.
std::u16string composition_note_text(const std::vector<std::string>& notes);

// The handler of VWM_COMPOSED. An adopted composition's notes become the
// pane's note (CompositionRecords::note); one without takes an earlier note
// and its card away.
void composed_arrived(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
