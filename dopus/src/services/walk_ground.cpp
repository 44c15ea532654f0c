/*
 * Builds the walkable ground of a capture and polls a game controller, both on detached jobs, and
 * reads the walk keys. WalkGround and the two jobs share one WalkShared: the jobs write the
 * ground, sticks and buttons into atomics and post the window a message, and pad reads them back.
 * Releasing WalkGround clears keep_going, which ends the poll loop and asks the build to stop. The
 * shared block, and the ground in it, lives until the last holder lets go.
 */
#include "tarnwick/viewer/walk_ground.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/files.h"
#include "tarnwick/base/log.h"

namespace tarnwick::dopus {

namespace {

// Both axes travel in one 64-bit word, so a single atomic store or load never mixes the x of one
// reading with the y of another.
uint64_t pack_stick(float x, float y) {
    return uint64_t(std::bit_cast<uint32_t>(x)) | (uint64_t(std::bit_cast<uint32_t>(y)) << 32);
}

void unpack_stick(uint64_t word, float& x, float& y) {
    x = std::bit_cast<float>(uint32_t(word));
    y = std::bit_cast<float>(uint32_t(word >> 32));
}

// Posts while the owner still holds the walk ground, and never after it let
// go (~WalkGround).
void post_while_kept(WalkShared& shared, HWND window, UINT message) {
    // The destructor clears keep_going under this same lock, so the test and the post cannot be
    // split by a release.
    std::lock_guard<std::mutex> hold(shared.post_lock);
    if (window && shared.keep_going.load(std::memory_order_acquire)) PostMessageW(window, message, 0, 0);
}

// Handed to the ground builders as their stop callback; 1 asks them to give up. The user pointer
// is the WalkShared that the job keeps alive.
int32_t stop_when_released(void* user) {
    return static_cast<WalkShared*>(user)->keep_going.load(std::memory_order_acquire) ? 0 : 1;
}

void build_ground(const std::shared_ptr<WalkShared>& shared, const std::wstring& path, HWND window, UINT message) {
    SplatWalk* walk = nullptr;
    try {
        const Result<std::vector<uint8_t>> bytes = read_file(std::filesystem::path(path));
        if (bytes.ok() && !bytes.value().empty()) {
            const std::vector<uint8_t>& data = bytes.value();
            walk = ts_walk_build_ssog(data.data(), int64_t(data.size()), stop_when_released, shared.get());
            // The second format is tried only if the first gave nothing and the owner is still
            // there, since a cancelled build also returns null.
            if (!walk && shared->keep_going.load())
                walk = ts_walk_build_sog(data.data(), int64_t(data.size()), stop_when_released, shared.get());
        }
    } catch (const std::exception& e) {
        // A capture too large to hold is no ground, not a failed job.
        TW_WARN("walk: the capture could not be read whole: {}", e.what());
    }
    if (walk) {
        WalkState state{};
        ts_walk_state(walk, &state);
        TW_INFO("walk: the ground is {} bricks of {:.3f} m cells", int64_t(state.bricks), double(state.cell));
    } else {
        TW_WARN("walk: no ground could be built for this capture");
    }
    // The ground is stored before `built`, so a thread that sees `built` with acquire order also
    // sees the ground. A null ground with `built` set means that the attempt is over and failed.
    shared->walk.store(walk, std::memory_order_release);
    shared->built.store(true, std::memory_order_release);
    post_while_kept(*shared, window, message);
}

// The library object must live as long as the loop, because get_state points into the loaded DLL.
void poll_with_library(const std::shared_ptr<WalkShared>& shared, HWND window, UINT message) {
    std::unique_ptr<XInputLibrary> library = XInputLibrary::load();
    if (!library) return;
    poll_controller(*shared, window, message, library->get_state());
}

}  // namespace

WalkShared::~WalkShared() {
    SplatWalk* ground = walk.exchange(nullptr);
    if (!ground) return;
    // Freeing runs on a detached job so that the thread dropping the last reference is not held
    // up; if no job can start, it happens here.
    if (!run_detached([ground] { ts_walk_free(ground); })) ts_walk_free(ground);
}

std::unique_ptr<WalkGround> WalkGround::start(const std::wstring& path, HWND window, UINT message) {
    auto shared = std::make_shared<WalkShared>();
    // If the job cannot start, `built` is set anyway so that nobody waits for a ground that will
    // never come.
    if (!run_detached([shared, path, window, message] { build_ground(shared, path, window, message); }))
        shared->built.store(true, std::memory_order_release);
    // Without the poller there is no controller input; the keys still work.
    (void)run_detached([shared, window, message] { poll_with_library(shared, window, message); });
    return std::unique_ptr<WalkGround>(new WalkGround(std::move(shared)));
}

WalkGround::~WalkGround() {
    if (!shared_) return;
    // Once this lock has been taken and the flag cleared, neither job posts to the window again.
    // The jobs themselves are not waited for.
    std::lock_guard<std::mutex> hold(shared_->post_lock);
    shared_->keep_going.store(false, std::memory_order_release);
}

// Each stick is consistent in itself, but the three loads may come from two different readings.
// Bit 16 of the button word marks a connected controller.
PadState WalkGround::pad() const {
    PadState p;
    unpack_stick(shared_->left_stick.load(), p.left_x, p.left_y);
    unpack_stick(shared_->right_stick.load(), p.right_x, p.right_y);
    const uint32_t buttons = shared_->buttons.load();
    p.buttons = uint16_t(buttons & 0xFFFF);
    p.connected = (buttons & 0x10000) != 0;
    return p;
}

// Maps a raw axis to -1..1 with a dead zone of 0.14, rescaled so that movement starts from 0 at
// its edge. 16384 is about 0.5 and gives (0.5 - 0.14) / 0.86, about 0.42; -32768 falls just below
// -1 and is clamped.
float stick_axis(int16_t raw) {
    float x = float(raw) / 32767.0f;
    if (x < -1) x = -1;
    if (std::fabs(x) < 0.14f) return 0;
    return (x - std::copysign(0.14f, x)) / 0.86f;
}

WalkKeys walk_keys_from(bool (*held)(int virtual_key, void* user), void* user) {
    WalkKeys k;
    const auto down = [&](int vk) { return held(vk, user); };
    // Opposite keys cancel out: W and S together give 0. A letter and its arrow key count once.
    k.forward = (down('W') || down(VK_UP) ? 1 : 0) - (down('S') || down(VK_DOWN) ? 1 : 0);
    k.strafe = (down('D') || down(VK_RIGHT) ? 1 : 0) - (down('A') || down(VK_LEFT) ? 1 : 0);
    k.run = down(VK_SHIFT);
    k.crouch = down('C') || down(VK_CONTROL);
    return k;
}

WalkKeys read_walk_keys(HWND window) {
    // GetFocus knows only the calling thread's windows, so this must run on the window's own
    // thread. Without focus all keys read as released.
    if (!window || GetFocus() != window) return {};
    return walk_keys_from([](int vk, void*) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }, nullptr);
}

void poll_controller(WalkShared& shared, HWND window, UINT message, XInputGetStateFn get_state, uint32_t sleep_ms) {
    constexpr uint32_t pass_ms = 8, rescan_ms = 1000;
    int32_t chosen = -1;
    DWORD packet = 0;
    bool read_now = false, away_before = false;
    uint32_t since_scan = 0;  // counted 8 a pass; a scan when it is 0
    const auto rest = [&] {
        if (sleep_ms) std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
    };
    while (shared.keep_going.load(std::memory_order_acquire)) {
        if (chosen < 0) {
            // A scan comes once in 125 passes (1000 / 8), because asking for absent controllers on
            // every pass is costly.
            if (since_scan == 0) {
                for (DWORD user = 0; user < 4; ++user) {
                    XINPUT_STATE state{};
                    if (get_state(user, &state) != ERROR_SUCCESS) continue;
                    chosen = int32_t(user);
                    packet = state.dwPacketNumber;
                    // The scan already took this packet number, so without the flag a controller
                    // lying still would never be read.
                    read_now = true;
                    break;
                }
            }
            since_scan += pass_ms;
            if (since_scan >= rescan_ms) since_scan = 0;
            if (chosen < 0) {
                rest();
                continue;
            }
        }
        XINPUT_STATE state{};
        if (get_state(DWORD(chosen), &state) != ERROR_SUCCESS) {
            // Unplugged: everything reads 0, and the next scan comes about a
            // second later.
            shared.left_stick.store(0);
            shared.right_stick.store(0);
            shared.buttons.store(0);
            post_while_kept(shared, window, message);
            chosen = -1;
            // Starting at 8 instead of 0 holds back the next scan.
            since_scan = pass_ms;
            away_before = false;
            rest();
            continue;
        }
        if (read_now || state.dwPacketNumber != packet) {
            read_now = false;
            packet = state.dwPacketNumber;
            const XINPUT_GAMEPAD& g = state.Gamepad;
            const float lx = stick_axis(g.sThumbLX), ly = stick_axis(g.sThumbLY), rx = stick_axis(g.sThumbRX),
                        ry = stick_axis(g.sThumbRY);
            shared.left_stick.store(pack_stick(lx, ly));
            shared.right_stick.store(pack_stick(rx, ry));
            // The added bit lies above the 16 button bits, so connecting alone changes the word
            // and posts a message.
            const uint32_t buttons = uint32_t(g.wButtons) | 0x10000u;
            const uint32_t before = shared.buttons.exchange(buttons);
            const bool away = lx != 0 || ly != 0 || rx != 0 || ry != 0;
            // Stick movement posts only when a stick leaves rest; further movement shows up
            // through pad.
            if (before != buttons || (away && !away_before)) post_while_kept(shared, window, message);
            away_before = away;
        }
        rest();
    }
}

}  // namespace tarnwick::dopus
