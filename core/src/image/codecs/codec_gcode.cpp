// 3D-printer G-code: the preview picture a slicer embeds, not the moves.
// Text G-code carries it as base64 over comment lines between a begin line
// ("; thumbnail begin 300x300 12345") and its end line; binary G-code
// ("GCDE") in a thumbnail block, stored plain, deflated or heatshrunk. The
// picture is PNG, JPEG (the stb decoder) or QOI. The same unit reads the
// print facts of the comment lines and metadata blocks.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/ascii.h"
#include "tarnwick/base/base64.h"
#include "tarnwick/base/log.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/inflate/zlib_stream.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/codecs/heatshrink.h"
#include "tarnwick/image/codecs/print_facts.h"
#include "tarnwick/image/codecs/qoi.h"

namespace tarnwick {

namespace {

// Finds the preview picture embedded in a G-code file, decodes it, and separately gathers a few
// print facts from the same bytes. Decoding and probing both pass through find_embedded_thumbnail
// or search_text, which pick the candidate with the largest declared area and hand it on still
// encoded. GcodeDecoder then sends QOI bytes to the QOI decoder and PNG or JPEG bytes to the
// decoder it holds. The facts reader shares the text windows, line splitter, block walk and
// payload decoder with the picture search. The parsers work on views into the caller's bytes, so
// those bytes must outlive each call.
constexpr size_t kWindowBytes = 262144;           // each end of a text file that is read
constexpr size_t kPayloadLimit = 4194304;         // gathered base64, decoded blocks, encoded picture
// Equals 8192 x 8192 pixels; qoi_decode receives it as its pixel limit.
constexpr uint64_t kQoiPixelCeiling = 67108864;

// Values 0 to 2 are the codes a binary thumbnail block stores, because search_bgcode casts the
// stored number straight to this type. NoPicture must stay outside that range.
enum class ThumbnailFormat : uint32_t { Png = 0, Jpeg = 1, Qoi = 2, NoPicture = 3 };

// One candidate picture, still encoded. A format of NoPicture is how the searches report that
// nothing was found, so callers test it before using the other fields.
struct EmbeddedThumbnail {
    ThumbnailFormat format = ThumbnailFormat::NoPicture;
    uint32_t width = 0;  // as the file declares it
    uint32_t height = 0;
    std::vector<uint8_t> bytes;
};

// Goes by the leading bytes alone, so a match promises a signature and not a decodable picture.
// Each test checks the length first, which lets empty input fall through to NoPicture.
ThumbnailFormat classify(ByteView b) {
    if (b.size() >= 4 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return ThumbnailFormat::Png;
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return ThumbnailFormat::Jpeg;
    if (b.size() >= 4 && std::memcmp(b.data(), "qoif", 4) == 0) return ThumbnailFormat::Qoi;
    return ThumbnailFormat::NoPicture;
}

std::string_view as_text(ByteView b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Demands at least 10 bytes, the length of the file header that walk_bgcode_blocks steps over
// before the first block.
bool is_bgcode(ByteView b) { return b.size() > 9 && std::memcmp(b.data(), "GCDE", 4) == 0; }

// ---- text G-code ---------------------------------------------------------

// The head window and, for a file longer than it, the tail window from just
// after its first line feed.
struct TextWindows {
    std::string_view head;
    std::string_view tail;  // empty when the head is the whole file
};

// The cut usually lands inside a line, and half a line could be misread as a comment or a key, so
// everything up to the first feed goes. With no feed at all the text is kept whole.
std::string_view tail_window(std::string_view tail) {
    const size_t lf = tail.find('\n');
    return lf == std::string_view::npos ? tail : tail.substr(lf + 1);
}

TextWindows text_windows(ByteView bytes) {
    const std::string_view all = as_text(bytes);
    TextWindows w;
    w.head = all.substr(0, std::min(all.size(), kWindowBytes));
    // The windows overlap in files under twice the window size: at 300000 bytes the head covers 0
    // to 262143 and the tail is cut at 37856. A block in the overlap is seen twice, which is
    // harmless because ties go to the head. In files over 524288 bytes the middle is not read.
    if (w.head.size() < all.size()) w.tail = tail_window(all.substr(all.size() - std::min(all.size(), kWindowBytes)));
    return w;
}

// The lines of a text, split at line feeds (the feed itself dropped).
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : text_(text) {}
    // A last line without a feed is still returned, and a closing feed yields no extra empty line:
    // "a\nb" and "a\nb\n" both give "a" then "b". The line is a view into the text and can still
    // end in a carriage return.
    bool next(std::string_view& line) {
        if (at_ >= text_.size()) return false;
        const size_t lf = text_.find('\n', at_);
        const size_t end = lf == std::string_view::npos ? text_.size() : lf;
        line = text_.substr(at_, end - at_);
        at_ = lf == std::string_view::npos ? text_.size() : lf + 1;
        return true;
    }

private:
    std::string_view text_;
    size_t at_ = 0;
};

// The body of a comment line, or false for any other line.
bool comment_body(std::string_view line, std::string_view& body) {
    if (line.empty() || line.front() != ';') return false;
    body = line.substr(1);
    // Drops one space only; any further indentation stays in the body, and scan_text_window
    // compares that body exactly with the end marker.
    if (!body.empty() && body.front() == ' ') body.remove_prefix(1);
    while (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    return true;
}

// Reads decimal digits from `at` and leaves `at` on the first character that is not one. Fails
// when there is no digit or the number passes 32 bits; on overflow `value` is left untouched.
bool read_u32(std::string_view s, size_t& at, uint32_t& value) {
    const size_t start = at;
    uint64_t v = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
        v = v * 10 + uint64_t(s[at] - '0');
        // Testing after every digit keeps v small enough that the next multiplication by ten
        // cannot overflow 64 bits.
        if (v > 0xFFFFFFFFu) return false;
        ++at;
    }
    value = uint32_t(v);
    return at > start;
}

// What an opening line promises: the declared size and the exact text that must close the block.
struct BeginLine {
    std::string end_marker;
    uint32_t width = 0;
    uint32_t height = 0;
};

// For "thumbnail begin 300x300 12345" the word is "thumbnail", the size text is "300x300 12345",
// and the reads stop after each 300, so the trailing number is ignored. `out` may be partly filled
// on failure and should be used only when this returns true.
bool parse_begin_line(std::string_view body, BeginLine& out) {
    const size_t space = body.find(' ');
    if (space == std::string_view::npos) return false;
    const std::string_view word = body.substr(0, space);
    if (!(word == "thumbnail" || word == "png" || (word.size() > 9 && word.starts_with("thumbnail_")))) return false;
    const std::string_view rest = trim(body.substr(space + 1));
    if (rest.size() < 5 || !rest.starts_with("begin")) return false;
    const std::string_view size = trim(rest.substr(5));
    size_t at = 0;
    if (!read_u32(size, at, out.width) || at >= size.size()) return false;
    ++at;  // any one separator
    if (!read_u32(size, at, out.height)) return false;
    if (out.width == 0 || out.height == 0) return false;
    // The closing line must repeat the opening word, so a block opened by "thumbnail_QOI begin"
    // ends only at "thumbnail_QOI end".
    out.end_marker = std::string(word) + " end";
    return true;
}

// Takes a finished block when it beats the window's best.
void offer_text_block(const BeginLine& begin, const std::string& gathered, uint64_t area, EmbeddedThumbnail& best,
                      uint64_t& best_area) {
    // The comparison is strict, so the first of two equally large blocks stays. A block that fails
    // to decode below leaves `best` and `best_area` alone, which lets a smaller or later one still
    // win.
    if (area <= best_area || gathered.empty()) return;
    std::vector<uint8_t> bytes;
    if (!base64_decode(gathered, bytes)) {
        TW_WARN("gcode: a {}x{} thumbnail block is not valid base64", begin.width, begin.height);
        return;
    }
    const ThumbnailFormat format = classify(bytes);
    if (format == ThumbnailFormat::NoPicture) {
        TW_WARN("gcode: a {}x{} thumbnail block decodes to no picture we know", begin.width, begin.height);
        return;
    }
    best = EmbeddedThumbnail{format, begin.width, begin.height, std::move(bytes)};
    best_area = area;
}

// The outer loop looks for begin lines and the inner loop consumes the block on the same cursor,
// so no line is visited twice. `best_area` is reset here and is 0 on return when no picture was
// found. A block still open when the window ends is dropped.
EmbeddedThumbnail scan_text_window(std::string_view window, uint64_t& best_area) {
    EmbeddedThumbnail best;
    best_area = 0;
    LineCursor lines(window);
    std::string_view line, body;
    while (lines.next(line)) {
        BeginLine begin;
        if (!comment_body(line, body) || !parse_begin_line(body, begin)) continue;
        // Widening before the multiplication matters: two 32-bit sides can give a product that
        // needs 64 bits.
        const uint64_t area = uint64_t(begin.width) * begin.height;
        std::string gathered;
        while (lines.next(line)) {
            // Even a blank line counts as a non-comment and ends the block. The outer loop resumes
            // with the line after it, so a later block can still be found.
            if (!comment_body(line, body)) break;  // abandons the block
            if (body == begin.end_marker) {
                offer_text_block(begin, gathered, area, best, best_area);
                break;
            }
            // Tested before appending, so the text can pass the limit by at most one line. After
            // the break, the rest of the block is scanned as ordinary comments.
            if (gathered.size() > kPayloadLimit) break;
            // A block that cannot win is still read to its end, gathering nothing.
            if (area > best_area) gathered.append(body);
        }
    }
    return best;
}

EmbeddedThumbnail search_text(const TextWindows& w) {
    uint64_t head_area = 0, tail_area = 0;
    EmbeddedThumbnail head = scan_text_window(w.head, head_area);
    if (w.tail.empty()) return head;
    EmbeddedThumbnail tail = scan_text_window(w.tail, tail_area);
    // The tail wins only with a strictly larger area or when the head has no picture. A 300x300
    // head (90000) loses to a 600x600 tail (360000) but beats a second 300x300. If neither has
    // one, the returned tail result says NoPicture.
    if (head.format == ThumbnailFormat::NoPicture || head_area < tail_area) return tail;
    return head;
}

// Accepts on the look of the text, not on a picture being present, so a file that passes can still
// fail to decode for want of a thumbnail.
bool text_sniff(ByteView bytes) {
    const std::string_view window = as_text(bytes.first(std::min(bytes.size(), kWindowBytes)));
    const size_t first = window.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    const char c = window[first];
    if (c != ';' && c != 'G' && c != 'M') return false;
    // A command letter starts a command ("G28", "M104"), not a word: binary
    // model files open with headers such as "Generated by ...", NUL-padded,
    // which no G-code holds.
    if (c != ';' && (first + 1 >= window.size() || window[first + 1] < '0' || window[first + 1] > '9')) return false;
    if (window.find('\0') != std::string_view::npos) return false;
    // The window is folded to lower case once, so entries in kMarks must be written in lower case
    // or they can never match.
    std::string lower(window);
    for (char& ch : lower) ch = ascii_lower(ch);
    static constexpr std::string_view kMarks[] = {"generated by ",      "generated with ",       ";flavor:",
                                                  "thumbnail begin",    "thumbnail_",            "png begin",
                                                  "target_machine.name:", "header_block_start"};
    return std::any_of(std::begin(kMarks), std::end(kMarks),
                       [&](std::string_view m) { return lower.find(m) != std::string::npos; });
}

// ---- binary G-code -------------------------------------------------------

struct BgcodeBlock {
    // The two views point into the file's bytes, and the payload is still compressed as stored.
    // `uncompressed` is the size the header declares, unchecked until the payload is decoded.
    uint16_t type = 0;
    uint16_t compression = 0;
    uint32_t uncompressed = 0;
    ByteView parameters;
    ByteView payload;
};

// Calls `each` for every block the walk reaches, in file order; a block type
// above 5, or a block that does not fit, ends the walk.
template <typename Each>
void walk_bgcode_blocks(ByteView bytes, Each&& each) {
    // 18 is the 10-byte file header plus the shortest block header of 8 bytes.
    if (bytes.size() < 18) return;
    const bool crc = codecs::read_le16(bytes, 8) == 1;
    uint64_t at = 10;
    const uint64_t size = bytes.size();
    // The subtraction cannot wrap, because `at` moves only to a `next` already shown to lie within
    // the file.
    while (size - at >= 8) {
        BgcodeBlock block;
        block.type = codecs::read_le16(bytes, size_t(at));
        block.compression = codecs::read_le16(bytes, size_t(at + 2));
        block.uncompressed = codecs::read_le32(bytes, size_t(at + 4));
        // Without compression the stored size is the uncompressed one and the header takes 8
        // bytes; otherwise a separate stored size follows and makes it 12.
        uint64_t header = 8, stored = block.uncompressed;
        if (block.compression != 0) {
            if (size - at < 12) return;
            stored = codecs::read_le32(bytes, size_t(at + 8));
            header = 12;
        }
        if (block.type > 5) return;
        const uint64_t params = block.type == 5 ? 6 : 2;
        const uint64_t p = at + header;
        // Subtracting from the size step by step avoids a wrapped sum. An uncompressed type 5
        // block at 10 with 100 payload bytes has its parameters at 18 and its payload at 24; with
        // a checksum the next block starts at 128.
        if (size - p < params || size - p - params < stored) return;
        uint64_t next = p + params + stored;
        if (crc) {
            next += 4;
            if (next > size) return;
        }
        block.parameters = bytes.subspan(size_t(p), size_t(params));
        block.payload = bytes.subspan(size_t(p + params), size_t(stored));
        each(block);
        at = next;
    }
}

// A block's payload as the file means it, at most `limit` bytes; "" or the
// failure. The CRC32 after a block is never checked: slicers' readers skip it
// too, and a wrong one costs nothing but a possibly damaged picture.
std::string decode_bgcode_payload(ByteView payload, uint16_t compression, uint32_t uncompressed, uint64_t limit,
                                  std::vector<uint8_t>& out) {
    out.clear();
    // Runs before any output is allocated, so a header declaring a huge size costs nothing.
    if (uncompressed > limit) return "bgcode: a block exceeds the size we will inflate";
    switch (compression) {
        case 0: out.assign(payload.begin(), payload.end()); return {};
        case 1: {
            if (uncompressed > 0x7FFFFFFFu || payload.size() > 0x7FFFFFFFu)
                return "bgcode: a block is larger than the inflater can address";
            codecs::ByteArray inflated;
            // The inflated buffer is released by hand, so it is copied to `out` first and freed
            // ahead of the result check, covering the success and failure returns alike.
            const bool ok = codecs::zlib_inflate(payload, inflated, int64_t(uncompressed));
            if (ok && uint64_t(inflated.length) == uncompressed) out.assign(inflated.data, inflated.data + inflated.length);
            inflated.free();
            if (!ok || out.size() != uncompressed) {
                out.clear();
                return "bgcode: a deflate block does not inflate to the size it declares";
            }
            return {};
        }
        // Heatshrink data does not carry its own window and lookahead sizes, so the compression
        // code has to supply them: 11 and 4 here, 12 and 4 for the next.
        case 2: return heatshrink_decode(payload, 11, 4, uncompressed, out);
        case 3: return heatshrink_decode(payload, 12, 4, uncompressed, out);
        default: return "bgcode: unknown compression " + std::to_string(compression);
    }
}

// Applies the same rule as the text search: largest declared area, first among equals. The area
// test comes before decoding, so a block that cannot win is never inflated.
EmbeddedThumbnail search_bgcode(ByteView bytes) {
    EmbeddedThumbnail best;
    uint64_t best_area = 0;
    walk_bgcode_blocks(bytes, [&](const BgcodeBlock& block) {
        // Must precede the parameter reads: only type 5 blocks carry the six parameter bytes that
        // are read at offsets 0, 2 and 4.
        if (block.type != 5) return;
        const uint16_t format = codecs::read_le16(block.parameters, 0);
        const uint32_t width = codecs::read_le16(block.parameters, 2);
        const uint32_t height = codecs::read_le16(block.parameters, 4);
        const uint64_t area = uint64_t(width) * height;
        if (width == 0 || height == 0 || area <= best_area) return;
        std::vector<uint8_t> decoded;
        const std::string error =
            decode_bgcode_payload(block.payload, block.compression, block.uncompressed, kPayloadLimit, decoded);
        if (!error.empty()) {
            TW_WARN("gcode: {}", error);
            return;
        }
        // The bytes outrank the declared code: a block marked 1 (JPEG) whose data starts with
        // "qoif" is treated as QOI. The code decides only when no signature is recognised, and
        // codes above 2 have no matching format.
        ThumbnailFormat kind = classify(decoded);
        if (kind == ThumbnailFormat::NoPicture) {
            if (format > 2) return;
            kind = ThumbnailFormat(format);
        }
        best = EmbeddedThumbnail{kind, width, height, std::move(decoded)};
        best_area = area;
    });
    return best;
}

EmbeddedThumbnail find_embedded_thumbnail(ByteView bytes) {
    if (is_bgcode(bytes)) return search_bgcode(bytes);
    return search_text(text_windows(bytes));
}

// Starts from the size the file declares and replaces it with the picture's own where the header
// is easy to read. JPEG keeps the declared size, so there the probe can differ from the decoded
// image.
Result<ImageInfo> thumbnail_info(const EmbeddedThumbnail& t) {
    if (t.format == ThumbnailFormat::NoPicture) return make_probe_error("gcode: no embedded thumbnail in this file");
    ImageInfo info;
    info.width = t.width;
    info.height = t.height;
    info.channels = 4;
    // A PNG has an 8-byte signature, then the first chunk's 4-byte length and 4-byte type, which
    // puts the big-endian width at 16 and the height at 20. Hence the 24 bytes required.
    if (t.format == ThumbnailFormat::Png && t.bytes.size() >= 24) {
        const uint32_t w = codecs::read_be32(t.bytes.data() + 16), h = codecs::read_be32(t.bytes.data() + 20);
        if (w > 0 && h > 0) info.width = w, info.height = h;
    } else if (t.format == ThumbnailFormat::Qoi) {
        uint32_t w = 0, h = 0, c = 0;
        if (qoi_read_header(t.bytes, w, h, c).empty()) info.width = w, info.height = h;
    }
    return info;
}

class GcodeDecoder final : public ImageDecoder {
public:
    GcodeDecoder() : picture_(make_stb_decoder()) {}
    std::string_view name() const override { return "gcode"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view kExt[] = {".gcode", ".gco", ".bgcode"};
        return kExt;
    }

protected:
    // The binary test is needed beside the text one: "GCDE" starts with G but no digit follows, so
    // text_sniff turns it down.
    bool sniff_head(ByteView head) const override { return is_bgcode(head) || text_sniff(head); }

    Result<Image> decode_image(ByteView bytes, const DecodeOptions&) const override {
        const EmbeddedThumbnail t = find_embedded_thumbnail(bytes);
        if (t.format == ThumbnailFormat::NoPicture)
            return make_image_error("gcode: this file carries no embedded thumbnail, so there is no picture to show");
        if (t.bytes.size() > kPayloadLimit) return make_image_error("gcode: the embedded thumbnail is larger than we inflate");
        if (t.format != ThumbnailFormat::Qoi) {
            // Errors from the inner decoder are returned unchanged, without the "gcode: " prefix
            // that QOI errors receive below.
            Result<Image> image = picture_->decode(t.bytes);
            if (image.ok()) {
                TW_DEBUG("gcode: extracted a {}x{} {} thumbnail", image->width, image->height,
                         t.format == ThumbnailFormat::Png ? "PNG" : "JPEG");
            }
            return image;
        }
        QoiPicture qoi;
        if (std::string error = qoi_decode(t.bytes, kQoiPixelCeiling, qoi); !error.empty())
            return make_image_error("gcode: " + error);
        TW_DEBUG("gcode: extracted a {}x{} QOI thumbnail", qoi.width, qoi.height);
        return make_image_value(image_from_rgba8(qoi.width, qoi.height, qoi.pixels));
    }

    Result<ImageInfo> probe_header(ByteView bytes) const override {
        return thumbnail_info(find_embedded_thumbnail(bytes));
    }

    // Works from the two ends of the file without loading the rest. For binary files only the head
    // is walked, and a block reaching past it ends the walk, so the answer covers just the blocks
    // that lie whole within the head.
    Result<ImageInfo> probe_header_window(const ImageProbe& window) const override {
        if (is_bgcode(window.head)) return probe_header(window.head);
        TextWindows w;
        w.head = as_text(window.head);
        // A head as long as the file leaves the tail empty, which search_text takes to mean there
        // is nothing more to scan.
        if (window.head.size() < window.size) w.tail = tail_window(as_text(window.tail));
        return thumbnail_info(search_text(w));
    }

    uint64_t estimate_cost(const ImageInfo& info, ByteView) const override {
        const uint64_t c = info.channels == 0 ? 4 : info.channels;
        // With `c` in 64 bits the whole product is computed in 64 bits. A 300x300 picture with 4
        // channels gives 16 * 90000 + 41943040 = 43383040.
        return (c * 2 + 8) * info.height * info.width + 41943040;
    }

private:
    std::unique_ptr<ImageDecoder> picture_;
};

// ---- print facts ---------------------------------------------------------

// Stores a value only while the fact is empty: the first one found wins.
void offer(std::string& fact, std::string_view value) {
    if (fact.empty()) fact = value;
}

// Keys match exactly, including case. Each entry lists up to two spellings of one fact, and both
// fill the same field, so whichever appears first in the file wins.
void offer_key(GcodePrintFacts& f, std::string_view key, std::string_view value) {
    struct Entry {
        std::string GcodePrintFacts::*fact;
        std::string_view first, second;
    };
    static constexpr Entry kKeys[] = {
        {&GcodePrintFacts::printer_model, "printer_model", "TARGET_MACHINE.NAME"},
        {&GcodePrintFacts::print_time, "estimated printing time (normal mode)", "TIME"},
        {&GcodePrintFacts::filament_used, "filament used [g]", "Filament used"},
        {&GcodePrintFacts::filament_type, "filament_type", {}},
        {&GcodePrintFacts::layer_height, "layer_height", "Layer height"},
        {&GcodePrintFacts::nozzle_diameter, "nozzle_diameter", {}},
    };
    for (const Entry& e : kKeys) {
        // The emptiness test stops an empty key, as from the line "; = 5", from matching entries
        // that have no second spelling.
        if (key == e.first || (!e.second.empty() && key == e.second)) {
            offer(f.*e.fact, value);
            return;
        }
    }
}

// Splits at the first separator only, so the value may contain more of them: "printer_model = A=B"
// yields the value "A=B".
void split_offer(GcodePrintFacts& f, std::string_view body, char at) {
    const size_t p = body.find(at);
    if (p == std::string_view::npos) return;
    offer_key(f, trim(body.substr(0, p)), trim(body.substr(p + 1)));
}

void read_text_facts(std::string_view window, GcodePrintFacts& f) {
    LineCursor lines(window);
    std::string_view line, body;
    while (lines.next(line)) {
        if (!comment_body(line, body)) continue;
        body = trim(body);
        if (f.producer.empty()) {
            if (body.size() > 12 && body.starts_with("generated by ")) {
                // 13 is the length of "generated by ", and 15 below that of "Generated with ". The
                // body is already trimmed, so a line that still matches the prefix has text after
                // it.
                f.producer = trim(body.substr(13));
            } else if (body.size() > 14 && body.starts_with("Generated with ")) {
                f.producer = trim(body.substr(15));
            }
        }
        // A line with " = " is split only at the equals sign, so "printer_model = A:B" keeps its
        // colon in the value. "Layer height: 0.2" has none and is split at the colon.
        if (body.find(':') != std::string_view::npos &&
            (body.size() < 3 || body.find(" = ") == std::string_view::npos)) {
            split_offer(f, body, ':');
        }
        split_offer(f, body, '=');
    }
}

// Here the lines are plain key=value text with no leading semicolon. A block that cannot be
// decoded is skipped silently and the walk goes on to the next.
void read_bgcode_facts(ByteView bytes, GcodePrintFacts& f) {
    walk_bgcode_blocks(bytes, [&](const BgcodeBlock& block) {
        if (block.type == 1 || block.type == 5) return;
        // The keys and values below are views into this buffer, which dies with the callback;
        // storing a fact copies it into a string.
        std::vector<uint8_t> text;
        if (!decode_bgcode_payload(block.payload, block.compression, block.uncompressed, kPayloadLimit, text).empty())
            return;
        LineCursor lines(as_text(text));
        std::string_view line;
        while (lines.next(line)) {
            const size_t eq = line.find('=');
            if (eq == std::string_view::npos) continue;
            const std::string_view key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
            if (key == "Producer") {
                offer(f.producer, value);
            } else {
                offer_key(f, key, value);
            }
        }
    });
}

}  // namespace

GcodePrintFacts read_gcode_print_facts(ByteView bytes) {
    GcodePrintFacts facts;
    try {
        if (is_bgcode(bytes)) {
            read_bgcode_facts(bytes, facts);
        } else {
            const TextWindows w = text_windows(bytes);
            // The head must be read before the tail, since the first value found is kept.
            read_text_facts(w.head, facts);
            read_text_facts(w.tail, facts);
        }
    } catch (const std::exception& e) {
        TW_WARN("gcode: reading the print facts failed: {}", e.what());
    }
    return facts;
}

std::unique_ptr<ImageDecoder> make_gcode_decoder() { return std::make_unique<GcodeDecoder>(); }

}  // namespace tarnwick
