// The control channel between real processes: a serving peer (control_peer,
// whose window thread answers like a viewer window) driven by ControlClient,
// and a ControlServer in this process driven by hand-made clients that say
// what a hostile or broken client would.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control_peer.h"
#include "meeting_test_support.h"
#include "tarnwick/platform/control_channel.h"
#include "tarnwick/wire/frames/frames.h"

namespace tp = tarnwick::platform;
namespace wire = tarnwick::wire;
using meeting_test::Peer;
using meeting_test::PeerRun;
using tp::ControlStatus;

namespace {

std::string unique_endpoint() {
    static int counter = 0;
    return "test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string text_of(const tp::ControlAnswer& answer) { return std::string(answer.body.begin(), answer.body.end()); }

bool on_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// control_peer serving a fresh endpoint with the given waiting limits.
struct ServingPeer {
    PeerRun run;
    std::string pipe = tp::control_pipe_name(unique_endpoint());
    Peer peer;
    explicit ServingPeer(uint32_t answer_ms = 10000, uint32_t grace_ms = 2000)
        : peer(run,
               L"serve " + wide(pipe) + L" " + std::to_wstring(answer_ms) + L" " + std::to_wstring(grace_ms),
               L"control_peer.exe") {}
    // Ends the peer; its exit code (10: a handler ran after stop).
    int finish() {
        SetEvent(run.done.get());
        return peer.exit_code();
    }
};

struct Connected : ServingPeer {
    tp::ControlClient client;
    explicit Connected(uint32_t answer_ms = 10000, uint32_t grace_ms = 2000) : ServingPeer(answer_ms, grace_ms) {
        if (peer.started() && run.stepped()) client.connect(pipe, 5000);
    }
};

tp::ControlRequest expected(tp::ControlRequestKind kind, uint64_t sequence) {
    tp::ControlRequest r;
    r.kind = kind;
    r.sequence = sequence;
    return r;
}

}  // namespace

TEST(ControlChannel, EveryRequestKindRoundTripsBetweenProcesses) {
    Connected c;
    ASSERT_TRUE(c.client.is_open());
    using Kind = tp::ControlRequestKind;
    tp::LookOptions look;
    look.width = 640;
    look.height = 480;
    look.camera = 3;
    look.format = 1;
    look.quality = 90;
    look.samples = 16;
    look.overlay = 3;
    look.reuse = 1;
    struct Case {
        const char* name;
        std::function<tp::ControlResult(tp::ControlClient&)> send;
        std::function<void(tp::ControlRequest&)> fields;
    } cases[] = {
        {"status", [](auto& cl) { return cl.status(); }, [](auto&) {}},
        {"get", [](auto& cl) { return cl.get("bookmarks *", 41, 1); },
         [](auto& r) { r.mode = 1, r.base = 41, r.text = "bookmarks *"; }},
        {"apply", [](auto& cl) { return cl.apply("light add key\nlight add rim", 3, 7); },
         [](auto& r) { r.mode = 3, r.base = 7, r.text = "light add key\nlight add rim"; }},
        {"job wait", [](auto& cl) { return cl.job(0, 12, 500); },
         [](auto& r) { r.job_action = 0, r.job_id = 12, r.wait_ms = 500; }},
        {"job cancel", [](auto& cl) { return cl.job(1, 13, 0); }, [](auto& r) { r.job_action = 1, r.job_id = 13; }},
        {"job list", [](auto& cl) { return cl.job(2, 0, 0); }, [](auto& r) { r.job_action = 2; }},
        {"look", [&](auto& cl) { return cl.look(look, "crop 0 0 10 10"); },
         [](auto& r) {
             r.width = 640, r.height = 480, r.camera = 3, r.format = 1, r.quality = 90, r.samples = 16;
             r.overlay = 3, r.reuse = 1, r.text = "crop 0 0 10 10";
         }},
        {"look without text", [](auto& cl) { return cl.look({}, ""); }, [](auto&) {}},
        {"pick", [](auto& cl) { return cl.pick(0x1234567890ull, 17, 33); },
         [](auto& r) { r.look_id = 0x1234567890ull, r.x = 17, r.y = 33; }},
    };
    const Kind kinds[] = {Kind::Status, Kind::Get, Kind::Apply, Kind::Job, Kind::Job,
                          Kind::Job,    Kind::Look, Kind::Look, Kind::Pick};
    uint64_t sequence = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const tp::ControlResult result = cases[i].send(c.client);
        ++sequence;
        ASSERT_TRUE(result.ok);
        tp::ControlRequest want = expected(kinds[i], sequence);
        cases[i].fields(want);
        const tp::ControlAnswer& a = result.answer;
        EXPECT_EQ(a.status, 0u);
        EXPECT_EQ(a.sequence, sequence);  // the request's, not the 999 the window wrote
        EXPECT_EQ(a.token, sequence);
        EXPECT_EQ(a.job_id, want.job_id);
        EXPECT_EQ(a.look_id, want.look_id);
        EXPECT_EQ(a.picture_width, want.width);
        EXPECT_EQ(a.picture_height, want.height);
        EXPECT_EQ(a.aux0, 1u);  // one hello so far
        EXPECT_EQ(a.aux1, uint32_t(i + 1));
        EXPECT_EQ(a.body_kind, 1u);  // the window left it 0
        EXPECT_EQ(a.body_bytes, a.body.size());
        // The connection number is the server's own.
        std::string body = text_of(a);
        want.connection = 0;
        EXPECT_EQ(body, control_peer::describe(want));
    }
    EXPECT_EQ(c.finish(), 0);
}

TEST(ControlChannel, RequestBodiesUpToOneMebibyteTravelThroughTheSection) {
    Connected c;
    ASSERT_TRUE(c.client.is_open());
    std::string lines(1048576, 'x');
    for (size_t i = 0; i < lines.size(); ++i) lines[i] = char('a' + i % 26);
    const tp::ControlResult whole = c.client.apply(lines, 0, 0);
    ASSERT_TRUE(whole.ok);
    EXPECT_NE(text_of(whole.answer).find("bytes=1048576 hash=" + std::to_string(control_peer::fnv1a(lines))),
              std::string::npos);

    // One byte more is refused here and nothing is sent, but its sequence
    // number is used up.
    lines.push_back('!');
    EXPECT_FALSE(c.client.apply(lines, 0, 0).ok);
    const tp::ControlResult after = c.client.status();
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.answer.sequence, 3u);
    EXPECT_EQ(after.answer.aux1, 2u);  // the server saw two requests
    EXPECT_EQ(c.finish(), 0);
}

TEST(ControlChannel, ReplyBodiesUpTo16MebibytesComeBackThroughTheReplySection) {
    Connected c;
    ASSERT_TRUE(c.client.is_open());
    const struct {
        uint32_t bytes;
        uint32_t kind;
    } cases[] = {{20000, 3}, {16777216, 2}, {1, 1}, {20000, 3}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.bytes);
        tp::ControlResult r = c.client.get("big " + std::to_string(k.bytes) + " " + std::to_string(k.kind), 0, 0);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.answer.body_kind, k.kind);
        ASSERT_EQ(r.answer.body.size(), k.bytes);
        bool same = true;
        for (uint32_t i = 0; i < k.bytes && same; ++i) same = r.answer.body[i] == control_peer::big_byte(i);
        EXPECT_TRUE(same);
        // Each body is handed back: the next, larger or smaller, is read
        // into its memory and holds exactly its own bytes.
        c.client.reuse_body(std::move(r.answer.body));
    }
    // A body the reply section cannot hold becomes an internal error with
    // no body and no sequence.
    const tp::ControlResult over = c.client.get("big 16777217 1", 0, 0);
    ASSERT_TRUE(over.ok);
    EXPECT_EQ(over.answer.status, uint32_t(ControlStatus::InternalError));
    EXPECT_TRUE(over.answer.body.empty());
    EXPECT_EQ(over.answer.sequence, 0u);
    EXPECT_EQ(c.finish(), 0);
}

// The limits are the server's parameters: 300 ms for an answer, 200 ms past
// a job's own wait.
TEST(ControlChannel, CallsTheWindowDoesNotAnswerInTimeAreAnsweredByTheServer) {
    Connected c(300, 200);
    ASSERT_TRUE(c.client.is_open());
    const struct {
        const char* name;
        std::function<tp::ControlResult(tp::ControlClient&)> send;
        ControlStatus status;
        const char* text;
        bool sequence;
    } cases[] = {
        {"silent window", [](auto& cl) { return cl.get(control_peer::SILENT, 0, 0); }, ControlStatus::InternalError,
         "the window did not answer within 300 ms", true},
        {"job wait", [](auto& cl) { return cl.job(0, control_peer::SILENT_JOB, 0); }, ControlStatus::Busy,
         "still running", true},
        {"late window", [](auto& cl) { return cl.get(control_peer::LATE, 0, 0); }, ControlStatus::InternalError,
         "the window did not answer within 300 ms", true},
        {"refusing handler", [](auto& cl) { return cl.get(control_peer::REFUSE, 0, 0); },
         ControlStatus::InternalError, "the viewer window is gone", false},
        {"held by the window", [](auto& cl) { return cl.get(control_peer::HELD, 0, 0); }, ControlStatus::Ok,
         "held, told 300 ms", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const tp::ControlResult r = k.send(c.client);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.answer.status, uint32_t(k.status));
        EXPECT_EQ(text_of(r.answer), k.text);
        EXPECT_EQ(r.answer.sequence != 0, k.sequence);
    }
    // The late answer came after the limit: the window was told it was
    // dropped.
    uint32_t dropped = 0;
    for (int i = 0; i < 100 && dropped == 0; ++i) {
        Sleep(20);
        const tp::ControlResult r = c.client.status();
        ASSERT_TRUE(r.ok);
        dropped = r.answer.aux2;
    }
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(c.finish(), 0);
}

TEST(ControlChannel, StoppingWhileACallWaitsAnswersItCancelled) {
    Connected c;
    ASSERT_TRUE(c.client.is_open());
    const tp::ControlResult r = c.client.get(control_peer::STOP, 0, 0);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.answer.status, uint32_t(ControlStatus::Cancelled));
    EXPECT_EQ(text_of(r.answer), "the viewer is closing");
    EXPECT_FALSE(c.client.status().ok);
    c.client.close();
    // No handler ran after stop: not even the connection's end notice.
    EXPECT_EQ(c.finish(), 0);
}

TEST(ControlChannel, ConnectingWaitsForTheServerOrGivesUp) {
    tp::ControlClient lonely;
    const uint64_t began = GetTickCount64();
    EXPECT_FALSE(lonely.connect(tp::control_pipe_name(unique_endpoint()), 500));
    EXPECT_GE(GetTickCount64() - began, 450u);
    EXPECT_FALSE(lonely.is_open());

    Connected c;
    ASSERT_TRUE(c.client.is_open());
    EXPECT_TRUE(c.client.connect(c.pipe, 500));  // already open: no second hello
    const tp::ControlResult r = c.client.status();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.answer.aux0, 1u);

    // A client whose sections exist already (another holder of the number)
    // does not connect; the next number does.
    const uint32_t next = (c.client.section_number() + 1) & 0xFFFFu;
    tarnwick::SectionHandle squat(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                               tp::control_section_name(GetCurrentProcessId(), next, false).c_str()));
    ASSERT_TRUE(squat);
    tp::ControlClient second;
    EXPECT_FALSE(second.connect(c.pipe, 2000));
    EXPECT_EQ(second.section_number(), next);
    EXPECT_TRUE(second.connect(c.pipe, 2000));
    const tp::ControlResult both = second.status();
    ASSERT_TRUE(both.ok);
    EXPECT_EQ(both.answer.aux0, 2u);
    EXPECT_EQ(c.finish(), 0);
}

TEST(ControlChannel, TheClientTalksOnlyToAServerOfItsUserAndSession) {
    EXPECT_TRUE(tp::same_user_and_session(GetCurrentProcessId()));
    EXPECT_FALSE(tp::same_user_and_session(0));
    EXPECT_FALSE(tp::same_user_and_session(0xFFFFFFF0u));
    PeerRun run;
    Peer other(run, L"impersonate " + wide(tp::control_pipe_name(unique_endpoint())), L"control_peer.exe");
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(run.stepped());
    EXPECT_TRUE(tp::same_user_and_session(other.process_id()));
}

// The client lets the server identify it, never act as it.
TEST(ControlChannel, TheServerMayOnlyIdentifyTheClient) {
    PeerRun run;
    const std::string pipe = tp::control_pipe_name(unique_endpoint());
    Peer server(run, L"impersonate " + wide(pipe), L"control_peer.exe");
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(run.stepped());
    tp::ControlClient client;
    EXPECT_TRUE(client.connect(pipe, 5000));
    client.close();
    SetEvent(run.done.get());
    const int level = server.exit_code();
    if (on_wine() && level == SecurityImpersonation)
        GTEST_SKIP() << "wine hands the pipe server an impersonation token whatever the client allows";
    EXPECT_EQ(level, int(SecurityIdentification));
}

// ---- a server in this process, clients made by hand ----

namespace {

// The viewer window of the server-side tests: it keeps every call and
// counts the notices.
struct TestWindow {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::shared_ptr<tp::ControlCall>> calls;
    int hellos = 0;
    int gone = 0;
    bool accept = true;

    tp::ControlHandler handler() {
        return [this](const std::shared_ptr<tp::ControlCall>& call) {
            std::lock_guard guard(lock);
            if (call->request.kind == tp::ControlRequestKind::Hello) ++hellos;
            else if (call->request.kind == tp::ControlRequestKind::CallerGone) ++gone;
            else calls.push_back(call);
            changed.notify_all();
            return accept;
        };
    }
    // Waits until `ready` holds; false after 10 s.
    bool wait(const std::function<bool()>& ready) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), ready);
    }
    std::shared_ptr<tp::ControlCall> call(size_t i) {
        return wait([&] { return calls.size() > i; }) ? calls[i] : nullptr;
    }
};

// A client that speaks raw bytes on the pipe, with sections it makes as it
// likes.
class RawClient {
public:
    explicit RawClient(const std::string& pipe) {
        for (int i = 0; i < 250 && !pipe_; ++i) {
            pipe_.reset(CreateFileW(wide(pipe).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
            if (!pipe_) Sleep(20);
        }
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (pipe_) SetNamedPipeHandleState(pipe_.get(), &mode, nullptr, nullptr);
    }
    bool open() const { return pipe_.valid(); }
    void hang_up() { pipe_.reset(); }

    bool send(const std::vector<uint8_t>& bytes) {
        DWORD written = 0;
        return WriteFile(pipe_.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    }
    // One message; empty when the pipe has ended.
    std::vector<uint8_t> receive() {
        std::vector<uint8_t> buffer(256);
        DWORD got = 0;
        if (!ReadFile(pipe_.get(), buffer.data(), DWORD(buffer.size()), &got, nullptr)) return {};
        buffer.resize(got);
        return buffer;
    }
    bool hello(uint32_t section) {
        if (!send(wire::encode_hello(2, section))) return false;
        wire::HelloAckFrame ack;
        return wire::parse_hello_ack(receive(), ack) == wire::CheckResult::None && ack.accepted == 1;
    }
    // The reply's status and the text in the reply section (when there is
    // one); status 100 when no valid reply came.
    uint32_t reply(std::string* text = nullptr) {
        wire::ControlAnswerHeader header;
        if (wire::parse_reply(receive(), header) != wire::CheckResult::None) return 100;
        if (text) {
            text->clear();
            if (header.body_bytes && reply_view_) text->assign(reinterpret_cast<const char*>(reply_view_.get()),
                                                               header.body_bytes);
        }
        return header.status;
    }
    // This process's sections for `number`; with `reserve_only` the request
    // section commits only its first `committed` bytes.
    bool make_sections(uint32_t number, bool reserve_only = false, uint32_t committed = 0) {
        const DWORD pid = GetCurrentProcessId();
        reply_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        tp::CONTROL_REPLY_SECTION_BYTES,
                                        tp::control_section_name(pid, number, true).c_str()));
        reply_view_ = tarnwick::MappedView(MapViewOfFile(reply_.get(), FILE_MAP_READ, 0, 0, 0));
        if (number_only_reply_) return reply_view_.get() != nullptr;
        request_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr,
                                          PAGE_READWRITE | (reserve_only ? SEC_RESERVE : 0), 0,
                                          tp::CONTROL_REQUEST_SECTION_BYTES,
                                          tp::control_section_name(pid, number, false).c_str()));
        if (!request_ || !reply_) return false;
        request_view_ = tarnwick::MappedView(MapViewOfFile(request_.get(), FILE_MAP_WRITE, 0, 0, 0));
        if (!request_view_ || !reply_view_) return false;
        if (reserve_only && committed &&
            !VirtualAlloc(request_view_.get(), committed, MEM_COMMIT, PAGE_READWRITE))
            return false;
        return true;
    }
    uint8_t* request_view() { return request_view_.get(); }
    // make_sections then makes the reply section alone.
    void without_request_section() { number_only_reply_ = true; }

private:
    bool number_only_reply_ = false;
    tarnwick::PipeHandle pipe_;
    tarnwick::SectionHandle request_;
    tarnwick::SectionHandle reply_;
    tarnwick::MappedView request_view_;
    tarnwick::MappedView reply_view_;
};

struct Served {
    TestWindow window;
    tp::ControlServer server;
    std::string pipe = tp::control_pipe_name(unique_endpoint());
    int started = server.start(pipe, window.handler());
};

std::vector<uint8_t> bytes_of(size_t n) { return std::vector<uint8_t>(n, 0x41); }

}  // namespace

// The pipe, read back by a client: this user owns it, and its protected
// DACL allows exactly this user and SYSTEM, so no group of the user's (the
// Administrators of an elevated viewer, a primary group) is let in.
TEST(ControlServer, ThePipeIsOwnedByThisUserAndOpenOnlyToItAndSystem) {
    Served s;
    ASSERT_EQ(s.started, 0);
    tarnwick::PipeHandle pipe(CreateFileW(wide(s.pipe).c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(pipe) << GetLastError();
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(pipe.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor),
              DWORD(ERROR_SUCCESS));
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    std::vector<uint8_t> user(256);
    DWORD size = 0;
    const bool got_user = GetTokenInformation(token, TokenUser, user.data(), DWORD(user.size()), &size);
    CloseHandle(token);
    ASSERT_TRUE(got_user);
    PSID me = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    uint8_t system_sid[SECURITY_MAX_SID_SIZE];
    DWORD system_size = sizeof system_sid;
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system_sid, &system_size));
    EXPECT_TRUE(owner && EqualSid(owner, me)) << "the pipe's owner is not this user";
    ASSERT_NE(dacl, nullptr);
    ASSERT_EQ(dacl->AceCount, 2u);
    std::vector<bool> seen(2, false);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (EqualSid(sid, me)) seen[0] = true;
        if (EqualSid(sid, system_sid)) seen[1] = true;
    }
    LocalFree(descriptor);
    EXPECT_TRUE(seen[0]) << "this user is not in the DACL";
    EXPECT_TRUE(seen[1]) << "SYSTEM is not in the DACL";
    pipe.reset();
    s.server.stop();
}

TEST(ControlServer, StartsOncePerNameAcrossProcesses) {
    Served s;
    ASSERT_EQ(s.started, 0);
    EXPECT_TRUE(s.server.serving());
    EXPECT_EQ(s.server.start("another", s.window.handler()), 0);  // keeps what it serves

    PeerRun run;
    Peer second(run, L"try-serve " + wide(s.pipe), L"control_peer.exe");
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.exit_code(), 1);

    RawClient client(s.pipe);  // still our pipe
    ASSERT_TRUE(client.make_sections(7));
    EXPECT_TRUE(client.hello(7));
    s.server.stop();
    EXPECT_FALSE(s.server.serving());
}

// Two servers of one name started at the same moment in two processes:
// exactly one serves it and the other is told the name is served, however
// the race goes. Several rounds, each with the two starts a little further
// apart, since the loser may come while the winner is still making its
// instances.
TEST(ControlServer, OfTwoServersStartedAtOnceExactlyOneServes) {
    for (DWORD delay_ms = 0; delay_ms < 6; ++delay_ms) {
        const std::string pipe = tp::control_pipe_name(unique_endpoint());
        PeerRun run;
        Peer other(run, L"race-serve " + wide(pipe), L"control_peer.exe");
        ASSERT_TRUE(other.started());
        ASSERT_TRUE(run.stepped());
        TestWindow window;
        tp::ControlServer server;
        SetEvent(run.start.get());
        if (delay_ms) Sleep(delay_ms);
        const int ours = server.start(pipe, window.handler());
        ASSERT_TRUE(run.stepped());
        SetEvent(run.done.get());
        const int theirs = other.exit_code();
        EXPECT_TRUE((ours == 0 && theirs == 1) || (ours == 1 && theirs == 0))
            << "delay " << delay_ms << " ms: this process " << ours << ", the other " << theirs;
    }
}

TEST(ControlServer, ASecondServerInOneProcessIsRefusedUntilTheFirstHasStopped) {
    Served s;
    ASSERT_EQ(s.started, 0);
    tp::ControlServer second;
    EXPECT_EQ(second.start(s.pipe, s.window.handler()), 1);
    EXPECT_FALSE(second.serving());

    // The first's threads let go of the name a moment after stop returns.
    s.server.stop();
    int again = 1;
    for (int attempt = 0; attempt < 100 && again != 0; ++attempt) {
        again = second.start(s.pipe, s.window.handler());
        if (again != 0) Sleep(20);
    }
    ASSERT_EQ(again, 0);
    RawClient client(s.pipe);
    ASSERT_TRUE(client.make_sections(7));
    EXPECT_TRUE(client.hello(7));
    // Stopped while the client is still there, so that no notice of its
    // leaving reaches the window after the test.
    EXPECT_TRUE(s.window.wait([&] { return s.window.hellos == 1; }));
    second.stop();
}

TEST(ControlServer, RefusesABadHandshakeAndEndsTheConnection) {
    Served s;
    ASSERT_EQ(s.started, 0);
    auto hello_with = [](uint32_t role, uint64_t value) { return wire::encode_hello(role, value); };
    const struct {
        const char* name;
        std::vector<uint8_t> first;
    } cases[] = {
        {"a 200-byte message", bytes_of(200)},
        {"a 129-byte hello", [&] { auto b = hello_with(2, 1); b.resize(129); return b; }()},
        {"section number 65536", hello_with(2, 65536)},
        {"a render client's role", hello_with(0, 1)},
        {"the helper's role", hello_with(1, 1)},
        {"a request before the hello", wire::encode_status(1)},
        {"three bytes", bytes_of(3)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        RawClient client(s.pipe);
        ASSERT_TRUE(client.open());
        ASSERT_TRUE(client.send(k.first));
        wire::HelloAckFrame ack;
        ASSERT_EQ(wire::parse_hello_ack(client.receive(), ack), wire::CheckResult::None);
        EXPECT_EQ(ack.accepted, 0u);
        EXPECT_EQ(ack.status, 5u);
        EXPECT_TRUE(client.receive().empty());  // the server ended the connection
    }
    RawClient good(s.pipe);
    ASSERT_TRUE(good.make_sections(65535));
    EXPECT_TRUE(good.hello(65535));
    EXPECT_TRUE(s.window.wait([&] { return s.window.hellos > 0; }));
    std::lock_guard guard(s.window.lock);
    EXPECT_EQ(s.window.hellos, 1);  // refused handshakes gave no notices
}

TEST(ControlServer, ARefusedFrameKeepsTheConnectionAndAForeignOneEndsIt) {
    Served s;
    ASSERT_EQ(s.started, 0);
    RawClient client(s.pipe);
    ASSERT_TRUE(client.make_sections(11));
    ASSERT_TRUE(client.hello(11));
    const struct {
        const char* name;
        std::vector<uint8_t> frame;
        const char* text;
    } refused[] = {
        {"an apply without a body", wire::encode_apply(1, 0, 0, 0), "frame refused: Bad_Enum"},
        {"an apply one byte over the limit", wire::encode_apply(2, 0, 0, 1048577),
         "frame refused: Count_Overflows_Buffer"},
        {"a get one byte over the limit", wire::encode_get(3, 0, 0, 1048577), "frame refused: Count_Overflows_Buffer"},
        {"a job list with a job id", wire::encode_job(4, 2, 5, 0), "frame refused: Bad_Enum"},
        {"a look of 4096 x 4096", [] { wire::LookOptions o; o.width = o.height = 4096; return wire::encode_look(5, o, 0); }(),
         "frame refused: Count_Overflows_Buffer"},
        {"a status frame with a 65th byte", [] { auto b = wire::encode_status(6); b.push_back(0); return b; }(),
         "frame refused: Trailing_Bytes"},
        {"a status frame of 200 bytes", [] { auto b = wire::encode_status(6); b.resize(200); return b; }(),
         "frame refused: Trailing_Bytes"},
    };
    for (const auto& k : refused) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(client.send(k.frame));
        std::string text;
        EXPECT_EQ(client.reply(&text), uint32_t(ControlStatus::BadRequest));
        EXPECT_EQ(text, k.text);
    }
    // Still connected: a good request reaches the window.
    ASSERT_TRUE(client.send(wire::encode_status(7)));
    auto call = s.window.call(0);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->request.sequence, 7u);
    EXPECT_TRUE(call->answer(tp::make_control_answer(ControlStatus::Ok, "fine")));
    std::string text;
    EXPECT_EQ(client.reply(&text), 0u);
    EXPECT_EQ(text, "fine");

    // A render frame is no frame of this endpoint: refused, then the end.
    ASSERT_TRUE(client.send(wire::encode_render(1, 4096, 16, 16, 1)));
    EXPECT_EQ(client.reply(&text), uint32_t(ControlStatus::BadRequest));
    EXPECT_EQ(text, "frame refused: Bad_Magic");
    EXPECT_TRUE(client.receive().empty());
    EXPECT_TRUE(s.window.wait([&] { return s.window.gone == 1; }));
}

TEST(ControlServer, ReadsRequestBodiesOnlyFromCommittedPages) {
    Served s;
    ASSERT_EQ(s.started, 0);
    const struct {
        const char* name;
        bool reserve_only;
        uint32_t committed;
        uint32_t body;
        bool read;
    } cases[] = {
        {"a whole mebibyte", false, 0, 1048576, true},
        {"a body in the committed first page", true, 4096, 4096, true},
        {"a body past the committed first page", true, 4096, 1048576, false},
        {"a section nothing was committed in", true, 0, 1, false},
    };
    uint32_t number = 20;
    size_t calls = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        RawClient client(s.pipe);
        ASSERT_TRUE(client.make_sections(++number, k.reserve_only, k.committed));
        ASSERT_TRUE(client.hello(number));
        if (k.reserve_only ? k.committed >= k.body : true)
            for (uint32_t i = 0; i < k.body; ++i) client.request_view()[i] = uint8_t('a' + i % 26);
        ASSERT_TRUE(client.send(wire::encode_apply(1, 0, 0, k.body)));
        if (!k.read) {
            std::string text;
            EXPECT_EQ(client.reply(&text), uint32_t(ControlStatus::BadRequest));
            EXPECT_EQ(text, "the request section could not be read");
            continue;
        }
        auto call = s.window.call(calls++);
        ASSERT_TRUE(call);
        ASSERT_EQ(call->request.text.size(), k.body);
        EXPECT_EQ(call->request.text[k.body - 1], char('a' + (k.body - 1) % 26));
        call->answer(tp::make_control_answer(ControlStatus::Ok, ""));
        EXPECT_EQ(client.reply(), 0u);
    }
    // Without a request section.
    RawClient half(s.pipe);
    half.without_request_section();
    ASSERT_TRUE(half.make_sections(60000));
    ASSERT_TRUE(half.hello(60000));
    ASSERT_TRUE(half.send(wire::encode_get(1, 0, 0, 10)));
    std::string text;
    EXPECT_EQ(half.reply(&text), uint32_t(ControlStatus::BadRequest));
    EXPECT_EQ(text, "the request section could not be read");
    // A reply body for a client without any section: an internal error
    // with no body.
    RawClient bare(s.pipe);
    ASSERT_TRUE(bare.hello(60001));
    ASSERT_TRUE(bare.send(wire::encode_status(2)));
    auto call = s.window.call(calls);
    ASSERT_TRUE(call);
    call->answer(tp::make_control_answer(ControlStatus::Ok, "a body with nowhere to go"));
    EXPECT_EQ(bare.reply(), uint32_t(ControlStatus::InternalError));
}

TEST(ControlServer, AClientThatHangsUpAbandonsItsCall) {
    Served s;
    ASSERT_EQ(s.started, 0);
    RawClient client(s.pipe);
    ASSERT_TRUE(client.make_sections(30));
    ASSERT_TRUE(client.hello(30));
    ASSERT_TRUE(client.send(wire::encode_status(1)));
    auto call = s.window.call(0);
    ASSERT_TRUE(call);
    client.hang_up();
    EXPECT_TRUE(s.window.wait([&] { return s.window.gone == 1; }));
    EXPECT_EQ(call->state(), tp::ControlCall::Abandoned);
    EXPECT_FALSE(call->answer(tp::make_control_answer(ControlStatus::Ok, "too late")));
}

// Four clients that connect and then say nothing (two never say hello, two
// go quiet after one answered call) hold every instance only until the idle
// limit: then the server closes them and a fifth client is served. A client
// that keeps asking within the limit keeps its connection.
TEST(ControlServer, IdleConnectionsAreClosedSoAFifthClientIsServed) {
    TestWindow window;
    tp::ControlServer server;
    const std::string pipe = tp::control_pipe_name(unique_endpoint());
    tp::ControlServerLimits limits;
    limits.idle_ms = 600;
    ASSERT_EQ(server.start(pipe, window.handler(), limits), 0);

    // A steady client, asking every 200 ms for longer than the limit.
    RawClient steady(pipe);
    ASSERT_TRUE(steady.make_sections(60) && steady.hello(60));
    for (uint64_t i = 0; i < 6; ++i) {
        Sleep(200);
        ASSERT_TRUE(steady.send(wire::encode_status(i + 1))) << i;
        auto call = window.call(size_t(i));
        ASSERT_TRUE(call);
        call->answer(tp::make_control_answer(ControlStatus::Ok, "steady"));
        EXPECT_EQ(steady.reply(), uint32_t(ControlStatus::Ok)) << i;
    }
    steady.hang_up();
    size_t answered = 6;

    std::vector<std::unique_ptr<RawClient>> idle;
    for (uint32_t i = 0; i < 4; ++i) {
        idle.push_back(std::make_unique<RawClient>(pipe));
        ASSERT_TRUE(idle.back()->open()) << i;
        if (i < 2) continue;
        ASSERT_TRUE(idle.back()->make_sections(61 + i) && idle.back()->hello(61 + i));
        ASSERT_TRUE(idle.back()->send(wire::encode_status(1)));
        auto call = window.call(answered++);
        ASSERT_TRUE(call);
        call->answer(tp::make_control_answer(ControlStatus::Ok, "once"));
        ASSERT_EQ(idle.back()->reply(), uint32_t(ControlStatus::Ok));
    }

    std::thread answering([&] {
        if (auto call = window.call(answered)) call->answer(tp::make_control_answer(ControlStatus::Ok, "fifth"));
    });
    tp::ControlClient fifth;
    const bool connected = fifth.connect(pipe, 8000);
    tp::ControlResult r;
    if (connected) r = fifth.status();
    answering.join();
    ASSERT_TRUE(connected);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(text_of(r.answer), "fifth");
    // Each idle client finds its pipe ended.
    for (auto& client : idle) EXPECT_TRUE(client->receive().empty());
    server.stop();
}

// An answer whose body comes from a pool goes back to that pool once
// written out: the next answer of any size goes into the same memory and
// the client still reads exactly its own bytes; a body handed back under a
// tag can be taken back whole.
TEST(ControlServer, AnAnswerBodyGoesBackToItsPoolOnceWrittenOut) {
    Served s;
    ASSERT_EQ(s.started, 0);
    RawClient client(s.pipe);
    ASSERT_TRUE(client.make_sections(31));
    ASSERT_TRUE(client.hello(31));
    const auto pool = std::make_shared<tp::ControlBodyPool>();
    const uint8_t* memory = nullptr;
    const struct {
        size_t bytes;
        char fill;
    } cases[] = {{380000, 'a'}, {100, 'b'}, {500000, 'c'}, {380000, 'd'}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(client.send(wire::encode_status(uint32_t(40 + i))));
        const auto call = s.window.call(i);
        ASSERT_TRUE(call);
        tp::ControlAnswer answer;
        answer.body_pool = pool;
        answer.body = pool->take();
        EXPECT_TRUE(answer.body.empty());
        answer.body.assign(cases[i].bytes, uint8_t(cases[i].fill));
        // Only a body that had to grow moves to other memory.
        if (i > 0 && cases[i].bytes <= cases[i - 1].bytes) { EXPECT_EQ(answer.body.data(), memory); }
        memory = answer.body.data();
        ASSERT_TRUE(call->answer(std::move(answer)));
        std::string text;
        EXPECT_EQ(client.reply(&text), uint32_t(ControlStatus::Ok));
        EXPECT_EQ(text, std::string(cases[i].bytes, cases[i].fill));
        // The reply is read after its body was handed back.
        std::vector<uint8_t> back = pool->take();
        EXPECT_EQ(back.data(), memory);
        EXPECT_TRUE(back.empty());
        pool->give_back(std::move(back));
    }
    // An answer without a pool leaves the pool as it was.
    ASSERT_TRUE(client.send(wire::encode_status(50)));
    const auto call = s.window.call(std::size(cases));
    ASSERT_TRUE(call);
    ASSERT_TRUE(call->answer(tp::make_control_answer(ControlStatus::Ok, "plain")));
    std::string text;
    EXPECT_EQ(client.reply(&text), uint32_t(ControlStatus::Ok));
    EXPECT_EQ(text, "plain");
    EXPECT_EQ(pool->take().data(), memory);
    EXPECT_EQ(pool->take().capacity(), 0u);

    // A body written out under a tag is taken back with its bytes, once;
    // of three handed back, the first goes.
    ASSERT_TRUE(client.send(wire::encode_status(51)));
    const auto tagged = s.window.call(std::size(cases) + 1);
    ASSERT_TRUE(tagged);
    tp::ControlAnswer answer;
    answer.status = uint32_t(ControlStatus::Ok);
    answer.body_pool = pool;
    answer.body.assign(200000, uint8_t('t'));
    answer.body_tag = 7;
    ASSERT_TRUE(tagged->answer(std::move(answer)));
    EXPECT_EQ(client.reply(&text), uint32_t(ControlStatus::Ok));
    EXPECT_TRUE(pool->take_back(8).empty());
    EXPECT_TRUE(pool->take_back(0).empty());
    std::vector<uint8_t> back = pool->take_back(7);
    EXPECT_EQ(back, std::vector<uint8_t>(200000, uint8_t('t')));
    EXPECT_TRUE(pool->take_back(7).empty());
    pool->give_back(std::move(back), 7);
    pool->give_back(std::vector<uint8_t>(10, 1), 9);
    pool->give_back(std::vector<uint8_t>(20, 2), 0);
    EXPECT_TRUE(pool->take_back(7).empty());
    EXPECT_EQ(pool->take_back(9), std::vector<uint8_t>(10, 1));
    // An untagged take empties what it hands out.
    EXPECT_TRUE(pool->take().empty());
    EXPECT_EQ(pool->take().capacity(), 0u);
}

TEST(ControlServer, StopAnswersAWaitingCallAndCallsNoHandlerAfterwards) {
    Served s;
    ASSERT_EQ(s.started, 0);
    RawClient client(s.pipe);
    ASSERT_TRUE(client.make_sections(40));
    ASSERT_TRUE(client.hello(40));
    ASSERT_TRUE(client.send(wire::encode_job(1, 1, 9, 0)));
    auto call = s.window.call(0);
    ASSERT_TRUE(call);
    s.server.stop();
    std::string text;
    EXPECT_EQ(client.reply(&text), uint32_t(ControlStatus::Cancelled));
    EXPECT_EQ(text, "the viewer is closing");
    EXPECT_FALSE(call->answer(tp::make_control_answer(ControlStatus::Ok, "too late")));
    client.send(wire::encode_status(2));
    EXPECT_TRUE(client.receive().empty());
    Sleep(100);
    std::lock_guard guard(s.window.lock);
    EXPECT_EQ(s.window.gone, 0);
    EXPECT_EQ(s.window.calls.size(), 1u);
}

namespace {

// A handler that holds every call of one connection's requests until let
// go, and takes the others at once.
struct HoldingWindow {
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    int holding = 0;
    std::vector<std::shared_ptr<tp::ControlCall>> calls;
    tp::ControlHandler handler(uint64_t held_job) {
        return [this, held_job](const std::shared_ptr<tp::ControlCall>& call) {
            std::unique_lock guard(lock);
            if (call->request.kind != tp::ControlRequestKind::Job && call->request.kind != tp::ControlRequestKind::Status)
                return true;
            if (call->request.kind == tp::ControlRequestKind::Job && call->request.job_id == held_job) {
                ++holding;
                changed.notify_all();
                changed.wait_for(guard, std::chrono::seconds(20), [&] { return release; });
                --holding;
            }
            calls.push_back(call);
            changed.notify_all();
            return true;
        };
    }
    bool wait(const std::function<bool()>& ready) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), ready);
    }
    void let_go() {
        std::lock_guard guard(lock);
        release = true;
        changed.notify_all();
    }
};

}  // namespace

// One handler that takes its time holds up no other pipe thread: a second
// connection's call is handed over and answered while the first waits.
TEST(ControlServer, ASlowHandlerHoldsUpNoOtherConnection) {
    HoldingWindow window;
    tp::ControlServer server;
    const std::string pipe = tp::control_pipe_name(unique_endpoint());
    ASSERT_EQ(server.start(pipe, window.handler(7)), 0);
    RawClient slow(pipe), fast(pipe);
    ASSERT_TRUE(slow.make_sections(50) && slow.hello(50));
    ASSERT_TRUE(fast.make_sections(51) && fast.hello(51));
    ASSERT_TRUE(slow.send(wire::encode_job(1, 1, 7, 0)));
    ASSERT_TRUE(window.wait([&] { return window.holding == 1; }));
    ASSERT_TRUE(fast.send(wire::encode_status(1)));
    ASSERT_TRUE(window.wait([&] { return window.calls.size() == 1; })) << "the fast call waited for the slow handler";
    {
        std::lock_guard guard(window.lock);
        EXPECT_EQ(window.holding, 1);
        EXPECT_EQ(window.calls[0]->request.kind, tp::ControlRequestKind::Status);
    }
    window.calls[0]->answer(tp::make_control_answer(ControlStatus::Ok, "fast"));
    std::string text;
    EXPECT_EQ(fast.reply(&text), uint32_t(ControlStatus::Ok));
    EXPECT_EQ(text, "fast");
    window.let_go();
    ASSERT_TRUE(window.wait([&] { return window.calls.size() == 2; }));
    window.calls[1]->answer(tp::make_control_answer(ControlStatus::Ok, "slow"));
    EXPECT_EQ(slow.reply(&text), uint32_t(ControlStatus::Ok));
    EXPECT_EQ(text, "slow");
    server.stop();
}

// The window thread may stop the server while a handler waits on it: stop
// returns at once, the waiting call is answered Cancelled, and the handler,
// let go afterwards, ends on its own.
TEST(ControlServer, StopDuringAHandlerReturnsWithoutWaitingForIt) {
    HoldingWindow window;
    auto server = std::make_unique<tp::ControlServer>();
    const std::string pipe = tp::control_pipe_name(unique_endpoint());
    ASSERT_EQ(server->start(pipe, window.handler(9)), 0);
    RawClient client(pipe);
    ASSERT_TRUE(client.make_sections(52) && client.hello(52));
    ASSERT_TRUE(client.send(wire::encode_job(1, 1, 9, 0)));
    ASSERT_TRUE(window.wait([&] { return window.holding == 1; }));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        server->stop();
        stopped = true;
    });
    for (int i = 0; i < 250 && !stopped; ++i) Sleep(20);
    EXPECT_TRUE(stopped.load()) << "stop waited for the handler";
    EXPECT_FALSE(server->serving());
    window.let_go();
    stopper.join();
    std::string text;
    EXPECT_EQ(client.reply(&text), uint32_t(ControlStatus::Cancelled));
    EXPECT_EQ(text, "the viewer is closing");
    ASSERT_TRUE(window.wait([&] { return window.holding == 0 && window.calls.size() == 1; }));
    EXPECT_FALSE(window.calls[0]->answer(tp::make_control_answer(ControlStatus::Ok, "too late")));
    server.reset();
}
