/*
 * Turns a frame into the flat list of ops that the GPU draws in list order, so later ops cover
 * earlier ones. build_ops puts the pane and overlay pictures first, then walks the draw commands
 * and slips each text run in at its position. A command becomes one op, which push_op may split
 * into bands. Mask and picture pixels are copied into atlas pages, and the ops carry only their
 * slots; the atlas keeps a list of the uploads this needs. limit_ops_to works on a finished list,
 * so it has to run after build_ops, which starts by emptying that list.
 */
#include "tarnwick/gpu_ui/ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnwick::gpu_ui {

namespace {

float clip_value(int32_t v) { return std::clamp(float(v), -kClipLimit, kClipLimit); }

void set4(float out[4], float a, float b, float c, float d) {
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

// Only red, green and blue are divided by 255; alpha is passed on as it is, with 1 as opaque.
void set_color(float out[4], ui::Color c) { set4(out, c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a); }

void set_clip(GpuOp& op, const ui::Rect& clip) {
    set4(op.clip, clip_value(clip.x0), clip_value(clip.y0), clip_value(clip.x1), clip_value(clip.y1));
}

// Callers add margins in 64 bits and come here last, so an edge near INT32_MAX saturates instead
// of wrapping to the other side.
float sat_float(int64_t v) { return float(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void set_rect(float out[4], const ui::Rect& r) { set4(out, float(r.x0), float(r.y0), float(r.x1), float(r.y1)); }

// A rect grown by g: each side moved out by ceil(g) + 1.
void grown_box(float out[4], const ui::Rect& r, float g) {
    // With g = 1, k is 2, and a rect from 10 to 20 gets a box from 8 to 22. The sums below are
    // 64-bit because k is.
    const int64_t k = int64_t(ui::saturate_to_int(std::ceil(g))) + 1;
    set4(out, sat_float(r.x0 - k), sat_float(r.y0 - k), sat_float(r.x1 + k), sat_float(r.y1 + k));
}

// The far sides get one more because a box ends before its last coordinate: cx = 10 and k = 3 give
// 7 to 14, seven pixels with pixel 10 in the middle.
void centre_box(float out[4], int64_t cx, int64_t cy, int64_t k) {
    set4(out, sat_float(cx - k), sat_float(cy - k), sat_float(cx + k + 1), sat_float(cy + k + 1));
}

int64_t ceil_int(double v) { return ui::saturate_to_int(std::ceil(v)); }
int64_t floor_int(double v) { return ui::saturate_to_int(std::floor(v)); }

void append_pictures(const PresentFrame& frame, OpList& out) {
    const FramePicture* pictures[2] = {&frame.pane, &frame.overlay};
    const uint32_t kinds[2] = {op_pane_picture, op_overlay};
    for (int i = 0; i < 2; ++i) {
        const FramePicture& p = *pictures[i];
        // The overlay must also have all its pixels, while the pane picture gets its op as soon as
        // it is drawable.
        if (!p.drawable() || (i == 1 && !p.complete())) continue;
        GpuOp op;
        set_rect(op.box, p.rect);
        set_rect(op.shape, p.rect);
        set4(op.clip, 0, 0, float(frame.width), float(frame.height));
        set4(op.color, 1, 1, 1, 1);
        op.k[0] = kinds[i];
        out.ops.push_back(op);
    }
}

void emit_text_run(const ui::TextRun& run, int32_t margin, OpList& out) {
    if (out.glyph_pages == 0) return;
    // The quads are scratch space kept in the list, so that one run after another reuses the same
    // memory.
    out.quads.clear();
    panel_text::quad_text_run(run, margin, out.quads);
    for (const panel_text::GlyphQuad& q : out.quads) {
        // A quad on a page the frame does not have is dropped, since k[1] would name a missing
        // layer.
        if (q.page >= out.glyph_pages) continue;
        GpuOp op;
        op.k[0] = op_glyph;
        op.k[1] = q.page;
        op.k[2] = q.light ? 1 : 0;
        // The box is rounded outwards to whole pixels while the shape keeps the exact edges: a
        // glyph from 3.4 to 9.2 gets a box from 3 to 10.
        set4(op.box, std::floor(q.x0), std::floor(q.y0), std::ceil(q.x1), std::ceil(q.y1));
        set4(op.shape, q.x0, q.y0, q.x1, q.y1);
        set4(op.clip, std::clamp(float(q.clip[0]), -kClipLimit, kClipLimit),
             std::clamp(float(q.clip[1]), -kClipLimit, kClipLimit), std::clamp(float(q.clip[2]), -kClipLimit, kClipLimit),
             std::clamp(float(q.clip[3]), -kClipLimit, kClipLimit));
        op.tex[0] = q.x;
        op.tex[1] = q.y;
        op.tex[2] = q.w;
        op.tex[3] = q.h;
        set4(op.extra, q.pixel_range, 0.1f, 1.8f, 0);
        set_color(op.color, q.color);
        out.ops.push_back(op);
    }
}

// The picture a command draws from: its own pixels, or the scaled copy of a
// picture too large for a page (made once per source copy).
const uint8_t* picture_source(const PresentFrame& frame, const ui::DrawCommand& c, OpList& out, int32_t& w,
                              int32_t& h) {
    w = c.pixel_width;
    h = c.pixel_height;
    // Leaves the one-texel margin on each side that PictureAtlas::place insists on.
    const int32_t limit = kPicturePage - 2;
    if (w <= limit && h <= limit) return c.pixels;
    for (const OpList::Scaled& s : out.scaled)
        if (s.source && s.source->data() == c.pixels && s.source->size() == picture_bytes(PictureKind::Picture, w, h)) {
            w = s.width;
            h = s.height;
            return s.pixels.data();
        }
    // Only pinned copies are cached: their memory cannot come back holding
    // another picture while the cache holds them.
    SharedPixels source;
    // Finds the shared copy that owns these pixels. PresentFrame::prepare puts it into kept when
    // it redirects the command to it.
    for (const SharedPixels& k : frame.kept)
        if (k && k->data() == c.pixels && k->size() == picture_bytes(PictureKind::Picture, w, h)) source = k;
    OpList::Scaled s;
    s.pixels = scale_picture_to_fit(c.pixels, w, h, limit, s.width, s.height);
    w = s.width;
    h = s.height;
    // Without an owner the scaled copy is never matched by the search above, and the next
    // build_ops drops it. It still stays in out.scaled until then, so its address, which the atlas
    // uses as a key, cannot be taken by another picture during this build.
    if (!source) {
        out.scaled.push_back(std::move(s));
        out.scaled.back().source = nullptr;
        return out.scaled.back().pixels.data();
    }
    s.source = std::move(source);
    out.scaled.push_back(std::move(s));
    return out.scaled.back().pixels.data();
}

// Fills op for one command and returns false when there is nothing to draw, in which case the
// caller discards op. The box is the area the quad covers and the shape is the geometry inside it;
// what radii, extra and k hold depends on the kind.
bool command_op(const PresentFrame& frame, const ui::DrawCommand& c, OpList& out, GpuOp& op) {
    set_clip(op, c.clip);
    set_color(op.color, c.color);
    switch (ui::DrawKind(c.kind)) {
    case ui::DrawKind::Fill:
        if (c.rect.empty()) return false;
        op.k[0] = op_fill;
        grown_box(op.box, c.rect, 1);
        set_rect(op.shape, c.rect);
        std::copy(c.radii, c.radii + 4, op.radii);
        return true;
    case ui::DrawKind::Gradient: {
        // The sum is taken in 64 bits so that a large ramp_first cannot wrap round and pass the
        // check; the loop below relies on it for its reads.
        if (c.rect.empty() || c.ramp_count == 0 || uint64_t(c.ramp_first) + c.ramp_count > frame.list.ramp.size())
            return false;
        op.k[0] = op_gradient;
        grown_box(op.box, c.rect, 1);
        set_rect(op.shape, c.rect);
        set4(op.radii, c.size, c.size, c.size, c.size);
        set4(op.extra, float(c.ramp_x), float(c.ramp_count), 0, 0);
        // The start is counted in colours, not floats, and is taken before the loop appends: with
        // 12 floats already there, this ramp starts at 3.
        op.k[3] = uint32_t(out.ramp.size() / 4);
        for (uint32_t i = 0; i < c.ramp_count; ++i) {
            float col[4];
            set_color(col, frame.list.ramp[c.ramp_first + i]);
            out.ramp.insert(out.ramp.end(), col, col + 4);
        }
        return true;
    }
    case ui::DrawKind::Stroke:
        if (c.rect.empty()) return false;
        op.k[0] = op_stroke;
        grown_box(op.box, c.rect, c.width + 1);
        set_rect(op.shape, c.rect);
        std::copy(c.radii, c.radii + 4, op.radii);
        op.extra[0] = c.width;
        return true;
    case ui::DrawKind::Circle:
    case ui::DrawKind::Ring: {
        const bool ring = c.kind == uint8_t(ui::DrawKind::Ring);
        // Circles and rings are centred on a whole pixel, unlike lines and diamonds, which keep
        // their fractions.
        const int32_t cx = ui::saturate_to_int(c.a), cy = ui::saturate_to_int(c.b);
        op.k[0] = ring ? op_ring : op_circle;
        // A ring reaches size + width: size 5 and width 2 give 7 + 2 = 9, so a centre at 10 has a
        // box from 1 to 20.
        centre_box(op.box, cx, cy, ceil_int(ring ? c.size + c.width : c.size) + 2);
        set4(op.shape, float(cx), float(cy), 0, 0);
        set4(op.radii, c.size, ring ? c.width : 0, 0, 0);
        return true;
    }
    case ui::DrawKind::Line: {
        // Written as a negated comparison so that a NaN width is refused as well; the other tests
        // of this form do the same.
        if (!(c.width / 2 > 0)) return false;
        const int64_t k = ceil_int(c.width / 2) + 2;
        op.k[0] = op_line;
        // For x from 2.5 to 7.2 and width 3, k is 2 + 2 = 4 and the box runs from 2 - 4 = -2 to 8
        // + 4 + 1 = 13. Taking min and max first lets the line run in either direction.
        set4(op.box, sat_float(floor_int(std::min(c.a, c.c)) - k), sat_float(floor_int(std::min(c.b, c.d)) - k),
             sat_float(ceil_int(std::max(c.a, c.c)) + k + 1), sat_float(ceil_int(std::max(c.b, c.d)) + k + 1));
        set4(op.shape, c.a, c.b, c.c, c.d);
        set4(op.radii, 0, c.width, 0, 0);
        return true;
    }
    case ui::DrawKind::EllipseRing: {
        const float len = std::hypot(c.c, c.d);
        // The zero length test also guards the division below, which turns (c, d) into a unit
        // direction.
        if (!(c.rx > 0) || !(c.ry > 0) || !(len > 0)) return false;
        op.k[0] = op_ellipse_ring;
        centre_box(op.box, ui::saturate_to_int(c.a), ui::saturate_to_int(c.b), ceil_int(c.rx + c.width) + 2);
        set4(op.shape, c.a, c.b, c.c / len, c.d / len);
        set4(op.extra, c.rx, c.ry, c.width, 0);
        return true;
    }
    case ui::DrawKind::Shadow:
        if (c.rect.empty() || !(c.blur > 0)) return false;
        op.k[0] = op_shadow;
        grown_box(op.box, c.rect, c.blur + 1);
        set_rect(op.shape, c.rect);
        set4(op.radii, c.size, 0, c.blur, 0);
        return true;
    case ui::DrawKind::Mask: {
        if (!c.pixels || c.pixel_width <= 0 || c.pixel_height <= 0) return false;
        bool changed = false;
        // The atlas lists the upload by itself, so changed is not needed here.
        const AtlasSlot slot = out.masks.place(c.pixels, c.pixel_width, c.pixel_height, changed);
        if (!slot.valid) return false;
        const int64_t x = ui::saturate_to_int(c.a), y = ui::saturate_to_int(c.b);
        op.k[0] = op_mask;
        op.k[1] = uint32_t(slot.layer);
        set4(op.box, float(x), float(y), sat_float(x + c.pixel_width), sat_float(y + c.pixel_height));
        set4(op.shape, float(x), float(y), 0, 0);
        op.tex[0] = slot.x;
        op.tex[1] = slot.y;
        op.tex[2] = slot.width;
        op.tex[3] = slot.height;
        return true;
    }
    case ui::DrawKind::Picture: {
        if (c.rect.empty() || !c.pixels || c.pixel_width <= 0 || c.pixel_height <= 0 || !(c.opacity > 0))
            return false;
        int32_t w = 0, h = 0;
        const uint8_t* pixels = picture_source(frame, c, out, w, h);
        bool changed = false;
        const AtlasSlot slot = out.pictures.place(pixels, w, h, changed);
        if (!slot.valid) return false;
        op.k[0] = op_picture;
        op.k[1] = uint32_t(slot.layer);
        // One rounded corner is enough for 2; a picture with four square corners gets 0.
        op.k[2] = (c.radii[0] > 0 || c.radii[1] > 0 || c.radii[2] > 0 || c.radii[3] > 0) ? 2 : 0;
        set_rect(op.box, c.rect);
        set_rect(op.shape, c.rect);
        std::copy(c.radii, c.radii + 4, op.radii);
        op.extra[0] = c.opacity;
        // The slot has the size of the stored copy, which is smaller than the command's pixel size
        // when the picture was scaled. The box stays the command's rect, so its place on the
        // screen does not change.
        op.tex[0] = slot.x;
        op.tex[1] = slot.y;
        op.tex[2] = slot.width;
        op.tex[3] = slot.height;
        set4(op.color, 1, 1, 1, 1);
        return true;
    }
    case ui::DrawKind::Diamond: {
        // The outline's corners lie size + width / 2 from the centre and its
        // strokes are size + width wide: the box reaches as far as the CPU's
        // line boxes do (size + width and 2 would cut the outline's tips).
        const int64_t k = ceil_int(c.size + c.width / 2) + ceil_int((c.size + c.width) / 2) + 2;
        // With size 10 and width 2, k is 11 + 6 + 2 = 19.
        op.k[0] = op_diamond;
        set4(op.box, sat_float(floor_int(c.a) - k), sat_float(floor_int(c.b) - k), sat_float(ceil_int(c.a) + k + 1),
             sat_float(ceil_int(c.b) + k + 1));
        set4(op.shape, c.a, c.b, 0, 0);
        // op.color already holds the first colour, so the second is spread over free fields: red,
        // green and blue here, its alpha in extra[1].
        set4(op.radii, c.size, c.color2.r / 255.0f, c.color2.g / 255.0f, c.color2.b / 255.0f);
        set4(op.extra, c.width, c.color2.a, 0, 0);
        return true;
    }
    }
    // A kind without a case above draws nothing.
    return false;
}

// Strokes and shadows draw nothing deep inside their rect: a stroke's
// outline stays within its largest corner radius of the rect's edges, and a
// shadow is zero within its rounded rect. The quad of a large one is cut
// into four bands around that hole (above, below, left, right), so that the
// pixel shader does not run over it; each pixel of the box lies in one
// band, so the picture stays the same.
constexpr float kBandedHole = 32;

void push_op(const GpuOp& op, OpList& out) {
    // Stays negative for the kinds that may paint their whole inside, which keeps them in one
    // piece.
    float inset = -1;
    if (op.k[0] == op_stroke) {
        float largest = 0;
        // A radius that is not finite turns largest into NAN. std::max returns its first argument
        // when that is NAN, so largest must stay first for the NAN to last until the test below,
        // which then leaves the op whole.
        for (float r : op.radii) largest = std::isfinite(r) ? std::max(largest, r) : NAN;
        // Half the stroke lies inside the rect's edge, and 2 pixels are spare. Radii of 8 and a
        // width of 2 give 8 + 1 + 2 = 11.
        inset = largest + op.extra[0] / 2 + 2;
    } else if (op.k[0] == op_shadow) {
        inset = std::max(op.radii[0], 0.0f) + 1;
    }
    const float k = std::ceil(inset);
    const float hx0 = op.shape[0] + k, hy0 = op.shape[1] + k, hx1 = op.shape[2] - k, hy1 = op.shape[3] - k;
    // The condition is negated as a whole so that NAN ends up here too. With k = 11 a rect must be
    // at least 11 + 32 + 11 = 54 pixels wide and high to be cut.
    if (!(inset >= 0 && k < kClipLimit && hx1 - hx0 >= kBandedHole && hy1 - hy0 >= kBandedHole)) {
        out.ops.push_back(op);
        return;
    }
    // The upper and lower bands take the full width and the side bands only the rows between them.
    // An overlap at the corners would blend those pixels twice.
    const float bands[4][4] = {{op.box[0], op.box[1], op.box[2], hy0},
                               {op.box[0], hy1, op.box[2], op.box[3]},
                               {op.box[0], hy0, hx0, hy1},
                               {hx1, hy0, op.box[2], hy1}};
    for (const auto& band : bands) {
        // Each band keeps the full shape, so a pixel gets the same result as in the uncut op.
        GpuOp part = op;
        std::copy(band, band + 4, part.box);
        out.ops.push_back(part);
    }
}

}  // namespace

size_t PictureAtlas::KeyHash::operator()(const Key& k) const {
    return size_t(PictureKey{uint64_t(reinterpret_cast<uintptr_t>(k.pixels)), k.width, k.height}.hash());
}

// The uploads point into the items' copies, so the two must go together.
void PictureAtlas::clear() {
    pages_.clear();
    items_.clear();
    index_.clear();
    uploads.clear();
}

// Finds or makes the slot for a picture, keyed by its address and size. New pictures fill shelves
// from left to right, and shelves stack downwards on the last page. The slot returned is not valid
// for null pixels, an empty size or a picture that does not fit a page with its margins.
AtlasSlot PictureAtlas::place(const uint8_t* pixels, int32_t width, int32_t height, bool& changed) {
    changed = false;
    if (!pixels || width <= 0 || height <= 0 || int64_t(width) + 2 > page_size_ || int64_t(height) + 2 > page_size_)
        return {};
    const size_t bytes = size_t(width) * size_t(height) * size_t(bpp_);
    const Key key{pixels, width, height};
    if (const auto found = index_.find(key); found != index_.end()) {
        // The same address may hold new pixels by now, so the bytes are compared; a changed
        // picture keeps its slot and is uploaded over the old one.
        Item& item = *items_[found->second];
        // The key holds the size, so the stored copy has exactly these bytes.
        if (item.copy.size() == bytes && std::memcmp(item.copy.data(), pixels, bytes) != 0) {
            std::memcpy(item.copy.data(), pixels, bytes);
            changed = true;
            uploads.push_back({item.copy.data(), item.slot.layer, item.slot.x, item.slot.y, width, height});
        }
        return item.slot;
    }
    if (pages_.empty()) pages_.push_back(Shelf{});
    Shelf* shelf = &pages_.back();
    // On a page of 64, a cursor at 41 and a width of 30 reach 41 + 30 + 1 = 72, so a new shelf
    // starts below the tallest picture of this one.
    if (shelf->cursor + width + 1 > page_size_) {
        shelf->cursor = 1;
        shelf->top += shelf->height + 1;
        shelf->height = 0;
    }
    // Once a page is added, space left on the earlier ones is not tried again.
    if (shelf->top + height + 1 > page_size_) {
        pages_.push_back(Shelf{});
        shelf = &pages_.back();
    }
    AtlasSlot slot{int32_t(pages_.size()) - 1, shelf->cursor, shelf->top, width, height, true};
    shelf->cursor += width + 1;
    shelf->height = std::max(shelf->height, height);
    auto item = std::make_unique<Item>();
    item->copy.assign(pixels, pixels + bytes);
    item->slot = slot;
    // Points to the atlas's own copy, not to the caller's pixels, so the upload stays readable
    // until clear().
    uploads.push_back({item->copy.data(), slot.layer, slot.x, slot.y, width, height});
    // The size is the index the item gets from the push_back below, so this must come first.
    index_.emplace(key, items_.size());
    items_.push_back(std::move(item));
    changed = true;
    return slot;
}

// Lists each stored picture again from its own copy, so that an empty texture can be filled
// without the sources. Pending uploads are dropped first because the full list covers them.
void PictureAtlas::upload_everything() {
    uploads.clear();
    for (const auto& item : items_)
        uploads.push_back({item->copy.data(), item->slot.layer, item->slot.x, item->slot.y, item->slot.width,
                           item->slot.height});
}

// Shrinks a picture of four bytes a pixel by averaging the block of source pixels under each
// output pixel. Both sides must be above zero, as the longer one is a divisor.
std::vector<uint8_t> scale_picture_to_fit(const uint8_t* pixels, int32_t w, int32_t h, int32_t limit, int32_t& out_w,
                                          int32_t& out_h) {
    // The longer side becomes `limit`; the other keeps the aspect.
    const int64_t longer = std::max(w, h);
    // A side that would round down to nothing stays 1: 4000 x 3 with a limit of 1000 becomes 1000
    // x 1.
    out_w = int32_t(std::clamp<int64_t>(int64_t(w) * limit / longer, 1, std::min(w, limit)));
    out_h = int32_t(std::clamp<int64_t>(int64_t(h) * limit / longer, 1, std::min(h, limit)));
    std::vector<uint8_t> out(size_t(out_w) * size_t(out_h) * 4);
    for (int32_t y = 0; y < out_h; ++y) {
        // Blocks meet without gap or overlap: 10 rows shrunk to 4 are taken as 0 to 2, 2 to 5, 5
        // to 7 and 7 to 10, each end excluded.
        const int64_t sy0 = int64_t(y) * h / out_h, sy1 = std::max<int64_t>(int64_t(y + 1) * h / out_h, sy0 + 1);
        for (int32_t x = 0; x < out_w; ++x) {
            const int64_t sx0 = int64_t(x) * w / out_w, sx1 = std::max<int64_t>(int64_t(x + 1) * w / out_w, sx0 + 1);
            double sum[4] = {0, 0, 0, 0};
            for (int64_t sy = sy0; sy < sy1; ++sy)
                for (int64_t sx = sx0; sx < sx1; ++sx) {
                    const uint8_t* p = pixels + (size_t(sy) * size_t(w) + size_t(sx)) * 4;
                    const double a = p[3];
                    // Colours are weighted by alpha so that the hidden colour of clear pixels does
                    // not bleed into the edges.
                    sum[0] += p[0] * a;
                    sum[1] += p[1] * a;
                    sum[2] += p[2] * a;
                    sum[3] += a;
                }
            uint8_t* o = &out[(size_t(y) * size_t(out_w) + size_t(x)) * 4];
            const double n = double(sy1 - sy0) * double(sx1 - sx0);
            // Colour is divided by the summed alpha and alpha by the pixel count: an opaque 200
            // beside a clear pixel gives colour 200 with alpha 128. A fully clear block has no sum
            // to divide by and becomes 0.
            for (int ch = 0; ch < 3; ++ch) o[ch] = sum[3] > 0 ? uint8_t(std::lround(sum[ch] / sum[3])) : 0;
            o[3] = uint8_t(std::lround(sum[3] / n));
        }
    }
    return out;
}

// Restricts a built list to one area: ops whose box or clip misses it are removed, the others have
// their clip narrowed, and a background fill goes underneath. Boxes that only touch the area's
// edge count as missing it. An empty area leaves an empty list, without the fill.
void limit_ops_to(OpList& list, const ui::Rect& area, ui::Color background) {
    const float ax0 = float(area.x0), ay0 = float(area.y0), ax1 = float(area.x1), ay1 = float(area.y1);
    std::erase_if(list.ops, [&](const GpuOp& op) {
        return area.empty() || op.box[2] <= ax0 || op.box[0] >= ax1 || op.box[3] <= ay0 || op.box[1] >= ay1 ||
               op.clip[2] <= ax0 || op.clip[0] >= ax1 || op.clip[3] <= ay0 || op.clip[1] >= ay1;
    });
    if (area.empty()) return;
    for (GpuOp& op : list.ops)
        set4(op.clip, std::max(op.clip[0], ax0), std::max(op.clip[1], ay0), std::min(op.clip[2], ax1),
             std::min(op.clip[3], ay1));
    GpuOp fill;
    fill.k[0] = op_fill;
    set4(fill.box, ax0, ay0, ax1, ay1);
    set4(fill.shape, ax0, ay0, ax1, ay1);
    set4(fill.clip, ax0, ay0, ax1, ay1);
    // Alpha is 1 whatever the background holds, so that what the target showed before is covered.
    set4(fill.color, background.r / 255.0f, background.g / 255.0f, background.b / 255.0f, 1.0f);
    // It goes in after the loop and at the front, so that it is drawn before all the others.
    list.ops.insert(list.ops.begin(), fill);
}

// Rebuilds the list for a frame. The caller must have set out.glyph_pages, since with 0 no text is
// emitted. The atlases start empty, so each picture is placed and uploaded anew, while scaled
// copies live on from one build to the next.
void build_ops(const PresentFrame& frame, OpList& out) {
    out.ops.clear();
    out.ramp.clear();
    out.masks.clear();
    out.pictures.clear();
    // Scaled copies whose source left the frame are dropped.
    std::erase_if(out.scaled, [&](const OpList::Scaled& s) {
        // The test is for the same shared copy, not for equal pixels.
        return !s.source || std::none_of(frame.kept.begin(), frame.kept.end(),
                                         [&](const SharedPixels& k) { return k == s.source; });
    });
    append_pictures(frame, out);
    const size_t runs = frame.runs.size();
    std::vector<bool> emitted(runs, false);
    // Emits the runs due before command i. A run at position 2 lies over commands 0 and 1 and
    // under command 2; a run without a position comes before the first command. Positions need not
    // be sorted, as emitted keeps a run from being drawn twice.
    auto emit_runs_up_to = [&](size_t i) {
        for (size_t r = 0; r < runs; ++r) {
            if (emitted[r]) continue;
            if (r < frame.run_positions.size() && frame.run_positions[r] > i) continue;
            emitted[r] = true;
            emit_text_run(frame.runs[r], frame.text_margin, out);
        }
    };
    for (size_t i = 0; i < frame.list.commands.size(); ++i) {
        emit_runs_up_to(i);
        GpuOp op;
        if (command_op(frame, frame.list.commands[i], out, op)) push_op(op, out);
    }
    // What is left has a position past the last command, or there were no commands at all.
    for (size_t r = 0; r < runs; ++r)
        if (!emitted[r]) emit_text_run(frame.runs[r], frame.text_margin, out);
}

}  // namespace tarnwick::gpu_ui
