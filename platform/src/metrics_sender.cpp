// The report sender. One job at a time: the sender lock serialises the
// starts and the shutdown, the registry lock guards what the windows' jobs
// left and is never held while a report is built, written or uploaded.
#include "tarnwick/platform/metrics_sender.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/metrics_assembly.h"
#include "tarnwick/platform/metrics_session.h"

namespace tarnwick::platform {
namespace {

// Runs capture, send and resend jobs for windows on a worker thread, so the calling thread does
// not wait for the upload. A start function fills a Job, start_job hands it to the worker, and
// run_job stores an outcome and posts the window's message; the window then fetches the outcome by
// the sequence number it was given. A capture leaves a report in the window's registry entry, a
// send takes it out, and an accepted send leaves the encoded bytes there for a resend. After
// shutdown no further job starts.
enum JobKind : uint8_t { Kind_Capture = 0, Kind_Send = 1, Kind_Resend = 2 };

// captured waits for a send. uploaded_bytes is filled by an accepted send and lasts until the next
// successful capture or a failed resend.
struct WindowMetrics {
    std::optional<MetricsReport> captured;
    std::vector<uint8_t> uploaded_bytes;
    std::wstring uploaded_path;
    std::map<uint64_t, JobOutcome> outcomes;
};

// The pane size matters only to a capture, the note and folder only to a send. The message is
// posted to the window when the job ends.
struct Job {
    JobKind kind = Kind_Capture;
    HWND window = nullptr;
    UINT message = 0;
    uint64_t sequence = 0;
    uint32_t pane_width = 0, pane_height = 0;
    std::string note;
    std::wstring folder;
};

// The worker takes registry_lock and address_lock but never lock, which is why start_job and the
// shutdown can join it while holding lock.
struct ReportSender {
    std::mutex lock;
    std::thread thread;
    HMODULE module_hold = nullptr;
    uint64_t counter = 0;
    std::atomic<bool> shutting_down{false}, busy{false};
    Job job;
    std::atomic<uint8_t> cancel{0};
    std::mutex registry_lock;
    std::map<HWND, WindowMetrics> registry;
    std::mutex address_lock;
    std::wstring address = metrics_server_url;

    // Destroying a joinable std::thread ends the process, so the worker is cancelled and joined
    // first.
    ~ReportSender() {
        cancel.store(1);
        if (thread.joinable()) thread.join();
        if (module_hold) FreeLibrary(module_hold);
    }
};

ReportSender& sender() {
    static ReportSender s;
    // A static initialiser runs once, so the shutdown hook is set on first use of the sender and
    // not again.
    static const bool hooked = (set_metrics_shutdown_hook(&shutdown_report_sender), true);
    (void)hooked;
    return s;
}

// Copies the address and drops the lock before the network call, so the address can be changed
// during an upload; the change applies from the next one.
UploadResult upload(ReportSender& s, const std::vector<uint8_t>& bytes) {
    std::wstring address;
    {
        std::lock_guard<std::mutex> g(s.address_lock);
        address = s.address;
    }
    return upload_report_to(address, bytes, s.cancel);
}

// Reads the job without a lock, since start_job replaces it only after joining the previous
// worker. The catch below is needed because an exception leaving a thread function ends the
// process.
void run_job(ReportSender* s) {
    Job& job = s->job;
    JobOutcome outcome;
    outcome.sequence = job.sequence;
    bool record_facts = false;
    try {
        if (job.kind == Kind_Capture) {
            const SessionStatus status = open_default_session();
            if (!status.open) {
                outcome.no_session = true;
            } else {
                MetricsReport report = capture_report(job.pane_width, job.pane_height, {});
                outcome.facts = report_facts(report);
                record_facts = true;
                std::lock_guard<std::mutex> g(s->registry_lock);
                if (auto it = s->registry.find(job.window); it != s->registry.end()) {
                    it->second.captured = std::move(report);
                    // A new capture drops the old bytes, so a resend cannot repeat an upload made
                    // before it.
                    it->second.uploaded_bytes.clear();
                    it->second.uploaded_path.clear();
                }
            }
        } else if (job.kind == Kind_Send) {
            std::optional<MetricsReport> report;
            {
                std::lock_guard<std::mutex> g(s->registry_lock);
                if (auto it = s->registry.find(job.window); it != s->registry.end()) {
                    // The send takes the report for good: if the upload fails it is not put back,
                    // and another send needs a new capture.
                    report = std::move(it->second.captured);
                    // A moved-from optional still holds a value, so without the reset
                    // has_captured_report would stay true.
                    it->second.captured.reset();
                }
            }
            if (report) {
                set_report_note(*report, job.note);
                job.note.clear();
                std::vector<uint8_t> bytes;
                std::wstring path;
                if (!job.folder.empty()) {
                    path = (std::filesystem::path(job.folder) / widen(report_file_name())).wstring();
                    if (!write_report_files(path, *report, true, &bytes)) {
                        std::error_code error;
                        // A failed write may have lost only the summary. If the file on disk has
                        // the full encoded size, its path is kept; otherwise the path is cleared
                        // and the outcome names no file. The error_code form keeps a missing file
                        // from throwing.
                        const uintmax_t size = std::filesystem::file_size(path, error);
                        if (!error && size == bytes.size()) {
                            TW_WARN("metrics: report {} {}", narrow(path), "was written without its summary");
                        } else {
                            TW_WARN("metrics: report {} {}", narrow(path), "could not be written");
                            path.clear();
                        }
                    }
                }
                // Covers a send without a folder and a write that produced no bytes. A failed
                // write does not stop the upload.
                if (bytes.empty()) bytes = encode_report(*report);
                outcome.upload = upload(*s, bytes);
                outcome.state = outcome.upload.status == UploadStatus::Accepted ? Job_Uploaded : Job_UploadFailed;
                outcome.report_path = path;
                if (outcome.state == Job_Uploaded) {
                    std::lock_guard<std::mutex> g(s->registry_lock);
                    if (auto it = s->registry.find(job.window); it != s->registry.end()) {
                        it->second.uploaded_bytes = std::move(bytes);
                        it->second.uploaded_path = path;
                    }
                }
            }
        } else {
            std::vector<uint8_t> bytes;
            std::wstring path;
            {
                std::lock_guard<std::mutex> g(s->registry_lock);
                if (auto it = s->registry.find(job.window); it != s->registry.end()) {
                    // Copied, not moved, so the same report can be sent again after another
                    // success. A failed resend clears the bytes below, and later resends then find
                    // nothing to send.
                    bytes = it->second.uploaded_bytes;
                    path = it->second.uploaded_path;
                }
            }
            if (!bytes.empty()) {
                outcome.upload = upload(*s, bytes);
                outcome.report_path = path;
                outcome.state = outcome.upload.status == UploadStatus::Accepted ? Job_Uploaded : Job_UploadFailed;
                if (outcome.state != Job_Uploaded) {
                    std::lock_guard<std::mutex> g(s->registry_lock);
                    if (auto it = s->registry.find(job.window); it != s->registry.end()) {
                        it->second.uploaded_bytes.clear();
                        it->second.uploaded_path.clear();
                    }
                }
            }
        }
    } catch (...) {
        outcome.state = Job_UploadFailed;
        outcome.upload = UploadResult{};
    }
    if (!record_facts) outcome.facts = ReportFacts{};
    {
        // Stored before the message is posted, so the window finds its outcome when the message
        // arrives.
        std::lock_guard<std::mutex> g(s->registry_lock);
        if (auto it = s->registry.find(job.window); it != s->registry.end())
            it->second.outcomes[outcome.sequence] = std::move(outcome);
    }
    const HWND window = job.window;
    const UINT message = job.message;
    // Cleared before the post: a window that answers the message by starting its next job would
    // otherwise be refused as busy.
    s->busy.store(false, std::memory_order_release);
    PostMessageW(window, message, 0, 0);
}

// Returns the job's sequence number, or 0 if it was not started. The counter is incremented before
// use, so the first job gets 1.
uint64_t start_job(Job request) {
    ReportSender& s = sender();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.shutting_down.load() || s.busy.load(std::memory_order_acquire) || metrics_shut_down()) return 0;
    // With busy clear, the old worker has at most its final post left, so this wait is short.
    // Assigning over a thread that is still joinable would end the process.
    if (s.thread.joinable()) s.thread.join();
    if (s.module_hold) {
        FreeLibrary(s.module_hold);
        s.module_hold = nullptr;
    }
    HMODULE hold = nullptr;
    // Takes a reference on the module containing this function, so its code stays loaded while the
    // worker runs. It is released only after a join.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&start_job), &hold))
        return 0;
    bool created = false;
    {
        std::lock_guard<std::mutex> r(s.registry_lock);
        // run_job only looks the window up and never adds it, so the entry must exist before the
        // thread starts. created makes sure a failed start removes only an entry it added itself.
        created = s.registry.emplace(request.window, WindowMetrics{}).second;
    }
    request.sequence = ++s.counter;
    s.job = std::move(request);
    s.cancel.store(0);
    // Set before the thread exists; set afterwards, it could overwrite the worker's own clear and
    // leave the sender busy for good.
    s.busy.store(true, std::memory_order_release);
    try {
        s.thread = std::thread(run_job, &s);
    } catch (...) {
        s.busy.store(false);
        if (created) {
            std::lock_guard<std::mutex> r(s.registry_lock);
            s.registry.erase(s.job.window);
        }
        FreeLibrary(hold);
        return 0;
    }
    s.module_hold = hold;
    return s.job.sequence;
}

}  // namespace

ReportFacts report_facts(const MetricsReport& r) {
    ReportFacts f;
    f.build = r.build;
    f.gpu = r.gpu;
    f.driver = r.driver;
    f.os = r.os;
    f.pane_width = r.pane_width;
    f.pane_height = r.pane_height;
    f.gpu_word = r.gpu_word;
    f.gpu_sample_every = r.gpu_sample_every;
    f.scene_objects = r.scene_objects;
    f.scene_draws = r.scene_draws;
    f.scene_lights = r.scene_lights;
    f.scene_textures = r.scene_textures;
    f.scene_triangles = r.scene_triangles;
    for (const RecordBlock& b : r.blocks) f.records += b.records.size();
    f.records_lost = r.records_lost;
    // Window length in seconds, or 0 when the report has no tick frequency: 30,000,000 ticks at
    // 10,000,000 a second give 3.0.
    f.window_seconds =
        r.tick_frequency ? double(r.window_end - r.window_start) / double(r.tick_frequency) : 0.0;
    return f;
}

// UTC time to the millisecond, plus a counter that keeps names apart when one process makes two in
// the same millisecond.
std::string report_file_name() {
    static std::atomic<uint64_t> counter{0};
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_s(&utc, &seconds);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    return fmt::format("report-{}-{:03}-{}.twmetrics", stamp, ms, counter.fetch_add(1));
}

uint64_t start_capture(HWND window, UINT message, uint32_t pane_width, uint32_t pane_height) {
    Job j;
    j.kind = Kind_Capture;
    j.window = window;
    j.message = message;
    j.pane_width = pane_width;
    j.pane_height = pane_height;
    return start_job(std::move(j));
}

// Needs a report from an earlier capture of the same window. With an empty folder nothing is
// written to disk.
uint64_t start_send(HWND window, UINT message, const std::string& note, const std::wstring& folder) {
    Job j;
    j.kind = Kind_Send;
    j.window = window;
    j.message = message;
    j.note = note;
    j.folder = folder;
    return start_job(std::move(j));
}

uint64_t start_resend(HWND window, UINT message) {
    Job j;
    j.kind = Kind_Resend;
    j.window = window;
    j.message = message;
    return start_job(std::move(j));
}

void shutdown_report_sender() {
    ReportSender& s = sender();
    // If another thread holds the lock, cancel is raised before waiting so that a running upload
    // hears of it early. A start_job in progress may reset that flag, so it is raised again once
    // the lock is held.
    std::unique_lock<std::mutex> g(s.lock, std::try_to_lock);
    if (!g.owns_lock()) {
        s.cancel.store(1);
        g.lock();
    }
    // Set under the lock and never cleared, so each later start_job returns 0.
    s.shutting_down.store(true);
    s.cancel.store(1);
    if (s.thread.joinable()) s.thread.join();
    if (s.module_hold) {
        FreeLibrary(s.module_hold);
        s.module_hold = nullptr;
    }
}

// Empty until the job has stored its outcome, and for an unknown window or sequence. It returns a
// copy and leaves the entry in place, so it can be asked again.
std::optional<JobOutcome> job_outcome(HWND window, uint64_t sequence) {
    ReportSender& s = sender();
    std::lock_guard<std::mutex> g(s.registry_lock);
    const auto it = s.registry.find(window);
    if (it == s.registry.end()) return std::nullopt;
    const auto o = it->second.outcomes.find(sequence);
    if (o == it->second.outcomes.end()) return std::nullopt;
    return o->second;
}

// Turns false as soon as a send picks the report up, before its upload has finished.
bool has_captured_report(HWND window) {
    ReportSender& s = sender();
    std::lock_guard<std::mutex> g(s.registry_lock);
    const auto it = s.registry.find(window);
    return it != s.registry.end() && it->second.captured.has_value();
}

void set_report_upload_address(const std::wstring& address) {
    ReportSender& s = sender();
    std::lock_guard<std::mutex> g(s.address_lock);
    s.address = address;
}

}  // namespace tarnwick::platform
