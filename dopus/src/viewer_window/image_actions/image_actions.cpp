/*
 * Carries out the image panel's button presses and saves the shown picture, or a selected part of
 * it, as a PNG. A press enters apply_image_action, which changes the panel, the view settings, the
 * fit or the animation in ViewerState and returns whether the pane has to be presented again.
 * Saving runs in two halves: the window's side plans the rectangle and copies its pixels into a
 * RegionSaveJob, then a detached thread scales, tones, encodes and writes from that job alone. The
 * result comes back to the window as a posted VWM_IMAGE_SAVED record. The rest keeps the picture's
 * view in step with the pane when the pane is resized.
 */
#include "viewer_window/image_actions/image_actions.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/image/analysis/magnify.h"
#include "tarnwick/image/view2d.h"
#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/viewer/capture_files.h"
#include "tarnwick/viewer/env_library.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/capture/capture_values.h"
#include "tarnwick/viewer_records/capture/region_export.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/capture/host_status.h"
#include "viewer_window/galleries/window_libraries.h"
#include "viewer_window/paint/image_picture.h"
#include "viewer_window/pane/capture_region.h"
#include "viewer_window/pane/picture_panel.h"
#include "viewer_window/pane/remembered_choices.h"
#include "viewer_window/pane/sheet_playback.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
// Last: it opens a dopus::ui namespace that would hide tarnwick::ui above.
#include "tarnwick/viewer/host_registry.h"

namespace tarnwick::dopus {

namespace {

namespace ids = image::image_ids;

const wchar_t* const kNotEncoded = L"The picture could not be encoded";
const wchar_t* const kNowhereToWrite = L"Neither the picture's folder nor Documents\\Tarnwick could be written";

// The zoom limits handed to zoom_about when the actual size button is pressed.
constexpr float kActualSizeMinZoom = 0.05f, kActualSizeMaxZoom = 32.0f;

// The gate for the work here that needs pixels: the fit, the resize, the actual size and the save
// all test it first, so the code after it can count on non-zero dimensions.
bool picture_shown(ContentKind kind, const ShownImage& image) {
    return kind == ContentKind::picture && image.width != 0 && image.height != 0 && image.complete();
}

bool picture_shown(const ViewerState& s) { return picture_shown(s.content_kind, s.shown_image); }

View2D stored_view(const ViewerState& s) { return View2D{s.image_fit.offset_x, s.image_fit.offset_y, s.image_fit.scale}; }

// The window's shown image, its fit and its image panel take the fitted view.
void fit_image_to_pane(ContentKind kind, ShownImage& image, ImageFit& fit, image::ImagePanel& panel, HWND window) {
    // With no picture the fit and the panel's fitted flag both stay as they were.
    if (!picture_shown(kind, image)) return;
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    keep_picture_view(fit, panel, pane_picture_view(image, w, h));
    panel.set_fitted(true);
}

// Counts the change even without a window, so a caller with a null handle still moves the counter.
// The repaint is only queued, and FALSE leaves the background unerased.
void show_image_frame(TickState& ticks, HWND window) {
    ++ticks.image_frames_shown;
    if (window) InvalidateRect(window, nullptr, FALSE);
}

// Only the sign of step counts: negative goes one frame back, anything else one forward. Returns
// false and changes nothing for fewer than two frames, which also keeps the modulo away from zero.
bool step_frame(ImageAnimation& a, int32_t step) {
    const size_t n = a.durations_ms.size();
    if (n < 2) return false;
    // Adding n before taking 1 away keeps the unsigned sum from wrapping. With 5 frames, back from
    // frame 0 gives (0 + 5 - 1) % 5 = 4, and forward from 4 gives 5 % 5 = 0.
    a.frame = step < 0 ? (a.frame + n - 1) % n : (a.frame + 1) % n;
    // Time left over from the previous frame is dropped, so it does not shorten the new one.
    a.carried_ms = 0;
    return true;
}

// The record's order is fixed: panel mode, zoom, exposure, gamma. It copies the values as they
// stand, so it has to run after the panel has taken a change.
void take_view_record(ImageViewSettings& v, const image::ImagePanel& panel, const ImageFit& fit) {
    v.view_record = {float(panel.mode), fit.zoom, panel.exposure(), panel.gamma()};
}

}  // namespace

// Works out which source pixels to copy and where the selection lies in them once scaled. Example:
// a picture 100 wide, a selection at x 1 of width 10, scale 3. The source runs from 0 to 13, the
// offset is 1 * 3 = 3 and the output is 30 wide, cut from 39 scaled pixels. An empty selection, or
// one starting at or past the right or bottom edge, is off_image.
RegionSavePlan plan_region_save(uint32_t width, uint32_t height, const PixelBox& sel, int32_t save_scale) {
    RegionSavePlan plan;
    if (sel.w == 0 || sel.h == 0 || width == 0 || height == 0 || sel.x >= width || sel.y >= height) {
        plan.outcome = RegionSavePlan::off_image;
        return plan;
    }
    // Zero and negative scales count as 1, and anything above 4 is cut to 4.
    const uint32_t m = uint32_t(std::clamp(save_scale <= 0 ? 1 : save_scale, 1, 4));
    // A scaled save takes up to two extra pixels on each side, so the filter blends the
    // selection's edge with its real neighbours. At scale 1 nothing is blended and no margin is
    // taken.
    const uint64_t p = m >= 2 ? 2 : 0;
    // Compared before subtracting, since the coordinates are unsigned: a selection within two
    // pixels of the left or top edge gets a smaller margin instead of wrapping round.
    const uint64_t x0 = sel.x > p ? sel.x - p : 0, y0 = sel.y > p ? sel.y - p : 0;
    // Summed in 64 bits, so a very wide selection cannot overflow before it is cut to the picture.
    const uint64_t x1 = std::min<uint64_t>(uint64_t(sel.x) + sel.w + p, width);
    const uint64_t y1 = std::min<uint64_t>(uint64_t(sel.y) + sel.h + p, height);
    plan.scale = m;
    plan.source = PixelBox{uint32_t(x0), uint32_t(y0), uint32_t(x1 - x0), uint32_t(y1 - y0)};
    // A selection reaching past the picture is cut to it before it is scaled.
    const uint64_t w = std::min<uint64_t>(sel.w, width - uint64_t(sel.x));
    const uint64_t h = std::min<uint64_t>(sel.h, height - uint64_t(sel.y));
    // The limit counts the scaled source with its margin, as that is what gets magnified. A save
    // at scale 1 is never refused for its size.
    if (m > 1 && (x1 - x0) * (y1 - y0) * m * m > kMaxScaledSavePixels) {
        plan.outcome = RegionSavePlan::too_large;
        return plan;
    }
    // The margin really taken on the left and top, in scaled pixels: a selection at x 10 with
    // scale 2 gets 2 * 2 = 4, one at x 0 gets 0.
    plan.offset_x = uint32_t(std::min<uint64_t>(p, sel.x) * m);
    plan.offset_y = uint32_t(std::min<uint64_t>(p, sel.y) * m);
    plan.out_width = uint32_t(w * m);
    plan.out_height = uint32_t(h * m);
    return plan;
}

// The worker's half of a save. It reads nothing but the job, so the window may change its picture
// meanwhile. Failure is told through the record's note; success leaves either bytes or a path in
// it.
std::unique_ptr<ImageSaved> write_region_png(const RegionSaveJob& job) {
    auto record = std::make_unique<ImageSaved>();
    const RegionSavePlan& plan = job.plan;
    record->base = job.base;
    record->source = job.source;
    record->region = job.region;
    record->width = plan.out_width;
    record->height = plan.out_height;
    // Clamped before the cast, so a stored value out of range still names one of the filters 0 to
    // 2.
    const MagnifyFilter filter = MagnifyFilter(std::clamp(job.drawn_with, 0, 2));
    Result<Image> scaled = magnify_image(job.picture, filter, plan.scale);
    // The row copy below has no bounds checks of its own, so the planned cut must lie wholly
    // inside the scaled picture; an empty cut is refused here as well.
    if (!scaled.ok() || uint64_t(plan.offset_x) + plan.out_width > scaled.value().width ||
        uint64_t(plan.offset_y) + plan.out_height > scaled.value().height || plan.out_width == 0 ||
        plan.out_height == 0) {
        record->note = kNotEncoded;
        return record;
    }
    const Image& big = scaled.value();
    Image cut;
    cut.width = plan.out_width;
    cut.height = plan.out_height;
    cut.transfer = big.transfer;
    cut.pixels.resize(size_t(uint64_t(cut.width) * cut.height * 4));
    for (uint32_t row = 0; row < cut.height; ++row) {
        // Four floats make a pixel. The start skips offset_y whole rows of the scaled picture and
        // then offset_x pixels, which leaves the margin out of the cut.
        const float* from = big.pixels.data() + (size_t(plan.offset_y + row) * big.width + plan.offset_x) * 4;
        std::copy(from, from + size_t(cut.width) * 4, cut.pixels.begin() + std::ptrdiff_t(size_t(row) * cut.width * 4));
    }
    // Toned after scaling and cutting, so the filter works on the picture's own float values and
    // the margin is never toned.
    const std::vector<uint8_t> bgra = render_full_view(cut, job.tone);
    // The transparency as the view shows it (picture_background).
    std::vector<uint8_t> png = bgra.empty() ? std::vector<uint8_t>{}
                                            : encode_png_over_background(bgra, int32_t(cut.width),
                                                                         int32_t(cut.height), job.background);
    if (png.empty()) {
        record->note = kNotEncoded;
        return record;
    }
    // The host gets the encoded bytes in the record, and no file is written here.
    if (job.to_host) {
        record->bytes = std::move(png);
        return record;
    }
    // The picture's own folder is tried first, then the one under Documents. The first that yields
    // a path ends the search; an empty name is skipped.
    const auto [own, documents] = still_folders(job.source);
    for (const std::wstring& folder : {own, documents}) {
        if (folder.empty()) continue;
        record->path = write_unique_file(folder, job.base, L".png", job.source, png);
        if (!record->path.empty()) {
            TW_INFO("save: wrote {} ({}x{}, {} bytes)", narrow(record->path), record->width, record->height,
                    png.size());
            return record;
        }
    }
    TW_WARN("save: refused, no capture folder could be written ({})",
            narrow(own) + (documents.empty() ? std::string() : ", " + narrow(documents)));
    record->note = kNowhereToWrite;
    return record;
}

// The background a save is encoded over. Modes 0 to 3 are transparency kept, black, white and mid
// grey; another value leaves the default mode.
BackgroundOptions picture_background(const ViewerState& s) {
    namespace m = background_modes;
    BackgroundOptions b;
    b.premultiplied = s.image_view.premultiplied ? 1 : 0;
    // Channel 4 is the alpha-only view, so the chosen backdrop is not applied to it; only the
    // premultiplied flag is passed on.
    if (s.image_fit.channel == 4) return b;
    switch (s.image_view.four_way) {
    case 0: b.mode = m::kKeepTransparency; break;
    case 1: b.mode = m::kOverGrey, b.grey = 0; break;
    case 2: b.mode = m::kOverGrey, b.grey = 255; break;
    case 3: b.mode = m::kOverGrey, b.grey = 128; break;
    default: break;
    }
    return b;
}

// The window's half of a save, and it has three outcomes: no picture (picture stays false), a
// refusal text without a job, or a job ready for the worker.
ImageSave image_save_of(const ViewerState& s) {
    ImageSave save;
    if (!picture_shown(s)) return save;
    // Set before the plan is checked, so that save_image shows a refusal in the panel instead of
    // treating it as no picture.
    save.picture = true;
    const PixelBox sel = shown_image_rect(s);
    const RegionSavePlan plan = plan_region_save(s.shown_image.width, s.shown_image.height, sel, s.image_view.save_scale);
    if (plan.outcome == RegionSavePlan::off_image) {
        save.refusal = u"The selection is off the image";
        return save;
    }
    if (plan.outcome == RegionSavePlan::too_large) {
        save.refusal = u"Too large to save at this size";
        return save;
    }
    RegionSaveJob job;
    job.plan = plan;
    job.picture.width = plan.source.w;
    job.picture.height = plan.source.h;
    // Only the planned source box is copied, margin included, not the whole picture. The copy is
    // what lets the worker run without touching the window's samples.
    job.picture.pixels.resize(size_t(uint64_t(plan.source.w) * plan.source.h * 4));
    const size_t row_floats = size_t(plan.source.w) * 4;
    for (uint32_t row = 0; row < plan.source.h; ++row) {
        const float* from =
            s.shown_image.samples.data() + (size_t(plan.source.y + row) * s.shown_image.width + plan.source.x) * 4;
        std::copy(from, from + row_floats, job.picture.pixels.begin() + std::ptrdiff_t(size_t(row) * row_floats));
    }
    job.drawn_with = s.image_view.drawn_with;
    job.background = picture_background(s);
    job.tone = pane_exposure(s);
    // A selection that covers the picture exactly counts as no selection: the file gets the plain
    // name and the record is not marked as a region.
    const bool whole = sel == PixelBox{0, 0, s.shown_image.width, s.shown_image.height};
    job.base = capture_variant_name(s.file_path, !whole);
    ui::Host* host = ui::current_host();
    job.to_host = host && !host->writes_own_files();
    job.region = !whole;
    job.source = s.file_path;
    save.job = std::make_shared<RegionSaveJob>(std::move(job));
    return save;
}

// Returns true whenever there is a picture, even on a refusal or a failed start, because the
// panel's note has changed by then.
bool save_image(const ImageSave& save, image::ImagePanel& panel, HWND window) {
    if (!save.picture) return false;
    if (!save.job) {
        panel.set_region_note(save.refusal);
        return true;
    }
    // Clears the note of an earlier refusal before the new save starts.
    panel.set_region_note(u"");
    // The thread shares ownership of the job, so the pixels outlive the caller's ImageSave without
    // being copied again.
    const std::shared_ptr<RegionSaveJob> shared = save.job;
    const bool started = run_detached([window, shared] {
        InJobScope in_job;
        post_record(window, VWM_IMAGE_SAVED, write_region_png(*shared));
    });
    // No thread means no record will be posted, so the failure has to be told here.
    if (!started) panel.set_region_note(u"The picture could not be encoded");
    return true;
}

// Returns true only when the view was changed. A pane of no size, or of the size already stored,
// leaves all as it is: going from 800x600 to 0x0 and back gives false both times and keeps the
// user's zoom.
bool keep_image_on_resize(HWND window, ViewerState& s) {
    if (!picture_shown(s)) return false;
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    ImageViewSettings& v = s.image_view;
    if (w == 0 || h == 0 || (w == v.pane_width && h == v.pane_height)) return false;
    View2D view = stored_view(s);
    // Refitting needs both an earlier view and the pane size it was made for. Without either, the
    // picture is placed afresh.
    if (view.zoom > 0 && v.pane_width != 0 && v.pane_height != 0) {
        ImageLoan loan(s.shown_image);
        view = refit_view(view, loan.image(), v.pane_width, v.pane_height, w, h);
    } else {
        view = pane_picture_view(s.shown_image, w, h);
    }
    keep_picture_view(s.image_fit, s.image_panel, view);
    // Stored only after the refit, which still needs the old size.
    v.pane_width = w;
    v.pane_height = h;
    send_host_zoom(window, s);
    return true;
}

bool refit_image_to_pane(ViewerState& s, HWND window) { return keep_image_on_resize(window, s); }

// Returns true when the pane needs presenting, not whether the press was known. The order matters:
// the sprite sheet may take the press first, then the mode rows, then the ids that carry a value,
// then the single buttons; what is left goes to panel.click.
bool apply_image_action(ViewerState& s, HWND window, unsigned press) {
    const int32_t id = int32_t(press);
    image::ImagePanel& panel = s.image_panel;
    ImageViewSettings& v = s.image_view;
    uint32_t pane_w = 0, pane_h = 0;
    pane_size(window, pane_w, pane_h);
    // A loaded sprite sheet answers the frames card's transport itself.
    if (bool present = false; sheet_panel_press(s, window, id, present)) return present;

    const std::optional<int32_t> mode_row = image::mode_row_of(id);
    if (id == ids::kBackToBrowse || mode_row) {
        // Light mode shows the analysis; leaving it turns the analysis off.
        const int32_t before = panel.mode;
        if (!panel.choose_mode(id)) return false;
        const int32_t asked =
            mode_row == image::image_modes::kLight ? image::image_modes::kLight : image::image_modes::kBrowse;
        if (id == ids::kBackToBrowse || panel.mode == asked) remember_start_mode(s, window);
        const bool light = panel.mode == image::image_modes::kLight;
        if (light) panel.show_analysis();
        // Present only when light mode was entered or left: browse to light gives true, light to
        // light false.
        return (before == image::image_modes::kLight) != light;
    }
    // This helper and those after it yield a value only for ids of their own family, so at most
    // the matching branch runs and other ids fall through to the switch.
    if (const std::optional<int32_t> clip = image::frame_tile_of(id)) {
        v.frame_strip = *clip;
        show_image_frame(s.ticks, window);
        return true;
    }
    if (const std::optional<int32_t> level = image::level_of(id)) {
        v.layer = *level;
        show_image_frame(s.ticks, window);
        return true;
    }
    if (const std::optional<int32_t> option = image::downscale_of(id)) {
        v.layer_option = *option;
        show_image_frame(s.ticks, window);
        return true;
    }
    if (const std::optional<int32_t> chip = image::drawn_with_of(id)) {
        v.drawn_with = *chip;
        return true;
    }
    if (const std::optional<int32_t> scale = image::saved_at_of(id)) {
        v.save_scale = *scale;
        return false;  // nothing to present
    }
    if (const std::optional<int32_t> behind = image::behind_of(id)) {
        v.four_way = *behind;
        return true;
    }
    const uint64_t now = GetTickCount64();
    switch (id) {
    case ids::kToneCard: case ids::kChannelsCard: case ids::kRegionCard: case ids::kModeChip:
    case ids::kAnalyseCard: case ids::kSunCard: case ids::kHdriCard:
        panel.toggle_popup(id, now);
        // Of the cards in this group, only the region card asks for a present.
        return id == ids::kRegionCard;
    case ids::kFit:
        fit_image_to_pane(s.content_kind, s.shown_image, s.image_fit, s.image_panel, window);
        send_host_zoom(window, s);
        return true;
    case ids::kActualSize: {
        if (!picture_shown(s)) return false;
        View2D view = stored_view(s);
        // Written as a negated test so that a NaN zoom is replaced too, not just zero or a
        // negative one.
        if (!(view.zoom > 0)) view = pane_picture_view(s.shown_image, pane_w, pane_h);
        // The factor that brings the present zoom to 1: at zoom 0.25 it is 4. It is applied about
        // the pane's middle, so the point shown there stays put.
        const float factor = view.zoom > 0 ? 1.0f / view.zoom : 1.0f;
        view.zoom_about(factor, float(pane_w) * 0.5f, float(pane_h) * 0.5f, kActualSizeMinZoom, kActualSizeMaxZoom);
        keep_picture_view(s.image_fit, s.image_panel, view);
        // The view no longer follows the fit, the opposite of what fit_image_to_pane tells the
        // panel.
        s.image_panel.set_fitted(false);
        send_host_zoom(window, s);
        return true;
    }
    case ids::kReset:
        // The cards' controls go back to the values they were built with,
        // and the view takes them: exposure, gamma, the frames card's
        // sliders, the tone operator and the channel; the mips card shows
        // the full picture again.
        if (panel.reset_controls()) {
            on_image_panel_edit(s, window);
            s.image_fit.mode = panel.tone_operator;
            s.image_fit.channel = panel.channel;
            s.display_panel.tooltips_on = panel.tooltips_on;
        }
        v.premultiplied = v.mark_fringes = false;
        v.four_way = 0;
        s.ticks.image_animation.loop = true;
        v.onion_skin = false;
        v.frame_strip = -1;
        show_image_frame(s.ticks, window);
        v.drawn_with = 0;
        v.save_scale = 1;
        v.layer = 0;
        v.layer_option = 0;
        take_view_record(s.image_view, s.image_panel, s.image_fit);
        mark_settings_dirty(s.settings_write_pending, window);
        fit_image_to_pane(s.content_kind, s.shown_image, s.image_fit, s.image_panel, window);
        send_host_zoom(window, s);
        return true;
    case ids::kSave: return save_image(image_save_of(s), s.image_panel, window);
    case ids::kWholeImage:
        if (!picture_shown(s)) return true;
        s.image_crop = ImageCrop{true, 0, 0, float(s.shown_image.width), float(s.shown_image.height)};
        panel.set_region(true, int32_t(s.shown_image.width), int32_t(s.shown_image.height));
        return true;
    case ids::kClear:
        clear_capture_region(s);
        return true;
    case ids::kUseHdri:
        import_open_file_to_gallery(s.file_path, s.libraries, s.image_panel, window);
        return false;
    case ids::kShowFolder:
        panel.set_probe_note(u"Your environments folder is open");
        if (!run_detached([] { open_user_environments_folder(); }))
            TW_WARN("environments: no thread to open the folder");
        return false;
    case ids::kProbesCard: case ids::kFramesCard: case ids::kAlphaCard: case ids::kPixelsCard:
        panel.toggle_popup(id, now);
        return false;
    case ids::kPause: {
        ImageAnimation& a = s.ticks.image_animation;
        if (a.durations_ms.size() < 2) return false;
        // Pressing play on a run that stopped at its end starts it over: with 5 frames and no
        // loop, frame 4 goes back to 0. Anywhere else it resumes from the current frame.
        if (!a.playing && !a.loop && a.frame + 1 == a.durations_ms.size()) a.frame = 0;
        a.playing = !a.playing;
        a.carried_ms = 0;
        s.ticks.image_anim_last = 0;
        return false;
    }
    case ids::kBack: case ids::kNext:
        if (step_frame(s.ticks.image_animation, id == ids::kBack ? -1 : 1)) show_image_frame(s.ticks, window);
        return true;
    case ids::kLoop:
        s.ticks.image_animation.loop = !s.ticks.image_animation.loop;
        return false;
    case ids::kOnionSkin:
        // Switching either way also drops the tile picked in the frame strip, with -1 standing for
        // none.
        v.onion_skin = !v.onion_skin;
        v.frame_strip = -1;
        show_image_frame(s.ticks, window);
        return true;
    case ids::kAlphaOnly:
        // Switching alpha off goes to channel 0, not to the channel shown before: from 2, two
        // presses give 4 and then 0.
        s.image_fit.channel = s.image_fit.channel == 4 ? 0 : 4;
        panel.set_channel(s.image_fit.channel);
        return true;
    case ids::kPremultiplied: v.premultiplied = !v.premultiplied; return true;
    case ids::kMarkFringes: v.mark_fringes = !v.mark_fringes; return true;
    case ids::kMipsCard:
        panel.toggle_popup(id, now);
        // When the toggle has closed the card, or another is open, the pane goes back to layer 0,
        // the full picture.
        if (panel.popup.open_id != id) v.layer = 0;
        show_image_frame(s.ticks, window);
        return true;
    default: break;
    }
    // Everything without a case above is left to the panel; an id it does not take changes nothing
    // here.
    if (!panel.click(id)) return false;
    // Leaves before the view record is taken, as nothing in that record depends on it.
    if (id == ids::kFalseColour) return true;
    take_view_record(s.image_view, s.image_panel, s.image_fit);
    // Tooltips and the readout are settings, so they are marked for writing and need no present of
    // the picture.
    if (id == ids::kTooltips) {
        s.display_panel.tooltips_on = panel.tooltips_on;
        mark_settings_dirty(s.settings_write_pending, window);
        return false;
    }
    if (id == ids::kReadout) {
        mark_settings_dirty(s.settings_write_pending, window);
        return false;
    }
    // A tone operator or channel chosen in the panel is what the pane shows.
    s.image_fit.mode = panel.tone_operator;
    s.image_fit.channel = panel.channel;
    return true;
}

}  // namespace tarnwick::dopus
