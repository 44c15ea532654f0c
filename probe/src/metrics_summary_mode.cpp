// --metrics-summary FILE [--json]: one metrics report checked and
// summarised on standard output, as text or as one JSON object.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "probe.h"
#include "tarnwick/base/files.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/metrics_report.h"
#include "tarnwick/platform/metrics_summary.h"

namespace tarnwick::probe {

// Expects the report's name in argv[2]; options start at argv[3]. Returns 2 for an unknown option
// and 1 when the report can't be opened or is refused.
int metrics_summary_mode(int argc, char** argv) {
    const char* path = argv[2];
    bool json = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) json = true;
        else if (std::strcmp(argv[i], "--log") != 0) {
            std::fprintf(stderr, "unknown option: %s\n", argv[i]);
            return 2;
        }
    }
    std::FILE* file = _wfopen(widen(path).c_str(), L"rb");
    if (!file) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    // A file past the decoder's limit is refused by its size alone, without
    // reading it into memory.
    struct _stat64 info {};
    const bool sized = _fstat64(_fileno(file), &info) == 0;
    std::vector<uint8_t> bytes;
    // If the size can't be had, the file is read anyway and the decoder decides.
    if (!sized || uint64_t(info.st_size) <= platform::report_max_bytes) {
        uint8_t chunk[65536];
        // A short read is kept and the loop goes on until nothing comes: 150000 bytes arrive as
        // 65536, 65536 and 18928.
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    }
    std::fclose(file);
    // The size test is repeated because an oversized file leaves bytes empty, and decoding that
    // would give an error about the wrong thing.
    Result<platform::MetricsReport> report =
        sized && uint64_t(info.st_size) > platform::report_max_bytes
            ? Result<platform::MetricsReport>::failure("the report is " + std::to_string(info.st_size) +
                                                       " bytes; the most accepted is " +
                                                       std::to_string(platform::report_max_bytes))
            : platform::decode_report(bytes);
    if (!report.ok()) {
        // The message is printed by its length, so it needs no terminator.
        std::fprintf(stderr, "%s: %.*s\n", path, int(report.error().size()), report.error().data());
        return 1;
    }
    const platform::MetricsSummary summary = platform::summarize_report(report.value());
    const std::string text = json ? platform::summary_json(summary) : platform::summary_text(summary);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

}  // namespace tarnwick::probe
