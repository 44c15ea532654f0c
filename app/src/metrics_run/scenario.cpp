/*
 * Reads a scenario script into a list of steps, one per line, and stops at the first error.
 * parse_scenario walks the lines in order, uses Words to split each one and check its numbers, and
 * hands load and add paths to resolve_scenario_path, which expands a variable through the caller's
 * lookup. A window line sets the size and is not a step. Nothing is played or opened here; the
 * caller gets a whole Scenario or one ScenarioError.
 */
#include "metrics_run/scenario.h"

#include <fmt/format.h>

#include <charconv>
#include <sstream>

#include "tarnwick/base/utf16.h"

namespace tarnwick::app {
namespace {

// The error messages print these limits from the constants, so a changed value shows up in both
// the check and its text.
constexpr size_t kStepLimit = 256;
constexpr int32_t kAddLimit = 1000;
constexpr int32_t kFrameLimit = 2000;
constexpr int32_t kPointLightLimit = 3;
constexpr int32_t kLightLimit = 4093;
constexpr int32_t kIdleLimit = 60000;
constexpr std::string_view kVariablePrefix = "TARNWICK_";

// The words of one line, read one at a time.
class Words {
public:
    explicit Words(std::string_view line) : line_(line) {}
    // A returned word is never empty, which lets callers read word[0] untested. It is a view into
    // the line and lives only as long as that text.
    bool next(std::string_view& word) {
        while (at_ < line_.size() && is_blank(line_[at_])) ++at_;
        if (at_ >= line_.size()) return false;
        const size_t start = at_;
        while (at_ < line_.size() && !is_blank(line_[at_])) ++at_;
        word = line_.substr(start, at_ - start);
        return true;
    }
    // `out` is written only on success, but the word is used up either way.
    bool number(int32_t low, int32_t high, int32_t& out) {
        std::string_view word;
        if (!next(word)) return false;
        int32_t value = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        // The whole word must be the number: 12px stops at the p and fails. from_chars takes a
        // minus but no plus, so +5 fails too.
        if (error != std::errc() || end != word.data() + word.size()) return false;
        if (value < low || value > high) return false;
        out = value;
        return true;
    }
    // Nothing more, or a comment.
    bool rest_is_empty() {
        std::string_view word;
        // Only a # that starts a word opens a comment; a#b is an ordinary word.
        return !next(word) || word[0] == '#';
    }

private:
    static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
    std::string_view line_;
    size_t at_ = 0;
};

struct TracedName {
    std::string_view word;
    int32_t flags;
};
// Each part has its own bit, and all is their sum: 1 + 2 + 4 + 8 = 15. A new part must also go
// into all and into the message in parse_scenario.
constexpr TracedName kTraced[] = {{"none", 0},     {"all", 15},     {"ao", 1},
                                  {"key-shadow", 2}, {"specular", 4}, {"transmission", 8}};

}  // namespace

std::variant<std::wstring, ScenarioError> resolve_scenario_path(std::string_view path, int32_t line,
                                                                const VariableLookup& lookup) {
    for (const char c : path)
        if (static_cast<unsigned char>(c) >= 128) return ScenarioError{line, "a scenario path must be ASCII"};
    std::string expanded(path);
    if (!path.empty() && path[0] == '$') {
        const size_t slash = path.find('/');
        // For $TARNWICK_X/a the slash is at 11, so the name is the 10 characters after the dollar
        // sign, and "/a" is put back behind the value.
        const std::string name(path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1));
        // The <= also refuses the bare prefix with no name after it.
        if (name.size() <= kVariablePrefix.size() || name.compare(0, kVariablePrefix.size(), kVariablePrefix) != 0)
            return ScenarioError{line, fmt::format("${} is not a corpus variable; those are named {}...", name,
                                                   kVariablePrefix)};
        // A caller that passes an empty lookup gets the "is not set" error, not a call on an empty
        // function.
        const std::optional<std::string> value = lookup ? lookup(name) : std::nullopt;
        if (!value) return ScenarioError{line, fmt::format("{} is not set", name)};
        expanded = *value + std::string(slash == std::string_view::npos ? std::string_view() : path.substr(slash));
    }
    // Slashes are turned after the expansion and before the two checks, so //host/a and a variable
    // whose value starts that way are both refused as network paths.
    for (char& c : expanded)
        if (c == '/') c = '\\';
    if (expanded.size() >= 2 && expanded[0] == '\\' && expanded[1] == '\\')
        return ScenarioError{line, "a network path is refused"};
    if (expanded.rfind("\\??\\", 0) == 0) return ScenarioError{line, "an NT object path is refused"};
    return widen(expanded);
}

std::variant<Scenario, ScenarioError> parse_scenario(std::string_view text, const VariableLookup& lookup) {
    Scenario scenario;
    int32_t added = 0;
    int32_t line_number = 0;
    size_t start = 0;
    while (start <= text.size()) {
        // With no newline left find gives npos, and min makes that text.size(), the mark by which
        // the tests below know the last line.
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        Words words(line);
        std::string_view step;
        if (!words.next(step) || step[0] == '#') {
            if (end == text.size()) break;
            continue;
        }
        const auto fail = [&](std::string message) { return ScenarioError{line_number, std::move(message)}; };
        ScenarioStep s;
        s.line = line_number;
        if (step == "window") {
            // A window line adds no step, so a second one ahead of the first step is accepted and
            // replaces the size.
            if (!scenario.steps.empty()) return fail("window must come before every other step");
            int32_t w = 0, h = 0;
            if (!words.number(320, 4096, w) || !words.number(320, 4096, h))
                return fail("window takes a width and a height");
            if (!words.rest_is_empty()) return fail("unexpected text after the step");
            scenario.width = w;
            scenario.height = h;
            if (end == text.size()) break;
            continue;
        }
        if (step == "load" || step == "add") {
            s.kind = step == "load" ? StepKind::load : StepKind::add;
            std::string_view path;
            if (!words.next(path)) return fail(fmt::format("{} takes a path", step));
            auto resolved = resolve_scenario_path(path, line_number, lookup);
            if (auto* error = std::get_if<ScenarioError>(&resolved)) return *error;
            s.path = std::get<std::wstring>(resolved);
            if (s.kind == StepKind::add) {
                if (!words.number(1, kAddLimit, s.first))
                    return fail(fmt::format("add takes a path and a count from 1 to {}", kAddLimit));
                // The limit holds for the adds together: 600 and then 500 make 1100 and fail on
                // the second line. The sum cannot overflow, since each count is at most 1000 and
                // the parse stops once the total passes that.
                added += s.first;
                if (added > kAddLimit) return fail(fmt::format("the adds come to more than {} objects", kAddLimit));
            }
        } else if (step == "wait-frame") {
            s.kind = StepKind::wait_frame;
        } else if (step == "orbit" || step == "orbit-release") {
            s.kind = step == "orbit" ? StepKind::orbit : StepKind::orbit_release;
            if (!words.number(-20000, 20000, s.first) || !words.number(1, 60000, s.second))
                return fail("orbit takes pixels and milliseconds");
        } else if (step == "orbit-frames") {
            s.kind = StepKind::orbit_frames;
            if (!words.number(-20000, 20000, s.first) || !words.number(1, kFrameLimit, s.second))
                return fail(fmt::format("orbit-frames takes pixels and a frame count up to {}", kFrameLimit));
        } else if (step == "zoom") {
            s.kind = StepKind::zoom;
            if (!words.number(-50, 50, s.first) || !words.number(1, 60000, s.second))
                return fail("zoom takes notches and milliseconds");
        } else if (step == "idle") {
            s.kind = StepKind::idle;
            if (!words.number(1, kIdleLimit, s.first))
                return fail(fmt::format("idle takes milliseconds up to {}", kIdleLimit));
        } else if (step == "point-lights") {
            s.kind = StepKind::point_lights;
            if (!words.number(0, kPointLightLimit, s.first))
                return fail(fmt::format("point-lights takes a count from 0 to {}", kPointLightLimit));
        } else if (step == "traced") {
            s.kind = StepKind::traced;
            std::string_view word;
            bool known = false;
            if (words.next(word))
                for (const TracedName& t : kTraced)
                    if (word == t.word) {
                        s.first = t.flags;
                        known = true;
                    }
            if (!known) return fail("traced takes none, all, ao, key-shadow, specular or transmission");
        } else if (step == "lights") {
            s.kind = StepKind::lights;
            if (!words.number(0, kLightLimit, s.first))
                return fail(fmt::format("lights takes a count from 0 to {}", kLightLimit));
            // The optional word is read on a copy. In "lights 5 # note" the original still stands
            // before the comment for the check below; copying back uses up "diagonal".
            Words after = words;
            std::string_view word;
            if (after.next(word) && word[0] != '#') {
                if (word != "diagonal") return fail(fmt::format("lights takes a count and optionally {}", "diagonal"));
                s.second = 1;
                words = after;
            }
        } else if (step == "rig") {
            s.kind = StepKind::rig;
            std::string_view word;
            if (!words.next(word) || (word != "on" && word != "off")) return fail("rig takes on or off");
            s.first = word == "on" ? 1 : 0;
        } else if (step == "trim") {
            s.kind = StepKind::trim;
        } else if (step == "time-every-frame") {
            s.kind = StepKind::time_every_frame;
        } else {
            return fail(fmt::format("unknown step {}", step));
        }
        if (!words.rest_is_empty()) return fail("unexpected text after the step");
        // Tested before the push, so 256 steps fit and the next one fails.
        if (scenario.steps.size() >= kStepLimit) return fail(fmt::format("more than {} steps", kStepLimit));
        scenario.steps.push_back(std::move(s));
        if (end == text.size()) break;
    }
    if (scenario.steps.empty()) return ScenarioError{0, "the scenario has no steps"};
    return scenario;
}

}  // namespace tarnwick::app
