// The serving side of the export agent's channel: eight pipe instance
// threads, each serving one client at a time in a single-threaded COM
// apartment (the handlers show dialogs), reading every verb frame, fetching
// bytes and names from the client's artefact section and answering every
// frame with a done frame.
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "../pipes/named_pipe.h"
#include "../pipes/pipe_claim.h"
#include "../process_image.h"
#include "../section_check.h"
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

// Both the number of threads and the instance limit given to CreateNamedPipeW, so the two cannot
// drift apart.
constexpr uint32_t INSTANCE_COUNT = 8;
constexpr uint32_t FRAME_BYTES = 64;
constexpr uint32_t PIPE_BUFFER_BYTES = 4096;
// Applies to clients that call WaitNamedPipe with the default wait. It does not limit reads and
// writes here; options.idle_ms does.
constexpr uint32_t PIPE_DEFAULT_TIMEOUT_MS = 120000;

// Incremented before use, so the first connection is number 1.
std::atomic<uint64_t> g_next_connection{0};

// Lives on the stack of AgentServer::serve, which joins the instance threads before it goes.
// `lock` guards per_process alone; what the threads change besides that is atomic.
struct Shared {
    AgentHandlers& handlers;
    AgentServerOptions options;
    std::wstring wide_name;
    // Borrowed from the descriptor object in AgentServer::serve, which must outlive each call of
    // create_instance.
    SECURITY_ATTRIBUTES* attributes = nullptr;
    EventHandle quit;  // set once serve has seen its stop event
    std::atomic<bool> stopping{false};
    std::atomic<uint32_t> instances{0};
    std::mutex lock;
    // Connections now being served, by client process id. An entry goes when its count falls to
    // zero.
    std::map<DWORD, uint32_t> per_process;

    Shared(AgentHandlers& h, const AgentServerOptions& o) : handlers(h), options(o) {}
};

// The first-instance flag makes creation fail when the name already exists, so the server cannot
// end up adding instances to another process's pipe. Later instances must omit it, since by then
// the name exists through the first. Overlapped mode lets a transfer be waited for together with
// the quit event.
HANDLE create_instance(const Shared& shared, bool first) {
    const DWORD open_mode =
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    return CreateNamedPipeW(shared.wide_name.c_str(), open_mode,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                            INSTANCE_COUNT, PIPE_BUFFER_BYTES, PIPE_BUFFER_BYTES, PIPE_DEFAULT_TIMEOUT_MS,
                            shared.attributes);
}

// A handler call; an empty slot or a thrown exception is InternalError.
template <typename F, typename... Args>
DoneStatus call_slot(const F& slot, Args&&... args) {
    if (!slot) return DoneStatus::InternalError;
    // An exception that left the thread's function would end the process through std::terminate.
    // Caught here, it costs one request an InternalError and the connection goes on.
    try {
        return slot(std::forward<Args>(args)...);
    } catch (...) {
        note_boundary_exception("agent handler", describe_current_exception().c_str());
        return DoneStatus::InternalError;
    }
}

// Serves one client from its HELLO to its end. A new object is made for each client, so the
// process id and the byte count start afresh; the pipe and the event are borrowed from
// instance_thread.
class Connection {
public:
    Connection(Shared& shared, HANDLE pipe, HANDLE io_event) : shared_(shared), pipe_(pipe), io_event_(io_event) {}
    void serve();

private:
    bool overlapped(bool read, void* buffer, DWORD bytes, DWORD& got, DWORD& error);
    bool read_frame(uint8_t (&buffer)[FRAME_BYTES + 1]);
    bool write_all(const std::vector<uint8_t>& bytes);
    bool answer(DoneStatus status, uint64_t request_id);
    bool read_section(uint64_t text_bytes, uint64_t data_bytes, std::string& text, std::vector<uint8_t>& data);
    bool write_reply_path(const std::string& path);
    bool dispatch(uint32_t tag, wire::ByteView bytes);
    void serve_frames();

    Shared& shared_;
    HANDLE pipe_;
    HANDLE io_event_;
    uint64_t number_ = 0;
    DWORD client_pid_ = 0;
    uint64_t bytes_read_ = 0;
};

// One read or write, waited for against the quit event and the idle limit;
// on either the I/O is cancelled and settled before its buffer goes.
bool Connection::overlapped(bool read, void* buffer, DWORD bytes, DWORD& got, DWORD& error) {
    const PipeIo io =
        pipe_transfer(pipe_, io_event_, shared_.quit.get(), read, buffer, bytes, shared_.options.idle_ms, got, error);
    if (io == PipeIo::TimedOut)
        TW_INFO("agent: connection {} sent nothing for {} ms; ending it", number_, shared_.options.idle_ms);
    return io == PipeIo::Ok;
}

// One message of exactly 64 bytes; any other size ends the connection.
bool Connection::read_frame(uint8_t (&buffer)[FRAME_BYTES + 1]) {
    // The spare byte in the buffer exposes long messages: one of 65 bytes arrives with got == 65
    // and is refused, where a 64-byte buffer could not hold it.
    DWORD got = 0;
    DWORD error = 0;
    return overlapped(true, buffer, FRAME_BYTES + 1, got, error) && error == 0 && got == FRAME_BYTES;
}

bool Connection::write_all(const std::vector<uint8_t>& bytes) {
    // overlapped takes one writable pointer for both directions, so the const bytes are copied
    // first.
    std::vector<uint8_t> copy = bytes;
    DWORD got = 0;
    DWORD error = 0;
    return overlapped(false, copy.data(), DWORD(copy.size()), got, error) && got == copy.size();
}

// False only when the answer could not be written. dispatch mostly returns this value, so a
// refused request leaves the connection open while a vanished client ends it.
bool Connection::answer(DoneStatus status, uint64_t request_id) {
    wire::DoneFields fields;
    fields.status = uint32_t(status);
    fields.request_id = request_id;
    return write_all(wire::encode_done(fields));
}

// Takes `text_bytes` and then `data_bytes` from the start of the client's section. Both are copied
// out because the client can still write to the section: names are tested, and bytes handed on,
// from memory it cannot change. Callers bound the lengths first, so their sum does not wrap. A
// total of zero succeeds without opening a section.
bool Connection::read_section(uint64_t text_bytes, uint64_t data_bytes, std::string& text,
                              std::vector<uint8_t>& data) {
    const uint64_t total = text_bytes + data_bytes;
    if (total == 0) return true;
    if (total > ARTEFACT_SECTION_BYTES) {
        TW_WARN("agent: connection {} asked for {} bytes of its section; refusing", number_, total);
        return false;
    }
    // The ceiling covers the whole connection, not one request: with a ceiling of 100 and 60 bytes
    // already read, 40 more pass and 41 are refused. A request that fails further down is not
    // counted.
    if (bytes_read_ + total > shared_.options.bytes_per_connection) {
        TW_WARN("agent: connection {} has sent {} bytes and the ceiling is {}; refusing", number_,
                bytes_read_ + total, shared_.options.bytes_per_connection);
        return false;
    }
    // The process id comes from the pipe and not from the frame, so a client cannot name another
    // process's section.
    const std::wstring wide = artefact_section_name(client_pid_);
    const std::string name = narrow(wide);
    const SectionHandle section(OpenFileMappingW(FILE_MAP_READ, FALSE, wide.c_str()));
    if (!section) {
        TW_WARN("agent: the artefact section {} could not be opened (GetLastError {})", name, GetLastError());
        return false;
    }
    const MappedView view(MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, SIZE_T(total)));
    if (!view) {
        TW_WARN("agent: {} bytes of {} could not be mapped (GetLastError {})", total, name, GetLastError());
        return false;
    }
    // A client may reserve its section and commit less than it claims.
    if (!committed_range(view.get(), total, false)) {
        TW_WARN("agent: {} bytes of {} are not all committed; refusing the request", total, name);
        return false;
    }
    bytes_read_ += total;
    // With 4 text bytes and 20 data bytes, offsets 0 to 3 become `text` and 4 to 23 become `data`.
    // The lengths alone decide; a zero byte ends nothing.
    text.assign(reinterpret_cast<const char*>(view.get()), size_t(text_bytes));
    data.assign(view.get() + text_bytes, view.get() + total);
    return true;
}

// Writes over the start of the section, where the request's text was, so read_section must be
// finished with it. It must also come before the answer, since the client reads the path as soon
// as an Ok arrives.
bool Connection::write_reply_path(const std::string& path) {
    // The comparison keeps one byte for the terminator: the longest path that fits is
    // AGENT_REPLY_BYTES - 1 bytes.
    if (path.empty() || path.size() >= AGENT_REPLY_BYTES) {
        TW_WARN("agent: a {} byte reply does not fit the {} byte capacity; refusing", path.size(), AGENT_REPLY_BYTES);
        return false;
    }
    const std::wstring wide = artefact_section_name(client_pid_);
    const std::string name = narrow(wide);
    const SectionHandle section(OpenFileMappingW(FILE_MAP_WRITE, FALSE, wide.c_str()));
    if (!section) {
        TW_WARN("agent: the reply section {} could not be opened (GetLastError {})", name, GetLastError());
        return false;
    }
    const MappedView view(MapViewOfFile(section.get(), FILE_MAP_WRITE, 0, 0, AGENT_REPLY_BYTES));
    if (!view) {
        TW_WARN("agent: {} could not be mapped for a reply (GetLastError {})", name, GetLastError());
        return false;
    }
    if (!committed_range(view.get(), AGENT_REPLY_BYTES, true)) {
        TW_WARN("agent: {} has no committed reply page; refusing", name);
        return false;
    }
    std::memcpy(view.get(), path.data(), path.size());
    view.get()[path.size()] = 0;
    return true;
}

// False when the connection ends.
bool Connection::dispatch(uint32_t tag, wire::ByteView bytes) {
    AgentHandlers& h = shared_.handlers;
    // A frame that did not parse has no request id to repeat, so the answer carries 0. The
    // connection stays open if that answer can be written.
    const auto refused = [this](const char* text, CheckResult r) {
        TW_WARN("agent: {} frame was refused ({})", text, wire::check_result_name(r));
        return answer(DoneStatus::BadRequest, 0);
    };
    switch (tag) {
    case wire::BundleFrame::kMagic: {
        wire::BundleFrame f;
        if (const CheckResult r = wire::parse_bundle(bytes, f); r != CheckResult::None) return refused("a BUNDLE", r);
        const auto op = static_cast<BundleOp>(f.op);
        DoneStatus status = DoneStatus::Ok;
        std::string name;
        // Only the two opening ops bring a name; for the others name_bytes is not looked at and
        // the handler gets an empty one. A length of 0 is let through as an empty name, without a
        // section.
        if (op == BundleOp::Open || op == BundleOp::OpenGroup) {
            std::vector<uint8_t> none;
            if (f.name_bytes > AGENT_BUNDLE_NAME_BYTES || !read_section(f.name_bytes, 0, name, none) ||
                (f.name_bytes > 0 && !wire::is_plain_name(name))) {
                TW_WARN("agent: connection {} sent a folder name that is not a plain name of at most {} bytes",
                        number_, AGENT_BUNDLE_NAME_BYTES);
                status = DoneStatus::BadRequest;
            }
        }
        // The connection's number goes along so that the handler can tell clients apart; the plain
        // WRITE below passes the same number.
        if (status == DoneStatus::Ok) status = call_slot(h.bundle, number_, op, std::string_view(name), (f.flag & 1) != 0);
        return answer(status, f.request_id);
    }
    case wire::AddCharacterFrame::kMagic: {
        wire::AddCharacterFrame f;
        if (const CheckResult r = wire::parse_add_character(bytes, f); r != CheckResult::None)
            return refused("an ADD", r);
        return answer(call_slot(h.add_character), f.request_id);
    }
    case wire::OpenFrame::kMagic: {
        wire::OpenFrame f;
        if (const CheckResult r = wire::parse_open(bytes, f); r != CheckResult::None) return refused("an OPEN", r);
        return answer(call_slot(h.open, static_cast<OpenTargetId>(f.target)), f.request_id);
    }
    case wire::PruneFrame::kMagic: {
        wire::PruneFrame f;
        if (const CheckResult r = wire::parse_prune(bytes, f); r != CheckResult::None) return refused("a PRUNE", r);
        return answer(call_slot(h.prune, static_cast<UserStoreId>(f.store), f.record_key), f.request_id);
    }
    case wire::RefreshFrame::kMagic: {
        wire::RefreshFrame f;
        if (const CheckResult r = wire::parse_refresh(bytes, f); r != CheckResult::None)
            return refused("a REFRESH", r);
        return answer(call_slot(h.refresh, static_cast<RefreshScope>(f.scope), f.settings_key), f.request_id);
    }
    case wire::AddSceneObjectFrame::kMagic: {
        wire::AddSceneObjectFrame f;
        if (const CheckResult r = wire::parse_add_scene_object(bytes, f); r != CheckResult::None)
            return refused("an ADDOBJECT", r);
        std::string path;
        DoneStatus status = call_slot(h.add_scene_object, path, static_cast<PickKind>(f.pick_kind));
        // By now the handler has done its work, but a path that cannot be delivered still turns
        // the answer into InternalError, because the client would read the reply area on Ok.
        if (status == DoneStatus::Ok && !write_reply_path(path)) status = DoneStatus::InternalError;
        return answer(status, f.request_id);
    }
    case wire::WriteFrame::kMagic: {
        wire::WriteFrame f;
        if (const CheckResult r = wire::parse_write(bytes, f); r != CheckResult::None) return refused("a WRITE", r);
        // Bit 1 selects write_for_path and a path in return; bit 0 is passed on only to the plain
        // write. Flags 2 therefore takes the first branch below, and 0 or 1 the second.
        const bool dialog = (f.flags & 2) != 0;
        std::string text;
        std::vector<uint8_t> data;
        DoneStatus status = DoneStatus::Ok;
        // The lengths are bounded before read_section adds them up. An artefact without data is
        // refused here, as it is on the client's side.
        if (f.stem_bytes > AGENT_STEM_BYTES || f.hint_bytes > AGENT_HINT_BYTES || f.data_bytes == 0 ||
            f.data_bytes > ARTEFACT_SECTION_BYTES) {
            TW_WARN("agent: connection {} sent a WRITE of {} bytes with a {} byte stem and a {} byte path; refusing",
                    number_, f.data_bytes, f.stem_bytes, f.hint_bytes);
            status = DoneStatus::BadRequest;
        } else if (!read_section(uint64_t(f.stem_bytes) + f.hint_bytes, f.data_bytes, text, data)) {
            status = DoneStatus::BadRequest;
        }
        // After a refusal above `text` is empty, and so is the stem. Otherwise the stem is the
        // first stem_bytes of `text`, and what follows it is the hint.
        const std::string_view stem = std::string_view(text).substr(0, std::min<size_t>(f.stem_bytes, text.size()));
        if (status == DoneStatus::Ok && !stem.empty() && !wire::is_plain_name(stem)) {
            TW_WARN("agent: connection {} sent a stem that is not a plain name; refusing", number_);
            status = DoneStatus::BadRequest;
        }
        if (status != DoneStatus::Ok) return answer(status, f.request_id);
        const auto kind = static_cast<ArtefactKind>(f.kind);
        const auto format = static_cast<ArtefactFormat>(f.format);
        if (dialog) {
            // The client's path only seeds the dialog, and only when it is
            // a plain absolute drive path.
            std::string_view hint = std::string_view(text).substr(stem.size());
            // Unlike a bad stem, which refuses the request, a bad hint is emptied and the handler
            // is still called.
            if (!hint.empty() && !is_acceptable_suggested_path(hint)) {
                TW_WARN("agent: connection {} suggested a path that is not an absolute drive path; ignoring it",
                        number_);
                hint = {};
            }
            std::string path;
            status = call_slot(h.write_for_path, kind, format, std::span<const uint8_t>(data), stem, hint, path);
            if (status == DoneStatus::Ok && !write_reply_path(path)) status = DoneStatus::InternalError;
        } else {
            status = call_slot(h.write, number_, kind, format, std::span<const uint8_t>(data), (f.flags & 1) != 0,
                               stem);
        }
        return answer(status, f.request_id);
    }
    default:
        // A known frame that does not parse leaves the connection open, but an unknown tag ends it
        // once the answer has been tried.
        TW_WARN("agent: a frame with magic 0x{:08x} is not one of this endpoint's seven verbs", tag);
        answer(DoneStatus::BadRequest, 0);
        return false;
    }
}

// The first message must be a HELLO with role 0, the role that AgentClient sends. After that the
// exchange is strictly one by one: the next frame is read only when the last has been handled and
// answered, so a handler that waits for the user holds up its own client.
void Connection::serve_frames() {
    uint8_t message[FRAME_BYTES + 1] = {};
    if (!read_frame(message)) return;
    wire::HelloFrame hello;
    const CheckResult checked = wire::parse_hello(wire::ByteView(message, FRAME_BYTES), hello);
    if (checked != CheckResult::None || hello.role != 0) {
        if (checked != CheckResult::None)
            TW_WARN("agent: a client's HELLO was refused ({})", wire::check_result_name(checked));
        else
            TW_WARN("agent: a HELLO as role {} was refused; only a client is served here", hello.role);
        write_all(wire::encode_hello_ack(false, 5));
        return;
    }
    if (!write_all(wire::encode_hello_ack(true, 0))) return;
    // The flag is tested between frames; a read that is already waiting is ended by the quit event
    // instead.
    while (!shared_.stopping.load()) {
        if (!read_frame(message)) break;
        uint32_t tag = 0;
        std::memcpy(&tag, message, 4);
        if (!dispatch(tag, wire::ByteView(message, FRAME_BYTES))) break;
    }
}

// A client turned away by the checks here gets no HELLOACK, so its connect fails. At the end the
// bundle handler, if set, is sent Close whether or not a bundle was open, and it has to cope with
// both.
void Connection::serve() {
    number_ = ++g_next_connection;
    ULONG pid = 0;
    if (!GetNamedPipeClientProcessId(pipe_, &pid)) {
        TW_WARN("agent: the client's process id could not be read (GetLastError {})", GetLastError());
        return;
    }
    client_pid_ = pid;
    // Only this user's processes of this session are served, whatever the
    // pipe's descriptor let through.
    if (!same_user_and_session(pid)) {
        TW_WARN("agent: pid {} ({}) does not run as this user in this session; refusing it", pid,
                process_image_path(pid));
        return;
    }
    {
        // The lock is dropped before serve_frames; held during it, it would keep other threads'
        // clients out for as long as this one stays.
        std::lock_guard lock(shared_.lock);
        uint32_t& held = shared_.per_process[pid];
        // A new process starts at 0. With a limit of 2, the first two connections find 0 and 1 and
        // go on; a third finds 2 and returns before the increment, and so never reaches the
        // decrement below either.
        if (held >= shared_.options.connections_per_process) {
            TW_WARN("agent: pid {} ({}) already holds {} connections; refusing another", pid,
                    process_image_path(pid), held);
            return;
        }
        ++held;
    }
    serve_frames();
    {
        std::lock_guard lock(shared_.lock);
        if (--shared_.per_process[pid] == 0) shared_.per_process.erase(pid);
    }
    // A bundle the client left open is closed with its connection.
    if (shared_.handlers.bundle) call_slot(shared_.handlers.bundle, number_, BundleOp::Close, std::string_view(), false);
}

// Runs for the life of the server and serves one client after another. Thread 0 is handed the
// instance that AgentServer::serve made; the others get an empty handle, and `create` to make one.
void instance_thread(Shared* shared, uint32_t index, PipeHandle pipe) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const EventHandle io_event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const auto create = [shared, index] {
        PipeHandle fresh(create_instance(*shared, false));
        if (!fresh) {
            TW_WARN("agent: CreateNamedPipeW({}) failed on instance {} (GetLastError {})", shared->options.pipe_name,
                    index, GetLastError());
            return fresh;
        }
        ++shared->instances;
        return fresh;
    };
    const auto serve = [&](HANDLE connected) {
        Connection(*shared, connected, io_event.get()).serve();
        // DisconnectNamedPipe throws away what the client has not read yet, so the flush first
        // waits until the last answer has been taken.
        FlushFileBuffers(connected);
        DisconnectNamedPipe(connected);
    };
    if (io_event)
        serve_pipe_instances(std::move(pipe), io_event.get(), shared->quit.get(), shared->stopping, create, serve);
    // Each successful CoInitializeEx needs one CoUninitialize on the same thread, and a failed one
    // needs none.
    if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace

// Blocks until the stop event is set. Returns 1 when the setup or the start of a thread fails, and
// 0 after a stop.
int AgentServer::serve(AgentHandlers& handlers, const AgentServerOptions& options) {
    // Declared before `shared`, which keeps a pointer into it; threads may create new instances
    // with it until they are joined.
    UserOnlySecurity pipe_security{UserOnlySecurity::LowNoWriteUp{}};
    if (!pipe_security.get()) {
        TW_WARN("agent: the low integrity descriptor did not convert (GetLastError {}); the pane would be refused by "
                "its own transport",
                GetLastError());
        return 1;
    }
    DWORD claim_error = 0;
    // Held until this function returns, so the name stays claimed while the threads finish.
    const MutexHandle claim = claim_pipe_name(options.pipe_name, claim_error);
    if (!claim) {
        TW_WARN("agent: {} is already served by another process", options.pipe_name);
        return 1;
    }
    Shared shared(handlers, options);
    shared.wide_name = widen(options.pipe_name);
    shared.attributes = pipe_security.get();
    shared.quit.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EventHandle own_stop;
    // The caller's event is used when there is one. Otherwise own_stop owns the signal made here
    // and keeps it open until the return.
    HANDLE stop = options.stop_event;
    if (!stop) {
        own_stop = create_stop_signal(PRESENCE_EXPORT_AGENT);
        stop = own_stop.get();
    }
    if (!shared.quit || !stop) return 1;

    // Made before any thread starts, so a name that is taken ends the call with nothing to undo.
    PipeHandle first(create_instance(shared, true));
    if (!first) {
        TW_WARN("agent: CreateNamedPipeW({}) failed on instance 0 (GetLastError {})", options.pipe_name,
                GetLastError());
        return 1;
    }
    ++shared.instances;
    std::vector<std::thread> threads;
    bool started = true;
    for (uint32_t i = 0; i < INSTANCE_COUNT; ++i) {
        try {
            threads.emplace_back(instance_thread, &shared, i, i == 0 ? std::move(first) : PipeHandle());
        } catch (const std::system_error& e) {
            // Destroying a thread that is still joinable would end the process, so a failed start
            // takes the normal way out below, where those already running are told to stop and
            // joined.
            TW_WARN("agent: instance thread {} could not be started ({}); not serving", i, e.what());
            started = false;
            break;
        }
    }
    if (started) {
        TW_INFO("agent: serving {}", options.pipe_name);
        // Any result other than a timeout ends the wait, including a failed wait.
        while (WaitForSingleObject(stop, 15000) == WAIT_TIMEOUT) {
        }
        TW_INFO("agent: asked to exit; finishing and going");
    }
    // The flag goes up before the event, so a thread woken by `quit` finds it already set. The
    // event is manual-reset: one SetEvent releases all the waiting threads and also those that
    // come to wait later.
    shared.stopping.store(true);
    SetEvent(shared.quit.get());
    for (std::thread& t : threads) t.join();
    return started && shared.instances.load() > 0 ? 0 : 1;
}

}  // namespace tarnwick::platform
