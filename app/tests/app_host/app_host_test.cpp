/*
 * Checks which targets the host agrees to open, going by a refusal text that is empty for an
 * accepted one, and that text put on the clipboard reads back cut to 4096 characters. The file
 * cases need real files, so a temporary folder is filled first. The clipboard case replaces
 * whatever the desktop's clipboard holds.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "app_host/app_host.h"
#include "test_support.h"

namespace tarnwick::app {
namespace {

TEST(AppHost, OpensOnlyAddressesFoldersAndHarmlessFiles) {
    tw_test::TempDir dir;
    const std::wstring folder = dir.path().wstring();
    tw_test::write_all(dir.path() / "photo.png", {1, 2, 3});
    tw_test::write_all(dir.path() / "tool.exe", {1, 2, 3});
    tw_test::write_all(dir.path() / "run.bat", {1, 2, 3});
    tw_test::write_all(dir.path() / "noext", {1, 2, 3});
    struct Case {
        std::wstring target;
        bool opened;
    };
    // The four files hold the same three bytes, so photo.png is told from tool.exe, run.bat and
    // noext by name alone; missing.png was never written.
    const Case cases[] = {
        {L"https://example.org/rules", true},
        {L"HTTP://example.org", true},
        {L"https://example.org/\"x", false},
        {folder, true},
        {folder + L"\\photo.png", true},
        {folder + L"\\tool.exe", false},
        {folder + L"\\run.bat", false},
        {folder + L"\\noext", false},
        {folder + L"\\missing.png", false},
        {L"calc.exe", false},
        {L"ftp://example.org", false},
        {L"file:///C:/windows/system32/calc.exe", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(open_target_refusal(c.target).empty(), c.opened) << std::string(c.target.begin(), c.target.end());
    EXPECT_FALSE(app_host().open_target(L""));
    EXPECT_FALSE(app_host().open_target(nullptr));
}

TEST(AppHost, Clipboard) {
    std::wstring long_text(5000, L'a');
    // Index 4095 is the 4096th character: reading the 'b' back as the last one shows that the
    // first 4096 of the 5000 are kept.
    long_text[4095] = L'b';
    ASSERT_TRUE(app_host().copy_text(long_text));
    const std::wstring back = app_host().clipboard_text();
    EXPECT_EQ(back.size(), 4096u);
    EXPECT_EQ(back.back(), L'b');
}

}  // namespace
}  // namespace tarnwick::app
