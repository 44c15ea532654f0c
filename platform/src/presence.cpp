// Presence objects of the roles, and asking a role to exit.
#include "tarnwick/platform/presence.h"

#include <windows.h>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "user_only_security.h"

namespace tarnwick::platform {

namespace {

// For example, "stop" with the export agent's role gives Local\tarnwick-stop-export-agent. The
// Local prefix keeps the object within the logon session.
std::wstring object_name(const char* prefix, PresenceRole role) {
    return widen(std::string("Local\\tarnwick-") + prefix + "-" + presence_role_name(role));
}

}  // namespace

// These texts become part of the object names, so processes that use different texts for a role
// cannot find each other. Values without a case share "unknown".
const char* presence_role_name(PresenceRole role) {
    switch (role) {
    case PRESENCE_RENDER_HELPER: return "render-helper";
    case PRESENCE_EXPORT_AGENT: return "export-agent";
    case PRESENCE_STANDALONE_VIEWER: return "standalone-viewer";
    case PRESENCE_OPUS_PLUGIN: return "opus-plugin";
    case PRESENCE_EXPLORER_HANDLER: return "explorer-handler";
    default: return "unknown";
    }
}

std::wstring presence_name(PresenceRole role) { return object_name("presence", role); }
std::wstring claim_name(PresenceRole role) { return object_name("only", role); }
std::wstring stop_signal_name(PresenceRole role) { return object_name("stop", role); }

// The mutex is never locked; that it exists is the sign. The caller must keep the handle while it
// runs, as the name goes with the last handle, also after a crash. One that already exists is no
// failure here.
MutexHandle publish_presence(PresenceRole role) {
    const std::wstring name = presence_name(role);
    UserOnlySecurity security;
    MutexHandle handle;
    if (security.get()) handle.reset(CreateMutexW(security.get(), FALSE, name.c_str()));
    if (!handle)
        TW_WARN("presence: {} could not be published (GetLastError {}); other processes of ours cannot see this one",
                narrow(name), GetLastError());
    return handle;
}

RoleClaim claim_role(PresenceRole role) {
    const std::wstring name = claim_name(role);
    UserOnlySecurity security;
    RoleClaim claim;
    // Preset so that the warning has a definite code when there is no descriptor and CreateMutexW
    // is not called.
    DWORD error = ERROR_INVALID_SECURITY_DESCR;
    if (security.get()) {
        claim.handle.reset(CreateMutexW(security.get(), FALSE, name.c_str()));
        // Read even on success: an existing mutex gives a valid handle together with
        // ERROR_ALREADY_EXISTS. Callers must therefore go by `claimed`, not by the handle.
        error = GetLastError();
    }
    // A mutex squatted under a descriptor that shuts us out gives no handle
    // and ERROR_ACCESS_DENIED: that is no claim either.
    claim.claimed = claim.handle.valid() && error != ERROR_ALREADY_EXISTS;
    if (!claim.handle)
        TW_WARN("presence: the claim {} could not be created (GetLastError {}); refusing to start a second one rather "
                "than guessing",
                narrow(name), error);
    return claim;
}

EventHandle create_stop_signal(PresenceRole role) {
    const std::wstring name = stop_signal_name(role);
    UserOnlySecurity security;
    EventHandle handle;
    // Manual reset and unset at first: once set, the signal stays set, so a wait that begins later
    // still sees it.
    if (security.get()) handle.reset(CreateEventW(security.get(), TRUE, FALSE, name.c_str()));
    if (!handle)
        TW_WARN("presence: the stop signal {} could not be created (GetLastError {}); this process cannot be asked to "
                "exit and will have to be ended",
                narrow(name), GetLastError());
    return handle;
}

// The handle is closed again on return, so the look does not keep the role's name alive.
bool is_running(PresenceRole role) {
    const MutexHandle handle(OpenMutexW(SYNCHRONIZE, FALSE, presence_name(role).c_str()));
    return handle.valid();
}

// Watches the presence mutex, not a process: where several processes publish one role, it is gone
// only when the last has closed its handle.
AskToExitResult ask_to_exit(PresenceRole role, uint32_t wait_ms) {
    if (!is_running(role)) return ASK_NOT_RUNNING;
    const std::string presence = narrow(presence_name(role));
    EventHandle stop(OpenEventW(EVENT_MODIFY_STATE, FALSE, stop_signal_name(role).c_str()));
    if (!stop) {
        TW_WARN("presence: {} is running and its stop signal could not be opened (GetLastError {})", presence,
                GetLastError());
        return ASK_SIGNAL_FAILED;
    }
    const BOOL set = SetEvent(stop.get());
    // Taken before the handle is closed, which could replace the error.
    const DWORD error = GetLastError();
    stop.reset();
    if (!set) {
        TW_WARN("presence: the stop signal for {} could not be set (GetLastError {})", presence, error);
        return ASK_SIGNAL_FAILED;
    }
    const uint64_t start = GetTickCount64();
    for (;;) {
        if (!is_running(role)) {
            TW_INFO("presence: {} was asked to exit and has gone", presence);
            return ASK_GONE;
        }
        // Checked after the look at the role, so a wait of 0 still gets one look. With 250 ms the
        // looks come at about 0, 100, 200 and 300, and the last one gives up.
        if (GetTickCount64() - start >= wait_ms) {
            TW_WARN("presence: {} was asked to exit and is still running after {} ms", presence, wait_ms);
            return ASK_STILL_RUNNING;
        }
        Sleep(100);
    }
}

}  // namespace tarnwick::platform
