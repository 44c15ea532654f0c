// The setups card's buttons and status line, and the names it lets reach
// the store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panels/display/setups_card.h"

namespace {

using namespace tarnwick::dopus;

TEST(SetupsCard, ButtonsAndStatusFollowTheTypedName) {
    const std::vector<std::u16string> saved = {u"Studio", u"Night"};
    struct Case {
        const char* what;
        std::vector<std::u16string> names;
        int32_t selected;
        std::u16string typed, message, last_saved;
        bool replaced;
        std::u16string caption;
        bool save, rename, load;
        std::u16string status;
    } const cases[] = {
        {"spaces only", saved, -1, u"   ", u"", u"", false, u"Save", false, false, false,
         u"That name is empty once trimmed"},
        {"case only", saved, -1, u"STUDIO", u"", u"", false, u"Replace", true, false, false,
         u"Will replace \u201CSTUDIO\u201D"},
        {"just saved", saved, -1, u" Night ", u"", u"Night", false, u"Replace", true, false, false,
         u"Saved as \u201CNight\u201D"},
        {"just replaced", saved, -1, u"Night", u"", u"Night", true, u"Replace", true, false, false,
         u"Replaced \u201CNight\u201D"},
        {"retyped in another case", saved, -1, u"night", u"", u"Night", false, u"Replace", true, false, false,
         u"Will replace \u201Cnight\u201D"},
        {"rename onto another", saved, 0, u"Night", u"", u"", false, u"Replace", true, false, true,
         u"Will replace \u201CNight\u201D"},
        {"rename onto itself", saved, 1, u"NIGHT", u"", u"", false, u"Replace", true, true, true,
         u"Will replace \u201CNIGHT\u201D"},
        {"new name", saved, 1, u"Dawn", u"", u"", false, u"Save", true, true, true, u"Will save as \u201CDawn\u201D"},
        {"a message first", saved, -1, u"Dawn", u"The setups could not be written", u"", false, u"Save", true, false,
         false, u"The setups could not be written"},
        {"nothing typed", saved, 5, u"", u"", u"", false, u"Save", false, false, false,
         u"Type a name to save this scene"},
        {"none saved", {}, -1, u"", u"", u"", false, u"Save", false, false, false, u"No setups saved yet"},
    };
    for (const Case& c : cases) {
        SetupsCardInputs in;
        in.names = &c.names;
        in.selected = c.selected;
        in.typed = c.typed;
        in.last_message = c.message;
        in.last_saved = c.last_saved;
        in.last_replaced = c.replaced;
        const SetupsCardView v = setups_card_view(in);
        EXPECT_EQ(v.save_caption, c.caption) << c.what;
        EXPECT_EQ(v.save_enabled, c.save) << c.what;
        EXPECT_EQ(v.rename_enabled, c.rename) << c.what;
        EXPECT_EQ(v.load_enabled, c.load) << c.what;
        EXPECT_EQ(v.status, c.status) << c.what;
    }
}

TEST(SetupsCard, NamesRefusedBeforeTheStore) {
    struct Case {
        std::u16string typed;
        bool refused;
    } const cases[] = {
        {u"Studio", false},       {u"  Studio  ", false},        {u"", true},
        {u" \t ", true},          {u"a\u0007b", true},           {u"a\u0085b", true},
        {std::u16string(64, u'x'), false}, {std::u16string(65, u'x'), true}, {u"\u00C9t\u00E9", false},
    };
    for (const Case& c : cases) EXPECT_EQ(!setup_name_refusal(c.typed).empty(), c.refused) << c.typed.size();
    EXPECT_TRUE(same_setup_name(u"Key Light", u"key LIGHT"));
    EXPECT_FALSE(same_setup_name(u"\u00C9", u"\u00E9"));  // only A-Z fold
    EXPECT_FALSE(same_setup_name(u"ab", u"abc"));
}

}  // namespace
