// Latest-wins writers: which records reach the store for interleavings of
// posts and writes, merging records, failing and throwing store steps,
// stranded writers, the pending-write wait and the pruning of writer maps.
// Writes are held at a gate so that each interleaving happens for certain.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../../services/log_capture.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"

using namespace tarnwick::dopus;
using tw_test::eventually;
using tw_test::WarnLines;

namespace {

// What the store saw: the records written in order, the ones destroyed
// unwritten, and how many writes ran at once.
struct Probe {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> written;
    std::vector<int> dropped;
    int entered = 0;
    int released = 0;
    bool gated = true;
    int active = 0;
    int most_active = 0;

    void release(int writes = 1) {
        std::lock_guard<std::mutex> hold(lock);
        released += writes;
        changed.notify_all();
    }
    void open() {
        std::lock_guard<std::mutex> hold(lock);
        gated = false;
        changed.notify_all();
    }
    bool wait_entered(int writes) {
        return eventually([&] {
            std::lock_guard<std::mutex> hold(lock);
            return entered >= writes;
        });
    }
    std::vector<std::string> written_now() {
        std::lock_guard<std::mutex> hold(lock);
        return written;
    }
    std::vector<int> dropped_now() {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<int> sorted = dropped;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
};

std::string joined(const std::vector<int>& ids) {
    std::string text;
    for (int id : ids) text += (text.empty() ? "" : "+") + std::to_string(id);
    return text;
}

// A record that tells its probe when it dies unwritten. Moving leaves the
// source without ids and probe, so only the last holder reports.
struct Rec {
    Rec(int id, std::shared_ptr<Probe> p) : ids{id}, probe(std::move(p)) {}
    Rec(Rec&&) = default;
    Rec& operator=(Rec&&) = default;
    ~Rec() {
        if (!probe || written) return;
        std::lock_guard<std::mutex> hold(probe->lock);
        for (int id : ids) probe->dropped.push_back(id);
    }
    std::vector<int> ids;
    std::shared_ptr<Probe> probe;
    bool written = false;
};

// The same, merging like the journal: an older unwritten record's ids go
// before the newer one's.
struct JournalRec : Rec {
    using Rec::Rec;
};
void merge_older_record(JournalRec& newer, JournalRec& older) {
    newer.ids.insert(newer.ids.begin(), older.ids.begin(), older.ids.end());
    older.ids.clear();
}

// The store step: waits at the gate, then records the write. Fails the ids
// in `fail` and throws for the ids in `raise`.
struct GatedStep {
    std::shared_ptr<Probe> probe;
    std::vector<int> fail;
    std::vector<int> raise;

    bool operator()(Rec& record) {
        std::unique_lock<std::mutex> hold(probe->lock);
        const int turn = ++probe->entered;
        probe->most_active = std::max(probe->most_active, ++probe->active);
        probe->changed.notify_all();
        probe->changed.wait(hold, [&] { return !probe->gated || probe->released >= turn; });
        --probe->active;
        record.written = true;
        probe->written.push_back(joined(record.ids));
        const int id = record.ids.empty() ? 0 : record.ids.back();
        if (std::find(raise.begin(), raise.end(), id) != raise.end()) throw std::runtime_error("the disk went away");
        return std::find(fail.begin(), fail.end(), id) == fail.end();
    }
    std::string failure_text() const { return "test: the record could not be kept"; }
};

template <typename T>
bool settles(const std::shared_ptr<LatestWriter<T>>& writer) {
    return eventually([&] { return pending_write_count() == 0 && !writer->running.load(); });
}

struct FaultScope {
    explicit FaultScope(uint32_t faults) { tarnwick::set_detached_faults(faults); }
    ~FaultScope() { tarnwick::set_detached_faults(0); }
};
constexpr uint32_t no_worker = tarnwick::detached_fault_thread | tarnwick::detached_fault_pool;

// One scripted interleaving: post a record (and check the count after it),
// wait until the worker is inside its n-th write, let one write finish.
struct Op {
    enum Kind { post, inside, release } kind;
    int value;
    int count_after = -1;
};
Op post(int id, int count_after = -1) { return {Op::post, id, count_after}; }
Op inside(int write) { return {Op::inside, write}; }
Op release() { return {Op::release, 0}; }

struct Script {
    const char* name;
    std::vector<Op> ops;
    std::vector<std::string> written;
    std::vector<int> dropped;
};

template <typename T>
void run_script(const Script& s) {
    SCOPED_TRACE(s.name);
    auto probe = std::make_shared<Probe>();
    auto writer = std::make_shared<LatestWriter<T>>();
    for (const Op& op : s.ops) {
        switch (op.kind) {
        case Op::post:
            post_latest_counted(writer, T(op.value, probe), GatedStep{probe});
            if (op.count_after >= 0) {
                EXPECT_EQ(pending_write_count(), op.count_after) << "after post " << op.value;
            }
            break;
        case Op::inside:
            ASSERT_TRUE(probe->wait_entered(op.value));
            break;
        case Op::release:
            probe->release();
            break;
        }
    }
    probe->open();
    ASSERT_TRUE(settles(writer));
    EXPECT_EQ(probe->written_now(), s.written);
    EXPECT_EQ(probe->dropped_now(), s.dropped);
    EXPECT_EQ(probe->most_active, 1);
    EXPECT_EQ(writer->pending.load(), nullptr);
}

}  // namespace

TEST(LatestWriter, OnlyTheNewestWaitingRecordIsWritten) {
    const Script scripts[] = {
        {"a burst while the first write runs: the last of the burst follows it",
         {post(1, 1), inside(1), post(2, 2), post(3, 2), post(4, 2), release(), inside(2), release()},
         {"1", "4"},
         {2, 3}},
        {"a post during a write is written next by the same worker",
         {post(1), inside(1), post(2, 2), release(), inside(2), release()},
         {"1", "2"},
         {}},
        {"a post to a drained writer starts a new worker",
         {post(1), inside(1), release(), post(2), inside(2), release()},
         {"1", "2"},
         {}},
        {"one post, one write", {post(7, 1), inside(1), release()}, {"7"}, {}},
    };
    for (const Script& s : scripts) run_script<Rec>(s);
}

// A post that lands after the worker found nothing but before it let go
// sees a running worker and starts none: the worker itself must look again
// once it has let go, or the record waits for the next post.
TEST(LatestWriter, APostWhileTheWorkerLetsGoIsWrittenByThatWorker) {
    auto probe = std::make_shared<Probe>();
    probe->open();
    auto writer = std::make_shared<LatestWriter<Rec>>();
    std::weak_ptr<LatestWriter<Rec>> weak = writer;
    std::atomic<int> hooked{0};
    writer->idle_hook = [&, weak] {
        if (hooked++ != 0) return;
        if (auto w = weak.lock()) post_latest_counted(w, Rec(2, probe), GatedStep{probe});
    };
    post_latest_counted(writer, Rec(1, probe), GatedStep{probe});
    ASSERT_TRUE(settles(writer));
    EXPECT_EQ(probe->written_now(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(writer->pending.load(), nullptr);
    EXPECT_GE(hooked.load(), 2);
}

TEST(LatestWriter, JournalRecordsMergeInPostingOrder) {
    const Script scripts[] = {
        {"two steps posted while a third is written are written together",
         {post(1, 1), inside(1), post(2, 2), post(3, 2), release(), inside(2), release()},
         {"1", "2+3"},
         {}},
        {"a merge after the worker took the older record merges nothing",
         {post(1), inside(1), post(2), release(), inside(2), post(3), release(), inside(3), release()},
         {"1", "2", "3"},
         {}},
    };
    for (const Script& s : scripts) run_script<JournalRec>(s);
}

// Posts racing the worker's hand-over between "nothing left" and clearing
// `running`: every record is written or dropped exactly once, the last one
// is always written, and one write runs at a time.
TEST(LatestWriter, RacingPostsAreWrittenOrDroppedExactlyOnce) {
    auto probe = std::make_shared<Probe>();
    probe->gated = false;
    auto writer = std::make_shared<LatestWriter<Rec>>();
    const int posts = 3000;
    for (int id = 1; id <= posts; ++id) {
        post_latest_counted(writer, Rec(id, probe), GatedStep{probe});
        if (id % 7 == 0) std::this_thread::yield();
    }
    ASSERT_TRUE(settles(writer));
    std::vector<int> seen = probe->dropped_now();
    std::vector<std::string> written = probe->written_now();
    for (const std::string& w : written) seen.push_back(std::stoi(w));
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), size_t(posts));
    for (int i = 0; i < posts; ++i) ASSERT_EQ(seen[size_t(i)], i + 1);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), std::to_string(posts));
    EXPECT_TRUE(std::is_sorted(written.begin(), written.end(),
                               [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); }));
    EXPECT_EQ(probe->most_active, 1);
}

// A failed or throwing write is logged and counted down; the worker goes on
// and later posts are still written.
TEST(LatestWriter, FailedAndThrowingWritesAreLoggedAndTheWriterGoesOn) {
    struct Case {
        const char* name;
        GatedStep step;
        const char* logged;
    };
    WarnLines::get().take();
    auto probe = std::make_shared<Probe>();
    probe->gated = false;
    const Case cases[] = {
        {"reports failure", GatedStep{probe, {1}, {}}, "test: the record could not be kept"},
        {"throws", GatedStep{probe, {}, {1}}, "the disk went away"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WarnLines::get().take();
        auto writer = std::make_shared<LatestWriter<Rec>>();
        post_latest_counted(writer, Rec(1, probe), c.step);
        ASSERT_TRUE(settles(writer));
        EXPECT_EQ(WarnLines::get().matching(c.logged).size(), 1u);
        EXPECT_EQ(probe->written_now().back(), "1");
        post_latest_counted(writer, Rec(2, probe), c.step);
        ASSERT_TRUE(settles(writer));
        EXPECT_EQ(probe->written_now().back(), "2");
    }
    EXPECT_EQ(WarnLines::get().matching("writers: a background write failed: ").size(), 1u);
    EXPECT_TRUE(probe->dropped_now().empty());
}

// A step with no result reports nothing and is never taken for a failure.
TEST(LatestWriter, AStepWithoutResultIsNotLogged) {
    WarnLines::get().take();
    auto writer = std::make_shared<LatestWriter<int>>();
    auto seen = std::make_shared<std::atomic<int>>(0);
    post_latest_counted(writer, 5, [seen](int& v) { seen->store(v); });
    ASSERT_TRUE(settles(writer));
    EXPECT_EQ(seen->load(), 5);
    EXPECT_TRUE(WarnLines::get().matching("background write").empty());
}

// No worker could be started: the record stays pending and counted, is not
// waited for, and goes out with the next post to any writer, or dies with
// its writer.
TEST(LatestWriter, StrandedWritersAreRetriedByLaterPostsAndNotWaitedFor) {
    enum Then { post_same, post_other, destroy };
    struct Case {
        const char* name;
        int refused_posts;  // posted while no worker can start: ids 1, 2, ...
        Then then;
        std::vector<std::string> written;
        std::vector<int> dropped;
    };
    const Case cases[] = {
        {"a later post to the same writer writes only the later record", 1, post_same, {"20"}, {1}},
        {"a post to another writer starts the stranded one", 1, post_other, {"1", "9"}, {}},
        {"three refused posts keep one record counted; the last is written", 3, post_other, {"3", "9"}, {1, 2}},
        {"a stranded writer that goes drops its record", 1, destroy, {}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto probe = std::make_shared<Probe>();
        probe->gated = false;
        auto writer = std::make_shared<LatestWriter<Rec>>();
        {
            FaultScope refuse(no_worker);
            for (int id = 1; id <= c.refused_posts; ++id) {
                post_latest_counted(writer, Rec(id, probe), GatedStep{probe});
                EXPECT_EQ(pending_write_count(), 1);
            }
        }
        EXPECT_FALSE(writer->running.load());
        EXPECT_NE(writer->pending.load(), nullptr);
        EXPECT_TRUE(writer->stranded());
        EXPECT_EQ(pending_write_count(), 1);
        EXPECT_EQ(stranded_write_count(), 1);
        {
            InJobScope job;
            EXPECT_TRUE(wait_for_pending_writes(2000));
        }
        auto other = std::make_shared<LatestWriter<Rec>>();
        switch (c.then) {
        case post_same:
            post_latest_counted(writer, Rec(20, probe), GatedStep{probe});
            ASSERT_TRUE(settles(writer));
            break;
        case post_other:
            post_latest_counted(other, Rec(9, probe), GatedStep{probe});
            ASSERT_TRUE(settles(writer));
            ASSERT_TRUE(settles(other));
            break;
        case destroy:
            writer.reset();
            break;
        }
        EXPECT_EQ(pending_write_count(), 0);
        EXPECT_EQ(stranded_write_count(), 0);
        std::vector<std::string> written = probe->written_now();
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(probe->dropped_now(), c.dropped);
    }
}

// A map whose owner goes (a closing window) hands its stranded writers over:
// their records are written once a worker can start, and at the end the
// keeper lets go of them. Idle and finished writers are not kept.
TEST(LatestWriter, WritersKeptPastTheirOwnerWriteTheirRecord) {
    auto probe = std::make_shared<Probe>();
    probe->gated = false;
    std::weak_ptr<LatestWriter<Rec>> weak;
    {
        LatestWriterMap<Rec> writers;
        // (Looked up first: a lookup prunes the idle writers of other files.)
        auto idle = latest_writer_for(writers, L"C:\\Models\\B.glb");
        auto stranded = latest_writer_for(writers, L"C:\\Models\\A.glb");
        weak = stranded;
        {
            FaultScope refuse(no_worker);
            post_latest_counted(stranded, Rec(1, probe), GatedStep{probe});
            // Keeping it while no worker can start holds it.
            EXPECT_EQ(keep_unwritten_records(writers), 1u);
        }
        EXPECT_TRUE(stranded->stranded());
        (void)idle;
    }
    // The owner is gone; the kept writer is not.
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(kept_writer_count(), 1u);
    EXPECT_TRUE(finish_pending_writes(5000));
    EXPECT_EQ(probe->written_now(), std::vector<std::string>{"1"});
    EXPECT_TRUE(probe->dropped_now().empty());
    // The worker lets go of the writer just after its write.
    EXPECT_TRUE(eventually([&] { return kept_writer_count() == 0 && weak.expired(); }));
    EXPECT_EQ(pending_write_count(), 0);
    EXPECT_EQ(stranded_write_count(), 0);
}

// With a stranded record nobody can start, the exit wait gives up at its
// limit and says so.
TEST(LatestWriter, TheExitWaitGivesUpOnARecordThatCannotStart) {
    auto probe = std::make_shared<Probe>();
    probe->gated = false;
    auto writer = std::make_shared<LatestWriter<Rec>>();
    {
        FaultScope refuse(no_worker);
        post_latest_counted(writer, Rec(1, probe), GatedStep{probe});
        EXPECT_FALSE(finish_pending_writes(100));
    }
    EXPECT_TRUE(finish_pending_writes(5000));
    EXPECT_EQ(probe->written_now(), std::vector<std::string>{"1"});
}

// A writer destroyed while its worker writes: the worker finishes what
// waits, and the writer goes with it.
TEST(LatestWriter, AWorkerOutlivesItsOwner) {
    auto probe = std::make_shared<Probe>();
    auto writer = std::make_shared<LatestWriter<Rec>>();
    std::weak_ptr<LatestWriter<Rec>> watch = writer;
    post_latest_counted(writer, Rec(1, probe), GatedStep{probe});
    ASSERT_TRUE(probe->wait_entered(1));
    post_latest_counted(writer, Rec(2, probe), GatedStep{probe});
    writer.reset();
    EXPECT_FALSE(watch.expired());
    probe->open();
    ASSERT_TRUE(eventually([&] { return watch.expired(); }));
    EXPECT_EQ(probe->written_now(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(pending_write_count(), 0);
}

TEST(LatestWriter, OnlyJobsWaitForPendingWrites) {
    auto probe = std::make_shared<Probe>();
    auto writer = std::make_shared<LatestWriter<Rec>>();
    post_latest_counted(writer, Rec(1, probe), GatedStep{probe});
    ASSERT_TRUE(probe->wait_entered(1));
    EXPECT_FALSE(wait_for_pending_writes(2000)) << "outside a job the wait returns at once";
    bool waited = true;
    std::thread job([&] {
        InJobScope scope;
        waited = wait_for_pending_writes(20);
    });
    job.join();
    EXPECT_FALSE(waited) << "a write still held runs out the time";
    probe->open();
    std::thread later([&] {
        InJobScope scope;
        waited = wait_for_pending_writes(20000);
    });
    later.join();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(settles(writer));
}

TEST(LatestWriter, InJobScopeRestoresTheFlagAlsoOnExceptions) {
    EXPECT_FALSE(in_job());
    try {
        InJobScope outer;
        EXPECT_TRUE(in_job());
        {
            InJobScope inner;
            EXPECT_TRUE(in_job());
        }
        EXPECT_TRUE(in_job());
        throw std::runtime_error("job failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(in_job());
}

TEST(LatestWriter, PruningKeepsTheLookedUpBusyAndStrandedWriters) {
    auto probe = std::make_shared<Probe>();
    LatestWriterMap<Rec> writers;
    auto idle = latest_writer_for(writers, L"C:\\Models\\Idle.glb");
    auto busy = latest_writer_for(writers, L"C:\\Models\\Busy.glb");
    auto stranded = latest_writer_for(writers, L"C:\\Models\\Stranded.glb");
    ASSERT_EQ(writers.size(), 1u) << "each lookup drops the idle writers of other files";
    writers = {{L"c:\\models\\idle.glb", idle}, {L"c:\\models\\busy.glb", busy},
               {L"c:\\models\\stranded.glb", stranded}, {L"c:\\models\\empty.glb", nullptr}};
    post_latest_counted(busy, Rec(1, probe), GatedStep{probe});
    ASSERT_TRUE(probe->wait_entered(1));
    {
        FaultScope refuse(no_worker);
        post_latest_counted(stranded, Rec(2, probe), GatedStep{probe});
    }
    struct Case {
        const wchar_t* lookup;
        std::vector<std::wstring> kept;
    };
    const Case cases[] = {
        {L"C:/MODELS/idle.glb", {L"c:\\models\\busy.glb", L"c:\\models\\idle.glb", L"c:\\models\\stranded.glb"}},
        {L"C:\\Models\\Other.glb", {L"c:\\models\\busy.glb", L"c:\\models\\other.glb", L"c:\\models\\stranded.glb"}},
    };
    for (const Case& c : cases) {
        std::shared_ptr<LatestWriter<Rec>> found = latest_writer_for(writers, c.lookup);
        ASSERT_TRUE(found);
        std::vector<std::wstring> kept;
        for (const auto& entry : writers) kept.push_back(entry.first);
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, c.kept);
    }
    EXPECT_EQ(latest_writer_for(writers, L"c:\\models\\busy.glb"), busy);
    probe->open();
    writers.clear();
    stranded.reset();  // its record dies with it
    ASSERT_TRUE(settles(busy));
    EXPECT_EQ(stranded_write_count(), 0);
}

TEST(LatestWriter, PathKeysAreLexicallyNormalAndLowerCase) {
    struct Case {
        const wchar_t* path;
        const wchar_t* key;
    };
    const Case cases[] = {
        {L"C:/Models/./Robot/../Robot.GLB", L"c:\\models\\robot.glb"},
        {L"C:\\Models\\Robot.glb", L"c:\\models\\robot.glb"},
        {L"C:\\a\\..\\..\\b.obj", L"c:\\b.obj"},
        {L"C:\\Folder\\", L"c:\\folder"},
        {L"\\\\Server\\Share\\x\\..\\Y.ply", L"\\\\server\\share\\y.ply"},
        {L"relative/../../Up.stl", L"..\\up.stl"},
        {L"C:\\\xC9t\xE9.OBJ", L"c:\\\xE9t\xE9.obj"},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_TRUE(path_key(c.path) == c.key) << "case " << (&c - cases);
}
