// The streamed capture's threads: the decode workers (a read job reads one
// file's parts and parses its meta.json; five image jobs decode its WebP
// lossless images into the file's staging slot) and the stream worker (opens
// the archive, then per cycle takes views, decoded files, returned slots and
// budgets, packs files into the block pool, selects levels, mails a draw
// order and hands reads to the decoders).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "gpu/log_stream.h"
#include "passes/splat/stream_state.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/codecs/base/json.h"
#include "tarnwick/codecs/base/memory.h"
#include "tarnwick/codecs/vp8l/vp8l.h"

namespace tarnwick::render {

namespace {

using Clock = std::chrono::steady_clock;

int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

bool tracing() { return sys_getenv("TARNWICK_STREAM_TRACE").has_value(); }

// ---- decode workers

// A number as an integer or a float; any other value -1.
double json_number(const codecs::JsonValue& v) { return v.kind == codecs::JsonKind::Number ? v.number : -1.0; }

// Fills all n values: missing entries, or a missing array, become 0, and an entry that is not a
// number becomes -1. A file without shN data thus gets a zero codebook.
void json_floats(const codecs::JsonValue& array, float* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
        out[i] = array.kind == codecs::JsonKind::Array && i < array.items.size() ? float(json_number(array.items[i]))
                                                                                 : 0.0f;
}

// The pointer leads into the parsed document, so it may be used only while that document lives.
// Null means the group names no such file.
const std::string* file_name(const codecs::JsonValue& group, size_t index) {
    const codecs::JsonValue& files = codecs::json_member(group, "files");
    if (files.kind != codecs::JsonKind::Array || index >= files.items.size()) return nullptr;
    const codecs::JsonValue& v = files.items[index];
    return v.kind == codecs::JsonKind::String ? &v.text : nullptr;
}

// The one way out for a file, decoded or failed. The first image error in image order becomes the
// file's error unless the read had already failed.
void file_done(Stream_State& s, Decoded_File* d) {
    if (d->error.empty())
        for (const std::string& e : d->image_errors)
            if (!e.empty()) {
                d->error = e;
                break;
            }
    d->bytes.clear();
    d->bytes.shrink_to_fit();
    // The parts are views into the bytes just released, so they must go with them.
    d->parts = {};
    // After the push the file belongs to the stream worker and must not be touched here. The wake
    // comes last, so the woken worker finds the file queued and the count lowered.
    s.decoded.push(d);
    s.files_decoding.fetch_sub(1);
    stream_raise(s.worker_wake, 1, false);
}

// Reads one file's ranges and checks its meta.json before any image job exists. An empty result
// means success; otherwise the text becomes the file's error.
std::string_view read_file(Stream_State& s, const Stream_File_Handle& handle, const Read_Job& job,
                           Decoded_File& d) {
    const codecs::SplatStream& index = s.archive.index;
    if (job.file < 0 || size_t(job.file) >= index.files.size() || job.slot < 0 ||
        size_t(job.slot) >= s.slot_memory.size())
        return "a file of the capture could not be read";
    const codecs::StreamFile& f = index.files[size_t(job.file)];
    // Every part inside the file, the file inside the capture, before
    // anything is allocated.
    const uint64_t size = uint64_t(std::max<int64_t>(handle.size, 0));
    // Comparing with the remainder avoids overflow in start + size. In a capture of 1000 bytes, a
    // span of 200 at 900 is refused because only 100 bytes remain.
    if (f.span_start > size || f.span_size > size - f.span_start) return "a file of the capture could not be read";
    for (const codecs::StreamRange& r : f.ranges)
        if (r.start < f.span_start || r.start - f.span_start > f.span_size ||
            r.size > f.span_size - (r.start - f.span_start))
            return "a file of the capture could not be read";
    try {
        // The buffer covers the file's whole span but only the listed ranges are read; gaps
        // between them stay zero. Offsets inside it are archive offsets less span_start.
        d.bytes.assign(size_t(f.span_size), 0);
    } catch (const std::bad_alloc&) {
        return "a file of the capture could not be read";
    }
    for (const codecs::StreamRange& r : f.ranges)
        if (!stream_read_at(handle, std::span<uint8_t>(d.bytes).subspan(size_t(r.start - f.span_start), size_t(r.size)),
                            int64_t(r.start)))
            return "a file of the capture could not be read";

    const std::span<const uint8_t> bytes = d.bytes;
    std::span<const uint8_t> meta_bytes;
    std::string_view error = stream_get_part(index.central, f.folder, f.span_start, bytes, "meta.json", meta_bytes);
    if (!error.empty()) return error;
    codecs::JsonValue root;
    if (codecs::read_json_value({reinterpret_cast<const char*>(meta_bytes.data()), meta_bytes.size()}, root) ==
            std::string_view::npos ||
        root.kind != codecs::JsonKind::Object)
        return "a file's meta.json does not parse";
    if (json_number(codecs::json_member(root, "count")) != double(f.rows))
        return "a file's meta.json disagrees with lod-meta.json on its count";
    const codecs::JsonValue& means = codecs::json_member(root, "means");
    const codecs::JsonValue& scales = codecs::json_member(root, "scales");
    const codecs::JsonValue& quats = codecs::json_member(root, "quats");
    const codecs::JsonValue& sh0 = codecs::json_member(root, "sh0");
    const codecs::JsonValue& shn = codecs::json_member(root, "shN");
    json_floats(codecs::json_member(means, "mins"), d.means_min, 3);
    json_floats(codecs::json_member(means, "maxs"), d.means_max, 3);
    json_floats(codecs::json_member(scales, "codebook"), d.scales, 256);
    json_floats(codecs::json_member(sh0, "codebook"), d.sh0, 256);
    json_floats(codecs::json_member(shn, "codebook"), d.shn, 256);
    const std::string* names[7] = {file_name(means, 0), file_name(means, 1), file_name(scales, 0),
                                   file_name(quats, 0), file_name(sh0, 0),  file_name(shn, 0),
                                   file_name(shn, 1)};
    for (size_t i = 0; i < 7; ++i) {
        if (!names[i]) {
            // The first five names are the images that get decoded, so they are required. The last
            // two belong to shN and may be absent, but once named they must be found in the
            // archive.
            if (i < 5) return "a file's meta.json does not name all its images";
            continue;
        }
        error = stream_get_part(index.central, f.folder, f.span_start, bytes, *names[i], d.parts[i]);
        if (!error.empty()) return error;
    }
    d.is_environment = f.is_environment;
    const int64_t texels = int64_t(f.width) * int64_t(f.height);
    const int64_t capacity = s.slot_bytes / 4;
    // Five images of one word per texel must fit the slot. Dividing the capacity avoids
    // multiplying an unchecked size: a slot of 40000000 bytes holds 10000000 words, so at most
    // 2000000 texels.
    if (texels > capacity / 5) return "a file of the capture is larger than its upload slot";
    d.slot_memory = s.slot_memory[size_t(job.slot)];
    d.texels = texels;
    d.words = 5 * texels;
    return {};
}

void run_read(Stream_State& s, const Stream_File_Handle& handle, const Read_Job& job) {
    const int64_t start = now_us();
    Decoded_File* d = new Decoded_File;
    // File and slot are set before the read, so that a failed file still tells the stream worker
    // which slot to take back.
    d->file = job.file;
    d->slot = job.slot;
    const std::string_view error = read_file(s, handle, job, *d);
    s.decode_busy_us.fetch_add(now_us() - start);
    if (!error.empty()) {
        d->error = error;
        file_done(s, d);
        return;
    }
    // The countdown is set before the first push, because another decoder may finish an image
    // while the rest are still being queued. After the last push this thread must not read the
    // file again.
    d->countdown.store(5);
    for (int64_t i = 0; i < 5; ++i) s.image_jobs.push({d, i});
    stream_raise(s.decode_wake, 5, true);
}

void run_image(Stream_State& s, const Image_Job& job, codecs::ScratchArena& arena) {
    const int64_t start = now_us();
    Decoded_File& d = *job.file;
    // Each image has its own error string, so decoders working on the same file never write to the
    // same one.
    std::string& error = d.image_errors[size_t(job.image)];
    std::span<const uint8_t> chunk;
    std::string_view text = codecs::find_lossless_chunk(d.parts[size_t(job.image)], chunk);
    codecs::LosslessImage image;
    if (text.empty())
        text = codecs::decode_lossless(chunk, arena, arena, std::min<int64_t>(d.texels, codecs::lossless_max_pixels),
                                       image);
    if (!text.empty()) {
        error = text;
    } else if (image.width * image.height != d.texels) {
        error = "an image of the capture is not the size its meta.json gives";
    } else {
        // The images lie one after another in the slot: with 1000 texels, image 2 starts at word
        // 2000. The copy comes before the arena reset, which ends the life of the decoded pixels.
        std::memcpy(d.slot_memory + job.image * d.texels, image.pixels, size_t(d.texels) * 4);
    }
    arena.reset();
    s.decode_busy_us.fetch_add(now_us() - start);
    // A failed image counts down too, otherwise the file would never be handed on. fetch_sub
    // returns the old value, so exactly one thread sees 1 and finishes the file.
    if (d.countdown.fetch_sub(1) == 1) file_done(s, &d);
}

// One decoder's loop. decode_wake works as a count of queued jobs: a thread claims one by lowering
// it, then fetches a job from the rings, and sleeps while the count is 0.
void decode_thread(Stream_State* state) {
    Stream_State& s = *state;
    Stream_File_Handle handle;
    uint32_t code = 0;
    stream_file_open(s.path, handle, code);
    codecs::ScratchArena arena;
    for (;;) {
        int32_t jobs = s.decode_wake.load();
        if (jobs == 0) {
            if (s.stop.load()) break;
            stream_wait(s.decode_wake, 0, -1);
            continue;
        }
        // The exchange fails if another decoder claimed the job first, or spuriously; either way
        // the count is read again.
        if (!s.decode_wake.compare_exchange_weak(jobs, jobs - 1)) continue;
        if (s.stop.load()) break;
        for (;;) {
            Image_Job image;
            // Images go before reads, so files that already hold a slot are finished before new
            // ones are started.
            if (s.image_jobs.pop(image)) {
                run_image(s, image, arena);
                break;
            }
            Read_Job read;
            if (s.read_jobs.pop(read)) {
                run_read(s, handle, read);
                break;
            }
            // The counts added at shutdown have no job behind them, so this loop must watch the
            // stop word or it would spin forever.
            if (s.stop.load()) break;
            std::this_thread::yield();
        }
    }
    stream_file_close(handle);
}

// ---- the stream worker

float unlog(float v) { return std::copysign(std::exp(std::fabs(v)) - 1.0f, v); }

// The stream worker's whole life: it opens the archive, then repeats intake, packing, selection
// and handing out reads until told to stop. The pool and the selection are changed only on this
// thread, so they need no locking.
void selector(Stream_State* state) {
    Stream_State& s = *state;
    Stream_Archive& a = s.archive;
    const std::string_view error = stream_open(s.file, s.pages, a);
    if (!error.empty()) {
        log_stream_fmt(log_warn, "stream: {}: {}\n", s.path, error);
        s.error = error;
        // The status is stored after the error text, so a thread that sees the failure can read
        // the text.
        s.status.exchange(stream_failed);
        return;
    }
    log_stream_fmt(log_info, "stream: {}: {} files over {} levels, {} splats, a pool of {} pages\n", s.path,
                   a.index.files.size(), a.pool.levels, a.index.total_rows, s.pages);
    Stream_Selection& sel = s.selection;
    sel.min_level = a.min_level;
    sel.coarse_blocks = a.coarse_blocks;
    for (size_t k = 0; k < 3; ++k) {
        sel.bounds.lo[k] = a.index.bound_min[k];
        sel.bounds.hi[k] = a.index.bound_max[k];
    }
    sel.trace = tracing();
    s.slot_bytes = a.slot_bytes;
    s.status.exchange(stream_open_ok);

    Stream_Pool& pool = a.pool;
    const bool trace = sel.trace;
    std::vector<Decoded_File*> batch;
    std::vector<int64_t> free_slots;
    int64_t last_budget = pool.budget;
    bool fade_running = false, viewed = false;
    Stream_View view;
    int64_t epoch_files = 0;
    uint64_t epoch_bytes = 0;
    int64_t epoch_start_us = 0;

    while (!s.stop.load()) {
        // 1. Intake.
        bool fresh = false, budget_changed = false, tick = false;
        for (;;) {
            // The wake word is read before the queues are looked at. A raise that comes after this
            // changes the word, so the wait below returns at once instead of missing it.
            const int32_t seen = s.worker_wake.load();
            if (s.views.take(view)) fresh = viewed = true;
            Decoded_File* d = nullptr;
            while (s.decoded.pop(d)) batch.push_back(d);
            int64_t slot = 0;
            bool returned = false;
            while (s.free_slots.pop(slot)) {
                free_slots.push_back(slot);
                returned = true;
            }
            const int64_t budget = s.budget_in.load();
            // A budget of 0 or less means none has been posted, and the pool keeps its own.
            if (budget > 0 && budget != last_budget) {
                pool.budget = last_budget = budget;
                budget_changed = true;
            }
            pool.drawn_seq = std::max(pool.drawn_seq, s.drawn_seq_in.load());
            if (fresh || !batch.empty() || returned || budget_changed || tick) break;
            // A running fade needs regular selections to end it, so the wait is limited to 16 ms
            // then. Otherwise the thread sleeps until something is raised. The batch is empty at
            // this point, so the return below leaves no file behind.
            stream_wait(s.worker_wake, seen, fade_running ? 16 : -1);
            if (s.stop.load()) return;
            tick = fade_running;
        }
        const bool handled = !batch.empty();

        // 2. Decoded files.
        for (Decoded_File* d : batch) {
            Stream_File& f = pool.files[size_t(d->file)];
            if (!d->error.empty()) {
                log_stream_fmt(log_warn, "stream: {}: file {}: {}\n", s.path, d->file, d->error);
                f.loading = false;
                // The third failed attempt gives the file up for good. Until then it can be picked
                // again, and its slot returns at once because no upload will use it.
                f.given_up = ++f.attempts >= 3;
                free_slots.push_back(d->slot);
                stream_decoded_free(d);
                continue;
            }
            if (d->is_environment && a.index.env_node >= 0) {
                Stream_Box& box = pool.nodes[size_t(a.index.env_node)].box;
                const float* h0 = d->means_min;
                const float* h3 = d->means_max;
                // The y and z axes change sign, which swaps their ends: the stored maximum becomes
                // the box's minimum. A stored y range of 0 to 0.6931 becomes about -1 to 0.
                box.lo = {unlog(h0[0]), -unlog(h3[1]), -unlog(h3[2])};
                box.hi = {unlog(h3[0]), -unlog(h0[1]), -unlog(h0[2])};
            }
            f.loading = false;
            f.priority = 0.0f;
            pool.copies.clear();
            stream_pool_pack(pool, uint32_t(d->file));
            // No copies means that packing found nothing to place from this file, so its slot is
            // free again without passing through the frame.
            if (pool.copies.empty()) {
                free_slots.push_back(d->slot);
                stream_decoded_free(d);
                continue;
            }
            d->copies = pool.copies;
            if (trace) {
                uint32_t lo = UINT32_MAX, hi = 0;
                for (const Block_Copy& c : d->copies) lo = std::min(lo, c.block), hi = std::max(hi, c.block);
                log_stream_fmt(log_info, "stream trace: selector packed file {}: {} blocks {}..{}\n", d->file,
                               d->copies.size(), lo, hi);
            }
            // Counted before the push, so the epoch report does not take a file still in the ready
            // ring for finished work. The slot now stays taken until it comes back through the
            // free_slots ring.
            s.files_ready.fetch_add(1);
            s.ready.push(d);
        }
        batch.clear();

        // 3. Selection and its draw order.
        bool fading = false;
        // Nothing is selected before the first view arrives. A wake that only returned a slot
        // skips this step and goes on to the reads.
        if (viewed && (fresh || handled || budget_changed || fade_running || pool.reselect)) {
            fading = stream_select(pool, sel, view, stream_now_ms(s));
            Stream_Order* order = new Stream_Order{pool.select_seq, sel.draw_blocks, sel.fades, sel.now_ms};
            // The mailbox holds only the newest order. The exchange gives back one the frame never
            // adopted, or null, and this thread frees it.
            stream_order_free(s.order_mail.exchange(order));
        }
        fade_running = fading;

        // 4. Publish.
        s.fading.exchange(fading ? 1 : 0);
        s.budget_out.exchange(pool.budget);

        // 5. Reads.
        bool more = true;
        while (s.files_decoding.load() < s.processors && !free_slots.empty()) {
            int64_t pick = -1;
            for (size_t i = 0; i < pool.files.size(); ++i) {
                const Stream_File& f = pool.files[i];
                if (f.loading || f.given_up || !(f.priority > 0.0f)) continue;
                if (pick < 0 || f.priority > pool.files[size_t(pick)].priority) pick = int64_t(i);
            }
            // With nothing wanted and room for the whole capture, the remaining files are read as
            // well, coarsest level first. Only files with at least one empty slot among their
            // parts count.
            if (pick < 0 && pool.everything_fits && pool.free_blocks.size() >= 257) {
                int32_t best_level = -1;
                for (size_t i = 0; i < pool.files.size(); ++i) {
                    const Stream_File& f = pool.files[i];
                    if (f.loading || f.given_up) continue;
                    bool empty = false;
                    for (const Stream_File_Part& part : f.parts)
                        empty |= pool.nodes[size_t(part.node)].slots[size_t(part.level)].state == Slot_State::Empty;
                    const int32_t level = a.index.files[i].level;
                    if (empty && (pick < 0 || level > best_level)) pick = int64_t(i), best_level = level;
                }
            }
            if (pick < 0) {
                more = false;
                break;
            }
            Stream_File& f = pool.files[size_t(pick)];
            // Marked before the next round of this loop, which would otherwise pick the same file
            // again.
            f.loading = true;
            if (epoch_files == 0) epoch_start_us = now_us();
            ++epoch_files;
            for (const codecs::StreamRange& r : a.index.files[size_t(pick)].ranges) epoch_bytes += r.size;
            // Raised before the job is queued, so a decoder that finishes at once cannot take the
            // count below zero.
            s.files_decoding.fetch_add(1);
            const int64_t slot = free_slots.back();
            free_slots.pop_back();
            s.read_jobs.push({pick, slot});
            stream_raise(s.decode_wake, 1, false);
        }
        s.loading.exchange(more ? 1 : 0);

        // 6. Epoch report.
        if (epoch_files > 0 && s.files_decoding.load() == 0 && s.files_ready.load() == 0) {
            const double seconds = double(now_us() - epoch_start_us) / 1e6;
            const double mb = double(epoch_bytes) / 1e6;
            // The busy time adds up all decoders and can exceed the elapsed time: four threads
            // busy for 2 s make 8 s. The exchange resets it for the next epoch.
            log_stream_fmt(log_info,
                           "stream: {}: {} files, {:.0f} MB read and decoded in {:.2f} s on {} threads ({:.0f} MB/s), "
                           "the threads busy {:.2f} s in all\n",
                           s.path, epoch_files, mb, seconds, s.processors, mb / std::max(seconds, 0.001),
                           double(s.decode_busy_us.exchange(0)) / 1e6);
            epoch_files = 0;
            epoch_bytes = 0;
        }
    }
    for (Decoded_File* d : batch) stream_decoded_free(d);
}

}  // namespace

double stream_now_ms(const Stream_State& s) {
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    return double(ns - s.started_ns) / 1e6;
}

void stream_raise(std::atomic<int32_t>& word, int32_t by, bool all) {
    // The word changes before the wake, so a thread about to sleep on the old value sees the
    // change and does not sleep.
    word.fetch_add(by);
    if (all) stream_wake_all(word);
    else stream_wake_one(word);
}

void stream_decoded_free(Decoded_File* file) { delete file; }
void stream_order_free(Stream_Order* order) { delete order; }

// Scans the entries in order and takes the first match, without building the joined path as a
// string.
std::string_view stream_get_part(const codecs::ZipCentral& entries, std::string_view directory, uint64_t file_offset,
                                 std::span<const uint8_t> file_bytes, std::string_view name,
                                 std::span<const uint8_t>& part) {
    part = {};
    const size_t length = directory.size() + 1 + name.size();
    for (int64_t i = 0; i < entries.count; ++i) {
        const codecs::ZipEntry& e = entries.entries[i];
        // The length is compared first, which keeps the index and the substrings below within the
        // entry's name. Directory "0_1" and "meta.json" need exactly 3 + 1 + 9 = 13 characters.
        if (e.name.size() != length || e.name.substr(0, directory.size()) != directory ||
            e.name[directory.size()] != '/' || e.name.substr(directory.size() + 1) != name)
            continue;
        return codecs::entry_bytes(file_bytes, file_offset, e, part);
    }
    return "a file's part is missing from the archive";
}

void stream_threads_start(Stream_State& s, int64_t decoders) {
    s.read_jobs.init(256);
    s.image_jobs.init(2048);
    s.decoded.init(256);
    s.ready.init(256);
    s.free_slots.init(256);
    // The rings, the clock's zero and the processor count are all set before the first thread
    // starts, because the threads use them without further synchronisation.
    s.started_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    s.processors = decoders > 0 ? decoders : codecs::logical_processors();
    s.worker = std::thread(selector, &s);
    for (int64_t i = 0; i < s.processors; ++i) s.decoders.emplace_back(decode_thread, &s);
}

void stream_threads_stop(Stream_State& s) {
    s.stop.store(1);
    stream_raise(s.worker_wake, 1, false);
    // One count per decoder, so each can claim one, see the stop word and leave. The stop word is
    // set first, or a woken thread could go back to sleep.
    stream_raise(s.decode_wake, int32_t(std::max<size_t>(1, s.decoders.size())), true);
    if (s.worker.joinable()) s.worker.join();
    for (std::thread& t : s.decoders)
        if (t.joinable()) t.join();
    s.decoders.clear();
    // Only after the joins does nobody else use the rings, so what they still hold can be freed
    // here. Read jobs are plain numbers and need no freeing.
    Decoded_File* d = nullptr;
    while (s.ready.pop(d)) stream_decoded_free(d);
    while (s.decoded.pop(d)) stream_decoded_free(d);
    Image_Job job;
    while (s.image_jobs.pop(job))
        if (job.file->countdown.fetch_sub(1) == 1) stream_decoded_free(job.file);
    stream_order_free(s.order_mail.exchange(nullptr));
}

}  // namespace tarnwick::render
