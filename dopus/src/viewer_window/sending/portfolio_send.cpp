#include "viewer_window/sending/portfolio_send.h"

#include "viewer_window/state/viewer_state.h"

#include <algorithm>
#include <utility>

#include "tarnwick/base/log.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/export/model_writers.h"
#include "viewer_window/sending/portfolio_piece.h"

namespace tarnwick::dopus {

void show_portfolio_status(const PortfolioJob& job, DisplayPanel& panel, HWND window, const std::wstring& status) {
    panel.set_portfolio_key_state(panel.portfolio_key_saved, job.running(),
                                  std::u16string(status.begin(), status.end()));
    InvalidateRect(window, nullptr, FALSE);
}

PortfolioPiece make_portfolio_piece(const PortfolioPieceSource& source) {
    PortfolioPiece piece;
    uint64_t triangles = 0;
    if (source.scene) {
        ModelWriteOptions options;
        options.generator = "Tarnwick";
        ModelWriteResult glb = write_glb(*source.scene, options);
        piece.model = std::move(glb.bytes);
        triangles = glb.triangles;
    }
    piece.file_name = source.model_name;
    piece.report = "{\"converter\":\"tarnwick\",\"triangles\":" + std::to_string(triangles) + "}";
    piece.metadata = source.head;
    const uint64_t wanted = uint64_t(source.width) * source.height * 4;
    if (source.frame && wanted != 0 && source.frame->size() >= wanted)
        piece.picture = encode_png(*source.frame, int32_t(source.width), int32_t(source.height), png_alpha_opaque);
    return piece;
}

void portfolio_send_ended(PortfolioJob& job, DisplayPanel& panel, HWND window) {
    const PortfolioResult r = job.take();
    TW_INFO("portfolio: send ended {} (status {}, piece {})", r.code, r.status, r.piece_id);
    std::wstring text = portfolio_status_text(r.code, uint64_t(std::max<int64_t>(r.used, 0)),
                                              uint64_t(std::max<int64_t>(r.allowance, 0)), r.status);
    // A refused certificate is not an outage: the status says which.
    if (!r.refusal.empty()) text += L": " + widen(r.refusal);
    show_portfolio_status(job, panel, window, text);
}

}  // namespace tarnwick::dopus
