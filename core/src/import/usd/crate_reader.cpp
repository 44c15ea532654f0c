// The usdc crate reader: bootstrap, table of contents, the token, string,
// field, field-set, path and spec tables, values decoded on demand from their
// 64-bit representations, and the prim tree built from the specs. Every
// count, offset and size is checked against the end of the file and fixed
// limits before anything is allocated or read.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "tarnwick/base/half.h"
#include "tarnwick/import/usd/crate_coding.h"
#include "tarnwick/import/usd/usd_model.h"

namespace tarnwick::usd {
namespace {

constexpr uint64_t max_file_bytes = 1073741824;
constexpr uint64_t max_tokens = 4194304;
constexpr uint64_t max_token_bytes = 1073741824;
constexpr uint64_t max_strings = 4194304;
constexpr uint64_t max_fields = 4194304;
constexpr uint64_t max_field_sets = 4194304;
constexpr uint64_t max_paths = 2097152;
constexpr uint64_t max_specs = 5242880;
constexpr uint64_t max_array = 268435456;
constexpr uint64_t max_list_items = 4194304;
constexpr uint64_t max_time_samples = 1048576;
// Bounds recursion rather than memory: a dictionary or time-sample value may hold an offset that
// leads back to itself, and the depth count ends that descent.
constexpr uint32_t max_nesting = 16;
constexpr size_t max_crate_prims = 1048576;
constexpr uint32_t max_attach_depth = 32;

// The spec types build_tree acts on; specs with another number are passed over.
enum SpecType : uint32_t { Attribute = 1, Prim = 6, PseudoRoot = 7, Relationship = 8, Variant = 10 };

struct CrateSection {
    std::string name;
    uint64_t start = 0, size = 0;
};

// One row of the SPECS table. path indexes path_nodes_ and field_set is the position in
// field_sets_ where the spec's run begins. Neither is range-checked on loading, so build_tree and
// each_field do it on use.
struct CrateSpec {
    uint32_t path = 0, field_set = 0, type = 0;
};

// One path element. parent indexes path_nodes_ and is -1 for the root. Slots the file declares but
// does not encode keep these defaults and look like a root too.
struct PathNode {
    int32_t parent = -1;
    std::string element;
    bool is_property = false;
};

// A reading position over the bytes. read and skip change nothing when too few bytes are left, so
// a variable set to 0 beforehand stays 0 after a failed read. Values are copied out with memcpy
// because file offsets need not be aligned.
struct Cursor {
    std::span<const uint8_t> bytes;
    uint64_t pos = 0;

    // A position past the end counts as nothing left; the plain subtraction would wrap to a huge
    // number.
    uint64_t left() const { return pos <= bytes.size() ? bytes.size() - pos : 0; }
    template <typename T>
    bool read(T& out) {
        if (left() < sizeof(T)) return false;
        std::memcpy(&out, bytes.data() + pos, sizeof(T));
        pos += sizeof(T);
        return true;
    }
    bool skip(uint64_t n) {
        if (left() < n) return false;
        pos += n;
        return true;
    }
    const uint8_t* here() const { return bytes.data() + pos; }
};

// Keeps a block that runs out of bytes apart from one that is present but does not decode, so that
// read_section_ints can word its message.
enum class IntsResult { Ok, Truncated, Undecodable };

// Reads an 8-byte length and then a block of that many bytes, which must yield n integers; out
// needs room for them. The cursor ends up behind the block even when decoding fails. Unsigned
// arrays are passed through their signed counterparts, which the language allows to alias.
template <typename T>
IntsResult read_compressed_ints(Cursor& c, size_t n, T* out) {
    uint64_t s = 0;
    if (c.left() < 8) return IntsResult::Truncated;
    c.read(s);
    if (s > c.left()) return IntsResult::Truncated;
    const std::span<const uint8_t> block(c.here(), size_t(s));
    c.pos += s;
    bool ok;
    if constexpr (sizeof(T) == 4) ok = decompress_int32s(block, n, reinterpret_cast<int32_t*>(out));
    else ok = decompress_int64s(block, n, reinterpret_cast<int64_t*>(out));
    return ok ? IntsResult::Ok : IntsResult::Undecodable;
}

float float_bits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The elements of a table sized from a count that was checked against its
// limit, or false when the memory is not there.
template <typename V>
bool sized(V& v, uint64_t n) {
    try {
        v.resize(size_t(n));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// Single use: construct it, call read() once. The tables are loaded into members first; build_tree
// then decodes the field values that the prims and properties need. bytes_ and layer_ refer to the
// caller's objects, which have to outlive the reader. An empty string means success throughout.
class CrateReader {
public:
    CrateReader(std::span<const uint8_t> bytes, Layer& layer) : bytes_(bytes), layer_(layer) {}

    std::string read() {
        // The order matters: every table is found through the table of contents, read_paths looks
        // its names up in the tokens, and build_tree needs all tables. The first message ends the
        // loop. Since only build_tree writes to the layer, a failure before it leaves the layer
        // untouched.
        for (auto step : {&CrateReader::read_bootstrap, &CrateReader::read_table_of_contents,
                          &CrateReader::read_tokens, &CrateReader::read_strings, &CrateReader::read_fields,
                          &CrateReader::read_field_sets, &CrateReader::read_paths, &CrateReader::read_specs,
                          &CrateReader::build_tree}) {
            std::string e = (this->*step)();
            if (!e.empty()) return e;
        }
        return {};
    }

private:
    // The cursor spans the whole file, so its checks stop at the end of the file and not at the
    // end of a section.
    Cursor at(uint64_t pos) const { return Cursor{bytes_, pos}; }
    // When a name occurs twice the first section counts. The pointer stays valid because sections_
    // does not grow after the table of contents is read.
    const CrateSection* section(std::string_view name) const {
        for (const CrateSection& s : sections_)
            if (s.name == name) return &s;
        return nullptr;
    }
    // The minor number counts only when the majors agree: 0.10 and 1.0 are both at least 0.8.
    bool version_at_least(uint8_t major, uint8_t minor) const {
        return version_[0] != major ? version_[0] > major : version_[1] >= minor;
    }

    template <typename T>
    std::string read_section_ints(Cursor& c, size_t n, std::vector<T>& out, const char* table) {
        if (!sized(out, n)) return std::string("usd: crate ") + table + " did not decode";
        switch (read_compressed_ints(c, n, out.data())) {
            case IntsResult::Ok: return {};
            case IntsResult::Truncated: return std::string("usd: crate ") + table + " is truncated";
            default: return std::string("usd: crate ") + table + " did not decode";
        }
    }

    std::string read_bootstrap() {
        // The length test covers the copies at fixed offsets here and the table offset at byte 16
        // that read_table_of_contents takes without another check.
        if (bytes_.size() < 88) return "usd: file is too short to be a crate";
        if (std::memcmp(bytes_.data(), "PXR-USDC", 8) != 0) return "usd: not a crate file";
        std::memcpy(version_, bytes_.data() + 8, 3);
        if (version_[0] == 0 && version_[1] < 4)
            return "usd: crate version " + std::to_string(version_[0]) + "." + std::to_string(version_[1]) + "." +
                   std::to_string(version_[2]) + " predates the compressed sections this reader understands";
        return {};
    }

    std::string read_table_of_contents() {
        int64_t offset = 0;
        std::memcpy(&offset, bytes_.data() + 16, 8);
        if (offset < 0 || uint64_t(offset) >= bytes_.size()) return "usd: crate table of contents is outside the file";
        Cursor c = at(uint64_t(offset));
        uint64_t count = 0;
        if (!c.read(count)) return "usd: crate table of contents is truncated";
        if (count == 0 || count > 64) return "usd: crate names an unusable section count";
        for (uint64_t i = 0; i < count; ++i) {
            // An entry is 32 bytes: a 16-byte name, the start and the size. This one test covers
            // all three, so the reads below ignore their results.
            if (c.left() < 32) return "usd: crate table of contents is truncated";
            char name[16];
            std::memcpy(name, c.here(), 16);
            c.pos += 16;
            int64_t start = 0, size = 0;
            c.read(start), c.read(size);
            // The size is compared with what lies behind the start, which avoids a sum that could
            // overflow: in a file of 1000 bytes, start 900 leaves 100, and a size of 200 is
            // refused.
            if (start < 0 || size < 0 || uint64_t(start) > bytes_.size() || uint64_t(size) > bytes_.size() - uint64_t(start))
                return "usd: crate section lies outside the file";
            // A name of 16 characters has no terminating zero, so its length is bounded.
            sections_.push_back({std::string(name, strnlen(name, 16)), uint64_t(start), uint64_t(size)});
        }
        return {};
    }

    std::string read_tokens() {
        const CrateSection* s = section("TOKENS");
        if (!s) return "usd: crate has no TOKENS section";
        Cursor c = at(s->start);
        uint64_t count = 0, u = 0, compressed = 0;
        if (c.left() < 24) return "usd: crate TOKENS section is truncated";
        c.read(count), c.read(u), c.read(compressed);
        if (count > max_tokens) return "usd: crate declares more tokens than can be read";
        if (u > max_token_bytes) return "usd: crate token block is implausibly large";
        // This has to come before the product below: a section lies inside the file, so 256 *
        // compressed cannot overflow once this test has passed.
        if (compressed > s->size) return "usd: crate token block overruns its section";
        // An LZ4 block expands its bytes at most 255 times: a larger text
        // cannot come out of it, so it is refused before it is allocated.
        if (u > 256 * compressed + 16) return "usd: crate token block did not decompress";
        std::vector<uint8_t> text;
        if (!sized(text, u)) return "usd: crate token block did not decompress";
        if (compressed > c.left() && compressed != 0) return "usd: crate TOKENS section is truncated";
        const size_t got = decompress_block({c.here(), size_t(compressed)}, text);
        // A block that yields fewer bytes than declared is refused, because the unfilled zeros
        // would otherwise be read as empty tokens.
        if (got != u) return "usd: crate token block did not decompress";
        tokens_.reserve(size_t(count));
        size_t p = 0;
        // Tokens are separated by zero bytes, and the last one may lack its zero. Empty tokens are
        // kept since other tables refer to tokens by position: "a", 0, 0, "b" with a count of 3
        // gives "a", "" and "b". Text after the declared count is ignored.
        while (p < text.size() && tokens_.size() < count) {
            const void* nul = std::memchr(text.data() + p, 0, text.size() - p);
            const size_t end = nul ? size_t(static_cast<const uint8_t*>(nul) - text.data()) : text.size();
            tokens_.emplace_back(reinterpret_cast<const char*>(text.data() + p), end - p);
            p = end + 1;
        }
        if (tokens_.size() < count) return "usd: crate token block holds fewer tokens than declared";
        return {};
    }

    // Loads a plain array of token indexes. The section may be missing; string_of then gives empty
    // strings. The indexes are not checked here but when they are used.
    std::string read_strings() {
        const CrateSection* s = section("STRINGS");
        if (!s) return {};
        Cursor c = at(s->start);
        uint64_t count = 0;
        if (!c.read(count)) return "usd: crate STRINGS section is truncated";
        if (count > max_strings) return "usd: crate declares more strings than can be read";
        if (count == 0) return {};
        if (c.left() < 4 * count) return "usd: crate STRINGS section is truncated";
        string_tokens_.resize(size_t(count));
        std::memcpy(string_tokens_.data(), c.here(), size_t(4 * count));
        return {};
    }

    // Fields come as two parallel columns: the name tokens as compressed integers, then the 64-bit
    // value representations as one compressed block. Entry f of field_tokens_ and entry f of
    // field_reps_ describe the same field.
    std::string read_fields() {
        const CrateSection* s = section("FIELDS");
        if (!s) return "usd: crate has no FIELDS section";
        if (s->size == 0) return {};
        Cursor c = at(s->start);
        uint64_t count = 0;
        if (!c.read(count)) return "usd: crate FIELDS section is truncated";
        if (count == 0) return {};
        if (count > max_fields) return "usd: crate declares more fields than can be read";
        if (std::string e = read_section_ints(c, size_t(count), field_tokens_, "field names"); !e.empty()) return e;
        uint64_t compressed = 0;
        if (!c.read(compressed) || compressed > c.left()) return "usd: crate FIELDS section is truncated";
        field_reps_.resize(size_t(count));
        const std::span<uint8_t> out(reinterpret_cast<uint8_t*>(field_reps_.data()), size_t(count * 8));
        // Anything but exactly 8 bytes per field is an error, so no field is left with a zero
        // representation by a short block.
        if (decompress_block({c.here(), size_t(compressed)}, out) != count * 8)
            return "usd: crate field values did not decompress";
        return {};
    }

    // Loads all field sets as one flat list of field indexes. A spec names the position where its
    // set begins, and each_field reads on from there to the end marker.
    std::string read_field_sets() {
        const CrateSection* s = section("FIELDSETS");
        if (!s) return "usd: crate has no FIELDSETS section";
        if (s->size == 0) return {};
        Cursor c = at(s->start);
        uint64_t count = 0;
        if (!c.read(count)) return "usd: crate FIELDSETS section is truncated";
        if (count == 0) return {};
        if (count > max_field_sets) return "usd: crate declares more field sets than can be read";
        return read_section_ints(c, size_t(count), field_sets_, "field sets");
    }

    // Rebuilds the path tree from three parallel arrays in depth-first order: the path's index,
    // its element's token and a jump. Entries visit parents before their children, so each node
    // can be stored with its parent at once.
    std::string read_paths() {
        const CrateSection* s = section("PATHS");
        if (!s) return "usd: crate has no PATHS section";
        Cursor c = at(s->start);
        uint64_t declared = 0, m = 0;
        if (!c.read(declared)) return "usd: crate PATHS section is truncated";
        if (declared == 0 || declared > max_paths) return "usd: crate declares an unusable path count";
        if (!c.read(m)) return "usd: crate PATHS section is truncated";
        // Fewer encoded paths than declared are accepted. The others keep the default node, so an
        // index to them is still in range.
        if (m > declared) return "usd: crate encodes more paths than it declares";
        std::vector<uint32_t> indexes;
        std::vector<int32_t> elements, jumps;
        if (std::string e = read_section_ints(c, size_t(m), indexes, "path indexes"); !e.empty()) return e;
        if (std::string e = read_section_ints(c, size_t(m), elements, "path elements"); !e.empty()) return e;
        if (std::string e = read_section_ints(c, size_t(m), jumps, "path jumps"); !e.empty()) return e;
        path_nodes_.assign(size_t(declared), PathNode{});
        std::vector<bool> visited(size_t(declared), false);
        // Holds the siblings still to be visited, each as an entry position with its parent's path
        // index. The first item is the root entry, with no parent.
        std::vector<std::pair<uint64_t, int32_t>> stack{{0, -1}};
        uint64_t pops = 0;
        while (!stack.empty()) {
            // A second guard beside the visited test: the number of pops is limited by the number
            // of entries.
            if (++pops > 2 * m + 32) return "usd: crate path tree does not terminate";
            auto [i, parent] = stack.back();
            stack.pop_back();
            while (i < m) {
                const uint32_t idx = indexes[size_t(i)];
                if (idx >= declared) return "usd: crate path index is out of range";
                // Each path gets its parent once, from a node that was stored earlier. That keeps
                // the parent links free of cycles.
                if (visited[idx]) return "usd: crate path tree repeats a node";
                visited[idx] = true;
                if (i == 0) {
                    path_nodes_[idx] = PathNode{};
                } else {
                    const int32_t e = elements[size_t(i)];
                    // The smallest 32-bit integer has no positive counterpart, so negating it
                    // below would overflow. The sign marks properties: -7 is a property named by
                    // token 7, and 7 is a prim element with the same name.
                    if (e == INT32_MIN) return "usd: crate path element index is out of range";
                    const uint32_t token = uint32_t(e < 0 ? -e : e);
                    if (token >= tokens_.size()) return "usd: crate path element names an unknown token";
                    path_nodes_[idx] = PathNode{parent, tokens_[token], e < 0};
                }
                const int32_t j = jumps[size_t(i)];
                // A positive jump means the child comes next and the sibling lies that far ahead;
                // -1 means a child only, 0 a sibling only, and less than -1 neither. For a root
                // with children A and C, and B under A, the jumps are -1, 2, -2, -2: A puts entry
                // 3 on the stack, B ends the run, and C then gets the root as its parent.
                if (j > 0) {
                    if (i + uint64_t(j) >= m) return "usd: crate path jump is out of range";
                    stack.push_back({i + uint64_t(j), parent});
                    parent = int32_t(idx);
                } else if (j == -1) {
                    parent = int32_t(idx);
                } else if (j < -1) {
                    break;
                }
                ++i;
            }
        }
        return {};
    }

    std::string read_specs() {
        const CrateSection* s = section("SPECS");
        if (!s) return "usd: crate has no SPECS section";
        if (s->size == 0) return {};
        Cursor c = at(s->start);
        uint64_t count = 0;
        if (!c.read(count)) return "usd: crate SPECS section is truncated";
        if (count == 0) return {};
        if (count > max_specs) return "usd: crate declares more specs than can be read";
        std::vector<uint32_t> column;
        specs_.resize(size_t(count));
        const char* names[] = {"spec paths", "spec field sets", "spec types"};
        // The table is stored by column: all paths, then all field sets, then all types. The
        // vector is reused, as read_section_ints resizes and refills it for each column.
        for (int k = 0; k < 3; ++k) {
            if (std::string e = read_section_ints(c, size_t(count), column, names[k]); !e.empty()) return e;
            for (size_t i = 0; i < specs_.size(); ++i)
                (k == 0 ? specs_[i].path : k == 1 ? specs_[i].field_set : specs_[i].type) = column[i];
        }
        return {};
    }

    // ---- values ----
    std::string token(uint64_t i) const { return i < tokens_.size() ? tokens_[size_t(i)] : std::string(); }
    // Strings take two steps, from the string table to a token index and from there to the text.
    // An index out of range in either step gives an empty string, so callers cannot tell it from
    // an empty text.
    std::string string_of(uint64_t i) const {
        return i < string_tokens_.size() ? token(string_tokens_[size_t(i)]) : std::string();
    }

    // False means that the bytes ran out. An unknown index still succeeds, with an empty string.
    bool read_string_at(Cursor& c, std::string& out) {
        uint32_t i = 0;
        if (!c.read(i)) return false;
        out = string_of(i);
        return true;
    }

    // Climbs from the node to the root and then joins the elements in reverse. A prim adds
    // "/World", a property ".size" and a variant element "{shape=round}" without a slash. The root
    // itself gives "/", while an index out of range gives an empty string.
    std::string path_string(uint64_t index) const {
        if (index >= path_nodes_.size()) return {};
        std::vector<const PathNode*> chain;
        int64_t i = int64_t(index);
        for (size_t steps = 0; i >= 0 && uint64_t(i) < path_nodes_.size() && steps < path_nodes_.size(); ++steps) {
            const PathNode& n = path_nodes_[size_t(i)];
            // The root has no name of its own and must not add a slash.
            if (n.element.empty() && n.parent < 0) break;
            chain.push_back(&n);
            i = n.parent;
        }
        std::string out;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const PathNode& n = **it;
            if (n.is_property) out += '.';
            else if (!n.element.starts_with("{")) out += '/';
            out += n.element;
        }
        return out.empty() ? "/" : out;
    }

    // From version 0.8 on the count has 64 bits; before that it has 32 bits and follows 4 bytes
    // that are skipped. The limit on n also keeps the size products of the callers far from
    // overflow.
    bool read_array_count(Cursor& c, uint64_t& n) {
        if (version_at_least(0, 8)) {
            if (!c.read(n)) return false;
        } else {
            uint32_t n32 = 0;
            if (!c.skip(4) || !c.read(n32)) return false;
            n = n32;
        }
        return n <= max_array;
    }

    // Element reads: count x size must fit what is left before any allocation.
    static bool fits(const Cursor& c, uint64_t n, uint64_t size) { return n <= c.left() / std::max<uint64_t>(size, 1); }
    // A compressed integer array of n elements codes at least 2 bits each, and
    // an LZ4 block expands its bytes at most 255 times: more elements than
    // that cannot be in the bytes left.
    static bool compressed_fits(const Cursor& c, uint64_t n) { return (2 * n + 7) / 8 <= 256 * c.left() + 8; }

    // Checks the whole run once and then hands each element's address and index to the callback,
    // which can read size bytes without a check. Callers size the destination first, since the
    // callback writes by index.
    template <typename F>
    bool read_elements(Cursor& c, uint64_t n, uint64_t size, F&& each) {
        if (!fits(c, n, size)) return false;
        for (uint64_t i = 0; i < n; ++i) {
            each(c.here(), size_t(i));
            c.pos += size;
        }
        return true;
    }

    // Converts one stored number to float by kind: 0 double, 1 float, 2 half, 3 32-bit integer.
    // Doubles and large integers lose precision here.
    static float component(const uint8_t* p, int kind) {
        switch (kind) {
            case 0: { double d; std::memcpy(&d, p, 8); return float(d); }
            case 1: { float f; std::memcpy(&f, p, 4); return f; }
            case 2: { uint16_t h; std::memcpy(&h, p, 2); return half_to_float(h); }
            default: { int32_t v; std::memcpy(&v, p, 4); return float(v); }
        }
    }
    // Bytes per component, indexed by the same kinds as component(), so the two have to stay in
    // step.
    static constexpr uint64_t component_size[] = {8, 4, 2, 4};

    template <typename T>
    bool read_numbers(Cursor& c, bool compressed, uint64_t n, std::vector<T>& out) {
        // Arrays of up to 15 elements are read as plain values even if the compressed bit is set.
        // Longer compressed ones start with a letter that names their coding.
        if (!compressed || n <= 15) {
            if (!fits(c, n, sizeof(T)) || !sized(out, n)) return false;
            if (n) std::memcpy(out.data(), c.here(), size_t(n * sizeof(T)));
            c.pos += n * sizeof(T);
            return true;
        }
        uint8_t code = 0;
        if (!c.read(code)) return false;
        // The values are whole numbers, stored as compressed integers and converted back one by
        // one.
        if (code == 'i') {
            std::vector<int32_t> ints;
            if (!compressed_fits(c, n) || !sized(ints, n) || !sized(out, n)) return false;
            if (read_compressed_ints(c, size_t(n), ints.data()) != IntsResult::Ok) return false;
            for (size_t i = 0; i < ints.size(); ++i) out[i] = T(ints[i]);
            return true;
        }
        // The distinct values are stored once, followed by a compressed index for each element:
        // the table 0.5, 2 with indexes 1, 0, 1 begins 2, 0.5, 2. Each index is checked against
        // the table before use.
        if (code == 't') {
            uint32_t t = 0;
            if (!c.read(t) || t > max_array || !fits(c, t, sizeof(T))) return false;
            std::vector<T> table(t);
            if (t) std::memcpy(table.data(), c.here(), size_t(t) * sizeof(T));
            c.pos += uint64_t(t) * sizeof(T);
            std::vector<uint32_t> idx;
            if (!compressed_fits(c, n) || !sized(idx, n) || !sized(out, n)) return false;
            if (read_compressed_ints(c, size_t(n), idx.data()) != IntsResult::Ok) return false;
            for (size_t i = 0; i < idx.size(); ++i) {
                if (idx[i] >= t) return false;
                out[i] = table[idx[i]];
            }
            return true;
        }
        return false;
    }

    // Reads the element count and then the elements into the vector of ValueData that suits the
    // type. The fit test stands before each allocation, so a count the remaining bytes cannot hold
    // costs no memory. After a false result v may already have a kind and partly filled data, and
    // has to be discarded.
    bool decode_array(uint16_t type, bool compressed, Cursor& c, Value& v) {
        uint64_t n = 0;
        if (!read_array_count(c, n)) return false;
        ValueData& d = *v.ensure_data();
        switch (type) {
            case 1:
            case 2:
                v.kind = ValueKind::IntArray;
                if (!fits(c, n, 1) || !sized(d.ints, n)) return false;
                return read_elements(c, n, 1, [&](const uint8_t* p, size_t i) { d.ints[i] = *p; });
            case 3:
            case 4:
                v.kind = ValueKind::IntArray;
                if (compressed && n > 15) {
                    if (!compressed_fits(c, n) || !sized(d.ints, n)) return false;
                    return read_compressed_ints(c, size_t(n), d.ints.data()) == IntsResult::Ok;
                }
                if (!fits(c, n, 4) || !sized(d.ints, n)) return false;
                return read_elements(c, n, 4, [&](const uint8_t* p, size_t i) { std::memcpy(&d.ints[i], p, 4); });
            case 5:
            case 6:
                v.kind = ValueKind::IntArray;
                if (compressed) {
                    if (!compressed_fits(c, n) || !sized(d.int64s, n)) return false;
                    if (read_compressed_ints(c, size_t(n), d.int64s.data()) != IntsResult::Ok) return false;
                } else {
                    if (!fits(c, n, 8) || !sized(d.int64s, n)) return false;
                    read_elements(c, n, 8, [&](const uint8_t* p, size_t i) { std::memcpy(&d.int64s[i], p, 8); });
                }
                if (!sized(d.ints, n)) return false;
                // The full values stay in int64s, while ints gets the low 32 bits: 4294967301
                // becomes 5. The unsigned casts keep the narrowing free of overflow.
                for (size_t i = 0; i < d.int64s.size(); ++i) d.ints[i] = int32_t(uint32_t(uint64_t(d.int64s[i])));
                return true;
            case 7:
                v.kind = ValueKind::FloatArray;
                if (!fits(c, n, 2) || !sized(d.floats, n)) return false;
                return read_elements(c, n, 2, [&](const uint8_t* p, size_t i) { d.floats[i] = component(p, 2); });
            case 8:
                v.kind = ValueKind::FloatArray;
                return read_numbers(c, compressed, n, d.floats);
            case 9:
                // Both forms are kept: the doubles at full precision and a float copy.
                // read_time_samples takes its times from the doubles.
                v.kind = ValueKind::FloatArray;
                if (!read_numbers(c, compressed, n, d.doubles) || !sized(d.floats, n)) return false;
                for (size_t i = 0; i < d.doubles.size(); ++i) d.floats[i] = float(d.doubles[i]);
                return true;
            case 10:
            case 11:
            case 12:
                v.kind = ValueKind::StringArray;
                if (!fits(c, n, 4) || !sized(d.strings, n)) return false;
                return read_elements(c, n, 4, [&](const uint8_t* p, size_t i) {
                    // Code 11 holds token indexes, while 10 and 12 go through the string table. In
                    // decode_inlined code 12 is a token index instead.
                    uint32_t k;
                    std::memcpy(&k, p, 4);
                    d.strings[i] = type == 11 ? token(k) : string_of(k);
                });
            case 15:
                v.kind = ValueKind::Matrix4Array;
                if (!fits(c, n, 128) || !sized(d.matrices, n)) return false;
                return read_elements(c, n, 128, [&](const uint8_t* p, size_t i) {
                    for (int k = 0; k < 16; ++k) d.matrices[i].m[k] = component(p + 8 * k, 0);
                });
            default:
                break;
        }
        if ((type >= 16 && type <= 18) || (type >= 27 && type <= 30)) {
            const int kind = type <= 18 ? type - 16 : type - 27;
            const uint64_t size = 4 * component_size[kind];
            v.kind = ValueKind::Float4Array;
            if (!fits(c, n, size) || !sized(d.float4s, n)) return false;
            const bool quaternion = type <= 18;
            return read_elements(c, n, size, [&](const uint8_t* p, size_t i) {
                const uint64_t s = component_size[kind];
                const float a = component(p, kind), b = component(p + s, kind), cc = component(p + 2 * s, kind),
                            e = component(p + 3 * s, kind);
                d.float4s[i] = quaternion ? Vec4{b, cc, e, a} : Vec4{a, b, cc, e};
            });
        }
        // Codes 19 to 22 are pairs and 23 to 26 triples, each in the order of the component kinds.
        // Code 24 gives kind 1, so an element is three floats, or 12 bytes.
        if (type >= 19 && type <= 26) {
            const bool two = type <= 22;
            const int kind = two ? type - 19 : type - 23;
            const uint64_t s = component_size[kind];
            if (two) {
                v.kind = ValueKind::Float2Array;
                if (!fits(c, n, 2 * s) || !sized(d.float2s, n)) return false;
                return read_elements(c, n, 2 * s, [&](const uint8_t* p, size_t i) {
                    d.float2s[i] = {component(p, kind), component(p + s, kind)};
                });
            }
            v.kind = ValueKind::Float3Array;
            if (!fits(c, n, 3 * s) || !sized(d.float3s, n)) return false;
            return read_elements(c, n, 3 * s, [&](const uint8_t* p, size_t i) {
                d.float3s[i] = {component(p, kind), component(p + s, kind), component(p + 2 * s, kind)};
            });
        }
        return false;
    }

    // Fixed list-op order of the header bits; the first four lists count.
    static constexpr uint8_t list_bits[] = {0x02, 0x04, 0x20, 0x40, 0x08, 0x10};

    // Each bit set in the header announces a list with its own count, in the order of list_bits.
    // Items of the last two lists are read with keep = false, which moves the cursor past them
    // without storing them. Header 0x0A, for example, holds list 0x02, which is kept, and then
    // list 0x08, which is dropped.
    template <typename Item>
    bool read_list_op(Cursor& c, uint64_t limit, Item&& item) {
        uint8_t header = 0;
        if (!c.read(header)) return false;
        for (int k = 0; k < 6; ++k) {
            if (!(header & list_bits[k])) continue;
            uint64_t n = 0;
            if (!c.read(n) || n > limit) return false;
            for (uint64_t i = 0; i < n; ++i)
                if (!item(c, k < 4)) return false;
        }
        return true;
    }

    bool read_index_list(Cursor& c, uint64_t limit, bool paths, std::vector<std::string>& out) {
        return read_list_op(c, limit, [&](Cursor& cc, bool keep) {
            uint32_t i = 0;
            if (!cc.read(i)) return false;
            if (keep) out.push_back(paths ? path_string(i) : token(i));
            return true;
        });
    }

    // Kept entries are appended as they are read, so those before a broken entry stay in out.
    // apply_prim_field relies on this and ignores the result.
    bool read_reference_list(Cursor& c, bool payload, std::vector<Reference>& out) {
        return read_list_op(c, max_paths, [&](Cursor& cc, bool keep) {
            Reference r;
            uint32_t path = 0;
            if (!read_string_at(cc, r.asset_path) || !cc.read(path) || !cc.skip(16)) return false;
            if (!payload || version_at_least(0, 8)) {
                ValueData dropped;
                if (!read_dictionary(cc, dropped)) return false;
            }
            r.prim_path = path_string(path);
            // The root path names no particular prim, so it is stored as an empty prim path.
            if (r.prim_path == "/") r.prim_path.clear();
            if (keep) out.push_back(std::move(r));
            return true;
        });
    }

    // Reads a signed offset, counted from the offset's own position, and the value representation
    // it leads to. With the offset at byte 100 and a value of 40, the representation is at 140 and
    // the cursor ends at 148. A value that does not decode becomes empty and the call still
    // succeeds; only a bad offset fails.
    bool value_at_offset(Cursor& c, Value& out) {
        const uint64_t field = c.pos;
        int64_t rel = 0;
        if (!c.read(rel)) return false;
        const int64_t target = int64_t(field) + rel;
        if (target < 0 || uint64_t(target) > bytes_.size() || bytes_.size() - uint64_t(target) < 8) return false;
        c.pos = uint64_t(target);
        uint64_t rep = 0;
        c.read(rep);
        if (!decode_value(rep, out)) out = Value{};
        return true;
    }

    // Counts one level for as long as it lives, so each return path, including an exception, gives
    // the level back.
    struct Nesting {
        uint32_t& depth;
        explicit Nesting(uint32_t& d) : depth(d) { ++depth; }
        ~Nesting() { --depth; }
    };

    // Each entry is a string index for the key followed by an offset to the value. Decoding that
    // value can lead back here through decode_value and decode_at, which is why the depth is
    // checked before anything is read.
    bool read_dictionary(Cursor& c, ValueData& out) {
        Nesting guard(nesting_depth_);
        if (nesting_depth_ > max_nesting) return false;
        uint64_t n = 0;
        if (!c.read(n) || n > max_list_items) return false;
        for (uint64_t i = 0; i < n; ++i) {
            std::string key;
            Value v;
            if (!read_string_at(c, key) || !value_at_offset(c, v)) return false;
            out.entries.emplace_back(std::move(key), std::move(v));
        }
        return true;
    }

    // Two offsets lead to the data: the first to an array of times, the second to a count followed
    // by one value representation per time. The result holds two parallel vectors, sample_times
    // and sample_values.
    bool read_time_samples(Cursor& c, Value& out) {
        Nesting guard(nesting_depth_);
        if (nesting_depth_ > max_nesting) return false;
        Value times;
        if (!value_at_offset(c, times) || !times.data) return false;
        std::vector<double> t = times.data->doubles;
        // Times stored in single precision fill only the floats, so those are used when there are
        // no doubles.
        if (t.empty()) t.assign(times.data->floats.begin(), times.data->floats.end());
        if (t.empty() || t.size() > max_time_samples) return false;
        const uint64_t field = c.pos;
        int64_t rel = 0;
        if (!c.read(rel)) return false;
        const int64_t target = int64_t(field) + rel;
        if (target < 0 || uint64_t(target) > bytes_.size()) return false;
        c.pos = uint64_t(target);
        uint64_t n = 0;
        // A count that differs from the number of times would break the pairing and is refused.
        // The fit test covers all representations, so the reads in the loop need no check.
        if (!c.read(n) || n != t.size() || !fits(c, n, 8)) return false;
        ValueData& d = *out.ensure_data();
        out.kind = ValueKind::TimeSamples;
        d.sample_values.resize(size_t(n));
        for (uint64_t i = 0; i < n; ++i) {
            uint64_t rep = 0;
            c.read(rep);
            // A sample that does not decode stays as an empty value, since dropping it would shift
            // the later ones against their times.
            if (!decode_value(rep, d.sample_values[size_t(i)])) d.sample_values[size_t(i)] = Value{};
        }
        d.sample_times = std::move(t);
        return true;
    }

    // Handles values small enough to sit in the 48 payload bits themselves, so nothing is read
    // from the file except through the string and token tables.
    bool decode_inlined(uint16_t type, bool array, uint64_t payload, Value& v) {
        const uint32_t low = uint32_t(payload);
        // Vectors with small whole components are packed one signed byte each, lowest byte first:
        // payload 0x00FF02 as a triple gives (2, -1, 0).
        auto signed_byte = [&](int k) { return float(int8_t(uint8_t(payload >> (8 * k)))); };
        switch (type) {
            case 1:
                v.kind = ValueKind::Bool;
                v.flag = payload != 0;
                v.number = v.flag ? 1 : 0;
                return true;
            // These codes take the low 32 bits as unsigned and the next two take them as signed:
            // 0xFFFFFFFF is 4294967295 here and -1 there.
            case 2:
            case 4:
            case 6:
            case 42:
            case 43:
            case 44:
                v.kind = ValueKind::Int;
                v.number = double(low);
                return true;
            case 3:
            case 5:
                v.kind = ValueKind::Int;
                v.number = double(int32_t(low));
                return true;
            case 7:
                v.kind = ValueKind::Double;
                v.number = half_to_float(uint16_t(payload));
                return true;
            // All three carry the bits of a 32-bit float, including code 9, which is a full double
            // when it is stored in the file.
            case 8:
            case 9:
            case 56:
                v.kind = ValueKind::Double;
                v.number = float_bits(low);
                return true;
            case 10:
                v.kind = ValueKind::String;
                v.ensure_data()->text = string_of(payload);
                return true;
            case 11:
            case 12:
                v.kind = ValueKind::String;
                v.ensure_data()->text = token(payload);
                return true;
            // The four bytes are the diagonal, at m[0], m[5], m[10] and m[15]. The other elements
            // keep what Mat4 starts with.
            case 15: {
                v.kind = ValueKind::Matrix4;
                Mat4 m;
                for (int k = 0; k < 4; ++k) m.m[5 * k] = signed_byte(k);
                v.ensure_data()->matrices.push_back(m);
                return true;
            }
            case 16:
            case 17:
            case 27:
            case 28:
            case 30:
                v.kind = ValueKind::Float4;
                v.ensure_data()->float4s.push_back({signed_byte(0), signed_byte(1), signed_byte(2), signed_byte(3)});
                if (type <= 17) {
                    Vec4& q = v.data->float4s[0];
                    q = {q.y, q.z, q.w, q.x};
                }
                return true;
            case 19:
            case 20:
            case 22:
                v.kind = ValueKind::Float2;
                v.ensure_data()->float2s.push_back({signed_byte(0), signed_byte(1)});
                return true;
            case 23:
            case 24:
            case 26:
                v.kind = ValueKind::Float3;
                v.ensure_data()->float3s.push_back({signed_byte(0), signed_byte(1), signed_byte(2)});
                return true;
            case 0:
            case 51:
                return false;
            // The remaining codes are accepted only with a zero payload, as an empty value. With
            // the array bit set this becomes an empty string array.
            default:
                if (payload != 0) return false;
                if (array) {
                    v.kind = ValueKind::StringArray;
                    v.ensure_data();
                }
                return true;
        }
    }

  public:
    // Splits a representation into its parts: bit 63 array, bit 62 inlined, bit 61 compressed,
    // bits 48 to 60 the type and the low 48 bits the payload. 0x4003000000000005 is an inlined
    // value of type 3 with payload 5, which gives the Int 5. If the value is not inlined, the
    // payload is an offset from the start of the file. On false the contents of v are not to be
    // used.
    bool decode_value(uint64_t rep, Value& v) {
        v = Value{};
        const uint16_t type = uint16_t((rep >> 48) & 0x1FFF);
        const bool array = (rep >> 63) & 1, inlined = (rep >> 62) & 1, compressed = (rep >> 61) & 1;
        const uint64_t payload = rep & 0xFFFFFFFFFFFFull;
        if (type == 0 || type == 51) return false;
        if (inlined) return decode_inlined(type, array, payload, v);
        if (payload > bytes_.size()) return false;
        Cursor c = at(payload);
        // Running out of memory for one array costs that value only; the rest of the file is still
        // read.
        try {
            if (array) return decode_array(type, compressed, c, v);
            return decode_at(type, compressed, c, v);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

  private:
    // Reads a single value, or a list with a type of its own, at the cursor. Codes without a case
    // are refused, and the callers then drop the field or store an empty value.
    bool decode_at(uint16_t type, bool compressed, Cursor& c, Value& v) {
        switch (type) {
            // Stored as a double, which holds whole numbers exactly up to 2^53; larger ones are
            // rounded.
            case 5:
            case 6: {
                int64_t i = 0;
                if (!c.read(i)) return false;
                v.kind = ValueKind::Int;
                v.number = double(i);
                return true;
            }
            case 8: {
                float f = 0;
                if (!c.read(f)) return false;
                v.kind = ValueKind::Double;
                v.number = f;
                return true;
            }
            case 9:
            case 56: {
                double d = 0;
                if (!c.read(d)) return false;
                v.kind = ValueKind::Double;
                v.number = d;
                return true;
            }
            case 10:
            case 11:
            case 12: {
                uint32_t i = 0;
                if (!c.read(i)) return false;
                v.kind = ValueKind::String;
                v.ensure_data()->text = type == 11 ? token(i) : string_of(i);
                return true;
            }
            case 15: {
                if (!fits(c, 1, 128)) return false;
                Mat4 m;
                for (int k = 0; k < 16; ++k) m.m[k] = component(c.here() + 8 * k, 0);
                v.kind = ValueKind::Matrix4;
                v.ensure_data()->matrices.push_back(m);
                return true;
            }
            case 19:
            case 20: {
                const int kind = type - 19;
                if (!fits(c, 2, component_size[kind])) return false;
                v.kind = ValueKind::Float2;
                v.ensure_data()->float2s.push_back(
                    {component(c.here(), kind), component(c.here() + component_size[kind], kind)});
                return true;
            }
            case 23:
            case 24: {
                const int kind = type - 23;
                const uint64_t s = component_size[kind];
                if (!fits(c, 3, s)) return false;
                v.kind = ValueKind::Float3;
                v.ensure_data()->float3s.push_back(
                    {component(c.here(), kind), component(c.here() + s, kind), component(c.here() + 2 * s, kind)});
                return true;
            }
            case 31:
                v.kind = ValueKind::Dictionary;
                return read_dictionary(c, *v.ensure_data());
            case 32:
            case 33:
            case 34:
                v.kind = ValueKind::StringArray;
                return read_index_list(c, type == 34 ? max_paths : max_list_items, type == 34,
                                       v.ensure_data()->strings);
            // Three lists of indexes that differ in what the index means: a path for 40, a token
            // for 41 and a string for 50. Only 41 has a compressed form. An unknown index adds an
            // empty string, so positions are kept.
            case 40:
            case 41:
            case 50: {
                uint64_t n = 0;
                if (!c.read(n) || n > (type == 40 ? max_paths : max_list_items)) return false;
                v.kind = ValueKind::StringArray;
                ValueData& d = *v.ensure_data();
                if (type == 41 && compressed) {
                    std::vector<uint32_t> idx;
                    if (!compressed_fits(c, n) || !sized(idx, n)) return false;
                    if (read_compressed_ints(c, size_t(n), idx.data()) != IntsResult::Ok) return false;
                    for (uint32_t i : idx) d.strings.push_back(token(i));
                    return true;
                }
                if (!fits(c, n, 4)) return false;
                for (uint64_t k = 0; k < n; ++k) {
                    uint32_t i = 0;
                    c.read(i);
                    d.strings.push_back(type == 40 ? path_string(i) : type == 41 ? token(i) : string_of(i));
                }
                return true;
            }
            // Pairs of string indexes, 8 bytes each, become a dictionary of strings. The fit test
            // covers all pairs, so the reads in the loop cannot run short.
            case 45: {
                uint64_t n = 0;
                if (!c.read(n) || n > max_list_items || !fits(c, n, 8)) return false;
                v.kind = ValueKind::Dictionary;
                ValueData& d = *v.ensure_data();
                for (uint64_t k = 0; k < n; ++k) {
                    std::string key;
                    Value sel;
                    sel.kind = ValueKind::String;
                    read_string_at(c, key);
                    read_string_at(c, sel.ensure_data()->text);
                    d.entries.emplace_back(std::move(key), std::move(sel));
                }
                return true;
            }
            case 46:
                return read_time_samples(c, v);
            // A plain list of doubles, kept in both precisions like an array of code 9, so that
            // read_time_samples can use either.
            case 48: {
                uint64_t n = 0;
                if (!c.read(n) || n > max_array || !fits(c, n, 8)) return false;
                v.kind = ValueKind::FloatArray;
                ValueData& d = *v.ensure_data();
                d.doubles.resize(size_t(n));
                if (n) std::memcpy(d.doubles.data(), c.here(), size_t(n * 8));
                d.floats.assign(d.doubles.begin(), d.doubles.end());
                return true;
            }
            default:
                return false;
        }
    }

    // ---- prim tree ----
    template <typename F>
    void each_field(const CrateSpec& spec, F&& apply) {
        // A set has no stored length: it runs until the end marker 0xFFFFFFFF, and an index
        // outside either field column ends it as well. A start past the end of the list gives no
        // fields.
        for (size_t i = spec.field_set; i < field_sets_.size(); ++i) {
            const uint32_t f = field_sets_[i];
            if (f == 0xFFFFFFFFu || f >= field_tokens_.size() || f >= field_reps_.size()) break;
            apply(token(field_tokens_[f]), field_reps_[f]);
        }
    }

    // A Bool sets both members, an integer only the number, so either counts as true.
    static bool truth(const Value& v) { return v.flag || v.number != 0; }

    void apply_prim_field(const std::string& name, uint64_t rep, PrimSpec& prim, bool pseudo_root) {
        const bool inlined = (rep >> 62) & 1;
        const uint64_t offset = rep & 0xFFFFFFFFFFFFull;
        const uint16_t type = uint16_t((rep >> 48) & 0x1FFF);
        // References and payloads are read straight from the file into Reference entries and do
        // not pass through decode_value. The offset is checked here for that reason.
        if (name == "references") {
            if (!inlined && offset <= bytes_.size()) {
                Cursor c = at(offset);
                read_reference_list(c, false, prim.references);
            }
            return;
        }
        if (name == "payload") {
            if (inlined || offset > bytes_.size()) return;
            Cursor c = at(offset);
            // Code 55 is a list of payloads and code 47 a single one, which consists of an asset
            // string and a path index.
            if (type == 55) {
                read_reference_list(c, true, prim.payloads);
            } else if (type == 47) {
                Reference r;
                uint32_t path = 0;
                if (read_string_at(c, r.asset_path) && c.read(path)) {
                    r.prim_path = path_string(path);
                    if (r.prim_path == "/") r.prim_path.clear();
                    prim.payloads.push_back(std::move(r));
                }
            }
            return;
        }
        Value v;
        // A field that does not decode leaves the prim's default in place and does not fail the
        // file.
        if (!decode_value(rep, v)) return;
        // Names that belong to a prim are matched first. Those after variantSelection describe the
        // layer and count only on the pseudo-root. The unit and rate fields must be positive to
        // replace the layer's defaults, and either end of the time range alone sets
        // has_time_range.
        double d = 0;
        if (name == "typeName") prim.type_name = std::string(v.as_string());
        else if (name == "specifier") {
            // Converting NaN or infinity to an integer is undefined, so these become 0, which
            // gives "def" like every number other than 1 and 2.
            const int64_t k = std::isfinite(v.number) ? int64_t(v.number) : 0;
            prim.specifier = k == 1 ? "over" : k == 2 ? "class" : "def";
        } else if (name == "active") prim.active = truth(v);
        else if (name == "instanceable") prim.instanceable = truth(v);
        else if (name == "kind") prim.kind = std::string(v.as_string());
        else if (name == "inheritPaths") prim.inherits = v.as_string_array();
        else if (name == "specializes") prim.specializes = v.as_string_array();
        else if (name == "apiSchemas") prim.api_schemas = v.as_string_array();
        else if (name == "variantSelection") {
            if (v.data)
                for (const auto& [key, sel] : v.data->entries) prim.variant_selections[key] = std::string(sel.as_string());
        } else if (!pseudo_root) return;
        else if (name == "defaultPrim") layer_.default_prim = std::string(v.as_string());
        else if (name == "upAxis") layer_.up_axis = std::string(v.as_string());
        else if (name == "metersPerUnit" && v.as_double(d) && d > 0) layer_.meters_per_unit = d;
        else if (name == "startTimeCode" && v.as_double(d)) layer_.start_time_code = d, layer_.has_time_range = true;
        else if (name == "endTimeCode" && v.as_double(d)) layer_.end_time_code = d, layer_.has_time_range = true;
        else if (name == "framesPerSecond" && v.as_double(d) && d > 0) layer_.frames_per_second = d;
        else if (name == "timeCodesPerSecond" && v.as_double(d) && d > 0) layer_.time_codes_per_second = d;
        else if (name == "subLayers") layer_.sub_layers = v.as_string_array();
    }

    void apply_property_field(const std::string& name, uint64_t rep, PropertySpec& p) {
        // Names are filtered before decoding, so that large values under other names cost neither
        // time nor memory. A name added to the chain below also has to be added here.
        static constexpr std::string_view used[] = {"typeName", "default", "timeSamples", "targetPaths",
                                                    "connectionPaths", "interpolation", "elementSize"};
        if (std::find(std::begin(used), std::end(used), name) == std::end(used)) return;
        Value v;
        if (!decode_value(rep, v)) return;
        if (name == "typeName") p.type_name = std::string(v.as_string());
        else if (name == "default") {
            // Time samples win over the default value whichever comes first: a later default is
            // ignored here, and later samples overwrite an earlier default.
            if (p.value.kind != ValueKind::TimeSamples) p.value = std::move(v);
        } else if (name == "timeSamples") p.value = std::move(v);
        else if (name == "targetPaths") p.targets = v.as_string_array();
        else if (name == "connectionPaths") p.connections = v.as_string_array();
        else p.metadata[name] = std::move(v);
    }

    // Copies the prims filed under key into parent and descends into each. The flat maps are
    // thereby turned into the nested tree of the layer. Prims below the depth limit are left out
    // without an error.
    void attach_children(uint32_t key, PrimSpec& parent, uint32_t depth) {
        if (depth > max_attach_depth) return;
        auto list = children_.find(key);
        if (list == children_.end()) return;
        for (uint32_t d : list->second) {
            auto entry = prims_.find(d);
            if (entry == prims_.end()) continue;
            // The copy is completed with its own children before it is moved into the parent, so
            // growth of the parent's vectors cannot affect it.
            PrimSpec copy = entry->second;
            attach_children(d, copy, depth + 1);
            const std::string& element = path_nodes_[d].element;
            // An element such as "{shape=round}" is a variant: '=' at 6 and '}' at 12 give the set
            // "shape" and the variant "round". An element without this form becomes an ordinary
            // child.
            const size_t eq = element.find('='), close = element.rfind('}');
            if (element.starts_with("{") && eq != std::string::npos && close != std::string::npos && eq < close) {
                const std::string set_name = element.substr(1, eq - 1);
                copy.name = element.substr(eq + 1, close - eq - 1);
                VariantSet* set = nullptr;
                for (VariantSet& s : parent.variant_sets)
                    if (s.name == set_name) set = &s;
                // The set is created by its first variant; later variants with the same set name
                // join it, in the order they come.
                if (!set) {
                    parent.variant_sets.push_back({set_name, {}});
                    set = &parent.variant_sets.back();
                }
                set->variants.push_back(std::move(copy));
            } else {
                parent.children.push_back(std::move(copy));
            }
        }
    }

    // Works in two passes over the specs: first the prims, parents before children, then the
    // properties, whose owners must exist by then. Specs with a path out of range or without a
    // known owner are skipped. At the end the collected prims are attached to the layer.
    std::string build_tree() {
        const size_t n = path_nodes_.size();
        std::vector<int32_t> depth(n, 0);
        for (size_t i = 0; i < n; ++i) {
            int32_t p = path_nodes_[i].parent;
            for (size_t steps = 0; p >= 0 && size_t(p) < n && steps < n; ++steps, p = path_nodes_[size_t(p)].parent)
                ++depth[i];
        }
        std::vector<size_t> order;
        for (size_t i = 0; i < specs_.size(); ++i)
            if (specs_[i].type == Prim || specs_[i].type == PseudoRoot || specs_[i].type == Variant) order.push_back(i);
        // Sorting by depth lets the parent test below work whatever order the file uses; specs of
        // equal depth keep their file order. Paths out of range sort behind the valid ones, so
        // they are never used as an index into depth.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const uint32_t pa = specs_[a].path, pb = specs_[b].path;
            if (pa >= n || pb >= n) return pa < pb;
            return depth[pa] < depth[pb];
        });
        for (size_t s : order) {
            const CrateSpec& spec = specs_[s];
            if (spec.path >= n) continue;
            const PathNode& node = path_nodes_[spec.path];
            const bool pseudo_root = spec.type == PseudoRoot || node.parent < 0;
            const uint32_t key = pseudo_root ? 0 : spec.path;
            // A prim whose parent was not created is dropped, and through the same test so are its
            // descendants.
            if (!pseudo_root && !prims_.count(uint32_t(node.parent))) continue;
            // A second spec for the same path adds its fields to the existing prim and is not
            // listed as a child again.
            auto it = prims_.find(key);
            if (it == prims_.end()) {
                if (prims_.size() >= max_crate_prims) return "usd: file declares too many prims";
                PrimSpec prim;
                prim.name = node.element;
                it = prims_.emplace(key, std::move(prim)).first;
                if (!pseudo_root) children_[uint32_t(node.parent)].push_back(key);
            }
            each_field(spec, [&](const std::string& name, uint64_t rep) {
                apply_prim_field(name, rep, prims_.find(key)->second, pseudo_root);
            });
        }
        for (const CrateSpec& spec : specs_) {
            if (spec.type != Attribute && spec.type != Relationship) continue;
            if (spec.path >= n) continue;
            const PathNode& node = path_nodes_[spec.path];
            if (node.parent < 0) continue;
            auto owner = prims_.find(uint32_t(node.parent));
            if (owner == prims_.end()) continue;
            // The property is fetched by name from its owner, and the reference p is used only
            // until the next spec, while nothing else is added to that owner.
            PropertySpec& p = owner->second.property(node.element);
            p.is_relationship = spec.type == Relationship;
            each_field(spec, [&](const std::string& name, uint64_t rep) { apply_property_field(name, rep, p); });
        }
        // The pseudo-root is kept under key 0. Its properties move to the layer's root, and its
        // layer fields were stored while its spec was applied.
        if (auto root = prims_.find(0); root != prims_.end()) layer_.root.properties = root->second.properties;
        attach_children(0, layer_.root, 0);
        return {};
    }

    std::span<const uint8_t> bytes_;
    Layer& layer_;
    uint8_t version_[3] = {0, 0, 0};
    std::vector<std::string> tokens_;
    // Token index for each string index; see string_of.
    std::vector<uint32_t> string_tokens_;
    std::vector<uint32_t> field_tokens_;
    std::vector<uint64_t> field_reps_;
    // All sets behind one another, each closed by a marker.
    std::vector<uint32_t> field_sets_;
    std::vector<CrateSpec> specs_;
    // Position is the path index that specs and values refer to.
    std::vector<PathNode> path_nodes_;
    // Shared by dictionaries and time samples, since each can contain the other.
    uint32_t nesting_depth_ = 0;
    std::vector<CrateSection> sections_;
    // Prims by path index, with the pseudo-root under 0. Their children are not nested here;
    // attach_children does that from children_.
    std::unordered_map<uint32_t, PrimSpec> prims_;
    // Path indexes of the children for each parent key, in the order build_tree first met them,
    // which becomes their order in the layer.
    std::unordered_map<uint32_t, std::vector<uint32_t>> children_;
};

}  // namespace

// Returns an empty string on success and otherwise a message for the user. The size limit also
// keeps every offset in the file well inside 64-bit arithmetic.
std::string read_crate_layer(std::span<const uint8_t> bytes, Layer& layer) {
    if (bytes.size() > max_file_bytes) return "usd: file is larger than this reader will open";
    // Catches the allocations that do not go through sized(), such as the token strings and the
    // prim maps.
    try {
        CrateReader reader(bytes, layer);
        return reader.read();
    } catch (const std::bad_alloc&) {
        return "usd: crate tables do not fit in memory";
    }
}

}  // namespace tarnwick::usd
