/*
 * Turns the shown scene, or each model file of a chosen folder, into a script file on disk and
 * queues a job that names it. The window thread gathers what the job needs, and a detached worker
 * does the writing and queuing with its own copies. A shared counter is raised before the worker
 * starts and lowered when it ends, so the window can tell that jobs are still being prepared. Each
 * request then updates the shots card and, if the worker started, the status timer.
 */
#include "viewer_window/capture/queued_runs.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/viewer/file_chooser.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/runs/run_queue.h"
#include "tarnwick/viewer_records/templates/shot_template_text.h"
#include "viewer_window/control/window_scene_script.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/tick_bodies.h"
#include "viewer_window/timers/viewer_timers.h"

namespace tarnwick::dopus {
namespace {

namespace fs = std::filesystem;

// Atomic because names are drawn both on the window thread and on folder workers.
std::atomic<uint64_t> g_job_counter{0};

// Binary mode keeps the line ends as given. A file that cannot be opened leaves the stream failed,
// so the result is false.
bool write_whole(const std::wstring& path, const std::string& text) {
    std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    return bool(out);
}

// Null until set_activity_window_opener is called; runs are queued without it, and just no window
// opens.
ActivityWindowOpener activity_window_opener = nullptr;

// The card's run text (on the window's shots card), the queue timer and the
// activity window on the runner, once a job has started.
void after_queuing(ShotsCard& card, HWND window, bool started) {
    card.run_texts[0] = started ? u"Queued. The Activity window shows its progress." : u"The run could not be queued.";
    card.refresh();
    if (started) {
        // Setting a timer id that is already running on the window restarts it, so repeated runs
        // do not pile up timers.
        SetTimer(window, kRunStatusTimer, 1000, nullptr);
        if (activity_window_opener) activity_window_opener(window, runner_pipe_name(), runner_name() == "runner");
    }
    InvalidateRect(window, nullptr, FALSE);
}

}  // namespace

void set_activity_window_opener(ActivityWindowOpener opener) { activity_window_opener = opener; }

// The process id separates viewers that share the folder, the counter separates runs within one.
// In process 4120 the first run gives 4120_0.twds and a folder run after it 4120_folder_1.twds.
std::wstring next_run_script_path(const std::wstring& runs_folder, bool folder_run) {
    const uint64_t n = g_job_counter.fetch_add(1);
    const std::wstring name = std::to_wstring(GetCurrentProcessId()) + (folder_run ? L"_folder_" : L"_") +
                              std::to_wstring(n) + L".twds";
    return (fs::path(runs_folder) / name).wstring();
}

// Puts the template beside its script: 4120_0.twds gets 4120_0.destination.ini. An empty result
// means nothing usable was written; the callers queue the job all the same, with the template's
// name as its destination.
std::wstring write_run_destination(const std::wstring& runs_folder, const std::wstring& script,
                                   const ShotTemplate& t) {
    std::error_code ec;
    fs::create_directories(runs_folder, ec);
    const std::wstring path = fs::path(script).replace_extension(L".destination.ini").wstring();
    const std::string text = format_shot_templates({t});
    if (text.empty() || !write_whole(path, text)) return {};
    return path;
}

// The comparison is case sensitive, so the caller lowers the name first. The name must be longer
// than the extension: with ".glb" in the list, "a.glb" matches and a file called just ".glb" does
// not.
bool is_model_file_name(std::string_view name, const std::vector<std::string>& extensions) {
    for (const std::string& e : extensions)
        if (e.size() < name.size() && name.substr(name.size() - e.size()) == e) return true;
    return false;
}

bool queue_shot_run(ViewerState& s, HWND window) {
    ShotTemplate t = s.shots_card.working;
    TW_INFO("runs: {} queued for the runner", narrow(t.name));
    // Comes before the scene is read into a script, so that the script is built from objects that
    // have their ids.
    give_script_ids(s.content_kind, s.objects, s.composition);
    script::SceneScript scene = window_scene_script(s);
    const std::wstring folder = runs_folder();
    const std::wstring script = next_run_script_path(folder, false);
    std::shared_ptr<std::atomic<uint32_t>> pending = s.queued_runs;
    // Raised before the worker exists; otherwise a quick worker could lower the unsigned count
    // below 0 and wrap it.
    if (pending) pending->fetch_add(1);
    // Everything is captured by value, since the worker may still run after the window and its
    // state are gone.
    const bool started = run_detached([scene = std::move(scene), folder, script, t = std::move(t), pending] {
        const std::string text = script::write_scene_script(scene);
        const std::wstring destination = write_run_destination(folder, script, t);
        std::error_code ec;
        fs::create_directories(folder, ec);
        // The job carries only paths, so the script has to be on disk before the job is queued.
        if (!write_whole(script, text)) {
            TW_WARN("runs: the scene could not be written to {}", printable_path(script.c_str()));
        } else {
            RunJob job;
            job.script = script;
            job.destination = t.name;
            job.edited_destination = destination;
            enqueue_run(std::move(job));
        }
        // Lowered only after the queuing, which leaves no gap in which the run is neither pending
        // nor queued.
        if (pending) pending->fetch_sub(1);
    });
    // No worker will lower the count in this case, so it is taken back here.
    if (!started && pending) pending->fetch_sub(1);
    after_queuing(s.shots_card, window, started);
    return true;
}

bool run_on_folder(const ViewerState& s, ShotsCard& card, HWND window) {
    ShotTemplate t = card.working;
    // Without a named template, or when the folder choice is cancelled, nothing is queued and the
    // card's text stays as it was.
    if (t.name.empty()) return true;
    std::wstring chosen;
    if (choose_folder(window, L"Choose a folder of models", chosen) != ChoiceResult::chosen || chosen.empty())
        return true;
    std::vector<std::string> extensions;
    for (const std::string_view e : mesh_decoders().all_extensions()) extensions.emplace_back(e);
    std::shared_ptr<std::atomic<uint32_t>> pending = s.queued_runs;
    std::shared_ptr<std::atomic<bool>> nothing = s.ticks.models_folder_empty;
    if (pending) pending->fetch_add(1);
    // Clears the result of an earlier folder, so that the flag speaks for this run alone.
    if (nothing) nothing->store(false);
    const bool started = run_detached([chosen, t = std::move(t), extensions = std::move(extensions), pending, nothing] {
        // Lowers the count from its destructor, whichever way the worker's body is left.
        struct Done {
            std::shared_ptr<std::atomic<uint32_t>> pending;
            ~Done() {
                if (pending) pending->fetch_sub(1);
            }
        } done{pending};
        const std::wstring folder = runs_folder();
        std::error_code ec;
        fs::create_directories(folder, ec);
        size_t count = 0;
        // Looks at the folder's own entries only; subfolders are not entered.
        for (const fs::directory_entry& entry : fs::directory_iterator(chosen)) {
            if (!entry.is_regular_file()) continue;
            std::string name = narrow(entry.path().filename().wstring());
            // Lowers ASCII letters in a copy used for the extension test; the script gets the path
            // with its original case.
            for (char& c : name)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (!is_model_file_name(name, extensions)) continue;
            const std::wstring script = next_run_script_path(folder, true);
            // One model whose script cannot be written is skipped and the rest go on.
            if (!write_whole(script, open_line(entry.path().wstring()))) continue;
            RunJob job;
            job.script = script;
            job.destination = t.name;
            job.edited_destination = write_run_destination(folder, script, t);
            // Counts only jobs the queue accepted, so the flag below is also set when models were
            // found but none could be queued.
            if (enqueue_run(std::move(job))) ++count;
        }
        if (count == 0 && nothing) nothing->store(true);
        TW_INFO("runs: {} models in {} queued for {}", count, narrow(chosen), narrow(t.name));
    });
    if (!started && pending) pending->fetch_sub(1);
    after_queuing(card, window, started);
    return true;
}

bool stop_queued_runs(const std::atomic<uint32_t>* queued_runs, bool shot_run_active, TickState& ticks, ShotsCard& card,
                      DisplayPanel& panel, HWND window) {
    // Cancelling comes first, so that the status update runs after the queue has been told to
    // stop.
    cancel_queued_runs();
    update_run_status(queued_runs, shot_run_active, ticks, card, panel, window);
    return true;
}

}  // namespace tarnwick::dopus
