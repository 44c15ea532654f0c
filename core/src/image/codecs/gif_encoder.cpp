/*
 * Turns raw four-byte pixels into an animated GIF whose frames share one palette. It needs two
 * passes over the movie: sample() gathers frames into a coarse colour histogram and fit_palette()
 * condenses that into at most 255 colours; then add_frame() maps each frame to palette indices,
 * packs them with LZW and appends the result to frame_bytes_. finish() sets the header, palette
 * and loop block in front of those bytes. A frame that is too short, or added before the palette
 * is fitted, sets failed_ for good, after which finish() returns nothing.
 */
#include "tarnwick/image/codecs/gif_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnwick {

namespace {

// Five bits each of red, green and blue make 2^15 bins.
constexpr uint32_t bins = 32768;
constexpr uint8_t transparent = 255;
// One short of 256, so that no palette colour can land on the transparent index.
constexpr size_t max_colours = 255;

// The 8 x 8 ordered-dither index matrix.
constexpr uint8_t bayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

struct Pixel {
    uint8_t r, g, b;
    bool present;
};

// One pixel as colour and presence: opaque movies have no absent pixels;
// otherwise alpha below 128 is absent and premultiplied colour is divided
// back by its alpha.
inline Pixel pack_gif_pixel(const uint8_t* p, int32_t alpha_mode) {
    // The bytes arrive as blue, green, red, alpha.
    Pixel out{p[2], p[1], p[0], true};
    if (alpha_mode == 0) return out;
    const uint32_t a = p[3];
    out.present = a >= 128;
    // Alpha 0 would divide by zero and alpha 255 would change nothing. Adding a / 2 rounds to
    // nearest: c = 100 at a = 200 gives 25600 / 200 = 128. The minimum holds a colour that exceeds
    // its own alpha to 255.
    if (alpha_mode == 2 && a != 0 && a != 255) {
        auto undo = [a](uint32_t c) { return uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
        out.r = undo(out.r);
        out.g = undo(out.g);
        out.b = undo(out.b);
    }
    return out;
}

// Keeps the top five bits of each channel: (255, 128, 7) gives 31744 + 512 + 0 = 32256.
inline uint32_t colour_bin(uint32_t r, uint32_t g, uint32_t b) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); }

// Squared distance, left without a root because it is just compared. The 2:4:1 weights are
// repeated in Sums::error() and in the axis choice of fit_palette(); keep the three alike, or
// boxes are split by one measure and pixels matched by another.
inline float weighted_distance(float r0, float g0, float b0, float r1, float g1, float b1) {
    const float dr = r0 - r1, dg = g0 - g1, db = b0 - b1;
    return 2.0f * dr * dr + 4.0f * dg * dg + db * db;
}

inline uint8_t round_channel(double v) { return uint8_t(std::clamp<double>(std::round(v), 0.0, 255.0)); }

// One occupied histogram bin: the mean of the full-precision colours that fell into it, and how
// many pixels they were.
struct Entry {
    float mean[3];
    uint64_t count;
};

// Count-weighted sums of a run of entries.
struct Sums {
    // n is the pixel count, s the sum of each channel and q the sum of its squares; these are
    // enough to get mean and variance without going back to the entries.
    double n = 0, s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
    void add(const Entry& e) {
        const double c = double(e.count);
        n += c;
        for (int k = 0; k < 3; ++k) {
            s[k] += c * e.mean[k];
            q[k] += c * double(e.mean[k]) * e.mean[k];
        }
    }
    // Gives the right half of a split from the total and the left half, so trying every split
    // point of a box takes a single walk.
    Sums minus(const Sums& o) const {
        Sums r;
        r.n = n - o.n;
        for (int k = 0; k < 3; ++k) {
            r.s[k] = s[k] - o.s[k];
            r.q[k] = q[k] - o.q[k];
        }
        return r;
    }
    // Weighted squared deviation from the mean, as q - s * s / n per channel. Two single pixels
    // with red 10 and 20 give 500 - 900 / 2 = 50, times weight 2 = 100. Rounding can push the
    // difference slightly below zero, hence the maximum.
    float error() const {
        if (n <= 0) return 0.0f;
        static constexpr double weight[3] = {2.0, 4.0, 1.0};
        double e = 0;
        for (int k = 0; k < 3; ++k) e += weight[k] * std::max(0.0, q[k] - s[k] * s[k] / n);
        return float(e);
    }
};

// A half-open range of the entries vector. Splitting sorts within the range alone, so the other
// boxes' ranges stay valid.
struct Box {
    size_t first, end;
    float error;
};

Sums sums_of(const std::vector<Entry>& entries, size_t first, size_t end) {
    Sums s;
    for (size_t i = first; i < end; ++i) s.add(entries[i]);
    return s;
}

// Little-endian words of GIF's blocks.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// LZW codes packed least significant bit first into sub-blocks.
class CodeWriter {
public:
    explicit CodeWriter(std::vector<uint8_t>& out) : out_(out) {}
    // Fewer than 8 bits are left over between calls, so a 12-bit code makes at most 19 and bits_
    // has ample room.
    void emit(uint32_t code, uint32_t size) {
        bits_ |= uint64_t(code) << count_;
        count_ += size;
        while (count_ >= 8) {
            put(uint8_t(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    // Pads the last byte with zero bits and writes the partly filled block. The zero-length block
    // that closes the image data is left to the caller.
    void end() {
        if (count_ > 0) put(uint8_t(bits_));
        bits_ = 0;
        count_ = 0;
        if (used_ != 0) flush();
    }

private:
    // A sub-block's length is a single byte, so 255 is the most it can hold.
    void put(uint8_t byte) {
        block_[used_++] = byte;
        if (used_ == 255) flush();
    }
    void flush() {
        out_.push_back(uint8_t(used_));
        out_.insert(out_.end(), block_, block_ + used_);
        used_ = 0;
    }
    std::vector<uint8_t>& out_;
    uint64_t bits_ = 0;
    uint32_t count_ = 0;
    uint8_t block_[255];
    size_t used_ = 0;
};

}  // namespace

// Four arrays of 32768 64-bit words take 1 MiB, so this lives on the heap and is freed once the
// palette is fitted.
struct GifEncoder::Histogram {
    std::array<uint64_t, bins> count{}, r{}, g{}, b{};
};

uint16_t gif_delay_centiseconds(uint32_t fps) {
    if (fps == 0) return 65535;
    // Rounds 100 / fps to the nearest hundredth of a second, but not below 2: 30 fps gives 115 /
    // 30 = 3, and 100 fps gives 1, raised to 2.
    return uint16_t(std::clamp<uint32_t>((fps / 2 + 100) / fps, 2, 65535));
}

// The rate after rounding, which can differ from the one asked for: 30 fps plays at 33.3, and 60
// fps at 50.
float gif_playback_fps(uint32_t fps) { return 100.0f / float(gif_delay_centiseconds(fps)); }

// Greedy LZW: prefix is the code of the longest string matched so far, and a miss emits it and
// stores that string plus the new byte as a new code. Indices 1, 1, 1, 1 give 256, 1, 258, 1, 257.
// Empty input still yields a clear and an end code. Codes start at 9 bits, which fits the root
// size of 8 that add_frame() writes just before.
void gif_lzw_encode(std::span<const uint8_t> indices, std::vector<uint8_t>& out) {
    // At most 3838 codes (258 to 4095) are stored in 5021 slots, so an empty slot remains and the
    // probing below ends.
    constexpr uint32_t clear_code = 256, end_code = 257, first_free = 258, slots = 5021;
    std::vector<int32_t> keys(slots, -1);
    std::vector<uint16_t> codes(slots, 0);
    uint32_t next = first_free, size = 9;
    auto reset = [&] {
        // Clearing the keys is enough, since a code is read only where its key matches.
        std::fill(keys.begin(), keys.end(), -1);
        next = first_free;
        size = 9;
    };
    CodeWriter writer(out);
    writer.emit(clear_code, size);
    int32_t prefix = -1;
    for (const uint8_t byte : indices) {
        if (prefix < 0) {
            prefix = byte;
            continue;
        }
        // A prefix is at most 4095, so the key fits in 20 bits and cannot equal the empty mark -1.
        const int32_t key = prefix << 8 | byte;
        uint32_t slot = (uint32_t(prefix) * 211 + uint32_t(byte) * 31) % slots;
        while (keys[slot] != -1 && keys[slot] != key) slot = slot + 1 == slots ? 0 : slot + 1;
        if (keys[slot] == key) {
            prefix = codes[slot];
            continue;
        }
        writer.emit(uint32_t(prefix), size);
        if (next <= 4095) {
            keys[slot] = key;
            codes[slot] = uint16_t(next);
            ++next;
        }
        if (next < 4096) {
            // A reader's table runs one entry behind this one, so the width grows when next
            // reaches 513, not 512; growing earlier would put the reader out of step.
            if ((1u << size) < next && size < 12) ++size;
        } else {
            // Code 4095 has just been assigned and 12 bits is the widest code, so the table starts
            // afresh. The clear code must go out at the old width, before reset() returns it to 9.
            writer.emit(clear_code, size);
            reset();
        }
        // The byte that broke the match begins the next string.
        prefix = byte;
    }
    if (prefix >= 0) writer.emit(uint32_t(prefix), size);
    writer.emit(end_code, size);
    writer.end();
}

// GIF stores its extents in 16 bits, so a larger or empty screen fails from the start and gets no
// histogram.
GifEncoder::GifEncoder(uint32_t width, uint32_t height, uint32_t fps, int32_t alpha_mode)
    : width_(width), height_(height), fps_(fps), alpha_mode_(alpha_mode), failed_(width == 0 || height == 0 || width > 65535 || height > 65535) {
    if (!failed_) histogram_ = std::make_unique<Histogram>();
}

// Defined here, where Histogram is a complete type, as its unique_ptr needs.
GifEncoder::~GifEncoder() = default;

void GifEncoder::sample(std::span<const uint8_t> frame) {
    // Once the palette is fitted the histogram is gone, and further samples are ignored.
    if (failed_ || palette_ready_ || !histogram_) return;
    const uint64_t pixels = uint64_t(width_) * height_;
    // A short frame is skipped here without failing the encoder, unlike in add_frame().
    if (frame.size() < pixels * 4) return;
    Histogram& h = *histogram_;
    const uint8_t* p = frame.data();
    for (uint64_t i = 0; i < pixels; ++i, p += 4) {
        const Pixel px = pack_gif_pixel(p, alpha_mode_);
        // Absent pixels take the transparent index and need no palette colour.
        if (!px.present) continue;
        const uint32_t bin = colour_bin(px.r, px.g, px.b);
        ++h.count[bin];
        h.r[bin] += px.r;
        h.g[bin] += px.g;
        h.b[bin] += px.b;
    }
}

// Fits the palette in two stages, a box split and then a refinement, and sets the dither strength
// from how far apart the colours ended up. A second call returns at once because the histogram has
// been released.
void GifEncoder::fit_palette() {
    if (failed_ || !histogram_) return;
    const Histogram& h = *histogram_;
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < bins; ++i) {
        if (h.count[i] == 0) continue;
        const double c = double(h.count[i]);
        entries.push_back({{float(double(h.r[i]) / c), float(double(h.g[i]) / c), float(double(h.b[i]) / c)},
                           h.count[i]});
    }
    // With nothing sampled, a single black entry keeps the divisions and the palette below valid.
    if (entries.empty()) entries.push_back({{0, 0, 0}, 1});

    // Median cut by least summed error: the box of the largest error is
    // split where the two halves' errors sum lowest.
    auto less = [](const Box& a, const Box& b) { return a.error < b.error; };
    std::vector<Box> heap{{0, entries.size(), sums_of(entries, 0, entries.size()).error()}};
    std::vector<Box> done;
    while (!heap.empty() && done.size() + heap.size() < max_colours) {
        std::pop_heap(heap.begin(), heap.end(), less);
        const Box box = heap.back();
        heap.pop_back();
        // A box of one entry or no error gains nothing from a split. Moving it to done leaves the
        // total unchanged, so the loop also ends when the heap runs empty, with fewer than 255
        // colours.
        if (box.end - box.first < 2 || !(box.error > 0.0f)) {
            done.push_back(box);
            continue;
        }
        const Sums total = sums_of(entries, box.first, box.end);
        double score[3];
        static constexpr double weight[3] = {2.0, 4.0, 1.0};
        for (int k = 0; k < 3; ++k) {
            const double mean = total.s[k] / total.n;
            score[k] = std::max(0.0, weight[k] * (total.q[k] / total.n - mean * mean));
        }
        // Sorts along the channel of greatest weighted variance; red wins a tie with green, and
        // blue must beat both.
        const int axis = score[2] > score[0] && score[2] > score[1] ? 2 : score[1] > score[0] ? 1 : 0;
        std::sort(entries.begin() + ptrdiff_t(box.first), entries.begin() + ptrdiff_t(box.end),
                  [axis](const Entry& a, const Entry& b) { return a.mean[axis] < b.mean[axis]; });
        Sums left;
        size_t best = box.first;
        float best_cost = 0.0f, best_left = 0.0f, best_right = 0.0f;
        // Stops before the last entry so that the right half is not empty.
        for (size_t k = box.first; k + 1 < box.end; ++k) {
            left.add(entries[k]);
            const float le = left.error(), re = total.minus(left).error();
            const float cost = le + re;
            if (k == box.first || cost < best_cost) {
                best = k;
                best_cost = cost;
                best_left = le;
                best_right = re;
            }
        }
        heap.push_back({box.first, best + 1, best_left});
        std::push_heap(heap.begin(), heap.end(), less);
        heap.push_back({best + 1, box.end, best_right});
        std::push_heap(heap.begin(), heap.end(), less);
    }
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), less);
        done.push_back(heap.back());
        heap.pop_back();
    }

    palette_.clear();
    for (const Box& box : done) {
        const Sums s = sums_of(entries, box.first, box.end);
        if (s.n <= 0) continue;
        palette_.push_back({round_channel(s.s[0] / s.n), round_channel(s.s[1] / s.n), round_channel(s.s[2] / s.n)});
    }
    if (palette_.empty()) palette_.push_back({});

    // Eight passes of moving each colour to the mean of the entries nearest it.
    std::vector<Sums> gathered(palette_.size());
    for (int pass = 0; pass < 8; ++pass) {
        std::fill(gathered.begin(), gathered.end(), Sums{});
        for (const Entry& e : entries) {
            size_t nearest = 0;
            float best = 0.0f;
            for (size_t i = 0; i < palette_.size(); ++i) {
                const GifColour& c = palette_[i];
                const float d = weighted_distance(e.mean[0], e.mean[1], e.mean[2], c.r, c.g, c.b);
                if (i == 0 || d < best) {
                    best = d;
                    nearest = i;
                }
            }
            gathered[nearest].add(e);
        }
        for (size_t i = 0; i < palette_.size(); ++i) {
            const Sums& s = gathered[i];
            // A colour that attracted no entry stays where it was.
            if (s.n <= 0) continue;
            palette_[i] = {round_channel(s.s[0] / s.n), round_channel(s.s[1] / s.n), round_channel(s.s[2] / s.n)};
        }
    }

    const Entry* largest = &entries[0];
    for (const Entry& e : entries)
        if (e.count > largest->count) largest = &e;
    // The most frequent colour pads the unused table slots in finish(), slot 255 among them.
    fill_ = {round_channel(largest->mean[0]), round_channel(largest->mean[1]), round_channel(largest->mean[2])};

    // For each colour, the distance to its nearest neighbour. The value at 95% of the sorted list
    // is taken, so a few isolated colours do not set the dither strength: of 255 distances it is
    // number 242, counted from 0.
    std::vector<float> apart;
    if (palette_.size() > 1) {
        for (size_t i = 0; i < palette_.size(); ++i) {
            float best = -1.0f;
            for (size_t j = 0; j < palette_.size(); ++j) {
                if (i == j) continue;
                const float dr = float(palette_[i].r) - palette_[j].r, dg = float(palette_[i].g) - palette_[j].g,
                            db = float(palette_[i].b) - palette_[j].b;
                const float d = std::sqrt(dr * dr + dg * dg + db * db);
                if (best < 0.0f || d < best) best = d;
            }
            apart.push_back(best);
        }
        std::sort(apart.begin(), apart.end());
        const size_t n = apart.size();
        codes_apart_ = apart[std::min(size_t(float(n) * 0.95f), n - 1)];
    } else {
        codes_apart_ = 0.0f;
    }
    // When the colours lie close together, plain nearest matching is used.
    dither_ = codes_apart_ > 12.0f;

    // One byte for each 24-bit colour, 16 MiB, plus a bit for each telling whether it is filled; 0
    // is a valid index and cannot serve as the mark.
    cache_.assign(size_t(1) << 24, 0);
    cache_bits_.assign((size_t(1) << 24) / 64, 0);
    histogram_.reset();
    palette_ready_ = true;
}

// Searches the palette on the first request for a colour and answers later ones from the cache. It
// needs the tables that fit_palette() allocates. Equal distances go to the lower index.
uint8_t GifEncoder::nearest_index(uint8_t r, uint8_t g, uint8_t b) {
    const uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    uint64_t& word = cache_bits_[key >> 6];
    const uint64_t bit = uint64_t(1) << (key & 63);
    if (word & bit) return cache_[key];
    size_t nearest = 0;
    float best = 0.0f;
    for (size_t i = 0; i < palette_.size(); ++i) {
        const GifColour& c = palette_[i];
        const float d = weighted_distance(r, g, b, c.r, c.g, c.b);
        if (i == 0 || d < best) {
            best = d;
            nearest = i;
        }
    }
    cache_[key] = uint8_t(nearest);
    word |= bit;
    return uint8_t(nearest);
}

// Reads width_ * height_ pixels without checking; add_frame() has tested the length.
void GifEncoder::quantise_frame(const uint8_t* frame, std::vector<uint8_t>& indices) {
    indices.resize(size_t(width_) * height_);
    // Offsets spread evenly around zero, up to nearly a quarter of codes_apart_: at 32 they run
    // from -7.875 to 7.875.
    float offsets[8][8];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            offsets[y][x] = ((float(bayer[y][x]) + 0.5f) / 64.0f - 0.5f) * codes_apart_ * 0.5f;
    auto shift = [](uint8_t c, float offset) {
        return uint8_t(std::clamp<long>(std::lround(float(c) + offset), 0, 255));
    };
    const uint8_t* p = frame;
    uint8_t* out = indices.data();
    for (uint32_t y = 0; y < height_; ++y) {
        for (uint32_t x = 0; x < width_; ++x, p += 4) {
            Pixel px = pack_gif_pixel(p, alpha_mode_);
            if (!px.present) {
                *out++ = transparent;
                continue;
            }
            if (dither_) {
                // The offset depends on the position alone, so an unchanged pixel gets the same
                // index in the next frame and add_frame() can leave it out.
                const float o = offsets[y & 7][x & 7];
                px.r = shift(px.r, o);
                px.g = shift(px.g, o);
                px.b = shift(px.b, o);
            }
            *out++ = nearest_index(px.r, px.g, px.b);
        }
    }
}

bool GifEncoder::add_frame(std::span<const uint8_t> frame) {
    if (failed_ || !palette_ready_ || frame.size() < uint64_t(width_) * height_ * 4) {
        failed_ = true;
        return false;
    }
    quantise_frame(frame.data(), indices_);
    const bool first = frame_count_ == 0;
    uint32_t left = 0, top = 0, w = width_, h = height_;
    // Opaque movies store only the rectangle that changed. With alpha each frame is stored whole,
    // because a transparent pixel could not erase what an earlier frame drew.
    if (alpha_mode_ == 0 && !first) {
        uint32_t l = width_, r = 0, t = height_, bottom = 0;
        for (uint32_t y = 0; y < height_; ++y) {
            const uint8_t* a = previous_.data() + size_t(y) * width_;
            const uint8_t* b = indices_.data() + size_t(y) * width_;
            if (std::memcmp(a, b, width_) == 0) continue;
            // The rows are known to differ, so both scans stop inside the row.
            uint32_t x0 = 0, x1 = width_ - 1;
            while (a[x0] == b[x0]) ++x0;
            while (a[x1] == b[x1]) --x1;
            l = std::min(l, x0);
            r = std::max(r, x1);
            t = std::min(t, y);
            bottom = y;
        }
        if (t == height_) {
            // Nothing changed, but the frame's delay must still be played, so one transparent
            // pixel carries it.
            w = h = 1;
        } else {
            left = l;
            top = t;
            // Both edges are inclusive: changes in columns 3 to 7 give a width of 5.
            w = r - l + 1;
            h = bottom - t + 1;
        }
    }
    block_.resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
        const size_t row = size_t(top + y) * width_ + left;
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t index = indices_[row + x];
            const bool keep = alpha_mode_ != 0 || first || index != previous_[row + x];
            // Unchanged pixels inside the rectangle become transparent, which gives LZW longer
            // runs.
            block_[size_t(y) * w + x] = keep ? index : transparent;
        }
    }
    const bool transparency = alpha_mode_ != 0 || !first;
    // 2 clears the frame's area before the next one, as alpha needs; 1 leaves it in place for the
    // next frame to build on.
    const uint8_t disposal = alpha_mode_ != 0 ? 2 : 1;
    // The packed byte is 4 for the first opaque frame, 5 for later ones and 9 with alpha.
    frame_bytes_.insert(frame_bytes_.end(), {0x21, 0xF9, 0x04, uint8_t(disposal << 2 | (transparency ? 1 : 0))});
    put16(frame_bytes_, gif_delay_centiseconds(fps_));
    frame_bytes_.push_back(transparent);
    frame_bytes_.push_back(0x00);
    frame_bytes_.push_back(0x2C);
    put16(frame_bytes_, left);
    put16(frame_bytes_, top);
    put16(frame_bytes_, w);
    put16(frame_bytes_, h);
    frame_bytes_.push_back(0x00);
    frame_bytes_.push_back(8);
    gif_lzw_encode(block_, frame_bytes_);
    frame_bytes_.push_back(0x00);
    // This frame becomes the reference for the next comparison, and the old buffer is reused.
    previous_.swap(indices_);
    ++frame_count_;
    return true;
}

std::vector<uint8_t> GifEncoder::finish() {
    if (failed_ || frame_count_ == 0) return {};
    std::vector<uint8_t> out;
    // Header 13, palette 768, loop block 19 and trailer 1.
    out.reserve(frame_bytes_.size() + 13 + 768 + 19 + 1);
    static constexpr char signature[] = "GIF89a";
    out.insert(out.end(), signature, signature + 6);
    put16(out, width_);
    put16(out, height_);
    // A global table of 256 colours, with 255 as the background index.
    out.insert(out.end(), {0xF7, transparent, 0x00});
    for (size_t i = 0; i < 256; ++i) {
        const GifColour c = i < palette_.size() ? palette_[i] : fill_;
        out.insert(out.end(), {c.r, c.g, c.b});
    }
    // The usual looping extension; its count of zero means repeat without end.
    static constexpr uint8_t netscape[19] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                             'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
    out.insert(out.end(), netscape, netscape + 19);
    out.insert(out.end(), frame_bytes_.begin(), frame_bytes_.end());
    out.push_back(0x3B);
    return out;
}

}  // namespace tarnwick
