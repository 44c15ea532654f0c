// Camera bookmarks and record pruning against a temporary profile: saving
// and loading through both roots, removal through pruning, and a copy this
// process cannot write handed to the export agent.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "profile.h"
#include "tarnwick/platform/agent_channel.h"
#include "tarnwick/viewer/camera_bookmarks.h"
#include "tarnwick/viewer/store_pruning.h"
#include "tarnwick/viewer/user_store.h"

using namespace tarnwick;
using namespace tarnwick::dopus;
using tw_test::Profile;

namespace {

// The header and version line put in front of store texts written by hand, so that the code under
// test reads them like its own files.
constexpr std::string_view kHead =
    "# Tarnwick camera bookmarks. Delete this file to forget them all.\nversion = 1\n";

// Sets only the third slot, with the given yaw; the empty braces leave the others unset, which
// lets a test check that they stay so.
BookmarkSlots one_slot(float yaw) {
    BookmarkSlots slots{};
    slots[2].set = true;
    slots[2].yaw = yaw;
    return slots;
}

// Writes to any path holding the text fail, through the savers' own seam.
class ForcedFailure {
public:
    // The variable belongs to the whole process, so it affects writes on every thread, and a
    // second object alive at the same time would replace the first one's text.
    explicit ForcedFailure(const wchar_t* text) { SetEnvironmentVariableW(L"TARNWICK_FORCE_WRITE_FAILURE", text); }
    // Passing null deletes the variable, so writes work again once the object leaves scope, even
    // when an assertion ends the test early.
    ~ForcedFailure() { SetEnvironmentVariableW(L"TARNWICK_FORCE_WRITE_FAILURE", nullptr); }
};

// Saves under one spelling and loads under another, so the lookup has to go by the folded path. A
// path with no text or with a line break is refused before it can spoil the records of other
// models.
TEST(CameraBookmarks, SaveAndLoadRoundTripThroughTheStore) {
    Profile profile;
    ASSERT_TRUE(save_camera_bookmarks(L"C:\\m\\Robot.fbx", one_slot(1.25f)));
    const BookmarkSlots back = load_camera_bookmarks(L"c:/M/robot.FBX");
    EXPECT_FALSE(back[0].set);
    ASSERT_TRUE(back[2].set);
    EXPECT_EQ(back[2].yaw, 1.25f);
    EXPECT_FALSE(load_camera_bookmarks(L"C:\\m\\other.fbx")[2].set);
    // A non-ASCII letter in another case is another model.
    ASSERT_TRUE(save_camera_bookmarks(L"C:\\m\\\u00c9.fbx", one_slot(2)));
    EXPECT_FALSE(load_camera_bookmarks(L"C:\\m\\\u00e9.fbx")[2].set);
    // A path that would break the store's lines is refused.
    EXPECT_FALSE(save_camera_bookmarks(L"C:\\m\nfile = C:\\x.fbx", one_slot(3)));
    EXPECT_FALSE(save_camera_bookmarks(L"", one_slot(3)));
}

TEST(CameraBookmarks, LaterLocalLowRecordWinsOverTheRoamingOne) {
    Profile profile;
    Profile::put(profile.roaming() / "bookmarks.ini",
                 std::string(kHead) + "\nfile = C:\\a.fbx\nsaved = 10\nslot1 = orbit 1 1 1 1 -1\n");
    Profile::put(profile.fallback() / "bookmarks.ini",
                 std::string(kHead) + "\nfile = C:\\a.fbx\nsaved = 11\nslot1 = orbit 7 1 1 1 -1\n");
    // Slot numbers in the file start at 1 and array indexes at 0, so slot1 is element 0. Its first
    // number is the yaw: 7 from the copy stamped 11, not 1 from the one stamped 10.
    EXPECT_EQ(load_camera_bookmarks(L"C:\\a.fbx")[0].yaw, 7.0f);
}

// Saving a set of empty slots acts as a removal. Both copies must lose the record, or the next
// load would bring it back from the one that kept it.
TEST(CameraBookmarks, ClearingEverySlotRemovesTheRecordFromBothCopies) {
    Profile profile;
    ASSERT_TRUE(save_camera_bookmarks(L"C:\\a.fbx", one_slot(1)));
    ASSERT_TRUE(save_camera_bookmarks(L"C:\\b.fbx", one_slot(1)));
    // Gives the fallback copy the same records, so that the removal has two files to change.
    Profile::put(profile.fallback() / "bookmarks.ini", Profile::get(profile.roaming() / "bookmarks.ini"));
    ASSERT_TRUE(save_camera_bookmarks(L"C:\\A.fbx", BookmarkSlots{}));
    for (const auto& file : {profile.roaming() / "bookmarks.ini", profile.fallback() / "bookmarks.ini"}) {
        const std::string text = Profile::get(file);
        EXPECT_EQ(text.find("a.fbx"), std::string::npos);
        EXPECT_NE(text.find("b.fbx"), std::string::npos);
    }
    EXPECT_FALSE(load_camera_bookmarks(L"C:\\a.fbx")[2].set);
}

// One removal through prune_user_store may name at most 256 records, and a longer list is refused
// whole. An empty list succeeds, while a store number that is not known or a store without a
// remover fails.
TEST(StorePruning, LimitsAndUnknownStores) {
    Profile profile;
    tw_test::WarnLines::get().take();
    // The ids are all equal, so the limit goes by the length of the list and not by distinct ids.
    std::vector<uint64_t> ids(257, 1);
    EXPECT_FALSE(prune_user_store(UserStoreId::Bookmarks, ids));
    EXPECT_EQ(tw_test::WarnLines::get()
                  .matching("dopus: 257 records is past the 256 one removal may name; refusing rather than removing "
                            "some of them")
                  .size(),
              1u);
    ids.resize(256);
    EXPECT_TRUE(prune_user_store(UserStoreId::Bookmarks, ids));
    EXPECT_TRUE(prune_user_store(UserStoreId::Bookmarks, {}));
    EXPECT_FALSE(prune_user_store(UserStoreId(3), ids));
    EXPECT_FALSE(prune_user_store(UserStoreId::Presets, ids));  // no remover given yet
    std::vector<uint64_t> many(1000);
    for (size_t i = 0; i < many.size(); ++i) many[i] = i + 1;
    // The in-process variant takes 1000 ids; the limit of 256 does not apply to it.
    EXPECT_TRUE(prune_user_store_here(UserStoreId::Bookmarks, many));
}

// An exception from a remover must come back as false from both functions and must not escape to
// the caller.
TEST(StorePruning, RemoverThatThrowsIsNoSuccess) {
    Profile profile;
    Profile::put(profile.roaming() / "scenes.ini", "x\n");
    set_record_remover(UserStoreId::Scenes, [](const std::string&, std::span<const uint64_t>) -> std::string {
        throw std::bad_alloc();
    });
    const uint64_t id = 5;
    EXPECT_FALSE(prune_user_store(UserStoreId::Scenes, std::span<const uint64_t>(&id, 1)));
    EXPECT_FALSE(prune_user_store_here(UserStoreId::Scenes, std::span<const uint64_t>(&id, 1)));
    // Takes the throwing remover away again, so that tests running later in this process do not
    // meet it.
    set_record_remover(UserStoreId::Scenes, {});
}

std::string fresh_pipe() {
    // The process id separates test programs running side by side, and the counter separates calls
    // within one.
    static std::atomic<int> n{0};
    return "\\\\.\\pipe\\tarnwick-prune-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(n.fetch_add(1));
}

// With the roaming file unwritable, the removal still cleans the fallback copy, then asks the
// agent for the rest. It first runs with no agent, which must give false and one warning, then
// with one that answers Ok.
TEST(StorePruning, CopyThisHostCannotWriteGoesToTheExportAgent) {
    Profile profile;
    const std::string text = std::string(kHead) + "\nfile = C:\\a.fbx\nslot1 = orbit 1 1 1 1 -1\n" +
                             "\nfile = C:\\b.fbx\nslot1 = orbit 1 1 1 1 -1\n";
    Profile::put(profile.roaming() / "bookmarks.ini", text);
    Profile::put(profile.fallback() / "bookmarks.ini", text);
    const ForcedFailure refuse(L"Roaming\\Tarnwick\\bookmarks.ini");
    const uint64_t id = path_record_id(L"C:\\a.fbx");
    // The span only points at id, so id has to outlive every call that uses it.
    const std::span<const uint64_t> ids(&id, 1);

    tw_test::WarnLines::get().take();
    set_prune_agent_pipe(fresh_pipe());  // nobody serves it
    EXPECT_FALSE(prune_user_store(UserStoreId::Bookmarks, ids));
    EXPECT_EQ(Profile::get(profile.fallback() / "bookmarks.ini").find("a.fbx"), std::string::npos);
    EXPECT_NE(Profile::get(profile.roaming() / "bookmarks.ini").find("a.fbx"), std::string::npos);
    const auto lines = tw_test::WarnLines::get().matching(
        "bookmarks.ini still holds a record this removal could not reach - this host cannot write it and no export "
        "agent is listening");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Roaming\\Tarnwick\\bookmarks.ini"), std::string::npos);

    // An agent that removes the records for us.
    const std::string pipe = fresh_pipe();
    // A manual-reset event that starts unsignalled: once set, it stays set for every wait on it.
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::mutex lock;
    std::vector<uint64_t> asked;
    platform::AgentHandlers handlers;
    // Runs while the server thread is serving, hence the lock. It records the key and removes
    // nothing, so the success below rests on the agent's answer and not on the file.
    handlers.prune = [&](UserStoreId store, uint64_t key) {
        std::lock_guard<std::mutex> hold(lock);
        asked.push_back(key);
        return store == UserStoreId::Bookmarks ? wire::DoneStatus::Ok : wire::DoneStatus::Refused;
    };
    platform::AgentServerOptions options;
    options.pipe_name = pipe;
    options.stop_event = stop;
    // The thread uses locals of this test by reference, and destroying a joinable thread ends the
    // process. Checks before the join must therefore be EXPECT, as an ASSERT would return early.
    std::thread server([&] { platform::AgentServer::serve(handlers, options); });
    // WaitNamedPipeW fails at once while the pipe does not exist yet, so the sleep is what spaces
    // out the attempts until the server has created it.
    for (int i = 0; i < 200 && !WaitNamedPipeW(widen(pipe).c_str(), 20); ++i) Sleep(10);
    set_prune_agent_pipe(pipe);
    EXPECT_TRUE(prune_user_store(UserStoreId::Bookmarks, ids));
    // The event has to be set before the join, which otherwise waits for a server that has no
    // reason to stop, and closed only after it, since the server still uses the handle.
    SetEvent(stop);
    server.join();
    CloseHandle(stop);
    set_prune_agent_pipe("");
    // Read without the lock because the server thread has ended. One key means the agent was asked
    // exactly once, for the one record.
    EXPECT_EQ(asked, std::vector<uint64_t>{id});
}

}  // namespace
