// The thumbnail refresh's scope rules and limit, through a stand-in for the
// shell (wine has no thumbnail cache).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "agent/thumbnail_refresh.h"
#include "extension_readers.h"

namespace tarnwick::app {
namespace {

// Keeps the shell's state in plain containers: a test fills in windows, files, recent and
// existing, runs the refresh, then looks at `rebuilt` and `notified`. No disk is touched, so the
// paths need not exist.
struct FakeShell final : RefreshSystem {
    std::vector<std::wstring> windows;
    std::map<std::wstring, std::vector<std::wstring>> files;
    std::vector<std::wstring> recent;
    std::set<std::wstring> existing;
    bool cache = true;
    std::set<std::wstring> unreadable;
    std::vector<std::wstring> rebuilt, notified;

    std::vector<std::wstring> visible_folders() override { return windows; }
    // Indexing the map adds an empty entry for an unknown folder, which then simply has no files.
    std::vector<std::wstring> folder_files(const std::wstring& folder) override { return files[folder]; }
    std::vector<std::wstring> recent_paths() override { return recent; }
    bool file_exists(const std::wstring& path) override { return existing.count(path) != 0; }
    bool open_cache() override { return cache; }
    // The path is recorded before the result is known, so this list holds failed attempts too,
    // unlike the `rebuilt` count in RefreshCounts.
    bool rebuild(const std::wstring& path) override {
        rebuilt.push_back(path);
        return unreadable.count(path) == 0;
    }
    void notify_folder(const std::wstring& folder) override { notified.push_back(folder); }
};

TEST(ThumbnailRefresh, VisibleFoldersTakeModelFilesOnce) {
    FakeShell shell;
    // C:\b is open in two windows but must be handled once. Of the six files, c.png and notes are
    // no models; of the four left, z.vox fails, giving 3 and 1. The attempts must come in path
    // order, although C:\b is listed first and z.vox stands before y.ksplat.
    shell.windows = {L"C:\\b", L"C:\\a", L"C:\\b"};
    shell.files[L"C:\\a"] = {L"a.GLB", L"b.gltf", L"c.png", L"notes"};
    shell.files[L"C:\\b"] = {L"z.vox", L"y.ksplat"};
    shell.unreadable = {L"C:\\b\\z.vox"};
    const RefreshCounts counts = refresh_thumbnails(wire::RefreshScope::VisibleFolders, shell);
    EXPECT_EQ(counts.rebuilt, 3u);
    EXPECT_EQ(counts.failed, 1u);
    EXPECT_EQ(counts.skipped, 0u);
    EXPECT_EQ(shell.rebuilt,
              (std::vector<std::wstring>{L"C:\\a\\a.GLB", L"C:\\a\\b.gltf", L"C:\\b\\y.ksplat", L"C:\\b\\z.vox"}));
    EXPECT_EQ(shell.notified, (std::vector<std::wstring>{L"C:\\a", L"C:\\b"}));
}

TEST(ThumbnailRefresh, KnownModelsSkipDeletedFilesAndPictures) {
    FakeShell shell;
    // gone.obj is not in `existing` and photo.exr is a picture, so two of the four paths remain.
    // The dropped ones must count neither as failed nor as skipped.
    shell.recent = {L"D:\\m\\gone.obj", L"D:\\m\\here.obj", L"D:\\m\\photo.exr", L"D:\\n\\x.bt"};
    shell.existing = {L"D:\\m\\here.obj", L"D:\\m\\photo.exr", L"D:\\n\\x.bt"};
    const RefreshCounts counts = refresh_thumbnails(wire::RefreshScope::KnownModels, shell);
    EXPECT_EQ(counts.rebuilt, 2u);
    EXPECT_EQ(counts.failed + counts.skipped, 0u);
    EXPECT_EQ(shell.notified, (std::vector<std::wstring>{L"D:\\m", L"D:\\n"}));
}

TEST(ThumbnailRefresh, AtMostTwoThousandFiles) {
    FakeShell shell;
    shell.windows = {L"C:\\many"};
    // The names run from 10000.stl to 12499.stl. All have five digits, so text order is number
    // order and the 2000th file is 11999.stl.
    for (int i = 0; i < 2500; ++i) shell.files[L"C:\\many"].push_back(std::to_wstring(10000 + i) + L".stl");
    const RefreshCounts counts = refresh_thumbnails(wire::RefreshScope::VisibleFolders, shell);
    EXPECT_EQ(counts.skipped, 500u);
    EXPECT_EQ(counts.rebuilt + counts.failed, 2000u);
    EXPECT_EQ(shell.rebuilt.back(), L"C:\\many\\11999.stl");  // the first 2000 in path order
}

TEST(ThumbnailRefresh, NothingInScopeOrNoCache) {
    FakeShell none;
    EXPECT_EQ(refresh_thumbnails(wire::RefreshScope::VisibleFolders, none).rebuilt, 0u);
    EXPECT_TRUE(none.notified.empty());

    FakeShell no_cache;
    no_cache.windows = {L"C:\\a"};
    no_cache.files[L"C:\\a"] = {L"a.fbx", L"b.fbx"};
    // With no cache to open, both files must count as failed without a rebuild being tried, and
    // the folder is not notified.
    no_cache.cache = false;
    const RefreshCounts counts = refresh_thumbnails(wire::RefreshScope::VisibleFolders, no_cache);
    EXPECT_EQ(counts.failed, 2u);
    EXPECT_TRUE(no_cache.rebuilt.empty());
    EXPECT_TRUE(no_cache.notified.empty());
}

TEST(ThumbnailRefresh, ModelExtensions) {
    // Upper and lower case are alike, and the part after the last dot decides, so x.y.usdz is a
    // model.
    for (const wchar_t* yes : {L"a.GLB", L"x.y.usdz", L"c:\\f\\m.Binvox", L"s.ssog", L"o.ot"})
        EXPECT_TRUE(is_model_path(yes)) << yes;
    // a.glb.bak fails by its last extension, glb has no dot, and a. has nothing after its dot.
    for (const wchar_t* no : {L"a.png", L"glb", L"a.glb.bak", L"a.", L"a.exr"}) EXPECT_FALSE(is_model_path(no)) << no;

    // The 36 extensions a refresh takes, each one a model, volume or splat
    // decoder of this build reads (never a picture's: pictures are not
    // refreshed).
    const std::vector<std::wstring> refreshed = {
        L".glb", L".gltf", L".vrm",  L".obj",  L".ply",    L".stl",  L".3ds",  L".3mf",    L".dae",
        L".fbx", L".bvh",  L".wrl",  L".vrml", L".amf",    L".usd",  L".usda", L".usdc",   L".usdz",
        L".abc", L".vox",  L".qb",   L".qmo",  L".binvox", L".sdf",  L".mol",  L".nrrd",   L".nhdr",
        L".vdb", L".nvdb", L".splat", L".ksplat", L".spz", L".sog",  L".ssog", L".bt",     L".ot"};
    ASSERT_EQ(refreshed.size(), 36u);
    // Holds the list against the decoders: an extension needs a reader and must not be one that an
    // image decoder claims. An extension dropped from is_model_path fails here; a new one is
    // checked only once it is added to the list.
    for (const std::wstring& extension : refreshed) {
        EXPECT_TRUE(is_model_path(L"m" + extension)) << narrow(extension);
        const std::string reader = tw_test::decoder_of(extension);
        EXPECT_FALSE(reader.empty()) << narrow(extension) << " is refreshed but nothing reads it";
        const ImageDecoderRegistry& images = image_decoders();
        for (size_t i = 0; i < images.size(); ++i)
            for (const std::string_view e : images.at(i).extensions())
                EXPECT_NE(widen(e), extension) << narrow(extension) << " is a picture's, " << images.at(i).name();
    }
}

}  // namespace
}  // namespace tarnwick::app
