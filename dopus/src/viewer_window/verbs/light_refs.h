// The light a control line names ("key", "rig key", "file lamp 2"), with
// the texts that tell the caller how to name it better, and the refusal of
// a script line that also fails the control job waiting on it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "tarnwick/panels/display/light_rows.h"
#include "tarnwick/platform/control_channel.h"

namespace tarnwick::dopus {

struct ViewerState;

// The lights in the window's list order (their group is light_group of the
// kind). The words are [rig|file|glowing] name [index] (a lone group word is a
// name). The position of the one light that matches, else -1 with the
// message: "name the light as list lights does", "<word> is not a light's
// index", "<n> lights are called <name>; add rig, file or glowing, or the
// index", "no light is called <name>; list lights names them".
int32_t find_light(std::span<const LightRef> lights, std::span<const std::string> words, std::string& message);

// The closure the script verb answers its refusals through: when the call
// runs as control job `job_id` (not 0), that job fails with the answer's
// first line; the answer comes back unchanged.
std::function<platform::ControlAnswer(platform::ControlAnswer)> refuse_script(ViewerState& state, uint64_t job_id);

}  // namespace tarnwick::dopus
