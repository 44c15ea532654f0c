// A process in which no UI face can be found: the panel text fails once,
// says why, and every wait answers at once instead of running out its time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "face_source.h"
#include "tarnwick/panel_text/panel_text.h"
#include "test_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::panel_text;

std::vector<uint8_t> no_face(std::u16string_view) { return {}; }
std::filesystem::path empty_folder() {
    static tw_test::TempDir dir;
    return dir.path();
}

TEST(PanelTextWithoutFaces, FailsOnceAndWaitsReturnAtOnce) {
    set_face_source(FaceSource{no_face, empty_folder});
    start_panel_text();
    // A wait far longer than the test's own time limit: a panel text that
    // waited it out would fail the test by its timeout.
    EXPECT_FALSE(wait_for_panel_text(600000));
    EXPECT_FALSE(wait_for_panel_text(600000));
    EXPECT_EQ(panel_text_failure(), "panel text: segoeui.ttf could not be opened; the panels letter nothing");
    EXPECT_FALSE(panel_text_ready());
    EXPECT_EQ(panel_text_generation(), 0u);
    EXPECT_TRUE(panel_text_pages().empty());
    EXPECT_EQ(panel_text_face_name(), "");
    start_panel_text();  // a second start does nothing
    EXPECT_FALSE(wait_for_panel_text(600000));

    const std::u16string text = u"Exposure";
    EXPECT_EQ(measure_panel_text(0, text.data(), text.size()), 0);
    std::vector<uint8_t> pixels(64 * 32 * 4, 7);
    ui::Canvas canvas = ui::Canvas::over(pixels.data(), 64, 32);
    ui::TextRun run;
    run.x1 = 64;
    run.y1 = 32;
    run.text = text;
    letter_text_run(canvas, run, 2);
    EXPECT_EQ(pixels, std::vector<uint8_t>(64 * 32 * 4, 7));
    std::vector<GlyphQuad> quads;
    quad_text_run(run, 2, quads);
    EXPECT_TRUE(quads.empty());
}

}  // namespace
