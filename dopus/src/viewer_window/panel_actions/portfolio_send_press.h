// The portfolio card's Send press: the piece's source taken from the window
// (the shown model, the pane's last frame, the view's camera, environment
// and clip) and handed to the window's PortfolioJob (sending/portfolio_send.h).
#pragma once

#include <windows.h>

#include <optional>

#include "viewer_window/sending/portfolio_send.h"

namespace tarnwick::dopus {

class DisplayPanel;
class PortfolioJob;
struct ViewerState;

// The piece's source as the window shows it; none unless a model is shown.
std::optional<PortfolioPieceSource> portfolio_source_of(const ViewerState& state);
// Nothing without a source, while a send runs or without a kept key. True
// when a send started. `job` and `panel` are the window's; the panel shows
// the send's status.
bool start_portfolio_send(std::optional<PortfolioPieceSource> source, PortfolioJob& job, DisplayPanel& panel,
                          HWND window);

}  // namespace tarnwick::dopus
