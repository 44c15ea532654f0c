// The picture pane's image actions: the region-save plan as a table (the
// margin, the edges, the size limit in 64 bits), a region of a real OpenEXR
// picture saved through the panel's Save press and read back from the PNG,
// and the presses that only change a choice; the saved picture's record as
// it lands: the note, the card, the last output folder, and the host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "samples.h"
#include "stores/profile.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/image/image_view.h"
#include "tarnwick/viewer/capture_files.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/jobs/records_in_flight.h"
#include "tarnwick/viewer/window_messages.h"
#include "test_support.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/image_actions/image_actions.h"
#include "viewer_window/image_actions/image_saved.h"
#include "viewer_window/paint/image_picture.h"
#include "viewer_window/pane/capture_region.h"
#include "viewer_window/pane/picture_panel.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"
// Last: they open a dopus::ui namespace that would hide tarnwick::ui above.
#include "tarnwick/viewer/host_registry.h"
#include "viewer_window/support/plain_test_host.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;
namespace fs = std::filesystem;

TEST(ImageActions, RegionSavePlans) {
    struct Case {
        const char* what;
        uint32_t width, height;
        PixelBox selection;
        int32_t scale;
        RegionSavePlan::Outcome outcome;
        PixelBox source;
        uint32_t offset_x, offset_y, out_w, out_h;
    };
    const Case cases[] = {
        {"scale 1: no margin", 100, 80, {10, 20, 30, 40}, 1, RegionSavePlan::ok, {10, 20, 30, 40}, 0, 0, 30, 40},
        {"scale 0 counts as 1", 100, 80, {10, 20, 30, 40}, 0, RegionSavePlan::ok, {10, 20, 30, 40}, 0, 0, 30, 40},
        {"scale 2: two pixels of margin", 100, 80, {10, 20, 30, 40}, 2, RegionSavePlan::ok, {8, 18, 34, 44}, 4, 4,
         60, 80},
        {"at the left and top edges: no margin there", 100, 80, {0, 0, 30, 40}, 3, RegionSavePlan::ok,
         {0, 0, 32, 42}, 0, 0, 90, 120},
        {"at the right and bottom edges", 100, 80, {70, 40, 30, 40}, 2, RegionSavePlan::ok, {68, 38, 32, 42}, 4, 4,
         60, 80},
        {"one pixel in from the left", 100, 80, {1, 1, 10, 10}, 2, RegionSavePlan::ok, {0, 0, 13, 13}, 2, 2, 20,
         20},
        {"an empty selection", 100, 80, {10, 10, 0, 5}, 1, RegionSavePlan::off_image, {}, 0, 0, 0, 0},
        {"a selection past the picture", 100, 80, {100, 10, 5, 5}, 1, RegionSavePlan::off_image, {}, 0, 0, 0, 0},
        {"scale 1 has no size limit", 8000, 8000, {0, 0, 8000, 8000}, 1, RegionSavePlan::ok, {0, 0, 8000, 8000}, 0,
         0, 8000, 8000},
        {"scale 2 on 3000 x 3000 is too large", 4000, 4000, {500, 500, 3000, 3000}, 2, RegionSavePlan::too_large,
         {498, 498, 3004, 3004}, 0, 0, 0, 0},
        {"2048 x 2048 at scale 2 fits exactly", 2048, 2048, {0, 0, 2048, 2048}, 2, RegionSavePlan::ok,
         {0, 0, 2048, 2048}, 0, 0, 4096, 4096},
        // 70000 x 70000 x 16 wraps to a small number in 32 bits.
        {"a product past 32 bits is still refused", 70000, 70000, {0, 0, 70000, 70000}, 4,
         RegionSavePlan::too_large, {0, 0, 70000, 70000}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RegionSavePlan plan = plan_region_save(c.width, c.height, c.selection, c.scale);
        EXPECT_EQ(plan.outcome, c.outcome);
        if (c.outcome == RegionSavePlan::off_image) continue;
        EXPECT_EQ(plan.source, c.source);
        if (c.outcome != RegionSavePlan::ok) continue;
        EXPECT_EQ(plan.offset_x, c.offset_x);
        EXPECT_EQ(plan.offset_y, c.offset_y);
        EXPECT_EQ(plan.out_width, c.out_w);
        EXPECT_EQ(plan.out_height, c.out_h);
    }
}

Image decode_file_bytes(const std::vector<uint8_t>& bytes) {
    DecodeOutcome out = tarnwick::image_decoders().decode(ByteView(bytes.data(), bytes.size()));
    return out.ok() ? std::move(out.value()) : Image{};
}

Image decode_file(const fs::path& path) { return decode_file_bytes(tw_test::read_all(path)); }

void show_picture(ViewerState& s, const Image& image, const fs::path& path) {
    s.shown_image.width = image.width;
    s.shown_image.height = image.height;
    s.shown_image.samples = image.pixels;
    ++s.shown_image.generation;
    s.content_kind = ContentKind::picture;
    s.file_path = path.wstring();
}

std::u16string region_note(const ViewerState& s) {
    return s.image_panel.region_note ? s.image_panel.region_note->text : std::u16string();
}

bool note_starts(const ViewerState& s, std::u16string_view start) { return region_note(s).rfind(start, 0) == 0; }

TEST(ImageActions, SavingARegionOfAnOpenExrPictureWritesThatRegionAsPng) {
    const fs::path samples = tw_test::sample_folder("samples-openexr", "fetch-image-samples.sh");
    if (samples.empty()) GTEST_SKIP() << "OpenEXR's test pictures are not at hand";
    // Settings and records of its own: what another test left for this
    // picture must not choose how it is drawn.
    tw_test::Profile profile;
    tw_test::TempDir temp;
    const fs::path picture = temp / "comp_piz.exr";
    fs::copy_file(samples / "comp_piz.exr", picture);
    const Image image = decode_file(picture);
    ASSERT_TRUE(image.valid());
    ASSERT_GE(image.width, 40u);
    ASSERT_GE(image.height, 30u);

    HWND w = make_viewer_window(0, 400, 300);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    show_picture(s, image, picture);
    s.image_view.drawn_with = 0;  // nearest: the checks below read each source pixel back
    const PixelBox region{5, 7, image.width / 2, image.height / 3};
    s.image_crop = ImageCrop{true, float(region.x) + 0.25f, float(region.y) + 0.5f, float(region.w) - 0.5f,
                             float(region.h) - 0.75f};
    EXPECT_EQ(shown_image_rect(s), region);  // rounded outwards to whole pixels

    struct Case {
        unsigned scale_press;
        uint32_t scale;
        const char* file;
    };
    const Case cases[] = {{3651, 1, "comp_piz_region.png"}, {3652, 2, "comp_piz_region_1.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The expected pixels: the whole picture tone-mapped as the pane
        // shows it when the save is pressed, then cut. The window's first
        // paints may still set the exposure, so it is read once they are in.
        pump_until([] { return false; }, 300);
        const std::vector<uint8_t> whole = render_full_view(image, pane_exposure(s));
        ASSERT_EQ(whole.size(), size_t(image.width) * image.height * 4);
        EXPECT_FALSE(apply_image_action(s, w, c.scale_press));  // a choice only: nothing to present
        EXPECT_EQ(s.image_view.save_scale, int32_t(c.scale));
        EXPECT_TRUE(apply_image_action(s, w, image::image_ids::kSave));
        ASSERT_TRUE(pump_until([&] { return note_starts(s, u"Saved") || note_starts(s, u"The") ||
                                            note_starts(s, u"Neither"); },
                               20000));
        const std::string size = std::to_string(region.w * c.scale) + " x " + std::to_string(region.h * c.scale);
        EXPECT_EQ(region_note(s), u"Saved " + fs::path(c.file).u16string() + u"  " + std::u16string(size.begin(), size.end()));
        const Image back = decode_file(temp / c.file);
        ASSERT_TRUE(back.valid());
        ASSERT_EQ(back.width, region.w * c.scale);
        ASSERT_EQ(back.height, region.h * c.scale);
        // Nearest magnification: every output pixel is its source pixel.
        int64_t worst = 0;
        for (uint32_t y = 0; y < back.height; ++y)
            for (uint32_t x = 0; x < back.width; ++x) {
                const uint8_t* want = &whole[(size_t(region.y + y / c.scale) * image.width + region.x + x / c.scale) * 4];
                const float* got = &back.pixels[(size_t(y) * back.width + x) * 4];
                for (int ch = 0; ch < 3; ++ch) {
                    // The decoder gives the PNG's bytes back linear, by the
                    // curve it names.
                    const int64_t byte = back.transfer == 2   ? linear_to_srgb_byte(got[ch])
                                         : back.transfer == 1 ? encode_display_byte(got[ch], 2.2f)
                                                              : std::lround(got[ch] * 255.0f);
                    worst = std::max<int64_t>(worst, std::abs(byte - int64_t(want[2 - ch])));
                }
            }
        EXPECT_LE(worst, 1) << "transfer " << back.transfer << ", exposure " << s.image_fit.ev;
    }
    EXPECT_TRUE(fs::exists(picture));  // the original is never touched
    DestroyWindow(w);
}

// A host that writes no files of its own (the preview pane's) is handed the
// saved picture, the whole of it as a still and a selection as a region;
// nothing is written beside the picture.
class TakingHost : public tarnwick::dopus::testing::PlainTestHost {
public:
    std::vector<dopus::ui::ArtefactKind> kinds;
    std::vector<std::wstring> names;
    std::vector<std::vector<uint8_t>> pngs;
    bool deliver_artefact(dopus::ui::ArtefactKind kind, dopus::ui::ArtefactFormat format, std::span<const uint8_t> bytes,
                          const std::wstring& name, std::wstring& message) override {
        EXPECT_EQ(format, dopus::ui::ArtefactFormat::Png);
        kinds.push_back(kind);
        names.push_back(name);
        pngs.emplace_back(bytes.begin(), bytes.end());
        message = L"Taken by the test host.";
        return true;
    }
};

TEST(ImageActions, AHostThatWritesNoFilesIsHandedTheSavedPicture) {
    TakingHost host;
    struct Restore {
        dopus::ui::Host* before = dopus::ui::current_host();
        ~Restore() { dopus::ui::install_host(before); }
    } restore;
    tw_test::TempDir temp;
    const fs::path picture = temp / "tile.exr";
    Image image;
    image.width = 12;
    image.height = 8;
    image.pixels.assign(size_t(image.width) * image.height * 4, 0.5f);
    HWND w = make_viewer_window(0, 400, 300);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    show_picture(s, image, picture);
    dopus::ui::install_host(&host);

    const struct {
        bool crop;
        dopus::ui::ArtefactKind kind;
        uint32_t width, height;
    } cases[] = {{false, dopus::ui::ArtefactKind::Still, 12, 8}, {true, dopus::ui::ArtefactKind::Region, 5, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.crop ? "region" : "whole");
        s.image_crop = c.crop ? ImageCrop{true, 2, 1, 5, 3} : ImageCrop{};
        const size_t before = host.kinds.size();
        EXPECT_TRUE(save_image(image_save_of(s), s.image_panel, w));
        const std::u16string waiting = region_note(s);
        ASSERT_TRUE(pump_until([&] { return region_note(s) != waiting; }, 20000));
        EXPECT_EQ(region_note(s), u"Taken by the test host.");
        ASSERT_EQ(host.kinds.size(), before + 1);
        EXPECT_EQ(host.kinds.back(), c.kind);
        EXPECT_EQ(host.names.back(), capture_variant_name(picture.wstring(), c.crop));
        const Image back = decode_file_bytes(host.pngs.back());
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
    }
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(temp.path())) ++files, (void)e;
    EXPECT_EQ(files, 0u);
    DestroyWindow(w);
}

// The background a save is handed follows the view's choice, and the PNG
// does with the picture's transparency what the view shows: kept over the
// checker, laid over black, white or grey, dropped in the alpha view. The
// picture is grey 0.5 at a quarter of cover.
TEST(ImageActions, ASaveDoesWithTransparencyWhatTheViewsBackgroundShows) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    const struct {
        int32_t choice, channel;
        bool premultiplied;
        BackgroundOptions expected;
        float alpha;   // the saved alpha
        float colour;  // the saved colour against the one drawn: -1 darker, +1 lighter, 0 alike
    } cases[] = {
        {0, 0, false, {1, 0, 0}, 0.25f, 0},    // the checker: transparency kept, the colour as drawn
        {1, 0, false, {2, 0, 0}, 1.0f, -1},    // black: a quarter of the colour
        {2, 0, true, {2, 1, 255}, 1.0f, +1},    // white under a premultiplied picture: lighter
        {3, 0, false, {2, 0, 128}, 1.0f, -1},  // grey 128 shows through three quarters
        {2, 4, false, {0, 0, 0}, 1.0f, 0},     // the alpha view: opaque, the colour as drawn
        {0, 4, true, {0, 1, 0}, 1.0f, 0},
    };
    Image half;
    half.width = 4;
    half.height = 2;
    for (uint32_t i = 0; i < half.width * half.height; ++i) half.pixels.insert(half.pixels.end(), {0.5f, 0.5f, 0.5f, 0.25f});
    float drawn = -1;  // the colour as drawn, from the case that keeps it
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << "choice " << k.choice << ", channel " << k.channel);
        s.image_view.four_way = k.choice;
        s.image_view.premultiplied = k.premultiplied;
        s.image_fit.channel = k.channel;
        EXPECT_EQ(picture_background(s), k.expected);

        RegionSaveJob job;
        job.picture = half;
        job.plan = plan_region_save(half.width, half.height, PixelBox{0, 0, half.width, half.height}, 1);
        job.background = picture_background(s);
        job.to_host = true;
        const std::unique_ptr<ImageSaved> saved = write_region_png(job);
        ASSERT_TRUE(saved && !saved->bytes.empty());
        const Image back = decode_file_bytes(saved->bytes);
        ASSERT_EQ(back.pixels.size(), size_t(8) * 4);
        EXPECT_NEAR(back.pixels[3], k.alpha, 0.01f);
        const float colour = back.pixels[0];
        if (drawn < 0) drawn = colour;
        if (k.colour < 0) {
            EXPECT_LT(colour, drawn - 0.05f) << "the background did not show through";
        } else if (k.colour > 0) {
            EXPECT_GT(colour, drawn + 0.05f) << "the white did not show through";
        } else {
            EXPECT_NEAR(colour, drawn, 0.01f);
        }
    }
    DestroyWindow(w);
}

// A flat grey 12 x 8 picture.
Image grey_tile() {
    Image image;
    image.width = 12;
    image.height = 8;
    image.pixels.assign(size_t(image.width) * image.height * 4, 0.5f);
    return image;
}

// Points USERPROFILE elsewhere for the length of a test.
struct ProfileAt {
    std::wstring before;
    bool had = false;
    explicit ProfileAt(const fs::path& profile) {
        wchar_t buf[512] = {};
        const DWORD got = GetEnvironmentVariableW(L"USERPROFILE", buf, 512);
        had = got > 0 && got < 512;
        before = had ? buf : L"";
        SetEnvironmentVariableW(L"USERPROFILE", profile.wstring().c_str());
    }
    ~ProfileAt() { SetEnvironmentVariableW(L"USERPROFILE", had ? before.c_str() : nullptr); }
};

// The saved picture's record lands in the region card: the written file's
// name and size, its folder remembered as the last output folder and the
// region card brought up in place of an open one; or, when neither
// the picture's folder nor Documents\Tarnwick can be written, why not, with
// the card and the folder left as they were.
TEST(ImageActions, TheSavedPictureLandsWithItsNameAndSizeOrWhyNothingWasWritten) {
    tw_test::TempDir temp;
    HWND w = make_viewer_window(0, 400, 300);
    ASSERT_NE(w, nullptr);
    // No Documents\Tarnwick to fall back on: a file holds the name of
    // Documents, so that the folder cannot be made.
    fs::create_directory(temp / "nobody");
    std::ofstream(temp / "nobody" / "Documents") << "not a folder";
    const ProfileAt nobody(temp / "nobody");
    ViewerState& s = *viewer_state_of(w);
    const struct {
        const char* folder;
        bool folder_exists;
        std::u16string note;
    } cases[] = {
        {"pictures", true, u"Saved tile_adjusted.png  12 x 8"},
        {"gone", false, u"Neither the picture's folder nor Documents\\Tarnwick could be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path folder = temp / c.folder;
        if (c.folder_exists) fs::create_directory(folder);
        show_picture(s, grey_tile(), folder / "tile.exr");
        s.captures.last_capture_folder = L"before";
        EXPECT_TRUE(save_image(image_save_of(s), s.image_panel, w));
        const std::u16string waiting = region_note(s);
        ASSERT_TRUE(pump_until([&] { return region_note(s) != waiting; }, 20000));
        EXPECT_EQ(region_note(s), c.note);
        if (c.folder_exists) {
            EXPECT_TRUE(fs::exists(folder / "tile_adjusted.png"));
            EXPECT_EQ(s.captures.last_capture_folder, folder.wstring());
        } else {
            EXPECT_FALSE(fs::exists(folder));
            EXPECT_EQ(s.captures.last_capture_folder, L"before");
        }
    }

    // The card shown when the record lands: the region card in place of
    // another, unless nothing was written. (Handed straight to the handler:
    // the panel's layout closes a card it has not placed, and this window's
    // panel places none.)
    const fs::path written = temp / "pictures" / "tile_adjusted.png";
    for (const bool wrote : {true, false}) {
        SCOPED_TRACE(wrote ? "written" : "refused");
        show_picture(s, grey_tile(), temp / "pictures" / "tile.exr");
        auto record = std::make_unique<ImageSaved>();
        record->source = s.file_path;
        record->width = 12;
        record->height = 8;
        if (wrote) record->path = written.wstring();
        else record->note = L"refused";
        s.image_panel.close_popup();
        ASSERT_TRUE(s.image_panel.toggle_popup(image::image_ids::kToneCard, GetTickCount64()));
        ASSERT_TRUE(register_record_in_flight(VWM_IMAGE_SAVED, record.get()));
        image_saved_landed(s, w, reinterpret_cast<LPARAM>(record.release()));
        EXPECT_EQ(s.image_panel.popup.open_id, wrote ? image::image_ids::kRegionCard : image::image_ids::kToneCard);
        EXPECT_EQ(region_note(s), wrote ? u"Saved tile_adjusted.png  12 x 8" : u"refused");
    }
    DestroyWindow(w);
}

// A record that lands after the pane moved on (another file, or a model
// where the picture was) leaves the card, the note and the last output
// folder alone; a PNG that was meant for the host still reaches it.
TEST(ImageActions, ARecordForAPictureNoLongerShownOnlyReachesTheHost) {
    TakingHost host;
    struct Restore {
        dopus::ui::Host* before = dopus::ui::current_host();
        ~Restore() { dopus::ui::install_host(before); }
    } restore;
    dopus::ui::install_host(&host);
    tw_test::TempDir temp;
    HWND w = make_viewer_window(0, 400, 300);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    const fs::path shown = temp / "now.exr";
    const struct {
        const char* what;
        const wchar_t* source;  // the saved picture; empty: the shown one
        ContentKind content_kind;
        bool for_host;
    } cases[] = {
        {"written, another file shown", L"before.exr", ContentKind::picture, false},
        {"for the host, another file shown", L"before.exr", ContentKind::picture, true},
        {"for the host, a model shown", L"", ContentKind::model, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        show_picture(s, grey_tile(), shown);
        s.content_kind = c.content_kind;
        s.image_panel.set_region_note(u"kept");
        s.captures.last_capture_folder = L"before";
        auto record = std::make_unique<ImageSaved>();
        record->source = *c.source ? (temp.path() / c.source).wstring() : shown.wstring();
        record->base = L"before_region";
        record->region = true;
        record->width = 5;
        record->height = 3;
        if (c.for_host) record->bytes = encode_png(std::vector<uint8_t>(5 * 3 * 4, 200), 5, 3, png_alpha_straight);
        else record->path = (temp / "before_region.png").wstring();
        const size_t delivered = host.kinds.size();
        ASSERT_EQ(post_record(w, VWM_IMAGE_SAVED, std::move(record)), PostOutcome::posted);
        MSG msg{};
        ASSERT_TRUE(pump_until([&] { return !PeekMessageW(&msg, w, VWM_IMAGE_SAVED, VWM_IMAGE_SAVED, PM_NOREMOVE); }));
        EXPECT_EQ(region_note(s), u"kept");
        EXPECT_EQ(s.captures.last_capture_folder, L"before");
        ASSERT_EQ(host.kinds.size(), delivered + (c.for_host ? 1 : 0));
        if (c.for_host) {
            EXPECT_EQ(host.kinds.back(), dopus::ui::ArtefactKind::Region);
            EXPECT_EQ(host.names.back(), L"before_region");
        }
    }
    DestroyWindow(w);
}

TEST(ImageActions, SaveNotesForNoRegionAndTooLarge) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    // Nothing shown: the save is not this pane's.
    EXPECT_FALSE(save_image(image_save_of(s), s.image_panel, w));

    Image big;
    big.width = big.height = 2100;
    big.pixels.assign(size_t(2100) * 2100 * 4, 0.5f);
    show_picture(s, big, fs::path());
    s.image_view.save_scale = 2;
    EXPECT_TRUE(save_image(image_save_of(s), s.image_panel, w));
    EXPECT_EQ(region_note(s), u"Too large to save at this size");

    // A region that lies wholly off the picture.
    s.image_crop = ImageCrop{true, 2200, 10, 50, 50};
    EXPECT_TRUE(save_image(image_save_of(s), s.image_panel, w));
    EXPECT_EQ(region_note(s), u"The selection is off the image");
    DestroyWindow(w);
}

// A resize of a picture pane: a fitted picture is fitted to the new size, a
// zoomed one keeps its zoom and the picture point at the pane's centre.
TEST(ImageActions, APictureKeepsItsPlaceWhenThePaneIsResized) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    Image picture;
    picture.width = picture.height = 64;
    picture.pixels.assign(64 * 64 * 4, 0.25f);
    show_picture(s, picture, fs::path());
    const auto resize = [&](int width, int height) {
        SetWindowPos(w, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    };
    resize(400, 300);
    EXPECT_EQ(s.image_view.pane_width, 400u);
    EXPECT_EQ(s.image_view.pane_height, 300u);
    EXPECT_NEAR(s.image_fit.scale, 300.0f / 64, 1e-3f) << "fitted to the new height";

    // Zoomed to 2 with picture point (20, 24) at the centre.
    s.image_fit.scale = 2;
    s.image_fit.offset_x = 20 - 400 / 4.0f;
    s.image_fit.offset_y = 24 - 300 / 4.0f;
    resize(600, 200);
    EXPECT_EQ(s.image_view.pane_width, 600u);
    EXPECT_FLOAT_EQ(s.image_fit.scale, 2);
    EXPECT_NEAR(s.image_fit.offset_x + 600 / 4.0f, 20, 1e-3f);
    EXPECT_NEAR(s.image_fit.offset_y + 200 / 4.0f, 24, 1e-3f);
    DestroyWindow(w);
}

// What the pane paints follows the picture's view: actual size shows the
// picture's own pixels, Fit fills the pane again.
TEST(ImageActions, ThePanePaintsThePictureAtTheViewsZoom) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    Image picture;
    picture.width = picture.height = 64;
    picture.pixels.assign(64 * 64 * 4, 1.0f);
    show_picture(s, picture, fs::path());
    const auto painted = [&] {
        uint32_t pw = 0, ph = 0;
        pane_size(w, pw, ph);
        const std::vector<uint8_t> px = render_picture(s, pw, ph);
        int64_t n = 0;
        for (size_t i = 0; i + 3 < px.size(); i += 4)
            if (px[i] != 0x20 || px[i + 1] != 0x20 || px[i + 2] != 0x20) ++n;
        return n;
    };
    const int64_t fitted = painted();
    EXPECT_GT(fitted, 8 * 64 * 64) << "a 64-pixel picture fitted to a 240-pixel pane";
    ASSERT_TRUE(apply_image_action(s, w, image::image_ids::kActualSize));
    EXPECT_NEAR(double(painted()), 64.0 * 64.0, 4 * 66.0) << "at actual size";
    ASSERT_TRUE(apply_image_action(s, w, image::image_ids::kFit));
    EXPECT_EQ(painted(), fitted);
    DestroyWindow(w);
}

TEST(ImageActions, ChoicesAndTheAnimatedPicturesTransport) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    Image small;
    small.width = small.height = 8;
    small.pixels.assign(8 * 8 * 4, 1.0f);
    show_picture(s, small, fs::path());

    struct Case {
        unsigned id;
        bool present;
    };
    const Case cases[] = {{3642, true}, {3603, true}, {3507, true}, {3663, true}, {3691, true}, {3654, false}};
    for (const Case& c : cases) EXPECT_EQ(apply_image_action(s, w, c.id), c.present) << c.id;
    EXPECT_EQ(s.image_view.drawn_with, 2);
    EXPECT_EQ(s.image_view.four_way, 3);
    EXPECT_EQ(s.image_view.frame_strip, 6);
    EXPECT_EQ(s.image_view.layer, 3);
    EXPECT_EQ(s.image_view.layer_option, 1);
    EXPECT_EQ(s.image_view.save_scale, 4);

    // Pause on a single-frame picture does nothing.
    ImageAnimation& a = s.ticks.image_animation;
    a.durations_ms = {100};
    EXPECT_FALSE(apply_image_action(s, w, image::image_ids::kPause));
    EXPECT_FALSE(a.playing);
    // Three frames, stopped on the last without looping: Pause starts again
    // from the first frame; Back wraps to the last.
    a.durations_ms = {100, 100, 100};
    a.frame = 2;
    a.loop = false;
    EXPECT_FALSE(apply_image_action(s, w, image::image_ids::kPause));
    EXPECT_TRUE(a.playing);
    EXPECT_EQ(a.frame, 0u);
    EXPECT_TRUE(apply_image_action(s, w, image::image_ids::kBack));
    EXPECT_EQ(a.frame, 2u);

    // Reset returns every choice.
    EXPECT_TRUE(apply_image_action(s, w, image::image_ids::kReset));
    EXPECT_EQ(s.image_view.save_scale, 1);
    EXPECT_EQ(s.image_view.drawn_with, 0);
    EXPECT_EQ(s.image_view.frame_strip, -1);
    EXPECT_EQ(s.image_view.four_way, 0);
    EXPECT_TRUE(a.loop);
    // "Alpha only" shows alpha and back.
    EXPECT_TRUE(apply_image_action(s, w, image::image_ids::kAlphaOnly));
    EXPECT_EQ(s.image_fit.channel, 4);
    EXPECT_TRUE(apply_image_action(s, w, image::image_ids::kAlphaOnly));
    EXPECT_EQ(s.image_fit.channel, 0);
    EXPECT_FALSE(apply_image_action(s, w, 9999));
    DestroyWindow(w);
}


// A level picked on the mips card shows that level; the panel's Reset shows
// the full picture again while the card stays open, as the card's size row
// and the pane's level say.
TEST(ImageActions, ResetShowsTheFullPictureAfterAMipLevel) {
    const fs::path samples = tw_test::sample_folder("samples-openexr", "fetch-image-samples.sh");
    if (samples.empty()) GTEST_SKIP() << "OpenEXR's test pictures are not at hand";
    const Image image = decode_file(samples / "comp_piz.exr");
    ASSERT_TRUE(image.valid());
    ASSERT_GE(std::min(image.width, image.height), 16u) << "too small for a third level";
    HWND w = make_viewer_window(0, 400, 300);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    show_picture(s, image, samples / "comp_piz.exr");
    const auto size_row = [&] {
        refresh_image_panel(s, w);  // as the paint does
        const tarnwick::ui::StatRow* row = s.image_panel.mips_rows[0];
        const std::u16string text = row ? row->value : u"no size row";
        return std::string(text.begin(), text.end());
    };
    const auto size_text = [](uint32_t width, uint32_t height) {
        return std::to_string(width) + " x " + std::to_string(height);
    };
    apply_image_action(s, w, image::image_ids::kMipsCard);
    ASSERT_EQ(s.image_panel.popup.open_id, image::image_ids::kMipsCard);
    EXPECT_EQ(size_row(), size_text(image.width, image.height));
    apply_image_action(s, w, unsigned(image::level_id(3)));
    EXPECT_EQ(size_row(), size_text(std::max(image.width >> 3, 1u), std::max(image.height >> 3, 1u)));
    EXPECT_TRUE(apply_image_action(s, w, image::image_ids::kReset));
    EXPECT_EQ(s.image_panel.popup.open_id, image::image_ids::kMipsCard) << "the card closed";
    EXPECT_EQ(size_row(), size_text(image.width, image.height)) << "the reset kept the level";
    EXPECT_EQ(s.picture_panel.mips.level, 0);
    DestroyWindow(w);
}

}  // namespace
