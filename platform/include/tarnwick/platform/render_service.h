// The GPU render path of every host: a Scene, a camera, RenderSettings and
// lights in, a BGRA picture out, or a refusal worded for the user. The
// service owns one RenderClient and keeps its tarnwick_render process alive
// no longer than needed: it starts the helper on the first render, restarts
// one that crashed within a small budget, switches the GPU path off for the
// session when the install is broken or the budget is spent, shuts an idle
// helper down and can pay the device bring-up ahead of time with a warm
// render. Requests built for recent scenes are kept in eight slots, so a
// new camera or new lights send only a rewritten header.
//
// Nothing here throws to the caller; failures are refusal reasons and log
// lines beginning "render: ". Any thread may call the service: one render
// runs at a time (the render lock), builds are serialised by the build lock.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tarnwick/platform/render_client.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/request.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::platform {

// What a render asks of the request cache: a still capture may want a
// request of its own for its view (the scene must allow it), keyed by the
// caller's view key or else by the camera.
struct RenderReuse {
    bool per_view = false;
    uint64_t view_key = 0;
};

// Render kinds and their deadlines when no override is set.
enum RenderKind : int32_t {
    Render_Quick = 0,  // thumbnail sizes up to 512 x 512: 1500 ms
    Render_Pane = 1,   // pane frames, first frames, larger pictures: 8000 ms
    Render_Long = 2,   // captures: 600000 ms
};
uint32_t render_kind_deadline_ms(int32_t kind);

struct RenderServiceOptions {
    std::wstring helper_path;       // empty: find_render_helper()
    std::string fault;              // --fault NAME for tests; only [A-Za-z0-9_-]
    int32_t samples = 1;            // the default-rig renders' sample count
    uint32_t shutdown_wait_ms = 0;  // 0: 30000
    uint32_t idle_period_ms = 0;    // 0: 300000
    uint32_t deadline_override_ms = 0;  // 0: by render kind
    // The transport's waits; tests shorten them.
    TransportTimings timings;
};

// The default options, except that a test run may set the deadline
// override through TARNWICK_TEST_RENDER_DEADLINE_MS (1 to 9 digits): a cold
// software device under wine takes longer than a thumbnail's budget. It is
// the one override of the fixed deadlines, and it is logged at warn.
RenderServiceOptions default_render_service_options();

// What one prepared request carries to the transport; the spans point into
// the shared pieces held here.
struct PreparedRequestBytes {
    std::shared_ptr<const std::vector<uint8_t>> base;  // the slot's full request
    uint64_t base_size = 0;
    std::vector<uint8_t> header;  // header and placements, rewritten
    std::vector<uint8_t> lights;  // replacement lights section, or empty
    // A request built over another: the bytes appended behind the base.
    std::shared_ptr<const std::vector<uint8_t>> appended;
    // A replacement skin section (its key), and the pose bytes that replace
    // the request's at further_offset; empty when the request's own stand.
    std::shared_ptr<const std::vector<uint8_t>> skin;
    uint64_t skin_key = 0;
    std::shared_ptr<const std::vector<uint8_t>> further;
    uint64_t further_offset = 0;
    uint64_t base_key = 0;
    uint64_t upload_key = 0;
    std::vector<uint64_t> texture_keys;  // the textures this request uploads
    // The view the transport takes.
    wire::PreparedRequest view() const;
    bool empty() const { return !base || base_size == 0; }
};

struct PreparedMeshState {
    PreparedRequestBytes request;
    int32_t kind = Render_Quick;
    uint32_t width = 0, height = 0;
    int32_t samples = 1;
    bool empty = false;           // nothing to render (zero size, or cancelled while building)
    std::string refusal_reason;   // the GPU path was already off
    std::string build_failure;    // the request could not be built
    uint64_t prepared_hash = 0;
};

struct MeshRenderResult {
    std::vector<uint8_t> pixels;  // width x height x 4 BGRA bytes, rows top first
    bool refused = false;
    std::string reason;
    bool rendered = false;
    bool texture_resend = false;
    bool unsettled = false;
    bool retryable = false;
    bool late = false;  // refused because the helper did not finish inside the deadline
    bool busy = false;
    std::array<uint16_t, 17> shadow_owners{};
    DoneReports reports;
    std::shared_ptr<const LandscapeHeights> landscape;
};

class RenderService {
public:
    using PreparedMesh = std::shared_ptr<const PreparedMeshState>;

    // Starts no process; the helper is found and started on the first render.
    static std::unique_ptr<RenderService> create(RenderServiceOptions options = default_render_service_options());
    // Runs shutdown(); when that refuses, the service is leaked (with a
    // warning) rather than freed under a live render: use
    // destroy_render_service, which releases the owner in that case.
    ~RenderService();
    RenderService(const RenderService&) = delete;
    RenderService& operator=(const RenderService&) = delete;

    // The request for one picture, built or taken from a slot. A 0 size, a
    // cancel while building, or the GPU path being off give an unrenderable
    // state (empty, refusal_reason or build_failure set).
    PreparedMesh prepare_mesh(const Scene& scene, const Camera& camera, const wire::RenderSettings& settings,
                              std::span<const wire::LightRecord> lights, uint32_t rig_word, uint32_t width,
                              uint32_t height, CancelCallback cancel, void* user, int32_t kind, int32_t samples,
                              const RenderReuse& reuse = {});
    // Sends a prepared request to the helper (starting it when needed).
    MeshRenderResult run_prepared(const PreparedMesh& prepared, CancelCallback cancel, void* user);

    // prepare_mesh then run_prepared, once more when the helper asked for the
    // maps again; empty pixels when refused or cancelled (the reason is in
    // last_refusal_reason()).
    std::vector<uint8_t> render(const Scene& scene, const Camera& camera, const wire::RenderSettings& settings,
                                std::span<const wire::LightRecord> lights, uint32_t rig_word, uint32_t width,
                                uint32_t height, CancelCallback cancel, void* user, int32_t kind, int32_t samples);
    // render with everything the helper reported of the frame (its degraded
    // bits among them); the pixels empty when refused or cancelled.
    MeshRenderResult render_reported(const Scene& scene, const Camera& camera, const wire::RenderSettings& settings,
                                     std::span<const wire::LightRecord> lights, uint32_t rig_word, uint32_t width,
                                     uint32_t height, CancelCallback cancel, void* user, int32_t kind,
                                     int32_t samples);
    std::vector<uint8_t> render_with_lights(const Scene& scene, const Camera& camera,
                                            const wire::RenderSettings& settings,
                                            std::span<const wire::LightRecord> lights, uint32_t rig_word,
                                            uint32_t width, uint32_t height, CancelCallback cancel, void* user,
                                            int32_t kind, int32_t samples);
    // The three default lights and rig word 0.
    std::vector<uint8_t> render_default_rig(const Scene& scene, const Camera& camera,
                                            const wire::RenderSettings& settings, uint32_t width, uint32_t height,
                                            CancelCallback cancel, void* user, int32_t kind, int32_t samples);
    std::vector<uint8_t> render_default_rig(const Scene& scene, const Camera& camera,
                                            const wire::RenderSettings& settings, uint32_t width, uint32_t height,
                                            CancelCallback cancel, void* user, int32_t kind);
    // Kind 1 when a side exceeds 512, else kind 0.
    std::vector<uint8_t> render_default_rig(const Scene& scene, const Camera& camera,
                                            const wire::RenderSettings& settings, uint32_t width, uint32_t height,
                                            CancelCallback cancel, void* user);

    // A prepared mesh whose header carries the new camera.
    PreparedMesh with_camera(const PreparedMesh& prepared, const Camera& camera, bool z_up);

    // Resets the slots of view-keyed renders and gives the transport's
    // section memory back (under the render lock, waiting up to 10 s).
    void release_memory();

    // Starts the warm thread once (a 32 x 32 render of one triangle).
    void warm_async(int32_t environment_id);
    // Stops the threads and the helper; false when a render was still in
    // flight after the shutdown wait (nothing was freed then).
    bool shutdown();
    // Takes the render lock for up to 10 s and makes sure the helper runs.
    bool start_helper_now();

    // The last request as one span; empty when none.
    std::vector<uint8_t> last_request_bytes();

    // Readers.
    static std::string status_text();
    int32_t gpu_state() const;
    bool gpu_disabled() const { return gpu_disabled_.load(); }
    std::string install_fault_reason() const;
    std::string refusal_reason() const;
    std::string loss_text() const;
    uint32_t loss_bits() const { return loss_bits_.load(); }
    static std::shared_ptr<const LandscapeHeights> latest_landscape();
    uint64_t helper_progress() const;
    uint32_t request_count() const { return build_count_.load(); }
    uint32_t helper_spawns() const { return starts_.load(); }
    uint32_t restarts() const { return restarts_.load(); }
    uint32_t crash_failures() const { return crashes_.load(); }
    bool helper_live() const;
    DWORD helper_process_id() const;
    // The helper's device description ("undetermined" until a render completed).
    std::string device_description() const;

    // The calling thread's diagnostics of its last render.
    static std::string last_refusal_reason();
    static bool last_render_served();
    static int32_t render_stage();
    static bool render_unsettled();
    static std::array<uint16_t, 17> shadow_owners();
    static uint32_t render_lock_wait_ms();
    // The calling thread's waits inside the transport in its last render:
    // for the slot, draining an abandoned reply, until it gave up, and for
    // the helper to take the cancel.
    static uint32_t slot_wait_ms();
    static uint32_t drain_ms();
    static uint32_t until_cancel_ms();
    static uint32_t cancel_ms();
    static std::array<uint64_t, 2> build_progress();

    // The slot cache's view, for tests: how many slots hold a request, and
    // whether the last prepare reused one without building.
    uint32_t slots_in_use();
    bool last_prepare_reused() const { return last_reused_.load(); }

private:
    explicit RenderService(RenderServiceOptions options);
    struct Slot;

    // Supervision.
    bool ensure_helper(CancelCallback cancel, void* user);
    void count_crash(RenderStatus status);
    void clear_budget();
    void disable_gpu(const std::string& reason, bool install_fault);
    void start_idle_watch();
    void stop_idle_watch();
    void idle_loop();
    void warm(int32_t environment_id);
    void note_device();

    // The slot cache (under build_lock_).
    bool build_request(const wire::RenderSettings& settings, const Scene& scene, const Camera& camera,
                       std::span<const wire::LightRecord> lights, uint32_t rig_word, uint64_t request_number,
                       int32_t samples, CancelCallback cancel, void* user, const RenderReuse& reuse,
                       PreparedRequestBytes& out, bool& oversize, bool& cancelled);
    void reset_slot(Slot& slot);
    void trim_slots(const Slot* kept);
    void forget_uploads();
    void remember_textures(const std::vector<uint64_t>& keys);
    void reset_all_slots();

    RenderServiceOptions options_;
    std::unique_ptr<RenderClient> client_;
    std::timed_mutex render_lock_;
    std::mutex build_lock_;
    mutable std::mutex text_lock_;
    std::string refusal_reason_;
    std::string loss_text_;
    std::atomic<uint32_t> loss_bits_{0};
    std::atomic<uint64_t> request_counter_{1};
    std::atomic<uint32_t> build_count_{0};
    std::atomic<uint64_t> last_activity_ms_{0};

    std::atomic<uint32_t> starts_{0};
    std::atomic<uint32_t> restarts_{0};
    // Under the render lock: the keys of devices (with their drivers) whose
    // multisample probe failed or whose helper died in it, and the key of
    // the device the last helper reported.
    std::vector<uint64_t> no_multisample_devices_;
    uint64_t last_device_key_ = 0;
    // The last device looked up in the stored multisample record.
    uint64_t record_checked_key_ = 0;
    // Reads the probe word of the helper that just answered or died.
    // True when the helper died in that probe and this device has just been
    // marked as one that cannot multisample.
    bool note_multisample_probe(bool died);
    std::atomic<uint32_t> crashes_{0};
    std::atomic<bool> gpu_disabled_{false};
    std::atomic<bool> install_fault_{false};
    std::atomic<bool> shutting_down_{false};
    bool started_before_ = false;

    std::mutex idle_lock_;
    std::condition_variable idle_wake_;
    std::thread idle_thread_;
    std::atomic<bool> idle_running_{false};
    bool idle_stop_ = false;

    std::mutex warm_lock_;
    std::thread warm_thread_;
    std::atomic<bool> warm_done_{false};
    std::atomic<bool> warm_running_{false};

    std::vector<Slot> slots_;
    uint64_t generation_counter_ = 0;
    uint64_t use_counter_ = 0;
    std::mutex texture_lock_;
    std::vector<uint64_t> held_textures_;
    uint32_t held_for_start_ = 0;
    PreparedRequestBytes last_request_;
    std::atomic<bool> last_reused_{false};
};

// Shuts the service down and frees it; when it cannot be shut down it is
// left allocated with a warning.
void destroy_render_service(std::unique_ptr<RenderService> service);

}  // namespace tarnwick::platform
