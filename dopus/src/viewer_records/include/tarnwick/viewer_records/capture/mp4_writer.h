// H.264 MP4 recordings on a worker thread of their own. Frames are queued
// (at most three wait; a producer blocks on a full queue) and handed to a
// video sink in order; the sink writes a part file beside the output, which
// finishing moves onto the output's first free numbered name, so a failed
// or cancelled recording never leaves a half-written movie. The real sink
// is Media Foundation's sink writer, loaded at run time (Windows only,
// mp4_sink_win.cpp); the tests hand in sinks of their own.
//
// Error texts: "a recording is already running", "MP4 needs the Media
// Feature Pack.", "MP4 needs an even frame size", "the encoder thread could
// not start", "that folder cannot be written", "Media Foundation refused
// the stream". Log lines: "mp4: media foundation h.264 encoder {}" (INFO,
// "found" or "not found"), "mp4: the finished recording could not be
// renamed" (WARN).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace tarnwick::dopus {

// What encodes the frames of one recording. Every call runs on the worker
// thread, the destructor too.
class VideoSink {
public:
    virtual ~VideoSink() = default;
    // Opens the stream into `part` (a file already made new and empty).
    // False when it cannot; `cannot_create` then tells the file could not be
    // opened for writing, as against a refused stream.
    virtual bool open(const std::filesystem::path& part, uint32_t width, uint32_t height, uint32_t fps,
                      bool& cannot_create) = 0;
    // Frame n (at least width x height x 4 bytes; the writer checks).
    virtual bool write(std::span<const uint8_t> frame, uint64_t n) = 0;
    // Completes the file.
    virtual bool finalize() = 0;
};
using VideoSinkFactory = std::function<std::unique_ptr<VideoSink>()>;

// Media Foundation's sink writer; null where there is none.
std::unique_ptr<VideoSink> make_media_foundation_sink();
// Whether an H.264 encoder is installed, asked of the system once (the
// platform body; false where there is no Media Foundation).
bool probe_h264_encoder();

// The probe's answer; the first call asks (concurrent first callers wait),
// later ones return what it found.
bool mp4_encoder_available();
// Never blocks: true while the probe has not answered (and starts it once in
// the background), afterwards whether an encoder was found.
bool mp4_available_now();
// Empty while mp4_available_now is true, else "MP4 needs the Media Feature
// Pack.".
const wchar_t* mp4_unavailable_reason();
// 0 no answer yet, 1 encoder found, 2 none.
int mp4_probe_state();

// width x height x fps x 0.12 bits a second, 1,000,000 to 40,000,000.
uint32_t mp4_bitrate(uint32_t width, uint32_t height, uint32_t fps);
// Frame n's start and length in 100 ns units; the lengths add up exactly.
int64_t mp4_sample_time(uint64_t n, uint32_t fps);
int64_t mp4_sample_duration(uint64_t n, uint32_t fps);

class Mp4Writer {
public:
    // Without a factory the Media Foundation sink is used, and only when
    // the probe found an encoder.
    explicit Mp4Writer(VideoSinkFactory factory = {});
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // Starts the background probe once per process (the viewer window does
    // so when it is created).
    static void probe_async();
    // Waits up to `ms` for a probe in flight to answer; true when none is in
    // flight any more. A viewer window waits before it goes: a process that
    // ended while the probe was loading Media Foundation's libraries would
    // hang in its exit (the killed probe holds the loader's lock).
    static bool wait_for_probe(uint32_t ms);

    // Makes the part file new and starts the worker. False with the error
    // set for a running writer, no encoder, an odd or zero size, a folder
    // with no free part name or no thread.
    bool start(const std::filesystem::path& output, uint32_t width, uint32_t height, uint32_t fps);
    // Queues a copy of the frame; false once the writer failed or finishes.
    bool push(std::span<const uint8_t> frame);
    // Drains the queue, completes the file and moves it onto a free name.
    bool finish();
    // Stops without completing and deletes the part file.
    void abort();

    const wchar_t* error() const { return error_.load(std::memory_order_acquire); }
    const std::filesystem::path& part_path() const { return part_; }
    // The name the movie was moved onto; empty before a successful finish.
    const std::filesystem::path& written_path() const { return written_; }

private:
    void run();
    void join();

    VideoSinkFactory factory_;
    std::filesystem::path output_, part_, written_;
    uint32_t width_ = 0, height_ = 0, fps_ = 0;
    uint64_t frame_bytes_ = 0;
    std::thread worker_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> queue_;
    bool finishing_ = false, started_ = false, failed_ = false, cancelled_ = false;
    bool cannot_create_ = false;
    std::atomic<const wchar_t*> error_{nullptr};
};

}  // namespace tarnwick::dopus
