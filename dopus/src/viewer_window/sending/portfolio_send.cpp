#include "viewer_window/sending/portfolio_send.h"

#include "viewer_window/state/viewer_state.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "tarnwick/base/log.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/export/model_writers.h"
#include "tarnwick/viewer_records/capture/region_export.h"
#include "viewer_window/capture/clip_hooks.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/sending/portfolio_key.h"
#include "viewer_window/sending/portfolio_piece.h"

namespace tarnwick::dopus {
namespace {

void show_status(ViewerState& s, HWND window, const std::wstring& status) {
    DisplayPanel& panel = s.display_panel;
    panel.set_portfolio_key_state(panel.portfolio_key_saved, s.portfolio_job.running(),
                                  std::u16string(status.begin(), status.end()));
    InvalidateRect(window, nullptr, FALSE);
}

}  // namespace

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

bool start_portfolio_send(ViewerState& s, HWND window) {
    if (s.content_kind != ContentKind::model || s.portfolio_job.running()) return false;
    std::string key = load_portfolio_key();
    if (key.empty()) return false;
    PortfolioPieceSource source;
    source.width = uint32_t(std::max(1, s.frame_width));
    source.height = uint32_t(std::max(1, s.frame_height));
    const Camera camera = orbit_camera_for(s, source.width, source.height);
    const std::string stem = narrow(std::filesystem::path(s.file_path).stem().wstring());
    source.head = portfolio_head_json(
        stem, portfolio_camera_key(s.scene.bounds, s.scene.z_up != 0, camera),
        portfolio_environment_name(s.scene_state.env_id),
        portfolio_pose(selected_clip(s), int32_t(std::min<size_t>(s.scene.clips.size(), 2147483647u)), s.anim_time));
    source.model_name = stem + ".glb";
    source.scene = std::make_shared<const Scene>(s.scene);
    source.frame = s.shown_frame;
    const bool started = s.portfolio_job.start(
        std::move(key), [source = std::move(source)] { return make_portfolio_piece(source); },
        [window] { PostMessageW(window, VWM_PORTFOLIO_CHANGED, 0, 0); });
    std::fill(key.begin(), key.end(), '\0');
    show_status(s, window, started ? L"Sending" : L"No connection");
    return started;
}

void portfolio_send_ended(ViewerState& s, HWND window) {
    const PortfolioResult r = s.portfolio_job.take();
    TW_INFO("portfolio: send ended {} (status {}, piece {})", r.code, r.status, r.piece_id);
    std::wstring text = portfolio_status_text(r.code, uint64_t(std::max<int64_t>(r.used, 0)),
                                              uint64_t(std::max<int64_t>(r.allowance, 0)), r.status);
    // A refused certificate is not an outage: the status says which.
    if (!r.refusal.empty()) text += L": " + widen(r.refusal);
    show_status(s, window, text);
}

}  // namespace tarnwick::dopus
