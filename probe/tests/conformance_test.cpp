// --dump-wire --conformance: the files it writes are the committed ones (so a
// layout change that was not regenerated fails here by name), a second run
// writes the same bytes, and a root without the folders is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "probe_process.h"
#include "test_support.h"

using probe_test::run_probe;
using probe_test::utf8;

namespace {

namespace fs = std::filesystem;

const char* const written_files[] = {
    "core/include/tarnwick/wire/wire_digest.inc", "render/wire/wire_digest.h",
    "testdata/wire/conformance.twire",            "testdata/wire/conformance.expected.json",
    "testdata/wire/hello.bin",                    "testdata/wire/hello_ack.bin",
    "testdata/wire/done.bin",
};

// The checkout the test data comes from.
fs::path repository() { return tw_test::testdata("..").lexically_normal(); }

void make_root(const fs::path& root, bool with_wire_folder) {
    fs::create_directories(root / "core/include/tarnwick/wire");
    fs::create_directories(root / "render/wire");
    if (with_wire_folder) fs::create_directories(root / "testdata/wire");
}

TEST(ProbeConformance, WritesTheCommittedFilesAndTheSameBytesTwice) {
    tw_test::TempDir dir;
    make_root(dir.path(), true);
    const probe_test::ProbeRun first = run_probe({"--dump-wire", "--conformance", utf8(dir.path())});
    ASSERT_EQ(first.exit_code, 0u) << first.err;
    EXPECT_EQ(first.out.rfind("wire_digest.inc = 0x", 0), 0u) << first.out;
    EXPECT_NE(first.out.find("/testdata/wire/{hello,hello_ack,done}.bin: 64 bytes each\n"), std::string::npos)
        << first.out;

    std::vector<std::vector<uint8_t>> bytes;
    for (const char* name : written_files) {
        SCOPED_TRACE(name);
        bytes.push_back(tw_test::read_all(dir / name));
        // Regenerate with `tarnwick_probe --dump-wire --conformance` from the
        // repository root when this fails after a wire layout change.
        EXPECT_EQ(bytes.back(), tw_test::read_all(repository() / name)) << "the committed file is stale";
    }
    EXPECT_EQ(bytes[4].size(), 64u);
    EXPECT_EQ(bytes[6].size(), 208u);
    // Both copies of the digest carry the one printed.
    const std::string digest = first.out.substr(20, 16);
    for (size_t i : {0, 1})
        EXPECT_NE(std::string(bytes[i].begin(), bytes[i].end()).find("0x" + digest + "ULL"), std::string::npos)
            << written_files[i];

    const probe_test::ProbeRun second = run_probe({"--dump-wire", "--conformance", utf8(dir.path()), "ignored"});
    ASSERT_EQ(second.exit_code, 0u) << second.err;
    EXPECT_EQ(second.out, first.out);
    for (size_t i = 0; i < std::size(written_files); ++i)
        EXPECT_EQ(tw_test::read_all(dir / written_files[i]), bytes[i]) << written_files[i];
}

TEST(ProbeConformance, StopsAtTheFirstFileItCannotWrite) {
    tw_test::TempDir dir;
    make_root(dir.path(), false);
    const std::string root = utf8(dir.path());
    const probe_test::ProbeRun r = run_probe({"--dump-wire", "--conformance", root});
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_EQ(r.err, "--conformance: could not write into '" + root +
                         "' - run this from the repository root, or pass the root as the next argument\n");
    EXPECT_TRUE(r.out.empty());
    // Both digests went first and stay rewritten; nothing else was made.
    EXPECT_TRUE(fs::exists(dir / written_files[0]));
    EXPECT_TRUE(fs::exists(dir / written_files[1]));
    EXPECT_FALSE(fs::exists(dir / "testdata"));
    // No temporary is left beside the digests.
    for (const char* folder : {"core/include/tarnwick/wire", "render/wire"}) {
        size_t entries = 0;
        for (const auto& e : fs::directory_iterator(dir / folder)) entries += e.exists();
        EXPECT_EQ(entries, 1u) << folder;
    }
}

}  // namespace
