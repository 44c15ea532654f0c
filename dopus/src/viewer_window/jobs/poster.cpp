#include "tarnwick/viewer/jobs/poster.h"

#include <atomic>

namespace tarnwick::dopus {
namespace {

class SystemPoster final : public Poster {
public:
    PostOutcome post(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
        if (PostMessageW(window, message, wparam, lparam)) return PostOutcome::posted;
        switch (GetLastError()) {
        case ERROR_NOT_ENOUGH_QUOTA: return PostOutcome::queue_full;
        case ERROR_INVALID_WINDOW_HANDLE: return PostOutcome::window_gone;
        default: return IsWindow(window) ? PostOutcome::refused : PostOutcome::window_gone;
        }
    }
    bool window_exists(HWND window) override { return IsWindow(window) != FALSE; }
    void pause(uint32_t ms) override { Sleep(ms); }
};

std::atomic<Poster*> g_poster{nullptr};

}  // namespace

Poster& system_poster() {
    // Never destroyed, and made without an exit handler: a job that posts
    // for the first time while the process ends would otherwise block on the
    // runtime's exit lock, and hold up everything waiting for that job.
    static SystemPoster* poster = new SystemPoster;
    return *poster;
}

Poster& current_poster() {
    Poster* p = g_poster.load();
    return p ? *p : system_poster();
}

Poster* set_poster(Poster* poster) { return g_poster.exchange(poster); }

}  // namespace tarnwick::dopus
