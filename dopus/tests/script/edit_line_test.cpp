// Node references, node keys, get patterns, and the four forms of an Edit
// line.
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/script/edit_line.h"

using namespace tarnwick::script;

TEST(NodeRefs, ReadsIdsAndNames) {
    struct Case {
        const char* word;
        bool ok;
        uint32_t id;
        const char* name;
    };
    // An id is plain digits after #, from 1 to the largest 32-bit value: 4294967295 is read and
    // 4294967296 is refused rather than wrapped. Leading zeros are allowed at any length, so the
    // limit is on the value and not on the digit count.
    const Case cases[] = {{"#12", true, 12, ""},     {"#", false, 0, ""},           {"#0", false, 0, ""},
                          {"#-1", false, 0, ""},     {"#1.5", false, 0, ""},        {"#1e3", false, 0, ""},
                          {"#4294967296", false, 0, ""}, {"#4294967295", true, 4294967295u, ""},
                          {"Chair", true, 0, "Chair"}, {"", false, 0, ""},          {"#00000000000000000000001", true, 1, ""}};
    // Id and name are compared for refused words too, so a failed read must leave the reference
    // empty.
    for (const Case& c : cases) {
        NodeRef ref;
        EXPECT_EQ(parse_node_ref(c.word, ref), c.ok) << c.word;
        EXPECT_EQ(ref.id, c.id) << c.word;
        EXPECT_EQ(ref.name, c.name) << c.word;
    }
}

TEST(NodeRefs, ResolvesAgainstTheRows) {
    std::vector<ControlNode> rows(2);
    rows[0].id = 3;
    rows[0].display_name = "Chair";
    rows[1].id = 7;
    rows[1].display_name = "Chair";
    std::string error;
    // A shared name is refused with the ids that bear it, never settled by taking the first. Names
    // of nodes are compared by exact case, unlike control labels.
    EXPECT_EQ(resolve_node_ref(rows, {0, "Chair"}, error), -1);
    EXPECT_EQ(error, "2 nodes are called \"Chair\": #3 #7");
    EXPECT_EQ(resolve_node_ref(rows, {0, "chair"}, error), -1);
    EXPECT_EQ(error, "no node is called \"chair\"");
    // The result is the row's index, not the node's id: #7 sits in row 1.
    EXPECT_EQ(resolve_node_ref(rows, {7, ""}, error), 1);
    EXPECT_EQ(resolve_node_ref(rows, {9, ""}, error), -1);
    EXPECT_EQ(error, "no node is #9");
    EXPECT_EQ(resolve_node_ref({}, {0, "x"}, error), -1);
    EXPECT_EQ(error, "no node is called \"x\"");
}

TEST(NodeRefs, WritesKeysAndObjectLines) {
    ControlNode n;
    n.id = 5;
    n.parent = 2;
    n.name = "Lamp";
    n.display_name = "Lamp";
    n.t[1] = 1.5f;
    n.light = "L";
    const std::vector<KeyValue> keys = node_keys(n);
    // The order is part of what is checked, since the keys are compared one by one. The rotation
    // is written with four numbers and the untouched scale as ones.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"obj.#5.parent", "#2"}, {"obj.#5.name", "Lamp"}, {"obj.#5.t", "0 1.5 0"},
        {"obj.#5.r", "0 0 0 1"}, {"obj.#5.s", "1 1 1"},   {"obj.#5.light", "L"}};
    ASSERT_EQ(keys.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(keys[i].key, want[i].first);
        EXPECT_EQ(keys[i].value, want[i].second);
    }
    ControlNode plain;
    plain.id = 1;
    // NaN compares unequal to every number, itself included, so a base that holds one must not
    // pass for the identity.
    plain.base[0] = std::nanf("");
    EXPECT_EQ(node_keys(plain).size(), 4u) << "a NaN in the base is not the identity";
    ControlNode wall;
    wall.id = 4;
    wall.parent = 1;
    wall.display_name = "Back wall";
    // A name with a space is quoted, and a node with no light set is listed as a model.
    EXPECT_EQ(object_line(wall), "#4 \"Back wall\" model parent #1 shown");
    ControlNode unnamed;
    unnamed.id = 2;
    unnamed.hidden = true;
    // An empty name leaves its place blank, hence the two spaces after #2, and a dash stands for
    // no parent.
    EXPECT_EQ(object_line(unnamed), "#2  model parent - hidden");
}

TEST(NodeRefs, MatchesPatternsAndDigests) {
    // A star stands for any run of characters, including none, and a pattern must cover the whole
    // text. So "ab***" matches "ab", but "abc" does not match "abcd".
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"obj.#7.*", "obj.#7.t", true}, {"obj.#7.*", "obj.#17.t", false}, {"tone.*", "tone.gamma", true},
        {"a*b*c", "abxbc", true},       {"abc", "abcd", false},           {"ab***", "ab", true},
        {"", "", true},                 {"", "a", false},                 {"*", "anything", true},
        {"*a", "bab", false},           {"*a*", "bab", true},
        // The head and the tail may not share a byte; pieces between stars
        // keep their order and may repeat.
        {"ab*ba", "aba", false},        {"ab*ba", "abba", true},          {"a*aa*a", "aaaa", true},
        {"a*aa*a", "aaa", false},       {"*ab*ab*", "xabyab", true},      {"*ab*ab*", "xaby", false},
        {"*aab*", "aaab", true},        {"*abab*c", "abaabababc", true},
    };
    for (const auto& [pattern, text, match] : cases) EXPECT_EQ(wildcard_match(pattern, text), match) << pattern << " " << text;
    // Many stars over a long key that almost matches: answered at once.
    const std::string key(20000, 'a');
    // The 2000 pieces of "*a" all fit the key, but the final b never does. A matcher that retried
    // every placement of the pieces would not finish in useful time, so each piece has to be
    // settled without going back over the earlier ones.
    std::string stars;
    for (int i = 0; i < 2000; ++i) stars += "*a";
    EXPECT_FALSE(wildcard_match(stars + "b", key));
    EXPECT_TRUE(wildcard_match(stars + "*", key));
    std::vector<std::string> patterns = {"tone.*", "env.id"};
    // The question is whether a pattern could match a key that begins with "obj.", not whether it
    // spells that prefix out. That is why "o*" and a lone star count, and one such pattern in the
    // list is enough.
    EXPECT_FALSE(patterns_reach_nodes(patterns));
    patterns.push_back("o*");
    EXPECT_TRUE(patterns_reach_nodes(patterns));
    EXPECT_TRUE(patterns_reach_nodes(std::vector<std::string>{"*"}));
    EXPECT_TRUE(patterns_reach_nodes(std::vector<std::string>{"obj.#3.t"}));
    // Fixed results pin the digest: any change to how it is computed shows here. Empty text has a
    // digest as well.
    EXPECT_EQ(digest_text(""), "cbf29ce484222325");
    EXPECT_EQ(digest_text("a"), "af63dc4c8601ec8c");
}

TEST(EditLine, ReadsTheFourForms) {
    struct Case {
        const char* text;
        EditLineKind kind;
        const char* key;
        const char* value;
        uint32_t node_id;
        const char* node_name;
    };
    // The leading "f." is dropped, but the alias env stays as typed, because parsing does not
    // apply canonical_key. The first = outside quotes splits the line, so "a = b" survives as a
    // value without its quotes. A node may be written with obj., with set or with both, and all
    // give the same leaf and reference. obj.count has no node after the dot and stays a plain key.
    const Case cases[] = {
        {"tone.gamma = 2.2", EditLineKind::key, "tone.gamma", "2.2", 0, ""},
        {"f.tone.gamma = 2.2", EditLineKind::key, "tone.gamma", "2.2", 0, ""},
        {"env = studio", EditLineKind::key, "env", "studio", 0, ""},
        {"label = \"a = b\"", EditLineKind::key, "label", "a = b", 0, ""},
        {"obj.count = 4", EditLineKind::key, "obj.count", "4", 0, ""},
        {"obj.#3.t = 0 1 0", EditLineKind::node, "t", "0 1 0", 3, ""},
        {"obj.\"Back wall\".name = Front", EditLineKind::node, "name", "Front", 0, "Back wall"},
        {"set #3.t = 0 1 0", EditLineKind::node, "t", "0 1 0", 3, ""},
        {"set \"Lamp\".intensity = 2", EditLineKind::node, "intensity", "2", 0, "Lamp"},
        {"set obj.#3.s = 2 2 2", EditLineKind::node, "s", "2 2 2", 3, ""},
    };
    for (const Case& c : cases) {
        EditLine e;
        std::string error;
        // The 4 is the line number, which must come back unchanged in the result together with the
        // raw text.
        ASSERT_TRUE(parse_edit_line({4, c.text}, e, error)) << c.text << ": " << error;
        EXPECT_EQ(e.kind, c.kind) << c.text;
        EXPECT_EQ(e.key, c.key) << c.text;
        EXPECT_EQ(e.value, c.value) << c.text;
        EXPECT_EQ(e.node.id, c.node_id) << c.text;
        EXPECT_EQ(e.node.name, c.node_name) << c.text;
        EXPECT_EQ(e.text, c.text);
        EXPECT_EQ(e.line, 4);
    }
    EditLine e;
    std::string error;
    ASSERT_TRUE(parse_edit_line({1, "press rendering.Reset"}, e, error));
    EXPECT_EQ(e.kind, EditLineKind::control);
    EXPECT_TRUE(e.press);
    EXPECT_EQ(e.path.page, "rendering");
    EXPECT_EQ(e.path.words, "Reset");
    // The result object is reused on purpose of order: press was true after the line before, so
    // reading a set line must turn it off again.
    ASSERT_TRUE(parse_edit_line({1, "set lighting.Key.Softness = \"0.4\""}, e, error));
    EXPECT_FALSE(e.press);
    EXPECT_EQ(e.path.section, "Key");
    EXPECT_EQ(e.value, "0.4");
    ASSERT_TRUE(parse_edit_line({1, "range 0 120 rate 30 loop"}, e, error));
    EXPECT_EQ(e.kind, EditLineKind::verb);
    EXPECT_EQ(e.words.size(), 6u);
    // A verb at the start wins over the = that follows, so this is the verb range with three words
    // and not an assignment to a key called range.
    ASSERT_TRUE(parse_edit_line({1, "range = 3"}, e, error));
    EXPECT_EQ(e.words, (std::vector<std::string>{"range", "=", "3"}));
}

TEST(EditLine, RefusesWithTheControlErrors) {
    const std::string leaves = "t r s name hidden light intensity colour range base id";
    // A node in a key needs #id with an id above 0, or a quoted name; a bare Chair is refused.
    // After press, though, #3.t is judged as a control path and gets that message. An unknown leaf
    // is answered with the full list of leaves.
    const std::pair<const char*, std::string> cases[] = {
        {"obj.#0.t = 1", "a node is named obj.#id.<leaf> or obj.\"name\".<leaf>"},
        {"obj.#x.t = 1", "a node is named obj.#id.<leaf> or obj.\"name\".<leaf>"},
        {"obj.Chair.t = 1", "a node is named obj.#id.<leaf> or obj.\"name\".<leaf>"},
        {"obj. = 1", "a node is named obj.#id.<leaf> or obj.\"name\".<leaf>"},
        {"obj.\"Lamp\"t = 1", "a node is named obj.#id.<leaf> or obj.\"name\".<leaf>"},
        {"obj.#3.size = 1", "a node has no size; its leaves are " + leaves},
        {"press #3.t", "a control is named <page>.<words> or <page>.<section>.<words>"},
        {"press rendering.Reset = 1", "press takes no value"},
        {"set lighting.Key.Softness 0.4", "set <page>.<words> = <value>"},
        {"sing loud", "no verb is called sing"},
        {"title \"abc", "a quote is not closed"},
        {"= 4", "an assignment names no key"},
        {"add model \"open", "a quote is not closed"},
    };
    for (const auto& [text, message] : cases) {
        EditLine e;
        std::string error;
        EXPECT_FALSE(parse_edit_line({2, text}, e, error)) << text;
        EXPECT_EQ(error, message) << text;
        // Line number and text are filled in even when the line is refused, so a caller can say
        // where the error belongs.
        EXPECT_EQ(e.line, 2);
        EXPECT_EQ(e.text, text);
    }
}

TEST(EditLine, KnowsAliasesReadOnlyKeysAndVerbs) {
    EXPECT_EQ(canonical_key("env"), "env.id");
    EXPECT_EQ(canonical_key("floor.user"), "floor.user_hash");
    EXPECT_EQ(canonical_key("variant"), "scene.variant");
    EXPECT_EQ(canonical_key("display"), "scene.display_mode");
    // A key that is already canonical comes back as it is, so applying the function twice does no
    // harm here.
    EXPECT_EQ(canonical_key("env.id"), "env.id");
    EXPECT_EQ(read_only_key_reason("scene.model").value_or(""), "the open file is changed with open, not set");
    EXPECT_EQ(read_only_key_reason("src.0.path").value_or(""), "the composition is edited through its nodes");
    // This key parses as an ordinary assignment, so the refusal has to come from this separate
    // check. The bare word src is not covered by the rule for the keys beneath it.
    EXPECT_EQ(read_only_key_reason("obj.count").value_or(""), "the composition is edited through its nodes");
    EXPECT_FALSE(read_only_key_reason("src").has_value());
    size_t verbs = 0;
    // Each bool adds 0 or 1, so the sum reaches 8 only if all eight words are verbs.
    for (const char* v : {"undo", "camera", "paint", "template", "run", "set", "press", "journal"}) verbs += is_edit_verb(v);
    EXPECT_EQ(verbs, 8u);
    // Verbs are matched by exact case, and get is not among those that edit.
    EXPECT_FALSE(is_edit_verb("Undo"));
    EXPECT_FALSE(is_edit_verb("get"));
}
