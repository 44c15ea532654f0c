// What the GIF still and the GIF frame list share: colour tables, the
// sub-block walk, the walk over the blocks up to each image, the LZW decoder, the interlaced row order and the drawing
// of one image's rows onto a canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/codecs/expand_palette.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/image/image.h"

namespace tarnwick {

// 256 colours, R in bits 0-7 up to A (255) in bits 24-31; entries past the
// file's count stay 0, so an index beyond the table is transparent black.
struct GifColourTable {
    PaletteTable words{};
    uint32_t entries = 0;  // 0: no table
};

// The table of 2 << (flags & 7) entries at `at`; false when it passes the end.
bool read_gif_colour_table(ByteView bytes, size_t at, uint8_t flags, GifColourTable& table, size_t& end);

// Walks data sub-blocks from `pos` (a size byte, then that many bytes, up to
// a 0 size). True with `pos` just past the 0 byte; false when a block or the
// terminator passes the end (`pos` is then the end, and what arrived of the
// cut block is appended too). Appends the blocks' bytes to `out` when given.
bool collect_sub_blocks(ByteView bytes, size_t& pos, std::vector<uint8_t>* out);

// Where a walk over a GIF's blocks stopped short. The still turns each into
// its error text; the frame list just ends there.
enum class GifStop : uint8_t {
    none,
    short_header,      // fewer than the 13 bytes of signature and screen
    bad_signature,     // not "GIF87a" or "GIF89a"
    cut_global_table,  // the global colour table passes the end
    no_image,          // the trailer or the end of the data came first
    cut_extension,     // an extension's label passes the end
    cut_extension_blocks,
    unknown_block,  // neither an extension, an image nor the trailer
    cut_descriptor,
    cut_local_table,
    no_colour_table,  // neither a local nor a global table
    zero_extent,
    cut_before_lzw,  // the image ends before its LZW root code size
    bad_root_size,   // the root code size is outside 1 to gif_max_root_size
};

// The logical screen and the global colour table (no table: 0 entries).
struct GifScreen {
    uint32_t width = 0, height = 0;
    GifColourTable global;
};

// "GIF87a" or "GIF89a" at the start of `bytes`.
bool is_gif_signature(ByteView bytes);

// The header at the start of `bytes`; `pos` is set past it and the global
// table.
GifStop read_gif_screen(ByteView bytes, GifScreen& screen, size_t& pos);

// The last whole graphic control extension met before an image. `cut` is
// set when one too short to read was met (its sub-blocks are still walked).
struct GifControl {
    uint8_t disposal = 0;
    bool transparent = false;
    uint8_t transparent_index = 0;
    uint32_t delay_ms = 0;
    bool cut = false;
};

// One image: its descriptor, its colour table (its own or the global one),
// and after read_gif_image_data its root code size and LZW bytes.
struct GifImage {
    uint32_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    GifColourTable table;
    uint8_t root_size = 0;
    std::vector<uint8_t> lzw;
};

// The extension at `pos` (bytes[pos] is '!'): `pos` is set past its
// sub-blocks (to the end when they are cut), a graphic control extension's
// fields go to `control`.
GifStop skip_gif_extension(ByteView bytes, size_t& pos, GifControl& control);

// From `pos` over the extensions to the next image and through its
// descriptor and colour table: GifStop::none with `pos` at its root code
// size. The extensions' graphic control goes to `control`.
GifStop next_gif_image(ByteView bytes, size_t& pos, const GifColourTable& global, GifControl& control,
                       GifImage& image);

// The root code size at `pos` and the LZW sub-blocks after it, into `image`;
// `whole` tells whether they ended with their 0 block (a cut chain keeps
// what arrived).
GifStop read_gif_image_data(ByteView bytes, size_t& pos, GifImage& image, bool& whole);

// The largest LZW root code size read. The format says 8, but files with
// up to 11 exist and the GIF readers decode them: the codes still start at
// most 12 bits wide, and a root code above 255 stands for its low 8 bits.
inline constexpr uint32_t gif_max_root_size = 11;

// The most pixels `bytes` of LZW data can give (codes at least root + 1 bits
// wide, the k-th after a clear at most k long, none longer than the table
// allows); at least what any stream of that length decodes to.
uint64_t gif_lzw_fill_bound(uint64_t bytes, uint32_t root_size);

// GIF's variable-width LZW: codes least significant bit first, starting one
// bit wider than the root code size, up to 12 bits; clear and end codes
// right above the roots. Output may be taken in pieces (a row at a time):
// decode() resumes where the last call stopped. The tables are fixed arrays,
// so decoding allocates nothing.
class LzwDecoder {
public:
    // root_size 1 to gif_max_root_size.
    void init(uint32_t root_size, ByteView data);
    // Writes up to `capacity` indices; fewer only when the stream has ended:
    // its end code, the end of the data, or the first impossible code.
    size_t decode(uint8_t* out, size_t capacity);
    bool ended() const { return ended_ && pending_ == 0; }

private:
    void reset_codes();

    ByteView data_;
    size_t pos_ = 0;
    uint32_t root_ = 0, clear_ = 0, end_ = 0, next_ = 0, width_ = 0;
    uint32_t bits_ = 0, held_ = 0;
    int32_t previous_ = -1;
    uint8_t previous_first_ = 0;
    bool ended_ = true;
    uint32_t pending_ = 0;  // bytes of the current string still on the stack
    uint32_t prefix_[4096];
    uint8_t suffix_[4096];
    uint8_t stack_[4097];
};

// For each decoded row, its row in the image: 0, 1, 2 ... or, interlaced,
// every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<uint32_t> gif_row_order(uint32_t height, bool interlaced);

// One image of a GIF file, as the still and the frame list draw it.
struct GifImageRef {
    uint32_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    bool transparent = false;
    uint8_t transparent_index = 0;
    uint8_t root_size = 0;
    const GifColourTable* table = nullptr;
    ByteView lzw;
};

// The image as draw_gif_image takes it, pointing into `image`.
GifImageRef gif_image_ref(const GifImage& image, const GifControl& control);

// How transparent-index pixels reach the canvas: the still writes them as
// transparent black, a frame leaves the canvas as it was.
enum class GifTransparent { clear, keep };

// Decodes the image's rows one by one into a canvas of cw x ch words, rows
// and columns past the canvas clipped away before anything is allocated
// beyond one row. Pixels the stream does not reach are left as the canvas
// has them (GifTransparent::clear) or take the transparent index (keep).
// Returns the number of indices the LZW stream gave; `complete_rows`, when
// given, is set to the rows (in decode order) it gave in full.
uint64_t draw_gif_image(const GifImageRef& image, uint32_t* canvas, uint32_t cw, uint32_t ch, GifTransparent mode,
                        uint64_t* complete_rows = nullptr);

// Where draw_gif_image's rows go when no whole canvas is held: row(target)
// gives the cw words of canvas row `target` to draw into, done(target) is
// told when it is drawn. Rows come in decode order (top down unless
// interlaced); rows the image does not reach are never asked for.
class GifRowTarget {
public:
    virtual uint32_t* row(uint64_t target) = 0;
    virtual void done(uint64_t target) = 0;

protected:
    ~GifRowTarget() = default;
};

uint64_t draw_gif_image(const GifImageRef& image, GifRowTarget& target, uint32_t cw, uint32_t ch, GifTransparent mode,
                        uint64_t* complete_rows = nullptr);

}  // namespace tarnwick
