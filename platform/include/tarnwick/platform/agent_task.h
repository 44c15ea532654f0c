// The export agent's logon task: a Task Scheduler task "Tarnwick Export
// Agent" in the folder "\Tarnwick" that starts the viewer program with
// --agent at every logon of this user. The steps go through TaskScheduler,
// a small interface over the Task Scheduler 2.0 COM objects, so that what is
// decided around them can be tried with a stand-in.
#pragma once

#include <windows.h>

#include <string>

namespace tarnwick::platform {

// The parts of the task definition, for a failure's report.
enum class TaskPart { None, Definition, Principal, Settings, Trigger, Action, Registration };
const char* task_part_name(TaskPart part);

struct TaskResult {
    HRESULT hr = S_OK;
    TaskPart failed = TaskPart::None;  // the part that could not be made
};

class TaskScheduler {
public:
    virtual ~TaskScheduler() = default;
    virtual HRESULT connect() = 0;
    // The "\Tarnwick" folder: S_OK, S_FALSE when it is missing (and was not
    // to be created), or the failure.
    virtual HRESULT open_folder(bool create) = 0;
    // Makes the definition (registration info, principal, settings, one
    // logon trigger of `user`, one exec action of `program` with --agent) and
    // registers it, create or update. Nothing is registered when a part
    // cannot be made.
    virtual TaskResult register_task(const std::wstring& program, const std::wstring& user) = 0;
    // S_OK found, S_FALSE missing.
    virtual HRESULT find_task() = 0;
    virtual HRESULT run_task() = 0;
    virtual HRESULT stop_task() = 0;
    virtual HRESULT delete_task() = 0;
    virtual HRESULT delete_folder() = 0;
};

// Each returns what its name says; failures are logged at warn with the
// HRESULT. The overloads without a scheduler use the system's, with COM
// initialised for the calling thread during the call.
//
// Registration fails, and leaves no task behind, when `program` is empty,
// when the user's name is unknown (a logon trigger without a user would
// start the agent for anyone who logs on), or when the principal, the
// trigger or the action cannot be made.
// `refusal`, when given, receives why nothing was registered, in words for
// the person who asked.
bool register_agent_task(const std::wstring& program, std::string* refusal = nullptr);
bool register_agent_task(const std::wstring& program, const std::wstring& user, TaskScheduler& scheduler,
                         std::string* refusal = nullptr);
bool agent_task_registered();
bool agent_task_registered(TaskScheduler& scheduler);
bool start_agent_task();
bool start_agent_task(TaskScheduler& scheduler);
// True when there is no task or its running instances were stopped.
bool stop_agent_task();
bool stop_agent_task(TaskScheduler& scheduler);
// True when the task is gone or never existed.
bool remove_agent_task();
bool remove_agent_task(TaskScheduler& scheduler);

// This user's name from GetUserNameW; empty when it cannot be read.
std::wstring current_user_name();

}  // namespace tarnwick::platform
