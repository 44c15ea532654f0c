// The panel's shader containers read back by the system's disassembler
// (D3DDisassemble of d3dcompiler_47.dll; wine's reads shader model 5
// programs): each must give back the assembly it was made from, line for
// line, once both texts are brought to one notation (below).
#include <gtest/gtest.h>

#include <windows.h>

#include <d3dcommon.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "shaders.h"
#include "tarnwick/base/com_ptr.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::gpu_ui;

using Disassemble = HRESULT(WINAPI*)(const void*, SIZE_T, UINT, const char*, ID3DBlob**);

Disassemble disassembler() {
    static const Disassemble f = [] {
        HMODULE m = LoadLibraryW(L"d3dcompiler_47.dll");
        return m ? reinterpret_cast<Disassemble>(reinterpret_cast<void*>(GetProcAddress(m, "D3DDisassemble")))
                 : nullptr;
    }();
    return f;
}

std::string disassemble(const std::vector<uint8_t>& container) {
    ComPtr<ID3DBlob> text;
    if (FAILED(disassembler()(container.data(), container.size(), 0, nullptr, text.put())) || !text) return {};
    return std::string(static_cast<const char*>(text->GetBufferPointer()), text->GetBufferSize());
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A literal's 32 bits: a number with a point or an exponent is a float,
// any other an integer (decimal or 0x hex).
std::string literal_bits(std::string text) {
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    const bool hex = text.rfind("0x", 0) == 0 || text.rfind("-0x", 0) == 0;
    uint32_t bits = 0;
    if (!hex && text.find_first_of(".e") != std::string::npos) {
        const float f = std::stof(text);
        std::memcpy(&bits, &f, 4);
    } else {
        bits = uint32_t(std::stoll(text, nullptr, 0));
    }
    char out[12];
    std::snprintf(out, sizeof out, "%08x", bits);
    return out;
}

// A component suffix in one form: two or three letters padded with the
// last (the assembler's short swizzles), four equal letters as one (the
// reader prints a replicated swizzle as a selected component).
std::string suffix(std::string letters) {
    if (letters.size() == 2 || letters.size() == 3) letters.append(4 - letters.size(), letters.back());
    if (letters.size() == 4 && letters.find_first_not_of(letters[0]) == std::string::npos) letters.resize(1);
    return letters;
}

// One line in the shared notation, empty for a line of nothing but blanks
// or a comment. Besides spacing, letter case and the forms above, the
// reader differs in two words: it leaves out a sampler's default mode, and
// it names the conditional break after the older shader models' "breakp".
std::string normalise(std::string line) {
    line = line.substr(0, line.find("//"));
    std::string compact;
    for (char c : line) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!compact.empty() && compact.back() != ' ') compact += ' ';
        } else {
            compact += c;
        }
    }
    while (!compact.empty() && compact.back() == ' ') compact.pop_back();
    line = lower(compact);
    std::string out;
    for (size_t i = 0; i < line.size();) {
        if (line.compare(i, 2, "l(") == 0 && (i == 0 || !std::isalnum(static_cast<unsigned char>(line[i - 1])))) {
            const size_t end = line.find(')', i);
            std::stringstream items(line.substr(i + 2, end - i - 2));
            out += "l(";
            for (std::string item; std::getline(items, item, ',');) out += literal_bits(item) + ",";
            out.back() = ')';
            i = end + 1;
        } else if (line[i] == '.' && i + 1 < line.size() && std::strchr("xyzw", line[i + 1])) {
            size_t end = i + 1;
            while (end < line.size() && std::strchr("xyzw", line[end])) ++end;
            out += "." + suffix(line.substr(i + 1, end - i - 1));
            i = end;
        } else if (line[i] == ' ' && (i + 1 < line.size() && (line[i + 1] == '(' || line[i + 1] == ')'))) {
            ++i;
        } else if (line[i] == ',' && i + 1 < line.size() && line[i + 1] == ' ') {
            out += ',';
            i += 2;
        } else {
            out += line[i++];
        }
    }
    if (const size_t at = out.find(",mode_default"); at != std::string::npos && out.rfind("dcl_sampler", 0) == 0)
        out.erase(at);
    if (out.rfind("breakp", 0) == 0) out.replace(0, 6, "breakc");
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (std::string n = normalise(line); !n.empty()) out.push_back(n);
    return out;
}

TEST(DxbcDisassembly, NotationIsBroughtToOneForm) {
    const struct {
        const char* ours;
        const char* theirs;
    } cases[] = {
        {"mul r8.xy, r8.xyxx, l(0.5, 0.5, 0.5, 0.5)  // centre",
         "mul r8.xy, r8.xyxx, l(5.00000000e-01, 5.00000000e-01, 5.00000000e-01, 5.00000000e-01)"},
        {"ieq r2.xyzw, v0.xxxx, l(1, 2, 4, 5)", "ieq r2.xyzw, v0.x, l(1, 2, 4, 5)"},
        {"add r9.xy, r9.xyxx, r9.zzzz", "    add r9.xy, r9.xyxx, r9.z"},
        {"dcl_constantbuffer cb0[1], immediateIndexed", "dcl_constantBuffer cb0[1], immediateIndexed"},
        {"dcl_resource_texture2d (float,float,float,float) t5", "dcl_resource_texture2d(float,float,float,float) t5"},
        {"dcl_sampler s0, mode_default", "dcl_sampler s0"},
        {"breakc_nz r15.x", "breakp_nz r15.x"},
        {"iadd r11.xy, r6.zwzz, l(-1, -1, -1, -1)", "iadd r11.xy, r6.zwzz, l(-1, -1, -1, -1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalise(c.ours), normalise(c.theirs)) << c.ours;
    // What differs stays different: a component, a literal, a modifier.
    EXPECT_NE(normalise("mov r0.x, r1.y"), normalise("mov r0.x, r1.x"));
    EXPECT_NE(normalise("mov r0.x, l(1.0)"), normalise("mov r0.x, l(1)"));
    EXPECT_NE(normalise("add r0.x, -r1.x, r2.x"), normalise("add r0.x, r1.x, r2.x"));
    EXPECT_NE(normalise("dcl_sampler s0, mode_comparison"), normalise("dcl_sampler s0"));
}

TEST(DxbcDisassembly, PanelShadersReadBackAsTheirAssembly) {
    if (!disassembler()) GTEST_SKIP() << "no D3DDisassemble in d3dcompiler_47.dll";
    const struct {
        const char* name;
        std::string assembly;
        const Result<std::vector<uint8_t>>& container;
    } shaders[] = {{"vertex", panel_vertex_assembly(), panel_vertex_shader()},
                   {"pixel", panel_pixel_assembly(), panel_pixel_shader()}};
    for (const auto& s : shaders) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(s.container.ok()) << s.container.error();
        const std::string text = disassemble(*s.container);
        ASSERT_FALSE(text.empty()) << "D3DDisassemble refused the container";
        const std::vector<std::string> ours = lines_of(s.assembly), theirs = lines_of(text);
        for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
            ASSERT_EQ(theirs[i], ours[i]) << "line " << i + 1 << " of the program";
        EXPECT_EQ(theirs.size(), ours.size());
    }
}

}  // namespace
