// The display panel: building it (the constructor, then an entry and an
// empty card for every card of the card table, as the finished constructor
// will have them), and a full layout and paint of the panel with an open
// card over a 1920 x 1080 pane.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display_test_cards.h"
#include "tarnwick/composition/presets/preset_records.h"
#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/display/demo_scene_card.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/ui/slider.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

constexpr int32_t kW = 1920, kH = 1080;

int32_t seven_a_char(uint32_t, const char16_t*, size_t n, int32_t, int32_t) { return int32_t(n) * 7; }

struct TextHook {
    TextHook() {
        ui::set_canvas_text_measure(seven_a_char);
        ui::set_text_margin(2);
    }
    ~TextHook() {
        ui::set_canvas_text_measure(nullptr);
        ui::set_text_margin(0);
    }
};

// One layout and paint of the panel over a 1920 x 1080 pane.
void paint_panel(DisplayPanel& panel, std::vector<uint8_t>& pixels) {
    panel.layout(kW, kH);
    ui::Canvas canvas = ui::Canvas::over(pixels.data(), kW, kH);
    ui::PaintOutput out;
    panel.paint(canvas, out);
    benchmark::DoNotOptimize(out.runs.data());
}

// The same with the docks and the docked timeline, as the viewer paints its
// panel.
void paint_whole_panel(DisplayPanel& panel, std::vector<uint8_t>& pixels) {
    panel.layout(kW, kH);
    ui::Canvas canvas = ui::Canvas::over(pixels.data(), kW, kH);
    ui::PaintOutput out;
    panel.paint_all(canvas, out);
    benchmark::DoNotOptimize(out.runs.data());
}

std::unique_ptr<ui::Card> lighting_content(const ui::Theme& theme) {
    auto card = make_card_frame(false);
    card->content->add(make_label(u"LIGHTING", 2));
    for (int32_t i = 0; i < 6; ++i) card->content->add(make_slider(30 + i, u"Intensity", 0, 4, kAmber, nullptr));
    ui::Grid* setups = add_choice_row(theme, *card->content, u"Setup");
    for (int32_t i = 0; i < 6; ++i) setups->add(make_tile(0x8000 + i, u"Studio"));
    card->content->add(make_label(u"COLOUR", 2));
    auto* picker = card->content->add(std::make_unique<ui::ColorPicker>());
    picker->build(theme, 0xF000, true, false);
    for (int32_t i = 0; i < 4; ++i) card->content->add(make_stat_row(u"Lights"));
    return card;
}

void BM_DisplayPanelBuild(benchmark::State& state) {
    TextHook text;
    for (auto _ : state) {
        DisplayPanel panel;
        panel.add_card(14, u"Lighting", 396, lighting_content(panel.toolbar_root.theme));
        test_cards::add_every_card(panel);
        benchmark::DoNotOptimize(panel.card_sheets.data());
    }
}
BENCHMARK(BM_DisplayPanelBuild)->Unit(benchmark::kMicrosecond);

void BM_DisplayPanelLayoutAndPaint1080p(benchmark::State& state) {
    TextHook text;
    DisplayPanel panel;
    panel.add_card(14, u"Lighting", 396, lighting_content(panel.toolbar_root.theme));
    test_cards::add_every_card(panel);
    panel.set_mode(1);  // a toolbar that fits the pane
    panel.toggle_popup(14);
    DemoSceneCard demo;
    std::vector<uint8_t> pixels(size_t(kW) * kH * 4, 30);
    size_t runs = 0;
    for (auto _ : state) {
        panel.layout(kW, kH);
        demo.layout(kW, kH);
        ui::Canvas canvas = ui::Canvas::over(pixels.data(), kW, kH);
        ui::PaintOutput out;
        panel.paint(canvas, out);
        demo.paint(canvas, out);
        runs = out.runs.size();
        benchmark::DoNotOptimize(out.runs.data());
        benchmark::ClobberMemory();
    }
    state.counters["text_runs"] = double(runs);
}
BENCHMARK(BM_DisplayPanelLayoutAndPaint1080p)->Unit(benchmark::kMillisecond);

// The panel as its constructor builds it now, with every look card, and
// the first paint of its lighting card at 1920 x 1080.
void BM_DisplayPanelBuildWithLookCards(benchmark::State& state) {
    TextHook text;
    for (auto _ : state) {
        DisplayPanel panel;
        test_cards::add_every_card(panel);
        benchmark::DoNotOptimize(panel.card_sheets.data());
    }
}
BENCHMARK(BM_DisplayPanelBuildWithLookCards)->Unit(benchmark::kMicrosecond);

void BM_LookCardFirstPaint1080p(benchmark::State& state) {
    TextHook text;
    std::vector<uint8_t> pixels(size_t(kW) * kH * 4, 30);
    for (auto _ : state) {
        state.PauseTiming();
        auto panel = std::make_unique<DisplayPanel>();
        test_cards::add_every_card(*panel);
        panel->set_mode(1);
        panel->toggle_popup(14);
        std::fill(pixels.begin(), pixels.end(), uint8_t(30));
        state.ResumeTiming();
        paint_panel(*panel, pixels);
        state.PauseTiming();
        panel.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LookCardFirstPaint1080p)->Unit(benchmark::kMillisecond);

// What the user waits for when a look block arrives: set_look with the
// refresh of every look card.
void BM_SetLookAndRefresh(benchmark::State& state) {
    DisplayPanel panel;
    LookSettings a = default_look_settings(), b = a;
    b.cartoon.on = true;
    b.cartoon.bands = 4;
    b.accum.on = true;
    b.accum.flags = 5;
    bool flip = false;
    for (auto _ : state) {
        panel.set_look((flip = !flip) ? b : a);
        benchmark::DoNotOptimize(panel.look);
    }
}
BENCHMARK(BM_SetLookAndRefresh)->Unit(benchmark::kMicrosecond);

// What the user waits for when a model arrives: its description taken and
// every measure and print card refreshed, two models of different sizes in
// turn so that nothing is kept from the last one.
void BM_NewModelAndPrintCards(benchmark::State& state) {
    DisplayPanel panel;
    panel.set_printers({{u"Bed", 220, 220, 250, false}, {u"Round", 180, 0, 300, true}});
    panel.select_printer(u"Bed");
    panel.health_measured = true;
    panel.model_volume = 120;
    ModelDescription a;
    a.present = true;
    a.format = u"STL";
    a.triangles = 20000;
    a.size = {120, 80, 300};
    a.up_axis = u"Z";
    ModelDescription b = a;
    b.size = {40, 40, 40};
    panel.unit_guess = [](double) { return std::optional<int32_t>(0); };
    bool flip = false;
    for (auto _ : state) {
        panel.set_model_description((flip = !flip) ? b : a, false);
        benchmark::DoNotOptimize(panel.ms.fit_label->text);
    }
}
BENCHMARK(BM_NewModelAndPrintCards)->Unit(benchmark::kMicrosecond);

// A list of 256 setups saved and read back through the presets store's
// record text (the store itself keeps the last 64 records), each setup the
// panel's whole scene state.
void BM_SetupsThroughTheStoreText(benchmark::State& state) {
    DisplayPanel panel;
    const SceneLines lines = write_scene_state(panel.take_view_state());
    std::vector<ScenePreset> presets;
    for (int i = 0; i < 256; ++i) presets.push_back({u"Setup " + std::u16string(1, char16_t(u'A' + i % 26)) +
                                                         char16_t(u'a' + i / 26), lines});
    for (auto _ : state) {
        const std::string text = write_preset_records(presets, presets_store_value_bound);
        std::vector<ScenePreset> back = read_preset_records(text, presets_store_value_bound);
        SceneState loaded = read_scene_state(back.front().values, SceneState{});
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_SetupsThroughTheStoreText)->Unit(benchmark::kMillisecond);

// The panel as its constructor builds it with the capture, timeline, rig,
// sprite, recent and scripts cards, and the first paint of the timeline
// card at 1920 x 1080 with a 300-channel clip (compare with
// BM_DisplayPanelBuildWithLookCards and BM_LookCardFirstPaint1080p). The
// timeline is a dock, so these paint the whole panel, docks included.
std::vector<ui::TrackRow> channel_rows(int32_t channels) {
    std::vector<ui::TrackRow> rows;
    for (int32_t c = 0; c < channels; ++c) {
        ui::TrackRow r;
        r.name = u"bone " + std::u16string(1, char16_t(u'A' + c % 26));
        r.depth = 1;
        for (int32_t k = 0; k < 24; ++k) r.times.push_back(float(k) * 0.2f);
        rows.push_back(std::move(r));
    }
    return rows;
}

void BM_DisplayPanelBuildEveryCard(benchmark::State& state) {
    TextHook text;
    for (auto _ : state) {
        DisplayPanel panel;
        benchmark::DoNotOptimize(panel.card_sheets.data());
    }
    state.counters["cards"] = double(DisplayPanel().card_sheets.size());
}
BENCHMARK(BM_DisplayPanelBuildEveryCard)->Unit(benchmark::kMicrosecond);

void BM_TimelineFirstPaint1080p(benchmark::State& state) {
    TextHook text;
    std::vector<uint8_t> pixels(size_t(kW) * kH * 4, 30);
    const std::vector<ui::TrackRow> rows = channel_rows(300);
    for (auto _ : state) {
        state.PauseTiming();
        auto panel = std::make_unique<DisplayPanel>();
        panel->set_clip_list({u"Walk"});
        panel->tc.tracks->rows = rows;
        panel->toggle_popup(511);
        std::fill(pixels.begin(), pixels.end(), uint8_t(30));
        state.ResumeTiming();
        paint_whole_panel(*panel, pixels);
        state.PauseTiming();
        panel.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TimelineFirstPaint1080p)->Unit(benchmark::kMillisecond);

// The comparison the timeline's cards are held to, in one run: building
// the panel with its every card and the first paint of the docked timeline
// over 300 channels, against building it with the look cards and the
// first paint of the lighting card, each over the plain backdrop the
// window composes before the panel, in turn. The counters are the medians
// of each side and their ratio.
// Each side as its own timed step: `cold` runs it on a thread of its own,
// so the painter's per-thread kept shapes, diamond stamps and row bytes
// start empty, as in the window's first paint; otherwise it runs on the
// bench's thread and finds what the earlier iterations kept.
void cards_against_look_cards(benchmark::State& state, bool cold) {
    TextHook text;
    std::vector<uint8_t> pixels(size_t(kW) * kH * 4, 30);
    const std::vector<ui::TrackRow> rows = channel_rows(300);
    using Clock = std::chrono::steady_clock;
    std::vector<double> look, timeline;
    auto timed = [&](std::vector<double>& into, auto&& step) {
        auto run = [&] {
            const Clock::time_point t0 = Clock::now();
            step();
            into.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        };
        if (cold)
            std::thread(run).join();
        else
            run();
    };
    // The pictures' hashes, from the first iteration: builds that paint
    // the same bytes show the same figures.
    auto hash = [&] {
        uint32_t h = 2166136261u;
        for (uint8_t b : pixels) h = (h ^ b) * 16777619u;
        return double(h);
    };
    double look_hash = 0, timeline_hash = 0;
    for (auto _ : state) {
        std::fill(pixels.begin(), pixels.end(), uint8_t(30));
        timed(look, [&] {
            auto panel = std::make_unique<DisplayPanel>();
            test_cards::add_every_card(*panel);
            panel->set_mode(1);
            panel->toggle_popup(14);
            paint_panel(*panel, pixels);
        });
        if (look.size() == 1) look_hash = hash();
        std::fill(pixels.begin(), pixels.end(), uint8_t(30));
        timed(timeline, [&] {
            auto panel = std::make_unique<DisplayPanel>();
            panel->set_clip_list({u"Walk"});
            panel->tc.tracks->rows = rows;
            panel->toggle_popup(511);
            paint_whole_panel(*panel, pixels);
        });
        if (timeline.size() == 1) timeline_hash = hash();
    }
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double l = median(look), t = median(timeline);
    state.counters["look_us"] = l;
    state.counters["timeline_us"] = t;
    state.counters["ratio"] = l > 0 ? t / l : 0;
    state.counters["look_hash"] = look_hash;
    state.counters["timeline_hash"] = timeline_hash;
}

void BM_TimelineCardsAgainstLookCards(benchmark::State& state) { cards_against_look_cards(state, false); }
BENCHMARK(BM_TimelineCardsAgainstLookCards)->Unit(benchmark::kMillisecond);

// The same with both sides painted by a painter that has kept nothing yet.
void BM_TimelineCardsAgainstLookCardsCold(benchmark::State& state) { cards_against_look_cards(state, true); }
BENCHMARK(BM_TimelineCardsAgainstLookCardsCold)->Unit(benchmark::kMillisecond);

// The panel painted within `dirty` only, as a repaint of that place does;
// the place's area in pixels.
double paint_within(DisplayPanel& panel, std::vector<uint8_t>& pixels, const ui::Rect& dirty) {
    ui::Canvas canvas = ui::Canvas::over(pixels.data(), kW, kH);
    canvas.clip = ui::intersect(canvas.clip, dirty);
    ui::PaintOutput out;
    panel.paint_all(canvas, out);
    benchmark::DoNotOptimize(out.runs.data());
    return double(std::max(dirty.width(), 0)) * double(std::max(dirty.height(), 0));
}

// The timeline card open over 300 channels while a clip plays.
void open_playing_timeline(DisplayPanel& panel) {
    panel.set_clip_list({u"Walk"});
    panel.tc.tracks->rows = channel_rows(300);
    panel.toggle_popup(511);
    panel.set_playing(true);
}

// One frame of playback: the time moves, the transport texts follow and
// the open timeline card is laid out and painted again.
void BM_TimelineRefreshPerFrame(benchmark::State& state) {
    TextHook text;
    std::vector<uint8_t> pixels(size_t(kW) * kH * 4, 30);
    DisplayPanel panel;
    open_playing_timeline(panel);
    int32_t frame = 0;
    for (auto _ : state) {
        panel.set_current_time(double(frame++ % 120) / 30.0);
        panel.refresh_transport();
        paint_whole_panel(panel, pixels);
    }
}
BENCHMARK(BM_TimelineRefreshPerFrame)->Unit(benchmark::kMillisecond);

// The same frame as the viewer's UI thread does it under the Direct3D 11
// painter: the panel recorded into a draw list the GPU renderer draws,
// without rasterising it on the CPU.
void BM_TimelineRefreshPerFrameRecorded(benchmark::State& state) {
    TextHook text;
    DisplayPanel panel;
    open_playing_timeline(panel);
    int32_t frame = 0;
    size_t commands = 0;
    for (auto _ : state) {
        panel.set_current_time(double(frame++ % 120) / 30.0);
        panel.refresh_transport();
        panel.layout(kW, kH);
        ui::DrawList list;
        ui::Canvas canvas = ui::Canvas::recording(&list, kW, kH);
        ui::PaintOutput out;
        panel.paint_all(canvas, out);
        commands = list.commands.size();
        benchmark::DoNotOptimize(out.runs.data());
    }
    state.counters["commands"] = double(commands);
}
BENCHMARK(BM_TimelineRefreshPerFrameRecorded)->Unit(benchmark::kMillisecond);

// One frame of playback repainted where the panel changed: the shown roots
// recorded before the step, the places they paint otherwise after it
// marked, and the panel painted within each of those places
// (BM_TimelineRefreshPerFrame paints it whole). With `pane` the pane's
// area joins them, as a frame's new picture would: the surfaces over the
// pane are painted again over it.
void timeline_refresh_changed(benchmark::State& state, bool pane) {
    TextHook text;
    std::vector<uint8_t> pixels(size_t(kW) * kH * 4, 30);
    DisplayPanel panel;
    open_playing_timeline(panel);
    panel.layout(kW, kH);
    panel.take_dirty_rect();
    panel.take_dirty_rect();
    int32_t pane_w = kW, pane_h = kH;
    panel.pane_area(kW, kH, pane_w, pane_h);
    int32_t frame = 0;
    double area = 0, count = 0;
    std::vector<ui::Rect> parts;
    for (auto _ : state) {
        panel.record_shown_roots();
        panel.set_current_time(double(frame++ % 120) / 30.0);
        panel.refresh_transport();
        panel.layout(kW, kH);
        panel.mark_shown_changes();
        panel.take_dirty_rects(parts);
        if (pane) parts.push_back(ui::Rect{0, 0, pane_w, pane_h});
        for (const ui::Rect& dirty : parts) area += paint_within(panel, pixels, dirty);
        count += double(parts.size());
    }
    state.counters["parts"] = count / std::max(1.0, double(state.iterations()));
    state.counters["area_px"] = area / std::max(1.0, double(state.iterations()));
    state.counters["pane_px"] = double(pane_w) * double(pane_h);
}
void BM_TimelineRefreshPerFrameChangedArea(benchmark::State& state) { timeline_refresh_changed(state, false); }
BENCHMARK(BM_TimelineRefreshPerFrameChangedArea)->Unit(benchmark::kMillisecond);
void BM_TimelineRefreshPerFrameChangedAreaAndPane(benchmark::State& state) { timeline_refresh_changed(state, true); }
BENCHMARK(BM_TimelineRefreshPerFrameChangedAreaAndPane)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

namespace {

// The tone card open over a 1920 x 1080 pane, laid out.
std::unique_ptr<DisplayPanel> tone_card_open() {
    auto panel = std::make_unique<DisplayPanel>();
    panel->show_everything();
    panel->toggle_popup(15);
    panel->layout(kW, kH);
    return panel;
}

}  // namespace

// A drag of the open tone card's exposure slider as the window forwards it:
// a press, 20 moves and a release through the panel's routing (each move
// runs the appliers), `after_move(panel, card)` run after each move.
template <typename AfterMove>
void exposure_drag(benchmark::State& state, AfterMove after_move) {
    TextHook text;
    auto panel = tone_card_open();
    CardSheet* card = panel->sheet(15);
    auto* slider = card ? dynamic_cast<ui::Slider*>(ui::find_widget(card->root.root.get(), 5)) : nullptr;
    if (!slider) {
        state.SkipWithError("no exposure slider");
        return;
    }
    const ui::Rect track = slider->track_rect(card->root.theme);
    const int32_t y = (track.y0 + track.y1) / 2;
    for (auto _ : state) {
        panel->press(track.x0 + track.width() / 4, y);
        for (int32_t i = 1; i <= 20; ++i) {
            panel->mouse_move(track.x0 + track.width() / 4 + i * track.width() / 40, y);
            after_move(*panel, *card);
        }
        panel->release(track.x0 + 3 * track.width() / 4, y);
        benchmark::ClobberMemory();
    }
    state.counters["moves"] = benchmark::Counter(20.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The drag with a repaint of the open card's rectangle only after each
// move; against BM_FullPanelRepaint1080p below.
void BM_ExposureSliderDrag(benchmark::State& state) {
    std::vector<uint8_t> pixels(size_t(kW) * kH * 4, 30);
    exposure_drag(state, [&](DisplayPanel&, CardSheet& card) {
        ui::Canvas canvas = ui::Canvas::over(pixels.data(), kW, kH);
        ui::PaintOutput out;
        card.root.paint(canvas, out);
        benchmark::DoNotOptimize(out.runs.data());
    });
}
BENCHMARK(BM_ExposureSliderDrag)->Unit(benchmark::kMillisecond);

// The same drag as the window repaints it: after each move the whole panel
// is painted within the area the panel marked (its old and new places).
void BM_ExposureSliderDragDirtyArea(benchmark::State& state) {
    std::vector<uint8_t> pixels(size_t(kW) * kH * 4, 30);
    double area = 0;
    exposure_drag(state, [&](DisplayPanel& panel, CardSheet&) {
        area += paint_within(panel, pixels, panel.take_dirty_rect());
    });
    state.counters["area_px"] = area / std::max(1.0, 20.0 * double(state.iterations()));
}
BENCHMARK(BM_ExposureSliderDragDirtyArea)->Unit(benchmark::kMillisecond);

void BM_FullPanelRepaint1080p(benchmark::State& state) {
    TextHook text;
    auto panel = tone_card_open();
    std::vector<uint8_t> pixels(size_t(kW) * kH * 4, 30);
    for (auto _ : state) {
        panel->layout(kW, kH);
        ui::Canvas canvas = ui::Canvas::over(pixels.data(), kW, kH);
        ui::PaintOutput out;
        panel->paint_all(canvas, out);
        benchmark::DoNotOptimize(out.runs.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FullPanelRepaint1080p)->Unit(benchmark::kMillisecond);
