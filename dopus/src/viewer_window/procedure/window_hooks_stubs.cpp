// Stand-ins for the handlers of window_hooks.h whose units are not in the
// tree yet; each does the least that keeps the window correct.
#include "viewer_window/state/window_hooks.h"

#include <memory>
#include <string>

#include "tarnwick/viewer/settings_changes.h"
#include "tarnwick/stores/viewer_settings.h"
#include "tarnwick/base/log.h"
#include "tarnwick/platform/control_channel.h"
#include "tarnwick/viewer_records/boxes/loaded_file.h"
#include "tarnwick/viewer_records/settings/settings_records.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/state/guarded_text.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_proc.h"

namespace tarnwick::dopus {

// --- subsystems to come ---

void reapply_panel_look(ViewerState&, HWND) {}
void start_creation_requests(ViewerState&, HWND) {}

}  // namespace tarnwick::dopus
