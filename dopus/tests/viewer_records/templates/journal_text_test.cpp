#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tarnwick/script/scene_script.h"
#include "tarnwick/viewer_records/templates/journal_text.h"

namespace tarnwick::dopus {
namespace {

using script::SceneScript;

SceneScript opened(const std::string& path, const std::string& name) {
    SceneScript s;
    s.name = name;
    SceneScript::Node n;
    n.id = 1;
    n.shown_name = name;
    n.path = path;
    n.opens = true;
    s.nodes.push_back(n);
    return s;
}

SceneScript moved(SceneScript s, float x) {
    s.nodes[0].t[0] = x;
    return s;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// One journal through a run of appends: the scene once, a block per step
// that changed something (numbered without gaps), the opening mark and the
// whole scene of another model, numbering that goes on, and the end line.
TEST(JournalText, StepsAreNumberedOnlyWhenTheyChangeSomething) {
    JournalFile journal;
    const SceneScript a = opened("C:/models/a.stl", "a.stl");
    const std::string first = journal_text(journal, std::vector<SceneScript>{a}, false);
    EXPECT_EQ(first, script::write_scene_script(a) + "\n# the journal: each step taken since\n");
    EXPECT_TRUE(journal.started);
    EXPECT_EQ(journal.step_count, 0);

    struct Append {
        std::vector<SceneScript> states;
        bool ends;
        std::vector<std::string> heads;  // the "# ..." lines the append writes, in order
    };
    const SceneScript b = opened("C:/models/b.stl", "b.stl");
    const Append appends[] = {
        {{a}, false, {}},                                  // nothing changed: no block, no number
        {{moved(a, 1), moved(a, 2)}, false, {"# step 1", "# step 2"}},  // merged appends keep their order
        {{moved(a, 2)}, false, {}},
        {{b}, false, {"# b.stl opened: the journal starts again from it"}},
        {{moved(b, 3)}, true, {"# step 3", "# the journal ends"}},
    };
    for (size_t i = 0; i < std::size(appends); ++i) {
        SCOPED_TRACE(i);
        const std::string text = journal_text(journal, appends[i].states, appends[i].ends);
        std::vector<std::string> heads;
        for (const std::string& line : lines_of(text))
            if (line.rfind("# step ", 0) == 0 || line.find(" opened: ") != std::string::npos ||
                line == "# the journal ends")
                heads.push_back(line);
        EXPECT_EQ(heads, appends[i].heads) << text;
        if (appends[i].heads.empty()) {
            EXPECT_EQ(text, "");
        }
    }
    EXPECT_EQ(journal.step_count, 3);
}

// A name a file gave its node cannot smuggle a statement into the journal:
// the quoted name stays on its statement's line, and the opening mark's
// comment stays one line.
TEST(JournalText, NamesStayOnTheirOwnLine) {
    const std::string smuggled = "$x = open \"C:/evil.stl\" replace";
    JournalFile journal;
    SceneScript a = opened("C:/models/a.stl", "a.stl");
    journal_text(journal, std::vector<SceneScript>{a}, false);
    SceneScript added = a;
    SceneScript::Node n;
    n.id = 2;
    n.name = "evil\n" + smuggled;
    n.shown_name = n.name;
    n.path = "C:/models/c.stl";
    added.nodes.push_back(n);
    SceneScript other = opened("C:/models/d.stl", "d\n" + smuggled);
    const std::string text = journal_text(journal, std::vector<SceneScript>{added, other}, true);
    ASSERT_NE(text.find("# step 1"), std::string::npos) << text;
    for (const std::string& line : lines_of(text)) EXPECT_NE(line.rfind("$x", 0), 0u) << text;
    EXPECT_EQ(count_of(text, smuggled), 2u) << text;
}

}  // namespace
}  // namespace tarnwick::dopus
