// The export agent launcher from a folder whose path holds spaces: it starts
// tarnwick_view.exe beside itself with exactly " --agent", ignoring its own
// arguments, and answers 1 when there is no viewer program to start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_test_support.h"
#include "tarnwick/base/utf16.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(AgentTask, StartsTheAgentBesideItself) {
    tw_test::TempDir root;
    const fs::path folder = root / "Program Files" / "Tarnwick Viewer";
    fs::create_directories(folder);
    const fs::path launcher = folder / "tarnwick_agent_task.exe";
    fs::copy_file(app_test::wine_path(TW_AGENT_TASK_EXE), launcher);

    // No viewer program beside it: exit 1.
    app_test::Run r = app_test::run(launcher.wstring(), {});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1u);

    fs::copy_file(app_test::beside_test(L"fake_viewer.exe"), folder / "tarnwick_view.exe");
    r = app_test::run(launcher.wstring(), {L"--ignored", L"two words"});
    EXPECT_EQ(r.exit_code, 0u);
    const fs::path record = folder / "agent_args.txt";
    for (int i = 0; i < 200 && !fs::exists(record); ++i) Sleep(50);
    Sleep(200);
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "\"" + tarnwick::narrow((folder / "tarnwick_view.exe").wstring()) + "\" --agent\n1\n");
}

}  // namespace
