// Settings changes in the user store against a temporary profile: a posted
// change reaching viewer.ini, a failed save withdrawing it, the stamp a save
// writes, and many threads changing and reading the real files at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "profile.h"
#include "tarnwick/viewer/settings_changes.h"
#include "tarnwick/viewer/user_store.h"
#include "tarnwick/viewer/viewer_ini.h"

using namespace tarnwick::dopus;
using tw_test::Profile;

namespace {

bool jobs_done() {
    return tw_test::eventually([] { return open_settings_changes() == 0; });
}

TEST(SettingsChangesProfile, PostedChangeReachesTheFile) {
    Profile profile;
    Profile::put(profile.roaming() / "viewer.ini", "take_commands = 1\nexposure_ev = 2\nsaved = 1\n");
    ASSERT_EQ(read_viewer_settings().take_commands, 1);
    post_viewer_settings_change([](ViewerSettings& s) { s.take_commands = 0; });
    ViewerSettings peeked;
    ASSERT_TRUE(peek_viewer_settings(peeked));
    EXPECT_EQ(peeked.take_commands, 0);
    ASSERT_TRUE(jobs_done());
    const std::string text = Profile::get(profile.roaming() / "viewer.ini");
    const ViewerSettings on_disk = parse_viewer_settings(text);
    EXPECT_EQ(on_disk.take_commands, 0);
    EXPECT_EQ(on_disk.exposure_ev, 2);
    // Whole seconds first, so the leading number still reads as the second.
    EXPECT_GT(saved_stamp(text), 1700000000);
    EXPECT_EQ(saved_stamp_ticks(text) / saved_ticks_per_second, saved_stamp(text));
    EXPECT_NE(text.find("\nsaved = " + std::to_string(saved_stamp(text)) + "."), std::string::npos);
}

TEST(SettingsChangesProfile, FailedSaveWithdrawsThePostedChange) {
    tw_test::WarnLines::get().take();  // listening from here on
    Profile profile;
    profile.refuse_roaming();
    profile.refuse_fallback();
    ASSERT_EQ(read_viewer_settings().exposure_ev, 0);
    post_viewer_settings_change([](ViewerSettings& s) { s.exposure_ev = 4; });
    ViewerSettings peeked;
    ASSERT_TRUE(peek_viewer_settings(peeked));
    EXPECT_EQ(peeked.exposure_ev, 4);
    EXPECT_TRUE(tw_test::eventually([] {
        ViewerSettings s;
        return peek_viewer_settings(s) && s.exposure_ev == 0 && read_viewer_settings().exposure_ev == 0;
    }));
    EXPECT_FALSE(tw_test::WarnLines::get().matching("viewer.ini not saved").empty());
    tw_test::WarnLines::get().take();
}

// A save that the roaming root refuses lands in LocalLow within the same
// second as the roaming copy: the LocalLow copy must still be the one read.
TEST(SettingsChangesProfile, SaveInTheOtherRootWithinOneSecondIsRead) {
    Profile profile;
    const ViewerSettings before;
    ViewerSettings first = before;
    first.env_id = 3;
    ASSERT_TRUE(save_viewer_settings_serialised(first, before));
    // The roaming copy kept open without delete sharing refuses the replace.
    const std::wstring roaming = (profile.roaming() / "viewer.ini").wstring();
    HANDLE held = CreateFileW(roaming.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ViewerSettings second = first;
    second.record_fps = 30;
    ASSERT_TRUE(save_viewer_settings_serialised(second, first));
    CloseHandle(held);
    tw_test::WarnLines::get().take();
    const std::string fallback = Profile::get(profile.fallback() / "viewer.ini");
    ASSERT_FALSE(fallback.empty());
    EXPECT_GT(saved_stamp_ticks(fallback), saved_stamp_ticks(Profile::get(profile.roaming() / "viewer.ini")));
    const ViewerSettings read = read_viewer_settings();
    EXPECT_EQ(read.env_id, 3);
    EXPECT_EQ(read.record_fps, 30);
}

// Eight threads each post a change of a member of its own while eight more
// read the files: every change lands in the store.
TEST(SettingsChangesProfile, ConcurrentChangesAreAllSaved) {
    tw_test::WarnLines::get().take();  // listening from here on
    Profile profile;
    read_viewer_settings();
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 8; ++r)
        readers.emplace_back([&] {
            while (!stop.load()) {
                read_viewer_settings();
                // A window reads now and then; a file that is never closed
                // would hold every replace off.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    static int32_t ViewerSettings::*const members[8] = {
        &ViewerSettings::record_size,   &ViewerSettings::record_samples, &ViewerSettings::record_format,
        &ViewerSettings::record_fps,    &ViewerSettings::sprite_frames,  &ViewerSettings::sprite_cell,
        &ViewerSettings::sprite_directions, &ViewerSettings::env_id};
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w)
        writers.emplace_back([w] { post_viewer_settings_change([w](ViewerSettings& s) { s.*members[w] = 10 + w; }); });
    for (std::thread& t : writers) t.join();
    const bool done = jobs_done();
    stop.store(true);
    for (std::thread& t : readers) t.join();
    ASSERT_TRUE(done);
    const std::vector<std::string> warnings = tw_test::WarnLines::get().take();
    for (const std::string& line : warnings) ADD_FAILURE() << line;
    const ViewerSettings on_disk = load_viewer_settings();
    for (int w = 0; w < 8; ++w) EXPECT_EQ(on_disk.*members[w], 10 + w) << "member " << w;
    const ViewerSettings read = read_viewer_settings();
    for (int w = 0; w < 8; ++w) EXPECT_EQ(read.*members[w], 10 + w) << "member " << w;
}

}  // namespace
