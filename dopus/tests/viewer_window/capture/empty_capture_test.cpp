// A still capture that came back empty, in a real window under wine: the
// note the user is shown and the log line, by the capture's outcome.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "viewer_window/capture/capture_window.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

// Every "capture: " line with its level, from the first use on.
class CaptureLines final : public LogSink {
public:
    // The static's initialiser runs once, so a later call returns the same sink and no line is
    // recorded twice. Ownership moves to the log, and the raw pointer kept here is good only for
    // as long as the log holds the sink.
    static CaptureLines& get() {
        static CaptureLines* sink = [] {
            auto owned = std::make_unique<CaptureLines>();
            CaptureLines* raw = owned.get();
            add_log_sink(std::move(owned));
            return raw;
        }();
        return *sink;
    }
    void write(const LogRecord& record) override {
        // Other log lines are dropped here, since the test counts what was recorded and expects
        // exactly one.
        if (record.text.find("capture: ") == std::string::npos) return;
        std::lock_guard<std::mutex> hold(lock_);
        lines_.push_back({record.level, record.text});
    }
    // Hands over the recorded lines and leaves the list empty in one step under the lock, so a
    // line is returned once only.
    std::vector<std::pair<int32_t, std::string>> take() {
        std::lock_guard<std::mutex> hold(lock_);
        return std::exchange(lines_, {});
    }

private:
    std::mutex lock_;
    std::vector<std::pair<int32_t, std::string>> lines_;
};

TEST(EmptyCapture, TheNoteAndTheLogLineFollowTheOutcome) {
    testing::HiddenViewer v;
    CaptureLines& lines = CaptureLines::get();
    const int32_t threshold = log_threshold();
    // Two rows expect a log_info line, so that level has to be let through.
    set_log_threshold(log_info);
    // Crop and encode failures share a note and differ only in the log. A render failure shows the
    // product's own message as the note and repeats it in brackets in the log. Done without a
    // picture reads the same as Nothing: cancelled.
    const struct {
        CaptureStatus status;
        const char* message;
        int32_t level;
        std::string line;
        std::u16string note;
    } rows[] = {
        {CaptureStatus::Crop_Failed, "", log_warn, "capture: the 640x480 render could not be cropped to the selection",
         u"The picture could not be encoded."},
        {CaptureStatus::Encode_Failed, "", log_warn,
         "capture: the 640x480 render could not be encoded, so nothing was written", u"The picture could not be encoded."},
        {CaptureStatus::Render_Failed, "the device was lost", log_warn,
         "capture: the graphics card did not draw the 640x480 capture (the device was lost)", u"the device was lost"},
        {CaptureStatus::Nothing, "", log_info, "capture: the 640x480 capture was stopped before it produced a picture",
         u"The capture was cancelled."},
        {CaptureStatus::Done, "", log_info, "capture: the 640x480 capture was stopped before it produced a picture",
         u"The capture was cancelled."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        // Drops what came before, so the count below belongs to this row alone.
        lines.take();
        CaptureProduct product;
        product.width = 640;
        product.height = 480;
        product.status = row.status;
        product.message = row.message;
        report_empty_capture(v.s.captures, v.s.display_panel, product);
        EXPECT_EQ(v.s.captures.note, row.note);
        const auto logged = lines.take();
        // Stops here on a wrong count, because the checks below index the first entry.
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].first, row.level);
        EXPECT_NE(logged[0].second.find(row.line), std::string::npos) << logged[0].second;
    }
    set_log_threshold(threshold);
}

}  // namespace
}  // namespace tarnwick::dopus
