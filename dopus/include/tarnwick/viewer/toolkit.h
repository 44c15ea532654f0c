// The toolkit as code outside the viewer library builds and paints a panel
// with it: the widgets and their canvas, the panels' own lettering, and the
// Direct3D 11 panel renderer and presenter.
#pragma once

#include "gpu_ui/presenter.h"
#include "gpu_ui/renderer.h"
#include "panel_text/panel_text.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/slider.h"
#include "ui/stepper.h"
#include "ui/widget.h"
