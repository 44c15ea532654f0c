// The portfolio piece made from a scene and the pane's frame: the GLB, its
// triangle count in the report, the head as metadata, and a picture only
// from a frame that holds all its pixels; and the presses that send nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "viewer_window/panel_actions/portfolio_send_press.h"
#include "viewer_window/sending/portfolio_send.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

// A unit square as two triangles that share the edge between vertices 1 and 2. Six indices make
// the count of 2 that the report must show.
std::shared_ptr<const Scene> two_triangles() {
    auto s = std::make_shared<Scene>();
    s->positions = std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    s->indices = std::vector<uint32_t>{0, 1, 2, 2, 1, 3};
    s->bounds.min_x = s->bounds.min_y = s->bounds.min_z = 0;
    s->bounds.max_x = s->bounds.max_y = 1;
    s->bounds.max_z = 0;
    return s;
}

// At four bytes a pixel a 2 by 2 frame needs 16 bytes. Exactly 16 and a longer 20 give a picture;
// 15 gives none, yet the model, report and head are still made.
TEST(PortfolioSend, ThePieceHoldsTheModelItsReportAndAWholeFrame) {
    PortfolioPieceSource source;
    source.scene = two_triangles();
    source.width = 2;
    source.height = 2;
    source.head = "{\"title\":\"quad\"}";
    source.model_name = "quad.glb";
    const struct {
        size_t frame_bytes;
        bool picture;
    } frames[] = {{16, true}, {20, true}, {15, false}, {0, false}};
    for (const auto& f : frames) {
        // Zero bytes stands for no frame at all, a null pointer, and not for an empty vector.
        source.frame = f.frame_bytes ? std::make_shared<const std::vector<uint8_t>>(f.frame_bytes, uint8_t(200)) : nullptr;
        const PortfolioPiece piece = make_portfolio_piece(source);
        // A GLB header is 12 bytes long. The assertion stops the test here, so the four-byte read
        // below stays inside the vector.
        ASSERT_GE(piece.model.size(), 12u);
        EXPECT_EQ(std::string(piece.model.begin(), piece.model.begin() + 4), "glTF");
        EXPECT_EQ(piece.report, "{\"converter\":\"tarnwick\",\"triangles\":2}");
        EXPECT_EQ(piece.metadata, source.head);
        EXPECT_EQ(piece.file_name, "quad.glb");
        EXPECT_EQ(!piece.picture.empty(), f.picture) << f.frame_bytes << " bytes of frame";
        // A PNG starts with the byte 0x89, so its letters are at 1 to 3.
        if (f.picture) { EXPECT_EQ(std::string(piece.picture.begin() + 1, piece.picture.begin() + 4), "PNG"); }
    }
    // Without a scene the model is empty, but the report is still written, with a count of zero.
    PortfolioPieceSource bare;
    const PortfolioPiece none = make_portfolio_piece(bare);
    EXPECT_TRUE(none.model.empty());
    EXPECT_EQ(none.report, "{\"converter\":\"tarnwick\",\"triangles\":0}");
}

TEST(PortfolioSend, NoSendWithoutAShownModel) {
    HWND w = tarnwick::dopus::testing::ready_viewer_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    // The refusal below means something only if the new window really shows no model, so that is
    // checked first.
    ASSERT_NE(s.content_kind, ContentKind::model);
    // A refused start must also leave the job idle, or a later press would find it running.
    EXPECT_FALSE(start_portfolio_send(portfolio_source_of(s), s.portfolio_job, s.display_panel, w));
    EXPECT_FALSE(s.portfolio_job.running());
    DestroyWindow(w);
}

}  // namespace
