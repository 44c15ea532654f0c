// The render target's memory-pressure hook: before a VRAM allocation is
// refused, the shadow atlas shrinks to a quarter of its cells or, without an
// atlas to shrink, the key's shadow map drops cascade layers; the emptied
// blocks go back to the driver and the allocator retries.
#include <algorithm>

#include "gpu/log_stream.h"
#include "passes/shadow/shadow_pass.h"
#include "target/target.h"

namespace tarnwick::render {

bool shadow_give_back(void* user, int phase, uint64_t size) {
    auto* t = static_cast<Render_Target*>(user);
    if (!t) return false;
    Forward_Pass& f = t->forward;
    Shadow_Atlas& a = f.shadows.atlas;
    Shadow_Pass& s = f.shadow;
    if (phase == 0) {
        // Images a command buffer being recorded may refer to stay.
        for (uint32_t i = 0; i < t->pool.count; ++i)
            if (t->pool.contexts[i].recording) return false;
        // The layers a frame uses stay; the frame drawing hears of it.
        if (s.prepared) {
            if (t->drawing) t->shadow_memory_short = true;
            return false;
        }
        if (a.allocator && a.usable && a.cells >= 3) {
            if (a.cells_before_give_back == 0) a.cells_before_give_back = a.cells;
            uint32_t cells = std::max(a.cells / 4, 2u);
            atlas_release(a);
            release_empty_blocks(*a.allocator);
            const bool quiet = a.allocator->quiet;
            a.allocator->quiet = true;
            Vk_Error e = atlas_alloc(a, cells);
            while (e == Vk_Error::Out_Of_Device_Memory && cells > 2) {
                cells = std::max(cells / 4, 2u);
                e = atlas_alloc(a, cells);
            }
            a.usable = e == Vk_Error::None;
            a.cell_cap = a.usable ? a.cells : 2;
            a.allocator->quiet = quiet;
            forward_rebind_shadow(shadow_inputs(f));
            return true;
        }
        if (s.allocator && s.layer_count >= 2) {
            if (s.layers_before_give_back == 0) s.layers_before_give_back = s.layer_count;
            int64_t count = s.layer_count - 1;
            shadow_free_layers(s);
            release_empty_blocks(*s.allocator);
            const bool quiet = s.allocator->quiet;
            s.allocator->quiet = true;
            Vk_Error e = shadow_alloc_layers(s, *s.allocator, count);
            while (e == Vk_Error::Out_Of_Device_Memory && count > 1) e = shadow_alloc_layers(s, *s.allocator, --count);
            s.allocator->quiet = quiet;
            forward_rebind_shadow(shadow_inputs(f));
            return true;
        }
        // A streamed capture halves its block pool when its next frame begins.
        if (t->frame.splat.stream) t->frame.splat.give_back = true;
        // Nothing left to give.
        if (t->drawing) t->shadow_memory_short = true;
        return false;
    }
    const char* word = phase == 1 ? "then fit" : "was still refused";
    if (a.cells_before_give_back != 0) {
        const uint32_t now = a.usable ? a.cells : 0;
        log_stream_fmt(log_info,
                       "[INFO] tarnwick_render: the shadow atlas gave back cells, {} -> {}, for a {} byte allocation, "
                       "which {}; the atlas commits {} bytes\n",
                       a.cells_before_give_back, now, size, word, a.depth.allocation.size + a.colour.allocation.size);
        a.cells_before_give_back = 0;
        a.shrunk = true;
        a.cells_after_shrink = now;
    }
    if (s.layers_before_give_back != 0) {
        log_stream_fmt(log_info,
                       "[INFO] tarnwick_render: the key's shadow map gave back {} cascade layer(s), {} -> {}, for a {} "
                       "byte allocation, which {}; the set commits {} bytes\n",
                       s.layers_before_give_back - s.layer_count, s.layers_before_give_back, s.layer_count, size, word,
                       s.depth_layers.allocation.size + s.colour_layers.allocation.size);
        s.layers_before_give_back = 0;
    }
    return false;
}

}  // namespace tarnwick::render
