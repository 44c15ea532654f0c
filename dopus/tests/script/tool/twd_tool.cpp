// twd_tool: the twd language from a shell.
//   twd_tool check FILE.twds   the sorted error list and exit 1, or the step count and exit 0
//   twd_tool edit LINE         the EditLine reading, or the control error message (exit 1)
//   twd_tool grammar           the "list grammar" text
//   twd_tool phrase BATCH      the phrases of an applied batch, one a line
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tarnwick/script/batch_phrases.h"
#include "tarnwick/script/edit_line.h"
#include "tarnwick/script/grammar.h"
#include "tarnwick/script/script.h"

using namespace tarnwick::script;

namespace {

// Returns 2, so a calling shell can tell a wrong call from a refused script or line, which gives
// 1.
int usage() {
    std::fputs("usage: twd_tool check FILE.twds | edit LINE | grammar | phrase BATCH\n", stderr);
    return 2;
}

// The switch has no default, so a compiler can warn when a new kind is not handled; the "?" covers
// values outside the enumeration.
std::string_view kind_name(EditLineKind kind) {
    switch (kind) {
    case EditLineKind::key: return "key";
    case EditLineKind::node: return "node";
    case EditLineKind::verb: return "verb";
    case EditLineKind::control: return "control";
    }
    return "?";
}

int check(const char* path) {
    // Binary mode keeps carriage returns as they are in the file, so the parser sees the same
    // bytes on every platform.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "twd_tool: %s could not be read\n", path);
        return 2;
    }
    // The extra brackets round the first iterator stop this from being read as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<ScriptStep> steps;
    std::string errors;
    if (!parse_script(text, steps, errors)) {
        // The error list is the result of a check, so it goes to standard output; standard error
        // carries the failure to read the file.
        std::fputs(errors.c_str(), stdout);
        return 1;
    }
    std::printf("%zu steps\n", steps.size());
    return 0;
}

int edit(const std::string& text) {
    EditLine line;
    std::string error;
    if (!parse_edit_line({1, text}, line, error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    // The name is copied into a string because %s needs a closing zero, which a string_view does
    // not promise.
    std::printf("kind %s\n", std::string(kind_name(line.kind)).c_str());
    switch (line.kind) {
    case EditLineKind::key: std::printf("key %s\nvalue %s\n", line.key.c_str(), line.value.c_str()); break;
    case EditLineKind::node:
        std::printf("node %s\nleaf %s\nvalue %s\n", node_ref_text(line.node).c_str(), line.key.c_str(),
                    line.value.c_str());
        break;
    case EditLineKind::verb:
        for (const std::string& w : line.words) std::printf("word %s\n", w.c_str());
        break;
    case EditLineKind::control:
        std::printf("%s\npage %s\nsection %s\nwords %s\n", line.press ? "press" : "set", line.path.page.c_str(),
                    line.path.section.c_str(), line.path.words.c_str());
        // A press carries no value, so the value line is printed for a set alone.
        if (!line.press) std::printf("value %s\n", line.value.c_str());
        break;
    }
    return 0;
}

}  // namespace

// The argument count must match exactly. An edit line with spaces has to be quoted in the shell,
// or it arrives as several arguments and the usage text is printed.
int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (mode == "check" && argc == 3) return check(argv[2]);
    if (mode == "edit" && argc == 3) return edit(argv[2]);
    if (mode == "grammar" && argc == 2) {
        std::fputs(script_grammar_text().c_str(), stdout);
        return 0;
    }
    if (mode == "phrase" && argc == 3) {
        // An empty result prints nothing and still exits with 0.
        for (const PhraseLine& p : phrase_batch(argv[2], true, {}, {}, {}, {}, {})) std::printf("%s\n", p.phrase.c_str());
        return 0;
    }
    return usage();
}
