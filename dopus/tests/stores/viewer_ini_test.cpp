// viewer.ini in the store: both copies combined under the integrity rule,
// a saved change in its written form, and the export folder checked at use.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "profile.h"
#include "tarnwick/viewer/settings_changes.h"
#include "tarnwick/viewer/user_store.h"
#include "tarnwick/viewer/viewer_ini.h"

using namespace tarnwick::dopus;
using tarnwick::narrow;
using tw_test::Profile;
namespace fs = std::filesystem;

namespace {

// Fixed answers for the integrity query, so both levels can be tested whatever level the test
// program itself runs at.
uint32_t medium() { return SECURITY_MANDATORY_MEDIUM_RID; }
uint32_t low() { return SECURITY_MANDATORY_LOW_RID; }

// A newer LocalLow copy, as a low-integrity process could plant it.
void plant(const Profile& profile) {
    // The stamps decide which copy is newer: 100 here against 200 in LocalLow, so a plain merge by
    // stamp would take every key from LocalLow.
    Profile::put(profile.roaming() / "viewer.ini", "env_id = 1\ntake_commands = 0\nsaved = 100\n");
    Profile::put(profile.fallback() / "viewer.ini",
                 "env_id = 2\ntake_commands = 1\nexport_dir = " + narrow(profile.base().wstring()) +
                     "\nupdate_url = https://elsewhere.example/\nupdate_version = 99\nsaved = 200\n");
}

// For a medium process the stamp rule applies to env_id but not to the guarded keys. Those come
// from the roaming copy or, where it lacks them, stay empty instead of being filled from LocalLow.
TEST(ViewerIni, LocalLowCopyNeverGivesGuardedKeysToAMediumProcess) {
    Profile profile;
    plant(profile);
    set_integrity_query(medium);
    ViewerSettings s = load_viewer_settings();
    EXPECT_EQ(s.env_id, 2);  // ordinary keys still combine by stamp
    EXPECT_EQ(s.take_commands, 0);
    EXPECT_TRUE(s.export_dir.empty());
    EXPECT_TRUE(s.update_url.empty());
    EXPECT_TRUE(s.update_version.empty());

    // At low integrity the same two files combine by stamp for the guarded keys as well.
    set_integrity_query(low);
    s = load_viewer_settings();
    EXPECT_EQ(s.take_commands, 1);
    EXPECT_EQ(s.update_version, "99");
    // Ends the override, which would otherwise reach later tests in the same process.
    set_integrity_query(nullptr);
}

TEST(ViewerIni, SavedChangeHasTheHeaderTheRecordAndTheStamp) {
    Profile profile;
    ViewerSettings before;
    ViewerSettings after;
    after.exposure_ev = 1.5f;
    ASSERT_TRUE(save_viewer_settings(after, before));
    const std::string text = Profile::get(profile.roaming() / "viewer.ini");
    // rfind with position 0 can match only at the very start, so this is a starts-with test.
    EXPECT_EQ(text.rfind(viewer_ini_header, 0), 0u);
    // One header line, 224 record lines and the stamp line. The whole record is written though a
    // single value differs, so a change in the number of record lines has to be followed here.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 224 + 1);
    // The newlines on both sides make this match a whole line, not the tail of a longer key or
    // value.
    EXPECT_NE(text.find("\nexposure_ev = 1.5\n"), std::string::npos);
    EXPECT_GT(saved_stamp(text), 1700000000);
    EXPECT_EQ(load_viewer_settings().exposure_ev, 1.5f);
}

TEST(ViewerIni, ExportFolderIsCheckedWhereItIsUsed) {
    Profile profile;
    ViewerSettings s;
    s.export_dir = narrow(profile.base().wstring());
    EXPECT_EQ(fs::path(usable_export_dir(s)), profile.base());
    // A network share, two device forms, a relative path and a folder that does not exist: each
    // yields an empty path instead of an error.
    const char* refused[] = {"\\\\server\\share\\out", "\\\\?\\C:\\out", "\\\\.\\C:", "out", "C:\\no\\such\\folder"};
    for (const char* dir : refused) {
        s.export_dir = dir;
        EXPECT_TRUE(usable_export_dir(s).empty()) << dir;
    }
    // Existing is not enough; the path must also be a folder.
    Profile::put(profile.base() / "file.txt", "x");
    s.export_dir = narrow((profile.base() / "file.txt").wstring());
    EXPECT_TRUE(usable_export_dir(s).empty());
}

}  // namespace
