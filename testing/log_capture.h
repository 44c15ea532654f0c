// Lines that reached the logger since a capture began. The logger keeps its
// sinks for the whole process, so one sink is added on first use and each
// capture remembers where its lines start.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tarnwick/base/log.h"

namespace tw_test {

struct LogCapture {
    struct Sink : tarnwick::LogSink {
        std::mutex mutex;
        std::vector<std::string> lines;
        void write(const tarnwick::LogRecord& r) override {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(r.text);
        }
    };
    static Sink& sink() {
        static Sink* s = [] {
            auto owned = std::make_unique<Sink>();
            Sink* raw = owned.get();
            tarnwick::add_log_sink(std::move(owned));
            return raw;
        }();
        return *s;
    }
    size_t start;
    LogCapture() {
        tarnwick::set_log_threshold(tarnwick::log_info);
        std::lock_guard<std::mutex> lock(sink().mutex);
        start = sink().lines.size();
    }
    bool has(const std::string& text) {
        std::lock_guard<std::mutex> lock(sink().mutex);
        return std::any_of(sink().lines.begin() + ptrdiff_t(start), sink().lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    // How many of the lines since the start hold `text`.
    size_t count(const std::string& text) {
        std::lock_guard<std::mutex> lock(sink().mutex);
        return size_t(std::count_if(sink().lines.begin() + ptrdiff_t(start), sink().lines.end(),
                                    [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
};

}  // namespace tw_test
