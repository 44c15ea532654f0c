// What the notebook shows of a long script in a real viewer window under
// wine, the duck shown beneath: the mouse wheel over it scrolls its text,
// docked or floating, and the rows it shows fit inside it, floating in a
// small window or after its edge is dragged in, so that the caret's line
// stays in sight.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "samples.h"
#include "stores/profile.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/ids/scripts_ids.h"
#include "tarnwick/ui/text_area.h"
#include "viewer_window/control/script_card.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;
namespace tui = tarnwick::ui;

fs::path duck() {
    const fs::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    if (dir.empty()) return {};
    const fs::path file = dir / "KhronosSampleModels" / "Duck" / "glTF_Binary" / "Duck.glb";
    return fs::exists(file) ? file : fs::path();
}

constexpr int32_t kLastLine = 60;

// The duck shown and a new script of kLastLine + 1 lines in the notebook:
// "twd 1.0", then "# line 1" to "# line 60".
void open_long_script(ViewerState& s, HWND w, const fs::path& model) {
    ASSERT_TRUE(open_in_window(w, model, 60000).shown);
    ASSERT_TRUE(scripts_card_press(s, w, scripts_ids::kNew));
    ASSERT_TRUE(s.display_panel.notebook_open);
    std::u16string text = u"twd 1.0\n";
    for (int32_t i = 1; i <= kLastLine; ++i) text += u"# line " + utf8_to_utf16(std::to_string(i)) + u"\n";
    s.display_panel.rec.script_text->set_text(text);
}

tui::Rect laid_out(HWND w, DisplayPanel& p) {
    RECT client{};
    GetClientRect(w, &client);
    p.layout(client.right, client.bottom);
    return p.notebook_laid_out ? p.notebook_root.root->rect : tui::Rect{};
}

// The text runs the panel paints right of the notebook's line numbers.
std::vector<tui::TextRun> painted_lines(HWND w, DisplayPanel& p) {
    const tui::Rect notebook = laid_out(w, p);
    RECT client{};
    GetClientRect(w, &client);
    std::vector<uint8_t> pixels(size_t(client.right) * size_t(client.bottom) * 4, 0);
    tui::Canvas canvas = tui::Canvas::over(pixels.data(), client.right, client.bottom);
    tui::PaintOutput out;
    p.paint_all(canvas, out);
    const tui::TextArea& area = *p.rec.script_text;
    const tui::Rect words = area.text_rect(*area.layout_theme);
    std::vector<tui::TextRun> found;
    for (const tui::TextRun& r : out.runs)
        if (r.x0 >= words.x0 && r.x0 < notebook.x1 && r.y0 >= area.rect.y0 && r.y0 < area.rect.y1)
            found.push_back(r);
    return found;
}

// The text of the topmost line the notebook paints.
std::string top_line(HWND w, DisplayPanel& p) {
    const std::vector<tui::TextRun> runs = painted_lines(w, p);
    const tui::TextRun* top = nullptr;
    for (const tui::TextRun& r : runs)
        if (!top || r.y0 < top->y0 || (r.y0 == top->y0 && r.x0 < top->x0)) top = &r;
    return top ? utf16_to_utf8(top->text) : std::string();
}

// A wheel turn as the system sends it: the point in screen coordinates.
void turn_wheel(HWND w, int32_t x, int32_t y, int32_t notches) {
    POINT at{x, y};
    ClientToScreen(w, &at);
    SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, uint16_t(int16_t(notches * 120))), MAKELPARAM(at.x, at.y));
}

}  // namespace

TEST(ScriptNotebookView, TheWheelOverTheTextScrollsIt) {
    const struct {
        const char* what;
        int32_t width, height;
        bool floating;
    } cases[] = {
        {"docked", 1000, 700, false},
        {"floating in a small window", 400, 300, true},
    };
    const fs::path model = duck();
    if (model.empty()) GTEST_SKIP() << "the Duck sample is not at hand";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tw_test::Profile settings;
        OwnedViewer v(make_viewer_window(0, c.width, c.height, false));
        ViewerState& s = v.s;
        ASSERT_TRUE(pump_until([&] { return window_ready(s); }));
        ASSERT_NO_FATAL_FAILURE(open_long_script(s, v.w, model));
        DisplayPanel& p = s.display_panel;
        const tui::Rect notebook = laid_out(v.w, p);
        ASSERT_FALSE(notebook.empty());
        EXPECT_EQ(p.notebook_dock_w == 0, c.floating);
        const tui::Rect area = p.rec.script_text->rect;
        const int32_t x = (area.x0 + area.x1) / 2, y = (area.y0 + std::min(area.y1, notebook.y1)) / 2;
        send_move(v.w, 0, x, y);
        const float zoom = s.view_cameras.orbit_target.zoom;
        ASSERT_EQ(top_line(v.w, p), "twd");

        // Three notches toward the user show three lines further down, one
        // back shows one line earlier.
        turn_wheel(v.w, x, y, -3);
        EXPECT_EQ(top_line(v.w, p), "# line 3");
        turn_wheel(v.w, x, y, 1);
        EXPECT_EQ(top_line(v.w, p), "# line 2");

        // At the top a further turn changes nothing, and the view beneath
        // the notebook does not zoom.
        turn_wheel(v.w, x, y, 5);
        EXPECT_EQ(top_line(v.w, p), "twd");
        turn_wheel(v.w, x, y, 2);
        EXPECT_EQ(top_line(v.w, p), "twd");
        EXPECT_EQ(s.view_cameras.orbit_target.zoom, zoom);
    }
}

// The caret taken down to the script's last line: that line is painted
// whole inside the notebook, and so is the status line under the text.
TEST(ScriptNotebookView, TheCaretsLastLineStaysInsideTheFloatingNotebook) {
    const struct {
        const char* what;
        int32_t width, height;
        int32_t drag_bottom_up;  // the floating notebook's bottom edge dragged up by this
    } cases[] = {
        {"260 px tall in a 400 x 300 window", 400, 300, 0},
        {"its bottom edge dragged up to 260 px", 1000, 700, 400},
    };
    const fs::path model = duck();
    if (model.empty()) GTEST_SKIP() << "the Duck sample is not at hand";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tw_test::Profile settings;
        OwnedViewer v(make_viewer_window(0, c.width, c.height, false));
        ViewerState& s = v.s;
        ASSERT_TRUE(pump_until([&] { return window_ready(s); }));
        ASSERT_NO_FATAL_FAILURE(open_long_script(s, v.w, model));
        DisplayPanel& p = s.display_panel;
        tui::Rect notebook = laid_out(v.w, p);
        ASSERT_FALSE(notebook.empty());
        if (p.notebook_dock_w > 0) {
            const tui::Widget* floating = tui::find_widget(p.notebook_root.root.get(), scripts_ids::kFloating);
            ASSERT_TRUE(floating);
            ASSERT_TRUE(click_middle(v.w, floating->rect));
            notebook = laid_out(v.w, p);
            ASSERT_EQ(p.notebook_dock_w, 0) << "the Floating button did not float the notebook";
        }
        if (c.drag_bottom_up > 0) {
            const int32_t x = (notebook.x0 + notebook.x1) / 2, y = notebook.y1 - 2;
            send_move(v.w, 0, x, y);
            SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
            send_move(v.w, MK_LBUTTON, x, y - c.drag_bottom_up);
            SendMessageW(v.w, WM_LBUTTONUP, 0, at(x, y - c.drag_bottom_up));
            notebook = laid_out(v.w, p);
        }
        ASSERT_EQ(notebook.height(), 260);

        const tui::TextArea& area = *p.rec.script_text;
        ASSERT_TRUE(click_middle(v.w, {area.rect.x0 + 40, area.rect.y0, area.rect.x0 + 60, area.rect.y0 + 8}));
        ASSERT_TRUE(area.shows_caret());
        for (int32_t i = 0; i <= kLastLine; ++i) SendMessageW(v.w, WM_KEYDOWN, VK_DOWN, 1);
        const std::string last = "# line " + std::to_string(kLastLine);
        bool seen = false;
        for (const tui::TextRun& r : painted_lines(v.w, p)) {
            if (utf16_to_utf8(r.text) != last) continue;
            seen = true;
            EXPECT_LE(r.y1, notebook.y1) << "the caret's line lies below the notebook";
            EXPECT_LE(r.y1, r.clip.y1) << "the caret's line is cut off";
        }
        EXPECT_TRUE(seen) << "the caret's line is not painted";
        ASSERT_TRUE(p.rec.script_status);
        EXPECT_LE(p.rec.script_status->rect.y1, notebook.y1) << "the status line lies below the notebook";
    }
}
