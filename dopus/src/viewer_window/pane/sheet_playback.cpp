/*
 * Plays a picture that consists of cells. adopt_picture_sheet moves the whole picture out of
 * shown_image into the playback's sheet, and from then on show_sheet_cell cuts one cell at a time
 * back into shown_image. The tick and the panel's presses move the player first and then have the
 * cell shown, which does nothing while shown_cell already matches. Whoever needs the whole picture
 * again must move the sheet back before the playback is dropped, as sheet_sliders_moved does.
 */
#include "viewer_window/pane/sheet_playback.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <utility>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/image/analysis/animated_frames.h"
#include "tarnwick/viewer/disk_file.h"
#include "viewer_window/pane/image_animation_timer.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace ids = image::image_ids;

namespace {

// The user's grid cells last this long.
constexpr int32_t kGridCellMs = 100;

// The samples are moved, not copied, so `shown` no longer holds the picture afterwards. Format
// travels as transfer and flags as two_channel; show_picture maps them back, so the two functions
// must change together.
Image picture_of(ShownImage&& shown) {
    Image image;
    image.width = shown.width;
    image.height = shown.height;
    image.pixels = std::move(shown.samples);
    image.transfer = uint32_t(shown.format);
    image.two_channel = shown.flags;
    return image;
}

// The generation rises on each call, since two cells of one sheet can agree in size and format and
// still be different pictures.
void show_picture(ShownImage& shown, Image&& image) {
    shown.width = image.width;
    shown.height = image.height;
    shown.samples = std::move(image.pixels);
    shown.format = int32_t(image.transfer);
    shown.flags = image.two_channel;
    ++shown.generation;
}

}  // namespace

// The first side file that gives two cells or more wins. A file that cannot be read is passed over
// silently, one with too few cells is logged, and the search goes on to the next.
SheetRead find_picture_sheet(const std::wstring& picture, uint32_t width, uint32_t height) {
    if (picture.empty() || width == 0 || height == 0) return {};
    for (const std::wstring& side : sheet_side_files(picture)) {
        const DiskFileRead file = read_disk_file(side.c_str(), kSheetDescriptionLimit);
        if (file.outcome != DiskFileRead::read) continue;
        const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
        SheetRead read = read_sprite_sheet(text, width, height);
        if (read.ok && read.cells.size() > 1) return read;
        TW_INFO("sprite: a description beside the picture was not used ({} cells read)", read.cells.size());
    }
    return {};
}

// Each frame becomes one cell of a vertical strip, frame i starting at y = h * i. `strip` is
// written only on success, so an early return leaves the caller's image as it was.
SheetRead animated_picture_sheet(const std::wstring& path, std::span<const uint8_t> bytes, Image& strip) {
    if (!is_animated(bytes)) return {};
    AnimatedFrames frames = load_animated_frames(bytes);
    const size_t count = frames.durations.size();
    const uint32_t w = frames.frame_width, h = frames.frame_height;
    // The strip must be exactly one frame wide and tall enough for every frame. The products are
    // taken in 64 bits, and the last test keeps each cell.y within int32_t: 600000 frames of
    // height 4000 would need 2400000000 rows and are refused.
    if (!frames.present || count < 2 || w == 0 || h == 0 || !frames.strip.valid() || frames.strip.width != w ||
        uint64_t(frames.strip.height) < uint64_t(h) * count || uint64_t(h) * count > uint64_t(INT32_MAX))
        return {};
    SheetRead read;
    std::wstring extension = std::filesystem::path(path).extension().wstring();
    // Only A to Z are lowered, so the comparison does not depend on the locale.
    for (wchar_t& c : extension) c = c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c;
    read.kind = extension == L".aseprite" || extension == L".ase" ? SheetKind::aseprite : SheetKind::animated;
    read.cells.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        SheetCell cell;
        cell.y = int32_t(uint64_t(h) * i);
        cell.w = cell.source_w = int32_t(w);
        cell.h = cell.source_h = int32_t(h);
        // A duration of 0 becomes 100 ms, and a long one is cut: 40 stays 40, 70000 becomes 65535.
        cell.duration_ms = frames.durations[i] > 0 ? int32_t(std::min<uint32_t>(frames.durations[i], 65535)) : 100;
        read.cells.push_back(cell);
    }
    for (const AnimationTag& tag : frames.tags) {
        SheetAnimation animation;
        animation.name = tag.name;
        // A tag may name frames that were not loaded. With 8 frames, a tag of 6, 7, 8, 9 keeps 6
        // and 7; a tag left with none is dropped.
        for (uint32_t f : tag.frames)
            if (f < count) animation.cells.push_back(f);
        if (!animation.cells.empty()) read.animations.push_back(std::move(animation));
    }
    read.ok = true;
    strip = std::move(frames.strip);
    TW_INFO("sprite: the picture holds an animation of {} frames", count);
    if (frames.stopped_at_limit) TW_INFO("sprite: the file holds more frames than fit the frame limits; they are left out");
    return read;
}

void drop_picture_sheet(SheetPlayback& p) {
    const uint32_t columns = p.grid_columns, rows = p.grid_rows;
    p = SheetPlayback{};
    p.grid_columns = columns;
    p.grid_rows = rows;
}

void adopt_picture_sheet(ViewerState& s, HWND window, SheetRead found) {
    // Dropping first means that both early returns below leave an empty player, which set_frames
    // then reports to the panel.
    drop_picture_sheet(s.sheet_playback);
    SheetPlayback& p = s.sheet_playback;
    const uint32_t columns = p.grid_columns, rows = p.grid_rows;
    if (!s.shown_image.complete() || s.shown_image.width == 0) {
        s.image_panel.set_frames(sheet_kind_info(s));
        return;
    }
    // A usable description goes before the user's grid. A 1 x 1 grid has a product of 1 and cuts
    // nothing; 4 x 2 gives 8 cells.
    if (!(found.ok && found.cells.size() > 1) && uint64_t(columns) * rows >= 2)
        found = grid_sheet(s.shown_image.width, s.shown_image.height, columns, rows, kGridCellMs);
    if (!found.ok || found.cells.size() < 2) {
        s.image_panel.set_frames(sheet_kind_info(s));
        return;
    }
    p.player.kind = found.kind;
    p.player.cells = std::move(found.cells);
    p.player.animations = std::move(found.animations);
    // From here p.sheet holds the only whole picture, and shown_image stays without samples until
    // show_sheet_cell fills it below.
    p.sheet = picture_of(std::move(s.shown_image));
    s.shown_image.samples.clear();
    // The cell is the pane's picture now: it is fitted afresh, keeping the
    // tone, exposure and channel chosen for the picture.
    const ImageFit fresh;
    s.image_fit.offset_x = fresh.offset_x;
    s.image_fit.offset_y = fresh.offset_y;
    s.image_fit.scale = fresh.scale;
    s.image_fit.zoom = fresh.zoom;
    TW_INFO("sprite: the picture plays as a sheet of {} cells ({})", p.player.cells.size(),
            sheet_kind_name(p.player.kind));
    s.ticks.image_anim_last = 0;
    show_sheet_cell(s, window, true);
    update_image_animation_timer(s, window);
}

void show_sheet_cell(ViewerState& s, HWND window, bool force) {
    SheetPlayback& p = s.sheet_playback;
    if (!sheet_loaded(s)) return;
    // Forgetting the shown cell defeats the equality test below, so the cell is cut again even
    // when the player has not moved.
    if (force) p.shown_cell = SheetPlayback::kNoCell;
    const uint32_t cell = p.player.current_cell();
    if (cell == p.shown_cell || cell >= p.player.cells.size()) return;
    Image current = extract_cell(p.sheet, p.player.cells[cell]);
    const std::vector<uint32_t> sequence = p.player.sequence();
    if (s.image_view.onion_skin && sequence.size() >= 2) {
        // The position is held to the sequence's end, and the first place wraps to the last: in
        // the sequence 4, 5, 6, position 0 lays cell 6 underneath and position 2 lays cell 5. The
        // blend goes into the cut cell, so p.sheet stays unblended.
        const size_t at = std::min<size_t>(p.player.position, sequence.size() - 1);
        const uint32_t before = sequence[at == 0 ? sequence.size() - 1 : at - 1];
        if (before < p.player.cells.size()) blend_onion_skin(current, extract_cell(p.sheet, p.player.cells[before]));
    }
    show_picture(s.shown_image, std::move(current));
    p.shown_cell = cell;
    s.image_panel.set_frames(sheet_kind_info(s));
    if (window) InvalidateRect(window, nullptr, FALSE);
}

bool sheet_playing(const ViewerState& s) { return sheet_loaded(s) && s.sheet_playback.player.playing; }

bool tick_sheet(ViewerState& s, HWND window, double dt_seconds) {
    // Written as a negated comparison so that a NaN time step is refused along with zero and
    // negative ones.
    if (!sheet_loaded(s) || !(dt_seconds > 0)) return false;
    SheetPlayer& player = s.sheet_playback.player;
    const bool was_playing = player.playing;
    if (!player.advance(dt_seconds)) return false;
    const uint32_t before = s.sheet_playback.shown_cell;
    show_sheet_cell(s, window);
    // A player that ran off its end shows Play again.
    if (was_playing != player.playing) s.image_panel.set_frames(sheet_kind_info(s));
    return s.sheet_playback.shown_cell != before;
}

bool sheet_panel_press(ViewerState& s, HWND window, int32_t id, bool& present) {
    present = false;
    if (!sheet_loaded(s)) return false;
    SheetPlayer& player = s.sheet_playback.player;
    switch (id) {
    case ids::kPause:
        player.toggle_play();
        s.ticks.image_anim_last = 0;
        s.image_panel.set_frames(sheet_kind_info(s));
        update_image_animation_timer(s, window);
        return true;
    case ids::kBack: case ids::kNext:
        player.step(id == ids::kBack ? -1 : 1);
        show_sheet_cell(s, window);
        s.image_panel.set_frames(sheet_kind_info(s));
        update_image_animation_timer(s, window);
        present = true;
        return true;
    case ids::kLoop:
        player.loop = !player.loop;
        s.image_panel.set_frames(sheet_kind_info(s));
        return true;
    case ids::kOnionSkin:
        // The player stays on its cell here, so only a forced show cuts it again with or without
        // the onion skin.
        s.image_view.onion_skin = !s.image_view.onion_skin;
        show_sheet_cell(s, window, true);
        present = true;
        return true;
    default: break;
    }
    // kAllClips itself selects -1, and the ids after it count animations from 0: kAllClips + 3
    // selects animation 2. The frame strip then takes the animation the player holds, not the
    // number pressed.
    if (id >= ids::kAllClips && id <= ids::kAllClips + 64) {
        player.select_animation(id - ids::kAllClips - 1);
        s.image_view.frame_strip = player.animation;
        show_sheet_cell(s, window);
        s.image_panel.set_frames(sheet_kind_info(s));
        present = true;
        return true;
    }
    return false;
}

bool sheet_sliders_moved(ViewerState& s, HWND window, float speed, int32_t columns, int32_t rows) {
    SheetPlayback& p = s.sheet_playback;
    // A speed that is zero, negative or not finite is ignored. A new speed leaves the picture
    // alone, so it does not make the function return true.
    if (sheet_loaded(s) && std::isfinite(speed) && speed > 0 && speed != p.player.speed) {
        p.player.speed = speed;
        s.image_panel.set_frames(sheet_kind_info(s));
    }
    if (s.content_kind != ContentKind::picture) return false;
    const uint32_t c = uint32_t(std::clamp(columns, 1, 64)), r = uint32_t(std::clamp(rows, 1, 64));
    if (c == p.grid_columns && r == p.grid_rows) return false;
    // A sheet with a description returns here before the new columns and rows are stored.
    const SheetKind kind = sheet_loaded(s) ? p.player.kind : SheetKind::none;
    if (kind != SheetKind::none && kind != SheetKind::grid) return false;
    // The whole picture back in the pane, then cut by the new grid.
    if (sheet_loaded(s)) show_picture(s.shown_image, std::move(p.sheet));
    // Stored before the adoption, which reads the grid from the playback; the drop inside it keeps
    // these two fields.
    p.grid_columns = c;
    p.grid_rows = r;
    adopt_picture_sheet(s, window, {});
    // adopt_picture_sheet updates the timer only when it loads a sheet. Going from 4 x 2 to 1 x 1
    // leaves none, so the timer is updated here.
    if (!sheet_loaded(s)) update_image_animation_timer(s, window);
    if (window) InvalidateRect(window, nullptr, FALSE);
    return true;
}

}  // namespace tarnwick::dopus
