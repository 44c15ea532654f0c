/*
 * Plays the cells of a sprite sheet over time, cuts single cells out of the sheet image and blends
 * one frame faintly beneath another. Playback position is an index into sequence(), not a cell
 * number, so the playback methods go through that list before touching a cell. The position,
 * elapsed milliseconds and playing flag are shared by advance, step, select_animation and
 * toggle_play. The image functions below them are independent of the player.
 */
#include "tarnwick/viewer_records/templates/sheet_player.h"

#include <algorithm>

namespace tarnwick::dopus {

std::vector<uint32_t> SheetPlayer::sequence() const {
    // An index outside the animation list, such as -1, means the whole sheet in cell order.
    if (animation >= 0 && size_t(animation) < animations.size()) return animations[size_t(animation)].cells;
    std::vector<uint32_t> all(cells.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint32_t(i);
    return all;
}

uint32_t SheetPlayer::current_cell() const {
    const std::vector<uint32_t> seq = sequence();
    if (seq.empty()) return 0;
    // The clamp covers a position left over from a longer sequence.
    return seq[std::min<size_t>(position, seq.size() - 1)];
}

// Returns whether the position moved. At speed 2, a 0.12 s tick adds 240 ms, so cells of 100 ms
// advance twice and 40 ms carry over to the next call.
bool SheetPlayer::advance(double seconds) {
    const std::vector<uint32_t> seq = sequence();
    if (!playing || cells.size() < 2 || !(speed > 0) || seq.size() < 2) return false;
    if (!(seconds > 0)) return false;
    elapsed += double(speed) * seconds * 1000.0;
    bool moved = false;
    for (;;) {
        const uint32_t c = seq[std::min<size_t>(position, seq.size() - 1)];
        const int32_t ms = c < cells.size() ? cells[c].duration_ms : 0;
        // Durations below 2 ms, zero and negative ones included, count as 1 ms. Each pass must use
        // up some time or the loop would not end.
        const double d = ms < 2 ? 1.0 : double(ms);
        if (elapsed < d) break;
        elapsed -= d;
        if (size_t(position) + 1 < seq.size()) {
            ++position;
            moved = true;
        } else if (loop) {
            position = 0;
            moved = true;
        } else {
            playing = false;
            elapsed = 0;
            position = uint32_t(seq.size() - 1);
            break;
        }
    }
    return moved;
}

void SheetPlayer::select_animation(int32_t index) {
    animation = index >= 0 && size_t(index) < animations.size() ? index : -1;
    position = 0;
    elapsed = 0;
}

void SheetPlayer::step(int32_t count) {
    const std::vector<uint32_t> seq = sequence();
    if (seq.empty()) return;
    playing = false;
    elapsed = 0;
    const int64_t n = int64_t(seq.size());
    // The remainder can be negative, so n is added before the second modulo: with 5 cells,
    // position 0 and count -1 give (5 - 1) % 5 = 4.
    position = uint32_t((n + (int64_t(position) + count) % n) % n);
}

void SheetPlayer::toggle_play() {
    if (cells.size() >= 2) {
        const size_t n = sequence().size();
        // Pressing play at the end of a sequence that does not loop starts it over; otherwise the
        // next advance would soon stop it again.
        if (!playing && !loop && n > 0 && position + 1 >= n) position = 0;
        playing = !playing;
    }
    elapsed = 0;
}

Image extract_cell(const Image& sheet, const SheetCell& cell) {
    Image out;
    const int32_t w = std::max(cell.w, 0), h = std::max(cell.h, 0);
    out.width = uint32_t(std::max(w, cell.source_w));
    out.height = uint32_t(std::max(h, cell.source_h));
    out.transfer = sheet.transfer;
    out.two_channel = sheet.two_channel;
    out.pixels.assign(size_t(out.width) * out.height * 4, 0.0f);
    if (sheet.pixels.size() < size_t(sheet.width) * sheet.height * 4) return out;
    for (int32_t i = 0; i < h; ++i) {
        for (int32_t j = 0; j < w; ++j) {
            // A rotated cell lies in the sheet turned a quarter clockwise, h wide and w tall. Its
            // top left pixel is therefore read from the right end of the first stored row. The
            // 64-bit sums keep extreme coordinates from overflowing before the range checks.
            const int64_t sx = cell.rotated ? int64_t(cell.x) + h - 1 - i : int64_t(cell.x) + j;
            const int64_t sy = cell.rotated ? int64_t(cell.y) + j : int64_t(cell.y) + i;
            const int64_t dx = int64_t(j) + cell.offset_x, dy = int64_t(i) + cell.offset_y;
            if (sx < 0 || sy < 0 || sx >= int64_t(sheet.width) || sy >= int64_t(sheet.height)) continue;
            if (dx < 0 || dy < 0 || dx >= int64_t(out.width) || dy >= int64_t(out.height)) continue;
            const float* from = sheet.pixels.data() + (size_t(sy) * sheet.width + size_t(sx)) * 4;
            std::copy(from, from + 4, out.pixels.data() + (size_t(dy) * out.width + size_t(dx)) * 4);
        }
    }
    return out;
}

SheetRead grid_sheet(uint32_t width, uint32_t height, uint32_t columns, uint32_t rows, int32_t duration_ms) {
    SheetRead read;
    read.kind = SheetKind::grid;
    columns = std::clamp<uint32_t>(columns, 1, 64);
    rows = std::clamp<uint32_t>(rows, 1, 64);
    // Integer division leaves surplus pixels at the right and bottom unused: 100 px in 3 columns
    // gives cells of 33.
    const uint32_t cw = width / columns, ch = height / rows;
    if (cw == 0 || ch == 0) return read;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c) {
            SheetCell cell;
            cell.x = int32_t(cw * c);
            cell.y = int32_t(ch * r);
            cell.w = cell.source_w = int32_t(cw);
            cell.h = cell.source_h = int32_t(ch);
            cell.duration_ms = duration_ms;
            read.cells.push_back(cell);
        }
    read.ok = true;
    return read;
}

void blend_onion_skin(Image& current, const Image& previous) {
    if (current.width != previous.width || current.height != previous.height ||
        current.pixels.size() != previous.pixels.size())
        return;
    for (size_t i = 0; i + 3 < current.pixels.size(); i += 4) {
        const float c = current.pixels[i + 3], p = previous.pixels[i + 3];
        // The previous frame goes underneath at 35 percent, only where the current one is not
        // opaque. With c = 0.5 and p = 1, d is 0.175 and the new alpha 0.675; dividing by it keeps
        // the colours unpremultiplied.
        const float d = p * 0.35f * (1.0f - c);
        const float e = c + d;
        if (!(e > 0)) continue;
        for (size_t k = 0; k < 3; ++k)
            current.pixels[i + k] = (c * current.pixels[i + k] + d * previous.pixels[i + k]) / e;
        current.pixels[i + 3] = e;
    }
}

}  // namespace tarnwick::dopus
