// Building the animation and timeline cards with the timing, key shape,
// record, animation file, key channel and cameras sheets; the clip list,
// the play controls, the transport and the key editor's texts. Clip and
// camera names come from model files: they are capped before any id is
// made from their index and cleaned before a tile shows them.
#include <algorithm>
#include <cmath>

#include "panels/display/card_rows.h"
#include "panels/display/row_builders.h"
#include "panels/display/value_formats.h"
#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/display/capture_math.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/display/panel_utils.h"
#include "tarnwick/panels/ids/anim_file_ids.h"
#include "tarnwick/panels/ids/animation_ids.h"
#include "tarnwick/panels/ids/cameras_ids.h"
#include "tarnwick/panels/ids/key_channels_ids.h"
#include "tarnwick/panels/ids/key_shape_ids.h"
#include "tarnwick/panels/ids/record_ids.h"
#include "tarnwick/panels/ids/timeline_ids.h"
#include "tarnwick/panels/ids/timing_ids.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/ui/number_text.h"

namespace tarnwick::dopus {

namespace vt = value_text;
using namespace card_rows;

namespace {

// The record button in the transport row takes this colour through own_icon_colour, so it does not
// follow the theme's icon colour as its neighbours do.
constexpr ui::Color kRecordRed{220, 56, 51, 1.0f};
// Indexed by the key channel 0 to 3. The Timeline card's channel button and the four buttons of
// its sheet both read it, so their captions agree as long as the order matches the ids counted
// from kChannelBase.
constexpr const char16_t* kChannelNames[4] = {u"All", u"Move", u"Turn", u"Scale"};

// The parent owns the row and the returned pointer only refers to it. Callers that pass a height
// of 0 give the row no fixed height, and add_text_button hands that same 0 on to the buttons it
// puts in.
ui::Row* add_row(ui::Widget& parent, int32_t height, int32_t gap) {
    auto* row = parent.add(std::make_unique<ui::Row>());
    row->fixed_height = height;
    row->gap = gap;
    return row;
}

// A button as wide as its text and as high as its row.
ui::Button* add_text_button(const ui::Theme& theme, ui::Widget& row, int32_t id, std::u16string_view text) {
    ui::Button* b = add_fitted_button(theme, row, id, text);
    b->fixed_height = row.fixed_height;
    return b;
}

// A sheet's opener carries the same mark as the rail entries.
void mark_opener(ui::Widget* w) {
    // An opener may be an icon button (Timing, Record) or a text button (the channel, Cameras), so
    // both types are tried. A cast that does not match gives null and changes nothing.
    if (auto* b = dynamic_cast<ui::IconButton*>(w)) b->toggles = true;
    if (auto* b = dynamic_cast<ui::Button*>(w)) b->toggles = true;
}

// The field's whole width is the label plus the box, so Start with 36 and 56 takes 92 px. A field
// built without a caption gets its words through name instead, as the current frame and the second
// and third values do.
ui::TextField* add_number_field(ui::Widget& row, int32_t id, std::u16string_view caption, int32_t label_width,
                                int32_t box_width, float step, int32_t decimals, std::u16string_view name = {}) {
    auto f = std::make_unique<ui::TextField>();
    f->id = id;
    f->label = caption;
    f->name = name;
    f->label_width = label_width;
    f->box_width = box_width;
    f->fixed_width = label_width + box_width;
    f->step_size = step;
    f->decimals = decimals;
    return row.add(std::move(f));
}

// A choice grid: a style-2 caption 74 x 30, then tiles 30 px high.
ui::Grid* add_caption_grid(const ui::Theme& theme, ui::Widget& parent, std::u16string_view caption, int32_t base,
                           std::initializer_list<const char16_t*> captions, int32_t min_cell = 44) {
    // Tiles get consecutive ids from base in the order of the captions. Code that selects base
    // plus a stored value, such as refresh_key_editor, relies on that order, so a new caption must
    // not be put in the middle of a list.
    ui::Grid* g = add_choice_row(theme, parent, caption);
    g->min_cell_width = min_cell;
    add_tiles(*g, base, captions);
    return g;
}

std::u16string decimal(int64_t n) {
    // std::to_string gives only digits and a leading minus here, all ASCII, so widening each char
    // by itself is a correct conversion to UTF-16.
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// The axis a value field of the key editor is labelled with: the move,
// turn and size channels (0..8) and the three after the scalar 9 (10..12)
// go X, Y, Z in turn; null for the scalars.
const char16_t* channel_axis(uint8_t kind) {
    if (kind > 12 || kind == 9) return nullptr;
    static constexpr const char16_t* kAxes[3] = {u"X", u"Y", u"Z"};
    // Kinds above 9 are shifted down by one to close the gap the scalar leaves. Kind 5 gives 5 % 3
    // = 2, so Z; kind 10 becomes 9, 9 % 3 = 0, so X; kind 12 becomes 11 and gives Z.
    return kAxes[(kind - (kind > 9 ? 1 : 0)) % 3];
}

// How many value fields the selection fills: one key alone, or two or
// three keys of one track on channels other than the first key's; 0 for any
// other selection (its values do not line up as one key's channels).
size_t key_editor_channels(const ui::CurveView& view) {
    const size_t n = view.selection.size();
    if (n == 1) return 1;
    // The editor has three value fields, so a selection of four or more keys cannot be laid out in
    // it and counts as 0, as an empty selection does.
    if (n != 2 && n != 3) return 0;
    const ui::CurveEntry* first = view.selected_curve(0);
    if (!first) return 0;
    for (size_t i = 1; i < n; ++i) {
        const ui::CurveEntry* c = view.selected_curve(i);
        if (!c || c->track != first->track || c->curve.channel == first->curve.channel) return 0;
    }
    return n;
}

// "Fit the range" is offered unless the shown view (the curves with the
// graph shown, else the rows) already shows the fitted range. True when
// the button changed.
bool offer_fit_range(const TimelineControls& tc, bool graph_shown) {
    // The result tells the caller whether to repaint, not whether the button is enabled. Callers
    // may therefore run this on each refresh and mark the button's rectangle dirty only when its
    // state really flipped.
    if (!tc.fit_range) return false;
    const ui::TimeAxis* shown = graph_shown ? static_cast<const ui::TimeAxis*>(tc.curves) : tc.tracks;
    // With no view to ask, the button stays enabled; only a view that reports itself fitted turns
    // it off.
    const bool enabled = !(shown && shown->is_fitted());
    if (tc.fit_range->enabled == enabled) return false;
    tc.fit_range->enabled = enabled;
    return true;
}

}  // namespace

// Returns false for an id that is none of these cards, so the caller can tell that nothing was
// built. The sheets hang on openers that build_timeline_main_card stores in tc, so the Timeline
// card has to be built before them.
bool DisplayPanel::build_timeline_card(int32_t id) {
    switch (id) {
        case animation_ids::kCard: build_animation_card(); return true;
        case timeline_ids::kCard: build_timeline_main_card(); return true;
        case timing_ids::kSheet: build_timing_sheet(); return true;
        case key_shape_ids::kSheet: build_key_shape_sheet(); return true;
        case record_ids::kSheet: build_record_sheet(); return true;
        case anim_file_ids::kSheet: build_animation_file_sheet(); return true;
        case key_channels_ids::kSheet: build_key_channel_sheet(); return true;
        case cameras_ids::kSheet: build_cameras_sheet(); return true;
        default: return false;
    }
}

// Keeps pointers to the controls in tc for the later refreshes; the card's content owns the
// widgets. The clip grid is made empty here and rebuild_clip_tiles fills it once a clip list
// arrives.
void DisplayPanel::build_animation_card() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    ui::Row* head = add_row(c, 28, theme.control_gap);
    head->add(make_label(u"ANIMATION", 2));
    tc.clip_note = head->add(make_label(u"", 1, 2));
    auto grid = std::make_unique<ui::Grid>();
    grid->id = animation_ids::kClipGrid;
    grid->gap = theme.control_gap;
    grid->min_cell_width = 150;
    grid->fixed_cell_height = 26;
    // Room for five rows of tiles, each counted with one gap: a gap of 4 would give 5 * 30 = 150
    // px. The height does not grow with the number of clips.
    grid->fixed_height = 5 * (theme.control_gap + 26);
    tc.clip_grid = c.add(std::move(grid));
    tc.play_in_place = add_plain_toggle(c, animation_ids::kPlayInPlace, u"Play in place", 30);
    tc.show_rig = add_plain_toggle(c, animation_ids::kShowRig, u"Show rig", 30);
    tc.status_line = add_label(c, u"", 2, 26);
    tc.status_line->visible = false;
    add_card(animation_ids::kCard, u"Animation", 396, std::move(card));
}

// Builds four parts from top to bottom: the transport, the mode buttons, the key editor's row, and
// the two views that share one place. The card starts in the rows view, so the curves and the key
// row are hidden until set_graph_shown turns them on.
void DisplayPanel::build_timeline_main_card() {
    const ui::Theme& theme = toolbar_root.theme;
    const int32_t gap = theme.control_gap;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;

    ui::Row* transport = add_row(c, 26, gap);
    static constexpr const char16_t* kTransport[7] = {u"First frame", u"Previous key", u"Back one frame", u"Play",
                                                      u"Forward one frame", u"Next key", u"Last frame"};
    // The seven ids run on from kFirstFrame in the order of the captions. Index 3 is Play, which
    // set_transport and tc.play both rely on, so a button put in before it would shift all three.
    for (int32_t i = 0; i < 7; ++i)
        tc.transport[size_t(i)] = add_square_icon_button(*transport, timeline_ids::kFirstFrame + i, kTransport[i]);
    tc.play = tc.transport[3];
    tc.record = add_square_icon_button(*transport, record_ids::kSheet, u"Record the animation");
    tc.record->own_icon_colour = true;
    tc.record->icon_color = kRecordRed;
    mark_opener(tc.record);
    tc.current = add_number_field(*transport, timeline_ids::kCurrentFrame, u"", 0, 72, 1, 0, u"Current frame");
    transport->add(make_label(u"", 0));
    tc.start = add_number_field(*transport, timeline_ids::kStart, u"Start", 36, 56, 1, 0);
    tc.end = add_number_field(*transport, timeline_ids::kEnd, u"End", 36, 56, 1, 0);
    tc.preview = add_square_icon_button(*transport, timeline_ids::kPreviewRange, u"Preview range");
    tc.loop = add_square_icon_button(*transport, timeline_ids::kLoop, u"Loop");
    tc.anim_file = add_square_icon_button(*transport, anim_file_ids::kSheet, u"Animation file");
    mark_opener(tc.anim_file);
    // A row that wraps can need more than one line, so the height of 26 it was built with is given
    // up once its controls are in.
    transport->fixed_height = 0;
    transport->wrap = true;

    ui::Row* modes = add_row(c, 24, gap);
    tc.rows = add_text_button(theme, *modes, timeline_ids::kRows, u"Rows");
    tc.rows->on = true;
    tc.graph = add_text_button(theme, *modes, timeline_ids::kGraph, u"Graph");
    tc.fit_range = add_square_icon_button(*modes, timeline_ids::kFitRange, u"Fit the range", 24);
    tc.timing = add_square_icon_button(*modes, timing_ids::kSheet, u"Timing", 24);
    mark_opener(tc.timing);
    tc.add_key = add_square_icon_button(*modes, timeline_ids::kAddKey, u"Add key", 24);
    // Add key, Remove key and Clip to keys start disabled because there is nothing to act on yet.
    // refresh_key_editor later sets Remove key and enable_clip_to_keys sets Clip to keys.
    tc.add_key->enabled = false;
    tc.remove_key = add_square_icon_button(*modes, timeline_ids::kRemoveKey, u"Remove key", 24);
    tc.remove_key->enabled = false;
    tc.channel = add_text_button(theme, *modes, key_channels_ids::kSheet, kChannelNames[0]);
    mark_opener(tc.channel);
    tc.auto_key = add_square_icon_button(*modes, timeline_ids::kAutoKey, u"Auto key", 24);
    tc.isolate = add_square_icon_button(*modes, timeline_ids::kIsolate, u"Isolate", 24);
    modes->add(make_label(u"", 0));
    tc.clip_to_keys = add_text_button(theme, *modes, timeline_ids::kClipToKeys, u"Clip to keys");
    tc.clip_to_keys->enabled = false;
    tc.cameras = add_text_button(theme, *modes, cameras_ids::kSheet, u"Cameras");
    mark_opener(tc.cameras);
    tc.all_actors = add_text_button(theme, *modes, timeline_ids::kAllActors, u"All actors");
    tc.all_actors->visible = false;

    tc.key_row = add_row(c, std::max(26, theme.control_size), gap);
    tc.key_frame = add_number_field(*tc.key_row, timeline_ids::kKeyFrame, u"Frame", 40, 76, 1, 0);
    tc.key_frame->placeholder = u"no key";
    tc.key_value = add_number_field(*tc.key_row, timeline_ids::kKeyValue, u"Value", 40, 76, 0.01f, 3);
    tc.key_value->placeholder = u"no key";
    // The second and third value fields carry no caption of their own yet. refresh_key_editor
    // shows them when two or three keys of one track are selected and labels them with their axis
    // then.
    tc.key_second =
        add_number_field(*tc.key_row, timeline_ids::kKeySecondValue, u"", 40, 76, 0.01f, 3, u"Second value");
    tc.key_second->visible = false;
    tc.key_third = add_number_field(*tc.key_row, timeline_ids::kKeyThirdValue, u"", 40, 76, 0.01f, 3, u"Third value");
    tc.key_third->visible = false;
    tc.key_shape = add_square_icon_button(*tc.key_row, key_shape_ids::kSheet, u"Key shape");
    tc.key_shape->fixed_height = 0;
    mark_opener(tc.key_shape);
    tc.key_row->add(make_label(u"", 0));
    tc.key_row->visible = false;

    auto tracks = std::make_unique<ui::TrackView>();
    tracks->id = timeline_ids::kTracks;
    // A starting rate only: apply_timeline_range and set_time_settings replace it with the
    // timeline's own rate.
    tracks->fps = 30;
    tracks->accent = kAmber;
    tc.tracks = c.add(std::move(tracks));
    auto curves = std::make_unique<ui::CurveView>();
    curves->id = timeline_ids::kCurves;
    curves->fps = 30;
    curves->accent = kAmber;
    curves->visible = false;
    tc.curves = c.add(std::move(curves));

    CardSheet* s = add_card(timeline_ids::kCard, u"Timeline", 396, std::move(card));
    // Its Close button sends its own id, so that closing the docked timeline
    // is told apart from closing a popup (715).
    if (s->root.root)
        if (ui::Widget* close = ui::find_widget(s->root.root.get(), 715)) close->id = timeline_ids::kDockedClose;
}

// The sheet opens from tc.timing, which belongs to the Timeline card. Its rate buttons take their
// captions from kRates and their ids from the same index, and on_animation_click turns the id back
// into the rate through that table.
void DisplayPanel::build_timing_sheet() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    c.add(make_label(u"Frame rate", 2));
    ui::Row* rates = add_row(c, 0, theme.control_gap);
    for (size_t i = 0; i < size_t(timing_ids::kRateCount); ++i)
        tc.rate_buttons[i] =
            add_text_button(theme, *rates, timing_ids::kRateBase + int32_t(i), decimal(timing_ids::kRates[i]));
    c.add(make_label(u"Show", 2));
    ui::Row* show = add_row(c, 0, theme.control_gap);
    tc.show_frames = add_text_button(theme, *show, timing_ids::kFrames, u"Frames");
    tc.show_timecode = add_text_button(theme, *show, timing_ids::kTimecode, u"Timecode");
    ui::Row* file = add_row(c, 0, theme.control_gap);
    add_text_button(theme, *file, timing_ids::kFilesRange, u"File's range");
    tc.timing_card = make_card_sheet(tc.timing, timing_ids::kSheet, 300, std::move(card));
}

void DisplayPanel::build_key_shape_sheet() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    c.add(make_label(u"TYPE", 2));
    ui::Row* types = add_row(c, 0, theme.control_gap);
    // The order is part of the meaning: refresh_key_editor lights button i when the selected key's
    // kind equals i, so Hold at index 2 stands for kind 2.
    static constexpr const char16_t* kTypes[4] = {u"Key", u"Breakdown", u"Hold", u"Extreme"};
    for (size_t i = 0; i < 4; ++i)
        tc.key_types[i] = add_text_button(theme, *types, key_shape_ids::kKeyTypeBase + int32_t(i), kTypes[i]);
    tc.curve_grid = add_caption_grid(theme, c, u"CURVE", kCurveKindBase,
                                     {u"Step", u"Linear", u"Bezier", u"Bounce", u"Elastic"});
    // The grids start on Linear, Auto and Both. These are only first choices; refresh_key_editor
    // moves the curve and tangent grids to the values of the selected key.
    tc.curve_grid->select(kCurveKindBase + 1);
    tc.tangent_grid = add_caption_grid(theme, c, u"TANGENTS", kTangentBase,
                                       {u"Auto", u"Plateau", u"Clamped", u"Flat", u"Linear", u"Free"}, 60);
    tc.tangent_grid->select(kTangentBase + 0);
    tc.ease_grid = add_caption_grid(theme, c, u"EASE", kEaseBase, {u"In", u"Out", u"Both"});
    tc.ease_grid->select(kEaseBase + 2);
    ui::Row* ease = add_row(c, 0, theme.control_gap);
    ease->wrap = true;
    // The ease functions have no caption of their own, so the row is indented by the card's inset
    // plus the 74 px caption width and its buttons line up under the tiles above.
    ease->pad_left = theme.card_inset[0] + 74;
    static constexpr const char16_t* kEase[7] = {u"Sine", u"Quad", u"Cubic", u"Quart", u"Quint", u"Expo", u"Back"};
    for (size_t i = 0; i < 7; ++i)
        tc.ease_functions[i] = add_text_button(theme, *ease, key_shape_ids::kEaseFunctionBase + int32_t(i), kEase[i]);
    tc.key_shape_card = make_card_sheet(tc.key_shape, key_shape_ids::kSheet, 340, std::move(card));
}

// Its Start and End fields show the same range as the Timeline card's: refresh_transport writes
// both pairs and take_typed_range accepts either. The range is thus held once, in timeline_start
// and timeline_end.
void DisplayPanel::build_record_sheet() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    c.add(make_label(u"RECORD", 2));
    ui::Row* range = add_row(c, 30, theme.control_gap);
    tc.record_start = add_number_field(*range, record_ids::kStart, u"Start", 36, 56, 1, 0);
    tc.record_end = add_number_field(*range, record_ids::kEnd, u"End", 36, 56, 1, 0);
    range->add(make_label(u"", 0));
    tc.format_grid = add_caption_grid(theme, c, u"FORMAT", kRecordFormatBase, {u"PNG", u"APNG", u"GIF", u"MP4"});
    // Plain pointers to tiles the grid owns, kept so that single formats can be reached later.
    // They are gathered before refresh_record_formats runs, and a child that is no tile is passed
    // over.
    for (auto& w : tc.format_grid->children)
        if (auto* t = dynamic_cast<ui::Tile*>(w.get())) tc.format_tiles.push_back(t);
    tc.rate = add_slider(c, record_ids::kRate, u"Rate", 1, 120, kBlue, vt::fps);
    tc.rate->value = 30;
    tc.size_grid = add_caption_grid(theme, c, u"SIZE", kRecordSizeBase, {u"Pane", u"512\u00b2", u"720p", u"1080p"});
    tc.samples_grid = add_caption_grid(theme, c, u"SAMPLES", kRecordSamplesBase, {u"8", u"32", u"64"});
    refresh_record_formats();
    select_record_size(record_size);
    set_record_samples(record_samples);
    tc.frames_line = add_label(c, u"", 1, 22);
    tc.detail_line = add_label(c, u"", 0, 20);
    tc.detail_line->visible = false;
    ui::Row* go = add_row(c, 34, theme.control_gap);
    tc.record_button = go->add(make_button(record_ids::kRecord, u"Record the animation", true));
    tc.record_button->enabled = false;
    tc.record_card = make_card_sheet(tc.record, record_ids::kSheet, 304, std::move(card));
    // The stored format is chosen only after the frame and detail lines and the record button
    // exist, and the summary is refreshed last so that it starts from the chosen format, size and
    // samples.
    select_record_format(record_format);
    refresh_record_summary();
}

void DisplayPanel::build_animation_file_sheet() {
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    c.add(make_label(u"ANIMATION FILE", 2));
    ui::Row* row = add_row(c, 32, 8);
    tc.save_animation = row->add(make_button(anim_file_ids::kSaveAnimation, u"Save animation"));
    tc.load_animation = row->add(make_button(anim_file_ids::kLoadAnimation, u"Load animation"));
    // The message stays hidden until set_animation_file_state brings a note that is not empty.
    tc.file_message = c.add(std::make_unique<ui::Prose>());
    tc.file_message->visible = false;
    tc.file_card = make_card_sheet(tc.anim_file, anim_file_ids::kSheet, 304, std::move(card));
}

void DisplayPanel::build_key_channel_sheet() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    c.add(make_label(u"ADD KEY WRITES", 2));
    ui::Row* channels = add_row(c, 0, theme.control_gap);
    for (size_t i = 0; i < 4; ++i)
        tc.channel_buttons[i] =
            add_text_button(theme, *channels, key_channels_ids::kChannelBase + int32_t(i), kChannelNames[i]);
    c.add(make_label(u"BREAKDOWN", 2));
    tc.between = add_slider(c, key_channels_ids::kBetween, u"Between", -0.5f, 1.5f, kAmber, vt::percent);
    // Half way is also the middle of the slider, which runs from -0.5 to 1.5 and so lets a
    // breakdown go past either neighbour by half the distance between them.
    tc.between->value = 0.5f;
    // The value built is the one reported last: the first move, even a
    // single click, is then a change.
    between_last = tc.between->value;
    between_handed_out = true;
    ui::Row* clear = add_row(c, 34, theme.control_gap);
    add_text_button(theme, *clear, key_channels_ids::kClearAllKeys, u"Clear all keys");
    clear->add(make_label(u"", 0));
    tc.channels_card = make_card_sheet(tc.channel, key_channels_ids::kSheet, 300, std::move(card));
    // The channel buttons and the opener's caption are set from the stored channel here, as they
    // carry no state when built. The range call then gives both views of the Timeline card their
    // first range.
    refresh_add_key_writes();
    apply_timeline_range();
}

// Builds the sheet and then sets the first state of the whole animation part: no camera followed,
// no clip name, time 0 and the cards unavailable. The refreshes need the controls made by the
// other builders, so this one belongs after them.
void DisplayPanel::build_cameras_sheet() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    c.add(make_label(u"CAMERAS", 2));
    tc.camera_list = add_row(c, 0, theme.control_gap);
    tc.camera_list->wrap = true;
    ui::Row* actions = add_row(c, 0, theme.control_gap);
    actions->wrap = true;
    tc.add_camera = add_text_button(theme, *actions, cameras_ids::kAddCamera, u"Add camera");
    tc.look_through = add_text_button(theme, *actions, cameras_ids::kLookThrough, u"Look through");
    tc.key_camera = add_text_button(theme, *actions, cameras_ids::kKeyCamera, u"Key camera");
    // As wide as its longer caption, so that the row keeps its place when
    // the caption changes.
    tc.aim_camera = add_text_button(theme, *actions, cameras_ids::kAimAtSelected, u"Aim at selected");
    tc.remove_camera = add_text_button(theme, *actions, cameras_ids::kRemove, u"Remove");
    ui::Row* name = c.add(std::make_unique<ui::Row>());
    auto field = std::make_unique<ui::TextField>();
    field->id = cameras_ids::kName;
    field->label = u"Name";
    field->label_width = 40;
    field->align = 0;
    field->max_chars = 24;
    tc.camera_name = name->add(std::move(field));
    tc.cameras_card = make_card_sheet(tc.cameras, cameras_ids::kSheet, 360, std::move(card));
    refresh_camera_card();
    set_camera_follow(false, false);
    // The animation cards start unavailable; the clip list offers them.
    make_unavailable(timeline_ids::kCard);
    make_unavailable(toolbar_ids::kSceneAndTimeline);
    refresh_play_controls();
    refresh_clip_name();
    set_current_time(0);
    make_unavailable(animation_ids::kCard);
}

// --- the timeline's range in both views ---

void DisplayPanel::apply_timeline_range() {
    // The range is held in frames and the views work in seconds: 0 to 90 at a rate of 30 becomes 0
    // to 3 s. The rate is taken as at least 1 so that a zero never divides.
    const double rate = std::max(1, timeline_fps);
    const double start = timeline_start / rate, end = timeline_end / rate;
    for (ui::TimeAxis* view : std::initializer_list<ui::TimeAxis*>{tc.tracks, tc.curves}) {
        if (!view) continue;
        view->fps = float(timeline_fps);
        view->range_start = float(start);
        view->range_end = float(end);
        // Fitting throws away the zoom the user had in both views. set_time_settings sets the same
        // range without this call and so keeps the zoom.
        view->fit_range();
    }
}

// --- the clip list ---

void DisplayPanel::set_clip_list(std::vector<std::u16string> names) {
    // The cap comes first because each clip's tile id is kClipTileBase plus its index, and
    // on_animation_click accepts only kMaxClips ids from there.
    if (names.size() > kMaxClips) names.resize(kMaxClips);
    motion.clips = std::move(names);
    // A new list makes old indices meaningless, so the selection goes back to the first clip,
    // playback stops and the second clip is cleared with -1 before the tiles are rebuilt from this
    // state.
    selected_clip = 0;
    playing = false;
    motion.second_clip = -1;
    rebuild_clip_tiles();
    const bool clips = !motion.clips.empty();
    // Keyed tracks alone are enough for the timeline, since keys can be edited without a clip. The
    // Animation card and the play entry need a clip.
    const bool cards = clips || motion.keyed_tracks;
    set_enabled({{animation_ids::kCard, clips},
                 {timeline_ids::kCard, cards},
                 {toolbar_ids::kSceneAndTimeline, cards},
                 {toolbar_ids::kPlay, clips}});
    // If the card now open has just been withdrawn, toggling it closes it, so the user is not left
    // with a card whose entry is disabled.
    if (card_withdrawn(open_card)) toggle_popup(open_card);
}

void DisplayPanel::rebuild_clip_tiles() {
    if (!tc.clip_grid) return;
    tc.clip_grid->children.clear();
    const std::vector<std::u16string> captions = clip_captions(motion.clips);
    // The captions come from clip_captions, while clip_name cleans the raw name, so a tile and the
    // note in the card's head may differ. Tile i must stay clip i, because a click is turned back
    // into an index by subtraction.
    for (size_t i = 0; i < captions.size() && i < kMaxClips; ++i)
        tc.clip_grid->add(make_tile(kClipTileBase + int32_t(i), shown_model_name(captions[i], 64)));
    tc.clip_grid->select(motion.clips.empty() ? 0 : kClipTileBase + selected_clip);
    refresh_play_controls();
    refresh_clip_name();
}

void DisplayPanel::select_clip(int32_t index) {
    if (motion.clips.empty()) return;
    // An index out of range is pulled to the nearest clip: of five clips, 9 selects index 4 and -3
    // selects 0. The early return keeps the upper bound from being -1, which std::clamp does not
    // allow.
    selected_clip = std::clamp(index, 0, int32_t(motion.clips.size()) - 1);
    if (tc.clip_grid) tc.clip_grid->select(kClipTileBase + selected_clip);
    refresh_play_controls();
    refresh_clip_name();
}

std::u16string DisplayPanel::clip_name() const {
    const int32_t i = selected_clip;
    // The negative test comes before the cast to size_t, and an empty list fails the second test,
    // so the result is then an empty string.
    if (i < 0 || size_t(i) >= motion.clips.size()) return {};
    return shown_model_name(motion.clips[size_t(i)], 64);
}

void DisplayPanel::set_playing(bool on) {
    playing = on;
    refresh_play_controls();
}

void DisplayPanel::set_keyed_tracks(bool present) {
    // Nothing happens when the state is unchanged, so this may be called often without touching
    // the cards. Losing the last keyed track withdraws the timeline only if there are no clips
    // either.
    if (motion.keyed_tracks == present) return;
    motion.keyed_tracks = present;
    const bool any = !motion.clips.empty() || present;
    set_enabled({{timeline_ids::kCard, any}, {toolbar_ids::kSceneAndTimeline, any}});
    if (card_withdrawn(open_card)) toggle_popup(open_card);
}

void DisplayPanel::set_play_in_place(bool on) {
    if (tc.play_in_place) tc.play_in_place->on = on;
}

void DisplayPanel::set_show_rig(bool on, bool forced) {
    // A forced rig shows as on whatever was asked for, and refresh_play_controls then disables the
    // toggle. The click handler checks the same flag, so the rig cannot be switched off while it
    // is forced.
    motion.rig_forced = forced;
    if (tc.show_rig) tc.show_rig->on = on || forced;
    refresh_play_controls();
}

void DisplayPanel::show_all_actors_button(bool shown, bool emphasised) {
    if (!tc.all_actors) return;
    tc.all_actors->visible = shown;
    // A hidden button is never left on, so it does not come back emphasised by an earlier call.
    tc.all_actors->on = shown && emphasised;
}

void DisplayPanel::set_camera_list(std::vector<std::u16string> names, int32_t chosen, bool looking_through) {
    // The scene's camera list is replaced only when the names differ. The card is refreshed in any
    // case, because the chosen camera or the look-through state may have changed alone.
    if (names != scene_list.cameras) set_scene_cameras(std::move(names));
    motion.camera_chosen = chosen;
    motion.camera_looking = looking_through;
    refresh_camera_card();
}

void DisplayPanel::refresh_camera_card() {
    if (!tc.camera_list) return;
    const ui::Theme& theme = toolbar_root.theme;
    const std::vector<std::u16string>& names = scene_list.cameras;
    const int32_t chosen = motion.camera_chosen;
    // A button for each of the first eight cameras: the card's own add stops
    // there, and a document that holds more would run the buttons' ids into
    // the controls after them (540 opens the Move card).
    tc.camera_list->children.clear();
    for (size_t i = 0; i < std::min(names.size(), size_t(cameras_ids::kMostCameras)); ++i) {
        ui::Button* b = add_text_button(theme, *tc.camera_list, cameras_ids::kCameraButtonBase + int32_t(i),
                                        shown_model_name(names[i], 64));
        b->on = int32_t(i) == chosen;
    }
    const bool any = !names.empty();
    if (tc.look_through) {
        tc.look_through->enabled = any;
        tc.look_through->on = motion.camera_looking;
    }
    if (tc.key_camera) tc.key_camera->enabled = any;
    if (tc.add_camera) tc.add_camera->enabled = names.size() < size_t(cameras_ids::kMostCameras);
    if (tc.remove_camera) tc.remove_camera->enabled = chosen >= 0;
    if (tc.camera_name) {
        tc.camera_name->enabled = chosen >= 0;
        // The chosen index is checked against the list before it is used, so a choice the list
        // does not reach gives an empty name field instead of a read past the end.
        const bool listed = chosen >= 0 && size_t(chosen) < names.size();
        set_text_unless_editing(tc.camera_name, listed ? shown_model_name(names[size_t(chosen)], 24) : u"");
    }
}

void DisplayPanel::set_camera_follow(bool following, bool can_aim) {
    if (!tc.aim_camera) return;
    tc.aim_camera->text = following ? u"Following" : u"Aim at selected";
    tc.aim_camera->on = following;
    // While following, the button stays enabled even if there is nothing to aim at, because it is
    // then the way to stop.
    tc.aim_camera->enabled = following || can_aim;
}

void DisplayPanel::set_animation_file_state(bool document, bool can_load, bool files_allowed, bool unsaved,
                                            std::u16string note) {
    if (tc.save_animation) {
        tc.save_animation->enabled = document && files_allowed;
        tc.save_animation->on = document && unsaved;
    }
    if (tc.load_animation) tc.load_animation->enabled = can_load && files_allowed;
    if (tc.file_message) {
        // The visibility has to be read from the note before the next line moves its text away;
        // afterwards the note could no longer be relied on to say whether it was empty.
        tc.file_message->visible = !note.empty();
        tc.file_message->text = std::move(note);
    }
    // The dot on the opener repeats the unsaved mark of the Save button, so it can be seen while
    // the sheet is closed. Without a document neither is shown.
    if (tc.anim_file) tc.anim_file->dot = document && unsaved;
}

void DisplayPanel::enable_clip_to_keys(bool on) {
    if (tc.clip_to_keys) tc.clip_to_keys->enabled = on;
}

// The button itself holds the state and there is no second copy. Before the Timeline card is built
// the answer is false.
bool DisplayPanel::auto_key_on() const { return tc.auto_key && tc.auto_key->on; }

// --- play controls and transport ---

void DisplayPanel::refresh_play_controls() {
    const bool clips = !motion.clips.empty();
    if (play_entry) {
        play_entry->tooltip_text = playing ? u"Pause" : u"Play the clip";
        play_entry->icon = icon_mask(playing ? "player_pause" : "player_play");
        play_entry->enabled = clips;
    }
    if (tc.play_in_place) tc.play_in_place->enabled = clips;
    if (tc.show_rig) tc.show_rig->enabled = clips && !motion.rig_forced;
    refresh_transport();
}

void DisplayPanel::refresh_transport() {
    const bool frames = motion.time_display == 0;
    // A step of 1 counts in frames, which has no meaning for a field that shows timecode, so the
    // step is set to 0 there.
    for (ui::TextField* f : {tc.current, tc.start, tc.end, tc.record_start, tc.record_end})
        if (f) f->step_size = frames ? 1.0f : 0.0f;
    const std::u16string start = time_text(timeline_start), end = time_text(timeline_end);
    // Fields being edited are left alone, so a refresh during playback or from another control
    // does not overwrite what the user is typing.
    set_text_unless_editing(tc.start, start);
    set_text_unless_editing(tc.record_start, start);
    set_text_unless_editing(tc.end, end);
    set_text_unless_editing(tc.record_end, end);
    refresh_record_summary();
    if (tc.preview) tc.preview->on = motion.preview_range;
    if (tc.loop) {
        const bool once = motion.play_mode == int32_t(LoopMode::Once);
        const bool ping_pong = motion.play_mode == int32_t(LoopMode::PingPong);
        tc.loop->tooltip_text = once ? u"Play once" : ping_pong ? u"Ping-pong" : u"Loop";
    }
    if (tc.loop && icon_store) tc.loop->icon = icon_mask(loop_icon_name(motion.play_mode));
    if (tc.play) {
        tc.play->tooltip_text = playing ? u"Pause" : u"Play";
        tc.play->icon = icon_mask(playing ? "player_pause" : "player_play");
    }
    // No button lights when the rate is not in the table, as can happen with a rate that came in
    // through set_time_settings.
    for (size_t i = 0; i < size_t(timing_ids::kRateCount); ++i)
        if (tc.rate_buttons[i]) tc.rate_buttons[i]->on = timeline_fps == timing_ids::kRates[i];
    if (tc.show_frames) tc.show_frames->on = frames;
    if (tc.show_timecode) tc.show_timecode->on = !frames;
    if (offer_fit_range(tc, motion.graph_shown)) mark_dirty(tc.fit_range->rect);
}

std::u16string DisplayPanel::time_text(int32_t frame) const {
    if (motion.time_display == 0) return decimal(frame);
    const int32_t rate = std::max(1, timeline_fps);
    // The value is widened before the sign is dropped, since the lowest int32_t has no positive
    // counterpart in 32 bits. The sign is put back in front of the finished text.
    const int64_t f = std::abs(int64_t(frame));
    const int64_t secs = f / rate;
    auto two = [](int64_t v) {
        std::u16string s = decimal(v);
        return s.size() < 2 ? u"0" + s : s;
    };
    // Minutes, seconds and frames: 3725 at a rate of 30 is 124 s and 5 frames, so 02:04:05.
    // Minutes are not split into hours and simply grow past 59.
    return std::u16string(frame < 0 ? u"-" : u"") + two(secs / 60) + u":" + two(secs % 60) + u":" + two(f % rate);
}

void DisplayPanel::refresh_clip_name() {
    if (tc.clip_note) tc.clip_note->text = clip_name();
}

void DisplayPanel::refresh_add_key_writes() {
    const int32_t channel_index = std::clamp(motion.key_channel, 0, 3);
    for (size_t i = 0; i < 4; ++i)
        if (tc.channel_buttons[i]) tc.channel_buttons[i]->on = int32_t(i) == channel_index;
    if (tc.channel) {
        const ui::Theme& theme = toolbar_root.theme;
        tc.channel->text = kChannelNames[channel_index];
        fit_button(theme, tc.channel);
        // If fitting leaves no room beyond the insets, the width is estimated at 7 px a character,
        // so that the caption still has space: Scale gets 35 px plus both insets.
        if (tc.channel->fixed_width <= 2 * theme.button_inset)
            tc.channel->fixed_width = int32_t(tc.channel->text.size()) * 7 + 2 * theme.button_inset;
    }
}

void DisplayPanel::set_graph_shown(bool on) {
    const bool was = motion.graph_shown;
    motion.graph_shown = on;
    if (tc.tracks) tc.tracks->visible = !on;
    if (tc.curves) {
        tc.curves->visible = on;
        // The curves are fitted only when the graph comes into view. Pressing Graph again while it
        // is shown keeps the user's zoom.
        if (on && !was) tc.curves->fit_range();
    }
    if (tc.rows) tc.rows->on = !on;
    if (tc.graph) tc.graph->on = on;
    refresh_key_editor();
}

// Writes the curve view's selection into the key row, the key type buttons and the grids. It runs
// after each edit as well, so the controls show what the view really holds and not what was asked
// for.
void DisplayPanel::refresh_key_editor() {
    if (!tc.key_frame || !tc.key_value) return;
    const ui::CurveView* view = tc.curves;
    // The editor edits the keys of the curve view, so it shows with it.
    if (tc.key_row) tc.key_row->visible = motion.graph_shown;
    float time = 0;
    // A time that is not finite counts as no selection, so the frame computed from it below is
    // always a real number.
    const bool selected = view && view->selected_time(time) && std::isfinite(time);
    bool any_key = false;
    if (view)
        for (const ui::CurveEntry& e : view->curves) any_key = any_key || !e.curve.keys.empty();
    if (tc.remove_key) tc.remove_key->enabled = any_key;

    uint8_t shape = 0;
    if (selected) view->selected_kind(shape);
    for (size_t i = 0; i < tc.key_types.size(); ++i) {
        if (!tc.key_types[i]) continue;
        tc.key_types[i]->on = selected && shape == i;
        tc.key_types[i]->enabled = selected;
    }
    if (tc.key_shape) tc.key_shape->enabled = selected;

    const size_t channels = selected ? key_editor_channels(*view) : 0;
    ui::TextField* const fields[3] = {tc.key_value, tc.key_second, tc.key_third};
    for (size_t i = 0; i < 3; ++i) {
        ui::TextField* f = fields[i];
        if (!f) continue;
        // With nothing selected the first field stays, empty, to show its placeholder. A selection
        // that key_editor_channels counts as 0 hides all three value fields, while the frame field
        // still shows its time.
        f->visible = i < channels || (i == 0 && !selected);
        const ui::CurveEntry* c = i < channels ? view->selected_curve(i) : nullptr;
        const char16_t* axis = c ? channel_axis(c->curve.channel) : nullptr;
        f->label = axis ? axis : u"Value";
        f->label_width = axis ? 16 : 40;
        // Both widths keep the box at 76 px: 16 + 76 = 92 with an axis letter and 40 + 76 = 116
        // with the word Value.
        f->fixed_width = axis ? 92 : 116;
    }

    if (!selected) {
        set_text_unless_editing(tc.key_frame, u"");
        set_text_unless_editing(tc.key_value, u"");
        motion.editor_key = {};
        return;
    }
    const double frame = std::round(double(time) * std::max(1, timeline_fps));
    // The frame is clamped as a double before the cast, because converting a double that does not
    // fit the integer type is undefined.
    set_text_unless_editing(tc.key_frame, decimal(int64_t(std::clamp(frame, -36000.0, 36000.0))));
    for (size_t i = 0; i < channels; ++i) {
        float v = 0;
        if (fields[i] && view->selection_value(i, v)) set_text_unless_editing(fields[i], ui::format_fixed(v, 3));
    }
    // Remembers the key the fields now belong to; the branch without a selection resets it.
    motion.editor_key = view->selection.front();
    uint8_t interpolation = 0, tangent = 0;
    if (view->selected_interpolation(interpolation, tangent)) {
        if (tc.curve_grid) tc.curve_grid->select(kCurveKindBase + interpolation);
        if (tc.tangent_grid) tc.tangent_grid->select(kTangentBase + tangent);
    }
}

bool DisplayPanel::take_key_editor_edits() {
    ui::CurveView* view = tc.curves;
    bool changed = false;
    // An edit is taken only once the caret has left the field, so half-typed numbers never move a
    // key. The frame is handled before the values, which are then written to the keys at their new
    // time.
    if (ui::TextField* f = tc.key_frame; f && f->changed && !f->shows_caret()) {
        TimelineSettings at_rate;
        at_rate.fps = std::max(1, timeline_fps);
        double seconds = 0;
        float before = 0, after = 0;
        if (read_time_field(f, at_rate, seconds) && view && std::isfinite(seconds) && view->selected_time(before) &&
            view->move_selection_to(float(seconds)) && view->selected_time(after))
            changed = after != before;
    }
    ui::TextField* const fields[3] = {tc.key_value, tc.key_second, tc.key_third};
    for (size_t n = 0; n < 3; ++n) {
        ui::TextField* f = fields[n];
        if (!f || !f->changed || f->shows_caret()) continue;
        // The mark is cleared before the text is judged, so a refused text is dropped once and not
        // tried again on the next call.
        f->take_changed();
        const std::optional<double> typed = ui::read_decimal(f->text);
        // The test is made on the float, because a number such as 1e300 is finite as a double but
        // not in the type the key holds.
        if (!view || !typed || !std::isfinite(float(*typed))) continue;
        float held = 0;
        // The comparison is made in float too: 0.1 as a double differs from 0.1 as a float, and an
        // unchanged value would otherwise count as an edit.
        if (!(n == 0 ? view->selected_value(held) : view->selection_value(n, held)) || held == float(*typed)) continue;
        changed |= view->set_selection_value(n, float(*typed));
    }
    // What was refused shows the keys as they are again.
    refresh_key_editor();
    return changed;
}

bool DisplayPanel::curve_view_double_click(int32_t x, int32_t y) {
    ui::CurveView* view = tc.curves;
    // The click is left to others unless it falls inside the visible graph and the view is not
    // holding its input.
    if (!motion.graph_shown || !view || !view->visible || !view->rect.contains(x, y) || view->hold_input) return false;
    // Cycling the interpolation is tried first, and a key is added only where that did nothing.
    // The other order could put a new key where the user meant to change an existing one.
    if (!view->cycle_interpolation(x, y) && !view->add_key_at_point(x, y)) return false;
    mark_dirty(view->rect);
    refresh_key_editor();
    return true;
}

bool DisplayPanel::fit_graph_at_pointer() {
    ui::CurveView* view = tc.curves;
    if (!motion.graph_shown || !view || !view->visible || !view->rect.contains(pointer_x, pointer_y)) return false;
    view->fit_selection();
    mark_dirty(view->rect);
    return true;
}

void DisplayPanel::set_transport(const std::array<bool, 6>& flags) {
    // Buttons 0..2 step back, 4..6 forward; the play button in the middle
    // is always live.
    for (size_t i = 0; i < tc.transport.size(); ++i)
        if (tc.transport[i]) tc.transport[i]->enabled = i == 3 || flags[i < 3 ? i : i - 1];
    if (offer_fit_range(tc, motion.graph_shown)) mark_dirty(tc.fit_range->rect);
}

void DisplayPanel::share_visible_range(const ui::TimeAxis& from) {
    // Gives the other view the same visible stretch of time, so switching between rows and graph
    // keeps the place. Only the two ends are copied; repainting is left to the caller.
    ui::TimeAxis* other = &from == tc.tracks ? static_cast<ui::TimeAxis*>(tc.curves) : tc.tracks;
    if (!other || other == &from || !std::isfinite(from.view_start) || !std::isfinite(from.view_end)) return;
    other->view_start = from.view_start;
    other->view_end = from.view_end;
}

void DisplayPanel::set_transform(const float values[9], bool enabled) {
    // The nine values are three moves, three rotations and three scales in that order, one for
    // each field. A field with the caret is passed over entirely, so its enabled state is not
    // touched either.
    for (size_t i = 0; i < axis_fields.size(); ++i) {
        ui::AxisField* f = axis_fields[i];
        if (!f || f->shows_caret()) continue;
        f->enabled = enabled;
        // Rotations in degrees to a tenth; moves and scales to thousandths.
        f->set_text(enabled && values ? ui::format_fixed(values[i], i >= 3 && i < 6 ? 1 : 3) : std::u16string());
    }
}

bool DisplayPanel::pull_playhead() {
    float t = 0;
    if (tc.tracks && tc.tracks->playhead_changed) {
        // The flag is cleared before the time is checked, so a bad value is dropped once. If both
        // views report a change, the rows go first and the curves keep their flag for the next
        // call.
        tc.tracks->playhead_changed = false;
        t = tc.tracks->playhead;
    } else if (tc.curves && tc.curves->playhead_changed) {
        tc.curves->playhead_changed = false;
        t = tc.curves->playhead;
    } else {
        return false;
    }
    if (!std::isfinite(t)) return false;
    const int32_t rate = std::max(1, timeline_fps);
    // The playhead snaps to whole frames: 1.02 s at a rate of 30 is 30.6, so frame 31, and the
    // time set below is 31 / 30 s. Clamping before the cast keeps the conversion to int32_t
    // defined.
    const double nearest = std::clamp(std::round(double(t) * rate), -36000.0, 36000.0);
    // The ends are put in order first, because std::clamp requires its lower bound not to exceed
    // the upper one.
    const int32_t low = std::min(timeline_start, timeline_end), high = std::max(timeline_start, timeline_end);
    const int32_t frame = std::clamp(int32_t(nearest), low, high);
    set_current_time(double(frame) / rate);
    return true;
}

void DisplayPanel::set_current_time(double seconds) {
    if (!std::isfinite(seconds)) return;
    motion.time = seconds;
    // Both views get the exact time, while the field shows the nearest frame, so playback between
    // two frames moves the playhead smoothly and the number in steps.
    for (ui::TimeAxis* view : std::initializer_list<ui::TimeAxis*>{tc.tracks, tc.curves})
        if (view) view->playhead = float(seconds);
    const double frame = std::round(seconds * std::max(1, timeline_fps));
    set_text_unless_editing(tc.current, time_text(int32_t(std::clamp(frame, -36000.0, 36000.0))));
}

void DisplayPanel::set_time_settings(const TimelineSettings& settings) {
    const TimelineSettings t = sanitise_timeline_settings(settings);
    // Marks a change only for the rate and the two ends, and compares them before they are
    // overwritten below. Preview, loop mode and timecode do not set the flag.
    if (t.fps != timeline_fps || t.start != timeline_start || t.end != timeline_end) time_settings_changed = true;
    timeline_start = t.start;
    timeline_end = t.end;
    timeline_fps = t.fps;
    motion.preview_range = t.preview;
    motion.play_mode = int32_t(t.loop_mode);
    motion.time_display = t.show_timecode ? 1 : 0;
    const double rate = t.fps;
    for (ui::TimeAxis* view : std::initializer_list<ui::TimeAxis*>{tc.tracks, tc.curves}) {
        if (!view) continue;
        view->fps = float(t.fps);
        view->range_start = float(t.start / rate);
        view->range_end = float(t.end / rate);
        view->preview_on = t.preview;
        view->preview_start = float(t.preview_start / rate);
        view->preview_end = float(t.preview_end / rate);
        view->timecode = t.show_timecode;
    }
    refresh_transport();
    // The time in seconds stays the same, but its text depends on the new rate and display: 2 s is
    // frame 60 at 30 and frame 48 at 24.
    set_current_time(motion.time);
}

void DisplayPanel::set_timeline_marked(bool on) {
    if (on == timeline_marked) return;
    timeline_marked = on;
    if (const CardSheet* s = sheet(timeline_ids::kCard))
        if (auto* b = dynamic_cast<ui::IconButton*>(s->entry)) b->on = on;
    refresh_rail();
}

bool DisplayPanel::take_typed_range(int32_t field_id) {
    using timeline_ids::kStart, timeline_ids::kEnd;
    // Picks the field that was typed into from the two pairs; an id outside them gives null and is
    // refused below.
    ui::TextField* f = field_id == kStart || field_id == record_ids::kStart
                           ? (field_id == kStart ? tc.start : tc.record_start)
                       : field_id == kEnd || field_id == record_ids::kEnd ? (field_id == kEnd ? tc.end : tc.record_end)
                                                                          : nullptr;
    // A press into the field before anything was typed leaves it to the
    // typing.
    if (!f || !f->changed) return false;
    const bool is_start = field_id == kStart || field_id == record_ids::kStart;
    // A typed value that is no time, or that would turn the range round,
    // leaves the range as it was and shows it again.
    TimelineSettings at_rate;
    at_rate.fps = std::max(1, timeline_fps);
    double seconds = 0;
    bool taken = read_time_field(f, at_rate, seconds);
    const int32_t frame = seconds_to_frame(seconds, at_rate.fps);
    // Start and end may be equal, which leaves a range of one frame. A failed read leaves taken
    // false, so the frame computed from it is never stored.
    taken = taken && (is_start ? frame <= timeline_end : frame >= timeline_start);
    if (taken) (is_start ? timeline_start : timeline_end) = frame;
    // Editing is ended before the refresh, because refresh_transport passes over a field being
    // edited and a refused text would stay. With an end of 100, a typed start of 120 is replaced
    // by the old start.
    f->editing = false;
    refresh_transport();
    apply_timeline_range();
    return taken;
}

// Returns true when the click was handled here and false when the id is foreign or nothing
// changed, such as a press on the channel already chosen. Ranges of ids are tested by subtraction,
// single ids by the switches.
bool DisplayPanel::on_animation_click(int32_t id) {
    if (id >= kClipTileBase && id < kClipTileBase + int32_t(kMaxClips)) {
        // The id range covers the most clips there can be, so an id past the present list is
        // refused here; select_clip would otherwise clamp it to the last clip.
        if (size_t(id - kClipTileBase) >= motion.clips.size()) return false;
        select_clip(id - kClipTileBase);
        return true;
    }
    switch (id) {
        case timeline_ids::kRows: set_graph_shown(false); return true;
        case timeline_ids::kGraph: set_graph_shown(true); return true;
        case timeline_ids::kFitRange: {
            // The shown view fits the timeline's range; the other keeps to it.
            ui::TimeAxis* view = motion.graph_shown ? static_cast<ui::TimeAxis*>(tc.curves) : tc.tracks;
            if (!view) return false;
            view->fit_range();
            share_visible_range(*view);
            mark_dirty(view->rect);
            // Fitting turns the button off again, since the shown view now has the fitted range,
            // and the button then needs a repaint of its own.
            if (offer_fit_range(tc, motion.graph_shown)) mark_dirty(tc.fit_range->rect);
            return true;
        }
        case timeline_ids::kLoop:
            // Steps through the three modes and back: 0, 1, 2, 0. refresh_transport then changes
            // the button's icon and tooltip to match.
            motion.play_mode = (motion.play_mode + 1) % 3;
            refresh_transport();
            return true;
        case timeline_ids::kPreviewRange:
            motion.preview_range = !motion.preview_range;
            refresh_transport();
            return true;
        case timing_ids::kFrames: case timing_ids::kTimecode:
            motion.time_display = id - timing_ids::kFrames;
            refresh_transport();
            return true;
        default: break;
    }
    if (id >= timing_ids::kRateBase && id < timing_ids::kRateBase + timing_ids::kRateCount) {
        // The start and end keep their frame numbers, so their times change: frame 90 is 3 s at 30
        // and 1.5 s at 60. That is why the range is applied to the views again.
        timeline_fps = timing_ids::kRates[id - timing_ids::kRateBase];
        refresh_transport();
        apply_timeline_range();
        return true;
    }
    if (const int32_t channel = id - key_channels_ids::kChannelBase;
        channel >= 0 && channel < key_channels_ids::kChannels) {
        if (motion.key_channel == channel) return false;
        motion.key_channel = channel;
        refresh_add_key_writes();
        return true;
    }
    if (id == timeline_ids::kStart || id == timeline_ids::kEnd || id == record_ids::kStart || id == record_ids::kEnd)
        return take_typed_range(id);
    // What follows needs a clip. The timeline controls above are handled before this test because
    // the timeline is also offered for keyed tracks alone.
    if (motion.clips.empty()) return false;
    switch (id) {
        case toolbar_ids::kPlay: set_playing(!playing); return true;
        case animation_ids::kPlayInPlace:
            if (tc.play_in_place) tc.play_in_place->on = !tc.play_in_place->on;
            return true;
        case animation_ids::kShowRig:
            if (tc.show_rig && !motion.rig_forced) tc.show_rig->on = !tc.show_rig->on;
            return true;
        default: return false;
    }
}

}  // namespace tarnwick::dopus
