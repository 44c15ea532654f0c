/*
 * Drives a RenderClient against transport_peer.exe, a real second process, over the real pipe and
 * sections. The fault option picks how the peer starts, and the action and parameter in a
 * hand-made request pick how it answers. Most tests start a client, send requests through post and
 * compare status and pixels. Request ids count up from 1 for a new client and are part of the
 * picture's pattern, so the id given to pixels_match also shows how many requests were sent
 * before.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "peer_protocol.h"
#include "tarnwick/base/vram.h"
#include "tarnwick/platform/crash_report.h"
#include "tarnwick/platform/render_client.h"
#include "tarnwick/wire/request.h"

using namespace tarnwick::platform;
namespace wire = tarnwick::wire;
namespace peer = transport_peer;

namespace {

// The peer must lie in the same directory as the test program, whatever the current directory is.
std::wstring peer_path() {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    return path.substr(0, path.find_last_of(L"\\/")) + L"\\transport_peer.exe";
}

// Builds a bare header with `extra` zero bytes behind it; payload_bytes counts both. An action
// below 256 in scene_id is what makes the peer read the request as hand-made.
std::vector<uint8_t> make_request(uint32_t width, uint32_t height, uint64_t action, uint64_t param = 0,
                                  size_t extra = 0) {
    std::vector<uint8_t> bytes(wire::REQUEST_HEADER_BYTES + extra, 0);
    wire::RequestHeader header;
    std::memset(static_cast<void*>(&header), 0, sizeof header);
    header.magic = 0x52445754u;
    header.protocol_version = wire::PROTOCOL_VERSION;
    header.payload_bytes = uint32_t(bytes.size());
    header.sample_budget = 4;
    header.width = width;
    header.height = height;
    header.scene_id = action;
    header.geometry_id = param;
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

// Compares each pixel with the pattern for `id`, so the right picture from the wrong request fails
// too.
bool pixels_match(const std::vector<uint8_t>& out, uint64_t id, uint32_t w, uint32_t h) {
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t v;
            std::memcpy(&v, out.data() + (size_t(y) * w + x) * 4, 4);
            if (v != peer::pattern(id, x, y)) return false;
        }
    return true;
}

// Connecting gets ample time for a slow machine, while the waits that tests sit out are short.
// Several tests depend on these numbers, such as the 50 ms for a cancel to be acknowledged and the
// 400 ms of grace after it.
RenderClientOptions fast_options(std::string fault = {}) {
    RenderClientOptions options;
    options.helper_path = peer_path();
    options.fault = std::move(fault);
    options.timings.connect_ms = 5000;
    options.timings.handshake_ms = 5000;
    options.timings.cancel_ack_ms = 50;
    options.timings.grace_device_up_ms = 400;
    options.timings.grace_device_down_ms = 400;
    options.timings.exit_wait_ms = 2000;
    options.timings.read_cancel_ms = 500;
    options.timings.slot_teardown_ms = 2000;
    return options;
}

struct Post {
    RenderStatus status;
    std::vector<uint8_t> pixels;
};

Post post(RenderClient& client, uint32_t w, uint32_t h, uint64_t action, uint64_t param = 0,
          uint32_t deadline_ms = 5000, CancelCallback cancel = nullptr, void* user = nullptr) {
    const auto request = make_request(w, h, action, param);
    // The buffer starts at zero and has exactly the size of the picture. The pattern sets the top
    // byte of each pixel to 0xFF, so an untouched buffer can't match.
    Post result{RenderStatus::Ok, std::vector<uint8_t>(size_t(w) * h * 4, 0)};
    result.status = client.post_bytes(request, result.pixels, cancel, user, deadline_ms, 0);
    return result;
}

}  // namespace

TEST(RenderClient, NamesAreUniqueAndWellFormed) {
    const TransportNames a = make_transport_names();
    const TransportNames b = make_transport_names();
    EXPECT_NE(a.id, b.id);
    const std::wstring pid = std::to_wstring(GetCurrentProcessId()) + L"-";
    // The id is the process id, a dash and 16 lowercase hex digits. The four object names below
    // are built from it, so two clients don't meet on the same objects.
    ASSERT_EQ(a.id.size(), pid.size() + 16);
    EXPECT_EQ(a.id.substr(0, pid.size()), pid);
    EXPECT_EQ(a.id.find_first_not_of(L"0123456789abcdef", pid.size()), std::wstring::npos);
    EXPECT_EQ(a.pipe, L"\\\\.\\pipe\\tarnwick-" + a.id);
    EXPECT_EQ(a.request_section, L"Local\\tarnwick-req-" + a.id);
    EXPECT_EQ(a.pixel_section, L"Local\\tarnwick-px-" + a.id);
    EXPECT_EQ(a.cancel_event, L"Local\\tarnwick-cancel-" + a.id);
    EXPECT_STREQ(render_status_name(RenderStatus::TextureMissing), "TextureMissing");
    EXPECT_STREQ(render_status_name(RenderStatus(15)), "<out of range>");
}

// "version" and "refuse" end in the same status by different ways: in the first the peer accepts
// but its hello carries another version, in the second its ack refuses. In the last two cases the
// peer exits, after reading the hello or before connecting.
TEST(RenderClient, HandshakeOutcomes) {
    struct Case {
        const char* fault;
        RenderStatus status;
    } cases[] = {
        {"", RenderStatus::Ok},
        {"version", RenderStatus::VersionMismatch},
        {"digest", RenderStatus::LayoutMismatch},
        {"refuse", RenderStatus::VersionMismatch},
        {"role", RenderStatus::ProtocolError},
        {"die-at-hello", RenderStatus::HelperDied},
        {"no-connect", RenderStatus::HelperDied},
    };
    for (const Case& c : cases) {
        RenderClient client(fast_options(c.fault));
        EXPECT_EQ(client.start(), c.status == RenderStatus::Ok) << c.fault;
        EXPECT_EQ(client.start_status(), c.status) << c.fault;
        EXPECT_EQ(client.started(), c.status == RenderStatus::Ok) << c.fault;
    }
}

TEST(RenderClient, ClientVersionOverrideIsRefused) {
    RenderClientOptions options = fast_options();
    // The reverse of the "version" fault: here the client's hello is the odd one, and the peer's
    // own check refuses it.
    options.protocol_version_override = wire::PROTOCOL_VERSION + 1;
    RenderClient client(options);
    EXPECT_FALSE(client.start());
    EXPECT_EQ(client.start_status(), RenderStatus::VersionMismatch);
}

TEST(RenderClient, MissingHelperIsNoHelper) {
    RenderClientOptions options = fast_options();
    options.helper_path = L"C:\\no\\such\\tarnwick_render.exe";
    RenderClient client(options);
    EXPECT_FALSE(client.start());
    EXPECT_EQ(client.start_status(), RenderStatus::NoHelper);
    EXPECT_TRUE(client.helper_not_found());
    std::vector<uint8_t> out(16);
    // A render on a client that couldn't start returns the reason for that at once.
    EXPECT_EQ(client.post_bytes(make_request(2, 2, peer::Answer), out, nullptr, nullptr, 100, 0),
              RenderStatus::NoHelper);
}

TEST(RenderClient, VramBudgetOverrideFromTheEnvironment) {
    const struct {
        const wchar_t* value;
        // The value counts MiB and must be a whole number: "12a" isn't read as 12. 4294967297 is
        // 2^32 + 1 and would turn into 1 if it were cut to 32 bits, so it has to be rejected.
        uint64_t bytes;
    } cases[] = {{L"256", uint64_t(256) << 20}, {L"", 0}, {L"12a", 0}, {L"-5", 0}, {L"4294967297", 0}};
    for (const auto& c : cases) {
        SetEnvironmentVariableW(L"TARNWICK_VRAM_BUDGET_MB", c.value);
        EXPECT_EQ(vram_budget_override(), c.bytes);
    }
    // The environment belongs to the whole process, so the variable is removed before other tests
    // start clients.
    SetEnvironmentVariableW(L"TARNWICK_VRAM_BUDGET_MB", nullptr);
}

// A forced budget sizes the process's texture ceilings from the helper's
// start on, before any render has reported one.
TEST(RenderClient, ForcedBudgetReachesTheProcessAtStart) {
    // The budget is kept for the whole process, so it is reset before the test and again after it.
    tarnwick::reset_vram_state();
    SetEnvironmentVariableW(L"TARNWICK_VRAM_BUDGET_MB", L"320");
    tw_test::LogCapture log;
    RenderClient client(fast_options());
    ASSERT_TRUE(client.start()) << render_status_name(client.start_status());
    // 320 MiB is 335544320 bytes. The peer reports 1 GiB, so this value can come only from the
    // variable.
    EXPECT_EQ(tarnwick::device_vram_budget(), uint64_t(320) << 20);
    EXPECT_TRUE(log.has("render: TARNWICK_VRAM_BUDGET_MB caps this device's budget at 335544320 bytes"));
    EXPECT_TRUE(client.teardown());
    SetEnvironmentVariableW(L"TARNWICK_VRAM_BUDGET_MB", nullptr);
    tarnwick::reset_vram_state();
}

TEST(RenderClient, RoundTripsPixelsAndReports) {
    RenderClient client(fast_options());
    ASSERT_TRUE(client.start()) << render_status_name(client.start_status());
    const uint32_t sizes[][2] = {{1, 1}, {37, 19}, {256, 128}};
    uint64_t id = 0;
    for (const auto& size : sizes) {
        Post r = post(client, size[0], size[1], peer::Answer);
        // Counts along with the client: three sizes give ids 1 to 3, and the request after
        // decommit has id 4.
        ++id;
        ASSERT_EQ(r.status, RenderStatus::Ok);
        EXPECT_TRUE(pixels_match(r.pixels, id, size[0], size[1])) << size[0] << "x" << size[1];
        EXPECT_EQ(client.helper_current_request(), id);
        // The peer sets its progress word to 1 for each request and leaves it there.
        EXPECT_EQ(client.helper_progress(), 1u);
    }
    EXPECT_EQ(client.device_tier(), 1);
    EXPECT_EQ(client.device_description(), "Peer Device");
    // A crash report of this process now names that device.
    {
        // The exception record is filled in by hand around this thread's own context, so the
        // report can be written without a crash.
        CONTEXT context{};
        RtlCaptureContext(&context);
        EXCEPTION_RECORD record{};
        record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
        record.ExceptionAddress = reinterpret_cast<void*>(context.Rip);
        EXCEPTION_POINTERS pointers{&record, &context};
        static char report[16384];
        const std::string text(report, format_crash_report(report, sizeof report, &pointers));
        EXPECT_NE(text.find("\"gpu\":\"Peer Device\",\"driver\":\"\","), std::string::npos) << text;
        // Clears the device again, so that a later report in this process doesn't name the peer's.
        crash_note_gpu("", "");
    }
    EXPECT_EQ(client.device_budget(), 1ull << 30);
    // The process sizes its capture tiles and texture ceilings by it.
    EXPECT_EQ(tarnwick::device_vram_budget(), 1ull << 30);
    EXPECT_EQ(client.reports().shadow_owners[0], 0);
    EXPECT_EQ(client.reports().shadow_owners[1], 0xFFFF);
    // 256 bytes of control block and the bare header, which is all these requests hold.
    EXPECT_EQ(client.committed_request_bytes(), 256u + wire::REQUEST_HEADER_BYTES);
    // The largest picture, 256x128, takes 131072 bytes; the client commits 16 bytes a pixel,
    // 524288 in all.
    EXPECT_EQ(client.committed_pixel_bytes(), 256u * 128 * 16);
    EXPECT_TRUE(client.decommit());
    // After decommit the next render has to commit both sections anew and still give the right
    // picture.
    Post again = post(client, 8, 8, peer::Answer);
    ASSERT_EQ(again.status, RenderStatus::Ok);
    EXPECT_TRUE(pixels_match(again.pixels, id + 1, 8, 8));
    EXPECT_TRUE(client.teardown());
    EXPECT_FALSE(client.started());
    EXPECT_EQ(client.stop_status(), RenderStatus::Ok);
}

TEST(RenderClient, LandscapePreviewIsCopiedOut) {
    RenderClient client(fast_options());
    ASSERT_TRUE(client.start());
    // Side 4 means 16 heights behind the 5x3 picture.
    Post r = post(client, 5, 3, peer::Preview, 4);
    ASSERT_EQ(r.status, RenderStatus::Ok);
    auto heights = client.landscape();
    ASSERT_TRUE(heights);
    EXPECT_EQ(heights->key, peer::PREVIEW_KEY);
    ASSERT_EQ(heights->side, 4u);
    ASSERT_EQ(heights->values.size(), 16u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(heights->values[i], peer::preview_value(i));
    ASSERT_EQ(post(client, 5, 3, peer::Answer).status, RenderStatus::Ok);
    // The preview belongs to the last answer, so an answer without one must clear it.
    EXPECT_FALSE(client.landscape());
}

TEST(RenderClient, RefusesBadRequestsBeforeSending) {
    RenderClient client(fast_options());
    ASSERT_TRUE(client.start());
    // Room for 8194 pixels, more than any of the four sizes needs, so it is the side that gets
    // them refused and not a small buffer.
    std::vector<uint8_t> out(4097 * 4 * 2);
    struct Case {
        uint32_t w, h;
    } sides[] = {{0, 1}, {1, 0}, {4097, 1}, {1, 4097}};
    for (const Case& c : sides)
        EXPECT_EQ(client.post_bytes(make_request(c.w, c.h, peer::Answer), out, nullptr, nullptr, 1000, 0),
                  RenderStatus::ProtocolError)
            << c.w << "x" << c.h;
    auto request = make_request(4, 4, peer::Answer);
    // One byte less than the 1056-byte header.
    EXPECT_EQ(client.post_bytes({request.data(), 1055}, out, nullptr, nullptr, 1000, 0), RenderStatus::ProtocolError);
    // A 4x4 picture takes 64 bytes; this buffer has 63.
    std::vector<uint8_t> small(4 * 4 * 4 - 1);
    EXPECT_EQ(client.post_bytes(request, small, nullptr, nullptr, 1000, 0), RenderStatus::ProtocolError);
    auto lying = make_request(4, 4, peer::Answer, 0, 8);
    // The header now promises 1064 bytes while 1063 are there.
    lying.pop_back();
    EXPECT_EQ(client.post_bytes(lying, out, nullptr, nullptr, 1000, 0), RenderStatus::ProtocolError);
    // Nothing reached the helper: the next request is number 1.
    Post r = post(client, 4096, 1, peer::Answer);
    // 4096 is also the largest side allowed, one below the 4097 refused above.
    ASSERT_EQ(r.status, RenderStatus::Ok);
    EXPECT_TRUE(pixels_match(r.pixels, 1, 4096, 1));
}

TEST(RenderClient, DoneFrameFaults) {
    RenderClient client(fast_options());
    ASSERT_TRUE(client.start());
    // The first five are frames the client must reject by itself. The Status rows give the done
    // code and the status it turns into; 10 and 12 end as ProtocolError.
    struct Case {
        uint64_t action, param;
        RenderStatus status;
    } cases[] = {
        {peer::Oversize, 0, RenderStatus::ProtocolError},
        {peer::Short, 0, RenderStatus::ProtocolError},
        {peer::NewerId, 0, RenderStatus::ProtocolError},
        {peer::WrongSize, 0, RenderStatus::ProtocolError},
        {peer::BadPick, 0, RenderStatus::ProtocolError},
        {peer::Status, 1, RenderStatus::Cancelled},
        {peer::Status, 3, RenderStatus::OutOfDeviceMemory},
        {peer::Status, 4, RenderStatus::BadRequest},
        {peer::Status, 5, RenderStatus::VersionMismatch},
        {peer::Status, 6, RenderStatus::LayoutMismatch},
        {peer::Status, 7, RenderStatus::HelperInternalError},
        {peer::Status, 8, RenderStatus::ShaderMissing},
        {peer::Status, 10, RenderStatus::ProtocolError},
        {peer::Status, 11, RenderStatus::TextureMissing},
        {peer::Status, 12, RenderStatus::ProtocolError},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(post(client, 4, 4, c.action, c.param).status, c.status) << c.action << " " << c.param;
        // Every fault leaves the pipe in step: a plain request still works.
        Post ok = post(client, 4, 4, peer::Answer);
        EXPECT_EQ(ok.status, RenderStatus::Ok) << c.action << " " << c.param;
    }
    // Tried last and outside the table because a lost device stops the client, so no plain request
    // could follow.
    EXPECT_EQ(post(client, 4, 4, peer::Status, 2).status, RenderStatus::DeviceLost);
    EXPECT_FALSE(client.started());
    EXPECT_EQ(client.stop_status(), RenderStatus::DeviceLost);
}

TEST(RenderClient, LateRepliesAreDroppedAndTheWaitGoesOn) {
    RenderClient client(fast_options());
    ASSERT_TRUE(client.start());
    // A stale frame ahead of the answer.
    Post r = post(client, 6, 6, peer::StaleFirst);
    // The frame for id 0 comes first and must neither end the wait nor count as an error.
    ASSERT_EQ(r.status, RenderStatus::Ok);
    EXPECT_TRUE(pixels_match(r.pixels, 1, 6, 6));
    // A reply that arrives after its request's deadline is drained by the next one.
    EXPECT_EQ(post(client, 6, 6, peer::Late, 300, 60).status, RenderStatus::Deadline);
    // The peer is still asleep when this request goes out. The reply to request 2 comes at about
    // 300 ms, inside the 400 ms of grace, and is dropped before the answer to request 3.
    Post next = post(client, 6, 6, peer::Answer);
    ASSERT_EQ(next.status, RenderStatus::Ok);
    EXPECT_TRUE(pixels_match(next.pixels, 3, 6, 6));
}

TEST(RenderClient, CancelByCallbackAndWakeEvent) {
    RenderClient client(fast_options());
    ASSERT_TRUE(client.start());
    struct Countdown {
        int slices;
    } countdown{3};
    // The client calls this while it waits. It counts 3, 2, 1 and gives up on the third call, so
    // the request has been sent by then.
    auto give_up = [](void* user) { return --static_cast<Countdown*>(user)->slices <= 0; };
    EXPECT_EQ(post(client, 4, 4, peer::Slow, 5000, 5000, give_up, &countdown).status, RenderStatus::Cancelled);
    // Manual reset and already signalled, so the wait is woken without another thread.
    HANDLE wake = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    client.set_wake_event(wake);
    EXPECT_EQ(post(client, 4, 4, peer::Slow, 5000).status, RenderStatus::Cancelled);
    // Detached before it is closed, so the client doesn't wait on a dead handle.
    client.set_wake_event(nullptr);
    CloseHandle(wake);
    Post r = post(client, 4, 4, peer::Answer);
    ASSERT_EQ(r.status, RenderStatus::Ok);
    // Both cancelled requests were sent and used up ids 1 and 2.
    EXPECT_TRUE(pixels_match(r.pixels, 3, 4, 4));
}

TEST(RenderClient, ACancelSetBeforeTheCallSendsNothing) {
    RenderClient client(fast_options());
    ASSERT_TRUE(client.start());
    // True from the first call on, unlike the countdown in the test above, which lets the request
    // go out first.
    auto cancelled = [](void*) { return true; };
    EXPECT_EQ(post(client, 4, 4, peer::Answer, 0, 5000, cancelled).status, RenderStatus::Cancelled);
    // Nothing reached the helper: the next request is number 1.
    Post r = post(client, 4, 4, peer::Answer);
    ASSERT_EQ(r.status, RenderStatus::Ok);
    EXPECT_TRUE(pixels_match(r.pixels, 1, 4, 4));
}

TEST(RenderClient, CrashedHelperIsHelperDiedAndRestarts) {
    RenderClient client(fast_options());
    ASSERT_TRUE(client.start());
    EXPECT_EQ(post(client, 4, 4, peer::Crash).status, RenderStatus::HelperDied);
    EXPECT_FALSE(client.started());
    EXPECT_EQ(client.stop_status(), RenderStatus::HelperDied);
    // 3221225477 is 0xC0000005, the code the peer ends itself with.
    EXPECT_EQ(describe_helper_exit(client.process()), "exit code 3221225477 (an undocumented exit code)");
    // Until it is started again every render says why it stopped.
    EXPECT_EQ(post(client, 4, 4, peer::Answer).status, RenderStatus::HelperDied);
    // The same client object can be started again and gets a new helper process.
    ASSERT_TRUE(client.start());
    Post r = post(client, 4, 4, peer::Answer);
    ASSERT_EQ(r.status, RenderStatus::Ok);
}

TEST(RenderClient, SilentHelperIsGivenGraceThenTerminated) {
    // With a device report the 500 ms grace applies, and without one the 800 ms. The two differ so
    // that a mix-up shows.
    for (const char* fault : {"", "nodevice"}) {
        RenderClientOptions options = fast_options(fault);
        options.timings.grace_device_up_ms = 500;
        options.timings.grace_device_down_ms = 800;
        RenderClient client(options);
        ASSERT_TRUE(client.start());
        // Taken before the request is sent, so the grace time starts somewhat later than this. The
        // 200 ms added in the loop below cover the deadline and the wait for an acknowledgement.
        const uint64_t began = GetTickCount64();
        EXPECT_EQ(post(client, 4, 4, peer::Silent, 0, 50).status, RenderStatus::Deadline);
        // Within the grace time the helper is left alone and the render refused.
        EXPECT_EQ(post(client, 4, 4, peer::Answer, 0, 50).status, RenderStatus::Deadline);
        EXPECT_TRUE(client.started());
        const uint64_t grace = *fault ? 800 : 500;
        while (GetTickCount64() - began < grace + 200) Sleep(20);
        // This render finds the grace time used up: the client ends the helper and reports it as
        // dead.
        EXPECT_EQ(post(client, 4, 4, peer::Answer, 0, 50).status, RenderStatus::HelperDied) << fault;
        EXPECT_EQ(client.stop_status(), RenderStatus::HelperDied);
        EXPECT_EQ(describe_helper_exit(client.process()),
                  "exit code 5 (terminated by this client after an unacknowledged cancel)");
        // Ending a silent helper must not leave the client unusable.
        ASSERT_TRUE(client.start());
        EXPECT_EQ(post(client, 4, 4, peer::Answer).status, RenderStatus::Ok);
    }
}

TEST(RenderClient, ImpostorIsDisconnected) {
    RenderClient client(fast_options("impostor"));
    ASSERT_TRUE(client.start()) << render_status_name(client.start_status());
    // The picture must come from the peer that was given the command, as the first request, though
    // another process reached the pipe before it.
    Post r = post(client, 3, 3, peer::Answer);
    ASSERT_EQ(r.status, RenderStatus::Ok);
    EXPECT_TRUE(pixels_match(r.pixels, 1, 3, 3));
}

TEST(RenderClient, FindsTheHelperThroughTheEnvironment) {
    const std::wstring path = peer_path();
    SetEnvironmentVariableW(L"TARNWICK_RENDER_EXE", path.c_str());
    EXPECT_EQ(find_render_helper(), path);
    // 600 characters are more than MAX_PATH. Such a value must not lead back to the path found
    // before.
    SetEnvironmentVariableW(L"TARNWICK_RENDER_EXE", std::wstring(600, L'x').c_str());
    EXPECT_NE(find_render_helper(), path);
    SetEnvironmentVariableW(L"TARNWICK_RENDER_EXE", nullptr);
    EXPECT_EQ(describe_helper_exit(nullptr), "no child process handle");
}

// The section must hold exactly the request the view describes, whichever
// parts the client could keep from the earlier uploads.
TEST(RenderClient, UploadsOnlyWhatTheSectionLacks) {
    RenderClient client(fast_options());
    ASSERT_TRUE(client.start());
    const uint32_t w = 32, h = 16;  // 2048 bytes of picture hold the whole request
    // The parts lie one behind the other: lights from 1056 to 1104, skin to 1136, then 64 bytes of
    // which the pose replaces the first 16. The whole base is 1200 bytes.
    const uint32_t lights_at = 1056, lights_bytes = 48, skin_at = 1104, skin_bytes = 32, pose_at = 1136;
    std::vector<uint8_t> base = make_request(w, h, peer::Echo, 0, 48 + 32 + 64);
    for (size_t i = 1056; i < base.size(); ++i) base[i] = uint8_t(i * 3);
    wire::RequestHeader header;
    std::memcpy(&header, base.data(), sizeof header);
    // The slots in the header tell where lights and skin lie in the base, which is why the view
    // can replace them without giving an offset.
    header.slot(wire::SectionId::lights) = {lights_at, lights_bytes};
    header.slot(wire::SectionId::skin) = {skin_at, skin_bytes};
    std::memcpy(base.data(), &header, sizeof header);

    const std::vector<uint8_t> lights(lights_bytes, 0xA1), skin(skin_bytes, 0xB2), pose(16, 0xC3),
        patch(40, 0xD4);
    // Echo returns the section's bytes as the picture, with zeros behind them, so `want` is filled
    // up with zeros to the picture's size before the comparison.
    auto expect = [&](std::vector<uint8_t> want, const RequestView& view, uint64_t upload_key, const char* step) {
        std::vector<uint8_t> out(size_t(w) * h * 4);
        ASSERT_EQ(client.post_and_wait(view, out, nullptr, nullptr, 5000, upload_key), RenderStatus::Ok) << step;
        want.resize(out.size(), 0);
        EXPECT_TRUE(want == out) << step;
    };
    // Takes the bytes by value, so `base` itself stays unchanged for the later steps.
    auto with = [&](std::vector<uint8_t> bytes, size_t at, const std::vector<uint8_t>& part) {
        std::copy(part.begin(), part.end(), bytes.begin() + at);
        return bytes;
    };

    RequestView view;
    view.bytes = base;
    // The base key stays at 10 through all steps, so the client may keep the base in the section
    // and copy just the parts that differ.
    view.base_key = 10;
    expect(base, view, 1, "full upload");
    view.lights = lights;
    expect(with(base, lights_at, lights), view, 1, "lights replaced");
    // An empty part means that the base's own bytes count again. They were overwritten in the
    // section by the step before, so they have to be copied back.
    view.lights = {};
    expect(base, view, 1, "lights restored");
    view.skin = skin;
    view.skin_key = 5;
    expect(with(base, skin_at, skin), view, 1, "skin replaced");
    // Same skin and same key as before: whether or not it is copied again, the section must hold
    // it.
    expect(with(base, skin_at, skin), view, 1, "skin kept");
    view.skin = {};
    expect(base, view, 1, "skin restored");
    view.further = pose;
    // The pose has no slot in the header here, so the view gives its offset.
    view.further_offset = pose_at;
    expect(with(base, pose_at, pose), view, 1, "pose replaced");
    view.further = {};
    expect(base, view, 1, "pose restored");

    // A patch behind the same base, with a header of its own.
    std::vector<uint8_t> front(base.begin(), base.begin() + 1056);
    wire::RequestHeader patched = header;
    // 1200 bytes of base and 40 of patch make 1240. The other sample budget makes the new header
    // differ from the old one in one more field.
    patched.payload_bytes = uint32_t(base.size() + patch.size());
    patched.sample_budget = 9;
    std::memcpy(front.data(), &patched, sizeof patched);
    view.header = front;
    view.appended = patch;
    // The first 1056 bytes come from the new header, the rest from the kept base, and the patch
    // goes behind it.
    std::vector<uint8_t> want = with(base, 0, front);
    want.insert(want.end(), patch.begin(), patch.end());
    expect(want, view, 2, "patch over the kept base");
    // After giving the memory back nothing is assumed to be there.
    ASSERT_TRUE(client.decommit());
    // View and keys are the same as before, so a client that still relied on them would skip bytes
    // that are gone.
    expect(want, view, 2, "after decommit");
}

TEST(RenderClient, OneRequestAtATimeAndNoTeardownUnderALiveRender) {
    RenderClientOptions options = fast_options();
    // Shorter than the 600 ms render below, so that teardown runs out of time while the render is
    // still going.
    options.timings.slot_teardown_ms = 50;
    RenderClient client(options);
    ASSERT_TRUE(client.start());
    Post slow{};
    std::thread first([&] { slow = post(client, 4, 4, peer::Slow, 600); });
    while (client.helper_current_request() != 1) Sleep(5);
    // The second render waits its 50 ms for the first to finish and gives up without disturbing
    // it.
    EXPECT_EQ(post(client, 4, 4, peer::Answer, 0, 50).status, RenderStatus::Deadline);
    // The sections are in use by the other thread's render, so teardown has to fail and leave the
    // client running.
    EXPECT_FALSE(client.teardown());
    EXPECT_TRUE(client.started());
    // `slow` is written by the other thread and may be read once that has ended.
    first.join();
    ASSERT_EQ(slow.status, RenderStatus::Ok);
    EXPECT_TRUE(pixels_match(slow.pixels, 1, 4, 4));
    // With no render left the same call succeeds.
    EXPECT_TRUE(client.teardown());
}
