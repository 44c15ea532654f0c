// The environment library: the user's folder's work list, its folder pass
// on OpenEXR's own test maps, imports, the job's life and removal.
#include <gtest/gtest.h>

#include <cstdlib>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "samples.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/image/codecs/radiance_writer.h"
#include "tarnwick/viewer/env_library.h"
#include "tarnwick/viewer/registry.h"
#include "test_support.h"

using namespace tarnwick;
using namespace tarnwick::dopus;
namespace fs = std::filesystem;

namespace {

// APPDATA pointed at a fresh folder for the test, and put back after it.
class UserFolder {
public:
    UserFolder() {
        wchar_t value[2048];
        const DWORD n = GetEnvironmentVariableW(L"APPDATA", value, 2048);
        saved_ = n ? std::wstring(value, n) : std::wstring();
        SetEnvironmentVariableW(L"APPDATA", (temp_ / "roaming").c_str());
    }
    ~UserFolder() { SetEnvironmentVariableW(L"APPDATA", saved_.empty() ? nullptr : saved_.c_str()); }
    fs::path environments() const { return temp_ / "roaming" / "Tarnwick" / "environments"; }
    fs::path elsewhere() const { return temp_ / "elsewhere"; }

private:
    tw_test::TempDir temp_;
    std::wstring saved_;
};

void put(const fs::path& file, const std::vector<uint8_t>& bytes = {'x'}) {
    fs::create_directories(file.parent_path());
    tw_test::write_all(file, bytes);
}

// A small Radiance map of w x h pixels.
std::vector<uint8_t> hdr_map(uint32_t w, uint32_t h) {
    Image image;
    image.width = w, image.height = h;
    image.pixels.assign(size_t(w) * h * 4, 0.5f);
    return encode_radiance_hdr(image);
}

std::vector<std::wstring> names(const std::vector<EnvWork>& work, bool sources) {
    std::vector<std::wstring> out;
    for (const EnvWork& w : work)
        out.push_back(fs::path(sources ? w.source : w.target).filename().wstring());
    return out;
}

EnvOutcome run_to_end(EnvLibraryJob& job) {
    for (int i = 0; i < 6000 && !job.state->done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(job.state->done.load());
    return job.take();
}

}  // namespace

TEST(EnvLibrary, WorkListOfAFolder) {
    const struct {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::wstring> targets, sources;
    } cases[] = {
        {"an .exr without its twin", {"a.exr"}, {L"a.hdr"}, {L"a.exr"}},
        {"a map with its preview", {"b.hdr", "swatches/b.png"}, {}, {}},
        {"a map without its preview", {"b.hdr"}, {L"b.hdr"}, {L""}},
        {"upper-case extension, twin keeps the stem", {"C.EXR"}, {L"C.hdr"}, {L"C.EXR"}},
        {"an .exr beside its twin: only the twin's preview", {"d.exr", "d.hdr"}, {L"d.hdr"}, {L""}},
        {"path order: upper case first", {"a.hdr", "B.hdr"}, {L"B.hdr", L"a.hdr"}, {L"", L""}},
        {"other files and a file named .hdr", {".hdr", "notes.txt", "sky.jpg"}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tw_test::TempDir dir;
        for (const std::string& f : c.files) put(dir / f);
        const std::vector<EnvWork> work = list_environment_work(dir.path());
        EXPECT_EQ(names(work, false), c.targets);
        EXPECT_EQ(names(work, true), c.sources);
    }
    EXPECT_TRUE(list_environment_work(fs::path(L"C:\\no\\such\\folder")).empty());
}

TEST(EnvLibrary, ImportPlans) {
    UserFolder user;
    put(user.environments() / "sky.hdr", hdr_map(4, 2));
    const std::string folder = tarnwick::narrow(user.environments().wstring());
    const struct {
        std::string path;
        EnvImportKind kind;
        std::string target, reason;
    } cases[] = {
        {"", EnvImportKind::refused, "", ""},
        {"C:\\maps\\sky.jpg", EnvImportKind::refused, "", "only .hdr and .exr can join the gallery"},
        {"C:\\maps\\sky.exr", EnvImportKind::present, folder + "\\sky.hdr", ""},
        {"C:\\maps\\Sea.EXR", EnvImportKind::importable, folder + "\\Sea.hdr", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const EnvImportPlan plan = plan_environment_import(c.path);
        EXPECT_EQ(plan.kind, c.kind);
        EXPECT_EQ(plan.target, c.target);
        EXPECT_EQ(plan.reason, c.reason);
    }
    SetEnvironmentVariableW(L"APPDATA", nullptr);
    EXPECT_EQ(plan_environment_import("C:\\maps\\sky.exr").reason,
              "%APPDATA% could not be read, so there is nowhere to keep your maps");
}

TEST(EnvLibrary, FolderPassConvertsOpenExrMapsAndWritesPreviews) {
    const fs::path samples = tw_test::sample_folder("samples-openexr", "fetch-image-samples.sh");
    if (samples.empty()) GTEST_SKIP() << "OpenEXR's test maps are not at hand";
    UserFolder user;
    const fs::path env = user.environments();
    fs::create_directories(env);
    fs::copy_file(samples / "comp_piz.exr", env / "piz.exr");
    fs::copy_file(samples / "comp_rle.exr", env / "rle.exr");
    put(env / "broken.exr", {'v', '/', '1', 1, 2, 3});
    put(env / "wide.hdr", hdr_map(64, 32));
    EXPECT_EQ(count_environment_work(), 4u);

    EnvLibraryJob job;
    ASSERT_TRUE(job.start(dopus::image_decoders()));
    EXPECT_FALSE(job.start(dopus::image_decoders())) << "one job at a time";
    const int32_t total_seen = job.state->progress_total.load();
    const EnvOutcome outcome = run_to_end(job);
    EXPECT_EQ(outcome.converted, 2);
    EXPECT_EQ(outcome.previewed, 3);
    EXPECT_EQ(outcome.refused, 1);
    EXPECT_EQ(outcome.note.rfind("broken.exr: ", 0), 0u) << outcome.note;
    EXPECT_TRUE(total_seen == 0 || total_seen == 4) << total_seen;
    EXPECT_FALSE(fs::exists(env / "broken.hdr")) << "a failed conversion leaves nothing";
    EXPECT_EQ(job.state, nullptr);

    // The written maps decode as Radiance pictures, and their previews fit
    // 256 x 128.
    for (const char* stem : {"piz", "rle", "wide"}) {
        SCOPED_TRACE(stem);
        const std::vector<uint8_t> map = tw_test::read_all(env / (std::string(stem) + ".hdr"));
        ASSERT_GT(map.size(), 11u);
        EXPECT_EQ(std::string(map.begin(), map.begin() + 10), "#?RADIANCE");
        DecodeOutcome preview = dopus::image_decoders().decode(tw_test::read_all(env / "swatches" / (std::string(stem) + ".png")));
        ASSERT_TRUE(preview.ok()) << preview.error();
        EXPECT_LE(preview->width, 256u);
        EXPECT_LE(preview->height, 128u);
        if (std::string(stem) == "wide") { EXPECT_EQ(preview->width, 64u) << "never enlarged"; }
    }
    EXPECT_EQ(count_environment_work(), 1u) << "only the broken map is left";
    // For env_hdr_read_by_imagemagick.sh: the written maps, for ImageMagick
    // to read on the host.
    if (const char* out = std::getenv("TW_ENV_HDR_OUT"))
        for (const char* stem : {"piz", "rle"})
            fs::copy_file(env / (std::string(stem) + ".hdr"), fs::path(tarnwick::widen(out)) / (std::string(stem) + ".hdr"),
                          fs::copy_options::overwrite_existing);
}

TEST(EnvLibrary, ImportAbandonAndRemoval) {
    UserFolder user;
    put(user.elsewhere() / "dawn.hdr", hdr_map(8, 4));
    EnvLibraryJob job;
    ASSERT_TRUE(job.start_import(dopus::image_decoders(), tarnwick::narrow((user.elsewhere() / "dawn.hdr").wstring())));
    EXPECT_TRUE(job.importing);
    const EnvOutcome outcome = run_to_end(job);
    EXPECT_EQ(outcome.converted, 1);
    EXPECT_EQ(outcome.previewed, 1);
    EXPECT_TRUE(outcome.note.empty()) << outcome.note;
    EXPECT_FALSE(job.importing);
    const fs::path map = user.environments() / "dawn.hdr";
    ASSERT_TRUE(fs::is_regular_file(map));
    ASSERT_TRUE(fs::is_regular_file(user.environments() / "swatches" / "dawn.png"));

    // Taking an unfinished job abandons it: the window gets nothing.
    put(user.environments() / "a.hdr", hdr_map(8, 4));
    ASSERT_TRUE(job.start(dopus::image_decoders()));
    const EnvOutcome abandoned = job.take();
    EXPECT_EQ(abandoned.converted + abandoned.previewed + abandoned.refused, 0);
    EXPECT_EQ(job.state, nullptr);

    // Removal reaches only the user's own folder.
    EXPECT_FALSE(remove_user_environment(tarnwick::narrow((user.elsewhere() / "dawn.hdr").wstring())));
    EXPECT_TRUE(fs::exists(user.elsewhere() / "dawn.hdr"));
    put(user.environments() / "dawn.exr");
    EXPECT_TRUE(remove_user_environment(tarnwick::narrow(map.wstring())));
    EXPECT_FALSE(fs::exists(map));
    EXPECT_FALSE(fs::exists(user.environments() / "dawn.exr")) << "its twin goes with it";
    EXPECT_FALSE(fs::exists(user.environments() / "swatches" / "dawn.png")) << "and its preview";
    EXPECT_FALSE(remove_user_environment(tarnwick::narrow(map.wstring()))) << "gone already";
}
