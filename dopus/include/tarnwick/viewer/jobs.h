// Work off the window thread, as code outside the viewer library starts it:
// detached work (one closure on a thread of its own, the module pinned while
// it runs) and the hand-back of its results to a viewer window in the
// record, slot and stack forms, with the window messages that carry them.
#pragma once

#include "tarnwick/viewer_base/detached_work.h"
#include "viewer_window/jobs/hand_back.h"
#include "viewer_window/jobs/messages.h"
