// One painted frame on its way from the UI thread to the presenter's worker,
// and the UI thread's store of the pictures that frames point to: every mask
// and picture a frame's commands draw is pinned as an immutable shared copy,
// so that the painters may change or free their pixels as soon as the frame
// is posted, and a picture that does not change is copied once.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tarnwick/ui/canvas.h"

namespace tarnwick::gpu_ui {

using SharedPixels = std::shared_ptr<const std::vector<uint8_t>>;

// A picture drawn whole into a rectangle of the frame (the pane's image, or
// the overlay over it): BGRA bytes, straight alpha.
struct FramePicture {
    SharedPixels pixels;
    int32_t width = 0, height = 0;
    uint64_t serial = 0;  // changes whenever the pixels change
    ui::Rect rect;

    // Pixels present, a positive size and a rectangle to draw into.
    bool drawable() const { return pixels && width > 0 && height > 0 && !rect.empty(); }
    // Enough bytes for width x height x 4.
    bool complete() const;
};

// Which copy a pixel pointer is: a one-byte mask or a BGRA picture. One
// buffer may serve as both, so the kind is part of its identity.
enum class PictureKind : uint8_t { Mask = 0, Picture = 1 };

// A picture's identity: its pixels, size and kind. `hash` mixes them into
// 64 bits (the pointer times the golden-ratio constant, the width shifted
// up, the height); a hash is never taken for the identity itself.
struct PictureKey {
    uint64_t pointer = 0;
    int32_t width = 0, height = 0;
    PictureKind kind = PictureKind::Picture;

    bool operator==(const PictureKey&) const = default;
    uint64_t hash() const;
};

struct PictureKeyHash {
    size_t operator()(const PictureKey& k) const { return size_t(k.hash()); }
};

// Bytes of a mask or picture of that size (0 for a size of 0 or less).
uint64_t picture_bytes(PictureKind kind, int32_t width, int32_t height);

struct PictureStore {
    struct Entry {
        SharedPixels copy;
        uint64_t last_frame = 0;
    };
    std::unordered_map<PictureKey, Entry, PictureKeyHash> entries;
    uint64_t counter = 0;
    // Copies made since the store was created (for the tests).
    uint64_t copies_made = 0;
};

struct PresentFrame {
    int32_t width = 0, height = 0;
    ui::Color background{0, 0, 0, 1};
    FramePicture pane;
    FramePicture overlay;
    ui::DrawList list;
    std::vector<ui::TextRun> runs;
    std::vector<uint32_t> run_positions;  // commands before each run
    int32_t text_margin = 0;
    std::vector<SharedPixels> kept;  // the copies the commands point to
    // The part of the frame that differs from the frame posted before it;
    // empty means the whole frame. The presenter draws only this part over
    // what it showed last (the whole frame when it has nothing to draw
    // over: the first frame, another size).
    ui::Rect changed{};

    // Points every mask and picture command at an immutable copy from the
    // store and pins each copy in `kept`; drops the store's entries that this
    // frame does not use. UI thread only.
    void prepare(PictureStore& store);
};

std::unique_ptr<PresentFrame> new_present_frame();

// The part a frame must draw when it replaces `dropped`, a frame posted
// before it that was never drawn: both parts, or the whole frame when
// either was whole.
ui::Rect changed_over(const PresentFrame& frame, const PresentFrame& dropped);

}  // namespace tarnwick::gpu_ui
