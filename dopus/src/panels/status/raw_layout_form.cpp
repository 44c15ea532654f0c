// The layout form of the pane status card: what a headerless raw grid or an
// octree node file of an unknown node type holds, described by the user.
// Open is offered only while the layout passes the same checks the open
// applies (files/volume_layouts), and the note says how many bytes the
// layout needs against what the file has.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/status/pane_status_card.h"

namespace tarnwick::dopus {
namespace {

using namespace raw_form_ids;

// Widens byte by byte. The cast through unsigned char stops sign extension, which could turn byte
// 0xE9 into 0xFFE9 instead of 0x00E9.
std::u16string ascii(const char* text) {
    std::u16string out;
    while (*text) out += char16_t(static_cast<unsigned char>(*text++));
    return out;
}

// The maximum comes before the minimum here, the reverse of make_slider(). The slider's own range
// ends at `maximum` while typed values may go on to `typed_maximum`: Width runs from 2 to 1024 but
// accepts 4096 when typed.
ui::Slider* add_whole_slider(ui::Column& column, int32_t id, std::u16string_view label, float maximum, float minimum,
                             float typed_maximum) {
    auto slider = make_slider(id, label, minimum, maximum, kBlue, format_whole_number);
    slider->typed_minimum = minimum;
    slider->typed_maximum = typed_maximum;
    slider->fixed_height = 30;
    slider->visible = false;
    return column.add(std::move(slider));
}

// The stepper's value is the position of a name in the list, so eight names give 0 to 7.
// read_raw_layout() and read_node_layout() store that position as the layout's code, so reordering
// the names changes what a choice means.
ui::Stepper* add_choice(ui::Column& column, int32_t id, std::u16string_view label,
                        std::initializer_list<const char16_t*> names) {
    auto stepper = std::make_unique<ui::Stepper>();
    stepper->id = id;
    stepper->label = label;
    for (const char16_t* name : names) stepper->value_names.emplace_back(name);
    stepper->maximum = int32_t(names.size()) - 1;
    stepper->fixed_height = 30;
    stepper->visible = false;
    return column.add(std::move(stepper));
}

ui::Toggle* add_switch(ui::Column& column, int32_t id, std::u16string_view label) {
    auto toggle = std::make_unique<ui::Toggle>();
    toggle->id = id;
    toggle->label = label;
    toggle->switch_right = true;
    toggle->fixed_height = 30;
    toggle->visible = false;
    return column.add(std::move(toggle));
}

void set_value(ui::Slider* slider, uint64_t value) {
    if (slider) slider->value = float(value);
}

std::u16string needs_note(uint64_t needed, uint64_t has) {
    return u"Needs " + group_thousands(needed) + u" bytes; the file has " + group_thousands(has) + u".";
}

}  // namespace

// A comma goes in where the digits left are a multiple of three: 1234567 gets one before its
// second digit (6 left) and one before its fifth (3 left). The i > 0 test keeps 123 from starting
// with a comma.
std::u16string group_thousands(uint64_t n) {
    const std::u16string digits = ascii(std::to_string(n).c_str());
    std::u16string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += u',';
        out += digits[i];
    }
    return out;
}

std::u16string format_whole_number(float value) {
    const double r = std::round(double(value));  // halves away from zero
    // The bound lies just under 2^63, so the cast below stays in range. 2.5 gives "3", -2.5 gives
    // "-3", and -0.4 gives "0" because the integer has no negative zero.
    if (!std::isfinite(r) || r >= 9.2e18 || r <= -9.2e18) return u"0";
    return ascii(std::to_string(int64_t(r)).c_str());
}

uint64_t slider_whole_value(const ui::Slider* slider) {
    if (!slider) return 0;
    const double v = double(slider->value);
    // Sorted out before the cast, since converting NaN or a negative number below -1 to an
    // unsigned integer is undefined.
    if (!std::isfinite(v) || v <= 0) return 0;
    const double r = std::round(v);
    return r > 9007199254740992.0 ? 0 : uint64_t(r);
}

// Both forms' controls share this one column, all hidden at first; set_form_kind() later shows one
// group or the other. The order of the calls is the order of the rows.
void PaneStatusCard::build_form(ui::Column& column) {
    auto separator = std::make_unique<ui::Separator>();
    separator->visible = false;
    form_separator = column.add(std::move(separator));
    width_slider = add_whole_slider(column, kWidth, u"Width", 1024, 2, 4096);
    height_slider = add_whole_slider(column, kHeight, u"Height", 1024, 2, 4096);
    depth_slider = add_whole_slider(column, kDepth, u"Depth", 1024, 2, 4096);
    // The positions 0 to 7 are the sample_type codes that sample_bytes() and check_raw_layout()
    // are given.
    type_choice = add_choice(column, kType, u"Type",
                             {u"uint8", u"int8", u"uint16", u"int16", u"uint32", u"int32", u"float32", u"float64"});
    big_endian_toggle = add_switch(column, kBigEndian, u"Big-endian");
    // The typed limit is 2^24, up to which a float holds each whole number exactly, so a typed
    // skip keeps its last byte.
    skip_slider = add_whole_slider(column, kSkip, u"Skip bytes", 4096, 0, 16777216);
    node_bytes_slider = add_whole_slider(column, kNodeBytes, u"Node bytes", 64, 1, 256);
    // Position 0, "every leaf", reads no value from the node, so update_form() disables the offset
    // slider for it.
    occupancy_choice = add_choice(column, kOccupancy, u"Occupancy", {u"every leaf", u"log-odds", u"count"});
    occupancy_at_slider = add_whole_slider(column, kOccupancyAt, u"Occupancy at", 256, 0, 256);
    colour_toggle = add_switch(column, kColour, u"Colour");
    colour_at_slider = add_whole_slider(column, kColourAt, u"Colour at", 256, 0, 256);
    auto note = std::make_unique<ui::Label>();
    note->style = 0;
    note->fixed_height = 22;
    note->visible = false;
    form_note = column.add(std::move(note));
    auto row = std::make_unique<ui::Row>();
    row->fixed_height = 40;
    row->visible = false;
    auto reset = make_button(kReset, u"Reset");
    reset->fixed_width = 96;
    reset->fixed_height = 32;
    row->add(std::move(reset));
    auto open = make_button(kOpen, u"Open", true);
    open->fixed_width = 96;
    open->fixed_height = 32;
    // Open's pointer is kept because update_form() switches the button on and off; Reset stays
    // enabled and needs none.
    open_button = row->add(std::move(open));
    form_buttons = column.add(std::move(row));
}

// Call after show(CannotOpen, ...), as show() with another kind hides the form again.
void PaneStatusCard::show_raw_form(const RawGridLayout& layout, const RawGridLayout& reference, uint64_t file_bytes) {
    file_size = file_bytes;
    // The reference goes into the controls first so that mark_value() records it as what
    // reset_form() returns to. Only then does the layout to show replace it; in the other order
    // Reset would go back to the wrong values.
    write_raw_layout(reference);
    for (ui::Widget* w : std::initializer_list<ui::Widget*>{width_slider, height_slider, depth_slider, type_choice,
                                                            big_endian_toggle, skip_slider})
        w->mark_value();
    write_raw_layout(layout);
    // Comes before update_form(), which picks its branch by form_kind and does nothing for 0.
    set_form_kind(1);
    update_form();
}

void PaneStatusCard::show_node_form(const OctreeNodeLayout& layout, const OctreeNodeLayout& reference,
                                    const OctomapHeader& request) {
    // Stored before update_form() below, which checks the layout and words the note against this
    // header.
    node_request = request;
    write_node_layout(reference);
    for (ui::Widget* w : std::initializer_list<ui::Widget*>{node_bytes_slider, occupancy_choice, occupancy_at_slider,
                                                            colour_toggle, colour_at_slider})
        w->mark_value();
    write_node_layout(layout);
    set_form_kind(2);
    update_form();
}

// Sets the controls alone. Open, the note and the enabled states stay as they were until
// update_form() runs, and the same holds for write_node_layout().
void PaneStatusCard::write_raw_layout(const RawGridLayout& l) {
    set_value(width_slider, l.size_x);
    set_value(height_slider, l.size_y);
    set_value(depth_slider, l.size_z);
    // A code past the last name falls back to the first: 9 shows as uint8.
    type_choice->value = l.sample_type > 7 ? 0 : int32_t(l.sample_type);
    big_endian_toggle->on = l.big_endian;
    set_value(skip_slider, l.byte_skip);
}

void PaneStatusCard::write_node_layout(const OctreeNodeLayout& l) {
    set_value(node_bytes_slider, l.payload_bytes);
    occupancy_choice->value = l.value_kind > 2 ? 0 : int32_t(l.value_kind);
    // The offsets' bounds follow the node size; they are set before the
    // offsets so that a stored offset is not cut by an older bound.
    occupancy_at_slider->maximum = colour_at_slider->maximum = 256;
    occupancy_at_slider->typed_maximum = colour_at_slider->typed_maximum = 256;
    set_value(occupancy_at_slider, l.value_offset);
    colour_toggle->on = l.colour_present;
    set_value(colour_at_slider, l.colour_offset);
}

RawGridLayout PaneStatusCard::read_raw_layout() const {
    RawGridLayout l;
    // Limited before it is narrowed; without that, a value of 2^32 would wrap to a side of 0.
    auto side = [](const ui::Slider* s) { return uint32_t(std::min<uint64_t>(slider_whole_value(s), 0xFFFFFFFFu)); };
    l.size_x = side(width_slider);
    l.size_y = side(height_slider);
    l.size_z = side(depth_slider);
    l.sample_type = uint8_t(std::clamp(type_choice->value, 0, 7));
    l.big_endian = big_endian_toggle->on;
    l.byte_skip = slider_whole_value(skip_slider);
    return l;
}

OctreeNodeLayout PaneStatusCard::read_node_layout() const {
    OctreeNodeLayout l;
    auto whole = [](const ui::Slider* s) { return uint32_t(std::min<uint64_t>(slider_whole_value(s), 0xFFFFFFFFu)); };
    // A node size that reads as 0, such as 0.3 or a value that is not finite, becomes 1.
    l.payload_bytes = std::max<uint32_t>(whole(node_bytes_slider), 1);
    l.value_kind = uint8_t(std::clamp(occupancy_choice->value, 0, 2));
    l.value_offset = whole(occupancy_at_slider);
    l.colour_present = colour_toggle->on;
    l.colour_offset = whole(colour_at_slider);
    return l;
}

// Reads the controls as they stand, so update_form() cuts the node offsets to their bounds before
// it asks.
bool PaneStatusCard::form_fits() const {
    if (form_kind == 1) return check_raw_layout(read_raw_layout(), file_size);
    if (form_kind == 2) return check_octree_node_layout(read_node_layout(), node_request);
    return false;
}

bool PaneStatusCard::reset_form() {
    // Gathered with |=, which does not short-circuit: the remaining controls are still reverted
    // after one has reported a change.
    bool changed = false;
    if (form_kind == 2) {
        for (ui::Widget* w : std::initializer_list<ui::Widget*>{node_bytes_slider, occupancy_choice,
                                                                occupancy_at_slider, colour_toggle, colour_at_slider})
            changed |= w->revert_to_mark();
    } else {
        for (ui::Widget* w : std::initializer_list<ui::Widget*>{width_slider, height_slider, depth_slider,
                                                                type_choice, big_endian_toggle, skip_slider})
            changed |= w->revert_to_mark();
    }
    update_form();
    return changed;
}

// Changes visibility only. The controls keep their values and marks, and the card has to be laid
// out again since its height differs.
void PaneStatusCard::set_form_kind(int32_t k) {
    form_kind = k;
    for (ui::Widget* w : std::initializer_list<ui::Widget*>{width_slider, height_slider, depth_slider, type_choice,
                                                            big_endian_toggle, skip_slider})
        w->visible = k == 1;
    for (ui::Widget* w : std::initializer_list<ui::Widget*>{node_bytes_slider, occupancy_choice, occupancy_at_slider,
                                                            colour_toggle, colour_at_slider})
        w->visible = k == 2;
    form_separator->visible = form_note->visible = form_buttons->visible = k != 0;
}

void PaneStatusCard::hide_form() {
    if (form_kind == 0) return;
    // Focus is taken off before the controls disappear, so that it does not stay on a hidden one.
    full_root.set_focus(0);
    set_form_kind(0);
}

void PaneStatusCard::update_form() {
    if (form_kind == 1) {
        const RawGridLayout l = read_raw_layout();
        const bool fits = form_fits();
        open_button->enabled = fits;
        const uint64_t bytes = sample_bytes(l.sample_type);
        // Byte order has no meaning for one-byte samples. The switch keeps its state while
        // disabled, and press() then leaves it alone.
        big_endian_toggle->enabled = bytes > 1;
        // At most 8 x 4096^3 plus a skip typed up to 2^53: well inside 64
        // bits, but the sides a slider can hold are not bounded by the
        // typed limit when set from outside, so the product saturates.
        uint64_t needed = bytes;
        // Collected over all the steps, because a product that has wrapped once can go on to look
        // plausible. As an example without overflow, 64 x 64 x 32 samples of 4 bytes plus a skip
        // of 352 need 524,640 bytes.
        bool overflow = false;
        for (uint64_t side : {uint64_t(l.size_z), uint64_t(l.size_y), uint64_t(l.size_x)})
            overflow |= __builtin_mul_overflow(needed, side, &needed);
        overflow |= __builtin_add_overflow(needed, l.byte_skip, &needed);
        if (overflow) needed = std::numeric_limits<uint64_t>::max();
        // When the sizes agree but the check still fails, a note with two equal numbers would
        // explain nothing, so it stays empty.
        form_note->text = fits || needed == file_size ? std::u16string() : needs_note(needed, file_size);
        return;
    }
    if (form_kind != 2) return;
    const OctreeNodeLayout l = read_node_layout();
    const uint32_t n = l.payload_bytes;
    // Values are only ever cut down. Shrinking a node from 16 to 8 bytes moves an occupancy offset
    // of 12 to 4, and enlarging it again does not bring the 12 back.
    auto bound = [](ui::Slider* s, uint32_t top) {
        s->maximum = float(top);
        s->typed_maximum = float(top);
        if (s->value > float(top)) s->value = float(top);
    };
    // The last offset at which 4 bytes, or 3 for the colour, still fit: 12 and 13 in a 16-byte
    // node. The tests for small n keep the unsigned subtraction from wrapping to a huge bound.
    bound(occupancy_at_slider, n < 4 ? 0 : n - 4);
    bound(colour_at_slider, n < 3 ? 0 : n - 3);
    occupancy_at_slider->enabled = l.value_kind != 0;
    colour_at_slider->enabled = l.colour_present;
    const bool fits = form_fits();
    open_button->enabled = fits;
    // Read again because `l` still holds the offsets from before the cut.
    const OctreeNodeLayout bounded = read_node_layout();
    uint64_t needed = 0;
    // Each node counts as its payload plus one byte, so 1,000 nodes of 8 bytes need 9,000. The
    // widening comes before the + 1 so that it cannot wrap in 32 bits.
    if (__builtin_mul_overflow(uint64_t(n) + 1, node_request.node_count, &needed))
        needed = std::numeric_limits<uint64_t>::max();
    if (fits) {
        // The offset has already been cut, so what fails here is the node's size: 3 bytes with
        // offset 0 gives 0 + 4 > 3. Occupancy is tested before colour, and the note names the
        // first that fails.
        form_note->text.clear();
    } else if (bounded.value_kind != 0 && uint64_t(bounded.value_offset) + 4 > n) {
        // A node too small for the 4-byte occupancy value (or the colour's
        // 3 bytes) keeps Open off whatever the sizes say.
        form_note->text = u"The occupancy value needs 4 bytes; a node has " + group_thousands(n) + u".";
    } else if (bounded.colour_present && uint64_t(bounded.colour_offset) + 3 > n) {
        form_note->text = u"The colour needs 3 bytes; a node has " + group_thousands(n) + u".";
    } else {
        form_note->text = needed == node_request.data_bytes ? std::u16string() : needs_note(needed, node_request.data_bytes);
    }
}

}  // namespace tarnwick::dopus
