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

#include "composition/objects/scene_objects.h"

namespace tarnwick::dopus {

struct ViewerState;
struct ComposedScene;

// What the window keeps of its compositions, besides the box, the two
// generations and the callbacks (ViewerState::compose_box, compose_ticket,
// adopted_ticket, compose_continuations).
struct CompositionRecords {
    int32_t next_object_id = 1;  // never decreases
    // The object list of the last adopted composition.
    std::vector<SceneObjectSource> composed_objects;
    uint64_t adopted_count = 0;
    float adoption_ms = 0;
    // The notice of the last failed composition, for the panel.
    std::wstring notice;
    // The notes of the last adopted composition ("terrain: ..."), shown on
    // the pane's status card whenever it has nothing else to say.
    std::u16string note;
    // The control jobs a continuation of the composition in flight answers.
    std::vector<uint64_t> waiting_jobs;
    // A built scene was adopted and no composition taken since: the next
    // one is a new model to the measure cards (their units taken afresh).
    bool fresh = false;
    // The composed scene's bones and skin version as adopted: a rig fitted
    // or edited on the composition since differs from them.
    std::vector<Bone> adopted_bones;
    uint64_t adopted_skin_id = 0;
    // The groups ungrouped lately, oldest first (remember_dissolved_group).
    std::deque<SceneObjectSource> dissolved_groups;
    // The newest merge asked for, not yet handed to the pool: it starts
    // with VWM_MERGE_ASKED, once the message that asked for it is done.
    std::function<void()> merge_to_start;
};

// The user's notice when a composition fails.
inline constexpr wchar_t kComposeFailedNotice[] = L"Those models could not be put in one scene.";

// UI thread. False when the list is refused at once (nothing starts, `then`
// is dropped); true otherwise, the outcome arriving as VWM_COMPOSED (also
// when no worker could be had: "no thread was free for the merge").
bool compose_and_adopt(ViewerState& state, HWND window, std::function<void()> then);

// The handler of VWM_MERGE_ASKED: hands the merge asked for last to the
// pool (nothing when none waits).
void start_asked_merge(ViewerState& state);

// compose_ticket differs from adopted_ticket.
bool composition_in_flight(const ViewerState& state);

// A control job that a continuation of the composition in flight answers:
// should the composition fail, be adopted without answering it, or the
// scene be replaced before it lands, the job fails instead of running for
// ever. 0 names no job.
void job_waits_for_composition(ViewerState& state, uint64_t job);
// Fails every waiting job that still runs with `text`; the list empties.
void fail_composition_jobs(ViewerState& state, const std::string& text);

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
