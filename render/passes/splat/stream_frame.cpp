/*
 * Runs the render thread's side of a streamed capture: each frame it opens or keeps the stream,
 * publishes a changed view, takes the newest order and the decoded files, stages the files and
 * writes the block entries to draw. splat_stream_frame must come before splat_stream_record_pack,
 * which turns the staged jobs into copies and dispatches. A staging slot passes from the free
 * queue to a decoded file, then to a pack job in one of two rows, and returns to the queue when
 * that row is released. Frame times measured along the way set the splat budget.
 */
#include "passes/splat/stream_frame.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "frame_data/frame_math.h"
#include "gpu/descriptor_pool.h"
#include "gpu/log_stream.h"
#include "gpu/vk_dispatch.h"
#include "tarnwick/base/sys.h"

namespace tarnwick::render {

namespace {

// Describes the latest splat_stream_frame call only: it is cleared at the start of each call, so
// an early return leaves it false.
bool unsettled_flag = false;

// For the block pool and the file table: shaders access both as storage, and the file table is
// also the target of buffer copies.
constexpr uint32_t storage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;

// The variable only has to exist; its value is not looked at.
bool tracing() { return sys_getenv("TARNWICK_STREAM_TRACE").has_value(); }

// Called after the push, publish or exchange it announces, so that a woken worker finds the new
// value.
void wake_worker(Stream_State& s) { stream_raise(s.worker_wake, 1, false); }

// The record and everything the render thread made for it; the threads are
// stopped first.
void stream_free(Splat_Pass& pass, Splat_Stream* st) {
    // Stopping the threads must stay first: the slots' mapped memory, the file and the state they
    // share are all released below.
    if (!st) return;
    Stream_State& s = st->state;
    stream_threads_stop(s);
    stream_order_free(st->order);
    st->order = nullptr;
    for (std::vector<Pack_Job>& row : st->pack_jobs) row.clear();
    if (pass.device)
        for (VkDescriptorPool pool : pass.pack_pools)
            if (pool) vk.vkResetDescriptorPool(pass.device->device, pool, 0);
    if (pass.allocator) {
        for (Gpu_Buffer& b : st->slots) gpu_buffer_destroy(*pass.allocator, b);
        gpu_buffer_destroy(*pass.allocator, st->pool);
        gpu_buffer_destroy(*pass.allocator, st->file_table);
    }
    stream_file_close(s.file);
    delete st;
}

// A staged slot's tail: the block copies after the texels, then the file's
// codebook record.
void write_slot_tail(const Decoded_File& d, uint8_t* slot) {
    // The texels fill the first 4 * words bytes and are left untouched. With 1000 words and 10
    // copies of 12 bytes, the copies start at byte 4000 and the record at byte 4120, the same
    // offset that stage stores in the pack job.
    uint8_t* at = slot + 4 * d.words;
    std::memcpy(at, d.copies.data(), d.copies.size() * sizeof(Block_Copy));
    at += d.copies.size() * sizeof(Block_Copy);
    float record[520] = {};
    std::memcpy(record, d.scales, sizeof d.scales);
    // 0.28209479 is the constant degree 0 spherical harmonic, so this turns a coefficient into a
    // colour value. Negative results are cut to 0: a coefficient of -2 gives 0.5 - 0.564, hence 0.
    for (int i = 0; i < 256; ++i) record[256 + i] = std::max(0.0f, 0.5f + 0.28209479f * d.sh0[i]);
    for (int k = 0; k < 3; ++k) {
        record[512 + k] = d.means_min[k];
        record[515 + k] = d.means_max[k];
    }
    record[518] = d.is_environment ? 1.0f : 0.0f;
    // Floats 512 to 517 hold the minimum and maximum means and 518 the environment flag, so 519
    // floats (2076 bytes) are copied and the last array element is not.
    std::memcpy(at, record, 519 * sizeof(float));
}

// Creates the staging slots and hands them to the free queue. It may stop early when memory runs
// out, but fewer than four slots count as failure, and then those already made are destroyed.
Vk_Error make_slots(Splat_Stream& st, Gpu_Allocator& a) {
    Stream_State& s = st.state;
    const uint64_t host = a.system_budget ? a.system_budget : (uint64_t(2) << 30);
    const int64_t per = std::max<int64_t>(1, s.slot_bytes);
    // A quarter of the host budget, at most 512 MiB, is divided into slots, and the count is kept
    // between 4 and 256. Without a stated budget 2 GiB is assumed, so slots of 8 MiB give 512 / 8
    // = 64.
    const int64_t count = std::min<int64_t>(256, std::max<int64_t>(4, int64_t(std::min<uint64_t>(host / 4, 536870912)) / per));
    std::vector<uint32_t*> memory;
    for (int64_t i = 0; i < count; ++i) {
        Gpu_Buffer b;
        if (alloc_buffer(a, b, uint64_t(s.slot_bytes), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                         true, false, false) != Vk_Error::None)
            break;
        if (!b.allocation.mapped) {
            gpu_buffer_destroy(a, b);
            break;
        }
        memory.push_back(static_cast<uint32_t*>(b.allocation.mapped));
        st.slots.push_back(b);
    }
    if (st.slots.size() < 4) {
        for (Gpu_Buffer& b : st.slots) gpu_buffer_destroy(a, b);
        st.slots.clear();
        return Vk_Error::Out_Of_Device_Memory;
    }
    // The addresses are in place before the first index is pushed, so whoever pops an index can
    // look up its memory.
    s.slot_memory = std::move(memory);
    for (size_t i = 0; i < st.slots.size(); ++i) s.free_slots.push(int64_t(i));
    wake_worker(s);
    return Vk_Error::None;
}

// Frees the files from index `from` on and returns their slots. Earlier entries are skipped
// because stage has already freed them, and their slots now belong to pack jobs.
void give_back_files(Stream_State& s, std::vector<Decoded_File*>& files, size_t from) {
    for (size_t i = from; i < files.size(); ++i) {
        s.free_slots.push(files[i]->slot);
        stream_decoded_free(files[i]);
    }
    files.clear();
    wake_worker(s);
}

// Turns each decoded file into a pack job of the current row: completes its slot, binds the slot
// and the pool in a descriptor set, and marks its blocks as written. On an error the file at hand
// and those after it are given back, while the jobs already made stay queued.
Vk_Error stage(Splat_Pass& pass, Splat_Stream& st, std::vector<Decoded_File*>& files, bool& staged) {
    Stream_State& s = st.state;
    const bool trace = tracing();
    for (size_t i = 0; i < files.size(); ++i) {
        Decoded_File* d = files[i];
        if (trace) log_stream_fmt(log_info, "stream trace: staging file {}: {} blocks\n", d->file, d->copies.size());
        const int64_t need = 12 * int64_t(d->copies.size()) + 4 * d->words + stream_file_record_bytes;
        if (s.slot_bytes < need || d->slot < 0 || size_t(d->slot) >= st.slots.size()) {
            give_back_files(s, files, i);
            return Vk_Error::Out_Of_Device_Memory;
        }
        Gpu_Buffer& slot = st.slots[size_t(d->slot)];
        write_slot_tail(*d, static_cast<uint8_t*>(slot.allocation.mapped));
        // Makes the CPU's writes visible to the device where the mapped memory is not coherent.
        allocation_flush(*pass.allocator, slot.allocation);
        VkDescriptorSet set = VK_NULL_HANDLE;
        VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        alloc.descriptorPool = pass.pack_pools[size_t(st.row)];
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &pass.pack_set_layout;
        const Vk_Error e = vk_check(vk.vkAllocateDescriptorSets(pass.device->device, &alloc, &set), Vk_Error::No_Feature);
        if (e != Vk_Error::None) {
            give_back_files(s, files, i);
            return e;
        }
        const VkDescriptorBufferInfo infos[2] = {{slot.buffer, 0, VK_WHOLE_SIZE}, {st.pool.buffer, 0, VK_WHOLE_SIZE}};
        const VkWriteDescriptorSet writes[2] = {buffer_write(set, 0, &infos[0]), buffer_write(set, 1, &infos[1])};
        vk.vkUpdateDescriptorSets(pass.device->device, 2, writes, 0, nullptr);
        st.pack_jobs[size_t(st.row)].push_back({d->slot, set, uint32_t(d->file), uint32_t(d->texels),
                                                uint32_t(d->copies.size()), 0,
                                                4 * d->words + 12 * int64_t(d->copies.size())});
        // A block that receives new contents starts opaque with no fade kind, whatever its former
        // contents were doing. The arrays share one size, so the single bound covers all three
        // writes.
        for (const Block_Copy& c : d->copies)
            if (c.block < st.block_alpha.size()) {
                st.block_written[c.block] = 1;
                st.block_alpha[c.block] = 255;
                st.block_fade[c.block] = 0;
            }
        // Only the decoded file ends here; its slot stays taken, because the job's copy and
        // dispatch still read from it.
        stream_decoded_free(d);
        files[i] = nullptr;
        staged = true;
    }
    files.clear();
    return Vk_Error::None;
}

// Takes ownership of `order` and frees the one drawn until now. The fades start before the
// sequence number is published, so the worker learns of an order only once it is in effect here.
void adopt(Splat_Stream& st, Stream_Order* order) {
    Stream_State& s = st.state;
    stream_order_free(st.order);
    st.order = order;
    if (tracing()) {
        int64_t never = 0, first = -1;
        for (const Draw_Block& b : order->blocks)
            if (b.block >= st.block_written.size() || !st.block_written[b.block]) {
                if (first < 0) first = b.block;
                ++never;
            }
        log_stream_fmt(log_info, "stream trace: order {} draws {} blocks, {} never written (first {})\n", order->seq,
                       order->blocks.size(), never, first);
    }
    stream_fades_start(st, *order);
    s.drawn_seq_in.exchange(order->seq);
    wake_worker(s);
}


// Sets the budget from real frame times. It waits for 2000 ms without staging, samples for at
// least 1500 ms, then scales the mean splat count to a 10 ms frame. After that it is settled, and
// only a change of the frame size starts it again.
void measure(Splat_Pass& pass, Splat_Stream& st, const Request_View& request, bool staged) {
    Stream_State& s = st.state;
    const double now = stream_now_ms(s);
    double total = -1.0;
    // Stays at -1 when no timestamps were read, so such a frame adds no time sample but still
    // counts towards the mean splat count.
    if (pass.timings_pending && pass.queries && splat_read_timings(pass))
        total = pass.project_ms + pass.sort_ms + pass.draw_ms;
    if (request.width != st.width || request.height != st.height) {
        st.width = request.width;
        st.height = request.height;
        st.settled = false;
        st.quiet_since_ms = now;
    }
    if (staged) st.quiet_since_ms = now;
    if (st.settled) return;
    if (now - st.quiet_since_ms < 2000.0) {
        // Zero stands for "no window open". Staging during a window resets the quiet time, so the
        // samples taken so far are dropped.
        st.window_start_ms = 0.0;
    } else if (st.window_start_ms == 0.0) {
        st.window_start_ms = now;
        st.samples.clear();
        st.sum_project = st.sum_sort = st.sum_draw = st.sum_splats = 0.0;
        st.frames = 0;
    } else {
        if (total >= 0.0) {
            st.samples.push_back(total);
            st.sum_project += pass.project_ms;
            st.sum_sort += pass.sort_ms;
            st.sum_draw += pass.draw_ms;
        }
        // The count is still that of the previous frame, because splat_stream_frame updates it
        // after this call; the timings read above are from an earlier frame too.
        st.sum_splats += double(st.drawn_splats);
        ++st.frames;
        if (now - st.window_start_ms >= 1500.0) {
            st.window_start_ms = 0.0;
            st.settled = true;
            const double mean = st.sum_splats / double(std::max<int64_t>(1, st.frames));
            // Below 200000 splats on average, or without a single sample, the budget keeps its
            // value, yet the stream still counts as settled.
            if (!st.samples.empty() && mean >= 200000.0) {
                std::sort(st.samples.begin(), st.samples.end());
                // With an even number of samples this is the upper of the two middle ones: index 2
                // of 4.
                const double median = st.samples[st.samples.size() / 2];
                if (median > 0.0) {
                    // A mean of 2000000 splats with a median of 8 ms gives 2000000 * 10 / 8 =
                    // 2500000. The cap is never below 250000, so the result is not either.
                    st.budget = std::min(st.budget_cap, std::max<int64_t>(250000, int64_t(mean * 10.0 / median)));
                    if (const int64_t o = stream_budget_override(); o >= 1)
                        st.budget = std::min(st.budget_cap, std::max<int64_t>(250000, o));
                    const double n = double(st.samples.size());
                    log_stream_fmt(log_info,
                                   "stream: {}: {:.0f} splats drew in {:.2f} ms (project {:.2f}, sort {:.2f}, draw "
                                   "{:.2f}), so the budget is {}\n",
                                   s.path, mean, median, st.sum_project / n, st.sum_sort / n, st.sum_draw / n,
                                   st.budget);
                    s.budget_in.exchange(st.budget);
                    wake_worker(s);
                }
            }
        }
    }
    // While a window is open each frame counts as a change, so the caller gets a new change key
    // every time.
    if (st.window_start_ms != 0.0) ++st.change_count;
}

// Builds the view the worker orders by, without the sub-pixel jitter, so a camera at rest yields
// the same matrix every frame and is not published again.
Stream_View view_of(const Request_View& request) {
    const wire::CameraRecord& c = request.header.camera;
    const Vec3 eye{c.eye_x, c.eye_y, c.eye_z}, target{c.target_x, c.target_y, c.target_z};
    const Mat4 projection = projection_of_camera(c, request.width, request.height);
    const Mat4 vp = mat4_multiply(projection, look_at_view(eye, target, {c.up_x, c.up_y, c.up_z}));
    Stream_View v;
    std::copy(std::begin(vp.m), std::end(vp.m), v.view_projection);
    v.eye[0] = eye.x, v.eye[1] = eye.y, v.eye[2] = eye.z;
    const float dx = target.x - eye.x, dy = target.y - eye.y, dz = target.z - eye.z;
    const float l = std::sqrt(dx * dx + dy * dy + dz * dz);
    // When eye and target coincide there is no direction, and `forward` keeps its initial value
    // instead of being divided by zero.
    if (l > 0.0f) v.forward[0] = dx / l, v.forward[1] = dy / l, v.forward[2] = dz / l;
    v.min_distance = std::clamp(c.near_z, 0.0001f, 0.05f);
    // Pixels covered by one unit at distance one: a height of 1080 and a matrix element of 2 or -2
    // both give 1080. Only the size matters, not whether the projection flips y.
    v.pixel_scale = float(request.height) * std::fabs(projection.m[5]) * 0.5f;
    return v;
}

// Begins or keeps the stream; false when the request streams nothing.
Vk_Error stream_begin(Splat_Pass& pass, const Device& device, Gpu_Allocator& a, const Request_View& request,
                      bool& live) {
    live = false;
    const std::string_view path = request.splats.stream_path;
    if (path.empty()) {
        stream_end(pass);
        return Vk_Error::None;
    }
    if (pass.stream) {
        const int64_t pages = pass.stream->state.pages;
        // A different path starts afresh without a page cap. A give-back request keeps the path
        // but restarts the stream with half its pages, for example 1000 becoming a cap of 500.
        if (pass.stream->state.path != path) {
            stream_end(pass);
            pass.page_cap = 0;
        } else if (pass.give_back) {
            pass.page_cap = std::max<int64_t>(1, pages / 2);
            log_stream_fmt(log_info, "stream: {}: the pool gives memory back, {} -> {} pages\n", path, pages,
                           pass.page_cap);
            stream_end(pass);
            pass.give_back = false;
        } else {
            live = true;
            return Vk_Error::None;
        }
    }
    Splat_Stream* st = new Splat_Stream;
    Stream_State& s = st->state;
    s.path = std::string(path);
    uint32_t code = 0;
    // Attached to the pass before anything can fail, so that stream_end can free a partly built
    // stream.
    pass.stream = st;
    live = true;
    if (!stream_file_open(s.path, s.file, code)) {
        log_stream_fmt(log_warn, "stream: {} could not be opened (GetLastError {})\n", s.path, code);
        // The failed stream stays attached and live, so the same path is not opened again on every
        // frame; another path replaces it.
        s.error = "the capture could not be opened";
        s.status.store(stream_failed);
        return Vk_Error::None;
    }
    s.pages = stream_pages_for(a.vram_budget, pass.page_cap, device.properties.limits.maxStorageBufferRange);
    st->budget = 4'000'000;
    if (const int64_t o = stream_budget_override(); o >= 1) st->budget = o;
    // A quarter of the video memory budget divided by 136, but at least 250000: 8 GiB gives
    // 15790320.
    st->budget_cap = std::max<int64_t>(250'000, int64_t(double(a.vram_budget) * 0.25 / 136.0));
    Vk_Error e = alloc_buffer(a, st->pool, uint64_t(s.pages * stream_page_bytes), storage, false, false, true);
    if (e == Vk_Error::None)
        e = alloc_buffer(a, st->file_table, uint64_t(stream_file_table_bytes), storage, false, false, true);
    if (e != Vk_Error::None) {
        stream_end(pass);
        live = false;
        return e;
    }
    // There are 64 blocks to a page. The four arrays share this size, which lets a check against
    // one of them cover the others, and no block counts as written yet.
    const size_t blocks = size_t(s.pages * 64);
    st->block_alpha.assign(blocks, 255);
    st->block_fade.assign(blocks, 0);
    st->block_written.assign(blocks, 0);
    st->block_fade_start.assign(blocks, 0.0);
    s.archive.pool.budget = st->budget;
    // Comes last, because the threads work on the state filled in above.
    stream_threads_start(s);
    return Vk_Error::None;
}

}  // namespace

void stream_fades_start(Splat_Stream& st, const Stream_Order& order) {
    // Blocks that faded out and were not faded again are opaque once more.
    for (int32_t b : st.faded_out)
        if (size_t(b) < st.block_fade.size() && st.block_fade[size_t(b)] == 0) st.block_alpha[size_t(b)] = 255;
    st.faded_out.clear();
    for (const Fade_Entry& f : order.fades) {
        if (f.block >= st.block_alpha.size()) continue;
        // A nonzero kind means the block is already in the list, so it is added only once. This
        // must be read before the next line overwrites the kind.
        if (st.block_fade[f.block] == 0) st.fading_blocks.push_back(int32_t(f.block));
        st.block_fade[f.block] = uint8_t(f.kind);
        // The fade runs from the order's own time, so an order adopted late joins its fades part
        // of the way through.
        st.block_fade_start[f.block] = order.time_ms;
        if (f.kind == 1) st.block_alpha[f.block] = 0;
    }
}

// Moves every running fade to time `now` and tells whether any alpha changed. Kind 2 runs from
// opaque to clear, other kinds from clear to opaque.
bool stream_fades_advance(Splat_Stream& st, double now) {
    bool changed = false;
    for (size_t i = 0; i < st.fading_blocks.size();) {
        const size_t b = size_t(st.fading_blocks[i]);
        const double u = (now - st.block_fade_start[b]) / stream_fade_ms;
        double t = std::clamp(u, 0.0, 1.0);
        if (st.block_fade[b] == 2) t = 1.0 - t;
        // Rounds to the nearest step: halfway through a fade-in 0.5 + 127.5 gives 128, and the
        // ends give exactly 0 and 255.
        const uint8_t alpha = uint8_t(0.5 + 255.0 * t);
        changed |= alpha != st.block_alpha[b];
        st.block_alpha[b] = alpha;
        if (u >= 1.0) {
            if (st.block_fade[b] == 2) st.faded_out.push_back(int32_t(b));
            st.block_fade[b] = 0;
            // The last entry takes the finished one's place, so `i` must not advance, or that
            // entry would miss this frame.
            st.fading_blocks[i] = st.fading_blocks.back();
            st.fading_blocks.pop_back();
            continue;
        }
        ++i;
    }
    return changed;
}

// Takes a quarter of the memory budget in whole pages, then applies the limits: a budget worth 400
// pages gives 100, and a cap of 60 makes it 60. A cap below 1 or a range of 0 sets no limit, and
// the result is at least one page.
int64_t stream_pages_for(uint64_t vram_budget, int64_t page_cap, uint64_t storage_range) {
    int64_t pages = int64_t(std::min<double>(65536.0, double(vram_budget) * 0.25 / double(stream_page_bytes)));
    pages = std::clamp<int64_t>(pages, 1, 65536);
    if (page_cap >= 1) pages = std::min(pages, page_cap);
    if (storage_range > 0) pages = std::min<int64_t>(pages, std::max<int64_t>(1, int64_t(storage_range / stream_page_bytes)));
    return pages;
}

// Gives 0, meaning no override, when the variable is unset, empty, out of range, below 1 or
// followed by other characters: "3000000" counts, "3000000x" does not.
int64_t stream_budget_override() {
    const std::optional<std::string> value = sys_getenv("TARNWICK_STREAM_BUDGET");
    if (!value || value->empty()) return 0;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(value->c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0' || v < 1) return 0;
    return int64_t(v);
}

bool stream_unsettled() { return unsettled_flag; }

// Does nothing without a stream, so an inline cloud's buffers survive. Otherwise the pass's
// buffers go too, since their descriptor set refers to the pool destroyed here.
void stream_end(Splat_Pass& pass) {
    Splat_Stream* st = pass.stream;
    if (!st) return;
    pass.stream = nullptr;
    stream_free(pass, st);
    splat_free_buffers(pass);
}

// Hands the row's slots back to be overwritten, so the device must have finished the commands that
// read them.
void stream_row_release(Splat_Stream& st, int row) {
    std::vector<Pack_Job>& jobs = st.pack_jobs[size_t(row)];
    if (jobs.empty()) return;
    for (const Pack_Job& j : jobs) st.state.free_slots.push(j.slot);
    jobs.clear();
    wake_worker(st.state);
}

void splat_stream_frame_done(Splat_Pass& pass) {
    if (pass.stream && pass.stream->row_recorded) stream_row_release(*pass.stream, pass.stream->row);
}

Vk_Error splat_stream_frame(Splat_Pass& pass, const Device& device, Gpu_Allocator& allocator,
                            const Request_View& request, int64_t& change_key) {
    change_key = 0;
    unsettled_flag = false;
    if (request.splats.stream_path.empty()) {
        stream_end(pass);
        return Vk_Error::None;
    }
    if (const Vk_Error e = splat_ensure(pass, device, allocator); e != Vk_Error::None) return e;
    if (pass.failed || !pass.device) return Vk_Error::None;
    bool live = false;
    if (const Vk_Error e = stream_begin(pass, device, allocator, request, live); e != Vk_Error::None) return e;
    if (!live || !pass.stream) return Vk_Error::None;
    Splat_Stream& st = *pass.stream;
    Stream_State& s = st.state;
    const int32_t status = s.status.load();
    if (status == stream_failed) {
        splat_free_buffers(pass);
        change_key = st.change_count;
        return Vk_Error::None;
    }

    // 2. Rows.
    if (st.pack_jobs[size_t(st.row)].empty() || st.row_recorded) {
        st.row ^= 1;
        stream_row_release(st, st.row);
        vk.vkResetDescriptorPool(device.device, pass.pack_pools[size_t(st.row)], 0);
    }
    st.row_recorded = false;

    // 3. The view, when it changed.
    const Stream_View view = view_of(request);
    if (!st.last_view_valid || std::memcmp(&view, &st.last_view, sizeof view) != 0) {
        s.views.publish(view);
        st.last_view = view;
        st.last_view_valid = true;
        wake_worker(s);
    }

    // 4-5. The worker's newest order and the packed files.
    Stream_Order* order = s.order_mail.exchange(nullptr);
    std::vector<Decoded_File*> files;
    Decoded_File* d = nullptr;
    while (s.ready.pop(d)) files.push_back(d);
    if (!files.empty()) {
        s.files_ready.fetch_sub(int64_t(files.size()));
        wake_worker(s);
    }

    // 6. Busy.
    const int64_t budget_in = s.budget_in.load();
    const bool busy = s.files_decoding.load() > 0 || s.files_ready.load() > 0 || s.order_mail.load() != nullptr ||
                      s.fading.load() || s.loading.load() || (budget_in > 0 && budget_in != s.budget_out.load());

    // 7. Staging slots, once the archive is open.
    if (status == stream_open_ok && st.slots.empty()) {
        if (const Vk_Error e = make_slots(st, allocator); e != Vk_Error::None) {
            give_back_files(s, files, 0);
            stream_order_free(order);
            return e;
        }
    }

    // 8. Staging.
    bool staged = false;
    if (const Vk_Error e = stage(pass, st, files, staged); e != Vk_Error::None) {
        stream_order_free(order);
        return e;
    }

    // 9. A new order.
    const bool adopted = order != nullptr;
    if (order) adopt(st, order);

    // 10. Fades.
    bool alpha_changed = false;
    if (!st.fading_blocks.empty()) alpha_changed = stream_fades_advance(st, stream_now_ms(s));
    if (alpha_changed || staged || adopted) ++st.change_count;

    // 11. Measurement and the unsettled flag.
    if (status == stream_open_ok) measure(pass, st, request, staged);
    if (status == stream_opening) unsettled_flag = true;
    else unsettled_flag = busy || !st.fading_blocks.empty() || !st.settled;

    // 12. Buffers for the order's blocks.
    if (request.splats.head) {
        const uint8_t* head = request.splats.head;
        float lo[3], hi[3];
        std::memcpy(lo, head + 16, sizeof lo);
        std::memcpy(hi, head + 32, sizeof hi);
        for (int k = 0; k < 3; ++k) pass.bounds.lo[k] = lo[k], pass.bounds.hi[k] = hi[k];
    }
    uint64_t blocks = st.order ? st.order->blocks.size() : 0;
    st.drawn_splats = 0;
    if (st.order)
        for (const Draw_Block& b : st.order->blocks) st.drawn_splats += b.splats;
    if (const Vk_Error e = splat_stream_buffers(pass, blocks, st.pool.buffer, st.file_table.buffer);
        e != Vk_Error::None)
        return e == Vk_Error::Device_Lost ? e : Vk_Error::None;
    if (blocks > 0) {
        Gpu_Buffer& entries = pass.buffers[uint32_t(Splat_Binding::Blocks)];
        uint32_t* out = static_cast<uint32_t*>(entries.allocation.mapped);
        if (out) {
            for (uint64_t i = 0; i < blocks; ++i) {
                const Draw_Block& b = st.order->blocks[i];
                // A block whose contents were never staged gets alpha 0, whatever its fade says.
                const uint32_t alpha = b.block < st.block_alpha.size() && st.block_written[b.block]
                                           ? st.block_alpha[b.block]
                                           : 0;
                out[2 * i] = b.block;
                // The alpha sits above bit 16 and the splat count, at most 1024, below it: alpha
                // 128 with 1000 splats gives 0x008003E8.
                out[2 * i + 1] = alpha << 16 | std::min<uint32_t>(b.splats, 1024);
            }
            allocation_flush(allocator, entries.allocation);
        } else {
            // Without mapped memory the entries cannot be written, so the count is cleared rather
            // than drawing from stale ones.
            pass.count = 0;
        }
    }
    change_key = st.change_count;
    return Vk_Error::None;
}

void splat_stream_record_pack(VkCommandBuffer cb, Splat_Pass& pass) {
    if (!pass.stream || pass.stream->row_recorded) return;
    Splat_Stream& st = *pass.stream;
    const std::vector<Pack_Job>& jobs = st.pack_jobs[size_t(st.row)];
    // Set even when there are no jobs, so a second call does nothing and the next frame moves to
    // the other row.
    st.row_recorded = true;
    if (jobs.empty()) return;
    // Earlier work may still be reading the pool and the file table, so it must finish before
    // either is overwritten.
    memory_barrier(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_TRANSFER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                   VK_ACCESS_2_TRANSFER_WRITE_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT |
                       VK_ACCESS_2_SHADER_STORAGE_READ_BIT);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pass.pack);
    for (const Pack_Job& j : jobs) {
        // Each file has its own place in the table: file 3 lands at three times the record size.
        const VkBufferCopy copy{uint64_t(j.record_offset), uint64_t(j.file) * uint64_t(stream_file_record_bytes),
                                uint64_t(stream_file_record_bytes)};
        vk.vkCmdCopyBuffer(cb, st.slots[size_t(j.slot)].buffer, st.file_table.buffer, 1, &copy);
        vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pass.pack_layout, 0, 1, &j.set, 0, nullptr);
        const uint32_t push[4] = {j.file, j.texels, 5 * j.texels, j.copies};
        vk.vkCmdPushConstants(cb, pass.pack_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, push);
        vk.vkCmdDispatch(cb, 4 * j.copies, 1, 1);
    }
    // Makes the new blocks and records visible to the compute shaders that read them later in this
    // command buffer.
    memory_barrier(cb, VK_PIPELINE_STAGE_2_TRANSFER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                   VK_ACCESS_2_TRANSFER_WRITE_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_READ_BIT);
}

}  // namespace tarnwick::render
