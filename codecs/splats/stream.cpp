// Opening a streamed splat archive: the central directory, "lod-meta.json"
// and its tree of leaves, the environment set, and each folder's byte
// ranges. Also the job runner that the streamed decoder fans out on.
#include "tarnwick/codecs/splats/stream.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "tarnwick/codecs/base/json.h"

namespace tarnwick::codecs {

namespace {

// A level number: decimal digits only, at most two of them (levels are
// below 16), else -1. The same rule for leaf keys and folder names, so a
// name like "x_1" or a key of forty digits never wraps into a valid level.
int32_t level_number(std::string_view digits) {
    // Two digits cap the value at 99, so the sum below cannot overflow. "07" reads as 7, and a
    // value such as 42 still passes, so a caller that indexes by level has to compare it with the
    // level count itself.
    if (digits.empty() || digits.size() > 2) return -1;
    int32_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// A number member truncated to an integer, -1 when missing, not a number or
// outside the 32-bit range.
int64_t json_int(const JsonValue& object, std::string_view key) {
    const JsonValue& v = json_member(object, key);
    // The range test is written negated so that NaN, which fails both comparisons, also ends up as
    // -1.
    if (v.kind != JsonKind::Number || !(v.number > -2147483648.0 && v.number < 2147483648.0)) return -1;
    // The cast is defined because the range was checked first. Truncation goes towards zero: 3.9
    // gives 3, and -0.5 gives 0, which callers then accept as a valid zero.
    return int64_t(std::trunc(v.number));
}

// Up to three elements of "min" or "max": numbers as floats, any other
// element -1, missing ones 0.
void bound_part(const JsonValue& bound, std::string_view key, float out[3]) {
    const JsonValue& v = json_member(bound, key);
    for (size_t i = 0; i < 3; ++i) {
        out[i] = 0;
        if (v.kind == JsonKind::Array && i < v.items.size())
            out[i] = v.items[i].kind == JsonKind::Number ? float(v.items[i].number) : -1.f;
    }
}

// The tree's bounds turned half about X, as the splat readers turn splats.
void read_bound(const JsonValue& object, float bmin[3], float bmax[3]) {
    const JsonValue& bound = json_member(object, "bound");
    float lo[3], hi[3];
    bound_part(bound, "min", lo);
    bound_part(bound, "max", hi);
    // The half turn maps (x, y, z) to (x, -y, -z), so on y and z the old maximum becomes the new
    // minimum. A y range of 1 to 4 turns into -4 to -1; negating without the swap would leave min
    // above max.
    bmin[0] = lo[0], bmin[1] = -hi[1], bmin[2] = -hi[2];
    bmax[0] = hi[0], bmax[1] = -lo[1], bmax[2] = -lo[2];
}

std::string_view read_entry(const StreamSource& source, const ZipEntry& entry, std::span<const uint8_t>& data,
                            std::string_view unreadable) {
    std::span<const uint8_t> window;
    // Checked before the callback runs, so the source is asked only for entries with a non-empty
    // window. The caller supplies `unreadable` as the message for a callback that reports failure.
    if (entry_window_length(source.size, entry) == 0) return "the entry's local header lies outside the bytes given";
    if (!source.window(entry, window)) return unreadable;
    return entry_bytes(window, entry.local_offset, entry, data);
}

int64_t last_named(const SplatStream& s, std::string_view name) {
    int64_t found = -1;
    // The scan does not stop at the first match: when the directory lists a name twice, the later
    // entry wins. With no match the result is -1.
    for (int64_t i = 0; i < s.central.count; ++i)
        if (s.central.entries[i].name == name) found = i;
    return found;
}

// Leaves are at most as many as the JSON has objects; the depth is bounded
// by the parser's nesting limit.
std::string_view read_node(SplatStream& s, const JsonValue& node) {
    if (node.kind != JsonKind::Object) return "lod-meta.json: a tree node is not an object";
    const JsonValue& children = json_member(node, "children");
    // An array of children makes this an inner node: any "lods" beside it are ignored, and an
    // empty array adds no leaf. The first error in a subtree ends the whole walk.
    if (children.kind == JsonKind::Array) {
        for (const JsonValue& child : children.items) {
            std::string_view error = read_node(s, child);
            if (!error.empty()) return error;
        }
        return {};
    }
    const JsonValue& lods = json_member(node, "lods");
    if (lods.kind != JsonKind::Object) return {};
    StreamNode leaf;
    read_bound(node, leaf.bound_min, leaf.bound_max);
    for (const JsonMember& lod : lods.members) {
        const int32_t level = level_number(lod.key);
        // The level indexes `leaf.lods` below, so it must be under the archive's level count,
        // which open() has already set and limited.
        if (level < 0 || level >= s.levels) return "lod-meta.json: a leaf names a level out of range";
        const JsonValue& v = lod.value;
        const int64_t file = json_int(v, "file"), offset = json_int(v, "offset"), count = json_int(v, "count");
        // json_int gives -1 for a missing or malformed member, so these tests catch that too. A
        // count of 0 is refused because finish_meta takes it to mean that the leaf has nothing at
        // that level. The sum is taken in 64 bits and cannot wrap, and its limit keeps the casts
        // below lossless.
        if (file < 0 || file >= int64_t(s.files.size()) || offset < 0 || count <= 0 ||
            offset + count > stream_max_rows)
            return "lod-meta.json: a leaf's range is out of range";
        leaf.lods[level] = {int32_t(file), int32_t(offset), int32_t(count)};
    }
    s.nodes.push_back(leaf);
    return {};
}

// Every failure here yields 0 instead of an error: an archive with a missing or broken environment
// still opens, just without one.
int64_t env_count(const SplatStream& s, const StreamSource& source) {
    if (s.env_entry < 0) return 0;
    std::span<const uint8_t> data;
    if (!read_entry(source, s.central.entries[s.env_entry], data, "unreadable").empty()) return 0;
    JsonValue root;
    if (read_json_value({reinterpret_cast<const char*>(data.data()), data.size()}, root) == std::string_view::npos ||
        root.kind != JsonKind::Object)
        return 0;
    const JsonValue& count = json_member(root, "count");
    if (count.kind != JsonKind::Number || !(count.number >= 1) || count.number > double(stream_max_rows)) return 0;
    return int64_t(count.number);
}

// Turns the leaves' ranges into per-file totals. It must run after the environment's file and node
// are appended, so that they get rows, a texture size and a part like the others.
std::string_view finish_meta(SplatStream& s) {
    for (size_t n = 0; n < s.nodes.size(); ++n)
        for (int32_t l = 0; l < s.levels; ++l) {
            const StreamLod& lod = s.nodes[n].lods[l];
            if (!lod.count) continue;
            StreamFile& f = s.files[size_t(lod.file)];
            // A file needs as many rows as its furthest range reaches: ranges 0 to 500 and 400 to
            // 900 give 900, whatever order the leaves come in.
            f.rows = std::max(f.rows, uint32_t(lod.offset + lod.count));
            f.parts.push_back({int32_t(n), l});
        }
    for (StreamFile& f : s.files) {
        // Also refuses a file that no leaf draws from, and keeps the width below from being 0 when
        // it is used as a divisor.
        if (f.rows < 1 || f.rows > stream_max_rows) return "lod-meta.json: a file's rows are out of range";
        // The width is the square root of the rows rounded up to a multiple of 4, the height just
        // enough full rows, then rounded up likewise. For 100 rows: 10 / 4 rounds up to 3, so
        // width 12; height 9, then 12.
        f.width = 4 * uint32_t(std::ceil(std::sqrt(double(f.rows)) / 4));
        f.height = (f.rows + f.width - 1) / f.width;
        f.height = (f.height + 3) / 4 * 4;
        s.max_width = std::max(s.max_width, f.width);
        s.max_height = std::max(s.max_height, f.height);
        s.total_rows += f.rows;
        if (f.level == s.levels - 1) ++s.last_level_files;
    }
    // Blocks of 1024 splats, rounded up per leaf: 1 splat takes one block, 1025 take two, and a
    // leaf without the last level takes none.
    for (const StreamNode& n : s.nodes) s.last_level_blocks += (n.lods[s.levels - 1].count + 1023) / 1024;
    return {};
}

std::string_view close_part_gaps(SplatStream& s, uint64_t archive_size) {
    for (StreamFile& f : s.files) {
        // The slash keeps folder "1_1" from also claiming the entries of "1_10".
        const std::string prefix = f.folder + "/";
        uint64_t lo = UINT64_MAX, hi = 0;
        for (int64_t i = 0; i < s.central.count; ++i) {
            const ZipEntry& e = s.central.entries[i];
            if (e.name.substr(0, prefix.size()) != prefix) continue;
            const uint64_t size = entry_window_length(archive_size, e);
            f.ranges.push_back({e.local_offset, size});
            lo = std::min(lo, e.local_offset);
            hi = std::max(hi, e.local_offset + size);
            if (e.name.ends_with("shN_labels.webp")) s.has_sh_labels = true;
        }
        // `hi <= lo` covers a folder whose entries all have a window length of 0, which would
        // leave an empty span.
        if (f.ranges.empty() || hi <= lo) return "a file named by lod-meta.json is not in the archive";
        f.span_start = lo, f.span_size = hi - lo;
        // The merge below compares each range only with the last one kept, so it needs ascending
        // starts, which the directory's order does not guarantee.
        std::sort(f.ranges.begin(), f.ranges.end(),
                  [](const StreamRange& a, const StreamRange& b) { return a.start < b.start; });
        std::vector<StreamRange> merged;
        for (const StreamRange& r : f.ranges) {
            // Gaps of up to 65536 bytes are absorbed, trading some unneeded bytes for fewer
            // ranges. After a range ending at 60000, one starting at 125536 joins it and one
            // starting at 125537 opens a new range.
            if (!merged.empty() && r.start <= merged.back().start + merged.back().size + 0x10000) {
                StreamRange& m = merged.back();
                // The maximum matters when a range lies wholly inside the one before it; taking
                // the new end alone would shrink the merged range.
                m.size = std::max(m.start + m.size, r.start + r.size) - m.start;
            } else {
                merged.push_back(r);
            }
        }
        f.ranges = std::move(merged);
    }
    return {};
}

std::string_view open(const StreamSource& source, SplatStream& s) {
    s.archive_size = source.size;
    s.meta_entry = last_named(s, "lod-meta.json");
    if (s.meta_entry < 0) return "not a streamed splat archive: no lod-meta.json";
    std::span<const uint8_t> meta;
    std::string_view error = read_entry(source, s.central.entries[s.meta_entry], meta, "lod-meta.json could not be read");
    if (!error.empty()) return error;

    // Kept outside the block because the parsed JSON is released at its end, while the name is
    // still needed for the environment's folder.
    std::string env_name;
    {
        JsonValue root;
        if (read_json_value({reinterpret_cast<const char*>(meta.data()), meta.size()}, root) == std::string_view::npos)
            return "lod-meta.json does not parse";
        const JsonValue& levels = json_member(root, "lodLevels");
        // The negated comparisons reject NaN as well. At least one level is guaranteed from here
        // on, so `s.levels - 1` is a valid index.
        if (root.kind != JsonKind::Object || levels.kind != JsonKind::Number || !(levels.number >= 1) ||
            !(levels.number <= stream_max_levels))
            return "lod-meta.json: level count out of range";
        s.levels = int64_t(levels.number);
        const JsonValue& names = json_member(root, "filenames");
        if (names.kind != JsonKind::Array || names.items.empty()) return "lod-meta.json: no file list";
        // The renderer's file table has a record per file.
        if (int64_t(names.items.size()) > stream_max_files)
            return "the capture has more files than its file table holds";
        for (const JsonValue& name : names.items) {
            if (name.kind != JsonKind::String) return "lod-meta.json: a file name is not a string";
            StreamFile f;
            const size_t slash = name.text.rfind('/');
            // A name without a slash serves as its own folder. "2_0/meta.json" gives folder "2_0"
            // and level 2; a folder without an underscore is level 0, and one with a non-numeric
            // prefix gets -1.
            f.folder = slash == std::string::npos ? name.text : name.text.substr(0, slash);
            const size_t underscore = f.folder.find('_');
            f.level = underscore == std::string::npos ? 0 : level_number(std::string_view(f.folder).substr(0, underscore));
            s.files.push_back(std::move(f));
        }
        const JsonValue& tree = json_member(root, "tree");
        // Must follow the level count and the file list, since read_node checks each leaf against
        // both.
        error = read_node(s, tree);
        if (!error.empty()) return error;
        if (s.nodes.empty()) return "lod-meta.json: the tree has no leaves";
        read_bound(tree, s.bound_min, s.bound_max);
        const JsonValue& env = json_member(root, "environment");
        if (env.kind == JsonKind::String) {
            env_name = env.text;
            s.env_entry = last_named(s, env_name);
        }
    }

    const int64_t count = env_count(s, source);
    // With the file table already full, the environment is left out and the archive opens without
    // it.
    if (count && int64_t(s.files.size()) < stream_max_files) {
        StreamFile f;
        const size_t slash = env_name.rfind('/');
        f.folder = slash == std::string::npos ? env_name : env_name.substr(0, slash);
        f.level = int32_t(s.levels - 1);
        f.is_environment = true;
        StreamNode node;
        // Bounds this large stand for everywhere, as the environment belongs to no one place in
        // the tree.
        for (int a = 0; a < 3; ++a) node.bound_min[a] = -1e30f, node.bound_max[a] = 1e30f;
        // The file's index is the list's size before the push below, so this line has to stay
        // ahead of it. The environment exists at the last level only.
        node.lods[s.levels - 1] = {int32_t(s.files.size()), 0, int32_t(count)};
        s.files.push_back(std::move(f));
        s.env_node = int64_t(s.nodes.size());
        s.nodes.push_back(node);
        s.env_count = count;
    }
    error = finish_meta(s);
    if (!error.empty()) return error;
    return close_part_gaps(s, source.size);
}

}  // namespace

std::string_view open_meta(std::span<const uint8_t> archive, SplatStream& stream) {
    std::string_view error = read_central(archive, 0, stream.central);
    if (!error.empty()) {
        stream.central.free();
        return error;
    }
    // The lambda copies the span, not the bytes, so the archive's memory must stay valid during
    // the call.
    const StreamSource whole{archive.size(), [archive](const ZipEntry& e, std::span<const uint8_t>& window) {
                                 window = entry_window(archive, e);
                                 return true;
                             }};
    return open_meta_from(whole, stream);
}

// Expects `stream.central` to be filled already. On failure it frees that directory too, so a
// retry has to read it again.
std::string_view open_meta_from(const StreamSource& source, SplatStream& stream) {
    std::string_view error;
    try {
        error = open(source, stream);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    }
    if (!error.empty()) {
        stream.central.free();
        stream.files.clear();
        stream.nodes.clear();
        stream.env_entry = stream.env_node = stream.meta_entry = -1;
        stream.env_count = 0;
    }
    return error;
}

// The standard library may report 0 when the processor count is unknown; callers get at least 1.
int64_t logical_processors() { return std::max<int64_t>(1, int64_t(std::thread::hardware_concurrency())); }

void run_jobs(size_t count, const std::function<void(size_t)>& job, size_t workers) {
    if (count == 0) return;
    // Zero workers means one per logical processor. The cap at `count` avoids starting threads
    // that would find no job.
    workers = std::min(workers ? workers : size_t(logical_processors()), count);
    std::atomic<size_t> next{0};
    auto work = [&] {
        // fetch_add hands each index to exactly one thread, and a thread that finishes early
        // simply takes the next. With several workers, jobs overlap and finish in no fixed order,
        // so a job must not rely on an earlier one.
        for (size_t i; (i = next.fetch_add(1)) < count;) job(i);
    };
    std::vector<std::thread> threads;
    try {
        // Starts at 1 because the calling thread is itself a worker; with one worker no thread is
        // created and the jobs run in order.
        for (size_t w = 1; w < workers; ++w) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads than wanted: the caller's thread takes up the rest.
    }
    work();
    // The threads use `next`, `count` and `job` by reference, so all must be joined before this
    // function returns.
    for (std::thread& t : threads) t.join();
}

}  // namespace tarnwick::codecs
