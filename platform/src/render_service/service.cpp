// The render service's two steps, prepare_mesh and run_prepared, the render
// entries built on them, the readers for the viewer and the calling
// thread's diagnostics.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "service_internal.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/wire/frames/multisample_record.h"
#include "tarnwick/wire/text.h"
#include "tarnwick/wire/writer/writer.h"

namespace tarnwick::platform {

using namespace render_service;

namespace {

// Each mutex here guards just the variable declared under it. All of this is process-wide, so
// every RenderService in the process writes the same status text, last tier and latest heights.
std::mutex status_lock;
std::string status = "Pending - no 3D render has been attempted yet";
std::mutex tier_lock;
std::string last_tier;
std::mutex landscape_lock;
std::shared_ptr<const LandscapeHeights> latest_heights;

// Times in this unit are differences of two of these readings. The steady clock cannot jump when
// the system time is set, so an elapsed time or a wait cannot come out negative.
uint64_t steady_ms() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Wording shown to the user for a failed frame. run_prepared passes it the three statuses that
// leave the helper running; the default keeps any other status from yielding a null string.
const char* user_text(RenderStatus s) {
    switch (s) {
    case RenderStatus::Deadline: return "the graphics card did not finish this frame inside the pane's time budget";
    case RenderStatus::OutOfDeviceMemory: return "this model is larger than the graphics card was able to take at once";
    case RenderStatus::BadRequest: return "the graphics card could not be given this model";
    default: return "the graphics card could not draw this frame";
    }
}

// Puts the calling thread's stage back to 0 on every way out of run_prepared, early returns and
// exceptions included, so that no exit has to do it by hand.
struct StageReset {
    ~StageReset() { diagnostics().stage = 0; }
};

}  // namespace

namespace render_service {

// One record per thread, made on the thread's first call. The reference belongs to the calling
// thread: a render on one thread is invisible to a reader on another, which sees its own defaults.
ThreadDiagnostics& diagnostics() {
    thread_local ThreadDiagnostics d;
    return d;
}

// An empty text restores the pending sentence, so status_text() does not hand out an empty string.
void set_status_text(const std::string& text) {
    std::lock_guard<std::mutex> guard(status_lock);
    status = text.empty() ? "Pending - no 3D render has been attempted yet" : text;
}

}  // namespace render_service

// A kind without a case of its own, Render_Long among them, gets 600000 ms, which is ten minutes.
uint32_t render_kind_deadline_ms(int32_t kind) {
    switch (kind) {
    case Render_Quick: return 1500;
    case Render_Pane: return 8000;
    default: return 600000;
    }
}

RenderServiceOptions default_render_service_options() {
    RenderServiceOptions options;
    const std::optional<std::string> value = sys_getenv("TARNWICK_TEST_RENDER_DEADLINE_MS");
    // At most nine digits are taken, so the largest value is 999999999. That fits in 32 bits, and
    // neither std::stoul nor the cast can overflow. An empty value, a sign, a space or a longer
    // number leaves the options as they were.
    if (value && !value->empty() && value->size() <= 9 &&
        value->find_first_not_of("0123456789") == std::string::npos) {
        options.deadline_override_ms = uint32_t(std::stoul(*value));
        TW_WARN("render: TARNWICK_TEST_RENDER_DEADLINE_MS gives every render a {} ms deadline; this is a test "
                "setting",
                options.deadline_override_ms);
    }
    return options;
}

// ---- life ----

RenderService::RenderService(RenderServiceOptions options)
    : options_(std::move(options)), slots_(SLOT_COUNT) {
    RenderClientOptions client;
    client.helper_path = options_.helper_path;
    client.fault = options_.fault;
    client.timings = options_.timings;
    client_ = std::make_unique<RenderClient>(std::move(client));
    // Keeps the sample count usable for the render_default_rig overloads that take no count of
    // their own and pass this one on.
    if (options_.samples < 1) options_.samples = 1;
}

std::unique_ptr<RenderService> RenderService::create(RenderServiceOptions options) {
    return std::unique_ptr<RenderService>(new RenderService(std::move(options)));
}

// A destructor that lets an exception out ends the process, so everything here runs inside the
// try. When shutdown() reports false, the client is released from its unique_ptr, which keeps the
// member's own destruction from deleting it under a render that still uses it.
RenderService::~RenderService() {
    try {
        if (!shutdown()) {
            // A render still holds the client: its objects are left alone.
            static_cast<void>(client_.release());
            TW_WARN("render: the render service could not be shut down and has been leaked rather than freed; "
                    "tarnwick_render.exe (if any) is left running");
        }
    } catch (...) {
        // A throw leaves it unknown how far the shutdown got, so the client is leaked here as well
        // rather than deleted.
        static_cast<void>(client_.release());
    }
}

// Unlike the destructor, this can leak the whole service, so a render still inside it keeps its
// locks and fields as well as its client. After a successful shutdown the unique_ptr deletes the
// service as usual, and the destructor calls shutdown() a second time; shutdown() has to allow
// that.
void destroy_render_service(std::unique_ptr<RenderService> service) {
    if (!service) return;
    if (!service->shutdown()) {
        static_cast<void>(service.release());
        TW_WARN("render: the render service could not be shut down and has been leaked rather than freed; "
                "tarnwick_render.exe (if any) is left running");
    }
}

// ---- prepare and run ----

RenderService::PreparedMesh RenderService::prepare_mesh(const Scene& scene, const Camera& camera,
                                                        const wire::RenderSettings& settings,
                                                        std::span<const wire::LightRecord> lights, uint32_t rig_word,
                                                        uint32_t width, uint32_t height, CancelCallback cancel,
                                                        void* user, int32_t kind, int32_t samples,
                                                        const RenderReuse& reuse) {
    // The result is never null. What happened is recorded in the state: empty, refusal_reason,
    // build_failure, or a request with its hash. run_prepared turns those into a result, so a
    // failed build is not reported to the caller at this point.
    auto state = std::make_shared<PreparedMeshState>();
    state->kind = kind;
    state->width = width;
    state->height = height;
    state->samples = std::max(samples, 1);
    try {
        // A size of zero is treated as nothing to draw, not as a refusal: run_prepared answers an
        // empty state with a default result that has neither pixels nor a reason.
        if (width == 0 || height == 0) {
            TW_WARN("render: a mesh render was asked for at {}x{}; there is no such picture", width, height);
            state->empty = true;
            return state;
        }
        // Works on a copy, because the output size and one flag are overwritten. The width and
        // height arguments win over any size the caller left in the settings.
        wire::RenderSettings s = settings;
        s.output_width = width;
        s.output_height = height;
        // The kind alone decides this flag. Whatever the caller had set is overruled in both
        // directions: set for Render_Pane and Render_Long, cleared for the rest.
        if (kind == Render_Pane || kind == Render_Long)
            s.flags |= 0x20000u;
        else
            s.flags &= ~0x20000u;
        // With the GPU path off, building would be wasted work. The reason is copied now, and
        // run_prepared refuses with it before it waits for any lock.
        if (gpu_disabled_) {
            state->refusal_reason = refusal_reason();
            return state;
        }
        bool oversize = false, cancelled = false, built = false;
        {
            // One build at a time per service. This is a different lock from render_lock_, which
            // run_prepared holds while the helper draws, so holding the one does not by itself
            // keep another thread out of the other step.
            std::lock_guard<std::mutex> guard(build_lock_);
            const uint64_t number = request_counter_.fetch_add(1);
            ThreadDiagnostics& d = diagnostics();
            // Stage 2 is what makes build_progress() give out the progress pair. The pair is
            // cleared before the build and after it, so that a reader on this thread does not see
            // the counts of an earlier build.
            d.stage = 2;
            d.progress = {};
            // Only captures keep a request per view.
            RenderReuse use = reuse;
            use.per_view = use.per_view && kind == Render_Long;
            built = build_request(s, scene, camera, lights, rig_word, number, state->samples, cancel, user, use,
                                  state->request, oversize, cancelled);
            d.stage = 0;
            d.progress = {};
        }
        // Cancellation is tested first, so a build the caller gave up on ends as empty and is not
        // mistaken for a failed or oversize one.
        if (cancelled) {
            state->empty = true;
        } else if (built) {
            // The hash takes the request id as zero, so the fresh number drawn above does not make
            // two otherwise equal requests differ.
            state->prepared_hash = prepared_hash(state->request, width, height);
        } else if (oversize) {
            TW_WARN("render: this scene's payload does not fit the transport; it is refused");
            state->build_failure = "this scene is too large to send to the renderer";
        } else {
            state->build_failure = "the request could not be built for the helper";
        }
    } catch (...) {
        // A throw skips the reset that follows build_request, so the stage is put back here. The
        // exception stops at this point and the caller gets a state that run_prepared will refuse.
        diagnostics().stage = 0;
        note_boundary_exception("RenderService::prepare_mesh", "building the request threw");
        state->build_failure = "the request could not be built for the helper";
    }
    return state;
}

// Gives a prepared mesh a new camera without building the request again: the state is copied and
// only the camera record in its header changes. The input stays as it was, so other holders of the
// shared state are unaffected. A null state, or one whose header is too short to hold a request
// (an empty, refused or failed one), is returned unchanged.
RenderService::PreparedMesh RenderService::with_camera(const PreparedMesh& prepared, const Camera& camera,
                                                       bool z_up) {
    if (!prepared || prepared->request.header.size() < wire::REQUEST_HEADER_BYTES) return prepared;
    auto state = std::make_shared<PreparedMeshState>(*prepared);
    wire::RequestHeader header;
    // The header lives in a byte buffer, so it is copied out, edited and copied back instead of
    // being accessed through a cast pointer, which would break the alignment and aliasing rules.
    std::memcpy(static_cast<void*>(&header), state->request.header.data(), sizeof header);
    header.camera = wire::camera_record(camera, header.settings, z_up);
    // The aspect follows the picture size the state was prepared for, so 800x600 gives about
    // 1.333. Height 0 gives 1.0 instead of a division by zero.
    header.camera.aspect = state->height == 0 ? 1.0f : float(state->width) / float(state->height);
    std::memcpy(state->request.header.data(), &header, sizeof header);
    // The hash covers the header, so the old one no longer describes this request once the camera
    // has changed.
    state->prepared_hash = prepared_hash(state->request, state->width, state->height);
    return state;
}

// Sends a prepared request to the helper and waits for the frame. The result is one of: rendered
// with pixels; refused with a reason, perhaps also busy, retryable or late; texture_resend, which
// asks the caller to prepare again; or a default result when there was nothing to draw or the
// caller cancelled. Helper work happens under render_lock_, one render at a time.
MeshRenderResult RenderService::run_prepared(const PreparedMesh& prepared, CancelCallback cancel, void* user) {
    MeshRenderResult result;
    ThreadDiagnostics& d = diagnostics();
    // Cleared before the first early return, so that last_render_served() and the transport waits
    // do not describe an earlier render when this one ends without reaching the transport.
    d.gpu_rendered = false;
    d.shadow_owners = {};
    d.transport_waits = {};
    StageReset stage_reset;
    if (!prepared || prepared->empty) return result;
    const PreparedMeshState& state = *prepared;
    // A non-zero override replaces the deadline of every kind. The figure is spent twice: it
    // bounds the wait for the render lock, and then post_and_wait gets it in full again. A
    // Render_Pane call may therefore wait up to 8000 ms for the lock and still have 8000 ms for
    // its frame.
    uint32_t deadline = options_.deadline_override_ms ? options_.deadline_override_ms
                                                      : render_kind_deadline_ms(state.kind);
    std::string reason;
    // Common exit for refusals. The caller's cancel is asked first, and a cancelled render returns
    // a default result instead of a refusal. The lambda works on the outer result by reference, so
    // flags set before the call, such as busy or retryable, are part of what it returns.
    auto refuse = [&](std::string why) {
        if (cancel && cancel(user)) return MeshRenderResult{};
        if (why.empty()) why = "no reason was recorded, which is itself a defect";
        TW_INFO("render: mesh render refused ({}x{}, reason={})", state.width, state.height, why);
        result.refused = true;
        result.reason = std::move(why);
        return result;
    };
    if (!state.refusal_reason.empty()) return refuse(state.refusal_reason);

    // The render lock, in slices when the caller may cancel.
    const uint64_t wait_began = steady_ms();
    // Created unlocked; the loop below does the locking, and owns_lock() afterwards tells whether
    // it ended with the lock or with the time used up.
    std::unique_lock<std::timed_mutex> lock(render_lock_, std::defer_lock);
    for (;;) {
        const uint64_t spent = steady_ms() - wait_began;
        if (spent >= deadline) break;
        // With a cancel callback each try lasts at most 25 ms, so a cancel is noticed about that
        // soon. The last slice is cut to what remains: at 1490 ms of a 1500 ms deadline it is 10
        // ms. Without a callback there is nothing to poll, and one try covers the whole remainder.
        const uint64_t slice = cancel ? std::min<uint64_t>(LOCK_SLICE_MS, deadline - spent) : deadline - spent;
        if (lock.try_lock_for(std::chrono::milliseconds(slice))) break;
        if (cancel && cancel(user)) {
            d.render_lock_wait_ms = uint32_t(steady_ms() - wait_began);
            return MeshRenderResult{};
        }
    }
    d.render_lock_wait_ms = uint32_t(steady_ms() - wait_began);
    if (!lock.owns_lock()) {
        // Set before refuse() so that the caller can tell a helper occupied by another render from
        // one that failed.
        result.busy = true;
        const std::string why = fmt::format(
            "another mesh render held the single helper for this request's whole {} ms deadline", deadline);
        TW_INFO("render: {}", why);
        return refuse(why);
    }

    d.stage = 1;
    // A helper's first frame pays its cold start (the device, the pipelines,
    // the first draws' shader compiles) and has the cold-start deadline,
    // also when the helper was started ahead of it, as a thumbnail host
    // starts it while it decodes. The first render a transport carries
    // commits its pixel section, so a helper that has drawn nothing has
    // none committed.
    const bool first_frame = !client_->started() || client_->committed_pixel_bytes() == 0;
    if (!ensure_helper(cancel, user)) {
        // A start that failed without switching the GPU path off still has a
        // cause worth telling: the start status.
        std::string why = refusal_reason();
        if (why.empty() && client_->start_status() != RenderStatus::Ok)
            why = std::string("the render helper failed with ") + render_status_name(client_->start_status());
        return refuse(why);
    }
    // Raises a short deadline and leaves a long one alone: Render_Quick goes from 1500 to 8000 ms,
    // while Render_Long keeps its 600000. An override stays exact even for a first frame. The lock
    // wait above has already run on the unraised figure.
    if (first_frame && options_.deadline_override_ms == 0) deadline = std::max(deadline, COLD_START_DEADLINE_MS);
    last_activity_ms_ = steady_ms();
    // Looked at only once the helper is up, so when both the build and the helper have failed, the
    // reason given is the helper's.
    if (!state.build_failure.empty()) return refuse(state.build_failure);

    d.stage = 3;
    // A device that cannot multisample (its probe failed, or its helper died
    // in it) is asked for one sample, and the frame says it has fewer.
    note_multisample_probe(false);
    // Points at the shared prepared state unless the header must change. That state is const and
    // may be run again or held elsewhere, so the one-sample variant is a local copy, declared out
    // here because the pointer must stay valid until post_and_wait returns.
    const PreparedRequestBytes* request = &state.request;
    PreparedRequestBytes one_sample;
    bool fewer_samples = false;
    // Key 0 means that no helper of this service has named a device yet, so there is nothing to
    // look up.
    if (state.request.header.size() >= wire::REQUEST_HEADER_BYTES && last_device_key_ != 0 &&
        std::find(no_multisample_devices_.begin(), no_multisample_devices_.end(), last_device_key_) !=
            no_multisample_devices_.end()) {
        wire::RequestHeader header;
        std::memcpy(static_cast<void*>(&header), state.request.header.data(), sizeof header);
        // The shift is non-zero when either of the top two bits is set, and the mask clears both:
        // 0x80020000 becomes 0x00020000. A request with both bits clear passes unchanged, and its
        // frame is not reported as having fewer samples.
        if (header.settings.flags >> 30) {
            header.settings.flags &= 0x3FFFFFFFu;
            header.flags = header.settings.flags;  // the header carries the settings' flags once more
            one_sample = state.request;
            std::memcpy(one_sample.header.data(), &header, sizeof header);
            request = &one_sample;
            fewer_samples = true;
        }
    }
    // Four bytes per pixel. The cast comes first so that the product is formed in size_t:
    // 40000x40000 needs 6400000000 bytes, which would wrap in 32 bits.
    std::vector<uint8_t> pixels(size_t(state.width) * state.height * 4, 0);
    const uint64_t began = steady_ms();
    const RenderStatus status =
        client_->post_and_wait(request->view(), pixels, cancel, user, deadline, request->upload_key);
    const uint64_t elapsed = steady_ms() - began;
    // Copied whatever the status, and while the lock is still held, since the next render would
    // replace the client's figures.
    d.transport_waits = client_->last_waits();

    if (status == RenderStatus::Ok) {
        note_device();
        clear_budget();
        // Asked again after the frame, because this may be the one in which the helper first
        // learned its device or failed the probe. The next request then already knows.
        note_multisample_probe(false);
        DoneReports reports = client_->reports();
        // What the helper itself had to leave out. The one sample asked of a
        // device that cannot multisample is no new loss: it was said once,
        // when the device was found so.
        const uint32_t helper_lost = reports.fallback_flags;
        if (fewer_samples) reports.fallback_flags |= wire::Degraded_Multisamples;
        d.shadow_owners = reports.shadow_owners;
        // Other kinds leave the loss text alone, so a thumbnail does not replace what is said
        // about the pane's picture. A frame without losses stores an empty text, which clears an
        // older message.
        if (state.kind == Render_Pane || state.kind == Render_Long) {
            std::string why;
            if (helper_lost != 0)
                why = "the render helper could not load or allocate it; see helper.log beside the log of " +
                      host_module_name();
            if (fewer_samples)
                why += std::string(why.empty() ? "" : "; ") +
                       "this graphics device and driver cannot draw multisampled frames, so each frame is drawn "
                       "with one sample";
            std::lock_guard<std::mutex> guard(text_lock_);
            loss_text_ = std::move(why);
            loss_bits_ = reports.fallback_flags;
        }
        if (helper_lost != 0)
            TW_WARN("render: the helper rendered this frame without {}; it is absent from the picture",
                    wire::describe_degraded(helper_lost));
        // The info line appears when the tier differs from the last one logged in this process,
        // and other frames log at debug level. The comparison is made under the lock and the
        // logging after it.
        const std::string tier = client_->device_description();
        bool changed = false;
        {
            std::lock_guard<std::mutex> guard(tier_lock);
            changed = tier != last_tier;
            if (changed) last_tier = tier;
        }
        if (changed)
            TW_INFO("render: mesh render via GPU ({}x{}, {} samples, {} ms, tier={})", state.width, state.height,
                    state.samples, elapsed, tier);
        else
            TW_DEBUG("render: mesh render via GPU ({}x{}, {} samples, {} ms)", state.width, state.height,
                     state.samples, elapsed);
        d.gpu_rendered = true;
        remember_textures(state.request.texture_keys);
        result.pixels = std::move(pixels);
        result.rendered = true;
        result.shadow_owners = reports.shadow_owners;
        result.unsettled = reports.unsettled;
        result.reports = reports;
        result.landscape = client_->landscape();
        // A frame without a landscape keeps the previous heights available to latest_landscape().
        if (result.landscape) {
            std::lock_guard<std::mutex> guard(landscape_lock);
            latest_heights = result.landscape;
        }
        last_activity_ms_ = steady_ms();
        return result;
    }

    const char* name = render_status_name(status);
    // Failures fall into groups. A missing, mismatched or incomplete helper switches the GPU path
    // off; a late, too large or bad request is refused without that; missing textures ask for a
    // new request; anything else counts as a crash of the helper.
    switch (status) {
    case RenderStatus::NoHelper:
        disable_gpu(fmt::format("tarnwick_render.exe was not found beside {}", host_module_name()), true);
        return refuse(refusal_reason());
    case RenderStatus::VersionMismatch:
    case RenderStatus::LayoutMismatch:
        disable_gpu("helper build mismatch", false);
        return refuse(refusal_reason());
    case RenderStatus::Cancelled: return MeshRenderResult{};
    case RenderStatus::Deadline:
    case RenderStatus::OutOfDeviceMemory:
    case RenderStatus::BadRequest:
        TW_INFO("render: this mesh render was refused - the helper reported {} after {} ms of its {} ms deadline. "
                "That is a normal outcome on a loaded machine: it is NOT counted against the restart budget, the "
                "helper is left running, and the GPU is used again for the next request.",
                name, elapsed, deadline);
        // A late frame or one that ran out of memory may succeed on another try, whereas a bad
        // request would be bad again. Only a missed deadline also sets late.
        result.retryable = status != RenderStatus::BadRequest;
        result.late = status == RenderStatus::Deadline;
        return refuse(user_text(status));
    case RenderStatus::ShaderMissing:
        disable_gpu("the render helper cannot load its shaders - this Tarnwick installation is incomplete. "
                    "Reinstall Tarnwick, or restore the shaders folder beside tarnwick_render.exe",
                    true);
        return refuse(refusal_reason());
    case RenderStatus::TextureMissing:
        lock.unlock();
        forget_uploads();
        // The result is not marked refused. Running the same prepared state again would repeat the
        // request that just failed, so the caller has to go through prepare_mesh once more, as
        // render_reported does.
        result.texture_resend = true;
        return result;
    default: {
        // True only when the dead helper was trying multisampling on a device not yet listed. That
        // condition also ends the repeat below: by the second pass the device is listed, so
        // another death there is refused instead of tried again.
        const bool multisampling_killed_it = note_multisample_probe(true);
        count_crash(status);
        // The helper died in its first multisampled frame: this device is
        // asked for one sample from now on, and this frame is drawn so at
        // once, by the restarted helper, rather than lost.
        if (multisampling_killed_it && !(cancel && cancel(user))) {
            // The nested call takes render_lock_ itself, and a std::timed_mutex must not be locked
            // twice by one thread.
            lock.unlock();
            return run_prepared(prepared, cancel, user);
        }
        return refuse(std::string("the helper failed with ") + name);
    }
    }
}

namespace {

void log_listed_device(const std::filesystem::path& record) {
    TW_INFO("render: {} lists this device and driver as unable to multisample; it draws one sample, and each frame "
            "says it has fewer multisamples than asked",
            narrow(record.wstring()));
}

}  // namespace

// Reads the helper's probe word and keeps the list of devices that get one sample. Returns true
// only if the helper died and this very call listed the device for it; a device already in the
// list, or found in the record of an earlier process, gives false unless this death was what
// showed the failure. run_prepared calls it with the render lock held.
bool RenderService::note_multisample_probe(bool died) {
    const uint64_t word = client_->multisample_probe_word();
    const uint64_t key = word & wire::MULTISAMPLE_KEY_MASK;
    if (key == 0) return false;  // this helper has no device yet
    last_device_key_ = key;
    if (std::find(no_multisample_devices_.begin(), no_multisample_devices_.end(), key) !=
        no_multisample_devices_.end())
        return false;
    // The word carries two things: the low two bits are the probe's state, and the bits kept by
    // the key mask identify the device and driver.
    const auto state = wire::MultisampleProbe(word & 3);
    // A probe still running counts as failed only if the helper died during it. With a live helper
    // it is merely unfinished, and a death in another state is not blamed on multisampling.
    const bool failed =
        state == wire::MultisampleProbe::Failed || (died && state == wire::MultisampleProbe::Running);
    const std::filesystem::path record = wire::multisample_record_path_from_environment();
    if (!failed) {
        // A device and driver that an earlier process found unable to
        // multisample are not tried again: the record is read once per
        // device this service meets.
        if (key == record_checked_key_) return false;
        record_checked_key_ = key;
        // run_prepared asks this before it looks through the list, so a device found in the record
        // gets one sample from the first frame sent after its key is known.
        if (wire::multisample_record_holds(record, key)) {
            no_multisample_devices_.push_back(key);
            log_listed_device(record);
        }
        return false;
    }
    // Listed before the record file is touched, so this service draws one sample on the device
    // even if the file cannot be read or written.
    no_multisample_devices_.push_back(key);
    // A device an earlier process already listed failed as the list says:
    // the calm line, not a new failure.
    if (key != record_checked_key_) {
        record_checked_key_ = key;
        if (wire::multisample_record_holds(record, key)) {
            log_listed_device(record);
            return died;
        }
    }
    TW_WARN("render: {} - this device and driver draw one sample from now on, and each frame says it has fewer "
            "multisamples than asked",
            died ? "the render helper died while it tried a multisampled frame"
                 : "the render helper could not draw a multisampled frame");
    // With no record path nothing is written and nothing is logged. The finding then lasts only as
    // long as this service.
    if (!record.empty() && !wire::multisample_record_add(record, key))
        TW_WARN("render: {} could not be written; the next process tries multisampling on this device again",
                narrow(record.wstring()));
    return died;
}

// Runs both steps and turns every exception into a refusal, so callers need no handler of their
// own. When the helper lacks textures, the request is prepared and run a second time, and a second
// such answer becomes a refusal instead of a loop.
MeshRenderResult RenderService::render_reported(const Scene& scene, const Camera& camera,
                                               const wire::RenderSettings& settings,
                                               std::span<const wire::LightRecord> lights, uint32_t rig_word,
                                               uint32_t width, uint32_t height, CancelCallback cancel, void* user,
                                               int32_t kind, int32_t samples) {
    MeshRenderResult result;
    try {
        result = run_prepared(
            prepare_mesh(scene, camera, settings, lights, rig_word, width, height, cancel, user, kind, samples),
            cancel, user);
        if (result.texture_resend) {
            result = run_prepared(
                prepare_mesh(scene, camera, settings, lights, rig_word, width, height, cancel, user, kind, samples),
                cancel, user);
            if (result.texture_resend) {
                // Starts from a fresh result, so texture_resend is not left set for a caller that
                // has no step to repeat.
                result = MeshRenderResult{};
                result.refused = true;
                result.reason = "the helper did not keep this model's maps";
                TW_INFO("render: mesh render refused ({}x{}, reason={})", width, height, result.reason);
            }
        }
    } catch (...) {
        note_boundary_exception("RenderService::render", "a render threw");
        result = MeshRenderResult{};
        result.refused = true;
        result.reason = "the graphics card could not draw this frame";
    }
    ThreadDiagnostics& d = diagnostics();
    // Set here and not in run_prepared, so code that calls the two steps itself does not change
    // what last_refusal_reason() returns. A render that succeeded or was cancelled clears the
    // text.
    d.last_refusal = result.refused ? result.reason : std::string();
    d.unsettled = !result.refused && result.unsettled;
    return result;
}

// An empty vector may mean a refusal, a cancel or a picture of zero size. last_refusal_reason(),
// asked on the same thread, has text only for the refusal.
std::vector<uint8_t> RenderService::render(const Scene& scene, const Camera& camera,
                                           const wire::RenderSettings& settings,
                                           std::span<const wire::LightRecord> lights, uint32_t rig_word,
                                           uint32_t width, uint32_t height, CancelCallback cancel, void* user,
                                           int32_t kind, int32_t samples) {
    return render_reported(scene, camera, settings, lights, rig_word, width, height, cancel, user, kind, samples)
        .pixels;
}

std::vector<uint8_t> RenderService::render_with_lights(const Scene& scene, const Camera& camera,
                                                       const wire::RenderSettings& settings,
                                                       std::span<const wire::LightRecord> lights, uint32_t rig_word,
                                                       uint32_t width, uint32_t height, CancelCallback cancel,
                                                       void* user, int32_t kind, int32_t samples) {
    return render(scene, camera, settings, lights, rig_word, width, height, cancel, user, kind, samples);
}

std::vector<uint8_t> RenderService::render_default_rig(const Scene& scene, const Camera& camera,
                                                       const wire::RenderSettings& settings, uint32_t width,
                                                       uint32_t height, CancelCallback cancel, void* user,
                                                       int32_t kind, int32_t samples) {
    // The lights are passed on as a span over this local, which is sound because the render
    // finishes before the function returns.
    const auto rig = wire::default_light_rig();
    return render_with_lights(scene, camera, settings, rig, 0, width, height, cancel, user, kind, samples);
}

std::vector<uint8_t> RenderService::render_default_rig(const Scene& scene, const Camera& camera,
                                                       const wire::RenderSettings& settings, uint32_t width,
                                                       uint32_t height, CancelCallback cancel, void* user,
                                                       int32_t kind) {
    return render_default_rig(scene, camera, settings, width, height, cancel, user, kind, options_.samples);
}

std::vector<uint8_t> RenderService::render_default_rig(const Scene& scene, const Camera& camera,
                                                       const wire::RenderSettings& settings, uint32_t width,
                                                       uint32_t height, CancelCallback cancel, void* user) {
    // The choice sets the deadline: 512x512 is still Render_Quick with 1500 ms, while 513x200 is
    // Render_Pane with 8000 ms.
    const int32_t kind = width > 512 || height > 512 ? Render_Pane : Render_Quick;
    return render_default_rig(scene, camera, settings, width, height, cancel, user, kind);
}

// ---- readers ----

void RenderService::note_device() {
    const std::string description = client_->device_description();
    // A helper that has not settled on a device yet leaves the status pending and is not logged,
    // so the first description in the log is a real one.
    if (description == "undetermined") {
        set_status_text("Pending - the render helper is running; its tier is reported by the first completed render");
        return;
    }
    // Static, hence shared by all services in the process: a device is logged again only when the
    // description changes, not once per service or frame.
    static std::mutex logged_lock;
    static std::string logged;
    {
        std::lock_guard<std::mutex> guard(logged_lock);
        if (description != logged) {
            TW_INFO("render: the helper's device is {}", description);
            logged = description;
        }
    }
    set_status_text(description);
}

std::string RenderService::status_text() {
    std::lock_guard<std::mutex> guard(status_lock);
    return status;
}

// Returns 3 when the GPU path is off, 0 while no tier is known, 1 for tier 2 and 2 for any other
// tier. The switched-off state is tested first, so it hides a tier reported earlier.
int32_t RenderService::gpu_state() const {
    if (gpu_disabled_) return 3;
    const int32_t tier = client_->device_tier();
    if (tier < 0) return 0;
    return tier == 2 ? 1 : 2;
}

// Returns a copy made under the lock, since another thread's render may replace the text at any
// moment.
std::string RenderService::refusal_reason() const {
    std::lock_guard<std::mutex> guard(text_lock_);
    return refusal_reason_;
}

std::string RenderService::install_fault_reason() const {
    return install_fault_ ? refusal_reason() : std::string();
}

std::string RenderService::loss_text() const {
    std::lock_guard<std::mutex> guard(text_lock_);
    return loss_text_;
}

// The caller shares ownership, so the heights it holds stay valid after a later render has
// replaced the latest ones.
std::shared_ptr<const LandscapeHeights> RenderService::latest_landscape() {
    std::lock_guard<std::mutex> guard(landscape_lock);
    return latest_heights;
}

uint64_t RenderService::helper_progress() const { return client_->helper_progress(); }

bool RenderService::helper_live() const {
    HANDLE process = client_->process();
    // A wait of 0 ms only polls. A process handle becomes signalled when the process ends, so
    // WAIT_TIMEOUT means that it is still running.
    return client_->started() && process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

DWORD RenderService::helper_process_id() const { return client_->process_id(); }

std::string RenderService::device_description() const { return client_->device_description(); }

// This reader and those below see the calling thread's own record and need no lock. They have to
// be called on the thread that made the render; elsewhere they return that other thread's values.
std::string RenderService::last_refusal_reason() { return diagnostics().last_refusal; }
bool RenderService::last_render_served() { return diagnostics().gpu_rendered; }
int32_t RenderService::render_stage() { return diagnostics().stage; }
bool RenderService::render_unsettled() { return diagnostics().unsettled; }
std::array<uint16_t, 17> RenderService::shadow_owners() { return diagnostics().shadow_owners; }
uint32_t RenderService::render_lock_wait_ms() { return diagnostics().render_lock_wait_ms; }
uint32_t RenderService::slot_wait_ms() { return diagnostics().transport_waits.slot_wait_ms; }
uint32_t RenderService::drain_ms() { return diagnostics().transport_waits.drain_ms; }
uint32_t RenderService::until_cancel_ms() { return diagnostics().transport_waits.until_cancel_ms; }
uint32_t RenderService::cancel_ms() { return diagnostics().transport_waits.cancel_ms; }
std::array<uint64_t, 2> RenderService::build_progress() {
    const ThreadDiagnostics& d = diagnostics();
    // Gives zeros outside a build and also while the second number is still 0, so a pair such as
    // {3, 0} is not handed out.
    return d.stage == 2 && d.progress[1] != 0 ? d.progress : std::array<uint64_t, 2>{};
}

}  // namespace tarnwick::platform
