// A headerless raw grid in a viewer window under wine: a real volume (the
// 32 x 40 x 16 doubles of teem's fmob-c4h.nrrd without its 404-byte header,
// saved as a ".raw") opens to CANNOT OPEN with the layout form, the form's
// table of layouts against the file, Open pressed through the window's
// pointer routing stores the layout and opens the grid as the NRRD file
// itself opens, and the next open of the file finds the stored layout.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "samples.h"
#include "scoped_variables.h"
#include "tarnwick/viewer/layouts.h"
#include "test_support.h"
#include "viewer_window/open/decode_file.h"
#include "viewer_window/open/raw_layout_open.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus {
namespace {

namespace fs = std::filesystem;
using testing::make_viewer_window;
using testing::open_in_window;
using testing::OpenEnd;
using testing::pump_until;

constexpr uint64_t kNrrdBytes = 164244;  // 404 header bytes and 32 x 40 x 16 x 8 samples
constexpr uint64_t kFileBytes = 163840;  // the samples alone

// The user stores pointed at a fresh profile for the test, put back after.
class Profile {
public:
    Profile() {
        fs::create_directories(temp_ / "roaming");
        fs::create_directories(temp_ / "local" / "Local");
        variables_.set(L"APPDATA", (temp_ / "roaming").c_str());
        variables_.set(L"LOCALAPPDATA", (temp_ / "local" / "Local").c_str());
    }
    fs::path file(const std::string& name) const { return temp_ / name; }

private:
    tw_test::TempDir temp_;
    tw_test::ScopedVariables variables_;
};

// The volume as a headerless grid under a name of its own; empty when the
// sample is not at hand.
fs::path nrrd_volume() {
    const fs::path dir = tw_test::sample_folder("samples-teem-data", "fetch-model-samples.sh");
    const fs::path nrrd = dir / "fmob-c4h.nrrd";
    if (dir.empty() || !fs::exists(nrrd) || fs::file_size(nrrd) != kNrrdBytes) return {};
    return nrrd;
}

fs::path raw_volume(const Profile& profile, const std::string& name) {
    const fs::path nrrd = nrrd_volume();
    if (nrrd.empty()) return {};
    const std::vector<uint8_t> whole = tw_test::read_all(nrrd);
    const fs::path raw = profile.file(name);
    tw_test::write_all(raw, std::vector<uint8_t>(whole.end() - std::ptrdiff_t(kFileBytes), whole.end()));
    return raw;
}

// What the NRRD file that carries the samples decodes to.
LoadedFile decoded_nrrd() {
    DecodeRequest request;
    request.path = nrrd_volume().wstring();
    request.wants_first_frame = false;
    return decode_file(request, nullptr, nullptr);
}

RawGridLayout grid(uint32_t x, uint32_t y, uint32_t z, uint8_t type, uint64_t skip) {
    RawGridLayout l;
    l.size_x = x, l.size_y = y, l.size_z = z, l.sample_type = type, l.byte_skip = skip;
    return l;
}

bool same(const RawGridLayout& a, const RawGridLayout& b) {
    return a.size_x == b.size_x && a.size_y == b.size_y && a.size_z == b.size_z && a.sample_type == b.sample_type &&
           a.big_endian == b.big_endian && a.byte_skip == b.byte_skip;
}

bool open_and_wait(HWND w, const fs::path& file, bool& shown) {
    const OpenEnd end = open_in_window(w, file, 120000);
    shown = end.shown;
    return end.ended;
}

}  // namespace

TEST(RawLayoutOpen, ARealGridAsksForItsLayoutAndOpensWithTheOneGiven) {
    Profile profile;
    const fs::path raw = raw_volume(profile, "fmob.raw");
    if (raw.empty()) GTEST_SKIP() << "teem's fmob-c4h.nrrd is not at hand";

    HWND w = make_viewer_window(0, 800, 600);
    ASSERT_NE(w, nullptr);
    ViewerState* s = viewer_state_of(w);
    ASSERT_TRUE(pump_until([s] { return s->opening.ready; }));
    bool shown = true;
    ASSERT_TRUE(open_and_wait(w, raw, shown));
    EXPECT_FALSE(shown);
    PaneStatusCard& card = s->cannot_open_card;
    EXPECT_EQ(card.kind, PaneStatusCard::CannotOpen);
    EXPECT_EQ(card.message, u"This grid does not state its layout.");
    ASSERT_EQ(card.form_kind, 1);
    EXPECT_EQ(card.file_size, kFileBytes);
    const RawGridLayout guess = card.read_raw_layout();

    struct Case {
        const char* what;
        RawGridLayout layout;
        bool open;
        const char* note;
    } cases[] = {
        {"the volume's own layout", grid(32, 40, 16, 7, 0), true, ""},
        {"floats filling the file", grid(32, 40, 32, 6, 0), true, ""},
        {"a skip the file has no room for", grid(32, 40, 16, 7, 404), false,
         "Needs 164,244 bytes; the file has 163,840."},
        {"one slice too many", grid(32, 40, 17, 7, 0), false, "Needs 174,080 bytes; the file has 163,840."},
        {"twice as wide", grid(64, 40, 16, 7, 0), false, "Needs 327,680 bytes; the file has 163,840."},
        {"a width of 1", grid(1, 40, 16, 7, 0), false, "Needs 5,120 bytes; the file has 163,840."},
        {"16-bit samples in part of the file", grid(32, 40, 16, 2, 0), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        card.write_raw_layout(c.layout);
        card.update_form();
        EXPECT_EQ(card.open_button->enabled, c.open);
        EXPECT_EQ(std::string(card.form_note->text.begin(), card.form_note->text.end()), c.note);
        EXPECT_TRUE(card.big_endian_toggle->enabled);  // samples of 2 bytes and more
        if (!c.open) { EXPECT_FALSE(open_with_raw_layout(*s, w)); }
    }
    // Reset gives back the guess.
    card.write_raw_layout(grid(32, 40, 16, 7, 0));
    EXPECT_TRUE(card.reset_form());
    EXPECT_TRUE(same(card.read_raw_layout(), guess));

    // Open pressed as the user presses it, with the volume's layout.
    card.write_raw_layout(grid(32, 40, 16, 7, 0));
    card.update_form();
    ASSERT_TRUE(card.open_button->enabled);
    InvalidateRect(w, nullptr, FALSE);
    ASSERT_TRUE(pump_until([&] { return card.full_shown && !card.open_button->rect.empty(); }));
    const ui::Rect r = card.open_button->rect;
    const LPARAM at = MAKELPARAM((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(w, WM_LBUTTONUP, 0, at);
    ASSERT_TRUE(pump_until([s] { return !s->pending_open; }, 120000));
    EXPECT_TRUE(s->opening.last_open_ok);
    EXPECT_EQ(card.form_kind, 0);
    const LoadedFile nrrd = decoded_nrrd();
    ASSERT_EQ(nrrd.kind, Load_Model);
    EXPECT_EQ(s->scene.positions.size(), nrrd.scene.positions.size());
    EXPECT_EQ(s->scene.volume.density.size(), nrrd.scene.volume.density.size());
    const std::optional<RawGridLayout> stored = remembered_raw_layout(raw.wstring());
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(same(*stored, grid(32, 40, 16, 7, 0)));

    // The next open of the file reads it with the stored layout.
    ASSERT_TRUE(open_and_wait(w, raw, shown));
    EXPECT_TRUE(shown);
    EXPECT_EQ(s->cannot_open_card.form_kind, 0);
    DestroyWindow(w);
}

TEST(RawLayoutOpen, DecodesRefuseAGridWithoutALayoutAndReadOneWithIt) {
    Profile profile;
    const fs::path raw = raw_volume(profile, "plain.raw");
    if (raw.empty()) GTEST_SKIP() << "teem's fmob-c4h.nrrd is not at hand";
    DecodeRequest request;
    request.path = raw.wstring();
    request.wants_first_frame = false;
    const LoadedFile asked = decode_file(request, nullptr, nullptr);
    EXPECT_EQ(asked.kind, Load_Grid_Needs_Layout);
    EXPECT_EQ(asked.message, L"This grid does not state its layout.");
    ASSERT_TRUE(save_raw_layout(raw.wstring(), grid(32, 40, 16, 7, 0)));
    const LoadedFile read = decode_file(request, nullptr, nullptr);
    ASSERT_EQ(read.kind, Load_Model) << std::string(read.message.begin(), read.message.end());
    // The same volume as the NRRD file that carried the samples.
    const LoadedFile nrrd = decoded_nrrd();
    ASSERT_EQ(nrrd.kind, Load_Model);
    EXPECT_EQ(read.scene.positions.size(), nrrd.scene.positions.size());
    EXPECT_EQ(read.scene.volume.density.size(), nrrd.scene.volume.density.size());
    EXPECT_TRUE(read.scene.volume.density.size() > 0 || read.scene.positions.size() > 0);
}

// The form as the user works it: a slider dragged with the mouse follows
// the pointer until the release, and the keyboard types sizes into the
// focused value box, drops the focus with Escape and opens with Enter.
TEST(RawLayoutOpen, TheFormFollowsADraggedSliderAndItsKeys) {
    Profile profile;
    const fs::path raw = raw_volume(profile, "fmob-keys.raw");
    if (raw.empty()) GTEST_SKIP() << "teem's fmob-c4h.nrrd is not at hand";
    HWND w = make_viewer_window(0, 800, 600);
    ASSERT_NE(w, nullptr);
    ViewerState* s = viewer_state_of(w);
    ASSERT_TRUE(pump_until([s] { return s->opening.ready; }));
    bool shown = true;
    ASSERT_TRUE(open_and_wait(w, raw, shown));
    PaneStatusCard& card = s->cannot_open_card;
    ASSERT_EQ(card.form_kind, 1);
    card.write_raw_layout(grid(32, 40, 16, 7, 0));
    card.update_form();
    InvalidateRect(w, nullptr, FALSE);
    ASSERT_TRUE(pump_until([&] { return card.full_shown && !card.depth_slider->rect.empty(); }));

    // The depth slider's knob dragged to the track's left end, one move at a
    // time: the value follows before the release.
    const ui::Theme& theme = card.full_root.theme;
    const ui::Rect track = card.depth_slider->track_rect(theme);
    const int32_t y = (track.y0 + track.y1) / 2, from = card.depth_slider->knob_x(theme);
    SendMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(from, y));
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from, y));
    for (int i = 1; i <= 8; ++i)
        SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(from + (track.x0 - from) * i / 8, y));
    const uint32_t dragged = card.read_raw_layout().size_z;
    EXPECT_LT(dragged, 16u) << "the slider follows the held press";
    SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(track.x0, y));
    EXPECT_EQ(card.read_raw_layout().size_z, dragged);
    EXPECT_FALSE(s->raw_volume.form_pressed);
    SendMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(from, y));
    EXPECT_EQ(card.read_raw_layout().size_z, dragged) << "a move after the release drags nothing";

    // Typed sizes: Tab to the width box, "64", Enter keeps it; the note says
    // the file is too small; Escape drops the focus.
    card.write_raw_layout(grid(32, 40, 16, 7, 0));
    card.update_form();
    auto type = [&](std::u16string_view text) {
        for (char16_t c : text) SendMessageW(w, WM_CHAR, WPARAM(c), 0);
    };
    // The dragged slider kept the focus; Escape drops it, Tab starts again
    // at the first box.
    EXPECT_EQ(card.full_root.focused_id, raw_form_ids::kDepth);
    SendMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(card.full_root.focused_id, 0);
    SendMessageW(w, WM_KEYDOWN, VK_TAB, 0);
    ASSERT_EQ(card.full_root.focused_id, raw_form_ids::kWidth);
    type(u"64");
    SendMessageW(w, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(card.read_raw_layout().size_x, 64u);
    EXPECT_EQ(card.form_note->text, u"Needs 327,680 bytes; the file has 163,840.");
    EXPECT_FALSE(card.open_button->enabled);
    EXPECT_EQ(s->pending_open, nullptr) << "Enter in the value box opened nothing";
    SendMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(card.full_root.focused_id, 0);
    SendMessageW(w, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(s->pending_open, nullptr) << "Open stays refused while the layout does not fit";

    // Back to 32 by keys, then Enter with nothing focused opens the grid.
    SendMessageW(w, WM_KEYDOWN, VK_TAB, 0);
    ASSERT_EQ(card.full_root.focused_id, raw_form_ids::kWidth);
    type(u"32");
    SendMessageW(w, WM_KEYDOWN, VK_RETURN, 0);
    SendMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(card.open_button->enabled);
    SendMessageW(w, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(pump_until([s] { return !s->pending_open; }, 120000));
    EXPECT_TRUE(s->opening.last_open_ok);
    EXPECT_EQ(card.form_kind, 0);
    DestroyWindow(w);
}

// A camera's raw photo shares the ".raw" extension with the headerless
// grids: it is no grid, so it is not asked for a grid layout, and nothing
// in this build reads it. The grid's samples behind each camera's own
// signature stand for the photos.
TEST(RawLayoutOpen, ACameraRawPhotoIsNotAskedForAGridLayout) {
    Profile profile;
    const fs::path raw = raw_volume(profile, "grid.raw");
    if (raw.empty()) GTEST_SKIP() << "teem's fmob-c4h.nrrd is not at hand";
    const std::vector<uint8_t> samples = tw_test::read_all(raw);

    HWND w = make_viewer_window(0, 800, 600);
    ASSERT_NE(w, nullptr);
    ViewerState* s = viewer_state_of(w);
    ASSERT_TRUE(pump_until([s] { return s->opening.ready; }));
    struct Case {
        const char* camera;
        std::string signature;
    } cases[] = {
        {"Panasonic", std::string("IIU\0", 4)},
        {"Fujifilm", "FUJIFILMCCD-RAW "},
        {"Sigma", "FOVb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera);
        std::vector<uint8_t> photo = samples;
        std::copy(c.signature.begin(), c.signature.end(), photo.begin());
        const fs::path file = profile.file(std::string(c.camera) + ".raw");
        tw_test::write_all(file, photo);
        bool shown = true;
        ASSERT_TRUE(open_and_wait(w, file, shown));
        EXPECT_FALSE(shown);
        const PaneStatusCard& card = s->cannot_open_card;
        EXPECT_EQ(card.kind, PaneStatusCard::CannotOpen);
        EXPECT_EQ(card.message, u"No decoder in this build recognises this file.");
        EXPECT_EQ(card.form_kind, 0) << "a photo offered the grid layout form";
    }
    DestroyWindow(w);
}

// A tree of a node type the codec does not know: a root whose first child is
// occupied (two nodes of 4 log-odds bytes and a child-mask byte each).
TEST(RawLayoutOpen, ATreeOfAnUnknownNodeTypeAsksForItsNodeLayoutAndOpensWithIt) {
    Profile profile;
    const fs::path tree = profile.file("mine.ot");
    std::string text = "# Octomap OcTree file\nid MineTree\nsize 2\nres 0.1\ndata\n";
    const uint8_t nodes[] = {0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0};
    text.append(reinterpret_cast<const char*>(nodes), sizeof nodes);
    tw_test::write_all(tree, std::vector<uint8_t>(text.begin(), text.end()));

    HWND w = make_viewer_window(0, 800, 600);
    ASSERT_NE(w, nullptr);
    ViewerState* s = viewer_state_of(w);
    ASSERT_TRUE(pump_until([s] { return s->opening.ready; }));
    bool shown = true;
    ASSERT_TRUE(open_and_wait(w, tree, shown));
    EXPECT_FALSE(shown);
    PaneStatusCard& card = s->cannot_open_card;
    EXPECT_EQ(card.kind, PaneStatusCard::CannotOpen);
    EXPECT_EQ(card.message, u"This octree's node type is not one OctoMap ships.");
    ASSERT_EQ(card.form_kind, 2);
    EXPECT_EQ(card.node_request.node_count, 2u);
    EXPECT_EQ(card.node_request.data_bytes, sizeof nodes);
    EXPECT_TRUE(card.node_bytes_slider->visible);
    EXPECT_FALSE(card.width_slider->visible);
    // The guess (4 bytes of log-odds) fits the ten bytes of node data.
    EXPECT_TRUE(card.open_button->enabled);
    const OctreeNodeLayout guess = card.read_node_layout();

    OctreeNodeLayout wide = guess;
    wide.payload_bytes = 8;
    card.write_node_layout(wide);
    card.update_form();
    EXPECT_FALSE(card.open_button->enabled);
    EXPECT_EQ(card.form_note->text, u"Needs 18 bytes; the file has 10.");
    EXPECT_FALSE(open_with_raw_layout(*s, w));
    // A colour at 2 would reach past a 4-byte node: the slider holds it at 1.
    OctreeNodeLayout coloured = guess;
    coloured.colour_present = true;
    coloured.colour_offset = 2;
    card.write_node_layout(coloured);
    card.update_form();
    EXPECT_EQ(card.read_node_layout().colour_offset, 1u);
    EXPECT_TRUE(card.open_button->enabled);
    // A node of 2 bytes has no room for the colour at all.
    coloured.payload_bytes = 2;
    coloured.value_kind = 0;
    coloured.colour_offset = 0;
    card.write_node_layout(coloured);
    card.update_form();
    EXPECT_FALSE(card.open_button->enabled);
    EXPECT_EQ(card.form_note->text, u"The colour needs 3 bytes; a node has 2.");
    EXPECT_TRUE(card.reset_form());
    EXPECT_EQ(card.read_node_layout().payload_bytes, guess.payload_bytes);
    EXPECT_FALSE(card.read_node_layout().colour_present);

    // Open stores the layout and opens the tree with it: a cube of 12
    // triangles for the one occupied leaf.
    ASSERT_TRUE(card.open_button->enabled);
    ASSERT_TRUE(open_with_raw_layout(*s, w));
    ASSERT_TRUE(pump_until([s] { return !s->pending_open; }, 120000));
    EXPECT_TRUE(s->opening.last_open_ok);
    EXPECT_EQ(card.form_kind, 0);
    EXPECT_EQ(s->scene.indices.size(), 36u);
    const std::optional<OctreeNodeLayout> stored = remembered_octree_node_layout(tree.wstring());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->payload_bytes, guess.payload_bytes);
    EXPECT_EQ(stored->value_kind, guess.value_kind);

    // The next open reads the tree with the stored layout.
    ASSERT_TRUE(open_and_wait(w, tree, shown));
    EXPECT_TRUE(shown);
    EXPECT_EQ(s->cannot_open_card.form_kind, 0);
    DestroyWindow(w);
}

// A tree whose remembered node layout no longer reads (its root now says it
// has two children where the data holds one) fails with the decoder's
// reason and offers the node form again, so that the layout can be put
// right, as a grid whose layout fails does.
TEST(RawLayoutOpen, ATreeWhoseRememberedLayoutFailsOffersTheNodeFormAgain) {
    Profile profile;
    const fs::path tree = profile.file("mine.ot");
    const auto write_tree = [&](uint8_t root_children) {
        std::string text = "# Octomap OcTree file\nid MineTree\nsize 2\nres 0.1\ndata\n";
        const uint8_t nodes[] = {0, 0, 0, 0, root_children, 0, 0, 0, 0, 0};
        text.append(reinterpret_cast<const char*>(nodes), sizeof nodes);
        tw_test::write_all(tree, std::vector<uint8_t>(text.begin(), text.end()));
    };
    write_tree(0x01);

    HWND w = make_viewer_window(0, 800, 600);
    ASSERT_NE(w, nullptr);
    ViewerState* s = viewer_state_of(w);
    ASSERT_TRUE(pump_until([s] { return s->opening.ready; }));
    bool shown = true;
    ASSERT_TRUE(open_and_wait(w, tree, shown));
    PaneStatusCard& card = s->cannot_open_card;
    ASSERT_EQ(card.form_kind, 2);
    ASSERT_TRUE(open_with_raw_layout(*s, w));
    ASSERT_TRUE(pump_until([s] { return !s->pending_open; }, 120000));
    ASSERT_TRUE(s->opening.last_open_ok) << "the tree did not open with its layout";

    write_tree(0x03);
    ASSERT_TRUE(open_and_wait(w, tree, shown));
    EXPECT_FALSE(shown);
    EXPECT_EQ(card.kind, PaneStatusCard::CannotOpen);
    EXPECT_NE(card.message, u"This octree's node type is not one OctoMap ships.") << "the decoder's reason is not shown";
    EXPECT_EQ(card.form_kind, 2) << "no node form to put the layout right";
    DestroyWindow(w);
}

}  // namespace tarnwick::dopus
