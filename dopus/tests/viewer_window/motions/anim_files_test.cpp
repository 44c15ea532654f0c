// Animation files the user chooses: the suggested name, what a chosen file
// must hold to be read, and in a live window a .twanim loaded onto a model
// through the host's choose service, saved to another file through its save
// service, an unreadable file refused with the card's text, and an answer
// for another model left alone. The chooser is answered through its
// TARNWICK_SAVE_CHOICE / TARNWICK_OPEN_CHOICE seam (no dialog).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/anim/timeline_text.h"
#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/motions/anim_files.h"
#include "viewer_window/rig/rig_test_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;

std::span<const uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(AnimFiles, TheSuggestedPathReplacesOnlyTheFileNamesExtension) {
    struct Case {
        const wchar_t* model;
        const wchar_t* suggested;
    };
    const Case cases[] = {
        {L"C:\\models\\walk.glb", L"C:\\models\\walk.twanim"},
        {L"C:\\models.v2\\walk", L"C:\\models.v2\\walk.twanim"},
        {L"C:\\models\\walk.cycle.fbx", L"C:\\models\\walk.cycle.twanim"},
        {L"C:\\models\\.glb", L"C:\\models\\.glb.twanim"},
        {L"C:\\models\\", L""},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(default_anim_path(c.model), c.suggested) << fs::path(c.model).string();
}

TEST(AnimFiles, AChosenFileIsReadOnlyWhenItParses) {
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"a track of two keys", "version 1\nlayer 1 1 Object\ntrack object 0 ty\nkey 0 0 linear auto\nkey 1 2 linear auto\n",
         true},
        {"an empty file", "", false},
        {"a version line without a number", "version\n", false},
        {"a later version after valid lines", "version 1\nname A\nversion 2\n", false},
        {"bytes that are not text", std::string("\x89PNG\r\n\x1a\n\0\0", 10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimFileAnswer answer;
        EXPECT_EQ(read_chosen_anim(bytes_of(c.text), answer), c.ok);
        EXPECT_EQ(answer.ok, c.ok ? 1 : 0);
        EXPECT_EQ(answer.message, c.ok ? L"" : kAnimUnreadable);
        if (c.ok) { EXPECT_EQ(answer.text_hash, animation_text_hash(write_timeline(answer.animation))); }
    }
}

TEST(AnimFiles, AFileIsLoadedOntoTheModelSavedToAnotherAndABadOneRefused) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    DocumentHost host;
    dopus::ui::install_host(&host);
    const fs::path model = dir.path() / "tetra.obj";
    write_tetrahedron_obj(model);
    HWND w = window_showing(model);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    auto settled = [&] { return pump_until([&] { return !s.anim.anim_file_job_running; }, 20000); };

    // Nothing to save yet: the save starts no job.
    save_anim_file(s, w);
    EXPECT_FALSE(s.anim.anim_file_job_running);

    // A document for the model's own object, loaded from a file of the user's.
    if (s.scene.nodes.empty()) ensure_default_node(s.scene);
    ASSERT_FALSE(s.scene.nodes.empty());
    const std::string text = "version 1\nname Bounce\nobject " + s.scene.nodes[0].name +
                             "\nlayer 1 1 Object\ntrack object 0 ty\nkey 0 0 linear auto\nkey 1 2 linear auto\n";
    const fs::path bounce = dir.path() / "bounce.twanim";
    tw_test::write_all(bounce, std::vector<uint8_t>(text.begin(), text.end()));
    {
        ScopedVariable open(L"TARNWICK_OPEN_CHOICE", bounce.wstring());
        load_anim_file(s, w);
        ASSERT_TRUE(s.anim.anim_file_job_running);
        load_anim_file(s, w);  // ignored while the first runs
        ASSERT_TRUE(settled());
    }
    ASSERT_EQ(s.animation.tracks.size(), 1u);
    EXPECT_EQ(s.anim.anim_file_path, bounce.wstring());
    EXPECT_EQ(s.anim.anim_file_message, L"");
    EXPECT_TRUE(has_animation_to_save(s));

    // Saved to another file: the file holds the same keys.
    const fs::path copy = dir.path() / "bounce copy.twanim";
    s.anim.anim_file_path.clear();  // the save suggests the model's name, the seam answers
    {
        ScopedVariable save(L"TARNWICK_SAVE_CHOICE", copy.wstring());
        save_anim_file(s, w);
        ASSERT_TRUE(s.anim.anim_file_job_running);
        ASSERT_TRUE(settled());
    }
    EXPECT_EQ(s.anim.anim_file_message, L"");
    EXPECT_EQ(s.anim.anim_file_path, copy.wstring());
    const std::vector<uint8_t> written = tw_test::read_all(copy);
    AnimAsset back;
    ASSERT_TRUE(parse_timeline(std::string_view(reinterpret_cast<const char*>(written.data()), written.size()), back));
    ASSERT_EQ(back.tracks.size(), 1u);
    EXPECT_EQ(write_timeline(back), write_timeline(build_anim_record(s)));
    ASSERT_TRUE(writes_settled());
    EXPECT_EQ(read_own_file_choice(OwnFile::Animation, model.wstring()).path, copy.wstring())
        << "the saved file becomes the model's own animation file";

    // A file that does not parse: the card says so, the animation stays.
    const fs::path bad = dir.path() / "bad.twanim";
    tw_test::write_all(bad, std::vector<uint8_t>{'v', 'e', 'r', 's', 'i', 'o', 'n', '\n'});
    {
        ScopedVariable open(L"TARNWICK_OPEN_CHOICE", bad.wstring());
        load_anim_file(s, w);
        ASSERT_TRUE(settled());
    }
    EXPECT_EQ(s.anim.anim_file_message, kAnimUnreadable);
    EXPECT_EQ(anim_file_status_text(s), kAnimUnreadable);
    EXPECT_EQ(s.animation.tracks.size(), 1u);
    EXPECT_EQ(s.anim.anim_file_path, copy.wstring());

    // An answer made for another model changes nothing here.
    auto other = std::make_unique<AnimFileAnswer>();
    other->ok = other->loaded = 1;
    other->path = (dir.path() / "other.obj").wstring();
    other->chosen_path = bounce.wstring();
    finish_anim_file(s, w, std::move(other));
    EXPECT_EQ(s.animation.tracks.size(), 1u);
    EXPECT_EQ(s.anim.anim_file_path, copy.wstring());
    DestroyWindow(w);
    ASSERT_TRUE(writes_settled());
}

}  // namespace

namespace {

// The model's own animation file is read with the model: the ".twanim"
// beside it, or the file its record names; a record saying it has none
// keeps the file beside it unread. Each case has a model of its own.
TEST(AnimFiles, TheModelsOwnAnimationFileIsReadWithIt) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    // The name the model's one object gets, from a first opening of it.
    const fs::path probe = dir.path() / "probe.obj";
    write_tetrahedron_obj(probe);
    std::string object;
    {
        HWND w = window_showing(probe);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        if (s.scene.nodes.empty()) ensure_default_node(s.scene);
        ASSERT_FALSE(s.scene.nodes.empty());
        object = s.scene.nodes[0].name;
        DestroyWindow(w);
    }
    auto doc = [&](int keys) {
        std::string text = "version 1\nname Own\nobject " + object + "\nlayer 1 1 Object\ntrack object 0 ty\n";
        for (int i = 0; i < keys; ++i) text += "key " + std::to_string(i) + " 1 linear auto\n";
        return std::vector<uint8_t>(text.begin(), text.end());
    };
    const fs::path named = dir.path() / "elsewhere.twanim";
    tw_test::write_all(named, doc(3));
    struct Case {
        const char* what;
        OwnFileChoice choice;
        size_t keys;  // 0: no animation read
        bool from_named;
    };
    const Case cases[] = {
        {"the file beside the model", {}, 2, false},
        {"the file the record names", {1, named.wstring()}, 3, true},
        {"a named file that is gone: the one beside", {1, (dir.path() / "gone.twanim").wstring()}, 2, false},
        {"the record says there is none", {2, L""}, 0, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stem = "model" + std::to_string(n++);
        const fs::path model = dir.path() / (stem + ".obj");
        const fs::path beside = dir.path() / (stem + ".twanim");
        fs::copy_file(probe, model);
        tw_test::write_all(beside, doc(2));
        if (c.choice.state != 0) { ASSERT_TRUE(save_own_file_choice(OwnFile::Animation, model.wstring(), c.choice)); }
        HWND w = window_showing(model);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        if (c.keys == 0) {
            EXPECT_TRUE(s.animation.tracks.empty());
            EXPECT_EQ(s.anim.anim_file_path, L"");
        } else {
            ASSERT_EQ(s.animation.tracks.size(), 1u);
            ASSERT_FALSE(s.animation.tracks[0].curves->empty());
            EXPECT_EQ(s.animation.tracks[0].curves->at(0).keys.size(), c.keys);
            EXPECT_EQ(s.anim.anim_file_path, (c.from_named ? named : beside).wstring());
        }
        DestroyWindow(w);
        ASSERT_TRUE(writes_settled());
    }
}

}  // namespace
