// The records the window state keeps for viewer_window/open/compose_scene_job.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"

namespace tarnwick::dopus {

struct ComposedScene;

// What the window keeps of its compositions, besides the box, the two
// generations and the callbacks (ViewerState::compose_box, compose_ticket,
// adopted_ticket, compose_continuations).
struct CompositionRecords {
    int32_t next_object_id = 1;  // never decreases
    // The object list of the last adopted composition.
    std::vector<SceneObjectSource> composed_objects;
    uint64_t adopted_count = 0;
    // Times the shown model was made the first object of its list
    // (seed_scene_objects).
    uint64_t seeded_count = 0;
    float adoption_ms = 0;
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

}  // namespace tarnwick::dopus
