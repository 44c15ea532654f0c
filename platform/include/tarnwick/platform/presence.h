// Presence: whether a process of a role runs in this session, one instance
// per role, and asking that instance to exit. Three named objects per role in
// the session namespace: "Local\tarnwick-presence-<role>" (a mutex whose
// existence means the role runs), "Local\tarnwick-only-<role>" (a mutex whose
// creator owns the role) and "Local\tarnwick-stop-<role>" (a manual-reset
// event). Nobody owns the mutexes; only their existence matters. The objects
// grant access to this user and SYSTEM only.
#pragma once

#include <cstdint>
#include <string>

#include "tarnwick/base/win_handles.h"

namespace tarnwick::platform {

using PresenceRole = int32_t;
inline constexpr PresenceRole PRESENCE_RENDER_HELPER = 0;
inline constexpr PresenceRole PRESENCE_EXPORT_AGENT = 1;
inline constexpr PresenceRole PRESENCE_STANDALONE_VIEWER = 2;
inline constexpr PresenceRole PRESENCE_OPUS_PLUGIN = 3;
inline constexpr PresenceRole PRESENCE_EXPLORER_HANDLER = 4;

// "render-helper", "export-agent", "standalone-viewer", "opus-plugin",
// "explorer-handler"; "unknown" for any other value.
const char* presence_role_name(PresenceRole role);

// The three object names of a role.
std::wstring presence_name(PresenceRole role);
std::wstring claim_name(PresenceRole role);
std::wstring stop_signal_name(PresenceRole role);

// The presence mutex, kept open while the role runs; invalid on failure
// (logged at warn).
MutexHandle publish_presence(PresenceRole role);

struct RoleClaim {
    MutexHandle handle;
    // This process made the claim mutex and it did not exist before; false
    // whenever the handle is invalid, so a failed claim never starts a
    // second instance.
    bool claimed = false;
};
RoleClaim claim_role(PresenceRole role);

// The stop event this process waits on; invalid on failure (logged at warn).
EventHandle create_stop_signal(PresenceRole role);

// True when the presence mutex can be opened for synchronize access.
bool is_running(PresenceRole role);

enum AskToExitResult : int32_t {
    ASK_NOT_RUNNING = 0,
    ASK_GONE = 1,
    ASK_STILL_RUNNING = 2,
    ASK_SIGNAL_FAILED = 3,
};
// Signals the role's stop event and polls every 100 ms for up to `wait_ms`
// for it to go.
AskToExitResult ask_to_exit(PresenceRole role, uint32_t wait_ms);

}  // namespace tarnwick::platform
