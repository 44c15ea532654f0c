// Making a decoded picture or model the pane's content.

#include "tarnwick/base/log.h"
#include "tarnwick/image/image_view.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/viewer_records/boxes/loaded_file.h"
#include "viewer_window/anim/clip_mending.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/cameras/bookmark_slots.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/cards/image_channels.h"
#include "viewer_window/cards/material_variants.h"
#include "viewer_window/cards/model_facts.h"
#include "viewer_window/cards/scene_list.h"
#include "viewer_window/characters/character_window.h"
#include "viewer_window/open/decode_file.h"
#include "viewer_window/open/decode_into_pane.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/open/opened_files.h"
#include "viewer_window/open/setup_memory.h"
#include "viewer_window/pane/edit_availability.h"
#include "viewer_window/pane/floor_switches.h"
#include "viewer_window/pane/pad_walk.h"
#include "viewer_window/pane/pane_frames.h"
#include "viewer_window/pane/sheet_playback.h"
#include "viewer_window/pane/volume_series.h"
#include "viewer_window/placement/lay_flat.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/state/history_stacks.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

constexpr float kDefaultYaw = 0.6108652f;    // 35 degrees
constexpr float kDefaultPitch = 0.4363323f;  // 25 degrees
constexpr float kStandingFov = 1.5707964f;   // 90 degrees

// A capture with a standing viewpoint opens standing there, looking at its
// target through a lens as wide as one's own view, without the viewer's
// floor and grid over the captured ground. The lens and the two switches
// it had before come back with the next model that has no such viewpoint.
void stand_at_spawn(ViewerState& s, HWND window) {
    StandingViewKept& kept = s.camera_view.before_standing;
    DisplayPanel& panel = s.display_panel;
    const auto use_lens = [&](float fov) {
        panel.set_lens(fov);
        s.camera_view.vertical_fov = s.camera_view.lens_fov = fov;
    };
    if (!s.scene.has_spawn) {
        if (!kept.kept) return;
        kept.kept = false;
        use_lens(kept.fov);
        show_floor_and_grid(s, window, kept.floor, kept.grid);
        return;
    }
    if (!kept.kept) {
        kept = {true, s.camera_view.vertical_fov, panel.floor.on, panel.look.floor.grid};
        show_floor_and_grid(s, window, false, false);
    }
    ViewCameras& v = s.view_cameras;
    v.free_camera = true;
    v.free_target = v.free_shown = walk_pose_from_eye(s.scene.spawn_position, s.scene.spawn_target, s.scene.z_up != 0);
    use_lens(kStandingFov);
}

}  // namespace

bool adopt_picture(ViewerState& s, HWND window, LoadedFile& file) {
    s.opening.probed_width = file.probe_width;
    s.opening.probed_height = file.probe_height;
    s.cannot_open_card.show(PaneStatusCard::None, u"");
    // The whole picture of an open whose preview is shown keeps the view
    // the preview was given.
    const bool replaces_preview = s.shown_image.preview && !file.preview;
    ShownImage picture;
    picture.preview = file.preview != 0;
    picture.width = file.image.width;
    picture.height = file.image.height;
    picture.samples = std::move(file.image.pixels);
    picture.format = int32_t(file.image.transfer);
    picture.flags = file.image.two_channel;
    picture.generation = s.shown_image.generation + 1;  // the pane's buffer is made again
    s.shown_image = std::move(picture);
    ++s.opening.picture_revision;
    // The channel views the decoder offers, on the channels card.
    show_image_channels(s.image_panel, s.opening, file.notes);
    s.content_kind = ContentKind::picture;
    s.file_path = file.path;
    // A clip that played on the model left would keep the frame pacer.
    set_clip_playing(s, window, false);
    if (s.opening.probed_width <= 0 || s.opening.probed_height <= 0) {
        s.opening.probed_width = int32_t(s.shown_image.width);
        s.opening.probed_height = int32_t(s.shown_image.height);
    }
    // A new picture starts fitted to the pane (the paint fits it at the
    // pane's current size while the zoom is 0), tone-mapped as its
    // thumbnail is: a tile map shows its colours as drawn.
    if (!replaces_preview) {
        s.image_fit = ImageFit{};
        s.image_fit.mode = thumbnail_exposure(file.decoder_name).tonemap_op;
        // The image panel's Reset returns to the operator the picture
        // started with.
        image::ImagePanel& panel = s.image_panel;
        panel.set_tone_operator(s.image_fit.mode);
        if (panel.operator_grid) panel.operator_grid->mark_value();
    }
    // The whole picture may be a sprite sheet that plays cell by cell.
    if (file.preview)
        drop_picture_sheet(s.sheet_playback);
    else
        adopt_picture_sheet(s, window, std::move(file.sheet));
    start_volume_sequence(s.volume_series, s.scene, window, {});
    publish_model_facts(s.scene, s.file_path, s.content_kind, s.display_panel, false);  // no model on the model card
    s.display_panel.set_splat_available(false);
    refresh_bookmark_names(s.opening, s.content_kind, s.display_panel);  // a picture has none
    refresh_edit_availability(s);
    refresh_place_list(s.handles, s.content_kind, s.scene, s.display_panel);  // a picture has no places
    hand_title_to_host(window, s.file_path, !shows_users_file(s.opening));
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

bool adopt_mesh(ViewerState& s, HWND window, LoadedFile& file) {
    // A reload of the shown model keeps its print scale while its size stays.
    // (The pane was emptied for the decode; the panel still holds the model.)
    const bool same_file = s.display_panel.model_open && !s.file_path.empty() && s.file_path == file.path;
    // A fit or bind of the model before is of a mesh that goes now: left for
    // the poll, its rigged copy would land over this one. Its guides go too.
    drop_rig_job(s);
    s.autorig.clear_guides();
    s.scene = std::move(file.scene);
    s.file_path = file.path;
    s.content_kind = ContentKind::model;
    drop_picture_sheet(s.sheet_playback);
    s.cannot_open_card.show(PaneStatusCard::None, u"");
    s.view_pose = ViewPose{};
    s.view_pose.azimuth = kDefaultYaw;
    s.view_pose.elevation = kDefaultPitch;
    s.shown_pose = s.view_pose;
    // A new model: the views at their start, the pointer's state and the
    // history of the one before gone.
    s.view_cameras = ViewCameras{};
    s.glide.active = false;
    stand_at_spawn(s, window);
    s.pointer.picked_object = -1;
    reset_history(s, window);
    reset_frame_statistics(s.pane_frame);
    raise_scene_revision(s.scene_revision, s.scene_content_serial);
    s.shown_frame.reset();
    s.frame_width = s.frame_height = 0;
    const size_t pixels = size_t(file.first_frame_width) * size_t(file.first_frame_height);
    if (pixels > 0 && file.first_frame.size() == pixels * 4) {
        s.shown_frame = std::make_shared<const std::vector<uint8_t>>(std::move(file.first_frame));
        s.frame_width = file.first_frame_width;
        s.frame_height = file.first_frame_height;
        PaneFrameState& p = s.pane_frame;
        ++p.frame_count;
        // Rendered from the request the pane builds for this view: its first
        // paint finds the frame current and asks nothing.
        if (file.first_frame_key != 0) {
            p.shown_key = file.first_frame_key;
            p.prepared_scene_id = s.scene.scene_id;
            p.prepared_path = s.file_path;
            p.requested_key = 0;
        }
    }
    s.opening.camera_bookmarks = file.views;
    refresh_bookmark_names(s.opening, s.content_kind, s.display_panel);
    s.opening.content_key = file.content_key;
    if (file.share_views) share_camera_bookmarks(s.opening, s.bookmark_writers, s.file_path);
    s.handles.capture_places = std::move(file.places);
    s.handles.chosen_place = -1;
    refresh_place_list(s.handles, s.content_kind, s.scene, s.display_panel);
    // A capture stands at the place the user chose to open it at, over its
    // spawn viewpoint.
    if (s.scene.has_spawn) go_to_capture_place(s, window, s.handles.capture_places.start);
    // A model file shown: no scene file names the scene any more, the setup
    // remembered for the file is applied (not for a transient open), and the
    // autosave clock starts.
    s.scene_files.path.clear();
    adopt_model_rig(s, file);
    adopt_played_character(s.scene_state, s.hwnd, s.characters, s.scene, s.display_panel, file);
    // The host's status line says when a remembered setup is in force.
    restore_remembered_setup(setup_to_restore(s, file.remembered_setup), s.display_panel, s.scene_state, s.camera_view,
                             s.scene_memory_written, s.setup_note);
    if (!s.setup_note.empty()) send_host_status(s, window);
    publish_material_variants(s.scene, s.display_panel);
    publish_model_facts(s.scene, s.file_path, s.content_kind, s.display_panel, same_file);
    // A capture of splats with no mesh offers the capture mode.
    s.display_panel.set_splat_available(!s.scene.splats.positions.empty() && s.scene.positions.empty());
    start_autosave_clock(s.scene_files, scene_change_count(s), window);
    // The model's animation: the side record the decode read, bound here.
    s.anim.side_path = s.file_path;
    s.anim.side_document = std::move(file.animation);
    s.anim.own_document = std::move(file.found_animation);
    s.anim.own_document_path = std::move(file.found_animation_path);
    s.anim.own_document_newer = file.found_animation_newer;
    sync_anim_clips(s, window);
    // Motions the document records are retargeted onto this model again.
    remake_file_motions(s.animation.motions, s.motions, s.motion_box, window,
                        s.content_kind == ContentKind::model ? &s.scene : nullptr, repair_motion_on(s));
    // Posing goes on from the card on the new model, or ends.
    posing_for_new_model(s, window);
    TW_INFO("viewer: mesh loaded, {} triangles", s.scene.indices.size() / 3);
    // A volume may be one of a numbered series that plays as frames.
    start_volume_sequence(s.volume_series, s.scene, window, s.file_path);
    // The volume card is offered with a volume.
    offer_volume_card(s.scene, s.display_panel);
    start_walk_controller(s.pad_walk, s.walk_ground, window, s.file_path);
    // Walking is offered over a capture's ground, and a new file starts
    // out of it.
    s.display_panel.set_walk_available(walk_available(s));
    s.display_panel.set_walk_on(s.pad_walk.walk_on);
    // The recent list's picture of it is wanted once the open ends
    // (note_opened_file); until then no frame is taken for it.
    want_first_frame_thumbnail(s.frame_records, std::wstring());
    // The arrangement the model was left in comes back over it, and the
    // scene card says so.
    const bool restored = restore_remembered_arrangement(s, window, std::move(file.arrangement));
    s.display_panel.set_scene_label(restored ? u"restored" : u"");
    // Its largest flat face, for laying it flat, is measured beside.
    start_flat_face_measure(s.scene, print_ticket(s), s.placement, s.display_panel, window);
    // The edit group, the scene card and posing for the new model.
    refresh_edit_availability(s);
    // The saved scenes this model stands in, on the scene card.
    sync_scene_list(s.content_kind, s.file_path, s.scene_files, s.display_panel, window);
    // The demo model (opened without a file, or by a script that names no
    // model) is named as the demo, not by its file.
    hand_title_to_host(window, s.file_path, !shows_users_file(s.opening));
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

}  // namespace tarnwick::dopus
