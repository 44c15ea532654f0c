// --bench --first-pane on tiny inputs: each file opens in a viewer window and
// reaches a painted pane, and the table gives it a row of positive times.
// Nothing is asserted of the times themselves.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "picture_fixtures.h"
#include "probe_process.h"
#include "test_support.h"

using probe_test::run_probe;
using probe_test::utf8;

namespace {

// The numbers of the table row that starts with `name`; empty when none does.
std::vector<double> row_of(const std::string& out, const std::string& name) {
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(name + " ", 0) != 0) continue;
        std::istringstream words(line.substr(name.size()));
        std::vector<double> numbers;
        std::string word;
        while (words >> word) numbers.push_back(std::strtod(word.c_str(), nullptr));
        return numbers;
    }
    return {};
}

TEST(ProbeFirstPane, APictureAndAModelReachThePaneAndTheTable) {
    // A cold software device under wine is slower than a render's budget.
    probe_test::ScopedEnv deadline{L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"120000"};
    tw_test::TempDir dir;
    const std::filesystem::path picture = dir / "tiny.exr";
    ASSERT_TRUE(probe_test::write_gradient("exr", picture, 32, 24));
    const std::filesystem::path model = tw_test::testdata("fuzz/gltf_fuzz/triangle.glb");
    const probe_test::ProbeRun r = run_probe({"--bench", "--first-pane", "--image", utf8(picture), "--model",
                                              utf8(model), "--pane", "64", "--runs", "1", "--settle-ms", "200"});
    ASSERT_EQ(r.exit_code, 0u) << r.out << r.err;
    EXPECT_NE(r.out.find("open to first painted pane, 64x64 pane, medians of 1 runs"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("cold ms"), std::string::npos) << r.out;
    for (const char* name : {"tiny.exr", "triangle.glb"}) {
        const std::vector<double> row = row_of(r.out, name);
        ASSERT_EQ(row.size(), 5u) << name << " has no full row in:\n" << r.out;
        for (int i = 0; i < 3; ++i) EXPECT_GT(row[i], 0.0) << name << " column " << i;
    }
}

TEST(ProbeFirstPane, WithoutAFileOrWithAnUnknownOptionItIsAUsageError) {
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"--bench", "--first-pane"}, "--bench --first-pane needs at least one --image <path> or --model <path>"},
        {{"--bench", "--first-pane", "--runs", "2"}, "--bench --first-pane needs at least one"},
        {{"--bench", "--first-pane", "--image"}, "--bench --first-pane: unknown option --image"},
        {{"--bench", "--first-pane", "--fast", "x.exr"}, "--bench --first-pane: unknown option --fast"},
    };
    for (const auto& c : cases) {
        const probe_test::ProbeRun r = run_probe(c.args);
        EXPECT_EQ(r.exit_code, 2u) << c.args.back();
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << c.args.back() << ": " << r.err;
    }
}

}  // namespace
