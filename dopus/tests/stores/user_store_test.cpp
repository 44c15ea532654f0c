// The store roots, the bounded reading of both copies, the read-transform-
// write with its LocalLow fallback, removal and the rewrite of every copy.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "log_capture.h"
#include "profile.h"
#include "tarnwick/viewer/user_store.h"

using namespace tarnwick::dopus;
using tarnwick::narrow;
using tw_test::Profile;

namespace {

// The environment is changed between cases inside one process, so a root that was computed once
// and kept would fail from the second case on. The fallback comes from LOCALAPPDATA with its last
// part replaced: D:\Local gives D:\LocalLow\Tarnwick. A bare "Local" has no parent folder to build
// on and gives no root at all.
TEST(UserStoreRoots, FollowTheEnvironmentOnEveryCall) {
    Profile profile;
    struct Case {
        const wchar_t* appdata;
        const wchar_t* local;
        const wchar_t* roaming;
        const wchar_t* fallback;
    } cases[] = {
        {L"X:\\P\\AppData\\Roaming", L"X:\\Profile\\AppData\\Local", L"X:\\P\\AppData\\Roaming\\Tarnwick",
         L"X:\\Profile\\AppData\\LocalLow\\Tarnwick"},
        {L"D:\\R", L"D:\\Local", L"D:\\R\\Tarnwick", L"D:\\LocalLow\\Tarnwick"},
        {nullptr, L"Local", L"", L""},
        {L"", L"", L"", L""},
    };
    for (const Case& c : cases) {
        // A null value removes the variable, so the third case covers an absent APPDATA and the
        // fourth one that is set but empty. Both must give an empty root, not a relative
        // "\Tarnwick".
        SetEnvironmentVariableW(L"APPDATA", c.appdata);
        SetEnvironmentVariableW(L"LOCALAPPDATA", c.local);
        EXPECT_EQ(roaming_store_root(), c.roaming);
        EXPECT_EQ(fallback_store_root(), c.fallback);
    }
    // The override takes the parent folder and gets Tarnwick appended. It wins here over
    // LOCALAPPDATA, which the last case left empty.
    set_fallback_store_root(L"C:\\Low");
    EXPECT_EQ(fallback_store_root(), L"C:\\Low\\Tarnwick");
    set_fallback_store_root(L"");
    EXPECT_EQ(fallback_store_root(), L"");
}

TEST(UserStoreRead, CapAcceptsItsOwnSizeAndNotOneByteMore) {
    Profile profile;
    // 4 * 1024 * 1024 bytes, written out instead of taken from store_read_cap: a larger cap would
    // let the second file through and a smaller one would refuse this file, so either change fails
    // the test.
    const std::string exact(4194304, 'a');
    Profile::put(profile.roaming() / "big.ini", exact);
    // One byte over the cap drops this copy whole instead of cutting it short, and the roaming
    // copy is still returned.
    Profile::put(profile.fallback() / "big.ini", exact + "b");
    const UserStoreText text = read_user_store(L"big.ini", store_read_cap);
    EXPECT_EQ(text.roaming.size(), exact.size());
    EXPECT_TRUE(text.fallback.empty());
    EXPECT_TRUE(read_user_store(L"missing.ini", store_read_cap).roaming.empty());
}

// With no roaming file yet, the transform is given an empty text for that root. The "low\n" of the
// other root must not leak into the new roaming file.
TEST(UserStoreWrite, FirstAcceptingRootWinsAndEachRootStartsFromItsOwnText) {
    Profile profile;
    Profile::put(profile.fallback() / "s.ini", "low\n");
    std::vector<std::string> seen;
    auto append = [&seen](const std::string& old) {
        seen.push_back(old);
        return old + "new\n";
    };
    ASSERT_TRUE(write_user_store(L"s.ini", append));
    EXPECT_EQ(Profile::get(profile.roaming() / "s.ini"), "new\n");
    EXPECT_EQ(Profile::get(profile.fallback() / "s.ini"), "low\n");  // not touched
    // One element that is an empty string, not an empty list: the transform ran once and did not
    // run again for the fallback after the roaming root had accepted.
    EXPECT_EQ(seen, std::vector<std::string>{""});
}

TEST(UserStoreWrite, RoamingRootThatRefusesFallsBackToLocalLow) {
    Profile profile;
    profile.refuse_roaming();
    Profile::put(profile.fallback() / "s.ini", "low\n");
    std::vector<std::wstring> roots;
    // The explicit type picks the form of transform that is also told which root it is working
    // for.
    ASSERT_TRUE(write_user_store(L"s.ini", RootStoreTransform([&](const std::wstring& root, const std::string& old) {
                                     roots.push_back(root);
                                     return old + "new\n";
                                 })));
    EXPECT_EQ(Profile::get(profile.fallback() / "s.ini"), "low\nnew\n");
    // The transform has already run for the roaming root when that root refuses, then runs again
    // on the fallback's own text. A transform with side effects must therefore expect two calls
    // for one write.
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[1], fallback_store_root());
}

TEST(UserStoreWrite, NeitherRootAcceptingIsToldOnceAndEmptyTextsWriteNothing) {
    Profile profile;
    // Drains what earlier tests logged, so that the emptiness check below sees only the lines of
    // this test.
    tw_test::WarnLines::get().take();
    // An empty result means there is nothing to store: the call returns false, creates no file and
    // logs no warning.
    EXPECT_FALSE(write_user_store(L"s.ini", [](const std::string&) { return std::string(); }));
    EXPECT_FALSE(std::filesystem::exists(profile.roaming() / "s.ini"));
    // An exception from the transform does not reach the caller; it becomes a false return, also
    // without a warning.
    EXPECT_FALSE(write_user_store(L"s.ini", [](const std::string&) -> std::string { throw std::runtime_error("x"); }));
    EXPECT_TRUE(tw_test::WarnLines::get().take().empty());

    profile.refuse_roaming();
    profile.refuse_fallback();
    EXPECT_FALSE(write_user_store(L"s.ini", [](const std::string&) { return std::string("x\n"); }));
    const auto lines = tw_test::WarnLines::get().matching("dopus: s.ini not saved - neither ");
    // One line covers both roots; a warning for each refused root would make two.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Roaming\\Tarnwick nor the LocalLow fallback accepted it"), std::string::npos);
}

// A reader of the old file that does not share deletion holds the replace
// off for a moment; the write waits for it instead of falling back.
TEST(UserStoreWrite, ShortSharingConflictIsWaitedOut) {
    Profile profile;
    Profile::put(profile.roaming() / "s.ini", "old\n");
    // Leaving out FILE_SHARE_DELETE causes the conflict. Read and write stay shared, so the old
    // text can still be read meanwhile.
    HANDLE held = CreateFileW((profile.roaming() / "s.ini").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([held] {
        Sleep(30);
        CloseHandle(held);
    });
    // EXPECT and not ASSERT: returning here with the thread still joinable would end the whole
    // test program.
    EXPECT_TRUE(write_user_store(L"s.ini", [](const std::string&) { return std::string("new\n"); }));
    release.join();
    EXPECT_EQ(Profile::get(profile.roaming() / "s.ini"), "new\n");
    EXPECT_FALSE(std::filesystem::exists(profile.fallback() / "s.ini"));
}

TEST(UserStoreDelete, RemovesEveryCopyAndTrueWhenNoneExists) {
    Profile profile;
    // Nothing to delete counts as success, so false is left for a copy that could not be removed.
    EXPECT_TRUE(delete_user_store_file(L"s.ini"));
    Profile::put(profile.roaming() / "s.ini", "a");
    Profile::put(profile.fallback() / "s.ini", "b");
    EXPECT_TRUE(delete_user_store_file(L"s.ini"));
    EXPECT_FALSE(std::filesystem::exists(profile.roaming() / "s.ini"));
    EXPECT_FALSE(std::filesystem::exists(profile.fallback() / "s.ini"));
}

TEST(UserStoreRewrite, VisitsOnlyExistingCopiesAndNamesTheRootsThatFailed) {
    Profile profile;
    Profile::put(profile.fallback() / "s.ini", "low\n");
    int calls = 0;
    auto upper = [&calls](const std::string& old) {
        ++calls;
        return old + "x\n";
    };
    StoreRewrite r = rewrite_user_store_copies(L"s.ini", upper);
    EXPECT_TRUE(r.written);
    EXPECT_TRUE(r.failed_roots.empty());
    // The missing roaming copy is neither passed to the transform nor created, unlike in
    // write_user_store, which makes a new file.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Profile::get(profile.fallback() / "s.ini"), "low\nx\n");
    EXPECT_FALSE(std::filesystem::exists(profile.roaming() / "s.ini"));

    // A roaming copy that cannot be replaced: the roaming folder's copy is a
    // folder in its own right.
    std::filesystem::create_directories(profile.roaming() / "s.ini" / "inside");
    r = rewrite_user_store_copies(L"s.ini", upper);
    // Written and failed_roots are not exclusive: the LocalLow copy was rewritten while the
    // roaming one failed, so a caller has to look at both.
    EXPECT_TRUE(r.written);
    ASSERT_EQ(r.failed_roots.size(), 1u);
    EXPECT_EQ(r.failed_roots[0], roaming_store_root());

    // A throwing transform is reported through the threw flag instead of being passed on.
    r = rewrite_user_store_copies(L"s.ini", [](const std::string&) -> std::string { throw std::bad_alloc(); });
    EXPECT_TRUE(r.threw);
    EXPECT_FALSE(r.written);
}

// Fakes the drive type by letter, so the N: case needs no real network drive.
uint32_t remote_drive(const wchar_t* root) { return root[0] == L'N' ? DRIVE_REMOTE : DRIVE_FIXED; }

// A path needs a drive letter, a separator after the colon and no second colon. "C:robot.fbx"
// depends on the current folder of the drive and "\m\robot.fbx" on the current drive, so both are
// refused, as are ".." parts and drives reported as remote.
TEST(UserStorePaths, OnlyAbsoluteLocalPathsAreUsed) {
    set_drive_type_query(remote_drive);
    const struct {
        const wchar_t* path;
        bool ok;
    } cases[] = {
        {L"C:\\m\\robot.fbx", true},
        {L"c:/m/robot.fbx", true},
        {L"\\\\server\\share\\robot.fbx", false},
        {L"\\\\?\\C:\\robot.fbx", false},
        {L"\\\\.\\pipe\\x", false},
        {L"C:\\m\\robot.fbx:stream", false},
        {L"robot.fbx", false},
        {L"C:robot.fbx", false},
        {L"\\m\\robot.fbx", false},
        {L"C:\\m\\..\\robot.fbx", false},
        {L"N:\\mapped\\robot.fbx", false},
        {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_local_store_path(c.path), c.ok) << narrow(c.path);
    // The query is shared by the whole process; left in place it would answer for later tests too.
    set_drive_type_query(nullptr);
}

TEST(UserStoreTime, SecondsSinceTheEpoch) {
    const int64_t now = unix_seconds_now();
    // The bounds also catch a wrong unit or epoch: milliseconds, or seconds counted from 1601,
    // would both land above the upper one.
    EXPECT_GT(now, 1700000000);  // after 2023
    EXPECT_LT(now, 4102444800);  // before 2100
}

}  // namespace
