// What the preview host's site can tell: a live window to parent the pane
// to when the parent Windows gave is already destroyed (the rescue), the
// path of the item the Explorer browser behind the site shows, and what the
// stream answers. Each probe can write what it tried as probe steps (the
// measurement card prints them). Host thread only.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <string>
#include <vector>

#include "surrogate_probe/surrogate_probe.h"

namespace tarnwick::explorer {

// "hr 0x%08X".
std::string hr_text(HRESULT hr);

// A live window from the site (its own IOleWindow, its preview frame, then
// the top-level and the shell browser services), or null; logged only when
// `logging` (WARN lines naming what answered).
HWND rescue_parent(IUnknown* site, HWND dead_parent, bool logging);
// The file-system path of the one item selected in the browser behind the
// site; empty when the site names none. Steps are appended.
std::wstring path_from_site(IUnknown* site, std::vector<ProbeStep>& steps);
// The stream's Stat name and the interfaces it answers, as steps.
void describe_stream(IStream* stream, std::vector<ProbeStep>& steps);

}  // namespace tarnwick::explorer
