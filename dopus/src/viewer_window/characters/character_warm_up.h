// The body a clip is being put on, made ready in the render helper while
// the choice job still retargets the clip: as soon as the character is
// read, its bind pose goes to the helper as a warm-up request (the body
// uploaded and its pipelines made, nothing drawn). The driven body's first
// frame then finds its geometry and pipelines in place instead of paying
// for them after the retarget.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/request.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::dopus {

struct ViewerState;

// What the warm-up asks of the helper: the pane's settings, lights and
// size when the choice started, as the body's first frame will ask them.
struct CharacterWarmUp {
    wire::RenderSettings settings;
    std::vector<wire::LightRecord> lights;
    uint32_t lights_dropped = 0;
    uint32_t width = 0, height = 0;
    // Set once the choice job has its body: a warm-up not yet started by
    // then would only hold up the body's own frame.
    std::atomic<bool> body_ready{false};
};

// The pane's settings turned into a warm-up's: the warm-up bit set, and the
// skeleton overlay as the body's frame asks it (the clip's own rig always
// shows its skeleton; a body shows it only with "Show rig").
wire::RenderSettings warm_up_settings(wire::RenderSettings pane, bool show_rig);

// The warm-up of the pane as it is now; null when the pane has shown no
// frame yet (no size to ask at; the body's frame pays as before).
std::shared_ptr<CharacterWarmUp> character_warm_up_for(const ViewerState& state);

// On the choice job, with the character just read: the helper is sent the
// body's warm-up from a thread of its own (the job goes on retargeting).
// Nothing is sent without a plan or once the body is ready.
void warm_up_character(const std::shared_ptr<CharacterWarmUp>& plan, const Scene& body);

}  // namespace tarnwick::dopus
