// The serving side of the control channel: four pipe threads, each serving
// one connection at a time, and the hand-over of every request to the
// viewer's handler.
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

#include "../pipes/named_pipe.h"
#include "../pipes/pipe_claim.h"
#include "../process_image.h"
#include "../section_check.h"
#include "../user_only_security.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/platform/control_channel.h"
#include "tarnwick/wire/frames/frames.h"

namespace tarnwick::platform {

namespace {

using wire::CheckResult;

constexpr uint32_t MESSAGE_BYTES = 128;
constexpr uint32_t INSTANCE_COUNT = 4;
constexpr uint32_t PIPE_BUFFER_BYTES = 4096;
// One instance of the pipe; INVALID_HANDLE_VALUE with the last error set on
// failure. Its owner is this user, its protected DACL gives this user and
// SYSTEM all access, and a medium mandatory label forbids writing up.
HANDLE create_instance(const std::wstring& name, bool first) {
    UserOnlySecurity security(UserOnlySecurity::OwnedMediumNoWriteUp{});
    if (!security.get()) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return INVALID_HANDLE_VALUE;
    }
    const DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    return CreateNamedPipeW(name.c_str(), open_mode,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                            INSTANCE_COUNT, PIPE_BUFFER_BYTES, PIPE_BUFFER_BYTES, 0, security.get());
}

std::string file_name_of(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

using codecs::read_le32;

bool is_request_tag(uint32_t tag) {
    return tag == wire::ApplyFrame::kMagic || tag == wire::GetFrame::kMagic || tag == wire::JobFrame::kMagic ||
           tag == wire::PickFrame::kMagic || tag == wire::LookFrame::kMagic || tag == wire::StatusFrame::kMagic;
}

// Checks a request frame and fills `request` from it; `body_bytes` is what
// the frame says lies in the request section.
CheckResult decode_request(uint32_t tag, wire::ByteView bytes, ControlRequest& request, uint32_t& body_bytes) {
    body_bytes = 0;
    CheckResult r = CheckResult::None;
    switch (tag) {
    case wire::ApplyFrame::kMagic: {
        wire::ApplyFrame f;
        if ((r = wire::parse_apply(bytes, f)) != CheckResult::None) return r;
        request.kind = ControlRequestKind::Apply;
        request.sequence = f.sequence;
        request.mode = f.mode;
        request.base = f.base_revision;
        body_bytes = f.body_bytes;
        break;
    }
    case wire::GetFrame::kMagic: {
        wire::GetFrame f;
        if ((r = wire::parse_get(bytes, f)) != CheckResult::None) return r;
        request.kind = ControlRequestKind::Get;
        request.sequence = f.sequence;
        request.mode = f.incremental;
        request.base = f.since;
        body_bytes = f.body_bytes;
        break;
    }
    case wire::JobFrame::kMagic: {
        wire::JobFrame f;
        if ((r = wire::parse_job(bytes, f)) != CheckResult::None) return r;
        request.kind = ControlRequestKind::Job;
        request.sequence = f.sequence;
        request.job_action = f.action;
        request.job_id = f.job_id;
        request.wait_ms = f.wait_ms;
        break;
    }
    case wire::PickFrame::kMagic: {
        wire::PickFrame f;
        if ((r = wire::parse_pick(bytes, f)) != CheckResult::None) return r;
        request.kind = ControlRequestKind::Pick;
        request.sequence = f.sequence;
        request.look_id = f.look_id;
        request.x = f.x;
        request.y = f.y;
        break;
    }
    case wire::LookFrame::kMagic: {
        wire::LookFrame f;
        if ((r = wire::parse_look(bytes, f)) != CheckResult::None) return r;
        request.kind = ControlRequestKind::Look;
        request.sequence = f.sequence;
        request.width = f.width;
        request.height = f.height;
        request.camera = f.camera;
        request.format = f.png;
        request.quality = f.quality;
        request.samples = f.samples;
        request.overlay = f.overlay;
        request.reuse = f.incremental;
        body_bytes = f.body_bytes;
        break;
    }
    default: {
        wire::StatusFrame f;
        if ((r = wire::parse_status(bytes, f)) != CheckResult::None) return r;
        request.kind = ControlRequestKind::Status;
        request.sequence = f.sequence;
        break;
    }
    }
    return CheckResult::None;
}

}  // namespace

struct ControlServer::Shared {
    std::string name;
    std::wstring wide_name;
    // The name's claim goes with the last instance thread, after its
    // instance: until then the name is still served.
    MutexHandle claim;
    ControlHandler handler;
    ControlServerLimits limits;
    EventHandle stop_event;
    std::atomic<bool> stopping{false};
    std::atomic<uint64_t> next_connection{0};
    // No lock is held around the handler: a slow handler on one pipe thread
    // must not hold up the other three, and the window thread that stops the
    // server may be the one a handler is waiting on. Stop sets `stopping`
    // before it signals the stop event, so a thread woken by that event
    // calls no handler; only a call already handed over may still be
    // running when stop returns.
    bool call_handler(const std::shared_ptr<ControlCall>& call) {
        if (stopping.load()) return false;
        try {
            return handler(call);
        } catch (...) {
            note_boundary_exception("control handler", describe_current_exception().c_str());
            return false;
        }
    }
};

namespace {

class Connection {
public:
    Connection(ControlServer::Shared& shared, HANDLE pipe, HANDLE io_event, HANDLE watch_event)
        : shared_(shared), pipe_(pipe), io_event_(io_event), watch_event_(watch_event) {}

    void serve();

private:
    using Io = PipeIo;
    enum class Wait { Answered, NoAnswer, Gone };

    Io overlapped(bool read, void* buffer, DWORD bytes, DWORD& got, DWORD& error, DWORD limit_ms = INFINITE);
    Io read_message(uint8_t (&buffer)[MESSAGE_BYTES + 1], uint32_t& length);
    bool write_all(const std::vector<uint8_t>& bytes);
    bool read_body(uint32_t bytes, std::string& text);
    bool write_reply_body(const std::vector<uint8_t>& body);
    bool write_reply(ControlAnswer answer, uint64_t sequence);
    Wait wait_for_answer(ControlCall& call, ControlAnswer& out);
    // How long the answer to `request` is waited for, in ms.
    uint64_t answer_limit(const ControlRequest& request) const;
    void notice(ControlRequestKind kind, std::string text);
    uint8_t* section_view(bool reply, uint64_t bytes);

    // One of the client's sections, mapped whole at its first use and kept
    // for the connection: a view made and dropped for every call costs more
    // than the copy of a large answer. `committed` is how many bytes from
    // its start were found committed; pages of a section, once committed,
    // stay so.
    struct PeerSection {
        MappedView view;
        uint64_t committed = 0;
    };

    ControlServer::Shared& shared_;
    HANDLE pipe_;
    HANDLE io_event_;
    HANDLE watch_event_;
    uint64_t number_ = 0;
    DWORD client_pid_ = 0;
    uint32_t section_ = 0;
    PeerSection request_;
    PeerSection reply_;
};

// One read or write on the pipe, waited for against the stop event and
// `limit_ms`.
Connection::Io Connection::overlapped(bool read, void* buffer, DWORD bytes, DWORD& got, DWORD& error,
                                      DWORD limit_ms) {
    return pipe_transfer(pipe_, io_event_, shared_.stop_event.get(), read, buffer, bytes, limit_ms, got, error);
}

// A message of more than 128 bytes is read to its end and reported as 129
// bytes long, which every frame check refuses. A client that sends nothing
// within the idle limit is given up: four silent clients would otherwise
// hold every instance and lock all others out.
Connection::Io Connection::read_message(uint8_t (&buffer)[MESSAGE_BYTES + 1], uint32_t& length) {
    DWORD got = 0;
    DWORD error = 0;
    const Io io = overlapped(true, buffer, MESSAGE_BYTES, got, error, shared_.limits.idle_ms);
    if (io == Io::TimedOut) TW_INFO("control: connection {} sent nothing for {} ms; closing it", number_,
                                    shared_.limits.idle_ms);
    if (io != Io::Ok) return io;
    length = got;
    while (error == ERROR_MORE_DATA) {
        uint8_t rest[MESSAGE_BYTES];
        if (const Io more = overlapped(true, rest, MESSAGE_BYTES, got, error); more != Io::Ok) return more;
        length = MESSAGE_BYTES + 1;
    }
    if (length > MESSAGE_BYTES) buffer[MESSAGE_BYTES] = 0;
    return Io::Ok;
}

bool Connection::write_all(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> copy = bytes;
    DWORD got = 0;
    DWORD error = 0;
    return overlapped(false, copy.data(), DWORD(copy.size()), got, error) == Io::Ok && got == copy.size();
}

// The first `bytes` of the client's reply or request section, or null when
// the section cannot be opened or mapped at its full size, or those bytes
// are not all committed (a client may make its section with reserved pages
// it never commits).
uint8_t* Connection::section_view(bool reply, uint64_t bytes) {
    PeerSection& kept = reply ? reply_ : request_;
    const char* which = reply ? "reply" : "request";
    if (!kept.view) {
        const std::wstring name = control_section_name(client_pid_, section_, reply);
        const DWORD access = reply ? FILE_MAP_WRITE : FILE_MAP_READ;
        const SectionHandle section(OpenFileMappingW(access, FALSE, name.c_str()));
        if (!section) {
            TW_WARN("control: the {} section {} could not be opened (GetLastError {})", which, narrow(name),
                    GetLastError());
            return nullptr;
        }
        kept.view = MappedView(MapViewOfFile(section.get(), access, 0, 0,
                                             reply ? CONTROL_REPLY_SECTION_BYTES : CONTROL_REQUEST_SECTION_BYTES));
        if (!kept.view) {
            TW_WARN("control: the {} section {} could not be mapped (GetLastError {})", which, narrow(name),
                    GetLastError());
            return nullptr;
        }
    }
    if (bytes > kept.committed) {
        if (!committed_range(kept.view.get(), bytes, reply)) {
            TW_WARN("control: {} bytes of the {} section are not all committed; refusing them", bytes, which);
            return nullptr;
        }
        kept.committed = bytes;
    }
    return static_cast<uint8_t*>(kept.view.get());
}

bool Connection::read_body(uint32_t bytes, std::string& text) {
    const uint8_t* view = section_view(false, bytes);
    if (!view) return false;
    text.assign(reinterpret_cast<const char*>(view), bytes);
    return true;
}

bool Connection::write_reply_body(const std::vector<uint8_t>& body) {
    uint8_t* view = section_view(true, body.size());
    if (!view) return false;
    std::memcpy(view, body.data(), body.size());
    return true;
}

bool Connection::write_reply(ControlAnswer answer, uint64_t sequence) {
    bool body_ok = answer.body.size() <= CONTROL_REPLY_SECTION_BYTES;
    if (body_ok && !answer.body.empty()) body_ok = write_reply_body(answer.body);
    if (!body_ok) {
        answer = ControlAnswer{};
        answer.status = static_cast<uint32_t>(ControlStatus::InternalError);
        sequence = 0;
    }
    wire::ControlAnswerHeader header;
    header.status = answer.status;
    header.sequence = sequence;
    header.token = answer.token;
    header.job_id = answer.job_id;
    header.aux0 = answer.aux0;
    header.aux1 = answer.aux1;
    header.body_kind = answer.body.empty() ? 0 : answer.body_kind != 0 ? answer.body_kind : 1;
    header.body_bytes = uint32_t(answer.body.size());
    header.picture_width = answer.picture_width;
    header.picture_height = answer.picture_height;
    header.look_id = answer.look_id;
    header.aux2 = answer.aux2;
    // The body is in the section: its memory can serve its maker again.
    if (answer.body_pool) answer.body_pool->give_back(std::move(answer.body), answer.body_tag);
    return write_all(wire::encode_reply(header));
}

uint64_t Connection::answer_limit(const ControlRequest& request) const {
    const bool job_wait = request.kind == ControlRequestKind::Job && request.job_action == 0;
    return job_wait ? uint64_t(request.wait_ms) + shared_.limits.job_grace_ms : uint64_t(shared_.limits.answer_ms);
}

Connection::Wait Connection::wait_for_answer(ControlCall& call, ControlAnswer& out) {
    const ControlRequest& request = call.request;
    const bool job_wait = request.kind == ControlRequestKind::Job && request.job_action == 0;
    const uint64_t limit = answer_limit(request);

    // A zero-byte read completes when the client hangs up (broken pipe) or
    // sends its next message (more data, which stays queued).
    OVERLAPPED watch{};
    watch.hEvent = watch_event_;
    uint8_t unused = 0;
    bool watching = false;
    bool gone = false;
    if (!ReadFile(pipe_, &unused, 0, nullptr, &watch)) {
        const DWORD error = GetLastError();
        watching = error == ERROR_IO_PENDING;
        gone = error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
    }

    const uint64_t began = GetTickCount64();
    bool answered = false;
    while (!gone) {
        const uint64_t spent = GetTickCount64() - began;
        const DWORD left = spent >= limit ? 0 : DWORD(std::min<uint64_t>(limit - spent, INFINITE - 1));
        HANDLE handles[] = {call.event(), shared_.stop_event.get(), watch_event_};
        const DWORD woke = WaitForMultipleObjects(watching ? 3 : 2, handles, FALSE, left);
        if (woke == WAIT_OBJECT_0) {
            answered = true;
            break;
        }
        if (watching && woke == WAIT_OBJECT_0 + 2) {
            watching = false;
            DWORD got = 0;
            if (!GetOverlappedResult(pipe_, &watch, &got, FALSE) && GetLastError() != ERROR_MORE_DATA) gone = true;
            continue;
        }
        // The stop event or the limit: give the call up, unless an answer
        // is being stored right now; that one is only a moment away.
        if (!call.abandon()) {
            WaitForSingleObject(call.event(), INFINITE);
            answered = true;
        }
        break;
    }
    if (watching) {
        CancelIoEx(pipe_, &watch);
        DWORD got = 0;
        GetOverlappedResult(pipe_, &watch, &got, TRUE);
    }
    if (gone) {
        call.abandon();
        TW_INFO("control: connection {} hung up while its request was answered", number_);
        return Wait::Gone;
    }
    if (answered) {
        out = call.take_answer();
        return Wait::Answered;
    }
    if (shared_.stopping.load())
        out = make_control_answer(ControlStatus::Cancelled, "the viewer is closing");
    else if (job_wait)
        out = make_control_answer(ControlStatus::Busy, "still running");
    else
        out = make_control_answer(ControlStatus::InternalError,
                                  "the window did not answer within " + std::to_string(limit) + " ms");
    return Wait::NoAnswer;
}

void Connection::notice(ControlRequestKind kind, std::string text) {
    ControlRequest request;
    request.kind = kind;
    request.connection = number_;
    request.text = std::move(text);
    shared_.call_handler(std::make_shared<ControlCall>(std::move(request)));
}

void Connection::serve() {
    number_ = ++shared_.next_connection;
    ULONG pid = 0;
    if (!GetNamedPipeClientProcessId(pipe_, &pid)) {
        TW_WARN("control: a client's process id could not be read (GetLastError {})", GetLastError());
        return;
    }
    client_pid_ = pid;
    const std::string image = process_image_path(pid);
    TW_INFO("control: connection {} from pid {} ({})", number_, pid, image);

    uint8_t message[MESSAGE_BYTES + 1] = {};
    uint32_t length = 0;
    if (read_message(message, length) != Io::Ok) return;
    const wire::ByteView first(message, length > MESSAGE_BYTES ? 0 : length);
    wire::HelloFrame hello;
    const CheckResult checked = wire::parse_hello(first, hello);
    if (checked != CheckResult::None || hello.role != 2 || hello.section_tag > 65535) {
        const uint32_t role = checked == CheckResult::None ? hello.role
                              : first.size() >= 24            ? read_le32(message + 20)
                                                              : 0;
        TW_WARN("control: a HELLO was refused ({}, role {})", wire::check_result_name(checked), role);
        write_all(wire::encode_hello_ack(false, static_cast<uint32_t>(wire::RenderDoneCode::ProtocolMismatch)));
        return;
    }
    section_ = uint32_t(hello.section_tag);
    if (!write_all(wire::encode_hello_ack(true, 0))) return;
    notice(ControlRequestKind::Hello, file_name_of(image));

    while (!shared_.stopping.load()) {
        if (read_message(message, length) != Io::Ok) break;
        const wire::ByteView bytes(message, length);
        const uint32_t tag = length >= 4 ? read_le32(message) : 0;
        if (!is_request_tag(tag)) {
            TW_WARN("control: a frame with magic 0x{:08x} is not one of this endpoint's; ending connection {}", tag,
                    number_);
            write_reply(make_control_answer(ControlStatus::BadRequest,
                                            std::string("frame refused: ") +
                                                wire::check_result_name(CheckResult::Bad_Magic)),
                        0);
            break;
        }
        ControlRequest request;
        uint32_t body_bytes = 0;
        if (const CheckResult r = decode_request(tag, bytes, request, body_bytes); r != CheckResult::None) {
            TW_WARN("control: a frame was refused ({})", wire::check_result_name(r));
            if (!write_reply(make_control_answer(ControlStatus::BadRequest,
                                                 std::string("frame refused: ") + wire::check_result_name(r)),
                             0))
                break;
            continue;
        }
        if (body_bytes > 0 && !read_body(body_bytes, request.text)) {
            if (!write_reply(make_control_answer(ControlStatus::BadRequest, "the request section could not be read"), 0))
                break;
            continue;
        }
        request.connection = number_;
        const auto call = std::make_shared<ControlCall>(std::move(request));
        // The window is told how long this wait lasts, so that work which
        // cannot finish in time is given up rather than done unanswered.
        call->set_wait(GetTickCount64(), answer_limit(call->request));
        ControlAnswer answer;
        uint64_t sequence = 0;
        if (!call->event() || !shared_.call_handler(call)) {
            answer = make_control_answer(ControlStatus::InternalError, "the viewer window is gone");
        } else {
            if (wait_for_answer(*call, answer) == Wait::Gone) break;
            sequence = call->request.sequence;
        }
        if (!write_reply(std::move(answer), sequence)) break;
    }
    notice(ControlRequestKind::CallerGone, file_name_of(image));
    TW_INFO("control: connection {} ended", number_);
}

void instance_thread(const std::shared_ptr<ControlServer::Shared>& shared, PipeHandle pipe) {
    const EventHandle io_event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const EventHandle watch_event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!io_event || !watch_event) {
        TW_WARN("control: an instance of {} could not be created (GetLastError {})", shared->name, GetLastError());
        return;
    }
    const auto create = [&shared] {
        PipeHandle fresh(create_instance(shared->wide_name, false));
        if (!fresh)
            TW_WARN("control: an instance of {} could not be created (GetLastError {})", shared->name, GetLastError());
        return fresh;
    };
    // The instance is closed after each client without DisconnectNamedPipe,
    // which would throw away what the client has not read yet: a refusal's
    // acknowledgement or the last reply. The client reads it and then finds
    // the pipe broken.
    const auto serve = [&](HANDLE connected) {
        Connection(*shared, connected, io_event.get(), watch_event.get()).serve();
    };
    serve_pipe_instances(std::move(pipe), io_event.get(), shared->stop_event.get(), shared->stopping, create, serve);
}

}  // namespace

ControlServer::~ControlServer() { stop(); }

int ControlServer::start(const std::string& pipe_name, ControlHandler handler, ControlServerLimits limits) {
    if (shared_) return 0;
    auto shared = std::make_shared<Shared>();
    shared->name = pipe_name;
    shared->wide_name = widen(pipe_name);
    shared->handler = std::move(handler);
    shared->limits = limits;
    shared->stop_event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!shared->stop_event) return 2;

    DWORD claim_error = 0;
    shared->claim = claim_pipe_name(pipe_name, claim_error);
    if (!shared->claim) {
        if (claim_error == ERROR_ALREADY_EXISTS || claim_error == ERROR_ACCESS_DENIED) {
            TW_INFO("control: {} is already served by another server; not serving it", pipe_name);
            return 1;
        }
        TW_WARN("control: {} could not be claimed (GetLastError {}); not serving it", pipe_name, claim_error);
        return 2;
    }
    PipeHandle first(create_instance(shared->wide_name, true));
    if (!first) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY) {
            TW_INFO("control: {} is already served by another process; not serving it", pipe_name);
            return 1;
        }
        TW_WARN("control: {} could not be created (GetLastError {})", pipe_name, error);
        return 2;
    }
    for (uint32_t i = 0; i < INSTANCE_COUNT; ++i) {
        try {
            std::thread(instance_thread, shared, i == 0 ? std::move(first) : PipeHandle()).detach();
        } catch (const std::system_error& e) {
            // The threads already running end on the stop event and close
            // their instances; the first instance goes with its thread or
            // here, so nothing is left holding the name.
            TW_WARN("control: a thread for {} could not be started ({}); not serving it", pipe_name, e.what());
            shared->stopping.store(true);
            SetEvent(shared->stop_event.get());
            return 2;
        }
    }
    TW_INFO("control: serving {}", pipe_name);
    shared_ = std::move(shared);
    return 0;
}

void ControlServer::stop() {
    if (!shared_) return;
    shared_->stopping.store(true);
    SetEvent(shared_->stop_event.get());
    TW_INFO("control: {} stopped", shared_->name);
    shared_.reset();
}

}  // namespace tarnwick::platform
