// Landscape surfaces: which floors the surface layers want, the slot a
// decoded surface goes to, the picture sizes a surface accepts, the decode
// job, and on the real device the per-frame step (failures, waiting, slot
// reuse, teardown) and a staged surface copied into its array layer with
// its mip chain, also through a whole frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "engine/frame/draw_frame.h"
#include "engine/frame/place_request.h"
#include "gpu/platform.h"
#include "gpu/vk_dispatch.h"
#include "gpu_test_support.h"
#include "passes/floor/floor.h"
#include "passes/landscape_surfaces/surface_arrays.h"
#include "target/target.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/writer/writer.h"
#include "test_support.h"

namespace tarnwick::render {
namespace {

namespace fs = std::filesystem;
using tw_render_test::GpuTest;

// 64-byte layer records: kind at 0, user hash at 8, surface value at 16.
struct Layer_Bytes {
    std::vector<uint8_t> bytes;
    void add(uint32_t kind, float value = 0.0f, uint64_t hash = 0) {
        const size_t at = bytes.size();
        bytes.resize(at + landscape_layer_record_bytes);
        std::memcpy(&bytes[at], &kind, 4);
        std::memcpy(&bytes[at + 8], &hash, 8);
        std::memcpy(&bytes[at + 16], &value, 4);
    }
    void into(Request_View& request) const {
        request.landscape.layer_count = uint32_t(bytes.size() / landscape_layer_record_bytes);
        request.landscape.layers = bytes;
    }
};

Surface_Key library(int32_t n) { return {n, 0}; }
Surface_Key user(uint64_t hash) { return {0, hash}; }

TEST(LandscapeSurfaces, WantedKeysOfTheSurfaceLayers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float value;
        uint64_t hash;
        bool wants;
        Surface_Key key;
    } cases[] = {
        {12.7f, 0, true, library(12)},  {1.0f, 0x55, true, library(1)},  {13.0f, 0, false, {}},
        {0.5f, 0, false, {}},           {0.0f, 0, false, {}},            {0.0f, 0x1A2B, true, user(0x1A2B)},
        {-0.0f, 0x77, true, user(0x77)}, {-3.0f, 0x77, false, {}},       {nan, 0x77, false, {}},
        {1e30f, 0, false, {}},
    };
    for (const auto& c : cases) {
        Layer_Bytes layers;
        layers.add(landscape_surface_kind, c.value, c.hash);
        Request_View request;
        layers.into(request);
        const Surface_Wants wants = landscape_wanted_surfaces(landscape_surface_layers(request));
        ASSERT_EQ(wants.count, c.wants ? 1u : 0u) << c.value << " " << c.hash;
        if (c.wants) {
            EXPECT_EQ(wants.keys[0], c.key) << c.value;
        }
    }

    // Nine surface layers between shaping and erosion layers: the first
    // eight surface layers count, in order; a key wanted twice is one want.
    Layer_Bytes mixed;
    mixed.add(3);
    for (int i = 1; i <= 9; ++i) {
        mixed.add(landscape_surface_kind, float(i == 4 ? 2 : i));
        if (i == 2) mixed.add(10, 5.0f);
    }
    Request_View request;
    mixed.into(request);
    const Surface_Layers layers = landscape_surface_layers(request);
    ASSERT_EQ(layers.count, 8u);
    EXPECT_EQ(layers.records[2], mixed.bytes.data() + 4 * landscape_layer_record_bytes);
    const Surface_Wants wants = landscape_wanted_surfaces(layers);
    ASSERT_EQ(wants.count, 7u);
    const int32_t expected[] = {1, 2, 3, 5, 6, 7, 8};
    for (uint32_t i = 0; i < wants.count; ++i) EXPECT_EQ(wants.keys[i], library(expected[i])) << i;
    // A layer count beyond the bytes sent reads no further than the bytes.
    request.landscape.layer_count = 100;
    EXPECT_EQ(landscape_surface_layers(request).count, 8u);
    request.landscape.layers = std::span<const uint8_t>(mixed.bytes.data(), 100);
    EXPECT_EQ(landscape_surface_layers(request).count, 0u);
}

TEST(LandscapeSurfaces, SlotChoiceKeepsWantedSurfaces) {
    // Slots described as (library key, filled); wanted keys; slots in the
    // upload list; the slot a new surface goes to.
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, bool>> slots;
        std::vector<int32_t> wanted;
        std::vector<int32_t> uploading;
        int32_t slot;
    };
    const Case cases[] = {
        {"empty arrays", {}, {1}, {}, 0},
        {"first unfilled slot", {{1, true}, {2, true}}, {1, 2, 3}, {}, 2},
        {"unfilled beats unwanted", {{9, true}, {1, true}}, {1, 3}, {}, 2},
        {"uploading slots are taken", {{1, false}, {2, false}}, {1, 2, 3}, {0, 1}, 2},
        {"every slot wanted",
         {{1, true}, {2, true}, {3, true}, {4, true}, {5, true}, {6, true}, {7, true}, {8, true}},
         {1, 2, 3, 4, 5, 6, 7, 8},
         {},
         -1},
        {"an unwanted filled slot is reused",
         {{1, true}, {2, true}, {3, true}, {11, true}, {5, true}, {6, true}, {7, true}, {8, true}},
         {1, 2, 3, 4, 5, 6, 7, 8},
         {},
         3},
        {"unwanted but uploading",
         {{1, true}, {2, true}, {3, true}, {11, false}, {5, true}, {6, true}, {7, true}, {8, true}},
         {1, 2, 3, 4, 5, 6, 7, 8},
         {3},
         -1},
    };
    for (const Case& c : cases) {
        Surface_Arrays arrays;
        for (size_t i = 0; i < surface_slot_count; ++i)
            arrays.slots[i] = i < c.slots.size() ? Surface_Slot{library(c.slots[i].first), c.slots[i].second}
                                                 : Surface_Slot{};
        Surface_Wants wanted;
        for (int32_t w : c.wanted) wanted.keys[wanted.count++] = library(w);
        for (int32_t s : c.uploading) arrays.uploads.push_back({s, 0, 0});
        EXPECT_EQ(surface_slot_for_upload(arrays, wanted), c.slot) << c.what;
    }
    Surface_Arrays arrays;
    arrays.slots[5] = {user(7), false};
    EXPECT_EQ(surface_layer_slot(arrays, user(7)), -1);  // staged, not yet copied
    arrays.slots[5].filled = true;
    EXPECT_EQ(surface_layer_slot(arrays, user(7)), 5);
    EXPECT_EQ(surface_layer_slot(arrays, user(8)), -1);
}

// A square picture of `channels` channels whose texel (x, y) channel k is
// `pattern(x, y, k)`.
template <typename F>
std::vector<uint8_t> png(uint32_t side, uint8_t channels, F pattern, uint32_t height = 0) {
    const uint32_t h = height ? height : side;
    std::vector<uint8_t> px(size_t(side) * h * channels);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < side; ++x)
            for (uint32_t k = 0; k < channels; ++k) px[(size_t(y) * side + x) * channels + k] = pattern(x, y, k);
    return encode_png_channels(px, side, h, channels);
}

TEST(LandscapeSurfaces, PictureSizesAndReduction) {
    const tw_test::TempDir dir;
    const auto flat = [](uint32_t, uint32_t, uint32_t k) { return uint8_t(40 + 50 * k); };
    const struct {
        uint32_t side, height;
        uint8_t channels;
        const char* error;  // nullptr: loads
    } cases[] = {
        {1024, 0, 4, nullptr},
        {1024, 0, 3, nullptr},
        {512, 0, 4, "not a power of two of at least 1024"},
        {1536, 0, 4, "not a power of two of at least 1024"},
        {2048, 1024, 4, "is not square"},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / "p.png";
        tw_test::write_all(file, png(c.side, c.channels, flat, c.height));
        const auto r = surface_load(file.string(), 4);
        if (!c.error) {
            ASSERT_TRUE(r.ok()) << c.side << ": " << r.error();
            ASSERT_EQ(r->size(), surface_albedo_bytes);
            EXPECT_EQ((*r)[0], 40);
            EXPECT_EQ((*r)[2], 140);
            EXPECT_EQ((*r)[3], c.channels == 4 ? 190 : 255);
        } else {
            ASSERT_FALSE(r.ok()) << c.side;
            EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
        }
    }
    // A 2048 normal map (two channels as they are) halves to 1024 by rounded
    // 2 x 2 means: R alternates 0 and 3 along x, G counts rows.
    const fs::path normal = dir / "n.png";
    tw_test::write_all(normal, png(2048, 2, [](uint32_t x, uint32_t y, uint32_t k) {
                           return uint8_t(k == 0 ? (x & 1) * 3 : (y & 255));
                       }));
    const auto r = surface_load(normal.string(), 2);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->size(), surface_normal_bytes);
    EXPECT_EQ((*r)[0], 2);                      // (0 + 3 + 0 + 3 + 2) / 4
    EXPECT_EQ((*r)[1], 1);                      // rows 0 and 1: (0 + 0 + 1 + 1 + 2) / 4
    EXPECT_EQ((*r)[(5 * 1024 + 9) * 2 + 1], 11);  // rows 10 and 11
}

// A user floor's two pictures in APPDATA's prepared floors folder: `options`
// names the folder as APPDATA, and so do the options of the device given,
// for the record's life.
struct User_Floors {
    tw_test::TempDir dir;
    fs::path folder = dir / "Tarnwick/floors/prepared";
    Helper_Options options;
    Device* device = nullptr;
    std::optional<std::string> before;
    explicit User_Floors(Device* on = nullptr) : device(on) {
        fs::create_directories(folder);
        options.app_data = dir.path().string();
        if (!device) return;
        before = device->options.app_data;
        device->options.app_data = options.app_data;
    }
    ~User_Floors() {
        if (device) device->options.app_data = before;
    }
    User_Floors(const User_Floors&) = delete;
    User_Floors& operator=(const User_Floors&) = delete;
    // Albedo all `colour`; normal R a checkerboard of 0 and 255, G `tag`.
    void add(uint64_t hash, std::array<uint8_t, 4> colour, uint8_t tag) const {
        const std::string stem = floor_hash_stem(hash);
        tw_test::write_all(folder / (stem + "_albedo.png"),
                           png(1024, 4, [&](uint32_t, uint32_t, uint32_t k) { return colour[k]; }));
        tw_test::write_all(folder / (stem + "_normal.png"), png(1024, 2, [&](uint32_t x, uint32_t y, uint32_t k) {
                               return uint8_t(k == 0 ? ((x + y) & 1) * 255 : tag);
                           }));
    }
};

TEST(LandscapeSurfaces, DecodeJobs) {
    const User_Floors floors;
    floors.add(0x1A2B, {200, 40, 90, 255}, 7);
    const struct {
        Surface_Key key;
        bool success;
    } cases[] = {
        {user(0x1A2B), true},
        {user(0x1A2C), false},  // no such pictures
        {library(13), false},
        {library(0), false},
    };
    for (const auto& c : cases) {
        Surface_Decode_Job job;
        job.key = c.key;
        job.user_folder = floor_user_dir(floors.options);
        surface_decode(job);
        EXPECT_TRUE(job.done.load());
        EXPECT_EQ(job.success.load(), c.success) << c.key.library << " " << c.key.user;
        if (c.success) {
            ASSERT_EQ(job.albedo.size(), surface_albedo_bytes);
            ASSERT_EQ(job.normal.size(), surface_normal_bytes);
            EXPECT_EQ(job.albedo[1], 40);
            EXPECT_EQ(job.normal[1], 7);
            EXPECT_EQ(job.normal[2], 255);  // texel (1, 0)
        }
    }
    // Without APPDATA a user floor has no folder.
    Surface_Decode_Job job;
    job.key = user(0x1A2B);
    job.user_folder = floor_user_dir(Helper_Options{});
    surface_decode(job);
    EXPECT_TRUE(job.done.load());
    EXPECT_FALSE(job.success.load());
}

class LandscapeSurfacesGpu : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(render_target_create(device(), target), Vk_Error::None);
        context = &context_acquire(target->pool);
        tw_render_test::clear_log();
    }
    void TearDown() override {
        if (device().device) vk.vkDeviceWaitIdle(device().device);
        if (target) {
            landscape_surfaces_destroy(arrays);
            gpu_buffer_destroy(target->allocator, readback);
        }
        if (context) context_release(target->pool, *context);
        render_target_destroy();
        GpuTest::TearDown();
    }
    // A request whose surface layers want `keys`; `complete` sets flags bit 0.
    void want(const std::vector<Surface_Key>& keys, bool complete) {
        layers = Layer_Bytes{};
        layers.add(1);
        for (const Surface_Key& k : keys)
            layers.add(landscape_surface_kind, k.user ? 0.0f : float(k.library), k.user);
        request = Request_View{};
        layers.into(request);
        request.header.settings.flags = complete ? 1u : 0u;
    }
    void prepare() { landscape_surfaces_prepare(arrays, *context, request); }
    // A finished decode that no thread runs, as the collection finds it.
    void inject_finished(const Surface_Key& key, uint8_t shade) {
        auto job = std::make_unique<Surface_Decode_Job>();
        job->key = key;
        job->albedo.assign(surface_albedo_bytes, shade);
        job->normal.assign(surface_normal_bytes, shade);
        job->success = true;
        job->done = true;
        arrays.jobs.push_back(std::move(job));
    }
    // Records the surface stage in one submission.
    void record() {
        ASSERT_EQ(begin_one_shot(*context), Vk_Error::None);
        landscape_surfaces_record(context->command_buffer, arrays);
        ASSERT_EQ(submit_and_wait(*context), Vk_Error::None);
    }
    size_t lines_with(const std::string& text) {
        size_t n = 0;
        for (const std::string& line : tw_render_test::log_lines()) n += line.find(text) != std::string::npos;
        return n;
    }

    Render_Target* target = nullptr;
    Render_Context* context = nullptr;
    Surface_Arrays arrays;
    Layer_Bytes layers;
    Request_View request;
    Gpu_Buffer readback;
};

TEST_F(LandscapeSurfacesGpu, AFailedDecodeIsLoggedOnceAndNeverRetried) {
    const User_Floors floors(&device());  // an empty folder
    want({user(0xBAD), library(13)}, true);
    prepare();
    EXPECT_TRUE(arrays.jobs.empty());
    ASSERT_EQ(arrays.failed.size(), 1u);
    EXPECT_EQ(arrays.failed[0], user(0xBAD));
    EXPECT_FALSE(arrays.pending);
    EXPECT_TRUE(arrays.uploads.empty());
    for (int frame = 0; frame < 3; ++frame) {
        want({user(0xBAD)}, false);
        prepare();
        EXPECT_TRUE(arrays.jobs.empty()) << "retried";
        EXPECT_FALSE(arrays.pending);
    }
    EXPECT_EQ(lines_with("[WARN] tarnwick_render: a landscape surface's floor user floor 0000000000000bad did "
                         "not load"),
              1u)
        << tw_render_test::log_text();
}

TEST_F(LandscapeSurfacesGpu, CompleteRendersWaitAndOthersReportPending) {
    const User_Floors floors(&device());
    floors.add(0x11, {10, 20, 30, 255}, 1);
    floors.add(0x22, {40, 50, 60, 255}, 2);
    // flags bit 0: the decode is waited for and staged in the same frame.
    want({user(0x11)}, true);
    prepare();
    EXPECT_FALSE(arrays.pending);
    ASSERT_EQ(arrays.uploads.size(), 1u);
    EXPECT_TRUE(arrays.jobs.empty());
    ASSERT_NO_FATAL_FAILURE(record());
    EXPECT_GE(surface_layer_slot(arrays, user(0x11)), 0);

    // Without it every frame before the staging reports the surface pending
    // and the resident one stays.
    want({user(0x11), user(0x22)}, false);
    int frames = 0;
    for (; frames < 2000; ++frames) {
        prepare();
        if (!arrays.uploads.empty()) break;
        EXPECT_TRUE(arrays.pending) << frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(arrays.uploads.size(), 1u);
    EXPECT_FALSE(arrays.pending);  // staged counts as arriving
    ASSERT_NO_FATAL_FAILURE(record());
    EXPECT_GE(surface_layer_slot(arrays, user(0x22)), 0);
    EXPECT_GE(surface_layer_slot(arrays, user(0x11)), 0);
    prepare();
    EXPECT_FALSE(arrays.pending);
    EXPECT_TRUE(arrays.uploads.empty());
    EXPECT_TRUE(arrays.jobs.empty());
}

TEST_F(LandscapeSurfacesGpu, FilledSlotsAreReusedOnlyWhenNoLongerWanted) {
    // All eight slots hold wanted surfaces: a late decode of a surface no
    // longer wanted finds no slot and is not staged.
    std::vector<Surface_Key> eight;
    for (int32_t i = 1; i <= 8; ++i) eight.push_back(library(i));
    want(eight, false);
    ASSERT_EQ(surface_arrays(arrays, target->allocator), Vk_Error::None);
    for (uint32_t i = 0; i < surface_slot_count; ++i) arrays.slots[i] = {eight[i], true};
    inject_finished(library(11), 9);
    prepare();
    EXPECT_TRUE(arrays.uploads.empty());
    EXPECT_TRUE(arrays.jobs.empty());
    EXPECT_FALSE(arrays.pending);
    for (uint32_t i = 0; i < surface_slot_count; ++i) EXPECT_EQ(arrays.slots[i].key, eight[i]);

    // Library 4 is no longer wanted and a user floor is: its slot goes to the
    // newcomer.
    eight[3] = user(0x44);
    want(eight, false);
    inject_finished(user(0x44), 9);
    prepare();
    ASSERT_EQ(arrays.uploads.size(), 1u);
    EXPECT_EQ(arrays.uploads[0].slot, 3);
    EXPECT_EQ(arrays.slots[3].key, user(0x44));
    EXPECT_FALSE(arrays.slots[3].filled);
    ASSERT_NO_FATAL_FAILURE(record());
    EXPECT_EQ(surface_layer_slot(arrays, user(0x44)), 3);
}

TEST_F(LandscapeSurfacesGpu, StagedSurfacesLandInTheirLayersWithMips) {
    const User_Floors floors(&device());
    floors.add(0x11, {200, 40, 90, 255}, 50);
    floors.add(0x22, {30, 160, 220, 128}, 60);
    want({user(0x11), user(0x22)}, true);
    prepare();
    ASSERT_EQ(arrays.uploads.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(record());
    EXPECT_EQ(arrays.albedo.layout, uint32_t(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
    const int32_t slots[2] = {surface_layer_slot(arrays, user(0x11)), surface_layer_slot(arrays, user(0x22))};
    ASSERT_GE(slots[0], 0);
    ASSERT_GE(slots[1], 0);
    ASSERT_NE(slots[0], slots[1]);

    // Texels (0, 0) and (1, 0) of mips 0 and 4 of both layers of both arrays,
    // 4 bytes each.
    ASSERT_EQ(alloc_buffer(target->allocator, readback, 64, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, true, false),
              Vk_Error::None);
    ASSERT_EQ(begin_one_shot(*context), Vk_Error::None);
    const VkCommandBuffer cb = context->command_buffer;
    std::vector<VkBufferImageCopy> albedo_regions, normal_regions;
    uint64_t at = 0;
    for (int s = 0; s < 2; ++s)
        for (uint32_t mip : {0u, 4u}) {
            VkBufferImageCopy r{};
            r.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, mip, uint32_t(slots[s]), 1};
            r.imageExtent = {2, 1, 1};
            r.bufferOffset = at;
            albedo_regions.push_back(r);
            r.bufferOffset = at + 32;
            normal_regions.push_back(r);
            at += 8;
        }
    for (Gpu_Image* image : {&arrays.albedo, &arrays.normal})
        image_transition(cb, *image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                         VK_ACCESS_2_TRANSFER_READ_BIT);
    vk.vkCmdCopyImageToBuffer(cb, arrays.albedo.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer,
                              uint32_t(albedo_regions.size()), albedo_regions.data());
    // The normal array has two bytes a texel: its texels pack into the first
    // four bytes of each eight.
    vk.vkCmdCopyImageToBuffer(cb, arrays.normal.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer,
                              uint32_t(normal_regions.size()), normal_regions.data());
    for (Gpu_Image* image : {&arrays.albedo, &arrays.normal})
        image_transition(cb, *image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                         VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    VkMemoryBarrier2 host{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    host.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    host.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    host.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
    host.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.memoryBarrierCount = 1;
    dep.pMemoryBarriers = &host;
    vk.vkCmdPipelineBarrier2(cb, &dep);
    ASSERT_EQ(submit_and_wait(*context), Vk_Error::None);
    allocation_invalidate(target->allocator, readback.allocation);
    const auto* p = static_cast<const uint8_t*>(readback.allocation.mapped);
    const uint8_t albedo[2][4] = {{200, 40, 90, 255}, {30, 160, 220, 128}};
    const uint8_t tag[2] = {50, 60};
    for (int s = 0; s < 2; ++s) {
        for (int m = 0; m < 2; ++m) {
            const uint8_t* a = p + (s * 2 + m) * 8;
            const uint8_t* n = p + 32 + (s * 2 + m) * 8;
            for (int k = 0; k < 4; ++k) {
                // A flat albedo keeps its colour down the chain (sRGB
                // filtering may move it by one step).
                EXPECT_NEAR(a[k], albedo[s][k], 1) << "surface " << s << " mip " << m * 4 << " channel " << k;
                EXPECT_NEAR(a[4 + k], albedo[s][k], 1) << "surface " << s << " mip " << m * 4 << " channel " << k;
            }
            EXPECT_EQ(n[1], tag[s]);
            EXPECT_EQ(n[3], tag[s]);
            if (m == 0) {
                // The checkerboard as uploaded.
                EXPECT_EQ(n[0], 0) << s;
                EXPECT_EQ(n[2], 255) << s;
            } else {
                // Blurred to its mean by the mip chain.
                EXPECT_NEAR(n[0], 128, 2) << s;
                EXPECT_NEAR(n[2], 128, 2) << s;
            }
        }
    }
}

TEST_F(LandscapeSurfacesGpu, TeardownAndANewAllocatorJoinEveryDecode) {
    const User_Floors floors(&device());
    floors.add(0x11, {1, 2, 3, 255}, 1);
    floors.add(0x22, {4, 5, 6, 255}, 2);
    // Jobs still decoding are joined by the teardown.
    want({user(0x11), user(0x22)}, false);
    prepare();
    EXPECT_FALSE(arrays.jobs.empty());
    landscape_surfaces_destroy(arrays);
    EXPECT_TRUE(arrays.jobs.empty());
    EXPECT_EQ(arrays.albedo.image, VK_NULL_HANDLE);
    EXPECT_EQ(arrays.allocator, nullptr);

    // Arrays of another allocator (another device) are dropped with their
    // jobs and made again for the context's.
    Gpu_Allocator other = allocator_init_forced(device(), 256ull << 20);
    ASSERT_EQ(surface_arrays(arrays, other), Vk_Error::None);
    arrays.slots[0] = {user(0x11), true};
    inject_finished(user(0x99), 1);
    prepare();
    EXPECT_EQ(arrays.allocator, &target->allocator);
    EXPECT_NE(arrays.albedo.image, VK_NULL_HANDLE);
    EXPECT_EQ(surface_layer_slot(arrays, user(0x11)), -1);  // the old slots went with the old arrays
    EXPECT_TRUE(arrays.pending);
    landscape_surfaces_destroy(arrays);
    allocator_destroy(other);
}

// Through a whole frame: the surface is decoded, staged, copied by the
// recorder and bound, and the accumulation starts again for it.
class LandscapeSurfacesFrame : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
};

TEST_F(LandscapeSurfacesFrame, AStagedSurfaceRestartsTheAccumulation) {
    const User_Floors floors(&device());
    floors.add(0x5151, {90, 90, 200, 255}, 3);
    Scene scene;
    scene.positions = std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    scene.normals = std::vector<Vec3>{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    scene.has_normals = 1;
    scene.indices = std::vector<uint32_t>{0, 1, 2};
    scene.triangle_materials = std::vector<uint32_t>{0};
    scene.materials.push_back(Material{});
    scene.bounds.min_x = scene.bounds.min_y = scene.bounds.min_z = scene.bounds.max_z = 0.0f;
    scene.bounds.max_x = scene.bounds.max_y = 1.0f;
    scene.revision = 1;
    Camera camera;
    camera.eye = {0.5f, 0.5f, 3.0f};
    camera.target = {0.5f, 0.5f, 0.0f};
    camera.up = {0, 1, 0};
    camera.fov_y_radians = 0.8f;
    camera.near_z = 0.1f;
    camera.far_z = 50.0f;
    wire::RenderSettings settings;
    settings.output_width = 16;
    settings.output_height = 16;
    settings.flags = 1u;  // complete: wait for the surfaces
    const std::vector<uint8_t> bytes =
        wire::write_request({.scene = scene, .camera = camera, .settings = settings,
                             .lights = wire::default_light_rig(), .request_id = 1, .sample_budget = 2});
    ASSERT_FALSE(bytes.empty());
    std::vector<uint64_t> storage((bytes.size() + 7) / 8);
    std::memcpy(storage.data(), bytes.data(), bytes.size());
    Request_View view;
    Request_Scratch scratch;
    ASSERT_EQ(read_request({reinterpret_cast<const uint8_t*>(storage.data()), bytes.size()}, nullptr, view, scratch),
              Parse_Error::None);
    std::vector<float> pixels(16 * 16 * 4);
    Place_Outputs out;
    out.picture_floats = pixels;
    ASSERT_EQ(place_request(device(), view, out), Vk_Error::None);
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    Render_Context& c = t->pool.contexts[0];
    EXPECT_EQ(c.accumulator_a.samples, 2u);

    // The same request with a surface layer: the whole budget again, with the
    // surface resident by the end of the frame.
    Layer_Bytes layers;
    layers.add(landscape_surface_kind, 0.0f, 0x5151);
    layers.into(view);
    ASSERT_EQ(place_request(device(), view, out), Vk_Error::None);
    Surface_Arrays& arrays = t->forward.landscape.surfaces;
    EXPECT_EQ(surface_layer_slot(arrays, user(0x5151)), 0);
    EXPECT_TRUE(arrays.uploads.empty());
    EXPECT_EQ(c.accumulator_a.samples, 2u);
    EXPECT_FALSE(landscape_building());
    EXPECT_EQ(arrays.bound_view, arrays.albedo.view);
    EXPECT_EQ(arrays.bound_sets, t->forward.scene.material_sets);
    EXPECT_FALSE(t->forward.scene.material_sets.empty());
}

}  // namespace
}  // namespace tarnwick::render
