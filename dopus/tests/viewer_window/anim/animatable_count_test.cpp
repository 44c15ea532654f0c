// The count of things the scene could animate: whole placed objects (or the
// shown model alone when it has geometry), plus scene cameras with keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/composition/objects/scene_objects.h"
#include "viewer_window/anim/animatable_count.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/viewer_state.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// One letter an object: f a file, g a group, G a hidden group, p a piece
// of object 0, h a hidden file; a digit after a letter makes it follow that object.
std::vector<SceneObjectSource> objects_of(const std::string& text) {
    std::vector<SceneObjectSource> out;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            out.back().parent = c - '0';
            continue;
        }
        SceneObjectSource o;
        o.is_group = c == 'g' || c == 'G';
        if (c == 'p') o.piece_index = 3, o.piece = 0;
        o.hidden = c == 'h' || c == 'G';
        out.push_back(std::move(o));
    }
    return out;
}

TEST(AnimatableCount, ObjectsOrTheModelAndKeyedCameras) {
    HiddenViewer v;
    ViewerState& s = v.s;
    const struct {
        const char* what;
        ContentKind content_kind;
        bool geometry;
        const char* objects;
        int32_t cameras, keyed_cameras;
        size_t count;
    } rows[] = {
        {"nothing shown", ContentKind::nothing, false, "", 0, 0, 0},
        {"a model alone", ContentKind::model, true, "", 0, 0, 1},
        {"a model without geometry", ContentKind::model, false, "", 0, 0, 0},
        {"a picture", ContentKind::picture, true, "", 0, 0, 0},
        {"the opened file as the one object", ContentKind::model, true, "f", 0, 0, 1},
        {"two files", ContentKind::model, true, "ff", 0, 0, 2},
        {"groups and pieces do not count", ContentKind::model, true, "fgp0f1", 0, 0, 2},
        {"hidden, or in a hidden group", ContentKind::model, true, "ffhGf3", 0, 0, 2},
        {"hidden group's hidden members only", ContentKind::model, false, "hf0", 0, 0, 0},
        {"cameras count only with keys", ContentKind::model, true, "", 3, 1, 2},
        {"objects and keyed cameras", ContentKind::model, true, "fff", 2, 2, 5},
        {"keyed cameras without a model", ContentKind::nothing, false, "", 2, 2, 2},
    };
    for (const auto& row : rows) {
        s.content_kind = row.content_kind;
        s.scene = Scene{};
        if (row.geometry) s.scene.indices = SharedVec<uint32_t>(std::vector<uint32_t>{0, 1, 2});
        s.objects = objects_of(row.objects);
        s.animation.cameras.assign(size_t(row.cameras), AnimCamera{});
        s.animation.tracks.clear();
        Track t = make_track("Cameras");
        for (int32_t k = 0; k < row.keyed_cameras; ++k) {
            Curve c = make_curve(kTargetCamera, k, kPropLens);
            c.set_key(make_key(1.0f, 50.0f));
            track_curves(t).push_back(std::move(c));
        }
        // A camera curve without keys counts for nothing.
        track_curves(t).push_back(make_curve(kTargetCamera, row.cameras - 1, kPropLens));
        s.animation.tracks.push_back(std::move(t));
        EXPECT_EQ(keyed_camera_count(s), size_t(row.keyed_cameras)) << row.what;
        EXPECT_EQ(animatable_count(s), row.count) << row.what;
    }
}

}  // namespace
