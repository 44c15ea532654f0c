// Shader loading and the pipeline fallback chain on the real device, with
// TARNWICK_REFUSE_PIPELINE making chosen shaders look refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "gpu/pipeline.h"
#include "gpu/pipeline_cache.h"
#include "gpu/platform.h"
#include "gpu/spirv.h"
#include "gpu/vk_dispatch.h"
#include "gpu_test_support.h"
#include "passes/forward/forward_setup.h"
#include "target/target.h"
#include "tarnwick/base/files.h"
#include "test_support.h"

namespace tarnwick::render {
namespace {

namespace fs = std::filesystem;
using tw_render_test::GpuTest;
using tw_render_test::log_contains;
using tw_render_test::ShaderFolder;

int count_lines_with(const std::string& fragment) {
    int n = 0;
    for (const std::string& line : tw_render_test::log_lines()) n += line.find(fragment) != std::string::npos;
    return n;
}

// ---- manifest and SPIR-V checks --------------------------------------------------

TEST(ShaderManifest, ParsesAndRefusesMalformedLines) {
    auto ok = parse_shader_manifest("a.frag abc 100\r\n\n   \nb.vert def  8\nc.comp 00 0", "m");
    ASSERT_TRUE(ok.ok()) << ok.error();
    ASSERT_EQ(ok->size(), 3u);
    EXPECT_EQ((*ok)[1].name, "b.vert");
    EXPECT_EQ((*ok)[1].bytes, 8);
    EXPECT_EQ((*ok)[2].bytes, 0);
    auto two = parse_shader_manifest("a x 1\nb x 2\nc x 3\nd x 4\n  e f  \n", "dir/shaders.manifest");
    EXPECT_EQ(two.error(), "dir/shaders.manifest line 5: expected `<name> <sha256> <bytes>`, got \"e f\"");
    auto bad = parse_shader_manifest("a x 12z\n", "m");
    EXPECT_EQ(bad.error(), "m line 1: \"12z\" is not a byte count");
}

TEST(ShaderManifest, SpirvChecks) {
    std::vector<uint8_t> good(24, 0);
    good[0] = 0x03, good[1] = 0x02, good[2] = 0x23, good[3] = 0x07;
    EXPECT_TRUE(check_spv(good, 24, "f").ok());
    EXPECT_TRUE(check_spv(good, 0, "f").ok());
    EXPECT_EQ(check_spv(good, 1000, "f").error(),
              "f is truncated or corrupt: shaders.manifest records 1000 bytes, the file holds 24");
    EXPECT_EQ(check_spv(std::vector<uint8_t>(22), 0, "f").error(), "f is not a whole number of SPIR-V words: 22 bytes");
    EXPECT_EQ(check_spv(std::vector<uint8_t>(4), 0, "f").error(), "f is shorter than a SPIR-V header: 4 bytes");
    std::vector<uint8_t> swapped(good);
    std::reverse(swapped.begin(), swapped.begin() + 4);
    EXPECT_EQ(check_spv(swapped, 0, "f").error(),
              "f does not start with the SPIR-V magic (got 0x03022307, want 0x07230203)");
}

TEST(ShaderLoad, ManifestSizeIsCheckedAndABadManifestIsIgnored) {
    // A device record without a device: load_shader reads only its options,
    // which name the test's own folder.
    Device none;
    ShaderFolder folder(none, false);
    VkShaderModule module = VK_NULL_HANDLE;
    const auto size = fs::file_size(folder.dir.path() / "forward.frag.spv");
    folder.manifest("forward.frag 00 " + std::to_string(size + 4) + "\n");
    tw_render_test::clear_log();
    EXPECT_EQ(load_shader(none, "forward.frag", module), Vk_Error::Shader_Missing);
    EXPECT_TRUE(log_contains("shader forward.frag could not be loaded: "));
    EXPECT_TRUE(log_contains("is truncated or corrupt: shaders.manifest records " + std::to_string(size + 4) +
                             " bytes, the file holds " + std::to_string(size)));
    EXPECT_EQ(module, VK_NULL_HANDLE);
    tw_render_test::clear_log();
    EXPECT_EQ(load_shader(none, "no_such.frag", module), Vk_Error::Shader_Missing);
    EXPECT_TRUE(log_contains("no_such.frag.spv could not be read ("));
}

TEST_F(GpuTest, ShaderLoadsWithoutAManifestAndWithABrokenOne) {
    ShaderFolder folder(device(), false);
    VkShaderModule module = VK_NULL_HANDLE;
    ASSERT_EQ(load_shader(device(), "forward.frag", module), Vk_Error::None);
    vk.vkDestroyShaderModule(device().device, module, nullptr);
    // A broken fifth line discards the whole manifest, wrong sizes included.
    folder.manifest("forward.frag 00 1000\na 0 1\nb 0 1\nc 0 1\nbroken line\n");
    ASSERT_EQ(load_shader(device(), "forward.frag", module), Vk_Error::None);
    vk.vkDestroyShaderModule(device().device, module, nullptr);
    // A name with ".spv" does not match the shader.
    folder.manifest("forward.frag.spv 00 1000\n");
    ASSERT_EQ(load_shader(device(), "forward.frag", module), Vk_Error::None);
    vk.vkDestroyShaderModule(device().device, module, nullptr);
}

// ---- fallback chain -----------------------------------------------------

// The atlas face's fragment shader after the one-triangle vertex shader
// needs only push constants and no vertex input.
VkPipelineLayout push_only_layout(const Device& device) {
    const VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 80};
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &push;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    EXPECT_EQ(vk.vkCreatePipelineLayout(device.device, &info, nullptr, &layout), VK_SUCCESS);
    return layout;
}

Graphics_Pipeline_Desc shadow_tile_desc(VkPipelineLayout layout, bool depth_only) {
    Graphics_Pipeline_Desc desc;
    desc.vert = "fullscreen.vert";
    desc.frag = "shadow_tile.frag";
    desc.layout = layout;
    desc.colour_formats[0] = VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    desc.depth_format = VK_FORMAT_D32_SFLOAT;
    desc.depth_only = depth_only;
    desc.depth_write = true;
    return desc;
}

class Refused : public GpuTest {
protected:
    void before_bring_up() override { options_.refused_pipelines = parse_refused_names(refuse); }
    void TearDown() override {
        if (layout_) vk.vkDestroyPipelineLayout(device().device, layout_, nullptr);
        for (VkPipeline p : made_) vk.vkDestroyPipeline(device().device, p, nullptr);
        render_target_destroy();
        GpuTest::TearDown();
    }
    Graphics_Pipeline_Desc shadow_desc(bool depth_only) {
        if (!layout_) layout_ = push_only_layout(device());
        return shadow_tile_desc(layout_, depth_only);
    }
    Vk_Error create(const Graphics_Pipeline_Desc& desc) {
        VkPipeline p = VK_NULL_HANDLE;
        const Vk_Error e = create_graphics_pipeline(device(), desc, p);
        if (p) made_.push_back(p);
        EXPECT_EQ(e == Vk_Error::None, p != VK_NULL_HANDLE);
        return e;
    }
    std::string refuse;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    std::vector<VkPipeline> made_;
};

class RefusedForwardFrag : public Refused {
    void before_bring_up() override {
        refuse = "forward.frag, ,";
        Refused::before_bring_up();
    }
};

TEST_F(RefusedForwardFrag, UnoptimisedFragmentIsDrawnAndRemembered) {
    ASSERT_EQ(device().refusals->refused_names, std::vector<std::string>{"forward.frag"});
    EXPECT_TRUE(log_contains("[INFO] tarnwick_render: TARNWICK_REFUSE_PIPELINE refuses [forward.frag]"));
    Render_Target* t = nullptr;
    // The scene's single- and two-sided forward variants both use
    // forward.vert + forward.frag: one chain, then the remembered answer.
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    Forward_Variant_Key one_sided, two_sided;
    one_sided.samples = two_sided.samples = 1;
    two_sided.two_sided = 1;
    VkPipeline first = VK_NULL_HANDLE, second = VK_NULL_HANDLE;
    ASSERT_EQ(forward_variant_pipeline(t->forward, one_sided, first), Vk_Error::None);
    ASSERT_EQ(forward_variant_pipeline(t->forward, two_sided, second), Vk_Error::None);
    EXPECT_TRUE(log_contains("[vulkan] ERROR_UNKNOWN creating pipeline forward.vert + forward.frag ; retrying without "
                             "optimisation"));
    EXPECT_TRUE(log_contains("[#2766] drawing forward.vert + forward.frag.O0  in place of forward.vert + forward.frag "));
    EXPECT_EQ(count_lines_with("asking for simpler pipelines"), 1);
    const auto triple = refusal_lookup(device(), "forward.vert+forward.frag+");
    ASSERT_TRUE(triple);
    EXPECT_EQ(triple->frag, "forward.frag.O0");
}

TEST_F(RefusedForwardFrag, VariantsCompiledSideBySideTakeTheSameReplacement) {
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    Forward_Pass& f = t->forward;
    Forward_Variant_Key one_sided, two_sided, never_taken;
    one_sided.samples = two_sided.samples = never_taken.samples = 1;
    two_sided.two_sided = 1;
    never_taken.soft_shadow = 1;
    // Both refused variants meet the fallback chain on their own threads at
    // once; the third is left to the teardown, which must wait for it and
    // destroy it (the validation layer reports a pipeline left behind).
    const Forward_Variant_Key keys[] = {one_sided, two_sided, never_taken, one_sided};
    forward_variants_start(f, keys);
    EXPECT_EQ(f.pending_variants.size(), 3u);
    VkPipeline first = VK_NULL_HANDLE, second = VK_NULL_HANDLE, again = VK_NULL_HANDLE;
    ASSERT_EQ(forward_variant_pipeline(f, one_sided, first), Vk_Error::None);
    ASSERT_EQ(forward_variant_pipeline(f, two_sided, second), Vk_Error::None);
    ASSERT_EQ(forward_variant_pipeline(f, one_sided, again), Vk_Error::None);
    EXPECT_NE(first, VK_NULL_HANDLE);
    EXPECT_NE(second, VK_NULL_HANDLE);
    EXPECT_NE(first, second);
    EXPECT_EQ(again, first);  // taken once, then cached
    EXPECT_EQ(f.pending_variants.size(), 1u);
    EXPECT_TRUE(log_contains("[#2766] drawing forward.vert + forward.frag.O0  in place of forward.vert + forward.frag "));
    const auto triple = refusal_lookup(device(), "forward.vert+forward.frag+");
    ASSERT_TRUE(triple);
    EXPECT_EQ(triple->frag, "forward.frag.O0");
}

class SideBySide : public Refused {};

TEST_F(SideBySide, StartedPipelinesEachGiveTheirOwnError) {
    // A sound pipeline, one whose shader is missing, and the sound one
    // again, started together: each answer is what create_graphics_pipeline
    // gives alone.
    Graphics_Pipeline_Desc missing = shadow_desc(false);
    missing.frag = "no_such_shader.frag";
    const Graphics_Pipeline_Desc descs[] = {shadow_desc(false), missing, shadow_desc(true)};
    const Pipeline_Tally before = pipeline_tally();
    std::vector<std::shared_future<Pipeline_Answer>> jobs;
    for (const Graphics_Pipeline_Desc& desc : descs) jobs.push_back(start_graphics_pipeline(device(), desc));
    VkPipeline made[3] = {};
    Vk_Error errors[3] = {};
    for (size_t i = 0; i < 3; ++i) {
        errors[i] = take_started_pipeline(jobs[i], made[i]);
        if (made[i]) made_.push_back(made[i]);
    }
    EXPECT_EQ(errors[0], Vk_Error::None);
    EXPECT_NE(made[0], VK_NULL_HANDLE);
    EXPECT_EQ(errors[1], Vk_Error::Shader_Missing);
    EXPECT_EQ(made[1], VK_NULL_HANDLE);
    EXPECT_EQ(errors[2], Vk_Error::None);
    EXPECT_NE(made[2], VK_NULL_HANDLE);
    EXPECT_EQ(pipeline_tally().made - before.made, 2u);
}

class RefusedForwardVert : public Refused {
    void before_bring_up() override {
        refuse = "forward.vert";
        Refused::before_bring_up();
    }
};

TEST_F(RefusedForwardVert, NothingAcceptedIsRememberedAsImpossible) {
    ShaderFolder folder(device(), false);  // no ".O0" files
    Render_Target* t = nullptr;
    // The target makes no forward pipeline; the scene's first variant meets
    // the refusal.
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    Forward_Variant_Key one_sided;
    one_sided.samples = 1;
    VkPipeline first = VK_NULL_HANDLE;
    EXPECT_EQ(forward_variant_pipeline(t->forward, one_sided, first), Vk_Error::No_Feature);
    EXPECT_EQ(first, VK_NULL_HANDLE);
    EXPECT_EQ(count_lines_with("shader missing"), 4);  // candidates 2, 3, 5 and 7
    EXPECT_TRUE(log_contains("[#2766] fallback forward.vert + forward.frag.O0 : ERROR_UNKNOWN"));
    EXPECT_FALSE(log_contains("standing in"));
    EXPECT_TRUE(log_contains("[#2766] no simpler pipeline was accepted for forward.vert + forward.frag"));
    const auto triple = refusal_lookup(device(), "forward.vert+forward.frag+");
    ASSERT_TRUE(triple);
    EXPECT_TRUE(triple->vert.empty());
    // The next creation fails at once.
    tw_render_test::clear_log();
    Graphics_Pipeline_Desc desc = shadow_desc(false);
    desc.vert = "forward.vert";
    desc.frag = "forward.frag";
    EXPECT_EQ(create(desc), Vk_Error::No_Feature);
    EXPECT_FALSE(log_contains("retrying"));
    EXPECT_TRUE(log_contains("[vulkan] ERROR_UNKNOWN at pipeline.cpp:"));
}

class RefusedShadowFrag : public Refused {
    void before_bring_up() override {
        refuse = "shadow_tile.frag,shadow_tile.frag.O0,fullscreen.vert.O0";
        Refused::before_bring_up();
    }
};

TEST_F(RefusedShadowFrag, PlaceholderStandsInUnlessDepthOnly) {
    // The placeholder reads nothing of the vertex shader's outputs.
    tolerated_validation.push_back("OutputNotConsumed");
    EXPECT_EQ(create(shadow_desc(false)), Vk_Error::None);
    EXPECT_TRUE(log_contains("[#2766] standing in refused.frag for shadow_tile.frag: SUCCESS None"));
    const auto triple = refusal_lookup(device(), "fullscreen.vert+shadow_tile.frag+");
    ASSERT_TRUE(triple);
    EXPECT_EQ(triple->frag, "refused.frag");

    tw_render_test::clear_log();
    Graphics_Pipeline_Desc depth_only = shadow_desc(true);
    depth_only.frag = "shadow_tile.frag.O0";  // another key
    EXPECT_EQ(create(depth_only), Vk_Error::No_Feature);
    EXPECT_FALSE(log_contains("standing in"));
}

TEST_F(GpuTest, MissingShaderEndsAtOnceAndSampleCountsFallBackToOne) {
    VkPipelineLayout layout = VK_NULL_HANDLE;
    const VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 80};
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &push;
    ASSERT_EQ(vk.vkCreatePipelineLayout(device().device, &info, nullptr, &layout), VK_SUCCESS);
    Graphics_Pipeline_Desc desc;
    desc.vert = "no_such.vert";
    desc.frag = "shadow_tile.frag";
    desc.layout = layout;
    desc.colour_formats[0] = VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    VkPipeline p = VK_NULL_HANDLE;
    EXPECT_EQ(create_graphics_pipeline(device(), desc, p), Vk_Error::Shader_Missing);
    EXPECT_FALSE(refusal_lookup(device(), "no_such.vert+shadow_tile.frag+"));
    EXPECT_FALSE(log_contains("retrying"));
    // Sample counts other than 2, 4 and 8 draw single-sampled; two colour
    // formats with depth_only give no attachments at all.
    desc.vert = "fullscreen.vert";
    for (uint32_t samples : {0u, 1u, 3u, 16u}) {
        desc.sample_count = samples;
        ASSERT_EQ(create_graphics_pipeline(device(), desc, p), Vk_Error::None) << samples;
        vk.vkDestroyPipeline(device().device, p, nullptr);
    }
    vk.vkDestroyPipelineLayout(device().device, layout, nullptr);
}

TEST(PipelineNames, Unoptimised) {
    EXPECT_EQ(unoptimised_name("forward.frag"), "forward.frag.O0");
    EXPECT_EQ(unoptimised_name(""), "");
    EXPECT_EQ(parse_refused_names("forward.frag, ,"), std::vector<std::string>{"forward.frag"});
    EXPECT_TRUE(parse_refused_names(" , ,, ").empty());
    EXPECT_EQ(parse_refused_names(" a ,b"), (std::vector<std::string>{"a", "b"}));
}

// ---- pipeline cache file ------------------------------------------------

class CacheFile : public GpuTest {
protected:
    void before_bring_up() override {
        path = (dir.path() / "pipelines.bin").string();
        options_.pipeline_cache_file = path;
    }
    tw_test::TempDir dir;
    std::string path;
};

TEST_F(CacheFile, WrittenAtTeardownThroughATemporary) {
    EXPECT_NE(device().pipeline_cache, VK_NULL_HANDLE);
    EXPECT_TRUE(log_contains("[INFO] tarnwick_render: pipeline cache " + path + " seeded with 0 bytes"));
    destroy_device(device_);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_GT(fs::file_size(path), 0u);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);  // no temporary left beside it
    // The next bring-up seeds from it.
    tw_render_test::clear_log();
    ASSERT_EQ(bring_up(false, {}, options_, device_), Vk_Error::None);
    EXPECT_TRUE(log_contains("seeded with " + std::to_string(fs::file_size(path)) + " bytes"));
}

// A helper whose client has gone ends without the teardown; the file is
// written all the same. With the validation layer watching (natively) the
// teardown stays, for the layer's report of what was left.
TEST_F(CacheFile, AnEndWithoutTheTeardownStillWritesItUnlessValidationWatches) {
    ASSERT_NE(device().pipeline_cache, VK_NULL_HANDLE);
    const bool watched = device().validation_log != nullptr;
    EXPECT_EQ(device_ready_for_exit(device_), !watched);
    if (watched) {
        EXPECT_NE(device().pipeline_cache, VK_NULL_HANDLE);
        EXPECT_FALSE(fs::exists(path));
        return;
    }
    EXPECT_EQ(device().pipeline_cache, VK_NULL_HANDLE);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_GT(fs::file_size(path), 0u);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);  // no temporary left beside it
}

// A pipeline through the cache, which a second device made from the first
// one's file finds there. The file holds the driver's data whole, its
// Vulkan header naming this device; on a driver that keeps pipelines in
// it (Mesa 22's lavapipe keeps none: its data is that header alone, and
// its shaders are kept in Mesa's own disk cache instead) the second
// device's pipeline comes from the cache.
TEST_F(CacheFile, ASecondDeviceSeedsFromTheDriversDataAndMakesItsPipelinesThroughIt) {
    auto make_one = [&] {
        const VkPipelineLayout layout = push_only_layout(device());
        VkPipeline p = VK_NULL_HANDLE;
        EXPECT_EQ(create_graphics_pipeline(device(), shadow_tile_desc(layout, false), p), Vk_Error::None);
        if (p) vk.vkDestroyPipeline(device().device, p, nullptr);
        vk.vkDestroyPipelineLayout(device().device, layout, nullptr);
    };
    make_one();
    const VkPhysicalDeviceProperties properties = device().properties;
    destroy_device(device_);

    // The file as the driver gave it: header length, version one, vendor,
    // device and cache UUID of this device, at least the header's bytes.
    Result<std::vector<uint8_t>> read = read_file(fs::u8path(path));
    ASSERT_TRUE(read.ok()) << read.error();
    const std::vector<uint8_t>& bytes = read.value();
    ASSERT_GE(bytes.size(), 32u);
    auto word = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    const uint32_t header_bytes = word(0);
    EXPECT_GE(header_bytes, 32u);
    EXPECT_LE(header_bytes, bytes.size());
    EXPECT_EQ(word(4), uint32_t(VK_PIPELINE_CACHE_HEADER_VERSION_ONE));
    EXPECT_EQ(word(8), properties.vendorID);
    EXPECT_EQ(word(12), properties.deviceID);
    EXPECT_TRUE(std::equal(bytes.begin() + 16, bytes.begin() + 32, properties.pipelineCacheUUID));

    tw_render_test::clear_log();
    ASSERT_EQ(bring_up(false, {}, options_, device_), Vk_Error::None);
    ASSERT_NE(device().pipeline_cache, VK_NULL_HANDLE);
    EXPECT_TRUE(log_contains("[INFO] tarnwick_render: pipeline cache " + path + " seeded with " +
                             std::to_string(bytes.size()) + " bytes"));
    const Pipeline_Tally before = pipeline_tally();
    make_one();
    const Pipeline_Tally after = pipeline_tally();
    EXPECT_EQ(after.made - before.made, 1u);
    const bool driver_keeps_pipelines = bytes.size() > header_bytes;
    if (driver_keeps_pipelines && VK_API_VERSION_MINOR(properties.apiVersion) >= 3)
        EXPECT_EQ(after.cache_hits - before.cache_hits, 1u) << "the seeded cache did not give the pipeline back";
    else
        EXPECT_EQ(after.cache_hits, before.cache_hits);
}

}  // namespace
}  // namespace tarnwick::render

namespace tarnwick::render {
namespace {

VKAPI_ATTR VkResult VKAPI_CALL out_of_memory_pipelines(VkDevice, VkPipelineCache, uint32_t,
                                                       const VkGraphicsPipelineCreateInfo*,
                                                       const VkAllocationCallbacks*, VkPipeline* pipelines) {
    pipelines[0] = VK_NULL_HANDLE;
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

// A driver out of memory is final and reported as such, not as a missing
// feature (the render is refused for memory, and nothing is remembered).
TEST_F(GpuTest, OutOfMemoryIsNotAMissingFeature) {
    const auto real = vk.vkCreateGraphicsPipelines;
    vk.vkCreateGraphicsPipelines = out_of_memory_pipelines;
    Render_Target* t = nullptr;
    const Vk_Error e = render_target_create(device(), t);
    vk.vkCreateGraphicsPipelines = real;
    EXPECT_EQ(e, Vk_Error::Out_Of_Device_Memory);
    EXPECT_FALSE(tw_render_test::log_contains("retrying without optimisation"));
    EXPECT_FALSE(refusal_lookup(device(), "forward.vert+forward.frag+"));
    EXPECT_TRUE(tw_render_test::log_contains("[vulkan] ERROR_OUT_OF_DEVICE_MEMORY at pipeline.cpp:"));
}

}  // namespace
}  // namespace tarnwick::render
