// Streamed splat archives written here: SOG folders of three splats, a
// "lod-meta.json" naming them, stored in one zip.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "splats_sog_writer.h"
#include "tarnwick/codecs/splats/abi.h"
#include "tarnwick/codecs/splats/stream.h"

using namespace splat_writer;

namespace {

using Files = std::vector<std::pair<std::string, Bytes>>;

// A palette of 64 entries of k coefficients, every splat's label 0.
std::string palette_extra() {
    // The same text serves degrees 1 to 3, because the degree shows only in the width of c.webp.
    return ", \"shN\": {\"codebook\": " + book(0.01f) + ", \"files\": [\"c.webp\", \"l.webp\"]}";
}

// Appends one complete three-splat set under "folder/". Its entries are pushed in one go, so zip
// lays them side by side, which the merged-range check in OpensTheMetadata depends on.
void add_folder(Files& files, const std::string& folder, int degree = 0) {
    Files set = sog_files(degree ? palette_extra() : "");
    if (degree) {
        // Coefficients above degree 0 are (degree + 1)^2 - 1, giving 3, 8 or 15 and palette widths
        // of 192, 512 or 960 texels.
        const int k = degree == 1 ? 3 : degree == 2 ? 8 : 15;
        std::vector<uint32_t> centroids(size_t(64 * k));
        // Grey values climb from texel to texel, so neighbouring coefficients differ and a mix-up
        // between them would show. The three channels of one texel are equal.
        for (size_t i = 0; i < centroids.size(); ++i) centroids[i] = 0xFF000000u | uint32_t(i % 256) * 0x010101u;
        set.push_back({"c.webp", webp(64 * k, 1, centroids)});
        set.push_back({"l.webp", webp(3, 1, {0xFF000000, 0xFF000000, 0xFF000000})});
    }
    for (auto& [name, data] : set) files.push_back({folder + "/" + name, data});
}

// A leaf holding rows 0..count-1 of `file` at `level`.
std::string leaf(int level, int file, int count = 3) {
    // The level is an object key and so a string, while file is an index into "filenames". The
    // bound is the same for every leaf and lopsided on purpose of the checks on nodes: y runs 1 to
    // 4 and z 2 to 5.
    return "{\"bound\": {\"min\": [0, 1, 2], \"max\": [3, 4, 5]}, \"lods\": {\"" + std::to_string(level) +
           "\": {\"file\": " + std::to_string(file) + ", \"offset\": 0, \"count\": " + std::to_string(count) + "}}}";
}

// Leaves are pasted in as raw JSON, so a refusal case can pass a malformed node. As in sog_files,
// extra goes before the last brace and needs its own leading comma.
std::string lod_meta(int levels, const std::vector<std::string>& names, const std::vector<std::string>& leaves,
                     const std::string& extra = "") {
    std::string s = "{\"lodLevels\": " + std::to_string(levels) + ", \"filenames\": [";
    for (size_t i = 0; i < names.size(); ++i) s += (i ? ", \"" : "\"") + names[i] + "\"";
    s += "], \"tree\": {\"bound\": {\"min\": [-1, -2, -3], \"max\": [1, 2, 3]}, \"children\": [";
    for (size_t i = 0; i < leaves.size(); ++i) s += (i ? ", " : "") + leaves[i];
    return s + "]}" + extra + "}";
}

// Level 0: folders "0_0" and "0_1" (six splats); level 1: "1_0" (three);
// an environment set of three.
Files two_levels(int degree_a = 0, int degree_b = 0) {
    // The numbers in leaf() follow the name list: files 0 and 1 hold level 0, file 2 holds level
    // 1. The environment is named apart from the tree and has no leaf.
    Files files = {{"lod-meta.json",
                    bytes_of(lod_meta(2, {"0_0/meta.json", "0_1/meta.json", "1_0/meta.json"},
                                      {leaf(0, 0), leaf(0, 1), leaf(1, 2)}, ", \"environment\": \"env/meta.json\""))}};
    // The degrees apply to the two level 0 folders only; "1_0" and "env" have no harmonics.
    add_folder(files, "0_0", degree_a);
    add_folder(files, "0_1", degree_b);
    add_folder(files, "1_0");
    add_folder(files, "env");
    return files;
}

// Runs one decode and owns its cloud until the end of the scope, also when an ASSERT leaves the
// test early. Keep it as a named local: a copy would hold the same pointers and free them again.
struct Decoded {
    SplatCloud c{};
    uint32_t status = 0;
    // The archive is needed only during the call. Tests pass a temporary zip and read the cloud
    // after it is gone.
    Decoded(const Bytes& archive, uint64_t budget, bool environment, CancelFn cancel = nullptr) {
        status = ts_decode_ssog(archive.data(), int64_t(archive.size()), budget, environment ? 1 : 0, cancel,
                                nullptr, &c);
    }
    ~Decoded() { ts_cloud_free(&c); }
};

}  // namespace

TEST(SplatsSsog, OpensTheMetadata) {
    const Bytes archive = zip(two_levels());
    tarnwick::codecs::SplatStream s;
    // open_meta reports through its return value: an empty string is success, anything else the
    // error text.
    ASSERT_EQ(tarnwick::codecs::open_meta(archive, s), "");
    EXPECT_EQ(s.levels, 2);
    ASSERT_EQ(s.files.size(), 4u);
    // Three leaves make nodes 0 to 2, and the environment adds node 3, just as it adds file 3
    // after the three listed names.
    ASSERT_EQ(s.nodes.size(), 4u);
    EXPECT_EQ(s.files[2].level, 1);
    EXPECT_TRUE(s.files[3].is_environment);
    EXPECT_EQ(s.env_count, 3);
    EXPECT_EQ(s.env_node, 3);
    // Half a turn about X: min (x0, -y1, -z1), max (x1, -y0, -z0).
    EXPECT_EQ(s.bound_min[1], -2.f);
    EXPECT_EQ(s.bound_max[1], 2.f);
    // Negating an axis swaps its ends: leaf y 1..4 becomes -4..-1, and z 2..5 becomes -5..-2. The
    // root's bound is symmetric, so these two checks are the ones that catch a missing negation.
    EXPECT_EQ(s.nodes[0].bound_min[1], -4.f);
    EXPECT_EQ(s.nodes[0].bound_max[2], -2.f);
    // Three rows: 4 x 4 after rounding to multiples of 4.
    EXPECT_EQ(s.files[0].width, 4u);
    EXPECT_EQ(s.files[0].height, 4u);
    // Four files of three rows each, the environment included.
    EXPECT_EQ(s.total_rows, 12u);
    // A folder's entries lie side by side: one merged range covering the span.
    ASSERT_EQ(s.files[1].ranges.size(), 1u);
    EXPECT_EQ(s.files[1].ranges[0].start, s.files[1].span_start);
    EXPECT_EQ(s.files[1].ranges[0].size, s.files[1].span_size);
}

// Without harmonics a splat costs 56 bytes. The decoder takes the finest level that fits the
// budget, where level 0 is the finest, and the environment's splats count only when asked for.
TEST(SplatsSsog, ChoosesTheLevelByBudget) {
    const Bytes archive = zip(two_levels());
    struct Case {
        uint64_t budget;
        bool environment;
        uint32_t count;
    };
    // Level 0 needs 6 * 56 = 336 bytes alone and 9 * 56 = 504 with the environment. At 336 with
    // the environment, level 1 fits exactly: 3 + 3 = 6 splats, the same count as level 0 alone.
    const Case cases[] = {
        {0, false, 3},           // no budget: the last level
        {6 * 56, false, 6},      // exactly six splats' worth: level 0
        {6 * 56 - 1, false, 3},  // one byte short: level 1
        {6 * 56, true, 6},       // the environment counts: level 1 plus three
        {9 * 56, true, 9},       // level 0 plus the environment
    };
    for (const Case& k : cases) {
        Decoded d(archive, k.budget, k.environment);
        ASSERT_EQ(d.status, 1u) << d.c.error;
        EXPECT_EQ(d.c.count, k.count) << k.budget << " " << k.environment;
        EXPECT_EQ(d.c.sh_degree, 0u);
    }
}

TEST(SplatsSsog, HarmonicsTakeTheLowestDegree) {
    // Alone, each folder keeps its own degree; together the degree-3 rows
    // give their first nine floats.
    SplatCloud alone{};
    {
        Files one = {{"lod-meta.json", bytes_of(lod_meta(1, {"0_0/meta.json"}, {leaf(0, 0)}))}};
        add_folder(one, "0_0", 3);
        const Bytes a = zip(one);
        // The unlimited budget keeps the harmonics, which a tight one would drop.
        ASSERT_EQ(ts_decode_ssog(a.data(), int64_t(a.size()), UINT64_MAX, 0, nullptr, nullptr, &alone), 1u)
            << alone.error;
        ASSERT_EQ(alone.sh_degree, 3u);
    }
    // Degrees 3 and 1 meet in one cloud, so all six splats take degree 1: 3 coefficients of 3
    // channels, nine floats each.
    Decoded d(zip(two_levels(3, 1)), UINT64_MAX, false);
    ASSERT_EQ(d.status, 1u) << d.c.error;
    ASSERT_EQ(d.c.count, 6u);
    ASSERT_EQ(d.c.sh_degree, 1u);
    ASSERT_NE(d.c.sh, nullptr);
    // Exact equality holds because both sides decode the same bytes of "0_0"; only the number of
    // coefficients kept differs.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(d.c.sh[i], alone.sh[i]) << i;
    // This cloud is outside a Decoded, so it is freed by hand, and only after the loop has read
    // it.
    ts_cloud_free(&alone);

    // A budget that holds six splats of degree 0 only drops the harmonics.
    Decoded low(zip(two_levels(3, 3)), 6 * 56, false);
    ASSERT_EQ(low.status, 1u) << low.c.error;
    EXPECT_EQ(low.c.sh_degree, 0u);
    EXPECT_EQ(low.c.sh, nullptr);
}

TEST(SplatsSsog, Refusals) {
    // The folder "0_0" is present and valid in these archives, so the metadata alone decides which
    // error comes out.
    auto with_meta = [](const std::string& meta) {
        Files files = {{"lod-meta.json", bytes_of(meta)}};
        add_folder(files, "0_0");
        return zip(files);
    };
    const std::string one = "0_0/meta.json";
    // Wraps one leaf in otherwise valid metadata that lists a single file.
    auto tree = [&](const std::string& leaf_json, int levels = 1) { return with_meta(lod_meta(levels, {one}, {leaf_json})); };
    struct Case {
        const char* name;
        Bytes archive;
        const char* error;
    };
    // Several cases stop short of a full document, so they also pin the order of the checks: an
    // empty file list is reported though the tree is missing too. "-0" and "4294967296", which is
    // 2^32, would become level 0 under a lenient or wrapping parse. Offset 1048574 plus 3 rows
    // ends at 1048577, one past 2^20.
    const Case cases[] = {
        {"no metadata", zip(sog_files("")), "not a streamed splat archive: no lod-meta.json"},
        {"bad json", with_meta("{\"lodLevels\": "), "lod-meta.json does not parse"},
        {"no levels", with_meta(lod_meta(0, {one}, {leaf(0, 0)})), "lod-meta.json: level count out of range"},
        {"seventeen levels", with_meta(lod_meta(17, {one}, {leaf(0, 0)})), "lod-meta.json: level count out of range"},
        {"no file list", with_meta("{\"lodLevels\": 1, \"filenames\": []}"), "lod-meta.json: no file list"},
        {"name not a string", with_meta("{\"lodLevels\": 1, \"filenames\": [3]}"),
         "lod-meta.json: a file name is not a string"},
        {"node not an object", with_meta("{\"lodLevels\": 1, \"filenames\": [\"a\"], \"tree\": {\"children\": [1]}}"),
         "lod-meta.json: a tree node is not an object"},
        {"level past the count", tree(leaf(1, 0)), "lod-meta.json: a leaf names a level out of range"},
        {"level not digits", tree("{\"lods\": {\"-0\": {\"file\": 0, \"offset\": 0, \"count\": 3}}}"),
         "lod-meta.json: a leaf names a level out of range"},
        {"level too long", tree("{\"lods\": {\"4294967296\": {\"file\": 0, \"offset\": 0, \"count\": 3}}}"),
         "lod-meta.json: a leaf names a level out of range"},
        {"file past the list", tree(leaf(0, 1)), "lod-meta.json: a leaf's range is out of range"},
        {"count zero", tree(leaf(0, 0, 0)), "lod-meta.json: a leaf's range is out of range"},
        {"rows past the limit",
         tree("{\"lods\": {\"0\": {\"file\": 0, \"offset\": 1048574, \"count\": 3}}}"),
         "lod-meta.json: a leaf's range is out of range"},
        {"no leaves", with_meta(lod_meta(1, {one}, {"{\"children\": []}"})), "lod-meta.json: the tree has no leaves"},
        {"file without rows", with_meta(lod_meta(1, {one, "0_1/meta.json"}, {leaf(0, 0)})),
         "lod-meta.json: a file's rows are out of range"},
        {"folder missing", with_meta(lod_meta(1, {"0_9/meta.json"}, {leaf(0, 0)})),
         "a file named by lod-meta.json is not in the archive"},
        // The folder holds three splats; the leaf claims four.
        {"count disagrees", tree(leaf(0, 0, 4)), "ssog: a folder's splat count differs from lod-meta.json"},
        // The only folder is of level 5, which the tree never asks for.
        {"nothing selected",
         [] {
             // The metadata is sound and the folder exists, so this case gets through the earlier
             // checks and fails only when files are picked for the chosen level.
             Files files = {{"lod-meta.json", bytes_of(lod_meta(1, {"5_0/meta.json"}, {leaf(0, 0)}))}};
             add_folder(files, "5_0");
             return zip(files);
         }(),
         "the file holds no splats"},
    };
    for (const Case& k : cases) {
        // Budget 0 asks for the last level, which is level 0 in the one-level trees used here.
        Decoded d(k.archive, 0, false);
        EXPECT_EQ(d.status, 0u) << k.name;
        EXPECT_STREQ(d.c.error, k.error) << k.name;
        // A refused archive must leave no arrays behind, even when the failure comes after the
        // metadata was accepted, as in "count disagrees".
        EXPECT_EQ(d.c.positions, nullptr) << k.name;
    }
}

TEST(SplatsSsog, Cancels) {
    // A non-zero return asks the decoder to stop. The lambda captures nothing, so it converts to
    // the plain callback type.
    Decoded d(zip(two_levels()), 0, false, [](void*) -> int32_t { return 1; });
    EXPECT_EQ(d.status, 0u);
    EXPECT_STREQ(d.c.error, "sog: cancelled");
}
