// Every control the image panel builds over a picture, clicked in a real
// viewer window as a user clicks it, on real files (a layered OpenEXR, a
// PNG, a texture with mips, an animated GIF, a 2:1 environment map): each
// click changes what the user sees (the pane's picture, the panel's cards,
// the view, the status, a written file) or stands in the table below with
// its reason; a control shown greyed out changes nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "samples.h"
#include "stores/profile.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/viewer/shell_open.h"
#include "test_support.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/paint/image_picture.h"
#include "viewer_window/pane/picture_panel.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace ids = image::image_ids;
namespace fs = std::filesystem;

constexpr int32_t W = 960, H = 640;

// The pictures the panel is swept on, each bringing out cards the others
// leave empty: layers, mips, frames, a map Light mode reads.
struct Fixture {
    const char* name;
    std::function<fs::path()> source;
};
const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> list = {
        {"layers.exr", [] { return tw_test::testdata("fuzz/image_registry_fuzz/layers_piz.exr"); }},
        {"quadrants.png", [] { return tw_test::testdata("viewer/quadrants.png"); }},
        {"cut_out.dds",
         [] {
             // DXT5 with a mip chain and an alpha that fades: its edges are
             // partly transparent.
             const fs::path pillow = tw_test::sample_folder("samples-pillow", "fetch-image-samples.sh");
             return pillow.empty() ? fs::path() : pillow / "dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.dds";
         }},
        {"three_frames.gif", [] { return tw_test::testdata("viewer/three_frames.gif"); }},
        // Three frames of 8 x 6, two seconds each, each coloured where the
        // others are transparent (made with convert-im6.q16, each frame
        // disposed to the background).
        {"see_through.gif", [] { return tw_test::testdata("viewer/see_through.gif"); }},
        {"studio.hdr", [] { return tw_test::testdata("../assets/environments/studio_small_09_4k.hdr"); }},
    };
    return list;
}

// The clicks that change nothing a user sees on a fixture, and why. `files`
// names the fixtures the row holds for, `label` "*" stands for every
// control of the card. `under`: the clicks on the same card (by label, one
// a line) that bring about what the control needs, in a window of its own;
// after them its click must change what is seen. Null: nothing on this
// fixture can. `then`, when not null: the clicks after the control (same
// form) that show what it changed: under, the control and then must show
// other than under and then alone, each in a window of its own.
struct Unchanged {
    const char* files;
    const char* card;
    const char* label;
    const char* why;
    const char* under;
    const char* then = nullptr;
};
const std::vector<Unchanged> kUnchanged = {
    {"layers.exr quadrants.png three_frames.gif see_through.gif studio.hdr", "image_alpha", "Read as premultiplied",
     "no pixel of the picture is partly transparent: both readings of its colours draw the same", nullptr},
    {"cut_out.dds", "image_alpha", "Read as premultiplied",
     "needs Alpha only off: the click on Alpha only before it shows the alpha channel, whose grey no reading of the "
     "colours changes",
     ""},
    {"cut_out.dds", "image_alpha", "Mark fringes",
     "needs Alpha only off: the click on Alpha only before it shows the alpha channel, which is drawn unmarked", ""},
    {"three_frames.gif see_through.gif", "image_frames", "Loop",
     "the switch decides what follows the last frame: Play on the last frame goes on from it while the picture "
     "loops and starts over from the first frame while it does not",
     "Next\nNext", "Play"},
    {"three_frames.gif", "image_frames", "Onion skin",
     "the frames are opaque: the frame before shows only through transparent pixels of the current one", nullptr},
};

const Unchanged* unchanged_row(const std::string& file, const std::string& card, const std::string& label) {
    for (const Unchanged& u : kUnchanged) {
        const std::string files = std::string(" ") + u.files + " ";
        if (files.find(" " + file + " ") != std::string::npos && card == u.card &&
            (std::string_view(u.label) == "*" || label == u.label))
            return &u;
    }
    return nullptr;
}

// A hidden viewer window wide enough for the whole toolbar, showing `file`
// opened as a user opens it, the pointer over the pane.
struct PictureWindow : OwnedViewer {
    bool shown = false;
    explicit PictureWindow(const fs::path& file) : OwnedViewer(make_viewer_window(0, W, H, false)) {
        pump_until([this] { return window_ready(s); });
        shown = open_in_window(w, file, 60000).shown && s.content_kind == ContentKind::picture;
        // The glyphs are read on a worker and handed to the panel later; an
        // icon that arrives between the two looks of a click would count as
        // the click's doing.
        pump_until([this] { return s.image_panel.icons != nullptr || s.icons_failed; }, 30000);
        send_move(w, 0, 4, 4);
        lay_out_image_panel(s, w, W, H);
    }
};

void settle(PictureWindow& v) {
    pump_until([&] { return !v.s.pending_open; }, 30000);
    pump_messages(v.w, 4);
    lay_out_image_panel(v.s, v.w, W, H);
}

void click_at(PictureWindow& v, int32_t x, int32_t y) {
    send_move(v.w, 0, x, y);
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x, y));
    settle(v);
}

// The controls shown on the toolbar, or on card `card` while it is open.
std::vector<ui::ControlInfo> shown_controls(PictureWindow& v, int32_t card) {
    lay_out_image_panel(v.s, v.w, W, H);
    std::vector<ui::ControlInfo> out;
    const image::ImagePanel& p = v.s.image_panel;
    if (card == ids::kToolbar) {
        p.root.collect_controls(out);
    } else if (const image::ImageCardSheet* sheet = p.shown_sheet(); sheet && sheet->id == card) {
        sheet->root.collect_controls(out);
    }
    std::vector<ui::ControlInfo> kept;
    for (const ui::ControlInfo& c : out)
        if (!c.rect.empty() && c.id != ids::kCard) kept.push_back(c);
    return kept;
}

// The first index of the family of tiles `id` belongs to (the operators,
// the channels, the layers, the mode rows, the clips, the backgrounds, the
// filters, the save scales, the levels, the downscales), or 0.
int32_t tile_family(int32_t id) {
    if (image::operator_of(id)) return image::operator_id(0);
    if (image::channel_of(id)) return image::channel_id(0);
    if (image::layer_of(id)) return image::layer_id(0);
    if (image::mode_row_of(id)) return image::mode_row_id(0);
    if (image::frame_tile_of(id)) return image::frame_tile_id(-1);
    if (image::behind_of(id)) return image::behind_id(0);
    if (image::drawn_with_of(id)) return image::drawn_with_id(0);
    if (image::saved_at_of(id)) return image::saved_at_id(1);
    if (image::level_of(id)) return image::level_id(0);
    if (image::downscale_of(id)) return image::downscale_id(0);
    return 0;
}

// The lines of `after` that `before` does not hold, for a fault's text.
std::string changed_lines(const std::string& before, const std::string& after) {
    std::string out;
    for (size_t at = 0, end; at < after.size(); at = end + 1) {
        end = std::min(after.find('\n', at), after.size());
        const std::string line = after.substr(at, end - at);
        if (before.find(line) == std::string::npos) out += " [" + line + "]";
    }
    return out;
}

// Clicks the toolbar's button of `card` (the mode chip for the mode card)
// unless the card is open; in Light mode first when the button is shown
// only there. True when the card is open.
bool open_card(PictureWindow& v, int32_t card) {
    image::ImagePanel& p = v.s.image_panel;
    const auto button = [&](int32_t id) {
        for (const ui::ControlInfo& c : shown_controls(v, ids::kToolbar))
            if (c.id == id && c.enabled) return c.rect;
        return ui::Rect{};
    };
    if (card == ids::kToolbar) {
        // The open card's own button closes it.
        if (const image::ImageCardSheet* open = p.shown_sheet()) {
            const ui::Rect r = button(open->id);
            if (!r.empty()) click_at(v, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        }
        return !p.shown_sheet();
    }
    if (p.shown_sheet() && p.shown_sheet()->id == card) return true;
    ui::Rect r = button(card);
    if (r.empty() && p.light_available && p.mode != image::image_modes::kLight) {
        // Shown in Light mode only: the mode chip's card, its Light row.
        const ui::Rect chip = button(ids::kModeChip);
        if (!chip.empty() && !(p.shown_sheet() && p.shown_sheet()->id == ids::kModeChip))
            click_at(v, (chip.x0 + chip.x1) / 2, (chip.y0 + chip.y1) / 2);
        for (const ui::ControlInfo& c : shown_controls(v, ids::kModeChip))
            if (c.id == image::mode_row_id(image::image_modes::kLight))
                click_at(v, (c.rect.x0 + c.rect.x1) / 2, (c.rect.y0 + c.rect.y1) / 2);
        r = button(card);
    }
    if (r.empty()) return false;
    click_at(v, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    return p.shown_sheet() && p.shown_sheet()->id == card;
}

std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

uint64_t bytes_hash(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (const uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

// What a user sees of the window, as text: the panel's cards and toolbar
// but the control `pressed` (its own value on its widget is no sign that
// anything else happened), the readout strip's switches, the mode, the
// view's zoom and place, the pane's picture, the status, the folders the
// shell was asked to open and the files under `home`.
std::string seen_text(PictureWindow& v, const fs::path& home, int32_t pressed) {
    lay_out_image_panel(v.s, v.w, W, H);
    const image::ImagePanel& p = v.s.image_panel;
    const image::ImageCardSheet* open = p.shown_sheet();
    std::string out = "card " + std::to_string(open ? open->id : 0) + " focus " +
                      std::to_string(open ? open->root.focused_id : p.root.focused_id) + "\n";
    out += "panel " + hex(p.state_hash(pressed)) + " mode " + std::to_string(p.mode) + " readout " +
                      std::to_string(p.readout_on) + " tooltips " + std::to_string(p.tooltips_on) +
                      " false colour " + std::to_string(p.false_colour_on) + "\n";
    char view[160];
    std::snprintf(view, sizeof view, "view %g %g %g layer %d\n", double(v.s.image_fit.scale),
                  double(v.s.image_fit.offset_x), double(v.s.image_fit.offset_y), int(v.s.image_view.layer));
    out += view;
    out += "picture " + hex(bytes_hash(render_picture(v.s, 240, 160))) + "\n";
    const std::string status = read_text(v.s, v.w, "status");
    for (size_t at = 0, end; at < status.size(); at = end + 1) {
        end = std::min(status.find('\n', at), status.size());
        const std::string line = status.substr(at, end - at);
        if (line.rfind("revision ", 0) != 0 && line.rfind("undo ", 0) != 0) out += line + "\n";
    }
    out += "shell opens " + std::to_string(shell_stub_open_count()) + "\n";
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(home, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        out += "file " + it->path().string() + " " +
               std::to_string(it->is_regular_file(error) ? it->file_size(error) : 0) + "\n";
    return out;
}

// The cards swept: the toolbar itself, then the table's cards.
std::vector<int32_t> swept_cards() {
    std::vector<int32_t> out = {ids::kToolbar};
    for (const image::ImageCardEntry& e : image::image_card_table()) out.push_back(e.id);
    return out;
}

std::string card_key(int32_t card) {
    if (card == ids::kToolbar) return "toolbar";
    const image::ImageCardEntry* e = image::image_card_entry(card);
    return e ? e->key : std::to_string(card);
}

// A click on control `c` as the pointer makes it: a button or a tile in its
// middle; a slider at a point of its track away from its middle (its value
// box sits at its right end).
void click_control(PictureWindow& v, const ui::ControlInfo& c, int32_t attempt) {
    const int32_t y = (c.rect.y0 + c.rect.y1) / 2;
    const int32_t x = c.ranged ? c.rect.x0 + (c.rect.x1 - c.rect.x0) * (attempt == 0 ? 3 : 1) / 10
                               : (c.rect.x0 + c.rect.x1) / 2;
    click_at(v, x, y);
}

constexpr int32_t kShards = 8;

class ImagePressSweep : public ::testing::TestWithParam<int32_t> {};

// Every control of the toolbar and of every card of the image panel,
// clicked on each fixture, in a window of its own per fixture and card;
// the card opened again before each click when the one before closed it.
TEST_P(ImagePressSweep, EveryBuiltControlOfTheImagePanelHasAnAction) {
    tw_test::Profile profile;
    tw_test::TempDir home;
    SetEnvironmentVariableW(L"USERPROFILE", home.path().wstring().c_str());
    set_shell_stub(true);
    const std::vector<int32_t> cards = swept_cards();
    std::vector<std::string> faults;
    std::vector<std::string> missing;
    size_t clicked = 0, job = 0;
    // What the table's rows met, with the fixture they were met on.
    std::vector<std::pair<const Unchanged*, std::string>> met;
    for (const Fixture& f : fixtures()) {
        const fs::path source = f.source();
        for (const int32_t card : cards) {
            if (int32_t(job++ % kShards) != GetParam()) continue;
            const std::string key = card_key(card);
            SCOPED_TRACE(std::string(f.name) + " " + key);
            if (source.empty() || !fs::exists(source)) {
                missing.push_back(f.name);
                continue;
            }
            const fs::path file = home / f.name;
            if (!fs::exists(file)) fs::copy_file(source, file);
            PictureWindow v(file);
            ASSERT_TRUE(v.shown) << f.name << " was not shown as a picture";
            if (!open_card(v, card)) {
                const Unchanged* u = unchanged_row(f.name, key, "*");
                if (!u)
                    faults.push_back(std::string(f.name) + " " + key + ": the card cannot be opened (Light mode " +
                                     (v.s.image_panel.light_available ? "offered" : "not offered") + ")");
                continue;
            }
            // The controls as the card first shows them, clicked in turn.
            const std::vector<ui::ControlInfo> first = shown_controls(v, card);
            for (size_t i = 0; i < first.size(); ++i) {
                const ui::ControlInfo& was = first[i];
                const std::string label = utf16_to_utf8(was.label);
                const std::string what = std::string(f.name) + " " + key + " " + label + " (id " +
                                         std::to_string(was.id) + ")";
                if (!open_card(v, card)) {
                    faults.push_back(what + ": its card did not open again");
                    continue;
                }
                std::vector<ui::ControlInfo> now = shown_controls(v, card);
                const auto found = std::find_if(now.begin(), now.end(), [&](const ui::ControlInfo& c) {
                    return c.id == was.id && c.label == was.label;
                });
                if (found == now.end()) continue;  // an earlier click on the card hid it
                ui::ControlInfo c = *found;
                bool changed = false;
                std::string difference;
                const auto click_seen = [&](int32_t attempt) {
                    // A value box an earlier click left focused loses the
                    // focus to any click: no sign of this control's action.
                    v.s.image_panel.clear_popup_focus();
                    // A playing picture steps its frame on its own timer,
                    // which may tick between the two looks: a greyed-out
                    // control is looked at with playback held, as its
                    // Pause holds it.
                    if (!c.enabled) v.s.sheet_playback.player.playing = false;
                    send_move(v.w, 0, (c.rect.x0 + c.rect.x1) / 2, (c.rect.y0 + c.rect.y1) / 2);
                    lay_out_image_panel(v.s, v.w, W, H);
                    const std::string before = seen_text(v, home.path(), c.id);
                    click_control(v, c, attempt);
                    ++clicked;
                    const std::string after = seen_text(v, home.path(), c.id);
                    difference = changed_lines(before, after);
                    return after != before;
                };
                for (int32_t attempt = 0; attempt < (c.ranged ? 2 : 1) && !changed; ++attempt) {
                    changed = click_seen(attempt);
                    if (!c.enabled) break;
                    if (!changed) open_card(v, card);
                }
                if (!c.enabled) {
                    if (changed)
                        faults.push_back(what + ": greyed out, yet the click changed what is seen:" + difference);
                    continue;
                }
                // A tile already chosen: another of its family first, then
                // the tile again.
                if (!changed && c.active && tile_family(c.id) != 0) {
                    for (const ui::ControlInfo& other : shown_controls(v, card))
                        if (other.id != c.id && other.enabled && tile_family(other.id) == tile_family(c.id)) {
                            click_control(v, other, 0);
                            break;
                        }
                    if (open_card(v, card))
                        for (const ui::ControlInfo& again : shown_controls(v, card))
                            if (again.id == c.id && again.label == c.label) {
                                c = again;
                                changed = click_seen(0);
                            }
                }
                const Unchanged* u = unchanged_row(f.name, key, label);
                if (u) {
                    met.emplace_back(u, f.name);
                } else if (!changed) {
                    faults.push_back(what + ": the click changes nothing seen");
                }
            }
        }
    }
    // The table's controls under what they need: the named clicks of the
    // card first, each by its label, in a window of their own.
    for (const auto& [u, name] : met) {
        if (!u->under) continue;
        SCOPED_TRACE(std::string(name) + " " + u->card + " " + u->label + " under " + u->under);
        int32_t card = 0;
        for (const int32_t c : cards)
            if (card_key(c) == u->card) card = c;
        const auto click_label = [&](PictureWindow& v, const std::string& label, const std::string& before) {
            if (!open_card(v, card)) return false;
            for (const ui::ControlInfo& c : shown_controls(v, card))
                if (utf16_to_utf8(c.label) == label && c.enabled) {
                    send_move(v.w, 0, (c.rect.x0 + c.rect.x1) / 2, (c.rect.y0 + c.rect.y1) / 2);
                    click_control(v, c, 0);
                    return before.empty() || seen_text(v, home.path(), c.id) != before;
                }
            return false;
        };
        const auto click_lines = [&](PictureWindow& v, const std::string& lines) {
            for (size_t at = 0, end; at < lines.size(); at = end + 1) {
                end = std::min(lines.find('\n', at), lines.size());
                EXPECT_TRUE(click_label(v, lines.substr(at, end - at), "")) << lines.substr(at, end - at);
            }
        };
        const std::string under = u->under;
        if (u->then) {
            // What the clicks after it show, after the control's click and
            // without it.
            std::string seen[2];
            for (int32_t with = 0; with < 2; ++with) {
                PictureWindow v(home / name);
                ASSERT_TRUE(v.shown);
                click_lines(v, under);
                if (with) {
                    EXPECT_TRUE(click_label(v, u->label, ""));
                }
                click_lines(v, u->then);
                send_move(v.w, 0, 4, 4);
                // The control's own switch is left out: the clicks after it
                // must show the difference.
                int32_t id = 0;
                if (open_card(v, card))
                    for (const ui::ControlInfo& c : shown_controls(v, card))
                        if (utf16_to_utf8(c.label) == u->label) id = c.id;
                seen[with] = seen_text(v, home.path(), id);
            }
            if (seen[0] == seen[1])
                faults.push_back(std::string(name) + " " + u->card + " " + u->label + " under " + under + " then " +
                                 u->then + ": the clicks after it show the same as without it");
            continue;
        }
        PictureWindow v(home / name);
        ASSERT_TRUE(v.shown);
        click_lines(v, under);
        ASSERT_TRUE(open_card(v, card));
        int32_t id = 0;
        for (const ui::ControlInfo& c : shown_controls(v, card))
            if (utf16_to_utf8(c.label) == u->label) id = c.id;
        send_move(v.w, 0, 4, 4);
        ASSERT_TRUE(open_card(v, card));
        if (!click_label(v, u->label, seen_text(v, home.path(), id)))
            faults.push_back(std::string(name) + " " + u->card + " " + u->label + " under " + under +
                             ": changes nothing seen");
    }
    set_shell_stub(false);
    EXPECT_TRUE(missing.empty()) << "sample pictures not at hand: " << missing.front();
    if (job > size_t(GetParam())) {
        EXPECT_GT(clicked, 0u);
    }
    std::string list;
    for (const std::string& f : faults) list += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " controls:\n" << list;
}

INSTANTIATE_TEST_SUITE_P(Shards, ImagePressSweep, ::testing::Range(0, kShards));

}  // namespace
