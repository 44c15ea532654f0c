// The export agent between real processes: agent_peer serves a test pipe and
// saves into a folder of this test's temporary profile, driven by
// AgentClient and by hand-made clients that say what a hostile or broken
// client would.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "agent_peer.h"
#include "meeting_test_support.h"
#include "tarnwick/platform/agent_channel.h"
#include "tarnwick/wire/frames/frames.h"

namespace tp = tarnwick::platform;
namespace wire = tarnwick::wire;
namespace fs = std::filesystem;
using meeting_test::Peer;
using meeting_test::PeerRun;
using tp::DoneStatus;

namespace {

// Widens byte by byte, which is right for ASCII only; the pipe names built here hold nothing else.
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    // The product alone repeats every 256 bytes, so the shift adds one more per 4096-byte block.
    // With seed 5, byte 0 is 5 and byte 4096 is 6, and blocks that were swapped or written twice
    // do not compare equal.
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 31 + seed + (i >> 12));
    return bytes;
}

// A file that cannot be opened gives an empty vector, so comparing with non-empty bytes also
// proves that the file exists.
std::vector<uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// agent_peer serving a fresh pipe into a fresh folder.
struct ServingAgent {
    // The order of the members matters: `peer` is built last because its command line uses `pipe`
    // and `folder` and it is handed `run`, and it is destroyed before `run`.
    PeerRun run;
    std::string pipe;
    fs::path folder;
    Peer peer;
    static std::string fresh_pipe() {
        static int counter = 0;
        return "\\\\.\\pipe\\tarnwick-agent-test-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(++counter);
    }
    static fs::path fresh_folder(const std::string& pipe) {
        const fs::path folder = fs::temp_directory_path() / ("tw-agent-" + pipe.substr(pipe.rfind('-', pipe.size() - 3) + 1));
        // A process id can come round again, so leftovers of an earlier run are cleared; some
        // tests count the files here or expect none.
        fs::remove_all(folder);
        fs::create_directories(folder);
        return folder;
    }
    // The defaults leave room for tests that are not about limits; the test of the limits passes a
    // short idle time and a lower count. The folder is quoted on the command line because a
    // temporary path may contain spaces.
    explicit ServingAgent(uint32_t idle_ms = 20000, uint32_t per_process = 4)
        : pipe(fresh_pipe()),
          folder(fresh_folder(pipe)),
          peer(run,
               L"serve " + wide(pipe) + L" " + std::to_wstring(idle_ms) + L" " + std::to_wstring(per_process) +
                   L" \"" + folder.wstring() + L"\"",
               L"agent_peer.exe") {}
    // True once the pipe takes connections.
    bool ready() {
        if (!peer.started() || !run.stepped()) return false;
        for (int i = 0; i < 500; ++i) {
            // WaitNamedPipeW returns at once when no pipe of that name exists, whatever its
            // timeout, so the Sleep below is what spaces out the attempts.
            if (WaitNamedPipeW(wide(pipe).c_str(), 20)) return true;
            Sleep(10);
        }
        return false;
    }
    // Tells the agent to stop and hands back its exit code; tests that care about a clean end
    // expect 0.
    int finish() {
        SetEvent(run.done.get());
        return peer.exit_code();
    }
    ~ServingAgent() {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// A client that speaks the frames by hand. Like the product's clients it
// waits while the pipe is busy or not yet made again: right after a
// connection ends, the agent may not be listening on the next one yet.
class RawClient {
public:
    explicit RawClient(const std::string& pipe) {
        const std::wstring name = wide(pipe);
        const ULONGLONG began = GetTickCount64();
        for (;;) {
            // SECURITY_IDENTIFICATION lets the pipe's server learn who the client is without being
            // able to act with the client's rights.
            pipe_.reset(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
            // Taken before the waits below, which set error codes of their own. Only a busy or
            // absent pipe is tried again, for about five seconds; after that, or on another error,
            // the client stays closed and open() says so.
            const DWORD error = GetLastError();
            if (pipe_ || GetTickCount64() - began > 5000) break;
            if (error == ERROR_PIPE_BUSY)
                WaitNamedPipeW(name.c_str(), 1000);
            else if (error == ERROR_FILE_NOT_FOUND)
                Sleep(20);
            else
                break;
        }
        // A client handle starts in byte mode. Message mode makes one ReadFile return exactly one
        // frame, which receive() depends on.
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (pipe_) SetNamedPipeHandleState(pipe_.get(), &mode, nullptr, nullptr);
    }
    bool open() const { return pipe_.valid(); }
    bool send(const std::vector<uint8_t>& bytes) {
        DWORD written = 0;
        // A partial write counts as a failure, since half a frame is no message.
        return WriteFile(pipe_.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
               written == bytes.size();
    }
    // The next message; empty when the pipe broke.
    std::vector<uint8_t> receive() {
        // A message longer than this buffer would make ReadFile fail with ERROR_MORE_DATA and look
        // like a broken pipe, so it has to stay larger than the longest answer.
        std::vector<uint8_t> buffer(512);
        DWORD got = 0;
        if (!ReadFile(pipe_.get(), buffer.data(), DWORD(buffer.size()), &got, nullptr)) return {};
        buffer.resize(got);
        return buffer;
    }
    // Has to come before the first request. An answer that does not parse, a broken pipe and a
    // refusal all give false.
    bool handshake() {
        if (!send(wire::encode_hello(0, 0))) return false;
        wire::HelloAckFrame ack;
        return wire::parse_hello_ack(receive(), ack) == wire::CheckResult::None && ack.accepted == 1;
    }
    // The done frame's status and request id; status 0xFFFFFFFF when none came.
    std::pair<uint32_t, uint64_t> done() {
        wire::DoneFrame frame;
        if (wire::parse_agent_done(receive(), frame) != wire::CheckResult::None) return {0xFFFFFFFFu, 0};
        return {frame.status, frame.request_id};
    }

private:
    tarnwick::PipeHandle pipe_;
};

// This process's artefact section, made by hand: `committed` bytes of its
// reserve committed, holding `text` then `bytes`.
struct HandSection {
    tarnwick::SectionHandle section;
    tarnwick::MappedView view;
    // Nothing is reported from here: if the section cannot be made, `section` stays invalid and
    // the view empty, and the steps below are skipped.
    HandSection(uint64_t committed, const std::string& text, const std::vector<uint8_t>& bytes = {}) {
        // SEC_RESERVE gives the section its full size without memory behind it, so the size
        // promises more than may be touched. The name comes from this process's id, which ties the
        // section to the client that sends the frame.
        section.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE, 0,
                                         DWORD(tp::ARTEFACT_SECTION_BYTES),
                                         tp::artefact_section_name(GetCurrentProcessId()).c_str()));
        if (section) view = tarnwick::MappedView(MapViewOfFile(section.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (view && committed) VirtualAlloc(view.get(), SIZE_T(committed), MEM_COMMIT, PAGE_READWRITE);
        // Copying past the committed pages would fault in this process, so contents that do not
        // fit are left out.
        if (view && committed >= text.size() + bytes.size()) {
            std::memcpy(view.get(), text.data(), text.size());
            if (!bytes.empty()) std::memcpy(view.get() + text.size(), bytes.data(), bytes.size());
        }
    }
};

constexpr uint32_t BAD = static_cast<uint32_t>(DoneStatus::BadRequest);

}  // namespace

TEST(AgentChannel, EveryRequestKindIsAnsweredBetweenProcesses) {
    ServingAgent agent;
    ASSERT_TRUE(agent.ready());
    tp::AgentClient client;
    ASSERT_TRUE(client.connect(5000, agent.pipe));

    // The peer answers this request with Busy, so later tests send it as a cheap proof that a
    // connection still works.
    EXPECT_EQ(client.add_character(), DoneStatus::Busy);
    EXPECT_EQ(client.open(tp::OpenTargetId(1)), DoneStatus::Ok);
    EXPECT_EQ(client.prune(tp::UserStoreId::Scenes, agent_peer::PRUNE_KEY), DoneStatus::Ok);
    // The same store with another key is answered Stale, which shows that the key reaches the
    // handler.
    EXPECT_EQ(client.prune(tp::UserStoreId::Scenes, 7), DoneStatus::Stale);
    EXPECT_EQ(client.refresh(tp::RefreshScope::KnownModels, 3), DoneStatus::Ok);
    // The bundle's name travels through the section.
    EXPECT_EQ(client.bundle(tp::BundleOp::Open, "Shots", true), DoneStatus::Ok);
    EXPECT_EQ(client.bundle(tp::BundleOp::Open, agent_peer::REFUSED_BUNDLE, false), DoneStatus::Refused);
    EXPECT_EQ(client.bundle(tp::BundleOp::Close, "ignored", false), DoneStatus::Ok);

    // Starts with a wrong value so that both outcomes show: a success replaces it, and the failure
    // below empties it.
    std::string path = "stale";
    EXPECT_EQ(client.add_scene_object(tp::PickKind::Rig, path), DoneStatus::Ok);
    EXPECT_EQ(path, "C:\\models\\pick-2.glb");
    // Ok without a path is no answer.
    EXPECT_EQ(client.add_scene_object(tp::PickKind::Animation, path), DoneStatus::InternalError);
    EXPECT_EQ(path, "");

    // Bytes and stem through the section, saved whole under the stem.
    const auto shot = pattern(3 * 1024 * 1024 + 17, 5);
    // 3 MiB plus 17 bytes ends in the middle of a page, so a file rounded to whole pages would not
    // compare equal.
    EXPECT_EQ(client.write_artefact(tp::ArtefactKind(0), tp::ArtefactFormat(0), shot, false, "render"),
              DoneStatus::Ok);
    EXPECT_EQ(file_bytes(agent.folder / "render.bin"), shot);
    EXPECT_EQ(client.write_artefact(tp::ArtefactKind(0), tp::ArtefactFormat(0), shot, true, "render"),
              DoneStatus::Ok);
    // The flag changes the file's name, so this second save under the same stem does not collide
    // with render.bin.
    EXPECT_TRUE(fs::exists(agent.folder / "render.flagged.bin"));
    // An existing file is never replaced silently.
    const auto other = pattern(100, 9);
    EXPECT_EQ(client.write_artefact(tp::ArtefactKind(0), tp::ArtefactFormat(0), other, false, "render"),
              DoneStatus::DestinationRefused);
    EXPECT_EQ(file_bytes(agent.folder / "render.bin"), shot);
    // A stem that is not a plain name is dropped by the client; the agent names the file.
    EXPECT_EQ(client.write_artefact(tp::ArtefactKind(0), tp::ArtefactFormat(0), other, false, "..\\up"),
              DoneStatus::Ok);
    EXPECT_EQ(file_bytes(agent.folder / "artefact.bin"), other);

    // Through the dialog: the suggested path only seeds it.
    EXPECT_EQ(client.write_artefact_for_path(tp::ArtefactKind(0), tp::ArtefactFormat(0), other, "scene",
                                             "D:\\elsewhere\\chosen.bin", path),
              DoneStatus::Ok);
    // Only the last part of the suggestion survives: the file lands in the agent's folder, and the
    // returned path says where.
    EXPECT_EQ(fs::path(path), agent.folder / "chosen.bin");
    EXPECT_EQ(file_bytes(agent.folder / "chosen.bin"), other);
    EXPECT_FALSE(fs::exists("D:\\elsewhere\\chosen.bin"));
    // A suggestion the agent does not accept seeds nothing: the stem names the file.
    EXPECT_EQ(client.write_artefact_for_path(tp::ArtefactKind(0), tp::ArtefactFormat(0), other, "scene",
                                             "\\\\server\\share\\taken.bin", path),
              DoneStatus::Ok);
    EXPECT_EQ(fs::path(path), agent.folder / "scene.bin");

    client.close();
    EXPECT_EQ(agent.finish(), 0);
}

TEST(AgentChannel, TheClientRefusesWhatItShouldNotSend) {
    ServingAgent agent;
    ASSERT_TRUE(agent.ready());
    tp::AgentClient closed;
    // A client that never connected answers InternalError instead of waiting for a pipe.
    EXPECT_EQ(closed.add_character(), DoneStatus::InternalError);

    tp::AgentClient client;
    ASSERT_TRUE(client.connect(5000, agent.pipe));
    EXPECT_EQ(client.bundle(tp::BundleOp::Open, "a/b", false), DoneStatus::BadRequest);
    // One character over the 48 bytes that a bundle name may have.
    EXPECT_EQ(client.bundle(tp::BundleOp::OpenGroup, std::string(49, 'n'), false), DoneStatus::BadRequest);
    EXPECT_EQ(client.write_artefact(tp::ArtefactKind(0), tp::ArtefactFormat(0), {}, false, "x"),
              DoneStatus::BadRequest);
    {
        // Another request of this process still holds the section.
        HandSection held(4096, "");
        // The section's name is built from the process id, so a process can have only one at a
        // time. The client finds it taken until the closing brace below releases it.
        ASSERT_TRUE(held.section.valid());
        EXPECT_EQ(client.write_artefact(tp::ArtefactKind(0), tp::ArtefactFormat(0), pattern(10, 1), false, "x"),
                  DoneStatus::InternalError);
    }
    // The connection is still good.
    EXPECT_EQ(client.add_character(), DoneStatus::Busy);

    SetEnvironmentVariableW(L"TARNWICK_NO_EXPORT_AGENT", L"1");
    tp::AgentClient held_back;
    EXPECT_FALSE(held_back.connect(1000, agent.pipe));
    // The value is compared whole: "1" holds the client back, while "10", which merely starts with
    // it, does not.
    SetEnvironmentVariableW(L"TARNWICK_NO_EXPORT_AGENT", L"10");
    tp::AgentClient not_held_back;
    EXPECT_TRUE(not_held_back.connect(5000, agent.pipe));
    // The variable belongs to the whole test process, so leaving it set could reach the clients of
    // later tests.
    SetEnvironmentVariableW(L"TARNWICK_NO_EXPORT_AGENT", nullptr);

    tp::AgentClient nobody;
    EXPECT_FALSE(nobody.connect(200, agent.pipe + "-none"));
}

TEST(AgentServer, ServesEachPipeNameOnce) {
    ServingAgent agent;
    ASSERT_TRUE(agent.ready());
    tp::AgentHandlers handlers;
    tp::AgentServerOptions options;
    options.pipe_name = agent.pipe;
    // Created already signalled: should serve get the name after all, it finds its stop request
    // waiting instead of hanging the test.
    tarnwick::EventHandle stop(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    options.stop_event = stop.get();
    // The handlers are empty because no request may get this far; serve has to return 1 while the
    // other process owns the name.
    EXPECT_EQ(tp::AgentServer::serve(handlers, options), 1);
}

// Whenever a connection ends, with or without its handshake, the agent
// closes the bundle the client may have left open: one Close per connection.
TEST(AgentServer, ClosesTheBundleOfEveryConnectionThatEnds) {
    ServingAgent agent;
    ASSERT_TRUE(agent.ready());
    {
        // The inner scopes matter: leaving one destroys the client and so ends its connection.
        RawClient after_handshake(agent.pipe);
        ASSERT_TRUE(after_handshake.open());
        ASSERT_TRUE(after_handshake.handshake());
    }
    {
        RawClient without_handshake(agent.pipe);
        ASSERT_TRUE(without_handshake.open());
    }
    // Collects the sizes of the files whose names begin with the close mark; rfind with position 0
    // is a prefix test.
    auto marks = [&] {
        std::vector<uintmax_t> sizes;
        for (const fs::directory_entry& e : fs::directory_iterator(agent.folder))
            if (e.path().filename().string().rfind(agent_peer::CLOSE_MARK, 0) == 0) sizes.push_back(e.file_size());
        return sizes;
    };
    // The agent notices a closed pipe in its own time, so this polls for up to about five seconds
    // before the counts are checked.
    for (int i = 0; i < 500 && marks().size() < 2; ++i) Sleep(10);
    Sleep(100);  // a second Close for the same connection would show by now
    const std::vector<uintmax_t> sizes = marks();
    ASSERT_EQ(sizes.size(), 2u);
    for (uintmax_t size : sizes) EXPECT_EQ(size, 1u);
    EXPECT_EQ(agent.finish(), 0);
}

// The pipe's security as a client reads it back: a protected DACL granting
// this user and SYSTEM, nobody else.
TEST(AgentServer, ThePipeAdmitsOnlyThisUserAndSystem) {
    ServingAgent agent;
    ASSERT_TRUE(agent.ready());
    // READ_CONTROL is needed on top of read and write, because GetSecurityInfo reads the DACL
    // through this handle.
    tarnwick::PipeHandle pipe(CreateFileW(wide(agent.pipe).c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0,
                                          nullptr, OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                          nullptr));
    ASSERT_TRUE(pipe.valid());
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    // `dacl` points into the memory of `sd`, so `sd` may be freed only after the last entry has
    // been looked at.
    ASSERT_EQ(GetSecurityInfo(pipe.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd),
              DWORD(ERROR_SUCCESS));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0);
    // A null DACL would grant access to everyone, so this is a check of the rule as well as a
    // guard for the reads below.
    ASSERT_NE(dacl, nullptr);

    // This process's user, and the well-known SYSTEM account.
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    std::vector<uint8_t> user(256);
    DWORD got = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), DWORD(user.size()), &got));
    CloseHandle(token);
    // `me` points into the `user` buffer, not at a copy, so the buffer has to outlive the loop.
    // The token handle is no longer needed.
    const PSID me = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    std::vector<uint8_t> system(SECURITY_MAX_SID_SIZE);
    DWORD system_size = DWORD(system.size());
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system.data(), &system_size));

    // Exactly two entries, with both accounts seen among them, leaves no room for a third party.
    ASSERT_EQ(dacl->AceCount, 2);
    bool saw_me = false, saw_system = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        // The type is checked before the cast, because the SID sits at this place only in the
        // layout of a plain allow entry.
        ASSERT_EQ(static_cast<ACE_HEADER*>(ace)->AceType, ACCESS_ALLOWED_ACE_TYPE);
        const PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
        saw_me = saw_me || EqualSid(sid, me);
        saw_system = saw_system || EqualSid(sid, system.data());
    }
    EXPECT_TRUE(saw_me);
    EXPECT_TRUE(saw_system);
    LocalFree(sd);
    pipe.reset();
    EXPECT_EQ(agent.finish(), 0);
}

TEST(AgentServer, RefusesABadHandshake) {
    ServingAgent agent;
    ASSERT_TRUE(agent.ready());
    RawClient control(agent.pipe);
    ASSERT_TRUE(control.open());
    // A well-formed hello with an unwelcome value gets a proper refusal with a status, and then
    // the pipe closes. The hello cut by one byte further down gets no answer at all.
    ASSERT_TRUE(control.send(wire::encode_hello(2, 0)));
    wire::HelloAckFrame ack;
    ASSERT_EQ(wire::parse_hello_ack(control.receive(), ack), wire::CheckResult::None);
    EXPECT_EQ(ack.accepted, 0u);
    EXPECT_EQ(ack.status, 5u);
    EXPECT_TRUE(control.receive().empty());

    RawClient short_hello(agent.pipe);
    auto hello = wire::encode_hello(0, 0);
    hello.pop_back();
    ASSERT_TRUE(short_hello.send(hello));
    EXPECT_TRUE(short_hello.receive().empty());
}

TEST(AgentServer, RefusesHostileFramesAndKeepsTheConnection) {
    ServingAgent agent;
    ASSERT_TRUE(agent.ready());
    // This connection has to stay open until the folder is checked: the agent leaves a mark file
    // there when a connection ends, and the check expects an empty folder.
    RawClient raw(agent.pipe);
    ASSERT_TRUE(raw.open());
    ASSERT_TRUE(raw.handshake());

    // A frame that fails its check: BadRequest for request 0, and the
    // connection goes on.
    auto broken = wire::encode_bundle(3, 0, 0, 0);
    broken[44] = 1;
    ASSERT_TRUE(raw.send(broken));
    EXPECT_EQ(raw.done(), std::make_pair(BAD, uint64_t(0)));
    ASSERT_TRUE(raw.send(wire::encode_add_character(4)));
    EXPECT_EQ(raw.done(), std::make_pair(uint32_t(DoneStatus::Busy), uint64_t(4)));

    struct Case {
        const char* what;
        std::string text;
        uint64_t committed;
        std::vector<uint8_t> frame;
        bool frame_check;  // refused by the frame's own rules: answered for request 0
    };
    // The lengths 49, 97 and 4096 are one past their limits and fail on the frame's numbers alone.
    // The cases marked false pass that stage and fail on the section: a bad name in its text, or 1
    // MiB claimed where 4096 bytes are committed.
    const std::vector<Case> cases = {
        {"a bundle name over 48 bytes", std::string(49, 'n'), 4096, wire::encode_bundle(5, 0, 49, 0), true},
        {"a bundle name with a slash", "a/b", 4096, wire::encode_bundle(6, 1, 3, 0), false},
        {"a bundle name that is a device", "NUL", 4096, wire::encode_bundle(7, 0, 3, 0), false},
        {"a stem over 96 bytes", std::string(97, 's'), 8192, wire::encode_write(8, 0, 0, 10, 0, 97, 0), true},
        {"a stem that climbs", "..", 4096, wire::encode_write(9, 0, 0, 10, 0, 2, 0), false},
        {"no data", "x", 4096, wire::encode_write(10, 0, 0, 0, 0, 1, 0), true},
        {"data beyond the committed pages", "x", 4096, wire::encode_write(11, 0, 0, 1 << 20, 0, 1, 0), false},
        {"a path text over 4095 bytes", "", 8192, wire::encode_write(12, 0, 0, 10, 2, 0, 4096), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fills the committed bytes exactly, text first. The section lives until the answer has
        // come and then gives up its name for the next case.
        HandSection section(c.committed, c.text, pattern(c.committed - c.text.size(), 3));
        ASSERT_TRUE(raw.send(c.frame));
        uint64_t id = 0;
        // The request id is the eight bytes at offset 24 of the frame, so the slash case expects 6
        // back; a frame refused by its own rules is answered for 0.
        if (!c.frame_check) std::memcpy(&id, c.frame.data() + 24, 8);
        EXPECT_EQ(raw.done(), std::make_pair(BAD, id));
    }
    // Nothing was written for any of them.
    EXPECT_TRUE(fs::is_empty(agent.folder));

    // A foreign tag ends the connection after its answer.
    ASSERT_TRUE(raw.send(wire::encode_status(1)));
    EXPECT_EQ(raw.done(), std::make_pair(BAD, uint64_t(0)));
    EXPECT_TRUE(raw.receive().empty());
}

TEST(AgentServer, EndsSilentConnectionsAndLimitsEachProcess) {
    // An idle time of 300 ms and two connections per process, small enough to reach both limits
    // quickly.
    ServingAgent agent(300, 2);
    ASSERT_TRUE(agent.ready());
    {
        // No hello is sent, so receive blocks until the agent closes the pipe and then returns an
        // empty message.
        RawClient silent(agent.pipe);
        ASSERT_TRUE(silent.open());
        // Nothing sent: the agent hangs up after its idle time.
        EXPECT_TRUE(silent.receive().empty());
    }
    tp::AgentClient first;
    tp::AgentClient second;
    tp::AgentClient third;
    ASSERT_TRUE(first.connect(5000, agent.pipe));
    ASSERT_TRUE(second.connect(5000, agent.pipe));
    // All three clients belong to this process, so the third is one over its limit of two.
    EXPECT_FALSE(third.connect(5000, agent.pipe));
    first.close();
    second.close();
    // Gives the agent time to see both connections end and free their places.
    Sleep(100);
    tp::AgentClient again;
    EXPECT_TRUE(again.connect(5000, agent.pipe));
    EXPECT_EQ(again.add_character(), DoneStatus::Busy);
}

TEST(AgentPaths, OnlyAbsoluteDrivePathsSeedTheDialog) {
    // Both kinds of slash are fine after a drive. "C:shot.png" depends on the drive's current
    // folder and "\Windows" has no drive, so neither is absolute. Shares and device prefixes are
    // refused, as are dot parts, a second colon, which names a stream, and wildcards.
    const struct {
        const char* path;
        bool accepted;
    } cases[] = {
        {"C:\\Users\\me\\Pictures\\shot.png", true},
        {"d:/exports/scene.glb", true},
        {"C:\\", true},
        {"\\\\server\\share\\x.png", false},
        {"\\\\?\\C:\\x.png", false},
        {"\\\\.\\COM1", false},
        {"//server/share/x.png", false},
        {"shot.png", false},
        {"C:shot.png", false},
        {"\\Windows\\x.png", false},
        {"C:\\Users\\..\\x.png", false},
        {"C:\\a\\.\\x.png", false},
        {"C:\\a\\x.png:stream", false},
        {"C:\\a\\x?.png", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(tp::is_acceptable_suggested_path(c.path), c.accepted) << c.path;
}
