// The writers' store steps against stand-in stores: settings jobs that
// merge instead of losing a change, pending changes ended exactly once,
// failed settings writes handed back with a capped back-off, the animation
// hash and notice, the two bookmark writes, and journal appends merging.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../../services/log_capture.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "tarnwick/viewer_records/writers/store_steps.h"

using namespace tarnwick::dopus;
using tw_test::eventually;
using tw_test::WarnLines;

namespace {

// Runs the writers' steps against in-memory stores and checks what reached them. Some tests call a
// step directly on the test's own thread; others post jobs through a LatestWriter and wait until
// no write is pending and the writer has stopped before reading the results. The settings tests
// share one fake store, whose callbacks record into its fields under its mutex, because a posted
// job's save runs while the test goes on. Exposure values serve as labels: a job goes from one
// number to another, so a recorded pair shows which changes a write covered.
ViewerSettings settings_at(float ev) {
    ViewerSettings s;
    s.exposure_ev = ev;
    return s;
}

// A settings store that records its calls; saves can be held and refused.
struct FakeSettingsStore {
    // Each callback takes this lock. The test takes it too wherever a writer may still be at work,
    // and reads the fields without it once the writer has settled.
    std::mutex lock;
    std::condition_variable changed;
    // While set, a save stops inside the store until release(), which gives a test time to queue
    // more jobs behind it.
    bool hold = false;
    // Counts saves that have begun, held ones included, and is never lowered; a save reaches the
    // list below only once it is let through.
    int saving = 0;
    bool refuse = false;
    bool table_full = false;
    bool post_refused = false;
    std::vector<std::pair<float, float>> saves;  // (after, before) exposure
    std::map<PendingSettingsChange*, int> ends;  // token -> times ended
    // Keeps every call in order, those with a null change too, while the map above counts real
    // tokens only.
    std::vector<std::pair<PendingSettingsChange*, bool>> end_calls;
    std::vector<float> handed_back;  // exposure of the settings posted back
    // Only the addresses of these bytes matter: each is a distinct handle that is never read
    // through. One store can hand out 64 of them.
    char tokens[64] = {};
    int next_token = 0;

    // Takes no lock itself, so the caller must already hold it; the mutex is not recursive. The
    // index doubles as the number of tokens handed out, which the merge test checks.
    PendingSettingsChange* token() { return reinterpret_cast<PendingSettingsChange*>(&tokens[next_token++]); }

    // The callbacks keep a bare pointer to this store, so it has to outlive every write made
    // through them.
    std::shared_ptr<const SettingsStoreCalls> calls() {
        auto c = std::make_shared<SettingsStoreCalls>();
        c->save = [this](const ViewerSettings& after, const ViewerSettings& before) {
            std::unique_lock<std::mutex> held(lock);
            // Counted before the wait, so that a test can tell a save is in progress while it is
            // still held.
            ++saving;
            changed.notify_all();
            // Waiting gives up the mutex, so job() and begin_change can still hand out tokens
            // while a save is held.
            changed.wait(held, [&] { return !hold; });
            saves.emplace_back(after.exposure_ev, before.exposure_ev);
            return !refuse;
        };
        c->begin_change = [this](const ViewerSettings&, const ViewerSettings&) -> PendingSettingsChange* {
            std::lock_guard<std::mutex> held(lock);
            // Null stands for a table with no room for another pending change.
            return table_full ? nullptr : token();
        };
        c->end_change = [this](PendingSettingsChange* change, bool saved) {
            std::lock_guard<std::mutex> held(lock);
            end_calls.emplace_back(change, saved);
            if (change) ++ends[change];
        };
        c->post_failed = [this](void*, std::unique_ptr<ViewerSettings>& previous) {
            std::lock_guard<std::mutex> held(lock);
            // Noted before the refusal is considered, so a refused post shows up in the list as
            // well.
            handed_back.push_back(previous->exposure_ev);
            // On refusal the pointer is left untouched, and the copy still belongs to the caller.
            if (post_refused) return false;
            previous.reset();  // the window frees what it was given
            return true;
        };
        return c;
    }
    void release() {
        std::lock_guard<std::mutex> held(lock);
        hold = false;
        changed.notify_all();
    }
};

// Builds a job as it looks when its change has already begun: it takes a token of its own, which
// therefore counts towards the totals the tests expect.
SettingsJob job(FakeSettingsStore& store, float after, float before, void* window) {
    SettingsJob j;
    j.settings = settings_at(after);
    j.previous = settings_at(before);
    j.window = window;
    std::lock_guard<std::mutex> held(store.lock);
    j.pending_change = store.token();
    return j;
}

// The pending count takes no writer as argument, so the writer's own running flag is checked as
// well. Only after both may a test read the store without its lock.
bool settles(const std::shared_ptr<LatestWriter<SettingsJob>>& writer) {
    return eventually([&] { return pending_write_count() == 0 && !writer->running.load(); });
}

}  // namespace

// Settings changes made while an earlier write runs: the ones that wait
// merge into one write from the oldest "before" to the newest settings, so
// that no change is lost from viewer.ini; every pending change is ended
// once, the written ones as saved.
TEST(SettingsStoreStep, WaitingJobsMergeAndEveryPendingChangeEndsOnce) {
    struct Case {
        const char* name;
        bool table_full;
        std::vector<std::pair<float, float>> saves;
        size_t tokens;            // tokens handed out in all
        size_t ended_as_saved;
    };
    // Job 1 (0 to 1) is being saved while jobs 2 (1 to 2) and 3 (2 to 3) wait, so the second write
    // is {3, 1}. Three jobs bring three tokens and the merge begins a fourth; the first job's and
    // the merged one end as saved, the other two unsaved. With a full table there is no fourth
    // token: job 3's stands for the merged write, and only job 2's ends unsaved.
    const Case cases[] = {
        {"the merged write spans from the second job's before", false, {{1, 0}, {3, 1}}, 4, 2},
        {"a full table keeps the newest job's own change", true, {{1, 0}, {3, 1}}, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSettingsStore store;
        store.hold = true;
        auto health = std::make_shared<SettingsWriteHealth>();
        SettingsStoreStep step{store.calls(), health};
        auto writer = std::make_shared<LatestWriter<SettingsJob>>();
        post_latest_counted(writer, job(store, 1, 0, &store), step);
        // The first job must be inside its save before the others are posted; otherwise it could
        // still be waiting and merge with them.
        ASSERT_TRUE(eventually([&] {
            std::lock_guard<std::mutex> held(store.lock);
            return store.saving == 1;
        }));
        store.table_full = c.table_full;
        post_latest_counted(writer, job(store, 2, 1, &store), step);
        post_latest_counted(writer, job(store, 3, 2, &store), step);
        // One write is held and one waits: the third job joined the second rather than adding to
        // the count.
        EXPECT_EQ(pending_write_count(), 2);
        store.release();
        ASSERT_TRUE(settles(writer));
        EXPECT_EQ(store.saves, c.saves);
        EXPECT_EQ(size_t(store.next_token), c.tokens);
        EXPECT_EQ(store.ends.size(), c.tokens);
        for (const auto& [token, times] : store.ends) EXPECT_EQ(times, 1);
        EXPECT_EQ(size_t(std::count_if(store.end_calls.begin(), store.end_calls.end(),
                                       [](const auto& e) { return e.second; })),
                  c.ended_as_saved);
        EXPECT_TRUE(store.handed_back.empty());
        EXPECT_EQ(health->failures.load(), 0u);
    }
}

// A failed write ends its change unsaved and hands the previous settings
// back to the window; without a window, or when the post fails, the step
// frees the copy itself (the sanitizers would see a leak).
TEST(SettingsStoreStep, AFailedWriteIsHandedBackToTheWindow) {
    struct Case {
        const char* name;
        bool window;
        bool post_refused;
        std::vector<float> handed_back;
    };
    const Case cases[] = {
        {"posted to the window", true, false, {4}},
        {"the post fails", true, true, {4}},
        {"no window", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSettingsStore store;
        store.refuse = true;
        store.post_refused = c.post_refused;
        auto health = std::make_shared<SettingsWriteHealth>();
        SettingsStoreStep step{store.calls(), health};
        SettingsJob j = job(store, 5, 4, c.window ? &store : nullptr);
        // Kept aside because the step clears the job's pointer once the change has ended.
        PendingSettingsChange* token = j.pending_change;
        step(j);
        EXPECT_EQ(store.handed_back, c.handed_back);
        ASSERT_EQ(store.end_calls.size(), 1u);
        EXPECT_EQ(store.end_calls[0], std::make_pair(token, false));
        // A cleared pointer keeps the same change from being ended a second time.
        EXPECT_EQ(j.pending_change, nullptr);
        EXPECT_EQ(health->failures.load(), 1u);
        store.refuse = false;
        SettingsJob later = job(store, 6, 4, nullptr);
        step(later);
        EXPECT_EQ(health->failures.load(), 0u) << "a write that lands ends the run of failures";
    }
}

TEST(SettingsStoreStep, RetriesOfAnUnwritableStoreBackOffUpToAMinute) {
    // The delay is 400 ms for the first failure and doubles with each further one: 3 gives 400 * 4
    // = 1600, 8 gives 51200, and 9 would give 102400 but is cut to 60000. The huge counts check
    // that the doubling doesn't overflow.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 400}, {1, 400}, {2, 800}, {3, 1600}, {5, 6400}, {8, 51200}, {9, 60000}, {40, 60000}, {4000000000u, 60000},
    };
    for (const auto& [failures, delay] : cases) EXPECT_EQ(settings_retry_delay_ms(failures), delay) << failures;
    // Drops lines captured earlier, so that the match below counts only the one logged here.
    WarnLines::get().take();
    SettingsWriteHealth health;
    health.failures = 3;
    EXPECT_EQ(note_settings_retry(health), 1600u);
    EXPECT_EQ(WarnLines::get().matching("settings: viewer.ini could not be written; trying again in 1.6 s").size(), 1u);
}

// The saved-animation cell and the notice come before the write and stand
// whether or not it lands; only the log tells of a failure.
TEST(AnimStoreStep, TheHashAndNoticeGoBeforeTheWrite) {
    for (bool lands : {true, false}) {
        SCOPED_TRACE(lands ? "the write lands" : "the write fails");
        std::vector<std::string> order;
        auto calls = std::make_shared<AnimStoreCalls>();
        calls->write_timeline = [](const tarnwick::AnimAsset& a) { return "version 1\nname " + a.name + "\n"; };
        calls->post_saved = [&](void*) { order.push_back("posted"); };
        calls->save = [&](const std::wstring&, const tarnwick::AnimAsset&) {
            order.push_back("saved");
            return lands;
        };
        auto cell = std::make_shared<std::atomic<uint64_t>>(0);
        int window = 0;
        AnimStoreStep step{calls, cell, &window};
        AnimRecord record;
        record.model_path = L"C:\\Models\\walk.glb";
        record.animation.name = "walk";
        EXPECT_EQ(step(record), lands);
        // The cell holds the hash of the text write_timeline returned, even in the round where the
        // save fails.
        EXPECT_EQ(cell->load(), animation_text_hash("version 1\nname walk\n"));
        EXPECT_EQ(order, (std::vector<std::string>{"posted", "saved"}));
        step.window = nullptr;
        order.clear();
        step(record);
        EXPECT_EQ(order, (std::vector<std::string>{"saved"})) << "no window, no notice";
    }
}

TEST(BookmarkStoreStep, OnlyTheWriteUnderTheModelPathReportsFailure) {
    struct Case {
        const char* name;
        const wchar_t* content_key;
        bool content_key_only;
        std::vector<std::wstring> failing;
        std::vector<std::wstring> writes;
        bool ok;
    };
    const std::wstring model = L"C:\\Models\\robot.glb", key = L"mesh:00000000deadbeef";
    // The model path is written first, then the content key if there is one. A failure under the
    // key leaves the result true, even when the key's write is the only one.
    const Case cases[] = {
        {"no content key: one write", L"", false, {}, {model}, true},
        {"a content key: two writes", key.c_str(), false, {}, {model, key}, true},
        {"the content key's write fails unreported", key.c_str(), false, {key}, {model, key}, true},
        {"the model path's write fails", key.c_str(), false, {model}, {model, key}, false},
        {"the copy to the content key alone", key.c_str(), true, {key}, {key}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::wstring> writes;
        auto calls = std::make_shared<BookmarkStoreCalls>();
        calls->save = [&](const std::wstring& where, const BookmarkSlots&) {
            // Recorded before the outcome is decided, so a failing write still counts as
            // attempted.
            writes.push_back(where);
            return std::find(c.failing.begin(), c.failing.end(), where) == c.failing.end();
        };
        BookmarkStoreStep step{calls, 1, c.content_key_only};
        BookmarksJob j;
        j.model_path = model;
        j.content_key = c.content_key;
        EXPECT_EQ(step(j), c.ok);
        EXPECT_TRUE(writes == c.writes);
    }
    // The slot index counts from zero, so 2 reads as bookmark 3 in the message. No store is
    // needed, as only the text is asked for.
    const BookmarkStoreStep third{nullptr, 2};
    EXPECT_EQ(third.failure_text(),
              "bookmarks: bookmark 3 could not be saved and will not survive this session");
}

// Journal appends that wait merge: the older steps first, "ends" from
// either, the reply job of the newer unless it has none.
TEST(JournalAppend, WaitingAppendsMergeWithoutLosingAStepOrAReply) {
    auto append = [](std::vector<std::string> names, bool ends, uint64_t job, void* window) {
        JournalAppend a;
        for (std::string& n : names) {
            tarnwick::script::SceneScript s;
            s.name = std::move(n);
            a.steps.push_back(std::move(s));
        }
        a.ends = ends;
        a.reply_job = job;
        a.reply_window = window;
        return a;
    };
    // Two distinct addresses that stand for windows; nothing reads the values.
    int w1 = 0, w2 = 0;
    struct Case {
        const char* name;
        JournalAppend older, newer;
        std::vector<std::string> steps;
        bool ends;
        uint64_t job;
        void* window;
    };
    // Job 0 means that no reply is wanted. In the third case the newer append has job 0, so it
    // takes over job 9 together with its window w1; in the last it has job 5 and keeps its own
    // pair.
    Case cases[] = {
        {"two steps", append({"a"}, false, 0, nullptr), append({"b", "c"}, false, 0, nullptr), {"a", "b", "c"},
         false, 0, nullptr},
        {"a stop after a step keeps its flag and reply", append({"a"}, false, 0, nullptr),
         append({}, true, 9, &w2), {"a"}, true, 9, &w2},
        {"a step after a stop keeps the stop's flag and reply", append({}, true, 9, &w1),
         append({"b"}, false, 0, nullptr), {"b"}, true, 9, &w1},
        {"the newer reply wins", append({"a"}, false, 4, &w1), append({"b"}, false, 5, &w2), {"a", "b"}, false,
         5, &w2},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is gathered in the newer append, and the older one is left without steps.
        merge_older_record(c.newer, c.older);
        std::vector<std::string> names;
        for (const tarnwick::script::SceneScript& s : c.newer.steps) names.push_back(s.name);
        EXPECT_EQ(names, c.steps);
        EXPECT_EQ(c.newer.ends, c.ends);
        EXPECT_EQ(c.newer.reply_job, c.job);
        EXPECT_EQ(c.newer.reply_window, c.window);
        EXPECT_TRUE(c.older.steps.empty());
    }
}

// A failed side-file write names the record's kind and the model's file,
// never the folders above it or what the record held.
TEST(StoreStep, AFailedWriteNamesTheKindAndTheFileOnly) {
    struct Case {
        const wchar_t* path;
        const char* line;
    };
    // Both kinds of slash end a folder name. A line break in a file name is written as \x0a, so
    // the warning stays on one line, and an empty path drops the brackets altogether.
    const Case cases[] = {
        {L"C:\\Users\\ann\\secret project\\walker.glb", "rig: the weight painting draft could not be saved (walker.glb)"},
        {L"C:/models/one/two.fbx", "rig: the weight painting draft could not be saved (two.fbx)"},
        {L"bare.stl", "rig: the weight painting draft could not be saved (bare.stl)"},
        {L"C:\\models\\new\nline.obj", "rig: the weight painting draft could not be saved (new\\x0aline.obj)"},
        {L"", "rig: the weight painting draft could not be saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto writer = std::make_shared<LatestWriter<PaintDraftRecord>>();
        StoreStep<PaintDraftRecord> step{[](PaintDraftRecord&) { return false; }, draft_save_failure};
        PaintDraftRecord record;
        record.model_path = c.path;
        auto draft = std::make_shared<WeightPaintDraft>();
        draft->rig.bones.resize(1);
        // Gives the draft recognisable content, so the check at the end would notice if any of it
        // reached the log.
        draft->rig.bones[0].name = "hidden_bone_name";
        record.draft = draft;
        WarnLines::get().take();
        post_latest_counted(writer, std::move(record), step);
        ASSERT_TRUE(eventually([&] { return pending_write_count() == 0 && !writer->running.load(); }));
        const std::vector<std::string> lines = WarnLines::get().take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.line);
        EXPECT_EQ(lines[0].find("secret"), std::string::npos);
        EXPECT_EQ(lines[0].find("hidden_bone_name"), std::string::npos);
    }
}
