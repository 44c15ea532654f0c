// The render service over transport_peer, a stand-in helper that answers
// each request the way its action word asks (peer_protocol.h): late, for an
// older request, with a short or long done frame, not at all, or by dying.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "peer_protocol.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/import/mesh_validate.h"
#include "tarnwick/platform/render_service.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/wire/frames/multisample_record.h"
#include "tarnwick/wire/text.h"
#include "tarnwick/wire/validate.h"
#include "tarnwick/wire/writer/writer.h"
#include "test_support.h"

using namespace tarnwick;
using namespace tarnwick::platform;
namespace peer = transport_peer;

namespace {

std::wstring beside_tests(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    return path.substr(0, path.find_last_of(L"\\/")) + L"\\" + name;
}

RenderServiceOptions peer_options(std::string fault = {}) {
    RenderServiceOptions o;
    o.helper_path = beside_tests(L"transport_peer.exe");
    o.fault = std::move(fault);
    o.deadline_override_ms = 5000;
    o.shutdown_wait_ms = 5000;
    o.timings.connect_ms = 5000;
    o.timings.handshake_ms = 5000;
    o.timings.cancel_ack_ms = 50;
    o.timings.grace_device_up_ms = 400;
    o.timings.grace_device_down_ms = 400;
    o.timings.read_cancel_ms = 500;
    o.timings.slot_teardown_ms = 2000;
    return o;
}

const Scene& triangle_scene() {
    static const Scene scene = [] {
        Scene s;
        s.positions = SharedVec<Vec3>(std::vector<Vec3>{{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}});
        s.indices = SharedVec<uint32_t>(std::vector<uint32_t>{0, 1, 2});
        return validate_mesh(std::move(s), nullptr, nullptr, 1).value();
    }();
    return scene;
}

Camera camera_for(const Scene& scene, float yaw_shift = 0) {
    Camera c = frame_bounds_default(scene.bounds, false, 1.0f, 0.6981317f, 0);
    c.eye.x += yaw_shift;
    return c;
}

struct Shot {
    std::vector<uint8_t> pixels;
    std::string refusal;
};

Shot render(RenderService& service, peer::Action action, uint32_t param = 0, uint32_t size = 16,
            float camera_shift = 0) {
    wire::RenderSettings settings;
    settings.weight_bone = peer::action_word(action, param);
    Shot shot;
    shot.pixels = service.render_default_rig(triangle_scene(), camera_for(triangle_scene(), camera_shift), settings,
                                             size, size, nullptr, nullptr, Render_Quick);
    shot.refusal = RenderService::last_refusal_reason();
    return shot;
}

}  // namespace

TEST(RenderService, RendersBgraPixelsAndReusesTheSlotForANewCamera) {
    auto service = RenderService::create(peer_options());
    const Shot first = render(*service, peer::Answer);
    ASSERT_EQ(first.pixels.size(), 16u * 16 * 4) << first.refusal;
    EXPECT_TRUE(first.refusal.empty());
    EXPECT_TRUE(RenderService::last_render_served());
    EXPECT_EQ(first.pixels[3], 0xFF);  // the peer's pattern is opaque
    EXPECT_EQ(service->request_count(), 1u);
    EXPECT_FALSE(service->last_prepare_reused());

    // Same scene, another camera: the slot's bytes with a rewritten header.
    const Shot second = render(*service, peer::Answer, 0, 16, 0.25f);
    ASSERT_EQ(second.pixels.size(), 16u * 16 * 4) << second.refusal;
    EXPECT_TRUE(service->last_prepare_reused());
    EXPECT_EQ(service->request_count(), 1u);
    EXPECT_EQ(service->slots_in_use(), 1u);
    EXPECT_EQ(service->helper_spawns(), 1u);
    EXPECT_EQ(RenderService::status_text(), "Peer Device");

    // The last request reads back whole, with the second camera in its header.
    const std::vector<uint8_t> last = service->last_request_bytes();
    ASSERT_GE(last.size(), wire::REQUEST_HEADER_BYTES);
    wire::RequestHeader header;
    std::memcpy(static_cast<void*>(&header), last.data(), sizeof header);
    EXPECT_FLOAT_EQ(header.camera.eye_x, camera_for(triangle_scene(), 0.25f).eye.x);

    // Another picture size within the same texture edge still reuses the
    // bytes; the header carries the size.
    const Shot bigger = render(*service, peer::Answer, 0, 24);
    EXPECT_EQ(bigger.pixels.size(), 24u * 24 * 4) << bigger.refusal;
    EXPECT_EQ(service->request_count(), 1u);

    // An edited scene (a new revision) is built again, into a second slot.
    Scene edited = triangle_scene();
    edited.revision += 1;
    wire::RenderSettings settings;
    EXPECT_FALSE(service->render_default_rig(edited, camera_for(edited), settings, 16, 16, nullptr, nullptr,
                                             Render_Quick)
                     .empty());
    EXPECT_EQ(service->request_count(), 2u);
    EXPECT_EQ(service->slots_in_use(), 2u);
}

TEST(RenderService, AZeroSizedPictureIsNeitherDrawnNorRefused) {
    auto service = RenderService::create(peer_options());
    wire::RenderSettings settings;
    const auto pixels = service->render_default_rig(triangle_scene(), camera_for(triangle_scene()), settings, 0, 480,
                                                    nullptr, nullptr, Render_Quick);
    EXPECT_TRUE(pixels.empty());
    EXPECT_TRUE(RenderService::last_refusal_reason().empty());
    EXPECT_EQ(service->helper_spawns(), 0u);
}

// A helper that dies mid-request costs one refusal; the next call restarts
// it, and a completed render clears the budget again.
TEST(RenderService, SurvivesTheHelperDyingMidRequest) {
    auto service = RenderService::create(peer_options());
    const Shot died = render(*service, peer::Crash);
    EXPECT_TRUE(died.pixels.empty());
    EXPECT_EQ(died.refusal, "the helper failed with HelperDied");
    EXPECT_EQ(service->crash_failures(), 1u);

    const Shot next = render(*service, peer::Answer);
    EXPECT_EQ(next.pixels.size(), 16u * 16 * 4) << next.refusal;
    EXPECT_EQ(service->helper_spawns(), 2u);
    EXPECT_EQ(service->crash_failures(), 0u);
    EXPECT_EQ(service->restarts(), 0u);

    // With the budget clear, one more death is again only a refusal.
    EXPECT_EQ(render(*service, peer::Crash).refusal, "the helper failed with HelperDied");
    EXPECT_FALSE(service->gpu_disabled());
    EXPECT_FALSE(render(*service, peer::Answer).pixels.empty());
}

// Two crash-class failures before a completed render switch the GPU path
// off for the session; later renders are refused without a new process.
TEST(RenderService, SpendingTheBudgetSwitchesTheGpuOff) {
    struct Case {
        const char* name;
        peer::Action action;
        const char* first_reason;
    } cases[] = {
        {"dies", peer::Crash, "the helper failed with HelperDied"},
        {"short done frame", peer::Short, "the helper failed with ProtocolError"},
        {"long done frame", peer::Oversize, "the helper failed with ProtocolError"},
        {"newer request id", peer::NewerId, "the helper failed with ProtocolError"},
    };
    for (const Case& c : cases) {
        auto service = RenderService::create(peer_options());
        EXPECT_EQ(render(*service, c.action).refusal, c.first_reason) << c.name;
        const Shot second = render(*service, c.action);
        EXPECT_TRUE(second.pixels.empty()) << c.name;
        EXPECT_EQ(second.refusal, c.first_reason) << c.name;
        EXPECT_TRUE(service->gpu_disabled()) << c.name;
        EXPECT_EQ(service->gpu_state(), 3) << c.name;
        const uint32_t spawns = service->helper_spawns();
        const Shot third = render(*service, peer::Answer);
        EXPECT_NE(third.refusal.find("2 crash-class failures in this session"), std::string::npos)
            << c.name << ": " << third.refusal;
        EXPECT_EQ(service->helper_spawns(), spawns) << c.name;
        EXPECT_EQ(RenderService::status_text(), "Unavailable - " + third.refusal) << c.name;
    }
}

TEST(RenderService, AHelperThatNeverConnectsIsRefusedThenGivenUp) {
    auto service = RenderService::create(peer_options("no-connect"));
    const Shot first = render(*service, peer::Answer);
    EXPECT_TRUE(first.pixels.empty());
    EXPECT_EQ(first.refusal, "the render helper failed with HelperDied");
    EXPECT_FALSE(service->gpu_disabled());
    const Shot second = render(*service, peer::Answer);
    EXPECT_TRUE(service->gpu_disabled());
    EXPECT_NE(second.refusal.find("the render helper failed with HelperDied"), std::string::npos) << second.refusal;
}

// A late answer is a soft refusal: the helper is left running, nothing is
// counted, and the late reply is drained before the next request.
TEST(RenderService, ALateAnswerIsASoftRefusal) {
    RenderServiceOptions options = peer_options();
    options.deadline_override_ms = 300;
    auto service = RenderService::create(options);
    for (const peer::Action action : {peer::Slow, peer::Late}) {  // Late also ignores the cancel
        const Shot late = render(*service, action, 900);
        EXPECT_EQ(late.refusal, "the graphics card did not finish this frame inside the pane's time budget");
        EXPECT_EQ(service->crash_failures(), 0u);
        EXPECT_FALSE(service->gpu_disabled());
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const Shot next = render(*service, peer::Answer);
        EXPECT_EQ(next.pixels.size(), 16u * 16 * 4) << next.refusal;
    }
    EXPECT_EQ(service->helper_spawns(), 1u);
}

TEST(RenderService, AnAnswerForAnOlderRequestIsDropped) {
    auto service = RenderService::create(peer_options());
    const Shot shot = render(*service, peer::StaleFirst);
    EXPECT_EQ(shot.pixels.size(), 16u * 16 * 4) << shot.refusal;
}

TEST(RenderService, InstallAndBuildFaultsSwitchTheGpuOffAtOnce) {
    {
        RenderServiceOptions options = peer_options();
        options.helper_path = beside_tests(L"no_such_helper.exe");
        auto service = RenderService::create(options);
        const Shot shot = render(*service, peer::Answer);
        EXPECT_EQ(shot.refusal, "tarnwick_render.exe was not found beside platform_tests.exe");
        EXPECT_EQ(service->install_fault_reason(), shot.refusal);
    }
    for (const char* fault : {"version", "digest"}) {
        auto service = RenderService::create(peer_options(fault));
        EXPECT_EQ(render(*service, peer::Answer).refusal, "helper build mismatch") << fault;
        EXPECT_EQ(service->crash_failures(), 0u) << fault;
        EXPECT_TRUE(service->install_fault_reason().empty()) << fault;
    }
    {
        // A fault name that could split into more than one argument never
        // reaches a command line.
        auto service = RenderService::create(peer_options("slow \"x"));
        EXPECT_TRUE(render(*service, peer::Answer).pixels.empty());
        EXPECT_EQ(service->crash_failures(), 1u);
    }
}

// One render at a time: a second caller waits for the helper no longer than
// its own deadline and is refused as busy.
TEST(RenderService, ARenderThatFindsTheHelperBusyForItsWholeDeadlineIsRefused) {
    RenderServiceOptions options = peer_options();
    options.deadline_override_ms = 600;
    options.timings.cancel_ack_ms = 1500;  // the first render holds the lock well past the second's deadline
    auto service = RenderService::create(options);
    ASSERT_FALSE(render(*service, peer::Answer).pixels.empty());
    std::thread first([&] { render(*service, peer::Late, 5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto prepared = service->prepare_mesh(triangle_scene(), camera_for(triangle_scene()), wire::RenderSettings{},
                                          wire::default_light_rig(), 0, 16, 16, nullptr, nullptr, Render_Quick, 1);
    const MeshRenderResult busy = service->run_prepared(prepared, nullptr, nullptr);
    first.join();
    EXPECT_TRUE(busy.refused);
    EXPECT_TRUE(busy.busy);
    EXPECT_EQ(busy.reason, "another mesh render held the single helper for this request's whole 600 ms deadline");
}

bool give_up(void* user) { return static_cast<std::atomic<int>*>(user)->fetch_add(1) >= 4; }

// A caller that gives up gets no picture and no refusal.
TEST(RenderService, ACancelledRenderIsNotARefusal) {
    auto service = RenderService::create(peer_options());
    ASSERT_FALSE(render(*service, peer::Answer).pixels.empty());
    std::atomic<int> polls{0};
    wire::RenderSettings settings;
    settings.weight_bone = peer::action_word(peer::Slow, 3000);
    const auto pixels = service->render_default_rig(triangle_scene(), camera_for(triangle_scene()), settings, 16, 16,
                                                    give_up, &polls, Render_Quick);
    EXPECT_TRUE(pixels.empty());
    EXPECT_TRUE(RenderService::last_refusal_reason().empty());
    EXPECT_EQ(service->crash_failures(), 0u);
    // The thread's record tells where the time went: polled in slices until
    // the caller gave up (well before the helper's 3 s), then the cancel.
    EXPECT_GT(RenderService::until_cancel_ms(), 0u);
    EXPECT_LT(RenderService::until_cancel_ms(), 3000u);
    EXPECT_LT(RenderService::cancel_ms(), 1000u);
    EXPECT_FALSE(render(*service, peer::Answer).pixels.empty());
    EXPECT_EQ(RenderService::until_cancel_ms(), 0u);
    EXPECT_EQ(RenderService::cancel_ms(), 0u);
}

// A quick picture has 1500 ms, except on a cold start, which gets 8000.
TEST(RenderService, ColdStartsGetThePaneDeadline) {
    RenderServiceOptions options = peer_options();
    options.deadline_override_ms = 0;
    auto service = RenderService::create(options);
    const Shot cold = render(*service, peer::Late, 2000);
    EXPECT_EQ(cold.pixels.size(), 16u * 16 * 4) << cold.refusal;
    const Shot warm = render(*service, peer::Late, 2000);
    EXPECT_EQ(warm.refusal, "the graphics card did not finish this frame inside the pane's time budget");

    // A helper started ahead of its first frame (a thumbnail host starts it
    // while it decodes) gives that frame the cold start's deadline too.
    auto ahead = RenderService::create(options);
    ASSERT_TRUE(ahead->start_helper_now());
    const Shot first = render(*ahead, peer::Late, 2000);
    EXPECT_EQ(first.pixels.size(), 16u * 16 * 4) << first.refusal;
    const Shot second = render(*ahead, peer::Late, 2000);
    EXPECT_EQ(second.refusal, "the graphics card did not finish this frame inside the pane's time budget");
}

TEST(RenderService, SlotsAreEvictedOldestFirstAndANewCameraKeepsTheRequest) {
    auto service = RenderService::create(peer_options());
    std::vector<Scene> scenes(9, triangle_scene());
    for (size_t i = 0; i < scenes.size(); ++i) {
        scenes[i].revision = 100 + i;
        wire::RenderSettings settings;
        ASSERT_FALSE(service->render_default_rig(scenes[i], camera_for(scenes[i]), settings, 16, 16, nullptr, nullptr,
                                                 Render_Quick)
                         .empty());
    }
    EXPECT_EQ(service->slots_in_use(), 8u);
    EXPECT_EQ(service->request_count(), 9u);
    // The first scene's slot went; the last one's stayed.
    wire::RenderSettings settings;
    service->render_default_rig(scenes[8], camera_for(scenes[8]), settings, 16, 16, nullptr, nullptr, Render_Quick);
    EXPECT_TRUE(service->last_prepare_reused());
    service->render_default_rig(scenes[0], camera_for(scenes[0]), settings, 16, 16, nullptr, nullptr, Render_Quick);
    EXPECT_FALSE(service->last_prepare_reused());

    // A prepared mesh takes a new camera without a new build.
    const auto prepared = service->prepare_mesh(scenes[8], camera_for(scenes[8]), settings, wire::default_light_rig(),
                                                0, 16, 16, nullptr, nullptr, Render_Quick, 1);
    const auto moved = service->with_camera(prepared, camera_for(scenes[8], 0.5f), false);
    EXPECT_NE(moved->prepared_hash, prepared->prepared_hash);
    const uint32_t builds = service->request_count();
    EXPECT_TRUE(service->run_prepared(moved, nullptr, nullptr).rendered);
    EXPECT_EQ(service->request_count(), builds);

    // The same view prepared again from the kept slot (its lights patched in)
    // has the key of the request first built for it, and another light rig
    // another key.
    Scene fresh = triangle_scene();
    fresh.revision = 300;
    const auto built = service->prepare_mesh(fresh, camera_for(fresh), settings, wire::default_light_rig(), 0, 16,
                                             16, nullptr, nullptr, Render_Pane, 4);
    ASSERT_FALSE(service->last_prepare_reused());
    const auto again = service->prepare_mesh(fresh, camera_for(fresh), settings, wire::default_light_rig(), 0, 16,
                                             16, nullptr, nullptr, Render_Pane, 4);
    ASSERT_TRUE(service->last_prepare_reused());
    EXPECT_EQ(again->prepared_hash, built->prepared_hash);
    auto other = wire::default_light_rig();
    other[0].intensity = 2.0f;
    const auto relit = service->prepare_mesh(fresh, camera_for(fresh), settings, other, 0, 16, 16, nullptr, nullptr,
                                             Render_Pane, 4);
    EXPECT_NE(relit->prepared_hash, built->prepared_hash);
}

TEST(RenderService, ANonFiniteRigLightIsRefusedBeforeAnythingIsSent) {
    auto service = RenderService::create(peer_options());
    auto lights = wire::default_light_rig();
    lights[1].color[0] = std::nanf("");
    wire::RenderSettings settings;
    const auto pixels = service->render_with_lights(triangle_scene(), camera_for(triangle_scene()), settings, lights,
                                                    0, 16, 16, nullptr, nullptr, Render_Quick, 1);
    EXPECT_TRUE(pixels.empty());
    EXPECT_EQ(RenderService::last_refusal_reason(), "the request could not be built for the helper");
    EXPECT_EQ(service->request_count(), 0u);
    EXPECT_EQ(service->crash_failures(), 0u);
}

TEST(RenderService, TheMapsAreSentOnceMoreThenRefused) {
    auto service = RenderService::create(peer_options());
    const Shot shot = render(*service, peer::Status, uint32_t(wire::RenderDoneCode::TextureMissing));
    EXPECT_TRUE(shot.pixels.empty());
    EXPECT_EQ(shot.refusal, "the helper did not keep this model's maps");
    EXPECT_EQ(service->request_count(), 2u);  // the slots were forgotten and the request built again
    EXPECT_EQ(service->crash_failures(), 0u);
}

TEST(RenderService, SoftHelperRefusalsNameTheCause) {
    struct Case {
        wire::RenderDoneCode code;
        const char* reason;
    } cases[] = {
        {wire::RenderDoneCode::OutOfMemory, "this model is larger than the graphics card was able to take at once"},
        {wire::RenderDoneCode::BadRequest, "the graphics card could not be given this model"},
    };
    auto service = RenderService::create(peer_options());
    for (const Case& c : cases) EXPECT_EQ(render(*service, peer::Status, uint32_t(c.code)).refusal, c.reason);
    EXPECT_EQ(service->crash_failures(), 0u);
    const Shot internal = render(*service, peer::Status, uint32_t(wire::RenderDoneCode::InternalError));
    EXPECT_EQ(internal.refusal, "the helper failed with HelperInternalError");
}

// An idle helper is shut down in order; the next render starts a fresh one
// at no cost to the budget.
TEST(RenderService, AnIdleHelperIsShutDownAndStartedAgainForFree) {
    RenderServiceOptions options = peer_options();
    options.idle_period_ms = 150;
    auto service = RenderService::create(options);
    ASSERT_FALSE(render(*service, peer::Answer).pixels.empty());
    const DWORD pid = service->helper_process_id();
    for (int i = 0; i < 100 && service->helper_live(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(service->helper_live());
    ASSERT_FALSE(render(*service, peer::Answer).pixels.empty());
    EXPECT_NE(service->helper_process_id(), pid);
    EXPECT_EQ(service->helper_spawns(), 2u);
    EXPECT_EQ(service->restarts(), 0u);
}

TEST(RenderService, WarmStartsTheHelperAndLeavesNoSlot) {
    auto service = RenderService::create(peer_options());
    service->warm_async(-1);
    for (int i = 0; i < 200 && !service->helper_live(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(service->helper_live());
    for (int i = 0; i < 200 && service->slots_in_use() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(service->start_helper_now());
    EXPECT_EQ(service->slots_in_use(), 0u);
    EXPECT_EQ(service->helper_spawns(), 1u);
}

TEST(RenderService, ShutdownEndsTheHelper) {
    auto service = RenderService::create(peer_options());
    ASSERT_FALSE(render(*service, peer::Answer).pixels.empty());
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, service->helper_process_id());
    ASSERT_NE(process, nullptr);
    destroy_render_service(std::move(service));
    EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process);
}

#ifdef TW_RENDER_EXE
namespace {

// A service over the real helper beside the tests.
std::unique_ptr<RenderService> real_helper_service() {
    RenderServiceOptions options;
    const std::string narrow = TW_RENDER_EXE;
    options.helper_path.assign(narrow.begin(), narrow.end());
    options.deadline_override_ms = 120000;  // a cold software device under wine
    return RenderService::create(options);
}

}  // namespace

// The real helper: a picture whose middle holds the model and whose corner
// is the background, a second render from the slot, and a helper killed
// between renders replaced by the next one.
TEST(RenderServiceWithHelper, RendersAndSurvivesTheHelperBeingKilled) {
    auto service = real_helper_service();
    wire::RenderSettings settings;
    settings.background_r = settings.background_g = settings.background_b = 0;
    settings.background_a = 1;
    // No floor: the view's top reaches down to the ground, which would fill
    // the corner that is to show the background.
    settings.flags &= ~0xE0u;
    auto shoot = [&] {
        return service->render_default_rig(triangle_scene(), camera_for(triangle_scene()), settings, 32, 32, nullptr,
                                           nullptr, Render_Quick);
    };
    const std::vector<uint8_t> first = shoot();
    ASSERT_EQ(first.size(), 32u * 32 * 4) << RenderService::last_refusal_reason();
    const uint8_t* corner = &first[0];
    const uint8_t* middle = &first[(16 * 32 + 16) * 4];
    EXPECT_LT(corner[0] + corner[1] + corner[2], 30);
    EXPECT_GT(middle[0] + middle[1] + middle[2], 60);
    EXPECT_NE(RenderService::status_text().rfind("Pending", 0), 0u) << RenderService::status_text();

    EXPECT_EQ(shoot(), first);
    EXPECT_TRUE(service->last_prepare_reused());

    HANDLE helper = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, service->helper_process_id());
    ASSERT_NE(helper, nullptr);
    TerminateProcess(helper, 0xC0000005u);
    WaitForSingleObject(helper, 5000);
    CloseHandle(helper);
    const std::vector<uint8_t> after = shoot();
    // The death is found by the first render after it, or that render
    // already restarts the helper; either way the budget is not spent.
    const std::vector<uint8_t> again = after.empty() ? shoot() : after;
    EXPECT_EQ(again, first) << RenderService::last_refusal_reason();
    EXPECT_EQ(service->helper_spawns(), 2u);
    EXPECT_FALSE(service->gpu_disabled());
}

namespace {

// 4x multisampled renders of the triangle through a service over the real
// helper: for each render whether it was drawn, its degraded bits, the
// helpers started so far and the pane's words for what it lacks.
struct Multisampled {
    bool rendered = false;
    uint32_t degraded = 0;
    uint32_t spawns = 0;
    std::string loss_text;
};

std::vector<Multisampled> multisampled_renders(int count, RenderKind kind = Render_Quick) {
    auto service = real_helper_service();
    wire::RenderSettings settings;
    settings.flags = (settings.flags & 0x3FFFFFFFu) | (2u << 30);  // the 4x rung
    std::vector<Multisampled> out;
    for (int i = 0; i < count; ++i) {
        const auto prepared = service->prepare_mesh(triangle_scene(), camera_for(triangle_scene()), settings,
                                                    wire::default_light_rig(), 0, 32, 32, nullptr, nullptr,
                                                    kind, 1);
        const MeshRenderResult result = service->run_prepared(prepared, nullptr, nullptr);
        out.push_back({result.rendered, result.reports.fallback_flags, service->helper_spawns(), service->loss_text()});
        if (!result.rendered) std::printf("render %d refused: %s\n", i, result.reason.c_str());
    }
    EXPECT_FALSE(service->gpu_disabled());
    return out;
}

// Sets an environment variable the helper inherits, for one test.
struct HelperVariable {
    const wchar_t* name;
    HelperVariable(const wchar_t* n, const wchar_t* value) : name(n) { SetEnvironmentVariableW(name, value); }
    ~HelperVariable() { SetEnvironmentVariableW(name, nullptr); }
};

}  // namespace

// A device whose multisampled target cannot be made (the probe's pipeline
// refused, in its forms and its stand-in) draws every frame at one sample
// and says so, with one helper.
TEST(RenderServiceWithHelper, ADeviceThatCannotMultisampleDrawsOneSampleAndSaysSo) {
    // The device is stored as one that cannot multisample: in a folder of
    // the test's, not the user's cache.
    const tw_test::TempDir dir;
    const std::wstring cache = (dir / "pipelines.bin").wstring();
    const HelperVariable pipelines(L"TARNWICK_PIPELINE_CACHE", cache.c_str());
    const HelperVariable refuse(L"TARNWICK_REFUSE_PIPELINE",
                                L"multisample_probe.frag, multisample_probe.frag.O0, refused.frag");
    const std::vector<Multisampled> shots = multisampled_renders(3);
    for (size_t i = 0; i < shots.size(); ++i) {
        EXPECT_TRUE(shots[i].rendered) << i;
        EXPECT_NE(shots[i].degraded & wire::Degraded_Multisamples, 0u) << i;
        EXPECT_EQ(shots[i].spawns, 1u) << i;
    }
    // A later service (as in another process) on the listed device says it
    // calmly: what the list holds is no new failure, and the frames drawn
    // at one sample after that line warn of nothing; the pane's words say
    // why the rung is missing.
    tw_test::LogCapture log;
    const std::vector<Multisampled> later = multisampled_renders(3, Render_Pane);
    for (size_t i = 0; i < later.size(); ++i) EXPECT_NE(later[i].degraded & wire::Degraded_Multisamples, 0u) << i;
    EXPECT_FALSE(log.has("could not draw a multisampled frame"));
    EXPECT_TRUE(log.has("lists this device and driver as unable to multisample"));
    EXPECT_LE(log.count("rendered this frame without"), 1u);
    EXPECT_EQ(later.back().loss_text,
              "this graphics device and driver cannot draw multisampled frames, so each frame is drawn with one "
              "sample");
}

// The first multisampled frame tries the device once (the probe's small
// frame, then that frame itself). A driver that can multisample draws every
// frame so; one that ends the helper in the resolve (lavapipe before Mesa 23
// does) costs that one helper, not the frame: the next helper draws it at
// one sample at once, and every frame says it has fewer. The device is
// stored as one that cannot multisample, beside the pipeline cache: a later
// service (as in another process) starts one helper, which does not try.
TEST(RenderServiceWithHelper, AHelperThatDiesTryingMultisamplingIsAskedForOneSample) {
    const tw_test::TempDir dir;
    const std::wstring cache = (dir / "pipelines.bin").wstring();
    const HelperVariable pipelines(L"TARNWICK_PIPELINE_CACHE", cache.c_str());
    const std::filesystem::path record = dir / std::string(wire::MULTISAMPLE_RECORD_NAME);
    const std::vector<Multisampled> shots = multisampled_renders(3);
    ASSERT_EQ(shots.size(), 3u);
    const bool died = shots[0].spawns == 2u;
    for (size_t i = 0; i < shots.size(); ++i) {
        EXPECT_TRUE(shots[i].rendered) << i;
        EXPECT_EQ(shots[i].spawns, died ? 2u : 1u) << i;
        if (died) { EXPECT_NE(shots[i].degraded & wire::Degraded_Multisamples, 0u) << i; }
    }
    std::printf("multisampling %s\n", died ? "ended the first helper" : "works on this device");
    EXPECT_EQ(std::filesystem::exists(record), died);
    if (!died) return;
    const std::vector<Multisampled> later = multisampled_renders(2);
    for (size_t i = 0; i < later.size(); ++i) {
        EXPECT_TRUE(later[i].rendered) << i;
        EXPECT_EQ(later[i].spawns, 1u) << "a later service tried the device again, render " << i;
        EXPECT_NE(later[i].degraded & wire::Degraded_Multisamples, 0u) << i;
    }
}

// The record: one line per device, a key listed once, the oldest dropped
// past its size, lines that are no key ignored, and no record without a
// folder to keep it in.
TEST(MultisampleRecord, ListsDevicesOnceAndOnlyThose) {
    const tw_test::TempDir dir;
    const std::filesystem::path record =
        wire::multisample_record_path(narrow((dir / "cache" / "pipelines.bin").wstring()), "C:/unused");
    EXPECT_EQ(record, dir / "cache" / std::string(wire::MULTISAMPLE_RECORD_NAME));
    EXPECT_EQ(wire::multisample_record_path("", "C:/local"),
              std::filesystem::path("C:/local") / "Tarnwick" / "cache" / std::string(wire::MULTISAMPLE_RECORD_NAME));
    EXPECT_TRUE(wire::multisample_record_path("", "").empty());
    EXPECT_FALSE(wire::multisample_record_add({}, 0x1230));

    EXPECT_FALSE(wire::multisample_record_holds(record, 0x1230));
    ASSERT_TRUE(wire::multisample_record_add(record, 0x1230));
    ASSERT_TRUE(wire::multisample_record_add(record, 0x1230 | 3));  // the probe state bits are no part of the key
    ASSERT_TRUE(wire::multisample_record_add(record, 0xABCDEF0123456780ull));
    const struct {
        uint64_t key;
        bool held;
    } cases[] = {{0x1230, true}, {0x1231, true}, {0xABCDEF0123456780ull, true}, {0x1234, false}, {0, false}};
    for (const auto& c : cases) EXPECT_EQ(wire::multisample_record_holds(record, c.key), c.held) << c.key;
    {
        std::ifstream in(record, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(text, "0000000000001230\nabcdef0123456780\n");
    }
    // Lines that are not keys are skipped, the keys among them still count.
    {
        std::ofstream out(record, std::ios::binary | std::ios::trunc);
        out << "junk\r\n0000000000004560\r\nABCDEF0123456780\n00000000000012\n";
    }
    EXPECT_TRUE(wire::multisample_record_holds(record, 0x4560));
    EXPECT_FALSE(wire::multisample_record_holds(record, 0xABCDEF0123456780ull));
    for (uint64_t k = 1; k <= wire::MULTISAMPLE_RECORD_MAX_DEVICES; ++k)
        ASSERT_TRUE(wire::multisample_record_add(record, k << 8));
    EXPECT_FALSE(wire::multisample_record_holds(record, 0x4560)) << "the oldest stays past the record's size";
    EXPECT_TRUE(wire::multisample_record_holds(record, 1 << 8));
    EXPECT_TRUE(wire::multisample_record_holds(record, wire::MULTISAMPLE_RECORD_MAX_DEVICES << 8));
}

namespace {

// Two quads side by side, one node each (object 0 left, object 1 right);
// `right_only` leaves the left one out.
Scene two_quads(bool right_only) {
    Scene s;
    std::vector<Vec3> positions;
    std::vector<uint32_t> indices;
    for (int q = right_only ? 1 : 0; q < 2; ++q) {
        const float x0 = q == 0 ? -1.1f : 0.1f, x1 = x0 + 1.0f;
        const uint32_t base = uint32_t(positions.size());
        positions.insert(positions.end(), {{x0, -0.5f, 0}, {x1, -0.5f, 0}, {x1, 0.5f, 0}, {x0, 0.5f, 0}});
        indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    s.positions = SharedVec<Vec3>(std::move(positions));
    s.indices = SharedVec<uint32_t>(std::move(indices));
    s.revision = right_only ? 2 : 1;
    Scene checked = validate_mesh(std::move(s), nullptr, nullptr, 1).value();
    const uint32_t quads = right_only ? 1 : 2;
    checked.nodes.resize(quads);
    for (uint32_t i = 0; i < quads; ++i) {
        checked.nodes[i].name = "quad " + std::to_string(i);
        checked.nodes[i].first_vertex = 4 * i;
        checked.nodes[i].vertex_count = 4;
        checked.nodes[i].first_triangle = 2 * i;
        checked.nodes[i].triangle_count = 2;
    }
    return checked;
}

}  // namespace

// What lies under a pixel, asked as the viewer asks: a request with
// pick_pixel through the service to the real helper, the answer in the done
// frame's reports.
TEST(RenderServiceWithHelper, APickNamesTheObjectUnderThePixel) {
    auto service = real_helper_service();
    const Scene both = two_quads(false), right = two_quads(true);
    const Camera camera = camera_for(both);
    auto pick = [&](const Scene& scene, uint32_t x, uint32_t y, uint32_t skip = 0) {
        wire::RenderSettings settings;
        settings.flags &= ~0xE0u;  // no ground
        settings.pick_pixel = x | (y << 16);
        settings.pick_skip = skip;
        const auto prepared = service->prepare_mesh(scene, camera, settings, wire::default_light_rig(), 0, 32, 32,
                                                    nullptr, nullptr, Render_Quick, 1);
        const MeshRenderResult result = service->run_prepared(prepared, nullptr, nullptr);
        EXPECT_TRUE(result.rendered) << prepared->build_failure << " / " << result.reason;
        return result.reports;
    };
    struct Case {
        const char* what;
        const Scene* scene;
        uint32_t x, y, skip;
        uint32_t object;  // index + 1, 0 for nothing
    };
    const Case cases[] = {
        {"the left quad", &both, 9, 16, 0, 1},
        {"the right quad", &both, 22, 16, 0, 2},
        {"the left quad skipped", &both, 9, 16, (1u << 16) | 0u, 0},
        {"the right quad past a skip of the left", &both, 22, 16, (1u << 16) | 0u, 2},
        {"the top-left pixel", &both, 1, 1, 0, 0},
        {"another scene, without the left quad", &right, 9, 16, 0, 0},
        {"another scene's right quad, now object 0", &right, 22, 16, 0, 1},
    };
    for (const Case& c : cases) {
        const DoneReports r = pick(*c.scene, c.x, c.y, c.skip);
        EXPECT_EQ(r.pick_kind, 0u) << c.what;
        EXPECT_EQ(r.pick_id, c.x | (c.y << 16)) << c.what;
        EXPECT_EQ(r.pick_word, c.object) << c.what;
    }
}
#endif

namespace {

// Two triangles, two nodes of one triangle each, two bones
// with a one-frame "Pose" clip and a skin: everything a later frame may
// change without new geometry.
Scene posed_scene() {
    Scene s;
    s.positions =
        SharedVec<Vec3>(std::vector<Vec3>{{-1, -1, 0}, {0, -1, 0}, {0, 1, 0}, {0, -1, 0}, {1, -1, 0}, {1, 1, 0}});
    s.indices = SharedVec<uint32_t>(std::vector<uint32_t>{0, 1, 2, 3, 4, 5});
    s.bones.resize(2);
    s.bones[1].parent = 0;
    s.bones[0].name = "root";
    s.bones[1].name = "tip";
    std::vector<SkinInfluence> skin(6);
    for (size_t i = 0; i < skin.size(); ++i) {
        skin[i].bones[0] = uint16_t(i % 2);
        skin[i].weights[0] = 1;
    }
    s.skin = SharedVec<SkinInfluence>(std::move(skin));
    AnimClip pose;
    pose.name = "Pose";
    pose.frame_count = 1;
    pose.poses = SharedVec<BonePose>(std::vector<BonePose>(2));
    s.clips = {pose};
    s.materials = {Material{}};
    s.triangle_materials = SharedVec<uint32_t>(std::vector<uint32_t>{0, 0});
    Scene checked = validate_mesh(std::move(s), nullptr, nullptr, 1).value();
    checked.nodes.resize(2);
    for (uint32_t i = 0; i < 2; ++i) {
        checked.nodes[i].name = i == 0 ? "left" : "right";
        checked.nodes[i].first_vertex = 3 * i;
        checked.nodes[i].vertex_count = 3;
        checked.nodes[i].first_triangle = i;
        checked.nodes[i].triangle_count = 1;
    }
    return checked;
}

wire::RequestHeader header_of(const std::vector<uint8_t>& request) {
    wire::RequestHeader h;
    std::memcpy(static_cast<void*>(&h), request.data(), sizeof h);
    return h;
}

bool draw(RenderService& service, const Scene& scene, float camera_shift = 0, int32_t kind = Render_Quick,
          const RenderReuse& reuse = {}) {
    wire::RenderSettings settings;
    settings.weight_bone = peer::action_word(peer::Answer, 0);
    const auto prepared = service.prepare_mesh(scene, camera_for(scene, camera_shift), settings,
                                               wire::default_light_rig(), 0, 16, 16, nullptr, nullptr, kind, 1, reuse);
    const MeshRenderResult result = service.run_prepared(prepared, nullptr, nullptr);
    if (!result.rendered)
        ADD_FAILURE() << "not rendered: " << prepared->build_failure << " / " << result.reason;
    return result.rendered;
}

}  // namespace

// A scene whose geometry is unchanged (its geometry cache carried forward)
// but whose materials changed is built over the slot's request: only the
// header and the materials section from its offset on are written, and the
// request the helper then holds is whole and valid.
TEST(RenderService, AMaterialEditIsBuiltOverTheRequestTheHelperHolds) {
    auto service = RenderService::create(peer_options());
    Scene scene = posed_scene();
    ASSERT_TRUE(draw(*service, scene));
    const std::vector<uint8_t> first = service->last_request_bytes();
    ASSERT_EQ(wire::validate_request(first), wire::CheckResult::None);

    Scene edited = scene;
    edited.materials.at(0).base_color_r = 0.25f;
    edited.revision += 1;
    edited.caches.c[1] = edited.revision;  // the edit left the geometry alone
    ASSERT_TRUE(draw(*service, edited));
    EXPECT_EQ(service->request_count(), 2u);
    EXPECT_EQ(service->slots_in_use(), 1u);  // the base slot handed its bytes on
    const std::vector<uint8_t> patched = service->last_request_bytes();
    ASSERT_EQ(wire::validate_request(patched), wire::CheckResult::None);
    const wire::RequestHeader h = header_of(patched);
    EXPECT_EQ(patched.size(), h.payload_bytes);
    EXPECT_EQ(h.geometry_id, header_of(first).geometry_id);
    const wire::SectionSlot materials = h.slot(wire::SectionId::materials);
    ASSERT_EQ(materials.offset, header_of(first).slot(wire::SectionId::materials).offset);
    // The first material record follows the section's 16-byte head; its
    // base colour comes first.
    float red = 0;
    std::memcpy(&red, patched.data() + materials.offset + 16, 4);
    EXPECT_FLOAT_EQ(red, 0.25f);
    // Everything before the materials is the first request's.
    EXPECT_TRUE(std::equal(first.begin() + ptrdiff_t(wire::REQUEST_HEADER_BYTES + 2 * wire::PLACEMENT_BYTES),
                           first.begin() + materials.offset,
                           patched.begin() + ptrdiff_t(wire::REQUEST_HEADER_BYTES + 2 * wire::PLACEMENT_BYTES)));

    // The patched slot serves the next camera as it stands.
    ASSERT_TRUE(draw(*service, edited, 0.5f));
    EXPECT_TRUE(service->last_prepare_reused());
    EXPECT_EQ(service->request_count(), 2u);
}

// Lights that changed with such an edit go with the request built over the
// slot's: its lights section lies before the materials, and the helper
// would otherwise light the edited scene with the first request's lights.
TEST(RenderService, LightsChangedWithAnEditGoWithTheRequestBuiltOverTheSlots) {
    auto service = RenderService::create(peer_options());
    Scene scene = posed_scene();
    ASSERT_TRUE(draw(*service, scene));

    Scene edited = scene;
    edited.materials.at(0).base_color_r = 0.25f;
    edited.revision += 1;
    edited.caches.c[1] = edited.revision;  // the edit left the geometry alone
    auto lights = wire::default_light_rig();
    lights[0].type = 2;
    lights[0].position[1] = 3;
    lights[0].intensity = 5;
    wire::RenderSettings settings;
    settings.weight_bone = peer::action_word(peer::Answer, 0);
    const auto prepared = service->prepare_mesh(edited, camera_for(edited), settings, lights, 0, 16, 16, nullptr,
                                                nullptr, Render_Quick, 1);
    ASSERT_TRUE(service->run_prepared(prepared, nullptr, nullptr).rendered) << prepared->build_failure;
    EXPECT_EQ(service->slots_in_use(), 1u);  // built over the first request
    const std::vector<uint8_t> sent = service->last_request_bytes();
    ASSERT_EQ(wire::validate_request(sent), wire::CheckResult::None);
    const wire::SectionSlot slot = header_of(sent).slot(wire::SectionId::lights);
    ASSERT_EQ(slot.bytes, 16 + 3 * sizeof(wire::LightRecord));
    wire::LightRecord key;
    std::memcpy(static_cast<void*>(&key), sent.data() + slot.offset + 16, sizeof key);
    EXPECT_EQ(key.type, 2u);
    EXPECT_EQ(key.intensity, 5.0f);
}

// New skin weights, a new pose and moved objects reuse the slot: the skin
// section, the pose keys and the placements travel beside the held bytes,
// and keep travelling with every later frame of the slot.
TEST(RenderService, SkinPoseAndPlacementsChangeWithoutANewBuild) {
    auto service = RenderService::create(peer_options());
    Scene scene = posed_scene();
    ASSERT_TRUE(draw(*service, scene));
    const wire::RequestHeader built = header_of(service->last_request_bytes());

    // Weights: every vertex now follows the root.
    std::vector<SkinInfluence> skin(scene.skin.begin(), scene.skin.end());
    for (SkinInfluence& s : skin) s.bones[0] = 0;
    scene.skin = SharedVec<SkinInfluence>(std::move(skin));
    scene.skin_revision = 1;
    ASSERT_TRUE(draw(*service, scene));
    EXPECT_TRUE(service->last_prepare_reused());
    std::vector<uint8_t> section;
    const uint64_t skin_key = wire::skin_section_id(scene, section);
    ASSERT_NE(skin_key, 0u);
    std::vector<uint8_t> last = service->last_request_bytes();
    wire::RequestHeader h = header_of(last);
    EXPECT_EQ(h.skin_id, skin_key);
    EXPECT_NE(h.skin_id, built.skin_id);
    const wire::SectionSlot skin_slot = h.slot(wire::SectionId::skin);
    ASSERT_EQ(skin_slot.bytes, section.size());
    EXPECT_TRUE(std::equal(section.begin(), section.end(), last.begin() + skin_slot.offset));

    // Pose: the tip bone turns.
    std::vector<BonePose> poses(2);
    poses[1].rotation = {0, 0, 0.38268343f, 0.9238795f};
    scene.clips[0].poses = SharedVec<BonePose>(poses);
    scene.pose_revision = 7;
    // Placements: the right half moves up by one.
    scene.nodes[1].pending_transform.m[13] = 1;
    ASSERT_TRUE(draw(*service, scene));
    EXPECT_TRUE(service->last_prepare_reused());
    last = service->last_request_bytes();
    h = header_of(last);
    EXPECT_EQ(h.settings.pose_revision, 7u);
    EXPECT_EQ(h.skin_id, skin_key);  // the kept skin still goes with the slot
    std::vector<uint8_t> keys;
    uint64_t offset = 0;
    uint32_t revision = 0;
    ASSERT_TRUE(wire::pose_clip_patch(scene, last, keys, offset, revision));
    EXPECT_TRUE(std::equal(keys.begin(), keys.end(), last.begin() + ptrdiff_t(offset)));
    wire::PlacementRecord moved;
    std::memcpy(&moved, last.data() + wire::REQUEST_HEADER_BYTES + wire::PLACEMENT_BYTES, sizeof moved);
    wire::PlacementRecord kept;
    std::memcpy(&kept, last.data() + wire::REQUEST_HEADER_BYTES, sizeof kept);
    EXPECT_NE(std::memcmp(&moved, &kept, sizeof moved), 0);
    EXPECT_EQ(wire::validate_request(last), wire::CheckResult::None);
    EXPECT_EQ(service->request_count(), 1u);
}

// A still capture of a scene that allows it keeps a request per view; a
// pane frame of the same scene does not use it, and giving memory back
// drops the capture's slots only.
TEST(RenderService, ViewKeyedCapturesKeepSlotsOfTheirOwn) {
    // Without a texture budget and with one (a still capture then plans its
    // textures for the view, and the scene caches its id apart).
    for (const uint64_t budget : {uint64_t{0}, uint64_t{64} << 20}) {
        SCOPED_TRACE(budget);
        auto service = RenderService::create(peer_options());
        Scene scene = posed_scene();
        scene.allow_view_keys = 1;
        scene.texture_budget_bytes = budget;
        const RenderReuse per_view{true, 0};
        ASSERT_TRUE(draw(*service, scene));
        ASSERT_TRUE(draw(*service, scene, 0, Render_Long, per_view));
        EXPECT_EQ(service->slots_in_use(), 2u);
        ASSERT_TRUE(draw(*service, scene, 0, Render_Long, per_view));
        EXPECT_TRUE(service->last_prepare_reused());
        ASSERT_TRUE(draw(*service, scene, 0.5f, Render_Long, per_view));  // another view
        EXPECT_FALSE(service->last_prepare_reused());
        EXPECT_EQ(service->slots_in_use(), 3u);
        // The caller's own key names the view instead of the camera.
        ASSERT_TRUE(draw(*service, scene, 0.25f, Render_Long, RenderReuse{true, 42}));
        ASSERT_TRUE(draw(*service, scene, 0.75f, Render_Long, RenderReuse{true, 42}));
        EXPECT_TRUE(service->last_prepare_reused());
        EXPECT_EQ(service->slots_in_use(), 4u);
        // Pane frames have no view key.
        ASSERT_TRUE(draw(*service, scene, 0.5f, Render_Pane, per_view));
        EXPECT_TRUE(service->last_prepare_reused());
        service->release_memory();
        EXPECT_EQ(service->slots_in_use(), 1u);
        ASSERT_TRUE(draw(*service, scene, 0.5f));
        EXPECT_TRUE(service->last_prepare_reused());
    }
}
