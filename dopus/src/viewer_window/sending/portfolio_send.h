// The portfolio card's Send (640): the shown model, a picture of the pane
// and a short account of how it is viewed go up as one piece through the
// window's PortfolioJob; the card says "Sending" meanwhile and then "Sent:
// <used> of <allowance>" or how the send failed. The key is read from its
// protected file at the press and lives only as long as the upload.
//
// Log lines: INFO "portfolio: send ended {} (status {}, piece {})".
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/scene/scene.h"
#include "viewer_window/state/portfolio_upload.h"

namespace tarnwick::dopus {

class DisplayPanel;
class PortfolioJob;

// What the piece is made from, taken on the window's thread.
struct PortfolioPieceSource {
    std::shared_ptr<const Scene> scene;
    std::shared_ptr<const std::vector<uint8_t>> frame;  // BGRA, rows top first; may be null
    uint32_t width = 0, height = 0;
    std::string head;        // the head JSON
    std::string model_name;  // the open file's stem + ".glb"
};

// The piece, on the job's thread: the scene as GLB (textures, skin and clips
// in), the report {"converter":"tarnwick","triangles":N} with the GLB's
// triangle count, the head as metadata, and the frame as a PNG when it holds
// width x height pixels (else no picture). A GLB the writer refuses leaves
// the model empty.
PortfolioPiece make_portfolio_piece(const PortfolioPieceSource& source);

// The card's status line (`status`) with the key's state and whether a send
// runs, on the window's display panel.
void show_portfolio_status(const PortfolioJob& job, DisplayPanel& panel, HWND window, const std::wstring& status);
// The end of a send (VWM_PORTFOLIO_CHANGED): the result taken from the job
// and shown.
void portfolio_send_ended(PortfolioJob& job, DisplayPanel& panel, HWND window);

}  // namespace tarnwick::dopus
