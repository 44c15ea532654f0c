// Showing a folder: only an existing directory reaches the shell, with the
// explore verb; files, addresses, missing paths and empty texts are refused.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "log_capture.h"
#include "tarnwick/viewer/shell_open.h"

namespace {

using namespace tarnwick::dopus;

// GetTempPathW ends its result with a backslash, so callers append a name directly.
std::wstring temp_folder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH, buffer);
    return std::wstring(buffer, n);
}

TEST(ShellExplore, OnlyAnExistingDirectoryIsShown) {
    const std::wstring folder = temp_folder() + L"tw_explore_folder";
    // The result is ignored so that a folder left by an earlier run will do; CREATE_ALWAYS below
    // likewise replaces a leftover file.
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring file = folder + L"\\picture.png";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    set_shell_stub(true);
    // The null flag is needed because a wstring cannot hold a null pointer, which is tested apart
    // from the empty text.
    const struct {
        std::wstring path;
        bool null;
        bool shown;
    } cases[] = {
        {folder, false, true},
        {folder + L"\\", false, true},
        {file, false, false},
        {L"https://example.com/folder", false, false},
        {L"calc.exe", false, false},
        {folder + L"\\missing", false, false},
        {L"", false, false},
        {L"", true, false},
    };
    for (const auto& c : cases) {
        // Empties the captured lines, so the count of one below belongs to this case alone.
        tw_test::WarnLines::get().take();
        const int32_t before = shell_stub_open_count();
        const intptr_t got = shell_explore_folder(c.null ? nullptr : c.path.c_str());
        // Values above 32 mean success, as with ShellExecute.
        EXPECT_EQ(got > 32, c.shown) << c.path.size();
        EXPECT_EQ(shell_stub_open_count() - before, c.shown ? 1 : 0);
        if (!c.shown) {
            EXPECT_EQ(tw_test::WarnLines::get().matching("shell: refusing to show a folder that is not an existing directory").size(),
                      1u);
        }
    }
    set_shell_stub(false);
    // The file goes first, because RemoveDirectoryW removes only empty folders.
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}

}  // namespace
