// The readers behind the script and destination verbs take only regular
// files on a disk, within their limits, size and bytes from one handle.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "viewer_window/control/script_files.h"
#include "viewer_window/verbs/control_files.h"

namespace {

using namespace tarnwick::dopus;

void write_text(const std::filesystem::path& file, const std::string& text) {
    tw_test::write_all(file, std::vector<uint8_t>(text.begin(), text.end()));
}

// A named pipe of this process, reachable by the object-namespace form of
// its name that passes every check on the text of a path.
struct PipeServer {
    std::wstring name = L"\\\\.\\pipe\\tw-readers-" + std::to_wstring(GetCurrentProcessId());
    HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 4, 4096, 4096, 0, nullptr);
    ~PipeServer() {
        if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    }
    std::wstring object_form() const { return L"\\\\?\\pipe\\" + name.substr(9); }
};

TEST(ScriptFileRead, OnlyDiskFilesWithinFourMebibytes) {
    tw_test::TempDir dir;
    write_text(dir / "exact.twds", std::string(4'194'304, '#'));
    write_text(dir / "over.twds", std::string(4'194'305, '#'));
    write_text(dir / "windows.twds", "\xEF\xBB\xBFtwd 1.0\r\nwait\r\n");
    write_text(dir / "bom.twds", "\xEF\xBB\xBF");
    write_text(dir / "empty.twds", "");
    std::filesystem::create_directories(dir / "folder.twds");
    const PipeServer pipe;
    ASSERT_NE(pipe.pipe, INVALID_HANDLE_VALUE);
    const struct {
        std::wstring path;
        std::string error;  // empty: read
        size_t text_bytes;
        std::string text;
    } cases[] = {
        {(dir / "exact.twds").wstring(), "", 4'194'304, ""},
        {(dir / "over.twds").wstring(), "over.twds is too large to be a script", 0, ""},
        {(dir / "windows.twds").wstring(), "", 13, "twd 1.0\nwait\n"},
        {(dir / "bom.twds").wstring(), "", 0, ""},
        {(dir / "empty.twds").wstring(), "", 0, ""},
        {(dir / "missing.twds").wstring(), "missing.twds could not be read", 0, ""},
        {(dir / "folder.twds").wstring(), "folder.twds could not be read", 0, ""},
        {L"\\\\.\\NUL", "NUL could not be read", 0, ""},
        {pipe.object_form(), std::string(std::filesystem::path(pipe.object_form()).filename().string()) +
                                 " could not be read", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::filesystem::path(c.path).string());
        const ScriptFileLanded got = read_script_on_disk(c.path, 7, true, L"key");
        EXPECT_EQ(got.error, c.error);
        EXPECT_EQ(got.text.size(), c.text_bytes);
        if (!c.text.empty()) { EXPECT_EQ(got.text, c.text); }
        EXPECT_EQ(got.value, 7u);
        EXPECT_TRUE(got.flag);
        EXPECT_EQ(got.second_path, L"key");
    }

    // Only a read that opens the notebook carries the demo model, and only
    // when its file is there.
    SetEnvironmentVariableW(L"TARNWICK_DEMO_DIR", dir.path().wstring().c_str());
    EXPECT_TRUE(read_script_on_disk((dir / "empty.twds").wstring(), 0, false, L"").demo_path.empty());
    const std::filesystem::path demo = dir / "brass_vase_03" / "brass_vase_03_4k.fbx";
    std::filesystem::create_directories(demo.parent_path());
    tw_test::write_all(demo, std::vector<uint8_t>{'x'});
    const std::string carried = read_script_on_disk((dir / "empty.twds").wstring(), 0, false, L"").demo_path;
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(carried), demo)) << carried;
    EXPECT_TRUE(read_script_on_disk((dir / "empty.twds").wstring(), 0, true, L"").demo_path.empty());
    SetEnvironmentVariableW(L"TARNWICK_DEMO_DIR", nullptr);
}

TEST(DestinationRead, ShotTemplatesFromDiskFilesWithinTheLimit) {
    tw_test::TempDir dir;
    const std::string two = "version = 1\n\nname = Hero\n\nname = Side\n";
    write_text(dir / "two.ini", two);
    write_text(dir / "none.ini", "version = 1\n");
    std::string at_limit = two;
    at_limit.resize(kDestinationFileLimit - 1, '#');
    at_limit += "\n";
    write_text(dir / "at_limit.ini", at_limit);
    write_text(dir / "over.ini", at_limit + "#");
    const PipeServer pipe;
    ASSERT_NE(pipe.pipe, INVALID_HANDLE_VALUE);
    const struct {
        std::wstring path;
        size_t templates;
        std::string error;
    } cases[] = {
        {(dir / "two.ini").wstring(), 2, ""},
        {(dir / "at_limit.ini").wstring(), 2, ""},
        {(dir / "over.ini").wstring(), 0, "the file could not be read"},
        {(dir / "none.ini").wstring(), 0, "the file holds no shot template"},
        {(dir / "missing.ini").wstring(), 0, "the file could not be read"},
        {pipe.name, 0, "the file could not be read"},
        {pipe.object_form(), 0, "the file could not be read"},
        {L"\\\\?\\GLOBALROOT\\Device\\Null", 0, "the file could not be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::filesystem::path(c.path).string());
        const DestinationBox box = read_destination(c.path, 3);
        EXPECT_EQ(box.job, 3u);
        EXPECT_EQ(box.templates.size(), c.templates);
        EXPECT_EQ(box.error, c.error);
    }
}

TEST(DestinationRead, RelativeNamesAreTakenInTheShownFilesFolder) {
    const std::wstring shown = L"C:\\models\\spider.stl";
    const struct {
        std::string word;
        std::wstring shown;
        std::wstring path;
    } cases[] = {
        {"shots.ini", shown, L"C:\\models\\shots.ini"},
        {"C:shots.ini", shown, L"C:\\models\\shots.ini"},
        {"sub\\..\\shots.ini", shown, L"C:\\models\\shots.ini"},
        {"D:\\t\\shots.ini", shown, L"D:\\t\\shots.ini"},
        {"C:/t/shots.ini", shown, L"C:/t/shots.ini"},
        {"\\\\server\\share\\shots.ini", shown, L"\\\\server\\share\\shots.ini"},
        {"shots.ini", L"", L"shots.ini"},
    };
    for (const auto& c : cases) EXPECT_EQ(destination_path(c.word, c.shown), c.path) << c.word;
}

}  // namespace
