// Keeping one helper alive for a render service and no longer than needed:
// starting and restarting it within the crash budget, switching the GPU path
// off for the session, the idle watch, the warm render and shutdown.
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "service_internal.h"
#include "tarnwick/base/log.h"
#include "tarnwick/import/mesh_validate.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/wire/writer/writer.h"

namespace tarnwick::platform {

using namespace render_service;

namespace {

// The steady clock does not jump when the system time is set, so differences between two readings
// are real durations. A single reading has no meaning as a date.
uint64_t steady_ms() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

constexpr const char* RUNNING_TEXT =
    "Pending - the render helper is running; its tier is reported by the first completed render";

}  // namespace

// Returns true once a helper is running, starting one if needed. The callers here hold the render
// lock, so two threads do not start or tear down the client at once. False means that this render
// has no helper; a later call may try again unless the GPU path has been disabled.
bool RenderService::ensure_helper(CancelCallback cancel, void* user) {
    if (client_->started()) {
        // Also done for a running helper, since its watch may have ended or failed to start. It
        // returns at once if one is active.
        start_idle_watch();
        return true;
    }
    if (gpu_disabled_) return false;
    if (started_before_) {
        if (client_->stop_status() != RenderStatus::Ok) {
            // With a limit of 3, the stored counts 0, 1 and 2 each allow one more restart, and a
            // count of 3 disables the GPU path instead.
            if (restarts_.load() >= RESTART_LIMIT) {
                disable_gpu(fmt::format("the render helper has already been restarted {} time(s) in this session "
                                        "after failing",
                                        RESTART_LIMIT),
                            false);
                return false;
            }
            const uint32_t n = restarts_.fetch_add(1) + 1;
            const RenderStatus why = client_->stop_status();
            client_->teardown();
            TW_WARN("render: restarting tarnwick_render.exe after {} (restart {} of {} allowed this session)",
                    render_status_name(why), n, RESTART_LIMIT);
        } else {
            // Only the restarts are cleared. Crash-class failures stay counted until clear_budget
            // runs.
            restarts_ = 0;
            TW_INFO("render: starting tarnwick_render.exe again after an orderly shutdown; this is not a restart and "
                    "costs nothing against the crash budget");
        }
    }
    // The idle watch of an earlier helper has ended or is ending.
    stop_idle_watch();
    started_before_ = true;
    // Counted before the attempt, so texture keys remembered for the previous helper are out of
    // date before the new one can receive a request.
    starts_.fetch_add(1);
    if (client_->start(cancel, user)) {
        set_status_text(RUNNING_TEXT);
        start_idle_watch();
        return true;
    }
    const RenderStatus status = client_->start_status();
    // A missing program, mismatched build or missing shaders would fail the same way on each try,
    // so these disable the GPU path at once. Other failures draw on the crash budget, and the next
    // render may try again.
    switch (status) {
    case RenderStatus::NoHelper:
        disable_gpu(fmt::format("tarnwick_render.exe was not found beside {}", host_module_name()), true);
        break;
    case RenderStatus::VersionMismatch:
    case RenderStatus::LayoutMismatch: disable_gpu("helper build mismatch", false); break;
    case RenderStatus::ShaderMissing:
        disable_gpu("the render helper cannot load its shaders - this Tarnwick installation is incomplete. "
                    "Reinstall Tarnwick, or restore the shaders folder beside tarnwick_render.exe",
                    true);
        break;
    default: count_crash(status); break;
    }
    return false;
}

// The failure that brings the count to CRASH_LIMIT disables the GPU path. With a limit of 3, the
// first two only refuse their own render.
void RenderService::count_crash(RenderStatus status) {
    const uint32_t n = crashes_.fetch_add(1) + 1;
    const std::string what = std::string("the render helper failed with ") + render_status_name(status);
    if (n < CRASH_LIMIT) {
        TW_WARN("render: {} (crash-class failure {} of {} allowed this session); this render is refused and the "
                "helper will be restarted for the next one",
                what, n, CRASH_LIMIT);
        return;
    }
    disable_gpu(fmt::format("{} ({} crash-class failures in this session; a session allows {})", what, n, CRASH_LIMIT),
                false);
}

void RenderService::clear_budget() {
    // exchange reads and clears in one step, so a failure counted by another thread is either
    // reported here or kept for later, but not lost between the two.
    const uint32_t crashes = crashes_.exchange(0);
    const uint32_t restarts = restarts_.exchange(0);
    if (crashes || restarts)
        TW_INFO("render: a GPU render completed after {} crash-class failure(s) and {} restart(s); the device works, "
                "so the budget is clear again and a later fault gets the full allowance rather than the last one's "
                "remainder",
                crashes, restarts);
}

// The first reason stands: later calls return early and do not replace it. Nothing in this class's
// code here sets the flag back, so the state lasts as long as the service.
void RenderService::disable_gpu(const std::string& reason, bool install_fault) {
    if (gpu_disabled_.load()) return;
    if (install_fault) install_fault_ = true;
    {
        std::lock_guard<std::mutex> guard(text_lock_);
        refusal_reason_ = reason;
    }
    // Set after the reason has been stored, so a thread that sees the flag also finds the text
    // explaining it.
    gpu_disabled_ = true;
    set_status_text("Unavailable - " + reason);
    TW_WARN("render: GPU rendering is now disabled for the rest of this session - {}. Every mesh render is refused "
            "with this reason.",
            reason);
    client_->teardown();
}

// ---- idle watch ----

void RenderService::start_idle_watch() {
    if (shutting_down_ || idle_running_.load()) return;
    // The earlier thread has finished its loop but is still joinable, and assigning to a joinable
    // std::thread would end the process.
    if (idle_thread_.joinable()) idle_thread_.join();
    // Without a new time stamp the watch could measure from the last render of an earlier helper
    // and shut the new one down at its first check.
    last_activity_ms_ = steady_ms();
    {
        std::lock_guard<std::mutex> guard(idle_lock_);
        idle_stop_ = false;
    }
    // Set before the thread exists, because the loop clears it when it ends. Set afterwards, it
    // could overwrite that and leave a finished watch marked as running.
    idle_running_ = true;
    try {
        idle_thread_ = std::thread([this] { idle_loop(); });
    } catch (...) {
        idle_running_ = false;
        TW_WARN("render: could not start the thread that shuts an idle tarnwick_render.exe down; it will hold its "
                "device until this process exits");
    }
}

void RenderService::stop_idle_watch() {
    {
        // The flag is changed under the lock the loop waits with, so the change cannot fall
        // between the loop's check and its wait and go unnoticed.
        std::lock_guard<std::mutex> guard(idle_lock_);
        idle_stop_ = true;
    }
    idle_wake_.notify_all();
    // A thread cannot join itself, so a call from the idle thread only sets the flag.
    if (idle_thread_.joinable() && idle_thread_.get_id() != std::this_thread::get_id()) idle_thread_.join();
}

void RenderService::idle_loop() {
    const uint64_t period = options_.idle_period_ms ? options_.idle_period_ms : DEFAULT_IDLE_MS;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(idle_lock_);
            // Wakes at least every 15 seconds. With a period of 60000 ms the helper is therefore
            // shut down roughly 60 to 75 seconds after its last activity; with 5000 ms the checks
            // come every 5 seconds.
            idle_wake_.wait_for(guard, std::chrono::milliseconds(std::min<uint64_t>(period, 15000)),
                                [&] { return idle_stop_; });
            if (idle_stop_) break;
        }
        if (shutting_down_) break;
        if (steady_ms() - last_activity_ms_.load() < period) continue;
        std::unique_lock<std::timed_mutex> lock(render_lock_, std::chrono::milliseconds(1000));
        // A render in progress holds the lock, so the helper is not idle and the watch goes back
        // to waiting.
        if (!lock.owns_lock()) continue;
        if (shutting_down_ || !client_->started()) break;
        {
            std::lock_guard<std::mutex> guard(idle_lock_);
            if (idle_stop_) break;
        }
        // Asked again under the lock, since a render may have finished while this thread waited
        // for it and made the helper active again.
        if (steady_ms() - last_activity_ms_.load() < period) continue;
        TW_INFO("render: tarnwick_render.exe has had nothing to render for {} ms and is being shut down; it holds a "
                "Vulkan device and the last scene's textures, and the next render starts a fresh one at no cost to "
                "the crash budget",
                period);
        // Allows warm_async to warm the next helper; otherwise it would take the warm as already
        // done.
        warm_done_ = false;
        client_->teardown();
        break;
    }
    idle_running_ = false;
}

// ---- warm ----

void RenderService::warm_async(int32_t environment_id) {
    if (gpu_disabled_ || shutting_down_) return;
    std::lock_guard<std::mutex> guard(warm_lock_);
    if (warm_running_.load() || warm_done_.load()) return;
    // Set before the work starts, so further calls return early while the thread runs and
    // afterwards. An idle shutdown, an orderly shutdown or a failure to create the thread makes a
    // new warm possible.
    warm_done_ = true;
    warm_running_ = true;
    if (warm_thread_.joinable()) warm_thread_.join();
    try {
        warm_thread_ = std::thread([this, environment_id] {
            // An exception leaving a thread function would end the process, so anything thrown is
            // caught and logged here.
            try {
                std::unique_lock<std::timed_mutex> lock(render_lock_, std::chrono::milliseconds(10000));
                // If a real render has started the helper first, there is nothing left to warm and
                // the thread ends quietly.
                if (lock.owns_lock() && !shutting_down_ && !client_->started() && ensure_helper(nullptr, nullptr)) {
                    TW_INFO("render: the render helper is up after an asynchronous warm");
                    warm(environment_id);
                }
            } catch (...) {
                TW_WARN("render: the asynchronous warm threw; the next request starts the helper");
            }
            warm_running_ = false;
        });
    } catch (...) {
        TW_WARN("render: could not start the thread that warms tarnwick_render.exe");
        warm_done_ = false;
        warm_running_ = false;
    }
}

// Called with the render lock held.
void RenderService::warm(int32_t environment_id) {
    Scene triangle;
    triangle.positions = SharedVec<Vec3>(std::vector<Vec3>{{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}});
    triangle.indices = SharedVec<uint32_t>(std::vector<uint32_t>{0, 1, 2});
    Result<Scene> checked = validate_mesh(std::move(triangle), nullptr, nullptr, 1);
    if (!checked.ok()) return;
    const Scene& scene = checked.value();
    wire::RenderSettings settings;
    settings.output_width = 32;
    settings.output_height = 32;
    // A negative id keeps the environment the settings start with.
    if (environment_id >= 0) settings.env_id = uint32_t(environment_id);
    const Camera camera = frame_bounds_default(scene.bounds, false, 1.0f, 0.6981317f, 0);
    const auto rig = wire::default_light_rig();
    PreparedRequestBytes request;
    bool built = false, oversize = false, cancelled = false;
    {
        // The build lock covers only the build, so the slots are not blocked during the wait of up
        // to 30 seconds below.
        std::lock_guard<std::mutex> guard(build_lock_);
        built = build_request(settings, scene, camera, rig, 0, request_counter_.fetch_add(1), 1, nullptr, nullptr,
                              RenderReuse{}, request, oversize, cancelled);
    }
    const uint64_t began = steady_ms();
    RenderStatus status = RenderStatus::BadRequest;
    if (built) {
        // Four bytes for each of the 32 by 32 pixels make 4096.
        std::vector<uint8_t> pixels(4096);
        status = client_->post_and_wait(request.view(), pixels, nullptr, nullptr, 30000, request.upload_key);
    }
    const uint64_t ms = steady_ms() - began;
    if (status == RenderStatus::Ok) {
        note_device();
        TW_INFO("render: the helper's device is up after a {} ms warm render; the cold cost of the first GPU frame "
                "has been paid off the lister's critical path",
                ms);
    } else {
        TW_INFO("render: the warm render did not complete ({} after {} ms); the first real mesh render will pay the "
                "device bring-up instead",
                render_status_name(status), ms);
    }
    // The warm scene is never reused.
    std::lock_guard<std::mutex> guard(build_lock_);
    reset_all_slots();
    // The idle period counts from the end of the warm render, so a slow start-up does not use it
    // up.
    last_activity_ms_ = steady_ms();
}

// ---- shutdown ----

bool RenderService::start_helper_now() {
    // Waits at most ten seconds, so a long render in progress gives false even though a helper is
    // running.
    std::unique_lock<std::timed_mutex> lock(render_lock_, std::chrono::milliseconds(10000));
    if (!lock.owns_lock()) return false;
    return ensure_helper(nullptr, nullptr);
}

// Stops the background threads first and then takes the render lock, so neither can start or tear
// down the helper during the teardown. True means the client was torn down; after false the
// service has to be kept alive.
bool RenderService::shutdown() {
    shutting_down_ = true;
    {
        std::lock_guard<std::mutex> guard(warm_lock_);
        // Joined with warm_lock_ held, which keeps warm_async from replacing the thread meanwhile.
        // The warm thread does not take that lock, so the join can finish.
        if (warm_thread_.joinable() && warm_thread_.get_id() != std::this_thread::get_id()) warm_thread_.join();
    }
    stop_idle_watch();
    const uint32_t wait = options_.shutdown_wait_ms ? options_.shutdown_wait_ms : DEFAULT_SHUTDOWN_MS;
    std::unique_lock<std::timed_mutex> lock(render_lock_, std::chrono::milliseconds(wait));
    bool ok = false;
    if (!lock.owns_lock()) {
        TW_WARN("render: a mesh render was still in flight {} ms after the render service was asked to shut down; "
                "the helper is left running rather than torn down under it. tarnwick_render.exe will outlive this "
                "shutdown and the caller must NOT free this service or release anything whose lifetime it guards.",
                wait);
    } else if (client_->teardown()) {
        warm_done_ = false;
        ok = true;
    } else {
        TW_WARN("render: the render client refused to tear down, so this service has not shut down either");
    }
    // Cleared whatever the outcome, so after a failure shutdown can be called again, and after a
    // success the helper can be started anew.
    shutting_down_ = false;
    return ok;
}

}  // namespace tarnwick::platform
