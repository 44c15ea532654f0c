// What the open picture puts into the Channels, Frames and Region cards and
// onto the save tool: channel layers, frames and clips, the selected region.
#include <algorithm>

#include "panels/image/image_builders.h"
#include "panels/image/image_formats.h"
#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/panels/status/pane_status_card.h"

namespace tarnwick::dopus::image {

namespace {

using namespace builders;
using namespace image_ids;

constexpr size_t kFramesLabelChars = 95;
constexpr int32_t kChannelsCardWidth = 304;
constexpr int32_t kCharWidth = 7;

ui::Button* button_in(ImageCardSheet* sheet, int32_t id) {
    if (!sheet) return nullptr;
    return dynamic_cast<ui::Button*>(ui::find_widget(sheet->root.root.get(), id));
}


}  // namespace

void ImagePanel::set_layers(std::vector<ImageLayer> list, std::string remembered, std::string default_key,
                            std::u16string note) {
    layers = std::move(list);
    if (layers.size() > kMaxLayers) layers.resize(kMaxLayers);
    layer_name = remembered.empty() ? default_key : std::move(remembered);
    default_layer_name = std::move(default_key);
    layer_grids.clear();
    layer_ranges.clear();
    if (source_column) source_column->clear_children();
    const bool several = layers.size() >= 2;
    if (source_heading) source_heading->visible = several;
    if (source_column) source_column->visible = several;

    const size_t chosen = layer_index(layer_name);
    const size_t fallback = layer_index(default_layer_name);
    if (several && source_column) {
        for (size_t start = 0; start < layers.size();) {
            size_t end = start + 1;
            while (end < layers.size() && layers[end].group == layers[start].group) ++end;
            add_heading(*source_column, layers[start].group.empty() ? std::u16string(u"CHANNELS") : layers[start].group);
            ui::Grid* grid = add_tile_grid(*source_column, 32, 6);
            for (size_t i = start; i < end; ++i) make_image_tile(*grid, layer_id(int32_t(i)), layers[i].label);
            grid->select(start <= chosen && chosen < end ? layer_id(int32_t(chosen)) : 0);
            grid->mark_id = start <= fallback && fallback < end ? layer_id(int32_t(fallback)) : 0;
            grid->marked = grid->mark_id != 0;
            layer_grids.push_back(grid);
            layer_ranges.emplace_back(uint64_t(start), uint64_t(end));
            start = end;
        }
    }

    std::u16string text;
    if (fallback < layers.size()) {
        text = u"Default: " + layers[fallback].label;
        if (!note.empty()) text += u", " + note;
    }
    std::vector<std::u16string> lines;
    if (several && !text.empty()) {
        const int32_t* inset = root.theme.card_inset;
        lines = wrap_words(text, (kChannelsCardWidth - inset[0] - inset[2]) / kCharWidth, 3);
    }
    for (size_t i = 0; i < source_lines.size(); ++i) {
        if (!source_lines[i]) continue;
        source_lines[i]->text = i < lines.size() ? lines[i] : std::u16string();
        source_lines[i]->visible = i < lines.size();
    }
}

void ImagePanel::set_frames(const FramesState& f) {
    if (frames_label) {
        if (f.frame_count <= 1) {
            frames_label->text = u"One frame";
        } else {
            std::u16string text = f.kind + u" \u00B7 frame " + format_count(uint64_t(f.frame_index) + 1) + u" of " +
                                  format_count(f.frame_count);
            if (text.size() > kFramesLabelChars) text.resize(kFramesLabelChars);
            frames_label->text = std::move(text);
        }
    }
    const bool many = f.frame_count > 1;
    if (pause_button) {
        pause_button->text = f.playing ? u"Pause" : u"Play";
        pause_button->enabled = many;
    }
    ImageCardSheet* sheet = find_sheet(kFramesCard);
    for (const int32_t id : {kBack, kNext})
        if (ui::Button* b = button_in(sheet, id)) b->enabled = many;
    if (loop_toggle) {
        loop_toggle->on = f.loop;
        loop_toggle->enabled = many;
    }
    if (onion_toggle) {
        onion_toggle->on = f.onion_skin;
        onion_toggle->enabled = many;
    }
    if (speed_slider) {
        // NaN fails both comparisons; it shows the slowest speed.
        speed_slider->value = f.speed >= 0.25f ? std::min(f.speed, 4.0f) : 0.25f;
        speed_slider->enabled = many;
    }
    if (columns_slider) {
        columns_slider->value = float(f.columns);
        columns_slider->enabled = f.sheet_layout;
    }
    if (rows_slider) {
        rows_slider->value = float(f.rows);
        rows_slider->enabled = f.sheet_layout;
    }
    if (!frames_grid) return;
    if (f.clips != frame_clips) {
        frame_clips = f.clips;
        frames_grid->clear_children();
        if (!f.clips.empty()) {
            make_image_tile(*frames_grid, kAllClips, u"All");
            const size_t n = std::min(f.clips.size(), kMaxClipTiles);
            for (size_t i = 0; i < n; ++i) make_image_tile(*frames_grid, frame_tile_id(int32_t(i)), f.clips[i]);
        }
    }
    frames_grid->visible = !f.clips.empty();
    // A clip past the tiles (or below "All") has no tile to select.
    const bool has_tile = f.clip >= -1 && f.clip < int32_t(kMaxClipTiles);
    frames_grid->select(has_tile ? frame_tile_id(f.clip) : 0);
}

void ImagePanel::set_region(bool has_region, int32_t width, int32_t height) {
    region_valid = has_region && width != 0 && height != 0;
    const std::u16string size = format_size(uint32_t(width), uint32_t(height));
    set_stat_value(region_row, region_valid ? size : std::u16string(u"None"));
    if (region_clear) region_clear->enabled = region_valid;
    if (region_button) region_button->dot = region_valid;
    if (save_button) {
        save_button->dot = region_valid;
        save_button->tooltip_text = region_valid ? u"Save the selected region (" + size + u") beside the original"
                                                 : std::u16string(u"Save the adjusted image beside the original");
    }
}

void ImagePanel::set_region_note(std::u16string message) {
    if (!region_note) return;
    region_note->text = message.empty() ? std::u16string(u"Nothing saved yet") : std::move(message);
}

}  // namespace tarnwick::dopus::image
