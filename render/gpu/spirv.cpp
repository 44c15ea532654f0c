/*
 * Turns a shader name into a VkShaderModule. load_shader finds the folder, looks the name up in
 * the manifest for its recorded size, reads the SPIR-V file, passes the bytes through check_spv
 * and only then calls the driver. File and check failures travel as text in a Result until
 * load_shader logs them and returns Shader_Missing. Without a usable manifest the load goes on,
 * with only the size comparison left out.
 */
#include "gpu/spirv.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "gpu/log_stream.h"
#include "gpu/platform.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

namespace {

constexpr uint32_t spirv_magic = 0x07230203;

// Tab to carriage return is the range 9 to 13, so line feed, vertical tab and form feed count as
// space too, whatever the C locale is.
bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

Result<std::vector<uint8_t>> read_file(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    // A stream need not set errno when it fails to open; a 0 is then reported as a missing file
    // rather than as success.
    if (!in) return Result<std::vector<uint8_t>>::failure(std::strerror(errno ? errno : ENOENT));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Result<std::vector<uint8_t>>::failure("read error");
    return bytes;
}

std::string quote_text(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string shader_folder(const Helper_Options& options) {
    if (options.shader_dir) return *options.shader_dir;
    const std::string exe = exe_dir();
    if (exe.empty()) return "shaders";
    return exe + "/shaders";
}

Result<std::vector<Manifest_Entry>> parse_shader_manifest(const std::string& text, const std::string& path) {
    std::vector<Manifest_Entry> entries;
    size_t start = 0;
    int line_number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline ends with the text; `start` then lies past the size and
        // the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && is_space(static_cast<unsigned char>(line[i]))) ++i;
            const size_t field_start = i;
            while (i < line.size() && !is_space(static_cast<unsigned char>(line[i]))) ++i;
            if (i > field_start) fields.push_back(line.substr(field_start, i - field_start));
        }
        if (fields.empty()) continue;
        if (fields.size() != 3) {
            size_t a = 0, b = line.size();
            while (a < b && is_space(static_cast<unsigned char>(line[a]))) ++a;
            while (b > a && is_space(static_cast<unsigned char>(line[b - 1]))) --b;
            return Result<std::vector<Manifest_Entry>>::failure(
                fmt::format("{} line {}: expected `<name> <sha256> <bytes>`, got {}", path, line_number,
                            quote_text(line.substr(a, b - a))));
        }
        int64_t bytes = 0;
        bool ok = !fields[2].empty();
        size_t k = 0;
        bool negative = false;
        // A sign is accepted and a negative count is kept; check_spv takes 0 or less as no
        // recorded size. A lone sign is refused.
        if (ok && (fields[2][0] == '-' || fields[2][0] == '+')) {
            negative = fields[2][0] == '-';
            k = 1;
            ok = fields[2].size() > 1;
        }
        for (; ok && k < fields[2].size(); ++k) {
            const char c = fields[2][k];
            // Tested before the multiplication, with room left for a digit of 9: at
            // 922337203685477579 one more digit still fits in 64 bits, while anything above that
            // is refused rather than overflowing.
            if (c < '0' || c > '9' || bytes > (INT64_MAX - 9) / 10) ok = false;
            else bytes = bytes * 10 + (c - '0');
        }
        if (!ok)
            return Result<std::vector<Manifest_Entry>>::failure(
                fmt::format("{} line {}: {} is not a byte count", path, line_number, quote_text(fields[2])));
        entries.push_back({fields[0], fields[1], negative ? -bytes : bytes});
    }
    return entries;
}

Result<bool> check_spv(const std::vector<uint8_t>& bytes, int64_t recorded, const std::string& path) {
    const int64_t size = int64_t(bytes.size());
    // The recorded size is compared first, so that a cut-off file is reported as such and not as
    // an odd word count or a short header.
    if (recorded > 0 && recorded != size)
        return Result<bool>::failure(fmt::format(
            "{} is truncated or corrupt: shaders.manifest records {} bytes, the file holds {}", path, recorded, size));
    if (size % 4 != 0)
        return Result<bool>::failure(fmt::format("{} is not a whole number of SPIR-V words: {} bytes", path, size));
    // The header is five 32-bit words, so 20 bytes is the smallest size let through; this also
    // keeps the reads of bytes 0 to 3 in range.
    if (size <= 19) return Result<bool>::failure(fmt::format("{} is shorter than a SPIR-V header: {} bytes", path, size));
    // Assembled low byte first whatever the host's byte order: bytes 03 02 23 07 give 0x07230203.
    const uint32_t word = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                          uint32_t(bytes[3]) << 24;
    if (word != spirv_magic)
        return Result<bool>::failure(fmt::format("{} does not start with the SPIR-V magic (got 0x{:08x}, want 0x{:08x})",
                                                 path, word, spirv_magic));
    return true;
}

Vk_Error load_shader(const Device& device, const std::string& name, VkShaderModule& module) {
    module = VK_NULL_HANDLE;
    const std::string folder = shader_folder(device.options);
    const std::string path = folder + "/" + name + ".spv";
    auto fail = [&](const std::string& text) {
        log_stream_fmt(log_warn, "shader {} could not be loaded: {}", name, text);
        return Vk_Error::Shader_Missing;
    };

    // The recorded size, when a manifest is readable and well formed.
    int64_t recorded = 0;
    {
        const std::string manifest_path = folder + "/shaders.manifest";
        auto text = read_file(manifest_path);
        if (text.ok()) {
            auto entries = parse_shader_manifest(std::string(text->begin(), text->end()), manifest_path);
            if (entries.ok()) {
                // The first entry of that name decides; a name that is not listed leaves
                // `recorded` at 0.
                for (const Manifest_Entry& e : *entries)
                    if (e.name == name) {
                        recorded = e.bytes;
                        break;
                    }
            }
        }
    }

    auto bytes = read_file(path);
    if (!bytes.ok()) return fail(fmt::format("{} could not be read ({})", path, bytes.error()));
    auto checked = check_spv(*bytes, recorded, path);
    if (!checked.ok()) return fail(std::string(checked.error()));

    // The driver takes the code as 32-bit words, so the bytes are copied into a vector with that
    // alignment. check_spv has made sure that the size divides by 4, so the copy fits exactly.
    std::vector<uint32_t> words(bytes->size() / 4);
    std::memcpy(words.data(), bytes->data(), bytes->size());
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Counted in bytes, not words.
    info.codeSize = bytes->size();
    info.pCode = words.data();
    const VkResult r = vk.vkCreateShaderModule(device.device, &info, nullptr, &module);
    if (r != VK_SUCCESS) {
        // Keeps the handle null on failure, whatever the driver wrote to it.
        module = VK_NULL_HANDLE;
        log_stream_fmt(log_warn, "shader {} was rejected by the driver: {}", name, vk_result_name(r));
        return vk_check(r, Vk_Error::No_Loader);
    }
    return Vk_Error::None;
}

}  // namespace tarnwick::render
