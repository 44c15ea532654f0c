// The real tarnwick_render.exe --serve, driven by the real RenderClient and,
// for what a correct client never sends, by a small raw host that creates
// the pipe, the sections and the event the way the client does.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/platform/render_client.h"
#include "tarnwick/wire/frames/frames.h"
#include "test_request.h"

#ifdef TW_RENDER_EXE

using namespace tarnwick::platform;
namespace wire = tarnwick::wire;
using Done = wire::RenderDoneCode;

namespace {

// Widens byte by byte, which keeps the path intact only while TW_RENDER_EXE is plain ASCII.
std::wstring helper_path() {
    const std::string narrow = TW_RENDER_EXE;
    return std::wstring(narrow.begin(), narrow.end());
}

RenderClientOptions options(std::string fault = {}) {
    RenderClientOptions o;
    o.helper_path = helper_path();
    o.fault = std::move(fault);
    o.timings.connect_ms = 20000;
    o.timings.handshake_ms = 20000;
    o.timings.exit_wait_ms = 5000;
    return o;
}

// Returns STILL_ACTIVE when the process has not ended within `ms`, so comparing with a real exit
// code also fails on a hang. With `ms` 0 it only polls. The handle stays the caller's to close.
DWORD exit_code_after(HANDLE process, DWORD ms = 10000) {
    if (WaitForSingleObject(process, ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
}

struct Posted {
    RenderStatus status;
    std::vector<uint8_t> pixels;
};
// Draws the test triangle once and returns the status with the picture. The buffer holds four
// bytes a pixel, 16 * 8 * 4 = 512 by default, and starts all zero, so a nonzero byte afterwards
// can only have been written during the call.
Posted post(RenderClient& client, CancelCallback cancel = nullptr, void* user = nullptr, uint32_t deadline = 30000,
            uint32_t width = 16, uint32_t height = 8) {
    const std::vector<uint8_t> request = serve_test::triangle_request(width, height);
    Posted p{RenderStatus::Ok, std::vector<uint8_t>(size_t(width) * height * 4, 0)};
    p.status = client.post_bytes(request, p.pixels, cancel, user, deadline, 0);
    return p;
}

TEST(ServeHelper, RendersKeepServingAndPublishTheDevice) {
    RenderClient client(options());
    ASSERT_TRUE(client.start()) << render_status_name(client.start_status());
    // The second pass shows that the helper goes on serving after its first answer. The two posts
    // are also what makes helper_current_request() 2 below.
    for (int i = 0; i < 2; ++i) {
        const Posted p = post(client);
        EXPECT_EQ(p.status, RenderStatus::Ok) << render_status_name(p.status);
    }
    EXPECT_TRUE(client.started());
    EXPECT_NE(client.device_tier(), -1);
    EXPECT_NE(client.device_description(), "undetermined");
    EXPECT_EQ(client.helper_current_request(), 2u);
    // The exit code is read after teardown, so the test holds a handle of its own, which stays
    // valid whatever teardown does with the client's.
    HANDLE process = nullptr;
    DuplicateHandle(GetCurrentProcess(), client.process(), GetCurrentProcess(), &process, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    EXPECT_TRUE(client.teardown());
    EXPECT_EQ(exit_code_after(process), 0u);
    CloseHandle(process);
}

// A real render answers Ok with its pixels.
TEST(ServeHelper, ARealRenderAnswersOkWithPixels) {
    RenderClient client(options());
    ASSERT_TRUE(client.start());
    const Posted p = post(client);
    ASSERT_EQ(p.status, RenderStatus::Ok);
    bool any = false;
    for (uint8_t b : p.pixels) any |= b != 0;
    EXPECT_TRUE(any);
}

// One helper process draws requests of changing output sizes, larger and
// smaller, back to one it drew before: each answers Ok with a picture, and
// the helper is the same process at the end.
TEST(ServeHelper, RendersOfChangingSizesKeepTheSameHelper) {
    RenderClient client(options());
    ASSERT_TRUE(client.start()) << render_status_name(client.start_status());
    // Compared again after the last render: a helper restarted along the way would have another
    // process id, even if each picture came out right.
    const DWORD pid = GetProcessId(client.process());
    // The outputs need 65536, 16384, 15360 and again 65536 bytes, so the size shrinks twice and
    // then grows back. 96x40 also changes the aspect, not just the scale.
    const uint32_t sizes[][2] = {{128, 128}, {64, 64}, {96, 40}, {128, 128}};
    for (const auto& size : sizes) {
        const Posted p = post(client, nullptr, nullptr, 60000, size[0], size[1]);
        ASSERT_EQ(p.status, RenderStatus::Ok) << size[0] << "x" << size[1] << ": " << render_status_name(p.status);
        bool any = false;
        for (uint8_t b : p.pixels) any |= b != 0;
        EXPECT_TRUE(any) << size[0] << "x" << size[1];
    }
    EXPECT_EQ(GetProcessId(client.process()), pid);
    EXPECT_EQ(client.helper_current_request(), 4u);
    EXPECT_TRUE(client.teardown());
}

// Each case starts a fresh client with one fault and follows it as far as it gets: start status,
// then one render if the start succeeded, then the exit code. Where `start` is not Ok, the
// `render` column is never read.
TEST(ServeHelper, FaultsReachTheClientsRecoveryPaths) {
    struct Case {
        const char* fault;
        RenderStatus start;
        RenderStatus render;  // when started
        DWORD exit;           // STILL_ACTIVE: not checked
    };
    const Case cases[] = {
        {"die-before-connect", RenderStatus::HelperDied, RenderStatus::Ok, 13},
        {"bad-version", RenderStatus::VersionMismatch, RenderStatus::Ok, STILL_ACTIVE},
        {"die-on-render", RenderStatus::Ok, RenderStatus::HelperDied, 13},
        {"device-lost", RenderStatus::Ok, RenderStatus::DeviceLost, 10},
        {"truncated-done", RenderStatus::Ok, RenderStatus::ProtocolError, STILL_ACTIVE},
        {"shader-missing", RenderStatus::Ok, RenderStatus::ShaderMissing, STILL_ACTIVE},
        {"no-such-fault", RenderStatus::HelperDied, RenderStatus::Ok, 2},
    };
    for (const Case& c : cases) {
        RenderClient client(options(c.fault));
        const bool started = client.start();
        EXPECT_EQ(client.start_status(), c.start) << c.fault << ": " << render_status_name(client.start_status());
        if (started) {
            EXPECT_EQ(post(client).status, c.render) << c.fault;
        }
        // A failed start may leave no process handle, and the exit code is then not checked. The
        // wait comes before teardown so that the code is the one the helper ended with by itself.
        if (c.exit != STILL_ACTIVE && client.process()) {
            EXPECT_EQ(exit_code_after(client.process()), c.exit) << c.fault;
        }
        client.teardown();
    }
}

TEST(ServeHelper, AClientOfAnotherVersionIsRefused) {
    RenderClientOptions o = options();
    // One below the current version makes this client the odd one out while the helper stays as
    // built. This is the reverse of the bad-version fault, and here the helper ends with code 11.
    o.protocol_version_override = wire::PROTOCOL_VERSION - 1;
    RenderClient client(o);
    EXPECT_FALSE(client.start());
    EXPECT_EQ(client.start_status(), RenderStatus::VersionMismatch);
    if (client.process()) {
        EXPECT_EQ(exit_code_after(client.process()), 11u);
    }
    client.teardown();
}

// `user` points to the steady_clock time at which the post began and must outlive that post. The
// answer is false until more than 200 ms have passed, then true on each later call.
bool cancel_after_200ms(void* user) {
    const auto began = *static_cast<std::chrono::steady_clock::time_point*>(user);
    return std::chrono::steady_clock::now() - began > std::chrono::milliseconds(200);
}

TEST(ServeHelper, ASlowRenderStopsAtTheCancelWord) {
    RenderClient client(options("slow-cancellable"));
    ASSERT_TRUE(client.start());
    for (int i = 0; i < 2; ++i) {  // the second shows that the dropped cancel frame did no harm
        // Taken anew in each pass, since the callback measures from it. A start time kept from the
        // first pass would cancel the second render at once.
        auto began = std::chrono::steady_clock::now();
        const Posted p = post(client, cancel_after_200ms, &began);
        EXPECT_EQ(p.status, RenderStatus::Cancelled);
        // The bound includes the 200 ms before the callback first says yes, which leaves about 2.3
        // s for the cancel to take effect.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(2500));
        EXPECT_TRUE(client.started());
    }
    client.teardown();
}

// A host that creates the transport's objects itself, to send what the
// client never would.
class Raw_Host {
public:
    // The defaults give a host that the helper accepts. A test passes another `block_bytes` to
    // publish a control block of the wrong shape; `committed` sets how much of the request section
    // has memory behind it.
    explicit Raw_Host(uint32_t block_bytes = 256, uint64_t committed = 4096) {
        names_ = make_transport_names();
        // SEC_RESERVE sets aside the full size without backing it, so pages must be committed
        // before they are touched. The 64-bit size is passed as its high and low halves.
        request_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE,
                                      DWORD(wire::REQUEST_SECTION_BYTES >> 32), DWORD(wire::REQUEST_SECTION_BYTES),
                                      names_.request_section.c_str());
        pixels_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE, 0,
                                     DWORD(wire::PIXEL_SECTION_BYTES), names_.pixel_section.c_str());
        request_view_ = static_cast<uint8_t*>(MapViewOfFile(request_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        // Has to come before write_control_block, because writing to a page that is only reserved
        // is an access violation.
        VirtualAlloc(request_view_, SIZE_T(committed), MEM_COMMIT, PAGE_READWRITE);
        wire::ControlBlock block = wire::initial_control_block();
        block.block_bytes = block_bytes;
        wire::write_control_block(request_view_, block);
        event_ = CreateEventW(nullptr, TRUE, FALSE, names_.cancel_event.c_str());
        // Message mode keeps each write a separate frame for the reader, so frame sizes survive
        // the trip. Overlapped mode lets connecting and reading be given a time limit.
        pipe_ = CreateNamedPipeW(names_.pipe.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 4096, 4096, 0, nullptr);
        // Shared by connect, send and receive, each of which resets it first, so only one pipe
        // operation may be in flight at a time.
        io_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~Raw_Host() {
        if (process_) {
            // A process still running is ended here, so that a failed test does not leave it
            // behind. 99 is none of the exit codes the tests expect.
            if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) TerminateProcess(process_, 99);
            CloseHandle(process_);
        }
        CloseHandle(pipe_);
        CloseHandle(io_event_);
        CloseHandle(event_);
        UnmapViewOfFile(request_view_);
        CloseHandle(request_);
        CloseHandle(pixels_);
    }

    // Starts the helper (through `launcher` when given) and waits for it to connect.
    bool start(const std::wstring& launcher = {}) {
        OVERLAPPED connect{};
        connect.hEvent = io_event_;
        ResetEvent(io_event_);
        // The connect is issued before the process exists, so the pipe is already listening when
        // the helper opens it. ERROR_IO_PENDING is the usual result, and the wait below finishes
        // it.
        const bool pending = !ConnectNamedPipe(pipe_, &connect) && GetLastError() == ERROR_IO_PENDING;
        std::wstring command = launcher.empty() ? L"\"" + helper_path() + L"\"" : launcher + L" \"" + helper_path() + L"\"";
        command += L" --serve";
        // The helper receives the four names by position: pipe, request section, pixel section,
        // cancel event. No handles are inherited, so these names are its only way to the objects.
        for (const std::wstring* name :
             {&names_.pipe, &names_.request_section, &names_.pixel_section, &names_.cancel_event})
            command += L" \"" + *name + L"\"";
        if (!launcher.empty()) command += L"\"";  // closes cmd /c's outer quote
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                            &startup, &info))
            return false;
        // With a launcher this is the launcher's process, not the helper's, and exit_code() then
        // reports the launcher's code.
        process_ = info.hProcess;
        CloseHandle(info.hThread);
        if (!pending) return true;
        // The process is waited on too, so a helper that dies before connecting ends the wait at
        // once instead of after 20 s. The event comes first because the lowest signalled index
        // wins: a helper that connects and exits quickly still counts as connected.
        HANDLE handles[] = {io_event_, process_};
        if (WaitForMultipleObjects(2, handles, FALSE, 20000) != WAIT_OBJECT_0) {
            // `connect` lives on this stack frame, so the cancelled operation must be seen to
            // finish before returning; otherwise the system could write into a dead frame.
            CancelIoEx(pipe_, &connect);
            DWORD ignored = 0;
            GetOverlappedResult(pipe_, &connect, &ignored, TRUE);
            return false;
        }
        return true;
    }

    // Sends one frame as one pipe message and waits, without a time limit, until it is written.
    // True means that the whole frame went out.
    bool send(const std::vector<uint8_t>& bytes) {
        OVERLAPPED ov{};
        ov.hEvent = io_event_;
        ResetEvent(io_event_);
        DWORD written = 0;
        if (!WriteFile(pipe_, bytes.data(), DWORD(bytes.size()), &written, &ov) && GetLastError() != ERROR_IO_PENDING)
            return false;
        return GetOverlappedResult(pipe_, &ov, &written, TRUE) && written == bytes.size();
    }

    // One message, or empty when none came within `ms` or the pipe closed.
    std::vector<uint8_t> receive(DWORD ms = 20000) {
        std::vector<uint8_t> buffer(4096);
        OVERLAPPED ov{};
        ov.hEvent = io_event_;
        ResetEvent(io_event_);
        DWORD got = 0;
        if (!ReadFile(pipe_, buffer.data(), DWORD(buffer.size()), &got, &ov) && GetLastError() != ERROR_IO_PENDING)
            return {};
        // After a timeout the read is cancelled but still waited for below, since the system may
        // use `buffer` and `ov` until it ends. A message that arrives just before the cancel is
        // still returned.
        if (WaitForSingleObject(io_event_, ms) != WAIT_OBJECT_0) CancelIoEx(pipe_, &ov);
        if (!GetOverlappedResult(pipe_, &ov, &got, TRUE)) return {};
        buffer.resize(got);
        return buffer;
    }

    // Sends the host's hello, then expects two messages in this order: the helper's hello with
    // role 1, then its acknowledgement with `accepted` 1. A timeout gives an empty message, which
    // should parse as neither. Call it once, after start().
    bool shake_hands() {
        if (!send(wire::encode_hello(0, 0))) return false;
        wire::HelloFrame hello;
        wire::HelloAckFrame ack;
        return wire::parse_hello(receive(), hello) == wire::CheckResult::None && hello.role == 1 &&
               wire::parse_hello_ack(receive(), ack) == wire::CheckResult::None && ack.accepted == 1;
    }

    // Places the payload right behind the control block. There is no bounds check: block and
    // payload together must fit in the committed bytes, 4096 by default.
    void put_request(const std::vector<uint8_t>& bytes) {
        std::memcpy(request_view_ + wire::CONTROL_BLOCK_BYTES, bytes.data(), bytes.size());
    }

    DWORD exit_code(DWORD ms = 10000) { return exit_code_after(process_, ms); }

private:
    TransportNames names_;
    HANDLE request_ = nullptr, pixels_ = nullptr, event_ = nullptr, io_event_ = nullptr;
    // CreateNamedPipeW reports failure with INVALID_HANDLE_VALUE, not null, hence the different
    // initial value.
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE process_ = nullptr;
    uint8_t* request_view_ = nullptr;
};

wire::DoneFrame done_of(const std::vector<uint8_t>& bytes) {
    wire::DoneFrame f;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. When no answer came, the message reads "0 bytes".
    EXPECT_EQ(wire::parse_done(bytes, f), wire::CheckResult::None) << bytes.size() << " bytes";
    return f;
}

TEST(ServeHelperRaw, AControlBlockOfAnotherShapeEndsTheHelper) {
    // 512 in place of the accepted 256. start() still succeeds, so the helper connects first and
    // then exits with 12, without the host having sent a frame.
    Raw_Host host(512);
    ASSERT_TRUE(host.start());
    EXPECT_EQ(host.exit_code(), 12u);
}

TEST(ServeHelperRaw, FramesOfTheWrongSizeEndTheHelper) {
    // Each size needs a new host, since the first bad frame already ends its helper. The handshake
    // comes first, so that it is the later frame that is refused.
    for (size_t size : {size_t(40), size_t(100)}) {
        Raw_Host host;
        ASSERT_TRUE(host.start());
        ASSERT_TRUE(host.shake_hands());
        ASSERT_TRUE(host.send(std::vector<uint8_t>(size, 0)));
        EXPECT_EQ(host.exit_code(), 12u) << size;
    }
}

TEST(ServeHelperRaw, PayloadsPastTheCommittedBytesAndBadFramesAreRefused) {
    Raw_Host host;
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(host.shake_hands());
    const std::vector<uint8_t> request = serve_test::triangle_request(16, 8);
    // Written once for all cases: only the frames differ, so each refusal comes from what the
    // frame claims about the same valid payload.
    host.put_request(request);
    struct Case {
        std::vector<uint8_t> frame;
        // The request id expected in the answer. The frame without samples is answered with id 0
        // instead of its own 6, while the other two refused renders get their ids, 5 and 7, back.
        uint64_t id;
    };
    const Case cases[] = {
        {wire::encode_cancel(4, 1), 0},                            // dropped: no answer
        {wire::encode_render(5, 1u << 20, 16, 8, 4), 5},            // 1 MiB declared, 4 KiB committed
        {wire::encode_render(6, uint32_t(request.size()), 16, 8, 0), 0},  // no samples
        {wire::encode_render(7, uint32_t(request.size()), 32, 8, 4), 7},  // another size than the payload's
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(host.send(c.frame));
        // The fourth byte tells the cancel frame apart. Waiting for its answer would use up the
        // full 20 s; a stray answer would be read in the next pass instead and fail the checks
        // there.
        if (c.frame[3] == 'C') continue;
        const wire::DoneFrame done = done_of(host.receive());
        EXPECT_EQ(done.status, uint32_t(Done::BadRequest));
        EXPECT_EQ(done.request_id, c.id);
    }
    // A poll without waiting: refused requests leave the helper running, unlike the frames of the
    // wrong size above.
    EXPECT_EQ(host.exit_code(0), DWORD(STILL_ACTIVE));
}

TEST(ServeHelperRaw, APipeServedByAnotherProcessIsRefused) {
    // Started through cmd.exe, the helper's parent is not the pipe's server.
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    Raw_Host host;
    // The launcher text ends with the opening outer quote that start() closes after the last name.
    // cmd /c strips that outer pair and runs the quoted helper command inside it.
    ASSERT_TRUE(host.start(L"\"" + std::wstring(system) + L"\\cmd.exe\" /c \""));
    // The connection itself succeeds, but no hello follows: the helper leaves before speaking.
    EXPECT_TRUE(host.receive(5000).empty());
    // The process held here is cmd.exe, which with /c ends with the exit code of the command it
    // ran, so the helper's 12 shows through.
    EXPECT_EQ(host.exit_code(), 12u);
}

}  // namespace

#endif  // TW_RENDER_EXE
