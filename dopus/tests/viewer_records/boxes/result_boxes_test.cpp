// Result boxes: which record the window takes for interleavings of puts,
// new decodes and takes; that every record is handed over or freed exactly
// once when many jobs put and push at the same time; and that the pose
// channel never outlives its window.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "tarnwick/viewer_records/boxes/box_records.h"
#include "tarnwick/viewer_records/boxes/loaded_file.h"
#include "tarnwick/viewer_records/boxes/result_boxes.h"

using namespace tarnwick::dopus;

namespace {

// A record of a given ticket whose end can be watched.
std::unique_ptr<LoadedFile> decoded(uint64_t ticket, std::weak_ptr<const void>* watch = nullptr) {
    auto file = std::make_unique<LoadedFile>();
    file->ticket = ticket;
    auto token = std::make_shared<int>(0);
    file->shared = token;
    if (watch) *watch = token;
    return file;
}

}  // namespace

TEST(LoadBox, TheNewestDecodeResultIsNeverReplacedByAnOlderOne) {
    // Steps on one box: a new decode begins, a job puts (through the whole
    // put or, for a job that passed its ticket test before a newer decode
    // began, only the slot's store), the window takes.
    enum Kind { begin, put, late_store, take };
    struct Op {
        Kind kind;
        uint64_t ticket;
        bool went_in = false;  // for puts; for takes: a record came out
    };
    struct Case {
        const char* name;
        std::vector<Op> ops;
        std::optional<uint64_t> last_taken;
    };
    const Case cases[] = {
        {"the job of the newest decode puts; the window takes it",
         {{begin, 1}, {put, 1, true}, {take, 1, true}},
         1},
        {"a job overtaken by a newer decode puts nothing",
         {{begin, 1}, {begin, 2}, {put, 1, false}, {put, 2, true}, {take, 2, true}},
         2},
        {"an older job that passed its test stores after the newer result: the newer stays",
         {{begin, 5}, {begin, 6}, {put, 6, true}, {late_store, 5}, {take, 6, true}, {take, 0, false}},
         std::nullopt},
        {"an older result stored first is replaced by the newer one",
         {{begin, 5}, {late_store, 5}, {begin, 6}, {late_store, 5}, {put, 6, true}, {take, 6, true}},
         6},
        {"two notices for one record: the second finds the slot empty",
         {{begin, 3}, {put, 3, true}, {take, 3, true}, {take, 0, false}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadBox box;
        std::optional<uint64_t> last;
        for (const Op& op : c.ops) {
            switch (op.kind) {
            case begin:
                box.begin(op.ticket);
                break;
            case put:
                EXPECT_EQ(box.put(decoded(op.ticket)), op.went_in) << "put " << op.ticket;
                break;
            case late_store:
                slot_put_unless_newer_held(box.latest, decoded(op.ticket));
                break;
            case take: {
                std::unique_ptr<LoadedFile> got = box.take();
                ASSERT_EQ(got != nullptr, op.went_in);
                if (got) {
                    EXPECT_EQ(got->ticket, op.ticket);
                }
                last = got ? std::optional<uint64_t>(got->ticket) : std::nullopt;
                break;
            }
            }
        }
        EXPECT_EQ(last, c.last_taken);
    }
}

// The put itself, held between its ticket test and its store while a newer
// decode begins and puts: the older record never takes the newer's place.
TEST(LoadBox, APutOvertakenAfterItsTicketTestLeavesTheNewerRecord) {
    LoadBox box;
    box.begin(5);
    bool newer_in = false;
    box.put_hook = [&] {
        box.put_hook = nullptr;
        box.begin(6);
        newer_in = box.put(decoded(6));
    };
    EXPECT_TRUE(box.put(decoded(5)));  // it passed its test; the window is told
    ASSERT_TRUE(newer_in);
    std::unique_ptr<LoadedFile> got = box.take();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->ticket, 6u);
    EXPECT_EQ(box.take(), nullptr);  // the older record went
}

TEST(LoadBox, ANewDecodeFreesWhatTheOlderOneLeftAndStopsIt) {
    LoadBox box;
    std::weak_ptr<const void> watch;
    box.begin(7);
    ASSERT_TRUE(box.put(decoded(7, &watch)));
    EXPECT_FALSE(box.superseded(7));
    box.begin(8);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(box.latest.load(), nullptr);
    EXPECT_TRUE(box.superseded(7));
    EXPECT_FALSE(box.superseded(8));
    ASSERT_TRUE(box.put(decoded(8, &watch)));
}

TEST(LoadBox, TheBoxFreesAnUntakenRecord) {
    std::weak_ptr<const void> watch;
    {
        auto box = std::make_shared<LoadBox>();
        box->begin(1);
        ASSERT_TRUE(box->put(decoded(1, &watch)));
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

// The window reads the slot in place while a job keeps putting results of
// the same decode, each freeing the one before: no record is freed while
// the window looks at it (each record's token clears its flag as it goes).
TEST(LoadBox, NoRecordIsFreedWhileTheWindowPeeksAtIt) {
    constexpr int32_t kPuts = 100000;
    std::vector<std::atomic<bool>> alive(kPuts);
    LoadBox box;
    box.begin(1);
    std::atomic<bool> done{false};
    std::thread job([&] {
        for (int32_t i = 0; i < kPuts; ++i) {
            auto file = std::make_unique<LoadedFile>();
            file->ticket = 1;
            file->probe_width = i;
            alive[size_t(i)] = true;
            file->shared = std::shared_ptr<const void>(&alive[size_t(i)], [](const void* flag) {
                static_cast<std::atomic<bool>*>(const_cast<void*>(flag))->store(false);
            });
            box.put(std::move(file));
        }
        done = true;
    });
    int64_t looks = 0, whole = 0, freed = 0;
    do {
        box.peek([&](const LoadedFile* file) {
            ++looks;
            if (!file) return;
            const int32_t i = file->probe_width;
            // A look takes a while: the window reads several of its fields.
            uint64_t sum = 0;
            for (int32_t k = 0; k < 2000; ++k) sum += file->format.bytes[size_t(k) % 16] + uint64_t(k);
            const bool live = sum > 0 && i >= 0 && i < kPuts && alive[size_t(i)].load();
            ++(live ? whole : freed);
        });
        if (looks % 8 == 0) box.take();
    } while (!done.load());
    job.join();
    EXPECT_EQ(freed, 0) << "of " << whole + freed << " records looked at";
}

// Compose results arriving out of order: the lower ticket is dropped.
TEST(ComposeBox, TheHighestComposeTicketWins) {
    struct Case {
        std::vector<uint64_t> stored;
        uint64_t taken;
    };
    const Case cases[] = {{{6, 5}, 6}, {{5, 6}, 6}, {{4, 7, 5, 6}, 7}, {{3, 3}, 3}};
    for (const Case& c : cases) {
        ComposeBox box;
        for (uint64_t ticket : c.stored) {
            auto composed = std::make_unique<ComposedScene>();
            composed->ticket = ticket;
            store_compose_result(box, std::move(composed));
        }
        std::unique_ptr<ComposedScene> got = box.take();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->ticket, c.taken);
        EXPECT_FALSE(box.take()) << "adopted once";
    }
}

// Two saves finish before the window handles the first notice.
TEST(SaveBox, TheSecondSaveReplacesTheUntakenFirst) {
    SaveBox box;
    auto first = std::make_unique<SavedNote>();
    first->text = L"Scene saved.";
    auto second = std::make_unique<SavedNote>();
    second->kind = 1;
    second->text = L"Exported: robot.glb";
    box.put(std::move(first));
    box.put(std::move(second));
    std::unique_ptr<SavedNote> taken = box.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->text, L"Exported: robot.glb");
    EXPECT_FALSE(box.take());
}

TEST(AddBox, AnswersComeOutNewestFirstOrInArrivalOrderAndTheBoxFreesTheRest) {
    AddBox box;
    for (uint64_t sequence : {3u, 1u, 2u}) {
        auto added = std::make_unique<AddedObject>();
        added->sequence = sequence;
        box.push(std::move(added));
    }
    std::vector<std::unique_ptr<AddedObject>> taken = box.take_all();
    std::vector<uint64_t> order;
    for (const auto& a : taken) {
        order.push_back(a->sequence);
        EXPECT_EQ(a->next, nullptr);
    }
    EXPECT_EQ(order, (std::vector<uint64_t>{2, 1, 3}));
    EXPECT_TRUE(box.take_all().empty());

    for (uint64_t sequence : {4u, 5u}) {
        auto added = std::make_unique<AddedObject>();
        added->sequence = sequence;
        box.push(std::move(added));
    }
    order.clear();
    for (const auto& a : stack_take_all_in_arrival_order(box.head)) order.push_back(a->sequence);
    EXPECT_EQ(order, (std::vector<uint64_t>{4, 5}));

    // Left in the box: freed with it (the sanitizers see a leak otherwise).
    auto left = std::make_unique<AddedObject>();
    left->model = tarnwick::Result<tarnwick::Scene>(tarnwick::Scene{});
    box.push(std::move(left));
}

TEST(MotionBox, AnswersAreTakenInArrivalOrder) {
    MotionBox box;
    for (uint64_t ticket : {1u, 2u, 3u}) {
        auto entry = std::make_unique<MotionEntry>();
        entry->ticket = ticket;
        box.push(std::move(entry));
    }
    std::vector<uint64_t> order;
    for (const auto& e : box.take_all()) order.push_back(e->ticket);
    EXPECT_EQ(order, (std::vector<uint64_t>{1, 2, 3}));
    auto left = std::make_unique<MotionEntry>();
    left->character = std::make_unique<CharacterRecord>();
    box.push(std::move(left));  // freed with the box
}

// Many jobs pushing while the window takes: every answer arrives once.
TEST(AddBox, EveryAnswerOfManyJobsArrivesExactlyOnce) {
    AddBox box;
    const int jobs = 8, each = 2000;
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j)
        threads.emplace_back([&, j] {
            for (int i = 0; i < each; ++i) {
                auto added = std::make_unique<AddedObject>();
                added->sequence = uint64_t(j) * each + uint64_t(i);
                box.push(std::move(added));
            }
            done.fetch_add(1);
        });
    std::vector<int> seen(size_t(jobs * each), 0);
    auto take = [&] {
        for (const auto& a : box.take_all()) ++seen[a->sequence];
    };
    while (done.load() < jobs) take();
    for (std::thread& t : threads) t.join();
    take();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), jobs * each);
}

// Many jobs putting into one slot while the window takes: each record is
// either taken once or freed once by a later put, never both or neither.
TEST(ResultSlot, EachRecordIsTakenOrFreedExactlyOnceUnderManyThreads) {
    struct Counted {
        uint64_t ticket = 0;
        std::atomic<int>* ends = nullptr;
        ~Counted() { ends[ticket].fetch_add(1); }
    };
    const int jobs = 8, each = 1500, total = jobs * each;
    std::vector<std::atomic<int>> ends(static_cast<size_t>(total));
    std::vector<int> taken(size_t(total), 0);
    std::atomic<int> done{0};
    {
        std::atomic<Counted*> slot{nullptr};
        std::vector<std::thread> threads;
        for (int j = 0; j < jobs; ++j)
            threads.emplace_back([&, j] {
                for (int i = 0; i < each; ++i) {
                    auto c = std::make_unique<Counted>();
                    c->ticket = uint64_t(j) * each + uint64_t(i);
                    c->ends = ends.data();
                    // Half the jobs put by ticket, the rest plainly.
                    if (j % 2) slot_put_unless_newer_held(slot, std::move(c));
                    else slot_put(slot, std::move(c));
                }
                done.fetch_add(1);
            });
        while (done.load() < jobs)
            if (std::unique_ptr<Counted> c = slot_take(slot)) ++taken[c->ticket];
        for (std::thread& t : threads) t.join();
        free_slot(slot);
    }
    for (int i = 0; i < total; ++i) {
        ASSERT_EQ(ends[size_t(i)].load(), 1) << "record " << i;
        ASSERT_LE(taken[size_t(i)], 1);
    }
}

// Jobs finishing in any order: the slot ends with the highest ticket.
TEST(ResultSlot, TheHighestTicketWinsWhateverTheArrivalOrder) {
    struct Ticketed {
        uint64_t ticket = 0;
    };
    const int jobs = 8, each = 3000;
    std::atomic<Ticketed*> slot{nullptr};
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j)
        threads.emplace_back([&, j] {
            // Interleaved tickets, each thread rising: j, j + jobs, ...
            for (int i = 0; i < each; ++i) {
                auto t = std::make_unique<Ticketed>();
                t->ticket = uint64_t(i) * jobs + uint64_t(j);
                slot_put_unless_newer_held(slot, std::move(t));
            }
        });
    for (std::thread& t : threads) t.join();
    std::unique_ptr<Ticketed> last = slot_take(slot);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->ticket, uint64_t(jobs) * each - 1);
}

TEST(PoseSolveChannel, TheSolverAnswersOnlyAWindowThatStillExists) {
    auto channel = std::make_shared<PoseSolveChannel>();
    ASSERT_TRUE(channel->writer);
    std::weak_ptr<PoseSolveChannel> weak = channel;
    int posts = 0;
    for (uint64_t id : {1u, 2u}) {
        auto result = std::make_unique<PoseSolveResult>();
        result->generation = id;
        EXPECT_TRUE(deliver_pose_result(weak, std::move(result), [&] { ++posts; }));
    }
    EXPECT_EQ(posts, 2);
    std::unique_ptr<PoseSolveResult> newest = channel->take();
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->generation, 2u);

    auto unread = std::make_unique<PoseSolveResult>();
    channel->put(std::move(unread));
    channel.reset();  // the window went; its unread answer goes with it
    EXPECT_FALSE(deliver_pose_result(weak, std::make_unique<PoseSolveResult>(), [&] { ++posts; }));
    EXPECT_EQ(posts, 2);
}
