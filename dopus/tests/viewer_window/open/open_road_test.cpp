// The opening road of a viewer window under wine: the decode's refusals and
// their card texts, parked and superseded opens, the host's load message with
// a pointer that is not a path, and compositions that land out of order or
// fail.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarnwick/import/mesh_validate.h"
#include "tarnwick/scene/clip_frames.h"
#include "tarnwick/stores/viewer_settings.h"
#include "tarnwick/viewer/disk_file.h"
#include "tarnwick/viewer/window.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "test_support.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/decode_file.h"
#include "viewer_window/open/decode_into_pane.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/open_messages.h"
#include "viewer_window/paint/gpu_frames.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/state/guarded_text.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_queries.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus {
namespace {

using testing::make_viewer_window;
using testing::pump_until;

std::wstring wide(const std::filesystem::path& p) { return p.wstring(); }

// A file of `size` bytes whose contents are never written (sparse where the
// file system allows), so that a file past the open limit costs no disk.
void make_sized_file(const std::filesystem::path& path, uint64_t size) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at{};
    at.QuadPart = int64_t(size);
    ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    CloseHandle(h);
}

TEST(OpenRoad, RefusedFilesCarryTheirCardTexts) {
    tw_test::TempDir dir;
    tw_test::write_all(dir / "empty.png", {});
    tw_test::write_all(dir / "noise.bin", std::vector<uint8_t>(300, 0x5A));
    make_sized_file(dir / "huge.bin", viewer_file_limit() + 1);
    struct Case {
        std::wstring path;
        int32_t kind;
        const wchar_t* text;
    } cases[] = {
        {wide(dir / "missing.png"), Load_Failed, L"This file could not be read."},
        {wide(dir / "empty.png"), Load_Failed, L"This file could not be read."},
        {wide(dir.path()), Load_Failed, L"This file could not be read."},
        {L"\\\\.\\NUL", Load_Failed, L"This file could not be read."},
        {L"\\\\?\\GLOBALROOT\\Device\\Null", Load_Failed, L"This file could not be read."},
        {L"//./CONIN$", Load_Failed, L"This file could not be read."},
        {wide(dir / "noise.bin"), Load_Failed, L"No decoder in this build recognises this file."},
        {wide(dir / "huge.bin"), Load_Failed, L"This file is too large to open here."},
        {wide(tw_test::testdata("viewer/quadrants.png")), Load_Image, L""},
    };
    for (const Case& c : cases) {
        DecodeRequest request;
        request.path = c.path;
        const LoadedFile got = decode_file(request, nullptr, nullptr);
        EXPECT_EQ(got.kind, c.kind) << std::string(c.path.begin(), c.path.end());
        EXPECT_EQ(got.message, c.text) << std::string(c.path.begin(), c.path.end());
    }
}

TEST(OpenRoad, DiskReadsStopAtTheLimitAndRefuseDevices) {
    tw_test::TempDir dir;
    tw_test::write_all(dir / "ten.bin", std::vector<uint8_t>(10, 7));
    const std::wstring ten = wide(dir / "ten.bin");
    EXPECT_EQ(read_disk_file(ten.c_str(), 10).outcome, DiskFileRead::read);
    EXPECT_EQ(read_disk_file(ten.c_str(), 10).bytes.size(), 10u);
    const DiskFileRead over = read_disk_file(ten.c_str(), 9);
    EXPECT_EQ(over.outcome, DiskFileRead::too_large);
    EXPECT_EQ(over.size, 10u);
    EXPECT_TRUE(over.bytes.empty());
    for (const wchar_t* device : {L"\\\\.\\pipe\\x", L"\\\\?\\globalroot", L"\\\\?\\GLOBALROOT\\??\\C:\\x", L"\\/.\\c:"})
        EXPECT_TRUE(is_device_path(device));
    for (const wchar_t* plain : {L"C:\\x.png", L"\\\\?\\C:\\x.png", L"\\\\server\\share\\x", L"\\\\?\\GLOBALROOTS"})
        EXPECT_FALSE(is_device_path(plain));
}

TEST(OpenRoad, FileNameAndExtensionKey) {
    struct Case {
        const wchar_t* path;
        const wchar_t* name;
        const char* key;
    } cases[] = {
        {L"C:\\models\\Robot.GLB", L"Robot.GLB", "glb"},
        {L"models/noext", L"noext", ""},
        {L"a\\b.tar-gz", L"b.tar-gz", ""},
        {L"plain.Ex2", L"plain.Ex2", "ex2"},
        {L"x.abcdefghijklmnopq", L"x.abcdefghijklmnopq", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_name_of(c.path), c.name);
        EXPECT_EQ(extension_word(c.path), c.key);
    }
}

// A window whose settings have arrived.
HWND ready_window(int32_t width = 320, int32_t height = 240) {
    HWND w = make_viewer_window(0, width, height);
    ViewerState* s = viewer_state_of(w);
    if (!s || !pump_until([s] { return s->opening.ready; })) return nullptr;
    return w;
}

OpenOptions counting(std::vector<int>& seen, int id) {
    OpenOptions o;
    o.then = [&seen, id](bool shown) { seen.push_back(shown ? id : -id); };
    return o;
}

TEST(OpenRoad, OpensBeforeReadinessParkAndOnlyTheLastRuns) {
    HWND w = make_viewer_window(0, 320, 240);
    ViewerState* s = viewer_state_of(w);
    ASSERT_TRUE(s);
    ASSERT_FALSE(s->opening.ready);
    std::vector<int> seen;
    const std::wstring png = wide(tw_test::testdata("viewer/quadrants.png"));
    EXPECT_FALSE(open_file(*s, w, nullptr, counting(seen, 9)));
    EXPECT_TRUE(open_file(*s, w, png.c_str(), counting(seen, 1)));
    EXPECT_TRUE(open_file(*s, w, png.c_str(), counting(seen, 2)));
    EXPECT_EQ(seen, std::vector<int>({-1}));
    ASSERT_TRUE(pump_until([&] { return seen.size() == 2; }, 20000));
    EXPECT_EQ(seen, std::vector<int>({-1, 2}));
    EXPECT_EQ(s->content_kind, ContentKind::picture);
    EXPECT_TRUE(s->opening.last_open_ok);
    DestroyWindow(w);
}

// A host without a file opens the demo scene: a transient open of its path
// (no per-file records kept for it); a window that is not a viewer's, or no
// path, is refused.
TEST(OpenRoad, TheDemoSceneOpensTransient) {
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState* s = viewer_state_of(w);
    const std::wstring png = wide(tw_test::testdata("viewer/quadrants.png"));
    EXPECT_FALSE(load_demo_scene(w, nullptr));
    HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(load_demo_scene(other, png.c_str()));
    DestroyWindow(other);
    ASSERT_TRUE(load_demo_scene(w, png.c_str()));
    EXPECT_FALSE(shows_users_file(s->opening));
    ASSERT_TRUE(pump_until([&] { return !s->pending_open; }, 20000));
    EXPECT_TRUE(s->opening.last_open_ok);
    EXPECT_EQ(s->content_kind, ContentKind::picture);
    // The next file is not transient.
    ASSERT_TRUE(open_file(*s, w, png.c_str(), OpenOptions{}));
    EXPECT_TRUE(shows_users_file(s->opening));
    ASSERT_TRUE(pump_until([&] { return !s->pending_open; }, 20000));
    // The demo's notice card alone (no demo file installed) marks the pane
    // the same way.
    EXPECT_TRUE(show_demo_scene(w));
    EXPECT_FALSE(shows_users_file(s->opening));
    DestroyWindow(w);
}

// The demo scene is drawn with the panel's look at the "2x" antialiasing
// rung, which the panel then shows and the window draws with; a demo that
// does not open leaves the look as it was.
TEST(OpenRoad, TheDemoSceneTakesThePanelsLookAtTheTwoTimesRung) {
    tw_test::TempDir dir;
    tw_test::write_all(dir / "noise.bin", std::vector<uint8_t>(300, 0x5A));
    const struct {
        std::wstring path;
        bool shown;
    } cases[] = {
        {wide(tw_test::testdata("meshes/asym_tetra.obj")), true},
        {wide(dir / "noise.bin"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown ? "a model" : "a file that does not open");
        HWND w = ready_window();
        ASSERT_TRUE(w);
        ViewerState* s = viewer_state_of(w);
        LookSettings look = s->display_panel.look;
        look.aa.rung = 0;  // "off"
        s->display_panel.set_look(look);
        ASSERT_TRUE(load_demo_scene(w, c.path.c_str()));
        ASSERT_TRUE(pump_until([&] { return !s->pending_open; }, 20000));
        EXPECT_EQ(s->opening.last_open_ok, c.shown);
        if (c.shown) {
            EXPECT_EQ(s->content_kind, ContentKind::model);
            EXPECT_EQ(s->display_panel.look.aa.rung, 2);
            EXPECT_TRUE(s->scene_state.look == s->display_panel.look) << "the window draws another look";
        } else {
            EXPECT_EQ(s->display_panel.look.aa.rung, 0);
            EXPECT_NE(s->scene_state.look.aa.rung, 2);
        }
        DestroyWindow(w);
    }
}

// The full status card's heading names the file it speaks of, in the
// heading's font, as the pane's frame draws it: the CANNOT OPEN card of a
// file no decoder takes, then the LOADING card of the next, slow, open.
TEST(OpenRoad, TheStatusCardsTitleNamesItsFile) {
    tw_test::TempDir dir;
    tw_test::write_all(dir / "noise.bin", std::vector<uint8_t>(300, 0x5A));
    HWND w = ready_window(800, 600);
    ASSERT_TRUE(w);
    ViewerState* s = viewer_state_of(w);
    const auto runs_reading = [&](const std::u16string& text) {
        bool cards = false;
        std::unique_ptr<gpu_ui::PresentFrame> frame = build_pane_frame(*s, w, 800, 600, GetTickCount64(), &cards);
        std::vector<ui::TextRun> out;
        if (!frame) return out;
        EXPECT_TRUE(cards) << "no card over the pane";
        for (const ui::TextRun& run : frame->runs)
            if (run.text == text) out.push_back(run);
        return out;
    };
    const std::wstring noise = wide(dir / "noise.bin");
    ASSERT_TRUE(open_file(*s, w, noise.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return !s->pending_open; }, 20000));
    ASSERT_EQ(s->cannot_open_card.kind, PaneStatusCard::CannotOpen);
    std::vector<ui::TextRun> title = runs_reading(u"noise.bin");
    ASSERT_EQ(title.size(), 1u) << "the title is not drawn once";
    EXPECT_EQ(title[0].style, 1u);
    EXPECT_EQ(title[0].extra, 1) << "the title is not in the heading's font";
    EXPECT_EQ(runs_reading(u"CANNOT OPEN").size(), 1u);

    note_current_file(s->opening, L"C:\\models\\slow model.glb");
    s->cannot_open_card.show(PaneStatusCard::Loading, u"Reading the file");
    s->load_progress.mark_start(GetTickCount64() - 1000);
    title = runs_reading(u"slow model.glb");
    ASSERT_EQ(title.size(), 1u) << "the loading card's title";
    EXPECT_EQ(title[0].extra, 1);
    EXPECT_TRUE(runs_reading(u"noise.bin").empty()) << "the last file's name stays";
    DestroyWindow(w);
}

TEST(OpenRoad, OfTwoQuickOpensOnlyTheSecondShows) {
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState* s = viewer_state_of(w);
    tw_test::TempDir dir;
    tw_test::write_all(dir / "noise.bin", std::vector<uint8_t>(300, 0x5A));
    std::vector<int> seen;
    const std::wstring png = wide(tw_test::testdata("viewer/quadrants.png"));
    const std::wstring noise = wide(dir / "noise.bin");
    ASSERT_TRUE(open_file(*s, w, png.c_str(), counting(seen, 1)));
    ASSERT_TRUE(open_file(*s, w, noise.c_str(), counting(seen, 2)));
    ASSERT_TRUE(pump_until([&] { return !seen.empty() && !s->pending_open; }, 20000));
    // Let a late result of the first open arrive, if it was going to: the
    // first open ended, not shown, when the second started, and its late
    // result runs nothing more.
    pump_until([] { return false; }, 300);
    EXPECT_EQ(seen, std::vector<int>({-1, -2}));
    EXPECT_EQ(s->content_kind, ContentKind::nothing);
    EXPECT_EQ(s->cannot_open_card.kind, PaneStatusCard::CannotOpen);
    EXPECT_EQ(s->cannot_open_card.message, u"No decoder in this build recognises this file.");
    EXPECT_EQ(s->opening.file_name, L"noise.bin");
    EXPECT_EQ(s->opening.file_extension_key, "bin");
    DestroyWindow(w);
}

// A PFM picture of width x height: the left half red, the right half blue
// (PFM rows run from the bottom; both halves are the same on every row).
std::vector<uint8_t> split_pfm(uint32_t width, uint32_t height) {
    const std::string head = "PF\n" + std::to_string(width) + " " + std::to_string(height) + "\n-1.0\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    std::vector<float> row(size_t(width) * 3, 0.0f);
    for (uint32_t x = 0; x < width; ++x) row[size_t(x) * 3 + (x < width / 2 ? 0 : 2)] = 1.0f;
    for (uint32_t y = 0; y < height; ++y) {
        const auto* b = reinterpret_cast<const uint8_t*>(row.data());
        bytes.insert(bytes.end(), b, b + row.size() * sizeof(float));
    }
    return bytes;
}

// A picture with many times the pane's pixels shows first decoded fitted to
// the pane, while the open goes on; the whole picture then replaces it and
// ends the open. A picture near the pane's size is decoded once.
TEST(OpenRoad, ALargePictureShowsFittedToThePaneUntilTheWholeOneLands) {
    tw_test::TempDir dir;
    tw_test::write_all(dir / "split.pfm", split_pfm(400, 300));
    HWND w = ready_window(64, 48);
    ASSERT_TRUE(w);
    ViewerState* s = viewer_state_of(w);
    // The whole picture's result waits at the slot until the preview was seen.
    s->decode_slot = std::make_shared<LoadBox>();
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> puts{0};
    s->decode_slot->put_hook = [&puts, gate] {
        if (puts.fetch_add(1) == 1) WaitForSingleObject(gate, 20000);
    };
    std::vector<int> seen;
    const std::wstring large = wide(dir / "split.pfm");
    ASSERT_TRUE(open_file(*s, w, large.c_str(), counting(seen, 1)));
    ASSERT_TRUE(pump_until([&] { return s->shown_image.preview; }, 20000));
    EXPECT_EQ(s->content_kind, ContentKind::picture);
    EXPECT_LE(s->shown_image.width, 64u);
    EXPECT_LE(s->shown_image.height, 48u);
    EXPECT_EQ(s->opening.probed_width, 400);
    EXPECT_EQ(s->opening.probed_height, 300);
    EXPECT_TRUE(s->pending_open) << "the preview ended the open";
    EXPECT_TRUE(seen.empty());
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
    EXPECT_TRUE(pane_picture_painted(w));
    const std::vector<float> preview_corner(s->shown_image.samples.begin(), s->shown_image.samples.begin() + 4);
    EXPECT_GT(preview_corner[0], 0.5f);  // the left half is red
    EXPECT_LT(preview_corner[2], 0.5f);

    SetEvent(gate);
    ASSERT_TRUE(pump_until([&] { return !seen.empty(); }, 20000));
    EXPECT_EQ(seen, std::vector<int>({1}));
    EXPECT_FALSE(s->shown_image.preview);
    EXPECT_EQ(s->shown_image.width, 400u);
    EXPECT_EQ(s->shown_image.height, 300u);
    EXPECT_FALSE(s->pending_open);
    EXPECT_EQ(puts.load(), 2);

    // Near the pane's size: one decode, one result.
    puts = 0;
    tw_test::write_all(dir / "small.pfm", split_pfm(100, 80));
    const std::wstring small = wide(dir / "small.pfm");
    ASSERT_TRUE(open_file(*s, w, small.c_str(), counting(seen, 2)));
    ASSERT_TRUE(pump_until([&] { return seen.size() == 2; }, 20000));
    EXPECT_EQ(seen.back(), 2);
    EXPECT_EQ(puts.load(), 1);
    EXPECT_EQ(s->shown_image.width, 100u);
    EXPECT_FALSE(s->shown_image.preview);
    DestroyWindow(w);
    CloseHandle(gate);
}

// What ends an open whose preview is shown: the whole picture replaces it;
// a failure or a stop takes it away, so the card (or nothing) shows instead
// of a picture the open did not bring.
TEST(OpenRoad, AnOpenThatEndsWithoutItsWholePictureTakesThePreviewAway) {
    HWND w = ready_window(64, 48);
    ASSERT_TRUE(w);
    ViewerState* s = viewer_state_of(w);
    struct Case {
        const char* name;
        int32_t kind;
        bool cancelled;
        ContentKind content_kind;
        int32_t card;
        bool shown;
    } cases[] = {
        {"the whole picture", Load_Image, false, ContentKind::picture, PaneStatusCard::None, true},
        {"a failed decode", Load_Failed, false, ContentKind::nothing, PaneStatusCard::CannotOpen, false},
        {"a stopped decode", Load_Image, true, ContentKind::nothing, PaneStatusCard::None, false},
    };
    uint64_t ticket = 100;
    auto picture = [](uint32_t width, uint32_t height) {
        Image image;
        image.width = width;
        image.height = height;
        image.pixels.assign(size_t(width) * height * 4, 0.5f);
        return image;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++ticket;
        s->decode_slot = std::make_shared<LoadBox>();
        s->decode_slot->begin(ticket);
        s->cannot_open_card.show(PaneStatusCard::None, u"");
        std::vector<int> seen;
        auto open = std::make_unique<PendingOpen>();
        open->ticket = ticket;
        open->path = L"big.exr";
        open->then = [&seen](bool shown) { seen.push_back(shown ? 1 : 0); };
        s->pending_open = std::move(open);

        auto preview = std::make_unique<LoadedFile>();
        preview->ticket = ticket;
        preview->kind = Load_Image;
        preview->preview = 1;
        preview->image = picture(16, 12);
        ASSERT_TRUE(s->decode_slot->put(std::move(preview)));
        adopt_decoded(*s, w);
        ASSERT_TRUE(s->shown_image.preview);
        ASSERT_TRUE(s->pending_open);

        auto whole = std::make_unique<LoadedFile>();
        whole->ticket = ticket;
        whole->kind = c.kind;
        whole->cancelled = c.cancelled ? 1 : 0;
        whole->message = L"exr decode: truncated tile table";
        if (c.kind == Load_Image) whole->image = picture(160, 120);
        ASSERT_TRUE(s->decode_slot->put(std::move(whole)));
        adopt_decoded(*s, w);
        EXPECT_FALSE(s->pending_open);
        EXPECT_EQ(seen, std::vector<int>({c.shown ? 1 : 0}));
        EXPECT_EQ(s->content_kind, c.content_kind);
        EXPECT_FALSE(s->shown_image.preview);
        EXPECT_EQ(s->shown_image.width, c.shown ? 160u : 0u);
        EXPECT_EQ(s->cannot_open_card.kind, c.card);
        if (c.card == PaneStatusCard::CannotOpen) {
            EXPECT_EQ(s->cannot_open_card.message, u"exr decode: truncated tile table");
        }
    }
    DestroyWindow(w);
}

TEST(OpenRoad, LoadMessageReadsOnlyAReadablePath) {
    HWND w = ready_window();
    ASSERT_TRUE(w);
    // Memory that is reserved but not committed: the window must not read it.
    void* reserved = VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_TRUE(reserved);
    const LPARAM bad[] = {0, 0x10, LPARAM(reserved), LPARAM(reinterpret_cast<uintptr_t>(reserved) + 1)};
    for (LPARAM l : bad) EXPECT_EQ(SendMessageW(w, kHostLoadMessage, 0, l), 0) << l;
    // A path that runs into a page that is not readable has no terminator
    // the window may see.
    auto* page = static_cast<wchar_t*>(VirtualAlloc(nullptr, 8192, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_TRUE(page);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(reinterpret_cast<uint8_t*>(page) + 4096, 4096, PAGE_NOACCESS, &old));
    for (size_t i = 0; i < 2048; ++i) page[i] = L'a';
    std::wstring copied;
    EXPECT_FALSE(read_guarded_wide_text(LPARAM(page), copied));
    page[2047] = 0;
    EXPECT_TRUE(read_guarded_wide_text(LPARAM(page), copied));
    EXPECT_EQ(copied.size(), 2047u);
    EXPECT_TRUE(IsWindow(w));
    const std::wstring png = wide(tw_test::testdata("viewer/quadrants.png"));
    EXPECT_EQ(SendMessageW(w, kHostLoadMessage, 0, LPARAM(png.c_str())), TRUE);
    ViewerState* s = viewer_state_of(w);
    ASSERT_TRUE(pump_until([s] { return s->content_kind == ContentKind::picture; }, 20000));
    VirtualFree(page, 0, MEM_RELEASE);
    VirtualFree(reserved, 0, MEM_RELEASE);
    DestroyWindow(w);
}

std::unique_ptr<ComposedScene> composed(uint64_t ticket, bool ok, uint8_t marker) {
    auto r = std::make_unique<ComposedScene>();
    r->ticket = ticket;
    if (ok) {
        Scene scene;
        scene.z_up = marker;
        r->merged = std::move(scene);
    } else {
        r->merged = error_text("nothing to merge");
    }
    return r;
}

TEST(OpenRoad, CompositionsLandInAnyOrderAndFailuresRollBack) {
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState* s = viewer_state_of(w);
    int ran = 0;
    // Two requests; the newer lands first, the older after it.
    s->compose_ticket = 2;
    s->adopted_ticket = 0;
    s->compose_continuations.push_back([&] { ++ran; });
    s->compose_continuations.push_back([&] { ++ran; });
    SceneObjectSource a;
    a.name = "a";
    s->objects = {a};
    s->compose_box->put(composed(2, true, 1));
    composed_arrived(*s, w);
    EXPECT_EQ(s->adopted_ticket, 2u);
    EXPECT_EQ(s->scene.z_up, 1);
    EXPECT_EQ(ran, 2);
    EXPECT_FALSE(composition_in_flight(*s));
    s->compose_box->put(composed(1, true, 0));
    composed_arrived(*s, w);
    EXPECT_EQ(s->scene.z_up, 1) << "an older composition replaced a newer one";
    EXPECT_EQ(s->adopted_ticket, 2u);

    // A newer request is in flight: an arriving older result is dropped and
    // the callbacks wait for the newer.
    s->compose_ticket = 4;
    s->compose_continuations.push_back([&] { ran += 10; });
    s->compose_box->put(composed(3, true, 0));
    composed_arrived(*s, w);
    EXPECT_EQ(s->scene.z_up, 1);
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(composition_in_flight(*s));

    // The newest fails: the list returns to the adopted one, the scene stays,
    // the callbacks are dropped, the user is told.
    SceneObjectSource b;
    b.name = "b";
    s->objects.push_back(b);
    s->compose_box->put(composed(4, false, 0));
    composed_arrived(*s, w);
    EXPECT_EQ(s->adopted_ticket, 4u);
    ASSERT_EQ(s->objects.size(), 1u);
    EXPECT_EQ(s->objects[0].name, "a");
    EXPECT_EQ(s->scene.z_up, 1);
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(s->compose_continuations.empty());
    EXPECT_EQ(s->panel_notice, "Those models could not be put in one scene.");
    DestroyWindow(w);
}

// A composition that could do something only in part says so on the pane's
// status card once adopted: a terrain whose height picture cannot be read is
// flat ground, and the card tells why. A later composition without notes
// takes the card away.
TEST(OpenRoad, ACompositionsNotesShowOnThePanesStatusCard) {
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState* s = viewer_state_of(w);
    tw_test::TempDir dir;
    tw_test::write_all(dir / "broken.png", std::vector<uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3});
    s->file_path = wide(dir / "scene.twscene");  // the height picture sits beside it
    Scene box;
    box.positions = SharedVec<Vec3>(std::vector<Vec3>{{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0, 0, 0.5f}, {0, 1, 0}});
    box.indices = SharedVec<uint32_t>(std::vector<uint32_t>{0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3});
    SceneObjectSource model;
    model.name = "box";
    model.scene = validate_mesh(std::move(box), nullptr, nullptr, 1).value();
    SceneObjectSource ground;
    ground.name = "ground";
    TerrainSpec spec;
    spec.cells = 8;
    spec.image = "broken.png";
    ground.terrain = spec;
    s->objects = {model, ground};

    int adopted = 0;
    ASSERT_TRUE(compose_and_adopt(*s, w, [&] { ++adopted; }));
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(*s); }, 20000));
    ASSERT_EQ(adopted, 1) << s->panel_notice;
    EXPECT_EQ(s->content_kind, ContentKind::model);
    EXPECT_TRUE(s->composition.note.starts_with(u"terrain: height image "))
        << std::string(s->composition.note.begin(), s->composition.note.end());
    // Once the pane's own cards (its frame's progress) are gone, the note shows.
    s->cannot_open_card.show(PaneStatusCard::None, u"");
    EXPECT_TRUE(pane_content(*s, w, 320, 240, GetTickCount64()).status_card) << "the note is not on the pane";
    EXPECT_EQ(s->cannot_open_card.kind, PaneStatusCard::Note);
    EXPECT_EQ(s->cannot_open_card.message, s->composition.note);

    s->objects[1].terrain->image.clear();  // generated ground: nothing to note
    ASSERT_TRUE(compose_and_adopt(*s, w, [&] { ++adopted; }));
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(*s); }, 20000));
    EXPECT_EQ(adopted, 2);
    EXPECT_TRUE(s->composition.note.empty());
    EXPECT_NE(s->cannot_open_card.kind, PaneStatusCard::Note);
    DestroyWindow(w);
}

TEST(OpenRoad, CompositionNotesJoinIntoOneCardText) {
    EXPECT_EQ(composition_note_text({}), u"");
    EXPECT_EQ(composition_note_text({"terrain: the height image has no pixels"}),
              u"terrain: the height image has no pixels");
    EXPECT_EQ(composition_note_text({"terrain: a", "", "terrain: b"}), u"terrain: a; terrain: b");
}

TEST(OpenRoad, AnEmptyObjectListIsRefusedAtOnce) {
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState* s = viewer_state_of(w);
    s->objects.clear();
    bool ran = false;
    EXPECT_FALSE(compose_and_adopt(*s, w, [&] { ran = true; }));
    EXPECT_EQ(s->compose_ticket, 0u);
    EXPECT_TRUE(s->compose_continuations.empty());
    EXPECT_FALSE(ran);
    DestroyWindow(w);
}

}  // namespace
}  // namespace tarnwick::dopus

namespace tarnwick::dopus {
namespace {

TEST(WindowServices, ThumbnailFrameAndRows) {
    const struct {
        uint32_t frames, frame;
    } frames[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {30, 10}, {100, 33}};
    for (const auto& c : frames) {
        Scene scene;
        scene.clips.emplace_back().frame_count = c.frames;
        EXPECT_EQ(thumbnail_frame_of_clip(scene, 0), c.frame) << c.frames;
    }

    HWND w = make_viewer_window(0, 200, 100);
    ViewerState* s = viewer_state_of(w);
    ASSERT_TRUE(s);
    EXPECT_EQ(pane_size_packed(w), uint64_t(200) | (uint64_t(100) << 32));
    s->composition.next_object_id = 5;
    EXPECT_EQ(object_row_of_id(*s, 5), 0);
    EXPECT_EQ(object_row_of_id(*s, 4), -1);
    SceneObjectSource a, b;
    a.id = 5;
    b.id = 6;
    s->objects = {a, b};
    EXPECT_EQ(object_row_of_id(*s, 6), 1);
    EXPECT_EQ(object_row_of_id(*s, 7), -1);
    EXPECT_FALSE(animated_clip_shown(*s));
    s->content_kind = ContentKind::model;
    s->scene.clips.resize(1);
    s->current_clip = 0;
    EXPECT_FALSE(animated_clip_shown(*s));
    s->scene.clips[0].frame_count = 3;
    EXPECT_TRUE(animated_clip_shown(*s));
    DestroyWindow(w);
}

}  // namespace
}  // namespace tarnwick::dopus


namespace tarnwick::dopus {
namespace {

TEST(OpenRoad, SpawnFilesBesideSplatCaptures) {
    const struct {
        const wchar_t* model;
        const wchar_t* spawn;
    } names[] = {
        {L"C:\\c\\scene.sog.zip", L"C:\\c\\scene.spawn.json"},
        {L"scene.ssog", L"scene.spawn.json"},
        {L"scene.SOG", L"scene.spawn.json"},
        {L"scene.zip.zip", L"scene.zip.spawn.json"},
        {L"scene.ply", L"scene.ply.spawn.json"},
    };
    for (const auto& c : names) EXPECT_EQ(spawn_file_path(c.model), c.spawn);

    tw_test::TempDir dir;
    const struct {
        const char* text;
        bool read;
    } files[] = {
        {R"({"spawn": {"position": [1, 2, 3], "target": [4, 5, 6]}})", true},
        {R"({"spawn": {"position": [1, 2], "target": [4, 5, 6]}})", false},
        {R"({"spawn": {"position": [1, 2, 3, 4], "target": [4, 5, 6]}})", false},
        {R"({"spawn": {"position": [1, 2, 1e999], "target": [4, 5, 6]}})", false},
        {R"({"spawn": {"position": [1, "2", 3], "target": [4, 5, 6]}})", false},
        {R"({"spawn": [1, 2, 3]})", false},
        {R"(not json)", false},
    };
    for (const auto& c : files) {
        const std::string text = c.text;
        tw_test::write_all(dir / "cap.spawn.json", std::vector<uint8_t>(text.begin(), text.end()));
        Scene scene;
        read_spawn_file(wide(dir / "cap.sog"), scene);
        EXPECT_EQ(scene.has_spawn != 0, c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(scene.spawn_position.x, -1);
            EXPECT_EQ(scene.spawn_position.y, 2);
            EXPECT_EQ(scene.spawn_position.z, -3);
            EXPECT_EQ(scene.spawn_target.x, -4);
            EXPECT_EQ(scene.spawn_target.z, -6);
        }
    }
    // More than 1 MiB is not read at all.
    std::string big = R"({"spawn": {"position": [1, 2, 3], "target": [4, 5, 6]}})";
    big.append(1048576, ' ');
    tw_test::write_all(dir / "cap.spawn.json", std::vector<uint8_t>(big.begin(), big.end()));
    Scene scene;
    read_spawn_file(wide(dir / "cap.sog"), scene);
    EXPECT_EQ(scene.has_spawn, 0);
}

}  // namespace
}  // namespace tarnwick::dopus
