// Which property the docked timeline's selected keys stand for: the graph's
// picks while the graph shows, else the key rows' selection.
#pragma once

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// The property a key stands for: its target kind (0 actor, 1 object, 2
// camera, 3 setting), the target's index and the channel.
struct KeyProperty {
    uint8_t kind = 0;
    int32_t index = -1;
    uint8_t channel = 0;
};

// The property of the first selected key: of the graph's selection while
// the graph is shown (the first pick naming a key of its curve), else of the
// key rows' selection (the first naming a key of its row; a row stands for
// a channel group, whose first curve keyed at that time gives the channel).
// False when no key is selected.
bool selected_key_property(const ViewerState& state, KeyProperty& property);

}  // namespace tarnwick::dopus
