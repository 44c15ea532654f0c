// The metrics upload's refusal to send a report in the clear to anything but
// this machine (the address and reply tables are the metrics tests').
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/metrics_upload.h"

using namespace tarnwick::platform;

TEST(MetricsUpload, NeverSendsInTheClearToAnotherMachine) {
    const std::atomic<uint8_t> cancel{0};
    const std::vector<uint8_t> report(100, 7);
    // Refused before any network traffic: these hosts do not resolve, so a
    // request would come back NetworkFailed instead.
    EXPECT_EQ(upload_report_to(L"http://metrics.invalid", report, cancel).status, UploadStatus::Internal);
    EXPECT_EQ(upload_report_to(L"https://metrics.invalid/path", report, cancel).status, UploadStatus::Internal);
    EXPECT_EQ(upload_report_to(L"https://metrics.invalid:0", report, cancel).status, UploadStatus::Internal);
    EXPECT_EQ(std::string(upload_status_name(UploadStatus::Rejected)), "Rejected");
    // The fetch holds to the same rule for its address.
    for (const wchar_t* address : {L"http://metrics.invalid", L"https://metrics.invalid/path", L"https://metrics.invalid:0",
                                   L"ftp://metrics.invalid"}) {
        const FetchResult r = fetch_from_server(address, L"/beta/metrics/AB2CD3EF", cancel);
        EXPECT_EQ(r.status, UploadStatus::Internal) << tarnwick::narrow(address);
        EXPECT_EQ(r.http_status, 0u);
        EXPECT_TRUE(r.body.empty());
    }
}
