// The portfolio card's Send press: the piece's source taken from the window
// (the shown model, the pane's last frame, the view's camera, environment
// and clip) and handed to the window's PortfolioJob (sending/portfolio_send.h).
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

class DisplayPanel;
class PortfolioJob;
struct ViewerState;

// Nothing unless a model is shown, no send runs and a key is kept. True when
// a send started. `job` and `panel` are the window's; the panel shows the
// send's status.
bool start_portfolio_send(const ViewerState& state, PortfolioJob& job, DisplayPanel& panel, HWND window);

}  // namespace tarnwick::dopus
