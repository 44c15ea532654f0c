#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "tarnwick/viewer_records/capture/capture_records.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

TEST(CaptureRequestRecord, DefaultsCarryTheRenderDefaults) {
    CaptureRequest r;
    EXPECT_EQ(r.fit.width, 0u);
    EXPECT_EQ(r.fit.height, 0u);
    EXPECT_EQ(r.fit.scale, 1u);
    EXPECT_EQ(r.samples, 256u);
    EXPECT_TRUE(r.plan.tiles.empty());
    EXPECT_EQ(r.plan.tile_width, 0u);
    EXPECT_FALSE(r.valid());
    // A capture started without its settings filled still sends a request
    // the helper accepts: every byte is the render request's default.
    const wire::RenderSettings defaults;
    EXPECT_EQ(std::memcmp(&r.settings, &defaults, sizeof defaults), 0);
    r.fit = {64, 32, 1, false};
    r.plan.tiles.resize(1);
    EXPECT_TRUE(r.valid());
    r.samples = 0;
    EXPECT_FALSE(r.valid());
}

TEST(CaptureRequestRecord, LogLines) {
    CaptureRequest r;
    r.fit.width = 1920;
    r.fit.height = 1080;
    r.samples = 4;
    r.plan.tile_width = 1920;
    r.plan.tile_height = 1080;
    r.plan.tiles = {{0, 0, 0, 0, 1920, 1080}};
    r.settings.flags &= ~(1u << 5);
    EXPECT_EQ(capture_log_line(r, 12.4),
              "capture: 1920x1080 in 1 tile(s) of 1920x1080 at 4 sample(s), background scene, ground off, took 12 ms");
    r.settings.background_a = 0;
    r.settings.flags |= 1u << 5;
    r.plan.tile_width = 1024;
    r.plan.tile_height = 1024;
    r.plan.tiles = {{0, 0, 0, 0, 1024, 1024}, {896, 0, 1024, 0, 896, 1024}, {0, 56, 0, 1024, 1024, 56},
                    {896, 56, 1024, 1024, 896, 56}};
    EXPECT_EQ(capture_log_line(r, 1500.6),
              "capture: 1920x1080 in 4 tile(s) of 1024x1024 at 4 sample(s), background transparent, ground on, "
              "took 1501 ms");
    EXPECT_EQ(capture_tile_log_line(r, 3), "capture: tile 4/4 at 896,56 (1024x1024 rendered, 896x56 kept)");
    EXPECT_EQ(capture_tile_log_line(r, 4), "");

    // The byte count is worked out in 64 bits: 40000 x 40000 x 4 is past 32.
    r.fit.width = 40000;
    r.fit.height = 40000;
    EXPECT_EQ(capture_allocation_log_line(r),
              "capture: 40000x40000 needs 6104 MB of destination and it could not be allocated");
    r.fit.width = 1;
    r.fit.height = 1;
    EXPECT_EQ(capture_allocation_log_line(r), "capture: 1x1 needs 1 MB of destination and it could not be allocated");
}

TEST(CaptureProductRecord, DefaultIsNothingAndMoveEmptiesTheSource) {
    CaptureProduct p;
    EXPECT_EQ(p.status, CaptureStatus::Nothing);
    EXPECT_TRUE(p.pixels.empty() && p.encoded.empty() && p.preview.empty() && p.message.empty());
    EXPECT_EQ(p.width + p.height + p.preview_width + p.preview_height, 0u);

    p.pixels.assign(16, 0x7F);
    p.encoded.assign(3, 1);
    p.preview.assign(8, 2);
    p.width = 2;
    p.height = 2;
    p.preview_width = 192;
    p.preview_height = 108;
    p.written_width = 9;
    p.over_ceiling = true;
    p.movie_frame_taken = true;
    p.status = CaptureStatus::Encode_Failed;
    p.message = "the encoder refused a frame of that size, a text past the short-string buffer";

    const CaptureProduct copy = p;
    EXPECT_EQ(copy.pixels, p.pixels);
    EXPECT_EQ(copy.message, p.message);

    CaptureProduct moved = std::move(p);
    EXPECT_EQ(moved.pixels.size(), 16u);
    EXPECT_EQ(moved.encoded.size(), 3u);
    EXPECT_EQ(moved.preview.size(), 8u);
    EXPECT_EQ(moved.status, CaptureStatus::Encode_Failed);
    EXPECT_EQ(moved.written_width, 9u);
    EXPECT_TRUE(moved.over_ceiling);
    EXPECT_EQ(moved.preview_width, 192u);
    EXPECT_EQ(moved.message, copy.message);
    EXPECT_TRUE(p.pixels.empty() && p.encoded.empty() && p.preview.empty() && p.message.empty());
    EXPECT_EQ(p.width, 2u);  // numbers are copied

    CaptureProduct assigned;
    assigned.pixels.assign(4, 0);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.pixels.size(), 16u);
    EXPECT_TRUE(moved.pixels.empty() && moved.encoded.empty() && moved.preview.empty() && moved.message.empty());
}

TEST(CaptureEncodeRecord, DefaultIsAPngAndMoveTakesTheJoints) {
    CaptureEncode e;
    EXPECT_NE(e.kind, 1);  // PNG
    EXPECT_EQ(e.still_too, 1u);
    EXPECT_EQ(e.jpeg_quality, 0);
    EXPECT_EQ(e.jpeg_limits, nullptr);
    EXPECT_EQ(e.joints, nullptr);
    e.joints = std::make_shared<std::vector<CaptureJoint>>(2);
    e.jpeg_quality = 44;
    const std::weak_ptr<const std::vector<CaptureJoint>> watch = e.joints;
    CaptureEncode moved = std::move(e);
    EXPECT_EQ(e.joints, nullptr);
    EXPECT_EQ(moved.jpeg_quality, 44);
    moved = CaptureEncode{};
    EXPECT_TRUE(watch.expired());  // the last holder released it
}

TEST(CapturePlaceRecord, SameOrbitAsTheSceneCamera) {
    const CapturePlace place;
    const SceneState scene;
    EXPECT_EQ(place.yaw, scene.cam_yaw);
    EXPECT_EQ(place.pitch, scene.cam_pitch);
    EXPECT_EQ(place.fov, scene.cam_fov);
    const double degree = 3.14159265358979323846 / 180.0;
    EXPECT_NEAR(place.yaw, 35 * degree, 1e-6);
    EXPECT_NEAR(place.pitch, 25 * degree, 1e-6);
    EXPECT_NEAR(place.fov, 40 * degree, 1e-6);
    EXPECT_EQ(place.flag, 0);
    EXPECT_TRUE(place.name.empty());
    CapturePlaces places;
    EXPECT_TRUE(places.places.empty());
    EXPECT_EQ(places.start, -1);
}
