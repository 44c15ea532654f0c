/*
 * Keeps the surfaces a landscape asks for resident in the layers of two GPU array images, one for
 * albedo and one for normals. Each frame, landscape_surfaces_prepare turns the request into wanted
 * keys, starts a decode thread for each key that is neither resident, failed nor already decoding,
 * and stages finished pictures. landscape_surfaces_record must follow with that frame's command
 * buffer, because only there are staged pictures copied and their slots marked filled. Worker
 * threads touch nothing but their own job; slots, uploads and the failed list belong to the render
 * side and take no lock.
 */
#include "passes/landscape_surfaces/surface_arrays.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "gpu/log_stream.h"
#include "gpu/staging.h"
#include "gpu/vk_dispatch.h"
#include "gpu/vk_error.h"
#include "passes/floor/floor.h"

namespace tarnwick::render {

namespace {

// Transfer destination serves the buffer copy and the mip blits, transfer source lets a mip level
// be read to make the next, and sampled is for the shaders.
constexpr uint32_t surface_usage =
    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;

// Used for the warning text only. A library number outside 1..12 has no stem, so 15 prints as
// "library 15".
std::string key_text(const Surface_Key& key) {
    if (key.user != 0) return "user floor " + floor_hash_stem(key.user);
    if (key.library >= 1 && key.library <= 12) return floor_stem(Floor_Material(key.library));
    return fmt::format("library {}", key.library);
}

bool in_uploads(const Surface_Arrays& arrays, int32_t slot) {
    return std::any_of(arrays.uploads.begin(), arrays.uploads.end(),
                       [&](const Surface_Upload& u) { return u.slot == slot; });
}

// An upload stores only its slot, so the key is looked up in the slot, which must have been given
// its key when the upload was staged.
bool being_uploaded(const Surface_Arrays& arrays, const Surface_Key& key) {
    return std::any_of(arrays.uploads.begin(), arrays.uploads.end(), [&](const Surface_Upload& u) {
        return u.slot >= 0 && u.slot < int32_t(surface_slot_count) && arrays.slots[size_t(u.slot)].key == key;
    });
}

bool has_failed(const Surface_Arrays& arrays, const Surface_Key& key) {
    return std::find(arrays.failed.begin(), arrays.failed.end(), key) != arrays.failed.end();
}

// A job counts from its start until prepare collects it, even when its decode has already ended,
// so a key cannot get a second thread meanwhile.
bool has_job(const Surface_Arrays& arrays, const Surface_Key& key) {
    return std::any_of(arrays.jobs.begin(), arrays.jobs.end(),
                       [&](const std::unique_ptr<Surface_Decode_Job>& j) { return j->key == key; });
}

// Once listed as failed, a key is skipped by prepare and no longer counts as pending, so a missing
// file costs one attempt and one warning instead of one each frame.
void decode_failed(Surface_Arrays& arrays, const Surface_Key& key) {
    log_stream_fmt(log_warn, "[WARN] tarnwick_render: a landscape surface's floor {} did not load\n", key_text(key));
    arrays.failed.push_back(key);
}

// Staging or the arrays failed: nothing new this frame, and nothing shown
// as pending, since waiting would not make it arrive.
// The warning is written once per distinct error in a row.
void staging_failed(Surface_Arrays& arrays, Vk_Error e) {
    static Vk_Error last_warned = Vk_Error::None;
    // The allocator is null when the array images themselves could not be made; there is then no
    // staging buffer to give back.
    if (arrays.allocator) gpu_buffer_destroy(*arrays.allocator, arrays.staging);
    arrays.pending = false;
    if (e == last_warned) return;
    last_warned = e;
    log_stream_fmt(log_warn, "[WARN] tarnwick_render: the landscape's surfaces could not be staged: {}\n",
                   vk_error_name(e));
}

}  // namespace

Surface_Decode_Job::~Surface_Decode_Job() {
    // A std::thread destroyed while joinable ends the program, and joining one that never started
    // or was already joined throws, hence the test.
    if (thread.joinable()) thread.join();
}

bool Surface_Wants::contains(const Surface_Key& key) const {
    return std::find(keys.begin(), keys.begin() + count, key) != keys.begin() + count;
}

Surface_Layers landscape_surface_layers(const Request_View& request) {
    Surface_Layers out;
    const Landscape_View& l = request.landscape;
    // The stated layer count is capped by the whole records present: a count of 5 with 130 bytes
    // gives 130 / 64 = 2, so no read goes past the data.
    const size_t n = std::min<size_t>(l.layer_count, l.layers.size() / landscape_layer_record_bytes);
    for (size_t i = 0; i < n && out.count < surface_slot_count; ++i) {
        const uint8_t* record = l.layers.data() + i * landscape_layer_record_bytes;
        uint32_t kind = 0;
        // Copied out rather than read through a cast pointer, since the record bytes need not be
        // aligned for a uint32_t.
        std::memcpy(&kind, record, 4);
        if (kind == landscape_surface_kind) out.records[out.count++] = record;
    }
    return out;
}

// Examples: 12.9 wants library 12; 0.5 and 13.0 want nothing, even with a hash present, because
// the hash counts only when the value is exactly zero.
Surface_Wants landscape_wanted_surfaces(const Surface_Layers& layers) {
    Surface_Wants out;
    for (uint32_t i = 0; i < layers.count; ++i) {
        float v = 0.0f;
        uint64_t hash = 0;
        std::memcpy(&hash, layers.records[i] + 8, 8);
        std::memcpy(&v, layers.records[i] + 16, 4);
        Surface_Key key;
        // The range is checked on the float, so that no value converts out
        // of range; NaN fails both tests.
        if (v > 0.0f && v < 13.0f && std::trunc(v) >= 1.0f)
            key.library = int32_t(std::trunc(v));
        else if (v == 0.0f && hash != 0)
            key.user = hash;
        else
            continue;
        // Layers sharing a surface share one key: values 3, 5, 3 give the keys 3, 5. The keys
        // cannot overflow the array, as there are at most as many layers as slots.
        if (!out.contains(key)) out.keys[out.count++] = key;
    }
    return out;
}

int32_t surface_layer_slot(const Surface_Arrays& arrays, const Surface_Key& key) {
    for (uint32_t i = 0; i < surface_slot_count; ++i)
        if (arrays.slots[i].filled && arrays.slots[i].key == key) return int32_t(i);
    return -1;
}

// Both passes skip slots in the upload list. A staged slot is still unfilled, so without that test
// a second surface staged in the same frame would be given the same slot.
int32_t surface_slot_for_upload(const Surface_Arrays& arrays, const Surface_Wants& wanted) {
    for (uint32_t i = 0; i < surface_slot_count; ++i)
        if (!arrays.slots[i].filled && !in_uploads(arrays, int32_t(i))) return int32_t(i);
    // Every slot not in the upload list is filled by now, so this pass evicts a resident surface,
    // and only one that no layer of the current request uses.
    for (uint32_t i = 0; i < surface_slot_count; ++i)
        if (!in_uploads(arrays, int32_t(i)) && !wanted.contains(arrays.slots[i].key)) return int32_t(i);
    return -1;
}

Vk_Error surface_arrays(Surface_Arrays& arrays, Gpu_Allocator& allocator) {
    Vk_Error e = alloc_array_image(allocator, arrays.albedo, surface_side, surface_side, surface_slot_count,
                                   VK_FORMAT_R8G8B8A8_SRGB, surface_usage, surface_mip_levels);
    if (e == Vk_Error::None)
        e = alloc_array_image(allocator, arrays.normal, surface_side, surface_side, surface_slot_count,
                              VK_FORMAT_R8G8_UNORM, surface_usage, surface_mip_levels);
    // Either image may be the one that failed, so both are released. The allocator is stored only
    // on success, which lets the rest of the code read a null allocator as "no arrays".
    if (e != Vk_Error::None) {
        gpu_image_destroy(allocator, arrays.albedo);
        gpu_image_destroy(allocator, arrays.normal);
        return e;
    }
    arrays.allocator = &allocator;
    arrays.first_transition = true;
    return Vk_Error::None;
}

Result<std::vector<uint8_t>> surface_load(const std::string& path, uint32_t channels) {
    Result<Floor_Picture> picture = floor_load_png(path, channels);
    if (!picture) return Result<std::vector<uint8_t>>::failure(std::string(picture.error()));
    uint32_t side = picture->side;
    // A power of two at or above the target reaches it exactly by halving, as in 4096, 2048, 1024.
    // A side of 1536 would step over it to 768, so it is refused.
    if (side < surface_side || !std::has_single_bit(side))
        return Result<std::vector<uint8_t>>::failure(
            fmt::format("landscape surface: {} is not a power of two of at least {} a side", path, surface_side));
    std::vector<uint8_t> pixels = std::move(picture->pixels);
    while (side > surface_side) {
        pixels = halve_box8(pixels, side, side, channels);
        side /= 2;
    }
    return pixels;
}

// Runs on the worker thread. An early return leaves success false, which prepare takes as a failed
// decode.
void surface_decode(Surface_Decode_Job& job) {
    // Done is written last on every path, after the pixels and success.
    struct Done_Last {
        // Declared outside the try block, so its destructor runs after the catch block too. The
        // release store pairs with the acquire load in prepare, making the pixels and success
        // visible there; success itself can therefore be relaxed.
        Surface_Decode_Job& job;
        ~Done_Last() { job.done.store(true, std::memory_order_release); }
    } done_last{job};
    try {
        const Surface_Key key = job.key;
        std::string folder, stem;
        if (key.user != 0) {
            folder = job.user_folder;
            stem = floor_hash_stem(key.user);
        } else {
            if (key.library < 1 || key.library > 12) return;
            folder = floors_dir();
            stem = floor_stem(Floor_Material(key.library));
        }
        if (folder.empty() || stem.empty()) return;
        Result<std::vector<uint8_t>> albedo = surface_load(folder + "/" + stem + "_albedo.png", 4);
        // The staging copy later reads exactly this many bytes from the vector, so a picture of
        // another size must not get through.
        if (!albedo || albedo->size() != surface_albedo_bytes) return;
        Result<std::vector<uint8_t>> normal = surface_load(folder + "/" + stem + "_normal.png", 2);
        if (!normal || normal->size() != surface_normal_bytes) return;
        // The pictures are handed over only once both have loaded, so a job never succeeds with an
        // albedo but no normal.
        job.albedo = std::move(*albedo);
        job.normal = std::move(*normal);
        job.success.store(true, std::memory_order_relaxed);
    } catch (...) {
        // Out of memory on the way: the job ends without success.
        job.albedo.clear();
        job.normal.clear();
        job.success.store(false, std::memory_order_relaxed);
    }
}

void landscape_surfaces_prepare(Surface_Arrays& arrays, Render_Context& context, const Request_View& request) {
    // Uploads an earlier frame staged but no recorder took (that frame
    // failed before recording): their slots are emptied, so those surfaces
    // are decoded again rather than copied from a buffer about to go.
    for (const Surface_Upload& u : arrays.uploads)
        if (u.slot >= 0 && u.slot < int32_t(surface_slot_count)) arrays.slots[size_t(u.slot)] = Surface_Slot{};
    // Cleared only after the loop above, since this list is the sole record of which slots were
    // staged but not copied.
    arrays.uploads.clear();
    // The last frame that copied from the staging buffer was waited for
    // before the frame drawing returned.
    if (arrays.allocator) gpu_buffer_destroy(*arrays.allocator, arrays.staging);

    const Surface_Wants wanted = landscape_wanted_surfaces(landscape_surface_layers(request));
    // Slots and running jobs are left as they are, so a surface wanted again later may still be
    // resident, and unfinished decodes are collected by a later call.
    if (wanted.count == 0 || !context.allocator) {
        arrays.pending = false;
        return;
    }
    // The images belong to the old allocator and must be released through it before new ones are
    // made from the current one. This also drops the jobs and the failed list.
    if (arrays.allocator && arrays.allocator != context.allocator) landscape_surfaces_destroy(arrays);
    if (!arrays.albedo.image) {
        if (const Vk_Error e = surface_arrays(arrays, *context.allocator); e != Vk_Error::None) {
            // Resets the whole record, so the next frame with wanted surfaces finds no image and
            // tries again.
            landscape_surfaces_destroy(arrays);
            return staging_failed(arrays, e);
        }
    }

    for (uint32_t i = 0; i < wanted.count; ++i) {
        const Surface_Key& key = wanted.keys[i];
        // The upload list needs no check here, having been emptied above.
        if (surface_layer_slot(arrays, key) >= 0 || has_failed(arrays, key) || has_job(arrays, key)) continue;
        // The thread keeps a reference to the job, so the job lives on the heap, where its address
        // holds while the list grows or reorders. Its key and folder are set before the thread
        // starts.
        auto job = std::make_unique<Surface_Decode_Job>();
        job->key = key;
        job->user_folder = floor_user_dir(options_of(context.device));
        try {
            job->thread = std::thread(surface_decode, std::ref(*job));
        } catch (const std::system_error&) {
            decode_failed(arrays, key);
            continue;
        }
        arrays.jobs.push_back(std::move(job));
    }

    // A complete render waits for its surfaces.
    if (request.header.settings.flags & 1u)
        for (const std::unique_ptr<Surface_Decode_Job>& job : arrays.jobs)
            if (job->thread.joinable()) job->thread.join();

    std::vector<std::unique_ptr<Surface_Decode_Job>> ready;
    // Walking backwards makes swap-removal sound: the job moved into position i comes from the end
    // and was already examined. With jobs 0, 1, 2 all done, they are collected as 2, 1, 0.
    for (size_t i = arrays.jobs.size(); i-- > 0;) {
        if (!arrays.jobs[i]->done.load(std::memory_order_acquire)) continue;
        std::unique_ptr<Surface_Decode_Job> job = std::move(arrays.jobs[i]);
        if (job->thread.joinable()) job->thread.join();
        arrays.jobs[i] = std::move(arrays.jobs.back());
        arrays.jobs.pop_back();
        if (job->success.load(std::memory_order_relaxed))
            ready.push_back(std::move(job));
        else
            decode_failed(arrays, job->key);
    }

    if (!ready.empty()) {
        Gpu_Allocator& allocator = *arrays.allocator;
        // Sized for every finished job: three take 18 MiB, with albedo pictures at 0, 6 and 12 MiB
        // and normals at 4, 10 and 16 MiB.
        Vk_Error e = alloc_buffer(allocator, arrays.staging, ready.size() * surface_staging_stride,
                                  VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, false, false);
        // The copies below write through the mapped pointer, so an unmapped buffer is handled as a
        // failed allocation.
        if (e == Vk_Error::None && !arrays.staging.allocation.mapped) e = Vk_Error::Out_Of_Device_Memory;
        if (e != Vk_Error::None) return staging_failed(arrays, e);
        uint8_t* base = static_cast<uint8_t*>(arrays.staging.allocation.mapped);
        for (size_t k = 0; k < ready.size(); ++k) {
            const int32_t slot = surface_slot_for_upload(arrays, wanted);
            // No slot is free or evictable. The remaining pictures are freed on return, and any
            // still wanted is reported as pending below and decoded again by a later call.
            if (slot < 0) break;
            const uint64_t offset = k * surface_staging_stride;
            std::memcpy(base + offset, ready[k]->albedo.data(), surface_albedo_bytes);
            std::memcpy(base + offset + surface_albedo_bytes, ready[k]->normal.data(), surface_normal_bytes);
            // The key is set now so being_uploaded can find it, while filled stays false so
            // surface_layer_slot does not report the layer before its copy is recorded.
            arrays.slots[size_t(slot)] = Surface_Slot{ready[k]->key, false};
            arrays.uploads.push_back(Surface_Upload{slot, 0, offset});
        }
        // On memory that is not host-coherent, the device may miss the bytes written above unless
        // they are flushed.
        allocation_flush(allocator, arrays.staging.allocation);
    }

    // A staged surface is not pending, as this frame's recorder copies it; nor is a failed one, or
    // a caller waiting for pending to clear would wait forever.
    arrays.pending = false;
    for (uint32_t i = 0; i < wanted.count; ++i) {
        const Surface_Key& key = wanted.keys[i];
        if (surface_layer_slot(arrays, key) < 0 && !has_failed(arrays, key) && !being_uploaded(arrays, key))
            arrays.pending = true;
    }
}

void array_layer_upload(VkCommandBuffer cb, Gpu_Image& image, VkBuffer source, uint64_t offset, uint32_t layer) {
    // The layer's old contents are discarded.
    image_barrier(cb, image.image,
                  {.from = VK_IMAGE_LAYOUT_UNDEFINED,
                   .to = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   .dst_stage = VK_PIPELINE_STAGE_2_COPY_BIT | VK_PIPELINE_STAGE_2_BLIT_BIT,
                   .dst_access = VK_ACCESS_2_TRANSFER_WRITE_BIT,
                   .layer = layer,
                   .layers = 1});
    VkBufferImageCopy region{};
    // Row length and image height stay zero, which Vulkan reads as tightly packed rows.
    region.bufferOffset = offset;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, layer, 1};
    region.imageExtent = {image.width, image.height, 1};
    vk.vkCmdCopyBufferToImage(cb, source, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // The copy filled only mip 0; the smaller levels of this layer are made from it here.
    build_mip_chain(cb, image, VK_NULL_HANDLE, 0, layer);
}

void landscape_surfaces_record(VkCommandBuffer cb, Surface_Arrays& arrays) {
    // Done even with nothing to upload, and before any copy: shaders are bound to the whole array,
    // so layers that hold no surface yet need a readable layout too.
    if (arrays.first_transition && arrays.albedo.image) {
        for (Gpu_Image* image : {&arrays.albedo, &arrays.normal})
            image_transition(cb, *image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                             VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
        arrays.first_transition = false;
    }
    if (arrays.uploads.empty() || !arrays.staging.buffer) return;
    for (const Surface_Upload& u : arrays.uploads) {
        if (u.slot < 0 || u.slot >= int32_t(surface_slot_count)) continue;
        array_layer_upload(cb, arrays.albedo, arrays.staging.buffer, u.offset, uint32_t(u.slot));
        array_layer_upload(cb, arrays.normal, arrays.staging.buffer, u.offset + surface_albedo_bytes, uint32_t(u.slot));
        arrays.slots[size_t(u.slot)].filled = true;
    }
    // Emptying the list marks the uploads as taken; otherwise the next prepare would treat them as
    // abandoned and clear their slots.
    arrays.uploads.clear();
}

void landscape_surfaces_destroy(Surface_Arrays& arrays) {
    // Every decode thread is joined before anything else goes.
    arrays.jobs.clear();
    if (arrays.allocator) {
        gpu_image_destroy(*arrays.allocator, arrays.albedo);
        gpu_image_destroy(*arrays.allocator, arrays.normal);
        gpu_buffer_destroy(*arrays.allocator, arrays.staging);
    }
    // Comes last, because it drops the handles and the allocator pointer the calls above need. It
    // also forgets failed keys, so they may be tried again.
    arrays = Surface_Arrays{};
}

}  // namespace tarnwick::render
