// The window's libraries: the environment gallery of the shipped maps with
// their swatches reaching the panel's tiles, the user's floors, gobos and
// backdrops read on detached jobs into a window, stale answers dropped a
// category at a time, the gallery listing, the control-id lookups, the
// floor card naming a picture it could not take, "Use this HDRI" offered
// only for a file it can take in, and the user's own HDRI, gobo and floor
// removed to the Recycle Bin on a job.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "samples.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/panels/display/look_cards.h"
#include "tarnwick/panels/ids/floor_ids.h"
#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/ui/tiles.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/env_library.h"
#include "test_support.h"
#include "viewer_window/galleries/window_libraries.h"
#include "viewer_window/image_actions/image_actions.h"
#include "viewer_window/pane/picture_panel.h"
#include "viewer_window/state/item_families.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;
namespace fs = std::filesystem;

// APPDATA pointed at a fresh folder for the test, and put back after it.
class UserFolder {
public:
    UserFolder() {
        wchar_t value[2048];
        const DWORD n = GetEnvironmentVariableW(L"APPDATA", value, 2048);
        saved_ = n ? std::wstring(value, n) : std::wstring();
        SetEnvironmentVariableW(L"APPDATA", (temp_ / "roaming").c_str());
    }
    ~UserFolder() { SetEnvironmentVariableW(L"APPDATA", saved_.empty() ? nullptr : saved_.c_str()); }
    fs::path tarnwick() const { return temp_ / "roaming" / "Tarnwick"; }

private:
    tw_test::TempDir temp_;
    std::wstring saved_;
};

// A w x h PNG of one grey level.
void put_png(const fs::path& file, int32_t w, int32_t h, uint8_t grey) {
    std::vector<uint8_t> bgra(size_t(w) * h * 4, grey);
    for (size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 255;
    fs::create_directories(file.parent_path());
    tw_test::write_all(file, encode_png(bgra, w, h, png_alpha_opaque));
}

bool answered(const ViewerState& s) { return s.libraries.outstanding == 0; }

TEST(WindowLibraries, TheShippedEnvironmentsReachTheGalleryWithTheirSwatches) {
    UserFolder user;  // no maps of the user's own
    LibraryLists lists;
    read_libraries(lists, library_environments);
    ASSERT_FALSE(lists.environments.empty()) << "the build ships its environments beside the render helper";
    ASSERT_EQ(lists.environment_swatches.size(), lists.environments.size());
    for (size_t i = 0; i < lists.environments.size(); ++i) {
        SCOPED_TRACE(lists.environments[i]);
        // Every shipped map has its swatch; a swatch is a small 2:1 picture.
        EXPECT_GT(lists.environment_swatches[i].width, 0);
        EXPECT_EQ(lists.environment_swatches[i].width, 2 * lists.environment_swatches[i].height);
    }

    HWND w = make_viewer_window(0, 640, 480);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    request_libraries(s.libraries, s.hwnd, library_environments);
    ASSERT_TRUE(pump_until([&] { return answered(s) && s.libraries.adopted[0] != 0; }, 30000));
    EXPECT_EQ(s.libraries.environments, lists.environments);
    DisplayPanel& panel = s.display_panel;
    ASSERT_EQ(panel.environment_names.size(), lists.environments.size());
    EXPECT_EQ(panel.environment_names[0], utf8_to_utf16(environment_name_from_path(lists.environments[0])));

    // The card built afterwards shows a tile a map, each with its swatch.
    panel.toggle_popup(13, GetTickCount64());
    ASSERT_NE(panel.lc.environment_grid, nullptr);
    const auto& tiles = panel.lc.environment_grid->children;
    ASSERT_EQ(tiles.size(), lists.environments.size() + 1);  // and "No environment"
    for (size_t i = 1; i < tiles.size(); ++i) {
        const auto* tile = dynamic_cast<const ui::Tile*>(tiles[i].get());
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->picture.width, lists.environment_swatches[i - 1].width) << i;
        EXPECT_NE(tile->picture.pixels, nullptr) << i;
    }
    DestroyWindow(w);
}

TEST(WindowLibraries, AUsersOwnMapJoinsTheGalleryWithTheSwatchItsPreparationWrote) {
    UserFolder user;
    const fs::path env = user.tarnwick() / "environments";
    fs::create_directories(env);
    fs::copy_file(tw_test::testdata("../assets/environments/studio_small_09_4k.hdr"), env / "studio_small_09_4k.hdr");
    // The environment card prepares the user's maps (their previews) first.
    EnvLibraryJob job;
    ASSERT_TRUE(job.start(tarnwick::image_decoders()));
    ASSERT_TRUE(pump_until([&] { return job.state->done.load(); }, 60000));
    EXPECT_EQ(job.take().refused, 0);

    HWND w = make_viewer_window(0, 640, 480);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    request_libraries(s.libraries, s.hwnd, library_environments);
    ASSERT_TRUE(pump_until([&] { return answered(s) && s.libraries.adopted[0] != 0; }, 30000));
    const auto& names = s.display_panel.environment_names;
    const auto at = std::find(names.begin(), names.end(), u"studio_small_09");
    ASSERT_NE(at, names.end());
    const size_t i = size_t(at - names.begin());
    EXPECT_TRUE(environment_is_removable(s, int32_t(i + 1)));
    const ui::PixelView swatch = s.libraries.environment_swatches->get(i);
    EXPECT_GT(swatch.width, 0);
    EXPECT_NE(swatch.pixels, nullptr);
    DestroyWindow(w);
}

// "Remove this HDRI" is offered while the chosen map is the user's own: a
// press on that map's tile enables it, a shipped map's tile or "No
// environment" disables it again.
TEST(WindowLibraries, RemoveThisHdriIsOfferedForTheUsersOwnMapAlone) {
    UserFolder user;
    const fs::path env = user.tarnwick() / "environments";
    fs::create_directories(env);
    fs::copy_file(tw_test::testdata("../assets/environments/studio_small_09_4k.hdr"), env / "studio_small_09_4k.hdr");
    EnvLibraryJob job;
    ASSERT_TRUE(job.start(tarnwick::image_decoders()));
    ASSERT_TRUE(pump_until([&] { return job.state->done.load(); }, 60000));

    HWND w = make_viewer_window(0, 640, 480);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    DisplayPanel& panel = s.display_panel;
    request_libraries(s.libraries, s.hwnd, library_environments);
    ASSERT_TRUE(pump_until([&] { return answered(s) && s.libraries.adopted[0] != 0; }, 30000));
    const auto& names = panel.environment_names;
    const auto at = std::find(names.begin(), names.end(), u"studio_small_09");
    ASSERT_NE(at, names.end());
    const int32_t own = int32_t(at - names.begin()) + 1;
    int32_t shipped = 0;
    for (int32_t i = 1; i <= int32_t(names.size()) && shipped == 0; ++i)
        if (!environment_is_removable(s, i)) shipped = i;
    ASSERT_NE(shipped, 0) << "the gallery has no shipped map";
    ASSERT_NE(panel.lc.remove_hdri_button, nullptr);

    struct Case {
        int32_t tile;
        bool offered;
    };
    for (const Case c : {Case{own, true}, Case{shipped, false}, Case{own, true}, Case{0, false}}) {
        SCOPED_TRACE(c.tile);
        ASSERT_TRUE(apply_panel_action(s, w, int32_t(kEnvironmentControlBase) + c.tile));
        EXPECT_EQ(panel.environment_choice, c.tile);
        EXPECT_EQ(panel.lc.remove_hdri_button->enabled, c.offered);
    }
    DestroyWindow(w);
}

// Maps the user dropped into the environments folder are prepared when the
// Environment card opens: an OpenEXR map converted into its .hdr twin, every
// map given its preview, a map that does not decode named in the card's
// note, and the gallery read again with them.
TEST(WindowLibraries, OpeningTheEnvironmentCardPreparesTheMapsTheUserDropped) {
    const fs::path samples = tw_test::sample_folder("samples-openexr", "fetch-image-samples.sh");
    if (samples.empty()) GTEST_SKIP() << "OpenEXR's test maps are not at hand";
    UserFolder user;
    const fs::path env = user.tarnwick() / "environments";
    fs::create_directories(env);
    fs::copy_file(samples / "comp_piz.exr", env / "harbour.exr");
    fs::copy_file(tw_test::testdata("../assets/environments/studio_small_09_4k.hdr"), env / "loft_2k.hdr");
    tw_test::write_all(env / "broken.exr", std::vector<uint8_t>{'v', '/', '1', 1, 2, 3});

    HWND w = make_viewer_window(0, 640, 480);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    DisplayPanel& panel = s.display_panel;
    ASSERT_TRUE(apply_panel_action(s, w, 13));
    ASSERT_NE(s.libraries.environment_job.state, nullptr) << "three maps wait";
    EXPECT_EQ(panel.environment_note, u"Preparing your HDRIs...");
    ASSERT_TRUE(pump_until([&] { return !s.libraries.environment_job.state && answered(s); }, 120000));
    ASSERT_TRUE(pump_until([&] { return answered(s) && s.libraries.adopted[0] != 0; }, 30000));

    EXPECT_TRUE(fs::is_regular_file(env / "harbour.hdr"));
    EXPECT_FALSE(fs::exists(env / "broken.hdr"));
    for (const char* stem : {"harbour", "loft_2k"}) {
        SCOPED_TRACE(stem);
        DecodeOutcome preview = image_decoders().decode(tw_test::read_all(env / "swatches" / (std::string(stem) + ".png")));
        ASSERT_TRUE(preview.ok()) << preview.error();
        EXPECT_LE(preview->width, 256u);
        EXPECT_LE(preview->height, 128u);
    }
    EXPECT_EQ(panel.environment_note.rfind(u"broken.exr: ", 0), 0u) << utf16_to_utf8(panel.environment_note);
    const auto& names = panel.environment_names;
    EXPECT_NE(std::find(names.begin(), names.end(), u"harbour"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), u"loft"), names.end());

    // With the broken map gone nothing waits: opening the card starts no job.
    fs::remove(env / "broken.exr");
    panel.close_popup();
    ASSERT_TRUE(apply_panel_action(s, w, 13));
    EXPECT_EQ(s.libraries.environment_job.state, nullptr);
    ASSERT_TRUE(pump_until([&] { return answered(s); }, 30000));

    // A tile pressed becomes the window's choice: the user's own map is
    // removable, and after a shipped map's tile "Remove this HDRI" takes
    // nothing, rather than the map chosen before.
    const auto at = std::find(names.begin(), names.end(), u"harbour");
    ASSERT_NE(at, names.end());
    const int32_t own = int32_t(at - names.begin()) + 1;
    ASSERT_TRUE(apply_panel_action(s, w, int32_t(kEnvironmentControlBase) + own));
    EXPECT_EQ(s.libraries.environment_index, own);
    EXPECT_EQ(s.environment_id, "harbour");
    EXPECT_TRUE(environment_is_removable(s, own));
    int32_t shipped = 0;
    for (int32_t i = 1; i <= int32_t(names.size()) && shipped == 0; ++i)
        if (!environment_is_removable(s, i)) shipped = i;
    ASSERT_NE(shipped, 0);
    ASSERT_TRUE(apply_panel_action(s, w, int32_t(kEnvironmentControlBase) + shipped));
    EXPECT_EQ(s.libraries.environment_index, shipped);
    EXPECT_EQ(panel.environment_choice, shipped);
    EXPECT_FALSE(apply_panel_action(s, w, 62));
    EXPECT_TRUE(fs::is_regular_file(env / "harbour.hdr"));
    DestroyWindow(w);
}

TEST(WindowLibraries, UseThisHdriTakesTheShownMapIntoTheGallery) {
    UserFolder user;
    tw_test::TempDir elsewhere;
    const fs::path map = elsewhere / "harbour_dusk.hdr";
    fs::copy_file(tw_test::testdata("../assets/environments/studio_small_09_4k.hdr"), map);

    HWND w = make_viewer_window(0, 640, 480);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.content_kind = ContentKind::picture;
    s.file_path = map.wstring();
    EXPECT_FALSE(apply_image_action(s, w, image::image_ids::kUseHdri));  // nothing to present now
    EXPECT_EQ(s.image_panel.hdri_note ? s.image_panel.hdri_note->text : u"", u"Taking it into your gallery...");
    // Timer 5 watches the job; when it ends the gallery is read again.
    ASSERT_TRUE(pump_until([&] { return !s.libraries.environment_job.state && s.libraries.adopted[0] != 0 && answered(s); },
                           60000));
    EXPECT_TRUE(fs::is_regular_file(user.tarnwick() / "environments" / "harbour_dusk.hdr"));
    const auto& names = s.display_panel.environment_names;
    EXPECT_NE(std::find(names.begin(), names.end(), u"harbour_dusk"), names.end());
    EXPECT_TRUE(s.image_panel.in_gallery);
    EXPECT_EQ(s.image_panel.hdri_note ? s.image_panel.hdri_note->text : u"", u"Added - the renderer can name it now");
    DestroyWindow(w);
}

// The HDRI card in Light mode offers "Use this HDRI" only for a file that
// becomes a new map of the gallery: another kind of picture, or a map whose
// name the gallery already has, is answered on the card, and a press takes
// nothing in and leaves the gallery's file as it was.
TEST(WindowLibraries, UseThisHdriIsOfferedOnlyForAFileItCanTakeIn) {
    struct Case {
        const char* name;
        const char* file;
        bool offered;
        const char16_t* note;
    };
    const Case cases[] = {
        {"a new map", "sunset.hdr", true, u"Probes need a map the renderer can name"},
        {"a picture of another kind", "harbour.png", false, u"only .hdr and .exr can join the gallery"},
        {"a map whose name the gallery has", "loft.exr", false, u"Your gallery already has a map named loft"},
    };
    const fs::path hdr = tw_test::testdata("../assets/environments/studio_small_09_4k.hdr");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserFolder user;
        const fs::path env = user.tarnwick() / "environments";
        fs::create_directories(env);
        tw_test::write_all(env / "loft.hdr", std::vector<uint8_t>{'#', '?', 'R', 'A', 'D', 'I', 'A', 'N', 'C', 'E'});
        tw_test::TempDir elsewhere;
        fs::copy_file(hdr, elsewhere / c.file);

        HWND w = make_viewer_window(0, 640, 480);
        ASSERT_NE(w, nullptr);
        ViewerState& s = *viewer_state_of(w);
        s.shown_image.width = s.shown_image.height = 8;
        s.shown_image.samples.assign(8 * 8 * 4, 2.0f);
        ++s.shown_image.generation;
        s.content_kind = ContentKind::picture;
        s.file_path = (elsewhere / c.file).wstring();
        refresh_image_panel(s, w);
        apply_image_action(s, w, unsigned(image::mode_row_id(image::image_modes::kLight)));
        ASSERT_EQ(s.image_panel.mode, image::image_modes::kLight);
        refresh_image_panel(s, w);  // as the paint does
        ASSERT_NE(s.image_panel.use_hdri_button, nullptr);
        EXPECT_EQ(s.image_panel.use_hdri_button->enabled, c.offered);
        const auto note = [&] { return s.image_panel.hdri_note ? s.image_panel.hdri_note->text : u""; };
        EXPECT_EQ(note(), c.note);
        if (!c.offered) {
            EXPECT_FALSE(apply_image_action(s, w, image::image_ids::kUseHdri));
            EXPECT_EQ(s.libraries.environment_job.state, nullptr) << "no import starts";
            EXPECT_EQ(note(), c.note);
            EXPECT_EQ(tw_test::read_all(env / "loft.hdr").size(), 10u);
            EXPECT_FALSE(fs::exists(env / "harbour.hdr"));
        }
        DestroyWindow(w);
    }
}

TEST(WindowLibraries, FloorsGobosAndBackdropsLoadOnDetachedJobs) {
    UserFolder user;
    put_png(user.tarnwick() / "floors" / "slate.png", 64, 64, 90);
    put_png(user.tarnwick() / "gobos" / "window_bars.png", 32, 32, 200);
    put_png(user.tarnwick() / "backdrops" / "studio_wall.png", 64, 36, 120);

    HWND w = make_viewer_window(0, 640, 480);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.libraries.pending_notice = u"Put a black and white picture in the folder that opened, then reopen this card.";
    request_library_rescan(s.libraries, s.hwnd);  // the picture is prepared into a floor first
    request_gobos(s.libraries, s.hwnd);
    request_backdrops(s.libraries, s.hwnd);
    EXPECT_GE(s.libraries.outstanding, 1);
    ASSERT_TRUE(pump_until([&] { return answered(s); }, 60000));

    ASSERT_EQ(s.libraries.floor_names.size(), 1u);
    EXPECT_EQ(s.libraries.floor_names[0], u"slate.png");  // the library names a floor by its file
    EXPECT_EQ(s.libraries.floor_swatches.filled, 1);
    ASSERT_EQ(s.display_panel.floor.user_floors.size(), 1u);
    EXPECT_EQ(s.display_panel.floor.user_floors[0]->hash, s.libraries.floor_ids[0]);

    ASSERT_EQ(s.display_panel.gobo_pictures.size(), s.libraries.gobos.size());
    bool own_gobo = false;
    for (const GoboPicture& g : s.display_panel.gobo_pictures) own_gobo |= g.name == u"window_bars" && g.users_own;
    EXPECT_TRUE(own_gobo);
    EXPECT_TRUE(s.libraries.pending_notice.empty());  // it moved into the gobo card
    EXPECT_EQ(s.display_panel.backdrop_names, std::vector<std::u16string>{u"studio_wall"});
    DestroyWindow(w);
}

// Opening the floor card prepares the pictures the user dropped; a picture
// that does not decode is named on the card, also when it was the only one.
TEST(WindowLibraries, OpeningTheFloorCardNamesAPictureThatCouldNotBeTaken) {
    struct Case {
        const char* name;
        bool good_beside;
        size_t floors;
        const char16_t* note_starts;
    };
    const Case cases[] = {
        {"only the broken picture", false, 0, u"cracked.png: "},
        {"a good picture beside it", true, 1, u"1 floor taken into your library. cracked.png: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserFolder user;
        fs::create_directories(user.tarnwick() / "floors");
        tw_test::write_all(user.tarnwick() / "floors" / "cracked.png", std::vector<uint8_t>{0x89, 'P', 'N', 'G', 1, 2});
        if (c.good_beside) put_png(user.tarnwick() / "floors" / "slate.png", 64, 64, 90);

        HWND w = make_viewer_window(0, 640, 480);
        ASSERT_NE(w, nullptr);
        ViewerState& s = *viewer_state_of(w);
        ASSERT_TRUE(apply_panel_action(s, w, floor_ids::kCard));
        ASSERT_TRUE(pump_until([&] { return answered(s); }, 60000));
        EXPECT_EQ(s.display_panel.floor.user_floors.size(), c.floors);
        const std::u16string& note = s.display_panel.floor.note;
        EXPECT_EQ(note.rfind(c.note_starts, 0), 0u) << utf16_to_utf8(note);
        DestroyWindow(w);
    }
}

TEST(WindowLibraries, TheUsersOwnHdriGoboAndFloorAreRemovedOnAJob) {
    UserFolder user;
    const fs::path env = user.tarnwick() / "environments";
    fs::create_directories(env);
    fs::copy_file(tw_test::testdata("../assets/environments/studio_small_09_4k.hdr"), env / "studio_small_09_4k.hdr");
    fs::copy_file(tw_test::testdata("../assets/environments/studio_small_09_4k.hdr"), env / "second_studio.hdr");
    const fs::path gobo = user.tarnwick() / "gobos" / "window_bars.png";
    put_png(gobo, 32, 32, 200);
    put_png(user.tarnwick() / "floors" / "slate.png", 64, 64, 90);

    HWND w = make_viewer_window(0, 640, 480);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    request_library_rescan(s.libraries, s.hwnd);
    request_gobos(s.libraries, s.hwnd);
    request_libraries(s.libraries, s.hwnd, library_environments);
    ASSERT_TRUE(pump_until([&] { return answered(s); }, 60000));
    const auto index_of = [&](std::u16string_view name) {
        const auto& names = s.display_panel.environment_names;
        const auto at = std::find(names.begin(), names.end(), name);
        return at == names.end() ? 0 : int32_t(at - names.begin()) + 1;
    };
    const auto removed = [&] { return !s.libraries.removal_running && answered(s); };

    // A shipped map is not the user's: nothing to remove.
    int32_t shipped = 0;
    for (int32_t i = 1; i <= int32_t(s.libraries.environments.size()) && shipped == 0; ++i)
        if (!environment_is_removable(s, i)) shipped = i;
    ASSERT_GT(shipped, 0);
    s.libraries.environment_index = shipped;
    EXPECT_FALSE(apply_panel_action(s, w, 62));
    EXPECT_FALSE(s.libraries.removal_running);

    // The user's own map goes, and the gallery is read again without it.
    s.libraries.environment_index = index_of(u"studio_small_09");
    ASSERT_GT(s.libraries.environment_index, 0);
    ASSERT_TRUE(apply_panel_action(s, w, 62));
    ASSERT_TRUE(pump_until([&] { return removed() && index_of(u"studio_small_09") == 0; }, 60000));
    EXPECT_FALSE(fs::exists(env / "studio_small_09_4k.hdr"));
    EXPECT_EQ(s.display_panel.environment_note, u"");

    // A map gone behind the gallery's back cannot be removed: the note says so.
    s.libraries.environment_index = index_of(u"second_studio");
    ASSERT_GT(s.libraries.environment_index, 0);
    fs::remove(env / "second_studio.hdr");
    ASSERT_TRUE(apply_panel_action(s, w, 62));
    ASSERT_TRUE(pump_until(removed, 60000));
    EXPECT_EQ(s.display_panel.environment_note, u"That HDRI could not be removed.");

    // The user's gobo picture: no gobo chosen after it, the list without it.
    uint32_t own = 0, installed = 0;
    for (size_t i = 0; i < s.display_panel.gobo_pictures.size(); ++i)
        (s.display_panel.gobo_pictures[i].users_own ? own : installed) = uint32_t(i + 1);
    ASSERT_GT(own, 0u);
    if (installed > 0) {
        s.display_panel.choose_gobo_picture(installed);
        EXPECT_FALSE(apply_panel_action(s, w, 336)) << "an installed gobo stays";
    }
    s.display_panel.choose_gobo_picture(own);
    ASSERT_EQ(s.display_panel.lighting.rig.gobo_picture, own);
    ASSERT_TRUE(apply_panel_action(s, w, 336));
    ASSERT_TRUE(pump_until(removed, 60000));
    EXPECT_FALSE(fs::exists(gobo));
    EXPECT_EQ(s.display_panel.lighting.rig.gobo_picture, 0u);
    for (const GoboPicture& g : s.display_panel.gobo_pictures) EXPECT_NE(g.name, u"window_bars");

    // The user's floor, chosen on the card.
    EXPECT_FALSE(apply_panel_action(s, w, 376)) << "no floor is chosen";
    ASSERT_EQ(s.display_panel.floor.user_floors.size(), 1u);
    s.display_panel.floor.current = s.display_panel.floor.user_floors[0];
    ASSERT_TRUE(apply_panel_action(s, w, 376));
    ASSERT_TRUE(pump_until([&] { return removed() && s.libraries.floor_names.empty(); }, 60000));
    EXPECT_EQ(s.display_panel.floor.current, nullptr);
    EXPECT_TRUE(s.display_panel.floor.user_floors.empty());
    EXPECT_FALSE(fs::exists(user.tarnwick() / "floors" / "slate.png"));
    DestroyWindow(w);
}

TEST(WindowLibraries, AStaleAnswerChangesOnlyTheCategoriesItIsNewestFor) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    auto answer = [](uint64_t serial, uint32_t flags, const std::string& floor, const std::string& backdrop) {
        auto lists = std::make_unique<LibraryLists>();
        lists->serial = serial;
        lists->flags = flags;
        lists->floors = {LibraryFloor{7, floor}};
        lists->backdrops.push_back(BackdropEntry{"C:\\b\\" + backdrop + ".png", backdrop});
        return lists;
    };
    struct Case {
        const char* what;
        uint64_t serial;
        uint32_t flags;
        const char* floor;
        const char* backdrop;
        const char16_t* floor_after;
        const char16_t* backdrop_after;
    };
    const Case cases[] = {
        {"the newer request lands first", 2, library_floors | library_backdrops, "new", "new", u"new", u"new"},
        {"the older floors are stale", 1, library_floors, "old", "old", u"new", u"new"},
        {"an equal serial is current", 2, library_backdrops, "x", "again", u"new", u"again"},
        {"an import answer counts as floors", 1, library_import_floors, "older", "x", u"new", u"again"},
        {"a later one replaces both", 3, library_floors | library_backdrops, "third", "third", u"third", u"third"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        adopt_libraries(s, w, answer(c.serial, c.flags, c.floor, c.backdrop));
        ASSERT_EQ(s.libraries.floor_names.size(), 1u);
        EXPECT_EQ(s.libraries.floor_names[0], c.floor_after);
        EXPECT_EQ(s.display_panel.backdrop_names, std::vector<std::u16string>{c.backdrop_after});
    }
    DestroyWindow(w);
}

TEST(WindowLibraries, TheGalleryListingFillsOnlyWhatTheWindowLacks) {
    UserFolder user;
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    list_gallery_detached(s, w);
    ASSERT_TRUE(pump_until([&] { return s.libraries.gallery_listed; }, 30000));
    EXPECT_EQ(s.libraries.environments, environment_files());
    EXPECT_EQ(s.display_panel.environment_names.size(), s.libraries.environments.size());

    // Once listed, the listing is not asked again; a later listing does not
    // replace environments the window already holds.
    const std::vector<std::string> held = {"C:\\maps\\kept.hdr"};
    s.libraries.environments = held;
    auto later = std::make_unique<GalleryList>();
    later->environments = {"C:\\maps\\other.hdr"};
    adopt_gallery_list(s.libraries, s.probes.facts, s.environment_choices, s.display_panel, s.environment_id,
                       std::move(later));
    EXPECT_EQ(s.libraries.environments, held);
    DestroyWindow(w);
}

TEST(WindowLibraries, ControlIdsAndNames) {
    const struct {
        uint32_t id;
        int32_t environment, floor;
    } ids[] = {
        {0x1B000, 0, -1}, {0x1B000 + 4095, 4095, -1}, {0x1B000 + 4096, -1, -1}, {0x1AFFF, -1, -1},
        {0x16000, -1, 0}, {0x16000 + 12, -1, 12},     {0x16000 + 13, -1, -1},  {0x15FFF, -1, -1},
    };
    for (const auto& c : ids) {
        EXPECT_EQ(environment_from_control(c.id), c.environment) << std::hex << c.id;
        EXPECT_EQ(floor_material_from_control(c.id), c.floor) << std::hex << c.id;
    }
    // Family f starts at (f + 1) x 4096; ids below it or past its count are
    // none of its items.
    const struct {
        uint32_t family, id, count;
        int32_t item;
    } items[] = {
        {0, 4096, 3, 0}, {0, 4098, 3, 2}, {0, 4099, 3, -1}, {0, 4095, 3, -1}, {0, 0, 3, -1},
        {1, 4096, 3, -1}, {0x4A, 0x4B000 + 7, 2048, 7}, {0x4B, 0x4B000 + 7, 2048, -1}, {2, 0x3000, 0, -1},
    };
    for (const auto& c : items)
        EXPECT_EQ(family_item_index(c.family, c.id, c.count), c.item) << c.family << " " << std::hex << c.id;

    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.libraries.environments = {"C:\\Maps\\Sky.hdr", "D:/other/sunset.hdr"};
    const struct {
        const char* path;
        int32_t index;
    } names[] = {{"C:\\Maps\\Sky.hdr", 1}, {"c:/maps/sky.HDR", 1}, {"D:\\other\\sunset.hdr", 2},
                 {"C:\\Maps\\Sky.exr", 0}, {"", 0}};
    for (const auto& c : names) EXPECT_EQ(environment_index_by_name(s, c.path), c.index) << c.path;
    EXPECT_FALSE(environment_is_removable(s, 0));
    EXPECT_FALSE(environment_is_removable(s, 3));
    DestroyWindow(w);
}

}  // namespace

namespace {

GoboEntry gobo(const std::string& name, const std::string& note = {}, float seam = 1) {
    GoboEntry e;
    e.path = "C:\\g\\" + name + ".png";
    e.name = name;
    e.error = note;
    e.seam_ratio = seam;
    return e;
}

}  // namespace

// A gobo list read again keeps the chosen picture by its name: a picture
// added before it moves its number; a chosen picture that went leaves none
// chosen. The tiles carry their notes and seam warnings.
TEST(WindowLibraries, AReListedGoboLibraryKeepsTheChosenPictureByName) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    DisplayPanel& panel = s.display_panel;
    adopt_gobos(s, w, {gobo("blinds"), gobo("leaves", "", 4), gobo("window", "from a photo")});
    ASSERT_EQ(panel.gobo_pictures.size(), 3u);
    EXPECT_EQ(panel.gobo_pictures[0].description, u"");
    EXPECT_EQ(panel.gobo_pictures[1].description, u"leaves repeats with a visible seam (4\u00d7)");
    EXPECT_EQ(panel.gobo_pictures[2].description, u"window: from a photo");
    panel.choose_gobo_picture(2);  // leaves

    adopt_gobos(s, w, {gobo("arches"), gobo("blinds"), gobo("leaves", "", 4), gobo("window")});
    EXPECT_EQ(panel.lighting.rig.gobo_picture, 3u) << "the chosen picture moved with its name";
    EXPECT_EQ(panel.lighting.rig.gobo_kind, 1u);

    adopt_gobos(s, w, {gobo("arches"), gobo("window")});
    EXPECT_EQ(panel.lighting.rig.gobo_picture, 0u) << "the chosen picture is gone";
    EXPECT_EQ(panel.lighting.rig.gobo_kind, 0u);

    // No picture chosen: a new list chooses none.
    adopt_gobos(s, w, {gobo("leaves")});
    EXPECT_EQ(panel.lighting.rig.gobo_picture, 0u);
    DestroyWindow(w);
}

namespace {

// A w x h PNG of one colour.
void put_colour_png(const fs::path& file, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    for (size_t i = 0; i < bgra.size(); i += 4) {
        bgra[i] = b;
        bgra[i + 1] = g;
        bgra[i + 2] = r;
        bgra[i + 3] = 255;
    }
    fs::create_directories(file.parent_path());
    tw_test::write_all(file, encode_png(bgra, w, h, png_alpha_opaque));
}

const ui::Tile* tile_of(const ui::Grid* grid, size_t i) {
    if (!grid || i >= grid->children.size()) return nullptr;
    return dynamic_cast<const ui::Tile*>(grid->children[i].get());
}

// The red and blue of a tile's middle pixel.
std::pair<int, int> red_and_blue(const ui::Tile& tile) {
    const ui::PixelView& p = tile.picture;
    const size_t at = (size_t(p.height / 2) * size_t(p.width) + size_t(p.width / 2)) * 4;
    return {p.pixels[at + 2], p.pixels[at]};
}

}  // namespace

// The backdrops and the user's gobo read on their jobs show their own
// pictures on their tiles, each on the tile of its entry and in its colours.
TEST(WindowLibraries, BackdropAndGoboTilesShowTheirPictures) {
    UserFolder user;
    put_colour_png(user.tarnwick() / "backdrops" / "a_red.png", 64, 36, 220, 30, 20);
    put_colour_png(user.tarnwick() / "backdrops" / "b_blue.png", 64, 36, 20, 30, 220);
    put_png(user.tarnwick() / "gobos" / "zz_white.png", 32, 32, 250);

    HWND w = make_viewer_window(0, 640, 480);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    request_gobos(s.libraries, s.hwnd);
    request_backdrops(s.libraries, s.hwnd);
    ASSERT_TRUE(pump_until([&] { return answered(s); }, 60000));
    const LookControls& lc = s.display_panel.lc;

    ASSERT_EQ(s.display_panel.backdrop_names, (std::vector<std::u16string>{u"a_red", u"b_blue"}));
    const ui::Tile* red = tile_of(lc.backdrop_image_grid, 0);
    const ui::Tile* blue = tile_of(lc.backdrop_image_grid, 1);
    ASSERT_TRUE(red && blue);
    ASSERT_TRUE(red->picture.valid_picture());
    ASSERT_TRUE(blue->picture.valid_picture());
    EXPECT_EQ(red->picture.width, 160);
    EXPECT_EQ(red->picture.height, 90);
    EXPECT_GT(red_and_blue(*red).first, red_and_blue(*red).second + 60) << "the red backdrop's tile is red";
    EXPECT_GT(red_and_blue(*blue).second, red_and_blue(*blue).first + 60) << "the blue backdrop's tile is blue";

    size_t own = s.libraries.gobos.size();
    for (size_t i = 0; i < s.libraries.gobos.size(); ++i)
        if (s.libraries.gobos[i].name == "zz_white") own = i;
    ASSERT_LT(own, s.libraries.gobos.size());
    const ui::Tile* gobo = tile_of(lc.gobo_picture_grid, own);
    ASSERT_TRUE(gobo);
    ASSERT_TRUE(gobo->picture.valid_picture());
    EXPECT_EQ(gobo->picture.width, int32_t(s.libraries.gobos[own].preview_width));
    EXPECT_GT(red_and_blue(*gobo).first, 200) << "a white mask's preview is white";
    DestroyWindow(w);
}

// A backdrop list that no longer holds the chosen picture lets it go in the
// window's setup as on the card; one that still holds it keeps it.
TEST(WindowLibraries, ABackdropListWithoutTheChosenPictureLetsItGoInTheSetup) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    auto entries = [](size_t n) {
        std::vector<BackdropEntry> list;
        for (size_t i = 0; i < n; ++i) list.push_back(BackdropEntry{"C:\\b\\" + std::to_string(i) + ".png", std::to_string(i)});
        return list;
    };
    adopt_backdrops(s.libraries, s.display_panel, s.scene_state, entries(3));
    LookSettings look = s.display_panel.look;
    look.backdrop.source = 3;
    look.backdrop.image = 2;
    s.display_panel.set_look(look);
    s.scene_state.look = s.display_panel.look;

    struct Case {
        const char* what;
        size_t entries;
        int32_t image_after;
    };
    const Case cases[] = {
        {"the list still holds picture 2", 2, 2},
        {"picture 2 is gone", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        adopt_backdrops(s.libraries, s.display_panel, s.scene_state, entries(c.entries));
        EXPECT_EQ(s.display_panel.look.backdrop.image, c.image_after);
        EXPECT_EQ(s.scene_state.look.backdrop.image, c.image_after);
        EXPECT_EQ(s.scene_state.look.backdrop.source, 3);
    }
    DestroyWindow(w);
}
