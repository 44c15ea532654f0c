// A report of the last minute of the metrics session, its note, and the
// report file written with its text summary beside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/platform/metrics_report.h"
#include "tarnwick/platform/metrics_session.h"

namespace tarnwick::platform {

// The version the reports carry as their build.

// The last 60 seconds of the session as a report (no blocks and a tick
// frequency of 0 when the session cannot be opened).
MetricsReport capture_report(uint32_t pane_width, uint32_t pane_height, const std::string& note);
// The snapshot's records and header values over the caller's fields: texts
// held to the decoder's limits, the last scene values, the loss counted,
// the records grouped by origin and track and sorted by time.
MetricsReport assemble_report(const SessionSnapshot& snapshot, const MetricsReport& caller);
void set_report_note(MetricsReport& report, const std::string& note);

// Writes the report (replacing any file there) and, with `summary`, its
// summary text; true when every write succeeded. `encoded`, when given,
// receives the report's bytes whether or not the write succeeded.
bool write_report_files(const std::wstring& path, const MetricsReport& report, bool summary,
                        std::vector<uint8_t>* encoded = nullptr);
// "x.twmetrics" -> "x.summary.txt"; any other name gets ".summary.txt" appended.
std::wstring summary_path(const std::wstring& report_path);
// "major.minor.build" of the system, or empty.
std::string os_version();

// The text without bytes below 0x20 (tab and line feed kept when allowed).
std::string keep_text_bytes(std::string_view text, bool tabs_and_lines);
// The longest leading part within both limits ending on a character boundary.
std::string cut_text(std::string_view text, size_t max_bytes, size_t max_characters);

}  // namespace tarnwick::platform
