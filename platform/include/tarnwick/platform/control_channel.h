// The control channel of a serving viewer: a message-mode pipe per session and
// endpoint ("\\.\pipe\Tarnwick.Control.<session>[.<endpoint>]") carrying only
// fixed-size frames, and per client connection a request section (1 MiB) and
// a reply section (16 MiB) that the client creates and the server only opens
// ("Local\Tarnwick.Control.<client pid>.<number>.Request" / ".Reply").
//
// ControlServer accepts connections on four pipe instances, turns each
// request frame into a ControlCall and hands it to the viewer's handler; the
// window answers later, from its own thread, through ControlCall::answer.
// ControlClient is the calling side: one request at a time, strictly
// alternating with the replies.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/win_handles.h"
#include "tarnwick/wire/enums.h"

namespace tarnwick::platform {

// The status of a control reply (0..9, 5 unassigned).
using ControlStatus = wire::DoneStatus;

inline constexpr uint32_t CONTROL_REQUEST_SECTION_BYTES = 1048576;
inline constexpr uint32_t CONTROL_REPLY_SECTION_BYTES = 16777216;

enum class ControlRequestKind : uint32_t {
    Apply = 0,
    Get = 1,
    Look = 2,
    Pick = 3,
    Job = 4,
    Status = 5,
    Hello = 6,       // a client connected; a notice, nothing is awaited
    CallerGone = 7,  // a connection ended; a notice
};

// The forms of a get (ControlRequest::mode): the answer as it is, or
// "unchanged" when it is the caller's last answer to the same request.
namespace control_get_forms {
enum : uint32_t {
    kWhole = 0,
    kUnchangedWhenSame = 1,
};
}  // namespace control_get_forms

struct ControlRequest {
    ControlRequestKind kind = ControlRequestKind::Status;
    uint64_t connection = 0;
    uint64_t sequence = 0;
    uint32_t mode = 0;  // an apply's mode, a get's form (control_get_forms)
    uint64_t base = 0;  // an apply's base revision, a get's if-changed value
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t camera = -1;
    uint32_t format = 0;
    uint32_t quality = 0;
    uint32_t samples = 0;
    uint32_t overlay = 0;
    uint32_t reuse = 0;
    uint64_t look_id = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t job_action = 2;
    uint64_t job_id = 0;
    uint32_t wait_ms = 0;
    // The request body; for a Hello or CallerGone notice the client's
    // program file name.
    std::string text;
};

class ControlBodyPool;

struct ControlAnswer {
    uint32_t status = 0;  // a ControlStatus
    uint64_t sequence = 0;
    uint64_t token = 0;
    uint64_t job_id = 0;
    uint32_t aux0 = 0;
    uint32_t aux1 = 0;
    uint32_t body_kind = 0;  // 0 none, 1 text, 2 JPEG, 3 PNG
    uint32_t body_bytes = 0;
    uint32_t picture_width = 0;
    uint32_t picture_height = 0;
    uint64_t look_id = 0;
    uint32_t aux2 = 0;
    std::vector<uint8_t> body;
    // Where the body goes once the server has written it out; none: it is
    // freed.
    std::shared_ptr<ControlBodyPool> body_pool;
    // The maker's name for the body's bytes, handed back to the pool with
    // them (0: none).
    uint64_t body_tag = 0;
};

// Answer bodies handed back by the server once written out, for their
// maker's next answer: a large body then goes into memory already in use
// rather than freshly mapped memory, and a body handed back under a tag can
// be taken back with its bytes, for an answer that would spell the same
// bytes again. Any thread; at most two are kept, the latest handed back.
class ControlBodyPool {
public:
    // An empty body with the memory of the one handed back first, or a new
    // one.
    std::vector<uint8_t> take();
    // The body handed back under `tag` (not 0) with its bytes as they were
    // written out; an empty one when it is not back or its memory went to
    // another answer.
    std::vector<uint8_t> take_back(uint64_t tag);
    void give_back(std::vector<uint8_t> body, uint64_t tag = 0);

private:
    struct Spare {
        std::vector<uint8_t> body;
        uint64_t tag = 0;
    };
    std::mutex mutex_;
    std::vector<Spare> spare_;  // the first handed back first
};

// An answer with `status`, every other header field zero and `text` as body.
ControlAnswer make_control_answer(ControlStatus status, std::string_view text);

// One request handed to the handler. The server waits on it until the
// window answers, the wait's limit passes, the client hangs up or the server
// stops; whichever comes first wins, and an answer that loses is dropped.
class ControlCall {
public:
    enum State : uint32_t { Pending = 0, Answering = 1, Answered = 2, Abandoned = 3 };

    explicit ControlCall(ControlRequest request);
    ~ControlCall();
    ControlCall(const ControlCall&) = delete;
    ControlCall& operator=(const ControlCall&) = delete;

    const ControlRequest request;

    // True when this answer was taken; false when the call had already been
    // answered or abandoned (the answer is then dropped). Any thread.
    bool answer(ControlAnswer answer);

    // For the server: give up a pending call (false when an answer is being
    // stored or stored already), the answer once stored, and the event set
    // when it is.
    bool abandon();
    // For the window: keeps the call from being abandoned while its answer
    // is made (false when it was abandoned already). The server then waits
    // for the answer however long it takes, so answer soon after.
    bool hold();
    // When the server stops waiting: `wait_ms` after `handed_at` (both on
    // GetTickCount64's clock); a wait of 0 is none known.
    void set_wait(uint64_t handed_at, uint64_t wait_ms) {
        handed_at_.store(handed_at);
        wait_ms_.store(wait_ms);
    }
    uint64_t handed_at() const { return handed_at_.load(); }
    uint64_t wait_ms() const { return wait_ms_.load(); }
    State state() const { return State(state_.load()); }
    ControlAnswer take_answer() { return std::move(answer_); }
    HANDLE event() const { return event_.get(); }

private:
    ControlAnswer answer_;
    std::atomic<uint32_t> state_{Pending};
    std::atomic<bool> held_{false};
    std::atomic<uint64_t> handed_at_{0};
    std::atomic<uint64_t> wait_ms_{0};
    EventHandle event_;
};

// The handler: true when it takes a request (kinds 0-5) and will answer it
// later; false when it cannot (no window to post to). It runs on a pipe
// thread and must return promptly. Its result for Hello and CallerGone is
// ignored.
using ControlHandler = std::function<bool(const std::shared_ptr<ControlCall>&)>;

// How long the server waits for the window's answer: `answer_ms` for every
// request but a job wait, which gets its own wait plus `job_grace_ms`; and
// how long a connection may stay silent (before its hello, or after its last
// answer) before the server closes it, so that idle clients never hold all
// four instances.
struct ControlServerLimits {
    uint32_t answer_ms = 120000;
    uint32_t job_grace_ms = 2000;
    uint32_t idle_ms = 5000;
};

class ControlServer {
public:
    struct Shared;

    ControlServer() = default;
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // 0 serving (also when this server serves already: it keeps what it
    // serves), 1 the name is served by another server, of another process
    // or of this one (also one stopped whose threads have not yet let go of
    // it), 2 it could not be created (nothing is left holding the name).
    int start(const std::string& pipe_name, ControlHandler handler, ControlServerLimits limits = {});
    // Once stop returns, no pipe thread hands the handler a new call; calls
    // still waited for are answered Cancelled "the viewer is closing". Stop
    // waits for no handler (one may be waiting on the thread that stops),
    // so a call handed over just before may still be running; handlers run
    // side by side, one per pipe thread, under no lock of the server's.
    void stop();
    bool serving() const { return shared_ != nullptr; }

private:
    std::shared_ptr<Shared> shared_;
};

// "\\.\pipe\Tarnwick.Control.<session>", then ".<endpoint>" when one is given.
std::string control_pipe_name(std::string_view endpoint);
// "Local\Tarnwick.Control.<pid>.<number>.Request" or ".Reply".
std::wstring control_section_name(uint32_t process_id, uint32_t section_number, bool reply);

// The look request's parameters, as the LookFrame carries them.
struct LookOptions {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t camera = -1;
    uint32_t format = 0;  // 0 JPEG, 1 PNG
    uint32_t quality = 0;
    uint32_t samples = 0;
    uint32_t overlay = 0;
    uint32_t reuse = 0;
};

struct ControlResult {
    // A reply frame arrived, passed its check, and its body was read.
    bool ok = false;
    // The request frame was written; a request that was not may be sent
    // again on a new connection (the server closes connections left idle).
    bool sent = false;
    ControlAnswer answer;
};

class ControlClient {
public:
    ControlClient() = default;
    ~ControlClient() { close(); }
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // True at once when open. Makes this connection's sections, opens the
    // pipe within `timeout_ms` (identification-only impersonation), checks
    // that the server runs as this user in this session, and says hello.
    // After a false, `busy` says whether the pipe was there but every
    // instance stayed taken by other clients.
    bool connect(const std::string& pipe_name, uint32_t timeout_ms);
    bool busy() const { return busy_; }
    bool is_open() const { return pipe_.valid(); }
    void close();
    // The number naming this connection's sections (low 16 bits of a
    // process-wide counter).
    uint32_t section_number() const { return section_number_; }

    ControlResult status();
    ControlResult get(std::string_view text, uint64_t if_changed, uint32_t form);
    // `mode` bit 0 a dry run, bit 1 `base_revision` is given.
    ControlResult apply(std::string_view lines, uint32_t mode, uint64_t base_revision);
    ControlResult job(uint32_t action, uint64_t job_id, uint32_t wait_ms);
    ControlResult look(const LookOptions& options, std::string_view text);
    ControlResult pick(uint64_t look_id, uint32_t x, uint32_t y);
    // The body of an earlier result, handed back once the caller is done
    // with it: the next reply's body is read into its memory, so a large
    // body is not read into freshly allocated memory each time.
    void reuse_body(std::vector<uint8_t> body) { spare_body_ = std::move(body); }

private:
    ControlResult request(const std::vector<uint8_t>& frame, std::string_view body);

    PipeHandle pipe_;
    uint32_t section_number_ = 0;
    SectionHandle request_section_;
    SectionHandle reply_section_;
    MappedView request_view_;
    MappedView reply_view_;
    bool connected_ = false;
    bool busy_ = false;
    uint64_t next_sequence_ = 1;
    std::vector<uint8_t> spare_body_;
};

// True when process `process_id` runs as this process's user and in its
// session; false when it cannot be told.
bool same_user_and_session(uint32_t process_id);

}  // namespace tarnwick::platform
