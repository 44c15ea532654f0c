// Building the reset, capture and presentation cards and the record sheet's
// readouts, and the setters through which the viewer tells these cards what
// it can capture and record. The panel never captures: presses reach the
// viewer by control id, and these cards only show and hand over values.
#include <algorithm>
#include <cmath>

#include "panels/display/card_rows.h"
#include "panels/display/panel_queries.h"
#include "panels/display/row_builders.h"
#include "panels/display/value_formats.h"
#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/display/capture_math.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/display/panel_utils.h"
#include "tarnwick/panels/ids/capture_ids.h"
#include "tarnwick/panels/ids/presentation_ids.h"
#include "tarnwick/panels/ids/record_ids.h"
#include "tarnwick/panels/ids/reset_ids.h"
#include "tarnwick/panels/ids/toolbar_ids.h"

namespace tarnwick::dopus {

namespace vt = value_text;
using namespace card_rows;

namespace {

// The digits are plain ASCII, so copying each char into a char16_t is a complete conversion.
std::u16string decimal(uint64_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// A negative gap leaves the row's own default in place, while 0 really sets no gap.
ui::Row* add_row(ui::Widget& parent, int32_t height, int32_t gap = -1) {
    auto* row = parent.add(std::make_unique<ui::Row>());
    row->fixed_height = height;
    if (gap >= 0) row->gap = gap;
    return row;
}

// This and the two helpers below accept null, so setters can run when the card with that control
// has not been built.
void select_tile(ui::Grid* grid, int32_t id) {
    if (grid) grid->select(id);
}

void show(ui::Widget* w, bool on) {
    if (w) w->visible = on;
}

void enable(ui::Widget* w, bool on) {
    if (w) w->enabled = on;
}

// Printable characters only, at most 96: the key field's filter.
bool key_character(char16_t c) { return c >= 0x20 && c != 0x7F; }

}  // namespace

// True means the id was one of these three cards and has been built; false leaves it to the
// caller.
bool DisplayPanel::build_capture_card(int32_t id) {
    switch (id) {
        case reset_ids::kCard: build_reset_card(); return true;
        case capture_ids::kCard: build_still_card(); return true;
        case presentation_ids::kCard: build_presentation_card(); return true;
        default: return false;
    }
}

void DisplayPanel::build_reset_card() {
    auto card = make_card_content(true);
    ui::Column& c = *card->content;
    add_label(c, u"RESET", 2, 30);
    static constexpr std::pair<int32_t, const char16_t*> kButtons[] = {
        {reset_ids::kEverything, u"Everything"}, {reset_ids::kPositions, u"Positions"}, {reset_ids::kScene, u"Scene"}};
    for (const auto& [bid, text] : kButtons) c.add(make_button(bid, text))->fixed_height = 28;
    CardSheet* s = add_card(reset_ids::kCard, u"Reset", 200, std::move(card));
    // The cast gives null if the sheet's entry is some other kind of widget, so users of
    // reset_entry must check it.
    cc.reset_entry = dynamic_cast<ui::IconButton*>(s->entry);
    cc.save_scene_entry = add_rail_entry(toolbar_ids::kSaveScene, u"Save scene");
    toolbar->add(std::make_unique<ui::ToolbarDivider>());
}

// Builds the tree first and fills in what depends on state last. The pointers kept in cc do not
// own anything; the widgets belong to the card's tree, which add_card takes over.
void DisplayPanel::build_still_card() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    add_label(c, u"CAPTURE", 2, 30);

    ui::Group* sizes = c.add(std::make_unique<ui::Group>());
    cc.scale_grid = add_grid(theme, *sizes, 60, 2, 1);
    // Tile ids start at base + 1, so an id minus the base is the scale itself: base + 3 is 3×.
    // on_capture_click and refresh_capture_sizes both rely on this.
    for (int32_t n = 1; n <= 4; ++n) cc.scale_grid->add(make_tile(kScaleTileBase + n, decimal(uint64_t(n)) + u"\u00d7"));
    cc.scale_grid->name = u"Scale";
    cc.scale_grid->select(kScaleTileBase + std::clamp(capture_scale, 1, 4));
    cc.size_label = add_label(*sizes, u"", 1, 30);
    cc.note = add_label(*sizes, u"", 2, 22);
    cc.note->visible = false;
    cc.allow_large = add_plain_toggle(*sizes, capture_ids::kAllowLargeSizes, large_size_label());

    ui::Group* backdrop = c.add(std::make_unique<ui::Group>());
    cc.transparent = add_plain_toggle(*backdrop, capture_ids::kTransparent, u"Transparent background");
    cc.ground_shadow = add_plain_toggle(*backdrop, capture_ids::kKeepGroundShadow, u"Keep ground shadow");
    cc.ground_shadow->enabled = false;
    cc.trace = add_plain_toggle(*backdrop, capture_ids::kTraceSavedImages, u"Trace saved images");
    cc.trace_note = backdrop->add(std::make_unique<ui::Prose>());
    cc.trace_note->visible = false;

    ui::Group* region = c.add(std::make_unique<ui::Group>());
    cc.region_row = region->add(make_stat_row(u"Region"));
    cc.region_row->fixed_height = 24;
    ui::Row* region_buttons = add_row(*region, 30, theme.control_gap);
    region_buttons->add(make_button(capture_ids::kWholeFrame, u"Whole frame"));
    cc.clear_region = region_buttons->add(make_button(capture_ids::kClearRegion, u"Clear"));

    ui::Row* actions = add_row(c, 34, theme.control_gap);
    cc.copy = actions->add(make_button(capture_ids::kCopy, u"Copy"));
    cc.save_png = actions->add(make_button(capture_ids::kSavePng, u"Save PNG", true));
    cc.hint = add_label(c, u"This view, without the toolbar.", 2, 26);
    auto link = std::make_unique<ui::Link>();
    link->id = capture_ids::kOpenFolder;
    link->text = u"Open the folder";
    link->visible = false;
    cc.open_folder = c.add(std::move(link));

    // The portfolio section: its four rows start hidden.
    ui::Group* portfolio = c.add(std::make_unique<ui::Group>());
    cc.portfolio_title = add_label(*portfolio, u"PORTFOLIO", 2, 30);
    cc.portfolio_key_row = portfolio->add(std::make_unique<ui::Row>());
    auto key = std::make_unique<ui::TextField>();
    key->id = capture_ids::kPortfolioKey;
    key->label = u"Key";
    key->label_width = 40;
    key->align = 0;
    // set_portfolio_key reads this limit back from the field, so a key set by code and one typed
    // by hand obey the same length.
    key->max_chars = 96;
    key->placeholder = u"Paste a key";
    key->masked = true;
    key->filter = key_character;
    cc.portfolio_key = cc.portfolio_key_row->add(std::move(key));
    cc.portfolio_send_row = add_row(*portfolio, 34);
    cc.portfolio_send = cc.portfolio_send_row->add(make_button(capture_ids::kSendToPortfolio, u"Send to portfolio"));
    cc.portfolio_send->enabled = false;
    cc.portfolio_status_label = add_label(*portfolio, u"", 2, 26);

    // The sibling application's section, hidden as a whole.
    cc.send_group = c.add(std::make_unique<ui::Group>());
    add_label(*cc.send_group, u"QUILLMOR", 2, 30);
    static constexpr const char16_t* kKinds[3] = {u"Models", u"Script", u"Still"};
    // The index k ties together the caption, the tile ids and the slot in send_grids: 0 is Models,
    // 1 Script and 2 Still.
    for (int32_t k = 0; k < 3; ++k) {
        cc.send_group->add(make_label(kKinds[k], 0));
        ui::Grid* g = add_grid(theme, *cc.send_group, 80, 3, 1);
        g->add(make_tile(send_tile_id(k, true), u"Send"));
        g->add(make_tile(send_tile_id(k, false), u"Leave"));
        cc.send_grids[size_t(k)] = g;
    }
    ui::Row* send_row = add_row(*cc.send_group, 34);
    cc.send_button = send_row->add(make_button(capture_ids::kSendToQuillmor, u"Send to Quillmor"));
    cc.send_button->enabled = false;
    cc.send_status = add_label(*cc.send_group, u"", 2, 26);
    cc.send_group->visible = false;

    // Moving the card moves only its owning pointer, so the cc pointers stay valid and the two
    // calls after it can use them. refresh_capture_sizes supplies the size text and note left
    // empty above, and it needs scale_grid, size_label and allow_large in place.
    add_card(capture_ids::kCard, u"Capture a still", 320, std::move(card));
    show_portfolio(false);
    refresh_capture_sizes();
}

void DisplayPanel::build_presentation_card() {
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    ui::Row* head = add_row(c, 28);
    head->add(make_label(u"PRESENTATION", 2));
    auto tt = std::make_unique<ui::Toggle>();
    tt->id = presentation_ids::kTurntable;
    tt->label = u"Turntable";
    tt->fixed_width = 112;
    cc.turntable = head->add(std::move(tt));
    cc.speed = add_slider(c, presentation_ids::kSpeed, u"Speed", 3, 180, kAmber, vt::degrees_per_second);
    // The limits are in radians, about 85 degrees down and up; the start value below is about 25
    // degrees. set_turntable_elevation falls back to that same start value.
    cc.speed->value = 24;
    cc.elevation = add_slider(c, presentation_ids::kElevation, u"Elevation", -1.48352981f, 1.48352981f, kBlue,
                              vt::signed_degrees);
    cc.elevation->value = 0.436332285f;
    cc.turn_reverse = add_plain_toggle(c, presentation_ids::kTurnOtherWay, u"Turn the other way");
    cc.still_lighting = add_plain_toggle(c, presentation_ids::kKeepLightingStill, u"Keep the lighting still");
    cc.still_lighting->on = true;
    cc.frames = add_slider(c, presentation_ids::kFrames, u"Frames", 24, 360, kAmber, vt::whole);
    cc.frames->value = 120;
    // The track covers 24 to 360, but a typed number may go from 1 to 100000. turntable_frames,
    // set_turntable_frames and sync_turntable_length clamp to the same typed range, so the four
    // places have to change together.
    cc.frames->typed_minimum = 1;
    cc.frames->typed_maximum = 100000;
    cc.length = add_slider(c, presentation_ids::kLength, u"Length", 1, 12, kAmber, vt::seconds);
    // A placeholder below the track's minimum. The length follows from frames and rate, and
    // refresh_turntable_length writes the real figure once either of them is set or changed.
    cc.length->value = 0;
    cc.length->typed_minimum = 0.1f;
    cc.length->typed_maximum = 100000;
    ui::Row* record_row = add_row(c, 34);
    cc.present_record =
        record_row->add(make_button(presentation_ids::kRecordTurntable, record_format_name(record_format), true));
    cc.present_note = add_label(c, record_format_description(record_format), 2, 26);
    cc.presentation_card = add_card(presentation_ids::kCard, u"Presentation", 304, std::move(card));
}

// --- capture sizes ---

void DisplayPanel::set_capture_note(std::u16string_view text) {
    // Empty text brings back the standing hint that build_still_card shows, so the two strings
    // must stay alike.
    if (cc.hint) cc.hint->text = text.empty() ? std::u16string(u"This view, without the toolbar.") : std::u16string(text);
}

void DisplayPanel::show_open_folder_buttons(bool shown) {
    // The links sit on different cards and any of them may not exist yet, so each is checked.
    for (ui::Link* link : {cc.open_folder, sc.open_folder, lists.scenes_folder_link})
        if (link) link->visible = shown;
    mark_panel_dirty();
}

// The size feeds both the still summary and the record readout; refresh_capture_sizes updates
// both.
void DisplayPanel::set_capture_size(int32_t width, int32_t height) {
    capture_width = width;
    capture_height = height;
    refresh_capture_sizes();
}

void DisplayPanel::set_capture_scale(int32_t scale) {
    capture_scale = std::clamp(scale, 1, 4);
    refresh_capture_sizes();
}

// Brings the size line, scale tiles, large-size toggle and note into line with the pane size,
// scale and limit. Each path ends by refreshing the record readout, because that also depends on
// the capture size.
void DisplayPanel::refresh_capture_sizes() {
    // The toggle is the source of truth once it exists, so setting motion.allow_large by itself is
    // overwritten here.
    if (cc.allow_large) motion.allow_large = cc.allow_large->on;
    const StillSummary s = still_summary(capture_width, capture_height, capture_scale, motion.allow_large);
    // Without a known pane size there is nothing to work out: the size text is cleared, while the
    // tiles, toggle and note keep their last state.
    if (!s.pane_known) {
        if (cc.size_label) cc.size_label->text.clear();
        refresh_record_summary();
        return;
    }
    if (cc.size_label) cc.size_label->text = s.size;
    if (cc.scale_grid) {
        // Shows the scale the summary settled on and leaves capture_scale as it was requested.
        cc.scale_grid->select(kScaleTileBase + s.chosen_scale);
        for (auto& tile : cc.scale_grid->children) {
            const int32_t n = tile->id - kScaleTileBase;
            // With a largest scale of 2, tiles 1 and 2 can be pressed and 3 and 4 cannot.
            tile->enabled = n >= 1 && n <= s.largest_scale;
        }
    }
    enable(cc.allow_large, s.allow_large_enabled);
    if (cc.note) {
        cc.note->text = s.note;
        cc.note->style = s.note_strong ? 1 : 2;
        cc.note->visible = !s.note.empty();
    }
    refresh_record_summary();
}

StillPlan DisplayPanel::still_output() const {
    // Uses the large-size flag as of the last refresh_capture_sizes, which is why pressing the
    // toggle has to run that refresh.
    return still_plan(capture_width, capture_height, capture_scale,
                      motion.allow_large ? kLargeStillLimit : kStillLimit);
}

// --- the record sheet ---

int32_t DisplayPanel::record_rate() const {
    // Falls back to 30 frames per second while the record sheet has no rate control.
    return tc.rate ? whole_record_rate(double(tc.rate->value)) : 30;
}

// Rounds first and clamps second, so 0.4 becomes 0 and then 1. Clamping before the cast keeps the
// value within int32_t, and a non-finite value gives 120, the same as a missing slider.
int32_t DisplayPanel::turntable_frames() const {
    if (!cc.frames) return 120;
    const double v = double(cc.frames->value);
    return std::isfinite(v) ? int32_t(std::clamp(std::round(v), 1.0, 100000.0)) : 120;
}

float DisplayPanel::turntable_speed() const { return cc.speed ? cc.speed->value : 24.0f; }
float DisplayPanel::turntable_elevation() const { return cc.elevation ? cc.elevation->value : 0.4363323f; }
// The toggle says the lighting stays still, so the answer is its opposite; without the toggle the
// lighting does not turn.
bool DisplayPanel::lighting_turns_with_model() const { return cc.still_lighting && !cc.still_lighting->on; }

// Hands over both the timeline range and the turntable's frame count; motion.follows_animation
// tells record_frames which kind of recording is meant.
int64_t DisplayPanel::record_frame_count() const {
    return record_frames(motion.follows_animation, timeline_start, timeline_end, timeline_fps, record_rate(),
                         turntable_frames());
}

void DisplayPanel::select_record_format(int32_t format) {
    // Bit 0 is forced on, so format 0 counts as available whatever the mask holds and there is
    // something to fall back to.
    record_format = usable_record_format(format, record_formats | 1u);
    select_tile(tc.format_grid, kRecordFormatBase + record_format);
    // While recording, both buttons read "Stop recording" and must keep doing so;
    // set_recording(false) puts the name of the format chosen meanwhile on them.
    if (!motion.recording) {
        if (tc.record_button) tc.record_button->text = record_format_name(record_format);
        if (cc.present_record) cc.present_record->text = record_format_name(record_format);
    }
    // Format 0 has no use for a frame rate, so its control is hidden.
    show(tc.rate, record_format >= 1);
    // A status set through set_record_note takes precedence. Otherwise the availability note is
    // shown, and the format's description only if that note is empty.
    if (!motion.record_status_shown && cc.present_note)
        cc.present_note->text = motion.record_note.empty() ? record_format_description(record_format) : motion.record_note;
    refresh_record_summary();
}

void DisplayPanel::set_record_availability(uint32_t formats, std::u16string note) {
    // Done before the comparison so that masks differing only in bit 0 count as equal: 6 and 7 are
    // both stored as 7, and a repeated call returns early.
    formats |= 1u;
    if (formats == record_formats && note == motion.record_note) return;
    record_formats = formats;
    motion.record_note = std::move(note);
    refresh_record_formats();
}

void DisplayPanel::refresh_record_formats() {
    for (size_t i = 0; i < tc.format_tiles.size(); ++i)
        tc.format_tiles[i]->enabled = (record_formats | 1u) & record_format_bit(int32_t(i));
    // Selecting the current format again moves it to a usable one if it has just become
    // unavailable, and updates the button names, note and readout.
    select_record_format(record_format);
}

// Non-empty text is a status that stays up through format changes; empty text ends it and brings
// back the availability note or the format's description. The flag is recorded even when the card
// does not exist yet.
void DisplayPanel::set_record_note(std::u16string text) {
    motion.record_status_shown = !text.empty();
    if (!cc.present_note) return;
    if (text.empty())
        cc.present_note->text = motion.record_note.empty() ? record_format_description(record_format) : motion.record_note;
    else
        cc.present_note->text = std::move(text);
}

// The frame count stays and the length gives way: 120 frames last 4 seconds at 30 and 2 seconds at
// 60. The rate must be written first, because both refreshes read it back from the control.
void DisplayPanel::set_record_rate(int32_t rate) {
    if (tc.rate) tc.rate->value = float(std::clamp(rate, 1, 120));
    refresh_turntable_length();
    refresh_record_summary();
}

void DisplayPanel::set_record_samples(int32_t band) {
    // An out-of-range band becomes the middle one, 1, unlike the record size, which falls back to
    // 0.
    record_samples = band >= 0 && band <= 2 ? band : 1;
    select_tile(tc.samples_grid, kRecordSamplesBase + record_samples);
    refresh_record_summary();
}

void DisplayPanel::select_record_size(int32_t size) {
    record_size = size >= 0 && size <= 3 ? size : 0;
    select_tile(tc.size_grid, kRecordSizeBase + record_size);
    refresh_record_summary();
}

// Sets the flag that select_record_format checks before it renames the buttons, and switches the
// texts on both the record sheet and the presentation card.
void DisplayPanel::set_recording(bool on) {
    motion.recording = on;
    if (tc.record) tc.record->on = on;
    // The icon is left alone when there is no icon store to take it from; the toggle and the texts
    // still change.
    if (tc.record && icon_store) tc.record->icon = icon_mask(on ? "player_record_filled" : "player_record");
    const char16_t* text = on ? u"Stop recording" : record_format_name(record_format);
    if (tc.record_button) tc.record_button->text = text;
    if (cc.present_record) cc.present_record->text = text;
}

void DisplayPanel::set_record_allowed(bool on) {
    motion.record_allowed = on;
    enable(tc.record_button, on);
}

void DisplayPanel::set_capture_region(bool has_region, uint32_t width, uint32_t height) {
    // A region with a zero side counts as no region: 640 by 0 shows "None" and stores 0 by 0, so
    // region_width and region_height are non-zero exactly when region_set is true.
    motion.region_set = has_region && width != 0 && height != 0;
    motion.region_width = motion.region_set ? width : 0;
    motion.region_height = motion.region_set ? height : 0;
    if (cc.region_row)
        cc.region_row->value = motion.region_set ? decimal(width) + u" x " + decimal(height) : u"None";
    enable(cc.clear_region, motion.region_set);
    if (cc.save_png) cc.save_png->text = motion.region_set ? u"Save region" : u"Save PNG";
    if (cc.copy) cc.copy->text = motion.region_set ? u"Copy region" : u"Copy";
    // The dot on the card's entry shows that a region is set even while the card is closed. The
    // entry has to be an icon button to carry it.
    if (CardSheet* s = sheet(capture_ids::kCard); s && s->entry)
        if (auto* b = dynamic_cast<ui::IconButton*>(s->entry)) b->dot = motion.region_set;
}

void DisplayPanel::set_turntable(bool on) {
    if (cc.turntable) cc.turntable->on = on;
    if (cc.presentation_card && cc.presentation_card->entry)
        if (auto* b = dynamic_cast<ui::IconButton*>(cc.presentation_card->entry)) b->underline = on;
}

void DisplayPanel::set_turntable_speed(float degrees_per_second) {
    // A non-finite speed is replaced by 24, the value the slider is built with, before it reaches
    // the clamp.
    set_slider_clamped(cc.speed, std::isfinite(degrees_per_second) ? degrees_per_second : 24.0f);
}

void DisplayPanel::set_turntable_elevation(float radians) {
    set_slider_clamped(cc.elevation, std::isfinite(radians) ? radians : 0.436332285f);
}

// Whole numbers up to 100000 are exact in a float, so the equality test is reliable. An unchanged
// count returns early; a new one is stored before the refreshes, since both read it from the
// slider.
void DisplayPanel::set_turntable_frames(int64_t n) {
    const float v = float(std::clamp<int64_t>(n, 1, 100000));
    if (!cc.frames || cc.frames->value == v) return;
    cc.frames->value = v;
    refresh_turntable_length();
    refresh_record_summary();
}

void DisplayPanel::set_turn_direction(bool reverse) {
    if (cc.turn_reverse) cc.turn_reverse->on = reverse;
}

void DisplayPanel::set_lighting_follows_turn(bool follows) {
    // The toggle is worded the other way round from the argument, so it is negated here just as
    // lighting_turns_with_model negates it on reading.
    if (cc.still_lighting) cc.still_lighting->on = !follows;
}

// Derives the length from frames and rate: 120 frames at 30 per second give 4.0. This is the
// opposite direction to sync_turntable_length, and neither calls the other for a finite length, so
// they cannot loop.
void DisplayPanel::refresh_turntable_length() {
    if (!cc.length) return;
    const int32_t rate = record_rate();
    cc.length->value = rate > 0 ? float(double(turntable_frames()) / rate) : 0.0f;
}

// Runs after the length was edited and derives the frame count: 2.5 seconds at 24 per second
// become 60 frames. The length is not rewritten, so after rounding it may differ slightly from
// frames divided by rate.
void DisplayPanel::sync_turntable_length() {
    if (!cc.length || !cc.frames) return;
    const double length = double(cc.length->value);
    // A length that is not a number cannot give a frame count, so the frames win and the length is
    // worked out again from them.
    if (!std::isfinite(length)) {
        refresh_turntable_length();
        return;
    }
    // At least one frame remains, so 0.01 seconds at 30 gives 0.3, rounds to 0 and ends as 1.
    const double frames = std::clamp(std::round(length * record_rate()), 1.0, 100000.0);
    cc.frames->value = float(frames);
    refresh_record_summary();
}

// Rebuilds the readout from current state each time, so whatever changes format, size, samples,
// rate, frames or capture size has to end here. It does nothing while the record sheet has no
// frames line.
void DisplayPanel::refresh_record_summary() {
    if (!tc.frames_line) return;
    // The namespace is spelled out because the member record_samples, which holds the band, would
    // otherwise hide the function of that name.
    const RecordReadout r = record_readout(record_format, record_size, dopus::record_samples(record_samples),
                                           record_frame_count(), record_rate(), capture_width, capture_height);
    tc.frames_line->text = r.frames_line;
    if (tc.detail_line) {
        tc.detail_line->text = r.detail_line;
        tc.detail_line->visible = !r.detail_line.empty();
    }
}

// --- the portfolio and the sibling application ---

void DisplayPanel::show_portfolio(bool shown) {
    motion.portfolio_shown = shown;
    // The list type is written out because the pointers have different widget types and the
    // compiler could not deduce a common one.
    for (ui::Widget* w : std::initializer_list<ui::Widget*>{cc.portfolio_title, cc.portfolio_key_row,
                                                           cc.portfolio_send_row, cc.portfolio_status_label})
        show(w, shown);
}

void DisplayPanel::show_send_section(bool shown) { show(cc.send_group, shown); }

// All or nothing: length and characters are checked before the field is touched, so a refused key
// leaves the old text in place. With the limit of 96 set by the builder, 96 characters pass and 97
// do not. An empty key passes and clears the field.
bool DisplayPanel::set_portfolio_key(std::u16string_view key) {
    if (!cc.portfolio_key || key.size() > cc.portfolio_key->max_chars) return false;
    for (char16_t ch : key)
        if (!key_character(ch)) return false;
    cc.portfolio_key->set_text(key);
    return true;
}

// Offers the key to store_portfolio_key and returns its answer. With no field, an empty key or no
// store callback it returns false and leaves the field as it was.
bool DisplayPanel::hand_over_portfolio_key() {
    if (!cc.portfolio_key) return false;
    ui::TextField& f = *cc.portfolio_key;
    // While the field is being edited the newest characters are in the edit buffer and not yet in
    // text, so a press on Send without leaving the field still uses what was typed.
    std::u16string key = f.editing ? f.edit.text : f.text;
    if (key.empty() || !store_portfolio_key) return false;
    // The answer is kept in a variable because the field is emptied whether or not the store
    // accepted the key; after a refusal the user has to enter it again.
    const bool stored = store_portfolio_key(key);
    // The field never keeps a key once it was offered to the store: the
    // typed text, the edit buffer and its undo are all cleared.
    std::fill(key.begin(), key.end(), u'\0');
    f.set_text(u"");
    f.edit = ui::TextEdit{};
    f.editing = false;
    return stored;
}

// Updates the panel's own state after a press or edit. True means the id was dealt with here;
// except for the portfolio button, false means it belongs to something else.
bool DisplayPanel::on_capture_click(int32_t id) {
    // The base itself is excluded because scale tiles start at base + 1; the record families below
    // start at their base.
    if (id > kScaleTileBase && id <= kScaleTileBase + 4) {
        set_capture_scale(id - kScaleTileBase);
        return true;
    }
    if (id == capture_ids::kAllowLargeSizes) {
        // The toggle already holds its new state, which the refresh reads into motion.allow_large.
        refresh_capture_sizes();
        return true;
    }
    if (id >= kRecordFormatBase && id <= kRecordFormatBase + 3) {
        select_record_format(id - kRecordFormatBase);
        return true;
    }
    if (id >= kRecordSizeBase && id <= kRecordSizeBase + 3) {
        select_record_size(id - kRecordSizeBase);
        return true;
    }
    if (id >= kRecordSamplesBase && id <= kRecordSamplesBase + 2) {
        set_record_samples(id - kRecordSamplesBase);
        return true;
    }
    // Changing the frames or the rate alters the length, while changing the length below alters
    // the frames. The control the user touched is never the one overwritten, unless a length is
    // not finite.
    if (id == presentation_ids::kFrames || id == record_ids::kRate) {
        refresh_turntable_length();
        refresh_record_summary();
        return true;
    }
    if (id == presentation_ids::kLength) {
        sync_turntable_length();
        return true;
    }
    // Here the result is whether the key was stored, so false can also mean that the field was
    // empty or the store refused.
    if (id == capture_ids::kSendToPortfolio) return hand_over_portfolio_key();
    return false;
}

}  // namespace tarnwick::dopus
