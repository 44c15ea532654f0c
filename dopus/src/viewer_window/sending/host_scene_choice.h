// The scene road's calls into the host: the scene chooser for windows that
// cannot show one of their own, and the saved scene for hosts that write no
// files themselves. Kept apart from the window's state, whose panel
// headers do not mix with the host interface's.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tarnwick/viewer_records/composition/composition_records.h"

namespace tarnwick::dopus {

// The host shows its dialogs off the UI thread (it does not write its own
// files): it is asked on a job.
bool host_asks_on_a_job();

// Asks the host for a scene on a job that posts VWM_HOST_CHOSEN with a
// HostChoice of kind 2 (`model`: the model shown now). False when no thread
// could be had.
bool ask_host_scene_on_job(HWND window, const std::wstring& model);

// Asks the host at once.
HostChoice ask_host_scene_now();

// The host composes scenes and has a chooser of its own for a model to add.
bool host_adds_models();
// Asks the host for a model to add: at once, or on a job that posts
// VWM_HOST_CHOSEN with a HostChoice of kind 1 (false when no thread could
// be had).
HostChoice ask_host_model_now();
// `model` is the model shown now; it comes back as the choice's third text.
bool ask_host_model_on_job(HWND window, const std::wstring& model);

// Asks the host's character library to add characters: at once, or on a job
// that posts VWM_HOST_CHOSEN with a HostChoice of kind 0 carrying `before`
// (the names listed when asked) in its list (false when no thread could be
// had). The host's text for the user is the second text.
HostChoice ask_host_characters_now();
bool ask_host_characters_on_job(HWND window, std::vector<std::wstring> before);

// Hands a scene file's text to a host that writes no files of its own (its
// export road); false when it refused. `message` is the host's text for
// the user.
bool deliver_scene_to_host(const std::string& text, const std::wstring& stem, std::wstring& message);

}  // namespace tarnwick::dopus
