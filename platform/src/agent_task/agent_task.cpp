// The decisions around the logon task's steps: what is logged, what counts
// as success, and what is cleaned up after a failure.
#include "tarnwick/platform/agent_task.h"

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"

namespace tarnwick::platform {

namespace {

constexpr HRESULT NOT_FOUND = HRESULT(0x80070002);

uint32_t hex(HRESULT hr) { return static_cast<uint32_t>(hr); }

}  // namespace

const char* task_part_name(TaskPart part) {
    switch (part) {
    case TaskPart::None: return "nothing";
    case TaskPart::Definition: return "definition";
    case TaskPart::Principal: return "principal";
    case TaskPart::Settings: return "settings";
    case TaskPart::Trigger: return "logon trigger";
    case TaskPart::Action: return "action";
    case TaskPart::Registration: return "registration";
    }
    return "unknown part";
}

std::wstring current_user_name() {
    wchar_t name[257];
    DWORD size = 257;
    if (!GetUserNameW(name, &size) || size == 0) return {};
    return std::wstring(name, size - 1);
}

bool register_agent_task(const std::wstring& program, const std::wstring& user, TaskScheduler& scheduler,
                         std::string* refusal) {
    const auto refuse = [&](std::string text) {
        if (refusal) *refusal = std::move(text);
        return false;
    };
    if (program.empty()) return refuse("the program's own path could not be read");
    if (user.empty()) {
        TW_WARN("agent task: this user's name could not be read; a logon trigger without a user is not registered");
        return refuse("this user's name could not be read, and a logon trigger without a user is not registered");
    }
    if (const HRESULT hr = scheduler.connect(); FAILED(hr))
        return refuse(fmt::format("the Task Scheduler could not be reached (0x{:08x})", hex(hr)));
    if (const HRESULT hr = scheduler.open_folder(true); hr != S_OK)
        return refuse(fmt::format("the Tarnwick task folder could not be made (0x{:08x})", hex(hr)));
    const TaskResult result = scheduler.register_task(program, user);
    if (result.failed == TaskPart::Registration) {
        TW_WARN("agent task: {} could not be registered (0x{:08x}); the preview pane's exports keep the behaviour "
                "they have without an agent",
                "the logon task", hex(result.hr));
        return refuse(fmt::format("the logon task could not be registered (0x{:08x})", hex(result.hr)));
    }
    if (result.failed != TaskPart::None || FAILED(result.hr)) {
        // A task without its trigger, action or principal would never start
        // the agent (or start it wrongly): none is left behind, not even an
        // older one the update would have replaced.
        TW_WARN("agent task: the logon task's {} could not be made (0x{:08x}); no task is registered",
                task_part_name(result.failed), hex(result.hr));
        scheduler.delete_task();
        return refuse(fmt::format("the logon task's {} could not be made (0x{:08x}); no task is registered",
                                  task_part_name(result.failed), hex(result.hr)));
    }
    if (const HRESULT hr = scheduler.run_task(); FAILED(hr))
        TW_WARN("agent task: registered but could not be started now (0x{:08x}); it will start at the next logon",
                hex(hr));
    TW_INFO("agent task: registered, running {} --agent", narrow(program));
    return true;
}

bool agent_task_registered(TaskScheduler& scheduler) {
    return SUCCEEDED(scheduler.connect()) && scheduler.open_folder(false) == S_OK && scheduler.find_task() == S_OK;
}

bool start_agent_task(TaskScheduler& scheduler) {
    if (FAILED(scheduler.connect()) || scheduler.open_folder(false) != S_OK || scheduler.find_task() != S_OK)
        return false;
    if (FAILED(scheduler.run_task())) {
        TW_WARN("agent task: the registered task would not start now");
        return false;
    }
    return true;
}

bool stop_agent_task(TaskScheduler& scheduler) {
    if (FAILED(scheduler.connect())) return false;
    if (scheduler.open_folder(false) != S_OK || scheduler.find_task() != S_OK) return true;
    if (const HRESULT hr = scheduler.stop_task(); FAILED(hr)) {
        TW_WARN("agent task: a running agent could not be stopped (0x{:08x}); its binary may still be in use", hex(hr));
        return false;
    }
    return true;
}

bool remove_agent_task(TaskScheduler& scheduler) {
    stop_agent_task(scheduler);
    if (FAILED(scheduler.connect())) return false;
    if (scheduler.open_folder(false) != S_OK) return true;
    if (const HRESULT hr = scheduler.delete_task(); FAILED(hr) && hr != NOT_FOUND) {
        TW_WARN("agent task: could not be removed (0x{:08x})", hex(hr));
        return false;
    }
    scheduler.delete_folder();
    return true;
}

}  // namespace tarnwick::platform
