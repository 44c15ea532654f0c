// panel_shot: the display panel hosted the way the viewer window hosts it,
// for the tests that look at the panel and at what it asks the renderer for.
//
//   panel_shot [--model FILE] [--do LINE]... [--open KEY|ID] [--size WxH]
//              [--painter cpu|gpu] [--png OUT.png] [--request OUT.twire] [--report]
//              [--values] [--list] [--runs] [--drag CARD.NAME FROM TO] [--template N]
//              [--empty-cards]
//   panel_shot --image FILE [--image-card KEY] [--wait-probe] [--values]
//              [--size WxH] [--painter cpu|gpu] [--png OUT.png]
//
// Builds the panel, loads the icon set from the program's own resources and
// gives it to the panel, carries out the control lines ("set CARD.NAME =
// VALUE" moves a slider, "press CARD.NAME" flips a toggle, chooses a tile or
// presses a button, "type CARD.NAME = TEXT" fills a text field; names as the
// control list gives them; "type capture.Portfolio key = KEY" hands the
// key in), opens a card, with --values prints the open card's rows with the
// text each shows, with --list prints the control catalogue, with --runs
// the painted text runs, with --empty-cards every card is an empty card
// frame (the panel before its cards were filled, the figures' baseline),
// with --drag presses, moves and releases on a
// slider's track at two fractions through the panel's own routing, paints
// the panel
// over a plain background with the CPU painter or the Direct3D 11 renderer
// (read back from an off-screen target) and writes the scene state the
// panel gives back, composed with the model (a box without one), as a
// render request. The named setups are read from and written to the user
// store's presets.ini. The shots card lists the built-in templates (user
// templates are kept in memory only); --template N picks template N before
// the control lines run, and presses of the card's own ids reach it. With
// --image the image panel is hosted instead, over
// the decoded picture: its analysis handed in (Light mode when the picture
// offers it), the card KEY opened, and with --wait-probe the Probes card's
// picture made by the probe job (its source printed: "probe: rendered",
// "probe: from the cache" or "probe: none", then "probe time: N ms", the
// job's time from its start to its pixels). Exit codes: 0 done, 1 failed,
// 2 usage.
#include <windows.h>
#include <mfapi.h>
#include <mftransform.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gpu_ui/gpu_test_support.h"
#include "tarnwick/base/files.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/program_end.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/lights/setup_render.h"
#include "tarnwick/gpu_ui/renderer.h"
#include "tarnwick/image/analysis/alpha_edges.h"
#include "tarnwick/image/analysis/animated_frames.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/panel_text/panel_text.h"
#include "tarnwick/panels/cards/card_table.h"
#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/rig_ids.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/panels/ids/weight_paint_ids.h"
#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/ui/embedded_resources.h"
#include "tarnwick/ui/icons.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/viewer/probe_job.h"
#include "tarnwick/viewer/recent_files.h"
#include "tarnwick/viewer/scene_presets_store.h"
#include "tarnwick/viewer_records/pictures/mip_view.h"
#include "tarnwick/viewer_records/templates/builtin_templates.h"
#include "tarnwick/viewer_records/templates/shots_card.h"
#include "tarnwick/wire/request.h"
#include "tarnwick/wire/writer/writer.h"
#include "viewer_window/pane/probe_pictures.h"
#include "viewer_window/state/panel_stores.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// The shots card over the panel, when main made one.
ShotsCard* g_shots = nullptr;

std::u16string widen_ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }
std::string trim(std::string s) {
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

const ui::Grid* find_named_grid(const ui::Widget& w, std::u16string_view name) {
    if (const auto* g = dynamic_cast<const ui::Grid*>(&w); g && g->name == name) return g;
    for (const auto& child : w.children)
        if (const ui::Grid* g = find_named_grid(*child, name)) return g;
    return nullptr;
}

// Carries out one control line; false with a reason when it cannot.
bool run_line(DisplayPanel& panel, const std::string& line, std::string& why) {
    std::string verb, rest;
    if (line.rfind("set ", 0) == 0) {
        verb = "set";
        rest = line.substr(4);
    } else if (line.rfind("press ", 0) == 0) {
        verb = "press";
        rest = line.substr(6);
    } else if (line.rfind("type ", 0) == 0) {
        verb = "type";
        rest = line.substr(5);
    } else {
        why = "a line starts with set, press or type";
        return false;
    }
    std::string value;
    if (verb == "set" || verb == "type") {
        const size_t eq = rest.find('=');
        if (eq == std::string::npos) {
            why = "set needs = VALUE";
            return false;
        }
        value = trim(rest.substr(eq + 1));
        rest = rest.substr(0, eq);
    }
    rest = trim(rest);
    const size_t dot = rest.find('.');
    if (dot == std::string::npos) {
        why = "a control is named CARD.NAME";
        return false;
    }
    const std::string card = rest.substr(0, dot);
    const std::u16string name = widen_ascii(rest.substr(dot + 1));
    // The portfolio key is in no list, since nothing may read it back: its
    // line is known here by name, and offers the section as the viewer does
    // once the upload is configured.
    if (verb == "type" && card == "capture" && name == u"Portfolio key") {
        panel.show_portfolio(true);
        if (!panel.set_portfolio_key(widen_ascii(value))) {
            why = "the portfolio key was refused";
            return false;
        }
        return true;
    }
    for (const ControlEntry& e : panel.card_control_list()) {
        if (!e.card_key || card != e.card_key || e.name != name) continue;
        CardSheet* sheet = panel.sheet(e.card_id);
        ui::Widget* w = sheet && sheet->root.root ? ui::find_widget(sheet->root.root.get(), e.id) : nullptr;
        if (!w) continue;
        if (verb == "type") {
            auto* f = dynamic_cast<ui::TextField*>(w);
            if (!f) continue;
            f->text = widen_ascii(value);
            panel.refresh_setups();
            return true;
        }
        if (verb == "set") {
            if (!dynamic_cast<ui::Slider*>(w) && !dynamic_cast<ui::Stepper*>(w)) continue;
            char* end = nullptr;
            const float v = std::strtof(value.c_str(), &end);
            if (end == value.c_str() || !panel.set_control_value(e.id, v)) {
                why = "not a number: " + value;
                return false;
            }
            return true;
        } else if (g_shots && is_shots_card_id(e.id)) {
            // The card keeps its templates itself, as in the viewer window.
            if (auto* t = dynamic_cast<ui::Toggle*>(w)) t->on = !t->on;
            if (!g_shots->on_templates_click(e.id)) {
                why = "the shots card did not take " + rest;
                return false;
            }
            return true;
        } else if (auto* t = dynamic_cast<ui::Toggle*>(w)) {
            t->on = !t->on;
            // The readouts that follow switches.
            panel.refresh_capture_sizes();
            panel.refresh_sprite_summary();
        } else if (!panel.on_card_click(e.id)) {
            continue;
        }
        panel.apply_edits();
        return true;
    }
    // A named choice grid of the card ("set capture.Scale = 4"): the tile
    // whose caption starts with the value, pressed as the user would.
    if (verb == "set")
        for (const auto& s : panel.card_sheets) {
            const char* key = card_key(s->id);
            if (!key || card != key || !s->root.root) continue;
            const ui::Grid* grid = find_named_grid(*s->root.root, name);
            if (!grid) continue;
            for (const auto& tile : grid->children)
                if (const auto* t = dynamic_cast<const ui::Tile*>(tile.get());
                    t && t->caption.rfind(widen_ascii(value), 0) == 0) {
                    if (!t->enabled || !panel.on_card_click(t->id)) {
                        why = "the choice " + value + " is not offered";
                        return false;
                    }
                    panel.apply_edits();
                    return true;
                }
        }
    why = "no such control: " + rest;
    return false;
}

const char* kind_name(int32_t kind) {
    static const char* const kNames[] = {"slider", "toggle", "stepper", "choice", "colour", "tile", "button", "text"};
    return kind >= 0 && kind < 8 ? kNames[kind] : "other";
}

// The catalogue, one control a line: CARD.LABEL, a tab, its kind.
void print_catalogue(const DisplayPanel& panel) {
    for (const ControlEntry& e : panel.card_control_list())
        std::printf("%s.%s\t%s\n", e.card_key, utf16_to_utf8(e.name).c_str(), kind_name(e.kind));
}

// Drags a slider of the catalogue as the pointer would: its card opened
// and laid out, a press at the first fraction of its track, 20 moves to the
// second, a release there; each through the panel's routing.
bool drag_slider(DisplayPanel& panel, const std::string& path, float from, float to, int32_t width, int32_t height,
                 std::string& why) {
    const size_t dot = path.find('.');
    if (dot == std::string::npos) {
        why = "a control is named CARD.NAME";
        return false;
    }
    const std::string card = path.substr(0, dot);
    const std::u16string name = widen_ascii(path.substr(dot + 1));
    for (const ControlEntry& e : panel.card_control_list()) {
        if (!e.card_key || card != e.card_key || e.name != name || e.kind != 0) continue;
        if (panel.open_card != e.card_id) panel.toggle_popup(e.card_id);
        panel.layout(width, height);
        CardSheet* sheet = panel.sheet(e.card_id);
        auto* slider = sheet && sheet->shown ? dynamic_cast<ui::Slider*>(ui::find_widget(sheet->root.root.get(), e.id))
                                             : nullptr;
        if (!slider || slider->rect.empty()) {
            why = "the slider is not laid out";
            return false;
        }
        const ui::Rect track = slider->track_rect(sheet->root.theme);
        const int32_t y = (track.y0 + track.y1) / 2;
        auto at = [&](float f) { return track.x0 + int32_t(std::lround(f * float(track.width() - 1))); };
        panel.mouse_move(at(from), y);
        panel.press(at(from), y);
        for (int32_t i = 1; i <= 20; ++i) panel.mouse_move(at(from + (to - from) * float(i) / 20.0f), y);
        panel.release(at(to), y);
        return true;
    }
    why = "no such slider: " + path;
    return false;
}

// A unit box standing on y = 0, for requests without a model.
Scene box_scene() {
    Scene s;
    const float c[8][3] = {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 1, -0.5f}, {-0.5f, 1, -0.5f},
                           {-0.5f, 0, 0.5f},  {0.5f, 0, 0.5f},  {0.5f, 1, 0.5f},  {-0.5f, 1, 0.5f}};
    std::vector<Vec3> p;
    for (const auto& v : c) p.push_back({v[0], v[1], v[2]});
    const uint32_t idx[] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                            3, 7, 6, 3, 6, 2, 1, 2, 6, 1, 6, 5, 0, 4, 7, 0, 7, 3};
    s.positions = SharedVec<Vec3>(std::move(p));
    s.indices = SharedVec<uint32_t>(std::vector<uint32_t>(std::begin(idx), std::end(idx)));
    s.triangle_materials = SharedVec<uint32_t>(std::vector<uint32_t>(12, 0));
    s.materials.assign(1, Material{});
    s.bounds = {-0.5f, 0, -0.5f, 0.5f, 1, 0.5f};
    return s;
}

std::string narrow(std::u16string_view s) { return utf16_to_utf8(s); }

// One line per shown row of a card: what a label, a stat row, a slider, a
// switch, a button, a tile or a text field shows.
void print_values(const ui::Widget& w, const ui::Grid* grid = nullptr) {
    if (!w.visible) return;
    if (const auto* l = dynamic_cast<const ui::Label*>(&w)) {
        if (!l->text.empty()) std::printf("label: %s\n", narrow(l->text).c_str());
    } else if (const auto* r = dynamic_cast<const ui::StatRow*>(&w)) {
        std::printf("row %s: %s\n", narrow(r->name).c_str(), narrow(r->value).c_str());
    } else if (const auto* s = dynamic_cast<const ui::Slider*>(&w)) {
        std::printf("slider %s: %s\n", narrow(s->label).c_str(), s->format ? narrow(s->format(s->value)).c_str() : "");
    } else if (const auto* t = dynamic_cast<const ui::Toggle*>(&w)) {
        std::printf("switch %s: %s%s\n", narrow(t->label).c_str(), t->on ? "on" : "off", t->enabled ? "" : " (disabled)");
    } else if (const auto* b = dynamic_cast<const ui::Button*>(&w)) {
        std::printf("button %s%s\n", narrow(b->text).c_str(), b->enabled ? "" : " (disabled)");
    } else if (const auto* tile = dynamic_cast<const ui::Tile*>(&w)) {
        std::printf("tile %s%s%s\n", narrow(tile->caption).c_str(), grid && grid->selected_id == w.id ? " (chosen)" : "",
                    tile->enabled ? "" : " (disabled)");
    } else if (const auto* f = dynamic_cast<const ui::TextField*>(&w)) {
        // A masked field is never read back: it shows bullets on screen and
        // nothing here.
        std::printf("field %s: %s\n", narrow(f->placeholder).c_str(), f->masked ? "" : narrow(f->text).c_str());
    }
    for (const auto& child : w.children) print_values(*child, dynamic_cast<const ui::Grid*>(&w));
}

// The model's description as the viewer window gives it: counts, the box's
// size in the file's units and its up axis; 3MF and AMF files state their
// units (the decoder gives metres).
ModelDescription describe(const Scene& scene, const std::string& path) {
    ModelDescription d;
    d.present = true;
    const size_t dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    d.format = widen_ascii(ext);
    for (char16_t& c : d.format) c = char16_t(std::toupper(int(c)));
    d.triangles = scene.indices.size() / 3;
    d.vertices = scene.positions.size();
    d.materials = scene.materials.size();
    const Bounds& b = scene.bounds;
    // In the file's own axes, as the SIZE rows name them; the up axis says
    // which of them is the height.
    d.size = {b.max_x - b.min_x, b.max_y - b.min_y, b.max_z - b.min_z};
    d.up_axis = scene.z_up ? u"Z" : u"Y";
    d.unit_code = ext == "3mf" || ext == "amf" ? 1 : 0;
    d.printable = true;
    return d;
}

// The request the viewer window sends for a scene state and a model.
std::vector<uint8_t> compose_request(const SceneState& state, const Scene& scene, uint32_t clip, float time) {
    wire::RenderSettings settings;
    settings.output_width = 256;
    settings.output_height = 256;
    apply_setup_to_settings(state, settings);
    // The chosen clip poses the model.
    settings.anim_clip = clip;
    settings.anim_time = time;
    const auto lights = setup_lights(state, scene);
    const Camera camera =
        frame_bounds_default(scene.bounds, scene.z_up != 0, 1.0f, state.cam_fov, state.cam_parallel ? 1u : 0u);
    return wire::write_request({.scene = scene, .camera = camera, .settings = settings, .lights = lights,
                                .request_id = 1, .sample_budget = 1, .decoders = &image_decoders()});
}

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// The Direct3D 11 side: a device and the panel pipeline on it, made once
// and ahead of the timed paint when the report asks for its figure.
struct GpuPainter {
    gpu_ui::UiDevice device;
    gpu_ui::PanelRenderer renderer;
    bool made = false;
    std::string why;
    double device_ms = 0, pipeline_ms = 0;  // the two halves of making it
};

double ms_between(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(to.QuadPart - from.QuadPart) * 1000.0 / double(f.QuadPart);
}

LARGE_INTEGER now_counter() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t;
}

bool make_gpu_painter(GpuPainter& gpu) {
    if (gpu.made) return true;
    const LARGE_INTEGER t0 = now_counter();
    if (!gpu_ui::create_ui_device(false, gpu.device)) {
        gpu.why = "no Direct3D 11 device";
        return false;
    }
    const LARGE_INTEGER t1 = now_counter();
    if (!gpu.renderer.create_pipeline(gpu.device.device.get())) {
        gpu.why = "no panel pipeline";
        return false;
    }
    gpu.device_ms = ms_between(t0, t1);
    gpu.pipeline_ms = ms_between(t1, now_counter());
    gpu.made = true;
    return true;
}

// Renders the frame into an off-screen target and reads it back. `render_ms`
// is the time from the start of the render until the device has finished
// it (an event query), the read-back left out.
std::vector<uint8_t> gpu_paint(GpuPainter& gpu, const gpu_ui::PresentFrame& frame, double& render_ms) {
    using namespace tarnwick::gpu_ui;
    if (!make_gpu_painter(gpu)) return {};
    ID3D11Device* device = gpu.device.device.get();
    ID3D11DeviceContext* context = gpu.device.context.get();
    const D3D11_TEXTURE2D_DESC desc = gpu_ui::render_target_desc(uint32_t(frame.width), uint32_t(frame.height));
    ComPtr<ID3D11Texture2D> texture;
    ComPtr<ID3D11RenderTargetView> target;
    ComPtr<ID3D11Query> done;
    D3D11_QUERY_DESC query{D3D11_QUERY_EVENT, 0};
    if (FAILED(device->CreateTexture2D(&desc, nullptr, texture.put())) ||
        FAILED(device->CreateRenderTargetView(texture.get(), nullptr, target.put())) ||
        FAILED(device->CreateQuery(&query, done.put()))) {
        gpu.why = "no off-screen target";
        return {};
    }
    const LARGE_INTEGER t0 = now_counter();
    if (!gpu.renderer.render_frame(context, target.get(), frame)) {
        gpu.why = "the frame did not render";
        return {};
    }
    context->End(done.get());
    BOOL finished = FALSE;
    while (context->GetData(done.get(), &finished, sizeof finished, 0) == S_FALSE) Sleep(0);
    render_ms = ms_between(t0, now_counter());
    std::vector<uint8_t> out = testing::read_back(device, context, texture.get());
    if (out.empty()) gpu.why = "the frame was not read back";
    return out;
}

// The panel as it was before its cards were filled, the baseline of the
// report's figures: every card sheet replaced by an empty card frame under
// the same id, width and toolbar entry. The filled sheets are handed back
// to be kept while the panel lives, as the panel's own pointers still
// reach into them.
std::vector<std::unique_ptr<CardSheet>> empty_every_card(DisplayPanel& panel) {
    std::vector<std::unique_ptr<CardSheet>> filled;
    for (auto& s : panel.card_sheets) {
        auto empty = dopus::make_card_sheet(s->anchor, s->id, s->width, make_card_frame(false));
        empty->width = s->width;
        empty->entry = s->entry;
        empty->popup_kind = s->popup_kind;
        empty->card_flag = s->card_flag;
        filled.push_back(std::exchange(s, std::move(empty)));
    }
    return filled;
}

// Whether Media Foundation offers an H.264 encoder here (wine's does not).
bool h264_encoder_present() {
    MFT_REGISTER_TYPE_INFO out{MFMediaType_Video, MFVideoFormat_H264};
    IMFActivate** found = nullptr;
    UINT32 count = 0;
    if (FAILED(MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_ALL, nullptr, &out, &found, &count))) return false;
    for (UINT32 i = 0; i < count; ++i) found[i]->Release();
    CoTaskMemFree(found);
    return count > 0;
}

// Paints a recorded frame with the chosen painter and writes it as a PNG;
// `paint_ms` is the painter's own time (for the renderer: until the device
// finished the frame, before the read-back).
bool paint_to_png(gpu_ui::PresentFrame& frame, ui::PaintOutput& out, const std::string& painter,
                  const std::string& png, GpuPainter& gpu, double& paint_ms) {
    frame.runs = out.runs;
    frame.run_positions.assign(frame.runs.size(), uint32_t(frame.list.commands.size()));
    gpu_ui::PictureStore store;
    frame.prepare(store);
    std::vector<uint8_t> bgra;
    if (painter == "gpu") {
        bgra = gpu_paint(gpu, frame, paint_ms);
        if (bgra.empty()) {
            std::fprintf(stderr, "panel_shot: gpu: %s\n", gpu.why.c_str());
            return false;
        }
    } else {
        const LARGE_INTEGER t0 = now_counter();
        bgra = gpu_ui::testing::cpu_picture(frame);
        paint_ms = ms_between(t0, now_counter());
    }
    if (!write_bytes(png, encode_png(bgra, frame.width, frame.height, png_alpha_opaque))) {
        std::fprintf(stderr, "panel_shot: cannot write %s\n", png.c_str());
        return false;
    }
    return true;
}

struct ImageShot {
    std::string file, card, png, painter;
    bool values = false, wait_probe = false;
    int32_t width = 1280, height = 720;
};

// The image panel over a decoded picture, as the viewer window fills it.
int image_main(const ImageShot& shot, std::shared_ptr<ui::IconStore> icons) {
    Result<std::vector<uint8_t>> bytes = read_file(shot.file, uint64_t(1) << 31);
    if (!bytes.ok()) {
        std::fprintf(stderr, "panel_shot: cannot read %s\n", shot.file.c_str());
        return 1;
    }
    DecodeOutcome decoded = image_decoders().decode(bytes.value());
    if (!decoded.ok() || !decoded->valid()) {
        std::fprintf(stderr, "panel_shot: %s: the picture did not decode\n", shot.file.c_str());
        return 1;
    }
    image::ImagePanel panel;
    panel.set_icons(icons, 1);
    const ExposureAnalysis analysis = analyse_exposure(decoded.value());
    // Light mode for the maps the viewer suggests it for, Browse otherwise.
    const bool map = is_environment_path(widen(shot.file));
    panel.set_light_availability(true, map, u"");
    panel.set_mode(map ? 1 : 0);
    ExposureState tone;
    panel.set_analysis(analysis, tone);
    // The HDRI card's state, as the viewer gives it: in the gallery when the
    // renderer can name the map.
    if (map) panel.set_hdri_state(environment_id_of(widen(shot.file)) != 0, true, u"");
    // The Mips section of the picture as the viewer keeps it.
    MipView mips;
    set_mip_source(mips, decoded.value(), 1, 0);
    panel.set_mips(mip_facts(mips, decoded.value()));
    // The Frames card: an animated file's own frames, as the viewer plays them.
    image::FramesState frames;
    if (is_animated(bytes.value())) {
        const AnimatedFrames animated = load_animated_frames(bytes.value());
        if (animated.present) {
            frames.kind = u"Animated";
            frames.frame_count = uint32_t(std::min<size_t>(animated.durations.size(), UINT32_MAX));
            uint64_t total = 0;
            for (uint32_t d : animated.durations) total += d;
            std::printf("frames: %u of %ux%u, %llu ms in all\n", frames.frame_count, animated.frame_width,
                        animated.frame_height, static_cast<unsigned long long>(total));
        }
    }
    panel.set_frames(frames);
    // The Alpha card's verdict and counts.
    const AlphaEdgeReport alpha = analyse_alpha_edges(decoded.value());
    image::AlphaFacts alpha_facts;
    alpha_facts.valid = true;
    alpha_facts.storage = std::u16string(alpha_storage_name(alpha.verdict));
    alpha_facts.edge_pixels = alpha.edge_pixels;
    alpha_facts.fringe_pixels = alpha.fringe_pixels;
    panel.set_alpha_facts(alpha_facts);

    int32_t id = 0;
    if (!shot.card.empty()) {
        for (const image::ImageCardEntry& e : image::image_card_table())
            if (e.key && shot.card == e.key) id = e.id;
        if (!id || !panel.find_sheet(id)) {
            std::fprintf(stderr, "panel_shot: no image card %s\n", shot.card.c_str());
            return 1;
        }
    }
    std::vector<uint8_t> probe_pixels;
    ProbeKey key;
    if (shot.wait_probe) {
        const std::wstring path = widen(shot.file);
        key = make_probe_key(path, environment_id_of(path), 0);
        ProbeJob job;
        if (!key.usable()) {
            std::printf("probe: none (the gallery does not hold the map)\n");
        } else if (!job.start(key)) {
            std::printf("probe: none (no worker)\n");
        } else {
            panel.set_probes_busy(true);
            const ULONGLONG started = GetTickCount64();
            while (!job.done() && GetTickCount64() - started < 600000) Sleep(2);
            const ULONGLONG took = GetTickCount64() - started;
            const int32_t source = job.source();
            probe_pixels = job.take();
            panel.set_probes_busy(false);
            std::printf("probe cache: %s\n", tarnwick::narrow(probe_cache_path(key)).c_str());
            std::printf("probe: %s\n", probe_pixels.empty()       ? "none"
                                        : source == ProbeJob::Cache ? "from the cache"
                                                                    : "rendered");
            std::printf("probe time: %llu ms\n", static_cast<unsigned long long>(took));
        }
        if (probe_pixels.empty())
            panel.set_probes({}, key.usable() ? u"This map could not be rendered" : u"");
        else
            panel.set_probes({probe_pixels.data(), probe_pixels.size(), key.width, key.height}, u"");
    }
    if (id) panel.toggle_popup(id, GetTickCount64());
    if (shot.values) {
        const image::ImageCardSheet* open = panel.open_sheet();
        if (!open || !open->root.root) {
            std::fprintf(stderr, "panel_shot: --values needs --image-card\n");
            return 1;
        }
        print_values(*open->root.root);
    }
    if (!shot.png.empty()) {
        if (!panel_text::wait_for_panel_text(60000)) {
            std::fprintf(stderr, "panel_shot: the panel text did not start\n");
            return 1;
        }
        panel.layout(shot.width, shot.height);
        gpu_ui::PresentFrame frame;
        frame.width = shot.width;
        frame.height = shot.height;
        frame.background = ui::Color{40, 44, 52, 1};
        frame.text_margin = 2;
        ui::Canvas canvas = ui::Canvas::recording(&frame.list, shot.width, shot.height);
        ui::PaintOutput out;
        panel.paint(canvas, out);
        GpuPainter gpu;
        double paint_ms = 0;
        if (!paint_to_png(frame, out, shot.painter, shot.png, gpu, paint_ms)) return 1;
    }
    return 0;
}

int usage() {
    std::fputs("usage: panel_shot [--model FILE] [--do LINE]... [--open KEY] [--size WxH] [--painter cpu|gpu]\n"
               "                  [--png OUT.png] [--request OUT.twire] [--report] [--values] [--list] [--runs]\n"
               "                  [--empty-cards]\n"
               "                  [--drag CARD.NAME FROM TO] [--template N]\n"
               "       panel_shot --image FILE [--image-card KEY] [--wait-probe] [--values] [--size WxH]\n"
               "                  [--painter cpu|gpu] [--png OUT.png]\n",
               stderr);
    return 2;
}

int shot_main(int argc, char** argv) {
    std::string model, open_key, png, request, painter = "cpu";
    std::vector<std::string> lines;
    int32_t width = 1280, height = 720;
    bool report = false, values = false, list = false, runs = false, empty_cards = false;
    std::string drag_path;
    float drag_from = 0, drag_to = 0;
    ImageShot image_shot;
    int32_t template_index = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--report") {
            report = true;
        } else if (a == "--empty-cards") {
            empty_cards = true;
        } else if (a == "--values") {
            values = true;
        } else if (a == "--list") {
            list = true;
        } else if (a == "--runs") {
            runs = true;
        } else if (a == "--drag" && i + 3 < argc) {
            drag_path = argv[++i];
            char* e1 = nullptr;
            char* e2 = nullptr;
            drag_from = std::strtof(argv[++i], &e1);
            drag_to = std::strtof(argv[++i], &e2);
            if (*e1 || *e2 || !(drag_from >= 0 && drag_from <= 1) || !(drag_to >= 0 && drag_to <= 1)) return usage();
        } else if (a == "--image" && (v = value())) {
            image_shot.file = v;
        } else if (a == "--image-card" && (v = value())) {
            image_shot.card = v;
        } else if (a == "--wait-probe") {
            image_shot.wait_probe = true;
        } else if (a == "--model" && (v = value())) {
            model = v;
        } else if (a == "--template" && (v = value()) && std::isdigit(static_cast<unsigned char>(v[0]))) {
            template_index = std::atoi(v);
        } else if (a == "--do" && (v = value())) {
            lines.push_back(v);
        } else if (a == "--open" && (v = value())) {
            open_key = v;
        } else if (a == "--png" && (v = value())) {
            png = v;
        } else if (a == "--request" && (v = value())) {
            request = v;
        } else if (a == "--painter" && (v = value()) && (std::strcmp(v, "cpu") == 0 || std::strcmp(v, "gpu") == 0)) {
            painter = v;
        } else if (a == "--size" && (v = value()) && std::sscanf(v, "%dx%d", &width, &height) == 2 && width > 0 &&
                   height > 0 && width <= 8192 && height <= 8192) {
        } else {
            return usage();
        }
    }

    // With the report, the renderer's device and pipeline are made before
    // anything is timed: the figures are the panel's, not the driver's.
    GpuPainter gpu;
    double device_ms = 0;
    if (report && painter == "gpu" && !png.empty()) {
        const LARGE_INTEGER made = now_counter();
        if (!make_gpu_painter(gpu)) {
            std::fprintf(stderr, "panel_shot: gpu: %s\n", gpu.why.c_str());
            return 1;
        }
        device_ms = ms_between(made, now_counter());
    }
    const LARGE_INTEGER t0 = [] { LARGE_INTEGER t; QueryPerformanceCounter(&t); return t; }();
    auto ms_since = [&](const LARGE_INTEGER& from) {
        LARGE_INTEGER now, f;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&f);
        return double(now.QuadPart - from.QuadPart) * 1000.0 / double(f.QuadPart);
    };

    panel_text::start_panel_text();
    // Text is measured as the viewer's host measures it: without the hook
    // every width reads 0, and right-aligned field texts sit past their box.
    ui::set_canvas_text_measure(&panel_text::measure_panel_text);
    ui::set_text_margin(2);
    ui::install_resource_reader();
    auto icons = std::make_shared<ui::IconStore>();
    const int32_t loaded = icons->load_resources();
    if (!image_shot.file.empty()) {
        image_shot.values = values;
        image_shot.png = png;
        image_shot.painter = painter;
        image_shot.width = width;
        image_shot.height = height;
        return image_main(image_shot, icons);
    }
    DisplayPanel panel;
    const double build_ms = ms_since(t0);
    panel.set_icons(icons, 1);
    // The setups store, as the stand-alone program's host keeps it.
    connect_panel_stores(panel, load_scene_presets, save_scene_presets);
    ShotsCard shots(panel);
    std::vector<ShotTemplate> user_templates;
    connect_shot_templates(
        shots, builtin_templates(), [&] { return user_templates; },
        [&](const std::vector<ShotTemplate>& templates) {
            user_templates = templates;
            return true;
        });
    g_shots = &shots;
    if (template_index >= 0) {
        if (size_t(template_index) >= shots.templates.size()) {
            std::fprintf(stderr, "panel_shot: no template %d\n", template_index);
            return 1;
        }
        shots.select_template(template_index);
    }

    // The pane the panel lies over is the still's pane; PNG sequences,
    // APNG and GIF are written by our own encoders, MP4 needs the system's.
    panel.set_capture_size(width, height);
    const bool h264 = h264_encoder_present();
    panel.set_record_availability(h264 ? 0b1111u : 0b0111u,
                                  h264 ? u"" : u"MP4 needs an H.264 encoder, and this system has none.");

    Scene scene = box_scene();
    if (!model.empty()) {
        Result<std::vector<uint8_t>> bytes = read_file(model, uint64_t(1) << 31);
        if (!bytes.ok()) {
            std::fprintf(stderr, "panel_shot: cannot read %s\n", model.c_str());
            return 1;
        }
        MeshDecodeOptions options;
        options.viewer = true;
        const size_t slash = model.find_last_of("/\\");
        const std::string folder = slash == std::string::npos ? "." : model.substr(0, slash);
        const size_t dot = model.find_last_of('.');
        options.extension = dot == std::string::npos ? std::string_view() : std::string_view(model).substr(dot);
        Result<Scene> decoded = mesh_decoders().decode(bytes.value(), folder, nullptr, nullptr, options);
        if (!decoded.ok()) {
            std::fprintf(stderr, "panel_shot: %s: %s\n", model.c_str(), std::string(decoded.error()).c_str());
            return 1;
        }
        scene = std::move(decoded.value());
        panel.set_model_description(describe(scene, model), false);
        // The model's clips fill the animation card, as the window hands
        // them over.
        std::vector<std::u16string> clips;
        for (const AnimClip& clip : scene.clips) clips.push_back(utf8_to_utf16(clip.name));
        panel.set_clip_list(std::move(clips));
    }

    for (const std::string& line : lines) {
        std::string why;
        if (!run_line(panel, line, why)) {
            std::fprintf(stderr, "panel_shot: %s: %s\n", line.c_str(), why.c_str());
            return 1;
        }
    }
    std::vector<std::unique_ptr<CardSheet>> filled_cards;
    if (empty_cards) filled_cards = empty_every_card(panel);
    int32_t opened_id = 0;
    if (!open_key.empty()) {
        int32_t id = 0;
        for (const CardInfo& c : card_table())
            if (c.key && open_key == c.key) id = c.id;
        // Cards without a key of their own (the weight painter's) by id.
        if (!id && open_key.find_first_not_of("0123456789") == std::string::npos && open_key.size() < 9)
            id = std::atoi(open_key.c_str());
        if (!id || !panel.sheet(id)) {
            std::fprintf(stderr, "panel_shot: no card %s\n", open_key.c_str());
            return 1;
        }
        // A card the browse mode does not offer is opened as the viewer
        // would once it offers it: with every entry offered.
        if (!panel.offered(id)) panel.show_everything();
        // An entry waiting for what its card shows (the model info without
        // a model) is opened all the same, to look at the card.
        if (CardSheet* s = panel.sheet(id); s && s->entry) s->entry->enabled = true;
        // The sheets of the docked timeline open from its buttons, so the
        // dock is shown first; the weight painter's cards hang on the paint
        // rail, which is there only while painting.
        const bool timeline_sheet = id == 567 || id == 627 || id == 684 || id == 856 || id == 667 || id == 526;
        if (timeline_sheet && !panel.timeline_dock_wanted) panel.toggle_popup(511);
        if (id == rig_ids::kFittingCard)
            panel.fitting_skeleton = true;
        else if (id == weight_paint_ids::kBonesCard || id == weight_paint_ids::kBrushCard ||
                 id == weight_paint_ids::kWeightPaintCard || id == weight_paint_ids::kDraftCard)
            panel.set_painting(true, true);
        panel.toggle_popup(id);
        opened_id = id;
    }

    if (!drag_path.empty()) {
        std::string why;
        if (!drag_slider(panel, drag_path, drag_from, drag_to, width, height, why)) {
            std::fprintf(stderr, "panel_shot: --drag %s: %s\n", drag_path.c_str(), why.c_str());
            return 1;
        }
    }
    if (list) print_catalogue(panel);

    if (report) {
        std::printf("icons: %d of %d pictures loaded from %s\n", loaded, ui::kLoadableIconPictures,
                    icons->source.empty() ? "the module's own resources" : icons->source.c_str());
        std::printf("cards:");
        for (const auto& s : panel.card_sheets) std::printf(" %s", card_key(s->id) ? card_key(s->id) : "?");
        std::printf("\nbuild: %.3f ms\n", build_ms);
    }
    if (values) {
        const int32_t shown_id = panel.open_card      ? panel.open_card
                                 : panel.scene_dock_wanted ? int32_t(scene_ids::kCard)
                                 : panel.timeline_dock_wanted ? 511
                                                            : 0;
        const CardSheet* open = panel.sheet(shown_id);
        if (!open || !open->root.root) {
            std::fprintf(stderr, "panel_shot: --values needs --open\n");
            return 1;
        }
        print_values(*open->root.root);
    }

    if (!png.empty()) {
        if (!panel_text::wait_for_panel_text(60000)) {
            std::fprintf(stderr, "panel_shot: the panel text did not start\n");
            return 1;
        }
        const LARGE_INTEGER t1 = [] { LARGE_INTEGER t; QueryPerformanceCounter(&t); return t; }();
        // Twice, as the window lays the panel out at every paint: a sheet
        // opened from a button of the docked timeline is placed against
        // that button once the first layout has placed it.
        panel.layout(width, height);
        panel.layout(width, height);
        // The card asked for is painted only when the layout placed it (the
        // more-controls card only while the strip has entries it could not
        // show).
        const bool must_show = opened_id != 0 && opened_id != toolbar_ids::kMore;
        if (const CardSheet* s = must_show ? panel.sheet(opened_id) : nullptr; s && !s->shown) {
            std::fprintf(stderr, "panel_shot: card %s was not laid out at %d x %d\n", open_key.c_str(), width, height);
            return 1;
        }
        gpu_ui::PresentFrame frame;
        frame.width = width;
        frame.height = height;
        frame.background = ui::Color{40, 44, 52, 1};
        frame.text_margin = 2;
        ui::Canvas canvas = ui::Canvas::recording(&frame.list, width, height);
        ui::PaintOutput out;
        panel.paint_all(canvas, out);
        if (runs)
            for (const auto& run : out.runs) std::printf("run: %s\n", narrow(run.text).c_str());
        const double record_ms = ms_since(t1);
        double paint_ms = 0;
        if (!paint_to_png(frame, out, painter, png, gpu, paint_ms)) return 1;
        if (report) {
            std::printf("paint: %.3f ms (%s)\n", ms_since(t1), painter.c_str());
            // The first paint on its own: layout and recording, then the
            // painter up to a finished frame; for the renderer without the
            // device made before and without the read-back.
            if (painter == "gpu")
                std::printf("device: %.3f ms (made before the build: %.3f ms the device, %.3f ms the pipeline and "
                            "its first small frame)\n",
                            device_ms, gpu.device_ms, gpu.pipeline_ms);
            std::printf("first paint: %.3f ms (%s: %.3f ms layout and recording, %.3f ms painting)\n",
                        record_ms + paint_ms, painter.c_str(), record_ms, paint_ms);
            std::printf("build and first paint: %.3f ms\n", build_ms + record_ms + paint_ms);
            // What a user waits for from the window's open to its first
            // picture through the renderer.
            if (painter == "gpu")
                std::printf("device, build and first paint: %.3f ms\n", device_ms + build_ms + record_ms + paint_ms);
        }
    }

    if (!request.empty()) {
        const std::vector<uint8_t> bytes = compose_request(panel.take_view_state(), scene, uint32_t(std::max(panel.selected_clip, 0)),
                                                       float(panel.motion.time));
        if (bytes.empty() || !write_bytes(request, bytes)) {
            std::fprintf(stderr, "panel_shot: the request was not written\n");
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int code = shot_main(argc, argv);
    // The jobs and workers the shot started (icons, picture probes, decodes)
    // end here, before the process's exit would cut them off wherever they
    // are.
    if (!tarnwick::end_program_threads()) std::fprintf(stderr, "panel_shot: some threads were still running at exit\n");
    return code;
}
