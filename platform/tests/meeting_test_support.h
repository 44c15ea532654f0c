// Starting meeting_peer.exe from the presence and activity-ring tests and
// the coordination objects of one run.
#pragma once

#include <windows.h>

#include <string>

#include "meeting_peer.h"
#include "tarnwick/base/win_handles.h"

namespace meeting_test {

// A peer program beside this test program.
inline std::wstring peer_path(const wchar_t* program = L"meeting_peer.exe") {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path = self;
    return path.substr(0, path.find_last_of(L"\\/")) + L"\\" + program;
}

// One run's start event, step semaphore and done event, under a tag of this
// process id and a counter.
struct PeerRun {
    std::wstring tag;
    tarnwick::EventHandle start;
    tarnwick::KernelHandle<struct SemaphoreTag> step;
    tarnwick::EventHandle done;
    PeerRun() {
        static int counter = 0;
        tag = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
        start.reset(CreateEventW(nullptr, TRUE, FALSE, meeting_peer::start_name(tag).c_str()));
        step.reset(CreateSemaphoreW(nullptr, 0, 64, meeting_peer::step_name(tag).c_str()));
        done.reset(CreateEventW(nullptr, TRUE, FALSE, meeting_peer::done_name(tag).c_str()));
    }
    ~PeerRun() { SetEvent(done.get()); }
    // Waits for one peer's step; false after 20 s.
    bool stepped() const { return WaitForSingleObject(step.get(), 20000) == WAIT_OBJECT_0; }
};

class Peer {
public:
    // `program` (meeting_peer by default) with `arguments` and the run's tag.
    Peer(const PeerRun& run, const std::wstring& arguments, const wchar_t* program = L"meeting_peer.exe") {
        std::wstring command = L"\"" + peer_path(program) + L"\" " + arguments + L" " + run.tag;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
            process_.reset(info.hProcess);
            process_id_ = info.dwProcessId;
            CloseHandle(info.hThread);
        }
    }
    ~Peer() {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 99);
    }
    bool started() const { return process_.valid(); }
    DWORD process_id() const { return process_id_; }
    // The exit code, or -1 when the peer has not ended within `ms`.
    int exit_code(DWORD ms = 30000) const {
        if (WaitForSingleObject(process_.get(), ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return int(code);
    }

private:
    tarnwick::ProcessHandle process_;
    DWORD process_id_ = 0;
};

}  // namespace meeting_test
