#include "viewer_window/paint/sprite_preview_paint.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/ui/theme.h"
#include "tarnwick/viewer/pane_card_paint.h"
#include "tarnwick/viewer_records/templates/sprite_sheet.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

constexpr int32_t kMargin = 16;       // from the pane's sides and top
constexpr int32_t kBackdropGrow = 8;  // the backdrop beyond the sheet
constexpr float kBackdropRadius = 8;
constexpr int32_t kSpriteMode = 4;  // the panel's 2D mode
constexpr ui::Color kBackdrop = ui::rgb(0x14161a, 0.88f);
constexpr ui::Color kCellLine = ui::rgb(0xffffff, 0.28f);

}  // namespace

ui::Rect sprite_preview_rect(uint32_t sheet_w, uint32_t sheet_h, int32_t pane_w, int32_t pane_h) {
    const int32_t room_w = pane_w - 2 * kMargin, room_h = pane_h - 2 * kMargin;
    if (sheet_w == 0 || sheet_h == 0 || room_w <= 0 || room_h <= 0) return {};
    const double k = std::min({1.0, double(room_w) / sheet_w, double(room_h) / sheet_h});
    const int32_t w = std::max(int32_t(std::lround(sheet_w * k)), 1);
    const int32_t h = std::max(int32_t(std::lround(sheet_h * k)), 1);
    const int32_t x = (pane_w - w) / 2;
    return {x, kMargin, x + w, kMargin + h};
}

bool sprite_cells_in_view(const ViewerState& s) {
    const DisplayPanel& p = s.display_panel;
    return s.content_kind == ContentKind::model && p.mode == kSpriteMode && p.sprite_cells_in_pane();
}

bool sprite_preview_shown(const ViewerState& s) {
    const SpriteRun& run = s.captures.sprite;
    if (!sprite_cells_in_view(s) || s.pane_drag != 0 || s.panel_drag) return false;
    return !run.preview_pixels.empty() && run.preview_pixels.size() == sheet_bytes(run.preview_grid);
}

void paint_sprite_preview(const ViewerState& s, PaintRegion& target, int32_t pane_w, int32_t pane_h) {
    if (!sprite_preview_shown(s)) return;
    const SpriteRun& run = s.captures.sprite;
    const SpriteGrid& grid = run.preview_grid;
    const uint32_t sheet_w = sheet_width_px(grid), sheet_h = sheet_height_px(grid);
    const ui::Rect r = sprite_preview_rect(sheet_w, sheet_h, pane_w, pane_h);
    if (r.empty()) return;
    ui::Canvas& canvas = target.canvas();
    ui::ClipScope inside(canvas, ui::Rect{0, 0, pane_w, pane_h});
    const ui::Rect back{r.x0 - kBackdropGrow, r.y0 - kBackdropGrow, r.x1 + kBackdropGrow, r.y1 + kBackdropGrow};
    canvas.fill_rect(back, kBackdropRadius, kBackdrop);
    ui::PixelView picture;
    picture.pixels = run.preview_pixels.data();
    picture.size = run.preview_pixels.size();
    picture.width = int32_t(sheet_w);
    picture.height = int32_t(sheet_h);
    const float square[4] = {0, 0, 0, 0};
    canvas.draw_picture(r, picture, 1.0f, square);
    // A line between each two columns and each two rows of cells.
    const uint32_t columns = sheet_columns(grid), rows = sheet_rows(grid);
    const float sx = float(r.width()) / float(sheet_w), sy = float(r.height()) / float(sheet_h);
    for (uint32_t c = 1; c < columns; ++c) {
        const float x = float(r.x0) + float(c * grid.cell) * sx;
        canvas.line(x, float(r.y0), x, float(r.y1), 1.0f, kCellLine);
    }
    for (uint32_t row = 1; row < rows; ++row) {
        const float y = float(r.y0) + float(row * grid.cell) * sy;
        canvas.line(float(r.x0), y, float(r.x1), y, 1.0f, kCellLine);
    }
    ui::PaintOutput output;
    target.present(output);
}

}  // namespace tarnwick::dopus
