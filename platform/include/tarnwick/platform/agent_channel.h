// The export agent's channel: a client that asks the agent to write
// artefacts, open or close bundle folders, add characters and scene objects,
// open targets, prune user-store records and refresh thumbnails, and the
// server that answers it. Every request is one 64-byte frame on the agent
// pipe plus, where bytes or names travel, the client's artefact section
// ("Local\tarnwick-artefact-<pid>"); every request is answered by a done
// frame carrying a DoneStatus.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/win_handles.h"
#include "tarnwick/wire/enums.h"

namespace tarnwick::platform {

using wire::ArtefactFormat;
using wire::ArtefactKind;
using wire::BundleOp;
using wire::DoneStatus;
using wire::OpenTargetId;
using wire::PickKind;
using wire::RefreshScope;
using wire::UserStoreId;

inline constexpr uint64_t ARTEFACT_SECTION_BYTES = 536870912;  // 512 MiB, reserved
inline constexpr uint32_t AGENT_REPLY_BYTES = 4096;
inline constexpr uint32_t AGENT_BUNDLE_NAME_BYTES = 48;
inline constexpr uint32_t AGENT_STEM_BYTES = 96;
inline constexpr uint32_t AGENT_HINT_BYTES = 4095;

// "\\.\pipe\tarnwick-agent-<session id>".
std::string agent_pipe_name();
// "Local\tarnwick-artefact-<process id>".
std::wstring artefact_section_name(uint32_t process_id);

// Whether a path a client suggests may seed a save dialog: an absolute
// drive path ("C:\..." or "C:/...") with no ".." component; UNC, device,
// "\\?\" and relative paths are refused.
bool is_acceptable_suggested_path(std::string_view path);

// is_running for the export-agent role.
bool agent_is_running();

class AgentClient {
public:
    AgentClient() = default;
    ~AgentClient();
    AgentClient(const AgentClient&) = delete;
    AgentClient& operator=(const AgentClient&) = delete;

    // True at once when open. `pipe_name` is the session's agent pipe unless
    // a test names its own.
    bool connect(uint32_t timeout_ms, const std::string& pipe_name = agent_pipe_name());
    bool is_open() const { return pipe_.valid(); }
    void close() { pipe_.reset(INVALID_HANDLE_VALUE); }

    DoneStatus add_character();
    DoneStatus open(OpenTargetId target);
    DoneStatus prune(UserStoreId store, uint64_t key);
    DoneStatus refresh(RefreshScope scope, uint64_t value);
    DoneStatus bundle(BundleOp op, std::string_view name, bool flag);
    DoneStatus add_scene_object(PickKind kind, std::string& path);
    DoneStatus write_artefact(ArtefactKind kind, ArtefactFormat format, std::span<const uint8_t> bytes, bool flag,
                              std::string_view stem);
    DoneStatus write_artefact_for_path(ArtefactKind kind, ArtefactFormat format, std::span<const uint8_t> bytes,
                                       std::string_view stem, std::string_view second, std::string& path);

private:
    DoneStatus send_simple(const std::vector<uint8_t>& frame, uint64_t id, const std::string& sent_text,
                           const char* label);
    DoneStatus send_with_section(const std::vector<uint8_t>& frame, uint64_t id, std::string_view text,
                                 std::span<const uint8_t> bytes, bool want_path, std::string* path,
                                 const std::string& label, bool scene_object);
    DoneStatus wait_done(uint64_t id, const std::string& label);

    PipeHandle pipe_{INVALID_HANDLE_VALUE};
    uint64_t next_request_id_ = 1;
};

// The agent's eight handlers; an empty slot answers its verb InternalError.
// They run on the instance threads, several at once.
struct AgentHandlers {
    std::function<DoneStatus(uint64_t connection, ArtefactKind, ArtefactFormat, std::span<const uint8_t> bytes,
                             bool flag, std::string_view stem)>
        write;
    // `hint` is the client's suggested path: it only seeds the save dialog
    // that the user confirms; it is already empty when it was not acceptable.
    std::function<DoneStatus(ArtefactKind, ArtefactFormat, std::span<const uint8_t> bytes, std::string_view stem,
                             std::string_view hint, std::string& path)>
        write_for_path;
    std::function<DoneStatus(uint64_t connection, BundleOp, std::string_view name, bool flag)> bundle;
    std::function<DoneStatus(OpenTargetId)> open;
    std::function<DoneStatus(UserStoreId, uint64_t key)> prune;
    std::function<DoneStatus()> add_character;
    std::function<DoneStatus(std::string& path, PickKind)> add_scene_object;
    std::function<DoneStatus(RefreshScope, uint64_t value)> refresh;
};

struct AgentServerOptions {
    std::string pipe_name = agent_pipe_name();
    // The event whose setting ends serve (not owned); null: the export
    // agent's own stop signal.
    HANDLE stop_event = nullptr;
    // A connection that sends nothing for this long is ended.
    uint32_t idle_ms = 120000;
    // Connections one client process may hold at once.
    uint32_t connections_per_process = 2;
    // Section bytes one connection may have read in all.
    uint64_t bytes_per_connection = 2ull * ARTEFACT_SECTION_BYTES;
};

class AgentServer {
public:
    // Serves until the stop event is set; 0 after serving, 1 when the
    // security descriptor could not be built, the pipe is served by another
    // process or no instance could be created.
    static int serve(AgentHandlers& handlers, const AgentServerOptions& options = {});
};

}  // namespace tarnwick::platform
