// Numbered volume series: the names that make one, the series found in a
// real folder, and the frame decoder with a scripted decode (which frames it
// decodes ahead, what the budget keeps, wrapping, stopping).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "tarnwick/scene/matrix.h"
#include "tarnwick/viewer/volume_sequence.h"
#include "test_support.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

TEST(VolumeSequence, NamesOfASeries) {
    struct Case {
        std::wstring path;
        std::wstring prefix, extension;
        uint64_t digits;
        int64_t number;
    };
    const Case cases[] = {
        {L"C:\\sim\\smoke_0042.VDB", L"smoke_", L".vdb", 4, 42},
        {L"/sim/frame7.nrrd", L"frame", L".nrrd", 1, 7},
        {L"C:\\sim\\cloud.vdb", L"", L"", 0, -1},
        {L"C:\\sim\\f12.vdb:stream", L"f", L".vdb", 2, 12},
        {L"noext123", L"noext", L"", 3, 123},
        {L"x123456789012345678.vdb", L"x", L".vdb", 18, 123456789012345678},
        {L"x1234567890123456789.vdb", L"", L"", 0, -1},  // 19 digits
        {L"C:\\9sim\\smoke.vdb", L"", L"", 0, -1},
    };
    for (const Case& c : cases) {
        const SequenceName n = parse_sequence_name(c.path);
        EXPECT_EQ(n.number, c.number) << c.path.size();
        if (c.number < 0) continue;
        EXPECT_EQ(n.prefix, c.prefix);
        EXPECT_EQ(n.extension, c.extension);
        EXPECT_EQ(n.digits, c.digits);
    }
}

TEST(VolumeSequence, FindsTheSeriesBesideAFile) {
    tw_test::TempDir dir;
    for (const wchar_t* name : {L"smoke_0010.vdb", L"smoke_0001.vdb", L"smoke_0002.VDB", L"Smoke_0003.vdb",
                                L"smoke_003.vdb", L"smoke_0004.nrrd", L"notes.txt"})
        std::ofstream(dir.path() / name) << "x";
    std::filesystem::create_directory(dir.path() / L"smoke_0005.vdb");  // a folder, not a frame
    const std::vector<std::wstring> series = find_volume_sequence((dir.path() / L"smoke_0002.VDB").wstring());
    ASSERT_EQ(series.size(), 3u);
    EXPECT_EQ(std::filesystem::path(series[0]).filename(), L"smoke_0001.vdb");
    EXPECT_EQ(std::filesystem::path(series[1]).filename(), L"smoke_0002.VDB");
    EXPECT_EQ(std::filesystem::path(series[2]).filename(), L"smoke_0010.vdb");
    // Alone in its series, or not numbered: nothing.
    EXPECT_TRUE(find_volume_sequence((dir.path() / L"Smoke_0003.vdb").wstring()).empty());
    EXPECT_TRUE(find_volume_sequence((dir.path() / L"notes.txt").wstring()).empty());
}

namespace {

// Frames of `values` floats each, valued by their index; every decode is
// counted by path.
struct ScriptedFrames {
    std::mutex lock;
    std::map<std::wstring, int> decodes;
    size_t values = 100;
    Scene decode(const std::wstring& path) {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++decodes[path];
        }
        Scene s;
        const float index = float(std::stoi(path.substr(1)));
        s.volume.width = uint32_t(values), s.volume.height = s.volume.depth = 1;
        s.volume.density = std::vector<float>(values, index);
        return s;
    }
    int count(const std::wstring& path) {
        std::lock_guard<std::mutex> hold(lock);
        return decodes[path];
    }
};

template <class Done>
bool wait_for(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

TEST(VolumeSequence, DecodesAheadWithinTheBudget) {
    ScriptedFrames frames;
    const std::vector<std::wstring> paths = {L"f0", L"f1", L"f2", L"f3", L"f4"};
    VolumeSequence seq;
    // Room for three 400-byte frames: the wanted one and two ahead.
    seq.start(paths, 1000, nullptr, [&](const std::wstring& p) { return frames.decode(p); });
    ASSERT_TRUE(wait_for([&] { return seq.grid(0) && seq.grid(1) && seq.grid(2); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(frames.count(L"f3"), 0);
    EXPECT_EQ(seq.peak(), 2.0f);
    // The last frame wanted: decoding goes on at frame 0, which is cached.
    seq.want_frame(4);
    ASSERT_TRUE(wait_for([&] { return seq.grid(4) != nullptr; }));
    EXPECT_EQ(seq.grid(4)->largest, 4.0f);
    EXPECT_EQ(frames.count(L"f0"), 1);
    EXPECT_EQ(seq.peak(), 4.0f);
    seq.stop();
    EXPECT_EQ(seq.grid(4), nullptr);
    EXPECT_EQ(seq.peak(), 0.0f);
}

TEST(VolumeSequence, ABudgetBelowOneFrameKeepsTheWantedOne) {
    ScriptedFrames frames;
    VolumeSequence seq;
    seq.start({L"f0", L"f1", L"f2"}, 100, nullptr, [&](const std::wstring& p) { return frames.decode(p); });
    ASSERT_TRUE(wait_for([&] { return seq.grid(0) != nullptr; }));
    seq.want_frame(1);
    ASSERT_TRUE(wait_for([&] { return seq.grid(1) != nullptr; }));
    EXPECT_EQ(seq.grid(0), nullptr);  // dropped for the new one
    seq.want_frame(2);
    ASSERT_TRUE(wait_for([&] { return seq.grid(2) != nullptr; }));
    EXPECT_EQ(seq.grid(1), nullptr);
    // The peak never falls when frames go.
    EXPECT_EQ(seq.peak(), 2.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(frames.count(L"f0"), 1);
    EXPECT_EQ(frames.count(L"f2"), 1);
}

// The series' scale of heat is the largest scale of the frames decoded so
// far that carry heat: a frame without heat (scale 1 as read) adds none,
// and the scale does not fall when frames are dropped.
TEST(VolumeSequence, TheScaleOfHeatIsTheLargestOfTheHeatedFrames) {
    const auto decode = [](const std::wstring& path) {
        Scene s;
        s.volume.width = s.volume.height = s.volume.depth = 2;
        s.volume.density = std::vector<float>(8, 0.5f);
        if (path != L"f0") {
            s.volume.heat = std::vector<float>(8, 1.0f);
            s.volume.scale = path == L"f1" ? 0.25f : 0.5f;
        }
        return s;
    };
    VolumeSequence seq;
    seq.start({L"f0", L"f1", L"f2"}, 10, nullptr, decode);  // room for the wanted frame alone
    ASSERT_TRUE(wait_for([&] { return seq.grid(0) != nullptr; }));
    EXPECT_EQ(seq.scale(), 0.0f);
    seq.want_frame(2);
    ASSERT_TRUE(wait_for([&] { return seq.grid(2) != nullptr; }));
    EXPECT_EQ(seq.scale(), 0.5f);
    seq.want_frame(1);
    ASSERT_TRUE(wait_for([&] { return seq.grid(1) != nullptr; }));
    EXPECT_EQ(seq.grid(2), nullptr);
    EXPECT_EQ(seq.scale(), 0.5f);
    seq.stop();
    EXPECT_EQ(seq.scale(), 0.0f);
}

TEST(VolumeSequence, UndecodableFramesStayEmpty) {
    tw_test::TempDir dir;
    const std::wstring a = (dir.path() / L"bad_1.vdb").wstring(), b = (dir.path() / L"bad_2.vdb").wstring();
    std::ofstream(std::filesystem::path(a)) << "not a volume";
    VolumeSequence seq;
    seq.start({a, b}, 1 << 20, nullptr);  // the second file is not there at all
    ASSERT_TRUE(wait_for([&] { return seq.grid(0) && seq.grid(1); }));
    EXPECT_EQ(seq.grid(0)->size_bytes(), 0u);
    EXPECT_EQ(seq.grid(1)->size_bytes(), 0u);
    EXPECT_EQ(seq.peak(), 0.0f);
}

TEST(VolumeSequence, WithoutScaleKeepsPlaceAndTurn) {
    const Mat4 m = mat4_from_trs({1, 2, 3}, {0, 0.7071068f, 0, 0.7071068f}, {2, 3, 4});
    const Mat4 n = without_scale(m);
    Vec3 t, s;
    Vec4 r;
    mat4_decompose(n, t, r, s);
    EXPECT_NEAR(t.x, 1, 1e-5f);
    EXPECT_NEAR(t.z, 3, 1e-5f);
    EXPECT_NEAR(s.x, 1, 1e-5f);
    EXPECT_NEAR(s.z, 1, 1e-5f);
    EXPECT_NEAR(std::fabs(r.y), 0.7071068f, 1e-5f);
}
