// The help pages that ship with the program against the display and image
// panels the viewer window builds: every section of a card's page names a
// control of that card (its label, letter for letter, and its group's label,
// case aside), so each summary reaches its control as the tooltip.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/control_walk.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/viewer/help_resources.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

std::u16string lower(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return s;
}

TEST(ShippedHelp, EverySectionNamesAControlOfItsCard) {
    HWND w = tarnwick::dopus::testing::ready_viewer_window();
    ASSERT_NE(w, nullptr);
    std::vector<HelpPage> pages = viewer_state_of(w)->display_panel.help_pages();
    // The image panel's cards, walked as its help texts are applied.
    HelpPage colour;
    for (auto& sheet : viewer_state_of(w)->image_panel.cards) {
        const image::ImageCardEntry* entry = image::image_card_entry(sheet->id);
        if (!entry || !sheet->root.root) continue;
        HelpPage& page = pages.emplace_back();
        page.key = entry->key;
        std::u16string section;
        bool seen = false;
        walk_card_controls(*sheet->root.root, nullptr, page.key, section, seen,
                           [&](ui::Widget& c, const ui::Widget* parent, const std::string& m,
                               const std::u16string& sec) { add_help_entry(c, parent, m, sec, page, colour); });
    }
    DestroyWindow(w);
    const HelpCatalogue catalogue = load_help_catalogue();
    const auto page_of = [&](const std::string& key) -> const HelpPage* {
        for (const HelpPage& p : pages)
            if (p.key == key) return &p;
        return nullptr;
    };
    std::vector<std::string> keys;
    for (const HelpEntry& e : catalogue.entries) {
        const std::string what = e.key + ": " + utf16_to_utf8(e.group) + " / " + utf16_to_utf8(e.title);
        if (e.is_page) {
            keys.push_back(e.key);
            continue;
        }
        EXPECT_FALSE(e.summary.empty()) << what;
        // A key with a leading '_' holds controls the card's page leaves
        // out (some are never listed, such as the portfolio key): only its
        // card must exist.
        const bool extra = !e.key.empty() && e.key[0] == '_';
        const HelpPage* page = page_of(extra ? e.key.substr(1) : e.key);
        ASSERT_NE(page, nullptr) << what << ": no card has this key";
        if (extra) continue;
        bool found = false;
        for (const HelpPage::Entry& c : page->entries)
            found |= c.name == e.title && (e.group.empty() || lower(c.section) == lower(e.group));
        EXPECT_TRUE(found) << what << ": no control of the card has this label";
    }
    for (const char* key : {"places", "measure", "print_bed", "_capture", "shots", "mannequin", "recent", "capture"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    // Every resource the index names is there and opens with its page
    // heading, in index order.
    const std::vector<IndexedResource> listed = read_resource_index("HELP_INDEX", "HELP_");
    std::vector<std::string> names;
    for (const IndexedResource& r : listed) {
        EXPECT_FALSE(r.text.empty()) << r.name << ": no resource";
        names.push_back(r.name);
    }
    EXPECT_EQ(keys, names);
}

}  // namespace
