// The report sender: capture, send and resend jobs for a window, one at a
// time, each on a thread of its own; when a job ends its outcome is kept
// for the window and the window is posted the message it chose. The user's
// note and the report's bytes are never logged.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/platform/metrics_report.h"
#include "tarnwick/platform/metrics_upload.h"

namespace tarnwick::platform {

struct ReportFacts {
    std::string build, gpu, driver, os;
    uint32_t pane_width = 0, pane_height = 0;
    uint64_t gpu_word = 0;
    uint32_t gpu_sample_every = 0;
    uint32_t scene_objects = 0, scene_draws = 0, scene_lights = 0, scene_textures = 0;
    uint64_t scene_triangles = 0;
    uint64_t records = 0, records_lost = 0;
    double window_seconds = 0;
};
ReportFacts report_facts(const MetricsReport& report);

enum JobState : uint8_t { Job_NothingUploaded = 0, Job_Uploaded = 2, Job_UploadFailed = 3 };

struct JobOutcome {
    uint64_t sequence = 0;
    JobState state = Job_NothingUploaded;
    bool no_session = false;
    ReportFacts facts;  // captures only
    UploadResult upload;
    std::wstring report_path;  // empty when no file was written
};

// "report-YYYYmmdd-HHMMSS-mmm-N.twmetrics", UTC, N a per-process counter.
std::string report_file_name();

// Each returns the job's sequence number (1 or more), or 0 when no job was
// started (one is running, or the sender was shut down).
uint64_t start_capture(HWND window, UINT message, uint32_t pane_width, uint32_t pane_height);
uint64_t start_send(HWND window, UINT message, const std::string& note, const std::wstring& folder);
uint64_t start_resend(HWND window, UINT message);
// Refuses later jobs, cancels a running upload and waits for the job.
void shutdown_report_sender();

// What the window's jobs left: the outcome of a sequence number, and
// whether a captured report waits for its send.
std::optional<JobOutcome> job_outcome(HWND window, uint64_t sequence);
bool has_captured_report(HWND window);

// Where sends and resends upload: the build's server unless the one test
// program that stands in for the viewer's metrics card points it at a
// local test server.
void set_report_upload_address(const std::wstring& address);

}  // namespace tarnwick::platform
