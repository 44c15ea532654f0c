/*
 * Turns a density grid, with an optional heat channel, into 3D images, lights it with compute
 * passes and blends it over the frame with one full-screen draw. volume_place runs first in a
 * frame: it builds the pipelines on first use and uploads the grid when its id changes.
 * volume_record_lighting then refreshes the light, halved-light and ambient volumes and the
 * uniform block, and volume_record_composite draws from them. All state lives in Volume_Pass,
 * whose stored keys (scene, shape, light direction, environment, depth view) decide which work is
 * repeated. The free functions in between are plain arithmetic that turns a request into sizes,
 * placement and uniforms.
 */
#include "passes/volume/volume_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/descriptor_pool.h"
#include "gpu/log_stream.h"
#include "gpu/pipeline.h"
#include "gpu/sampler.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

namespace {

// The volume pipeline is built for these two formats, so the colour and veil images given to
// volume_record_composite must have them. The halved light levels and the ambient volume use the
// first one as well.
constexpr VkFormat colour_format = VK_FORMAT_R16G16B16A16_SFLOAT;
constexpr VkFormat veil_format = VK_FORMAT_R16_SFLOAT;
// These must equal the sizes of the arrays pushed in volume_record_lighting: 8 floats, 24 floats
// and 4 words.
constexpr uint32_t light_push_bytes = 32, ambient_push_bytes = 96, down_push_bytes = 16;

auto made(VkResult r) { return vk_check(r, Vk_Error::No_Feature); }

// The multi-lobe fit of the 1931 observer's colour-matching functions.
double lobe(double lambda, double m, double s1, double s2) {
    // The bell is lopsided: s1 is its width below the peak m and s2 its width above. Both sides
    // give 1 at the peak, so the curve has no jump there.
    const double s = lambda < m ? s1 : s2;
    const double t = (lambda - m) / s;
    return std::exp(-t * t / 2.0);
}

// A type's position in the list is its binding number, so reordering a list means changing the
// descriptor writes and the shader with it. Each binding holds a single descriptor.
Vk_Error set_layout(const Device& device, std::span<const VkDescriptorType> types, VkShaderStageFlags stages,
                    VkDescriptorSetLayout& out) {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (uint32_t i = 0; i < types.size(); ++i) bindings.push_back({i, types[i], 1, stages, nullptr});
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = uint32_t(bindings.size());
    info.pBindings = bindings.data();
    return made(vk.vkCreateDescriptorSetLayout(device.device, &info, nullptr, &out));
}

Vk_Error pipeline_layout(const Device& device, VkDescriptorSetLayout set, uint32_t push_bytes, VkPipelineLayout& out) {
    const VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, push_bytes};
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = 1;
    info.pSetLayouts = &set;
    // Vulkan does not allow a push range of zero bytes, so a layout without push constants, such
    // as the volume pipeline's, has to leave the range out altogether.
    info.pushConstantRangeCount = push_bytes ? 1 : 0;
    info.pPushConstantRanges = push_bytes ? &range : nullptr;
    return made(vk.vkCreatePipelineLayout(device.device, &info, nullptr, &out));
}

// The flag keeps a bad placement from logging on every frame. A successful upload clears it, so
// each new grid can warn once.
void fail_once(Volume_Pass& pass, const char* why) {
    if (pass.warned) return;
    pass.warned = true;
    log_stream_fmt(log_warn, "[WARN] volume: {}; the volume is not drawn", why);
}

}  // namespace

// Gives 16 RGBA rows of linear colour for temperatures evenly spaced from 700 K (row 0) to 2600 K
// (row 15). Every row is scaled to the same luminance, so the table holds hue only and brightness
// has to come from elsewhere.
Blackbody_Table volume_blackbody_table() {
    Blackbody_Table table{};
    for (int i = 0; i < 16; ++i) {
        const double t = 700.0 + 1900.0 * i / 15.0;
        double x = 0.0, y = 0.0, z = 0.0;
        for (int l = 380; l <= 780; l += 5) {
            const double lambda = l;
            // Planck's law with the wavelength in nanometres. Its leading constant is left out
            // because the division by y below cancels it. At 380 nm and 700 K the exponent is
            // about 54, well within a double.
            const double b = 1.0 / (std::pow(lambda, 5.0) * (std::exp(14387769.0 / (lambda * t)) - 1.0));
            x += b * (1.056 * lobe(lambda, 599.8, 37.9, 31.0) + 0.362 * lobe(lambda, 442.0, 16.0, 26.7) -
                      0.065 * lobe(lambda, 501.1, 20.4, 26.2));
            y += b * (0.821 * lobe(lambda, 568.8, 46.9, 40.5) + 0.286 * lobe(lambda, 530.9, 16.3, 31.1));
            z += b * (1.217 * lobe(lambda, 437.0, 11.8, 36.0) + 0.681 * lobe(lambda, 459.0, 26.0, 13.8));
        }
        // Dividing by y keeps the chromaticity and drops the absolute brightness, which differs
        // enormously between 700 K and 2600 K.
        x /= y;
        z /= y;
        y = 1.0;
        double r = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
        double g = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
        double bl = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
        // Deep reds lie outside the sRGB gamut and come out of the matrix with a negative channel.
        // Clipping that channel changes the luminance, which is why the luminance is measured
        // after the clip and divided out.
        r = std::max(r, 0.0);
        g = std::max(g, 0.0);
        bl = std::max(bl, 0.0);
        const double luminance = 0.2126 * r + 0.7152 * g + 0.0722 * bl;
        const double scale = luminance > 0.0 ? 1.0 / luminance : 0.0;
        table[size_t(i) * 4 + 0] = float(r * scale);
        table[size_t(i) * 4 + 1] = float(g * scale);
        table[size_t(i) * 4 + 2] = float(bl * scale);
        table[size_t(i) * 4 + 3] = 0.0f;
    }
    return table;
}

// Picks the sides of the derived volumes, each axis on its own. If the limit admits 100, a grid of
// 100 x 50 x 3 keeps those sides for the light volume, and its halved levels are 50 x 25 x 1, 25 x
// 12 x 1, 12 x 6 x 1 and 6 x 3 x 1.
Volume_Sizes volume_sizes_for(uint32_t x, uint32_t y, uint32_t z) {
    Volume_Sizes s;
    const uint32_t grid[3] = {x, y, z};
    for (int a = 0; a < 3; ++a) {
        s.light[a] = std::clamp<uint32_t>(grid[a], 1, volume_light_side_limit);
        s.ambient[a] = std::clamp<uint32_t>(grid[a], 1, volume_ambient_side_limit);
        uint32_t side = s.light[a];
        for (int k = 0; k < 4; ++k) {
            // The halving rounds down, and the floor of 1 keeps thin axes valid, since an image
            // side may not be zero.
            side = std::max<uint32_t>(side / 2, 1);
            s.down[size_t(k)][a] = side;
        }
    }
    return s;
}

// Returns the parameters in the order volume_mean_cosine unpacks them: g_hg, g_d, alpha, w_d. The
// clamp keeps the divisors d - 1.67154 and d - 0.641583 well above zero. A NaN would pass through
// the clamp, so the caller replaces it first. For a droplet of 20 the result is about 0.995,
// 0.594, 27.1 and 0.498.
std::array<float, 4> volume_phase_fit(float droplet_um) {
    const double d = std::clamp(double(droplet_um), 5.0, 50.0);
    return {float(std::exp(-0.0990567 / (d - 1.67154))), float(std::exp(-2.20679 / (d + 3.91029) - 0.428934)),
            float(std::exp(3.62489 - 8.29288 / (d + 5.52825))), float(std::exp(-0.599085 / (d - 0.641583) - 0.665888))};
}

// Averages the mean cosines of the two lobes, with w_d as the weight of the Draine lobe. The fit
// for a droplet of 20 gives 0.763 for that lobe and about 0.88 for the mixture, which is strongly
// forward scattering.
float volume_mean_cosine(const std::array<float, 4>& fit) {
    const float g_hg = fit[0], g_d = fit[1], alpha = fit[2], w_d = fit[3];
    const float draine = g_d * (1.0f + alpha * (3.0f + 2.0f * g_d * g_d) / 5.0f) /
                         (1.0f + alpha * (1.0f + 2.0f * g_d * g_d) / 3.0f);
    return (1.0f - w_d) * g_hg + w_d * draine;
}

// The vector in the settings points towards the light, while key.k is the unit direction in which
// the light travels, hence the minus signs. Code that needs the way to the light negates it again.
Volume_Key volume_key_of(const Request_View& request) {
    const wire::RenderSettings& s = request.header.settings;
    Volume_Key key;
    const Vec3 v{s.key_light_dir_x, s.key_light_dir_y, s.key_light_dir_z};
    const float len2 = v.x * v.x + v.y * v.y + v.z * v.z;
    // Besides a zero vector this catches NaN and components so large that their squares overflow:
    // 1e20 in one axis already makes len2 infinite. The default direction is then used with plain
    // white, and the intensity setting is not read.
    if (len2 > 0.0f && std::isfinite(len2)) {
        const float inv = 1.0f / std::sqrt(len2);
        key.k = {-v.x * inv, -v.y * inv, -v.z * inv};
        // For the other up axis y and z trade places, so the later code works in a single axis
        // convention.
        if (request.header.camera.up_axis != 0) std::swap(key.k.y, key.k.z);
        const float intensity = std::max(s.key_light_intensity, 0.0f);
        key.colour = {s.key_light_color_r * intensity, s.key_light_color_g * intensity,
                      s.key_light_color_b * intensity};
    } else {
        key.k = {-0.3995010f, -0.7990019f, -0.4494385f};
        key.colour = {1.0f, 1.0f, 1.0f};
    }
    return key;
}

// Works out the matrices, the extinction and the size of one light-march step. Each early return
// skips the line that sets drawable, and volume_record_lighting then refuses to draw.
Volume_Placement volume_placement_of(const Request_View& request, const Volume_Key& key,
                                     const std::array<uint32_t, 3>& light_size) {
    Volume_Placement p;
    p.world = volume_world_matrix(request);
    const float* w = p.world.m;
    // Determinant of the upper 3 x 3 part; translation plays no role in it. Doubles keep small
    // scales from underflowing in the products. A uniform scale of 1e-6 gives 1e-18 and passes the
    // test below, while 1e-7 gives 1e-21 and is turned away.
    const double det = double(w[0]) * (double(w[5]) * w[10] - double(w[9]) * w[6]) -
                       double(w[4]) * (double(w[1]) * w[10] - double(w[9]) * w[2]) +
                       double(w[8]) * (double(w[1]) * w[6] - double(w[5]) * w[2]);
    float density_scale = 0.0f;
    // The header is raw bytes, so the float is copied out rather than read through a cast pointer,
    // which could be misaligned.
    std::memcpy(&density_scale, request.volume.head + 92, 4);
    const float density = std::isfinite(request.header.settings.volume_density)
                              ? std::clamp(request.header.settings.volume_density, 0.0f, 16.0f)
                              : 0.0f;
    p.sigma = density * (std::isfinite(density_scale) ? density_scale : 0.0f);
    // A placement of zero scale cannot be inverted: there is no volume to
    // march through.
    if (!(std::abs(det) > 1e-20) || !std::isfinite(det)) return p;
    p.to_volume = matrix_inverse(p.world);
    const float* m = p.to_volume.m;
    const Vec3 l{-key.k.x, -key.k.y, -key.k.z};
    // The direction to the light goes through the linear part only, because a direction has no
    // position. It is deliberately not normalised: its length says how much volume space one world
    // unit along the ray covers.
    const Vec3 d{m[0] * l.x + m[4] * l.y + m[8] * l.z, m[1] * l.x + m[5] * l.y + m[9] * l.z,
                 m[2] * l.x + m[6] * l.y + m[10] * l.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const uint32_t n = std::max({light_size[0], light_size[1], light_size[2], 1u});
    if (!(length > 0.0f) || !std::isfinite(length)) return p;
    // A world distance of s along the ray covers 2 / n of volume space, where n is the longest
    // side of the light volume. With a length of 0.5 and n = 128, s is 0.03125 and light_step is
    // 0.015625 long.
    const float s = 2.0f / (length * float(n));
    if (!std::isfinite(s)) return p;
    p.step = s;
    p.light_step = {d.x * s, d.y * s, d.z * s};
    // The density setting is capped at 16 but the header's scale is not, so their product can
    // still overflow to infinity. This check catches that case.
    p.drawable = std::isfinite(p.sigma);
    return p;
}

// Fills the block for the fragment shader except for the blackbody table, which
// volume_record_lighting adds. The light_size argument must be the side lengths of the light
// volume in use, because the voxel size is derived from it.
Volume_Uniforms volume_uniforms_of(const Request_View& request, const Volume_Placement& placement,
                                   const Volume_Key& key, const std::array<uint32_t, 3>& light_size,
                                   const Volume_Frame_Inputs& inputs) {
    const wire::RenderSettings& s = request.header.settings;
    const wire::CameraRecord& cam = request.header.camera;
    Volume_Uniforms u;
    Mat4 vp = view_projection_of(request);
    for (int col = 0; col < 4; ++col) {
        // Adding a multiple of the w row to the x and y rows shifts every projected point by the
        // jitter after the perspective divide: (x + j w) / w = x / w + j. The inverse has to be
        // taken afterwards so that the reconstructed rays carry the same shift.
        vp.m[col * 4 + 0] += inputs.jitter[0] * vp.m[col * 4 + 3];
        vp.m[col * 4 + 1] += inputs.jitter[1] * vp.m[col * 4 + 3];
    }
    const Mat4 inverse = matrix_inverse(vp);
    std::copy(std::begin(inverse.m), std::end(inverse.m), u.inverse_view_projection);
    std::copy(std::begin(placement.to_volume.m), std::end(placement.to_volume.m), u.world_to_volume);
    u.eye[0] = cam.eye_x;
    u.eye[1] = cam.eye_y;
    u.eye[2] = cam.eye_z;
    u.sigma = placement.sigma;
    u.light_direction[0] = -key.k.x;
    u.light_direction[1] = -key.k.y;
    u.light_direction[2] = -key.k.z;
    u.light_colour[0] = key.colour.x;
    u.light_colour[1] = key.colour.y;
    u.light_colour[2] = key.colour.z;
    auto clamp16 = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 16.0f) : 0.0f; };
    // With no environment the sky term is zero, so whatever the ambient volume holds at that time
    // contributes nothing.
    u.sky = clamp16(s.volume_sky) * (inputs.environment_on ? std::max(s.env_intensity, 0.0f) : 0.0f);
    float albedo[3];
    // Bit 0 makes the request's own albedo replace the one stored in the grid header at bytes 80
    // to 91. Either source is limited to 0..1, and a non-finite channel becomes 0.
    if (s.volume_flags & 1u) {
        for (int i = 0; i < 3; ++i)
            albedo[i] = std::isfinite(s.volume_albedo[i]) ? std::clamp(s.volume_albedo[i], 0.0f, 1.0f) : 0.0f;
    } else {
        std::memcpy(albedo, request.volume.head + 80, 12);
        for (float& a : albedo) a = std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 0.0f;
    }
    // The terms below need one scattering fraction rather than three, so the channels are weighted
    // by luminance.
    const float omega = 0.2126f * albedo[0] + 0.7152f * albedo[1] + 0.0722f * albedo[2];
    const std::array<float, 4> fit = volume_phase_fit(std::isfinite(s.volume_droplet_um) ? s.volume_droplet_um : 20.0f);
    const float g = volume_mean_cosine(fit);
    // g < 1 and w <= 1, so 1 - g w is above 0; kept off 0 all the same.
    const float one_minus_gw = std::max(1.0f - g * omega, 1e-6f);
    // Similarity relation: strongly forward scattering is replaced by weaker isotropic scattering.
    // With g = 0.88 and omega = 0.99, one_minus_gw is 0.1288, the reduced albedo about 0.922 and
    // the diffusion term about 0.062. With omega = 1 nothing is absorbed, and the two become 1 and
    // 0.
    u.scatter_albedo = (1.0f - g) * omega / one_minus_gw;
    u.diffusion = std::sqrt(std::max(3.0f * (1.0f - omega) * one_minus_gw, 0.0f));
    u.inner_glow = (s.volume_flags & 2u) ? 1.0f : 0.0f;
    std::copy(std::begin(albedo), std::end(albedo), u.albedo);
    u.size[0] = float(inputs.width);
    u.size[1] = float(inputs.height);
    u.sample_jitter = float(inputs.sample_index) + inputs.jitter[0];
    std::copy(fit.begin(), fit.end(), u.phase);
    // Without a heat channel there is nothing to drive the glow, so it is forced off. Otherwise it
    // runs from 0 to 192.
    u.glow = inputs.two_channel ? clamp16(s.volume_glow) * 12.0f : 0.0f;
    const float* w = placement.world.m;
    float voxel = 0.0f;
    for (int c = 0; c < 3; ++c) {
        // The length of a matrix column is the world length of one volume unit along that axis.
        // Dividing by the light volume's side, not the density grid's, and averaging the three
        // axes gives a single figure even for stretched grids.
        const float len = std::sqrt(w[c * 4] * w[c * 4] + w[c * 4 + 1] * w[c * 4 + 1] + w[c * 4 + 2] * w[c * 4 + 2]);
        voxel += len / float(std::max(light_size[size_t(c)], 1u));
    }
    u.voxel_size = voxel / 3.0f;
    return u;
}

// The set is allocated only after the images have been filled, and a failed upload releases
// everything, so a live set means that the whole upload went through.
bool volume_ready(const Volume_Pass& pass) { return pass.density.image && pass.volume_set; }

// Drops what belongs to one grid and keeps the pipelines, layouts, sampler and pool for the next.
// It does not wait for the device, so the caller must know that no submitted work still uses these
// images.
void volume_release(Volume_Pass& pass) {
    if (pass.allocator) {
        Gpu_Allocator& a = *pass.allocator;
        gpu_image_destroy(a, pass.density);
        gpu_image_destroy(a, pass.light);
        for (Gpu_Image& d : pass.down) gpu_image_destroy(a, d);
        gpu_image_destroy(a, pass.ambient);
        gpu_buffer_destroy(a, pass.uniforms);
    }
    // Resetting the pool returns all seven sets at once. The pool has room for just one such
    // group, so the next upload could not allocate its sets without this.
    if (pass.device && pass.pool && pass.volume_set) vk.vkResetDescriptorPool(pass.device->device, pass.pool, 0);
    pass.volume_set = pass.light_set = pass.ambient_set = VK_NULL_HANDLE;
    pass.down_sets = {};
    // Clearing the keys makes the next grid upload and light itself from scratch. The null depth
    // view matters too: new sets start with no contents, and volume_record_lighting writes the
    // volume set only when the view differs from the bound one.
    pass.scene_key = 0;
    pass.lit_scene_key = 0;
    pass.bound_depth = VK_NULL_HANDLE;
    pass.ambient_scene_key = 0;
    pass.ambient_view = VK_NULL_HANDLE;
}

// Also copes with a half-built pass, since volume_create calls it on failure; that is why each
// handle is tested. The release comes first because it still needs the allocator, device and pool.
void volume_destroy(Volume_Pass& pass) {
    volume_release(pass);
    if (pass.device) {
        VkDevice d = pass.device->device;
        for (VkPipeline p : {pass.volume_pipeline, pass.light_pipeline, pass.ambient_pipeline, pass.down_pipeline})
            if (p) vk.vkDestroyPipeline(d, p, nullptr);
        for (VkPipelineLayout l : {pass.volume_layout, pass.light_layout, pass.ambient_layout, pass.down_layout})
            if (l) vk.vkDestroyPipelineLayout(d, l, nullptr);
        for (VkDescriptorSetLayout l :
             {pass.volume_set_layout, pass.light_set_layout, pass.ambient_set_layout, pass.down_set_layout})
            if (l) vk.vkDestroyDescriptorSetLayout(d, l, nullptr);
        if (pass.pool) vk.vkDestroyDescriptorPool(d, pass.pool, nullptr);
        if (pass.sampler) vk.vkDestroySampler(d, pass.sampler, nullptr);
    }
    // Resets the flags and counters as well, including failed. A caller that wants to remember a
    // failure has to set it after this call.
    pass = Volume_Pass{};
}

// Builds everything that does not depend on a grid. Each step runs only if the ones before it
// succeeded, so the first error is the one returned. The pass keeps the addresses of the device
// and allocator, so both must outlive it.
Vk_Error volume_create(const Device& device, Gpu_Allocator& allocator, Volume_Pass& pass) {
    // Overwrites the handles without destroying them, so the pass must be empty on entry;
    // volume_place destroys an old one first.
    pass = Volume_Pass{};
    pass.device = &device;
    pass.allocator = &allocator;
    pass.blackbody = volume_blackbody_table();
    constexpr VkDescriptorType sampled = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    constexpr VkDescriptorType storage = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    // Binding 0 is the uniform block, then come density, light, scene depth, ambient and the four
    // halved light levels at 5 to 8. The writes in volume_record_lighting follow this order.
    const VkDescriptorType volume_types[9] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, sampled, sampled, sampled, sampled,
                                              sampled, sampled, sampled, sampled};
    const VkDescriptorType light_types[2] = {sampled, storage};
    // Density, environment and output. The environment at binding 1 is written by
    // volume_record_lighting, the other two by volume_upload.
    const VkDescriptorType ambient_types[3] = {sampled, sampled, storage};
    // Source level, output and the density grid.
    const VkDescriptorType down_types[3] = {sampled, storage, sampled};
    const Sampler_Desc linear{.filter = VK_FILTER_LINEAR};
    Vk_Error e = create_sampler(device, linear, pass.sampler);
    if (e == Vk_Error::None) e = set_layout(device, volume_types, VK_SHADER_STAGE_FRAGMENT_BIT, pass.volume_set_layout);
    if (e == Vk_Error::None) e = set_layout(device, light_types, VK_SHADER_STAGE_COMPUTE_BIT, pass.light_set_layout);
    if (e == Vk_Error::None)
        e = set_layout(device, ambient_types, VK_SHADER_STAGE_COMPUTE_BIT, pass.ambient_set_layout);
    if (e == Vk_Error::None) e = set_layout(device, down_types, VK_SHADER_STAGE_COMPUTE_BIT, pass.down_set_layout);
    if (e == Vk_Error::None) e = pipeline_layout(device, pass.volume_set_layout, 0, pass.volume_layout);
    if (e == Vk_Error::None) e = pipeline_layout(device, pass.light_set_layout, light_push_bytes, pass.light_layout);
    if (e == Vk_Error::None)
        e = pipeline_layout(device, pass.ambient_set_layout, ambient_push_bytes, pass.ambient_layout);
    if (e == Vk_Error::None) e = pipeline_layout(device, pass.down_set_layout, down_push_bytes, pass.down_layout);
    if (e == Vk_Error::None) {
        // The sets the first frame allocates: one volume, light and ambient
        // set and one down set per down-sampled volume.
        const Set_Group groups[] = {
            {volume_types, 1}, {light_types, 1}, {ambient_types, 1}, {down_types, uint32_t(pass.down_sets.size())}};
        e = create_descriptor_pool(device, groups, false, pass.pool);
    }
    if (e == Vk_Error::None) {
        Graphics_Pipeline_Desc desc;
        desc.vert = "fullscreen.vert";
        desc.frag = "volume.frag";
        desc.layout = pass.volume_layout;
        // The order of the formats is the order of the attachments in volume_record_composite:
        // colour first, veil second.
        desc.colour_formats[0] = colour_format;
        desc.colour_formats[1] = veil_format;
        desc.cull_mode = VK_CULL_MODE_NONE;
        desc.blend = Blend_Mode::Premultiplied_Over;
        e = create_graphics_pipeline(device, desc, pass.volume_pipeline);
    }
    if (e == Vk_Error::None)
        e = create_compute_pipeline(device, "volume_light.comp", pass.light_layout, VK_NULL_HANDLE, pass.light_pipeline);
    if (e == Vk_Error::None)
        e = create_compute_pipeline(device, "volume_ambient.comp", pass.ambient_layout, VK_NULL_HANDLE,
                                    pass.ambient_pipeline);
    if (e == Vk_Error::None)
        e = create_compute_pipeline(device, "volume_light_down.comp", pass.down_layout, VK_NULL_HANDLE,
                                    pass.down_pipeline);
    if (e != Vk_Error::None) volume_destroy(pass);
    return e;
}

// Makes the pass hold the request's grid. An empty grid releases the old one and counts as
// success. A grid is recognised by its id, not its contents, so changed densities under an
// unchanged id are not uploaded.
Vk_Error volume_upload(Volume_Pass& pass, Render_Context& context, const Request_View& request) {
    const Volume_View& v = request.volume;
    if (v.density.empty()) {
        volume_release(pass);
        return Vk_Error::None;
    }
    const uint64_t key = request.header.geometry_id ? request.header.geometry_id : request.header.scene_id;
    if (pass.volume_set && pass.scene_key == key && pass.allocator == context.allocator) return Vk_Error::None;
    // Has to come before the new allocator is stored, because the old images must go back to the
    // allocator they came from.
    volume_release(pass);
    if (!context.allocator || !pass.device) return Vk_Error::No_Device;
    pass.allocator = context.allocator;
    Gpu_Allocator& a = *pass.allocator;
    uint32_t x = 0, y = 0, z = 0;
    std::memcpy(&x, v.head, 4);
    std::memcpy(&y, v.head + 4, 4);
    std::memcpy(&z, v.head + 8, 4);
    // The sides and the count are checked before anything is allocated: the
    // image is x y z texels and the staging copy reads that many values.
    auto bad_side = [](uint32_t n) { return n == 0 || n > wire::MAX_WIRE_VOLUME_SIDE; };
    // The product is taken in 64 bits: sides of 2048 would make 2^33 texels, which wraps to 0 in
    // 32 bits and would defeat the comparison.
    if (bad_side(x) || bad_side(y) || bad_side(z) || uint64_t(v.density.size()) != uint64_t(x) * y * z) {
        log_stream_fmt(log_warn, "[WARN] volume: a grid of {} x {} x {} with {} densities is refused", x, y, z,
                       v.density.size());
        return Vk_Error::Bad_Format;
    }
    const uint64_t texels = uint64_t(x) * y * z;
    // Heat counts only when there is one value per density. With any other length it is ignored
    // and the grid is stored with a single channel.
    const bool two = v.heat.size() == v.density.size();
    const Volume_Sizes sizes = volume_sizes_for(x, y, z);
    Gpu_Buffer staging;
    constexpr uint32_t storage_sampled = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
    Vk_Error e = alloc_image_3d(a, pass.density, x, y, z, two ? VK_FORMAT_R16G16_SFLOAT : VK_FORMAT_R16_SFLOAT,
                                VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
    if (e == Vk_Error::None)
        e = alloc_image_3d(a, pass.light, sizes.light[0], sizes.light[1], sizes.light[2], VK_FORMAT_R32_SFLOAT,
                           storage_sampled);
    for (int k = 0; k < 4 && e == Vk_Error::None; ++k)
        e = alloc_image_3d(a, pass.down[size_t(k)], sizes.down[size_t(k)][0], sizes.down[size_t(k)][1],
                           sizes.down[size_t(k)][2], colour_format, storage_sampled);
    if (e == Vk_Error::None)
        e = alloc_image_3d(a, pass.ambient, sizes.ambient[0], sizes.ambient[1], sizes.ambient[2], colour_format,
                           storage_sampled);
    // A transfer destination because vkCmdUpdateBuffer rewrites it on every lit frame.
    if (e == Vk_Error::None)
        e = alloc_buffer(a, pass.uniforms, volume_uniform_bytes,
                         VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false, false, true);
    if (e == Vk_Error::None) {
        e = alloc_buffer(a, staging, texels * (two ? 4 : 2), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, false, false);
        if (e == Vk_Error::None && !staging.allocation.mapped) e = Vk_Error::Out_Of_Device_Memory;
    }
    if (e == Vk_Error::None) {
        auto* out = static_cast<uint8_t*>(staging.allocation.mapped);
        if (!two) {
            std::memcpy(out, v.density.data(), texels * 2);
        } else {
            // Interleaves the two arrays of 16-bit values into four-byte texels. Texel 3, for
            // example, has its density in bytes 12 and 13 and its heat in bytes 14 and 15.
            for (uint64_t i = 0; i < texels; ++i) {
                std::memcpy(out + 4 * i, &v.density[i], 2);
                std::memcpy(out + 4 * i + 2, &v.heat[i], 2);
            }
        }
        // The mapped memory may not be coherent, so the writes are flushed before the copy is
        // submitted.
        allocation_flush(a, staging.allocation);
        e = begin_one_shot(context);
    }
    if (e == Vk_Error::None) {
        VkCommandBuffer cb = context.command_buffer;
        image_transition(cb, pass.density, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                         VK_ACCESS_2_TRANSFER_WRITE_BIT);
        // Row length and image height stay zero, which tells Vulkan that the data is tightly
        // packed: x runs fastest, then y, then z.
        VkBufferImageCopy copy{};
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {x, y, z};
        vk.vkCmdCopyBufferToImage(cb, staging.buffer, pass.density.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                  &copy);
        image_transition(cb, pass.density, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                         VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                         VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
        // The lighting volumes start sampled-ready: the first frame moves
        // them to the general layout as it computes them.
        for (Gpu_Image* img : {&pass.light, &pass.down[0], &pass.down[1], &pass.down[2], &pass.down[3], &pass.ambient})
            image_transition(cb, *img, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                             VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                             VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
        // Waiting here is what allows the staging buffer to be destroyed at the end of this
        // function.
        e = submit_and_wait(context);
    }
    if (e == Vk_Error::None) {
        // The order fixes the indices used below: volume, light, ambient, then the four halved
        // levels from 3 on. Together they use up the pool exactly.
        VkDescriptorSetLayout layouts[7] = {pass.volume_set_layout, pass.light_set_layout, pass.ambient_set_layout,
                                            pass.down_set_layout,   pass.down_set_layout,  pass.down_set_layout,
                                            pass.down_set_layout};
        VkDescriptorSet sets[7] = {};
        VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        alloc.descriptorPool = pass.pool;
        alloc.descriptorSetCount = 7;
        alloc.pSetLayouts = layouts;
        e = made(vk.vkAllocateDescriptorSets(pass.device->device, &alloc, sets));
        if (e == Vk_Error::None) {
            pass.volume_set = sets[0];
            pass.light_set = sets[1];
            pass.ambient_set = sets[2];
            for (int k = 0; k < 4; ++k) pass.down_sets[size_t(k)] = sets[3 + k];
        }
    }
    if (e == Vk_Error::None) {
        constexpr VkImageLayout read = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        const VkDescriptorImageInfo density{pass.sampler, pass.density.view, read};
        const VkDescriptorImageInfo light_storage{VK_NULL_HANDLE, pass.light.view, VK_IMAGE_LAYOUT_GENERAL};
        const VkDescriptorImageInfo ambient_storage{VK_NULL_HANDLE, pass.ambient.view, VK_IMAGE_LAYOUT_GENERAL};
        // The descriptor writes hold pointers to these entries, so they must stay alive until
        // vkUpdateDescriptorSets. Declared inside the loop, they would be gone by then.
        VkDescriptorImageInfo before[4], storage[4];
        std::vector<VkWriteDescriptorSet> writes;
        for (size_t k = 0; k < 4; ++k) {
            // The levels form a chain: level 0 reads the light volume and each later one reads the
            // level before it.
            before[k] = {pass.sampler, k == 0 ? pass.light.view : pass.down[k - 1].view, read};
            storage[k] = {VK_NULL_HANDLE, pass.down[k].view, VK_IMAGE_LAYOUT_GENERAL};
            writes.push_back(image_write(pass.down_sets[k], 0, &before[k]));
            writes.push_back(image_write(pass.down_sets[k], 1, &storage[k], VK_DESCRIPTOR_TYPE_STORAGE_IMAGE));
            writes.push_back(image_write(pass.down_sets[k], 2, &density));
        }
        writes.push_back(image_write(pass.light_set, 0, &density));
        writes.push_back(image_write(pass.light_set, 1, &light_storage, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE));
        writes.push_back(image_write(pass.ambient_set, 0, &density));
        writes.push_back(image_write(pass.ambient_set, 2, &ambient_storage, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE));
        // The volume set and the ambient set's environment binding are left open here, because the
        // depth and environment views are known only when a frame is recorded.
        vk.vkUpdateDescriptorSets(pass.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
        // Stored only once every step has succeeded, so a failed upload is tried again on the next
        // call.
        pass.scene_key = key;
        pass.grid = {x, y, z};
        std::memcpy(pass.head, v.head, sizeof pass.head);
        pass.two_channel = two;
        pass.warned = false;
    }
    gpu_buffer_destroy(a, staging);
    if (e != Vk_Error::None) volume_release(pass);
    return e;
}

// Brings the pass in line with the request, and keeps trouble with the volume alone from stopping
// the frame: a failed creation or a refused grid returns None. A lost device and other upload
// errors are passed on.
Vk_Error volume_place(Volume_Pass& pass, const Device& device, Gpu_Allocator& allocator, Render_Context& context,
                      const Request_View& request) {
    if (request.volume.density.empty()) {
        if (pass.device) volume_release(pass);
        return Vk_Error::None;
    }
    // Once creation has failed it is not attempted again, which spares every later frame the cost
    // and the warning.
    if (pass.failed) return Vk_Error::None;
    // Destroying goes through the stored pointer, so the previous Device object must still exist
    // at this moment.
    if (pass.device && pass.device != &device) volume_destroy(pass);
    if (!pass.device) {
        if (const Vk_Error e = volume_create(device, allocator, pass); e != Vk_Error::None) {
            // Set after volume_create has returned, because its cleanup resets the whole pass and
            // would wipe the flag.
            pass.failed = true;
            log_stream_fmt(log_warn, "[WARN] volume: the volume pass could not be made ({}); volumes are not drawn",
                           vk_error_name(e));
            return e == Vk_Error::Device_Lost ? e : Vk_Error::None;
        }
    }
    const Vk_Error e = volume_upload(pass, context, request);
    // A refused grid draws nothing; the rest of the frame goes on.
    return e == Vk_Error::Bad_Format ? Vk_Error::None : e;
}

// Records only the work whose inputs changed, then the uniform block. The result says whether the
// volume can be drawn. It must be recorded outside a rendering scope, since dispatches and buffer
// updates are not allowed inside one.
bool volume_record_lighting(VkCommandBuffer cb, Volume_Pass& pass, const Request_View& request,
                            const Volume_Lighting_Inputs& in) {
    if (!volume_ready(pass)) return false;
    const std::array<uint32_t, 3> light_size = {pass.light.width, pass.light.height, pass.light.depth};
    const Volume_Key key = volume_key_of(request);
    const Volume_Placement placement = volume_placement_of(request, key, light_size);
    if (!placement.drawable) {
        fail_once(pass, "its placement cannot be inverted or the light direction vanishes in it");
        return false;
    }
    VkDevice device = pass.device->device;
    constexpr VkImageLayout read = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // 1. The volume set, when the depth view changed.
    if (in.depth_view != pass.bound_depth) {
        const VkDescriptorBufferInfo buffer{pass.uniforms.buffer, 0, volume_uniform_bytes};
        VkDescriptorImageInfo images[8] = {
            {pass.sampler, pass.density.view, read},
            {pass.sampler, pass.light.view, read},
            {in.depth_sampler, in.depth_view, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL},
            {pass.sampler, pass.ambient.view, read},
        };
        for (size_t k = 0; k < 4; ++k) images[4 + k] = {pass.sampler, pass.down[k].view, read};
        VkWriteDescriptorSet writes[9]{};
        writes[0] = buffer_write(pass.volume_set, 0, &buffer, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
        // Shifted by one because binding 0 is the buffer and the image list starts at binding 1.
        for (uint32_t b = 1; b < 9; ++b) writes[b] = image_write(pass.volume_set, b, &images[b - 1]);
        // These sets are not created for update after bind, so no pending command buffer may still
        // be using the set when it is rewritten.
        vk.vkUpdateDescriptorSets(device, 9, writes, 0, nullptr);
        pass.bound_depth = in.depth_view;
    }
    // 2. A change of the shape (its linear part or the extinction) relights
    // everything; a pure move changes nothing.
    std::array<float, 10> shape{};
    // Skips the bottom row (3, 7, 11) and the last column (12 to 15). The translation sits in that
    // column, so a moved volume compares equal.
    const int linear[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (int i = 0; i < 9; ++i) shape[size_t(i)] = placement.world.m[linear[i]];
    shape[9] = placement.sigma;
    if (shape != pass.shape_key) {
        // Zeroing both keys makes steps 3 and 4 below run again, since each compares its key with
        // scene_key.
        pass.lit_scene_key = 0;
        pass.ambient_scene_key = 0;
        pass.shape_key = shape;
    }
    auto to_general = [&](Gpu_Image& image) {
        image_transition(cb, image, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                         VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
    };
    auto to_read = [&](Gpu_Image& image) {
        image_transition(cb, image, read,
                         VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                         VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    };
    // One group covers 4 texels per side and the count rounds up, so 64 texels take 16 groups and
    // 5 take 2. Rounding down would leave the last texels unwritten.
    auto groups = [](uint32_t n) { return (n + 3) / 4; };
    // 3. The key light's transmittance and its halved levels.
    const Vec3 direction{-key.k.x, -key.k.y, -key.k.z};
    if (pass.lit_scene_key != pass.scene_key || direction.x != pass.lit_direction.x ||
        direction.y != pass.lit_direction.y || direction.z != pass.lit_direction.z) {
        to_general(pass.light);
        vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pass.light_pipeline);
        vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pass.light_layout, 0, 1, &pass.light_set, 0,
                                   nullptr);
        const float push[8] = {placement.light_step.x, placement.light_step.y, placement.light_step.z, placement.step,
                               placement.sigma,        192.0f,                 0.0f,                   0.0f};
        vk.vkCmdPushConstants(cb, pass.light_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, push);
        vk.vkCmdDispatch(cb, groups(pass.light.width), groups(pass.light.height), groups(pass.light.depth));
        // The first halving samples this volume, so its writes must be finished and visible before
        // the next dispatch. The same holds for each level in the loop, which is why the
        // transitions cannot be gathered at the end.
        to_read(pass.light);
        vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pass.down_pipeline);
        for (size_t k = 0; k < 4; ++k) {
            Gpu_Image& level = pass.down[k];
            to_general(level);
            vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pass.down_layout, 0, 1, &pass.down_sets[k],
                                       0, nullptr);
            // The first word marks the level whose source is the light volume itself rather than
            // an already halved level.
            const uint32_t words[4] = {k == 0 ? 1u : 0u, 0, 0, 0};
            vk.vkCmdPushConstants(cb, pass.down_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof words, words);
            vk.vkCmdDispatch(cb, groups(level.width), groups(level.height), groups(level.depth));
            to_read(level);
        }
        pass.lit_direction = direction;
        // The keys change while commands are being recorded, not when they run. The command buffer
        // therefore has to be submitted, or later frames would reuse lighting that was never
        // computed.
        pass.lit_scene_key = pass.scene_key;
        ++pass.light_runs;
    }
    // 4. The sky's light reaching each voxel.
    if (in.environment_view &&
        (pass.ambient_scene_key != pass.scene_key || in.environment_view != pass.ambient_view ||
         in.yaw != pass.ambient_yaw || in.ground_normal.x != pass.ambient_normal.x ||
         in.ground_normal.y != pass.ambient_normal.y || in.ground_normal.z != pass.ambient_normal.z)) {
        // The view can change from frame to frame, so this binding is written just before the
        // dispatch that needs it. The light direction is not among the conditions, so turning the
        // key light alone does not repeat this step.
        const VkDescriptorImageInfo environment{in.environment_sampler, in.environment_view, read};
        const VkWriteDescriptorSet write = image_write(pass.ambient_set, 1, &environment);
        vk.vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
        to_general(pass.ambient);
        vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pass.ambient_pipeline);
        vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pass.ambient_layout, 0, 1, &pass.ambient_set,
                                   0, nullptr);
        // Sixteen floats of matrix and seven single values; the last float stays zero and fills
        // the block up to 96 bytes.
        float push[24] = {};
        std::copy(std::begin(placement.to_volume.m), std::end(placement.to_volume.m), push);
        push[16] = placement.sigma;
        push[17] = 64.0f;
        push[18] = in.yaw;
        push[19] = request.header.camera.up_axis != 0 ? 1.0f : 0.0f;
        push[20] = in.ground_normal.x;
        push[21] = in.ground_normal.y;
        push[22] = in.ground_normal.z;
        vk.vkCmdPushConstants(cb, pass.ambient_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, push);
        vk.vkCmdDispatch(cb, groups(pass.ambient.width), groups(pass.ambient.height), groups(pass.ambient.depth));
        to_read(pass.ambient);
        pass.ambient_scene_key = pass.scene_key;
        pass.ambient_view = in.environment_view;
        pass.ambient_yaw = in.yaw;
        pass.ambient_normal = in.ground_normal;
        ++pass.ambient_runs;
    }
    // 5. The uniform block, every frame.
    Volume_Frame_Inputs frame = in.frame;
    // The flag comes from the uploaded image, not from the caller, so the glow cannot be switched
    // on for a grid without heat.
    frame.two_channel = pass.two_channel;
    Volume_Uniforms u = volume_uniforms_of(request, placement, key, light_size, frame);
    std::copy(pass.blackbody.begin(), pass.blackbody.end(), u.blackbody);
    // The data is copied into the command buffer at this point, so a local is enough. Vulkan
    // limits such an update to 65536 bytes and a multiple of four.
    vk.vkCmdUpdateBuffer(cb, pass.uniforms.buffer, 0, sizeof u, &u);
    memory_barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_UNIFORM_READ_BIT);
    return true;
}

// Blends the volume over the colour image and writes the veil beside it. It does not check the
// placement, so the caller should record it only when volume_record_lighting returned true for the
// same frame.
void volume_record_composite(VkCommandBuffer cb, Volume_Pass& pass, Gpu_Image& colour, Gpu_Image& veil,
                             Gpu_Image& depth) {
    if (!volume_ready(pass) || !veil.view) return;
    // Read access is needed next to write access, because the attachment is loaded and blending
    // reads what is already there.
    image_transition(cb, colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                     VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    // The depth is sampled rather than attached, so the fixed depth test takes no part. The layout
    // must be the one named in the volume set's depth binding.
    image_transition(cb, depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    image_transition(cb, veil, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                     VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    VkRenderingAttachmentInfo attachments[2]{};
    for (int i = 0; i < 2; ++i) {
        attachments[i] = VkRenderingAttachmentInfo{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        attachments[i].imageView = i == 0 ? colour.view : veil.view;
        attachments[i].imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachments[i].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachments[i].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    }
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    // The area comes from the colour image, so the veil must be at least as large.
    info.renderArea = {{0, 0}, {colour.width, colour.height}};
    info.layerCount = 1;
    info.colorAttachmentCount = 2;
    info.pColorAttachments = attachments;
    vk.vkCmdBeginRendering(cb, &info);
    const VkViewport viewport{0, 0, float(colour.width), float(colour.height), 0, 1};
    const VkRect2D scissor{{0, 0}, {colour.width, colour.height}};
    vk.vkCmdSetViewport(cb, 0, 1, &viewport);
    vk.vkCmdSetScissor(cb, 0, 1, &scissor);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pass.volume_pipeline);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pass.volume_layout, 0, 1, &pass.volume_set, 0,
                               nullptr);
    // No vertex buffer is bound: the vertex shader has to place the three corners from the vertex
    // index alone.
    vk.vkCmdDraw(cb, 3, 1, 0, 0);
    vk.vkCmdEndRendering(cb);
}

}  // namespace tarnwick::render
