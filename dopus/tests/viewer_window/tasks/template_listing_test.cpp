// The shot-template listing: shipped templates and the folder's
// ".twtemplate" files, a file replacing a shipped template of the same
// words, sorted by name; a bad, a huge and a capitalised-extension file and
// a subfolder are left out; no templates at all give the bare header.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/script/templates.h"
#include "test_support.h"
#include "viewer_window/tasks/template_listing.h"

namespace tarnwick::dopus {
namespace {

std::string template_text(const std::string& name, std::vector<std::string> params) {
    script::ScriptTemplate t;
    t.name = name;
    for (std::string& p : params) t.params.push_back({std::move(p), false, ""});
    t.lines = {"orbit 30"};
    return script::write_template_text(t);
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    tw_test::write_all(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(TemplateListing, FolderFilesJoinAndReplaceTheShippedOnes) {
    tw_test::TempDir dir;
    const std::filesystem::path folder = dir / "Templates";
    std::filesystem::create_directories(folder / "nested.twtemplate");  // a folder, not a file
    write_text(folder / "turn.twtemplate", template_text("turn-table", {"speed"}));
    write_text(folder / "Alpha.twtemplate", template_text("alpha", {}));
    write_text(folder / "bad.twtemplate", "this is not a template\n");
    write_text(folder / "LOUD.TWTEMPLATE", template_text("loud", {}));
    write_text(folder / "notes.txt", template_text("notes", {}));
    // Past the read cap: a valid header followed by 5 MiB of lines.
    std::string huge = template_text("huge", {});
    huge.append(5u << 20, '#');
    write_text(folder / "huge.twtemplate", huge);

    const std::string shipped_turn = template_text("turn table", {"degrees"});
    const std::string shipped_zoom = template_text("zoom", {});
    const std::string_view shipped[] = {shipped_turn, shipped_zoom, "broken shipped text"};
    TemplateListing listing;
    listing.request = 42;
    list_shot_templates(listing, shipped, folder.wstring());
    EXPECT_TRUE(listing.listed);
    EXPECT_EQ(listing.request, 42u);
    const std::string header = "3 templates in " + narrow(folder.wstring());
    EXPECT_EQ(listing.text, header + "\n\"alpha\" ()\n\"turn-table\" (speed)\n\"zoom\" () shipped");
    ASSERT_EQ(listing.templates.size(), 3u);
    EXPECT_FALSE(listing.templates[1].shipped) << "the file's template replaces the shipped one";
}

TEST(TemplateListing, NoTemplatesAtAllGiveTheBareHeaderAndMakeTheFolder) {
    tw_test::TempDir dir;
    const std::filesystem::path folder = dir / "Fresh";
    TemplateListing listing;
    list_shot_templates(listing, {}, folder.wstring());
    EXPECT_EQ(listing.text, "0 templates in " + narrow(folder.wstring()));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    TemplateListing none;
    list_shot_templates(none, {}, L"");
    EXPECT_EQ(none.text, "0 templates in ");
}

}  // namespace
}  // namespace tarnwick::dopus
