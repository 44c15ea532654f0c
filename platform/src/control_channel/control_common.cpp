// What the server and the client of the control channel share: the names,
// the call's hand-over between the pipe thread and the window, and the check
// that a peer process runs as this user in this session.
#include <windows.h>

#include <cstring>
#include <vector>

#include "tarnwick/platform/control_channel.h"

namespace tarnwick::platform {

namespace {

uint32_t own_session() {
    DWORD session = 0;
    // A failed lookup yields session 0, so the pipe name can still be built.
    return ProcessIdToSessionId(GetCurrentProcessId(), &session) ? session : 0;
}

// The token user of `process`; empty when it cannot be read.
std::vector<uint8_t> token_user(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
    const TokenHandle token(raw);
    DWORD size = 0;
    // This first call has no buffer and is expected to fail; it only reports the size needed. The
    // second call fills a TOKEN_USER whose Sid points into that same buffer.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<uint8_t> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    return buffer;
}

}  // namespace

ControlAnswer make_control_answer(ControlStatus status, std::string_view text) {
    ControlAnswer answer;
    answer.status = static_cast<uint32_t>(status);
    answer.body.assign(text.begin(), text.end());
    return answer;
}

std::string control_pipe_name(std::string_view endpoint) {
    // Session 1 with endpoint "dev" gives \\.\pipe\Tarnwick.Control.1.dev; an empty endpoint ends
    // at the session number, without a trailing dot.
    std::string name = "\\\\.\\pipe\\Tarnwick.Control." + std::to_string(own_session());
    if (!endpoint.empty()) {
        name += '.';
        name += endpoint;
    }
    return name;
}

std::wstring control_section_name(uint32_t process_id, uint32_t section_number, bool reply) {
    return L"Local\\Tarnwick.Control." + std::to_wstring(process_id) + L"." + std::to_wstring(section_number) +
           (reply ? L".Reply" : L".Request");
}

bool same_user_and_session(uint32_t process_id) {
    if (process_id == 0) return false;
    DWORD session = 0;
    if (!ProcessIdToSessionId(process_id, &session) || session != own_session()) return false;
    const ProcessHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (!process) return false;
    // Both buffers must outlive the EqualSid call, because the Sid pointers it compares point into
    // them.
    const std::vector<uint8_t> theirs = token_user(process.get());
    const std::vector<uint8_t> ours = token_user(GetCurrentProcess());
    if (theirs.empty() || ours.empty()) return false;
    return EqualSid(reinterpret_cast<const SID_AND_ATTRIBUTES*>(theirs.data())->Sid,
                    reinterpret_cast<const SID_AND_ATTRIBUTES*>(ours.data())->Sid) != FALSE;
}

namespace {

constexpr size_t kSpareBodies = 2;

}  // namespace

// Hands out the oldest spare, emptied but with its capacity kept, which saves an allocation. With
// no spare the vector is simply new.
std::vector<uint8_t> ControlBodyPool::take() {
    std::vector<uint8_t> body;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
        body = std::move(spare_.front().body);
        spare_.erase(spare_.begin());
    }
    body.clear();
    return body;
}

// Unlike take, this keeps the bytes, so the caller gets back the contents it tagged. The result is
// empty for tag 0 or when newer bodies have pushed that one out.
std::vector<uint8_t> ControlBodyPool::take_back(uint64_t tag) {
    std::vector<uint8_t> body;
    if (tag == 0) return body;
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto at = spare_.begin(); at != spare_.end(); ++at)
        if (at->tag == tag) {
            body = std::move(at->body);
            spare_.erase(at);
            break;
        }
    return body;
}

void ControlBodyPool::give_back(std::vector<uint8_t> body, uint64_t tag) {
    // A body without memory would only displace a useful spare.
    if (body.capacity() == 0) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    // The latest are kept: a body taken back is the one written out last.
    if (spare_.size() >= kSpareBodies) spare_.erase(spare_.begin());
    spare_.push_back({std::move(body), tag});
}

ControlCall::ControlCall(ControlRequest request_in)
    : request(std::move(request_in)), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

ControlCall::~ControlCall() = default;

bool ControlCall::answer(ControlAnswer answer) {
    uint32_t expected = Pending;
    // A held call is already in Answering, so the exchange lets its answer through, and only once.
    // Otherwise the answer must win the move from Pending against abandon.
    if (!held_.exchange(false) && !state_.compare_exchange_strong(expected, Answering)) return false;
    answer_ = std::move(answer);
    // The answer is stored before the state and the event, so a waiter woken by the event finds it
    // complete.
    state_.store(Answered);
    SetEvent(event_.get());
    return true;
}

// Succeeds only while the call is Pending; a later answer is then refused.
bool ControlCall::abandon() {
    uint32_t expected = Pending;
    return state_.compare_exchange_strong(expected, Abandoned);
}

// Once held, a call can no longer be abandoned, and the pipe thread waits for its event past the
// time limit. The holder must therefore call answer.
bool ControlCall::hold() {
    if (held_.load()) return true;
    uint32_t expected = Pending;
    if (!state_.compare_exchange_strong(expected, Answering)) return false;
    held_.store(true);
    return true;
}

}  // namespace tarnwick::platform
