// The host side of the render helper transport: one tarnwick_render process,
// one request at a time. The client creates every kernel object (a
// message-mode pipe, the request section, the 256 MiB pixel section and the
// cancel event), starts the helper with their names, checks the handshake,
// uploads a request, sends the render frame and collects the done frame and
// the BGRA picture. Failures are RenderStatus values and log lines; nothing
// here throws to its caller.
#pragma once

#include <windows.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/win_handles.h"
#include "tarnwick/wire/enums.h"
#include "tarnwick/wire/frames/frames.h"
#include "tarnwick/wire/frames/section_upload.h"
#include "tarnwick/wire/frames/sections.h"
#include "tarnwick/wire/request.h"

namespace tarnwick::platform {

// The client's outcome of a start or a request cycle; the values are fixed.
enum class RenderStatus : uint32_t {
    Ok = 0,
    NoHelper = 1,
    StartFailed = 2,
    VersionMismatch = 3,
    LayoutMismatch = 4,
    Cancelled = 5,
    Deadline = 6,
    HelperDied = 7,
    DeviceLost = 8,
    ProtocolError = 9,
    OutOfDeviceMemory = 10,
    ShaderMissing = 11,
    HelperInternalError = 12,
    BadRequest = 13,
    TextureMissing = 14,
};

// The member's name; "<out of range>" for any other value.
const char* render_status_name(RenderStatus status);

inline constexpr uint32_t DONE_FRAME_BYTES = sizeof(wire::DoneFrame);
inline constexpr uint32_t MAX_PICTURE_SIDE = wire::MAX_REQUEST_SIDE;

// A landscape preview the helper returned behind the pixels.
struct LandscapeHeights {
    uint64_t key = 0;
    uint32_t side = 0;
    std::vector<uint32_t> values;  // side x side, row by row
};

// The instance id ("<pid>-<16 hex digits>") and the four object names.
struct TransportNames {
    std::wstring id;
    std::wstring pipe;
    std::wstring request_section;
    std::wstring pixel_section;
    std::wstring cancel_event;
};

// A fresh instance id and its names; every call gives another id.
TransportNames make_transport_names();

// Waits of the transport in milliseconds; the defaults are the product's.
struct TransportTimings {
    uint32_t connect_ms = 10000;      // helper connecting to the pipe
    uint32_t handshake_ms = 10000;    // each hello frame written or read
    uint32_t cancel_ack_ms = 250;     // the reply after a cancel notice
    uint32_t grace_device_up_ms = 30000;     // abandoned request, device up
    uint32_t grace_device_down_ms = 120000;  // abandoned request, device not up
    uint32_t exit_wait_ms = 2000;     // helper exiting after the pipe closes
    uint32_t read_cancel_ms = 2000;   // an outstanding read after CancelIoEx
    uint32_t slot_teardown_ms = 30000;  // a live render at teardown
};

struct RenderClientOptions {
    std::wstring helper_path;  // empty: find_render_helper()
    std::string fault;         // passed to the helper as --fault NAME when not empty
    uint32_t protocol_version_override = 0;  // 0: this build's version
    TransportTimings timings;
};

// What a request cycle uploads: the prepared request, whose parts the
// section may already hold (tarnwick/wire/frames/section_upload.h).
using RequestView = wire::PreparedRequest;

// The last done frame's reports.
struct DoneReports {
    uint32_t fallback_flags = 0;
    bool unsettled = false;
    uint32_t pick_kind = 0;
    uint32_t pick_id = 0;
    uint32_t pick_word = 0;
    std::array<uint8_t, 48> pick_data{};
    uint32_t rig_flags = 0;
    std::array<float, 9> rig_directions{};
    std::array<uint16_t, 17> shadow_owners{};
};

// How long the last request cycle waited, in milliseconds: for the transport
// slot, draining an abandoned reply first, from the render frame until the
// caller gave up, and for the helper to take the cancel.
struct TransportWaits {
    uint32_t slot_wait_ms = 0;
    uint32_t drain_ms = 0;
    uint32_t until_cancel_ms = 0;
    uint32_t cancel_ms = 0;
};

// Returns true when the caller gives up.
using CancelCallback = bool (*)(void* user);

class RenderClient {
public:
    explicit RenderClient(RenderClientOptions options = {});
    // Tears down; when teardown refuses, the transport's objects are leaked
    // (with a warning) rather than freed under a live read.
    ~RenderClient();
    RenderClient(const RenderClient&) = delete;
    RenderClient& operator=(const RenderClient&) = delete;

    // Creates the objects, starts the helper and checks the handshake. True
    // when the client is started; start_status() says why it is not.
    bool start(CancelCallback cancel = nullptr, void* user = nullptr);
    // The hello exchange on a connected pipe (called by start).
    RenderStatus handshake();
    // Stops the helper and frees everything; false when something was still
    // in flight and nothing was freed.
    bool teardown();

    // One request cycle; `output` receives width x height x 4 BGRA bytes.
    RenderStatus post_and_wait(const RequestView& request, std::span<uint8_t> output, CancelCallback cancel,
                               void* user, uint32_t deadline_ms, uint64_t upload_key);
    RenderStatus post_bytes(std::span<const uint8_t> request, std::span<uint8_t> output, CancelCallback cancel,
                            void* user, uint32_t deadline_ms, uint64_t upload_key);
    // Collects and checks the done frame of a completed read.
    RenderStatus read_done(uint64_t request_id, std::span<uint8_t> output, uint32_t width, uint32_t height);

    // Writes cancel_request, signals the cancel event, sends a cancel frame
    // and waits for the reply; true when the outstanding read completed.
    bool signal_cancel(uint64_t request_id, wire::RenderDoneCode reason);
    void abandon_after_deadline(uint64_t request_id);
    void cancel(uint64_t request_id, wire::RenderDoneCode reason);
    // Settles an abandoned request before a new one; false when the new one
    // must be refused (`helper_gone` tells whether the helper is gone).
    bool drain_abandoned(uint32_t remaining_ms, bool& helper_gone);
    // Copies the device tier, description and budget out of the control block.
    void read_device_report();
    // Gives the memory of both sections back (all but the control block).
    // A mapped view's pages cannot be decommitted, so their contents are
    // discarded instead; false when the system refused that too.
    bool decommit();

    uint64_t helper_current_request() const;
    uint64_t helper_progress() const;
    // The helper's multisample probe word of the control block: its device's
    // key and how its probe went (wire::MultisampleProbe). Still readable
    // after the helper died, until teardown; 0 without a section.
    uint64_t multisample_probe_word() const;
    // An extra event; when it is signalled during a wait the request is cancelled.
    void set_wake_event(HANDLE event) { wake_event_ = event; }

    bool started() const { return started_; }
    RenderStatus start_status() const { return start_status_; }
    RenderStatus stop_status() const { return stop_status_; }
    bool helper_not_found() const { return helper_not_found_; }
    DWORD process_id() const { return process_id_; }
    HANDLE process() const { return process_.get(); }
    const TransportNames& names() const { return names_; }
    int32_t device_tier() const { return device_tier_; }
    const std::string& device_description() const { return device_description_; }
    uint64_t device_budget() const { return device_budget_; }
    const DoneReports& reports() const { return reports_; }
    // The waits of the last post_and_wait; read by the thread that called it.
    const TransportWaits& last_waits() const { return waits_; }
    std::shared_ptr<const LandscapeHeights> landscape() const { return landscape_; }
    uint64_t committed_request_bytes() const { return committed_request_; }
    uint64_t committed_pixel_bytes() const { return committed_pixel_; }
    TransportTimings& timings() { return options_.timings; }

private:
    enum class IoResult { Ok, Timeout, Gone, Failed };
    enum class Done { Status, Late };

    // client.cpp: start, teardown and the slot.
    bool start_helper(CancelCallback cancel, void* user);
    bool teardown_transport();
    bool fail_start(RenderStatus status);
    void mark_stopped(RenderStatus why);
    RenderStatus not_started_status() const;
    // kernel_objects.cpp: the sections, the pipe and the events.
    bool create_objects();
    bool commit(uint8_t* view, uint64_t& committed, uint64_t want);
    void close_all();
    void leak_all();
    // helper_process.cpp: the child process.
    bool launch_helper(const std::wstring& path);
    void stop_helper();
    // pipe_io.cpp: overlapped reads and writes on the pipe.
    bool post_connect();
    bool wait_connected(CancelCallback cancel, void* user);
    IoResult write_frame(const std::vector<uint8_t>& frame, uint32_t timeout_ms, DWORD& written);
    IoResult read_frame(uint32_t timeout_ms, DWORD& got, DWORD& error);
    DWORD post_read();
    bool poll_read(bool& pipe_broke);
    uint64_t discard_message_rest();
    // protocol.cpp: the handshake, a request cycle and the done frame.
    RenderStatus cycle(const RequestView& request, std::span<uint8_t> output, CancelCallback cancel, void* user,
                       uint32_t deadline_ms, uint64_t upload_key, uint64_t began);
    RenderStatus collect_done(uint64_t request_id, std::span<uint8_t> output, uint32_t width, uint32_t height,
                              Done& kind);
    RenderStatus map_done(const wire::DoneFrame& done, uint64_t request_id, std::span<uint8_t> output,
                          uint32_t width, uint32_t height);
    void read_preview(uint64_t request_id, uint64_t picture_bytes, uint32_t side);

    RenderClientOptions options_;
    TransportNames names_;
    PipeHandle pipe_;
    SectionHandle request_section_;
    SectionHandle pixel_section_;
    MappedView request_view_;
    MappedView pixel_view_;
    uint64_t committed_request_ = 0;
    uint64_t committed_pixel_ = 0;
    EventHandle cancel_event_;
    ProcessHandle process_;
    ThreadHandle thread_;
    DWORD process_id_ = 0;
    EventHandle read_event_;
    EventHandle write_event_;
    HANDLE wake_event_ = nullptr;  // the caller's
    // What the kernel writes into while a read, a write or the connect is
    // outstanding. It lives apart from the client, so that a client that
    // could not settle its read leaks it with the handles instead of freeing it.
    struct PendingIo {
        alignas(8) uint8_t read_buffer[DONE_FRAME_BYTES] = {};
        OVERLAPPED read{};
        OVERLAPPED write{};
        OVERLAPPED connect{};
    };
    std::unique_ptr<PendingIo> io_ = std::make_unique<PendingIo>();
    bool read_outstanding_ = false;
    bool pipe_broke_ = false;
    bool connect_pending_ = false;
    bool started_ = false;
    RenderStatus start_status_ = RenderStatus::NoHelper;
    RenderStatus stop_status_ = RenderStatus::Ok;
    bool helper_not_found_ = true;
    uint64_t next_request_id_ = 1;
    uint64_t abandoned_id_ = 0;
    uint64_t abandoned_at_ms_ = 0;
    std::mutex slot_lock_;
    std::condition_variable slot_free_;
    bool slot_busy_ = false;
    // What the request section holds from earlier uploads.
    wire::SectionUpload uploads_;
    DoneReports reports_;
    TransportWaits waits_;
    int32_t device_tier_ = wire::DEVICE_TIER_NONE;
    std::string device_description_ = "undetermined";
    uint64_t device_budget_ = 0;
    std::shared_ptr<const LandscapeHeights> landscape_;
    bool leaked_ = false;
};

// The helper executable: TARNWICK_RENDER_EXE when it names a file, else a
// tarnwick_render.exe beside this module; empty when there is none.
std::wstring find_render_helper();
std::wstring find_render_helper_beside(HMODULE module);
// True when the test fault name holds only letters, digits, '_' and '-'.
bool fault_name_is_safe(std::string_view fault);
// The file name of the module that holds this code ("tarnwick_probe.exe",
// "tarnwick.dll"), for texts that tell the user where the helper belongs.
std::string host_module_name();
// "exit code N (name)" for a helper process, or why that cannot be told.
std::string describe_helper_exit(HANDLE process);
// The budget forced by TARNWICK_VRAM_BUDGET_MB in bytes: 1 to 31 decimal
// digits of MiB, at most 4294967296; 0 when unset or malformed.
uint64_t vram_budget_override();

}  // namespace tarnwick::platform
