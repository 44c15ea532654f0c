// A stand-in for tarnwick_render in the transport tests: it opens the pipe,
// the two sections and the cancel event by the names on its command line,
// answers the hello and then every render frame the way the request's action
// word asks (see peer_protocol.h).
//
//   transport_peer --serve "pipe" "request section" "pixel section" "cancel event" [--fault NAME]
//   transport_peer --impostor "pipe"
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "peer_protocol.h"
#include "tarnwick/wire/frames/frames.h"
#include "tarnwick/wire/frames/sections.h"
#include "tarnwick/wire/request.h"

namespace {

namespace wire = tarnwick::wire;
using namespace transport_peer;

// The exit code tells where a run stopped: 2 for a command line main turns down, 11 in handshake,
// 12 while opening the sections, the event or the pipe, 13 for a requested fault. A client that
// simply closes the pipe gives 0.
constexpr UINT EXIT_USAGE = 2;
constexpr UINT EXIT_HANDSHAKE = 11;
constexpr UINT EXIT_TRANSPORT = 12;
constexpr UINT EXIT_FAULT = 13;

// State shared by the functions below, which use it without checking. serve fills the views and
// the event before it opens the pipe, and the impostor mode fills just the pipe.
HANDLE pipe = INVALID_HANDLE_VALUE;
uint8_t* request_view = nullptr;
uint8_t* pixel_view = nullptr;
HANDLE cancel_event = nullptr;

// Retries 200 times, so a pipe that doesn't exist yet is waited for during roughly two seconds.
// The handle starts in byte read mode; receive depends on the switch to message mode to see where
// a message ends.
HANDLE open_pipe(const wchar_t* name) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD mode = PIPE_READMODE_MESSAGE;
            SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
            return h;
        }
        // Busy means the pipe exists but has no free instance, which WaitNamedPipeW can wait for.
        // For a missing pipe that call returns at once, so the other errors sleep instead.
        if (GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(name, 50);
        else Sleep(10);
    }
    return INVALID_HANDLE_VALUE;
}

// On a message pipe one WriteFile makes one message, so a frame has to go out in a single call.
bool send(const void* bytes, size_t size) {
    DWORD written = 0;
    return WriteFile(pipe, bytes, DWORD(size), &written, nullptr) && written == size;
}
bool send(const wire::Bytes& bytes) { return send(bytes.data(), bytes.size()); }

// One whole message; false when the pipe is gone.
bool receive(std::vector<uint8_t>& message) {
    message.clear();
    uint8_t chunk[4096];
    for (;;) {
        DWORD got = 0;
        const BOOL ok = ReadFile(pipe, chunk, sizeof chunk, &got, nullptr);
        // Appended before ok is looked at, because a read that fails with ERROR_MORE_DATA has
        // still delivered a chunk: a 5000-byte message comes as 4096 and then 904 bytes. A broken
        // pipe leaves got at 0 and adds nothing.
        message.insert(message.end(), chunk, chunk + got);
        if (ok) return true;
        if (GetLastError() != ERROR_MORE_DATA) return false;
    }
}

// Pages of a reserved section can't be touched until they are committed. Committing a page again
// keeps its contents, so callers pass the whole range from the start of the view each time.
uint8_t* commit(uint8_t* view, uint64_t bytes) {
    return static_cast<uint8_t*>(VirtualAlloc(view, SIZE_T(bytes), MEM_COMMIT, PAGE_READWRITE));
}

void store_word(wire::ControlWord word, uint64_t value) { wire::store_control_word(request_view, word, value); }
uint64_t load_word(wire::ControlWord word) { return wire::load_control_word(request_view, word); }
// Holds the id of the request the client wants cancelled, so it has to be compared with the id
// being served.
uint64_t cancel_request() { return load_word(wire::ControlWord::Cancel_Request); }

void write_device_report() { wire::publish_device_report(request_view, 1, "Peer Device", 1ull << 30); }

uint8_t* request_bytes() { return request_view + wire::CONTROL_BLOCK_BYTES; }

// Rows are packed at four bytes a pixel. The id goes into the blue byte, so a picture left over
// from the request before doesn't pass for this one: id 1 at (2, 1) gives 0xFF030D0F.
void draw(uint64_t id, uint32_t width, uint32_t height) {
    commit(pixel_view, uint64_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = pattern(id, x, y);
            std::memcpy(pixel_view + (uint64_t(y) * width + x) * 4, &v, 4);
        }
}

// Kept apart from done_frame so that BadPick and Preview can change one field before the frame is
// encoded.
wire::DoneFields done_fields(uint32_t status, uint64_t id, uint64_t samples, uint32_t width, uint32_t height) {
    wire::DoneFields done;
    done.status = status;
    done.request_id = id;
    done.samples = samples;
    done.width = width;
    done.height = height;
    done.slots[0] = 0;
    return done;
}

wire::Bytes done_frame(uint32_t status, uint64_t id, uint64_t samples, uint32_t width, uint32_t height) {
    return wire::encode_done(done_fields(status, id, samples, width, height));
}

// Returns 0 when the client drops the connection and 1 when it sends a message, which would mean
// it took this process for its helper. serve accepts just 0.
int impostor(const wchar_t* name) {
    pipe = open_pipe(name);
    if (pipe == INVALID_HANDLE_VALUE) return 3;
    std::vector<uint8_t> message;
    // The client should drop this connection without a word.
    return receive(message) ? 1 : 0;
}

// The client speaks first; the peer's hello and then its ack follow. A refusal is still sent
// before the nonzero return, so the client learns the reason and doesn't merely see the pipe
// close.
int handshake(const std::wstring& fault) {
    std::vector<uint8_t> message;
    if (!receive(message)) return EXIT_HANDSHAKE;
    if (fault == L"die-at-hello") ExitProcess(EXIT_FAULT);
    wire::HelloFrame theirs;
    uint32_t refusal = 0;
    const auto checked = wire::parse_hello(message, theirs);
    if (checked == wire::CheckResult::Bad_Version) refusal = uint32_t(wire::RenderDoneCode::ProtocolMismatch);
    else if (checked == wire::CheckResult::Bad_Layout) refusal = uint32_t(wire::RenderDoneCode::LayoutMismatch);
    else if (checked != wire::CheckResult::None || theirs.role > 1)
        refusal = uint32_t(wire::RenderDoneCode::BadRequest);
    // Overrides the outcome of the checks, so even a matching hello is refused.
    if (fault == L"refuse") refusal = uint32_t(wire::RenderDoneCode::ProtocolMismatch);

    wire::Bytes hello = wire::encode_hello(fault == L"role" ? 2 : 1, 0);
    // The version at offset 4 and the digest at offset 8 are overwritten in the encoded bytes. The
    // ack still accepts, so the client has to find the mismatch in the hello itself.
    if (fault == L"version") {
        const uint32_t v = wire::PROTOCOL_VERSION + 1;
        std::memcpy(hello.data() + 4, &v, 4);
    }
    if (fault == L"digest") {
        const uint64_t d = wire::LAYOUT_DIGEST ^ 1;
        std::memcpy(hello.data() + 8, &d, 8);
    }
    if (!send(hello)) return EXIT_HANDSHAKE;
    if (!send(wire::encode_hello_ack(refusal == 0, refusal))) return EXIT_HANDSHAKE;
    return refusal == 0 ? 0 : EXIT_HANDSHAKE;
}

// Waits `ms` unless the client cancels `id` first; true when cancelled.
bool wait_or_cancel(uint64_t id, uint32_t ms) {
    const ULONGLONG until = GetTickCount64() + ms;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= until) return false;
        // The event doesn't say which request it is for, so the control word must also name this
        // id. The subtraction can't wrap, as now is below until here.
        if (WaitForSingleObject(cancel_event, DWORD(until - now)) == WAIT_OBJECT_0 && cancel_request() == id)
            return true;
        // An event still signalled for another request would end each wait at once; the pause
        // keeps the loop from spinning until the time is up.
        if (cancel_request() != id) Sleep(1);
    }
}

void serve_one(const wire::RenderFrame& frame) {
    const uint64_t id = frame.request_id;
    // Published before the action runs, so the client can see which request is being worked on
    // while a Slow one is still waiting.
    store_word(wire::ControlWord::Current_Request, id);
    store_word(wire::ControlWord::Progress, 1);
    wire::RequestHeader header;
    std::memcpy(&header, request_bytes(), sizeof header);
    // Hand-made requests carry the action in scene_id; a request the wire
    // writer built has a content hash there, and carries the action in the
    // settings' weight_bone word instead.
    const bool hand_made = header.scene_id < 256;
    // For example action_word(Late, 300) is 76811: the low byte gives 11 and the shift gives 300.
    // The parameter therefore has 24 bits on this path.
    const uint64_t action = hand_made ? header.scene_id : (header.settings.weight_bone & 0xFFu);
    const uint64_t param = hand_made ? header.geometry_id : (header.settings.weight_bone >> 8);
    const uint32_t w = frame.width, h = frame.height;
    const uint64_t samples = frame.sample_budget;
    // A case that returns has sent its own reply, or none; a case that breaks goes on to the
    // ordinary picture and done frame at the end.
    switch (action) {
    case Slow:
        if (wait_or_cancel(id, uint32_t(param))) {
            send(done_frame(uint32_t(wire::RenderDoneCode::Cancelled), id, load_word(wire::ControlWord::Progress), w,
                            h));
            return;
        }
        break;
    case Silent: return;
    // TerminateProcess ends the process on the spot with exactly this exit code and without
    // raising an exception.
    case Crash: TerminateProcess(GetCurrentProcess(), 0xC0000005u); return;
    case Oversize: {
        std::vector<uint8_t> big(300, 0xAB);
        send(big.data(), big.size());
        return;
    }
    case Short: {
        const wire::Bytes done = done_frame(0, id, samples, w, h);
        send(done.data(), done.size() - 1);
        return;
    }
    case Status: send(done_frame(uint32_t(param), id, 0, w, h)); return;
    case NewerId: draw(id, w, h); send(done_frame(0, id + 1, samples, w, h)); return;
    // The first request has id 1, so its stale frame carries id 0. The break then sends the proper
    // answer behind it.
    case StaleFirst: send(done_frame(0, id - 1, samples, w, h)); break;
    case WrongSize: draw(id, w, h); send(done_frame(0, id, samples, w + 1, h)); return;
    case BadPick: {
        wire::DoneFields done = done_fields(0, id, samples, w, h);
        done.pick_kind = 8;
        send(wire::encode_done(done));
        return;
    }
    // Sleeps without looking at the cancel event, so the reply can arrive after the client has
    // given up.
    case Late: Sleep(DWORD(param)); break;
    case Preview: {
        draw(id, w, h);
        const uint32_t side = uint32_t(param);
        const uint64_t picture = uint64_t(w) * h * 4;
        const uint64_t at = wire::landscape_heights_offset(picture);
        // The trailer and the heights lie behind the picture, beyond what draw committed. A 5x3
        // picture takes 60 bytes, and side 4 adds 64 bytes of heights from `at` on.
        commit(pixel_view, at + uint64_t(side) * side * 4);
        wire::store_landscape_trailer(pixel_view, picture, {PREVIEW_KEY, side, 0});
        for (uint32_t i = 0; i < side * side; ++i) {
            const uint32_t v = preview_value(i);
            std::memcpy(pixel_view + at + uint64_t(i) * 4, &v, 4);
        }
        wire::DoneFields done = done_fields(0, id, samples, w, h);
        done.landscape_side = uint16_t(side);
        send(wire::encode_done(done));
        return;
    }
    case ReportDevice: write_device_report(); break;
    case Echo: {
        const uint64_t picture = uint64_t(w) * h * 4;
        const uint64_t copied = std::min<uint64_t>(frame.payload_bytes, picture);
        commit(pixel_view, picture);
        std::memcpy(pixel_view, request_bytes(), size_t(copied));
        // Zeroes the rest of the picture, so bytes of an earlier answer can't be mistaken for part
        // of the request.
        std::memset(pixel_view + copied, 0, size_t(picture - copied));
        send(done_frame(0, id, samples, w, h));
        return;
    }
    default: break;
    }
    // The picture must be complete before the done frame goes out, as that frame tells the client
    // to read it.
    draw(id, w, h);
    send(done_frame(0, id, samples, w, h));
}

int serve(const wchar_t* pipe_name, const wchar_t* request_name, const wchar_t* pixel_name,
          const wchar_t* cancel_name, const std::wstring& fault) {
    if (fault == L"no-connect") return EXIT_FAULT;
    HANDLE request_section = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, request_name);
    HANDLE pixel_section = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, pixel_name);
    cancel_event = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, cancel_name);
    if (!request_section || !pixel_section || !cancel_event) return EXIT_TRANSPORT;
    request_view = static_cast<uint8_t*>(MapViewOfFile(request_section, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    pixel_view = static_cast<uint8_t*>(MapViewOfFile(pixel_section, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!request_view || !pixel_view) return EXIT_TRANSPORT;
    // The client has to have written the control block before it starts the peer.
    if (wire::copy_control_block(request_view).magic != wire::CONTROL_BLOCK_MAGIC) return EXIT_TRANSPORT;
    // Written before the pipe is opened, so the report is in place by the time the handshake ends.
    if (fault != L"nodevice") write_device_report();

    // A second process connects to the pipe ahead of this one and must be turned away first. The
    // peer then connects as usual, which works if the client has gone on listening.
    if (fault == L"impostor") {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command = std::wstring(L"\"") + self + L"\" --impostor \"" + pipe_name + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                            &startup, &info))
            return EXIT_FAULT;
        DWORD code = 1;
        // An impostor still connected after five seconds counts as a failure: ending it with 1
        // keeps the code from being 0.
        if (WaitForSingleObject(info.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 1);
        GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
        if (code != 0) return EXIT_FAULT;  // the impostor was let in
    }

    pipe = open_pipe(pipe_name);
    if (pipe == INVALID_HANDLE_VALUE) return EXIT_TRANSPORT;
    if (const int rc = handshake(fault); rc != 0) return rc;

    std::vector<uint8_t> message;
    while (receive(message)) {
        const uint32_t tag = wire::frame_magic(message);
        // Requests are served one at a time on this thread, so a cancel frame is read after
        // serve_one has returned and has nothing left to stop. wait_or_cancel watches the event
        // and the control word instead.
        if (tag == wire::CancelFrame::kMagic) continue;
        wire::RenderFrame frame;
        if (wire::parse_render(message, frame) != wire::CheckResult::None) {
            // No id could be read from a bad frame, so the reply carries 0. The loop goes on, and
            // the next request is served normally.
            send(done_frame(uint32_t(wire::RenderDoneCode::BadRequest), 0, 0, 0, 0));
            continue;
        }
        serve_one(frame);
    }
    return 0;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return EXIT_USAGE;
    if (argc == 3 && std::wstring(argv[1]) == L"--impostor") return impostor(argv[2]);
    if (argc < 6 || std::wstring(argv[1]) != L"--serve") return EXIT_USAGE;
    std::wstring fault;
    if (argc == 8 && std::wstring(argv[6]) == L"--fault") fault = argv[7];
    return serve(argv[2], argv[3], argv[4], argv[5], fault);
}
