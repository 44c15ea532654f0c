/*
 * Reads PLY data in two stages: the header text becomes a PlyHeader, then the body is handed out
 * one value at a time as doubles. parse_ply_header cuts the text into lines and words with views
 * into the caller's bytes, and leaves in body_offset the place where the body starts. PlyReader
 * knows nothing of elements or properties, so its caller must ask for values in the header's order
 * and with the header's types. The type codes tie the stages together: the name lookup, the width
 * table and the switch in read must agree on them.
 */
#include "import/ply_reader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tarnwick/base/ascii.h"
#include "tarnwick/codecs/base/bytes.h"

namespace tarnwick {

// Matching is exact and case-sensitive, so "Float" gives 0. Since 0 means unknown, the header
// parser can test a code with a plain "!".
PlyType ply_type_from_name(std::string_view w) {
    if (w == "char" || w == "int8") return 1;
    if (w == "uchar" || w == "uint8") return 2;
    if (w == "short" || w == "int16") return 3;
    if (w == "ushort" || w == "uint16") return 4;
    if (w == "int" || w == "int32") return 5;
    if (w == "uint" || w == "uint32") return 6;
    if (w == "float" || w == "float32") return 7;
    if (w == "double" || w == "float64") return 8;
    return 0;
}

// Code 0 and codes above 8 have width 0, which makes a binary read fail instead of reading nothing
// for ever.
uint32_t ply_type_width(PlyType t) {
    static constexpr uint32_t widths[9] = {0, 1, 1, 2, 2, 4, 4, 4, 8};
    return t < 9 ? widths[t] : 0;
}

// Factor that brings a stored colour to the 0 to 1 range: 255 as uint8 and 65535 as uint16 both
// become 1. Signed types share the factor of their unsigned partner, and 32-bit integers and
// floats pass unscaled.
float ply_color_scale(PlyType t) {
    if (t == 1 || t == 2) return 1.0f / 255.0f;
    if (t == 3 || t == 4) return 1.0f / 65535.0f;
    return 1.0f;
}

bool parse_ply_count(std::string_view w, uint64_t& count) {
    if (w.empty()) return false;
    uint64_t v = 0;
    for (char c : w) {
        if (c < '0' || c > '9') return false;
        const unsigned d = unsigned(c - '0');
        // Tests before multiplying, as the product could wrap: 18446744073709551615 is the largest
        // uint64_t and passes, while the same number ending in 6 is refused.
        if (v > 1844674407370955161ull || (v == 1844674407370955161ull && d > 5)) return false;
        v = v * 10 + d;
    }
    // Written only on success, so a malformed word leaves the caller's count as it was.
    count = v;
    return true;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string_view trim_ply_line(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// At the end of a line the word is empty. The header parser relies on this: a missing count, type
// or name arrives as an empty word and is refused.
std::string_view next_ply_token(std::string_view& rest) {
    rest = trim_ply_line(rest);
    size_t end = rest.find_first_of(" \t\r");
    if (end == std::string_view::npos) end = rest.size();
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    return word;
}

// Elements are appended and nothing is reset, so the caller passes a fresh header. On failure the
// header may be partly filled and only the error text counts.
bool parse_ply_header(const uint8_t* bytes, size_t size, PlyHeader& header, std::string& error) {
    // Limits the search for end_header in a large file; a header that runs past this many bytes is
    // refused.
    const size_t n = size < ply_header_scan_bytes ? size : ply_header_scan_bytes;
    const std::string_view text(reinterpret_cast<const char*>(bytes), n);
    bool format_seen = false;
    size_t at = 0;
    if (n == 0) {
        error = "no end_header";
        return false;
    }
    while (true) {
        // A header line ends in LF, CR LF or a lone CR.
        const size_t lf = text.find_first_of("\r\n", at);
        const bool has_lf = lf != std::string_view::npos;
        const size_t end = has_lf ? lf : n;
        std::string_view rest = trim_ply_line(text.substr(at, end - at));
        // Start of the next line: for "ply\r\n" at offset 0 the break is at 3 and the next line at
        // 5, for "ply\n" it is 4.
        const size_t next = !has_lf ? n : text[lf] == '\r' && lf + 1 < n && text[lf + 1] == '\n' ? lf + 2 : lf + 1;
        const std::string_view word = next_ply_token(rest);
        if (word == "end_header") {
            // If no line break follows end_header, the offset is the whole size and the body is
            // empty.
            header.body_offset = has_lf ? next : size;
            if (!format_seen) {
                error = "no format line";
                return false;
            }
            return true;
        } else if (word == "format") {
            const std::string_view f = next_ply_token(rest);
            if (f == "ascii") header.format = PlyFormat::Ascii;
            else if (f == "binary_little_endian") header.format = PlyFormat::BinaryLittleEndian;
            else if (f == "binary_big_endian") header.format = PlyFormat::BinaryBigEndian;
            else {
                error = "unknown format '" + printable_prefix(f) + "'";
                return false;
            }
            format_seen = true;
        } else if (word == "comment" || word == "obj_info") {
            // "comment TextureFile: my wood.png" gives "my wood.png": a colon after the key is
            // dropped and the rest of the line is kept whole, spaces included. The first name
            // found wins.
            std::string_view key = next_ply_token(rest);
            if (!key.empty() && key.back() == ':') key.remove_suffix(1);
            if ((key == "TextureFile" || key == "texturefile") && header.texture_file.empty())
                header.texture_file = std::string(trim_ply_line(rest));
        } else if (word == "element") {
            if (header.elements.size() >= ply_max_elements) {
                error = "too many elements";
                return false;
            }
            PlyElement e;
            e.name = std::string(next_ply_token(rest));
            if (!parse_ply_count(next_ply_token(rest), e.count)) {
                error = "malformed element count";
                return false;
            }
            header.elements.push_back(std::move(e));
        } else if (word == "property") {
            if (header.elements.empty()) {
                error = "property outside any element";
                return false;
            }
            // A property belongs to the element declared last, so the order of header lines
            // matters.
            PlyElement& e = header.elements.back();
            if (e.properties.size() >= ply_max_properties) {
                error = "too many properties";
                return false;
            }
            PlyProperty p;
            const std::string_view type = next_ply_token(rest);
            // A list names two types before its name: "list uchar int vertex_indices" gives
            // count_type 2 and value_type 5.
            if (type == "list") {
                p.is_list = true;
                p.count_type = ply_type_from_name(next_ply_token(rest));
                p.value_type = ply_type_from_name(next_ply_token(rest));
                if (!p.count_type || !p.value_type) {
                    error = "malformed list property";
                    return false;
                }
            } else {
                p.value_type = ply_type_from_name(type);
                if (!p.value_type) {
                    error = "unknown property type '" + printable_prefix(type) + "'";
                    return false;
                }
            }
            p.name = std::string(next_ply_token(rest));
            if (p.name.empty()) {
                error = "property with no name";
                return false;
            }
            e.properties.push_back(std::move(p));
        }
        // Lines with any other first word, "ply" included, reach this point unused. Nothing left
        // to scan means end_header never came.
        if (next >= n) {
            error = "no end_header";
            return false;
        }
        at = next;
    }
}

namespace {

bool ascii_number(std::string_view token, double& value) {
    if (token.empty()) return false;
    // strtod accepts hexadecimal; a PLY number is decimal only. A sign may
    // lead ("+inf", "-1.5"), as writers print them.
    std::string_view t = token[0] == '-' || token[0] == '+' ? token.substr(1) : token;
    if (t.empty() || t[0] == '+' || t[0] == '-') return false;
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        value = token[0] == '-' ? -0.0 : 0.0;
        return true;  // the leading "0" is the number
    }
    // The token is a view into the body with no terminating zero, so strtod needs a copy.
    const std::string copy(token);
    char* end = nullptr;
    const double v = std::strtod(copy.c_str(), &end);
    // Only a token with no leading number fails; "12abc" reads as 12.
    if (end == copy.c_str()) return false;
    value = v;
    return true;
}

}  // namespace

bool PlyReader::ended(PlyType type) const {
    // Binary values have no separators, so the body has ended once fewer bytes remain than one
    // value takes: 3 left is the end for a float but not for a uint8. The subtraction cannot wrap,
    // as at_ never passes size_.
    if (format_ != PlyFormat::Ascii) return size_ - at_ < ply_type_width(type);
    for (size_t i = at_; i < size_; ++i)
        if (!is_blank(char(body_[i]))) return false;
    return true;
}

bool PlyReader::read(PlyType type, double& value) {
    if (format_ == PlyFormat::Ascii) {
        size_t i = at_;
        while (i < size_ && is_blank(char(body_[i]))) ++i;
        if (i >= size_) return false;
        size_t j = i;
        while (j < size_ && !is_blank(char(body_[j]))) ++j;
        if (!ascii_number(std::string_view(reinterpret_cast<const char*>(body_ + i), j - i), value)) return false;
        // The cursor moves only after the number is parsed, so a bad word stays next in line.
        at_ = j;
        return true;
    }
    const uint32_t w = ply_type_width(type);
    if (w == 0 || size_ - at_ < w) return false;
    const uint8_t* p = body_ + at_;
    const uint64_t bits =
        format_ == PlyFormat::BinaryLittleEndian ? codecs::read_le_n(p, w) : codecs::read_be_n(p, w);
    at_ += w;
    // Narrowing to the stored width before widening restores the sign: the byte 0xFF is -1 as type
    // 1 and 255 as type 2.
    switch (type) {
    case 1: value = double(int8_t(uint8_t(bits))); break;
    case 2: value = double(uint8_t(bits)); break;
    case 3: value = double(int16_t(uint16_t(bits))); break;
    case 4: value = double(uint16_t(bits)); break;
    case 5: value = double(int32_t(uint32_t(bits))); break;
    case 6: value = double(uint32_t(bits)); break;
    case 7: {
        const uint32_t b = uint32_t(bits);
        float f;
        std::memcpy(&f, &b, 4);
        value = f;
        break;
    }
    // Only type 8 gets here, because the width check above has turned away 0 and codes above 8.
    default: {
        double d;
        std::memcpy(&d, &bits, 8);
        value = d;
        break;
    }
    }
    return true;
}

}  // namespace tarnwick
