// Tile maps as pictures (.tmx, .ldtk): the codec library parses the map into
// a flat record, this unit reads the files the map names beside it (through
// the model-reference rules every model's side files follow), loads the
// pictures through our own decoders and draws the map in software.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image/codecs/tile_map_render.h"
#include "tarnwick/base/ascii.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/model_refs.h"
#include "tarnwick/codecs/base/utf8.h"
#include "tarnwick/codecs/tiled/abi.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/codecs/tile_map_source.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/image/unorm8.h"

namespace tarnwick {

namespace {

// The calling thread's tile-map source, as a view of text its setter keeps
// alive. Plain values only: a thread-local with a destructor would pin a
// library that holds this code in memory.
thread_local const char* t_source_data = nullptr;
thread_local size_t t_source_size = 0;

std::string source() { return std::string(t_source_data ? t_source_data : "", t_source_size); }

// One side file (tileset, level) may be this large; a picture file larger.
constexpr uint64_t max_side_file_bytes = 33554432;        // 32 MiB
constexpr uint64_t max_picture_file_bytes = 268435456;    // 256 MiB
constexpr uint64_t max_side_bytes_total = 536870912;      // 512 MiB, all side files and pictures of one decode
constexpr uint32_t max_picture_side = 16384;
constexpr uint64_t max_picture_pixels = 67108864;         // 64 megapixels, one picture
constexpr uint64_t max_pictures_pixels = 134217728;       // 128 megapixels, all pictures of one decode
constexpr uint64_t bytes_a_cell = 64;                     // the cell in the reader, its record and the draw order
constexpr uint64_t default_budget = 1879048192;           // the registry's full-decode cap
constexpr uint64_t fnv_basis = 0xcbf29ce484222325ull;
constexpr uint64_t fnv_prime = 0x100000001b3ull;

std::string shown(std::string_view name) { return printable_excerpt(name, 160); }

// A text for the person who reads it: printable UTF-8 as it stands (names
// beyond ASCII included), anything else escaped.
std::string readable(std::string_view text, size_t limit) {
    return text.size() <= limit && codecs::is_printable_utf8(text) ? std::string(text) : printable_excerpt(text, limit);
}

// The model-reference rules' refusals in a map's words: a map names paths,
// not URIs, and has a folder, not a model directory.
std::string in_map_words(std::string text) {
    static constexpr std::pair<std::string_view, std::string_view> words[] = {
        {"no model directory is known, so a relative reference cannot be resolved", "no folder is known for the map"},
        {"the model's own directory", "the map's own folder"},
        {"the model directory", "the map's folder"},
        {"beside the model", "beside the map"},
        {"the URI", "the path"},
    };
    for (const auto& [from, to] : words) replace_every(text, from, to);
    return text;
}

// The side files of one decode: each read at most once (a second request
// gets the same bytes), their sizes counted as one running total.
class SideReader {
public:
    explicit SideReader(std::string folder) : folder_(std::move(folder)) {}

    // Null when the file may not or cannot be read (the reason in `error`).
    const std::vector<uint8_t>* read(std::string_view name, uint64_t max_bytes, std::string& error) {
        auto found = files_.find(std::string(name));
        if (found == files_.end()) {
            found = files_.emplace(std::string(name), Entry{}).first;
            found->second.error = fetch(name, max_bytes, found->second.bytes);
        }
        error = found->second.error;
        if (!error.empty()) last_refusal_ = error;
        return error.empty() ? &found->second.bytes : nullptr;
    }

    // Why the last file that could not be read was not; empty when none.
    const std::string& last_refusal() const { return last_refusal_; }

private:
    struct Entry {
        std::vector<uint8_t> bytes;
        std::string error;
    };

    std::string fetch(std::string_view name, uint64_t max_bytes, std::vector<uint8_t>& out) {
        if (folder_.empty()) return "refused: no folder is known for the map";
        if (total_ >= max_side_bytes_total) return "refused: the map's side files pass 512 MiB";
        // The names are plain paths, not URIs: the characters the URI
        // reader gives a meaning to are escaped so that they stand for
        // themselves.
        std::string uri;
        for (char c : name) {
            if (c == '%') uri += "%25";
            else if (c == '#') uri += "%23";
            else if (c == '?') uri += "%3F";
            else uri += c;
        }
        Result<std::vector<uint8_t>> bytes =
            read_model_reference(folder_, uri, std::min(max_bytes, max_side_bytes_total - total_));
        if (!bytes.ok()) return in_map_words(std::string(bytes.error()));
        total_ += bytes->size();
        out = std::move(bytes.value());
        return {};
    }

    std::string folder_;
    std::map<std::string, Entry> files_;
    uint64_t total_ = 0;
    std::string last_refusal_;
};

// The codec library's side-file callback over a SideReader.
int32_t read_for_library(void* user, const char* name, int64_t name_length, void* sink, TileMapGiveBytes give) {
    try {
        if (!name || name_length < 0) return 0;
        std::string error;
        const std::vector<uint8_t>* bytes =
            static_cast<SideReader*>(user)->read(std::string_view(name, size_t(name_length)), max_side_file_bytes, error);
        if (!bytes) {
            TW_DEBUG("tiled: {} not read: {}", shown(std::string_view(name, size_t(name_length))), error);
            return 0;
        }
        give(sink, bytes->data(), int64_t(bytes->size()));
        return 1;
    } catch (...) {
        return 0;
    }
}

// tt_free on every path out.
struct MapRecord {
    TileMapDecode record{};
    ~MapRecord() { tt_free(&record); }
};

// A map drawn inside another map's decode (a picture that is itself a map)
// is refused, so no map can draw itself.
thread_local int t_depth = 0;
struct DepthGuard {
    DepthGuard() { ++t_depth; }
    ~DepthGuard() { --t_depth; }
};

RgbaRaster to_raster(const Image& image) {
    RgbaRaster r;
    r.width = image.width;
    r.height = image.height;
    r.pixels.resize(size_t(image.width) * image.height);
    const uint32_t transfer = image.transfer == 0 ? 1 : image.transfer;
    for (size_t i = 0; i < r.pixels.size(); ++i) {
        const float* p = &image.pixels[i * 4];
        r.pixels[i] = uint32_t(float_to_unorm8(p[0], false, transfer)) |
                      uint32_t(float_to_unorm8(p[1], false, transfer)) << 8 |
                      uint32_t(float_to_unorm8(p[2], false, transfer)) << 16 |
                      uint32_t(float_to_unorm8(p[3], false, 0)) << 24;
    }
    return r;
}

// The pictures of one decode, through a decoder list of their own; each is
// sized from its header before it is decoded.
class PictureFiles {
public:
    explicit PictureFiles(SideReader& files) : files_(files) {}

    RgbaRaster load(const std::string& path) {
        std::string error;
        const std::vector<uint8_t>* bytes = files_.read(path, max_picture_file_bytes, error);
        if (!bytes) {
            TW_WARN("tiled: {} could not be opened ({})", shown(path), error);
            failures_[path] = error == not_found ? "is missing" : "could not be read (" + error + ")";
            return {};
        }
        std::string why = check(*bytes);
        if (why.empty()) {
            Result<Image> image = decoder_->decode(ByteView(bytes->data(), bytes->size()));
            if (image.ok() && image->valid()) return to_raster(image.value());
            why = image.ok() ? "the picture is empty" : std::string(image.error());
        }
        TW_WARN("tiled: {} was not decoded: {}", shown(path), why);
        failures_[path] = "could not be decoded (" + why + ")";
        return {};
    }

    // Why a picture the loader gave back empty was not drawn, in words that
    // follow its name ("is missing").
    std::string failure(const std::string& path) const {
        const auto found = failures_.find(path);
        return found == failures_.end() ? std::string("could not be read") : found->second;
    }

private:
    // Finds the decoder and checks the picture's size; a reason when refused.
    std::string check(const std::vector<uint8_t>& bytes) {
        if (!registry_) {
            registry_ = std::make_unique<ImageDecoderRegistry>();
            register_default_image_decoders(*registry_);
        }
        const ByteView head(bytes.data(), std::min<size_t>(bytes.size(), 64));
        decoder_ = registry_->find(head);
        if (!decoder_) return "unrecognised image format";
        if (decoder_->name() == "tiled") return "a map's picture is itself a map";
        Result<ImageInfo> info = decoder_->probe(ByteView(bytes.data(), bytes.size()));
        if (!info.ok()) return std::string(info.error());
        const uint64_t pixels = uint64_t(info->width) * info->height;
        if (info->width > max_picture_side || info->height > max_picture_side || pixels > max_picture_pixels)
            return fmt::format("the picture is {}x{}, more than 16384 a side or 64 megapixels", info->width,
                               info->height);
        if (pixels_ + pixels > max_pictures_pixels) return "the map's pictures pass 128 megapixels";
        pixels_ += pixels;
        return {};
    }

    // The model-reference rules' answer for a file that is not there.
    static constexpr std::string_view not_found = "refused: not found beside the map";

    SideReader& files_;
    std::map<std::string, std::string> failures_;
    std::unique_ptr<ImageDecoderRegistry> registry_;
    const ImageDecoder* decoder_ = nullptr;
    uint64_t pixels_ = 0;
};

// The note of the pictures a drawing left out: each named (escaped) with
// why, the first few of them, and how many more.
std::string missing_pictures_text(const std::vector<MissingPicture>& missing, const PictureFiles& pictures) {
    constexpr size_t named = 3;
    std::string text;
    for (size_t i = 0; i < missing.size() && i < named; ++i) {
        const MissingPicture& m = missing[i];
        if (!text.empty()) text += "; ";
        const bool tileset = m.use == PictureUse::Tileset;
        // A name of damaged bytes is not quoted, as the map reader quotes none.
        const bool quoted = m.path.size() <= 240 && codecs::is_printable_utf8(m.path);
        const std::string picture =
            quoted    ? std::string(tileset ? "the tileset picture " : "the image layer's picture ") + m.path
            : tileset ? "a tileset picture whose name is not readable text"
                      : "an image layer's picture whose name is not readable text";
        text += fmt::format("{} {}: {}", picture, printable_excerpt(pictures.failure(m.path), 240),
                            tileset ? "its tiles are left out" : "the layer is left out");
    }
    if (missing.size() > named)
        text += fmt::format("; {} more of the map's pictures could not be drawn", missing.size() - named);
    return text;
}

Result<Image> draw_map(ByteView bytes, uint32_t width, uint32_t height, uint64_t budget) {
    if (t_depth > 0) return make_image_error("tiled: a map's picture is itself a map");
    DepthGuard depth;
    SideReader files(source());
    const TileMapFiles callback{&read_for_library, &files};
    MapRecord map;
    const uint64_t max_cells = (budget ? budget : default_budget) / bytes_a_cell;
    if (!tt_decode(bytes.data(), int64_t(bytes.size()), &callback, max_cells, &map.record)) {
        // The reader's text may quote the map's own names (tilesets,
        // levels, encodings): escaped unless they are readable text. A side
        // file it could not read is refused for the reason found here.
        std::string text = readable(map.record.error, 512);
        constexpr std::string_view unread = " could not be read";
        if (text.ends_with(unread) && !files.last_refusal().empty())
            text += " (" + printable_excerpt(files.last_refusal(), 240) + ")";
        return make_image_error("tiled: " + text);
    }
    PictureFiles pictures(files);
    Result<MapCanvas> canvas =
        render_tile_map(map.record, width, height, 1.0, [&](const std::string& path) { return pictures.load(path); });
    if (!canvas.ok()) return make_image_error(std::string(canvas.error()));
    const MapCanvas& c = canvas.value();
    const std::string missing = missing_pictures_text(c.missing, pictures);
    // A map none of whose pictures could be drawn shows nothing of itself:
    // it is refused with the reason rather than shown as an empty canvas.
    if (!missing.empty() && std::all_of(c.pixels.begin(), c.pixels.end(), [](uint32_t p) { return (p >> 24) == 0; }))
        return make_image_error("tiled: " + missing);
    Image image = packed_rgba8_to_image(c.width, c.height, c.pixels);
    std::vector<std::string> notes;
    if (!missing.empty()) notes.push_back(missing);
    if (c.cut_short) notes.emplace_back("the map's tiles overlap too much to draw them all");
    for (const std::string& note : notes) {
        TW_WARN("tiled: {}", note);
        image.note += (image.note.empty() ? "" : "; ") + note;
    }
    return make_image_value(std::move(image));
}

// A decimal integer from at most 12 characters after `at`.
int64_t read_integer(std::string_view text, size_t at) {
    std::string_view t = text.substr(at, 12);
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    int64_t v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = v * 10 + (t[i] - '0');
    return negative ? -v : v;
}

int64_t map_attribute(std::string_view head, std::string_view name) {
    const size_t map = head.find("<map");
    if (map == std::string_view::npos) return 0;
    std::string pattern(1, ' ');
    pattern.append(name).append("=\"");
    const size_t at = head.find(pattern, map);
    return at == std::string_view::npos ? 0 : read_integer(head, at + pattern.size());
}

Result<ImageInfo> probe_tmx(ByteView bytes) {
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<size_t>(bytes.size(), 1024));
    const int64_t w = map_attribute(head, "width"), h = map_attribute(head, "height");
    const int64_t tw = map_attribute(head, "tilewidth"), th = map_attribute(head, "tileheight");
    if (w <= 0 || h <= 0 || tw <= 0 || th <= 0) return make_probe_error("tiled: no map size");
    // Each side below 2^24 keeps the products below in range; a picture
    // that large is refused below anyway.
    constexpr int64_t side_limit = int64_t(1) << 24;
    if (w > side_limit || h > side_limit || tw > side_limit || th > side_limit)
        return make_probe_error("tiled: no map size");
    ImageInfo info;
    int64_t pw = w * tw, ph = h * th;
    if (head.find("orientation=\"isometric\"") != std::string_view::npos) {
        pw = tw * (w + h) / 2;
        ph = th * (w + h) / 2;
    }
    if (pw <= 0 || ph <= 0 || pw > INT32_MAX || ph > INT32_MAX) return make_probe_error("tiled: no map size");
    info.width = uint32_t(pw);
    info.height = uint32_t(ph);
    info.channels = 4;
    return info;
}

struct LdtkMemo {
    bool filled = false;
    uint64_t key = 0;
    int32_t width = 0, height = 0;
    bool ok = false;
};
thread_local LdtkMemo t_ldtk_memo;

uint64_t fnv_bytes(uint64_t hash, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * fnv_prime;
    return hash;
}

Result<ImageInfo> probe_ldtk(ByteView whole) {
    if (whole.empty()) return make_probe_error("tiled: an LDtk project's size needs the whole file");
    const size_t n = std::min<size_t>(whole.size(), 256);
    uint64_t hash = fnv_bytes(fnv_basis, whole.data(), n);
    hash = fnv_bytes(hash, whole.data() + whole.size() - n, n);
    const std::string folder = source();
    hash = fnv_bytes(hash, reinterpret_cast<const uint8_t*>(folder.data()), folder.size());
    const uint64_t key = (uint64_t(whole.size()) ^ hash) * fnv_prime;
    LdtkMemo& memo = t_ldtk_memo;
    if (!memo.filled || memo.key != key) {
        SideReader files(folder);
        const TileMapFiles callback{&read_for_library, &files};
        int32_t w = 0, h = 0;
        const bool ok = tt_ldtk_size(whole.data(), int64_t(whole.size()), &callback, &w, &h) != 0 && w > 0 && h > 0;
        memo = LdtkMemo{true, key, w, h, ok};
    }
    if (!memo.ok) return make_probe_error("tiled: no world size");
    ImageInfo info;
    info.width = uint32_t(memo.width);
    info.height = uint32_t(memo.height);
    info.channels = 4;
    return info;
}

class TiledDecoder final : public ImageDecoder {
public:
    std::string_view name() const override { return "tiled"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view kExt[] = {".tmx", ".ldtk"};
        return kExt;
    }

protected:
    bool sniff_head(ByteView head) const override {
        return tt_is_tmx(head.data(), int64_t(head.size())) || tt_is_ldtk(head.data(), int64_t(head.size()));
    }

    Result<Image> decode_image(ByteView bytes, const DecodeOptions& options) const override {
        return draw_map(bytes, 0, 0, options.budget);
    }

    // A zero target leaves its axis free; the map is drawn at the reduced
    // scale rather than drawn whole and shrunk.
    Result<Image> decode_image_scaled(ByteView bytes, uint32_t width, uint32_t height,
                                      const DecodeOptions& options) const override {
        if (options.cancel && options.cancel(options.user)) return make_image_error("tiled: cancelled");
        return draw_map(bytes, width, height, options.budget);
    }

    Result<ImageInfo> probe_header(ByteView bytes) const override {
        const int64_t n = int64_t(bytes.size());
        if (tt_is_ldtk(bytes.data(), n)) return probe_ldtk(bytes);
        if (tt_is_tmx(bytes.data(), n)) return probe_tmx(bytes);
        return make_probe_error("tiled: not a Tiled or LDtk map");
    }

    Result<ImageInfo> probe_header_window(const ImageProbe& window) const override {
        if (tt_is_ldtk(window.head.data(), int64_t(window.head.size()))) return probe_ldtk(window.whole);
        return probe_header(window.head);
    }

    // The canvas (at most 2^26 pixels) twice over, and room for the map's
    // cells and its pictures.
    uint64_t estimate_cost(const ImageInfo& info, ByteView) const override {
        const uint64_t pixels = std::min<uint64_t>(uint64_t(info.width) * info.height, 67108864);
        return pixels * 8 + 268435456;
    }
};

}  // namespace

std::string_view set_tile_map_source(std::string_view folder) {
    const std::string_view previous(t_source_data ? t_source_data : "", t_source_size);
    t_source_data = folder.data();
    t_source_size = folder.size();
    return previous;
}

std::string_view folder_of_path(std::string_view path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

std::unique_ptr<ImageDecoder> make_tiled_decoder() { return std::make_unique<TiledDecoder>(); }

}  // namespace tarnwick
