/*
 * Makes a frame independent of the painter's memory, so that another thread can draw it later.
 * prepare() points each mask and picture command at a shared copy of its pixels, held by the frame
 * and by a store that lets the next frame reuse it. changed_over() joins the changed areas of two
 * frames when one replaces the other.
 */
#include "tarnwick/gpu_ui/present_frame.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::gpu_ui {

bool FramePicture::complete() const {
    // The product is 64-bit so that large sizes cannot wrap; surplus bytes are accepted.
    return pixels && width > 0 && height > 0 && pixels->size() >= uint64_t(width) * uint64_t(height) * 4;
}

uint64_t PictureKey::hash() const {
    return (pointer * 0x9E3779B97F4A7C15ull) ^ (uint64_t(uint32_t(width)) << 32) ^ uint64_t(uint32_t(height)) ^
           uint64_t(kind);
}

uint64_t picture_bytes(PictureKind kind, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    return uint64_t(width) * uint64_t(height) * (kind == PictureKind::Mask ? 1u : 4u);
}

void PresentFrame::prepare(PictureStore& store) {
    const uint64_t n = ++store.counter;
    std::unordered_set<const std::vector<uint8_t>*> pinned;
    for (ui::DrawCommand& c : list.commands) {
        const bool mask = c.kind == uint8_t(ui::DrawKind::Mask);
        if (!(mask || c.kind == uint8_t(ui::DrawKind::Picture)) || !c.pixels || c.pixel_width <= 0 ||
            c.pixel_height <= 0)
            continue;
        const PictureKind kind = mask ? PictureKind::Mask : PictureKind::Picture;
        const uint64_t bytes = picture_bytes(kind, c.pixel_width, c.pixel_height);
        const PictureKey key{uint64_t(reinterpret_cast<uintptr_t>(c.pixels)), c.pixel_width, c.pixel_height, kind};
        PictureStore::Entry& entry = store.entries[key];
        // The address alone proves nothing, since its pixels may have changed. A new copy is made
        // rather than the old one overwritten, because an earlier frame may still be reading that.
        if (!entry.copy || entry.copy->size() != bytes || std::memcmp(entry.copy->data(), c.pixels, bytes) != 0) {
            entry.copy = std::make_shared<const std::vector<uint8_t>>(c.pixels, c.pixels + bytes);
            ++store.copies_made;
        }
        // Every copy a command points to is held by the frame, also when an
        // entry's copy was replaced earlier in this same frame.
        if (pinned.insert(entry.copy.get()).second) kept.push_back(entry.copy);
        entry.last_frame = n;
        c.pixels = entry.copy->data();
    }
    // Drops what this frame did not use; earlier frames keep their copies alive through kept.
    std::erase_if(store.entries, [n](const auto& item) { return item.second.last_frame != n; });
}

std::unique_ptr<PresentFrame> new_present_frame() { return std::make_unique<PresentFrame>(); }

ui::Rect changed_over(const PresentFrame& frame, const PresentFrame& dropped) {
    // Without two known areas on the same size no union is valid, so the result is empty.
    if (frame.changed.empty() || dropped.changed.empty() || frame.width != dropped.width ||
        frame.height != dropped.height)
        return {};
    const ui::Rect& a = frame.changed;
    const ui::Rect& b = dropped.changed;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace tarnwick::gpu_ui
