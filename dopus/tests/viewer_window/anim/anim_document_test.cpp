// The animation document of a window's model against a temporary profile:
// the autosave writes the model's side record once per change, the card's
// status follows the file the user chose, and a model shown again takes its
// document back from the record, bound by node name.
#include <gtest/gtest.h>

#include "stores/profile.h"
#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/timeline_text.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer_records/anim/anim_records.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;
using tarnwick::dopus::testing::rigged_tetrahedron;

size_t keys_in(const tarnwick::Timeline& tracks) {
    size_t n = 0;
    for (const Track& t : tracks)
        for (const Curve& c : track_curves(t)) n += c.keys.size();
    return n;
}

TEST(WindowAnimDocument, AutosaveStatusAndRestore) {
    tw_test::Profile profile;
    HWND w = make_viewer_window(0, 200, 150, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    const std::wstring path = L"C:\\models\\wave.glb";
    s.scene = rigged_tetrahedron();
    s.content_kind = ContentKind::model;
    s.file_path = path;
    sync_anim_clips(s, w);
    EXPECT_FALSE(has_animation_to_save(s));
    EXPECT_EQ(anim_file_status_text(s), L"No animation to save");

    set_anim_time(s, 0.5);
    ASSERT_TRUE(add_key(s, w));
    const size_t keyed = keys_in(s.animation.tracks);
    ASSERT_GT(keyed, 0u);
    ASSERT_TRUE(finish_record_writes(20000));
    AnimAsset stored;
    ASSERT_TRUE(read_document_for(anim_record_name(path), stored, anim_record_codec()));
    EXPECT_EQ(keys_in(stored.tracks), keyed);
    EXPECT_TRUE(stored.has_settings);
    // The worker keeps the text's digest in the window's cell before it
    // writes, and tells the window.
    EXPECT_EQ(s.saved_anim_hash->load(), animation_text_hash(write_timeline(stored)));
    EXPECT_EQ(anim_file_status_text(s), L"Not saved to a file");

    // An unchanged document is not handed to the writer again: a record
    // changed on disk meanwhile stays as it is.
    ASSERT_TRUE(save_document_for(anim_record_name(path), AnimAsset{}, anim_record_codec()));
    save_animation(s);
    ASSERT_TRUE(finish_record_writes(20000));
    AnimAsset after;
    EXPECT_FALSE(read_document_for(anim_record_name(path), after, anim_record_codec()));
    // A change is.
    set_anim_time(s, 0.75);
    ASSERT_TRUE(add_key(s, w));
    ASSERT_TRUE(finish_record_writes(20000));
    ASSERT_TRUE(read_document_for(anim_record_name(path), after, anim_record_codec()));
    EXPECT_GT(keys_in(after.tracks), keyed);

    // The file the user chose: "Saved in" while the document equals it.
    s.anim.anim_file_path = L"C:\\anims\\wave walk.twanim";
    s.anim.file_digest = s.saved_anim_hash->load();
    EXPECT_EQ(anim_file_status_text(s), L"Saved in wave walk.twanim");
    s.anim.file_digest ^= 1;
    EXPECT_EQ(anim_file_status_text(s), L"Changed since saved in wave walk.twanim");

    // The model shown again: the record the decode read is bound by node
    // name, and the settings it carries are in force.
    const size_t now_keyed = keys_in(s.animation.tracks);
    AnimAsset record = after;
    s.scene = rigged_tetrahedron();
    s.anim.side_path = L"c:/models/WAVE.glb";  // the same file by its key
    s.anim.side_document = record;
    sync_anim_clips(s, w);
    EXPECT_EQ(keys_in(s.animation.tracks), now_keyed);
    EXPECT_TRUE(s.anim.timeline_settings_kept);
    EXPECT_EQ(s.anim.anim_file_path, L"") << "the chosen file belongs to the model left";

    // A record read for another file is not adopted.
    s.anim.side_path = L"C:\\models\\other.glb";
    sync_anim_clips(s, w);
    EXPECT_EQ(keys_in(s.animation.tracks), 0u);
    ASSERT_TRUE(finish_record_writes(20000));
    DestroyWindow(w);
}

// The autosave tells a changed document from the one it last wrote field by
// field: a change to any part the record holds is written, a key edited in
// a curve list the written document still shares included.
TEST(WindowAnimDocument, EachPartOfTheDocumentThatChangesIsWritten) {
    tw_test::Profile profile;
    HWND w = make_viewer_window(0, 200, 150, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    const std::wstring path = L"C:\\models\\parts.glb";
    s.scene = rigged_tetrahedron();
    s.content_kind = ContentKind::model;
    s.file_path = path;
    sync_anim_clips(s, w);
    set_anim_time(s, 0.5);
    ASSERT_TRUE(add_key(s, w));
    ASSERT_TRUE(finish_record_writes(20000));
    const auto stored_text = [&] {
        AnimAsset stored;
        EXPECT_TRUE(read_document_for(anim_record_name(path), stored, anim_record_codec()));
        return write_timeline(stored);
    };
    struct Change {
        const char* what;
        void (*apply)(AnimAsset&);
    };
    const Change changes[] = {
        {"a key's value", [](AnimAsset& a) { track_curves(a.tracks.at(0)).at(0).keys.at(0).value += 1; }},
        {"a layer's weight", [](AnimAsset& a) { a.tracks.at(0).weight = 0.5f; }},
        {"a camera", [](AnimAsset& a) { a.cameras.push_back(AnimCamera{"Cam", {1, 2, 3}, {0, 0, 0}, 35, -1, 0}); }},
        {"a camera's lens", [](AnimAsset& a) { a.cameras.at(0).lens_mm = 50; }},
        {"the camera looked through", [](AnimAsset& a) { a.look = "Cam"; }},
        {"the clip switch", [](AnimAsset& a) { a.clip_off = !a.clip_off; }},
        {"a driver", [](AnimAsset& a) { a.drivers.push_back(Driver{}); }},
        {"a driver's switch", [](AnimAsset& a) { a.drivers.at(0).enabled = false; }},
    };
    for (const Change& c : changes) {
        const std::string before = stored_text();
        c.apply(s.animation);
        save_animation(s);
        ASSERT_TRUE(finish_record_writes(20000));
        EXPECT_NE(stored_text(), before) << c.what << " was not written";
    }
    // Saved again unchanged, nothing is handed to the writer.
    const int32_t pending = pending_write_count();
    save_animation(s);
    EXPECT_EQ(pending_write_count(), pending);
    DestroyWindow(w);
}

TEST(WindowAnimDocument, TheTextIsNormalised) {
    HWND w = make_viewer_window(0, 200, 150, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.scene = rigged_tetrahedron();
    s.content_kind = ContentKind::model;
    Track t = make_track("Object");
    Curve ry = make_curve(kTargetObject, 0, kPropRy), tx = make_curve(kTargetObject, 0, kPropTx);
    CurveKey k = make_key(0, 1);
    k.in_dv = -0.0f;
    ry.keys.push_back(k);
    tx.keys.push_back(k);
    track_curves(t) = {ry, tx};
    s.animation.tracks = {t};
    const std::string text = animation_text(s);
    EXPECT_EQ(text.find("-0"), std::string::npos) << text;
    AnimAsset back;
    ASSERT_TRUE(parse_timeline(text, back));
    ASSERT_EQ(back.tracks.size(), 1u);
    const std::vector<Curve>& curves = track_curves(back.tracks[0]);
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[0].channel, kPropTx) << "channels in property order";
    DestroyWindow(w);
}

}  // namespace
