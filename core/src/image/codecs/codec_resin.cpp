// Resin printers' slice files: the preview the slicer stores, not the
// layers. The Chitu family (.ctb, .cbddlp, .photon; little-endian, a 32-bit
// magic, previews reached through header offsets and run-length coded) and
// GOO (.goo; big-endian, "V3.0" and an eight-byte magic, two plain previews
// of fixed size at fixed places). Previews are RGB565. The same unit reads
// the print facts of both families.
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tarnwick/base/ascii.h"
#include "tarnwick/base/log.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/codecs/print_facts.h"

namespace tarnwick {

namespace {

// Finds a stored RGB565 preview in either family and widens it to 8 bits a channel with full
// alpha; a separate entry point turns header fields into display text. Decoding tells the family
// by its magic bytes, tries one preview and falls back to a second when the first cannot be read.
// Offsets, whether fixed or taken from the file, are tested with inside before the bytes behind
// them are used. The text helpers return an empty string for a missing or unusable value, so one
// bad field does not stop the others.
constexpr uint32_t kChituMagicA = 0x12FD0019u;
constexpr uint32_t kChituMagicB = 0x12FD0086u;
constexpr uint64_t kChituHeaderBytes = 76;  // through the small preview offset
constexpr uint64_t kPreviewHeaderBytes = 32;
constexpr uint64_t kPixelCeiling = 67108864;
constexpr uint8_t kGooMagic[8] = {0x07, 0x00, 0x00, 0x00, 'D', 'L', 'P', 0x00};

struct GooPreviewPlace {
    uint32_t side;
    uint64_t offset;
};
// The places interlock: the small picture takes 116 * 116 * 2 = 26,912 bytes from 194, and its two
// closing bytes end at 27,108, where the large one starts. The large one ends the same way at
// 195,310, which is where read_goo_facts finds the layer count.
constexpr GooPreviewPlace kGooLarge{290, 27108};
constexpr GooPreviewPlace kGooSmall{116, 194};

struct ResinPreview {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint16_t> pixels;  // RGB565, rows from the top
};

// at is tested first so that the subtraction cannot wrap. The sum at + n is never formed, as it
// could overflow.
bool inside(ByteView b, uint64_t at, uint64_t n) { return at <= b.size() && n <= b.size() - at; }

// The text "V3.0" reads as 0x302E3356 in little-endian order, which is neither Chitu magic, so no
// file passes both tests.
bool is_goo(ByteView b) {
    return b.size() >= 12 && std::memcmp(b.data(), "V3.0", 4) == 0 && std::memcmp(b.data() + 4, kGooMagic, 8) == 0;
}

bool is_chitu(ByteView b) {
    if (b.size() < 4) return false;
    const uint32_t m = codecs::read_le32(b, 0);
    return m == kChituMagicA || m == kChituMagicB;
}

std::optional<ResinPreview> read_goo_preview(ByteView b, GooPreviewPlace place) {
    const uint64_t n = uint64_t(place.side) * place.side * 2;
    // A CR LF pair must follow the pixels, which is the one check that a picture really lies at
    // this fixed place. The order of the tests matters: the two bytes may be indexed only after
    // inside has covered n + 2.
    if (!inside(b, place.offset, n + 2) || b[size_t(place.offset + n)] != 0x0D || b[size_t(place.offset + n + 1)] != 0x0A)
        return std::nullopt;
    ResinPreview p;
    p.width = p.height = place.side;
    p.pixels.resize(size_t(place.side) * place.side);
    const uint8_t* src = b.data() + place.offset;
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = codecs::read_be16(src + i * 2);
    return p;
}

// Width and height of the preview header at `at`, when it is usable.
std::optional<std::pair<uint32_t, uint32_t>> chitu_preview_size(ByteView b, uint32_t at) {
    // An offset of 0 stands for no preview.
    if (at == 0 || !inside(b, at, kPreviewHeaderBytes)) return std::nullopt;
    const uint32_t w = codecs::read_le32(b, at), h = codecs::read_le32(b, size_t(at) + 4);
    // Widened to 64 bits before multiplying: 65,536 by 65,536 would come out as 0 in 32 bits and
    // slip under the ceiling.
    if (w == 0 || h == 0 || uint64_t(w) * h > kPixelCeiling) return std::nullopt;
    return std::pair{w, h};
}

// Tokens of 16 bits; bit 5 set means a count token follows (low 12 bits + 1
// pixels). A run past the picture is cut; a picture the data leaves short is
// completed with its last pixel; data left over once the picture is full (two
// bytes or more) means the header lied.
std::optional<ResinPreview> read_chitu_preview(ByteView b, uint32_t at) {
    const auto size = chitu_preview_size(b, at);
    if (!size) return std::nullopt;
    // The data offset counts from the start of the file, not from the preview header.
    const uint32_t data_at = codecs::read_le32(b, size_t(at) + 8), data_len = codecs::read_le32(b, size_t(at) + 12);
    if (!inside(b, data_at, data_len) || data_len < 2) return std::nullopt;
    ResinPreview p;
    p.width = size->first;
    p.height = size->second;
    const uint64_t total = uint64_t(p.width) * p.height;
    p.pixels.resize(size_t(total));
    const uint8_t* data = b.data() + data_at;
    uint64_t pos = 0, filled = 0;
    // Two bytes are known to be left before each read, so pos never passes data_len and the
    // unsigned difference cannot wrap.
    while (data_len - pos >= 2 && filled < total) {
        const uint16_t token = codecs::read_le16(data + pos);
        pos += 2;
        uint64_t run = 1;
        // Bit 5 is the lowest of the six green bits, used here as the run flag and cleared from
        // the stored colour. Token 0xF820 with count 0x3009 gives 9 + 1 = 10 pixels of 0xF800.
        if (token & 0x0020) {
            // A flagged token without its count fails the preview, unlike data that simply stops
            // between tokens.
            if (data_len - pos < 2) return std::nullopt;
            run = uint64_t(codecs::read_le16(data + pos) & 0x0FFF) + 1;
            pos += 2;
        }
        run = std::min(run, total - filled);
        std::fill_n(p.pixels.begin() + ptrdiff_t(filled), size_t(run), uint16_t(token & ~0x0020));
        filled += run;
    }
    // When the picture is short, the loop has already left fewer than two bytes, so the second
    // test can only reject a full picture. A single odd byte is tolerated. The next statement
    // needs filled to be at least 1 for its filled - 1.
    if (filled == 0 || data_len - pos >= 2) return std::nullopt;
    std::fill(p.pixels.begin() + ptrdiff_t(filled), p.pixels.end(), p.pixels[size_t(filled - 1)]);
    return p;
}

Image preview_image(const ResinPreview& p) {
    std::vector<uint32_t> packed(p.pixels.size());
    for (size_t i = 0; i < packed.size(); ++i) {
        const uint32_t v = p.pixels[i];
        const uint32_t r = v >> 11, g = (v >> 5) & 63, bl = v & 31;
        // The top bits are repeated in the low ones so that full scale stays full scale: red 31
        // gives 248 | 7 = 255, and red 16 gives 128 | 4 = 132. Red lands in the lowest byte and
        // alpha in the highest.
        packed[i] = (r << 3 | r >> 2) | (g << 2 | g >> 4) << 8 | (bl << 3 | bl >> 2) << 16 | 0xFF000000u;
    }
    return packed_rgba8_to_image(p.width, p.height, packed);
}

class ResinDecoder final : public ImageDecoder {
public:
    std::string_view name() const override { return "resin"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view kExt[] = {".ctb", ".cbddlp", ".photon", ".goo"};
        return kExt;
    }

protected:
    bool sniff_head(ByteView head) const override { return is_chitu(head) || is_goo(head); }

    Result<Image> decode_image(ByteView bytes, const DecodeOptions&) const override {
        std::optional<ResinPreview> preview;
        if (is_goo(bytes)) {
            preview = read_goo_preview(bytes, kGooLarge);
            if (!preview) preview = read_goo_preview(bytes, kGooSmall);
            if (!preview) return make_image_error("resin: this .goo file's preview section is not where the format puts it");
        } else if (is_chitu(bytes)) {
            // The two offset fields, at 60 and 72, end at byte 76. A shorter file leaves preview
            // empty and meets the same error as one with unreadable previews.
            if (bytes.size() >= kChituHeaderBytes) {
                preview = read_chitu_preview(bytes, codecs::read_le32(bytes, 60));
                if (!preview) preview = read_chitu_preview(bytes, codecs::read_le32(bytes, 72));
            }
            if (!preview)
                return make_image_error(
                    "resin: this file's preview records do not describe a readable picture, so there is nothing to show");
        } else {
            return make_image_error("resin: not a resin slicer file this decoder knows");
        }
        TW_DEBUG("resin: extracted a {}x{} preview", preview->width, preview->height);
        return make_image_value(preview_image(*preview));
    }

    Result<ImageInfo> probe_header(ByteView bytes) const override {
        ImageInfo info;
        info.channels = 4;
        if (is_goo(bytes)) {
            const bool large = inside(bytes, kGooLarge.offset, uint64_t(kGooLarge.side) * kGooLarge.side * 2);
            info.width = info.height = large ? kGooLarge.side : kGooSmall.side;
            return info;
        }
        if (bytes.size() >= kChituHeaderBytes) {
            for (size_t field : {size_t(60), size_t(72)}) {
                if (const auto size = chitu_preview_size(bytes, codecs::read_le32(bytes, field))) {
                    info.width = size->first;
                    info.height = size->second;
                    return info;
                }
            }
        }
        return make_probe_error("resin: no readable preview in this file");
    }

    uint64_t estimate_cost(const ImageInfo& info, ByteView) const override {
        const uint64_t c = info.channels == 0 ? 4 : info.channels;
        // c is 64 bits wide and comes first, so the products are formed in 64 bits. Four channels
        // count 22 a pixel: a 290 by 290 preview gives 1,850,200 plus the fixed 33,554,432.
        return (c * 2 + 14) * info.height * info.width + 33554432;
    }
};

// ---- print facts ---------------------------------------------------------

// A NUL-padded text of n bytes at `at`, made fit to show; empty when the
// bytes are not all in the file.
std::string fixed_text(ByteView b, uint64_t at, uint64_t n) {
    if (!inside(b, at, n)) return {};
    std::string_view s(reinterpret_cast<const char*>(b.data() + at), size_t(n));
    // Without a NUL, find returns npos and substr keeps everything, so a text that fills all n
    // bytes needs no terminator.
    s = s.substr(0, s.find('\0'));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return printable_excerpt(s, 160);
}

std::string number(double v) {
    // Written as a negated comparison so that NaN is caught along with zero and negative values.
    if (!(v > 0)) return {};
    // Six decimals round off the noise of a float widened to double: 0.05f prints as 0.050000 and
    // trims to 0.05. Trimming zeros stops at the point, so 10.000000 becomes 10 and not 1.
    std::string s = fmt::format("{:.6f}", v);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string quantity(double v, std::string_view unit) {
    std::string n = number(v);
    return n.empty() ? n : n + " " + std::string(unit);
}

// Once a larger unit is reached the smaller ones stay, even at zero: 3725 gives "1h 2m 5s" and
// 7200 gives "2h 0m 0s". Zero seconds counts as unknown.
std::string duration(uint32_t s) {
    if (s == 0) return {};
    std::string out;
    if (s >= 3600) out += fmt::format("{}h ", s / 3600);
    if (s >= 60) out += fmt::format("{}m ", (s % 3600) / 60);
    return out + fmt::format("{}s", s % 60);
}

// The volume decides whether anything is shown; weight and cost are added only when positive.
// 12.5, 14 and 0 give "12.5 ml, 14 g".
std::string resin_use(float volume, float weight, float cost) {
    std::string out = quantity(volume, "ml");
    if (out.empty()) return out;
    if (std::string w = quantity(weight, "g"); !w.empty()) out += ", " + w;
    if (std::string c = number(cost); !c.empty()) out += ", " + c;
    return out;
}

std::string resolution(uint32_t x, uint32_t y) {
    if (x == 0 || y == 0 || x > 65535 || y > 65535) return {};
    return fmt::format("{}x{}", x, y);
}

// After the two texts, fields are read in rising order of offset. The first failed range test can
// therefore return, since the later fields lie further on, and a file that ends early keeps the
// facts already set. A new field has to go in at its place in that order.
void read_goo_facts(ByteView b, ResinPrintFacts& f) {
    f.producer = fixed_text(b, 12, 32);
    f.printer = fixed_text(b, 92, 32);
    if (!inside(b, 195310, 4)) return;
    if (const uint32_t layers = codecs::read_be32(b.data() + 195310)) f.layer_count = std::to_string(layers);
    if (!inside(b, 195314, 4)) return;
    f.resolution = resolution(codecs::read_be16(b.data() + 195314), codecs::read_be16(b.data() + 195316));
    if (!inside(b, 195332, 8)) return;
    f.layer_height = quantity(codecs::read_be<float>(b.data() + 195332), "mm");
    f.exposure = quantity(codecs::read_be<float>(b.data() + 195336), "s");
    if (!inside(b, 195369, 4)) return;
    f.bottom_exposure = quantity(codecs::read_be<float>(b.data() + 195369), "s");
    if (!inside(b, 195446, 4)) return;
    f.print_time = duration(codecs::read_be32(b.data() + 195446));
    if (!inside(b, 195450, 12)) return;
    f.resin_use = resin_use(codecs::read_be<float>(b.data() + 195450), codecs::read_be<float>(b.data() + 195454),
                            codecs::read_be<float>(b.data() + 195458));
}

// The Chitu header's fields up to its end: the first preview, or 76 bytes
// when the file has none.
class ChituHeader {
public:
    // Needs at least 76 bytes, which read_chitu_facts checks first, because both offsets are read
    // here without a test. The end is the smaller nonzero one: 112 and 5000 give 112, while 0 and
    // 5000 give 5000.
    explicit ChituHeader(ByteView b) : b_(b) {
        const uint32_t large = codecs::read_le32(b, 60), small = codecs::read_le32(b, 72);
        end_ = large == 0 ? small : small == 0 ? large : std::min(large, small);
        if (end_ == 0) end_ = kChituHeaderBytes;
    }
    uint64_t end() const { return end_; }
    std::optional<uint32_t> u32(uint64_t at) const {
        // Bytes past the header's end belong to something else, so a field reaching there counts
        // as absent. With no previews the end is 76, and u32(76) gives nothing.
        if (at + 4 > end_ || !inside(b_, at, 4)) return std::nullopt;
        return codecs::read_le32(b_, size_t(at));
    }
    // An absent field gives 0, which quantity turns into empty text. memcpy keeps the bits as they
    // are, where a cast would convert the integer's value.
    float f32(uint64_t at) const {
        const auto v = u32(at);
        float f = 0;
        if (v) std::memcpy(&f, &*v, 4);
        return f;
    }
    // A resolution field: integers above 65,535 are a float's bits.
    uint32_t pixels(uint64_t at) const {
        // The two readings cannot collide, as 1.0f already has the bits 0x3F800000, far above
        // 65,535. A plain 1440 is returned as it is, and 0x44B40000, the bits of 1440.0f, also
        // gives 1440. NaN and values out of range give 0, which resolution shows as empty.
        const uint32_t v = u32(at).value_or(0);
        if (v <= 65535) return v;
        float f = 0;
        std::memcpy(&f, &v, 4);
        return f >= 1 && f < 65536 ? uint32_t(f) : 0;
    }
    // A block the header points to through the offset and size fields at
    // `offset_field` and `offset_field + 4`: at or after the header, at least
    // `least` bytes, inside the file.
    std::optional<uint64_t> block(uint64_t offset_field, uint32_t least) const {
        // least must cover each offset the caller then reads without a test: 32 bytes for the
        // float at 28, and 36 for the integer at 32.
        const auto at = u32(offset_field), size = u32(offset_field + 4);
        if (!at || !size || *at < end_ || *size < least || !inside(b_, *at, *size)) return std::nullopt;
        return *at;
    }

private:
    ByteView b_;
    uint64_t end_ = 0;
};

void read_chitu_facts(ByteView b, ResinPrintFacts& f) {
    if (b.size() < kChituHeaderBytes) return;
    const ChituHeader h(b);
    f.layer_height = quantity(h.f32(32), "mm");
    f.exposure = quantity(h.f32(36), "s");
    f.bottom_exposure = quantity(h.f32(40), "s");
    f.resolution = resolution(h.pixels(52), h.pixels(56));
    if (const uint32_t layers = h.u32(68).value_or(0)) f.layer_count = std::to_string(layers);
    // This field starts right after the 76 bytes tested above, so it depends on u32: a header
    // ending before byte 80 leaves the time empty.
    f.print_time = duration(h.u32(76).value_or(0));
    if (h.u32(4).value_or(0) < 2) return;
    if (const auto params = h.block(84, 32)) {
        const uint8_t* p = b.data() + *params;
        f.resin_use = resin_use(codecs::read_le_f32(p + 20), codecs::read_le_f32(p + 24), codecs::read_le_f32(p + 28));
    }
    if (const auto info = h.block(104, 36)) {
        const uint32_t name_at = codecs::read_le32(b.data() + *info + 28);
        const uint32_t name_size = codecs::read_le32(b.data() + *info + 32);
        // The length is capped before fixed_text tests the range, so an oversized length still
        // yields a name when 128 bytes are there.
        if (name_at >= h.end() && name_size != 0) f.printer = fixed_text(b, name_at, std::min<uint32_t>(name_size, 128));
    }
}

}  // namespace

// The readers fill facts in place, so a standard exception is logged and whatever was set before
// it is still returned. Bytes of neither family leave facts as constructed.
ResinPrintFacts read_resin_print_facts(ByteView bytes) {
    ResinPrintFacts facts;
    try {
        if (is_goo(bytes)) {
            read_goo_facts(bytes, facts);
        } else if (is_chitu(bytes)) {
            read_chitu_facts(bytes, facts);
        }
    } catch (const std::exception& e) {
        TW_WARN("resin: reading the print facts failed: {}", e.what());
    }
    return facts;
}

std::unique_ptr<ImageDecoder> make_resin_decoder() { return std::make_unique<ResinDecoder>(); }

}  // namespace tarnwick
