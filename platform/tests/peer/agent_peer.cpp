// A second process for the export-agent tests: an agent serving a test pipe
// whose handlers save artefacts into a folder of the test's temporary profile
// and answer the other verbs by fixed rules (agent_peer.h). The save dialog
// is a stand-in that the test answers through the folder: it confirms the
// suggested file name, or the stem, inside that folder.
//
//   agent_peer serve PIPE IDLE_MS PER_PROCESS FOLDER TAG   serve until the run is done;
//                                                          exit code: what serve returned
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "agent_peer.h"
#include "meeting_peer.h"
#include "tarnwick/base/files.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/agent_channel.h"

namespace {

namespace tp = tarnwick::platform;
using tp::DoneStatus;

using tarnwick::narrow;

std::filesystem::path g_folder;

// An existing file is never replaced silently: the save is refused.
DoneStatus save(const std::filesystem::path& target, std::span<const uint8_t> bytes) {
    std::error_code error;
    if (std::filesystem::exists(target, error)) return DoneStatus::DestinationRefused;
    const auto outcome = tarnwick::replace_file(target, bytes);
    return outcome.ok() ? DoneStatus::Ok : DoneStatus::InternalError;
}

// The dialog stand-in: the suggested file name (or the stem) in the folder.
std::filesystem::path dialog_answer(std::string_view stem, std::string_view hint) {
    std::string name;
    if (!hint.empty()) {
        const size_t slash = hint.find_last_of("\\/");
        name = std::string(hint.substr(slash == std::string_view::npos ? 0 : slash + 1));
    }
    if (name.empty()) name = std::string(stem.empty() ? "artefact" : stem) + ".bin";
    return g_folder / name;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc != 7 || std::wstring(argv[1]) != L"serve") return 2;
    const std::wstring tag = argv[6];
    const HANDLE done = OpenEventW(SYNCHRONIZE, FALSE, meeting_peer::done_name(tag).c_str());
    const HANDLE step = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, meeting_peer::step_name(tag).c_str());
    if (!done || !step) return 3;
    g_folder = std::filesystem::path(argv[5]);

    tp::AgentServerOptions options;
    options.pipe_name = narrow(argv[2]);
    options.stop_event = done;
    options.idle_ms = uint32_t(_wtoi(argv[3]));
    options.connections_per_process = uint32_t(_wtoi(argv[4]));

    std::mutex lock;
    tp::AgentHandlers handlers;
    handlers.write = [&](uint64_t, tp::ArtefactKind, tp::ArtefactFormat, std::span<const uint8_t> bytes, bool flag,
                         std::string_view stem) {
        std::lock_guard hold(lock);
        const std::string name = std::string(stem.empty() ? "artefact" : stem) + (flag ? ".flagged" : "") + ".bin";
        return save(g_folder / name, bytes);
    };
    handlers.write_for_path = [&](tp::ArtefactKind, tp::ArtefactFormat, std::span<const uint8_t> bytes,
                                  std::string_view stem, std::string_view hint, std::string& path) {
        std::lock_guard hold(lock);
        const std::filesystem::path target = dialog_answer(stem, hint);
        const DoneStatus status = save(target, bytes);
        if (status == DoneStatus::Ok) path = target.string();
        return status;
    };
    handlers.bundle = [&](uint64_t connection, tp::BundleOp op, std::string_view name, bool) {
        if (op == tp::BundleOp::Close) {
            std::lock_guard hold(lock);
            std::ofstream(g_folder / (agent_peer::CLOSE_MARK + std::to_string(connection)), std::ios::app) << 'c';
        }
        return op == tp::BundleOp::Open && name == agent_peer::REFUSED_BUNDLE ? DoneStatus::Refused : DoneStatus::Ok;
    };
    handlers.open = [](tp::OpenTargetId) { return DoneStatus::Ok; };
    handlers.prune = [](tp::UserStoreId, uint64_t key) {
        return key == agent_peer::PRUNE_KEY ? DoneStatus::Ok : DoneStatus::Stale;
    };
    handlers.add_character = [] { return DoneStatus::Busy; };
    handlers.add_scene_object = [](std::string& path, tp::PickKind kind) {
        if (kind != tp::PickKind::Animation) path = "C:\\models\\pick-" + std::to_string(uint32_t(kind)) + ".glb";
        return DoneStatus::Ok;
    };
    handlers.refresh = [](tp::RefreshScope, uint64_t) { return DoneStatus::Ok; };

    ReleaseSemaphore(step, 1, nullptr);
    return tp::AgentServer::serve(handlers, options);
}
