// Recent files and history pictures against a temporary profile.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "profile.h"
#include "tarnwick/viewer/recent_files.h"
#include "tarnwick/viewer/user_store.h"

using namespace tarnwick::dopus;
using tarnwick::narrow;
using tw_test::Profile;
namespace fs = std::filesystem;

namespace {

// The third note spells the first file with other slashes and case, so it renews that entry
// instead of adding one. The entry moves to the front and takes the latest spelling, yet its kind
// reads back as Model although Scene was passed.
TEST(RecentFiles, NotesRoundTripNewestFirstInOneEntryPerFile) {
    Profile profile;
    ASSERT_TRUE(note_recent(L"C:\\m\\Robot.fbx", RecentKind::Model));
    ASSERT_TRUE(note_recent(L"C:\\env\\sky.hdr", RecentKind::Environment));
    ASSERT_TRUE(note_recent(L"c:/m/robot.FBX", RecentKind::Scene));
    const std::vector<RecentEntry> list = read_recent();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, L"c:/m/robot.FBX");
    EXPECT_EQ(list[0].name, L"robot.FBX");
    EXPECT_EQ(list[0].kind, RecentKind::Model);
    EXPECT_GT(list[0].saved, 0);
    EXPECT_EQ(list[1].kind, RecentKind::Environment);
    EXPECT_FALSE(note_recent(L"", RecentKind::Model));
    // The store is a text file with one field per line, so a line break in a path would add a
    // second file entry. Such a path is refused.
    EXPECT_FALSE(note_recent(L"C:\\a\nfile = C:\\b", RecentKind::Model));
}

// The list holds at most 64 entries. Noting a file into a list of 70 cuts it down, so the old text
// is first copied byte for byte to the backup. A later overlong list does not overwrite that copy.
TEST(RecentFiles, LongOldListIsBackedUpOnceAndOversizedStoreStartsAfresh) {
    Profile profile;
    std::string old = std::string(recent_header) + "version = 1\n";
    for (int i = 0; i < 70; ++i) old += "\nfile = C:\\f" + std::to_string(i) + "\nkind = model\n";
    Profile::put(profile.roaming() / "recent.ini", old);
    ASSERT_TRUE(note_recent(L"C:\\new", RecentKind::Model));
    EXPECT_EQ(Profile::get(profile.roaming() / "recent.ini.bak"), old);
    EXPECT_EQ(read_recent().size(), 64u);
    Profile::put(profile.roaming() / "recent.ini", old + "\nfile = C:\\g\n");
    ASSERT_TRUE(note_recent(L"C:\\newer", RecentKind::Model));
    EXPECT_EQ(Profile::get(profile.roaming() / "recent.ini.bak"), old);  // never replaced

    // Removed so that the check below can tell whether a new backup was made.
    fs::remove(profile.roaming() / "recent.ini.bak");
    // One byte more than 4 MiB. A store of this size reads as empty, and the next note replaces it
    // without a backup.
    Profile::put(profile.roaming() / "recent.ini", std::string(4194305, '\n'));
    EXPECT_TRUE(read_recent().empty());
    ASSERT_TRUE(note_recent(L"C:\\only", RecentKind::Model));
    EXPECT_FALSE(fs::exists(profile.roaming() / "recent.ini.bak"));
    ASSERT_EQ(read_recent().size(), 1u);
}

// Looks for a picture in the roaming history folder and in the LocalLow one. With no picture in
// either, the path given is the roaming one.
TEST(RecentFiles, HistoryPicturesAreFoundInEitherRootAndPrunedByName) {
    Profile profile;
    const std::wstring kept = L"C:\\m\\kept.fbx";
    const std::wstring gone = L"C:\\m\\gone.fbx";
    EXPECT_FALSE(has_history_thumbnail(kept));
    EXPECT_EQ(history_thumbnail_path(kept).rfind((profile.roaming() / "history").wstring(), 0), 0u);

    // 8 x 4 pixels at four bytes each.
    const std::vector<uint8_t> pixels(8 * 4 * 4, 200);
    save_history_thumbnail(gone, pixels, 8, 4);
    ASSERT_TRUE(has_history_thumbnail(gone));
    const std::string png = Profile::get(history_thumbnail_path(gone));
    // A PNG file begins with the byte 0x89, so the letters start at index 1.
    EXPECT_EQ(png.substr(1, 3), "PNG");

    // A picture only in the LocalLow history folder is found there.
    const fs::path low = profile.fallback() / "history" / history_picture_name(narrow(kept));
    // These three letters are no real image: a picture counts as present by its file name, without
    // being decoded.
    Profile::put(low, "png");
    EXPECT_TRUE(has_history_thumbnail(kept));
    EXPECT_EQ(fs::path(history_thumbnail_path(kept)), low);

    const fs::path stranger = profile.roaming() / "history" / "notes.png";
    // A valid picture name with extra letters at the end, so pruning must match the whole name and
    // not just its beginning.
    const fs::path longer = profile.roaming() / "history" / (history_picture_name("x") + "old");
    Profile::put(stranger, "mine");
    Profile::put(longer, "mine");
    // An empty list prunes nothing; otherwise a list that could not be read would cost the user
    // all pictures.
    prune_history_thumbnails({});
    EXPECT_TRUE(has_history_thumbnail(gone));
    RecentEntry entry;
    entry.path = kept;
    prune_history_thumbnails({entry});
    // This picture has a proper name but no entry in the list, so it goes. The one in LocalLow is
    // listed, and the other two do not have the name of a history picture.
    EXPECT_FALSE(has_history_thumbnail(gone));
    EXPECT_TRUE(fs::exists(low));
    EXPECT_TRUE(fs::exists(stranger));
    EXPECT_TRUE(fs::exists(longer));
}

// The same file name that is found by its full path is not found as a bare relative name.
TEST(RecentFiles, ExistenceIsAskedOnlyOfLocalPaths) {
    Profile profile;
    Profile::put(profile.base() / "here.fbx", "x");
    EXPECT_TRUE(file_exists((profile.base() / "here.fbx").wstring()));
    EXPECT_FALSE(file_exists((profile.base() / "missing.fbx").wstring()));
    EXPECT_FALSE(file_exists(L"\\\\server\\share\\here.fbx"));
    EXPECT_FALSE(file_exists(L"here.fbx"));
    EXPECT_FALSE(file_exists(L""));
    EXPECT_TRUE(is_environment_path(L"C:\\a.HDR"));
    EXPECT_TRUE(is_environment_path(L"C:\\a.b.exr"));
    EXPECT_FALSE(is_environment_path(L"C:\\a.hdr.png"));
}

// Only the last extension of the file name decides, in either case. A dot in a folder name does
// not count, and a name that is nothing but ".exr" does.
TEST(RecentFiles, EnvironmentMapsAreHdrAndExrFiles) {
    const struct {
        const wchar_t* path;
        bool map;
    } cases[] = {
        {L"C:\\e\\sky.hdr", true},  {L"C:\\e\\SKY.EXR", true},   {L"C:\\e\\a.b.Hdr", true},
        {L"C:\\e\\old.pic", false}, {L"C:\\e\\sky.exr.png", false}, {L"C:\\e\\hdr", false},
        {L"C:\\e.hdr\\sky", false}, {L"", false},                    {L".exr", true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(is_environment_map_path(cases[i].path), cases[i].map) << i;
}

// The picture flag comes first: without it even sky.exr is a model. With it, hdr, exr and pic
// files are environments, and other pictures have no kind and so no place in the list. Here pic
// counts, unlike in is_environment_map_path.
TEST(RecentFiles, KindsOfOpenedFiles) {
    const struct {
        bool picture;
        const wchar_t* path;
        std::optional<RecentKind> kind;
    } cases[] = {
        {false, L"C:\\m\\chair.fbx", RecentKind::Model},    {false, L"C:\\m\\sky.exr", RecentKind::Model},
        {true, L"C:\\e\\SKY.EXR", RecentKind::Environment}, {true, L"C:\\e\\sky.Hdr", RecentKind::Environment},
        {true, L"C:\\e\\old.pic", RecentKind::Environment}, {true, L"C:\\p\\photo.png", std::nullopt},
        {true, L"C:\\p\\no_dot", std::nullopt},             {true, L"C:\\p\\sky.exr.png", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(recent_kind(c.picture, c.path), c.kind) << narrow(c.path);
}

}  // namespace

namespace {

// Folders the build made beside this program, with links a Windows program
// under wine cannot make itself (wine shows a Unix symbolic link to a folder
// as a reparse point): "roaming_link_history\Tarnwick\history" and
// "roaming_link_root\Tarnwick" lead to "elsewhere_history" and
// "elsewhere_root".
fs::path link_fixtures() {
    // Found from the program's own folder, so the current directory does not matter.
    wchar_t exe[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return fs::path(std::wstring(exe, n)).parent_path() / "src" / "stores" / "links";
}

TEST(RecentFiles, PruningLeavesLinkedRootsAndHistoryFoldersAlone) {
    const fs::path links = link_fixtures();
    struct Case {
        const char* appdata;   // the roaming root's parent
        const char* link;      // below it, the folder that is a link
        const char* pictures;  // where the roaming history pictures really are
    };
    const Case cases[] = {{"roaming_link_history", "Tarnwick/history", "elsewhere_history"},
                          {"roaming_link_root", "Tarnwick", "elsewhere_root/history"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appdata);
        // GetFileAttributesW describes the link itself and not its target, which is what makes the
        // reparse flag visible.
        const DWORD attributes = GetFileAttributesW((links / c.appdata / c.link).c_str());
        // The failure value has all bits set and would pass the flag test below, so it is ruled
        // out first.
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "made by the build: " << (links / c.appdata).string();
        ASSERT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);

        Profile profile;  // LocalLow of its own; APPDATA pointed at the links
        // Set after the profile has saved the real APPDATA, so its destructor puts the right value
        // back.
        SetEnvironmentVariableW(L"APPDATA", (links / c.appdata).c_str());
        const std::string stale = history_picture_name("C:\\m\\gone.fbx");
        const fs::path linked = links / c.pictures / stale;
        const fs::path plain = profile.fallback() / "history" / stale;
        Profile::put(linked, "png");
        Profile::put(plain, "png");
        RecentEntry entry;
        entry.path = L"C:\\m\\kept.fbx";
        // The list must not be empty, or nothing would be pruned and the linked picture would
        // survive for the wrong reason.
        prune_history_thumbnails({entry});
        EXPECT_TRUE(fs::exists(linked));  // behind a link: left alone
        EXPECT_FALSE(fs::exists(plain));  // the plain root is pruned
        // This file lies in the build's folders, outside the temporary profile, so it has to be
        // removed by hand.
        fs::remove(linked);
    }
}

}  // namespace
