// The texts shipped as resources of the module (this test program carries
// them as the hosts do): the scripts, templates and help indexes, and the
// one load of the help catalogue that every asking window hears of once.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "tarnwick/viewer/help_resources.h"

using namespace tarnwick::dopus;

namespace {

std::string text_of(std::span<const uint8_t> b) { return std::string(b.begin(), b.end()); }

TEST(HelpResources, ScriptsAndTemplatesAreListedFromTheirIndexes) {
    const std::vector<IndexedResource> scripts = load_script_index();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0].name, "on_the_floor");
    EXPECT_EQ(text_of(scripts[0].text).rfind("twd 1.0", 0), 0u);
    EXPECT_NE(text_of(scripts[1].text).find("turn $m 0 90 0"), std::string::npos);
    const std::vector<IndexedResource> templates = load_template_index();
    ASSERT_EQ(templates.size(), 3u);
    EXPECT_EQ(templates[2].name, "turntable");
    EXPECT_NE(text_of(templates[2].text).find("name = Turntable"), std::string::npos);
    EXPECT_TRUE(read_resource_index("NO_SUCH_INDEX", "NONE_").empty());
}

TEST(HelpResources, TheCatalogueHoldsTheShippedPages) {
    const HelpCatalogue c = load_help_catalogue();
    const HelpEntry* add = find_help_section(c, "places", u"Start here", u"");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->summary, u"Opens the capture at the chosen place.");
    bool page = false;
    for (const HelpEntry& e : c.entries)
        page |= e.is_page && e.key == "places" && e.title == u"Places" &&
                e.summary == u"Saves and opens named views inside a capture.";
    EXPECT_TRUE(page);
    ASSERT_NE(find_help_section(c, "print_bed", u"Print Z", u""), nullptr);
    ASSERT_NE(find_help_section(c, "measure", u"in", u""), nullptr);
    ASSERT_NE(find_help_section(c, "_capture", u"Key", u""), nullptr);
}

// Counts the notices each of two message-only windows receives.
int pump_notices(HWND window, UINT message) {
    int n = 0;
    MSG m;
    while (PeekMessageW(&m, window, message, message, PM_REMOVE)) ++n;
    return n;
}

TEST(HelpResources, EveryWaitingWindowIsToldOnce) {
    const UINT message = WM_APP + 57;
    HWND a = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    HWND b = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(a && b);
    request_help_catalogue(a, message);
    request_help_catalogue(b, message);
    for (int i = 0; i < 1000 && !help_catalogue(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(help_catalogue(), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pump_notices(a, message), 1);
    EXPECT_EQ(pump_notices(b, message), 1);
    // Once published, a request is answered at once, and the catalogue stays.
    request_help_catalogue(a, message);
    EXPECT_EQ(pump_notices(a, message), 1);
    EXPECT_EQ(help_catalogue().get(), help_catalogue().get());
    EXPECT_NE(find_help_section(*help_catalogue(), "places", u"Add", u""), nullptr);
    DestroyWindow(a);
    DestroyWindow(b);
}

}  // namespace
