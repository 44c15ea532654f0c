// The help text of "list grammar" and the script inker that takes its words
// from the same tables.
#include <gtest/gtest.h>

#include <thread>

#include "tarnwick/script/grammar.h"
#include "tarnwick/script/script_inker.h"

using namespace tarnwick::script;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // The newline itself is left out, and an empty line is kept as an empty string, so
        // positions in the result match lines of the text.
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// "kind@text" for each span of a line.
std::vector<std::string> inked(std::u16string_view line) {
    std::vector<ScriptSpan> spans;
    scan_script_line(line, spans);
    std::vector<std::string> out;
    for (const ScriptSpan& s : spans) {
        std::string text;
        // Narrowing each unit to a char loses nothing for the ASCII lines used in these tests.
        for (char16_t c : line.substr(size_t(s.start), size_t(s.end - s.start))) text += char(c);
        // The kind is written as its enum number, so reordering the enum changes the expected
        // strings below even if the inking stays the same.
        out.push_back(std::to_string(int(s.kind)) + "@" + text);
    }
    return out;
}

}  // namespace

TEST(Grammar, HelpTextListsEveryForm) {
    const std::string text = script_grammar_text();
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[0], "Tarnwick script and control grammar, twd 1.0. One statement a line; # starts a comment; a "
                        "script is checked, then applied as one undo step.");
    EXPECT_EQ(lines[1], "SCRIPT");
    // Header and section lines, then two lines per row of each table.
    EXPECT_EQ(lines.size(), 2u + 2 * 10 + 1 + 2 * 3 + 2 * 57 + 1 + 2 * 4);
    // The two opening lines and twenty lines of script forms come first, which puts the EDIT
    // heading at index 22.
    const size_t edit = 2 + 2 * 10;
    EXPECT_EQ(lines[edit], "EDIT");
    EXPECT_EQ(lines[edit + 1], "  <key> = <value>");
    EXPECT_EQ(lines[edit + 2], "      tone.gamma = 2.2");
    EXPECT_EQ(lines[edit + 3], "  obj.#<id>.<leaf> = <value>   leaves t r s name hidden light intensity colour range base id");
    EXPECT_EQ(lines[edit + 4], "      obj.#3.t = 0 1 0");
    EXPECT_EQ(text.back(), '\n');
    // The last row also takes two lines, so its form is the last but one and its example ends the
    // text.
    EXPECT_EQ(lines[lines.size() - 2], "  status");
    EXPECT_EQ(edit_verbs().size(), 57u);
    EXPECT_EQ(read_verbs().size(), 4u);
}

TEST(Inker, VocabularyComesFromTheTables) {
    const ScriptVocabulary& v = script_vocabulary();
    EXPECT_EQ(v.statement_words.size(), 59u);
    EXPECT_EQ(v.known_words.size(), 212u);
    const std::pair<const char16_t*, std::vector<std::u16string>> seconds[] = {
        {u"camera", {u"add", u"aim", u"cut", u"drop", u"look", u"set"}},
        {u"layer", {u"add", u"on", u"weight"}},
        {u"add", {u"light", u"model", u"terrain"}},
        {u"script", {u"open", u"run", u"save"}},
    };
    for (const auto& [verb, words] : seconds) {
        const auto found = v.second_words.find(verb);
        // The iterator is dereferenced next, so a missing verb has to stop the test here. Words
        // beyond those listed are allowed.
        ASSERT_NE(found, v.second_words.end());
        for (const std::u16string& w : words) EXPECT_TRUE(found->second.count(w));
    }
}

TEST(Inker, ColoursLinesByTheirTokens) {
    // Plain words without a meaning, such as ty, linear and 720p, get no span, and neither does
    // TURN, as case counts. A six-digit # word is a colour only if it holds a letter: #FF8800 is
    // one, while #123456 reads as a node id. The model in "add light model" is not a second word
    // of add any more, so its kind changes from 1 to 2. A quote left open is inked to the end of
    // the line.
    const std::pair<const char16_t*, std::vector<std::string>> cases[] = {
        {u"$floor = add model \"kit/floor.glb\" as \"Floor\"",
         {"6@$floor", "1@add", "1@model", "4@\"kit/floor.glb\"", "2@as", "4@\"Floor\""}},
        {u"set lighting.Key.Softness = 0.4", {"1@set", "7@lighting.Key.Softness", "3@0.4"}},
        {u"press rendering.Reset now", {"1@press", "7@rendering.Reset", "7@now"}},
        {u"each i in 0..4:", {"1@each", "2@in", "3@0..4"}},
        {u"turn $door 0 (random(0, 360, $i)) 0",
         {"1@turn", "6@$door", "3@0", "8@random", "3@0", "3@360", "6@$i", "3@0"}},
        {u"key #12 ty on \"Bounce\" 0 0 linear", {"1@key", "6@#12", "2@on", "4@\"Bounce\"", "3@0", "3@0"}},
        {u"   # a note", {"5@# a note"}},
        {u"x #FF8800 #ff8800cc #123456 #ff88 #ff8800x",
         {"3@#FF8800", "3@#ff8800cc", "6@#123456", "6@#ff88", "6@#ff8800x"}},
        {u"turn -2 2-1 .5 1.2.3 720p", {"1@turn", "3@-2", "3@2", "3@1", "3@.5", "3@1.2.3"}},
        {u"say \"open \\\" text", {"4@\"open \\\" text"}},
        {u"TURN", {}},
        {u"end", {"1@end"}},
        {u"add light model", {"1@add", "1@light", "2@model"}},
        {u"obj.#7.t = 1 0 0", {"7@obj.#7.t", "3@1", "3@0", "3@0"}},
        {u"place $roof.top.y at {1 2 3}", {"1@place", "6@$roof.top.y", "2@at", "3@1", "3@2", "3@3"}},
        {u"", {}},
        {u" \t ", {}},
    };
    for (const auto& [line, want] : cases) {
        const std::vector<std::string> got = inked(line);
        EXPECT_EQ(got, want) << std::string(line, line + std::char_traits<char16_t>::length(line));
    }
}

TEST(Inker, InksInOrderFromAnyThread) {
    // Both threads run this at once, each with its own spans, so whatever ink_script shares
    // between calls must stand being used for the first time from two sides.
    auto check = [] {
        std::vector<tarnwick::ui::TextArea::InkSpan> spans;
        for (int i = 0; i < 200; ++i) {
            spans.clear();
            ink_script(u"$a = add light spot as \"Key\" at 1 2 3", spans);
            for (size_t k = 1; k < spans.size(); ++k) ASSERT_LE(spans[k - 1].end, spans[k].start);
        }
        // Ten spans cover $a, add, light, spot, as, the quoted name, at and three numbers; the =
        // gets none.
        EXPECT_EQ(spans.size(), 10u);
        EXPECT_EQ(spans.front().color.r, 118);
    };
    std::thread a(check), b(check);
    // Both threads are joined before the test ends, since destroying a running std::thread would
    // terminate the program.
    a.join();
    b.join();
}
