#include "tarnwick/wire/text.h"

#include <cmath>

#include <fmt/format.h>

namespace tarnwick::wire {
namespace {

struct Degraded_Name {
    Degraded_Bit bit;
    const char* name;
};
constexpr Degraded_Name kDegradedNames[] = {
    {Degraded_Traced, "the traced tier"},
    {Degraded_Environment, "environment lighting"},
    {Degraded_Floor, "the floor material"},
    {Degraded_Reflection, "reflections"},
    {Degraded_Screen_Reflection, "screen-space reflections"},
    {Degraded_Shadow_Atlas, "point-light shadows"},
    {Degraded_Multisamples, "the multisample rung that was asked for"},
    {Degraded_Soft_Shadows, "soft shadows while the camera moves"},
    {Degraded_Present, "the picture drawn straight into the pane"},
};

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_device_name(std::string_view stem) {
    std::string s;
    for (char c : stem) s.push_back(upper(c));
    if (s == "CON" || s == "PRN" || s == "AUX" || s == "NUL") return true;
    if (s.size() == 4 && (s.starts_with("COM") || s.starts_with("LPT")) && s[3] >= '1' && s[3] <= '9')
        return true;
    return false;
}

}  // namespace

std::string describe_degraded(uint32_t bits) {
    std::string text;
    auto add = [&text](const std::string& name) {
        if (!text.empty()) text += ", ";
        text += name;
    };
    uint32_t named = 0;
    for (const Degraded_Name& n : kDegradedNames) {
        if (bits & n.bit) add(n.name);
        named |= n.bit;
    }
    for (uint32_t bit = 0; bit < 32; ++bit)
        if (bits & ~named & (1u << bit)) add("an unnamed loss (bit " + std::to_string(bit) + ")");
    return text;
}

bool is_plain_name(std::string_view name) {
    if (name.empty() || name.size() > 96) return false;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20) return false;
        switch (c) {
            case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
                return false;
            default:
                break;
        }
    }
    if (name.front() == '.' || name.front() == ' ' || name.back() == '.' || name.back() == ' ')
        return false;
    if (name.find("..") != std::string_view::npos) return false;
    return !is_device_name(name.substr(0, name.find('.')));
}

std::string float_text(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // fmt rather than the C library: the Windows C runtime prints three
    // exponent digits.
    return fmt::format("{:.9g}", static_cast<double>(value));
}

std::string_view version() { return "1.1.3"; }

}  // namespace tarnwick::wire
