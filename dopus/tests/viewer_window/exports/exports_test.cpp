// Exports into the export folder: free names that never overwrite, the
// error texts of a missing, unwritable or full folder, reservations removed
// when their capture never comes, the scene written whole, and the
// rigged-model export written through a temporary and a replace. With
// TW_EXPORT_OUT set, the exported GLB and FBX are left in that folder with
// the encoder's counts, for tools outside the Windows side to read
// (exports_tools_test.sh).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/export/model_writers.h"
#include "tarnwick/viewer/capture_files.h"
#include "viewer_window/exports/export_jobs.h"
#include "viewer_window/exports/rigged_export.h"
#include "viewer_window/support/test_scenes.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
namespace fs = std::filesystem;

// Each instance owns one new directory for its lifetime. The process id keeps test processes
// running at once apart, and the clock count keeps apart the folders made within one process.
struct TempFolder {
    fs::path path;
    TempFolder() {
        path = fs::temp_directory_path() /
               ("tw-exports-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(path);
    }
    ~TempFolder() {
        // The overload with an error code keeps remove_all from throwing on a filesystem error,
        // which would end the process from inside a destructor. A folder that cannot be removed is
        // left behind without failing the test.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::wstring wide() const { return path.wstring(); }
};

// A file that cannot be opened gives an empty vector, so a missing export shows as a failed
// comparison with the expected bytes. Binary mode matters on Windows, where text mode would turn
// CR LF into LF and change the encoded data.
std::vector<uint8_t> bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held before.
void write_bytes(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// An empty path gives an empty name, so an export that failed also fails the name check.
std::wstring name_of(const std::wstring& path) { return fs::path(path).filename().wstring(); }

TEST(ExportFolder, ThreeExportsOfOneModelTakeThreeFreeNames) {
    TempFolder dir;
    const ExportFolder folder = checked_export_folder(dir.wide());
    ASSERT_TRUE(folder.error.empty()) << folder.error;
    const Scene model = dopus::testing::tetrahedron();
    ModelWriteOptions options;
    options.generator = "Tarnwick";
    // The expected bytes come from calling the encoder directly. The comparison holds only while
    // the options here, the generator string included, match what the export jobs pass, and while
    // the encoder gives the same bytes for the same model.
    const std::vector<uint8_t> glb = write_glb(model, options).bytes;
    // The bare name is tried first and the numbering starts at 1. Each round leaves its file in
    // place, which is what pushes the next round on to the following name.
    const wchar_t* want[] = {L"chair.glb", L"chair_1.glb", L"chair_2.glb"};
    for (int i = 0; i < 3; ++i) {
        const ExportLanded r = export_model(7, folder, L"chair", model, false);
        EXPECT_TRUE(r.final);
        EXPECT_EQ(r.request, 7u);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(name_of(r.path), want[i]);
        EXPECT_EQ(bytes_of(r.path), glb) << narrow(r.path);
    }
    // The scene and the FBX have names of their own kind.
    EXPECT_EQ(name_of(export_model(8, folder, L"chair", model, true).path), L"chair.fbx");
    // The name stays chair.twscene although chair.glb and its numbered copies are there, because a
    // name counts as taken only together with its extension.
    const ExportLanded scene = export_scene(9, folder, L"chair", SceneState{}, SceneExtras{});
    EXPECT_EQ(name_of(scene.path), L"chair.twscene");
    EXPECT_TRUE(open_scene_file(scene.path).ok);
}

TEST(ExportFolder, EveryJobSaysWhyItWroteNothing) {
    TempFolder full;
    write_bytes(full.path / "chair.glb", "taken");
    write_bytes(full.path / "chair.png", "taken");
    write_bytes(full.path / "chair.twscene", "taken");
    // With the bare names this takes 1000 names for each of the three extensions and for folders.
    // The search for a free name has to give up by chair_999: one that went on to chair_1000 would
    // succeed, and the full-folder case would fail.
    for (int n = 1; n <= 999; ++n) {
        for (const char* ext : {".glb", ".png", ".twscene"})
            write_bytes(full.path / ("chair_" + std::to_string(n) + ext), "taken");
        // The result is not checked here. A directory that was not made would leave a free name,
        // and the folder reservation below would then succeed where an error is expected.
        std::error_code made;
        fs::create_directory(full.path / ("chair_" + std::to_string(n)), made);
    }
    fs::create_directory(full.path / "chair");
    const std::wstring missing = (full.path / "no such folder").wstring();
    const std::string no_name = "no free name for chair in the export folder";
    const std::string not_written = "the model could not be written into the export folder";
    const Scene model = dopus::testing::tetrahedron();
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G'};
    // One expected text for each job: a file reservation, a folder reservation, the model, the
    // scene and the still. In a full folder the model and the still report a general write
    // failure, while the reservations and the scene say that no name is free. An error found by
    // checked_export_folder is the same for all five.
    struct Case {
        const char* what;
        ExportFolder folder;
        std::string reserve, reserve_folder, model, scene, still;
    };
    const Case cases[] = {
        {"a full folder", checked_export_folder(full.wide()), no_name, no_name, not_written, no_name,
         "the still could not be written into the export folder"},
        {"no folder", checked_export_folder(L""), "there is no export folder", "there is no export folder",
         "there is no export folder", "there is no export folder", "there is no export folder"},
        {"a folder that is not there", checked_export_folder(missing),
         "the export folder " + narrow(missing) + " cannot be written",
         "the export folder " + narrow(missing) + " cannot be written",
         "the export folder " + narrow(missing) + " cannot be written",
         "the export folder " + narrow(missing) + " cannot be written",
         "the export folder " + narrow(missing) + " cannot be written"},
    };
    for (const Case& c : cases) {
        // A failed reservation carries no path, so there is nothing for a later drop_reservation
        // to remove.
        const ExportLanded reserved = reserve_export_name(1, c.folder, L"chair", L".png", false);
        EXPECT_EQ(reserved.error, c.reserve) << c.what;
        EXPECT_TRUE(reserved.path.empty()) << c.what;
        EXPECT_FALSE(reserved.final) << c.what;
        EXPECT_EQ(reserve_export_name(1, c.folder, L"chair", L"", true).error, c.reserve_folder) << c.what;
        EXPECT_EQ(export_model(1, c.folder, L"chair", model, false).error, c.model) << c.what;
        EXPECT_EQ(export_scene(1, c.folder, L"chair", SceneState{}, SceneExtras{}).error, c.scene) << c.what;
        EXPECT_EQ(export_still(1, c.folder, L"chair", png).error, c.still) << c.what;
    }
    // A model the encoder refuses names the encoder's reason.
    TempFolder dir;
    EXPECT_EQ(export_model(1, checked_export_folder(dir.wide()), L"chair", Scene{}, false).error,
              "the model could not be encoded: the scene has no triangles and no animation, so there is nothing to "
              "write");
    // The refused model must leave neither a reserved name nor a partial file behind.
    EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(ExportFolder, AReservationWhoseCaptureNeverComesIsRemoved) {
    TempFolder dir;
    const ExportFolder folder = checked_export_folder(dir.wide());
    // Reserving a file name creates an empty file, which keeps the name from being given out again
    // before the capture is written. An empty extension with the last argument true reserves a
    // directory instead, so shot.png and shot can be held side by side.
    const ExportLanded still = reserve_export_name(3, folder, L"shot", L".png", false);
    ASSERT_EQ(name_of(still.path), L"shot.png");
    EXPECT_EQ(fs::file_size(still.path), 0u);
    const ExportLanded frames = reserve_export_name(3, folder, L"shot", L"", true);
    ASSERT_EQ(name_of(frames.path), L"shot");
    EXPECT_TRUE(fs::is_directory(frames.path));
    EXPECT_TRUE(drop_reservation(still.path));
    EXPECT_TRUE(drop_reservation(frames.path));
    EXPECT_FALSE(fs::exists(still.path));
    EXPECT_FALSE(fs::exists(frames.path));
    // What a capture wrote into its name stays.
    write_bytes(dir.path / "kept.png", "picture");
    fs::create_directory(dir.path / "kept");
    write_bytes(dir.path / "kept" / "frame_0000.png", "picture");
    // Whether a reservation may go is judged by what is on disk: an empty file or directory is
    // removed, one with content stays and the call returns false.
    EXPECT_FALSE(drop_reservation((dir.path / "kept.png").wstring()));
    EXPECT_FALSE(drop_reservation((dir.path / "kept").wstring()));
    EXPECT_TRUE(fs::exists(dir.path / "kept.png"));
    EXPECT_TRUE(fs::exists(dir.path / "kept" / "frame_0000.png"));

    // A reservation posted to a window that is gone is not left behind.
    HWND gone = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(gone);
    // Destroying the window first leaves a handle that was real but no longer receives messages,
    // so the job's result cannot be delivered.
    DestroyWindow(gone);
    // The flag is shared and the folder is captured by value because a failed assertion can return
    // from the test while the job still runs.
    auto reserved = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(start_export_job(gone, [folder, reserved] {
        ExportLanded r = reserve_export_name(4, folder, L"late", L".png", false);
        reserved->store(!r.path.empty());
        return r;
    }));
    // Waits up to 400 times 10 ms, about four seconds, for the reservation to be made. Without
    // this wait the next loop could find no late.png simply because the job had not started, and
    // the test would pass without proving the removal.
    for (int i = 0; i < 400 && !reserved->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(reserved->load());
    for (int i = 0; i < 400 && fs::exists(dir.path / "late.png"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(dir.path / "late.png"));
}

TEST(RiggedExport, WritesTheChosenFileWholeOrLeavesTheOldOne) {
    TempFolder dir;
    const fs::path target = dir.path / "robot_rigged.glb";
    write_bytes(target, "the user's earlier export");
    RiggedExport job;
    job.path = target.wstring();
    // A model the encoder refuses leaves the earlier file as it was.
    job.model = std::make_shared<const Scene>();
    // Success and failure both come back as status text, so the text is the only sign of the
    // outcome.
    EXPECT_EQ(run_rigged_export(job), L"The file could not be written");
    EXPECT_EQ(bytes_of(target), std::vector<uint8_t>({'t', 'h', 'e', ' ', 'u', 's', 'e', 'r', '\'', 's', ' ', 'e', 'a',
                                                      'r', 'l', 'i', 'e', 'r', ' ', 'e', 'x', 'p', 'o', 'r', 't'}));
    job.model = std::make_shared<const Scene>(dopus::testing::rigged_tetrahedron());
    EXPECT_EQ(run_rigged_export(job), L"Exported: robot_rigged.glb");
    ModelWriteOptions options;
    options.generator = "Tarnwick";
    EXPECT_EQ(bytes_of(target), write_glb(*job.model, options).bytes);
    // A folder that cannot take the file.
    job.path = (dir.path / "no such folder" / "robot.glb").wstring();
    EXPECT_EQ(run_rigged_export(job), L"The file could not be written");
    // Only the temporary's own files were ever beside the target.
    size_t files = 0;
    // The count covers the refused, the successful and the misdirected export together. A
    // temporary left by any of them in this folder would raise it above one.
    for (const auto& e : fs::directory_iterator(dir.path)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

TEST(RiggedExport, TheChosenClipLeadsAndTheExtensionPicksTheFormat) {
    struct Case {
        const wchar_t* path;
        bool fbx;
    };
    // The match ignores case and looks only at the last extension: a file named just fbx has none,
    // and robot.fbx.glb is a GLB.
    const Case cases[] = {{L"C:\\m\\robot.fbx", true}, {L"C:\\m\\ROBOT.FBX", true}, {L"C:\\m\\robot.glb", false},
                          {L"C:\\m\\fbx", false},      {L"robot.fbx.glb", false}};
    for (const Case& c : cases) EXPECT_EQ(is_fbx_path(c.path), c.fbx) << narrow(c.path);
    Scene s = dopus::testing::rigged_tetrahedron();
    for (const char* name : {"idle", "run"}) {
        // A copy, since the name changes and push_back may move the vector's storage. The
        // fixture's own clip is wave, so the order becomes wave, idle, run.
        AnimClip clip = s.clips[0];
        clip.name = name;
        s.clips.push_back(clip);
    }
    const auto names = [](const Scene& scene) {
        std::vector<std::string> out;
        for (const AnimClip& c : scene.clips) out.push_back(c.name);
        return out;
    };
    // Index 2 is run. It moves to the front and the others keep their order; a plain swap would
    // give run, idle, wave. Index 0 changes nothing, and neither do -1 and 9, which lie outside
    // the three clips.
    EXPECT_EQ(names(model_for_export(s, 2)), (std::vector<std::string>{"run", "wave", "idle"}));
    EXPECT_EQ(names(model_for_export(s, 0)), (std::vector<std::string>{"wave", "idle", "run"}));
    EXPECT_EQ(names(model_for_export(s, -1)), (std::vector<std::string>{"wave", "idle", "run"}));
    EXPECT_EQ(names(model_for_export(s, 9)), (std::vector<std::string>{"wave", "idle", "run"}));
}

// Leaves a rigged model's GLB and FBX, exported into the folder TW_EXPORT_OUT
// names, and the encoder's counts beside them ("counts.txt": "joints N",
// "clips N"), for exports_tools_test.sh.
TEST(ExportTools, LeavesTheRiggedModelForOtherTools) {
    const char* out = std::getenv("TW_EXPORT_OUT");
    // An unset and an empty variable both skip, so an ordinary run writes nothing outside its
    // temporary folders.
    if (!out || !*out) GTEST_SKIP() << "TW_EXPORT_OUT names no folder (exports_tools_test.sh sets it)";
    const std::wstring folder = widen(out);
    const ExportFolder checked = checked_export_folder(folder);
    ASSERT_TRUE(checked.error.empty()) << checked.error;
    const Scene model = dopus::testing::rigged_tetrahedron();
    ModelWriteOptions options;
    options.generator = "Tarnwick";
    // Encoded once more only for its joint and animation counts; the files themselves come from
    // export_model below.
    const ModelWriteResult fbx = write_fbx(model, options);
    for (bool as_fbx : {false, true}) {
        const ExportLanded r = export_model(1, checked, L"rigged", model, as_fbx);
        ASSERT_EQ(r.error, "");
        // Needs a folder without earlier results: a rigged.glb already there would push this
        // export on to a numbered name.
        EXPECT_EQ(name_of(r.path), as_fbx ? L"rigged.fbx" : L"rigged.glb");
    }
    std::ofstream counts(fs::path(folder) / "counts.txt");
    counts << "joints " << fbx.joints << "\nclips " << fbx.animations << "\n";
}

}  // namespace
