/*
 * Composes the two texts that say what the picture lacks and why, and pushes them into the display
 * panel with the other facts about drawing. render_info_facts collects the window's side from the
 * viewer state; refresh_render_line adds the render service's side and has render_line word the
 * result. refresh_render_info runs that step first, then sets the blocked file and the recording
 * formats.
 */
#include "viewer_window/cards/render_info.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/base/utf16.h"
#include "tarnwick/look/look_settings.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/wire/text.h"
#include "viewer_window/cards/record_availability.h"
#include "viewer_window/state/pane_frame_state.h"
#include "viewer_window/state/small_texts.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// The rate below which the pane holds heavy effects back while moving.
constexpr double kNeededFrameRate = 10;

std::u16string ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Skips an empty part and writes the separator only between parts, so a text never starts or ends
// with ", ".
void append(std::u16string& to, const std::u16string& part) {
    if (part.empty()) return;
    if (!to.empty()) to += u", ";
    to += part;
}

}  // namespace

std::u16string whole_number_text(double value) {
    // The negated test also catches NaN, which gives "1"; infinity and values from 1e15 up give
    // the capped text. The cast below therefore sees only numbers that fit in 64 bits.
    if (!(value < 1e15)) return value > 0 ? u"1000000000000000" : u"1";
    // 7.5 becomes 8, while 0.2 rounds to 0 and is then lifted to 1, as is a negative value.
    const double rounded = std::floor(value + 0.5);
    return ascii(std::to_string(uint64_t(std::max(rounded, 1.0))));
}

// Each reason adds to the line and the tooltip in the same order, so the explanations follow the
// parts they belong to.
RenderLine render_line(const RenderLineFacts& f) {
    RenderLine out;
    out.line = utf8_to_utf16(wire::describe_degraded(f.lost_features));
    // The detail is shown only when the lost bits produced some wording; otherwise the tooltip
    // would explain an empty line.
    if (!out.line.empty()) out.tooltip = utf8_to_utf16(f.detail);
    if (f.total_triangles != 0) {
        append(out.line, u"reduced detail");
        append(out.tooltip, u"this model is larger than the graphics card can hold at once, so it is drawn with " +
                                ascii(thousands_text(f.drawn_triangles)) + u" of its " +
                                ascii(thousands_text(f.total_triangles)) + u" triangles.");
    }
    // Keeps just the three bits heavy_effect_bits can set, 0x4, 0x8 and 0x10. With 0x14 asked, a
    // low rate, 5 intervals and 6.4 frames per second, the tooltip says "about 6 fps here, under
    // the 10 needed".
    const uint32_t heavy = f.heavy_effects & 0x1Cu;
    if (heavy != 0 && f.low_frame_rate && f.frame_intervals > 3) {
        append(out.line, ascii(dropped_features_text(heavy)) + u" only while still");
        append(out.tooltip, u"about " + whole_number_text(f.frame_rate) + u" fps here, under the " +
                                whole_number_text(kNeededFrameRate) +
                                u" needed. It appears when the model and any animation stop.");
    }
    return out;
}

uint32_t heavy_effect_bits(const LookSettings& look) {
    return (look.volumetric.on ? 0x4u : 0u) | (look.accum.on ? 0x8u : 0u) | (look.gi.on ? 0x10u : 0u);
}

int32_t traced_capability_of(int32_t service_state) {
    switch (service_state) {
    case 3: return 2;
    case 2: return 1;
    default: return 0;
    }
}

RenderInfoFacts render_info_facts(const ViewerState& s) {
    RenderInfoFacts facts;
    facts.line.heavy_effects = heavy_effect_bits(s.scene_state.look);
    facts.line.low_frame_rate = s.pane_frame.low_frame_rate != 0;
    facts.line.frame_intervals = s.pane_frame.interval_count;
    facts.line.frame_rate = frames_per_second(s.pane_frame);
    if (s.opening.downloaded) facts.blocked_file.assign(s.file_path.begin(), s.file_path.end());
    facts.clear_lists = s.clear_panel_lists;
    return facts;
}

void refresh_render_line(const RenderLineFacts& window, DisplayPanel& p, int32_t pane_width, int32_t pane_height) {
    // The capture card's still sizes follow the pane, its scale and the
    // large-size switch.
    p.set_capture_size(pane_width, pane_height);

    // The service is asked only once some pane or capture made it.
    uint32_t lost = 0;
    std::string detail;
    // Until the service exists, lost stays 0 and the detail empty, so the line can still name what
    // the window's own facts report.
    if (render_service_created()) {
        platform::RenderService& service = render_service();
        p.set_render_service(utf8_to_utf16(platform::RenderService::status_text()),
                             traced_capability_of(service.gpu_state()));
        lost = service.loss_bits();
        detail = service.loss_text();
    }

    // Set on every run, also with no bits lost, so the note goes away once multisampling is back.
    p.set_lower_setting((lost & wire::Degraded_Multisamples) != 0);

    // Works on a copy, because the caller's facts are const and the service's bits and detail are
    // filled in here.
    RenderLineFacts facts = window;
    facts.lost_features = lost;
    facts.detail = std::move(detail);
    RenderLine line = render_line(facts);
    p.set_shortfall(std::move(line.line), std::move(line.tooltip));
}

void refresh_render_info(const RenderInfoFacts& facts, DisplayPanel& p, int32_t pane_width, int32_t pane_height) {
    refresh_render_line(facts.line, p, pane_width, pane_height);
    p.set_blocked_file(facts.blocked_file);
    refresh_record_availability(p);
    if (facts.clear_lists) p.clear_lists();
}

}  // namespace tarnwick::dopus
