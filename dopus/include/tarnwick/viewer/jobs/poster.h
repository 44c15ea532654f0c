// The one channel from a job to its window: a post to the window's queue.
// Jobs never send and never wait for the window. Every post of the viewer's
// hand-back goes through the process's Poster, so that a test can make posts
// fail the ways the system makes them fail (a full queue, a window that is
// gone), which wine does not reproduce on demand.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

enum class PostOutcome : uint8_t {
    posted = 0,
    window_gone = 1,  // the handle names no window (any more)
    queue_full = 2,   // the window's queue is at its limit (ERROR_NOT_ENOUGH_QUOTA)
    refused = 3,      // any other failure
};

class Poster {
public:
    virtual ~Poster() = default;
    virtual PostOutcome post(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;
    virtual bool window_exists(HWND window) = 0;
    // The pause between two tries of a retried post, on the job's thread.
    virtual void pause(uint32_t ms) = 0;
};

// PostMessageW, IsWindow and Sleep.
Poster& system_poster();

// The poster every hand-back uses: the system's unless a test set its own.
Poster& current_poster();

// Test seam: makes `poster` (null: the system's) the current one; returns the
// previous one. The poster must outlive every post that may still use it.
Poster* set_poster(Poster* poster);

}  // namespace tarnwick::dopus
