// The portfolio card's Send press: the piece's source taken from the window
// (the shown model, the pane's last frame, the view's camera, environment
// and clip) and handed to the window's PortfolioJob (sending/portfolio_send.h).
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

struct ViewerState;

// Nothing unless a model is shown, no send runs and a key is kept. True when
// a send started.
bool start_portfolio_send(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
