// STL models, binary or ASCII, become a scene of unconnected triangles; the
// file's facet normals and attribute bytes are not used, and the scene is
// marked Z-up.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "tarnwick/base/ascii.h"
#include "tarnwick/base/log.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/import/mesh_importers.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/mesh_budget.h"

namespace tarnwick {
namespace {

constexpr uint64_t cancel_step = 131072;
constexpr uint64_t facet_bytes = 50;
constexpr uint64_t header_bytes = 84;

const char* const not_recognised =
    "stl: not recognised as binary or ASCII (the declared facet count is inconsistent with the file size, and "
    "the file does not start with 'solid ')";

bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

using codecs::read_le32;
using codecs::read_le_f32;

// The lower-case `word` at `at` in any letter case.
bool word_at(std::string_view text, size_t at, std::string_view word) {
    return at <= text.size() && text.size() - at >= word.size() && ascii_iequals(text.substr(at, word.size()), word);
}

// The first `word` (lower case) at or after `from` in any letter case.
size_t find_word(std::string_view text, std::string_view word, size_t from) {
    const char first[] = {word[0], char(word[0] - 'a' + 'A'), 0};
    for (size_t at = text.find_first_of(first, from); at != std::string_view::npos;
         at = text.find_first_of(first, at + 1))
        if (word_at(text, at, word)) return at;
    return std::string_view::npos;
}

// "solid" in any letter case (some exporters write "SOLID") followed by a
// space, tab, carriage return or line feed.
bool starts_ascii(std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return word_at(text, 0, "solid") && text.size() >= 6 && is_space(uint8_t(text[5]));
}

bool cancelled(CancelCheck cancel, void* user) { return cancel && cancel(user); }

// A binary STL that ends before the facets its header counts: a count of 1
// to the triangle cap, at least one whole facet, fewer bytes than the count
// needs, and the numbers of the facets within `head` finite, no larger than
// a model's coordinates get, none so small that its exponent bits are all
// zero, and not all zero. Text (UTF-16 above all, whose every other byte is
// zero) and pictures of small numbers read as such tiny numbers, which no
// exporter writes.
bool looks_like_cut_binary_stl(std::span<const uint8_t> head, uint64_t total_size) {
    if (head.size() < header_bytes + facet_bytes || total_size < header_bytes + facet_bytes) return false;
    const uint64_t n = read_le32(head.data() + 80);
    if (n < 1 || n > MeshBudget::kViewerTriangleCap || total_size >= header_bytes + facet_bytes * n) return false;
    const uint64_t whole = std::min<uint64_t>((head.size() - header_bytes) / facet_bytes, n);
    bool placed = false;
    for (uint64_t i = 0; i < whole; ++i)
        for (uint64_t k = 0; k < 12; ++k) {
            const float v = read_le_f32(head.data() + header_bytes + facet_bytes * i + 4 * k);
            if (!(std::fabs(v) <= 1e18f)) return false;
            if (v != 0 && std::fabs(v) < std::numeric_limits<float>::min()) return false;
            if (k >= 3 && v != 0) placed = true;
        }
    return placed;
}

std::string cut_binary_text(std::span<const uint8_t> bytes) {
    const uint64_t n = read_le32(bytes.data() + 80);
    return "stl: a binary STL cut short: its header counts " + std::to_string(n) + " facets, which take " +
           std::to_string(header_bytes + facet_bytes * n) + " bytes, and the file ends after " +
           std::to_string(bytes.size()) + " (" + std::to_string((bytes.size() - header_bytes) / facet_bytes) +
           " whole facets)";
}

Result<Scene> read_binary(std::span<const uint8_t> bytes, MeshBudget& budget, CancelCheck cancel, void* user) {
    const uint64_t n = read_le32(bytes.data() + 80);
    std::string refusal = budget.check_geometry(3 * n, n);
    if (!refusal.empty()) return Result<Scene>::failure("stl: " + refusal);
    Scene scene;
    scene.z_up = 1;
    scene.positions.resize(static_cast<size_t>(3 * n));
    scene.indices.resize(static_cast<size_t>(3 * n));
    Vec3* positions = scene.positions.mutable_data();
    uint32_t* indices = scene.indices.mutable_data();
    uint64_t mark = cancel_step;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t offset = header_bytes + facet_bytes * i;
        if (offset >= mark) {
            if (cancelled(cancel, user)) return Result<Scene>::failure("stl: cancelled");
            mark = offset + cancel_step;
        }
        const uint8_t* facet = bytes.data() + offset + 12;  // past the facet normal
        for (uint64_t k = 0; k < 3; ++k) {
            const uint8_t* v = facet + 12 * k;
            positions[3 * i + k] = {read_le_f32(v), read_le_f32(v + 4), read_le_f32(v + 8)};
            indices[3 * i + k] = static_cast<uint32_t>(3 * i + k);
        }
    }
    return Result<Scene>(std::move(scene));
}

// One number: spaces and line ends skipped, one leading '+' allowed.
bool read_number(std::string_view text, size_t& at, float& out) {
    while (at < text.size() && is_space(static_cast<uint8_t>(text[at]))) ++at;
    if (at < text.size() && text[at] == '+') ++at;
    if (at >= text.size() || text[at] == '+') return false;
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), out);
    if (ec != std::errc() && ec != std::errc::result_out_of_range) return false;
    at = static_cast<size_t>(end - text.data());
    return true;
}

// The next "vertex" keyword at or after `from` with a blank or the text's
// start before it and a blank after it; npos when none is left.
size_t find_vertex(std::string_view text, size_t from) {
    while (true) {
        size_t at = find_word(text, "vertex", from);
        if (at == std::string_view::npos || at + 6 >= text.size()) return std::string_view::npos;
        bool before = at == 0 || is_space(static_cast<uint8_t>(text[at - 1]));
        if (before && is_space(static_cast<uint8_t>(text[at + 6]))) return at;
        from = at + 1;
    }
}

Result<Scene> read_ascii(std::span<const uint8_t> bytes, MeshBudget& budget, CancelCheck cancel, void* user) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Scene scene;
    scene.z_up = 1;
    std::vector<Vec3> positions;
    uint64_t mark = cancel_step;
    size_t at = 0;
    while (true) {
        size_t keyword = find_vertex(text, at);
        if (keyword == std::string_view::npos) break;
        if (keyword >= mark) {
            if (cancelled(cancel, user)) return Result<Scene>::failure("stl: cancelled");
            mark = keyword + cancel_step;
        }
        at = keyword + 6;
        float x, y, z;
        if (!read_number(text, at, x) || !read_number(text, at, y) || !read_number(text, at, z)) {
            // Nothing but blanks after the numbers read: the text ends
            // inside this vertex.
            while (at < text.size() && is_space(static_cast<uint8_t>(text[at]))) ++at;
            if (at < text.size()) return Result<Scene>::failure("stl: malformed ASCII vertex");
            break;
        }
        positions.push_back({x, y, z});
        std::string refusal = budget.check_geometry(positions.size(), positions.size() / 3);
        if (!refusal.empty()) return Result<Scene>::failure("stl: " + refusal);
    }
    // Every solid closes with "endsolid": a text without one after its last
    // vertex was cut, and keeps its whole facets.
    const bool closed = find_word(text, "endsolid", at) != std::string_view::npos;
    if (!closed) {
        const size_t facets = positions.size() / 3;
        positions.resize(facets * 3);
        scene.notes.push_back("stl: the file ends early, before its 'endsolid'; the model shows the " +
                              std::to_string(facets) + " whole facet(s) read before the cut");
        TW_WARN("{}", scene.notes.back());
    }
    if (positions.size() % 3) return Result<Scene>::failure("stl: an ASCII facet does not have exactly three vertices");
    scene.indices.resize(positions.size());
    uint32_t* indices = scene.indices.mutable_data();
    for (size_t i = 0; i < positions.size(); ++i) indices[i] = static_cast<uint32_t>(i);
    scene.positions.resize(positions.size());
    if (!positions.empty()) std::memcpy(scene.positions.mutable_data(), positions.data(), positions.size() * sizeof(Vec3));
    return Result<Scene>(std::move(scene));
}

class StlDecoder final : public MeshDecoder {
public:
    std::string_view name() const override { return "stl"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view list[] = {".stl"};
        return list;
    }
    bool sniff(const MeshProbe& probe) const override {
        return starts_ascii(probe.head) || looks_like_binary_stl(probe.head, probe.total_size);
    }
    bool sniff_damaged(const MeshProbe& probe) const override {
        return looks_like_cut_binary_stl(probe.head, probe.total_size);
    }
    Result<Scene> decode(std::span<const uint8_t> bytes, std::string_view, MeshBudget& budget, CancelCheck cancel,
                         void* user) const override {
        if (cancelled(cancel, user)) return Result<Scene>::failure("stl: cancelled");
        // The binary test comes first: a binary header may begin with "solid ".
        if (looks_like_binary_stl(bytes, bytes.size())) return read_binary(bytes, budget, cancel, user);
        if (starts_ascii(bytes)) return read_ascii(bytes, budget, cancel, user);
        if (looks_like_cut_binary_stl(bytes.first(std::min(bytes.size(), mesh_probe_head_bytes)), bytes.size()))
            return Result<Scene>::failure(cut_binary_text(bytes));
        return Result<Scene>::failure(not_recognised);
    }
};

}  // namespace

bool looks_like_binary_stl(std::span<const uint8_t> head, uint64_t total_size) {
    if (head.size() < header_bytes || total_size < header_bytes + facet_bytes) return false;
    const uint64_t n = read_le32(head.data() + 80);
    if (n < 1 || n > MeshBudget::kViewerTriangleCap) return false;
    const uint64_t need = header_bytes + facet_bytes * n;
    return need <= total_size && total_size < need + facet_bytes;
}

std::unique_ptr<MeshDecoder> make_stl_decoder() { return std::make_unique<StlDecoder>(); }

}  // namespace tarnwick
