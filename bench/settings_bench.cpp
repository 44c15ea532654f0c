// viewer.ini's text read and written (both copies combined and parsed; a
// change composed into the text on disk and the record written), and a
// settings change seen by eight reader threads: through the published copy
// (peeks) and through reads that replay the pending change onto the file's
// text, against a store held in memory.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tarnwick/stores/viewer_ini_text.h"
#include "tarnwick/viewer/settings_changes.h"

using namespace tarnwick::dopus;

namespace {

std::string full_text(float exposure) {
    ViewerSettings s;
    s.exposure_ev = exposure;
    s.env_name = "studio small";
    s.export_dir = "C:\\Users\\u\\Pictures\\Exports";
    return compose_viewer_ini(s, ViewerSettings{}, "") + "saved = 1766000000.0000000\n";
}

void BM_ViewerIniRead(benchmark::State& state) {
    const std::string roaming = full_text(1);
    const std::string fallback = full_text(2);
    for (auto _ : state) {
        const ViewerSettings s = parse_viewer_settings(newest_viewer_ini_text(roaming, fallback, false, 1766000000));
        benchmark::DoNotOptimize(s.exposure_ev);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(roaming.size() + fallback.size()));
}
BENCHMARK(BM_ViewerIniRead);

void BM_ViewerIniWrite(benchmark::State& state) {
    const std::string on_disk = full_text(1);
    ViewerSettings before = parse_viewer_settings(on_disk);
    ViewerSettings after = before;
    after.exposure_ev = 3;
    for (auto _ : state) {
        std::string text = compose_viewer_ini(after, before, on_disk);
        text += "saved = " + saved_stamp_text(17660000000000001) + "\n";
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_ViewerIniWrite);

// The store: one roaming copy, writes accepted.
struct MemoryFile {
    std::atomic<std::string*> text{nullptr};
    ViewerIniStore store() {
        ViewerIniStore s;
        s.path = [] { return std::wstring(L"C:\\bench\\viewer.ini"); };
        s.load = [this] {
            const std::string* t = text.load();
            return ViewerIniText{t ? *t : std::string(), 0};
        };
        s.write = [](const std::function<std::string()>&) { return false; };
        s.now_ticks = [] { return int64_t(17660000000000000); };
        return s;
    }
};

// One change begun and published; timed until all eight readers have seen
// it. Readers spin on peek (arg 0) or on read_viewer_settings (arg 1).
void BM_ChangeSeenByEightReaders(benchmark::State& state) {
    const bool reads = state.range(0) == 1;
    MemoryFile file;
    std::string text = full_text(0);
    file.text.store(&text);
    set_viewer_ini_store(file.store());
    read_viewer_settings();
    std::atomic<bool> stop{false};
    std::atomic<int> target{0};
    std::atomic<int> seen{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 8; ++r)
        readers.emplace_back([&] {
            int last = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                const int want = target.load();
                if (want == last) {
                    std::this_thread::yield();
                    continue;
                }
                ViewerSettings s;
                if (reads) s = read_viewer_settings();
                else if (!peek_viewer_settings(s)) continue;
                if (int(s.exposure_ev) == want) {
                    last = want;
                    seen.fetch_add(1);
                }
            }
        });
    int value = 0;
    for (auto _ : state) {
        ++value;
        ViewerSettings before;
        peek_viewer_settings(before);
        ViewerSettings after = before;
        after.exposure_ev = float(value);
        seen.store(0);
        PendingSettingsChange* change = begin_settings_change(after, before);
        publish_viewer_settings(after);
        target.store(value);
        while (seen.load() < 8) std::this_thread::yield();
        state.PauseTiming();
        end_settings_change(change, false);
        publish_viewer_settings(after);
        state.ResumeTiming();
    }
    stop.store(true);
    for (std::thread& t : readers) t.join();
    set_viewer_ini_store({});
}
BENCHMARK(BM_ChangeSeenByEightReaders)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
