// The lights on the GPU: the clustered culling against a CPU reference of
// the same cluster boxes, its statistics and timing region, and frames lit
// by the frame's lights (a point light over a plane, small lights that
// change only the pixels they reach, a box under a key light through
// --render), with 0, 1 and the most lights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>

#include "engine/frame/place_request.h"
#include "engine/frame/record_frame.h"
#include "frame_data/cluster_view.h"
#include "frame_data/frame_math.h"
#include "gpu/vk_dispatch.h"
#include "gpu_test_support.h"
#include "passes/cluster_pass/light_cull.h"
#include "target/target.h"
#include "tarnwick/render/engine/modes/png_out.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/writer/writer.h"
#include "test_support.h"
#include "wire/request_reader.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::GpuTest;

// Teardown runs placed_destroy before the base fixture's own, so whatever the placed frames hold
// is released while the fixture's device is still up. Keep that order when adding to it.
class Lights : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
};

// A white local light of intensity 1 at p. The falloff is the windowed one, so the light ends at
// its range, which is what lets the culling test compare plain distances with l.range.
Frame_Light local_light(Vec3 p, float range) {
    Frame_Light l;
    l.type = 2;
    l.not_directional = 1;
    l.position[0] = p.x, l.position[1] = p.y, l.position[2] = p.z;
    l.color[0] = l.color[1] = l.color[2] = 1.0f;
    l.intensity = 1.0f;
    l.range = range;
    l.falloff = Inverse_Square_Windowed;
    return l;
}

// Takes a point in normalised device coordinates back through inv and divides by w. The space of
// the result is that of the matrix: view space with an inverse projection, world space with an
// inverse view-projection.
Vec3 unproject(const Mat4& inv, float x, float y, float z) {
    const Vec4 p = mat4_apply(inv, {x, y, z, 1.0f});
    return {p.x / p.w, p.y / p.w, p.z / p.w};
}

// The view-space box of a cluster, as the culling shader builds it.
void cluster_box(const Cluster_View& v, uint32_t cx, uint32_t cy, uint32_t cz, Vec3& lo, Vec3& hi) {
    // Depth slices grow geometrically, so each is the same factor deeper than the one before. With
    // near 0.1 and far 100 the ratio is 1000: slice 8 starts at 0.1 * 1000^(8/24) = 1 and slice 16
    // at 10.
    const float ratio = v.far / v.near;
    const float d0 = v.near * std::pow(ratio, float(cz) / 24.0f), d1 = v.near * std::pow(ratio, float(cz + 1) / 24.0f);
    // Sixteen equal columns across the -1..1 range, so column 0 spans -1 to -0.875.
    const float x0 = -1.0f + 2.0f * float(cx) / 16.0f, x1 = -1.0f + 2.0f * float(cx + 1) / 16.0f;
    // Rows count from the top of the picture while y points up here, hence the subtraction from 1:
    // row 0 spans 0.778 to 1 and row 8 spans -1 to -0.778.
    const float y0 = 1.0f - 2.0f * float(cy + 1) / 9.0f, y1 = 1.0f - 2.0f * float(cy) / 9.0f;
    // The box starts inside out, so the first point tested sets both of its corners.
    lo = {1e30f, 1e30f, 1e30f};
    hi = {-1e30f, -1e30f, -1e30f};
    // The two low bits of k pick the corner of the tile: 0 is (x0, y0), 1 is (x1, y0), 2 is (x0,
    // y1) and 3 is (x1, y1). Each corner is taken at both slice depths, giving the eight points
    // the box must enclose.
    for (int k = 0; k < 4; ++k) {
        const float x = (k & 1) ? x1 : x0, y = (k & 2) ? y1 : y0;
        const Vec3 a = unproject(v.inv_proj, x, y, 0.0f), b = unproject(v.inv_proj, x, y, 1.0f);
        for (float d : {d0, d1}) {
            // The view looks down -z, so depth d lies at z = -d, and t is where the corner's ray
            // crosses that plane. With a.z = -0.1, b.z = -100 and d = 10, t = -9.9 / -99.9, about
            // 0.099. Only the line through a and b matters, not which of them is nearer.
            const float t = (-d - a.z) / (b.z - a.z);
            const Vec3 p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    }
}

// The eye is about 12.2 from the origin, beyond the corners of the culling test's box of half-side
// 6 (about 10.4 away), so the lights are seen from outside.
Request_View cull_camera(uint32_t w, uint32_t h) {
    Request_View r;
    r.width = w;
    r.height = h;
    wire::CameraRecord& c = r.header.camera;
    c.eye_x = 1.0f, c.eye_y = 2.0f, c.eye_z = 12.0f;
    c.target_x = c.target_y = c.target_z = 0.0f;
    c.up_x = 0.0f, c.up_y = 1.0f, c.up_z = 0.0f;
    c.fov_y_radians = 0.9f;
    c.near_z = 0.1f;
    c.far_z = 100.0f;
    c.aspect = 0.0f;
    return r;
}

TEST_F(Lights, CulledLightsLandInTheClustersTheyOverlap) {
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    Render_Context& c = t->pool.contexts[0];
    ASSERT_EQ(context_ensure_size(t->pool, c, 320, 180, 0, 0), Vk_Error::None);
    Forward_Pass& f = t->forward;
    ASSERT_TRUE(f.light_cull.pipeline);
    ASSERT_EQ(light_buffer_ensure(f.light_buffer, t->allocator, device()), Vk_Error::None);
    ASSERT_EQ(cluster_grid_ensure(f.cluster_grid, f.light_cull, f.light_buffer, t->allocator, device()), Vk_Error::None);
    // A second ensure on the same device and light buffer changes nothing.
    const VkBuffer records = f.cluster_grid.records.buffer;
    ASSERT_EQ(cluster_grid_ensure(f.cluster_grid, f.light_cull, f.light_buffer, t->allocator, device()), Vk_Error::None);
    EXPECT_EQ(f.cluster_grid.records.buffer, records);

    const Request_View request = cull_camera(320, 180);
    Bounds scene;
    scene.min_x = scene.min_y = scene.min_z = -6.0f;
    scene.max_x = scene.max_y = scene.max_z = 6.0f;
    const Cluster_View view = camera_cluster_view(request, c, {0.0f, 0.0f}, nullptr, &scene, Helper_Options{});
    // The slice depths are powers of far / near, so a ratio of 1 or less would give the clusters
    // no depth and make the comparison meaningless.
    ASSERT_GT(view.far, view.near);

    std::vector<Frame_Light> lights;
    // A fixed seed makes a run repeatable. The checks below compare against distances computed
    // from the lights themselves and do not depend on particular positions.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-6.0f, 6.0f), reach(0.2f, 1.5f);
    // The order of the list matters to the checks: index 0 is the directional light, index 1 the
    // dark one, and the random local lights start at index 2.
    Frame_Light key;  // a directional light reaches every cluster
    key.direction[1] = -1.0f;
    key.color[0] = key.color[1] = key.color[2] = 1.0f;
    key.intensity = 1.0f;
    key.type = 1;
    lights.push_back(key);
    Frame_Light dark = local_light({0, 0, 0}, 5.0f);  // no light, no references
    dark.intensity = 0.0f;
    lights.push_back(dark);
    for (int i = 0; i < 300; ++i) lights.push_back(local_light({place(random), place(random), place(random)}, reach(random)));
    light_buffer_update(f.light_buffer, t->allocator, lights);

    // Host-visible copies of one region of the grid: the per-cluster counts and the light index
    // lists. They are mapped, so the CPU can read them once the submission has finished.
    Gpu_Buffer host_records, host_lists;
    ASSERT_EQ(alloc_buffer(t->allocator, host_records, cluster_region_record_bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                           true, true, false),
              Vk_Error::None);
    ASSERT_EQ(alloc_buffer(t->allocator, host_lists, cluster_region_index_bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                           true, true, false),
              Vk_Error::None);
    ASSERT_EQ(begin_one_shot(c), Vk_Error::None);
    const VkCommandBuffer cb = c.command_buffer;
    // The statistics follow a fixed order: reset before the cull is recorded, marked pending by
    // recording it, and collected only after the submission has been waited for.
    cull_statistics_reset(f.cluster_grid);
    light_cull_record(cb, c, f.light_cull, f.cluster_grid, t->allocator, view, nullptr, uint32_t(lights.size()));
    EXPECT_TRUE(f.cluster_grid.statistics_pending);
    // The copies read what the culling shader wrote, so its storage writes must be made visible to
    // the copy stage first. Without this the copies could read stale counts and lists.
    VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT;
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.memoryBarrierCount = 1;
    // dep keeps pointing at this one barrier, so rewriting the fields of the barrier is enough to
    // reuse dep for the second barrier below.
    dep.pMemoryBarriers = &barrier;
    vk.vkCmdPipelineBarrier2(cb, &dep);
    const VkBufferCopy record_copy{0, 0, cluster_region_record_bytes}, list_copy{0, 0, cluster_region_index_bytes};
    vk.vkCmdCopyBuffer(cb, f.cluster_grid.records.buffer, host_records.buffer, 1, &record_copy);
    vk.vkCmdCopyBuffer(cb, f.cluster_grid.index_lists.buffer, host_lists.buffer, 1, &list_copy);
    // This second barrier makes the copied data available to host reads. Waiting for the
    // submission alone does not give that guarantee.
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
    vk.vkCmdPipelineBarrier2(cb, &dep);
    ASSERT_EQ(submit_and_wait(c), Vk_Error::None);
    // Mapped memory need not be host coherent, so the CPU's view is invalidated after the wait and
    // before the first read.
    allocation_invalidate(t->allocator, host_records.allocation);
    allocation_invalidate(t->allocator, host_lists.allocation);
    const auto* counts = static_cast<const uint32_t*>(host_records.allocation.mapped);
    const auto* lists = static_cast<const uint32_t*>(host_lists.allocation.mapped);
    ASSERT_TRUE(counts && lists);

    uint64_t references = 0, checked_in = 0, checked_out = 0;
    for (uint32_t cz = 0; cz < 24; ++cz)
        for (uint32_t cy = 0; cy < 9; ++cy)
            for (uint32_t cx = 0; cx < 16; ++cx) {
                // Clusters are numbered with x running fastest, then y, then z. Cluster (3, 2, 1)
                // is (1 * 9 + 2) * 16 + 3 = 179, and the last, (15, 8, 23), is 3455.
                const uint32_t cluster = (cz * 9 + cy) * 16 + cx;
                const uint32_t n = counts[cluster];
                // This has to stop the test rather than just report: the searches below read n
                // entries from a list with room for cluster_max_lights.
                ASSERT_LE(n, cluster_max_lights);
                references += n;
                // Each cluster owns a fixed stretch of cluster_max_lights entries, so its list is
                // found from its number alone and only the first n entries mean anything.
                const uint32_t* list = lists + size_t(cluster) * cluster_max_lights;
                const auto holds = [&](uint32_t i) { return std::find(list, list + n, i) != list + n; };
                Vec3 lo, hi;
                cluster_box(view, cx, cy, cz, lo, hi);
                // A full list may have had to leave out lights, so the directional light is
                // demanded only of clusters with room to spare.
                EXPECT_TRUE(n == cluster_max_lights || holds(0)) << "cluster " << cluster;
                EXPECT_FALSE(holds(1)) << "cluster " << cluster;
                for (uint32_t i = 2; i < lights.size(); ++i) {
                    const Frame_Light& l = lights[i];
                    // The light is moved into view space because the cluster's box is given there.
                    const Vec4 v = mat4_apply(view.view, {l.position[0], l.position[1], l.position[2], 1.0f});
                    // Distance from the light to the box: clamping the centre to the box gives the
                    // nearest point in it, and the difference is zero on an axis where the centre
                    // already lies inside. For v.x = 5 and a box from 1 to 3, gx is 2.
                    const float gx = v.x - std::clamp(v.x, lo.x, hi.x), gy = v.y - std::clamp(v.y, lo.y, hi.y),
                                gz = v.z - std::clamp(v.z, lo.z, hi.z);
                    const float gap = std::sqrt(gx * gx + gy * gy + gz * gz);
                    // Lights whose sphere barely touches the box may be decided either way by
                    // rounding, so a narrow band is left unchecked. For a range of 1, a gap below
                    // 0.98 must be listed, a gap above 1.021 must not, and anything between is
                    // skipped.
                    if (gap < 0.98f * l.range && n < cluster_max_lights) {
                        ++checked_in;
                        EXPECT_TRUE(holds(i)) << "light " << i << " missing from cluster " << cluster;
                    } else if (gap > 1.02f * l.range + 1e-3f) {
                        ++checked_out;
                        EXPECT_FALSE(holds(i)) << "light " << i << " wrongly in cluster " << cluster;
                    }
                }
            }
    // These guard against a pass with nothing compared. There are 3456 clusters and 300 random
    // lights, so over a million pairs are looked at, and enough must fall clearly on each side.
    EXPECT_GT(checked_in, 1000u);
    EXPECT_GT(checked_out, 100000u);

    // The statistics of the cull: collected once, with the references the
    // grid holds.
    cull_statistics_collect(f.cluster_grid, t->allocator);
    EXPECT_FALSE(f.cluster_grid.statistics_pending);
    EXPECT_EQ(f.cluster_grid.last_statistics[Light_References], references);
    // A single cull has been recorded in this test, so the peak and the last count have to agree
    // with the total summed from the copied records.
    EXPECT_EQ(f.cluster_grid.peak_light_references, references);
    EXPECT_GT(f.cluster_grid.last_statistics[Lit_Clusters], 0u);
    gpu_buffer_destroy(t->allocator, host_records);
    gpu_buffer_destroy(t->allocator, host_lists);
}

// The region of the culling is timed when the context times, skipped when
// 32 regions are already open, and closed before the submission either way.
TEST_F(Lights, CullingTimingRegionOpensAndCloses) {
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    Render_Context& c = t->pool.contexts[0];
    ASSERT_EQ(context_ensure_size(t->pool, c, 64, 64, 0, 0), Vk_Error::None);
    Forward_Pass& f = t->forward;
    ASSERT_EQ(light_buffer_ensure(f.light_buffer, t->allocator, device()), Vk_Error::None);
    ASSERT_EQ(cluster_grid_ensure(f.cluster_grid, f.light_cull, f.light_buffer, t->allocator, device()), Vk_Error::None);
    const std::vector<Frame_Light> lights = {local_light({0, 0, 0}, 2.0f)};
    light_buffer_update(f.light_buffer, t->allocator, lights);
    VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    // Each region takes a pair of timestamps, its start and its end, so 64 queries serve the 32
    // regions a context can have.
    info.queryCount = 64;
    ASSERT_EQ(vk.vkCreateQueryPool(device().device, &info, nullptr, &c.timestamp_pool), VK_SUCCESS);
    c.timestamps_on = true;
    const Request_View request = cull_camera(64, 64);
    const Cluster_View view = camera_cluster_view(request, c, {0.0f, 0.0f}, nullptr, nullptr, Helper_Options{});

    ASSERT_EQ(begin_one_shot(c), Vk_Error::None);
    light_cull_record(c.command_buffer, c, f.light_cull, f.cluster_grid, t->allocator, view, nullptr, 1);
    // One pair was taken for the culling, and an empty open mask shows that its end was recorded
    // too, before the command buffer is submitted.
    EXPECT_EQ(c.pair_count, 1u);
    EXPECT_EQ(c.timing_open_mask, 0u);
    ASSERT_EQ(submit_and_wait(c), Vk_Error::None);
    bool timed = false;
    // The label's position in the table is not assumed, so the used entries are searched. It must
    // have gathered exactly one pair, the one counted above.
    for (uint32_t i = 0; i < c.label_count; ++i) timed |= c.label_table.label[i] == 74 && c.label_table.pairs[i] == 1;
    EXPECT_TRUE(timed);

    ASSERT_EQ(begin_one_shot(c), Vk_Error::None);
    // Setting the count by hand stands in for opening 32 real regions. If it is still 32 after
    // recording, the culling took no pair of its own.
    c.pair_count = 32;
    light_cull_record(c.command_buffer, c, f.light_cull, f.cluster_grid, t->allocator, view, nullptr, 1);
    EXPECT_EQ(c.pair_count, 32u);
    EXPECT_TRUE(f.cluster_grid.statistics_pending);  // the culling ran all the same
    // None of the 32 claimed pairs was written in this command buffer, so the count goes back to
    // zero before the submission and nobody takes them for measurements.
    c.pair_count = 0;
    ASSERT_EQ(submit_and_wait(c), Vk_Error::None);
    cull_statistics_collect(f.cluster_grid, t->allocator);
    EXPECT_GT(f.cluster_grid.last_statistics[Light_References], 0u);
    c.timestamps_on = false;
}

// A flat square of side 8 on y = 0 and, optionally, a unit box standing on
// it at the origin; white-ish, not emissive, fully rough.
Scene plane_scene(bool with_box) {
    Scene scene;
    std::vector<Vec3> positions, normals;
    std::vector<uint32_t> indices, materials;
    // Adds four corners of its own, two triangles (0, 1, 2) and (0, 2, 3), and one material entry
    // per triangle. The corners must run counter-clockwise seen from the side n points to.
    // Vertices are not shared between quads, so each face keeps a flat normal.
    auto quad = [&](Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n, uint32_t material) {
        // Indices are offset by the vertices already present: the second quad has base 4 and
        // yields 4, 5, 6, 4, 6, 7.
        const uint32_t base = uint32_t(positions.size());
        positions.insert(positions.end(), {a, b, c, d});
        normals.insert(normals.end(), {n, n, n, n});
        indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        materials.insert(materials.end(), {material, material});
    };
    quad({-4, 0, 4}, {4, 0, 4}, {4, 0, -4}, {-4, 0, -4}, {0, 1, 0}, 0);
    // The box has no bottom face, since it stands on the plane and that side can't be seen.
    if (with_box) {
        const float h = 0.5f;
        quad({-h, 1, h}, {h, 1, h}, {h, 1, -h}, {-h, 1, -h}, {0, 1, 0}, 1);    // top
        quad({-h, 0, h}, {h, 0, h}, {h, 1, h}, {-h, 1, h}, {0, 0, 1}, 1);      // +z
        quad({h, 0, h}, {h, 0, -h}, {h, 1, -h}, {h, 1, h}, {1, 0, 0}, 1);      // +x
        quad({-h, 0, -h}, {-h, 0, h}, {-h, 1, h}, {-h, 1, -h}, {-1, 0, 0}, 1); // -x
        quad({h, 0, -h}, {-h, 0, -h}, {-h, 1, -h}, {h, 1, -h}, {0, 0, -1}, 1); // -z
    }
    for (int k = 0; k < 2; ++k) {
        Material m;
        // Material 0 is the plane's and material 1 the box's. The albedos 0.5 and 0.8 reappear in
        // the brightness the tests expect, so changing them here means changing those figures as
        // well.
        m.base_color_r = m.base_color_g = m.base_color_b = k == 0 ? 0.5f : 0.8f;
        m.metallic_factor = 0.0f;
        m.roughness_factor = 1.0f;
        m.emissive_r = m.emissive_g = m.emissive_b = 0.0f;
        scene.materials.push_back(m);
    }
    Bounds bounds;
    for (const Vec3& p : positions) {
        bounds.min_x = std::min(bounds.min_x, p.x), bounds.max_x = std::max(bounds.max_x, p.x);
        bounds.min_y = std::min(bounds.min_y, p.y), bounds.max_y = std::max(bounds.max_y, p.y);
        bounds.min_z = std::min(bounds.min_z, p.z), bounds.max_z = std::max(bounds.max_z, p.z);
    }
    scene.positions = positions;
    scene.normals = normals;
    scene.has_normals = 1;
    scene.indices = indices;
    scene.triangle_materials = materials;
    scene.bounds = bounds;
    scene.revision = 1;
    return scene;
}

// The eye stands up and towards +x and +z, so the top, front and +x side of the box are in sight.
// Tests that sample those faces rely on it.
Camera plane_camera() {
    Camera c;
    c.eye = {3.0f, 5.0f, 7.0f};
    c.target = {0.0f, 0.3f, 0.0f};
    c.up = {0.0f, 1.0f, 0.0f};
    c.fov_y_radians = 0.8f;
    c.near_z = 0.1f;
    c.far_z = 100.0f;
    return c;
}

// Settings under which nothing lights the picture by itself: the background is black and the key
// has no intensity. Brightness in a frame then comes from what the test adds, and an unlit frame
// can be compared with exactly zero.
wire::RenderSettings dark_settings(uint32_t w, uint32_t h) {
    wire::RenderSettings s;
    s.output_width = w;
    s.output_height = h;
    s.background_r = s.background_g = s.background_b = 0.0f;
    s.background_a = 1.0f;
    s.backdrop_source = 0;
    s.flags = (1u << 16) | (1u << 3);  // the key alone, no backdrop
    s.key_light_intensity = 0.0f;      // and no key
    s.shadow_samples = 0;
    return s;
}

using Built = tw_render_test::Built_Request;

// The assertion ends just this function when it fails, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well.
void build(Built& out, const Scene& scene, const wire::RenderSettings& settings,
           const std::vector<wire::LightRecord>& lights, uint64_t id) {
    ASSERT_TRUE(tw_render_test::write_built(out, scene, plane_camera(), settings, lights, id));
}

// Projects a world point to the pixel that holds it. The y axis is flipped because rows count
// downwards: the middle of a 96 by 64 view gives (48, 32). Nothing is clamped, so the point must
// lie in front of the camera and inside the picture.
std::pair<int, int> pixel_of(const Request_View& r, Vec3 p) {
    const Vec4 clip = mat4_apply(view_projection_of(r), {p.x, p.y, p.z, 1.0f});
    return {int((clip.x / clip.w + 1.0f) * 0.5f * float(r.width)), int((1.0f - clip.y / clip.w) * 0.5f * float(r.height))};
}

float luminance_at(const std::vector<float>& px, uint32_t w, std::pair<int, int> xy) {
    // Rows are packed with four floats to a pixel. Pixel (48, 32) at width 96 starts at (32 * 96 +
    // 48) * 4 = 12480. The weights add up to 1, so a grey pixel's luminance is its grey value.
    const float* p = &px[(size_t(xy.second) * w + size_t(xy.first)) * 4];
    return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
}

// The range keeps its default here; a test that needs a limited reach sets range and falloff
// afterwards. Bit 0 of flags turns the light on, and the value 3 also makes it cast shadows.
wire::LightRecord point_record(Vec3 p, float intensity, uint32_t flags) {
    wire::LightRecord r;
    r.type = 2;
    r.flags = flags;
    r.position[0] = p.x, r.position[1] = p.y, r.position[2] = p.z;
    r.color[0] = r.color[1] = r.color[2] = 1.0f;
    r.intensity = intensity;
    r.falloff = 1;
    return r;
}

TEST_F(Lights, APointLightBrightensTheNearSide) {
    const Scene scene = plane_scene(false);
    const uint32_t w = 96, h = 64;
    const auto rig = wire::default_light_rig();
    // The records of the default rig come first and the test's own lights are appended after them.
    std::vector<wire::LightRecord> lights(rig.begin(), rig.end());
    lights.push_back(point_record({-2.5f, 1.0f, 0.0f}, 3.0f, 1));
    std::vector<float> results[2];
    // The unculled frame goes first. Its check expects a peak of zero on the target both frames
    // share, and a culled frame before it could already have raised that peak.
    for (int culled = 0; culled < 2; ++culled) {
        wire::RenderSettings s = dark_settings(w, h);
        if (culled) s.flags |= 1u;  // wide shadows: the frame culls its lights
        Built req;
        ASSERT_NO_FATAL_FAILURE(build(req, scene, s, lights, 10 + uint64_t(culled)));
        std::vector<float>& px = results[culled];
        // No lit pixel is negative, so the fill of -1 would give away pixels the frame never
        // wrote. The output refers to px itself, so px must keep its size until the frame is
        // placed.
        px.assign(size_t(w) * h * 4, -1.0f);
        Place_Outputs out;
        out.picture_floats = px;
        ASSERT_EQ(place_request(device(), req.view, out), Vk_Error::None);
        const float near_side = luminance_at(px, w, pixel_of(req.view, {-2.5f, 0.0f, 0.0f}));
        const float far_side = luminance_at(px, w, pixel_of(req.view, {2.5f, 0.0f, 0.0f}));
        // Straight below at distance 1: about intensity x albedo.
        EXPECT_NEAR(near_side, 3.0f * 0.5f, 0.25f) << "culled " << culled;
        // The far point lies 5 to the side of a light at height 1, where the cosine alone has
        // dropped to about 0.2 and the distance takes away most of the rest. It must still receive
        // something, which the next check asks.
        EXPECT_LT(far_side, 0.1f * near_side) << "culled " << culled;
        EXPECT_GT(far_side, 0.0f);
        // The statistics of the frame say whether the lights were culled.
        Render_Target* t = nullptr;
        // After a frame has been placed, this call hands back the target that the frame was drawn
        // with, so its statistics can be read.
        ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
        if (culled) {
            EXPECT_GT(t->forward.cluster_grid.peak_light_references, 0u);
        } else {
            EXPECT_EQ(t->forward.cluster_grid.peak_light_references, 0u);
        }
    }
    // Culled or not, the same picture.
    for (size_t i = 0; i < results[0].size(); ++i) ASSERT_NEAR(results[0][i], results[1][i], 2e-3f) << i;
}

// Whether the forward variant the frame drew the first batch with leaves
// the point, spot and area lights' code out; nullopt when it is not one of
// the pass's variants.
std::optional<bool> drawn_directional_only(const Device& device) {
    // Works back from the pipeline handle stored with the first batch to the key it was created
    // under. An empty optional differs from both true and false, so a frame with no match fails
    // the caller's comparison instead of passing as one of the two kinds.
    Render_Target* t = nullptr;
    if (render_target_create(device, t) != Vk_Error::None || t->forward.scene.batches.empty()) return std::nullopt;
    // The slot of the batch's side at the frame's sample count.
    for (uint32_t which = Single_Sided; which <= Two_Sided_Ms; ++which) {
        const VkPipeline drawn = t->forward.scene.batches[0].pipelines[which];
        // Slots that were not filled for this batch are null and say nothing about what was drawn.
        if (!drawn) continue;
        for (const auto& [key, pipeline] : t->forward.variants)
            if (pipeline == drawn) return key.directional_only != 0;
    }
    return std::nullopt;
}

// The emitter strength (the settings' emissive gain) scales the glow of an
// emissive surface: in the dark, a glowing box's top is as much brighter
// or dimmer as the gain says.
TEST_F(Lights, TheEmitterStrengthScalesTheGlowOfEmissiveSurfaces) {
    Scene scene = plane_scene(true);
    // A black base colour leaves the glow as the box's main source of brightness, so the ratios
    // measure the gain and not reflected light.
    scene.materials[1].base_color_r = scene.materials[1].base_color_g = scene.materials[1].base_color_b = 0.0f;
    scene.materials[1].emissive_r = scene.materials[1].emissive_g = scene.materials[1].emissive_b = 0.2f;
    const auto rig = wire::default_light_rig();
    const std::vector<wire::LightRecord> lights(rig.begin(), rig.end());
    // Renders the scene with the given gain and returns the luminance at the middle of the box's
    // top face.
    const auto glow = [&](float gain) {
        wire::RenderSettings s = dark_settings(64, 64);
        s.emissive_gain = gain;
        s.bloom_intensity = 0.0f;  // a glow around the box would add to its pixels
        Built req;
        build(req, scene, s, lights, 1);
        const std::vector<float> px = tw_render_test::render_picture(device(), req.view);
        return luminance_at(px, 64, pixel_of(req.view, {0.0f, 1.0f, 0.0f}));
    };
    const float plain = glow(1.0f);
    // The plain glow is the divisor of the ratios below, so a black or nearly black result must
    // stop the test here.
    ASSERT_GT(plain, 0.05f);
    struct Case {
        float gain, ratio;
    };
    // The cases go both up and down. An emission of 0.2 times 16 is 3.2, so the largest also needs
    // the float picture to keep values above 1.
    for (const Case& c : {Case{4.0f, 4.0f}, Case{0.25f, 0.25f}, Case{16.0f, 16.0f}}) {
        SCOPED_TRACE(c.gain);
        // The tolerance is five per cent of the ratio itself: 0.8 at a gain of 16 but only 0.0125
        // at 0.25.
        EXPECT_NEAR(glow(c.gain) / plain, c.ratio, 0.05f * c.ratio);
    }
}

// Small lights over the plane under the key, culled and not: one whose
// sphere lies below the plane reaches no pixel and leaves the picture as
// it was, one just above it brightens the pixels within its range and
// leaves every other pixel exactly as the key alone lights it. The rig
// alone is drawn with the variant that has only directional lights' code,
// the frames with a point light with the one that has every kind: the same
// picture where the point light reaches nothing, so the constant leaves
// out only code no directional light runs.
TEST_F(Lights, ASmallLightChangesOnlyThePixelsItReaches) {
    const Scene scene = plane_scene(false);
    const uint32_t w = 96, h = 64;
    const auto rig = wire::default_light_rig();
    const Vec3 lit_centre{-1.5f, 0.1f, 0.5f};
    const float range = 0.6f;
    auto small = [&](Vec3 p) {
        wire::LightRecord r = point_record(p, 2.0f, 3);  // on and casting shadows: the frame culls
        r.range = range;
        r.falloff = Inverse_Square_Windowed;
        return r;
    };
    struct Case {
        const char* name;
        std::vector<Vec3> extra;
    };
    // With a range of 0.6, lights at heights -2 and -0.7 stay short of the plane, the second by
    // 0.1. The light at height 0.1 cuts the plane in a circle of radius sqrt(0.36 - 0.01), about
    // 0.59. Case 0 is the reference for the other two.
    const Case cases[] = {
        {"none", {}},
        {"below the plane", {{0.0f, -2.0f, 0.0f}, {1.0f, -0.7f, 1.0f}}},
        {"just above it", {lit_centre}},
    };
    for (int culled = 0; culled < 2; ++culled) {
        std::vector<float> pictures[3];
        Request_View view;
        for (size_t k = 0; k < 3; ++k) {
            wire::RenderSettings s = dark_settings(w, h);
            s.key_light_intensity = 1.0f;
            s.key_light_dir_x = 0.3f, s.key_light_dir_y = 1.0f, s.key_light_dir_z = 0.2f;
            s.bloom_intensity = 0.0f;  // bloom would spread the lit pixels over their neighbours
            if (culled) s.flags |= 1u;
            std::vector<wire::LightRecord> lights(rig.begin(), rig.end());
            for (const Vec3& p : cases[k].extra) lights.push_back(small(p));
            Built req;
            // The ids run 60 to 62 for the unculled frames and 64 to 66 for the culled ones, so no
            // two requests share one.
            ASSERT_NO_FATAL_FAILURE(build(req, scene, s, lights, 60 + 4 * uint64_t(culled) + k));
            pictures[k].assign(size_t(w) * h * 4, -1.0f);
            Place_Outputs out;
            out.picture_floats = pictures[k];
            ASSERT_EQ(place_request(device(), req.view, out), Vk_Error::None) << cases[k].name;
            // Only the frame without extra lights may use the directional variant. The lights
            // below the plane reach nothing but still belong to the frame, so that one needs the
            // full variant.
            EXPECT_EQ(drawn_directional_only(device()), std::optional<bool>(k == 0)) << cases[k].name;
            // The request ends with this pass of the loop, so its view is kept for the projection
            // below. The camera is the same in all three cases, so the last one serves them all.
            view = req.view;
        }
        // Compared exactly and not within a tolerance: a light that reaches no pixel must not
        // alter even the last bit.
        EXPECT_EQ(pictures[1], pictures[0]) << "culled " << culled;
        // Each pixel's point of the plane (y = 0): the ray through its centre.
        const Mat4 inv = matrix_inverse(view_projection_of(view));
        uint32_t reached = 0, brightened = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // The half moves from the pixel's corner to its centre: column 0 of 96 maps to 0.5
                // / 96 * 2 - 1, about -0.99.
                const float nx = (float(x) + 0.5f) / float(w) * 2.0f - 1.0f;
                const float ny = 1.0f - (float(y) + 0.5f) / float(h) * 2.0f;
                const Vec3 a = unproject(inv, nx, ny, 0.0f), b = unproject(inv, nx, ny, 1.0f);
                // Only rays that start above the plane and end below it hit y = 0 between the two
                // depths. This also keeps the divisor of the next line positive, and the negated
                // form rejects a result that is not a number.
                if (!(a.y > 0.0f && b.y < 0.0f)) continue;
                // The share of the way at which the height reaches zero: from a.y = 4 to b.y = -12
                // it is 4 / 16 = 0.25.
                const float t = a.y / (a.y - b.y);
                const Vec3 q{a.x + t * (b.x - a.x), 0.0f, a.z + t * (b.z - a.z)};
                // The plane ends at 4. Pixels near its edge may mix in the background, so they are
                // left out.
                if (std::fabs(q.x) > 3.9f || std::fabs(q.z) > 3.9f) continue;
                const float dx = q.x - lit_centre.x, dy = q.y - lit_centre.y, dz = q.z - lit_centre.z;
                const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
                const size_t i = (size_t(y) * w + x) * 4;
                // Beyond 0.66 from the light the pixel must equal the key-only picture exactly;
                // within 0.3 it must be visibly brighter. Between the two the light fades out and
                // a pixel may straddle its edge, so nothing is claimed there.
                if (d > 1.1f * range) {
                    for (size_t c = 0; c < 4; ++c)
                        ASSERT_EQ(pictures[2][i + c], pictures[0][i + c])
                            << "culled " << culled << " pixel " << x << ", " << y << " at " << d << " from the light";
                } else if (d < 0.5f * range) {
                    ++reached;
                    if (pictures[2][i + 1] > pictures[0][i + 1] + 0.05f) ++brightened;
                }
            }
        // Without a single pixel close to the light, the comparison after this would hold as 0 ==
        // 0.
        EXPECT_GT(reached, 0u) << "culled " << culled;
        EXPECT_EQ(brightened, reached) << "culled " << culled;
    }
}

TEST_F(Lights, FramesWithNoneOneAndTheMostLights) {
    const Scene scene = plane_scene(false);
    const uint32_t w = 32, h = 24;
    const auto rig = wire::default_light_rig();
    struct Case {
        uint32_t extra;
        bool key;
    };
    // The cases are no light at all, the key alone, and as many records as a request may carry:
    // the 3 taken off leave room for the rig's own records.
    for (const Case& c : {Case{0, false}, Case{0, true}, Case{wire::MAX_LIGHT_RECORDS - 3, false}}) {
        wire::RenderSettings s = dark_settings(w, h);
        s.flags |= 1u;
        if (c.key) {
            s.key_light_intensity = 1.0f;
            s.key_light_dir_x = 0.0f, s.key_light_dir_y = 1.0f, s.key_light_dir_z = 0.0f;
        }
        std::vector<wire::LightRecord> lights(rig.begin(), rig.end());
        // The lights fill a grid over the plane, 64 to a row: i = 0 sits at x = -4, i = 63 at x =
        // 4, and i = 64 starts the next row, 8 / 63 further along z.
        for (uint32_t i = 0; i < c.extra; ++i)
            lights.push_back(point_record({-4.0f + 8.0f * float(i % 64) / 63.0f, 0.3f,
                                           -4.0f + 8.0f * float(i / 64) / 63.0f}, 0.02f, 1));
        Built req;
        ASSERT_NO_FATAL_FAILURE(build(req, scene, s, lights, 20 + c.extra + (c.key ? 1 : 0)));
        std::vector<float> px(size_t(w) * h * 4, -1.0f);
        Place_Outputs out;
        out.picture_floats = px;
        ASSERT_EQ(place_request(device(), req.view, out), Vk_Error::None);
        const float centre = luminance_at(px, w, pixel_of(req.view, {0.0f, 0.0f, 0.0f}));
        EXPECT_TRUE(std::isfinite(centre));
        if (c.extra == 0 && !c.key) {
            EXPECT_EQ(centre, 0.0f);
        }
        if (c.key) {
            // The key shines straight down, so the cosine is 1 and the plane shows intensity 1
            // times its albedo of 0.5.
            EXPECT_NEAR(centre, 0.5f, 0.08f);
        }
        if (c.extra > 0) {
            EXPECT_GT(centre, 0.0f);
        }
    }
}

TEST_F(Lights, SpotLightsProjectTheirPatterns) {
    const Scene scene = plane_scene(false);
    const uint32_t w = 128, h = 96;
    // The spot hangs at height 3 and points straight down. Even at the corners of the sampled
    // patch, 0.85 from the axis, Lambert's cosine is 3 / sqrt(9.72), about 0.96, so without a
    // pattern the pool of light is nearly even.
    wire::LightRecord spot = point_record({0.0f, 3.0f, 0.0f}, 6.0f, 1);
    spot.type = 3;
    spot.direction[1] = -1.0f;
    spot.cone_inner = 0.5f;
    spot.cone_outer = 0.6f;
    float contrast[2] = {};
    for (int patterned = 0; patterned < 2; ++patterned) {
        const auto rig = wire::default_light_rig();
        std::vector<wire::LightRecord> lights(rig.begin(), rig.end());
        spot.pattern = patterned ? 4 : 0;  // dapple, twice
        lights.push_back(spot);
        spot.position[0] = 0.01f;
        lights.push_back(spot);
        Built req;
        ASSERT_NO_FATAL_FAILURE(build(req, scene, dark_settings(w, h), lights, 40 + uint64_t(patterned)));
        std::vector<float> px(size_t(w) * h * 4);
        Place_Outputs out;
        out.picture_floats = px;
        ASSERT_EQ(place_request(device(), req.view, out), Vk_Error::None);
        // Contrast is the brightest sample over the darkest across a patch of 1.2 by 1.2 under the
        // spot. A ratio does not depend on how strong the light is, so the plain and the patterned
        // frame can be held to fixed limits.
        float lo = 1e30f, hi = 0.0f;
        for (float x = -0.6f; x <= 0.6f; x += 0.05f)
            for (float z = -0.6f; z <= 0.6f; z += 0.05f) {
                const float v = luminance_at(px, w, pixel_of(req.view, {x, 0.0f, z}));
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        // The darkest sample is the divisor, so it has to be above zero. It also shows that the
        // pattern dims the light without blocking it entirely.
        ASSERT_GT(lo, 0.0f);
        contrast[patterned] = hi / lo;
    }
    EXPECT_LT(contrast[0], 1.5f);
    EXPECT_GT(contrast[1], 2.0f);
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    // Patterns are generated on demand: after both frames only the one that was asked for is
    // marked, and two lights sharing it make no other entry appear.
    const std::array<bool, 5> only_dapple = {false, false, true, false, false};
    EXPECT_EQ(t->forward.light_patterns.generated, only_dapple);
}

// A plain TEST without the GPU fixture: the frame is drawn by the helper in a process of its own,
// which reads the request from a file and writes its floats to another.
TEST(LightsMode, ABoxOnAPlaneUnderAKeyLight) {
    const uint32_t w = 160, h = 120;
    wire::RenderSettings s = dark_settings(w, h);
    s.key_light_intensity = 1.0f;
    s.key_light_dir_x = 0.5f, s.key_light_dir_y = 1.0f, s.key_light_dir_z = 0.8f;
    s.shadow_samples = 1;
    Built req;
    const auto rig = wire::default_light_rig();
    ASSERT_NO_FATAL_FAILURE(build(req, plane_scene(true), s, std::vector<wire::LightRecord>(rig.begin(), rig.end()), 30));
    tw_test::TempDir dir;
    const auto input = dir / "box.twire";
    tw_test::write_all(input, std::vector<uint8_t>(req.bytes().begin(), req.bytes().end()));
    const auto output = (dir / "box.f32").string();
    const auto run = tw_render_test::run_helper({"--render", input.string(), "--out", output, "--samples", "1"});
    ASSERT_EQ(run.code, 0) << run.err;
    // The validation line is checked only when the helper prints one, so the test also runs where
    // no validation is reported.
    if (run.err.find("validation:") != std::string::npos) {
        EXPECT_NE(run.err.find("validation: 0 error(s)"), std::string::npos) << run.err;
    }
    const auto dump = read_f32_dump(output);
    ASSERT_TRUE(dump);
    // The samples below are indexed with w, so a dump of another width has to stop the test first.
    ASSERT_EQ(dump->width, w);
    const std::vector<float>& px = dump->pixels;

    // Lambert's cosine with the light, the surface's albedo and a little
    // Fresnel: each face as bright as its normal faces the light.
    const float length = std::sqrt(0.25f + 1.0f + 0.64f);
    struct Face {
        Vec3 point;
        float cosine;
        float albedo;
    };
    // The expected values are about 0.58 for the top, 0.47 for the front, 0.29 for the side and
    // 0.36 for the plane. The plane's point lies on the +z side, away from the box's shadow, which
    // falls towards -x and -z.
    const Face faces[] = {
        {{0.0f, 1.0f, 0.0f}, 1.0f / length, 0.8f},      // box top
        {{0.0f, 0.5f, 0.5f}, 0.8f / length, 0.8f},      // box front (+z)
        {{0.5f, 0.5f, 0.0f}, 0.5f / length, 0.8f},      // box side (+x)
        {{-2.5f, 0.0f, 2.5f}, 1.0f / length, 0.5f},     // the plane
    };
    for (const Face& f : faces) {
        const float lit = luminance_at(px, w, pixel_of(req.view, f.point));
        // The allowance is 12 per cent of the expected value plus a fixed 0.02, so for the top it
        // is about 0.09.
        EXPECT_NEAR(lit, f.cosine * f.albedo, 0.12f * f.cosine * f.albedo + 0.02f) << f.point.x << "," << f.point.z;
    }
    // TW_LIGHTS_PNG names a file to keep the picture in, for looking at it.
    if (const char* keep = std::getenv("TW_LIGHTS_PNG"); keep && *keep) {
        std::vector<uint8_t> bgra(size_t(w) * h * 4);
        for (size_t i = 0; i < size_t(w) * h; ++i)
            for (int k = 0; k < 3; ++k) {
                // Linear values are clamped and then gamma-encoded for viewing: 0.5 becomes about
                // 0.73, stored as 186.
                const float v = std::pow(std::clamp(px[4 * i + size_t(k)], 0.0f, 1.0f), 1.0f / 2.2f);
                // The index 2 - k turns red, green, blue into the blue, green, red order of the
                // writer, and adding 0.5 rounds to the nearest byte instead of cutting off.
                bgra[4 * i + size_t(2 - k)] = uint8_t(v * 255.0f + 0.5f);
                bgra[4 * i + 3] = 255;
            }
        write_png_bgra8(keep, bgra, w, h);
    }
}

}  // namespace
