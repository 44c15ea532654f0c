/*
 * Records frames to an MP4 on a worker thread and finds out once per process whether an H.264
 * encoder exists. start() reserves a part file beside the output and launches run(); push() hands
 * over frame copies through a short queue, and run() feeds them to a VideoSink. The queue and the
 * state flags are guarded by lock_, with changed_ waking both sides. finish() drains the queue and
 * moves the part file to a free name, while abort() drops the queue and deletes the part file.
 */
#include "tarnwick/viewer_records/capture/mp4_writer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/viewer_records/capture/movie_files.h"

namespace tarnwick::dopus {

namespace {

// Bounds memory when encoding is slower than capture: three 1920 x 1080 frames take about 25 MB,
// plus the one being written.
constexpr size_t queue_limit = 3;

// The messages are static literals, so error_ can hold a bare pointer that stays valid for any
// reader.
constexpr const wchar_t* already_running = L"a recording is already running";
constexpr const wchar_t* needs_feature_pack = L"MP4 needs the Media Feature Pack.";
constexpr const wchar_t* needs_even_size = L"MP4 needs an even frame size";
constexpr const wchar_t* no_thread = L"the encoder thread could not start";
constexpr const wchar_t* folder_refused = L"that folder cannot be written";
constexpr const wchar_t* stream_refused = L"Media Foundation refused the stream";

// 0 means no answer yet, 1 found and 2 not found.
std::atomic<int> probe_state{0};
std::atomic<bool> probe_started{false};
// Signalled when the probe answers or could not start; wait_for_probe waits on it.
std::mutex probe_mutex;
std::condition_variable probe_answered;

// Taking the mutex, even for an empty block, closes the gap between a waiter's check and its
// sleep; without it the notification could fall into that gap and be missed.
void signal_probe_waiters() {
    { std::lock_guard<std::mutex> lock(probe_mutex); }
    probe_answered.notify_all();
}

}  // namespace

// The first call blocks for the whole probe, and simultaneous callers wait for the same result.
// Exceptions become "not found", so the answer is settled after one run.
bool mp4_encoder_available() {
    static const bool found = [] {
        bool answer = false;
        try {
            answer = probe_h264_encoder();
        } catch (const std::exception& e) {
            note_boundary_exception("mp4 encoder probe", e.what());
        } catch (...) {
            note_boundary_exception("mp4 encoder probe", "graceful failure");
        }
        TW_INFO("mp4: media foundation h.264 encoder {}", answer ? "found" : "not found");
        // Stored before the signal, so a woken waiter finds its condition true.
        probe_state.store(answer ? 1 : 2, std::memory_order_release);
        signal_probe_waiters();
        return answer;
    }();
    return found;
}

int mp4_probe_state() { return probe_state.load(std::memory_order_acquire); }

// Only the first caller starts the work. If no detached thread could be had, the flag is reset so
// that a later call can try again, and waiters are released.
void Mp4Writer::probe_async() {
    if (probe_started.exchange(true)) return;
    const bool taken = run_detached([] {
        try {
            mp4_encoder_available();
        } catch (...) {
            note_boundary_exception("mp4 probe_async", "graceful failure");
        }
    });
    if (!taken) {
        probe_started.store(false);
        signal_probe_waiters();
    }
}

// Returns false only on timeout. True means an answer is in or no background probe is under way,
// so the caller still has to read the state.
bool Mp4Writer::wait_for_probe(uint32_t ms) {
    std::unique_lock<std::mutex> lock(probe_mutex);
    return probe_answered.wait_for(lock, std::chrono::milliseconds(ms), [] {
        return !probe_started.load(std::memory_order_acquire) || mp4_probe_state() != 0;
    });
}

// Never blocks. Until the probe has answered it reports true and starts the probe, so an early yes
// may turn into no; start() makes the binding check.
bool mp4_available_now() {
    const int state = mp4_probe_state();
    if (state == 0) {
        Mp4Writer::probe_async();
        return true;
    }
    return state == 1;
}

const wchar_t* mp4_unavailable_reason() { return mp4_available_now() ? L"" : needs_feature_pack; }

uint32_t mp4_bitrate(uint32_t width, uint32_t height, uint32_t fps) {
    const double rate = double(width) * height * fps * double(0.12f);
    return uint32_t(std::clamp(rate, 1000000.0, 40000000.0));
}

int64_t mp4_sample_time(uint64_t n, uint32_t fps) { return fps == 0 ? 0 : int64_t(n * 10000000 / fps); }

// The distance to the next frame's start, so rounding leaves no gaps: at 30 frames per second the
// starts are 0, 333333, 666666 and 1000000, and the durations 333333, 333333 and 333334.
int64_t mp4_sample_duration(uint64_t n, uint32_t fps) {
    return fps == 0 ? 0 : int64_t((n * 10000000 + 10000000) / fps) - mp4_sample_time(n, fps);
}

Mp4Writer::Mp4Writer(VideoSinkFactory factory) : factory_(std::move(factory)) {}

Mp4Writer::~Mp4Writer() { abort(); }

bool Mp4Writer::start(const std::filesystem::path& output, uint32_t width, uint32_t height, uint32_t fps) {
    error_.store(nullptr, std::memory_order_release);
    // A worker that has ended but was not joined still counts as running; finish() or abort() must
    // come first.
    if (worker_.joinable()) {
        error_.store(already_running, std::memory_order_release);
        return false;
    }
    // A supplied factory brings its own sink, so the system encoder is not needed.
    if (!factory_ && !mp4_encoder_available()) {
        error_.store(needs_feature_pack, std::memory_order_release);
        return false;
    }
    if (width == 0 || height == 0 || fps == 0 || width % 2 != 0 || height % 2 != 0) {
        error_.store(needs_even_size, std::memory_order_release);
        return false;
    }
    // The part file is made new: an existing file of that name is someone
    // else's and stays; the next numbered part name is taken instead.
    part_.clear();
    for (uint32_t i = 0; i <= 999; ++i) {
        const std::filesystem::path candidate = beside_name(output, ".tarnwick-part.mp4", i);
        bool taken = false;
        if (candidate.empty()) break;
        if (create_new_file(candidate, taken)) {
            part_ = candidate;
            break;
        }
        // Only a name already in use is worth another number; any other failure would repeat.
        if (!taken) break;
    }
    if (part_.empty()) {
        error_.store(folder_refused, std::memory_order_release);
        return false;
    }
    output_ = output;
    written_.clear();
    width_ = width;
    height_ = height;
    fps_ = fps;
    frame_bytes_ = uint64_t(width) * height * 4;
    {
        // The flags are reset before the thread exists, so run() cannot see those of an earlier
        // recording.
        std::lock_guard<std::mutex> hold(lock_);
        queue_.clear();
        finishing_ = started_ = failed_ = cancelled_ = cannot_create_ = false;
    }
    try {
        worker_ = std::thread([this] { run(); });
    } catch (...) {
        delete_file(part_);
        part_.clear();
        output_.clear();
        error_.store(no_thread, std::memory_order_release);
        return false;
    }
    return true;
}

// Blocks while the queue is full, which slows the producer to the encoder's pace. True means
// queued, not written; a later write failure shows up in the next push() or in finish().
bool Mp4Writer::push(std::span<const uint8_t> frame) {
    // Copied before locking, so the worker is not held up by a large copy.
    std::vector<uint8_t> copy(frame.begin(), frame.end());
    std::unique_lock<std::mutex> hold(lock_);
    if (!worker_.joinable() || failed_ || finishing_) return false;
    changed_.wait(hold, [&] { return queue_.size() < queue_limit || failed_ || cancelled_; });
    if (failed_ || cancelled_) return false;
    queue_.push_back(std::move(copy));
    hold.unlock();
    changed_.notify_all();
    return true;
}

void Mp4Writer::run() {
    try {
        std::unique_ptr<VideoSink> sink = factory_ ? factory_() : make_media_foundation_sink();
        bool cannot_create = false;
        const bool opened = sink && sink->open(part_, width_, height_, fps_, cannot_create);
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (opened) {
                started_ = true;
            } else {
                failed_ = true;
                error_.store(cannot_create ? folder_refused : stream_refused, std::memory_order_release);
            }
        }
        changed_.notify_all();
        if (!opened) return;
        uint64_t n = 0;
        for (;;) {
            std::vector<uint8_t> frame;
            {
                std::unique_lock<std::mutex> hold(lock_);
                changed_.wait(hold, [&] { return !queue_.empty() || finishing_ || cancelled_; });
                // Cancelling leaves queued frames unwritten, whereas finishing gets here only once
                // the queue is empty.
                if (cancelled_ || queue_.empty()) break;
                frame = std::move(queue_.front());
                queue_.pop_front();
            }
            changed_.notify_all();
            // Written without the lock, so push() can refill the queue during encoding.
            const bool written = frame.size() >= frame_bytes_ && sink->write(frame, n);
            if (!written) {
                {
                    std::lock_guard<std::mutex> hold(lock_);
                    failed_ = true;
                }
                changed_.notify_all();
                break;
            }
            ++n;
        }
        bool complete;
        {
            std::lock_guard<std::mutex> hold(lock_);
            complete = !failed_ && !cancelled_;
        }
        if (complete && !sink->finalize()) {
            std::lock_guard<std::mutex> hold(lock_);
            failed_ = true;
        }
        // Closes the sink before the thread ends, so the file is no longer held when finish()
        // renames it or abort() deletes it.
        sink.reset();
    } catch (...) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            failed_ = true;
        }
        note_boundary_exception("Mp4Writer::run", "graceful failure");
    }
    changed_.notify_all();
}

void Mp4Writer::join() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        finishing_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

bool Mp4Writer::finish() {
    join();
    std::lock_guard<std::mutex> hold(lock_);
    // After any false return part_ still names an unfinished file, which abort() or the destructor
    // removes. After a success it is empty, so a second call returns false.
    if (!started_ || failed_ || cancelled_ || part_.empty()) return false;
    written_ = move_onto_free_name(part_, output_);
    if (written_.empty()) {
        TW_WARN("mp4: the finished recording could not be renamed");
        return false;
    }
    part_.clear();
    output_.clear();
    return true;
}

// Safe to repeat, and after a successful finish() it deletes nothing because part_ is empty.
// cancelled_ must be set before join(), or the worker would first encode the remaining queue.
void Mp4Writer::abort() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        cancelled_ = true;
    }
    join();
    if (!part_.empty()) {
        delete_file(part_);
        part_.clear();
    }
    output_.clear();
    std::lock_guard<std::mutex> hold(lock_);
    queue_.clear();
}

}  // namespace tarnwick::dopus
