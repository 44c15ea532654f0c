// The prepared-request cache: eight slots of built requests, reused by key
// so that a new camera, new settings or new lights send only a rewritten
// header (and a lights section), the texture keys the running helper holds,
// and the memory ceiling over all slots.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "service_internal.h"
#include "tarnwick/base/log.h"
#include "tarnwick/wire/enums.h"
#include "tarnwick/wire/frames/frames.h"
#include "tarnwick/wire/hash.h"
#include "tarnwick/wire/validate.h"
#include "tarnwick/wire/writer/writer.h"

namespace tarnwick::platform {

using namespace render_service;

namespace render_service {

// Builds in section a replacement for the request's lights section: the count, then rig_word, then
// eight bytes carried over from the request, then the new records from byte 16. It works only when
// the request already holds the same number of lights, because a section of another size would
// move everything behind it. On false, section is left as it was.
bool patch_lights(std::span<const uint8_t> request, std::span<const wire::LightRecord> lights, uint32_t rig_word,
                  std::vector<uint8_t>& section) {
    if (request.size() < wire::REQUEST_HEADER_BYTES) return false;
    wire::RequestHeader header;
    std::memcpy(static_cast<void*>(&header), request.data(), sizeof header);
    const wire::SectionSlot slot = header.slot(wire::SectionId::lights);
    // Three lights give three records plus the 16 bytes in front of them, and no lights still give
    // 16. The sum is taken in 64 bits so that a large count cannot wrap round to a size that
    // matches.
    const uint64_t want = uint64_t(lights.size()) * sizeof(wire::LightRecord) + 16;
    if (slot.bytes != want || uint64_t(slot.offset) + slot.bytes > request.size()) return false;
    uint32_t count = 0;
    // The check above proved that at least 16 bytes lie inside the request at this offset, so the
    // four bytes of the count can be read.
    std::memcpy(&count, request.data() + slot.offset, 4);
    if (count != lights.size()) return false;
    section.assign(size_t(want), 0);
    std::memcpy(section.data(), &count, 4);
    std::memcpy(section.data() + 4, &rig_word, 4);
    std::memcpy(section.data() + 8, request.data() + slot.offset + 8, 8);
    if (!lights.empty()) std::memcpy(section.data() + 16, lights.data(), lights.size() * sizeof(wire::LightRecord));
    return true;
}

// Chains FNV-1a over the upload key, the header, the lights and the output size, each step
// starting from the hash so far, so the order of the add calls is part of the result. Because the
// upload key comes first, equal content built into two slots hashes differently, while repeated
// uses of one slot can agree.
uint64_t prepared_hash(const PreparedRequestBytes& request, uint32_t width, uint32_t height) {
    uint64_t h = wire::FNV_OFFSET_BASIS;
    auto add = [&](const uint8_t* p, size_t n) { h = wire::fnv1a64(h, p, n); };
    add(reinterpret_cast<const uint8_t*>(&request.upload_key), 8);
    // Works on a copy, since bytes 24 to 31 are zeroed before hashing so that two requests
    // differing only there get the same hash. The request's own header keeps its values. A header
    // shorter than 32 bytes is hashed as it is.
    std::vector<uint8_t> header = request.header;
    if (header.size() >= 32) std::memset(header.data() + 24, 0, 8);
    add(header.data(), header.size());
    // The lights as sent: the replacement section, else the base's own one,
    // so that a request whose lights were patched into a reused slot keys
    // like the request first built with the same lights.
    if (!request.lights.empty()) {
        add(request.lights.data(), request.lights.size());
    } else if (request.base && request.header.size() >= wire::REQUEST_HEADER_BYTES) {
        wire::RequestHeader fields;
        std::memcpy(static_cast<void*>(&fields), request.header.data(), sizeof fields);
        const wire::SectionSlot slot = fields.slot(wire::SectionId::lights);
        // The section is hashed only when it lies wholly inside the part of the base this request
        // uses, which for a request built over another one ends before the end of the buffer.
        if (slot.bytes != 0 && uint64_t(slot.offset) + slot.bytes <= std::min<uint64_t>(request.base_size, request.base->size()))
            add(request.base->data() + slot.offset, slot.bytes);
    }
    add(reinterpret_cast<const uint8_t*>(&width), 4);
    add(reinterpret_cast<const uint8_t*>(&height), 4);
    return h;
}

}  // namespace render_service

// Describes the request to the client without copying the base. The base span points into a buffer
// owned by this object, so the object has to outlive the view, as it does in warm, where the
// request is a local that lasts through the wait.
wire::PreparedRequest PreparedRequestBytes::view() const {
    wire::PreparedRequest v;
    // base_size may be smaller than the buffer: a request built over another one uses the shared
    // bytes only up to the materials section and brings the rest in appended.
    if (base) v.bytes = std::span<const uint8_t>(base->data(), size_t(std::min<uint64_t>(base_size, base->size())));
    v.header = header;
    v.lights = lights;
    if (appended) v.appended = *appended;
    v.base_key = base_key;
    if (skin) {
        v.skin = *skin;
        v.skin_key = skin_key;
    }
    if (further) {
        v.further = *further;
        v.further_offset = further_offset;
    }
    return v;
}

namespace {

// Covers all 14 floats of a record listed here. One NaN or infinity in any of them, even in a cone
// value of a light that may have no cone, makes the whole light fail.
bool light_is_finite(const wire::LightRecord& l) {
    const float values[] = {l.position[0],  l.position[1],  l.position[2], l.range,      l.direction[0],
                            l.direction[1], l.direction[2], l.color[0],    l.color[1],   l.color[2],
                            l.intensity,    l.cone_inner,   l.cone_outer,  l.radius};
    for (const float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Carries the caller's cancel function and its argument through the single user pointer of the
// writer's progress callback. It lives on the stack of build_request, which is long enough because
// the writer is called from there.
struct ProgressBridge {
    CancelCallback cancel;
    void* user;
};

// Records the progress first, so the diagnostics show how far the writer came even when this call
// stops it. False asks the writer to stop; without a cancel function the answer is true each time.
bool writer_progress(void* user, uint64_t done, uint64_t total) {
    diagnostics().progress = {done, total};
    const auto* bridge = static_cast<const ProgressBridge*>(user);
    return !(bridge->cancel && bridge->cancel(bridge->user));
}

}  // namespace

// Assigning a fresh Slot drops this slot's shares of its buffers. Bytes that another slot,
// last_request_ or a request handed out earlier still shares stay alive.
void RenderService::reset_slot(Slot& slot) { slot = Slot{}; }

// Takes no lock itself: forget_uploads and warm both hold build_lock_ around the call.
void RenderService::reset_all_slots() {
    for (Slot& slot : slots_) reset_slot(slot);
}

// Locks build_lock_, which is not recursive, so it must not be called from code that already holds
// it, such as build_request.
uint32_t RenderService::slots_in_use() {
    std::lock_guard<std::mutex> guard(build_lock_);
    return uint32_t(std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.in_use; }));
}

// Evicts the least recently used slots until the sum fits under the ceiling. The sum is worked out
// anew after each eviction, because dropping a slot whose base is shared frees only its patch.
// kept is passed over, and each round empties one slot, so the loop ends.
void RenderService::trim_slots(const Slot* kept) {
    for (;;) {
        uint64_t sum = 0;
        std::vector<const std::vector<uint8_t>*> counted;
        for (const Slot& slot : slots_) {
            if (!slot.in_use || !slot.bytes) continue;
            // A patch belongs to its slot and is added before the check for shared bases. Two
            // slots over one base of 100 MB with patches of 5 and 7 MB count as 112 MB, not 212.
            if (slot.patch) sum += slot.patch->size();
            if (std::find(counted.begin(), counted.end(), slot.bytes.get()) != counted.end()) continue;
            counted.push_back(slot.bytes.get());
            sum += slot.bytes->size();
        }
        if (sum <= MEMORY_CEILING) return;
        Slot* oldest = nullptr;
        for (Slot& slot : slots_)
            if (slot.in_use && &slot != kept && (!oldest || slot.last_use < oldest->last_use)) oldest = &slot;
        // A single request above the ceiling stays: it is the one being sent.
        if (!oldest) return;
        reset_slot(*oldest);
    }
}

// Adds keys to the sorted list of textures held by the current helper. starts_ goes up with each
// start, so a list gathered under an earlier number belongs to a process that is gone and is
// emptied first.
void RenderService::remember_textures(const std::vector<uint64_t>& keys) {
    std::lock_guard<std::mutex> guard(texture_lock_);
    const uint32_t start = starts_.load();
    if (held_for_start_ != start) {
        held_textures_.clear();
        held_for_start_ = start;
    }
    held_textures_.insert(held_textures_.end(), keys.begin(), keys.end());
    std::sort(held_textures_.begin(), held_textures_.end());
    // unique removes only neighbours that are equal, which is why the sort comes first: 5, 9
    // joined with 9, 2 becomes 2, 5, 9.
    held_textures_.erase(std::unique(held_textures_.begin(), held_textures_.end()), held_textures_.end());
}

void RenderService::forget_uploads() {
    {
        // The texture lock is released before the build lock is taken. build_request takes them
        // the other way round, with build_lock_ already held by its caller, so nesting them here
        // could deadlock.
        std::lock_guard<std::mutex> guard(texture_lock_);
        held_textures_.clear();
    }
    std::lock_guard<std::mutex> guard(build_lock_);
    reset_all_slots();
}

// Finds or builds a slot for the scene, then fills out with that slot's shared bytes and a header
// of its own. The caller holds build_lock_, which guards the slots and last_request_. On false,
// out is untouched, and oversize or cancelled tells those two cases from a plain refusal.
bool RenderService::build_request(const wire::RenderSettings& settings, const Scene& scene, const Camera& camera,
                                  std::span<const wire::LightRecord> lights, uint32_t rig_word,
                                  uint64_t request_number, int32_t samples, CancelCallback cancel, void* user,
                                  const RenderReuse& reuse, PreparedRequestBytes& out, bool& oversize,
                                  bool& cancelled) {
    oversize = cancelled = false;
    last_reused_ = false;
    // 1. The helper refuses a rig light with a non-finite value; so is the render.
    const size_t rig = std::min<size_t>(lights.size(), wire::RIG_LIGHT_COUNT);
    for (size_t i = 0; i < rig; ++i) {
        if (light_is_finite(lights[i])) continue;
        // The flag is static, so the warning appears once per process, whichever service meets it
        // first. Later requests with such a light are still refused, but silently.
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true))
            TW_WARN("render: rig light {} has a non-finite value, so the helper would refuse the request; these "
                    "renders are refused",
                    i);
        return false;
    }
    // 2. Keys. The writer keeps the scene's content id in the scene's cache
    // under a key of its own (the scene's revision, the size key and the
    // material bytes; a still capture's under its view plan); a slot built
    // from that scene remembers both, and a scene whose cache still holds them
    // is the scene the slot was built for. Edits raise the revision (scenes
    // are copied, changed and published).
    const uint32_t size_key = wire::request_size_key(camera, settings);
    const uint64_t view = wire::view_key(scene, camera, settings, reuse.per_view, reuse.view_key);
    // A view of 0 means there is no still view to plan for, and the camera span is then empty.
    // Otherwise it holds this one camera.
    const wire::StillViews still{view != 0, view, std::span<const Camera>(&camera, view != 0 ? 1 : 0)};
    const bool per_view = wire::plans_per_view(scene, still);
    // A reference, not a copy: write_request fills these caches later on. The ids below are
    // therefore copied out as they stand before any build, and step 9 reads the caches again.
    const SceneCaches& caches = scene.caches;
    const bool geometry_known = caches.c_valid && caches.c[1] == scene.revision;
    const bool known = geometry_known && (per_view ? caches.a_valid != 0 : caches.b_valid != 0);
    const uint64_t content_id = !known ? 0 : per_view ? caches.a[0] : caches.b[0];
    const uint64_t content_key = !known ? 0 : per_view ? caches.c[2] : caches.b[1];
    const uint64_t geometry_id = geometry_known ? caches.c[0] : 0;

    Slot* use = nullptr;
    std::vector<uint8_t> lights_section;
    // 3. Reuse as it stands: the last matching slot in the array.
    if (known) {
        // The number of lights has to agree but their values are not compared, since patch_lights
        // swaps in new values of the same count. A moved light thus reuses the slot, while an
        // added one does not.
        for (Slot& slot : slots_) {
            if (slot.in_use && slot.content_id == content_id && slot.content_key == content_key &&
                slot.geometry_id == geometry_id && slot.revision == scene.revision && slot.size_key == size_key &&
                slot.light_count == lights.size() && slot.view_key == view)
                use = &slot;
        }
        // The bytes can be used without a null check because a slot is marked in use only after
        // its buffer has been set. If the lights cannot be replaced, the slot is emptied and the
        // request is built as if nothing had matched.
        if (use && !patch_lights(std::span<const uint8_t>(use->bytes->data(), size_t(use->base_size)), lights,
                                 rig_word, lights_section)) {
            reset_slot(*use);
            use = nullptr;
        }
    }
    if (!use) {
        // 4. A base to build over: a request of the same geometry (the
        // writer's geometry id) and light count without a view key, the most
        // recently used; the writer then writes only the header with its
        // placements and the materials section from there on.
        Slot* base_slot = nullptr;
        // A request planned for one view is neither built over another nor used as a base, so both
        // sides must have a view key of 0.
        if (view == 0 && geometry_known) {
            for (Slot& slot : slots_)
                if (slot.in_use && slot.view_key == 0 && slot.geometry_id == geometry_id &&
                    slot.light_count == lights.size() && slot.prefix >= wire::REQUEST_HEADER_BYTES &&
                    (!base_slot || slot.last_use > base_slot->last_use))
                    base_slot = &slot;
        }
        // 5. The first free slot, else the least recently used; never the base.
        Slot* target = nullptr;
        for (Slot& slot : slots_)
            if (!slot.in_use) {
                target = &slot;
                break;
            }
        // Reached when all the slots are in use. Leaving out the base still leaves a target, as
        // there are eight slots and at most one base, and it keeps the bytes about to be read from
        // being emptied.
        if (!target)
            for (Slot& slot : slots_)
                if (&slot != base_slot && (!target || slot.last_use < target->last_use)) target = &slot;
        // The target is emptied before the build, so a build that fails or is cancelled leaves a
        // free slot rather than a half-filled one. The request it held before is lost in either
        // case.
        reset_slot(*target);
        // 6. Textures the running helper holds are not sent again.
        std::vector<uint64_t> held;
        {
            // The list is copied so that the lock is not held while the writer runs. It stays
            // empty when it was gathered for an earlier start, and every texture is then treated
            // as not yet sent.
            std::lock_guard<std::mutex> guard(texture_lock_);
            if (held_for_start_ == starts_.load()) held = held_textures_;
        }
        // bridge and progress are locals that the writer reaches through pointers, so both must
        // stay in scope for the two calls of write_request below.
        ProgressBridge bridge{cancel, user};
        wire::WriteProgress progress;
        progress.callback = writer_progress;
        progress.user = &bridge;
        std::vector<uint64_t> sent;
        wire::RequestInputs inputs{.scene = scene,
                                   .camera = camera,
                                   .settings = settings,
                                   .lights = lights,
                                   .lights_dropped = rig_word,
                                   .request_id = request_number,
                                   .sample_budget = uint32_t(std::max(samples, 1)),
                                   .progress = &progress,
                                   .held_keys = held,
                                   .sent_keys = &sent};
        // 7. Over the base.
        if (base_slot) {
            // A base that was itself built over another request keeps its current header and
            // placements in patch_front; the front of its shared buffer still belongs to the older
            // request.
            const std::vector<uint8_t>& previous =
                base_slot->patch ? base_slot->patch_front : *base_slot->bytes;
            // The writer's answer comes back in delta, with the header and placements in front and
            // the part from the materials on in tail. An empty front means that no delta was made;
            // unless the caller cancelled, the full build below then takes over.
            wire::RequestDelta delta;
            wire::RequestInputs over_base = inputs;
            over_base.previous = previous;
            over_base.delta = &delta;
            (void)wire::write_request(over_base);
            // The lights section lies before the materials, so the delta
            // would take the base's: this request's own lights go beside it.
            const bool made = !delta.front.empty() &&
                              patch_lights(std::span<const uint8_t>(base_slot->bytes->data(),
                                                                    size_t(base_slot->base_size)),
                                           lights, rig_word, lights_section);
            if (made) {
                // The two new pieces are checked against the prefix they will be joined to, before
                // anything is stored. On a refusal the target is still empty and the base slot
                // keeps its request.
                if (const wire::CheckResult checked =
                        wire::validate_request_delta(delta.front.data(), delta.front.size(), base_slot->prefix,
                                                     delta.tail.data(), delta.tail.size());
                    checked != wire::CheckResult::None) {
                    TW_WARN("render: the request this client just built over its last one does not validate ({}); "
                            "this render is refused",
                            wire::check_result_name(checked));
                    return false;
                }
                build_count_.fetch_add(1);
                wire::RequestHeader header;
                std::memcpy(static_cast<void*>(&header), delta.front.data(), sizeof header);
                // The new slot shares the base's buffer and its key and cuts it at the materials
                // offset. With a base of 900 bytes whose materials start at 600, base_size becomes
                // 600, and a tail of 250 bytes gives a request of 850.
                target->bytes = base_slot->bytes;
                target->base_key = base_slot->base_key;
                target->base_size = base_slot->prefix;
                target->prefix = base_slot->prefix;
                target->patch_front = std::move(delta.front);
                target->patch = std::make_shared<const std::vector<uint8_t>>(std::move(delta.tail));
                // Skin and pose replacements belong to the shared bytes, so they move along with
                // the revisions they were written for. Step 10 then writes them again only if the
                // scene has changed since.
                target->skin_revision = base_slot->skin_revision;
                target->skin_section = base_slot->skin_section;
                target->skin_key = base_slot->skin_key;
                target->pose_revision = base_slot->pose_revision;
                target->pose_bytes = base_slot->pose_bytes;
                target->pose_offset = base_slot->pose_offset;
                target->content_id = header.scene_id;
                // The new slot takes the place of its base, so a run of material edits occupies
                // one slot instead of filling the cache. This has to come last, because the lines
                // above still read from the base; the shared buffer lives on in the target.
                reset_slot(*base_slot);
            } else if (progress.cancelled) {
                cancelled = true;
                return false;
            }
        }
        // 8. A full build.
        if (!target->bytes) {
            // An attempt over a base may already have noted keys in this list. They are dropped so
            // that it names only the textures of the request that is really sent.
            sent.clear();
            inputs.still = still;
            std::vector<uint8_t> bytes = wire::write_request(inputs);
            if (progress.cancelled) {
                cancelled = true;
                return false;
            }
            // Less than a header means the writer produced no request. Cancelling was dealt with
            // above, so the caller learns here whether size was the reason.
            if (bytes.size() < wire::REQUEST_HEADER_BYTES) {
                oversize = progress.oversize != 0;
                return false;
            }
            if (const std::string refused = wire::describe_refusal(bytes); !refused.empty()) {
                TW_WARN("render: the request this client just built does not validate ({}) - this is a defect in "
                        "the CALLER's Scene, Camera or RenderSettings and not a fault of tarnwick_render.exe, so it "
                        "is not counted against the restart budget. This render is refused.",
                        refused);
                return false;
            }
            build_count_.fetch_add(1);
            wire::RequestHeader header;
            std::memcpy(static_cast<void*>(&header), bytes.data(), sizeof header);
            target->base_size = bytes.size();
            // Everything before the materials section can serve a later request of the same
            // geometry; this offset is where such a request cuts the base.
            target->prefix = header.slot(wire::SectionId::materials).offset;
            target->bytes = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
            // base_key names the buffer and generation names the slot's content, both drawn from
            // one counter. A full build may get 7 and 8; a request then built over it keeps base
            // key 7 and gets generation 9, which shows that the base is the same and the content
            // new.
            target->base_key = ++generation_counter_;
            target->content_id = header.scene_id;
            // The full request already contains the scene's present skin and pose, so no
            // replacement is written until one of these revisions changes.
            target->skin_revision = scene.skin_revision;
            target->pose_revision = scene.pose_revision;
        }
        // 9. The keys: what the writer has now cached for this scene.
        const SceneCaches& written = scene.caches;
        // The key is taken only if the scene's cache names the same content as the header just
        // built. Otherwise 0 is stored, so that the slot is not tied to a key belonging to other
        // content.
        const uint64_t written_key =
            per_view ? (written.a_valid && written.a[0] == target->content_id ? written.c[2] : 0)
                     : (written.b_valid && written.b[0] == target->content_id ? written.b[1] : 0);
        target->content_key = written_key;
        target->geometry_id = written.c_valid ? written.c[0] : 0;
        target->revision = scene.revision;
        target->size_key = size_key;
        target->light_count = uint32_t(lights.size());
        target->view_key = view;
        target->texture_keys = std::move(sent);
        target->generation = ++generation_counter_;
        target->in_use = true;
        // The slot has to be marked in use by now to be counted. Its last_use is not stamped until
        // step 10, so without being passed as kept it would look like the oldest and be evicted
        // first.
        trim_slots(target);
        use = target;
    } else {
        last_reused_ = true;
    }

    // 10. Use: the slot's bytes with a rewritten header.
    use->last_use = ++use_counter_;
    const std::vector<uint8_t>& front_source = use->patch ? use->patch_front : *use->bytes;
    wire::RequestHeader header;
    std::memcpy(static_cast<void*>(&header), front_source.data(), sizeof header);
    // Header and placements together: three placements give the header size plus three times
    // PLACEMENT_BYTES. The limit to the size of the source keeps the copy below inside the buffer.
    const uint64_t front = std::min<uint64_t>(
        wire::REQUEST_HEADER_BYTES + uint64_t(header.placement_count) * wire::PLACEMENT_BYTES, front_source.size());
    header.request_id = request_number;
    header.sample_budget = uint64_t(std::max(samples, 1));
    header.flags = settings.flags;
    header.settings = settings;
    // Has to follow the assignment of settings, which would overwrite it with the caller's value.
    header.settings.pose_revision = scene.pose_revision;
    header.width = settings.output_width;
    header.height = settings.output_height;
    header.camera = wire::camera_record(camera, settings, scene.z_up != 0);

    // The skin: written again when the scene's influences changed since the
    // slot last sent them; the kept section goes with every later use.
    if (scene.skin_revision != use->skin_revision) {
        std::vector<uint8_t> section;
        const uint64_t key = wire::skin_section_id(scene, section);
        // The revision is noted even when the key is 0 and no section results, so the work is not
        // repeated for each render of an unchanged scene.
        use->skin_revision = scene.skin_revision;
        use->skin_section = key != 0 ? std::make_shared<const std::vector<uint8_t>>(std::move(section)) : nullptr;
        use->skin_key = key;
    }
    // The section must have exactly the size of its place in the request, since it replaces those
    // bytes without moving others. If it does not fit, neither the section nor its id is sent.
    const bool send_skin = use->skin_section && use->skin_section->size() == header.slot(wire::SectionId::skin).bytes;
    if (send_skin) header.skin_id = use->skin_key;
    // The pose: the keys of the scene's one-frame pose written again when its
    // pose changed; a failed write sends none.
    if (scene.pose_revision != use->pose_revision) {
        std::vector<uint8_t> keys;
        uint64_t offset = 0;
        uint32_t unused_revision = 0;
        // The offset is found in the slot's base bytes, so keys and offset belong together and are
        // kept or dropped as a pair.
        const bool written = wire::pose_clip_patch(
            scene, std::span<const uint8_t>(use->bytes->data(), size_t(use->base_size)), keys, offset,
            unused_revision);
        use->pose_revision = scene.pose_revision;
        use->pose_bytes = written ? std::make_shared<const std::vector<uint8_t>>(std::move(keys)) : nullptr;
        use->pose_offset = written ? offset : 0;
    }

    out = PreparedRequestBytes{};
    // The header is copied out because the base is shared and constant; each use changes its own
    // copy and leaves the slot as it was built.
    out.header.assign(front_source.begin(), front_source.begin() + ptrdiff_t(front));
    std::memcpy(out.header.data(), &header, sizeof header);
    // Moved objects: the placements behind the header follow the scene's.
    if (!scene.nodes.empty() && scene.nodes.size() == header.placement_count &&
        out.header.size() == wire::REQUEST_HEADER_BYTES + scene.nodes.size() * wire::PLACEMENT_BYTES)
        wire::write_placements(scene, std::span<uint8_t>(out.header).subspan(wire::REQUEST_HEADER_BYTES));
    // Empty after a full build, whose base already holds these lights. A replacement has at least
    // 16 bytes even without lights, so an empty section reliably means that the base's own is
    // used.
    out.lights = std::move(lights_section);
    out.base = use->bytes;
    out.base_size = use->base_size;
    out.appended = use->patch;
    out.base_key = use->base_key;
    if (send_skin) {
        out.skin = use->skin_section;
        out.skin_key = use->skin_key;
    }
    out.further = use->pose_bytes;
    out.further_offset = use->pose_offset;
    // Stays the same for each reuse of the slot, however often the header, lights, skin or pose
    // change, and is new after each build.
    out.upload_key = use->generation;
    out.texture_keys = use->texture_keys;
    // Keeps shares of the buffers rather than copies of them, so last_request_bytes still works
    // after the slot has been evicted.
    last_request_ = out;
    return true;
}

// Joins the pieces of the last request into one flat buffer: the used part of the base, then the
// appended tail, then the header and each replacement laid over its place. Empty if no request has
// been built yet.
std::vector<uint8_t> RenderService::last_request_bytes() {
    std::lock_guard<std::mutex> guard(build_lock_);
    if (last_request_.empty()) return {};
    const PreparedRequestBytes& r = last_request_;
    std::vector<uint8_t> bytes(r.base->begin(), r.base->begin() + ptrdiff_t(r.base_size));
    if (r.appended) bytes.insert(bytes.end(), r.appended->begin(), r.appended->end());
    // The header goes in before the sections, because the slots read from it below must be those
    // of this request and not of the base.
    std::memcpy(bytes.data(), r.header.data(), std::min(bytes.size(), r.header.size()));
    if (bytes.size() < wire::REQUEST_HEADER_BYTES) return bytes;
    wire::RequestHeader header;
    std::memcpy(static_cast<void*>(&header), bytes.data(), sizeof header);
    // Each replacement lies over its place when it fits there exactly.
    auto lay = [&bytes](const wire::SectionSlot& slot, const std::vector<uint8_t>& section) {
        if (slot.bytes == section.size() && uint64_t(slot.offset) + slot.bytes <= bytes.size())
            std::memcpy(bytes.data() + slot.offset, section.data(), section.size());
    };
    if (!r.lights.empty()) lay(header.slot(wire::SectionId::lights), r.lights);
    if (r.skin) lay(header.slot(wire::SectionId::skin), *r.skin);
    if (r.further && r.further_offset + r.further->size() <= bytes.size())
        std::memcpy(bytes.data() + r.further_offset, r.further->data(), r.further->size());
    return bytes;
}

// Empties the slots built for a single view and keeps the others, which can still serve new
// cameras. The client's memory is given back only if the render lock comes free within ten
// seconds; otherwise that part is skipped.
void RenderService::release_memory() {
    {
        // This lock ends with its block, before the render lock is taken. warm runs with the
        // render lock held and then takes the build lock, so holding both here in the opposite
        // order could deadlock.
        std::lock_guard<std::mutex> guard(build_lock_);
        for (Slot& slot : slots_)
            if (slot.in_use && slot.view_key != 0) reset_slot(slot);
    }
    std::unique_lock<std::timed_mutex> lock(render_lock_, std::chrono::milliseconds(10000));
    if (lock.owns_lock()) client_->decommit();
}

}  // namespace tarnwick::platform
