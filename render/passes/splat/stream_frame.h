// The render thread's share of a streamed splat capture: the stream begins
// and ends with the request's path, each frame hands the camera view to the
// stream worker, adopts its newest draw order, stages decoded files for the
// pack dispatch, fades blocks in and out, measures the splat budget, and
// sizes the splat pass's buffers for the blocks to draw.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gpu/resources.h"
#include "passes/splat/splat_pass.h"
#include "passes/splat/stream_state.h"

namespace tarnwick::render {

inline constexpr int64_t stream_page_bytes = 1310720;  // 64 blocks of 1024 splats of 20 bytes
inline constexpr int64_t stream_file_table_bytes = stream_file_table_records * stream_file_record_bytes;
inline constexpr double stream_fade_ms = 300.0;

// One staged file waiting for its pack dispatch.
struct Pack_Job {
    int64_t slot = 0;
    VkDescriptorSet set = VK_NULL_HANDLE;
    uint32_t file = 0, texels = 0, copies = 0, zero = 0;
    int64_t record_offset = 0;  // of the file's codebook record in the slot
};

struct Splat_Stream {
    Stream_State state;
    std::vector<Gpu_Buffer> slots;  // host-visible staging
    Gpu_Buffer pool, file_table;
    Stream_Order* order = nullptr;
    Stream_View last_view;
    bool last_view_valid = false;
    std::vector<uint8_t> block_alpha, block_fade, block_written;
    std::vector<double> block_fade_start;
    std::vector<int32_t> fading_blocks, faded_out;
    int64_t change_count = 0;
    std::array<std::vector<Pack_Job>, 2> pack_jobs;
    int row = 0;
    bool row_recorded = false;
    int64_t budget = 4'000'000, budget_cap = 250'000;
    // The measurement of the splat budget.
    bool settled = false;
    double quiet_since_ms = 0.0, window_start_ms = 0.0;
    std::vector<double> samples;
    double sum_project = 0.0, sum_sort = 0.0, sum_draw = 0.0, sum_splats = 0.0;
    int64_t frames = 0;
    int64_t drawn_splats = 0;
    uint32_t width = 0, height = 0;
};

// The stream's pool in pages for a VRAM budget: a quarter of it, 1 to
// 65,536 pages, lowered by a page cap of at least 1 and by the device's
// storage range (the pool is bound whole).
int64_t stream_pages_for(uint64_t vram_budget, int64_t page_cap, uint64_t storage_range);

// `TARNWICK_STREAM_BUDGET` when it parses to at least 1, else 0.
int64_t stream_budget_override();

// The frame step: begins, keeps or ends the pass's stream for the request,
// and prepares the splat pass's buffers for this frame's blocks. Sets
// `change_key` (0 without a stream).
Vk_Error splat_stream_frame(Splat_Pass& pass, const Device& device, Gpu_Allocator& allocator,
                            const Request_View& request, int64_t& change_key);

// Ends the pass's stream and frees everything it held.
void stream_end(Splat_Pass& pass);

// Records the current row's pack work once (the frame recorder's part).
void splat_stream_record_pack(VkCommandBuffer cb, Splat_Pass& pass);

// Gives the slots of a row's pack jobs back to the worker once the frame
// that packed them is done.
void stream_row_release(Splat_Stream& stream, int row);

// The current row after the frame, when the recorder recorded it.
void splat_stream_frame_done(Splat_Pass& pass);

// The fades of a newly adopted order: blocks that faded out before are
// opaque again unless they fade anew, and each listed block starts fading
// in (from alpha 0) or out at the order's time.
void stream_fades_start(Splat_Stream& stream, const Stream_Order& order);

// Moves every fading block's alpha on to `now_ms` (300 ms a fade); a fade
// that ended leaves the list (a faded-out block waits in `faded_out` for
// the next order). True when any alpha changed.
bool stream_fades_advance(Splat_Stream& stream, double now_ms);

// True when the last frame step left the picture still changing.
bool stream_unsettled();

}  // namespace tarnwick::render
