#include "viewer_window/pane/panel_raster.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/ui/paint_diff.h"
#include "tarnwick/ui/pictures.h"
#include "tarnwick/viewer/pane_card_paint.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

std::mutex g_statistics_lock;
PanelPaintStatistics g_statistics;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void note_replay(double ms) {
    const std::lock_guard<std::mutex> hold(g_statistics_lock);
    g_statistics.replay_ms += ms;
    ++g_statistics.replays;
}

void note_raster(double ms, const ui::PaintedForm& form, const ui::BlendSpans& spans) {
    uint64_t pixels = 0;
    for (const ui::BlendSpan& s : spans.spans) pixels += s.count;
    const std::lock_guard<std::mutex> hold(g_statistics_lock);
    g_statistics.raster_ms += ms;
    ++g_statistics.rasters;
    g_statistics.commands = uint32_t(std::min<size_t>(form.list.commands.size(), UINT32_MAX));
    g_statistics.spans = uint32_t(std::min<size_t>(spans.spans.size(), UINT32_MAX));
    g_statistics.span_pixels = pixels;
}

ui::Rect join(const ui::Rect& a, const ui::Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool same_rect(const ui::Rect& a, const ui::Rect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Every pixel the recording can touch, within the frame.
ui::Rect touched_box(const ui::PaintedForm& form, int32_t width, int32_t height) {
    ui::Rect box;
    for (const ui::DrawCommand& c : form.list.commands) box = join(box, ui::command_box(c));
    for (const ui::TextRun& r : form.text.runs) box = join(box, ui::run_box(r));
    return ui::intersect(box, ui::Rect{0, 0, width, height});
}

// The rows of `area` (within `box`) copied out of the canvas's pixels into
// a box-sized store, or back.
void copy_rows(ui::Canvas& canvas, const ui::Rect& box, const ui::Rect& area, std::vector<uint8_t>& store,
               bool into_canvas) {
    const size_t row_bytes = size_t(area.width()) * 4;
    for (int32_t y = area.y0; y < area.y1; ++y) {
        uint8_t* frame = canvas.pixels + (size_t(y) * size_t(canvas.width) + size_t(area.x0)) * 4;
        uint8_t* kept = store.data() + (size_t(y - box.y0) * size_t(box.width()) + size_t(area.x0 - box.x0)) * 4;
        if (into_canvas)
            std::memcpy(frame, kept, row_bytes);
        else
            std::memcpy(kept, frame, row_bytes);
    }
}

bool same_rows(const ui::Canvas& canvas, const ui::Rect& box, const ui::Rect& area,
               const std::vector<uint8_t>& store) {
    const size_t row_bytes = size_t(area.width()) * 4;
    for (int32_t y = area.y0; y < area.y1; ++y) {
        const uint8_t* frame = canvas.pixels + (size_t(y) * size_t(canvas.width) + size_t(area.x0)) * 4;
        const uint8_t* kept =
            store.data() + (size_t(y - box.y0) * size_t(box.width()) + size_t(area.x0 - box.x0)) * 4;
        if (std::memcmp(frame, kept, row_bytes) != 0) return false;
    }
    return true;
}

// One docked card's shapes: its stored pixels when it paints as it did over
// the same pixels, else rasterised and stored; its runs are handed back for
// lettering with the rest of the panel's, in their place (a later shape can
// cover the card, and the runs are lettered over every shape). Each pixel
// the shapes leave depends on the shapes and that pixel before, so a part
// of the card (a paint of a part of the window) is served from the store
// as well as the whole.
void paint_docked_card(const ui::WidgetRoot& root, DockedCardCache& cache, ui::Canvas& canvas,
                       ui::PaintOutput& runs) {
    const int32_t width = canvas.width, height = canvas.height;
    ui::PaintedForm now;
    ui::record_root(root, width, height, now);
    runs.runs.insert(runs.runs.end(), now.text.runs.begin(), now.text.runs.end());
    const ui::Rect box = touched_box(now, width, height);
    const ui::Rect area = ui::intersect(box, canvas.clip);
    if (area.empty()) return;
    if (cache.valid && cache.width == width && cache.height == height && same_rect(cache.box, box) &&
        ui::same_paint(cache.form, now) && same_rows(canvas, box, area, cache.backdrop)) {
        copy_rows(canvas, box, area, cache.pixels, true);
        return;
    }
    // Only a card painted whole is stored.
    const bool whole = same_rect(area, box);
    cache.valid = false;
    if (whole) {
        cache.backdrop.resize(size_t(box.width()) * size_t(box.height()) * 4);
        copy_rows(canvas, box, box, cache.backdrop, false);
    }
    canvas.replay(now.list);
    if (!whole) return;
    cache.pixels.resize(cache.backdrop.size());
    copy_rows(canvas, box, box, cache.pixels, false);
    cache.width = width;
    cache.height = height;
    cache.box = box;
    cache.form = std::move(now);
    cache.valid = true;
}

// The panel but for its docked cards, as DisplayPanel::paint_all paints it
// after them.
void paint_rest(const DisplayPanel& p, ui::Canvas& canvas, ui::PaintOutput& output) {
    p.paint_timeline_dock(canvas, output);
    p.paint(canvas, output);
    p.paint_bubble(canvas, output);
}

}  // namespace

void paint_panel_cached(const DisplayPanel& p, PanelCaches& caches, PaintRegion& region) {
    ui::Canvas& canvas = region.canvas();
    if (!canvas.pixels || canvas.draw_list || canvas.spans || canvas.origin_x != 0 || canvas.origin_y != 0) {
        // Recorded into the GPU frame: nothing here is the frame's raster.
        caches.invalidate();
        ui::PaintOutput output;
        p.paint_all(canvas, output);
        region.present(output);
        return;
    }
    const int32_t width = canvas.width, height = canvas.height;
    // The painted rectangle: the canvas's clip within its pixels.
    const ui::Rect painted = ui::intersect(canvas.clip, ui::Rect{0, 0, width, height});
    const ui::WidgetRoot* docked[kDockedCardSlots] = {
        p.scene_docked ? &p.sheet(scene_ids::kCard)->root : nullptr,
        p.notebook_laid_out && p.notebook_dock_w > 0 ? &p.notebook_root : nullptr};
    ui::PaintOutput runs;
    for (size_t i = 0; i < kDockedCardSlots; ++i) {
        if (docked[i])
            paint_docked_card(*docked[i], caches.docked[i], canvas, runs);
        else
            caches.docked[i].valid = false;
    }

    ui::PaintedForm now;
    const ui::Rect frame{0, 0, width, height};
    ui::record_paint([&p](ui::Canvas& c, ui::PaintOutput& o) { paint_rest(p, c, o); }, width, height, frame, now);
    PanelRasterCache& cache = caches.panel;
    const auto start = Clock::now();
    if (cache.valid && cache.width == width && cache.height == height && same_rect(cache.clip, painted) &&
        ui::same_paint(cache.form, now)) {
        canvas.reblend(cache.spans);
        note_replay(ms_since(start));
    } else {
        cache.valid = false;
        cache.spans.clear();
        canvas.spans = &cache.spans;
        canvas.replay(now.list);
        canvas.spans = nullptr;
        cache.spans.build_tables();
        note_raster(ms_since(start), now, cache.spans);
        cache.width = width;
        cache.height = height;
        cache.clip = painted;
        cache.form = std::move(now);
        cache.valid = true;
    }
    runs.runs.insert(runs.runs.end(), cache.form.text.runs.begin(), cache.form.text.runs.end());
    region.present(runs);
}

PanelPaintStatistics panel_statistics() {
    const std::lock_guard<std::mutex> hold(g_statistics_lock);
    return g_statistics;
}

void reset_panel_statistics() {
    const std::lock_guard<std::mutex> hold(g_statistics_lock);
    if (g_statistics.replays != 0 || g_statistics.rasters != 0) g_statistics = PanelPaintStatistics{};
}

}  // namespace tarnwick::dopus
