/*
 * Tests the logger through two sinks installed once for the process, one that throws and one that
 * stores records. The fixture empties the store and resets the threshold before each test, since
 * both are shared by all of them. The tests then log and read back what arrived: filtering,
 * formatting, record fields and the thinned-out reports about caught exceptions.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarnwick/base/log.h"

using namespace tarnwick;

namespace {

// Records what reached it. The logger keeps sinks for the whole process, so
// every test installs its own and reads only what arrived after it started.
struct CaptureSink : LogSink {
    // Not owned: it points at the static vector in captured(), which tests clear but never
    // replace.
    std::vector<LogRecord>* out;
    explicit CaptureSink(std::vector<LogRecord>* o) : out(o) {}
    void write(const LogRecord& r) override { out->push_back(r); }
};

// Stands first in line, so each record that reaches the capturing sink also shows that a throwing
// sink neither stops the next one nor throws into the caller.
struct ThrowingSink : LogSink {
    void write(const LogRecord&) override { throw std::runtime_error("sink broke"); }
};

std::vector<LogRecord>& captured() {
    static std::vector<LogRecord> records;
    static std::once_flag once;
    // A second installation would deliver each record twice and break the size checks.
    std::call_once(once, [] {
        add_log_sink(std::make_unique<ThrowingSink>());  // first sink throws every time
        add_log_sink(std::make_unique<CaptureSink>(&records));
    });
    return records;
}

struct LogTest : ::testing::Test {
    void SetUp() override {
        // This call also installs the sinks on first use, so it has to come before anything is
        // logged.
        captured().clear();
        set_log_threshold(log_info);
    }
    void TearDown() override { set_log_threshold(log_info); }
};

}  // namespace

// log_off silences even fatal lines and notices. At any other threshold tried here a notice gets
// through, and its record carries log_info.
TEST_F(LogTest, ThresholdDecidesWhatIsWritten) {
    set_log_threshold(log_off);
    log_line(log_fatal, "x.cpp", 1, "fatal {}", 1);
    log_notice(nullptr, 0, "banner");
    EXPECT_TRUE(captured().empty());

    set_log_threshold(log_error);
    log_line(log_warn, "x.cpp", 2, "below {}", 1);
    log_notice("x.cpp", 3, "banner");
    ASSERT_EQ(captured().size(), 1u);  // the notice ignores WARN/ERROR thresholds
    EXPECT_EQ(captured()[0].level, log_info);
    EXPECT_EQ(captured()[0].text, "banner");
}

TEST_F(LogTest, RecordCarriesFormattedTextAndPosition) {
    TW_WARN("value {} and {:x}", 42, 255);
    ASSERT_EQ(captured().size(), 1u);
    const LogRecord& r = captured()[0];
    EXPECT_EQ(r.level, log_warn);
    EXPECT_EQ(r.text, "value 42 and ff");
    // Only the file name is kept, without folders.
    EXPECT_STREQ(r.file, "log_test.cpp");
    EXPECT_GT(r.line, 0);
    EXPECT_LE(r.thread_tag, 0xFFFFu);
    EXPECT_EQ(r.thread_tag, log_thread_tag());
    // The factor of ten million turns seconds into steps of 100 ns, the unit of the record's time.
    EXPECT_GT(r.time, int64_t(1'600'000'000) * 10'000'000);  // after 2020
}

TEST_F(LogTest, FormattingFailureWritesPlaceholder) {
    // A bad format is found only at run time. The caller gets no exception, and the record keeps
    // its level with a placeholder as text.
    log_line(log_error, "x.cpp", 5, "{:d}", std::string("not a number"));
    log_line(log_error, "x.cpp", 6, "{} {}", 1);  // too few arguments
    log_line(log_error, "x.cpp", 7, "{:1111111112}", 1);  // a gigabyte of padding
    ASSERT_EQ(captured().size(), 3u);
    for (const auto& r : captured()) {
        EXPECT_EQ(r.text, "<formatting failed>");
        EXPECT_EQ(r.level, log_error);
    }
}

TEST_F(LogTest, ModestWidthsStillFormat) {
    // The triple braces are an escaped pair around a field, giving {3}. The last field pads an
    // empty string to 4096 spaces, a width that must stay allowed.
    TW_WARN("{:>6}|{:.2f}|{{{}}}|{:4096}", 7, 1.5, 3, "");
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0].text, "     7|1.50|{3}|" + std::string(4096, ' '));
}

TEST_F(LogTest, BoundaryCountsArePowersOfTwoAndTableHolds32Sites) {
    static const char site[] = "LoadProgress::run";
    for (int i = 0; i < 5; ++i) {
        try {
            throw std::runtime_error("boom");
        } catch (...) {
            note_boundary_exception(site, "graceful failure");
        }
    }
    // Five exceptions at one site are reported at counts 1, 2 and 4; the third and fifth are
    // counted silently.
    ASSERT_EQ(captured().size(), 3u);
    EXPECT_NE(captured()[0].text.find("; 1 so far"), std::string::npos);
    EXPECT_NE(captured()[1].text.find("; 2 so far"), std::string::npos);
    EXPECT_NE(captured()[2].text.find("; 4 so far"), std::string::npos);
    EXPECT_EQ(captured()[0].text,
              "boundary: LoadProgress::run caught std::runtime_error: boom (graceful failure); 1 so far at "
              "this site");
    EXPECT_EQ(captured()[0].level, log_warn);

    // Fill the rest of the table (one entry is taken above, and other tests
    // in this process may not add any), then a further site is reported on
    // every call with count 1.
    static char sites[40][8];
    // 40 names are more than the 32 entries can take, so the last ones, s39 among them, find no
    // room.
    for (int i = 0; i < 40; ++i) {
        std::snprintf(sites[i], sizeof sites[i], "s%d", i);
        note_boundary_exception(sites[i], "d");
    }
    captured().clear();
    // The loop has already noted s39 once. With an entry of its own these two calls would be
    // counts 2 and 3 and give one record; without one, each is reported as the first.
    note_boundary_exception(sites[39], "d");
    note_boundary_exception(sites[39], "d");
    ASSERT_EQ(captured().size(), 2u);
    EXPECT_NE(captured()[1].text.find("; 1 so far"), std::string::npos);
}

TEST_F(LogTest, DescribesWhatIsInFlight) {
    EXPECT_EQ(describe_current_exception(), "no active exception");
    try {
        // An int has no what() to quote, so the description is a fixed text.
        throw 7;
    } catch (...) {
        EXPECT_EQ(describe_current_exception(), "a non-std exception");
    }
    // Called outside a handler, it still writes a record. As the first call for this site it is
    // reported whether or not the table has room.
    note_boundary_exception("outside", "graceful failure");
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_NE(captured()[0].text.find("caught no active exception"), std::string::npos);
}
