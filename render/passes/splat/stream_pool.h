// The block pool of a streamed splat capture, as the stream worker keeps
// it: one GPU buffer of blocks of 1024 splats (pages of 64 blocks), which
// blocks are free, which level of which node holds which blocks, how a
// freshly decoded file's parts are placed (coarsest first, evicting levels
// no selection wants) and the block copies that move its splats into the
// pool. Levels the frame may still draw are only marked retiring, and are
// freed once the frame has taken a newer draw order. The coarsest level of
// a node is never evicted.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tarnwick::render {

inline constexpr uint32_t stream_max_levels = 16;
inline constexpr uint32_t stream_block_splats = 1024;
inline constexpr uint32_t stream_page_blocks = 64;
inline constexpr uint32_t stream_spare_blocks = 256;

// Blocks for n splats: ceil(n / 1024).
constexpr uint32_t stream_blocks_for(uint32_t n) { return uint32_t((uint64_t(n) + 1023) >> 10); }

enum class Slot_State : uint8_t { Empty = 0, Resident = 1, Retiring = 2 };

struct Level_Slot {
    Slot_State state = Slot_State::Empty;
    std::vector<uint32_t> blocks;  // in splat order
    uint32_t wanted_seq = 0, drawn_seq = 0, ahead_seq = 0;
    float priority = 0.0f;
};

struct Stream_Part {
    int32_t file = -1;
    uint32_t first = 0;  // the part's first splat among its file's
    uint32_t count = 0;  // 0: the level is absent
};

struct Stream_Box {
    std::array<float, 3> lo{}, hi{};
};

struct Stream_Node {
    std::array<Stream_Part, stream_max_levels> parts{};
    std::array<Level_Slot, stream_max_levels> slots{};
    int32_t chosen = -1;
    // The selection's view of the node (render space box).
    Stream_Box box;
    int32_t previous = -1, drawn = -1, fade_from = -1;
    bool visible = false, fading = false;
    float distance = 0.0f, weighted_distance = 0.0f;
    double fade_start_ms = 0.0;
};

struct Stream_File_Part {
    int32_t node = 0, level = 0;
};

struct Stream_File {
    std::vector<Stream_File_Part> parts;
    // The stream worker's: how urgently the selection wants the file read,
    // whether a read is in flight, and failed reads (three and it is given up).
    float priority = 0.0f;
    bool loading = false, given_up = false;
    int32_t attempts = 0;
};

// Moves splats [first, end) of a decoded file into the start of a block.
struct Block_Copy {
    uint32_t block = 0, first = 0, end = 0;
};
static_assert(sizeof(Block_Copy) == 12);

struct Stream_Pool {
    int64_t levels = 1;  // level 0 the finest, levels - 1 the coarsest
    std::vector<Stream_Node> nodes;
    std::vector<Stream_File> files;
    int64_t pool_blocks = 0;
    std::vector<uint32_t> free_blocks;  // a stack: the last goes out next
    std::vector<Block_Copy> copies;     // of the file packed last
    int64_t budget = 4'000'000;
    float close_radius = 0.0f;
    bool everything_fits = false;
    uint32_t select_seq = 0;
    uint32_t drawn_seq = 0;  // the newest draw order the frame has taken
    bool reselect = false;
};

// Sizes the pool for `pages` (clamped to 1 to 65,536) with every block
// free, block 0 handed out first.
void stream_pool_configure(Stream_Pool& pool, int64_t pages);
// The slot's blocks back to the free stack; the slot becomes Empty.
void stream_pool_release(Stream_Pool& pool, Level_Slot& slot);
// n blocks from the free stack onto the end of the slot's list; the caller
// makes sure n are free.
void stream_pool_take(Stream_Pool& pool, Level_Slot& slot, uint32_t n);
// Places the parts of file `file` that a selection wants (or, when the
// whole capture fits, any) into blocks, coarsest first, and fills
// `pool.copies`.
void stream_pool_pack(Stream_Pool& pool, uint32_t file);

}  // namespace tarnwick::render
