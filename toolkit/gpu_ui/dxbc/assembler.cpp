/*
 * Turns shader model 5 assembly text into the 32-bit tokens of the SHEX chunk and wraps them with
 * the input and output signatures in a container. assemble_tokens takes the text line by line: it
 * reserves an opcode token, lets encode_operand append the operand tokens, then fills in the
 * opcode with the instruction's length. The small parsers signal failure by nullopt, false, -1 or
 * 0, and assemble_tokens turns that into an error with the line number. The first error ends the
 * run, so half-written tokens never leave it. Only the form of each line is checked, not whether
 * registers are declared or loops closed.
 */
#include "dxbc/assembler.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace tarnwick::gpu_ui::dxbc {

namespace {

// Operand types of the token format.
enum : uint32_t {
    kTemp = 0,
    kInput = 1,
    kOutput = 2,
    kImmediate = 4,
    kSampler = 6,
    kResource = 7,
    kConstantBuffer = 8,
};

enum class Form { Alu, Flow, Decl };

// The code fills the low bits of the opcode token, and the operand count includes the destination.
struct OpInfo {
    uint32_t code;
    int operands;  // -1: any number
    bool test = false;  // takes _nz / _z
};

// Built on first use. The keys are string literals, so the views stay valid for the whole run.
// Names stand without _sat, _nz or _z; round_z is a name of its own.
const std::unordered_map<std::string_view, OpInfo>& instructions() {
    static const std::unordered_map<std::string_view, OpInfo> table = {
        {"add", {0, 3}},        {"and", {1, 3}},       {"break", {2, 0}},      {"breakc", {3, 1, true}},
        {"continue", {7, 0}},   {"continuec", {8, 1, true}},                    {"discard", {13, 1, true}},
        {"div", {14, 3}},       {"dp2", {15, 3}},      {"dp3", {16, 3}},       {"dp4", {17, 3}},
        {"else", {18, 0}},      {"endif", {21, 0}},    {"endloop", {22, 0}},   {"eq", {24, 3}},
        {"exp", {25, 2}},       {"frc", {26, 2}},      {"ftoi", {27, 2}},      {"ftou", {28, 2}},
        {"ge", {29, 3}},        {"iadd", {30, 3}},     {"if", {31, 1, true}},  {"ieq", {32, 3}},
        {"ige", {33, 3}},       {"ilt", {34, 3}},      {"imad", {35, 4}},      {"imax", {36, 3}},
        {"imin", {37, 3}},      {"ine", {39, 3}},      {"ineg", {40, 2}},      {"ishl", {41, 3}},
        {"ishr", {42, 3}},      {"itof", {43, 2}},     {"ld", {45, 3}},        {"log", {47, 2}},
        {"loop", {48, 0}},      {"lt", {49, 3}},       {"mad", {50, 4}},       {"min", {51, 3}},
        {"max", {52, 3}},       {"mov", {54, 2}},      {"movc", {55, 4}},      {"mul", {56, 3}},
        {"ne", {57, 3}},        {"nop", {58, 0}},      {"not", {59, 2}},       {"or", {60, 3}},
        {"ret", {62, 0}},       {"retc", {63, 1, true}},                        {"round_ne", {64, 2}},
        {"round_ni", {65, 2}},  {"round_pi", {66, 2}}, {"round_z", {67, 2}},   {"rsq", {68, 2}},
        {"sample", {69, 4}},    {"sample_l", {72, 5}}, {"sqrt", {75, 2}},      {"ult", {79, 3}},
        {"uge", {80, 3}},       {"umax", {83, 3}},     {"umin", {84, 3}},      {"ushr", {85, 3}},
        {"utof", {86, 2}},      {"xor", {87, 3}},      {"rcp", {129, 2}},      {"ld_structured", {167, 4}},
    };
    return table;
}

// Returns a view into the same text. Taking '\r' as blank lets files with Windows line ends
// through.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Splits at commas outside parentheses and brackets.
std::vector<std::string_view> split_operands(std::string_view s) {
    std::vector<std::string_view> out;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '(' || s[i] == '[') ++depth;
        if (s[i] == ')' || s[i] == ']') --depth;
        if (s[i] == ',' && depth == 0) {
            out.push_back(trim(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    // An empty last piece is dropped, so an empty string has no operands. An empty piece between
    // two commas is kept, and encode_operand rejects it.
    if (!trim(s.substr(start)).empty()) out.push_back(trim(s.substr(start)));
    return out;
}

// Both letter sets name the same four components; -1 marks any other character.
int component_index(char c) {
    switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
    }
}

// Returns the raw 32 bits of the number, and the spelling decides which: "1.0" gives 0x3F800000,
// "1" gives 1. A float immediate therefore needs its point or exponent. The whole text must be
// used up, so "1x" fails.
std::optional<uint32_t> parse_number(std::string_view s, bool& is_float) {
    s = trim(s);
    if (s.empty()) return std::nullopt;
    const std::string text(s);
    char* end = nullptr;
    // The hex prefixes are excluded because e is also a hex digit: 0x1e is the integer 30.
    is_float = text.find_first_of(".eE") != std::string::npos && text.rfind("0x", 0) != 0 && text.rfind("-0x", 0) != 0;
    if (is_float) {
        const float f = std::strtof(text.c_str(), &end);
        if (end != text.c_str() + text.size()) return std::nullopt;
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    }
    // Base 0 accepts decimal, 0x hex and octal with a leading 0.
    const long long v = std::strtoll(text.c_str(), &end, 0);
    // The range joins signed and unsigned 32-bit values, so -1 and 4294967295 both give
    // 0xFFFFFFFF.
    if (end != text.c_str() + text.size() || v < INT32_MIN || v > int64_t(UINT32_MAX)) return std::nullopt;
    return uint32_t(v);
}

// Reads digits from `at` and stops at the first other character, which the caller then checks.
// `at` moves only on success. Testing the limit at each digit keeps the 64-bit sum from
// overflowing.
std::optional<uint32_t> parse_index(std::string_view s, size_t& at) {
    size_t i = at;
    uint64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + uint64_t(s[i] - '0');
        if (v > UINT32_MAX) return std::nullopt;
        ++i;
    }
    if (i == at) return std::nullopt;
    at = i;
    return uint32_t(v);
}

// Appends one operand's tokens. `dest`: the suffix is a mask; `bare`: a
// register without components (declarations of t#, s#).
bool encode_operand(std::string_view text, bool dest, std::vector<uint32_t>& out) {
    text = trim(text);
    // Bit 0 is negate and bit 1 is absolute value; "-|r0.x|" sets both.
    uint32_t modifier = 0;
    if (!text.empty() && text.front() == '-') {
        modifier |= 1;
        text = trim(text.substr(1));
    }
    if (text.size() >= 2 && text.front() == '|') {
        const size_t close = text.rfind('|');
        // Only the opening bar was found.
        if (close == 0) return false;
        // "|r0.x|" or "|r0|.x": components may follow the closing bar.
        std::string inner(text.substr(1, close - 1));
        inner += text.substr(close + 1);
        modifier |= 2;
        std::vector<uint32_t> tokens;
        // The top bit means that the inner operand already has a modifier token, as in "|-r0.x|".
        // There is room for one, so this is refused.
        if (!encode_operand(inner, dest, tokens) || tokens.empty() || (tokens[0] & 0x80000000u)) return false;
        tokens[0] |= 0x80000000u;
        // The modifier token stands right after the operand token, ahead of the indices: 0x81 for
        // absolute, 0xC1 for negated absolute.
        tokens.insert(tokens.begin() + 1, 1u | (modifier << 6));
        out.insert(out.end(), tokens.begin(), tokens.end());
        return true;
    }
    if (text.rfind("l(", 0) == 0) {
        // An immediate takes no sign in front: write l(-1.0), not -l(1.0).
        if (text.back() != ')' || modifier) return false;
        const auto values = split_operands(text.substr(2, text.size() - 3));
        if (values.size() != 1 && values.size() != 4) return false;
        // Type 4 from bit 12 up gives 0x4000; the low bits say 1 for a single value and 2 for four
        // values.
        out.push_back(values.size() == 1 ? 0x00004001u : 0x00004002u);
        for (std::string_view v : values) {
            bool is_float = false;
            const auto bits = parse_number(v, is_float);
            if (!bits) return false;
            out.push_back(*bits);
        }
        return true;
    }
    uint32_t type;
    size_t at;
    if (text.rfind("cb", 0) == 0) {
        type = kConstantBuffer;
        at = 2;
    } else if (!text.empty()) {
        switch (text[0]) {
        case 'r': type = kTemp; break;
        case 'v': type = kInput; break;
        case 'o': type = kOutput; break;
        case 't': type = kResource; break;
        case 's': type = kSampler; break;
        default: return false;
        }
        at = 1;
    } else {
        return false;
    }
    const auto index0 = parse_index(text, at);
    if (!index0) return false;
    std::optional<uint32_t> index1;
    // A constant buffer has two indices, the buffer and the place in it: "cb0[3]" gives 0 and 3.
    // Both must be plain digits, so a register inside the brackets is refused.
    if (type == kConstantBuffer) {
        if (at >= text.size() || text[at] != '[') return false;
        ++at;
        index1 = parse_index(text, at);
        if (!index1 || at >= text.size() || text[at] != ']') return false;
        ++at;
    }
    std::string_view suffix;
    if (at < text.size()) {
        if (text[at] != '.') return false;
        suffix = text.substr(at + 1);
        if (suffix.empty() || suffix.size() > 4) return false;
        for (char c : suffix)
            if (component_index(c) < 0) return false;
    }
    // The count of indices goes in at bit 20. The low bits, added below, say how components are
    // chosen: 2 for a four-component operand, then the mode from bit 2 and the choice from bit 4.
    uint32_t token = (type << 12) | ((index1 ? 2u : 1u) << 20);
    if (type == kSampler || (type == kResource && suffix.empty())) {
        // No components.
    } else if (dest) {
        // One bit a component, so order does not matter: ".xz" and ".zx" both give 5. No suffix
        // writes all four.
        uint32_t mask = 0;
        if (suffix.empty()) mask = 0xF;
        for (char c : suffix) mask |= 1u << component_index(c);
        token |= 2u | (mask << 4);
    } else if (suffix.size() == 1) {
        // Mode 2 selects a single component by its number.
        token |= 2u | (2u << 2) | (uint32_t(component_index(suffix[0])) << 4);
    } else {
        uint32_t swizzle = 0;
        for (int k = 0; k < 4; ++k) {
            // A short suffix repeats its last letter: ".xy" is read as xyyy, which packs to 0x54
            // at two bits a component. No suffix reads xyzw.
            const char c = suffix.empty() ? "xyzw"[k] : suffix[std::min<size_t>(size_t(k), suffix.size() - 1)];
            swizzle |= uint32_t(component_index(c)) << (2 * k);
        }
        token |= 2u | (1u << 2) | (swizzle << 4);
    }
    // The top bit announces the modifier token that follows; for a plain negate that token is
    // 0x41.
    if (modifier) token |= 0x80000000u;
    out.push_back(token);
    if (modifier) out.push_back(1u | (modifier << 6));
    out.push_back(*index0);
    if (index1) out.push_back(*index1);
    return true;
}

// 0 stands for an unknown name, and callers treat it as an error.
uint32_t system_value_code(std::string_view name) {
    if (name == "position") return 1;
    if (name == "vertex_id") return 6;
    if (name == "instance_id") return 8;
    return 0;
}

// The words are compared exactly, so two of them need a single space between.
uint32_t interpolation_code(std::string_view words) {
    if (words == "constant") return 1;
    if (words == "linear") return 2;
    if (words == "linear centroid") return 3;
    if (words == "linear noperspective") return 4;
    return 0;
}

// 0 also tells the caller that the line is no texture declaration, and its chain of cases moves
// on.
uint32_t resource_dimension(std::string_view name) {
    if (name == "dcl_resource_texture2d") return 3;
    if (name == "dcl_resource_texture2darray") return 8;
    return 0;
}

}  // namespace

// The first line with content must name the program type; each later one becomes one instruction
// or declaration.
Result<std::vector<uint32_t>> assemble_tokens(std::string_view text) {
    std::vector<uint32_t> out;
    int line_number = 0;
    bool have_version = false;
    size_t pos = 0;
    // The <= still handles text after the last newline. At the end of the text, pos becomes size +
    // 1 and the loop stops.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Counted before blank and comment lines are skipped, so the numbers in errors match the
        // source text.
        ++line_number;
        if (const size_t comment = line.find("//"); comment != std::string_view::npos) line = line.substr(0, comment);
        line = trim(line);
        if (line.empty()) continue;
        const auto fail = [&](const std::string& why) {
            return Result<std::vector<uint32_t>>::failure("shader assembler: line " + std::to_string(line_number) +
                                                          ": " + why);
        };
        size_t space = line.find_first_of(" \t");
        std::string_view name = line.substr(0, space);
        std::string_view rest = space == std::string_view::npos ? std::string_view{} : trim(line.substr(space));
        if (!have_version) {
            // The high half is the program type, 1 for vertex and 0 for pixel; 0x50 is version
            // 5.0.
            if (name == "vs_5_0") out.push_back(0x00010050);
            else if (name == "ps_5_0") out.push_back(0x00000050);
            else return fail("no program type");
            // Place for the total length, filled in after the last line.
            out.push_back(0);
            have_version = true;
            continue;
        }
        std::vector<std::string_view> operands = split_operands(rest);
        const size_t start = out.size();
        // Place for the opcode token, whose length field is known only after the operands.
        out.push_back(0);
        uint32_t opcode = 0;
        bool ok = true;
        if (name == "dcl_globalFlags") {
            opcode = 106 | (rest == "refactoringAllowed" ? 1u << 11 : 0u);
        } else if (name == "dcl_temps") {
            bool is_float = false;
            const auto n = parse_number(rest, is_float);
            if (!n || is_float) return fail("bad operand \"" + std::string(rest) + "\"");
            opcode = 104;
            out.push_back(*n);
        } else if (name == "dcl_constantbuffer") {
            // cb#[size], immediateIndexed | dynamicIndexed
            opcode = 89 | (operands.size() > 1 && operands[1] == "dynamicIndexed" ? 1u << 11 : 0u);
            if (operands.empty()) ok = false;
            else {
                // The declaration is written without components but encoded with the full xyzw
                // swizzle. "cb0[4]" gives 0x00208E46, 0, 4, where the second index is the size.
                std::string swizzled(operands[0]);
                swizzled += ".xyzw";
                ok = encode_operand(swizzled, false, out);
            }
        } else if (name == "dcl_sampler") {
            opcode = 90;
            ok = !operands.empty() && encode_operand(operands[0], true, out);
        } else if (name == "dcl_resource_structured") {
            opcode = 162;
            bool is_float = false;
            // The element stride must be a whole number; it follows the register as the last
            // token.
            const auto stride = operands.size() == 2 ? parse_number(operands[1], is_float) : std::nullopt;
            ok = stride && !is_float && encode_operand(operands[0], true, out);
            if (ok) out.push_back(*stride);
        } else if (const uint32_t dim = resource_dimension(name)) {
            opcode = 88 | (dim << 11);
            // The commas inside "(float,float,float,float) t0" don't split, so type and register
            // arrive as one operand. Everything up to the closing bracket is cut off, and the type
            // written there is not read.
            std::string_view reg = operands.empty() ? std::string_view{} : operands.back();
            if (const size_t close = reg.find(')'); close != std::string_view::npos) reg = trim(reg.substr(close + 1));
            ok = encode_operand(reg, true, out);
            out.push_back(0x5555);  // float in all four components
        } else if (name == "dcl_input" || name == "dcl_output") {
            opcode = name == "dcl_input" ? 95 : 101;
            ok = operands.size() == 1 && encode_operand(operands[0], true, out);
        } else if (name == "dcl_input_sgv" || name == "dcl_input_siv" || name == "dcl_output_siv") {
            opcode = name == "dcl_input_sgv" ? 96 : name == "dcl_input_siv" ? 97 : 103;
            // The name is checked before anything is appended for it, since 0 would mean unknown.
            ok = operands.size() == 2 && encode_operand(operands[0], true, out) && system_value_code(operands[1]);
            if (ok) out.push_back(system_value_code(operands[1]));
        } else if (name == "dcl_input_ps" || name == "dcl_input_ps_siv") {
            // "dcl_input_ps constant v1.x", "dcl_input_ps_siv linear noperspective v0.xy, position"
            if (operands.empty()) return fail("wrong operand count for \"" + std::string(name) + "\"");
            // No comma separates the mode from the register, so the last space does: "linear
            // noperspective v0.xy" gives mode 4 and register v0.xy. Without a space there is no
            // mode, and the line fails.
            std::string_view first = operands[0];
            const size_t last_space = first.find_last_of(' ');
            const uint32_t mode =
                last_space == std::string_view::npos ? 0 : interpolation_code(trim(first.substr(0, last_space)));
            if (!mode) return fail("bad operand \"" + std::string(first) + "\"");
            const std::string_view reg = trim(first.substr(last_space + 1));
            const bool siv = name == "dcl_input_ps_siv";
            opcode = (siv ? 100u : 98u) | (mode << 11);
            ok = operands.size() == (siv ? 2u : 1u) && encode_operand(reg, true, out);
            if (ok && siv) {
                const uint32_t sv = system_value_code(operands[1]);
                ok = sv != 0;
                out.push_back(sv);
            }
        } else {
            // Everything else is looked up as an instruction after its suffixes are taken off:
            // "mul_sat" becomes mul with saturate set, "if_nz" becomes if with test 1.
            std::string base(name);
            bool saturate = false;
            int test = -1;
            if (base.size() > 4 && base.ends_with("_sat")) {
                saturate = true;
                base.resize(base.size() - 4);
            }
            if (base.ends_with("_nz")) {
                test = 1;
                // The excluded round_z ends in _z by its own name; stripping it would leave
                // "round", which the table lacks.
                base.resize(base.size() - 3);
            } else if (base.ends_with("_z") && base != "round_z") {
                test = 0;
                base.resize(base.size() - 2);
            }
            const auto found = instructions().find(base);
            // The suffix must be there exactly when the table asks for it: a bare "if" and an
            // "add_nz" both fail.
            if (found == instructions().end() || (test >= 0) != found->second.test)
                return fail("unknown instruction \"" + std::string(name) + "\"");
            if (int(operands.size()) != found->second.operands)
                return fail("wrong operand count for \"" + std::string(name) + "\"");
            // Bit 13 saturates the result. Bit 18 makes the test pass on nonzero; left clear, it
            // passes on zero.
            opcode = found->second.code | (saturate ? 1u << 13 : 0u) | (test == 1 ? 1u << 18 : 0u);
            // Test instructions only read their operand. For the others, operand 0 is the
            // destination, so its suffix is a write mask instead of a swizzle.
            const bool has_dest = !found->second.test;
            for (size_t i = 0; i < operands.size() && ok; ++i) {
                if (!encode_operand(operands[i], has_dest && i == 0, out)) {
                    return fail("bad operand \"" + std::string(operands[i]) + "\"");
                }
            }
        }
        if (!ok) return fail("bad operand \"" + std::string(rest) + "\"");
        const size_t length = out.size() - start;
        // The length field has 7 bits, from bit 24 up; a larger value would run into the top bit.
        if (length > 127) return fail("instruction too long");
        // The length counts the opcode token too. "mov r0.x, l(1.0)" has 1 + 2 + 2 = 5 tokens, so
        // its first one is 0x05000036.
        out[start] = opcode | uint32_t(length) << 24;
    }
    if (!have_version) return Result<std::vector<uint32_t>>::failure("shader assembler: no program type");
    // Counts all tokens, the version and this one included.
    out[1] = uint32_t(out.size());
    return out;
}

// The signatures come from the caller and are not compared with the dcl_ lines of the text, so the
// two must be kept in step by hand. An assembly error is passed on with its message unchanged.
Result<std::vector<uint8_t>> assemble_shader(std::string_view text, const std::vector<SignatureElement>& inputs,
                                             const std::vector<SignatureElement>& outputs) {
    auto tokens = assemble_tokens(text);
    if (!tokens) return Result<std::vector<uint8_t>>::failure(std::string(tokens.error()));
    Chunk shex{{'S', 'H', 'E', 'X'}, {}};
    shex.data.resize(tokens->size() * 4);
    // Written byte by byte, lowest first, whatever the machine's own order: 0x05000036 becomes 36
    // 00 00 05.
    for (size_t i = 0; i < tokens->size(); ++i)
        for (int k = 0; k < 4; ++k) shex.data[i * 4 + size_t(k)] = uint8_t((*tokens)[i] >> (8 * k));
    return build_container({Chunk{{'I', 'S', 'G', 'N'}, signature_chunk(inputs)},
                            Chunk{{'O', 'S', 'G', 'N'}, signature_chunk(outputs)}, std::move(shex)});
}

}  // namespace tarnwick::gpu_ui::dxbc
