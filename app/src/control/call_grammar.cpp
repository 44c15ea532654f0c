/*
 * Turns the words after `--call` into a CallPlan, choosing a branch by the first word. A branch
 * fills the request inside the plan and reports whether the words fit; when they don't, the
 * half-filled plan is dropped and the caller gets nullopt. `run` and `script` have no tool of
 * their own and become one-line `apply` requests. A separate path, used when an apply is sent,
 * rewrites relative file names in its script lines without changing the number of lines.
 */
#include "call_grammar.h"

#include <cctype>
#include <charconv>
#include <limits>

#include "route_options.h"
#include "tarnwick/base/endpoint_name.h"
#include "tarnwick/script/script_text.h"

namespace tarnwick::app {

namespace {

// A whole word of decimal digits that fits T.
template <typename T>
std::optional<T> unsigned_word(std::string_view word) {
    if (word.empty() || word.front() == '+' || word.front() == '-') return std::nullopt;
    T value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, 10);
    // from_chars stops quietly at the first character that is not a digit, so only the end check
    // rejects "12px". A value too large for T sets the error instead: 4294967296 fails for
    // uint32_t but passes for uint64_t.
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

std::optional<int32_t> signed_word(std::string_view word) {
    // from_chars takes a leading minus for a signed type but not a plus, so the plus is dropped
    // here: "+2" gives 2 and "-1" gives -1.
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    if (word.empty()) return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, 10);
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

// Joins with single spaces from index `from` on; {"get", "a", "b"} from 1 gives "a b", and a
// `from` past the end gives an empty string.
std::string joined(const std::vector<std::string>& words, size_t from) {
    std::string out;
    for (size_t i = from; i < words.size(); ++i) {
        if (i > from) out.push_back(' ');
        out += words[i];
    }
    return out;
}

// Each option takes its values by moving `i` past them, so a value is never read as an option. A
// repeated scalar option keeps its last value, while bone, eye, aim and lens lines add up in the
// order given.
bool parse_look(const std::vector<std::string>& words, CallPlan& plan) {
    ToolCall& call = plan.call;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        // True when `count` more words follow the current one. For {"look", "--eye", "1", "2",
        // "3"} with i at 1, has(3) tests 4 < 5 and passes; one word fewer fails before anything is
        // read out of range.
        const auto has = [&](size_t count) { return i + count < words.size(); };
        if (word == "--png") {
            call.png = true;
        } else if (word == "--size") {
            if (!has(1)) return false;
            const std::string_view size = words[++i];
            // Splits at the first 'x': "640x480" gives 640 and 480. "640x" fails on its empty half
            // and "640x480x2" on the "480x2" left over. Sides above the limit pass here and are
            // clamped when the look is sent.
            const size_t x = size.find('x');
            if (x == std::string_view::npos) return false;
            const auto width = unsigned_word<uint32_t>(size.substr(0, x));
            const auto height = unsigned_word<uint32_t>(size.substr(x + 1));
            if (!width || !height) return false;
            call.width = *width;
            call.height = *height;
        } else if (word == "--camera") {
            if (!has(1)) return false;
            const auto camera = signed_word(words[++i]);
            if (!camera) return false;
            call.camera = *camera;
        } else if (word == "--quality" || word == "--samples") {
            if (!has(1)) return false;
            const auto value = unsigned_word<uint32_t>(words[++i]);
            if (!value) return false;
            (word == "--quality" ? call.quality : call.samples) = *value;
        } else if (word == "--out") {
            if (!has(1)) return false;
            plan.out_path = words[++i];
        } else if (word == "--overlay") {
            if (!has(1)) return false;
            const std::string& overlay = words[++i];
            if (overlay == "chrome") call.overlay = 1;
            else if (overlay == "weights") call.overlay = 2;
            else if (overlay == "skeleton") call.overlay = 3;
            else return false;
        } else if (word == "--bone") {
            if (!has(1)) return false;
            call.look_lines += "bone " + words[++i] + "\n";
        } else if (word == "--eye" || word == "--aim") {
            if (!has(3)) return false;
            // Camera -2 makes the look use the pose in its lines. A later `--camera` overwrites
            // it, since the words are taken in order.
            call.camera = -2;
            call.look_lines += word.substr(2) + " " + words[i + 1] + " " + words[i + 2] + " " + words[i + 3] + "\n";
            i += 3;
        } else if (word == "--lens") {
            if (!has(1)) return false;
            call.look_lines += "lens " + words[++i] + "\n";
        } else {
            return false;
        }
    }
    return true;
}

// An explicit "-" counts as the one allowed file word but leaves the input at None, which the end
// of the function turns into standard input, just as when no file is named.
bool parse_apply(const std::vector<std::string>& words, CallPlan& plan) {
    bool have_file = false;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--dry-run") {
            plan.call.dry_run = true;
            continue;
        }
        if (word == "--base" && i + 1 < words.size()) {
            // The upper limit keeps the conversion to int64_t from going negative, because a
            // negative base_revision means none. With `apply --base soon` the number fails, so
            // "--base" becomes the file name and "soon" is refused as a second one.
            if (const auto base = unsigned_word<uint64_t>(words[i + 1]);
                base && *base <= uint64_t(std::numeric_limits<int64_t>::max())) {
                plan.call.base_revision = int64_t(*base);
                ++i;
                continue;
            }
        }
        // Anything else, --base without a number included, names the file.
        if (have_file) return false;
        have_file = true;
        if (word != "-") {
            plan.input = CallPlan::Input::File;
            plan.input_path = word;
        }
    }
    if (plan.input == CallPlan::Input::None) plan.input = CallPlan::Input::StandardInput;
    return true;
}

bool parse_job(const std::vector<std::string>& words, ToolCall& call) {
    if (words.size() < 2) return false;
    const std::string& op = words[1];
    if (op == "list") {
        if (words.size() != 2) return false;
    } else if (op == "cancel" || op == "wait") {
        if (words.size() < 3 || words.size() > (op == "wait" ? 4u : 3u)) return false;
        const auto id = unsigned_word<uint64_t>(words[2]);
        if (!id) return false;
        call.job_id = *id;
        // Only `wait` can get here with four words. A time that does not parse becomes 0 rather
        // than an error, and the route reads 0 as the default wait of 60000 ms.
        if (words.size() == 4) call.timeout_ms = unsigned_word<uint32_t>(words[3]).value_or(0);
    } else {
        return false;
    }
    call.job_op = op;
    return true;
}

bool parse_script(const std::vector<std::string>& words, CallPlan& plan, const FullPathOf& full_path) {
    ToolCall& call = plan.call;
    call.tool = "apply";
    call.wait_for_job = true;
    if (words.size() == 1) {
        call.lines = "script save scene\n";
        call.print_written_file = true;
        return true;
    }
    if (words.size() != 3) return false;
    if (words[1] == "save") {
        call.lines = "script save " + quote_word(words[2]) + "\n";
        call.print_written_file = true;
        return true;
    }
    if (words[1] == "run" || words[1] == "open") {
        // The path is made full before it goes into the line, so the later rewriting of apply
        // lines finds it absolute and leaves it. An empty std::function would throw when called,
        // so without a resolver `run` and `open` are refused.
        const std::string path = full_path ? full_path(words[2]) : std::string();
        if (path.empty()) return false;
        call.lines = "script " + words[1] + " " + quote_word(path) + "\n";
        return true;
    }
    return false;
}

bool is_slash(char c) { return c == '\\' || c == '/'; }

// A drive, a colon and a separator, or a root name such as a server share,
// as the viewer tells an absolute path; a library piece is no path at all.
bool needs_full_path(std::string_view path) {
    if (path.empty() || path.front() == '$' || path.rfind("library:", 0) == 0) return false;
    // The cast matters for UTF-8 bytes above 127, since isalpha is undefined for negative values.
    // "C:scene" lacks the separator, so it counts as relative to the drive's current folder and
    // still needs a full path.
    const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                       is_slash(path[2]);
    return !drive && !(path.size() >= 2 && is_slash(path[0]) && is_slash(path[1]));
}

// The line with its path word made full, or empty when it stays as written.
std::string line_with_full_path(std::string_view line, const FullPathOf& full_path) {
    std::vector<std::string> words;
    std::string error;
    // A line that cannot be split is not reported here; the empty result sends it on as written.
    if (!script::split_words(line, words, error) || words.size() < 2) return {};
    // Index of the path word; 0 can stand for "no path" because word 0 is always the verb.
    size_t at = 0;
    if (words[0] == "open" && (words.size() == 2 || (words.size() == 3 && words[2] == "replace"))) at = 1;
    else if (words[0] == "script" && words.size() == 3 && (words[1] == "run" || words[1] == "open")) at = 2;
    if (at == 0 || !needs_full_path(words[at])) return {};
    const std::string full = full_path(words[at]);
    // A device keeps the name it was given, which the viewer's refusal quotes.
    if (full.empty() || full.rfind("\\\\.\\", 0) == 0) return {};
    words[at] = full;
    std::string out;
    // The whole line is rebuilt, so runs of blanks between words shrink to one space. Quoting
    // comes after the replacement because the full path may contain spaces the relative one did
    // not.
    for (const std::string& word : words) {
        if (!out.empty()) out += ' ';
        out += script::quote_word(word);
    }
    return out;
}

}  // namespace

std::string lines_with_full_paths(std::string_view lines, const FullPathOf& full_path) {
    if (!full_path) return std::string(lines);
    std::string out;
    out.reserve(lines.size());
    size_t from = 0;
    while (from < lines.size()) {
        size_t end = lines.find('\n', from);
        if (end == std::string_view::npos) end = lines.size();
        std::string_view line = lines.substr(from, end - from);
        // The carriage return is taken off first so that it cannot end up inside the last word,
        // often the path, and is put back after the rewritten line.
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr) line.remove_suffix(1);
        const std::string made = line_with_full_path(line, full_path);
        out += made.empty() ? line : std::string_view(made);
        if (cr) out += '\r';
        // A last line without a newline stays without one; `from` then passes the end and the loop
        // stops.
        if (end < lines.size()) out += '\n';
        from = end + 1;
    }
    return out;
}

// The qualified name is required: unqualified, the call would find this function itself and
// recurse forever.
bool is_endpoint_name(std::string_view name) { return tarnwick::is_endpoint_name(name); }

std::string quote_word(std::string_view word) {
    // An empty word must be quoted too, or it would vanish from the line and shift the words after
    // it. It becomes "" while a"b becomes "a'b".
    if (!word.empty() && word.find_first_of(" \t\"") == std::string_view::npos) return std::string(word);
    std::string out = "\"";
    for (const char c : word) out.push_back(c == '"' ? '\'' : c);
    out.push_back('"');
    return out;
}

std::optional<CallPlan> parse_call_args(const std::vector<std::string>& words, const FullPathOf& full_path) {
    if (words.empty()) return std::nullopt;
    CallPlan plan;
    ToolCall& call = plan.call;
    const std::string& verb = words[0];
    bool ok = false;
    if (verb == "status") {
        call.tool = verb;
        ok = words.size() == 1;
    } else if (verb == "get") {
        call.tool = verb;
        call.what = joined(words, 1);
        ok = words.size() >= 2;
    } else if (verb == "list") {
        call.tool = verb;
        call.what = joined(words, 1);
        // Only `list controls` may carry a third word, the page; both words travel joined, as in
        // "controls 2".
        ok = words.size() == 2 || (words.size() == 3 && words[1] == "controls");
    } else if (verb == "apply") {
        call.tool = verb;
        ok = parse_apply(words, plan);
    } else if (verb == "look") {
        call.tool = verb;
        ok = parse_look(words, plan);
    } else if (verb == "pick") {
        call.tool = verb;
        if (words.size() == 4) {
            const auto look = unsigned_word<uint64_t>(words[1]);
            const auto x = unsigned_word<uint32_t>(words[2]);
            const auto y = unsigned_word<uint32_t>(words[3]);
            ok = look && x && y;
            // The optionals are read only after all three parsed, so a bad number leaves the
            // defaults in place.
            if (ok) call.look_id = *look, call.x = *x, call.y = *y;
        }
    } else if (verb == "job") {
        call.tool = verb;
        ok = parse_job(words, call);
    } else if (verb == "run") {
        // The route accepts no tool called run, so this builds an apply: `run fade "slow in" 3`
        // gives the line run "fade" "slow in" 3. The template name is quoted every time, the
        // arguments only where needed.
        call.tool = "apply";
        call.wait_for_job = true;
        if (words.size() >= 2) {
            call.lines = "run \"" + words[1] + "\"";
            for (size_t i = 2; i < words.size(); ++i) call.lines += " " + quote_word(words[i]);
            call.lines += "\n";
            ok = true;
        }
    } else if (verb == "script") {
        ok = parse_script(words, plan, full_path);
    }
    if (!ok) return std::nullopt;
    return plan;
}

const std::string& call_usage_text() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::string text =
        "usage: tarnwick_view.exe --call status | get <patterns> | list <what> [<page>] | apply [<file>|-] "
        "[--dry-run] [--base <rev>] | look [--size WxH] [--camera N] [--png] [--quality Q] [--samples S] "
        "[--out <file>] | pick <look> <x> <y> | job list|wait <id> [<ms>]|cancel <id> | run <template> "
        "[<argument> ...] [<param>=<value> ...] | script [save <stem>] | script run|open <file>\n";
    return text;
}

}  // namespace tarnwick::app
