// The metrics session: rings that lose the oldest records, not a read past
// them; threads recording at once while snapshots read; slot claims and
// their fallback; and a section shared with another writer, whose values
// are checked before they are used.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../../src/metrics/metrics_platform.h"
#include "tarnwick/platform/metrics_session.h"

using namespace tarnwick::platform;

namespace {

// A session of its own for each test, under a name no other run uses.
struct Session {
    Session() {
        static std::atomic<int> n{0};
        const std::string name = "Local\\tarnwick-metrics-test-" + std::to_string(ticks_now()) + "-" +
                                 std::to_string(n.fetch_add(1));
        status = reopen_session(name);
    }
    ~Session() { close_session(); }
    SessionStatus status;
};

void write_ring(std::vector<MetricRecord>& ring, uint64_t& position, uint64_t count) {
    const uint64_t cap = ring.size();
    for (uint64_t i = 0; i < count; ++i, ++position) {
        MetricRecord& e = ring[position & (cap - 1)];
        e.time = 1000 + position;
        e.id = uint32_t(position % 118);
        e.kind = 2;
        e.sequence = uint32_t(position);
    }
}

}  // namespace

TEST(MetricsRing, OverrunLosesTheOldestRecordsOnly) {
    std::vector<MetricRecord> ring(8192);
    uint64_t position = 0;
    write_ring(ring, position, 10000);
    RingRead r = read_ring(ring, &position, 0);
    EXPECT_EQ(r.lost, 1808u);
    EXPECT_EQ(r.torn, 0u);
    ASSERT_EQ(r.records.size(), 8192u);
    EXPECT_EQ(r.records.front().sequence, 1808u);
    EXPECT_EQ(r.records.back().sequence, 9999u);
    EXPECT_EQ(r.write_position, 10000u);
    // From the oldest retained record nothing is lost.
    EXPECT_EQ(read_ring(ring, &position, 10000 - 8192).lost, 0u);
    // A record whose sequence does not match its position is torn.
    ring[9999 & 8191].sequence = 10000;
    r = read_ring(ring, &position, 9990);
    EXPECT_EQ(r.torn, 1u);
    EXPECT_EQ(r.records.size(), 9u);
    // A position that went backwards reads nothing and counts the gap lost.
    r = read_ring(ring, &position, 12000);
    EXPECT_TRUE(r.records.empty());
    EXPECT_EQ(r.lost, 2000u);
    // Far past the ring's size: still only the ring is read.
    uint64_t huge = (1ull << 62) + 5;
    r = read_ring(ring, &huge, 0);
    EXPECT_LE(r.records.size(), 8192u);
}

TEST(MetricsSession, EightThreadsRecordWhileSnapshotsRead) {
    Session session;
    ASSERT_TRUE(session.status.open) << session.status.message;
    constexpr int threads = 8;
    constexpr int spans = 3000;
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &finished] {
            // Two threads of class 0, one of class 1, the rest unregistered.
            if (t < 2) register_thread(0);
            else if (t == 2) register_thread(1);
            for (int i = 0; i < spans; ++i) {
                begin_span(7);
                record_value(91, uint64_t(i));
                end_span(7);
            }
            finished.fetch_add(1);
        });
    }
    SnapshotCache cache;
    uint64_t read_back = 0;
    while (finished.load() < threads) {
        const SessionSnapshot s = snapshot_session(cache, ticks_now(), 0);
        for (const SlotSnapshot& slot : s.slots) read_back += slot.records.size();
    }
    for (std::thread& w : workers) w.join();
    const SessionSnapshot last = snapshot_session(cache, ticks_now(), 0);
    for (const SlotSnapshot& slot : last.slots) read_back += slot.records.size();

    const SessionSnapshot whole = snapshot_since(0);
    EXPECT_EQ(whole.records_without_slot, 0u);
    EXPECT_EQ(whole.schema_id, metrics_schema_id);
    ASSERT_EQ(whole.slots.size(), size_t(threads));
    uint64_t lost = 0;
    for (const SlotSnapshot& slot : whole.slots) {
        EXPECT_EQ(slot.write_position, uint64_t(spans) * 3);
        lost += slot.lost;
        // Whole records in order: begin, value, end, over and over.
        static constexpr uint8_t kinds[3] = {Metric_Begin, Metric_Value, Metric_End};
        for (size_t i = 0; i < slot.records.size(); ++i) {
            if (i > 0) {
                EXPECT_EQ(slot.records[i].sequence, slot.records[i - 1].sequence + 1);
            }
            EXPECT_EQ(slot.records[i].kind, kinds[slot.records[i].sequence % 3]);
        }
    }
    EXPECT_EQ(lost, 0u);  // a fresh cache starts at each ring's oldest record
    // The continuing cache reads each record at most once.
    EXPECT_LE(read_back, uint64_t(threads) * spans * 3);
}

TEST(MetricsSession, ClaimsFallBackToSharedSlotsThenDrop) {
    Session session;
    ASSERT_TRUE(session.status.open);
    // Class 0 has two slots and falls back to the six of class 2; the
    // class-1 slot is never taken for it.
    std::vector<std::thread> holders;
    std::atomic<int> claimed{0};
    std::atomic<bool> release{false};
    for (int t = 0; t < 8; ++t)
        holders.emplace_back([&] {
            register_thread(0);
            record_value(93, 1);
            claimed.fetch_add(1);
            while (!release.load()) std::this_thread::yield();
        });
    while (claimed.load() < 8) std::this_thread::yield();
    // Every slot this thread may take is taken: its records are dropped.
    std::thread late([] {
        register_thread(0);
        record_value(93, 2);
        record_value(93, 3);
    });
    late.join();
    const SessionSnapshot s = snapshot_since(0);
    EXPECT_EQ(s.records_without_slot, 2u);
    EXPECT_EQ(s.slots.size(), 8u);
    size_t class0 = 0, class1 = 0;
    for (const SlotSnapshot& slot : s.slots) {
        class0 += slot.slot_class == 0;
        class1 += slot.slot_class == 1;
    }
    EXPECT_EQ(class0, 2u);
    EXPECT_EQ(class1, 0u);
    release = true;
    for (std::thread& h : holders) h.join();
}

TEST(MetricsSession, ValuesWrittenByTheOtherSideAreChecked) {
    Session session;
    ASSERT_TRUE(session.status.open);
    uint8_t* view = published_section();
    ASSERT_NE(view, nullptr);
    std::thread([] {
        register_thread(2);
        for (int i = 0; i < 10; ++i) record_value(94, uint64_t(i));
    }).join();
    // The helper's GPU record with texts that fill their fields entirely.
    std::memset(view + 64, 'G', 128);
    std::memset(view + 192, 'D', 64);
    const uint32_t present = 1;
    std::memcpy(view + 56, &present, 4);
    // Helper slot 9 marked active but with a class and capacity that are not
    // this side's; slot 10 active with a write position beyond its ring.
    uint8_t* slot9 = view + 512 + 9 * 64;
    const uint32_t active = 1, bogus_capacity = 3;
    std::memcpy(slot9, &active, 4);
    slot9[13] = 7;
    std::memcpy(slot9 + 16, &bogus_capacity, 4);
    uint8_t* slot10 = view + 512 + 10 * 64;
    std::memcpy(slot10, &active, 4);
    const uint64_t far = 1ull << 40;
    std::memcpy(slot10 + 32, &far, 8);

    const SessionSnapshot s = snapshot_since(0);
    EXPECT_EQ(s.gpu_name, std::string(128, 'G'));
    EXPECT_EQ(s.driver, std::string(64, 'D'));
    ASSERT_EQ(s.slots.size(), 2u);  // the own slot and slot 10; slot 9 is skipped
    const SlotSnapshot& helper = s.slots[1];
    EXPECT_EQ(helper.origin, 1);
    EXPECT_EQ(helper.capacity, 8192u);
    EXPECT_TRUE(helper.records.empty());  // its entries are all torn
    EXPECT_EQ(helper.lost, 8192u);
}

TEST(MetricsSession, NameInUseIsRefusedAndCloseReopens) {
    // Another holder of the name, as a second process would be.
    const std::string name = "Local\\tarnwick-metrics-held-" + std::to_string(ticks_now());
    tarnwick::platform::metrics_os::Section held;
    uint32_t error = 0;
    bool mapping = false;
    ASSERT_TRUE(tarnwick::platform::metrics_os::create_section(name, 4096, held, error, mapping));
    const SessionStatus refused = reopen_session(name);
    EXPECT_FALSE(refused.open);
    EXPECT_EQ(refused.message, "the metrics section " + name + " could not be created (GetLastError 183)");
    EXPECT_EQ(published_section(), nullptr);
    tarnwick::platform::metrics_os::close_section(held);

    // After a close, with nothing tried, the next record opens the default
    // section.
    close_session();
    std::thread([] { record_value(93, 1); }).join();
    EXPECT_TRUE(session_status().open) << session_status().message;
    EXPECT_EQ(session_status().section_name.rfind("Local\\tarnwick-metrics-", 0), 0u);
    const SessionSnapshot s = snapshot_since(0);
    ASSERT_EQ(s.slots.size(), 1u);
    EXPECT_EQ(s.slots[0].records.size(), 1u);
    close_session();
}
