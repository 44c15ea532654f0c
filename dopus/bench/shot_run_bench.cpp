// A publishing target's shots produced by a queued run on the runner,
// against the same shots taken as still lines on a serving viewer of the same
// model, in the same run (under wine: ./dev run shot_run_bench MODEL
// [TARGET]). The queued run is timed from queuing to the queue counting it
// done (the runner's start, opening the model, the template and the run's
// files); the still lines from starting the serving viewer of the model to
// the last still's job ending. Both start a fresh tarnwick_view. The goal is
// the queued run within 1.3 times the still lines.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/child_process.h"
#include "tarnwick/platform/control_channel.h"
#include "tarnwick/viewer/runs/run_files.h"
#include "tarnwick/viewer/runs/run_queue.h"
#include "tarnwick/viewer/runs/runner_control.h"
#include "tarnwick/viewer_records/templates/builtin_templates.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string body_of(const platform::ControlResult& r) { return std::string(r.answer.body.begin(), r.answer.body.end()); }

// The queued run, timed until the queue counts it.
double queued_run(const fs::path& model, const std::wstring& target) {
    const RunCounts before = run_counts();
    RunJob job;
    job.script = (fs::path(runs_folder()) / (std::to_wstring(GetCurrentProcessId()) + L"_bench.twds")).wstring();
    const std::string open = open_line(model.wstring());
    FILE* f = _wfopen(job.script.c_str(), L"wb");
    if (!f) return -1;
    std::fwrite(open.data(), 1, open.size(), f);
    std::fclose(f);
    job.destination = target;
    const auto start = Clock::now();
    if (!enqueue_run(std::move(job))) return -1;
    while (run_counts().waiting != before.waiting) Sleep(20);
    const double took = ms_since(start);
    return run_counts().done > before.done ? took : -1;
}

// The same shots as still lines on a fresh serving viewer of the model.
double still_lines(const fs::path& model, const ShotTemplate& t) {
    const std::string endpoint = "bench-still-" + std::to_string(GetCurrentProcessId());
    const std::wstring program = viewer_program_path();
    std::wstring line = platform::make_command_line(
        program, {L"--serve", L"--hidden", L"--serve-name", widen(endpoint), model.wstring()});
    const auto start = Clock::now();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    platform::ControlClient client;
    bool shown = false;
    for (int i = 0; i < 1200 && !shown; ++i) {
        if (client.is_open() || client.connect(platform::control_pipe_name(endpoint), 200)) {
            const std::string status = body_of(client.status());
            shown = !status.empty() && status.find("\nmodel none\n") == std::string::npos;
        }
        if (!shown) Sleep(50);
    }
    double took = -1;
    if (shown) {
        bool ok = true;
        for (size_t i = 0; i < t.shots.size() && ok; ++i) {
            const TemplateShot& shot = t.shots[i];
            if (!shot.on) continue;
            static const uint32_t samples[] = {8, 32, 64};
            const std::string still = "still bench_" + std::to_string(i) + " " + std::to_string(shot.width) + "x" +
                                      std::to_string(shot.height) + " samples " +
                                      std::to_string(samples[shot.record_samples <= 2 ? shot.record_samples : 1]);
            const platform::ControlResult r = client.apply(still, 0, 0);
            ok = r.ok && r.answer.status == 0 && r.answer.job_id != 0;
            if (ok) {
                // A wait is at most ten minutes; a loaded machine may take longer.
                platform::ControlResult done = client.job(0, r.answer.job_id, 600000);
                for (int more = 0; more < 3 && done.ok && body_of(done).find("still running") != std::string::npos;
                     ++more)
                    done = client.job(0, r.answer.job_id, 600000);
                ok = done.ok && done.answer.status == 0;
                if (!ok) std::printf("still %zu: %s\n", i, body_of(done).c_str());
            } else {
                std::printf("still %zu refused: %s\n", i, body_of(r).c_str());
            }
        }
        if (ok) took = ms_since(start);
    }
    client.close();
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hProcess);
    return took;
}

void set(const wchar_t* name, const std::wstring& value) { SetEnvironmentVariableW(name, value.c_str()); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::printf("usage: shot_run_bench MODEL [TARGET]\n");
        return 2;
    }
    const fs::path source(argv[1]);
    const std::wstring target = argc > 2 ? argv[2] : L"LinkedIn";
    const std::optional<ShotTemplate> t = find_builtin_template(target);
    if (!t || !fs::exists(source)) {
        std::printf("no such model or publishing target\n");
        return 2;
    }
    const fs::path work = fs::temp_directory_path() / ("tw-shot-run-bench-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(work / "runs");
    fs::create_directories(work / "profile" / "Documents" / "Tarnwick");
    fs::create_directories(work / "queued");
    fs::create_directories(work / "still");
    fs::copy_file(source, work / "queued" / source.filename());
    fs::copy_file(source, work / "still" / source.filename());
    set(L"USERPROFILE", (work / "profile").wstring());
    set(L"TARNWICK_RUNS_DIR", (work / "runs").wstring());
    set(L"TARNWICK_RUNNER_NAME", L"bench-" + std::to_wstring(GetCurrentProcessId()));
    set_runner_settings({viewer_program_path(), 0});

    size_t shots = 0;
    for (const TemplateShot& shot : t->shots) shots += shot.on ? 1 : 0;
    const double queued = queued_run(work / "queued" / source.filename(), target);
    const double stills = still_lines(work / "still" / source.filename(), *t);
    std::printf("%s: %zu shots\nqueued run %.0f ms\nstill lines %.0f ms\nratio %.2f (goal 1.3)\n",
                narrow(target).c_str(), shots, queued, stills, stills > 0 ? queued / stills : 0.0);
    std::error_code ec;
    fs::remove_all(work, ec);
    return queued > 0 && stills > 0 ? 0 : 1;
}
