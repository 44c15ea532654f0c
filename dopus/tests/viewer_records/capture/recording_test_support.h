// What the recording tests share: frames, folder listings and a video sink
// that keeps what it was given.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tarnwick/viewer_records/capture/mp4_writer.h"

namespace tarnwick::dopus::recording_test {

inline std::vector<uint8_t> frame_of(uint32_t w, uint32_t h, uint8_t seed) {
    std::vector<uint8_t> f(size_t(w) * h * 4);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i % 4 == 3 ? 255 : (i / 4 + seed * 37u) % 251);
    return f;
}

// The names in a folder.
inline std::set<std::string> listing(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a fake sink saw, shared with the test.
struct SinkLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint64_t> frames;  // indices written, in order
    bool opened = false, finalized = false, destroyed = false;
    // Behaviour.
    bool refuse_open = false, cannot_create = false, refuse_finalize = false;
    int refuse_frame = -1;  // this index fails
    bool hold_writes = false;  // writes wait until released
    void release() {
        std::lock_guard<std::mutex> hold(lock);
        hold_writes = false;
        changed.notify_all();
    }
    size_t written() {
        std::lock_guard<std::mutex> hold(lock);
        return frames.size();
    }
};

// Writes "frames N" into the part file when finalized, so a moved movie can
// be told apart from any other file.
class FakeSink final : public VideoSink {
public:
    explicit FakeSink(std::shared_ptr<SinkLog> log) : log_(std::move(log)) {}
    ~FakeSink() override {
        std::lock_guard<std::mutex> hold(log_->lock);
        log_->destroyed = true;
    }
    bool open(const std::filesystem::path& part, uint32_t, uint32_t, uint32_t, bool& cannot_create) override {
        part_ = part;
        std::lock_guard<std::mutex> hold(log_->lock);
        cannot_create = log_->cannot_create;
        log_->opened = !log_->refuse_open;
        return !log_->refuse_open;
    }
    bool write(std::span<const uint8_t>, uint64_t n) override {
        std::unique_lock<std::mutex> hold(log_->lock);
        log_->changed.wait(hold, [&] { return !log_->hold_writes; });
        if (int(n) == log_->refuse_frame) return false;
        log_->frames.push_back(n);
        log_->changed.notify_all();
        return true;
    }
    bool finalize() override {
        std::lock_guard<std::mutex> hold(log_->lock);
        if (log_->refuse_finalize) return false;
        log_->finalized = true;
        write_text(part_, "frames " + std::to_string(log_->frames.size()));
        return true;
    }

private:
    std::shared_ptr<SinkLog> log_;
    std::filesystem::path part_;
};

inline VideoSinkFactory fake_sinks(const std::shared_ptr<SinkLog>& log) {
    return [log] { return std::make_unique<FakeSink>(log); };
}

}  // namespace tarnwick::dopus::recording_test
