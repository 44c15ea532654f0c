// Every log line at WARN and above from the moment of the first use, for
// tests that check the words a refusal is told in.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tarnwick/base/log.h"

namespace tw_test {

class WarnLines final : public tarnwick::LogSink {
public:
    static WarnLines& get() {
        static WarnLines* sink = [] {
            auto owned = std::make_unique<WarnLines>();
            WarnLines* raw = owned.get();
            tarnwick::add_log_sink(std::move(owned));
            return raw;
        }();
        return *sink;
    }
    void write(const tarnwick::LogRecord& record) override {
        if (record.level < tarnwick::log_warn) return;
        std::lock_guard<std::mutex> hold(lock_);
        lines_.push_back(record.text);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> hold(lock_);
        return std::exchange(lines_, {});
    }
    // The lines so far that contain `part`.
    std::vector<std::string> matching(const std::string& part) {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<std::string> found;
        for (const std::string& line : lines_)
            if (line.find(part) != std::string::npos) found.push_back(line);
        return found;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// Polls `done` every millisecond for up to `seconds`.
template <typename Predicate>
bool eventually(Predicate done, int seconds = 20) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace tw_test
