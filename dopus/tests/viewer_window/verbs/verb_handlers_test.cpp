// The window's verb handlers against the grammar's verb table: every row of
// the grammar finds a handler of its own verb by its word, and every handler
// is the handler of a verb some row names, so that a verb added to the
// grammar without a handler, or a handler left behind by a verb taken out,
// fails here.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "tarnwick/script/grammar.h"
#include "viewer_window/verbs/verb_handlers.h"

namespace {

using namespace tarnwick;
using script::EditVerb;

TEST(VerbHandlers, EveryGrammarRowHasItsVerbsHandler) {
    std::set<EditVerb> named;
    for (const script::VerbRow& row : script::edit_verbs()) {
        SCOPED_TRACE(std::string(row.form));
        named.insert(row.id);
        const std::optional<EditVerb> found = script::edit_verb_named(row.verb);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, row.id);
        EXPECT_EQ(script::edit_verb_word(row.id), row.verb);
        EXPECT_EQ(dopus::verb_handler(row.id).verb, row.id);
    }
    std::set<EditVerb> handled;
    for (const dopus::VerbHandler& h : dopus::verb_handlers()) {
        EXPECT_TRUE(named.count(h.verb)) << "a handler of no grammar row: " << int(h.verb);
        EXPECT_TRUE(handled.insert(h.verb).second) << "two handlers of one verb: " << script::edit_verb_word(h.verb);
    }
    EXPECT_EQ(handled, named);
    // A word the grammar does not name is no verb.
    EXPECT_FALSE(script::edit_verb_named("lay flat").has_value());
    EXPECT_FALSE(script::edit_verb_named("Lay").has_value());
    EXPECT_FALSE(script::edit_verb_named("").has_value());
}

}  // namespace
