// The export agent's handlers through a real agent client: where artefacts
// land and under which names, bundles, the folder chooser's answer, the
// save dialog's refusal, one agent per session and the stop signal.
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/agent_bundle.h"
#include "app_test_support.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/agent_channel.h"
#include "tarnwick/platform/presence.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
namespace tp = tarnwick::platform;
using tp::DoneStatus;

// A presence role of the tests' own, so that no other test's export agent
// claim meets this one.
constexpr tp::PresenceRole TEST_ROLE = 77;

struct Agent {
    PROCESS_INFORMATION process{};
    std::string pipe = "\\\\.\\pipe\\tarnwick-agent-test-" + std::to_string(GetCurrentProcessId());

    bool start() {
        const std::wstring program = app_test::beside_test(L"app_mode_driver.exe");
        std::wstring line = tp::make_command_line(
            program, {L"--log", L"--agent", L"--role", std::to_wstring(TEST_ROLE), L"--pipe", tarnwick::widen(pipe)});
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        return CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                              &startup, &process);
    }
    ~Agent() {
        if (process.hProcess) stop();
    }
    // Connects once the agent listens (its pipe exists from then on).
    bool connect(tp::AgentClient& client) const {
        for (int i = 0; i < 200; ++i) {
            if (client.connect(1000, pipe)) return true;
            Sleep(100);
        }
        return false;
    }
    // Asks it to go, as --stop-agent does; its exit code, or 259.
    DWORD stop() {
        tp::ask_to_exit(TEST_ROLE, 20000);
        WaitForSingleObject(process.hProcess, 20000);
        DWORD code = 259;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        process = {};
        return code;
    }
};

void set_env(const wchar_t* name, const fs::path& value) { SetEnvironmentVariableW(name, value.wstring().c_str()); }

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AgentMode, WritesBundlesAndTheChosenFolder) {
    tw_test::TempDir profile;
    fs::create_directories(profile / "roaming");
    fs::create_directories(profile / "chosen");
    set_env(L"USERPROFILE", profile.path());
    set_env(L"APPDATA", profile / "roaming");
    set_env(L"LOCALAPPDATA", profile / "local");
    set_env(L"TARNWICK_FOLDER_CHOICE", profile / "chosen");
    Agent agent;
    ASSERT_TRUE(agent.start());
    const fs::path exports = profile / "Documents" / "Tarnwick";
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G'};
    {
        tp::AgentClient client;
        ASSERT_TRUE(agent.connect(client));
        // The same still twice, then a stem that is not a plain name.
        EXPECT_EQ(client.write_artefact(tp::ArtefactKind::Still, tp::ArtefactFormat::Png, png, false, "shot"),
                  DoneStatus::Ok);
        EXPECT_EQ(client.write_artefact(tp::ArtefactKind::Still, tp::ArtefactFormat::Png, png, false, "shot"),
                  DoneStatus::Ok);
        EXPECT_EQ(client.write_artefact(tp::ArtefactKind::Model, tp::ArtefactFormat::Glb, png, false, "CON"),
                  DoneStatus::Ok);
        EXPECT_EQ(client.write_artefact(tp::ArtefactKind::Rig, tp::ArtefactFormat::Rig, png, false, ""), DoneStatus::Ok);
        EXPECT_EQ(tw_test::read_all(exports / "shot_adjusted_1.png"), png);

        // A bundle: files by their own names, none without one; one group.
        EXPECT_EQ(client.bundle(tp::BundleOp::Open, "shots", false), DoneStatus::Ok);
        EXPECT_EQ(client.bundle(tp::BundleOp::Open, "again", false), DoneStatus::BadRequest);
        EXPECT_EQ(client.write_artefact(tp::ArtefactKind::Still, tp::ArtefactFormat::Jpeg, png, false, "front"),
                  DoneStatus::Ok);
        EXPECT_EQ(client.write_artefact(tp::ArtefactKind::Still, tp::ArtefactFormat::Png, png, false, ""),
                  DoneStatus::DestinationRefused);
        EXPECT_EQ(client.bundle(tp::BundleOp::CloseGroup, "", false), DoneStatus::BadRequest);
        EXPECT_EQ(client.bundle(tp::BundleOp::OpenGroup, "left", false), DoneStatus::Ok);
        EXPECT_EQ(client.bundle(tp::BundleOp::OpenGroup, "right", false), DoneStatus::BadRequest);
        EXPECT_EQ(client.write_artefact(tp::ArtefactKind::Still, tp::ArtefactFormat::Png, png, false, "side"),
                  DoneStatus::Ok);
        EXPECT_EQ(client.bundle(tp::BundleOp::CloseGroup, "", false), DoneStatus::Ok);

        // A save dialog is only for rigs and animations.
        std::string saved;
        EXPECT_EQ(client.write_artefact_for_path(tp::ArtefactKind::Still, tp::ArtefactFormat::Png, png, "shot", "",
                                                 saved),
                  DoneStatus::BadRequest);
        EXPECT_TRUE(saved.empty());
    }
    {
        // A new connection has no run, though the old folder stays.
        tp::AgentClient client;
        ASSERT_TRUE(agent.connect(client));
        EXPECT_EQ(client.bundle(tp::BundleOp::OpenGroup, "g", false), DoneStatus::BadRequest);
        EXPECT_EQ(client.bundle(tp::BundleOp::Open, "shots", false), DoneStatus::Ok);
        EXPECT_EQ(client.bundle(tp::BundleOp::Open, "", false), DoneStatus::BadRequest);
        EXPECT_EQ(client.bundle(tp::BundleOp::Close, "", false), DoneStatus::Ok);

        // The chooser's folder is stored and used by later writes.
        EXPECT_EQ(client.write_artefact(tp::ArtefactKind::Region, tp::ArtefactFormat::Png, png, true, "crop"),
                  DoneStatus::Ok);
        EXPECT_EQ(client.write_artefact(tp::ArtefactKind::Scene, tp::ArtefactFormat::Scene, png, false, "s"),
                  DoneStatus::Ok);
        // Once that folder is gone, writes go to the default one again.
        fs::remove_all(profile / "chosen");
        EXPECT_EQ(client.write_artefact(tp::ArtefactKind::Turntable, tp::ArtefactFormat::Mp4, png, false, "spin"),
                  DoneStatus::Ok);
    }
    // A second agent of the same role ends at once.
    const app_test::Run second = app_test::drive(
        {L"--agent", L"--role", std::to_wstring(TEST_ROLE), L"--pipe", tarnwick::widen(agent.pipe + "-2")}, "", 20000);
    EXPECT_EQ(second.exit_code, 0u);
    EXPECT_EQ(agent.stop(), 0u);

    EXPECT_EQ(names_in(exports), (std::vector<std::string>{"shot_adjusted.png", "shot_adjusted_1.png", "shots",
                                                           "shots_1", "spin_turntable.mp4", "tarnwick.twrig", "tarnwick_rigged.glb"}));
    EXPECT_EQ(names_in(exports / "shots"), (std::vector<std::string>{"front.jpg", "left"}));
    EXPECT_EQ(names_in(exports / "shots" / "left"), std::vector<std::string>{"side.png"});
    EXPECT_TRUE(fs::is_empty(exports / "shots_1"));
    EXPECT_FALSE(fs::exists(profile / "chosen"));
}

// Names and the path ceiling (which counts the joined path, separator
// included), called as the agent's bundle handler calls them.
TEST(AgentBundle, NamesAndThePathCeiling) {
    tw_test::TempDir root;
    const size_t base_length = root.path().wstring().size() + 1;
    ASSERT_LT(base_length, 90u);
    const auto base_of = [&](size_t length) {
        const fs::path base = root.path() / std::wstring(length - base_length, L'b');
        fs::create_directories(base);
        return base.wstring();
    };
    const std::wstring at_110 = base_of(110), at_100 = base_of(100);
    ASSERT_EQ(at_110.size(), 110u);
    for (const std::string& bad : {std::string(49, 'n'), std::string("a\\b"), std::string(".."), std::string("NUL")})
        EXPECT_EQ(tarnwick::app::open_run(1, at_100, bad), DoneStatus::DestinationRefused) << bad;
    EXPECT_EQ(tarnwick::app::open_group(1, "g"), DoneStatus::BadRequest);
    EXPECT_EQ(tarnwick::app::open_run(1, at_110, "runs.1"), DoneStatus::DestinationRefused);  // 117 + 151 = 268
    EXPECT_EQ(tarnwick::app::open_run(1, at_100, "runs.1"), DoneStatus::Ok);                // 107 + 151 = 258
    EXPECT_EQ(tarnwick::app::bundle_current_folder(1), at_100 + L"\\runs.1");
    EXPECT_EQ(tarnwick::app::open_group(1, std::string(48, 'g')), DoneStatus::Ok);
    EXPECT_EQ(tarnwick::app::bundle_current_folder(1), at_100 + L"\\runs.1\\" + std::wstring(48, L'g'));
    EXPECT_EQ(tarnwick::app::close_group(1), DoneStatus::Ok);
    EXPECT_EQ(tarnwick::app::close_group(1), DoneStatus::BadRequest);
    EXPECT_EQ(tarnwick::app::close_bundle(1), DoneStatus::Ok);
    EXPECT_TRUE(tarnwick::app::bundle_current_folder(1).empty());
}

}  // namespace
