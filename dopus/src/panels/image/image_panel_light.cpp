// The image panel's Light mode cards: Analyse, Brightest region, Use this
// HDRI and Probes, filled from the viewer's analysis and job states.
#include "panels/image/image_formats.h"
#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/ui/histogram.h"

namespace tarnwick::dopus::image {

namespace {

constexpr float kHighClipDisplay = 0.998039186f;  // 254.5 / 255
constexpr float kLowClipDisplay = 0.0019607844f;  // 0.5 / 255

bool paintable(const ProbeImage& p) {
    return p.pixels && p.width > 0 && p.height > 0 && p.size >= uint64_t(p.width) * uint64_t(p.height) * 4;
}

}  // namespace

void ImagePanel::set_analysis(const ExposureAnalysis& a, const ExposureState& tone) {
    analysis = a;
    analysis_tone = tone;
    show_analysis();
}

void ImagePanel::show_analysis() {
    const ExposureAnalysis& a = analysis;
    const ExposureState& t = analysis_tone;
    if (histogram) {
        if (a.valid) {
            histogram->bins.resize(ui::kHistogramBins);
            std::copy(a.luminance_histogram.begin(), a.luminance_histogram.end(), histogram->bins.begin());
        } else {
            histogram->bins.clear();
        }
        histogram->bar_colours.clear();
        for (int32_t i = 0; i < ui::kHistogramBins; ++i) {
            const StopColour c = stop_colour(float(ui::histogram_bin_ev(i)));
            histogram->bar_colours.push_back(ui::rgb(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b, 1.0f));
        }
        if (a.valid) {
            // Marker A is the widget's grey low mark, B its red high mark.
            histogram->marker_a = ui::histogram_position(untonemap(t.tonemap_op, t.ev, t.gamma, kLowClipDisplay));
            histogram->marker_b = ui::histogram_position(untonemap(t.tonemap_op, t.ev, t.gamma, kHighClipDisplay));
        } else {
            histogram->marker_a = histogram->marker_b = -1;
        }
    }
    auto text = [&](auto&& make) { return a.valid ? make() : std::u16string(); };
    set_stat_value(analyse_rows[0], text([&] { return format_ev(a.scene_ev); }));
    set_stat_value(analyse_rows[1], text([&] { return format_stops(a.dynamic_range); }));
    set_stat_value(analyse_rows[2], text([&] { return format_percent2(clipped_high_share(a, t)); }));
    set_stat_value(analyse_rows[3], text([&] { return format_percent2(clipped_low_share(a, t)); }));
    set_stat_value(sun_rows[0], a.valid && a.direction_valid ? format_az_el(a.azimuth, a.elevation) : std::u16string());
    set_stat_value(sun_rows[1], text([&] { return format_luminance(a.peak); }));
    set_stat_value(sun_rows[2], text([&] {
                       return a.direction_valid ? format_solid_angle(a.solid_angle, a.region_pixels)
                                                : format_pixel_count(a.region_pixels);
                   }));
    set_stat_value(sun_rows[3], text([&] { return format_percent2(a.energy_share); }));
    if (sun_note) {
        const bool note = a.valid && !a.direction_valid;
        sun_note->text = note ? u"Not 2:1 - no direction claimed" : u"";
        sun_note->visible = note;
    }
}

void ImagePanel::set_hdri_state(bool gallery, bool known, std::u16string note) {
    in_gallery = gallery;
    set_stat_value(hdri_row, gallery ? u"Yes" : known ? u"Not yet" : u"Unknown");
    if (use_hdri_button) use_hdri_button->enabled = known && !gallery;
    if (hdri_card_button) hdri_card_button->dot = in_gallery;
    if (hdri_note && !note.empty()) hdri_note->text = std::move(note);
}

void ImagePanel::set_hdri_busy(bool busy) {
    hdri_busy = busy;
    if (hdri_card_button) hdri_card_button->busy = busy;
    if (busy && use_hdri_button) use_hdri_button->enabled = false;
}

void ImagePanel::set_probe_note(std::u16string note) {
    if (!hdri_note) return;
    hdri_note->text = note.empty() ? std::u16string(u"Probes need a map the renderer can name") : std::move(note);
}

void ImagePanel::set_probes(ProbeImage p, std::u16string note) {
    if (probe_figure) {
        probe_figure->picture.pixels = p.pixels;
        probe_figure->picture.size = p.size;
        probe_figure->picture.width = p.width;
        probe_figure->picture.height = p.height;
    }
    if (!probe_note) return;
    if (!note.empty())
        probe_note->text = std::move(note);
    else
        probe_note->text = paintable(p) ? u"" : u"Add this map to your gallery to light them";
}

void ImagePanel::set_probes_busy(bool busy) {
    probes_busy = busy;
    if (probe_card_button) probe_card_button->busy = busy;
    if (busy && probe_note) probe_note->text = u"Lighting them with this map...";
}

}  // namespace tarnwick::dopus::image
