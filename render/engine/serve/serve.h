// The render helper's server (--serve): it opens the pipe, the two shared
// sections and the cancel event that the render client created, checks the
// control block, exchanges the hello and answers every render frame with one
// 208-byte done frame until the pipe closes. The loop runs over
// Serve_Transport, so that everything but the Windows calls is portable; the
// Windows transport is serve_win.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/frame/done_frame.h"
#include "engine/frame/place_request.h"
#include "engine/modes/cli.h"
#include "gpu/device.h"
#include "tarnwick/wire/enums.h"
#include "tarnwick/wire/frames/frames.h"
#include "tarnwick/wire/frames/sections.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// Test faults (--fault NAME) that let the client's recovery paths run
// without a real failure.
enum class Fault : uint64_t {
    None = 0,
    Truncated_Done = 1,
    Silent = 2,
    Die_Before_Connect = 3,
    Die_On_Render = 4,
    Stale_Done = 5,
    Slow_Done = 6,
    Bad_Version = 7,
    Bad_Digest = 8,
    Device_Lost = 9,
    Slow_Cancellable = 10,
    Slow_First_Render = 11,
    Shader_Missing = 12,
};

// The member name ("Slow_Cancellable"); "Fault(<n>)" outside the enumeration.
std::string fault_name(Fault fault);
// The fault of a command-line name ("slow-cancellable"); exact and
// case-sensitive; nothing for an unknown name.
std::optional<Fault> fault_from_text(std::string_view text);

inline constexpr uint32_t CONTROL_FRAME_BYTES = sizeof(wire::RenderFrame);
inline constexpr uint32_t DONE_BYTES = sizeof(wire::DoneFrame);

struct Serve_Options {
    std::string pipe, request_section, pixel_section, cancel_event;
    Fault fault = Fault::None;
    bool metrics = false;  // a non-empty --metrics value was given
};

// The command line from "--serve" on. `exit_code` is set (Exit_Usage) when the
// line is refused; every message, also the fault announcement, is written to
// `io.err`.
struct Serve_Parse {
    Serve_Options options;
    std::optional<int> exit_code;
};
Serve_Parse parse_serve_args(const std::vector<std::string>& args, const Helper_Io& io);

// Checks the first 16 bytes of a control block (a private copy); the refusal
// message, or empty when the block is this build's.
std::string control_block_refusal(std::span<const uint8_t, 16> head);

// The renderer's figures that spare_device_memory subtracts from a budget.
// They belong to the shadow and streaming code; until it reports them every
// figure is 0, which selects the atlas estimate with the default reserve.
struct Spare_Figures {
    uint64_t reserved[2] = {};    // the two reserved byte figures
    bool alternative = false;     // the alternative-budget flag
    bool alternative_second = false;
    uint64_t alternative_bytes[2] = {};
    uint64_t alternative_third = 0;
    uint32_t atlas_cell_limit = 0;  // 0: no limit
};
// What the renderer reports now (all zero until it reports anything).
Spare_Figures renderer_spare_figures();
// Bytes of a budget left once the renderer's reserve and shadow atlas are
// taken; 0 when they do not fit.
uint64_t spare_device_memory(uint64_t budget, const Spare_Figures& figures);
inline uint64_t spare_device_memory(uint64_t budget) { return spare_device_memory(budget, renderer_spare_figures()); }

// What the loop needs of the transport; the Windows one owns the pipe, the
// two mapped views and the cancel event.
class Serve_Transport {
public:
    enum class Read { Message, Closed, Too_Long };
    virtual ~Serve_Transport() = default;
    // One message of at most 64 bytes into `buffer`; Too_Long when the
    // message did not fit (its bytes are not read).
    virtual Read read_message(uint8_t (&buffer)[CONTROL_FRAME_BYTES], uint32_t& length) = 0;
    // One message; true when every byte went out.
    virtual bool write_message(std::span<const uint8_t> bytes) = 0;
    // The start of the request section view (the control block), and how
    // many bytes from its start are committed and readable.
    virtual uint8_t* request_view() = 0;
    virtual uint64_t readable_request_bytes() = 0;
    // The pixel section view and its real size; commit_pixels commits the
    // first `bytes` (never decommits).
    virtual uint8_t* pixel_view() = 0;
    virtual uint64_t pixel_section_bytes() = 0;
    virtual bool commit_pixels(uint64_t bytes) = 0;
    virtual void sleep_ms(uint32_t ms) = 0;
};

// What the device bring-up and the frame do; the real one calls the device
// layer and place_request, tests may stand in for it.
class Serve_Renderer {
public:
    virtual ~Serve_Renderer() = default;
    // Brings the device up; on failure `report` describes this machine.
    virtual Vk_Error bring_up(Tier_Report& report, uint64_t& budget) = 0;
    // `cancel` counts a heartbeat and tells whether the client cancelled
    // the request; the frame asks it between samples.
    virtual Vk_Error render(Request_View& view, const Place_Outputs& outputs, const Cancel_Check& cancel) = 0;
    // Gets a warm-up request's scene ready without drawing it; a stand-in
    // that draws nothing has nothing to prepare.
    virtual Vk_Error warm_up(Request_View& view) {
        (void)view;
        return Vk_Error::None;
    }
    // A key of the device and its driver (name, ids, driver version) for the
    // client to remember what the device cannot do; 0 before bring-up.
    virtual uint64_t device_key() const { return 0; }
    // The sample count the device offers for `samples` asked (fewer when it
    // lacks that count). A stand-in without a device offers what is asked.
    virtual uint32_t samples_granted(uint32_t samples) { return samples; }
    // Whether the device draws and resolves a multisampled frame of `samples`
    // samples, a count it offers; when not, every later frame draws one
    // sample. A stand-in without a device can.
    virtual bool multisample_works(uint32_t samples) {
        (void)samples;
        return true;
    }
    // Every later frame draws one sample, untried (the device is known not
    // to multisample). A stand-in without a device draws as it does.
    virtual void draw_one_sample() {}
    // Messages of the validation layer since the last call (cleared).
    virtual std::string take_validation_text() = 0;
    virtual void shut_down() = 0;
    // Whether the process may end now with its device and scene still up,
    // the process's end freeing them (what must outlast it is kept); false
    // leaves shut_down to do it. A stand-in has nothing to keep.
    virtual bool ready_for_exit() { return false; }
};
// The real renderer; its device is brought up with `options`.
std::unique_ptr<Serve_Renderer> make_device_renderer(const Helper_Options& options);

// How the loop ended: the exit code, and whether the process must end at
// once without tearing anything down (an injected death).
struct Serve_End {
    int code = Exit_Ok;
    bool immediate = false;
};

// The handshake and the loop over a connected transport whose control block
// has been checked; `helper` is the program's options record (the trace
// lines).
Serve_End serve_connected(const Serve_Options& options, const Helper_Options& helper, Serve_Transport& transport,
                          Serve_Renderer& renderer, const Helper_Io& io);

// The --serve mode on its arguments ("--serve" first) with the program's
// options record; the exit code.
int serve_mode(const std::vector<std::string>& args, const Helper_Options& helper, const Helper_Io& io);

// Platform parts (serve_win.cpp, serve_posix.cpp).
// The helper log: when LOCALAPPDATA is set and the file opens, standard
// error goes to it for the rest of the process; true when it does.
bool open_helper_log();
// The local time as "YYYY-MM-DD hh:mm:ss.mmm" and this process's id.
std::string serve_local_time();
uint32_t serve_process_id();
// Opens and maps the client's objects and checks the control block; on
// failure the message is written and `exit_code` set.
std::unique_ptr<Serve_Transport> open_serve_transport(const Serve_Options& options, const Helper_Io& io,
                                                      int& exit_code);
[[noreturn]] void end_process_now(int code);

}  // namespace tarnwick::render
