/*
 * Runs a detached thread that waits for the parent process to end, then polls this viewer's own
 * control pipe about once a second until it reports idle, and finally asks the frame window to
 * close. A parent that cannot be opened counts as ended, so polling starts at once.
 */
#include "main/parent_watch.h"

#include <memory>
#include <thread>

#include "tarnwick/base/log.h"
#include "tarnwick/platform/control_channel.h"

namespace tarnwick::app {
namespace {

// Joins the two 32-bit halves into one comparable number; 0 means the time could not be read.
uint64_t creation_time(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// A failed status call counts as busy, so a broken connection never closes the viewer.
bool reports_idle(const platform::ControlResult& result) {
    if (!result.ok) return false;
    const std::string body(result.answer.body.begin(), result.answer.body.end());
    return body.size() >= 7 && body.find("busy no") != std::string::npos;
}

void watch_parent(std::unique_ptr<ParentWatch> watch) {
    if (HANDLE parent = open_parent_process(watch->parent)) {
        WaitForSingleObject(parent, INFINITE);
        CloseHandle(parent);
    }
    platform::ControlClient client;
    for (;;) {
        if (!client.is_open() && !client.connect(watch->pipe_name, 1000)) {
            Sleep(1000);
            continue;
        }
        const platform::ControlResult answer = client.status();
        if (reports_idle(answer)) break;
        if (!answer.ok) client.close();  // the next round connects again
        Sleep(1000);
    }
    client.close();
    TW_INFO("app: the parent process {} has ended; closing", watch->parent);
    // Posted, not destroyed here: a window can be destroyed only by the thread that created it.
    PostMessageW(watch->frame, WM_CLOSE, 0, 0);
}

}  // namespace

// The caller owns the returned handle and must close it.
HANDLE open_parent_process(uint32_t parent) {
    if (parent == 0) return nullptr;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent);
    if (!process) return nullptr;
    const uint64_t theirs = creation_time(process);
    const uint64_t ours = creation_time(GetCurrentProcess());
    // An unreadable time on either side proves nothing, so the process is then accepted as the
    // parent.
    if (theirs != 0 && ours != 0 && theirs > ours) {
        // The parent started this program, so it is older: a younger process
        // of that id came after the parent ended.
        CloseHandle(process);
        return nullptr;
    }
    return process;
}

bool start_parent_watch(ParentWatch watch) {
    try {
        auto owned = std::make_unique<ParentWatch>(std::move(watch));
        // The thread outlives this call, so the record moves into it and is freed when
        // watch_parent returns.
        std::thread(watch_parent, std::move(owned)).detach();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace tarnwick::app
