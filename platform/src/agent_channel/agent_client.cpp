// The calling side of the export agent's channel.
#include <windows.h>

#include <cstring>

#include "../pipes/named_pipe.h"
#include "../user_only_security.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/agent_channel.h"
#include "tarnwick/platform/control_channel.h"
#include "tarnwick/platform/presence.h"
#include "tarnwick/wire/frames/frames.h"
#include "tarnwick/wire/text.h"

namespace tarnwick::platform {

namespace {

using wire::CheckResult;

// One WriteFile call makes one message on a message pipe, so a frame must go in a single call. The
// count is compared as well, and a short write counts as not sent.
bool write_whole(HANDLE pipe, const std::vector<uint8_t>& bytes) {
    DWORD written = 0;
    return WriteFile(pipe, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
}

// Reads one message; true only when it is exactly `want` bytes.
bool read_exactly(HANDLE pipe, uint8_t* buffer, DWORD capacity, DWORD want) {
    // A message longer than `capacity` makes ReadFile fail with ERROR_MORE_DATA; one that fits the
    // buffer but is not `want` bytes long is caught by the count.
    DWORD got = 0;
    return ReadFile(pipe, buffer, capacity, &got, nullptr) && got == want;
}

uint32_t own_session() {
    DWORD session = 0;
    return ProcessIdToSessionId(GetCurrentProcessId(), &session) ? session : 0;
}

}  // namespace

// Session 2 gives \\.\pipe\tarnwick-agent-2. Pipe names are shared by the whole machine, unlike
// names under Local\, so the number keeps the agents of two sessions apart. A failed session
// lookup counts as session 0.
std::string agent_pipe_name() { return "\\\\.\\pipe\\tarnwick-agent-" + std::to_string(own_session()); }

// Both ends build this name from the client's process id: the client from its own, the server from
// the id that the pipe reports. A process therefore has one such name, and send_with_section
// allows one request on it at a time.
std::wstring artefact_section_name(uint32_t process_id) {
    return L"Local\\tarnwick-artefact-" + std::to_wstring(process_id);
}

// Accepts an absolute path on a drive letter: `C:\out\a.png` and `d:/a.png` pass, while `a.png`,
// `C:a.png` and `\\host\share` fail the prefix test. Only the text is looked at, never the disk,
// so a path that passes need not exist.
bool is_acceptable_suggested_path(std::string_view path) {
    if (path.size() < 3 || path.size() > AGENT_HINT_BYTES) return false;
    const char drive = path[0];
    const bool letter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
    if (!letter || path[1] != ':' || (path[2] != '\\' && path[2] != '/')) return false;
    // The cast matters: where char is signed, the bytes of non-ASCII UTF-8 letters are negative
    // and would count as below 0x20 without it.
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
            c == '|')
            return false;
    // The search starts past the drive's own colon at index 1, so `C:\a.txt:x` is refused for the
    // one at index 8.
    if (path.find(':', 2) != std::string_view::npos) return false;  // no streams
    // Walks the parts between separators, starting after the root. `C:\a\..\b` gives `a`, then
    // `..`, and is refused; `a..b` is a name like any other and passes. For `C:\` the start equals
    // the size, which substr allows, and the one empty part passes.
    size_t at = 3;
    while (at <= path.size()) {
        size_t end = path.find_first_of("\\/", at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(at, end - at);
        if (part == ".." || part == ".") return false;
        at = end + 1;
    }
    return true;
}

bool agent_is_running() { return is_running(PRESENCE_EXPORT_AGENT); }

AgentClient::~AgentClient() = default;

// Leaves pipe_ either past the whole handshake or invalid. The verbs below test only
// pipe_.valid(), so each failure after the opening goes through `fail`, which closes the handle. A
// call on a live connection returns true at once and ignores its arguments.
bool AgentClient::connect(uint32_t timeout_ms, const std::string& pipe_name) {
    if (pipe_.valid()) return true;
    char flag[4] = {};
    // The result is the value's length without its terminator when it fits, so only the exact
    // value `1` turns the agent off. An unset variable gives 0 and `10` gives 2, and both go on to
    // connect.
    const DWORD n = GetEnvironmentVariableA("TARNWICK_NO_EXPORT_AGENT", flag, sizeof flag);
    if (n == 1 && flag[0] == '1') {
        TW_INFO("agent: TARNWICK_NO_EXPORT_AGENT is set, so this process writes for itself");
        return false;
    }
    // No agent listening means this process writes for itself: a missing
    // name is not waited for.
    DWORD error = 0;
    pipe_ = open_pipe_client(widen(pipe_name), timeout_ms, false, error);
    if (!pipe_) {
        if (error == ERROR_PIPE_BUSY)
            TW_WARN("agent: every instance of {} was busy for {} ms", pipe_name, timeout_ms);
        else if (error == ERROR_FILE_NOT_FOUND)
            TW_INFO("agent: no export agent is listening on {}", pipe_name);
        else
            TW_WARN("agent: could not open {} (GetLastError {})", pipe_name, error);
        return false;
    }
    const auto fail = [this](const std::string& text) {
        TW_WARN("{}", text);
        pipe_.reset(INVALID_HANDLE_VALUE);
        return false;
    };
    // A client's end opens in byte mode, where one read could run two messages together or split
    // one. read_exactly relies on one message per read.
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe_.get(), &mode, nullptr, nullptr))
        return fail("agent: SetNamedPipeHandleState failed (GetLastError " + std::to_string(GetLastError()) + ")");
    // A pipe of this name made by a process of another user is not our
    // agent: it would be handed our artefacts.
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe_.get(), &server) || !same_user_and_session(server))
        return fail("agent: " + pipe_name + " is served by pid " + std::to_string(server) +
                    ", which does not run as this user in this session; not using it");
    if (!write_whole(pipe_.get(), wire::encode_hello(0, 0))) return fail("agent: the HELLO could not be sent");
    uint8_t message[64];
    if (!read_exactly(pipe_.get(), message, sizeof message, 64)) return fail("agent: no HELLOACK arrived");
    wire::HelloAckFrame ack;
    if (const CheckResult r = wire::parse_hello_ack(wire::ByteView(message, 64), ack); r != CheckResult::None)
        return fail(std::string("agent: the HELLOACK was refused (") + wire::check_result_name(r) + ")");
    if (ack.accepted == 0)
        return fail(std::string("agent: the agent refused this client (") +
                    wire::done_status_name(static_cast<DoneStatus>(ack.status)) + ")");
    return true;
}

// Turns a lost connection, a malformed answer and a wrong request id alike into InternalError;
// only the log tells them apart from an InternalError that the agent sent.
DoneStatus AgentClient::wait_done(uint64_t id, const std::string& label) {
    uint8_t message[sizeof(wire::DoneFrame) + 1];
    if (!read_exactly(pipe_.get(), message, sizeof message, sizeof(wire::DoneFrame))) {
        TW_WARN("agent: no DONE arrived for the {}", label);
        return DoneStatus::InternalError;
    }
    wire::DoneFrame done;
    if (const CheckResult r = wire::parse_agent_done(wire::ByteView(message, sizeof(wire::DoneFrame)), done);
        r != CheckResult::None) {
        TW_WARN("agent: the DONE for the {} was refused ({})", label, wire::check_result_name(r));
        return DoneStatus::InternalError;
    }
    // The status belongs to the request whose id it carries, so an answer to another request must
    // not be taken as the result of this one.
    if (done.request_id != id) {
        TW_WARN("agent: the DONE named request {} and this one is {}", done.request_id, id);
        return DoneStatus::InternalError;
    }
    return static_cast<DoneStatus>(done.status);
}

// For requests that fit in the frame alone. `sent_text` is the line logged when the sending fails,
// while `label` names the request in wait_done's warnings. The call blocks until the answer
// arrives or the read fails.
DoneStatus AgentClient::send_simple(const std::vector<uint8_t>& frame, uint64_t id, const std::string& sent_text,
                                    const char* label) {
    if (!write_whole(pipe_.get(), frame)) {
        TW_WARN("{}", sent_text);
        return DoneStatus::InternalError;
    }
    return wait_done(id, label);
}

// The id is taken only once the pipe is known to be valid, and the same value goes into the frame
// and to the wait, which compares the two. The other verbs keep to this pattern.
DoneStatus AgentClient::add_character() {
    if (!pipe_.valid()) return DoneStatus::InternalError;
    const uint64_t id = next_request_id_++;
    return send_simple(wire::encode_add_character(id), id, "agent: the ADD frame could not be sent", "character add");
}

DoneStatus AgentClient::open(OpenTargetId target) {
    if (!pipe_.valid()) return DoneStatus::InternalError;
    const uint64_t id = next_request_id_++;
    return send_simple(wire::encode_open(id, uint32_t(target)), id, "agent: the OPEN frame could not be sent", "open");
}

DoneStatus AgentClient::prune(UserStoreId store, uint64_t key) {
    if (!pipe_.valid()) return DoneStatus::InternalError;
    const uint64_t id = next_request_id_++;
    return send_simple(wire::encode_prune(id, uint32_t(store), key), id,
                       std::string("agent: the PRUNE frame for ") + wire::user_store_name(store) +
                           " could not be sent",
                       "prune");
}

DoneStatus AgentClient::refresh(RefreshScope scope, uint64_t value) {
    if (!pipe_.valid()) return DoneStatus::InternalError;
    const uint64_t id = next_request_id_++;
    return send_simple(wire::encode_refresh(id, uint32_t(scope), value), id,
                       std::string("agent: the REFRESH frame for ") + wire::refresh_scope_name(scope) +
                           " could not be sent",
                       "thumbnail refresh");
}

// A name passed with Close or CloseGroup is dropped, and a request without a name goes as a bare
// frame with no section. The name tests for Open and OpenGroup are made again by the server;
// failing them here sends nothing and uses up no id.
DoneStatus AgentClient::bundle(BundleOp op, std::string_view name, bool flag) {
    if (!pipe_.valid()) return DoneStatus::InternalError;
    if (op == BundleOp::Close || op == BundleOp::CloseGroup) name = {};
    if (op == BundleOp::Open || op == BundleOp::OpenGroup) {
        if (!wire::is_plain_name(name)) {
            TW_WARN("agent: {} was given a folder name that is not a plain name; refusing", wire::bundle_op_name(op));
            return DoneStatus::BadRequest;
        }
        if (name.size() > AGENT_BUNDLE_NAME_BYTES) {
            TW_WARN("agent: the folder name for {} is {} bytes and the ceiling is {}", wire::bundle_op_name(op),
                    name.size(), AGENT_BUNDLE_NAME_BYTES);
            return DoneStatus::BadRequest;
        }
    }
    const uint64_t id = next_request_id_++;
    // The conditional applies to the whole && expression, so this is 1 only for Open with `flag`
    // set; OpenGroup with `flag` set still sends 0.
    const uint32_t frame_flag = op == BundleOp::Open && flag ? 1 : 0;
    const auto frame = wire::encode_bundle(id, uint32_t(op), uint32_t(name.size()), frame_flag);
    if (name.empty()) return send_simple(frame, id, "agent: the BUNDLE frame could not be sent", "bundle");
    return send_with_section(frame, id, name, {}, false, nullptr, "bundle", false);
}

// Unusable bytes refuse the call, but an unusable stem is only dropped. The combined size is
// tested after that, so a stem that was dropped cannot make the artefact too large. `flag` travels
// as bit 0; bit 1 stays clear, so no path comes back.
DoneStatus AgentClient::write_artefact(ArtefactKind kind, ArtefactFormat format, std::span<const uint8_t> bytes,
                                       bool flag, std::string_view stem) {
    if (!pipe_.valid()) return DoneStatus::InternalError;
    const std::string label = wire::artefact_kind_name(kind);
    if (bytes.empty() || bytes.size() > ARTEFACT_SECTION_BYTES) {
        TW_WARN("agent: refusing to send a {} artefact of {} bytes", label, bytes.size());
        return DoneStatus::BadRequest;
    }
    if (!stem.empty() && (!wire::is_plain_name(stem) || stem.size() > AGENT_STEM_BYTES)) {
        TW_INFO("agent: the stem for this {} is not a plain name; the agent will name the file", label);
        stem = {};
    }
    if (stem.size() + bytes.size() > ARTEFACT_SECTION_BYTES) return DoneStatus::BadRequest;
    const uint64_t id = next_request_id_++;
    const auto frame = wire::encode_write(id, uint32_t(kind), uint32_t(format), bytes.size(), flag ? 1 : 0,
                                          uint32_t(stem.size()), 0);
    return send_with_section(frame, id, stem, bytes, false, nullptr, label, false);
}

// Sends flags 2, which the server takes as a request for a path in return. An unusable `stem` or
// `second` is emptied rather than refused. `path` is cleared first and stays empty unless the
// result is Ok.
DoneStatus AgentClient::write_artefact_for_path(ArtefactKind kind, ArtefactFormat format,
                                                std::span<const uint8_t> bytes, std::string_view stem,
                                                std::string_view second, std::string& path) {
    path.clear();
    if (!pipe_.valid()) return DoneStatus::InternalError;
    if (bytes.empty() || bytes.size() > ARTEFACT_SECTION_BYTES) return DoneStatus::BadRequest;
    if (!wire::is_plain_name(stem) || stem.size() > AGENT_STEM_BYTES) stem = {};
    if (second.size() > AGENT_HINT_BYTES) second = {};
    if (stem.size() + second.size() + bytes.size() > ARTEFACT_SECTION_BYTES) return DoneStatus::BadRequest;
    // The two texts share the section without a separator, and the frame's lengths let the server
    // cut them apart. Stem `plan` and second `C:\a.png` travel as `planC:\a.png` with lengths 4
    // and 8.
    std::string text(stem);
    text.append(second);
    const uint64_t id = next_request_id_++;
    const auto frame = wire::encode_write(id, uint32_t(kind), uint32_t(format), bytes.size(), 2,
                                          uint32_t(stem.size()), uint32_t(second.size()));
    return send_with_section(frame, id, text, bytes, true, &path, wire::artefact_kind_name(kind), false);
}

DoneStatus AgentClient::add_scene_object(PickKind kind, std::string& path) {
    path.clear();
    if (!pipe_.valid()) return DoneStatus::InternalError;
    const uint64_t id = next_request_id_++;
    return send_with_section(wire::encode_add_scene_object(id, uint32_t(kind)), id, {}, {}, true, &path,
                             "scene object", true);
}

// Carries what a 64-byte frame cannot. The section must be filled before the frame goes and stay
// open until the answer is in, because the server opens it by name in between. Returning closes
// it, which frees the name for the next request. `path` must not be null when `want_path` is set.
DoneStatus AgentClient::send_with_section(const std::vector<uint8_t>& frame, uint64_t id, std::string_view text,
                                          std::span<const uint8_t> bytes, bool want_path, std::string* path,
                                          const std::string& label, bool scene_object) {
    const std::wstring wide_name = artefact_section_name(GetCurrentProcessId());
    const std::string name = narrow(wide_name);
    UserOnlySecurity security;
    if (!security.get()) {
        TW_WARN("agent: CreateFileMappingW({}) failed (GetLastError {})", name, GetLastError());
        return DoneStatus::InternalError;
    }
    // SEC_RESERVE sets aside address space for the largest artefact without committing memory to
    // it; the VirtualAlloc below commits just the pages this request needs.
    const SectionHandle section(CreateFileMappingW(INVALID_HANDLE_VALUE, security.get(), PAGE_READWRITE | SEC_RESERVE,
                                                   DWORD(ARTEFACT_SECTION_BYTES >> 32), DWORD(ARTEFACT_SECTION_BYTES),
                                                   wide_name.c_str()));
    if (!section) {
        TW_WARN("agent: CreateFileMappingW({}) failed (GetLastError {})", name, GetLastError());
        return DoneStatus::InternalError;
    }
    // An existing section also comes back as a valid handle, so only the last error shows that
    // another request is using it. It has to be read before some other call replaces it.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        TW_WARN("agent: the artefact section {} already exists - another {} from this process is still in flight; "
                "refusing rather than overwriting it",
                name, scene_object ? "request" : "export");
        return DoneStatus::InternalError;
    }
    const MappedView view(MapViewOfFile(section.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view) {
        TW_WARN("agent: MapViewOfFile({}) failed (GetLastError {})", name, GetLastError());
        return DoneStatus::InternalError;
    }
    // The server refuses to write a path unless the whole reply area is committed, so the commit
    // is the larger of payload and reply area. If that area were 4096 bytes, a payload of 100
    // would commit 4096 and one of 10,000 would commit 10,000, rounded up to whole pages.
    uint64_t commit = scene_object ? AGENT_REPLY_BYTES : text.size() + bytes.size();
    if (want_path && commit < AGENT_REPLY_BYTES) commit = AGENT_REPLY_BYTES;
    if (commit == 0 || !VirtualAlloc(view.get(), SIZE_T(commit), MEM_COMMIT, PAGE_READWRITE)) {
        if (scene_object)
            TW_WARN("agent: could not commit the scene object reply (GetLastError {})", GetLastError());
        else
            TW_WARN("agent: could not commit {} bytes of the artefact section (GetLastError {})", commit,
                    GetLastError());
        return DoneStatus::InternalError;
    }
    if (scene_object) std::memset(view.get(), 0, AGENT_REPLY_BYTES);
    if (!text.empty()) std::memcpy(view.get(), text.data(), text.size());
    if (!bytes.empty()) std::memcpy(view.get() + text.size(), bytes.data(), bytes.size());
    if (!write_whole(pipe_.get(), frame)) {
        if (scene_object)
            TW_WARN("agent: the ADDOBJECT frame could not be sent");
        else
            TW_WARN("agent: the {} frame could not be sent", label);
        return DoneStatus::InternalError;
    }
    const DoneStatus status = wait_done(id, label);
    if (!want_path || status != DoneStatus::Ok) return status;
    const char* reply = reinterpret_cast<const char*>(view.get());
    // The path lies at the start of the section, over the text that was sent. strnlen stays within
    // the reply area, and a length equal to its size means that no terminator was found.
    const size_t length = strnlen(reply, AGENT_REPLY_BYTES);
    if (length == 0 || length == AGENT_REPLY_BYTES) {
        TW_WARN("agent: the {} reply was not a terminated path", label);
        return DoneStatus::InternalError;
    }
    path->assign(reply, length);
    return DoneStatus::Ok;
}

}  // namespace tarnwick::platform
