// The window's side of the run queue: the current view, or every model of a
// folder, queued for the runner with the shots card's current template;
// stopping the queued runs; and the destination file that carries the
// template as the user edited it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/viewer/activity_window_opener.h"
#include "tarnwick/viewer_records/templates/shot_template.h"

namespace tarnwick::dopus {

class DisplayPanel;
class ShotsCard;
struct TickState;
struct ViewerState;

// The job script beside the runs folder: "<pid>_<n>.twds", or
// "<pid>_folder_<n>.twds" for a model of a folder run (n from one
// process-wide counter).
std::wstring next_run_script_path(const std::wstring& runs_folder, bool folder_run);
// Writes the template, alone, in the templates.ini form beside the script
// (its extension replaced by ".destination.ini"); the path, or empty when
// it could not be written.
std::wstring write_run_destination(const std::wstring& runs_folder, const std::wstring& script,
                                   const ShotTemplate& t);
// A model by its lower-cased UTF-8 file name: some extension is shorter
// than the name and ends it.
bool is_model_file_name(std::string_view lower_name, const std::vector<std::string>& extensions);

// Queues the current view with the card's template; always true. The card
// says "Queued. The Activity window shows its progress." or "The run could
// not be queued.".
bool queue_shot_run(ViewerState& s, HWND window);
// "Run on a folder": asks for a folder and queues one run per model in it
// with the template of `card` (the window's shots card), whose run text
// says how the queuing went; always true.
bool run_on_folder(const ViewerState& s, ShotsCard& card, HWND window);
// "Stop the runs": drops every run queued so far and shows the counts at once
// on `card` (the window's shots card) by way of `ticks` (the window's), and
// hides the button on `panel` once nothing waits. `queued_runs` and
// `shot_run_active` are the window's count of queued runs and whether a
// shot run is under way.
bool stop_queued_runs(const std::atomic<uint32_t>* queued_runs, bool shot_run_active, TickState& ticks, ShotsCard& card,
                      DisplayPanel& panel, HWND window);

}  // namespace tarnwick::dopus
