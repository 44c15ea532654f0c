/*
 * Queues runs without locks and works them off, oldest first, on one detached worker thread.
 * enqueue_run pushes onto g_pending and starts the worker when none is running; the worker takes
 * the whole list at once, runs each job through run_job and closes the runner when nothing is
 * left. Cancelling only raises a sequence mark, which the worker reads before a job and the
 * runner's watch reads during one. take_up_orphan_runs feeds the same queue with runs whose
 * process has ended, holding a claim on each until it is settled.
 */
#include "tarnwick/viewer/runs/run_queue.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/control_channel.h"
#include "tarnwick/viewer/runs/runner_control.h"
#include "tarnwick/viewer_base/wide_text.h"

namespace tarnwick::dopus {
namespace {

namespace fs = std::filesystem;

struct Node {
    RunJob job;
    Node* next = nullptr;
    uint64_t sequence = 0;
};

// Head of a linked stack, newest run first. Producers push single nodes and the worker takes the
// whole chain, so no node is ever popped on its own.
std::atomic<Node*> g_pending{nullptr};
std::atomic<bool> g_worker_running{false};
std::atomic<uint32_t> g_waiting{0}, g_done{0}, g_failed{0}, g_stopped{0};
std::atomic<uint64_t> g_last_sequence{0};
// Runs numbered up to this mark are cancelled. Numbers start at 1, which leaves 0 for a run that
// cannot be cancelled.
std::atomic<uint64_t> g_cancelled_up_to{0};

// The .job file is what lets another process take the run up through take_up_orphan_runs should
// this one end first.
void write_job_file(const RunJob& job) {
    const std::string text = job_file_text(job.destination, job.edited_destination, runner_name());
    std::ofstream out(fs::path(job.script + L".job"), std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
}

// The script goes first: a .job left without its script is deleted by take_up_orphan_runs rather
// than run.
void delete_files(const RunJob& job) {
    DeleteFileW(job.script.c_str());
    DeleteFileW((job.script + L".job").c_str());
    if (!job.edited_destination.empty()) DeleteFileW(job.edited_destination.c_str());
}

std::wstring file_name_of(const std::wstring& path) { return fs::path(path).filename().wstring(); }

void run_queue_worker() {
    platform::ControlClient client;
    bool stop_requested = false;
    for (;;) {
        Node* taken = g_pending.exchange(nullptr, std::memory_order_acq_rel);
        if (!taken) {
            // The runner is closed before the flag is cleared, since a new worker may start from
            // then on and the runner's record belongs to one worker at a time. The second look at
            // g_pending is for a run pushed while the flag was still set, whose enqueue_run
            // started no worker. If the flag is already set again, another worker has it and this
            // one leaves.
            close_runner(client);
            g_worker_running.store(false, std::memory_order_release);
            if (!g_pending.load(std::memory_order_acquire) || g_worker_running.exchange(true)) return;
            continue;
        }
        std::vector<Node*> batch;
        for (Node* n = taken; n; n = n->next) batch.push_back(n);
        // Runs pushed as 1, 2, 3 are chained 3, 2, 1; reversing restores the order they were
        // queued in.
        std::reverse(batch.begin(), batch.end());
        bool runner_missing = false;
        for (Node* node : batch) {
            RunJob& job = node->job;
            if (run_is_cancelled(node->sequence)) {
                delete_files(job);
                // The claim is let go only after the files are gone, so no other process can claim
                // the run in between. It is reset here because the node itself lives until the
                // batch ends.
                job.claim.reset();
                g_stopped.fetch_add(1);
            } else {
                // One failed start fails the rest of the batch, which spares each run its own wait
                // for a runner. The next batch tries again.
                if (!runner_missing && !client.is_open() && !start_runner(client)) runner_missing = true;
                if (runner_missing) {
                    TW_WARN("runs: {} not run, the runner could not be started", narrow(file_name_of(job.script)));
                    delete_files(job);
                    job.claim.reset();
                    g_failed.fetch_add(1);
                } else {
                    stop_requested = false;
                    const bool ok = run_job(client, job, node->sequence, stop_requested);
                    job.claim.reset();
                    if (ok) g_done.fetch_add(1);
                    else if (stop_requested) g_stopped.fetch_add(1);
                    else g_failed.fetch_add(1);
                }
            }
            g_waiting.fetch_sub(1);
        }
        for (Node* node : batch) delete node;
    }
}

bool read_job_text(const std::wstring& path, std::string& text) {
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in) return false;
    // Three short lines: a bounded read is plenty.
    text.resize(16384);
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    return true;
}

// Compares the paths as text, without asking the disk: "C:\Temp\x\..\runs\" and "c:\temp\runs" are
// the same. Trailing separators are cut only above three characters, so the root "C:\" keeps its
// own.
bool same_folder(const fs::path& a, const fs::path& b) {
    auto norm = [](const fs::path& p) {
        std::wstring s = p.lexically_normal().wstring();
        while (s.size() > 3 && (s.back() == L'\\' || s.back() == L'/')) s.pop_back();
        return lower_wide(s);
    };
    return norm(a) == norm(b);
}

}  // namespace

bool run_is_cancelled(uint64_t sequence) {
    return sequence != 0 && sequence <= g_cancelled_up_to.load(std::memory_order_acquire);
}

bool enqueue_run(RunJob job) {
    // Written before the push, because the worker may run the job and delete its files as soon as
    // the node can be seen.
    write_job_file(job);
    Node* node = new Node{std::move(job), nullptr, g_last_sequence.fetch_add(1) + 1};
    node->next = g_pending.load(std::memory_order_relaxed);
    // A failed exchange puts the current head into node->next, so the loop needs no body. After
    // the push the node belongs to the worker, which may already have deleted it.
    while (!g_pending.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
    }
    g_waiting.fetch_add(1);
    if (!g_worker_running.exchange(true)) {
        if (!run_detached([] { run_queue_worker(); })) {
            g_worker_running.store(false);
            return false;
        }
    }
    return true;
}

// With 5 as the last number given out, runs 1 to 5 are cancelled, the one in production included,
// and run 6 goes ahead. The loop only ever raises the mark, so a slower caller cannot lower it.
void cancel_queued_runs() {
    const uint64_t last = g_last_sequence.load();
    uint64_t seen = g_cancelled_up_to.load();
    while (seen < last && !g_cancelled_up_to.compare_exchange_weak(seen, last)) {
    }
}

RunCounts run_counts() { return {g_waiting.load(), g_done.load(), g_failed.load(), g_stopped.load()}; }

size_t take_up_orphan_runs(const std::wstring& folder, const std::function<bool(const std::wstring&)>& may_take) {
    struct Taken {
        RunJob job;
        uint64_t written = 0;
        bool has_time = false;
    };
    std::vector<Taken> taken;
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    const uint32_t own = GetCurrentProcessId();
    const std::string runner = runner_name();
    for (const fs::path& entry : entries) {
        // As the sweep: TARNWICK_RUNS_DIR may name a folder of the user's
        // own, whose "budget.job" is no run.
        if (entry.extension() != L".job" || !is_run_file_name(entry.filename().wstring())) continue;
        const std::wstring job_path = entry.wstring();
        const std::wstring key = job_path.substr(0, job_path.size() - 4);
        const uint32_t id = queuing_process_id(fs::path(key).filename().wstring());
        if (id == own || process_is_running(id)) continue;
        const DWORD attributes = GetFileAttributesW(key.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            DeleteFileW(job_path.c_str());
            continue;
        }
        if (may_take && !may_take(key)) continue;
        RunClaim held = claim(key);
        if (!held) continue;
        std::string text;
        // The run may have been finished by another process before the claim was won; its .job is
        // then gone and the read fails. Each early continue from here on lets the claim go.
        if (!read_job_text(job_path, text)) continue;
        const JobLines lines = parse_job_lines(text);
        // A run queued for a runner of another name is left for a process that uses that name.
        if (lines.runner != runner) continue;
        Taken t;
        t.job.script = key;
        t.job.destination = widen(lines.destination);
        if (!lines.edited_destination.empty()) {
            const fs::path edited(widen(lines.edited_destination));
            const std::wstring name = edited.filename().wstring();
            // The path comes from the job file and is deleted once the run is over, so it must lie
            // directly in the runs folder and carry the ending of a destination file. Otherwise
            // the run goes ahead with its named destination.
            const bool inside = same_folder(edited.parent_path(), fs::path(folder));
            const bool named = name.size() > 16 && name.substr(name.size() - 16) == L".destination.ini";
            if (inside && named) {
                t.job.edited_destination = edited.wstring();
            } else {
                TW_WARN("runs: {} names a destination outside the runs folder, which is not taken",
                        narrow(entry.filename().wstring()));
            }
        }
        t.job.claim = std::move(held);
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (GetFileAttributesExW(key.c_str(), GetFileExInfoStandard, &data)) {
            t.has_time = true;
            t.written = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
        }
        taken.push_back(std::move(t));
    }
    // Oldest script first, as the runs were likely queued; scripts whose time could not be read
    // come before the others, and ties keep the folder's order.
    std::stable_sort(taken.begin(), taken.end(), [](const Taken& a, const Taken& b) {
        if (a.has_time != b.has_time) return !a.has_time;
        return a.written < b.written;
    });
    for (Taken& t : taken) {
        TW_INFO("runs: taking up {} left by a process that ended", narrow(file_name_of(t.job.script)));
        enqueue_run(std::move(t.job));
    }
    // Swept last: the runs just queued still hold their claims, so the sweep passes over their
    // files.
    sweep_runs_folder(folder);
    return taken.size();
}

}  // namespace tarnwick::dopus
