// The record that a streamed capture's threads share: the render thread
// (the frame step), one stream worker that opens the archive, selects levels
// and packs the block pool's bookkeeping, and one decode worker per logical
// processor that reads and decodes the capture's files into staging slots.
// They meet only through bounded lock-free rings, the view triple buffer,
// atomic words and waits on addresses; no lock is taken.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "passes/splat/stream_file.h"
#include "passes/splat/stream_open.h"
#include "passes/splat/stream_ring.h"
#include "passes/splat/stream_select.h"

namespace tarnwick::render {

// A file decoded into its staging slot: five images of `texels` words each
// (means low, means high, scales, quats, sh0), and the codebooks the pack
// needs. Made by a decode worker; the stream worker adds the block copies.
struct Decoded_File {
    int64_t file = 0;
    int64_t texels = 0;
    uint32_t* slot_memory = nullptr;
    int64_t words = 0;  // 5 x texels
    int64_t slot = 0;
    std::vector<uint8_t> bytes;                 // the file's span of the capture, while decoding
    std::array<std::span<const uint8_t>, 7> parts{};  // means low, means high, scales, quats, sh0, shN x 2
    std::atomic<int64_t> countdown{5};
    std::array<std::string, 5> image_errors;
    float means_min[3] = {}, means_max[3] = {};
    float scales[256] = {};
    float sh0[256] = {};
    float shn[256] = {};
    bool is_environment = false;
    std::vector<Block_Copy> copies;
    std::string error;
};

// A draw order the worker publishes and the frame adopts.
struct Stream_Order {
    uint32_t seq = 0;
    std::vector<Draw_Block> blocks;
    std::vector<Fade_Entry> fades;
    double time_ms = 0.0;
};

struct Read_Job {
    int64_t file = 0, slot = 0;
};
struct Image_Job {
    Decoded_File* file = nullptr;
    int64_t image = 0;
};

// Opening 0, open 1, failed 2.
enum : int32_t { stream_opening = 0, stream_open_ok = 1, stream_failed = 2 };

struct Stream_State {
    std::string path;
    Stream_File_Handle file;
    int64_t pages = 1;
    int64_t started_ns = 0;  // the stream clock's zero (steady clock)

    // The worker's (after opening, `slot_bytes` and `status` publish it).
    Stream_Archive archive;
    Stream_Selection selection;
    int64_t slot_bytes = 0;
    std::atomic<int32_t> status{stream_opening};
    std::string error;

    Triple_Buffer<Stream_View> views;
    std::atomic<int32_t> worker_wake{0};
    std::atomic<int32_t> decode_wake{0};  // jobs handed to the decoders
    Stream_Ring<Read_Job> read_jobs;
    Stream_Ring<Image_Job> image_jobs;
    Stream_Ring<Decoded_File*> decoded;
    Stream_Ring<Decoded_File*> ready;
    Stream_Ring<int64_t> free_slots;
    std::atomic<Stream_Order*> order_mail{nullptr};
    std::vector<uint32_t*> slot_memory;  // set before any slot is handed out

    std::atomic<int64_t> files_decoding{0}, files_ready{0};
    std::atomic<uint32_t> drawn_seq_in{0};
    std::atomic<int64_t> budget_in{0}, budget_out{0};
    std::atomic<uint8_t> loading{0}, fading{0};
    std::atomic<int64_t> decode_busy_us{0};
    std::atomic<uint8_t> stop{0};

    int64_t processors = 1;
    std::thread worker;
    std::vector<std::thread> decoders;
};

// Milliseconds on the stream's clock.
double stream_now_ms(const Stream_State& state);

// Sets up the rings and the view exchange, then starts the worker and one
// decode thread per logical processor (`decoders` 0; a test may ask for a
// count). The file must be open.
void stream_threads_start(Stream_State& state, int64_t decoders = 0);
// Stops and joins every thread, then frees what the rings and the mail
// still hold.
void stream_threads_stop(Stream_State& state);

void stream_decoded_free(Decoded_File* file);
void stream_order_free(Stream_Order* order);

// Raises a wake word by `by` and wakes one (or every) sleeper on it.
void stream_raise(std::atomic<int32_t>& word, int32_t by, bool all);

// Looks up directory + "/" + name among the archive's entries and gives its
// stored data inside the file's bytes (which start at archive offset
// `file_offset`), or the reader's text; "a file's part is missing from the
// archive" without such an entry.
std::string_view stream_get_part(const codecs::ZipCentral& entries, std::string_view directory, uint64_t file_offset,
                                 std::span<const uint8_t> file_bytes, std::string_view name,
                                 std::span<const uint8_t>& part);

}  // namespace tarnwick::render
