// --bench --control and --bench --ring: what the process channels cost.
//
// --control serves a control endpoint in this process, with a "window"
// thread that answers each call the way a viewer window does (the pipe
// thread hands the call over and the window answers later), and times from
// a client: Status round trips, and Get requests whose answers carry a
// 16 MiB body through the reply section.
// With --serve-name NAME it then times, from a second client, the verbs a
// real serving viewer of that endpoint answers (status, get "*", list
// objects, job list, an edit batch of 1,000 lines applied and as a dry run,
// and the same lines as 1,000 batches of one) against the bare round trip
// just measured.
// --ring makes an activity ring and pushes entries from one writer while one
// reader follows the head and copies every entry it can still read.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "probe.h"
#include "tarnwick/platform/activity_ring.h"
#include "tarnwick/platform/control_channel.h"

namespace tarnwick::probe {
namespace {

using Clock = std::chrono::steady_clock;
namespace tp = tarnwick::platform;

double us_since(Clock::time_point t) {
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count()) / 1000.0;
}

// Median and mean of a list of microsecond figures.
void report(const char* what, std::vector<double> us) {
    if (us.empty()) {
        std::printf("%-44s no samples\n", what);
        return;
    }
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us) sum += v;
    std::printf("%-44s median %10.1f us   mean %10.1f us   (%zu runs)\n", what, us[us.size() / 2],
                sum / double(us.size()), us.size());
    std::fflush(stdout);
}

// The viewer window's side: calls are queued by the pipe thread and answered
// from this thread.
class AnsweringWindow {
public:
    AnsweringWindow() : thread_([this] { run(); }) {}
    ~AnsweringWindow() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    tp::ControlHandler handler() {
        return [this](const std::shared_ptr<tp::ControlCall>& call) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                calls_.push_back(call);
            }
            wake_.notify_one();
            return true;
        };
    }

private:
    void run() {
        std::vector<uint8_t> big(tp::CONTROL_REPLY_SECTION_BYTES);
        for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 131u);
        for (;;) {
            std::shared_ptr<tp::ControlCall> call;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return quit_ || !calls_.empty(); });
                if (quit_) return;
                call = calls_.front();
                calls_.pop_front();
            }
            tp::ControlAnswer answer = tp::make_control_answer(tp::ControlStatus::Ok, "");
            answer.sequence = call->request.sequence;
            if (call->request.kind == tp::ControlRequestKind::Get) {
                answer.body_kind = 2;
                answer.body = big;
            }
            call->answer(std::move(answer));
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<tp::ControlCall>> calls_;
    bool quit_ = false;
    std::thread thread_;
};

// A batch of 1,000 node lines applied (and checked as a dry run) against
// the same lines as 1,000 batches of one line, each undone afterwards so
// that every run starts from the same scene.
int bench_edit_batches(tp::ControlClient& client, int runs, double bare_median_us) {
    constexpr int kLines = 1000;
    std::vector<std::string> lines;
    std::string batch;
    for (int i = 0; i < kLines; ++i) {
        lines.push_back("obj.#1.t = 0 " + std::to_string(i % 7) + "." + std::to_string(i % 10) + " 0\n");
        batch += lines.back();
    }
    // Medians of `count` runs of `once`, which times its own part.
    const auto timed = [&](const char* name, const std::function<double()>& once, int count) {
        std::vector<double> us;
        for (int i = 0; i < count; ++i) {
            const double took = once();
            if (took < 0) break;
            us.push_back(took);
        }
        report(name, us);
        if (us.empty()) return 0.0;
        std::sort(us.begin(), us.end());
        std::printf("%-44s %10.2fx the bare round trip\n", "", us[us.size() / 2] / bare_median_us);
        return us[us.size() / 2];
    };
    const auto ok = [](const tp::ControlResult& r) { return r.ok && r.answer.status == 0; };
    const int batch_runs = std::max(1, runs / 10);
    const double whole = timed("viewer: apply 1000 lines", [&] {
        const Clock::time_point t = Clock::now();
        const bool applied = ok(client.apply(batch, 0, 0));
        const double took = us_since(t);
        client.apply("undo\n", 0, 0);
        return applied ? took : -1.0;
    }, batch_runs);
    timed("viewer: apply 1000 lines, dry run", [&] {
        const Clock::time_point t = Clock::now();
        return ok(client.apply(batch, 1, 0)) ? us_since(t) : -1.0;
    }, batch_runs);
    const double singles = timed("viewer: 1000 one-line batches", [&] {
        const Clock::time_point t = Clock::now();
        for (const std::string& line : lines)
            if (!ok(client.apply(line, 0, 0))) return -1.0;
        const double took = us_since(t);
        for (int i = 0; i < kLines; ++i) client.apply("undo\n", 0, 0);
        return took;
    }, 1);
    if (whole > 0 && singles > 0) std::printf("%-44s %10.2fx faster as one batch\n", "", singles / whole);
    return whole > 0 ? 0 : 1;
}

// Each verb's round trip against the serving viewer of `endpoint`, and its
// median over the bare Status round trip's.
int bench_viewer_verbs(const std::string& endpoint, int runs, double bare_median_us) {
    tp::ControlClient client;
    if (!client.connect(tp::control_pipe_name(endpoint), 5000)) {
        std::fprintf(stderr, "--bench --control: no viewer serves %s\n", endpoint.c_str());
        return 1;
    }
    // Looks of 768 px on the longer side (the default size): rendered with
    // the default samples, with one sample, and as PNG; each renders, so
    // they run fewer times.
    const auto look = [&client](uint32_t samples, uint32_t png) {
        tp::LookOptions options;
        options.samples = samples;
        options.format = png;
        return client.look(options, "");
    };
    constexpr int kLookRuns = 12;
    const struct {
        const char* name;
        std::function<tp::ControlResult()> send;
        int runs = 0;  // 0: the given count
    } verbs[] = {
        {"viewer: status", [&] { return client.status(); }},
        {"viewer: get status", [&] { return client.get("status", 0, 0); }},
        {"viewer: get *", [&] { return client.get("*", 0, 0); }},
        {"viewer: list objects", [&] { return client.get("list objects", 0, 0); }},
        {"viewer: job list", [&] { return client.job(2, 0, 0); }},
        {"viewer: look 768, JPEG", [&] { return look(0, 0); }, kLookRuns},
        {"viewer: look 768, JPEG, 1 sample", [&] { return look(1, 0); }, kLookRuns},
        {"viewer: look 768, PNG", [&] { return look(0, 1); }, kLookRuns},
    };
    for (const auto& verb : verbs) {
        // Besides the round trip: the window's own time for the answer (the
        // reply's aux2), and a copy of the body as large as the client's.
        std::vector<double> us, window_us, copy_us;
        size_t bytes = 0;
        for (int i = 0; i < (verb.runs ? std::min(verb.runs, runs) : runs); ++i) {
            const Clock::time_point t = Clock::now();
            tp::ControlResult r = verb.send();
            if (!r.ok || r.answer.status != 0) {
                std::fprintf(stderr, "--bench --control: %s was not answered Ok\n", verb.name);
                break;
            }
            us.push_back(us_since(t));
            window_us.push_back(double(r.answer.aux2));
            bytes = r.answer.body.size();
            const Clock::time_point c = Clock::now();
            const std::vector<uint8_t> copy(r.answer.body.begin(), r.answer.body.end());
            copy_us.push_back(us_since(c));
            volatile uint8_t first = copy.empty() ? 0 : copy.back();
            (void)first;
            client.reuse_body(std::move(r.answer.body));
        }
        report(verb.name, us);
        if (us.empty()) return 1;
        std::sort(us.begin(), us.end());
        std::sort(window_us.begin(), window_us.end());
        std::sort(copy_us.begin(), copy_us.end());
        std::printf("%-44s %10.2fx the bare round trip   (%zu bytes; window %.1f us, a body copy %.1f us)\n", "",
                    us[us.size() / 2] / bare_median_us, bytes, window_us[window_us.size() / 2],
                    copy_us[copy_us.size() / 2]);
    }
    return bench_edit_batches(client, runs, bare_median_us);
}

int bench_control(int runs, const std::string& viewer_endpoint) {
    const std::string pipe = tp::control_pipe_name("bench-" + std::to_string(GetCurrentProcessId()));
    AnsweringWindow window;
    tp::ControlServer server;
    if (server.start(pipe, window.handler()) != 0) {
        std::fprintf(stderr, "--bench --control: the control endpoint could not be served\n");
        return 1;
    }
    tp::ControlClient client;
    const Clock::time_point connect_start = Clock::now();
    if (!client.connect(pipe, 5000)) {
        std::fprintf(stderr, "--bench --control: the client could not connect\n");
        server.stop();
        return 1;
    }
    report("connect (sections, pipe, hello)", {us_since(connect_start)});

    std::vector<double> status_us, big_us;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point t = Clock::now();
        if (!client.status().ok) break;
        status_us.push_back(us_since(t));
    }
    report("Status round trip", status_us);
    std::vector<double> sorted = status_us;
    std::sort(sorted.begin(), sorted.end());
    const double bare_median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    for (int i = 0; i < std::max(1, runs / 20); ++i) {
        const Clock::time_point t = Clock::now();
        const tp::ControlResult r = client.get("bench", 0, 0);
        if (!r.ok || r.answer.body.size() != tp::CONTROL_REPLY_SECTION_BYTES) break;
        big_us.push_back(us_since(t));
    }
    report("Get with a 16 MiB reply body", big_us);
    client.close();
    server.stop();
    if (status_us.empty() || big_us.empty()) return 1;
    return viewer_endpoint.empty() ? 0 : bench_viewer_verbs(viewer_endpoint, runs, bare_median);
}

int bench_ring(int pushes) {
    const std::string name = "tarnwick-bench-ring-" + std::to_string(GetCurrentProcessId());
    std::unique_ptr<tp::ActivityRing> writer = tp::ActivityRing::create(name);
    std::unique_ptr<tp::ActivityRing> reader_ring = tp::ActivityRing::open(name);
    if (!writer || !reader_ring) {
        std::fprintf(stderr, "--bench --ring: the activity ring could not be made\n");
        return 1;
    }
    std::atomic<bool> done{false};
    std::atomic<uint64_t> read_whole{0};
    std::thread reader([&] {
        tp::ActivityEntry entry;
        uint64_t next = 1;
        while (!done.load(std::memory_order_relaxed)) {
            const uint64_t head = reader_ring->head();
            if (head < next) {
                WaitForSingleObject(reader_ring->ready_event(), 1);
                continue;
            }
            // Entries pushed over by more than a ring's worth are gone.
            next = std::max(next, head > tp::ACTIVITY_SLOTS ? head - tp::ACTIVITY_SLOTS + 1 : 1);
            for (; next <= head; ++next)
                if (reader_ring->read(next, entry)) read_whole.fetch_add(1, std::memory_order_relaxed);
        }
    });

    for (const bool with_picture : {false, true}) {
        tp::ActivityEntry entry;
        entry.phrase = "render";
        entry.detail = std::string(200, 'd');
        if (with_picture) {
            entry.picture_width = tp::ACTIVITY_PICTURE_WIDTH;
            entry.picture_height = tp::ACTIVITY_PICTURE_HEIGHT;
            entry.picture.assign(size_t(entry.picture_width) * entry.picture_height * 4, 0x7f);
        }
        read_whole = 0;
        const Clock::time_point t = Clock::now();
        for (int i = 0; i < pushes; ++i) writer->push(entry);
        const double us = us_since(t);
        std::printf("%-44s %10.0f pushes/s   (%d pushes, %llu read whole by the reader)\n",
                    with_picture ? "ring push with a 192x108 picture" : "ring push, text only",
                    double(pushes) / (us / 1e6), pushes, (unsigned long long)read_whole.load());
        std::fflush(stdout);
    }
    done = true;
    reader.join();
    return 0;
}

}  // namespace

int bench_channels_mode(int argc, char** argv) {
    const bool control = std::strcmp(argv[2], "--control") == 0;
    int runs = control ? 400 : 20000;
    std::string viewer_endpoint;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::clamp(std::atoi(argv[++i]), 1, 10000000);
        } else if (control && std::strcmp(argv[i], "--serve-name") == 0 && i + 1 < argc) {
            viewer_endpoint = argv[++i];
        } else if (std::strcmp(argv[i], "--log") != 0) {
            std::fprintf(stderr, "--bench %s: unknown option %s\n", argv[2], argv[i]);
            return 2;
        }
    }
    return control ? bench_control(runs, viewer_endpoint) : bench_ring(runs);
}

}  // namespace tarnwick::probe
