// The toolkit's one theme: the colours and metrics with which every widget
// paints and measures itself. The program has a single dark theme; each
// widget root holds its own copy, filled with these defaults. Sizes are in
// panel pixels, with no scaling for the display's density.
#pragma once

#include <cstdint>

namespace tarnwick::ui {

// 8-bit red, green and blue with a straight alpha of 0 to 1.
struct Color {
    uint8_t r = 0, g = 0, b = 0;
    float a = 1;
};

// A colour from 0xRRGGBB and an alpha.
constexpr Color rgb(uint32_t hex, float alpha) {
    return Color{uint8_t(hex >> 16), uint8_t(hex >> 8), uint8_t(hex), alpha};
}

// Fields without a comment have no reader in the toolkit; they keep their
// place and default.
struct Theme {
    Color card_fill = rgb(0x141518, 0.88f);  // Card background
    Color card_border = rgb(0xFFFFFF, 0.1f);  // Card outline (1 px); gradient slider outline
    Color shadow = rgb(0x000000, 0.45f);  // shadows of cards, rails and toolbars
    Color divider = rgb(0xFFFFFF, 0.08f);
    Color hairline = rgb(0xFFFFFF, 0.10f);  // timeline lanes, bands and value scale lines  // rail dividers, toolbar dividers, separators, gaps between segments
    Color divider_dark = rgb(0x000000, 0.55f);  // gap between segments next to a hovered or pressed segment
    Color control_fill = rgb(0xFFFFFF, 0.07f);  // plain control at rest
    Color control_hover = rgb(0xFFFFFF, 0.2f);  // plain control hovered; text box border when hovered
    Color control_pressed = rgb(0xFFFFFF, 0.3f);  // plain control pressed
    Color control_border = rgb(0xFFFFFF, 0.12f);  // plain control border at rest
    Color control_border_hover = rgb(0xFFFFFF, 0.34f);  // plain control border hovered or pressed
    Color track = rgb(0xFFFFFF, 0.14f);  // slider and toggle tracks
    Color knob = rgb(0xF5F6F8, 1.0f);  // slider and toggle knobs
    Color knob_shadow = rgb(0x000000, 0.35f);  // knob shadow
    Color green_soft = rgb(0x6AB06E, 1.0f);
    Color icon = rgb(0xECEEF2, 0.7f);  // icons at rest
    Color icon_hover = rgb(0xECEEF2, 1.0f);  // icons hovered
    Color icon_on = rgb(0xE8A33D, 1.0f);  // icons of switched-on buttons
    Color icon_disabled = rgb(0xECEEF2, 0.3f);  // icons disabled
    Color selection = rgb(0xE8A33D, 1.0f);  // selected tree row; outline of the selected tile or swatch
    Color swatch_border = rgb(0xECEEF2, 0.55f);  // outline of unselected tiles and swatches
    Color well = rgb(0xFFFFFF, 0.05f);  // scroll tracks; figure and histogram backgrounds
    Color scroll_thumb = rgb(0xFFFFFF, 0.22f);  // scroll thumbs
    Color soft_mark = rgb(0xECEEF2, 0.55f);  // tree, stepper, tile and toggle details
    Color dark_fill = rgb(0x181A1E, 0.9f);
    int32_t mark_tick_width = 2;  // width of a value widget's mark tick far from the knob
    int32_t mark_tick_height = 4;  // height of a value widget's mark tick far from the knob
    int32_t mark_tick_near_width = 3;  // width of a value widget's mark tick near the knob
    int32_t mark_tick_near_height = 5;  // height of a value widget's mark tick near the knob
    int32_t mark_radius = 2;  // tree, menu rows, stepper, tile, toggle
    int32_t mark_inset = 5;  // menu rows
    Color text_muted = rgb(0x9CA0A8, 1.0f);  // secondary text (labels, prose, slider, axis field)
    Color text = rgb(0xECEEF2, 1.0f);  // primary text
    Color text_faint = rgb(0x80848C, 1.0f);  // faint text (labels, prose)
    Color text_disabled = rgb(0x6E727A, 1.0f);  // disabled text, placeholders, menu notes
    Color error = rgb(0xE26A60, 1.0f);  // tree, histogram
    Color success = rgb(0x7ABE7E, 1.0f);
    Color accent = rgb(0xE8A33D, 1.0f);  // accent outlines and lines (segmented outline, tree, histogram)
    Color info = rgb(0x76A8E6, 1.0f);
    Color accent_fill = rgb(0xE8A33D, 1.0f);  // primary button at rest
    Color accent_hover = rgb(0xF3B250, 1.0f);  // primary button hovered
    Color accent_pressed = rgb(0xD69230, 1.0f);  // primary button pressed
    Color on_accent = rgb(0x1C150A, 1.0f);  // text and icons on accent fills
    Color accent_alt = rgb(0xE8A33D, 1.0f);
    Color accent_light = rgb(0xF6C270, 1.0f);
    int32_t card_radius = 10;  // corner radius of cards and rails
    int32_t radius = 6;  // default corner radius of controls
    int32_t row_height = 34;  // height of one-line controls
    int32_t prose_line = 20;  // prose and stat rows
    int32_t list_row_height = 26;  // tree and track rows
    int32_t tree_indent = 10;  // tree: indent per nesting level
    int32_t control_gap = 8;
    int32_t slider_track_thickness = 4;  // slider track thickness
    int32_t slider_track_radius = 2;  // slider: corner radius of the track
    int32_t knob_radius = 7;  // slider knob radius at rest
    int32_t knob_radius_hover = 8;  // slider knob radius when hovered
    int32_t knob_radius_pressed = 9;  // slider knob radius when pressed
    int32_t metric_f = 24;
    int32_t gradient_track_thickness = 10;  // gradient slider track thickness
    int32_t gradient_track_radius = 5;  // gradient slider: corner radius of the track
    int32_t swatch_radius = 5;  // swatch corner radius
    float swatch_ratio = 0.55f;  // swatch
    Color brown_dark = rgb(0x12100C, 1.0f);
    Color text_alt = rgb(0xECEEF2, 1.0f);
    int32_t switch_width = 42;  // toggle: width of the switch
    int32_t switch_height = 22;  // toggle: height of the switch (also its corner radius)
    int32_t button_height = 28;  // button
    int32_t button_inset = 12;  // button text margin on each side
    int32_t shadow_blur = 18;  // blur of card, rail and toolbar shadows
    int32_t card_inset[4] = {14, 12, 14, 12};  // left, top, right, bottom inner margin of cards
    Color group_fill = rgb(0xFFFFFF, 0.035f);  // group background
    Color group_border = rgb(0xFFFFFF, 0.08f);  // group outline
    int32_t group_radius = 8;  // group corner radius
    int32_t metric_h = 8;
    int32_t metric_i = 4;
    int32_t metric_j = 8;
    int32_t metric_k = 6;
    int32_t control_size = 32;  // default item width in bars, rail items, segments; divider and icon button height
    int32_t icon_label_gap = 5;  // icon buttons, mode chips: gap between icon and label
    int32_t icon_button_inset = 9;  // icon buttons, mode chips: horizontal inner margin
    int32_t tool_char_width = 8;  // width of a character when no text measurement is installed (tool labels)
    int32_t tool_label_min_width = 32;  // smallest width of a tool label
    int32_t icon_slot = 24;  // icon buttons, mode chips: width of the icon slot
    int32_t bar_gap = 2;  // gap between toolbar and rail items
    int32_t bar_pad_left = 6;  // toolbar and rail inner margin
    int32_t bar_pad_top = 6;  // toolbar and rail inner margin
    int32_t bar_pad_right = 6;  // toolbar and rail inner margin
    int32_t bar_pad_bottom = 6;  // toolbar and rail inner margin
    int32_t bar_divider_space = 9;  // room a divider takes in a bar
    int32_t divider_inset = 5;  // how far dividers stop short of the bar edges
    int32_t bar_reserve = 24;  // room a toolbar keeps spare when bringing optional items back
    int32_t menu_row_height = 30;  // menu rows and notes
    int32_t menu_inset = 10;  // menu rows and notes
    int32_t menu_chevron_width = 14;  // menu rows: width of the submenu chevron
    Color bar_fill = rgb(0x101114, 0.92f);  // toolbar and rail background
    Color bar_highlight = rgb(0xE8A33D, 0.16f);  // toolbar highlight behind its marked items
    int32_t bar_highlight_pad = 3;  // toolbar highlight margin
    Color underline = rgb(0x76A8E6, 1.0f);  // icon buttons: underline bar colour
    int32_t underline_height = 2;  // icon buttons: underline bar height
    int32_t underline_inset = 6;  // icon buttons: underline bar inset from the edges
    Color badge = rgb(0xE8A33D, 1.0f);  // menu rows, mode chips, icon buttons
    float badge_radius = 3.0f;  // mode chips, icon buttons
    int32_t badge_offset = 5;  // mode chips, icon buttons
    int32_t icon_placeholder_size = 16;  // icon buttons: square drawn when no icon picture is available
    int32_t icon_placeholder_radius = 4;  // icon buttons: its corner radius
    float icon_placeholder_stroke = 1.5f;  // icon buttons: its outline width
    int32_t axis_unit_gap = 2;  // axis fields: gap before the unit suffix
    int32_t text_area_line = 17;  // text areas
    int32_t field_pad_y = 6;  // text boxes: vertical inner margin
    int32_t field_pad_x = 10;  // text boxes: horizontal inner margin
    int32_t field_height = 29;  // height of a text box in sliders and text fields
    int32_t field_radius = 5;  // text box corner radius
    int32_t caret_width = 2;  // text caret
    int32_t metric_o = 5;
    Color field_fill = rgb(0x000000, 0.28f);  // text box background
    Color field_fill_focused = rgb(0x000000, 0.52f);  // text box background while editing
    Color field_border = rgb(0xFFFFFF, 0.14f);  // text box border
    Color field_border_focused = rgb(0xE8A33D, 1.0f);  // text box border while editing
    float field_border_width = 1.0f;  // text box border width
    float field_border_width_focused = 2.0f;  // text box border width while editing
    Color caret = rgb(0xECEEF2, 1.0f);  // caret
    Color text_selection = rgb(0xE8A33D, 0.38f);  // selected text background
    Color tooltip_fill = rgb(0x101114, 0.96f);  // tooltips, curve view labels
    Color tooltip_border = rgb(0xFFFFFF, 0.12f);  // tooltips
    Color tooltip_text = rgb(0xECEEF2, 1.0f);  // curve view labels
    int32_t tooltip_height = 26;  // tooltips: height with one line
    int32_t tooltip_line = 17;  // tooltips: each further line
    int32_t tooltip_radius = 5;  // tooltips
    int32_t tooltip_inset = 9;  // tooltips: horizontal margin
    int32_t tooltip_gap = 6;  // gap between a tooltip and its anchor
    int32_t row_char_width = 7;  // width of a character without a text measurement (menu rows, stat rows, curve view)
    int32_t tooltip_min_width = 48;  // tooltips
    int32_t tooltip_max_width = 384;  // tooltips
    int32_t progress_radius = 6;  // progress bars
    Color progress_track = rgb(0xFFFFFF, 0.1f);  // progress bars
    // Nine colours in a row.
    Color palette[9] = {rgb(0x3987E5, 1.0f), rgb(0xD95926, 1.0f), rgb(0x199E70, 1.0f), rgb(0xC98500, 1.0f),
                        rgb(0x6E727A, 1.0f), rgb(0x008300, 1.0f), rgb(0xE66767, 1.0f), rgb(0x9085E9, 1.0f),
                        rgb(0x9CA0A8, 1.0f)};
    Color palette_dim = rgb(0x6E727A, 0.8f);
    Color palette_faint = rgb(0xECEEF2, 0.35f);
    int32_t outline_width = 2;  // toggle outline width; tiles, swatches
    int32_t tile_badge_inset = 4;  // tiles: inset of a badge
    int32_t tile_badge_margin = 3;  // tiles: margin of a badge's backing
    int32_t tile_badge_radius = 4;  // tiles: corner radius of a badge's backing
    Color tile_shade = rgb(0x000000, 0.55f);  // tiles
    int32_t picker_gap = 8;  // gap of the colour picker's rows and grids
    int32_t card_gap = 8;  // gap between the children of a card's content column
    int32_t scrollbar_width = 3;  // card, grid and tree scroll bars
    int32_t scroll_thumb_min = 18;  // shortest scroll thumb
    int32_t scrollbar_inset = 4;  // distance of a card's scroll bar from the card edges
    int32_t scrollbar_hit_width = 14;  // width of the grab zone of a grid's scroll bar
    int32_t wheel_step = 48;  // pixels a card scrolls per wheel notch
    float tile_ratio_a = 0.68f;  // tiles
    float tile_ratio_b = 0.92f;  // tiles
};

// The colour when enabled; otherwise its alpha times 0.35 (plain controls,
// icons and text boxes).
Color faded(Color c, bool enabled);

// The colour when enabled; otherwise the grey of its luma,
// (30 r + 59 g + 11 b) / 100 truncated, with alpha times 0.35 (primary
// buttons and coloured pictures).
Color greyed(Color c, bool enabled);

}  // namespace tarnwick::ui
