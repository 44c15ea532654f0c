// The run writer on real folders and through a host that keeps bundles:
// the reports and their order, where each file lands, movies from scratch
// files, failures and the end of a writer.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tarnwick/viewer/host_registry.h"
#include "test_support.h"
#include "viewer_window/state/run_writer.h"
#include "viewer_window/support/plain_test_host.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
namespace fs = std::filesystem;
namespace ui = tarnwick::dopus::ui;

// The callback holds a bare pointer to this object, so a Reports must outlive the writer that
// reports to it. Each test therefore declares it outside the block that owns the writer. The lock
// guards got_ between the reporting side and the waiting test.
class Reports {
public:
    RunWriteCallback callback() {
        return [this](std::unique_ptr<RunWriteResult> r) {
            std::lock_guard<std::mutex> hold(lock_);
            // The result is copied because the unique_ptr frees it when the callback returns.
            got_.push_back(*r);
            changed_.notify_all();
        };
    }
    // Every report once Finished arrived (a generous bound, never a timing).
    std::vector<RunWriteResult> until_finished() {
        std::unique_lock<std::mutex> hold(lock_);
        // The predicate is tested before the first wait, so a Finished that arrived earlier is not
        // missed. If the time runs out, whatever has been collected is returned, and the
        // comparison of kinds fails instead of the test hanging.
        changed_.wait_for(hold, std::chrono::seconds(60), [this] {
            return !got_.empty() && got_.back().kind == RunWriteKind::Finished;
        });
        return got_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<RunWriteResult> got_;
};

std::vector<RunWriteKind> kinds(const std::vector<RunWriteResult>& reports) {
    std::vector<RunWriteKind> out;
    for (const RunWriteResult& r : reports) out.push_back(r.kind);
    return out;
}

// The terminating zero is left out, so "movie bytes" gives 11 bytes and "GIF89a" gives 6. The
// tests count on these sizes.
std::vector<uint8_t> bytes(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

// Sets the length by moving the file pointer and ending the file there, so no content has to be
// written even for a very large size. An ASSERT in here returns from this helper alone; the
// calling test runs on.
void sized_file(const fs::path& path, uint64_t size) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(size);
    ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    CloseHandle(h);
}

using K = RunWriteKind;

TEST(RunWriter, FilesLandInANewRunFolderItsGroupAndBeside) {
    tw_test::TempDir dir;
    // Takes the wanted name in advance, so the writer has to settle on the same name with "_1"
    // added.
    fs::create_directories(dir.path() / "chair_Web still_20261216");
    Reports reports;
    {
        RunWriter writer(7, reports.callback());
        ASSERT_TRUE(writer.started());
        // Parents are candidates in order: the empty first one cannot be used, so the run folder
        // is made in the second.
        writer.begin_folder({L"", dir.path().wstring()}, L"chair_Web still_20261216");
        writer.write(L"01_hero_64x64.png", L"01_hero_64x64", ui::ArtefactKind::Still, ui::ArtefactFormat::Png,
                     bytes("still"), false);
        // Opening or closing a group produces no report of its own. The expected list holds one
        // Folder, then a Written for each of the four files.
        writer.begin_group(L"02_turn_64x64");
        writer.write(L"frame_0000.png", L"frame_0000", ui::ArtefactKind::Turntable, ui::ArtefactFormat::Png,
                     bytes("f0"), true);
        writer.end_group();
        writer.write(L"frame_0001.png", L"frame_0001", ui::ArtefactKind::Turntable, ui::ArtefactFormat::Png,
                     bytes("f1"), true);
        const fs::path scratch = dir.path() / "scratch.mp4";
        tw_test::write_all(scratch, bytes("movie bytes"));
        writer.write_movie(scratch.wstring(), L"03_turn_64x64.mp4", L"03_turn_64x64", ui::ArtefactKind::Turntable,
                           ui::ArtefactFormat::Mp4);
        writer.finish();
        // A write after finish is dropped: it adds no report and leaves no file.
        writer.write(L"late.png", L"late", ui::ArtefactKind::Still, ui::ArtefactFormat::Png, bytes("late"), false);
        // Waits while the writer is still alive, so the Finished seen here comes from finish() and
        // not from the destructor.
        const auto got = reports.until_finished();
        EXPECT_EQ(kinds(got), (std::vector<K>{K::Folder, K::Written, K::Written, K::Written, K::Written, K::Finished}));
        const fs::path run = dir.path() / "chair_Web still_20261216_1";
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(fs::path(got[0].folder), run);
        EXPECT_EQ(got[0].name, L"chair_Web still_20261216_1");
        for (const RunWriteResult& r : got) EXPECT_EQ(r.run, 7u);
        // Index 0 is the folder, 1 the still, 2 and 3 the two frames, so 4 is the movie with its
        // 11 bytes.
        EXPECT_EQ(got[4].bytes, 11u);
        EXPECT_EQ(tw_test::read_all(run / "01_hero_64x64.png"), bytes("still"));
        EXPECT_EQ(tw_test::read_all(run / "02_turn_64x64" / "frame_0000.png"), bytes("f0"));
        EXPECT_TRUE(fs::exists(run / "frame_0001.png")) << "no group open: beside the stills";
        EXPECT_EQ(tw_test::read_all(run / "03_turn_64x64.mp4"), bytes("movie bytes"));
        EXPECT_FALSE(fs::exists(scratch));
        EXPECT_FALSE(fs::exists(run / "late.png"));
    }
}

TEST(RunWriter, AFailureIsReportedOnceAndStillDeletesScratchFiles) {
    tw_test::TempDir dir;
    struct Case {
        const char* what;
        bool folder_ok;
        uint64_t scratch_size;
        int32_t code;
    } cases[] = {
        {"no candidate can hold a folder", false, 4, 1},
        {"a zero-length scratch movie", true, 0, 1},
    };
    for (const Case& c : cases) {
        Reports reports;
        const fs::path scratch = dir.path() / "scratch.mp4";
        // Made anew for each case, since the writer is expected to delete it whether or not the
        // movie was kept.
        sized_file(scratch, c.scratch_size);
        {
            RunWriter writer(1, reports.callback());
            // Neither "missing" nor "deeper" exists, and the writer does not create absent
            // parents. The run thus fails at begin_folder and no Folder report comes first.
            const fs::path parent = c.folder_ok ? dir.path() : dir.path() / "missing" / "deeper";
            writer.begin_folder({parent.wstring()}, L"run");
            writer.write_movie(scratch.wstring(), L"01_turn.mp4", L"01_turn", ui::ArtefactKind::Turntable,
                               ui::ArtefactFormat::Mp4);
            // The run has already failed by now, so this valid still yields neither a Written nor
            // a second Failed.
            writer.write(L"01_hero.png", L"01_hero", ui::ArtefactKind::Still, ui::ArtefactFormat::Png, bytes("x"),
                         false);
        }  // destroyed without finish: it still ends with Finished
        const auto got = reports.until_finished();
        std::vector<K> expected = c.folder_ok ? std::vector<K>{K::Folder, K::Failed, K::Finished}
                                              : std::vector<K>{K::Failed, K::Finished};
        EXPECT_EQ(kinds(got), expected) << c.what;
        for (const RunWriteResult& r : got)
            if (r.kind == K::Failed) { EXPECT_EQ(r.code, c.code) << c.what; }
        EXPECT_FALSE(fs::exists(scratch)) << c.what;
        // Frees the name "run" for the next case; a folder left behind would push the writer to
        // another name. Nothing happens if the folder was never made.
        fs::remove_all(dir.path() / "run");
    }
}

// A host that keeps the run's files in a bundle, as the preview pane's does.
class BundleHost final : public dopus::testing::PlainTestHost {
public:
    // Has no lock of its own: the tests read or clear it only after Finished has arrived.
    std::vector<std::wstring> calls;
    bool refuse = false;
    bool deliver_artefact(ui::ArtefactKind, ui::ArtefactFormat, std::span<const uint8_t> b, const std::wstring& stem,
                          std::wstring& message) override {
        // Logged before the refusal is decided, so refused deliveries appear in the list as well.
        calls.push_back(L"deliver " + stem + L" " + std::to_wstring(b.size()));
        if (refuse) message = L"the agent is busy";
        return !refuse;
    }
    bool begin_run_bundle(const std::wstring& name, std::wstring&) override {
        calls.push_back(L"bundle " + name);
        return true;
    }
    bool open_bundle_group(const std::wstring& name) override {
        calls.push_back(L"group " + name);
        return true;
    }
    bool close_bundle_group() override {
        calls.push_back(L"close group");
        return true;
    }
    void end_run_bundle() override { calls.push_back(L"end"); }
};

TEST(RunWriter, ABundleRunGoesThroughTheHostAndRefusesOversizedMovies) {
    tw_test::TempDir dir;
    BundleHost host;
    ui::Host* before = ui::current_host();
    // The installed host is one shared setting and this one lives on the stack, so the previous
    // host is put back once Finished has arrived.
    ui::install_host(&host);
    const fs::path small = dir.path() / "small.gif";
    tw_test::write_all(small, bytes("GIF89a"));
    const fs::path big = dir.path() / "big.mp4";
    // One byte over the limit, the smallest size that must be refused.
    sized_file(big, kRunMovieHostLimit + 1);
    Reports reports;
    {
        RunWriter writer(3, reports.callback());
        writer.begin_bundle(L"chair_20261216");
        writer.begin_group(L"02_turn");
        writer.write(L"frame_0000.png", L"frame_0000", ui::ArtefactKind::Turntable, ui::ArtefactFormat::Png,
                     bytes("f0"), true);
        writer.end_group();
        writer.write_movie(small.wstring(), L"03_loop.gif", L"03_loop", ui::ArtefactKind::Turntable,
                           ui::ArtefactFormat::Gif);
        writer.write_movie(big.wstring(), L"04_turn.mp4", L"04_turn", ui::ArtefactKind::Turntable,
                           ui::ArtefactFormat::Mp4);
        writer.finish();
    }
    const auto got = reports.until_finished();
    ui::install_host(before);
    EXPECT_EQ(kinds(got), (std::vector<K>{K::Folder, K::Written, K::Written, K::Failed, K::Finished}));
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got[0].in_bundle);
    EXPECT_EQ(got[0].name, L"chair_20261216");
    // Index 3 is the oversized movie. Its code is 0, unlike the 1 reported for an unusable folder
    // or an empty movie.
    EXPECT_EQ(got[3].code, 0);
    // No "deliver 04_turn" appears: the size is checked before the host is asked. The bundle is
    // still closed with "end" although the run failed.
    EXPECT_EQ(host.calls, (std::vector<std::wstring>{L"bundle chair_20261216", L"group 02_turn", L"deliver frame_0000 2",
                                                     L"close group", L"deliver 03_loop 6", L"end"}));
    EXPECT_FALSE(fs::exists(small));
    EXPECT_FALSE(fs::exists(big));

    // A delivery the host refuses fails the run with the host's message.
    host.calls.clear();
    host.refuse = true;
    ui::install_host(&host);
    Reports refused;
    {
        RunWriter writer(4, refused.callback());
        writer.begin_bundle(L"b");
        writer.write(L"a.png", L"a", ui::ArtefactKind::Still, ui::ArtefactFormat::Png, bytes("a"), false);
        // The refusal of "a" has ended the run, so "b" never reaches the host and the log holds a
        // single delivery.
        writer.write(L"b.png", L"b", ui::ArtefactKind::Still, ui::ArtefactFormat::Png, bytes("b"), false);
    }
    const auto failed = refused.until_finished();
    ui::install_host(before);
    EXPECT_EQ(kinds(failed), (std::vector<K>{K::Folder, K::Failed, K::Finished}));
    // Guards the index, so a list that is too short fails the comparison above instead of being
    // read past its end.
    if (failed.size() > 1) { EXPECT_EQ(failed[1].message, L"the agent is busy"); }
    EXPECT_EQ(host.calls, (std::vector<std::wstring>{L"bundle b", L"deliver a 1", L"end"}));
}

}  // namespace
