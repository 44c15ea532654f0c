// `tarnwick_view --agent`: the export agent, a process without a window, at
// most one per logon session, that writes files, shows dialogs, opens pages
// and folders, prunes store records and rebuilds thumbnails on behalf of
// clients that cannot (the sandboxed preview pane above all). The channel is
// the platform's AgentServer; this is the table of handlers it answers with.
#pragma once

#include <string>

#include "tarnwick/platform/agent_channel.h"
#include "tarnwick/platform/presence.h"

namespace tarnwick::app {

// The --agent mode: 0 once it served (or when an agent already runs in this
// session), 1 when it could not listen at all. Ends when the export agent's
// stop signal is set (--stop-agent).
int run_agent();

// Where an agent serves: the export agent's own role and pipe, or a test's.
struct AgentRunOptions {
    platform::PresenceRole role = platform::PRESENCE_EXPORT_AGENT;
    std::string pipe_name = platform::agent_pipe_name();
};
int run_agent(const AgentRunOptions& options);

// The eight handlers, in the server's order.
platform::AgentHandlers agent_handlers();

// The default stem of artefacts that come without a usable one.
inline constexpr const char* AGENT_DEFAULT_STEM = "tarnwick";

// ".png", ".jpg", ... by format; ".bin" for a value without one.
const wchar_t* artefact_extension(wire::ArtefactFormat format);
// "_adjusted", "_region", ... by kind (none for scenes, rigs and
// animations); "_export" for a value without one.
const wchar_t* artefact_suffix(wire::ArtefactKind kind);

}  // namespace tarnwick::app
