// Settings changes against a store held in memory (two roots, a clock the
// test sets, roots that refuse writes on request): pending changes replayed
// by readers, the read's extra passes, the published copy and its order,
// posted changes saved in the background, stamps of copies written within
// one tick, and many threads changing and reading at once. Portable: runs
// natively (also under ThreadSanitizer) and under wine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/stores/viewer_ini_text.h"
#include "tarnwick/viewer/settings_changes.h"

using namespace tarnwick::dopus;

namespace {

constexpr int64_t kTick0 = 1766000000ll * saved_ticks_per_second;

// viewer.ini's two copies in memory, written the way the user store writes:
// the roaming root first, the LocalLow root when that refuses. The state is
// shared with the store put in place, so a job that outlives a test still
// finds it.
class MemoryStore {
public:
    MemoryStore() { set_viewer_ini_store(store()); }
    ~MemoryStore() { set_viewer_ini_store({}); }
    MemoryStore(const MemoryStore&) = delete;
    MemoryStore& operator=(const MemoryStore&) = delete;

    void put(std::string roaming, std::string fallback = {}) {
        std::lock_guard<std::mutex> hold(s_->lock);
        s_->roaming = std::move(roaming);
        s_->fallback = std::move(fallback);
    }
    std::string roaming() {
        std::lock_guard<std::mutex> hold(s_->lock);
        return s_->roaming;
    }
    std::string fallback() {
        std::lock_guard<std::mutex> hold(s_->lock);
        return s_->fallback;
    }
    ViewerSettings on_disk() {
        std::lock_guard<std::mutex> hold(s_->lock);
        return parse_viewer_settings(
            newest_viewer_ini_text(s_->roaming, s_->fallback, true, s_->clock / saved_ticks_per_second));
    }
    void set_path(std::wstring path) {
        std::lock_guard<std::mutex> hold(s_->lock);
        s_->path = std::move(path);
    }
    void refuse(std::function<bool()> roaming, bool fallback) {
        std::lock_guard<std::mutex> hold(s_->lock);
        s_->refuse_roaming = std::move(roaming);
        s_->refuse_fallback = fallback;
    }
    void on_load(std::function<void()> hook) {
        std::lock_guard<std::mutex> hold(s_->lock);
        s_->on_load = std::move(hook);
    }
    void slow() { s_->slow = true; }
    int loads() {
        std::lock_guard<std::mutex> hold(s_->lock);
        return s_->loads;
    }
    int writes(int root) {
        std::lock_guard<std::mutex> hold(s_->lock);
        return s_->writes[root];
    }

private:
    struct State {
        std::mutex lock;
        std::wstring path = L"C:\\users\\u\\AppData\\Roaming\\Tarnwick\\viewer.ini";
        std::string roaming;
        std::string fallback;
        int64_t clock = kTick0;  // one tick for the whole test
        std::function<bool()> refuse_roaming = [] { return false; };
        bool refuse_fallback = false;
        std::function<void()> on_load;
        std::atomic<bool> slow{false};
        int loads = 0;
        int writes[2] = {0, 0};
    };

    ViewerIniStore store() {
        const std::shared_ptr<State> st = s_;
        ViewerIniStore s;
        s.path = [st] {
            std::lock_guard<std::mutex> hold(st->lock);
            return st->path;
        };
        s.load = [st] {
            std::function<void()> hook;
            ViewerIniText text;
            {
                std::lock_guard<std::mutex> hold(st->lock);
                ++st->loads;
                hook = st->on_load;
                const int64_t now = st->clock / saved_ticks_per_second;
                text = {newest_viewer_ini_text(st->roaming, st->fallback, true, now),
                        newest_viewer_ini_stamp(st->roaming, st->fallback, now)};
            }
            if (hook) hook();
            return text;
        };
        s.write = [st](const std::function<std::string()>& text_for_root) {
            for (int root = 0; root < 2; ++root) {
                const std::string text = text_for_root();
                if (text.empty()) continue;
                if (st->slow) std::this_thread::sleep_for(std::chrono::microseconds(200));
                std::lock_guard<std::mutex> hold(st->lock);
                const bool refused = root == 0 ? st->refuse_roaming() : st->refuse_fallback;
                if (refused) continue;
                (root == 0 ? st->roaming : st->fallback) = text;
                ++st->writes[root];
                return true;
            }
            return false;
        };
        s.now_ticks = [st] {
            std::lock_guard<std::mutex> hold(st->lock);
            return st->clock;
        };
        return s;
    }

    std::shared_ptr<State> s_ = std::make_shared<State>();
};

ViewerSettings with_exposure(float ev) {
    ViewerSettings s;
    s.exposure_ev = ev;
    return s;
}

// Polls for up to 20 s.
bool eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Posted jobs end their pending changes last; a change posted without a
// published copy has none, so those tests wait for the file instead.
bool jobs_done() {
    return eventually([] { return open_settings_changes() == 0; });
}

TEST(SettingsChanges, PendingChangesAreReplayedUntilTheyEnd) {
    MemoryStore store;
    store.put("exposure_ev = 5\nbloom = 0.25\nsaved = 1\n");
    PendingSettingsChange* first = begin_settings_change(with_exposure(1), with_exposure(0));
    PendingSettingsChange* second = begin_settings_change(with_exposure(2), with_exposure(1));
    ASSERT_TRUE(first && second);
    ViewerSettings read = read_viewer_settings();
    EXPECT_EQ(read.exposure_ev, 2);
    EXPECT_EQ(read.look.bloom.strength, parse_viewer_settings("bloom = 0.25\n").look.bloom.strength);
    end_settings_change(first, true);
    EXPECT_EQ(read_viewer_settings().exposure_ev, 2);
    end_settings_change(second, false);
    EXPECT_EQ(read_viewer_settings().exposure_ev, 5);
    ViewerSettings peeked;
    ASSERT_TRUE(peek_viewer_settings(peeked));
    EXPECT_EQ(peeked.exposure_ev, 5);
    EXPECT_EQ(open_settings_changes(), 0u);
}

TEST(SettingsChanges, ChangesOfAnotherFileAreNotReplayed) {
    MemoryStore store;
    store.put("exposure_ev = 5\n");
    store.set_path(L"C:\\elsewhere\\viewer.ini");
    PendingSettingsChange* other = begin_settings_change(with_exposure(1), with_exposure(0));
    store.set_path(L"C:\\users\\u\\AppData\\Roaming\\Tarnwick\\viewer.ini");
    EXPECT_EQ(read_viewer_settings().exposure_ev, 5);
    end_settings_change(other, false);
}

TEST(SettingsChanges, TableHolds64AndNullIsHarmless) {
    MemoryStore store;
    std::vector<PendingSettingsChange*> open;
    for (int i = 0; i < 64; ++i) open.push_back(begin_settings_change(ViewerSettings{}, ViewerSettings{}));
    for (PendingSettingsChange* p : open) EXPECT_NE(p, nullptr);
    EXPECT_EQ(begin_settings_change(ViewerSettings{}, ViewerSettings{}), nullptr);
    end_settings_change(nullptr, true);
    end_settings_change(nullptr, false);
    for (PendingSettingsChange* p : open) end_settings_change(p, false);
    EXPECT_EQ(open_settings_changes(), 0u);
    PendingSettingsChange* again = begin_settings_change(ViewerSettings{}, ViewerSettings{});
    EXPECT_NE(again, nullptr);
    end_settings_change(again, false);
}

// A read whose pass saw a change committed makes another pass, at most four.
TEST(SettingsChanges, ReadPassesAgainWhileChangesCommit) {
    MemoryStore store;
    store.put("exposure_ev = 5\n");
    PendingSettingsChange* change = begin_settings_change(with_exposure(1), with_exposure(0));
    store.on_load([&] {
        // Saved meanwhile: the file now holds it and the change ends.
        if (!change) return;
        store.put("exposure_ev = 1\n");
        end_settings_change(std::exchange(change, nullptr), true);
    });
    int before = store.loads();
    EXPECT_EQ(read_viewer_settings().exposure_ev, 1);
    EXPECT_EQ(store.loads() - before, 2);

    // Commits during every pass: four passes, and what the fourth collected.
    PendingSettingsChange* kept = begin_settings_change(with_exposure(7), with_exposure(0));
    store.on_load([] { end_settings_change(begin_settings_change(ViewerSettings{}, ViewerSettings{}), true); });
    before = store.loads();
    EXPECT_EQ(read_viewer_settings().exposure_ev, 7);
    EXPECT_EQ(store.loads() - before, 4);
    store.on_load({});
    end_settings_change(kept, false);
}

TEST(SettingsChanges, PublishedCopyBelongsToItsFile) {
    MemoryStore store;
    publish_viewer_settings(with_exposure(3));
    ViewerSettings peeked;
    ASSERT_TRUE(peek_viewer_settings(peeked));
    EXPECT_EQ(peeked.exposure_ev, 3);
    store.set_path(L"D:\\other\\Tarnwick\\viewer.ini");
    ViewerSettings untouched = with_exposure(9);
    EXPECT_FALSE(peek_viewer_settings(untouched));
    EXPECT_EQ(untouched.exposure_ev, 9);
}

// A read that began before a change was posted publishes after it: the
// read's copy is older than the change's and must not replace it.
TEST(SettingsChanges, SlowReadDoesNotReplaceALaterPublication) {
    MemoryStore store;
    store.put("exposure_ev = 1\n");
    read_viewer_settings();
    std::mutex lock;
    std::condition_variable wake;
    bool in_load = false;
    bool go_on = false;
    store.on_load([&] {
        std::unique_lock<std::mutex> hold(lock);
        in_load = true;
        wake.notify_all();
        wake.wait(hold, [&] { return go_on; });
    });
    std::thread reader([] { read_viewer_settings(); });
    {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [&] { return in_load; });
    }
    store.on_load({});
    PendingSettingsChange* change = begin_settings_change(with_exposure(4), with_exposure(1));
    publish_viewer_settings(with_exposure(4));
    {
        std::lock_guard<std::mutex> hold(lock);
        go_on = true;
        wake.notify_all();
    }
    reader.join();
    ViewerSettings peeked;
    ASSERT_TRUE(peek_viewer_settings(peeked));
    EXPECT_EQ(peeked.exposure_ev, 4);
    end_settings_change(change, false);
}

// A save publishes what it wrote with the changes still pending replayed:
// a change begun and not yet saved stays in the published copy.
TEST(SettingsChanges, SavePublishesWithPendingChangesReplayed) {
    MemoryStore store;
    store.put("exposure_ev = 1\n");
    const ViewerSettings file = read_viewer_settings();
    PendingSettingsChange* change = begin_settings_change(with_exposure(4), file);
    ViewerSettings after = file;
    after.env_id = 9;
    ASSERT_TRUE(save_viewer_settings_serialised(after, file));
    ViewerSettings peeked;
    ASSERT_TRUE(peek_viewer_settings(peeked));
    EXPECT_EQ(peeked.env_id, 9);
    EXPECT_EQ(peeked.exposure_ev, 4);
    EXPECT_EQ(store.on_disk().exposure_ev, 1);  // not saved yet
    end_settings_change(change, false);
}

// A window-less ask while another is under way starts no second job; once
// it has finished, the next one does.
TEST(SettingsChanges, WindowlessAsksDoNotPileUp) {
    MemoryStore store;
    store.put("exposure_ev = 6\n");
    // Shared with the jobs, which may outlive this test by a moment.
    struct Gate {
        std::mutex lock;
        std::condition_variable wake;
        bool open = false;
        std::atomic<int> loads{0};
    };
    const auto gate = std::make_shared<Gate>();
    store.on_load([gate] {
        gate->loads.fetch_add(1);
        std::unique_lock<std::mutex> hold(gate->lock);
        gate->wake.wait(hold, [&] { return gate->open; });
    });
    ask_viewer_settings(nullptr, 0);
    ASSERT_TRUE(eventually([&] { return gate->loads.load() == 1; }));
    ask_viewer_settings(nullptr, 0);
    {
        std::lock_guard<std::mutex> hold(gate->lock);
        gate->open = true;
        gate->wake.notify_all();
    }
    ASSERT_TRUE(eventually([] {
        ViewerSettings s;
        return peek_viewer_settings(s) && s.exposure_ev == 6;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(gate->loads.load(), 1);
    // The flag is down again once the job has read: a later ask starts one.
    store.put("exposure_ev = 7\n");
    ASSERT_TRUE(eventually([&] {
        ask_viewer_settings(nullptr, 0);
        return gate->loads.load() > 1;
    }));
    // Its read published; a moment for the job to end before the process
    // may.
    ASSERT_TRUE(eventually([] {
        ViewerSettings s;
        return peek_viewer_settings(s) && s.exposure_ev == 7;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    store.on_load({});
}

// Jobs that cannot start: the pending change of the posted one is ended at
// once, and a window-less ask that could not start holds no later ask off.
TEST(SettingsChanges, RefusedJobsLeaveNothingBehind) {
    MemoryStore store;
    store.put("exposure_ev = 3\n");
    ASSERT_EQ(read_viewer_settings().exposure_ev, 3);
    tarnwick::set_detached_faults(tarnwick::detached_fault_thread | tarnwick::detached_fault_pool);
    ask_viewer_settings(nullptr, 0);
    post_viewer_settings_change([](ViewerSettings& s) { s.exposure_ev = 8; });
    EXPECT_EQ(open_settings_changes(), 0u);
    tarnwick::set_detached_faults(0);
    store.put("exposure_ev = 5\n");
    // Neither refused ask holds this one off.
    ask_viewer_settings(nullptr, 0);
    EXPECT_TRUE(eventually([] {
        ViewerSettings s;
        return peek_viewer_settings(s) && s.exposure_ev == 5;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(store.on_disk().exposure_ev, 5);
}

TEST(SettingsChanges, PostedChangeIsSeenAtOnceAndReachesTheFile) {
    MemoryStore store;
    store.put("take_commands = 1\nexposure_ev = 2\nsaved = 1\n");
    ASSERT_EQ(read_viewer_settings().take_commands, 1);
    post_viewer_settings_change([](ViewerSettings& s) { s.take_commands = 0; });
    ViewerSettings peeked;
    ASSERT_TRUE(peek_viewer_settings(peeked));
    EXPECT_EQ(peeked.take_commands, 0);
    EXPECT_EQ(read_viewer_settings().take_commands, 0);
    ASSERT_TRUE(jobs_done());
    // Ended as saved: the file must hold it, since readers stop replaying.
    const ViewerSettings on_disk = store.on_disk();
    EXPECT_EQ(on_disk.take_commands, 0);
    EXPECT_EQ(on_disk.exposure_ev, 2);  // untouched members keep the file's values
    EXPECT_EQ(read_viewer_settings().take_commands, 0);
    ASSERT_TRUE(peek_viewer_settings(peeked));
    EXPECT_EQ(peeked.take_commands, 0);
}

TEST(SettingsChanges, ChangeWithoutAPublishedCopyIsStillSaved) {
    MemoryStore store;
    store.set_path(L"C:\\fresh\\viewer.ini");  // nothing published for it
    store.put("exposure_ev = 2\n");
    post_viewer_settings_change([](ViewerSettings& s) { s.env_id = 12; });
    EXPECT_TRUE(eventually([&] { return store.on_disk().env_id == 12; }));
    EXPECT_EQ(store.on_disk().exposure_ev, 2);
    // The job publishes what it wrote last, without a further look at the
    // store; a moment for it to finish before the store goes.
    EXPECT_TRUE(eventually([] {
        ViewerSettings s;
        return peek_viewer_settings(s) && s.env_id == 12;
    }));
}

TEST(SettingsChanges, ChangeThatThrowsIsAbandoned) {
    MemoryStore store;
    store.put("exposure_ev = 2\n");
    read_viewer_settings();
    const int writes = store.writes(0);
    post_viewer_settings_change([](ViewerSettings&) { throw 1; });
    EXPECT_EQ(open_settings_changes(), 0u);
    ViewerSettings peeked;
    ASSERT_TRUE(peek_viewer_settings(peeked));
    EXPECT_EQ(peeked.exposure_ev, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(store.writes(0), writes);
}

TEST(SettingsChanges, FailedSaveWithdrawsThePostedChange) {
    MemoryStore store;
    store.put("exposure_ev = 1\n");
    // The save fails only once the posted change has been seen: on a loaded
    // machine a save failing at once could withdraw it before the look.
    std::atomic<bool> posted{false}, looked{false};
    store.refuse(
        [&posted, &looked] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (posted && !looked && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        },
        true);
    ASSERT_EQ(read_viewer_settings().exposure_ev, 1);
    posted = true;
    post_viewer_settings_change([](ViewerSettings& s) { s.exposure_ev = 4; });
    ViewerSettings peeked;
    const bool seen = peek_viewer_settings(peeked);
    looked = true;
    ASSERT_TRUE(seen);
    EXPECT_EQ(peeked.exposure_ev, 4);
    ASSERT_TRUE(jobs_done());
    EXPECT_TRUE(eventually([] {
        ViewerSettings s;
        return peek_viewer_settings(s) && s.exposure_ev == 1;
    }));
    EXPECT_EQ(read_viewer_settings().exposure_ev, 1);
    EXPECT_FALSE(save_viewer_settings_serialised(with_exposure(3), with_exposure(1)));
}

// Copies written within one tick of the clock: whichever root a save lands
// in, its copy is the one the next read takes, and the next save carries it
// over into the other root.
TEST(SettingsChanges, CopiesWrittenInOneTickCombineInSaveOrder) {
    MemoryStore store;
    int write = 0;
    // Saves 2 and 4 find the roaming root refusing and land in LocalLow.
    store.refuse([&write] { return ++write % 2 == 0; }, false);
    int32_t ViewerSettings::*const members[5] = {&ViewerSettings::record_size, &ViewerSettings::record_fps,
                                                 &ViewerSettings::sprite_frames, &ViewerSettings::sprite_cell,
                                                 &ViewerSettings::env_id};
    for (int i = 0; i < 5; ++i) {
        const ViewerSettings before = read_viewer_settings();
        ViewerSettings after = before;
        after.*members[i] = 10 + i;
        ASSERT_TRUE(save_viewer_settings_serialised(after, before));
        const ViewerSettings seen = read_viewer_settings();
        for (int j = 0; j <= i; ++j) EXPECT_EQ(seen.*members[j], 10 + j) << "save " << i << " member " << j;
    }
    EXPECT_EQ(store.writes(0), 3);
    EXPECT_EQ(store.writes(1), 2);
    // Every save stamped above both copies it merged against.
    EXPECT_GT(saved_stamp_ticks(store.roaming()), saved_stamp_ticks(store.fallback()));
    EXPECT_EQ(saved_stamp_ticks(store.roaming()), kTick0 + 4);
    EXPECT_EQ(saved_stamp_ticks(store.fallback()), kTick0 + 3);
}

// Eight threads each post a change of a member of its own while eight more
// read and peek, with the roaming root refusing now and then and every save
// in one tick: every change reaches the file, and once a reader has seen a
// change it never sees it gone again.
TEST(SettingsChanges, ConcurrentChangesAreAllSavedAndStayVisible) {
    MemoryStore store;
    store.slow();
    std::mt19937 pick(7);
    std::mutex pick_lock;
    store.refuse(
        [&] {
            std::lock_guard<std::mutex> hold(pick_lock);
            return pick() % 3 == 0;
        },
        false);
    read_viewer_settings();
    static int32_t ViewerSettings::*const members[8] = {
        &ViewerSettings::record_size,   &ViewerSettings::record_samples, &ViewerSettings::record_format,
        &ViewerSettings::record_fps,    &ViewerSettings::sprite_frames,  &ViewerSettings::sprite_cell,
        &ViewerSettings::sprite_directions, &ViewerSettings::env_id};
    auto seen_mask = [](const ViewerSettings& s) {
        unsigned mask = 0;
        for (int w = 0; w < 8; ++w)
            if (s.*members[w] == 10 + w) mask |= 1u << w;
        return mask;
    };
    std::atomic<bool> stop{false};
    std::atomic<int> regressions{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 8; ++r)
        readers.emplace_back([&, r] {
            unsigned seen_peek = 0, seen_read = 0;
            while (!stop.load()) {
                ViewerSettings peeked;
                if (peek_viewer_settings(peeked)) {
                    const unsigned mask = seen_mask(peeked);
                    if ((mask & seen_peek) != seen_peek) regressions.fetch_add(1);
                    seen_peek |= mask;
                }
                if (r % 2 == 0) {
                    const unsigned mask = seen_mask(read_viewer_settings());
                    if ((mask & seen_read) != seen_read) regressions.fetch_add(1);
                    seen_read |= mask;
                }
            }
        });
    std::vector<std::thread> writers;
    std::atomic<int> own_missing{0};
    for (int w = 0; w < 8; ++w)
        writers.emplace_back([w, &own_missing, &seen_mask] {
            post_viewer_settings_change([w](ViewerSettings& s) { s.*members[w] = 10 + w; });
            for (int i = 0; i < 50; ++i) {
                ViewerSettings peeked;
                if (!peek_viewer_settings(peeked) || !(seen_mask(peeked) & (1u << w))) own_missing.fetch_add(1);
            }
        });
    for (std::thread& t : writers) t.join();
    const bool done = jobs_done();
    stop.store(true);
    for (std::thread& t : readers) t.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(seen_mask(store.on_disk()), 0xFFu);
    EXPECT_EQ(seen_mask(read_viewer_settings()), 0xFFu);
    ViewerSettings peeked;
    ASSERT_TRUE(peek_viewer_settings(peeked));
    EXPECT_EQ(seen_mask(peeked), 0xFFu);
    EXPECT_EQ(regressions.load(), 0);
    EXPECT_EQ(own_missing.load(), 0);
}

}  // namespace
