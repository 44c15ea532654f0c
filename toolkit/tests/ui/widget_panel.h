// A panel with one of each widget family: rails, grid, toolbar, picture,
// tile, menu and tree in its first rows; the value widgets (slider,
// stepper, toggle, text field), the timeline's track and curve views and a
// colour picker in its last, laid out by the toolkit's containers. Shared by the
// painted-panel test and the toolkit benchmark.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tarnwick/ui/colour_picker.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/curve_view.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/menu.h"
#include "tarnwick/ui/rail.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/ui/tiles.h"
#include "tarnwick/ui/toolbar.h"
#include "tarnwick/ui/track_view.h"
#include "tarnwick/ui/tree.h"

namespace tarnwick::ui::testing {

// Builds one widget tree in its constructor and lays it out once, so that a test can read
// rectangles and send input straight away. The tree belongs to the root; the named pointers are
// borrowed from it and stay good only while those widgets do. Pictures and icons are drawn through
// views into the two byte vectors, which must therefore keep their storage for as long as the
// panel is used. Each widget that takes input gets a fixed id, and the tests check these numbers,
// so changing an id, an order or a size here changes what they expect.
struct WidgetPanel {
    WidgetRoot root;
    std::vector<uint8_t> picture;  // 48 x 32 BGRA, opaque
    std::vector<uint8_t> mask;     // 16 x 16 icon mask
    Toolbar* toolbar = nullptr;
    Segmented* segmented = nullptr;
    RailGroup* rails = nullptr;
    Grid* grid = nullptr;
    Tile* selected_tile = nullptr;
    Swatch* swatch = nullptr;
    Tree* tree = nullptr;
    MenuRow* checked_row = nullptr;
    MenuRow* dotted_row = nullptr;
    Tooltip* tip = nullptr;
    Figure* figure = nullptr;
    Progress* progress = nullptr;
    Histogram* histogram = nullptr;
    Row* last_row = nullptr;
    Slider* slider = nullptr;
    Toggle* toggle = nullptr;
    TrackView* tracks = nullptr;
    CurveView* curves = nullptr;
    ColorPicker* picker = nullptr;

    // Tiles 0 to 8 take the ids from here up to 0x22008, and the swatch takes 0x22009.
    static constexpr int32_t kTileBase = 0x22000;

    explicit WidgetPanel(int32_t width, int32_t height) {
        // Sized once, 48 * 32 * 4 = 6144 bytes, before a pointer into it is taken.
        picture.resize(size_t(48) * 32 * 4);
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 48; ++x) {
                uint8_t* p = &picture[(size_t(y) * 48 + x) * 4];
                // The steps keep every channel within a byte: blue runs from 40 to 228, green from
                // 60 to 215 and red from 200 down to 106. Nothing wraps, and neighbouring pixels
                // differ, so a shifted or scaled picture shows up in a pixel check.
                p[0] = uint8_t(40 + x * 4);
                p[1] = uint8_t(60 + y * 5);
                p[2] = uint8_t(200 - x * 2);
                p[3] = 255;
            }
        mask.assign(16 * 16, 0);
        // A 12 x 12 patch inside an empty border of two pixels. Diagonal stripes vary its
        // strength: at 2,2 the sum 4 leaves 1 and gives 220, at 2,4 the sum 6 leaves 0 and gives
        // 90.
        for (int32_t i = 2; i < 14; ++i)
            for (int32_t j = 2; j < 14; ++j) mask[size_t(i) * 16 + j] = (i + j) % 3 ? 220 : 90;
        // The views are handed raw pointers, so both vectors need their final size and contents by
        // now.
        const PixelView pic{picture.data(), picture.size(), 48, 32};
        const PixelView icon{mask.data(), mask.size(), 16, 16};

        auto col = std::make_unique<Column>();
        col->pad_left = col->pad_top = col->pad_right = col->pad_bottom = 12;
        col->gap = 12;

        // The container takes ownership and hands back a pointer of the added type, which is how
        // the fields above are filled.
        toolbar = col->add(std::make_unique<Toolbar>());
        toolbar->reveal[0] = true;
        toolbar->fixed_width = 0;
        for (int32_t i = 0; i < 3; ++i) {
            auto* b = toolbar->add(std::make_unique<IconButton>());
            // Ids 10 to 12; the middle button is on, and the first is the highlighted one.
            b->id = 10 + i;
            b->icon = icon;
            b->on = i == 1;
        }
        toolbar->add(std::make_unique<ToolbarDivider>());
        segmented = toolbar->add(std::make_unique<Segmented>());
        segmented->id = 20;
        segmented->outlined = true;
        for (int32_t i = 0; i < 3; ++i) {
            auto* b = segmented->add(std::make_unique<IconButton>());
            // The segments follow the bar's own id 20, as 21 to 23.
            b->id = 21 + i;
            b->icon = icon;
        }
        toolbar->highlighted_ids = {10};
        // With the column's padding and gap of 12 this puts the next row at 12 + 44 + 12 = 68.
        toolbar->fixed_height = 44;

        auto* row = col->add(std::make_unique<Row>());
        row->gap = 12;

        rails = row->add(std::make_unique<RailGroup>());
        for (int32_t r = 0; r < 2; ++r) {
            auto* rail = rails->add(std::make_unique<Rail>());
            rail->reveal[0] = true;
            rail->divider_after = {1};
            for (int32_t i = 0; i < 4; ++i) {
                auto* b = rail->add(std::make_unique<IconButton>());
                // Ids 30 to 33 in the first rail and 40 to 43 in the second, so the second rail's
                // third button is 42.
                b->id = 30 + r * 10 + i;
                b->icon = icon;
            }
        }
        // Asked for after both rails are in; the painted test expects 2 * 44 + 6 = 94.
        rails->fixed_width = rails->width(root.theme);

        grid = row->add(std::make_unique<Grid>());
        grid->id = 50;
        grid->min_cell_width = 56;
        // Too low for all ten items, so the grid has something to scroll.
        grid->fixed_height = 200;
        // Items: tiles 0 and 1, the swatch, tiles 2 to 8; tile 4 selected,
        // tile 1 marked.
        for (int32_t i = 0; i < 9; ++i) {
            auto* t = grid->add(std::make_unique<Tile>());
            t->id = kTileBase + i;
            // The three kinds of content take turns: pictures on 0, 3 and 6, icons on 1, 4 and 7,
            // captions on 2, 5 and 8.
            if (i % 3 == 0) t->picture = pic;
            if (i % 3 == 1) t->icon = icon;
            if (i % 3 == 2) t->caption = u"Tile";
            if (i == 4) selected_tile = t;
            // Added straight after tile 1, the swatch is the third item although its id is the
            // highest, so id order is not item order. In three columns, tile 7 then lies below
            // tile 4 and tile 8 is alone in the last row.
            if (i == 1) {
                swatch = grid->add(std::make_unique<Swatch>());
                swatch->id = kTileBase + 9;
                swatch->colour = rgb(0x3987E5, 1.0f);
                swatch->caption = u"Blue";
            }
        }
        grid->select(kTileBase + 1);
        // Takes no id and marks the current selection, so tile 1 has to be selected first and tile
        // 4 only afterwards.
        grid->mark_value();
        grid->select(selected_tile->id);

        tree = row->add(std::make_unique<Tree>());
        tree->id = 60;
        tree->fixed_height = 200;
        tree->first_on_icon = tree->first_off_icon = tree->expanded_icon = tree->collapsed_icon = icon;
        tree->item_icons = {icon};
        for (int32_t i = 0; i < 12; ++i) {
            TreeRow r;
            r.id = 100 + i;
            r.label = u"Node";
            // Depths repeat 0, 1, 2, and the deepest row of each three is a leaf with a count of
            // 0. Row 5, for one, is a leaf at depth 2 that is switched off.
            r.depth = i % 3;
            r.has_children = i % 3 != 2;
            r.count = r.has_children ? 4 : 0;
            // Odd rows use the single entry of item_icons; -1 points at no entry.
            r.icon_index = i % 2 ? 0 : -1;
            r.tag = i == 1 ? u"LOD" : u"";
            r.off = i == 5;
            tree->rows.push_back(r);
        }
        // The id of row 1, which is also the tagged one.
        tree->primary_id = 101;

        auto* menu = row->add(std::make_unique<Column>());
        menu->gap = 0;
        checked_row = menu->add(std::make_unique<MenuRow>());
        checked_row->id = 70;
        checked_row->icon = icon;
        checked_row->label = u"Checked";
        checked_row->on = true;
        dotted_row = menu->add(std::make_unique<MenuRow>());
        dotted_row->id = 71;
        dotted_row->label = u"More";
        dotted_row->submenu = true;
        dotted_row->dot = true;
        dotted_row->shortcut = u"Ctrl+M";
        auto* note = menu->add(std::make_unique<MenuNote>());
        note->text = u"A note";
        tip = menu->add(std::make_unique<Tooltip>());
        tip->text = u"A tooltip that wraps onto two lines";
        tip->fixed_height = 60;

        auto* displays = row->add(std::make_unique<Column>());
        figure = displays->add(std::make_unique<Figure>());
        figure->picture = pic;
        // As high as the picture itself, so it is shown unscaled at 48 x 32 and can be compared
        // with its source pixel by pixel.
        figure->fixed_height = 32;
        progress = displays->add(std::make_unique<Progress>());
        progress->fraction = 0.6f;
        displays->add(std::make_unique<Separator>());
        auto* stat = displays->add(std::make_unique<StatRow>());
        stat->name = u"Triangles";
        stat->value = u"1,204";
        histogram = displays->add(std::make_unique<Histogram>());
        // The small bins stay between 0 and 22, while bin 10 gets 2 + 900 = 902, one tall bar at a
        // known place between the two markers.
        for (int32_t i = 0; i < 32; ++i) histogram->bins.push_back(uint32_t((i * 37) % 23 + (i == 10 ? 900 : 0)));
        histogram->marker_a = 8;
        histogram->marker_b = 20;

        last_row = col->add(std::make_unique<Row>());
        last_row->gap = 12;
        auto* values = last_row->add(std::make_unique<Column>());
        values->fixed_width = 260;
        slider = values->add(std::make_unique<Slider>());
        slider->id = 80;
        slider->label = u"Exposure";
        slider->value = 0.5f;
        auto* stepper = values->add(std::make_unique<Stepper>());
        stepper->id = 81;
        stepper->label = u"Bounces";
        stepper->maximum = 5;
        stepper->value = 2;
        toggle = values->add(std::make_unique<Toggle>());
        toggle->id = 82;
        toggle->label = u"Shadows";
        toggle->on = true;
        auto* field = values->add(std::make_unique<TextField>());
        field->id = 83;
        field->label = u"Name";
        field->set_text(u"Studio");

        auto* timeline = last_row->add(std::make_unique<Column>());
        tracks = timeline->add(std::make_unique<TrackView>());
        tracks->id = 90;
        // 18 plus 26 for each of the three rows pushed below.
        tracks->fixed_height = 18 + 26 * 3;
        tracks->view_start = 0, tracks->view_end = 4;
        tracks->playhead = 1;
        for (int32_t r = 0; r < 3; ++r) {
            TrackRow track_row;
            track_row.name = r == 0 ? u"Cube" : u"Position";
            track_row.group = r == 0;
            track_row.depth = r == 0 ? 0 : 1;
            // The first key moves by half a unit a row, to 0.5, 1.0 and 1.5; all keys lie within
            // the view from 0 to 4.
            track_row.times = {0.5f + 0.5f * float(r), 2.0f, 3.5f};
            tracks->rows.push_back(track_row);
        }
        curves = timeline->add(std::make_unique<CurveView>());
        curves->id = 91;
        curves->fixed_height = 150;
        curves->view_start = 0, curves->view_end = 4;
        // Well to the right of the last key at 2.5, so the playhead does not cover the peak whose
        // colour is checked.
        curves->playhead = 3.9f;
        CurveEntry height_curve;
        height_curve.name = u"Height";
        height_curve.colour = rgb(0x199E70, 1.0f);
        for (float t : {0.5f, 1.5f, 2.5f}) {
            tarnwick::CurveKey k;
            k.time = t;
            // A single peak at 1.5. The exact comparison holds because t comes from the same
            // literal.
            k.value = t == 1.5f ? 1.0f : 0.0f;
            height_curve.curve.keys.push_back(k);
        }
        // The list gets a copy, so the keys must be complete before this line, and the curve must
        // be in the list before its values are fitted.
        curves->curves.push_back(height_curve);
        curves->fit_values();

        picker = last_row->add(std::make_unique<ColorPicker>());
        picker->fixed_width = 300;
        picker->build(root.theme, 0x23000, true, false);
        picker->set_colour({1.0f, 0.5f, 0.2f});

        // Moving the owner does not move the widgets, so the pointers kept above still hold.
        root.set_root(std::move(col));
        // Comes last, when every child and fixed size is in place; a size changed later needs
        // another layout before rectangles are read.
        root.layout({0, 0, width, height});
    }
};

}  // namespace tarnwick::ui::testing
