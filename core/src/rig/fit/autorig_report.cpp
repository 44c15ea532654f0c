/*
 * Small helpers around the autorig report: they record checks, end a fit with a message, and put
 * the outcome into words for the log and for the user.
 */
#include "tarnwick/rig/fit/autorig_report.h"

#include "tarnwick/base/ascii.h"

namespace tarnwick {

bool AutorigRequest::any_guide_placed() const {
    for (uint8_t s : guide_set)
        if (s) return true;
    return false;
}

// Records the outcome only; a failed check leaves the report's ok flag as it was.
void add_check(AutorigReport& report, std::string_view name, bool passed, float value) {
    report.checks.push_back(AutorigCheck{std::string(name), uint8_t(passed ? 1 : 0), value});
}

// Returns false so that a fit can end with this call as its return value. The report is copied out
// whole, with the checks recorded so far, when the caller asked for one.
bool fail_fit(FitContext& context, std::string_view text) {
    context.report.message = std::string(text);
    context.report.ok = 0;
    if (context.output) *context.output = context.report;
    return false;
}

std::string failure_text(const AutorigReport& report) { return report.message; }

// A fit with one check named "height" reads "autorig: fitted; height passed (1.800000)".
std::string report_log_line(const AutorigReport& report) {
    std::string line = "autorig: ";
    line += report.ok ? "fitted" : "not fitted";
    if (!report.message.empty()) line += ": " + printable_excerpt(report.message, 200);
    for (const AutorigCheck& c : report.checks) {
        line += "; " + printable_excerpt(c.name, 64) + (c.passed ? " passed (" : " failed (");
        line += std::to_string(c.value) + ")";
    }
    return line;
}

std::string_view rig_source_phrase(uint8_t source) {
    switch (source) {
        case RigSourceFittedBiped: return "a fitted biped";
        case RigSourceShape: return "a skeleton read off the shape";
        case RigSourceUserPoints: return "your own points";
        case RigSourceUserJoints: return "your own joints";
        case RigSourceBestGuess: return "a best guess, check the joints";
        // An unknown source gives an empty phrase, which the caller can test for.
        default: return {};
    }
}

}  // namespace tarnwick
