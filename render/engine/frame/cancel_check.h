// The cancel check a frame is given: it asks between samples whether to stop
// (and the serve loop counts each ask as a heartbeat). An empty check never
// cancels.
#pragma once

namespace tarnwick::render {

struct Cancel_Check {
    bool (*poll)(void* user) = nullptr;
    void* user = nullptr;
    bool operator()() const { return poll != nullptr && poll(user); }
};

}  // namespace tarnwick::render
