/*
 * Turns what the window shows into a piece's source and starts the job that sends it.
 * portfolio_source_of gathers the values in the calling thread, and start_portfolio_send moves
 * them into the callback that makes the piece, so that callback needs nothing from ViewerState.
 */
#include "viewer_window/panel_actions/portfolio_send_press.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/capture/region_export.h"
#include "viewer_window/anim/clip_hooks.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/sending/portfolio_key.h"
#include "viewer_window/sending/portfolio_piece.h"
#include "viewer_window/sending/portfolio_send.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

std::optional<PortfolioPieceSource> portfolio_source_of(const ViewerState& s) {
    if (s.content_kind != ContentKind::model) return std::nullopt;
    PortfolioPieceSource source;
    // A size of 0 or less counts as 1, which also keeps a negative number from wrapping to a huge
    // uint32_t.
    source.width = uint32_t(std::max(1, s.frame_width));
    source.height = uint32_t(std::max(1, s.frame_height));
    const Camera camera = orbit_camera_for(s, source.width, source.height);
    const std::string stem = narrow(std::filesystem::path(s.file_path).stem().wstring());
    // The clip count is capped at 2147483647 so that narrowing it to int32_t cannot turn it
    // negative.
    source.head = portfolio_head_json(
        stem, portfolio_camera_key(s.scene.bounds, s.scene.z_up != 0, camera),
        portfolio_environment_name(s.scene_state.env_id),
        portfolio_pose(selected_clip(s), int32_t(std::min<size_t>(s.scene.clips.size(), 2147483647u)), s.anim_time));
    source.model_name = stem + ".glb";
    source.scene = std::make_shared<const Scene>(s.scene);
    source.frame = s.shown_frame;
    return source;
}

bool start_portfolio_send(std::optional<PortfolioPieceSource> source, PortfolioJob& job, DisplayPanel& panel,
                          HWND window) {
    // Tested before the key is read, so a press refused here never loads it.
    if (!source || job.running()) return false;
    std::string key = load_portfolio_key();
    if (key.empty()) return false;
    // The second callback holds only the window handle, and PostMessageW returns without waiting
    // for the window.
    const bool started = job.start(
        std::move(key), [source = std::move(*source)] { return make_portfolio_piece(source); },
        [window] { PostMessageW(window, VWM_PORTFOLIO_CHANGED, 0, 0); });
    std::fill(key.begin(), key.end(), '\0');
    show_portfolio_status(job, panel, window, started ? L"Sending" : L"No connection");
    return started;
}

}  // namespace tarnwick::dopus
