// The recent card's rows: autosaves first under their file names, then the
// recent files, each with its picture and its missing mark.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/recent_files.h"
#include "test_support.h"
#include "viewer_window/cards/recent_card.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

TEST(RecentCard, AutosavesLeadThenTheRecentFiles) {
    const std::vector<RecentEntry> recent = {
        {L"C:\\m\\chair.glb", L"chair.glb", RecentKind::Model, 5},
        {L"C:\\p\\sky.exr", L"sky.exr", RecentKind::Environment, 4},
        {L"C:\\p\\gone.hdr", L"gone.hdr", RecentKind::Environment, 3},
    };
    const std::vector<std::wstring> autosaves = {L"C:\\a\\chair 2031-07-04 0906.twscene",
                                                 L"C:\\a\\chair 2031-07-04 0905.twscene"};
    const std::set<std::wstring> present = {L"C:\\m\\chair.glb", L"C:\\p\\sky.exr", autosaves[0], autosaves[1]};
    RecentCardLookups lookups;
    lookups.exists = [&](const std::wstring& p) { return present.count(p) > 0; };
    // The deleted picture keeps its swatch; the model has a history picture.
    lookups.swatch = [](const std::wstring& p) {
        return p == L"C:\\p\\gone.hdr" ? std::wstring(L"C:\\p\\swatches\\gone.png") : std::wstring();
    };
    lookups.history_picture = [&](const std::wstring& p) {
        return p == L"C:\\m\\chair.glb" || p == autosaves[0] ? L"H:\\" + p.substr(3) + L".png" : std::wstring();
    };
    const std::vector<RecentCardItem> items = recent_card_items(recent, autosaves, lookups);
    struct Row {
        const wchar_t* name;
        bool autosaved, is_picture, missing, has_picture;
    };
    const Row want[] = {
        {L"chair 2031-07-04 0906", true, false, false, true},
        {L"chair 2031-07-04 0905", true, false, false, false},
        {L"chair.glb", false, false, false, true},
        {L"sky.exr", false, true, false, false},
        {L"gone.hdr", false, true, true, true},
    };
    ASSERT_EQ(items.size(), std::size(want));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].name, want[i].name) << i;
        EXPECT_EQ(items[i].autosaved, want[i].autosaved) << i;
        EXPECT_EQ(items[i].is_picture, want[i].is_picture) << i;
        EXPECT_EQ(items[i].missing, want[i].missing) << i;
        EXPECT_EQ(!items[i].picture.empty(), want[i].has_picture) << i;
    }
    EXPECT_EQ(items[4].picture, L"C:\\p\\swatches\\gone.png");
    EXPECT_TRUE(recent_card_items({}, {}, lookups).empty());
}

}  // namespace

namespace {

// Opening the card reads the list again and hands the panel its rows.
TEST(RecentCard, OpeningTheCardFillsItsTilesFromTheRows) {
    HWND w = tarnwick::dopus::testing::make_viewer_window(0, 640, 480);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    RecentCardItem stale;
    stale.path = L"C:\\stale\\row.glb";
    s.file_records.recent_card.assign(1, stale);
    apply_panel_action(s, w, 338);
    const std::vector<RecentCardItem>& rows = s.file_records.recent_card;
    for (const RecentCardItem& row : rows) EXPECT_NE(row.path, stale.path) << "the rows were not read again";
    if (s.display_panel.rec.list) {
        ASSERT_EQ(s.display_panel.motion.recent.size(), std::min<size_t>(rows.size(), kMaxRecentFiles));
        for (size_t i = 0; i < s.display_panel.motion.recent.size(); ++i) {
            EXPECT_EQ(s.display_panel.motion.recent[i].text, std::u16string(rows[i].name.begin(), rows[i].name.end()));
            EXPECT_EQ(s.display_panel.motion.recent[i].missing, rows[i].missing);
        }
    }
    DestroyWindow(w);
}

}  // namespace

namespace {

// The names the card's tiles show, in their order, of the tiles shown.
std::vector<std::u16string> shown_tiles(const DisplayPanel& p) {
    std::vector<std::u16string> names;
    if (!p.rec.list) return names;
    for (const auto& tile : p.rec.list->children) {
        const int32_t row = p.recent_index_of_tile(tile->id);
        if (tile->visible && row >= 0) names.push_back(p.motion.recent[size_t(row)].text);
    }
    return names;
}

// Typing into "Type to find" keeps the files whose names match; Enter opens
// the first of them. With nothing matching, Enter opens nothing.
TEST(RecentCard, TypingFindsAFileAndEnterOpensIt) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    for (const char* name : {"desk.obj", "lamp.obj", "spider.obj", "chair.obj"}) {
        tw_test::write_all(dir / name, std::vector<uint8_t>(triangle.begin(), triangle.end()));
        ASSERT_TRUE(note_recent((dir / name).wstring(), RecentKind::Model));
    }
    HWND w = tarnwick::dopus::testing::make_viewer_window(0, 1280, 720);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(tarnwick::dopus::testing::pump_until([&] { return window_ready(s); }));
    DisplayPanel& p = s.display_panel;
    const auto type = [&](const std::wstring& text) {
        for (wchar_t c : text) SendMessageW(w, WM_CHAR, WPARAM(c), 1);
    };
    ASSERT_TRUE(apply_panel_action(s, w, 338));
    p.layout(1280, 720);
    ASSERT_TRUE(p.recent_card_find_focused());
    ASSERT_EQ(shown_tiles(p).size(), 4u);

    type(L"zzz");
    EXPECT_TRUE(shown_tiles(p).empty());
    for (int i = 0; i < 3; ++i) SendMessageW(w, WM_KEYDOWN, VK_BACK, 1);
    EXPECT_EQ(shown_tiles(p).size(), 4u) << "an emptied field shows every file again";
    type(L"spi");
    EXPECT_EQ(shown_tiles(p), std::vector<std::u16string>{u"spider.obj"});
    SendMessageW(w, WM_KEYDOWN, VK_RETURN, 1);
    const std::wstring spider = (dir / "spider.obj").wstring();
    const auto opened = [&](const std::wstring& path) {
        return !s.pending_open && s.content_kind == ContentKind::model && s.file_path == path;
    };
    EXPECT_TRUE(tarnwick::dopus::testing::pump_until([&] { return opened(spider); }, 30000))
        << "Enter did not open the file found";

    // With nothing found, Enter opens nothing.
    if (p.open_card != 338) {
        ASSERT_TRUE(apply_panel_action(s, w, 338));
    }
    p.layout(1280, 720);
    ASSERT_TRUE(p.recent_card_find_focused());
    type(L"zzz");
    EXPECT_TRUE(shown_tiles(p).empty());
    SendMessageW(w, WM_KEYDOWN, VK_RETURN, 1);
    tarnwick::dopus::testing::pump_until([] { return false; }, 500);
    EXPECT_TRUE(opened(spider)) << "Enter opened a file nothing matched";
    DestroyWindow(w);
}

}  // namespace
