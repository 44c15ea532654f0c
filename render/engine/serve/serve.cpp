// The portable half of the serve mode: the command line, the control block,
// the hello exchange, the loop over render frames and the device bring-up.
#include "engine/serve/serve.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "engine/frame/draw_frame.h"
#include "engine/frame/frame_environment.h"
#include "engine/modes/gpu_report.h"
#include "engine/modes/modes.h"
#include "engine/serve/warm_up.h"
#include "gpu/force.h"
#include "gpu/log_stream.h"
#include "gpu/pipeline.h"
#include "passes/landscape/landscape.h"
#include "passes/splat/stream_frame.h"
#include "target/target.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/wire/frames/multisample_record.h"
#include "tarnwick/wire/hash.h"

namespace tarnwick::render {

namespace {

namespace wire = tarnwick::wire;
using Done = wire::RenderDoneCode;

constexpr uint64_t MiB = uint64_t(1) << 20;
constexpr uint64_t GiB = uint64_t(1) << 30;

struct Fault_Entry {
    const char* text;
    const char* name;
    Fault fault;
};
constexpr Fault_Entry fault_table[] = {
    {"none", "None", Fault::None},
    {"truncated-done", "Truncated_Done", Fault::Truncated_Done},
    {"silent", "Silent", Fault::Silent},
    {"die-before-connect", "Die_Before_Connect", Fault::Die_Before_Connect},
    {"die-on-render", "Die_On_Render", Fault::Die_On_Render},
    {"stale-done", "Stale_Done", Fault::Stale_Done},
    {"slow-done", "Slow_Done", Fault::Slow_Done},
    {"bad-version", "Bad_Version", Fault::Bad_Version},
    {"bad-digest", "Bad_Digest", Fault::Bad_Digest},
    {"device-lost", "Device_Lost", Fault::Device_Lost},
    {"slow-cancellable", "Slow_Cancellable", Fault::Slow_Cancellable},
    {"slow-first-render", "Slow_First_Render", Fault::Slow_First_Render},
    {"shader-missing", "Shader_Missing", Fault::Shader_Missing},
};

// What the cancel check of a frame reads: the control block and the request
// being rendered.
struct Service {
    uint8_t* control = nullptr;
    uint64_t request_id = 0;
};

// The control block lies in memory the client writes too: its words go
// through the wire layer's atomic loads and stores.
uint64_t cancel_word(const uint8_t* control) {
    return wire::load_control_word(control, wire::ControlWord::Cancel_Request);
}

// The frame's cancel check: counts a heartbeat and tells whether the client
// cancelled the request being rendered.
bool cancel_poll(void* user) {
    const Service& service = *static_cast<const Service*>(user);
    if (!service.control) return false;
    wire::add_control_word(service.control, wire::ControlWord::Progress, 1);
    const uint64_t cancel = cancel_word(service.control);
    return cancel != 0 && cancel == service.request_id;
}

void publish_device_line(uint8_t* control, Tier tier, const std::string& text, uint64_t spare) {
    if (!control) return;
    wire::publish_device_report(control, int32_t(tier), fmt::format("{}: {}", tier_name(tier), text), spare);
}

// The done code of a frame that failed with `e` (not a lost device).
Done failure_code(Vk_Error e) {
    return e == Vk_Error::Texture_Missing        ? Done::TextureMissing
           : e == Vk_Error::Shader_Missing       ? Done::ShaderMissing
           : e == Vk_Error::Out_Of_Device_Memory ? Done::OutOfMemory
                                                 : Done::InternalError;
}

// Private, 16-byte aligned storage for the copy of one request.
struct alignas(16) Block16 {
    uint8_t bytes[16];
};

// A bring-up's outcome: what the device says of itself, or why there is
// none, and how long it took.
struct Brought_Up {
    Vk_Error result = Vk_Error::None;
    Tier_Report report;
    uint64_t budget = 0;
    double ms = 0;
};

struct Loop {
    const Serve_Options& options;
    const Helper_Options& helper;
    Serve_Transport& transport;
    Serve_Renderer& renderer;
    const Helper_Io& io;
    Service service;
    bool device_up = false;
    Tier tier = Tier::Baseline;
    std::string reason;
    bool first_render_done = false;
    bool multisample_probed = false;
    bool multisample_on_trial = false;  // the probe passed; the first real frame is being drawn
    Geometry_Memo memo;
    // The request's private copy, grown without filling: each request
    // writes the bytes it declares before anything reads them (a
    // million-triangle request's 150 MB were zeroed, then overwritten).
    std::unique_ptr<Block16[]> payload;
    size_t payload_blocks = 0;
    // A failed bring-up after the handshake, answered by the first request.
    std::optional<Brought_Up> failed_early;
    double early_bring_up_ms = 0;  // reported on the first render's timing line

    void say(const std::string& text) const { io.err(text); }

    Brought_Up bring_up_now() {
        const auto started = std::chrono::steady_clock::now();
        Brought_Up b;
        b.result = renderer.bring_up(b.report, b.budget);
        b.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        return b;
    }

    // The device of a bring-up that worked, published to the client.
    void adopt(const Brought_Up& b) {
        device_up = true;
        tier = b.report.tier;
        reason = b.report.reason;
        publish_device_line(service.control, tier, reason, spare_device_memory(b.budget));
        publish_probe(wire::MultisampleProbe::Untried);
    }

    // The device comes up once per helper, right after the handshake, not
    // with the first request: a host that starts its helper before it reads
    // its file (a thumbnail) has the bring-up done beside its decode and
    // its request's building. A failure is kept for the first request to
    // answer, which then tries no second time. A helper started to inject a
    // fault leaves the device to the first request, as it always did.
    void bring_up_early() {
        if (device_up || options.fault != Fault::None) return;
        Brought_Up b = bring_up_now();
        early_bring_up_ms = b.ms;
        if (b.result == Vk_Error::None) adopt(b);
        else failed_early = std::move(b);
    }

    void publish_probe(wire::MultisampleProbe state) {
        if (service.control)
            wire::store_control_word(service.control, wire::ControlWord::Multisample_Probe,
                                     wire::multisample_probe_word(renderer.device_key(), state));
    }

    // The first request that asks for multisampling tries it once on this
    // device: the probe's small frame, then this request's own frame, which
    // ends the trial (confirm_multisample). A driver may end the process in
    // a resolve that the small frame does not reach, so the state stays
    // Running through the first real frame; the client reads Running after
    // a death as a death in the trial.
    void probe_multisample(const Request_View& view) {
        const uint32_t asked = 1u << (view.header.settings.flags >> 30);
        if (multisample_probed || asked < 2) return;
        // A count the device does not offer is drawn with fewer samples,
        // perhaps one: the trial waits for the first frame that the device
        // multisamples for real (a device without 2x may still offer 4x).
        const uint32_t granted = renderer.samples_granted(asked);
        if (granted < 2) return;
        multisample_probed = true;
        // A device and driver that a helper died on (or failed) before is
        // not tried again: its frames draw one sample at once.
        if (wire::multisample_record_holds(helper.multisample_record, renderer.device_key())) {
            renderer.draw_one_sample();
            publish_probe(wire::MultisampleProbe::Failed);
            say(fmt::format("serve: {} lists this device as unable to draw a multisampled frame; every frame draws "
                            "one sample\n",
                            helper.multisample_record.string()));
            return;
        }
        publish_probe(wire::MultisampleProbe::Running);
        const bool works = renderer.multisample_works(granted);
        multisample_on_trial = works;
        if (!works) publish_probe(wire::MultisampleProbe::Failed);
        if (!works)
            say(fmt::format("serve: this device could not draw and resolve a {}-sample frame; every frame draws one "
                            "sample\n",
                            granted));
    }

    bool answer(const wire::Bytes& frame) { return transport.write_message(frame); }

    wire::Bytes canned_ok(uint64_t id, const wire::RenderFrame& f) const {
        return write_done({.status = Done::Ok, .request_id = id, .samples = 1, .width = f.width, .height = f.height});
    }

    int handshake();
    std::optional<Serve_End> frame(const uint8_t (&buffer)[CONTROL_FRAME_BYTES]);
    std::optional<Serve_End> service_render(const wire::RenderFrame& f);
    std::optional<Serve_End> warm_up(uint64_t id, Request_View& view, double bring_up_ms);
};

int Loop::handshake() {
    uint8_t buffer[CONTROL_FRAME_BYTES] = {};
    uint32_t length = 0;
    const Serve_Transport::Read read = transport.read_message(buffer, length);
    if (read != Serve_Transport::Read::Message || length != CONTROL_FRAME_BYTES) {
        say(fmt::format("serve: no HELLO from the client ({} bytes)\n",
                        read == Serve_Transport::Read::Message ? length : 0));
        return Exit_Handshake;
    }
    wire::HelloFrame theirs;
    wire::CheckResult check = wire::parse_hello(std::span<const uint8_t>(buffer, length), theirs);
    if (check == wire::CheckResult::None && theirs.role > 1) check = wire::CheckResult::Bad_Enum;
    Done status = Done::Ok;
    if (check != wire::CheckResult::None) {
        status = check == wire::CheckResult::Bad_Version  ? Done::ProtocolMismatch
                 : check == wire::CheckResult::Bad_Layout ? Done::LayoutMismatch
                                                          : Done::BadRequest;
        say(fmt::format("serve: the client's HELLO was refused ({})\n", parse_error_name(check)));
    }

    wire::Bytes hello = wire::encode_hello(1, 0);
    if (options.fault == Fault::Bad_Digest) hello[8] ^= 1;
    if (options.fault == Fault::Bad_Version) {
        const uint32_t version = wire::PROTOCOL_VERSION + 1;
        std::memcpy(hello.data() + 4, &version, 4);
    }
    if (!answer(hello)) return Exit_Handshake;
    if (!answer(wire::encode_hello_ack(status == Done::Ok, uint32_t(status)))) return Exit_Handshake;
    return status == Done::Ok ? Exit_Ok : Exit_Handshake;
}

std::optional<Serve_End> Loop::frame(const uint8_t (&buffer)[CONTROL_FRAME_BYTES]) {
    const std::span<const uint8_t> bytes(buffer, CONTROL_FRAME_BYTES);
    if (wire::frame_magic(bytes) == wire::CancelFrame::kMagic) return std::nullopt;  // nothing runs between frames

    wire::RenderFrame f;
    if (const wire::CheckResult check = wire::parse_render(bytes, f); check != wire::CheckResult::None) {
        say(fmt::format("serve: RENDER frame refused ({})\n", parse_error_name(check)));
        if (!answer(write_error_done(Done::BadRequest, 0))) return Serve_End{Exit_Transport};
        return std::nullopt;
    }
    const uint64_t id = f.request_id;
    service.request_id = id;
    wire::store_control_word(service.control, wire::ControlWord::Current_Request, id);
    wire::store_control_word(service.control, wire::ControlWord::Progress, 1);

    const auto sent = [&](const wire::Bytes& done) -> std::optional<Serve_End> {
        if (!answer(done)) return Serve_End{Exit_Transport};
        return std::nullopt;
    };
    switch (options.fault) {
    case Fault::Truncated_Done: {
        const wire::Bytes done = canned_ok(id, f);
        if (!transport.write_message(std::span<const uint8_t>(done.data(), 32))) return Serve_End{Exit_Transport};
        return std::nullopt;
    }
    case Fault::Silent: return std::nullopt;
    case Fault::Die_On_Render: return Serve_End{Exit_Fault_Injected, true};
    case Fault::Stale_Done: return sent(canned_ok(id + 1, f));
    case Fault::Slow_Done: transport.sleep_ms(750); return sent(canned_ok(id, f));
    case Fault::Device_Lost: {
        say(fmt::format("serve: the graphics driver reset (TDR) during request {}; restarting the render helper\n",
                        id));
        const wire::Bytes done =
            write_done({.status = Done::DeviceLost, .request_id = id, .width = f.width, .height = f.height});
        return Serve_End{answer(done) ? Exit_Device_Lost : Exit_Transport};
    }
    case Fault::Slow_Cancellable:
        for (int round = 0; round < 500; ++round) {
            const uint64_t cancel = cancel_word(service.control);
            if (cancel != 0 && cancel == id)
                return sent(
                    write_done({.status = Done::Cancelled, .request_id = id, .width = f.width, .height = f.height}));
            transport.sleep_ms(10);
        }
        return sent(canned_ok(id, f));
    case Fault::Slow_First_Render:
        if (!first_render_done) {
            first_render_done = true;
            transport.sleep_ms(3000);
            return sent(canned_ok(id, f));
        }
        break;
    case Fault::Shader_Missing: return sent(write_error_done(Done::ShaderMissing, id));
    default: break;
    }
    return service_render(f);
}

std::optional<Serve_End> Loop::service_render(const wire::RenderFrame& f) {
    const uint64_t id = f.request_id;
    const auto refuse = [&](Done status) -> std::optional<Serve_End> {
        if (!answer(write_error_done(status, id))) return Serve_End{Exit_Transport};
        return std::nullopt;
    };

    // The declared length must lie in committed memory of the section, and
    // the bytes are copied out before anything checks them: the client can
    // write the section at any time.
    const uint64_t readable = transport.readable_request_bytes();
    const uint64_t payload_bytes = f.payload_bytes;
    if (readable < wire::CONTROL_BLOCK_BYTES || payload_bytes > readable - wire::CONTROL_BLOCK_BYTES) {
        say(fmt::format("serve: request {} declares {} payload bytes but the request section holds only {} "
                        "readable bytes behind the control block\n",
                        id, payload_bytes,
                        readable < wire::CONTROL_BLOCK_BYTES ? 0 : readable - wire::CONTROL_BLOCK_BYTES));
        return refuse(Done::BadRequest);
    }
    const size_t blocks = size_t((payload_bytes + 15) / 16);
    if (payload_blocks < blocks) {
        // The smaller copy goes first: the two need not fit at once.
        payload.reset();
        payload_blocks = 0;
        try {
            payload.reset(new Block16[blocks]);
            payload_blocks = blocks;
        } catch (const std::bad_alloc&) {
            say(fmt::format("serve: request {} needs {} bytes of private memory for its copy; none is left\n", id,
                            payload_bytes));
            return refuse(Done::OutOfMemory);
        }
    }
    std::memcpy(payload.get(), transport.request_view() + wire::CONTROL_BLOCK_BYTES, size_t(payload_bytes));
    const std::span<const uint8_t> request(reinterpret_cast<const uint8_t*>(payload.get()), size_t(payload_bytes));

    Request_View view;
    Request_Scratch scratch;
    if (const Parse_Error refused = read_request(request, &memo, view, scratch); refused != Parse_Error::None) {
        say(fmt::format("serve: request {} refused ({})\n", id, parse_error_name(refused)));
        return refuse(Done::BadRequest);
    }
    if (view.width != f.width || view.height != f.height) {
        say(fmt::format("serve: RENDER announced {}x{} but the payload asks for {}x{}\n", f.width, f.height,
                        view.width, view.height));
        return refuse(Done::BadRequest);
    }

    // The render's timing line (with TARNWICK_TRACE_RENDERS): device
    // bring-up when this render paid it (the first render shows the one
    // after the handshake), the pipelines it made and how many of them the
    // pipeline cache held, and the frame with the samples it was asked for
    // and, when it was cancelled, the cancel checks it made. (A traced frame
    // waits for each sample before the next: its timestamps are read per
    // submission.)
    const auto ms_since = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    };
    double bring_up_ms = std::exchange(early_bring_up_ms, 0.0);
    if (!device_up) {
        const Brought_Up b = failed_early ? *std::exchange(failed_early, std::nullopt) : bring_up_now();
        bring_up_ms = b.ms;
        if (b.result != Vk_Error::None) {
            say(fmt::format("serve: no device: {} - {}\n", vk_error_name(b.result), b.report.reason));
            publish_device_line(service.control, b.report.tier, b.report.reason, 0);
            return refuse(b.result == Vk_Error::Shader_Missing ? Done::ShaderMissing : Done::InternalError);
        }
        adopt(b);
    }

    if (warm_up_asked(view)) return warm_up(id, view, bring_up_ms);
    probe_multisample(view);

    // Sizes in 64 bits, against the section's real size.
    const uint64_t picture = uint64_t(f.width) * f.height * 4;
    const uint64_t section = transport.pixel_section_bytes();
    if (picture > section || !transport.commit_pixels(picture)) {
        if (picture > section)
            say(fmt::format("serve: a {}x{} picture needs {} bytes; the pixel section holds {}\n", f.width, f.height,
                            picture, section));
        return refuse(Done::OutOfMemory);
    }
    const uint64_t with_heights = wire::landscape_heights_offset(picture) + wire::LANDSCAPE_AREA_BYTES;
    std::span<uint32_t> heights;
    if (view.landscape.layer_count > 0 && with_heights <= section && transport.commit_pixels(with_heights))
        heights = std::span<uint32_t>(
            reinterpret_cast<uint32_t*>(transport.pixel_view() + wire::landscape_heights_offset(picture)),
            size_t(wire::LANDSCAPE_HEIGHT_COUNT));

    int32_t drawn_supersample = 0;
    uint32_t degraded = 0;
    Shadow_Owners slots = wire::empty_done_slots();
    Pick_Report report_a;
    Rig_Report report_b;
    int32_t side = 0;
    Place_Outputs outputs;
    outputs.picture_bgra = std::span<uint8_t>(transport.pixel_view(), size_t(picture));
    outputs.supersample = &drawn_supersample;
    outputs.fallback_flags = &degraded;
    outputs.shadow_owners = &slots;
    outputs.pick = &report_a;
    outputs.preview = heights;
    outputs.preview_side = &side;
    outputs.rig = &report_b;
    bool settle_preview = false;
    outputs.settle_preview = &settle_preview;
    std::string stages;
    if (helper.trace_renders) outputs.timing = &stages;
    const Pipeline_Tally pipelines_before = pipeline_tally();
    const auto frame_started = std::chrono::steady_clock::now();
    const Vk_Error result = renderer.render(view, outputs, Cancel_Check{cancel_poll, &service});
    const double frame_ms = ms_since(frame_started);
    if (multisample_on_trial) {
        multisample_on_trial = false;
        publish_probe(wire::MultisampleProbe::Works);
    }
    const Pipeline_Tally pipelines_after = pipeline_tally();

    // A side the heights area cannot hold is not handed on.
    if (heights.empty() || side < 0 || uint64_t(side) > wire::MAX_DONE_LANDSCAPE_SIDE ||
        uint64_t(side) * uint64_t(side) > wire::LANDSCAPE_HEIGHT_COUNT)
        side = 0;
    if (side != 0)
        wire::store_landscape_trailer(transport.pixel_view(), picture,
                                      {landscape_key(view.landscape), uint32_t(side), 0});
    const uint64_t cancel_after = cancel_word(service.control);
    const bool cancelled = result == Vk_Error::None && cancel_after != 0 && cancel_after == id;
    // The heartbeat starts at 1 and counts each cancel check.
    const uint64_t cancel_checks = wire::load_control_word(service.control, wire::ControlWord::Progress) - 1;
    if (helper.trace_renders) {
        const wire::RenderSettings& s = view.header.settings;
        append_helper_log(fmt::format("{} render {}: {}x{} ss={} drawn_ss={} env={} floor={} flags=0x{:08X} pid={} "
                                      "refining={} -> {}\n",
                                      serve_local_time(), id, f.width, f.height, s.supersample, drawn_supersample,
                                      s.env_id, s.floor_id, s.flags, serve_process_id(),
                                      stream_unsettled() || settle_preview, vk_error_name(result)));
        append_helper_log(fmt::format("{} render {} timing: bring-up {:.1f} ms, frame {:.1f} ms ({} samples asked{}), "
                                      "pipelines made {} ({} from the cache) in {:.1f} ms; {}\n",
                                      serve_local_time(), id, bring_up_ms, frame_ms, view.header.sample_budget,
                                      cancelled ? fmt::format(", cancelled after {} checks", cancel_checks) : "",
                                      pipelines_after.made - pipelines_before.made,
                                      pipelines_after.cache_hits - pipelines_before.cache_hits,
                                      double(pipelines_after.create_us - pipelines_before.create_us) / 1000.0,
                                      stages));
    }
    if (const std::string validation = renderer.take_validation_text(); !validation.empty())
        append_helper_log(fmt::format("validation, request {} ({}x{}):\n{}", id, f.width, f.height, validation));

    if (result == Vk_Error::None) {
        if (degraded != 0) say(fmt::format("[WARN] serve: request {} rendered degraded (0x{:x})\n", id, degraded));
        const wire::Bytes done =
            write_done({.status = cancelled ? Done::Cancelled : Done::Ok,
                        .request_id = id,
                        .samples = cancelled ? wire::load_control_word(service.control, wire::ControlWord::Progress)
                                             : f.sample_budget,
                        .width = view.width,
                        .height = view.height,
                        .degraded = degraded,
                        .slots = slots,
                        .refining = landscape_building() || stream_unsettled() || settle_preview,
                        .pick = report_a,
                        .landscape_side = uint16_t(side),
                        .rig = report_b});
        if (!answer(done)) return Serve_End{Exit_Transport};
        return std::nullopt;
    }
    if (result == Vk_Error::Device_Lost) {
        say(fmt::format("serve: the graphics driver reset (TDR) during request {}; restarting the render helper\n",
                        id));
        const wire::Bytes done =
            write_done({.status = Done::DeviceLost, .request_id = id, .width = f.width, .height = f.height});
        return Serve_End{answer(done) ? Exit_Device_Lost : Exit_Transport};
    }
    say(fmt::format("serve: request {} failed ({})\n", id, vk_error_name(result)));
    return refuse(failure_code(result));
}

// A warm-up answers Ok with no samples and no picture; a failure is
// answered as a render's would be.
std::optional<Serve_End> Loop::warm_up(uint64_t id, Request_View& view, double bring_up_ms) {
    const Pipeline_Tally pipelines_before = pipeline_tally();
    const auto started = std::chrono::steady_clock::now();
    const Vk_Error result = renderer.warm_up(view);
    const double warm_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const Pipeline_Tally pipelines_after = pipeline_tally();
    if (helper.trace_renders)
        append_helper_log(fmt::format("{} render {} timing: bring-up {:.1f} ms, warm-up {:.1f} ms, pipelines made {} "
                                      "({} from the cache) in {:.1f} ms -> {}\n",
                                      serve_local_time(), id, bring_up_ms, warm_ms,
                                      pipelines_after.made - pipelines_before.made,
                                      pipelines_after.cache_hits - pipelines_before.cache_hits,
                                      double(pipelines_after.create_us - pipelines_before.create_us) / 1000.0,
                                      vk_error_name(result)));
    if (result == Vk_Error::None) {
        if (!answer(write_done({.status = Done::Ok, .request_id = id, .samples = 0, .width = view.width,
                                .height = view.height})))
            return Serve_End{Exit_Transport};
        return std::nullopt;
    }
    if (result == Vk_Error::Device_Lost) {
        say(fmt::format("serve: the graphics driver reset (TDR) during request {}; restarting the render helper\n",
                        id));
        const wire::Bytes done =
            write_done({.status = Done::DeviceLost, .request_id = id, .width = view.width, .height = view.height});
        return Serve_End{answer(done) ? Exit_Device_Lost : Exit_Transport};
    }
    say(fmt::format("serve: warm-up request {} failed ({})\n", id, vk_error_name(result)));
    const wire::Bytes done = write_error_done(failure_code(result), id);
    if (!answer(done)) return Serve_End{Exit_Transport};
    return std::nullopt;
}

class Device_Renderer final : public Serve_Renderer {
public:
    explicit Device_Renderer(const Helper_Options& options) : options_(options) {}
    Vk_Error bring_up(Tier_Report& report, uint64_t& budget) override {
        const Capability_Overrides overrides = overrides_from_options(options_);
        const Vk_Error result = create_device_forced(overrides, options_, device_);
        if (result != Vk_Error::None) {
            report = detected_tier_report(overrides, options_);
            return result;
        }
        up_ = true;
        report = device_.report;
        budget = vram_budget_override();
        if (budget == 0) budget = vram_budget_from_free(0, device_.memory_properties);
        // The render target (its contexts, the forward pass, the pipelines
        // every frame draws with) is the device's, made once: with the
        // device, so that it is ready before the first request, and with it
        // the default environment when the cache holds it. A failure here
        // is met again, and answered, by the first frame.
        Render_Target* target = nullptr;
        if (render_target_create(device_, target) == Vk_Error::None && target) (void)environment_ahead(*target);
        return Vk_Error::None;
    }
    Vk_Error render(Request_View& view, const Place_Outputs& outputs, const Cancel_Check& cancel) override {
        return place_request(device_, view, outputs, cancel);
    }
    Vk_Error warm_up(Request_View& view) override { return warm_up_scene(device_, view); }
    uint64_t device_key() const override {
        if (!up_) return 0;
        const VkPhysicalDeviceProperties& p = device_.properties;
        uint64_t key = wire::fnv1a64(wire::FNV_OFFSET_BASIS, p.deviceName, std::strlen(p.deviceName));
        for (const uint32_t word : {p.vendorID, p.deviceID, p.driverVersion}) key = wire::fnv1a64_u32(key, word);
        return key;
    }
    uint32_t samples_granted(uint32_t samples) override {
        return up_ ? choose_sample_count(samples, device_.properties.limits.framebufferColorSampleCounts) : samples;
    }
    bool multisample_works(uint32_t samples) override {
        Render_Target* target = nullptr;
        if (!up_ || render_target_create(device_, target) != Vk_Error::None || !target) return false;
        if (multisample_probe(*target, samples) == Vk_Error::None) return true;
        target->multisample_refused = true;
        return false;
    }
    void draw_one_sample() override {
        Render_Target* target = nullptr;
        if (up_ && render_target_create(device_, target) == Vk_Error::None && target)
            target->multisample_refused = true;
    }
    std::string take_validation_text() override {
        if (!up_ || !device_.validation_log) return {};
        std::lock_guard<std::mutex> hold(device_.validation_log->lock);
        std::string text = std::move(device_.validation_log->text);
        device_.validation_log->text.clear();
        return text;
    }
    bool ready_for_exit() override { return up_ && device_ready_for_exit(device_); }
    void shut_down() override {
        if (!up_) return;
        placed_destroy();
        destroy_device(device_);
        up_ = false;
    }
    ~Device_Renderer() override { shut_down(); }

private:
    Helper_Options options_;
    Device device_;
    bool up_ = false;
};

}  // namespace

std::string fault_name(Fault fault) {
    for (const Fault_Entry& entry : fault_table)
        if (entry.fault == fault) return entry.name;
    return fmt::format("Fault({})", uint64_t(fault));
}

std::optional<Fault> fault_from_text(std::string_view text) {
    for (const Fault_Entry& entry : fault_table)
        if (text == entry.text) return entry.fault;
    return std::nullopt;
}

Serve_Parse parse_serve_args(const std::vector<std::string>& args, const Helper_Io& io) {
    Serve_Parse p;
    if (args.size() < 5) {
        io.err("usage: tarnwick_render.exe --serve <pipe> <req-section> <px-section> <cancel-event> [--fault "
               "<name>] [--metrics <section>]\n");
        p.exit_code = Exit_Usage;
        return p;
    }
    p.options.pipe = args[1];
    p.options.request_section = args[2];
    p.options.pixel_section = args[3];
    p.options.cancel_event = args[4];
    for (size_t i = 5; i < args.size(); ++i) {
        if (args[i] == "--fault") {
            if (i + 1 >= args.size()) {
                io.err("--fault needs a name\n");
                p.exit_code = Exit_Usage;
                return p;
            }
            const std::string& name = args[++i];
            const std::optional<Fault> fault = fault_from_text(name);
            if (!fault) {
                io.err(fmt::format("--fault: unknown fault {}\n", quote_text(name)));
                p.exit_code = Exit_Usage;
                return p;
            }
            p.options.fault = *fault;
            io.err(fmt::format("serve: FAULT INJECTION ACTIVE - {}\n", fault_name(*fault)));
        } else if (args[i] == "--metrics") {
            if (i + 1 >= args.size()) {
                io.err("--metrics needs a section name\n");
                p.exit_code = Exit_Usage;
                return p;
            }
            p.options.metrics = !args[++i].empty();
        }
    }
    return p;
}

std::string control_block_refusal(std::span<const uint8_t, 16> head) {
    wire::ControlBlock theirs;
    std::memcpy(static_cast<void*>(&theirs), head.data(), head.size());
    const wire::ControlBlock ours = wire::initial_control_block();
    if (theirs.magic != ours.magic)
        return fmt::format("serve: the control block's magic is 0x{:08x}, not 0x{:08x} - this helper and its client "
                           "were built from different definitions of the shared block\n",
                           theirs.magic, ours.magic);
    if (theirs.block_bytes != ours.block_bytes || theirs.cancel_offset != ours.cancel_offset ||
        theirs.progress_offset != ours.progress_offset)
        return fmt::format("serve: the control block's shape disagrees - client says {} bytes with cancel at {} and "
                           "heartbeat at {}; this build has {}, {} and {}\n",
                           theirs.block_bytes, theirs.cancel_offset, theirs.progress_offset, ours.block_bytes,
                           ours.cancel_offset, ours.progress_offset);
    return {};
}

Spare_Figures renderer_spare_figures() { return {}; }

uint64_t spare_device_memory(uint64_t budget, const Spare_Figures& figures) {
    const uint64_t f = 32 * MiB * std::min<uint64_t>(4, std::max<uint64_t>(1, budget / (256 * MiB)));
    uint64_t reserve = figures.reserved[0] + figures.reserved[1];
    if (reserve == 0) reserve = f;
    const auto left = [&](uint64_t taken) { return taken >= budget ? 0 : budget - taken; };
    if (figures.alternative && (!figures.alternative_second || figures.alternative_third != 0))
        return left(reserve + figures.alternative_bytes[0] + figures.alternative_bytes[1]);
    const uint64_t atlas_room = budget < GiB ? budget / 4 : 256 * MiB;
    const uint64_t g = atlas_room > f ? atlas_room - f : 0;
    uint64_t n = std::bit_floor(std::min<uint64_t>(g / (2 * MiB), 64));
    if (g < 2 * MiB || n < 3) n = 2;
    if (figures.atlas_cell_limit != 0 && n >= figures.atlas_cell_limit) n = figures.atlas_cell_limit;
    const uint32_t o = uint32_t(std::bit_width(n) - 1);
    const uint32_t k = o / 2;
    const uint64_t texels = (uint64_t(512) << (o - k)) * (uint64_t(512) << k);
    return left(reserve + texels * 8);
}


std::unique_ptr<Serve_Renderer> make_device_renderer(const Helper_Options& options) {
    return std::make_unique<Device_Renderer>(options);
}

Serve_End serve_connected(const Serve_Options& options, const Helper_Options& helper, Serve_Transport& transport,
                          Serve_Renderer& renderer, const Helper_Io& io) {
    Loop loop{options, helper, transport, renderer, io};
    loop.service.control = transport.request_view();

    if (const int code = loop.handshake(); code != Exit_Ok) return Serve_End{code};
    loop.bring_up_early();
    for (;;) {
        uint8_t buffer[CONTROL_FRAME_BYTES] = {};
        uint32_t length = 0;
        const Serve_Transport::Read read = transport.read_message(buffer, length);
        if (read == Serve_Transport::Read::Closed || (read == Serve_Transport::Read::Message && length == 0))
            return Serve_End{Exit_Ok};
        // A longer message is a peer that does not speak this protocol, not
        // an orderly close.
        if (read == Serve_Transport::Read::Too_Long) {
            io.err(fmt::format("serve: a control frame arrived more than {} bytes long; every frame is exactly {}\n",
                               CONTROL_FRAME_BYTES, CONTROL_FRAME_BYTES));
            return Serve_End{Exit_Transport};
        }
        if (length != CONTROL_FRAME_BYTES) {
            io.err(fmt::format("serve: a control frame arrived {} bytes long; every frame is exactly {}\n", length,
                               CONTROL_FRAME_BYTES));
            return Serve_End{Exit_Transport};
        }
        if (std::optional<Serve_End> end = loop.frame(buffer)) return *end;
    }
}

int serve_mode(const std::vector<std::string>& args, const Helper_Options& helper, const Helper_Io& io) {
    if (open_helper_log())
        io.err(fmt::format("{} serve: helper {} started\n", serve_local_time(), serve_process_id()));
    const Serve_Parse parse = parse_serve_args(args, io);
    if (parse.exit_code) return *parse.exit_code;
    if (parse.options.metrics) io.err("serve: metrics off: this build has no metrics\n");
    if (parse.options.fault == Fault::Die_Before_Connect) end_process_now(Exit_Fault_Injected);

    int code = Exit_Transport;
    std::unique_ptr<Serve_Transport> transport = open_serve_transport(parse.options, io, code);
    if (!transport) return code;
    std::unique_ptr<Serve_Renderer> renderer = make_device_renderer(helper);
    const Serve_End end = serve_connected(parse.options, helper, *transport, *renderer, io);
    if (end.immediate) end_process_now(end.code);
    // The client has closed the pipe and waits for this process to end (a
    // thumbnail's host before it exits itself, a host stopping an idle
    // helper). Freeing the scene's buffers, the pipelines and the device
    // one by one cost a million-triangle thumbnail's helper about 150 ms of
    // that wait; the process's end frees them at once.
    if (end.code == Exit_Ok && renderer->ready_for_exit()) end_process_now(end.code);
    renderer->shut_down();
    transport.reset();
    return end.code;
}

}  // namespace tarnwick::render
