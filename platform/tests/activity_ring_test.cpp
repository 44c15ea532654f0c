/*
 * Exercises the activity ring through its public calls: create makes the writer, open joins a
 * reader by the same name, push numbers the entries from 1 and read fetches one by its number. The
 * tests with many pushes write numbered_entry(n) and check what they read with entry_is_whole for
 * the same n, so an entry mixed from two pushes would show. Two tests start a second process and
 * pass it the ring's name on its command line. The last two read while the pushes are still
 * running.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

#include "meeting_test_support.h"
#include "tarnwick/platform/activity_ring.h"

namespace tp = tarnwick::platform;
using meeting_test::Peer;
using meeting_test::PeerRun;

namespace {

// The process id keeps two runs of the tests apart, and `what` keeps the tests of one run apart.
// Equal arguments give equal names, so create and open can each build the name anew.
std::string ring_name(const char* what) {
    return std::string("\\\\.\\pipe\\tarnwick-test-") + what + "-" + std::to_string(GetCurrentProcessId());
}

uint64_t unix_now_ms() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // A FILETIME counts 100 ns steps from 1601; the subtraction moves the start to 1970, and 10000
    // such steps make one millisecond.
    return ((uint64_t(now.dwHighDateTime) << 32 | now.dwLowDateTime) - 116444736000000000ull) / 10000;
}

}  // namespace

TEST(ActivityRing, NamesAndUtf8Prefixes) {
    EXPECT_EQ(tp::activity_ring_name("\\\\.\\pipe\\tarnwick-control-12"), L"Local\\Tarnwick.Activity.tarnwick-control-12");
    EXPECT_EQ(tp::activity_ring_name("plain"), L"Local\\Tarnwick.Activity.plain");
    const std::string euro = "ab\xE2\x82\xAC";  // a three-byte character at 2..4
    // Limits 3 and 4 fall inside the three-byte character, so the prefix backs up to 2. Limit 5
    // just takes it in, and 10 is capped by the string's length.
    const struct {
        size_t limit;
        size_t length;
    } cases[] = {{10, 5}, {5, 5}, {4, 2}, {3, 2}, {2, 2}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(tp::utf8_prefix_length(euro, c.limit), c.length) << c.limit;
    // Continuation bytes alone have no lead byte to back up to, so the prefix shrinks to nothing.
    EXPECT_EQ(tp::utf8_prefix_length("\x80\x80\x80", 2), 0u);
}

TEST(ActivityRing, EntriesReadBackAsPushed) {
    auto ring = tp::ActivityRing::create(ring_name("fields"));
    ASSERT_TRUE(ring);
    auto reader = tp::ActivityRing::open(ring_name("fields"));
    ASSERT_TRUE(reader);
    EXPECT_NE(ring->ready_event(), nullptr);
    EXPECT_NE(reader->ready_event(), nullptr);
    EXPECT_EQ(reader->head(), 0u);

    tp::ActivityEntry entry;
    entry.id = 77;
    entry.group = 5;
    entry.revision = 9;
    entry.job = 3;
    entry.duration_us = 1234;
    entry.kind = 4;
    entry.finished = true;
    entry.phrase = "looked at the model";
    entry.detail = "look yaw=10\npitch=5";
    entry.picture_width = 2;
    entry.picture_height = 1;
    entry.picture = {1, 2, 3, 4, 5, 6, 7, 8};
    // The first push leaves time_ms unset, and the stored time must lie between these two clock
    // readings. The second push sets 42, which must be kept. The id 77 is replaced by the ring's
    // own number in both.
    const uint64_t before = unix_now_ms();
    EXPECT_EQ(ring->push(entry), 1u);
    const uint64_t after = unix_now_ms();
    entry.time_ms = 42;
    EXPECT_EQ(ring->push(entry), 2u);
    EXPECT_EQ(reader->head(), 2u);

    tp::ActivityEntry out;
    ASSERT_TRUE(reader->read(1, out));
    EXPECT_EQ(out.id, 1u);
    EXPECT_GE(out.time_ms, before);
    EXPECT_LE(out.time_ms, after);
    ASSERT_TRUE(reader->read(2, out));
    EXPECT_EQ(out.id, 2u);
    EXPECT_EQ(out.time_ms, 42u);
    EXPECT_EQ(out.group, 5u);
    EXPECT_EQ(out.revision, 9u);
    EXPECT_EQ(out.job, 3u);
    EXPECT_EQ(out.duration_us, 1234u);
    EXPECT_EQ(out.kind, 4u);
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(out.phrase, entry.phrase);
    EXPECT_EQ(out.detail, entry.detail);
    EXPECT_EQ(out.picture, entry.picture);

    // Numbers below the first entry and past the head are refused, and a refused read must leave
    // the caller's entry as it was.
    out.phrase = "untouched";
    EXPECT_FALSE(reader->read(0, out));
    EXPECT_FALSE(reader->read(3, out));
    EXPECT_EQ(out.phrase, "untouched");
    // A ring that was opened, not created, may not write: push answers 0 and the head stays at 2.
    EXPECT_EQ(reader->push(entry), 0u);
    EXPECT_EQ(reader->head(), 2u);
}

TEST(ActivityRing, LongTextsAndBadPicturesAreCut) {
    auto ring = tp::ActivityRing::create(ring_name("limits"));
    ASSERT_TRUE(ring);
    // 4094 ASCII bytes then a three-byte character across the 4096 limit.
    tp::ActivityEntry entry;
    entry.phrase = std::string(4094, 'p') + "\xE2\x82\xAC" + std::string(900, 'q');
    entry.detail = "dropped";  // but for the two bytes the cut phrase leaves
    // The first four pictures each miss by little: one pixel too wide, one row too high, one byte
    // short, no width. The last sits exactly at 192 by 108. A rejected picture does not stop the
    // push; its text is still stored.
    const struct {
        uint32_t width, height;
        size_t bytes;
        bool kept;
    } pictures[] = {{193, 100, 193 * 100 * 4, false},
                    {192, 109, 192 * 109 * 4, false},
                    {10, 10, 10 * 10 * 4 - 1, false},
                    {0, 10, 0, false},
                    {192, 108, 192 * 108 * 4, true}};
    for (const auto& p : pictures) {
        entry.picture_width = p.width;
        entry.picture_height = p.height;
        entry.picture.assign(p.bytes, 0xAB);
        const uint64_t n = ring->push(entry);
        tp::ActivityEntry out;
        ASSERT_TRUE(ring->read(n, out));
        // 4094 + 3 is 4097, one over the limit, so the whole character goes and two bytes are left
        // for the detail.
        EXPECT_EQ(out.phrase, std::string(4094, 'p'));
        EXPECT_EQ(out.detail, "dr");
        EXPECT_EQ(out.picture_width, p.kept ? p.width : 0u) << p.width << "x" << p.height;
        EXPECT_EQ(out.picture_height, p.kept ? p.height : 0u);
        EXPECT_EQ(out.picture.size(), p.kept ? p.bytes : 0u);
    }
}

TEST(ActivityRing, OnlyTheNewest128AreKept) {
    auto ring = tp::ActivityRing::create(ring_name("wrap"));
    ASSERT_TRUE(ring);
    for (uint64_t n = 1; n <= 300; ++n) ASSERT_EQ(ring->push(meeting_peer::numbered_entry(n)), n);
    tp::ActivityEntry out;
    // After 300 pushes the 128 kept entries are 173 to 300, so 172 is the newest one lost.
    EXPECT_FALSE(ring->read(172, out));
    for (uint64_t n = 173; n <= 300; ++n) {
        ASSERT_TRUE(ring->read(n, out)) << n;
        EXPECT_TRUE(meeting_peer::entry_is_whole(out, n)) << n;
    }
    // A new writer under the same name starts again from entry 1, and the
    // old entries do not pass for new ones.
    auto reader = tp::ActivityRing::open(ring_name("wrap"));
    ASSERT_TRUE(reader);
    // The open reader still holds the section, so the next create meets the old memory and has to
    // clear it.
    ring.reset();
    auto again = tp::ActivityRing::create(ring_name("wrap"));
    ASSERT_TRUE(again);
    EXPECT_EQ(reader->head(), 0u);
    EXPECT_FALSE(reader->read(173, out));
    EXPECT_EQ(again->push(meeting_peer::numbered_entry(1)), 1u);
}

TEST(ActivityRing, OpenRefusesAForeignHeader) {
    const std::string name = ring_name("header");
    auto ring = tp::ActivityRing::create(name);
    ASSERT_TRUE(ring);
    tarnwick::SectionHandle section(OpenFileMappingW(FILE_MAP_WRITE, FALSE, tp::activity_ring_name(name).c_str()));
    ASSERT_TRUE(section);
    tarnwick::MappedView view(MapViewOfFile(section.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_TRUE(view);
    view.get()[4] = 2;  // version 2
    EXPECT_FALSE(tp::ActivityRing::open(name));
    // Putting the old value back makes open succeed again, which shows that this byte alone caused
    // the refusal.
    view.get()[4] = 1;
    EXPECT_TRUE(tp::ActivityRing::open(name));
    EXPECT_FALSE(tp::ActivityRing::open(ring_name("never-made")));
}

// A section that another process made first under the ring's name, only
// 4 KiB long: neither the writer nor a reader may use it.
TEST(ActivityRing, AShortSquattedSectionIsNotUsed) {
    PeerRun run;
    const std::string name = ring_name("squat");
    Peer squatter(run, L"squat-ring " + std::wstring(name.begin(), name.end()));
    ASSERT_TRUE(squatter.started());
    // The squatter's section has to exist before create runs, or the writer would simply get the
    // name.
    ASSERT_TRUE(run.stepped());
    EXPECT_FALSE(tp::ActivityRing::create(name));
    EXPECT_FALSE(tp::ActivityRing::open(name));
}

// A reader in another process follows 20,000 pushes that wrap the ring many
// times; every entry it reads must be whole.
TEST(ActivityRing, AReaderInAnotherProcessNeverSeesATornEntry) {
    PeerRun run;
    const std::string name = ring_name("race");
    auto ring = tp::ActivityRing::create(name);
    ASSERT_TRUE(ring);
    constexpr uint64_t COUNT = 20000;
    Peer reader(run, L"read-ring " + std::wstring(name.begin(), name.end()) + L" " + std::to_wstring(COUNT));
    ASSERT_TRUE(reader.started());
    // Give the reader time to open the ring before the pushes begin.
    Sleep(300);
    for (uint64_t n = 1; n <= COUNT; ++n) ASSERT_EQ(ring->push(meeting_peer::numbered_entry(n)), n);
    // The peer judges the entries itself; its exit code is the only result that reaches this test.
    EXPECT_EQ(reader.exit_code(60000), 0);
}

// The same under one process: a reading thread shares the writer's instance.
TEST(ActivityRing, AReadingThreadOfTheWriterSeesWholeEntries) {
    auto ring = tp::ActivityRing::create(ring_name("thread"));
    ASSERT_TRUE(ring);
    constexpr uint64_t COUNT = 5000;
    // Plain counters are enough: only the reading thread changes them, and they are looked at
    // after join.
    uint64_t torn = 0;
    uint64_t read = 0;
    std::thread reader([&] {
        uint64_t next = 1;
        while (next <= COUNT) {
            const uint64_t head = ring->head();
            // Skips entries already overwritten. With 128 slots, next at 1 and head at 300, it
            // jumps to 173, the oldest one left.
            if (head >= next + tp::ACTIVITY_SLOTS) next = head - (tp::ACTIVITY_SLOTS - 1);
            for (; next <= head; ++next) {
                tp::ActivityEntry entry;
                // The writer may overtake the reader between head and read. Such an entry counts
                // neither as read nor as torn, and the loop moves on.
                if (!ring->read(next, entry)) continue;
                ++read;
                if (!meeting_peer::entry_is_whole(entry, next)) ++torn;
            }
        }
    });
    for (uint64_t n = 1; n <= COUNT; ++n) ring->push(meeting_peer::numbered_entry(n));
    reader.join();
    EXPECT_EQ(torn, 0u);
    // Without a single successful read, a torn count of zero would prove nothing.
    EXPECT_GT(read, 0u);
}
