/*
 * Gathers the window's animation into one document, autosaves it and puts it back when the same
 * model is shown again. An autosave keeps the document in memory and posts a copy to the model's
 * writer only when it differs from the last one posted. The posted step carries the digest cell,
 * which the file card compares with the digest of the user's file. Switching models clears the old
 * animation and swaps the cell before a kept document is adopted.
 */
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/light_drivers.h"

#include <algorithm>
#include <memory>
#include <tuple>

#include "tarnwick/anim/timeline_text.h"
#include "tarnwick/base/log.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/anim/anim_records.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "tarnwick/viewer_records/writers/store_steps.h"
#include "viewer_window/state/file_name.h"
#include "viewer_window/state/user_files_switch.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

bool shows_model_file(const ViewerState& s) { return s.content_kind == ContentKind::model && !s.file_path.empty(); }

// One table is built on first use and shared by the posted steps. Its functions take all they need
// as arguments and hold no window state.
const std::shared_ptr<const AnimStoreCalls>& anim_store_calls() {
    static const std::shared_ptr<const AnimStoreCalls> calls = [] {
        auto c = std::make_shared<AnimStoreCalls>();
        c->write_timeline = [](const AnimAsset& a) { return write_timeline(a); };
        c->post_saved = [](void* window) { post_notice(static_cast<HWND>(window), VWM_ANIM_SAVED); };
        c->save = [](const std::wstring& model_path, const AnimAsset& a) {
            return save_document_for(anim_record_name(model_path), a, anim_record_codec());
        };
        return std::shared_ptr<const AnimStoreCalls>(std::move(c));
    }();
    return calls;
}

bool same_cameras(const std::vector<AnimCamera>& a, const std::vector<AnimCamera>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const AnimCamera& x = a[i];
        const AnimCamera& y = b[i];
        const float xs[] = {x.eye.x, x.eye.y, x.eye.z, x.aim.x, x.aim.y, x.aim.z, x.lens_mm};
        const float ys[] = {y.eye.x, y.eye.y, y.eye.z, y.aim.x, y.aim.y, y.aim.z, y.lens_mm};
        if (x.name != y.name || !std::equal(std::begin(xs), std::end(xs), std::begin(ys)) ||
            x.aim_node != y.aim_node || x.projection != y.projection)
            return false;
    }
    return true;
}

// Two tracks sharing one curve list hold the same curves (a list is copied
// before it is edited); else the curves compare key by key.
bool same_tracks(const ::tarnwick::Timeline& a, const ::tarnwick::Timeline& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const Track& x = a[i];
        const Track& y = b[i];
        if (x.name != y.name || x.enabled != y.enabled || x.weight != y.weight || x.group != y.group) return false;
        if (x.curves != y.curves && !(track_curves(x) == track_curves(y))) return false;
    }
    return true;
}

// Every field the document's text is written from; documents equal here
// are written as the same text.
bool same_document(const AnimAsset& a, const AnimAsset& b) {
    // Settings compare only when both documents have them; values left behind a false flag make no
    // difference.
    return a.name == b.name && a.has_settings == b.has_settings && (!a.has_settings || a.settings == b.settings) &&
           a.clip_off == b.clip_off && a.look == b.look && a.objects == b.objects && a.motions == b.motions &&
           a.drivers == b.drivers && same_cameras(a.cameras, b.cameras) && same_tracks(a.tracks, b.tracks);
}

bool any_channel(const AnimAsset& a) {
    for (const Track& track : a.tracks)
        if (!track_curves(track).empty()) return true;
    return false;
}

}  // namespace

AnimAsset build_anim_record(const ViewerState& s) {
    AnimAsset doc = anim_document_for_scene(s.animation, s.scene);
    // The timing comes from the playback, not from s.animation.settings, so the document has
    // settings even if the animation never carried them.
    doc.settings = s.ticks.playback.timing;
    doc.has_settings = true;
    return doc;
}

std::string animation_text(const ViewerState& s) {
    AnimAsset doc = build_anim_record(s);
    if (doc.objects.size() == 1 && doc.objects[0].empty()) doc.objects.clear();
    for (Track& track : doc.tracks) {
        // By the rule at same_tracks a shared curve list is copied before an edit, so zeroing and
        // sorting in this local document leave the window's curves alone.
        std::vector<Curve>& curves = track_curves(track);
        for (Curve& curve : curves)
            for (CurveKey& k : curve.keys)
                for (float* v : {&k.in_dt, &k.in_dv, &k.out_dt, &k.out_dv})
                    if (*v == 0) *v = 0.0f;  // -0 compares equal and is written as +0
        // Curves with equal target kind, index and channel keep their relative order.
        std::stable_sort(curves.begin(), curves.end(), [](const Curve& a, const Curve& b) {
            return std::tie(a.target_kind, a.target_index, a.channel) < std::tie(b.target_kind, b.target_index, b.channel);
        });
    }
    return write_timeline(doc);
}

std::optional<AnimSave> anim_save_of(const ViewerState& s) {
    if (!shows_model_file(s)) return std::nullopt;
    return AnimSave{build_anim_record(s), s.file_path, s.hwnd};
}

void save_animation(AnimWindowState& a, std::shared_ptr<std::atomic<uint64_t>>& saved_hash, AnimRecordWriters& writers,
                    std::optional<AnimSave> save) {
    if (!save) return;
    AnimAsset& doc = save->document;
    a.timeline_settings_kept = true;
    a.side_path = save->model_path;
    // Kept before the early return below, so the side document is current even when nothing is
    // posted, as with user files disabled; reset_animation_for_model restores from it.
    a.side_document = doc;
    if ((a.saved_document && same_document(doc, *a.saved_document)) || user_files_disabled()) return;
    // This copy and the side document are both taken before the move into the record empties doc.
    a.saved_document = doc;
    // The posted step shares ownership of the cell, so a write that ends after the window swapped
    // cells still has a valid place for its digest.
    if (!saved_hash) saved_hash = std::make_shared<std::atomic<uint64_t>>(0);
    AnimRecord record{save->model_path, std::move(doc)};
    post_latest_counted(latest_writer_for(writers, save->model_path), std::move(record),
                        AnimStoreStep{anim_store_calls(), saved_hash, save->window});
}

void save_animation(ViewerState& s) {
    save_animation(s.anim, s.saved_anim_hash, s.anim_record_writers, anim_save_of(s));
}

void adopt_anim_asset(Scene& scene, AnimAsset& animation, std::array<LightDrive, 3>& light_drives, DisplayPanel& panel,
                      AnimWindowState& anim, AnimAsset&& document) {
    if (scene.nodes.empty() && !scene.positions.empty()) ensure_default_node(scene);
    const size_t dropped = document.rebind_objects(scene);
    if (dropped > 0) TW_INFO("anim: {} track(s) named objects this model no longer has", dropped);
    // From here the document is emptied member by member into the animation; a caller that needs
    // the digest of its text computes it beforehand.
    animation.tracks = std::move(document.tracks);
    animation.cameras = std::move(document.cameras);
    animation.objects = std::move(document.objects);
    animation.motions = std::move(document.motions);
    animation.drivers = std::move(document.drivers);
    // Takes the animation rather than the document, so the new drivers must already be in place.
    read_light_drivers(scene, animation, light_drives, panel);
    animation.name = std::move(document.name);
    animation.clip_off = document.clip_off;
    animation.look = std::move(document.look);
    // A document without settings leaves the animation's settings and the kept flag as they were.
    if (document.has_settings) {
        animation.settings = document.settings;
        animation.has_settings = true;
        anim.timeline_settings_kept = true;
    }
}

void reset_animation_for_model(ViewerState& s) {
    AnimWindowState& a = s.anim;
    s.animation = AnimAsset{};
    a.timeline_settings_kept = false;
    // With no last posted document to compare with, the next autosave is not skipped as unchanged.
    a.saved_document.reset();
    // A late worker of the model left writes into the old cell.
    s.saved_anim_hash = std::make_shared<std::atomic<uint64_t>>(0);
    a.anim_file_path.clear();
    a.file_digest = 0;
    a.reaffirm_pending = false;
    a.anim_file_message.clear();
    a.message_digest = 0;
    if (!shows_model_file(s)) return;
    // Both kept documents are taken as belonging to side_path, so for another model the function
    // ends here with an empty animation.
    if (path_key(a.side_path) != path_key(s.file_path)) return;
    // The own document is used when it is marked newer or there is no side document; with both
    // present and no such mark, the side document is used.
    const bool own_first = a.own_document && (!a.side_document || a.own_document_newer);
    if (own_first) {
        AnimAsset doc = *a.own_document;
        // The digest is taken before adoption, which moves the document's contents out and may
        // drop channels. Storing it in both the cell and file_digest makes the animation count as
        // unchanged. saved_document stays empty in this branch, so the next autosave is compared
        // with nothing.
        const uint64_t digest = animation_text_hash(write_timeline(doc));
        adopt_anim_asset(s.scene, s.animation, s.light_drives, s.display_panel, s.anim, std::move(doc));
        s.saved_anim_hash->store(digest);
        a.anim_file_path = a.own_document_path;
        a.file_digest = digest;
    } else if (a.side_document) {
        AnimAsset doc = *a.side_document;
        // Only the cell gets the digest; file_digest stays 0, so anim_file_unchanged is false for
        // an animation restored from the side document.
        s.saved_anim_hash->store(animation_text_hash(write_timeline(doc)));
        // Adoption can drop channels, so the comparison copy below is rebuilt from the window
        // instead of taken from the side document.
        adopt_anim_asset(s.scene, s.animation, s.light_drives, s.display_panel, s.anim, std::move(doc));
        // What the record holds need not be written again.
        a.saved_document = build_anim_record(s);
    }
}

bool has_animation_to_save(const ViewerState& s) {
    if (!shows_model_file(s)) return false;
    // A nonzero digest in the cell keeps this true after the last key, motion and driver are
    // deleted, so an animation the user emptied still counts.
    return any_channel(s.animation) || !s.animation.motions.empty() || !s.animation.drivers.empty() ||
           (s.saved_anim_hash && s.saved_anim_hash->load() != 0);
}

bool anim_file_unchanged(const ViewerState& s) {
    // A file_digest of 0 means no file: when it and the cell are both still 0 they agree, yet the
    // result is false.
    return s.anim.file_digest != 0 && s.saved_anim_hash && s.saved_anim_hash->load() == s.anim.file_digest;
}

std::wstring anim_file_status_text(const ViewerState& s) {
    const AnimWindowState& a = s.anim;
    const uint64_t saved = s.saved_anim_hash ? s.saved_anim_hash->load() : 0;
    // The message lasts while the cell holds message_digest: with a message digest of 7, an
    // autosave that stores 9 brings back the ordinary status.
    if (!a.anim_file_message.empty() && saved == a.message_digest) return a.anim_file_message;
    if (has_animation_to_save(s)) {
        const std::wstring name = file_name_of(a.anim_file_path);
        if (anim_file_unchanged(s)) return L"Saved in " + name;
        if (!name.empty()) return L"Changed since saved in " + name;
        return L"Not saved to a file";
    }
    if (shows_model_file(s)) return L"No animation to save";
    return {};
}

AnimFileCard anim_file_card(const ViewerState& s) {
    AnimFileCard card;
    card.has = has_animation_to_save(s);
    card.shown = shows_model_file(s);
    card.free = !s.anim.anim_file_job_running;
    card.changed = card.has && !anim_file_unchanged(s);
    card.text = anim_file_status_text(s);
    return card;
}

void refresh_anim_file_card(DisplayPanel& panel, const AnimFileCard& card) {
    // wchar_t and char16_t are both 16 bits wide on Windows, so copying unit by unit keeps the
    // text intact.
    panel.set_animation_file_state(card.has, card.shown, card.free, card.changed,
                                   std::u16string(card.text.begin(), card.text.end()));
}

}  // namespace tarnwick::dopus
