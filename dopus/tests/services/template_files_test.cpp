// The saved templates' files: names from a client never leave the templates
// folder, device names are refused, and a save replaces the old file whole.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>

#include "tarnwick/viewer/template_files.h"
#include "test_support.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// Checks where saved templates land on disk, using a temporary folder handed over through the
// TARNWICK_TEMPLATE_DIR environment variable. The variable belongs to the whole process, so a test
// must hold a TemplateDir before it asks for a path or saves. The destructor removes the variable
// rather than putting an earlier value back. Being declared after the TempDir, the guard is
// destroyed before it.
struct TemplateDir {
    explicit TemplateDir(const std::filesystem::path& folder) {
        SetEnvironmentVariableW(L"TARNWICK_TEMPLATE_DIR", folder.wstring().c_str());
    }
    ~TemplateDir() { SetEnvironmentVariableW(L"TARNWICK_TEMPLATE_DIR", nullptr); }
};

tarnwick::script::ScriptTemplate named(const char* name, const char* line) {
    tarnwick::script::ScriptTemplate t;
    t.name = name;
    t.lines = {line};
    return t;
}

}  // namespace

TEST(TemplateFiles, HostileNamesStayInTheFolderAndDevicesAreRefused) {
    tw_test::TempDir dir;
    const std::filesystem::path folder = dir / "templates";
    TemplateDir env(folder);
    // Windows reads a colon as a drive or a file stream and drops trailing dots and spaces, so
    // such a name could otherwise end up as another file than the one asked for.
    for (const char* name : {"..\\..\\escape", "../up", "C:\\Windows\\x", "a:b", "tab\there. . "}) {
        ASSERT_TRUE(save_template_file(named(name, "undo"))) << name;
        const std::filesystem::path saved(template_file_path(name));
        EXPECT_EQ(saved.parent_path(), folder) << name;
        EXPECT_TRUE(std::filesystem::exists(saved)) << name;
    }
    // The extension in lpt3.x does not free the device name, and an empty name is refused the same
    // way.
    for (const char* name : {"CON", "nul", "COM1", "lpt3.x", ""}) {
        EXPECT_TRUE(template_file_path(name).empty()) << name;
        EXPECT_FALSE(save_template_file(named(name, "undo"))) << name;
    }
    // Walks the whole temporary tree, since "../up" taken literally would land one level above the
    // templates folder.
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir.path()))
        if (item.is_regular_file()) {
            EXPECT_EQ(item.path().parent_path(), folder) << item.path();
        }
}

TEST(TemplateFiles, ASaveReplacesTheOldFileAndLeavesNoPart) {
    tw_test::TempDir dir;
    TemplateDir env(dir.path());
    ASSERT_TRUE(save_template_file(named("Shelf", "undo")));
    // A stale part file from an earlier run is not written through.
    const std::filesystem::path path(template_file_path("Shelf"));
    // The temporary stream closes at the end of this statement, so the stale file is complete and
    // unlocked before the save.
    std::ofstream(std::filesystem::path(path.wstring() + L".part")) << "stale";
    ASSERT_TRUE(save_template_file(named("Shelf", "redo")));
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tarnwick::script::ScriptTemplate back;
    ASSERT_TRUE(tarnwick::script::read_template_text(text, back));
    EXPECT_EQ(back.lines, std::vector<std::string>{"redo"});
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path.wstring() + L".part")));
}
