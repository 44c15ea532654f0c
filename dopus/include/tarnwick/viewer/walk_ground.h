// Walk mode's background pieces for a Gaussian-splat capture: the walk
// ground (the collision ground built from the capture file on a detached
// job), a game-controller poller that reads an XInput controller about 125
// times a second, and the keyboard's walking keys. The window switches walk
// mode on only once the ground exists and feeds the keys and the pad into
// the walk on each frame.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "tarnwick/codecs/splats/abi.h"
#include "tarnwick/viewer/xinput_loader.h"

namespace tarnwick::dopus {

// What the ground job, the poller and the window share; each word is read
// and written atomically, and a stick's two axes travel in one word so a
// reader never mixes two reads. The last holder frees the ground on a
// detached job (a large ground takes a while to free).
struct WalkShared {
    std::atomic<bool> keep_going{true};
    std::atomic<SplatWalk*> walk{nullptr};
    std::atomic<bool> built{false};
    std::atomic<uint64_t> left_stick{0};   // x then y, two floats in -1..1
    std::atomic<uint64_t> right_stick{0};
    std::atomic<uint32_t> buttons{0};      // button bits, and 0x10000 while connected
    // Held by a job across its look at keep_going and its post, and by the
    // let-go across clearing it: no post can follow the let-go.
    std::mutex post_lock;
    ~WalkShared();
};

struct PadState {
    float left_x = 0, left_y = 0;
    float right_x = 0, right_y = 0;
    uint16_t buttons = 0;
    bool connected = false;
};

struct WalkKeys {
    int32_t strafe = 0;   // +1 D or Right, -1 A or Left
    int32_t forward = 0;  // +1 W or Up, -1 S or Down
    bool run = false;     // Shift
    bool crouch = false;  // C or Ctrl
};

class WalkGround {
public:
    // Starts the ground job on the capture file and the controller poller;
    // `message` is posted to `window` (both parameters 0) when the ground
    // is ready (or none could be built) and when the pad changes.
    static std::unique_ptr<WalkGround> start(const std::wstring& path, HWND window, UINT message);
    // A walk ground over state its owner fills and polls itself (a ground
    // built elsewhere, a scripted pad).
    static std::unique_ptr<WalkGround> over(std::shared_ptr<WalkShared> shared) {
        return std::unique_ptr<WalkGround>(new WalkGround(std::move(shared)));
    }
    // Stops both jobs without waiting: a ground still being built is
    // cancelled and nothing more is posted.
    ~WalkGround();

    SplatWalk* walk() const { return shared_->walk.load(std::memory_order_acquire); }
    bool has_ground() const { return walk() != nullptr; }
    bool built() const { return shared_->built.load(std::memory_order_acquire); }
    PadState pad() const;
    // The state the jobs share (what tests watch).
    std::shared_ptr<const WalkShared> shared() const { return shared_; }

private:
    explicit WalkGround(std::shared_ptr<WalkShared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<WalkShared> shared_;
};

// The walking keys while `window` has the keyboard focus; all zero when it
// has not.
WalkKeys read_walk_keys(HWND window);
// The keys from a test of whether a virtual key is held.
WalkKeys walk_keys_from(bool (*held)(int virtual_key, void* user), void* user);

// A raw stick axis in -1..1 past the dead zone: |x| below 0.14 is 0, the
// dead zone's edge maps to 0 and full deflection to +-1.
float stick_axis(int16_t raw);

// The poller's body until `keep_going` falls (then it returns): reads
// through `get_state`, sleeping `sleep_ms` between passes, scanning for a
// controller about once a second while none is chosen.
void poll_controller(WalkShared& shared, HWND window, UINT message, XInputGetStateFn get_state,
                     uint32_t sleep_ms = 8);

}  // namespace tarnwick::dopus
