/*
 * Turns numbers, strings and binary blocks into the JSON and data parts of a GLB file and joins
 * them into its bytes. GlbBuffer gathers the data: a block is appended, a view describes its
 * range, and an accessor describes the elements in that view. Views and accessors are known by
 * their position in their lists, so entries must keep their order once an index has been handed
 * out. assemble_glb comes last, when the JSON already holds the final lists and the buffer size.
 */
#include "tarnwick/export/glb_encoding.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tarnwick/export/model_writers.h"

namespace tarnwick {

std::string json_float(float v) {
    // JSON has no way to write NaN or infinity, so they become 0.
    if (!std::isfinite(v)) return "0";
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%.7g", double(v));
    return std::string(text, size_t(n > 0 ? n : 0));
}

std::string json_float_exact(float v) {
    if (!std::isfinite(v)) return "0";
    char text[32];
    // Takes the shortest of 7, 8 or 9 digits that reads back as the same float; 9 are enough for
    // any float, so the last try needs no test. 0.1f stops at "0.1", while 16777216 needs 8
    // digits.
    for (int digits = 7; digits <= 9; ++digits) {
        const int n = std::snprintf(text, sizeof text, "%.*g", digits, double(v));
        if (digits == 9 || std::strtof(text, nullptr) == v) return std::string(text, size_t(n > 0 ? n : 0));
    }
    return "0";
}

std::string json_escape(std::string_view raw) {
    const std::string text = writer_name(raw, std::string::npos);
    std::string out;
    out.reserve(text.size() + 8);
    for (char ch : text) {
        // Where char is signed, a UTF-8 byte from 0x80 up would be negative and pass the test for
        // control characters below; unsigned, it is copied unchanged.
        const uint8_t c = uint8_t(ch);
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20) {
                    char u[8];
                    std::snprintf(u, sizeof u, "\\u%04x", unsigned(c));
                    out += u;
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

uint64_t GlbBuffer::append(std::span<const uint8_t> bytes) {
    // Pads the previous block with zeros so that this one starts on a multiple of 4: after 10
    // bytes the new block begins at offset 12.
    data_.resize((data_.size() + 3) & ~size_t(3), 0);
    const uint64_t offset = data_.size();
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return offset;
}

uint64_t GlbBuffer::add_view(uint64_t offset, uint64_t length, uint32_t target, uint32_t stride) {
    std::string v = "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) +
                    ",\"byteLength\":" + std::to_string(length);
    // A zero stride or target leaves the key out, as both are optional in glTF.
    if (stride) v += ",\"byteStride\":" + std::to_string(stride);
    if (target) v += ",\"target\":" + std::to_string(target);
    v += "}";
    views_.push_back(std::move(v));
    return views_.size() - 1;
}

uint64_t GlbBuffer::add_accessor(GlbAccessor accessor) {
    accessors_.push_back(std::move(accessor));
    return accessors_.size() - 1;
}

uint64_t GlbBuffer::add_block(std::span<const uint8_t> bytes, uint32_t target, uint32_t stride) {
    return add_view(append(bytes), bytes.size(), target, stride);
}

std::string accessor_json(const GlbAccessor& a) {
    std::string s = "{\"bufferView\":" + std::to_string(a.view) + ",\"componentType\":" +
                    std::to_string(a.component_type) + ",\"count\":" + std::to_string(a.count) + ",\"type\":\"" +
                    a.type + "\"";
    if (!a.min.empty()) {
        auto list = [](const std::vector<float>& v) {
            std::string t = "[";
            // Bounds are written exactly, since rounding to 7 digits could leave the outermost
            // value outside its own min or max.
            for (size_t i = 0; i < v.size(); ++i) t += (i ? "," : "") + json_float_exact(v[i]);
            return t + "]";
        };
        s += ",\"min\":" + list(a.min) + ",\"max\":" + list(a.max);
    }
    return s + "}";
}

std::string GlbBuffer::views_json() const {
    std::string s = "[";
    for (size_t i = 0; i < views_.size(); ++i) s += (i ? "," : "") + views_[i];
    return s + "]";
}

std::string GlbBuffer::accessors_json() const {
    std::string s = "[";
    for (size_t i = 0; i < accessors_.size(); ++i) s += (i ? "," : "") + accessor_json(accessors_[i]);
    return s + "]";
}

// Both chunks are rounded up to 4 bytes, and an empty data chunk is left out with its 8-byte
// header. A JSON of 10 bytes and data of 5 give 12 + 8 + 12 + 8 + 8 = 48.
uint64_t glb_file_length(uint64_t json_length, uint64_t data_length) {
    const uint64_t J = (json_length + 3) & ~uint64_t(3);
    const uint64_t B = (data_length + 3) & ~uint64_t(3);
    return 12 + 8 + J + (B ? 8 + B : 0);
}

namespace {
void put_u32_le(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

// The lengths are cut to 32 bits here, so the caller must first check that glb_file_length fits,
// as GlbExport::run does.
std::vector<uint8_t> assemble_glb(std::string_view json, std::span<const uint8_t> data) {
    const uint64_t J = (json.size() + 3) & ~uint64_t(3);
    const uint64_t B = (data.size() + 3) & ~uint64_t(3);
    std::vector<uint8_t> out;
    out.reserve(size_t(glb_file_length(json.size(), data.size())));
    for (char c : std::string_view("glTF")) out.push_back(uint8_t(c));
    put_u32_le(out, 2);
    put_u32_le(out, uint32_t(glb_file_length(json.size(), data.size())));
    put_u32_le(out, uint32_t(J));
    for (char c : std::string_view("JSON")) out.push_back(uint8_t(c));
    // Up to here 20 bytes are written, so padding the whole output to a multiple of 4 also pads
    // the chunk: the JSON with spaces, the data with zeros.
    out.insert(out.end(), json.begin(), json.end());
    while (out.size() % 4) out.push_back(0x20);
    if (B) {
        put_u32_le(out, uint32_t(B));
        // Spelled byte by byte because a string_view made from a literal would end before the
        // closing zero.
        for (uint8_t c : {uint8_t('B'), uint8_t('I'), uint8_t('N'), uint8_t(0)}) out.push_back(c);
        out.insert(out.end(), data.begin(), data.end());
        while (out.size() % 4) out.push_back(0);
    }
    return out;
}

}  // namespace tarnwick
