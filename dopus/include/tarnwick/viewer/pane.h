// The pane renderer: a viewer pane's frames, asked of the render service and
// drawn into the pane.
#pragma once

#include "pane/pane_renderer.h"
