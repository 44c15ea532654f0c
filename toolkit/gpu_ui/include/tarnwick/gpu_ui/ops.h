// The renderer's portable half: one frame's draw commands, text runs and
// pictures turned into the list of GPU ops that the panel shaders draw, one
// screen-aligned quad an op, with the gradient colours and the two picture
// atlases (masks, pictures) that the ops sample.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "tarnwick/gpu_ui/present_frame.h"
#include "tarnwick/panel_text/panel_text.h"

namespace tarnwick::gpu_ui {

// One op as the shaders read it from the structured buffer `ops`.
struct GpuOp {
    float box[4] = {0, 0, 0, 0};     // quad x0, y0, x1, y1
    float clip[4] = {0, 0, 0, 0};    // clamped to +-10000000
    float shape[4] = {0, 0, 0, 0};
    float radii[4] = {0, 0, 0, 0};
    float extra[4] = {0, 0, 0, 0};
    float color[4] = {0, 0, 0, 0};   // r, g, b as byte / 255; alpha
    int32_t tex[4] = {0, 0, 0, 0};   // texel rectangle x, y, width, height
    uint32_t k[4] = {0, 0, 0, 0};    // kind, layer, flags, first ramp index
};
static_assert(sizeof(GpuOp) == 128);

enum OpKind : uint32_t {
    op_fill = 0,
    op_gradient = 1,
    op_stroke = 2,
    op_circle = 3,
    op_ring = 4,
    op_line = 5,
    op_ellipse_ring = 6,
    op_shadow = 7,
    op_mask = 8,
    op_picture = 9,
    op_glyph = 10,
    op_pane_picture = 11,
    op_diamond = 12,
    op_overlay = 13,
};

inline constexpr float kClipLimit = 10000000.0f;

struct AtlasSlot {
    int32_t layer = 0, x = 0, y = 0, width = 0, height = 0;
    bool valid = false;
};

// Square pages packed on shelves, one empty texel between pictures and from
// the top and left edges. Items are found by their pixels, size (never by a
// hash alone) and copied in.
class PictureAtlas {
public:
    struct Upload {
        const uint8_t* pixels = nullptr;
        int32_t layer = 0, x = 0, y = 0, width = 0, height = 0;
    };

    PictureAtlas(int32_t page_size, int32_t bytes_per_pixel) : page_size_(page_size), bpp_(bytes_per_pixel) {}

    void clear();
    // An invalid slot for null pixels, a size of 0 or less, or one that does
    // not fit a page with its border (width + 2 or height + 2 above the page
    // size). `changed` is set when the item's bytes were (re)copied.
    AtlasSlot place(const uint8_t* pixels, int32_t width, int32_t height, bool& changed);

    int32_t page_size() const { return page_size_; }
    int32_t bytes_per_pixel() const { return bpp_; }
    int32_t page_count() const { return int32_t(pages_.size()); }
    size_t item_count() const { return items_.size(); }

    // Uploads waiting for the texture: one per changed placement.
    std::vector<Upload> uploads;
    // Replaces the uploads by one per item (a new texture needs them all).
    void upload_everything();

private:
    struct Shelf {
        int32_t cursor = 1, top = 1, height = 0;
    };
    struct Item {
        std::vector<uint8_t> copy;
        AtlasSlot slot;
    };
    struct Key {
        const uint8_t* pixels;
        int32_t width, height;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    int32_t page_size_, bpp_;
    std::vector<Shelf> pages_;
    std::vector<std::unique_ptr<Item>> items_;
    std::unordered_map<Key, size_t, KeyHash> index_;
};

inline constexpr int32_t kMaskPage = 1024;
inline constexpr int32_t kPicturePage = 2048;

// Everything build_ops makes for one frame, kept between frames so that its
// lists and atlases reuse their memory.
struct OpList {
    std::vector<GpuOp> ops;
    std::vector<float> ramp;  // four floats a colour
    PictureAtlas masks{kMaskPage, 1};
    PictureAtlas pictures{kPicturePage, 4};
    // Scaled copies of pictures too large for a page, by source copy.
    struct Scaled {
        SharedPixels source;
        std::vector<uint8_t> pixels;
        int32_t width = 0, height = 0;
    };
    std::vector<Scaled> scaled;
    std::vector<panel_text::GlyphQuad> quads;  // scratch
    // Glyphs are emitted only from pages the glyph texture holds: none
    // while there are no pages.
    uint32_t glyph_pages = 0;
};

// Rebuilds the op list, ramp and atlases from a frame (both atlases start
// empty each frame). A picture larger than a picture page is drawn from a
// copy scaled to fit the page; masks too large, gradients without colours,
// degenerate ellipse rings and shadows without blur draw nothing. A stroke
// or shadow whose inside draws nothing and is at least 32 px each way
// becomes four ops, the bands of its box around that inside.
void build_ops(const PresentFrame& frame, OpList& out);

// Keeps only what draws within `area`: ops whose box misses it go, the
// others are clipped to it, and an opaque fill of `background` over the
// area goes first (it stands for the clear of a whole frame).
void limit_ops_to(OpList& list, const ui::Rect& area, ui::Color background);
// A picture of w x h scaled into at most `limit` x `limit` with its aspect
// kept (alpha-weighted box filter); out_w and out_h give the new size.
std::vector<uint8_t> scale_picture_to_fit(const uint8_t* pixels, int32_t w, int32_t h, int32_t limit, int32_t& out_w,
                                          int32_t& out_h);

}  // namespace tarnwick::gpu_ui
