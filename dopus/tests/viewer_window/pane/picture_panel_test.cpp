// The image panel hosted over a picture pane, driven by the messages the
// system sends the window: a toolbar press opens its card and never pans
// the picture, leaving the window hides the toolbar and closes the card, a
// slider dragged on the Tone card brightens the picture (and a press leaves
// an exposure beyond the slider's range alone), Reset on the toolbar
// returns every card control and the pane with it, Light mode on real maps
// shows their analysis and direction, the Mips card measures the level
// chosen on it, the Alpha card gives a cut-out's verdict, the Pixels
// card's filter draws a small picture enlarged, the Probes card in the
// preview pane says it is not offered, and Save writes the picture beside
// its file.
#include <windows.h>
#include <gtest/gtest.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "panels/image/image_formats.h"
#include "samples.h"
#include "tarnwick/image/analysis/alpha_edges.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/tiles.h"
#include "tarnwick/ui/toolbar.h"
#include "tarnwick/ui/widget.h"
#include "test_support.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/paint/image_picture.h"
#include "viewer_window/pane/picture_panel.h"
#include "viewer_window/state/pointer_state.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace ids = image::image_ids;
namespace fs = std::filesystem;

constexpr int32_t W = 960, H = 640;

// A hidden viewer window wide enough for the whole toolbar.
struct PictureViewer : OwnedViewer {
    PictureViewer() : OwnedViewer(make_viewer_window(0, W, H, false)) {}
};

Image decode_file(const fs::path& path) {
    const std::vector<uint8_t> bytes = tw_test::read_all(path);
    DecodeOutcome out = image_decoders().decode(ByteView(bytes.data(), bytes.size()));
    return out.ok() ? std::move(out.value()) : Image{};
}

void show(ViewerState& s, const Image& image, const fs::path& path) {
    s.shown_image.width = image.width;
    s.shown_image.height = image.height;
    s.shown_image.samples = image.pixels;
    s.shown_image.format = int32_t(image.transfer);
    ++s.shown_image.generation;
    s.content_kind = ContentKind::picture;
    s.file_path = path.wstring();
}

// A grey picture of w x h with a bright square in its top left quarter.
Image grey_picture(uint32_t w, uint32_t h) {
    Image image;
    image.width = w;
    image.height = h;
    image.pixels.assign(size_t(w) * h * 4, 0.18f);
    for (uint32_t y = 0; y < h / 4; ++y)
        for (uint32_t x = 0; x < w / 4; ++x)
            for (int c = 0; c < 3; ++c) image.pixels[(size_t(y) * w + x) * 4 + size_t(c)] = 4.0f;
    for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 1.0f;
    return image;
}

LPARAM centre_of(const ui::Rect& r) { return at((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2); }

// The pointer comes in over the picture's top left corner: the toolbar shows.
void enter(PictureViewer& v) {
    send_move(v.w, 0, 4, 4);
    lay_out_image_panel(v.s, v.w, W, H);
}

void click(PictureViewer& v, LPARAM where) {
    send_move(v.w, 0, GET_X_LPARAM(where), GET_Y_LPARAM(where));
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, where);
    SendMessageW(v.w, WM_LBUTTONUP, 0, where);
    lay_out_image_panel(v.s, v.w, W, H);
}

// The rectangle of control `id` on the toolbar, or on the open card when
// `on_card`; empty when it is not laid out.
ui::Rect control_rect(PictureViewer& v, int32_t id, bool on_card = false) {
    image::ImagePanel& p = v.s.image_panel;
    lay_out_image_panel(v.s, v.w, W, H);
    ui::Widget* root = p.root.root.get();
    if (on_card) {
        const image::ImageCardSheet* sheet = p.shown_sheet();
        if (!sheet) return {};
        root = sheet->root.root.get();
    }
    const ui::Widget* found = ui::find_widget(root, id);
    return found && found->visible ? found->rect : ui::Rect{};
}

void click_control(PictureViewer& v, int32_t id, bool on_card = false) {
    const ui::Rect r = control_rect(v, id, on_card);
    ASSERT_FALSE(r.empty()) << "control " << id << " is not laid out";
    click(v, centre_of(r));
}

// Types `text` into the value box of the open card's slider `id` and
// commits it with Enter, as a user sets a value exactly.
void type_value(PictureViewer& v, int32_t id, std::u16string_view text) {
    image::ImagePanel& p = v.s.image_panel;
    const image::ImageCardSheet* sheet = p.shown_sheet();
    ASSERT_NE(sheet, nullptr);
    auto* slider = dynamic_cast<ui::Slider*>(ui::find_widget(sheet->root.root.get(), id));
    ASSERT_NE(slider, nullptr);
    click(v, centre_of(slider->value_box_rect(sheet->root.theme)));
    ASSERT_TRUE(p.popup_has_focus());
    for (char16_t c : text) SendMessageW(v.w, WM_CHAR, WPARAM(c), 0);
    SendMessageW(v.w, WM_KEYDOWN, VK_RETURN, 0);
    lay_out_image_panel(v.s, v.w, W, H);
}

// The value of the open card's row named `name`; "?" when it has none.
std::u16string row_value(PictureViewer& v, std::u16string_view name) {
    const image::ImageCardSheet* sheet = v.s.image_panel.shown_sheet();
    if (!sheet) return u"?";
    std::u16string value = u"?";
    std::vector<const ui::Widget*> stack{sheet->root.root.get()};
    while (!stack.empty()) {
        const ui::Widget* w = stack.back();
        stack.pop_back();
        if (const auto* row = dynamic_cast<const ui::StatRow*>(w); row && row->name == name) value = row->value;
        for (const auto& child : w->children) stack.push_back(child.get());
    }
    return value;
}

// The mean of the pane's picture bytes (blue, green and red).
double mean_brightness(ViewerState& s) {
    const std::vector<uint8_t> bgra = render_picture(s, 160, 100);
    double sum = 0;
    for (size_t i = 0; i < bgra.size(); ++i)
        if (i % 4 != 3) sum += bgra[i];
    return bgra.empty() ? 0 : sum / double(bgra.size() / 4 * 3);
}

// OpenEXR's comp_piz.exr shown in the viewer, the pointer over the pane.
void show_exr_sample(PictureViewer& v) {
    const fs::path samples = tw_test::sample_folder("samples-openexr", "fetch-image-samples.sh");
    ASSERT_FALSE(samples.empty()) << "OpenEXR's samples are not at hand (TW_SAMPLE_CACHE)";
    const fs::path file = samples / "comp_piz.exr";
    const Image image = decode_file(file);
    ASSERT_TRUE(image.valid());
    show(v.s, image, file);
    enter(v);
}

}  // namespace

TEST(PicturePanel, AToolbarPressOpensItsCardAndThePictureDoesNotPan) {
    PictureViewer v;
    show(v.s, grey_picture(64, 32), "grey.png");
    image::ImagePanel& p = v.s.image_panel;
    const ui::Rect hidden = control_rect(v, ids::kToneCard);
    EXPECT_FALSE(p.hits((hidden.x0 + hidden.x1) / 2, (hidden.y0 + hidden.y1) / 2))
        << "the toolbar takes no press before the pointer came in";
    enter(v);
    const float pan_x = v.s.image_fit.offset_x, pan_y = v.s.image_fit.offset_y;
    click_control(v, ids::kToneCard);
    EXPECT_EQ(p.popup.open_id, ids::kToneCard);
    EXPECT_TRUE(p.popup_shown());
    EXPECT_EQ(v.s.pane_drag, Drag_None);
    EXPECT_FALSE(v.s.panel_drag);
    EXPECT_EQ(v.s.image_fit.offset_x, pan_x);
    EXPECT_EQ(v.s.image_fit.offset_y, pan_y);

    // Another card's button swaps the cards; its own button closes it.
    click_control(v, ids::kChannelsCard);
    EXPECT_EQ(p.popup.open_id, ids::kChannelsCard);
    click_control(v, ids::kChannelsCard);
    EXPECT_EQ(p.popup.open_id, 0);

    // A press beside the panel pans the picture as before.
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(W / 2, 40));
    EXPECT_FALSE(v.s.panel_drag);
    EXPECT_EQ(v.s.pane_drag, Drag_Image_Pan);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(W / 2, 40));

    // Leaving the window closes the open card and hides the toolbar.
    click_control(v, ids::kToneCard);
    ASSERT_EQ(p.popup.open_id, ids::kToneCard);
    SendMessageW(v.w, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(p.popup.open_id, 0);
    lay_out_image_panel(v.s, v.w, W, H);
    const ui::Rect tone = control_rect(v, ids::kToneCard);
    EXPECT_FALSE(p.hits((tone.x0 + tone.x1) / 2, (tone.y0 + tone.y1) / 2));
}

TEST(PicturePanel, TheExposureSliderDraggedOnTheToneCardBrightensThePicture) {
    PictureViewer v;
    show(v.s, grey_picture(64, 32), "grey.png");
    enter(v);
    const double before = mean_brightness(v.s);
    click_control(v, ids::kToneCard);
    const ui::Rect r = control_rect(v, ids::kExposure, true);
    ASSERT_FALSE(r.empty());
    auto* slider = dynamic_cast<ui::Slider*>(ui::find_widget(v.s.image_panel.shown_sheet()->root.root.get(), ids::kExposure));
    ASSERT_NE(slider, nullptr);
    // The track's middle is 0 EV; the drag runs from there to the right end.
    const int32_t y = (r.y0 + r.y1) / 2;
    const int32_t from = (r.x0 + r.x1) / 2;
    send_move(v.w, 0, from, y);
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(from, y));
    EXPECT_TRUE(v.s.panel_drag);
    for (int i = 1; i <= 10; ++i) send_move(v.w, MK_LBUTTON, from + (r.x1 - from) * i / 10, y);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(r.x1, y));
    EXPECT_FALSE(v.s.panel_drag);
    EXPECT_GT(v.s.image_fit.ev, 1.0f);
    EXPECT_EQ(v.s.image_fit.ev, v.s.image_panel.exposure());
    EXPECT_GT(mean_brightness(v.s), before + 10) << "the pane shows the picture with the new exposure";

    // An exposure set beyond the slider's reach (a Ctrl drag on the
    // picture) stays when the panel is pressed for something else.
    v.s.image_fit.ev = 7.5f;
    lay_out_image_panel(v.s, v.w, W, H);
    click_control(v, ids::kChannelsCard);
    EXPECT_EQ(v.s.image_fit.ev, 7.5f);
}

// The exposure box of the tone card, typed into, shows a blinking caret:
// timer 7 runs and its ticks turn the card's caret phase off and on; once
// the box is left (Enter) the timer stops and the phase stays on.
TEST(PicturePanel, TheCaretOfACardsValueBoxBlinks) {
    if (GetCaretBlinkTime() == 0 || GetCaretBlinkTime() == INFINITE) GTEST_SKIP() << "the system does not blink carets";
    PictureViewer v;
    show(v.s, grey_picture(64, 32), "grey.png");
    enter(v);
    click_control(v, ids::kToneCard);
    image::ImagePanel& p = v.s.image_panel;
    auto* slider = dynamic_cast<ui::Slider*>(ui::find_widget(p.shown_sheet()->root.root.get(), ids::kExposure));
    ASSERT_NE(slider, nullptr);
    click(v, centre_of(slider->value_box_rect(p.shown_sheet()->root.theme)));
    SendMessageW(v.w, WM_CHAR, WPARAM(L'2'), 0);
    ASSERT_TRUE(p.caret_shown()) << "typing into the box left no caret";
    EXPECT_TRUE(v.s.caret_timer_on);
    EXPECT_TRUE(p.shown_sheet()->root.active);
    EXPECT_TRUE(pump_until([&] { return !p.shown_sheet()->root.active; }, 5000)) << "the caret never blinked";
    EXPECT_TRUE(pump_until([&] { return p.shown_sheet()->root.active; }, 5000)) << "the caret did not come back";
    SendMessageW(v.w, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_FALSE(p.caret_shown());
    EXPECT_TRUE(pump_until([&] { return !v.s.caret_timer_on; }, 5000));
    EXPECT_TRUE(p.shown_sheet()->root.active);
}

TEST(PicturePanel, AnExposureTypedIntoTheSlidersBoxIsWhatThePaneShows) {
    PictureViewer v;
    show(v.s, grey_picture(64, 32), "grey.png");
    enter(v);
    click_control(v, ids::kToneCard);
    image::ImagePanel& p = v.s.image_panel;
    auto* slider = dynamic_cast<ui::Slider*>(ui::find_widget(p.shown_sheet()->root.root.get(), ids::kExposure));
    ASSERT_NE(slider, nullptr);
    // A press in the value box focuses it without moving the knob.
    const ui::Rect box = slider->value_box_rect(p.shown_sheet()->root.theme);
    ASSERT_FALSE(box.empty());
    click(v, centre_of(box));
    ASSERT_TRUE(p.popup_has_focus());
    EXPECT_EQ(v.s.image_fit.ev, 0.0f);
    for (char16_t c : std::u16string_view(u"2.5")) SendMessageW(v.w, WM_CHAR, WPARAM(c), 0);
    SendMessageW(v.w, WM_KEYDOWN, 'A', 0);  // a letter while the box shows a caret is not the pane's
    EXPECT_EQ(v.s.image_fit.channel, 0);
    SendMessageW(v.w, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(v.s.image_fit.ev, 2.5f);
    EXPECT_EQ(p.exposure(), 2.5f);
    // With the box focused again, Escape drops the focus first, then
    // closes the card.
    click(v, centre_of(box));
    ASSERT_TRUE(p.popup_has_focus());
    SendMessageW(v.w, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(p.popup_has_focus());
    EXPECT_EQ(p.popup.open_id, ids::kToneCard);
    SendMessageW(v.w, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(p.popup.open_id, 0);
    EXPECT_EQ(v.s.image_fit.ev, 2.5f);
}

// Reset on the toolbar returns every card control to where the picture
// started, and the pane shows the picture as it did then: the Tone card's
// exposure, gamma and operator, and the Alpha card's "Alpha only".
TEST(PicturePanel, ResetOnTheToolbarReturnsEveryCardControlAndThePaneFollows) {
    PictureViewer v;
    ASSERT_NO_FATAL_FAILURE(show_exr_sample(v));
    image::ImagePanel& p = v.s.image_panel;
    // At the pane's size: the view Reset fits is the pane's fit.
    const std::vector<uint8_t> started = render_picture(v.s, W, H);

    click_control(v, ids::kToneCard);
    type_value(v, ids::kExposure, u"3.4");
    type_value(v, ids::kGamma, u"1.28");
    click_control(v, image::operator_id(3), true);  // Filmic
    click_control(v, ids::kAlphaCard);
    click_control(v, ids::kAlphaOnly, true);
    ASSERT_FLOAT_EQ(v.s.image_fit.ev, 3.4f);
    ASSERT_FLOAT_EQ(v.s.image_fit.gamma, 1.28f);
    ASSERT_EQ(v.s.image_fit.mode, 3);
    ASSERT_EQ(v.s.image_fit.channel, 4);
    ASSERT_TRUE(p.alpha_toggles[0]->on);
    ASSERT_NE(render_picture(v.s, W, H), started);

    click_control(v, ids::kReset);
    EXPECT_EQ(v.s.image_fit.ev, 0.0f);
    EXPECT_FLOAT_EQ(v.s.image_fit.gamma, 2.2f);
    EXPECT_EQ(v.s.image_fit.mode, 2);
    EXPECT_EQ(v.s.image_fit.channel, 0);
    // The open Alpha card and the Tone card show it.
    ASSERT_TRUE(p.alpha_card_open());
    EXPECT_FALSE(p.alpha_toggles[0]->on);
    click_control(v, ids::kToneCard);
    EXPECT_EQ(p.exposure(), 0.0f);
    EXPECT_FLOAT_EQ(p.gamma(), 2.2f);
    EXPECT_EQ(p.operator_grid->selected_id, image::operator_id(2));
    EXPECT_EQ(render_picture(v.s, W, H), started);
}

// The tone operator T steps to and the channel R, G, B, A or L isolates
// are what the cards show: the Tone card's operator, the Channels card's
// channel, and "Alpha only" on the Alpha card while A shows the alpha.
TEST(PicturePanel, TheCardsShowTheOperatorAndChannelTheKeysChose) {
    PictureViewer v;
    ASSERT_NO_FATAL_FAILURE(show_exr_sample(v));
    image::ImagePanel& p = v.s.image_panel;

    const std::vector<uint8_t> aces = render_picture(v.s, W, H);
    SendMessageW(v.w, WM_KEYDOWN, 'T', 0);
    EXPECT_EQ(v.s.image_fit.mode, 3);
    click_control(v, ids::kToneCard);
    EXPECT_EQ(p.operator_grid->selected_id, image::operator_id(3));
    const std::vector<uint8_t> all = render_picture(v.s, W, H);
    EXPECT_NE(all, aces) << "the pane shows the operator it showed before";

    const struct {
        UINT key;
        int32_t channel;
    } keys[] = {{'R', 1}, {'G', 2}, {'B', 3}, {'L', 5}, {'L', 0}, {'A', 4}};
    click_control(v, ids::kChannelsCard);
    for (const auto& k : keys) {
        SCOPED_TRACE(::testing::Message() << "key " << char(k.key));
        SendMessageW(v.w, WM_KEYDOWN, k.key, 0);
        lay_out_image_panel(v.s, v.w, W, H);
        EXPECT_EQ(v.s.image_fit.channel, k.channel);
        EXPECT_EQ(p.channel_grid->selected_id, image::channel_id(k.channel));
        EXPECT_EQ(render_picture(v.s, W, H) == all, k.channel == 0)
            << "the pane shows another channel view";
    }
    click_control(v, ids::kAlphaCard);
    EXPECT_TRUE(p.alpha_toggles[0]->on);
    SendMessageW(v.w, WM_KEYDOWN, 'A', 0);
    lay_out_image_panel(v.s, v.w, W, H);
    EXPECT_EQ(v.s.image_fit.channel, 0);
    EXPECT_FALSE(p.alpha_toggles[0]->on);
}

TEST(PicturePanel, LightModeOnRealMapsShowsTheirAnalysisAndDirection) {
    const fs::path exr = tw_test::sample_folder("samples-openexr", "fetch-image-samples.sh");
    struct Case {
        const char* what;
        fs::path file;
        bool two_to_one;
    };
    const Case cases[] = {
        {"the studio map, 2:1", tw_test::testdata("../assets/environments/studio_small_09_4k.hdr"), true},
        {"an OpenEXR sample that is not 2:1", exr.empty() ? fs::path() : exr / "comp_piz.exr", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.file.empty()) {
            ADD_FAILURE() << "OpenEXR's samples are not at hand (TW_SAMPLE_CACHE)";
            continue;
        }
        const Image image = decode_file(c.file);
        ASSERT_TRUE(image.valid());
        PictureViewer v;
        show(v.s, image, c.file);
        image::ImagePanel& p = v.s.image_panel;
        enter(v);
        EXPECT_TRUE(p.light_available);
        EXPECT_TRUE(p.light_suggested) << ".hdr and .exr suggest Light mode";
        // The mode chip opens the mode card; its Light row switches.
        click_control(v, ids::kModeChip);
        ASSERT_EQ(p.popup.open_id, ids::kModeChip);
        click_control(v, image::mode_row_id(1), true);
        ASSERT_EQ(p.mode, 1);
        click_control(v, ids::kAnalyseCard);
        ASSERT_EQ(p.popup.open_id, ids::kAnalyseCard);
        EXPECT_NE(row_value(v, u"Scene EV"), u"-");
        EXPECT_NE(row_value(v, u"Dynamic range").find(u"stops"), std::u16string::npos);
        // False colour on the card: the pane shows the stops, not the picture.
        const std::vector<uint8_t> plain = render_picture(v.s, 160, 80);
        click_control(v, ids::kFalseColour, true);
        EXPECT_TRUE(p.false_colour_on);
        EXPECT_NE(render_picture(v.s, 160, 80), plain);
        click_control(v, ids::kFalseColour, true);
        EXPECT_EQ(render_picture(v.s, 160, 80), plain);
        click_control(v, ids::kSunCard);
        ASSERT_EQ(p.popup.open_id, ids::kSunCard);
        const std::u16string direction = row_value(v, u"Direction");
        if (c.two_to_one) {
            EXPECT_EQ(direction.rfind(u"az ", 0), 0u) << std::string(direction.begin(), direction.end());
            EXPECT_NE(direction.find(u"el "), std::u16string::npos);
        } else {
            EXPECT_EQ(direction, u"-");
            ASSERT_NE(p.sun_note, nullptr);
            EXPECT_EQ(p.sun_note->text, u"Not 2:1 - no direction claimed");
        }
        // Back to Browse hides the light cards again.
        click_control(v, ids::kModeChip);
        click_control(v, image::mode_row_id(0), true);
        EXPECT_EQ(p.mode, 0);
        EXPECT_TRUE(control_rect(v, ids::kSunCard).empty());
    }
}

TEST(PicturePanel, TheMipsCardMeasuresTheLevelChosenOnItOfARealTexture) {
    const fs::path pillow = tw_test::sample_folder("samples-pillow", "fetch-image-samples.sh");
    if (pillow.empty()) GTEST_SKIP() << "Pillow's test pictures are not at hand";
    const Image image = decode_file(pillow / "hopper.dds");
    ASSERT_TRUE(image.valid());
    PictureViewer v;
    show(v.s, image, pillow / "hopper.dds");
    enter(v);
    const std::vector<uint8_t> picture = render_picture(v.s, 256, 256);
    click_control(v, ids::kMipsCard);
    ASSERT_EQ(v.s.image_panel.popup.open_id, ids::kMipsCard);
    EXPECT_EQ(row_value(v, u"Size"), image::format_size(image.width, image.height));
    // Level 2 chosen on the card: a quarter of each side, measured.
    click_control(v, image::level_id(2), true);
    EXPECT_EQ(v.s.image_view.layer, 2);
    EXPECT_EQ(row_value(v, u"Size"), image::format_size(image.width / 4, image.height / 4));
    EXPECT_NE(row_value(v, u"Detail lost").find(u"%"), std::u16string::npos);
    EXPECT_NE(row_value(v, u"Linear vs sRGB").find(u"%"), std::u16string::npos);
    // The pane shows that level enlarged to the picture's size.
    EXPECT_NE(render_picture(v.s, 256, 256), picture);
    // Closing the card goes back to the picture itself.
    click_control(v, ids::kMipsCard);
    EXPECT_EQ(v.s.image_view.layer, 0);
    lay_out_image_panel(v.s, v.w, W, H);
    EXPECT_EQ(render_picture(v.s, 256, 256), picture);
}

TEST(PicturePanel, TheAlphaCardGivesTheVerdictOfACutOut) {
    // A red disc whose edge fades out with its colour kept: straight alpha.
    Image disc;
    disc.width = disc.height = 64;
    disc.pixels.assign(64 * 64 * 4, 0.0f);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const float d = std::hypot(float(x) - 31.5f, float(y) - 31.5f);
            const float a = std::clamp((24.0f - d) / 6.0f, 0.0f, 1.0f);
            float* px = &disc.pixels[(size_t(y) * 64 + x) * 4];
            px[0] = a > 0 ? 0.9f : 0.0f;
            px[1] = px[2] = a > 0 ? 0.1f : 0.0f;
            px[3] = a;
        }
    PictureViewer v;
    show(v.s, disc, "disc.png");
    enter(v);
    click_control(v, ids::kAlphaCard);
    ASSERT_TRUE(v.s.image_panel.alpha_card_open());
    EXPECT_EQ(row_value(v, u"Stored as"), u"Straight");
    EXPECT_NE(row_value(v, u"Edge pixels"), u"-");
    // Alpha only on the card shows the alpha channel in the pane.
    click_control(v, ids::kAlphaOnly, true);
    EXPECT_EQ(v.s.image_fit.channel, 4);
}

namespace {

// A 64 x 64 picture: clear on its left half, then a band of half-covered
// red (its colour kept, straight alpha), then opaque green.
Image cut_out() {
    Image image;
    image.width = image.height = 64;
    image.pixels.assign(64 * 64 * 4, 0.0f);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 32; x < 64; ++x) {
            float* px = &image.pixels[(size_t(y) * 64 + x) * 4];
            if (x < 48) {
                px[0] = 0.9f;
                px[3] = 0.5f;
            } else {
                px[1] = 0.5f;
                px[3] = 1.0f;
            }
        }
    return image;
}

constexpr uint32_t kViewW = 160, kViewH = 100;

// The blue, green, red and alpha the pane shows at picture point (ix, iy).
std::array<uint8_t, 4> shown_at(PictureViewer& v, float ix, float iy) {
    const std::vector<uint8_t> bgra = render_picture(v.s, kViewW, kViewH);
    const View2D view = shown_picture_view(v.s.image_fit, v.s.shown_image, kViewW, kViewH);
    const uint32_t x = uint32_t((ix - view.x) * view.zoom), y = uint32_t((iy - view.y) * view.zoom);
    if (bgra.size() < size_t(kViewW) * kViewH * 4 || x >= kViewW || y >= kViewH) return {};
    const uint8_t* p = &bgra[(size_t(y) * kViewW + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

bool grey_of(const std::array<uint8_t, 4>& p, uint8_t level) {
    return p[0] == level && p[1] == level && p[2] == level && p[3] == 255;
}

}  // namespace

// The alpha card's choices reach the pane: what the picture does not cover
// shows the chosen background (a checker by default), a half-covered colour
// read as premultiplied is brighter over black than read as straight, and
// fringes the analysis marks are tinted.
TEST(PicturePanel, TheAlphaCardsBackgroundAndFringesShowInThePane) {
    PictureViewer v;
    show(v.s, cut_out(), "cut_out.png");
    enter(v);
    const auto checker = shown_at(v, 10, 10);
    EXPECT_TRUE(grey_of(checker, 153) || grey_of(checker, 204)) << int(checker[0]) << " " << int(checker[3]);
    // Across one 8-pixel square the checker changes.
    const View2D view = shown_picture_view(v.s.image_fit, v.s.shown_image, kViewW, kViewH);
    const auto next = shown_at(v, 10 + 8.0f / view.zoom, 10);
    EXPECT_NE(checker[0], next[0]);

    click_control(v, ids::kAlphaCard);
    ASSERT_TRUE(v.s.image_panel.alpha_card_open());
    struct Case {
        int32_t backdrop;
        uint8_t clear;
    };
    for (const Case c : {Case{1, 0}, Case{2, 255}, Case{3, 128}}) {
        click_control(v, image::behind_id(c.backdrop), true);
        EXPECT_TRUE(grey_of(shown_at(v, 10, 10), c.clear)) << c.backdrop;
    }
    click_control(v, image::behind_id(1), true);  // black
    const auto straight = shown_at(v, 40, 32);
    EXPECT_EQ(straight[1], 0);
    EXPECT_GT(straight[2], 0);
    click_control(v, ids::kPremultiplied, true);
    ASSERT_TRUE(v.s.image_view.premultiplied);
    const auto premultiplied = shown_at(v, 40, 32);
    EXPECT_GT(int(premultiplied[2]), int(straight[2]) + 20) << "the colour is taken as already covered";

    // Fringes in columns 52 to 59 of the green, as the analysis would mark them.
    ASSERT_EQ(v.s.picture_panel.alpha_analysed, v.s.shown_image.generation);
    const auto green = shown_at(v, 56, 32);
    v.s.picture_panel.alpha.fringe_mask.assign(64 * 64, 0);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 52; x < 60; ++x) v.s.picture_panel.alpha.fringe_mask[size_t(y) * 64 + x] = 1;
    v.s.picture_panel.alpha.fringe_pixels = 64;  // the card offers its switch only then
    EXPECT_EQ(shown_at(v, 56, 32), green) << "fringes are tinted only when they are to be marked";
    click_control(v, ids::kMarkFringes, true);
    ASSERT_TRUE(v.s.image_view.mark_fringes);
    const auto tinted = shown_at(v, 56, 32);
    EXPECT_GE(tinted[0], 153);
    EXPECT_GE(tinted[2], 153);
    EXPECT_LT(tinted[1], green[1]);
    EXPECT_EQ(shown_at(v, 62, 32), green) << "an unmarked pixel keeps its colour";
    // The alpha channel alone is shown as it is, over no background.
    click_control(v, ids::kAlphaOnly, true);
    EXPECT_EQ(shown_at(v, 10, 10)[3], 0);
}

TEST(PicturePanel, ThePixelsCardsFilterDrawsASmallPictureEnlarged) {
    // A 16 x 16 staircase, white above its diagonal: fitted to the pane it
    // is enlarged 16 times, 4 of them by the filter.
    Image stairs;
    stairs.width = stairs.height = 16;
    stairs.pixels.assign(16 * 16 * 4, 1.0f);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            if (x <= y)
                for (int c = 0; c < 3; ++c) stairs.pixels[(size_t(y) * 16 + x) * 4 + size_t(c)] = 0.0f;
    PictureViewer v;
    show(v.s, stairs, "stairs.png");
    enter(v);
    const std::vector<uint8_t> nearest = render_picture(v.s, 256, 256);
    click_control(v, ids::kPixelsCard);
    ASSERT_EQ(v.s.image_panel.popup.open_id, ids::kPixelsCard);
    click_control(v, image::drawn_with_id(1), true);
    EXPECT_EQ(v.s.image_view.drawn_with, 1);
    const std::vector<uint8_t> scale2x = render_picture(v.s, 256, 256);
    EXPECT_EQ(v.s.picture_panel.pixel_art.width, 64u);
    click_control(v, image::drawn_with_id(2), true);
    const std::vector<uint8_t> xbr = render_picture(v.s, 256, 256);
    EXPECT_NE(scale2x, nearest);
    EXPECT_NE(xbr, nearest);
    EXPECT_NE(xbr, scale2x);
    // The filters only round the staircase's corners: the picture's
    // corners stay as they are.
    ASSERT_EQ(xbr.size(), nearest.size());
    EXPECT_EQ(xbr[0], nearest[0]);
    EXPECT_EQ(xbr[xbr.size() - 4], nearest[nearest.size() - 4]);
    // Back to Nearest: the picture as it was, the enlarged copy let go.
    click_control(v, image::drawn_with_id(0), true);
    EXPECT_EQ(render_picture(v.s, 256, 256), nearest);
    EXPECT_TRUE(v.s.picture_panel.pixel_art.pixels.empty());
}

TEST(PicturePanel, SaveOnTheToolbarWritesThePictureBesideItsFile) {
    tw_test::TempDir temp;
    const fs::path file = temp / "grey.png";
    { std::FILE* f = _wfopen(file.c_str(), L"wb"); ASSERT_NE(f, nullptr); std::fclose(f); }
    PictureViewer v;
    show(v.s, grey_picture(64, 32), file);
    enter(v);
    const auto note = [&] {
        return v.s.image_panel.region_note ? v.s.image_panel.region_note->text : std::u16string();
    };
    const std::u16string before = note();
    click_control(v, ids::kSave);
    ASSERT_TRUE(pump_until([&] { return !note().empty() && note() != before; }, 20000));
    ASSERT_EQ(note().rfind(u"Saved ", 0), 0u) << std::string(note().begin(), note().end());
    // "Saved NAME  W x H": the name ends at the two spaces before the size.
    const std::u16string text = note();
    const size_t size_at = text.find(u"  ", 6);
    ASSERT_NE(size_at, std::u16string::npos) << std::string(text.begin(), text.end());
    EXPECT_EQ(text.substr(size_at + 2), u"64 x 32");
    const fs::path saved = temp.path() / fs::path(text.substr(6, size_at - 6));
    const Image back = decode_file(saved);
    ASSERT_TRUE(back.valid());
    EXPECT_EQ(back.width, 64u);
    EXPECT_EQ(back.height, 32u);
    EXPECT_EQ(fs::file_size(file), 0u) << "the original is never written";
}

// Last in the file: the host's names live in a namespace `ui` of their own,
// which would make the toolkit's `ui` above ambiguous.
#include "tarnwick/viewer/host_registry.h"
#include "viewer_window/support/plain_test_host.h"

// Whether the probes card makes probes is the host's answer: Explorer's
// preview pane (its host answers no) says they are not offered, while a
// lister's viewer pane, a preview pane too under a host that offers them,
// goes on to look the map up in the gallery.
TEST(PicturePanel, TheProbesCardAsksTheHostWhetherProbesAreOffered) {
    const struct {
        bool host_offers;
        const char16_t* note;
    } cases[] = {{false, u"Probes are not offered in the preview pane"},
                 {true, u"Add this map to your gallery to light them"}};
    for (const auto& c : cases) {
        dopus::testing::PlainTestHost no_probes;  // answers that probes are not offered
        dopus::ui::Host* before = dopus::ui::current_host();
        if (!c.host_offers) dopus::ui::install_host(&no_probes);
        struct Restore {
            dopus::ui::Host* host;
            ~Restore() { dopus::ui::install_host(host); }
        } restore{before};
        PictureViewer v;
        v.s.in_preview_pane = true;
        show(v.s, decode_file(tw_test::testdata("../assets/environments/studio_small_09_4k.hdr")), "studio.hdr");
        ASSERT_TRUE(image_panel_hosted(v.s));
        enter(v);
        click_control(v, ids::kModeChip);
        click_control(v, image::mode_row_id(1), true);
        click_control(v, ids::kProbesCard);
        ASSERT_EQ(v.s.image_panel.popup.open_id, ids::kProbesCard);
        ASSERT_NE(v.s.image_panel.probe_note, nullptr);
        EXPECT_EQ(v.s.image_panel.probe_note->text, c.note) << (c.host_offers ? "offered" : "not offered");
        EXPECT_TRUE(v.s.probes.job.idle());
    }
}
