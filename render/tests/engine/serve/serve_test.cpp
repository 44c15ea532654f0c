// The serve loop over a scripted transport: the command line, the control
// block, the hello, every fault, refused frames and requests, the device
// bring-up and the answers' bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "engine/serve/serve.h"
#include "gpu/platform.h"
#include "gpu_test_support.h"
#include "passes/landscape/landscape.h"
#include "tarnwick/wire/frames/frames.h"
#include "test_request.h"
#include "test_support.h"

namespace tarnwick::render {
namespace {

namespace wire = tarnwick::wire;
using Done = wire::RenderDoneCode;
using CR = wire::CheckResult;

struct Captured {
    std::string text;
    Helper_Io io() {
        Helper_Io io;
        io.out = [this](std::string_view t) { text += t; };
        io.err = [this](std::string_view t) { text += t; };
        return io;
    }
};

struct alignas(16) Block {
    uint8_t b[16];
};

// The client's side of the pipe as a script: inbound messages, outbound
// answers, a control block and a pixel section in ordinary memory.
class Fake_Transport final : public Serve_Transport {
public:
    struct Inbound {
        Read read = Read::Message;
        std::vector<uint8_t> bytes;
    };
    std::deque<Inbound> inbound;
    std::vector<std::vector<uint8_t>> outbound;
    std::vector<Block> request;  // control block, then the payload
    std::vector<uint8_t> pixels;
    uint64_t readable = 0;
    bool fail_commit = false;
    uint64_t commit_limit = UINT64_MAX;  // commits above it fail
    bool fail_writes = false;
    uint64_t committed = 0;
    uint32_t slept_ms = 0;
    uint32_t sleeps = 0;
    std::function<void(uint32_t)> on_sleep;

    explicit Fake_Transport(uint64_t pixel_bytes = 64 * 48 * 4) : request(4096), pixels(size_t(pixel_bytes)) {
        wire::write_control_block(control(), wire::initial_control_block());
        readable = wire::CONTROL_BLOCK_BYTES;
    }
    uint8_t* control() { return reinterpret_cast<uint8_t*>(request.data()); }
    void put_request(const std::vector<uint8_t>& bytes) {
        const size_t at = wire::CONTROL_BLOCK_BYTES;
        if (at + bytes.size() > request.size() * 16) request.resize((at + bytes.size()) / 16 + 1);
        std::memcpy(control() + at, bytes.data(), bytes.size());
        readable = at + bytes.size();
    }
    uint64_t word(wire::ControlWord word) { return wire::load_control_word(control(), word); }
    void set_word(wire::ControlWord word, uint64_t v) { wire::store_control_word(control(), word, v); }
    wire::ControlBlock block() { return wire::copy_control_block(control()); }
    void push(std::vector<uint8_t> bytes) { inbound.push_back({Read::Message, std::move(bytes)}); }

    std::function<void(size_t)> before_read;  // with the count of messages read so far
    size_t reads = 0;

    Read read_message(uint8_t (&buffer)[CONTROL_FRAME_BYTES], uint32_t& length) override {
        if (before_read) before_read(reads);
        ++reads;
        length = 0;
        if (inbound.empty()) return Read::Closed;
        Inbound next = std::move(inbound.front());
        inbound.pop_front();
        if (next.read != Read::Message) return next.read;
        if (next.bytes.size() > CONTROL_FRAME_BYTES) return Read::Too_Long;
        if (!next.bytes.empty()) std::memcpy(buffer, next.bytes.data(), next.bytes.size());
        length = uint32_t(next.bytes.size());
        return Read::Message;
    }
    bool write_message(std::span<const uint8_t> bytes) override {
        if (fail_writes) return false;
        outbound.emplace_back(bytes.begin(), bytes.end());
        return true;
    }
    uint8_t* request_view() override { return control(); }
    uint64_t readable_request_bytes() override { return readable; }
    uint8_t* pixel_view() override { return pixels.data(); }
    uint64_t pixel_section_bytes() override { return pixels.size(); }
    bool commit_pixels(uint64_t bytes) override {
        if (fail_commit || bytes > pixels.size() || bytes > commit_limit) return false;
        committed = std::max(committed, bytes);
        return true;
    }
    void sleep_ms(uint32_t ms) override {
        slept_ms += ms;
        ++sleeps;
        if (on_sleep) on_sleep(sleeps);
    }
};

// A renderer that records its calls and answers as told.
class Fake_Renderer final : public Serve_Renderer {
public:
    Vk_Error bring_up_result = Vk_Error::None;
    Vk_Error render_result = Vk_Error::None;
    int bring_ups = 0, renders = 0;
    uint32_t degraded = 0;
    int32_t side = 0;
    std::function<void()> during_render;
    Cancel_Check cancel;  // the check the loop gave the render running now
    // What the view's request bytes and indices held once during_render ran.
    std::vector<uint8_t> request_after;
    std::vector<uint32_t> indices_after;

    Vk_Error bring_up(Tier_Report& report, uint64_t& budget) override {
        ++bring_ups;
        report.tier = Tier::Standard;
        report.reason = bring_up_result == Vk_Error::None ? "a fake device" : "no Vulkan driver here";
        budget = uint64_t(4) << 30;
        return bring_up_result;
    }
    Vk_Error render(Request_View& view, const Place_Outputs& outputs, const Cancel_Check& check) override {
        ++renders;
        cancel = check;
        for (size_t i = 0; i < outputs.picture_bgra.size(); ++i) outputs.picture_bgra[i] = uint8_t(i * 7);
        *outputs.fallback_flags = degraded;
        (*outputs.shadow_owners)[0] = 3;
        if (!outputs.preview.empty()) *outputs.preview_side = side;
        if (during_render) during_render();
        // A real renderer reads the request's sections all through the frame.
        request_after.assign(view.request.begin(), view.request.end());
        indices_after.assign(view.indices.begin(), view.indices.end());
        return render_result;
    }
    std::string take_validation_text() override { return {}; }
    void shut_down() override {}
    Vk_Error warm_up_result = Vk_Error::None;
    int warm_ups = 0;
    Vk_Error warm_up(Request_View&) override {
        ++warm_ups;
        return warm_up_result;
    }
};

// The triangle request with the warm-up bit in its interaction word.
std::vector<uint8_t> warm_up_request() {
    serve_test::TriangleRequest r(64, 48);
    r.header.settings.interaction |= wire::INTERACTION_WARM_UP;
    return r.finish();
}

wire::Bytes hello(uint32_t role = 0) { return wire::encode_hello(role, 0); }

wire::DoneFrame done_of(const std::vector<uint8_t>& bytes) {
    wire::DoneFrame f;
    EXPECT_EQ(wire::parse_done(bytes, f), CR::None);
    return f;
}

struct Session {
    Fake_Transport transport;
    Fake_Renderer renderer;
    Captured log;
    Serve_Options options;
    Helper_Options helper;
    Serve_End end;
    std::vector<uint8_t> request = serve_test::triangle_request(64, 48);

    explicit Session(uint64_t pixel_bytes = 64 * 48 * 4) : transport(pixel_bytes) {
        transport.put_request(request);
        transport.push(hello());
    }
    void render(uint64_t id, uint64_t samples = 16) {
        transport.push(wire::encode_render(id, uint32_t(request.size()), 64, 48, samples));
    }
    void go() {
        const Helper_Io io = log.io();
        end = serve_connected(options, helper, transport, renderer, io);
    }
    // The answers after the helper's hello and ack.
    std::vector<wire::DoneFrame> answers() {
        std::vector<wire::DoneFrame> out;
        for (size_t i = 2; i < transport.outbound.size(); ++i) out.push_back(done_of(transport.outbound[i]));
        return out;
    }
};

TEST(ServeArgs, CommandLineRefusalsAndFaults) {
    const std::vector<std::string> names = {"--serve", "p", "r", "x", "c"};
    struct Case {
        std::vector<std::string> extra;
        bool short_line;
        std::optional<int> exit;
        Fault fault;
        bool metrics;
        std::string text;
    };
    const Case cases[] = {
        {{}, true, Exit_Usage, Fault::None, false,
         "usage: tarnwick_render.exe --serve <pipe> <req-section> <px-section> <cancel-event> [--fault <name>] "
         "[--metrics <section>]\n"},
        {{"--fault"}, false, Exit_Usage, Fault::None, false, "--fault needs a name\n"},
        {{"--fault", "Silent"}, false, Exit_Usage, Fault::None, false, "--fault: unknown fault \"Silent\"\n"},
        {{"--metrics"}, false, Exit_Usage, Fault::None, false, "--metrics needs a section name\n"},
        {{"--fault", "silent", "--fault", "slow-cancellable", "stray"}, false, std::nullopt, Fault::Slow_Cancellable,
         false, "serve: FAULT INJECTION ACTIVE - Silent\nserve: FAULT INJECTION ACTIVE - Slow_Cancellable\n"},
        {{"--fault", "none", "--metrics", "m"}, false, std::nullopt, Fault::None, true,
         "serve: FAULT INJECTION ACTIVE - None\n"},
        {{"--metrics", ""}, false, std::nullopt, Fault::None, false, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.short_line ? std::vector<std::string>{"--serve", "p", "r", "x"} : names;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Captured log;
        const Serve_Parse p = parse_serve_args(args, log.io());
        EXPECT_EQ(p.exit_code, c.exit) << c.text;
        EXPECT_EQ(log.text, c.text);
        if (!c.exit) {
            EXPECT_EQ(p.options.fault, c.fault);
            EXPECT_EQ(p.options.metrics, c.metrics);
            EXPECT_EQ(p.options.cancel_event, "c");
        }
    }
    EXPECT_EQ(fault_from_text("shader-missing"), Fault::Shader_Missing);
    EXPECT_EQ(fault_name(Fault(99)), "Fault(99)");
}

TEST(ServeControlBlock, RefusesAnotherMagicOrShape) {
    const auto refusal = [](uint32_t magic, uint32_t size, uint32_t cancel, uint32_t beat) {
        uint8_t head[16];
        const uint32_t words[4] = {magic, size, cancel, beat};
        std::memcpy(head, words, 16);
        return control_block_refusal(std::span<const uint8_t, 16>(head));
    };
    EXPECT_EQ(refusal(wire::CONTROL_BLOCK_MAGIC, 256, 16, 32), "");
    EXPECT_EQ(refusal(wire::CONTROL_BLOCK_MAGIC, 512, 16, 32),
              "serve: the control block's shape disagrees - client says 512 bytes with cancel at 16 and heartbeat "
              "at 32; this build has 256, 16 and 32\n");
    EXPECT_NE(refusal(0x4B445755u, 256, 16, 32).find("magic is 0x4b445755, not 0x4b445754"), std::string::npos);
}

TEST(ServeSpare, BudgetLessReserveAndAtlas) {
    constexpr uint64_t MiB = 1 << 20;
    struct Case {
        uint64_t budget;
        Spare_Figures figures;
        uint64_t expected;
    };
    Spare_Figures alternative;
    alternative.alternative = true;
    alternative.alternative_bytes[0] = 100 * MiB;
    alternative.alternative_bytes[1] = 28 * MiB;
    Spare_Figures alternative_off = alternative;
    alternative_off.alternative_second = true;  // second flag set, third figure 0: the atlas estimate
    Spare_Figures limited;
    limited.atlas_cell_limit = 16;
    Spare_Figures reserved;
    reserved.reserved[0] = 10 * MiB;
    reserved.reserved[1] = 6 * MiB;
    const Case cases[] = {
        {4096 * MiB, {}, 3840 * MiB},                      // F 128, 64 cells of 2 MiB
        {4096 * MiB, alternative, (4096 - 128 - 128) * MiB},  // B - F - the two figures
        {4096 * MiB, alternative_off, 3840 * MiB},
        {4096 * MiB, limited, (4096 - 128 - 32) * MiB},    // 16 cells: 2048 x 2048 texels
        {4096 * MiB, reserved, (4096 - 16 - 128) * MiB},
        {512 * MiB, {}, (512 - 64 - 64) * MiB},            // A 128, G 64: 32 cells, 2^3 x 2^2
        {256 * MiB, {}, (256 - 32 - 32) * MiB},            // A 64, G 32: 16 cells
        {64 * MiB, {}, (64 - 32 - 4) * MiB},               // A 16 < F: 2 cells, 4 MiB
        {16 * MiB, {}, 0},                                 // the reserve alone does not fit
        {0, {}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(spare_device_memory(c.budget, c.figures), c.expected) << c.budget / MiB;
}

TEST(ServeDone, FieldsLandAtTheirOffsets) {
    Shadow_Owners slots;
    slots.fill(wire::DONE_SLOT_EMPTY);
    slots[0] = 1;
    slots[16] = 4095;
    Pick_Report pick;
    pick.kind = 2;
    pick.id = 77;
    pick.data[47] = 9;
    Rig_Report rig;
    rig.flags = 15;
    rig.directions[8] = 0.5f;
    const wire::Bytes bytes = write_done({.status = Done::Ok,
                                          .request_id = 42,
                                          .samples = 16,
                                          .width = 64,
                                          .height = 48,
                                          .degraded = 0x5,
                                          .slots = slots,
                                          .refining = true,
                                          .pick = pick,
                                          .landscape_side = 2048,
                                          .rig = rig});
    ASSERT_EQ(bytes.size(), 208u);
    const wire::DoneFrame f = done_of(bytes);
    EXPECT_EQ(f.request_id, 42u);
    EXPECT_EQ(f.samples, 16u);
    EXPECT_EQ(f.degraded, 5u);
    EXPECT_EQ(f.slots[0], 1);
    EXPECT_EQ(f.slots[16], 4095);
    EXPECT_EQ(f.refining, 1);
    EXPECT_EQ(f.landscape_side, 2048);
    EXPECT_EQ(f.report_a_kind, 2u);
    EXPECT_EQ(f.report_a_word1, 77u);
    EXPECT_EQ(f.report_a_data[47], 9);
    EXPECT_EQ(f.report_b_kind, 15u);
    EXPECT_EQ(f.report_b_value, 0.5f);
    const wire::DoneFrame e = done_of(write_error_done(Done::BadRequest, 0));
    EXPECT_EQ(e.status, uint32_t(Done::BadRequest));
    for (uint16_t s : e.slots) EXPECT_EQ(s, wire::DONE_SLOT_EMPTY);
}

TEST(ServeHandshake, RefusalsSendBothFramesThenExit) {
    struct Case {
        const char* name;
        std::function<void(wire::Bytes&)> edit;
        Done status;
    };
    const Case cases[] = {
        {"version 36", [](wire::Bytes& b) { b[4] = 36; }, Done::ProtocolMismatch},
        {"digest", [](wire::Bytes& b) { b[9] ^= 0x40; }, Done::LayoutMismatch},
        {"padding", [](wire::Bytes& b) { b[40] = 1; }, Done::BadRequest},
        {"role 2", [](wire::Bytes& b) { b[20] = 2; }, Done::BadRequest},
        {"tag", [](wire::Bytes& b) { b[3] = 'X'; }, Done::BadRequest},
    };
    for (const Case& c : cases) {
        Session run;
        c.edit(run.transport.inbound.front().bytes);
        run.render(1);
        run.go();
        EXPECT_EQ(run.end.code, Exit_Handshake) << c.name;
        ASSERT_EQ(run.transport.outbound.size(), 2u) << c.name;
        wire::HelloFrame ours;
        EXPECT_EQ(wire::parse_hello(run.transport.outbound[0], ours), CR::None);
        EXPECT_EQ(ours.role, 1u);
        wire::HelloAckFrame ack;
        ASSERT_EQ(wire::parse_hello_ack(run.transport.outbound[1], ack), CR::None);
        EXPECT_EQ(ack.accepted, 0u);
        EXPECT_EQ(ack.status, uint32_t(c.status)) << c.name;
        EXPECT_NE(run.log.text.find("serve: the client's HELLO was refused ("), std::string::npos);
        EXPECT_EQ(run.renderer.bring_ups, 0);
    }
    // No hello at all, or one of another length.
    for (size_t length : {size_t(0), size_t(63)}) {
        Session run;
        run.transport.inbound.front().bytes.resize(length);
        run.go();
        EXPECT_EQ(run.end.code, Exit_Handshake);
        EXPECT_EQ(run.log.text, fmt::format("serve: no HELLO from the client ({} bytes)\n", length));
        EXPECT_TRUE(run.transport.outbound.empty());
    }
}

TEST(ServeHandshake, FaultsChangeOnlyTheHelpersHello) {
    Session plain;
    plain.go();
    for (Fault fault : {Fault::Bad_Digest, Fault::Bad_Version}) {
        Session run;
        run.options.fault = fault;
        run.go();
        EXPECT_EQ(run.end.code, Exit_Ok);
        std::vector<uint8_t> expected = plain.transport.outbound[0];
        if (fault == Fault::Bad_Digest) expected[8] ^= 1;
        else expected[4] = 38;
        EXPECT_EQ(run.transport.outbound[0], expected);
        EXPECT_EQ(run.transport.outbound[1], plain.transport.outbound[1]);  // accepted
    }
}

TEST(ServeLoop, MessagesOfTheWrongSizeEndTheLoop) {
    struct Case {
        Fake_Transport::Inbound message;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {{Serve_Transport::Read::Message, std::vector<uint8_t>(40)}, Exit_Transport,
         "serve: a control frame arrived 40 bytes long; every frame is exactly 64\n"},
        {{Serve_Transport::Read::Message, std::vector<uint8_t>(100)}, Exit_Transport,
         "serve: a control frame arrived more than 64 bytes long; every frame is exactly 64\n"},
        {{Serve_Transport::Read::Message, {}}, Exit_Ok, ""},
        {{Serve_Transport::Read::Closed, {}}, Exit_Ok, ""},
    };
    for (const Case& c : cases) {
        Session run;
        run.transport.inbound.push_back(c.message);
        run.render(1);
        run.go();
        EXPECT_EQ(run.end.code, c.code) << c.text;
        EXPECT_EQ(run.log.text, c.text);
        EXPECT_EQ(run.transport.outbound.size(), 2u);
    }
}

TEST(ServeLoop, RefusedFramesAreAnsweredAndTheLoopGoesOn) {
    Session run;
    run.transport.push(wire::encode_cancel(1, 1));  // dropped while idle
    run.transport.push(wire::encode_render(5, uint32_t(run.request.size()), 64, 48, 0));  // no samples
    wire::Bytes padded = wire::encode_render(6, uint32_t(run.request.size()), 64, 48, 4);
    padded[60] = 1;
    run.transport.push(padded);
    run.transport.push(wire::encode_render(7, 1055, 64, 48, 4));  // shorter than a header
    run.render(8);
    run.go();
    EXPECT_EQ(run.end.code, Exit_Ok);
    const auto answers = run.answers();
    ASSERT_EQ(answers.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(answers[i].status, uint32_t(Done::BadRequest));
        EXPECT_EQ(answers[i].request_id, 0u);
    }
    EXPECT_EQ(answers[3].status, uint32_t(Done::Ok));
    EXPECT_EQ(answers[3].request_id, 8u);
    EXPECT_NE(run.log.text.find("serve: RENDER frame refused (Bad_Enum)\n"), std::string::npos);
    EXPECT_NE(run.log.text.find("serve: RENDER frame refused (Bad_Padding)\n"), std::string::npos);
    EXPECT_NE(run.log.text.find("serve: RENDER frame refused (Too_Short)\n"), std::string::npos);
}

TEST(ServeLoop, FaultsAnswerWithoutReadingTheRequest) {
    struct Case {
        Fault fault;
        int code;
        bool immediate;
        size_t answers;
        Done status;
        uint64_t id_offset;
        uint64_t samples;
        uint32_t slept;
    };
    const Case cases[] = {
        {Fault::Silent, Exit_Ok, false, 0, Done::Ok, 0, 0, 0},
        {Fault::Die_On_Render, Exit_Fault_Injected, true, 0, Done::Ok, 0, 0, 0},
        {Fault::Stale_Done, Exit_Ok, false, 2, Done::Ok, 1, 1, 0},
        {Fault::Slow_Done, Exit_Ok, false, 2, Done::Ok, 0, 1, 1500},
        {Fault::Device_Lost, Exit_Device_Lost, false, 1, Done::DeviceLost, 0, 0, 0},
        {Fault::Shader_Missing, Exit_Ok, false, 2, Done::ShaderMissing, 0, 0, 0},
        {Fault::Slow_Cancellable, Exit_Ok, false, 2, Done::Ok, 0, 1, 10000},  // 500 rounds of 10 ms each
        {Fault::Slow_First_Render, Exit_Ok, false, 2, Done::Ok, 0, 1, 3000},   // the second renders: 16
    };
    for (const Case& c : cases) {
        Session run;
        run.options.fault = c.fault;
        // A garbage payload: faults act before the request is read.
        std::vector<uint8_t> garbage(run.request.size(), 0xEE);
        run.transport.put_request(garbage);
        run.render(3);
        run.render(4);
        run.go();
        const std::string name = fault_name(c.fault);
        EXPECT_EQ(run.end.code, c.code) << name;
        EXPECT_EQ(run.end.immediate, c.immediate) << name;
        EXPECT_EQ(run.transport.slept_ms, c.slept) << name;
        const auto answers = run.answers();
        ASSERT_EQ(answers.size(), c.answers) << name;
        if (c.answers == 0) continue;
        EXPECT_EQ(answers[0].status, uint32_t(c.status)) << name;
        EXPECT_EQ(answers[0].request_id, 3 + c.id_offset) << name;
        EXPECT_EQ(answers[0].samples, c.samples) << name;
        const bool sized = c.status == Done::Ok || c.status == Done::DeviceLost;
        EXPECT_EQ(answers[0].width, sized ? 64u : 0u) << name;
        if (c.fault == Fault::Slow_First_Render) {
            EXPECT_EQ(answers[1].status, uint32_t(Done::BadRequest));
        }
        EXPECT_EQ(run.renderer.renders, 0) << name;
    }
}

TEST(ServeLoop, TruncatedDoneWritesOnlyThirtyTwoBytes) {
    Session run;
    run.options.fault = Fault::Truncated_Done;
    run.render(3);
    run.go();
    EXPECT_EQ(run.end.code, Exit_Ok);
    ASSERT_EQ(run.transport.outbound.size(), 3u);
    EXPECT_EQ(run.transport.outbound[2].size(), 32u);
}

TEST(ServeLoop, SlowCancellableStopsWhenTheCancelWordNamesTheRequest) {
    Session run;
    run.options.fault = Fault::Slow_Cancellable;
    run.transport.on_sleep = [&](uint32_t sleeps) {
        if (sleeps == 100) run.transport.set_word(wire::ControlWord::Cancel_Request, 9);  // another request: ignored
        if (sleeps == 150) run.transport.set_word(wire::ControlWord::Cancel_Request, 3);
    };
    run.render(3);
    run.go();
    const auto answers = run.answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, uint32_t(Done::Cancelled));
    EXPECT_EQ(answers[0].samples, 0u);
    EXPECT_EQ(answers[0].width, 64u);
    EXPECT_EQ(run.transport.sleeps, 150u);
    EXPECT_EQ(run.transport.word(wire::ControlWord::Current_Request), 3u);
}

TEST(ServeRender, RefusedRequestsAreAnsweredWithTheirId) {
    struct Case {
        const char* name;
        std::function<void(Session&)> edit;
        const char* text;
    };
    const Case cases[] = {
        {"past the committed bytes",
         [](Session& r) { r.transport.readable = wire::CONTROL_BLOCK_BYTES + r.request.size() - 16; },
         "declares"},
        {"a broken request",
         [](Session& r) {
             std::vector<uint8_t> bad = r.request;
             bad[0] ^= 0xFF;
             r.transport.put_request(bad);
         },
         "serve: request 2 refused ("},
        {"another size",
         [](Session& r) { r.transport.put_request(serve_test::triangle_request(32, 48)); },
         "serve: RENDER announced 64x48 but the payload asks for 32x48\n"},
    };
    for (const Case& c : cases) {
        Session run;
        c.edit(run);
        run.render(2);
        run.go();
        EXPECT_EQ(run.end.code, Exit_Ok) << c.name;
        const auto answers = run.answers();
        ASSERT_EQ(answers.size(), 1u) << c.name;
        EXPECT_EQ(answers[0].status, uint32_t(Done::BadRequest)) << c.name;
        EXPECT_EQ(answers[0].request_id, 2u) << c.name;
        EXPECT_NE(run.log.text.find(c.text), std::string::npos) << c.name << ": " << run.log.text;
        // The device came up after the handshake, and only then.
        EXPECT_EQ(run.renderer.bring_ups, 1) << c.name;
        EXPECT_EQ(run.renderer.renders, 0) << c.name;
    }
}

TEST(ServeRender, TheDeviceComesUpAfterTheHandshakeBeforeAnyRequest) {
    // Hello, then the client closes: the device is up and published.
    Session run;
    run.go();
    EXPECT_EQ(run.end.code, Exit_Ok);
    EXPECT_EQ(run.renderer.bring_ups, 1);
    const std::string line = "Standard: a fake device";
    const wire::ControlBlock block = run.transport.block();
    ASSERT_EQ(block.device_name_bytes, line.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.device_name), line.size()), line);
    EXPECT_EQ(block.device_budget, uint64_t(3840) << 20);

    // A helper started to inject a fault leaves it to its first request.
    Session faulty;
    faulty.options.fault = Fault::Slow_Done;
    faulty.go();
    EXPECT_EQ(faulty.renderer.bring_ups, 0);
}

TEST(ServeRender, RequestBytesAreCopiedBeforeTheyAreChecked) {
    // The client rewrites the whole request in the section while the frame
    // renders: the renderer reads on in the private copy the reader checked.
    Session run;
    run.renderer.during_render = [&] {
        std::memset(run.transport.control() + wire::CONTROL_BLOCK_BYTES, 0xEE, run.request.size());
    };
    run.render(2);
    run.render(3);
    run.go();
    const auto answers = run.answers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].status, uint32_t(Done::Ok));
    EXPECT_EQ(run.renderer.renders, 1);
    EXPECT_TRUE(run.renderer.request_after == run.request);
    EXPECT_EQ(run.renderer.indices_after, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(answers[1].status, uint32_t(Done::BadRequest));  // the section now holds garbage
}

TEST(ServeRender, AFailedBringUpIsAnsweredAndRetried) {
    // The bring-up after the handshake fails; the first request is answered
    // with that failure, the second tries again.
    Session run;
    run.renderer.bring_up_result = Vk_Error::No_Loader;
    run.render(2);
    run.render(3);
    run.go();
    EXPECT_EQ(run.end.code, Exit_Ok);
    EXPECT_EQ(run.renderer.bring_ups, 2);
    const auto answers = run.answers();
    ASSERT_EQ(answers.size(), 2u);
    for (const auto& a : answers) EXPECT_EQ(a.status, uint32_t(Done::InternalError));
    EXPECT_NE(run.log.text.find("serve: no device: No_Loader - no Vulkan driver here\n"), std::string::npos);
    const std::string line = "Standard: no Vulkan driver here";
    const wire::ControlBlock block = run.transport.block();
    EXPECT_EQ(block.device_name_bytes, line.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.device_name), line.size()), line);
    EXPECT_EQ(block.device_tier, 1);
    EXPECT_EQ(block.device_budget, 0u);

    Session shaders;
    shaders.renderer.bring_up_result = Vk_Error::Shader_Missing;
    shaders.render(2);
    shaders.go();
    EXPECT_EQ(shaders.answers().at(0).status, uint32_t(Done::ShaderMissing));
}

TEST(ServeRender, ARenderIsAnsweredWithItsPictureAndReports) {
    Session run;
    run.render(2, 16);
    run.render(3, 16);
    run.go();
    EXPECT_EQ(run.end.code, Exit_Ok);
    EXPECT_EQ(run.renderer.bring_ups, 1);  // the device stays up
    EXPECT_EQ(run.renderer.renders, 2);
    const auto answers = run.answers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].status, uint32_t(Done::Ok));
    EXPECT_EQ(answers[1].request_id, 3u);
    EXPECT_EQ(answers[1].samples, 16u);
    EXPECT_EQ(answers[1].width, 64u);
    EXPECT_EQ(answers[1].slots[0], 3);
    EXPECT_EQ(answers[1].slots[1], wire::DONE_SLOT_EMPTY);
    EXPECT_EQ(run.transport.committed, 64u * 48 * 4);
    EXPECT_EQ(run.transport.pixels[10], uint8_t(70));
    EXPECT_EQ(run.transport.word(wire::ControlWord::Device_Budget), uint64_t(3840) << 20);
    EXPECT_EQ(run.transport.word(wire::ControlWord::Progress), 1u);
}

TEST(ServeRender, AWarmUpIsAnsweredWithoutAFrame) {
    struct Case {
        Vk_Error error;
        Done status;
    };
    const Case cases[] = {
        {Vk_Error::None, Done::Ok},
        {Vk_Error::Texture_Missing, Done::TextureMissing},
        {Vk_Error::Out_Of_Device_Memory, Done::OutOfMemory},
    };
    for (const Case& c : cases) {
        Session run;
        run.renderer.warm_up_result = c.error;
        run.request = warm_up_request();
        run.transport.put_request(run.request);
        run.render(2, 1);
        run.go();
        EXPECT_EQ(run.end.code, Exit_Ok);
        EXPECT_EQ(run.renderer.bring_ups, 1);
        EXPECT_EQ(run.renderer.warm_ups, 1);
        EXPECT_EQ(run.renderer.renders, 0);
        // No picture: the pixel section is not even committed.
        EXPECT_EQ(run.transport.committed, 0u);
        const auto answers = run.answers();
        ASSERT_EQ(answers.size(), 1u) << vk_error_name(c.error);
        EXPECT_EQ(answers[0].status, uint32_t(c.status)) << vk_error_name(c.error);
        EXPECT_EQ(answers[0].request_id, 2u);
        EXPECT_EQ(answers[0].samples, 0u);
    }
}

TEST(ServeRender, RealDeviceWarmsUpAndThenDrawsTheSameScene) {
    Fake_Transport transport;
    const std::vector<uint8_t> warm = warm_up_request();
    const std::vector<uint8_t> request = serve_test::triangle_request(64, 48);
    // The warm-up is the helper's first request (nothing is sized yet); the
    // frame of the same scene is asked after it.
    transport.put_request(warm);
    transport.before_read = [&](size_t reads) {
        if (reads == 2) transport.put_request(request);
    };
    transport.push(hello());
    transport.push(wire::encode_render(2, uint32_t(warm.size()), 64, 48, 1));
    transport.push(wire::encode_render(3, uint32_t(request.size()), 64, 48, 4));
    Captured log;
    const Helper_Options helper;
    std::unique_ptr<Serve_Renderer> renderer = make_device_renderer(helper);
    const Serve_End end = serve_connected({}, helper, transport, *renderer, log.io());
    renderer->shut_down();
    EXPECT_EQ(end.code, Exit_Ok);
    ASSERT_EQ(transport.outbound.size(), 4u) << log.text;
    const wire::DoneFrame warmed = done_of(transport.outbound[2]);
    EXPECT_EQ(warmed.status, uint32_t(Done::Ok)) << log.text;
    EXPECT_EQ(warmed.samples, 0u);
    const wire::DoneFrame drawn = done_of(transport.outbound[3]);
    EXPECT_EQ(drawn.status, uint32_t(Done::Ok)) << log.text;
    EXPECT_EQ(drawn.samples, 4u);
    EXPECT_TRUE(std::any_of(transport.pixels.begin(), transport.pixels.end(), [](uint8_t b) { return b != 0; }));
}

TEST(ServeRender, CancelPollCountsAndSeesTheCancelWord) {
    Session run;
    run.renderer.during_render = [&] {
        EXPECT_FALSE(run.renderer.cancel());
        run.transport.set_word(wire::ControlWord::Cancel_Request, 1);  // another request's id
        EXPECT_FALSE(run.renderer.cancel());
        run.transport.set_word(wire::ControlWord::Cancel_Request, 2);
        EXPECT_TRUE(run.renderer.cancel());
    };
    run.render(2);
    run.go();
    const auto answers = run.answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, uint32_t(Done::Cancelled));
    EXPECT_EQ(answers[0].samples, 4u);  // 1, then three polls
}

TEST(ServeRender, FailuresMapToTheirAnswers) {
    struct Case {
        Vk_Error error;
        Done status;
        int code;
    };
    const Case cases[] = {
        {Vk_Error::Texture_Missing, Done::TextureMissing, Exit_Ok},
        {Vk_Error::Shader_Missing, Done::ShaderMissing, Exit_Ok},
        {Vk_Error::Out_Of_Device_Memory, Done::OutOfMemory, Exit_Ok},
        {Vk_Error::No_Feature, Done::InternalError, Exit_Ok},
        {Vk_Error::Device_Lost, Done::DeviceLost, Exit_Device_Lost},
    };
    for (const Case& c : cases) {
        Session run;
        run.renderer.render_result = c.error;
        run.render(2);
        run.render(3);
        run.go();
        EXPECT_EQ(run.end.code, c.code) << vk_error_name(c.error);
        const auto answers = run.answers();
        ASSERT_EQ(answers.size(), c.code == Exit_Ok ? 2u : 1u);
        EXPECT_EQ(answers[0].status, uint32_t(c.status));
        EXPECT_EQ(answers[0].request_id, 2u);
        EXPECT_EQ(answers[0].width, c.error == Vk_Error::Device_Lost ? 64u : 0u);
    }
}

TEST(ServeRender, CommitFailuresAndBrokenWrites) {
    Session commit;
    commit.transport.fail_commit = true;
    commit.render(2);
    commit.go();
    EXPECT_EQ(commit.answers().at(0).status, uint32_t(Done::OutOfMemory));
    EXPECT_EQ(commit.renderer.renders, 0);

    Session small(64 * 48 * 4 - 4);  // a pixel section smaller than the picture
    small.render(2);
    small.go();
    EXPECT_EQ(small.answers().at(0).status, uint32_t(Done::OutOfMemory));

    Session writes;
    writes.render(2);
    writes.transport.fail_writes = true;
    writes.go();
    EXPECT_EQ(writes.end.code, Exit_Handshake);  // the hello itself could not go out
}

TEST(ServeRender, LandscapeHeightsGoBehindThePictureWhenTheyFit) {
    // full_request holds a one-layer 64-cell landscape and asks for 64x48.
    const std::vector<uint8_t> request = wire_test::full_request().build();
    const uint64_t picture = 64 * 48 * 4;
    struct Case {
        uint64_t pixel_bytes;
        uint64_t commit_limit;
        uint16_t side;
    };
    const uint64_t room = picture + 16 + wire::LANDSCAPE_AREA_BYTES;
    const Case cases[] = {
        {room, UINT64_MAX, 2},
        {room - 4, UINT64_MAX, 0},  // no room: rendered without heights
        {room, picture, 0},         // the heights' commit fails: the same
    };
    for (const Case& c : cases) {
        Session run(c.pixel_bytes);
        run.transport.commit_limit = c.commit_limit;
        run.request = request;
        run.transport.put_request(request);
        run.renderer.side = 2;
        run.render(2);
        run.go();
        const auto answers = run.answers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].status, uint32_t(Done::Ok));
        EXPECT_EQ(answers[0].landscape_side, c.side);
        if (c.side == 0) {
            EXPECT_EQ(run.transport.committed, picture);
            continue;
        }
        const wire::LandscapeTrailer trailer = wire::load_landscape_trailer(run.transport.pixels.data(), picture);
        Request_View view;
        Request_Scratch scratch;
        std::vector<Block> aligned(request.size() / 16 + 1);
        std::memcpy(aligned.data(), request.data(), request.size());
        ASSERT_EQ(read_request({reinterpret_cast<const uint8_t*>(aligned.data()), request.size()}, nullptr, view,
                               scratch),
                  Parse_Error::None);
        EXPECT_EQ(trailer.key, landscape_key(view.landscape));
        EXPECT_NE(trailer.key, 0u);
        EXPECT_EQ(trailer.side, 2u);
        EXPECT_EQ(trailer.reserved, 0u);
    }
}

TEST(ServeRender, LandscapeKeySkipsLayersThatStartWithTwenty) {
    Landscape_View a;
    a.resolution = 64;
    a.extent[0] = 1.0f;
    a.extent[1] = 2.0f;
    std::vector<uint8_t> layers(128, 0);
    a.layers = layers;
    const uint64_t both = landscape_key(a);
    std::vector<uint8_t> skipped = layers;
    skipped[64] = 20;
    skipped[100] = 9;  // inside the skipped layer: no effect
    Landscape_View b = a;
    b.layers = skipped;
    Landscape_View one = a;
    one.layers = std::span<const uint8_t>(layers.data(), 64);
    EXPECT_EQ(landscape_key(b), landscape_key(one));
    EXPECT_NE(landscape_key(b), both);
    Landscape_View wider = a;
    wider.extent[1] = 3.0f;
    EXPECT_NE(landscape_key(wider), both);
}

TEST(ServeRender, TraceLinesOnlyWhenAsked) {
    for (const bool trace : {true, false}) {
        tw_test::TempDir dir;
        // The helper log's folder comes from the environment: the log is
        // written before any options record exists.
        ASSERT_TRUE(platform_setenv("LOCALAPPDATA", dir.path().string()));
        Session run;
        run.helper.trace_renders = trace;
        run.render(2);
        run.go();
        platform_unsetenv("LOCALAPPDATA");
        const auto file = dir.path() / "Tarnwick" / "logs" / "helper.log";
        if (!trace) {
            EXPECT_FALSE(std::filesystem::exists(file));
            continue;
        }
        const std::vector<uint8_t> bytes = tw_test::read_all(file);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_NE(text.find(" render 2: 64x48 ss=1 drawn_ss=0 env=2 floor=0 flags=0x"), std::string::npos) << text;
        EXPECT_NE(text.find(" refining=false -> None\n"), std::string::npos) << text;
        // The render's timing line: bring-up (paid by this first render),
        // the frame and the pipelines it made.
        const size_t timing = text.find(" render 2 timing: bring-up ");
        ASSERT_NE(timing, std::string::npos) << text;
        EXPECT_NE(text.find(" ms, frame ", timing), std::string::npos) << text;
        EXPECT_NE(text.find(" from the cache) in ", timing), std::string::npos) << text;
    }
}

TEST(ServeRender, RealDeviceRendersEveryRequestAndPublishesTheDevice) {
    Fake_Transport transport;
    const std::vector<uint8_t> request = serve_test::triangle_request(64, 48);
    transport.put_request(request);
    transport.push(hello());
    transport.push(wire::encode_render(2, uint32_t(request.size()), 64, 48, 4));
    transport.push(wire::encode_render(3, uint32_t(request.size()), 64, 48, 4));
    Captured log;
    const Helper_Options helper;
    std::unique_ptr<Serve_Renderer> renderer = make_device_renderer(helper);
    const Serve_End end = serve_connected({}, helper, transport, *renderer, log.io());
    renderer->shut_down();
    EXPECT_EQ(end.code, Exit_Ok);
    ASSERT_EQ(transport.outbound.size(), 4u);
    for (size_t i = 2; i < 4; ++i) {
        const wire::DoneFrame f = done_of(transport.outbound[i]);
        EXPECT_EQ(f.status, uint32_t(Done::Ok));
        EXPECT_EQ(f.samples, 4u);
    }
    EXPECT_GT(wire::copy_control_block(transport.control()).device_name_bytes, 0u);
}

}  // namespace
}  // namespace tarnwick::render
