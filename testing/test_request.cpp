/*
 * Lays out request bytes for tests in two ways. TestRequest holds a byte vector per section, which
 * the helpers below fill, and build() computes all offsets before it copies anything.
 * TriangleRequest keeps an editable header beside its five sections, and finish() appends them one
 * by one, noting each slot as it goes. Both write payload_bytes as the full length, header
 * included, and place sections at 16-byte steps with zeros in the gaps.
 */
#include "test_request.h"

namespace wire_test {

// Works on a local header and leaves the object unchanged, so one TestRequest can be built many
// times with different ids.
Bytes TestRequest::build(uint64_t request_id) const {
    RequestHeader h;
    // Fields not set below are zero. The cast to void* tells the compiler that overwriting a type
    // with initialisers is meant.
    std::memset(static_cast<void*>(&h), 0, sizeof h);
    h.magic = REQUEST_MAGIC;
    h.protocol_version = PROTOCOL_VERSION;
    h.flags = settings.flags;
    h.sample_budget = 64;
    h.request_id = request_id;
    h.layout_digest = LAYOUT_DIGEST;
    h.width = settings.output_width;
    h.height = settings.output_height;
    h.settings = settings;
    // Puts back the values the record's own type starts with, which the memset has wiped.
    h.camera = CameraRecord{};
    h.camera.aspect = 1.0f;
    h.placement_count = static_cast<uint32_t>(placements.size());
    uint64_t end = request_start_of_sections(h.placement_count);
    // Section 3 goes last, while its slot keeps index 3. With `end` at 100, a 36-byte section gets
    // offset 112 and leaves 148, so the next one starts at 160. An empty section still gets an
    // offset, with size 0.
    for (uint32_t id : {0u, 1u, 2u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 3u}) {
        end = align16(end);
        h.sections[id] = SectionSlot{static_cast<uint32_t>(end),
                                     static_cast<uint32_t>(sections[id].size())};
        end += sections[id].size();
    }
    end = align16(end);
    h.payload_bytes = static_cast<uint32_t>(end);
    Bytes out(end, 0);
    std::memcpy(out.data(), &h, sizeof h);
    for (size_t i = 0; i < placements.size(); ++i)
        std::memcpy(out.data() + REQUEST_HEADER_BYTES + PLACEMENT_BYTES * i, &placements[i],
                    PLACEMENT_BYTES);
    // Copy order is free here, since the offsets are already fixed.
    for (uint32_t id = 0; id < SECTION_COUNT; ++id)
        if (!sections[id].empty())
            std::memcpy(out.data() + h.sections[id].offset, sections[id].data(), sections[id].size());
    return out;
}

// Offsets inside the section count from its own start. Every triangle uses material 0, so a call
// with triangles needs at least one material.
Bytes materials_section(uint32_t material_count, uint32_t texture_count, uint32_t triangles, uint32_t w,
                        uint32_t h) {
    Bytes b;
    put_u32(b, material_count);
    put_u32(b, texture_count);
    put_u32(b, triangles);
    put_u32(b, 0);
    for (uint32_t i = 0; i < material_count; ++i) {
        MaterialRecord m;
        // Without textures the record keeps its initial value, as there is no texture 0 to point
        // at.
        if (texture_count > 0) m.base_color_texture = 0;
        put_record(b, m);
    }
    const size_t records_at = b.size();
    // Room for the texture records is reserved now and filled in the loop below, because a
    // record's byte_offset is known only once the texels before it are placed.
    b.resize(b.size() + 48ull * texture_count);
    for (uint32_t i = 0; i < triangles; ++i) put_u32(b, 0);
    for (uint32_t i = 0; i < texture_count; ++i) {
        pad16(b);
        TextureRecord t;
        t.width = w;
        t.height = h;
        t.byte_offset = static_cast<uint32_t>(b.size());
        t.byte_size = w * h * 4;
        t.source_width = w;
        t.source_height = h;
        // A different key for each texture, although the texels are all the same.
        t.key_lo = 7 + i;
        std::memcpy(b.data() + records_at + 48ull * i, &t, sizeof t);
        b.resize(b.size() + t.byte_size, 0x80);
    }
    return b;
}

// The count in the head covers rig and extra lights together; `dropped` is only written there and
// adds no record. The extra lights are identical.
Bytes lights_section(uint32_t extra_lights, uint32_t dropped) {
    Bytes b;
    put_u32(b, RIG_LIGHT_COUNT + extra_lights);
    put_u32(b, dropped);
    put_u32(b, 0);
    put_u32(b, 0);
    for (const LightRecord& l : default_light_rig()) put_record(b, l);
    for (uint32_t i = 0; i < extra_lights; ++i) {
        LightRecord l;
        l.type = 2;
        l.flags = 1;
        l.intensity = 3.0f;
        l.pattern = 6;
        put_record(b, l);
    }
    return b;
}

Bytes skeleton_section() {
    Bytes b;
    const uint32_t bones = 2;
    put_u32(b, bones);
    put_u32(b, 1);
    // A key is 10 floats, 40 bytes. Two bones need 80 bytes for the rest keys and 80 for the
    // one-frame clip, 160 in all.
    put_u32(b, 40 * bones * 2);  // rest keys, then the clip's keys
    put_u32(b, 0);
    for (uint32_t i = 0; i < bones; ++i) {
        BoneRecord r;
        r.inverse_bind[0] = r.inverse_bind[4] = r.inverse_bind[8] = 1.0f;
        // Gives -1 for the root and 0 for its child.
        r.parent = static_cast<int32_t>(i) - 1;
        r.name_hash = 100 + i;
        put_record(b, r);
    }
    ClipRecord c;
    c.name_hash = name_hash32("Pose", 4);
    c.frame_rate = 30.0f;
    // The clip's keys start right after the rest keys, at byte 80.
    c.first_key_byte = 40 * bones;
    c.frame_count = 1;
    c.first_bone = 0;
    c.bone_count = bones;
    put_record(b, c);
    for (uint32_t k = 0; k < bones * 2; ++k) {
        const float key[10] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
        for (float f : key) put_f32(b, f);
    }
    return b;
}

// Counts repeated across sections must agree: 3 vertices in positions, attributes, skin and
// object, and 2 bones in skeleton and object. The references into r stay valid because the
// sections sit in a fixed array.
TestRequest full_request() {
    TestRequest r;
    r.settings.output_width = 64;
    r.settings.output_height = 48;
    Bytes& pos = r.section(SectionId::positions);
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) put_f32(pos, f);
    r.section(SectionId::attributes).assign(36 * 3, 0);
    Bytes& idx = r.section(SectionId::indices);
    for (uint32_t i : {0u, 1u, 2u}) put_u32(idx, i);
    r.section(SectionId::materials) = materials_section(1, 1, 1);
    Bytes& skin = r.section(SectionId::skin);
    for (int v = 0; v < 3; ++v) {
        SkinVertex s;
        // Vertices 0, 1 and 2 go to bones 0, 1 and 0, each with its full weight of 255 on one
        // bone.
        s.bones[0] = static_cast<uint16_t>(v % 2);
        s.weights[0] = 255;
        put_record(skin, s);
    }
    r.section(SectionId::skeleton) = skeleton_section();
    Bytes& obj = r.section(SectionId::objects);
    put_u32(obj, 1);
    put_u32(obj, 0);
    put_u32(obj, 0);
    put_u32(obj, 0);
    ObjectRecord o;
    o.vertex_count = 3;
    o.triangle_count = 1;
    o.bone_count = 2;
    put_record(obj, o);
    r.placements.resize(1);
    r.section(SectionId::lights) = lights_section(1);
    Bytes& sp = r.section(SectionId::splats);
    put_u32(sp, 2);
    put_u32(sp, 1);
    put_u32(sp, SPLAT_FLAG_SCENE);
    put_u32(sp, splat_sh_words(1));
    for (int i = 0; i < 2; ++i) {
        SplatRecord s;
        s.opacity = 0.5f;
        s.covariance[0] = s.covariance[3] = s.covariance[5] = 1.0f;
        put_record(sp, s);
    }
    // One block of coefficient words for both splats follows the records, padded as a whole to 16
    // bytes.
    sp.resize(sp.size() + align16(4ull * 2 * splat_sh_words(1)), 0);
    Bytes& vol = r.section(SectionId::volume);
    put_u32(vol, 2);
    put_u32(vol, 2);
    put_u32(vol, 2);
    // This word and the `true` in the size call both say that the heat values are present, so they
    // change together.
    put_u32(vol, 1);
    vol.resize(volume_section_bytes(2, 2, 2, true), 0);
    Bytes& land = r.section(SectionId::landscape);
    put_u32(land, 64);
    put_u32(land, 1);
    // Resizes to the full section length, the 8 bytes already put included. It must come before
    // set_f32, which writes in place and never grows the vector.
    land.resize(LANDSCAPE_HEAD_BYTES + LANDSCAPE_LAYER_BYTES, 0);
    set_f32(land, 80, 1.0f);
    set_f32(land, 84, 1.0f);
    return r;
}

TestRequest minimal_request() {
    TestRequest r;
    r.section(SectionId::materials) = materials_section(1, 0, 0);
    r.section(SectionId::lights) = lights_section(0);
    return r;
}

// Width, height and flags are stored both in the header and in its settings. They are made equal
// here only; a later edit to one copy does not reach the other.
TriangleRequest::TriangleRequest(uint32_t width, uint32_t height, uint64_t scene_id) {
    header.magic = REQUEST_MAGIC;
    header.protocol_version = PROTOCOL_VERSION;
    header.layout_digest = layout_digest();
    header.width = header.settings.output_width = width;
    header.height = header.settings.output_height = height;
    header.flags = header.settings.flags;
    header.scene_id = scene_id;
    const float p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    positions.assign(reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(p) + 36);
    attributes.assign(3 * 36, 0);
    const uint32_t i[3] = {0, 1, 2};
    indices.assign(reinterpret_cast<const uint8_t*>(i), reinterpret_cast<const uint8_t*>(i) + 12);
    // A bare head whose counts are all zero.
    materials.assign(16, 0);
    set_lights(3);
}

// Replaces the whole section, so edits to earlier lights are lost and pointers from light() go
// stale. A count of 5 takes rig lights 0, 1, 2, 0, 1; a count of 0 leaves only the 16-byte head.
void TriangleRequest::set_lights(uint32_t count) {
    lights.assign(16 + 128 * size_t(count), 0);
    std::memcpy(lights.data(), &count, 4);
    const auto rig = default_light_rig();
    for (uint32_t k = 0; k < count; ++k) {
        const LightRecord l = rig[k % 3];
        std::memcpy(lights.data() + 16 + 128 * k, &l, sizeof l);
    }
}

// The header's place is kept free at the front and written last, when all slots and the length are
// known. Slots and payload_bytes set in `header` are overwritten in the copy; other edits go out
// as they are.
Bytes TriangleRequest::finish(uint32_t extra_tail) const {
    Bytes out(REQUEST_HEADER_BYTES);
    RequestHeader h = header;
    auto put = [&](SectionId id, const Bytes& bytes) {
        // Counted from the aligned end of the header, positions (36 bytes) lie at 0, attributes
        // (108) at 48 and indices at 160.
        const size_t at = align16(out.size());
        h.slot(id) = {uint32_t(at), uint32_t(bytes.size())};
        out.resize(at + bytes.size());
        if (!bytes.empty()) std::memcpy(out.data() + at, bytes.data(), bytes.size());
    };
    for (SectionSlot& s : h.sections) s = {REQUEST_HEADER_BYTES, 0};
    put(SectionId::positions, positions);
    put(SectionId::attributes, attributes);
    put(SectionId::indices, indices);
    put(SectionId::materials, materials);
    put(SectionId::lights, lights);
    // The tail is part of payload_bytes, so the stated length still matches the bytes.
    out.resize(align16(out.size()) + extra_tail);
    h.payload_bytes = uint32_t(out.size());
    std::memcpy(out.data(), &h, sizeof h);
    return out;
}

Bytes triangle_request(uint32_t width, uint32_t height, uint64_t scene_id) {
    TriangleRequest r(width, height, scene_id);
    r.header.sample_budget = 4;
    return r.finish();
}

}  // namespace wire_test
