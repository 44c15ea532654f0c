// The PLY format layer: the header grammar and a reader of body values in
// ASCII or binary of either byte order. Error texts carry no prefix; the
// importer puts "ply: " in front of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

enum class PlyFormat : uint8_t { Ascii = 0, BinaryLittleEndian = 1, BinaryBigEndian = 2 };

// 0 unknown; 1 int8, 2 uint8, 3 int16, 4 uint16, 5 int32, 6 uint32, 7 float, 8 double.
using PlyType = uint8_t;

struct PlyProperty {
    std::string name;
    bool is_list = false;
    PlyType count_type = 0;
    PlyType value_type = 0;
};

struct PlyElement {
    std::string name;
    uint64_t count = 0;
    std::vector<PlyProperty> properties;
};

struct PlyHeader {
    PlyFormat format = PlyFormat::Ascii;
    std::vector<PlyElement> elements;
    std::string texture_file;
    uint64_t body_offset = 0;
};

constexpr size_t ply_header_scan_bytes = 1048576;
constexpr size_t ply_max_elements = 256;
constexpr size_t ply_max_properties = 256;

PlyType ply_type_from_name(std::string_view word);
uint32_t ply_type_width(PlyType type);
float ply_color_scale(PlyType type);
bool parse_ply_count(std::string_view word, uint64_t& count);
std::string_view trim_ply_line(std::string_view line);
// Cuts the next word off `rest` (trimmed first); what follows stays in `rest`.
std::string_view next_ply_token(std::string_view& rest);
bool parse_ply_header(const uint8_t* bytes, size_t size, PlyHeader& header, std::string& error);

class PlyReader {
public:
    PlyReader(const uint8_t* body, size_t size, PlyFormat format) : body_(body), size_(size), format_(format) {}
    // The next value, false when the body has none (the cursor then stays).
    bool read(PlyType type, double& value);
    // Whether the body holds no further value of the type (false when what
    // follows is a word that is no number).
    bool ended(PlyType type) const;
    uint64_t consumed() const { return at_; }
    uint64_t remaining() const { return size_ - at_; }

private:
    const uint8_t* body_;
    size_t size_;
    size_t at_ = 0;
    PlyFormat format_;
};

}  // namespace tarnwick
