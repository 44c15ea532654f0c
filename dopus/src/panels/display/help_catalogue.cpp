#include "tarnwick/panels/display/help_catalogue.h"

#include "tarnwick/base/utf16.h"

namespace tarnwick::dopus {
namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

std::u16string_view trim(std::u16string_view s) {
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

std::u16string unmarked(std::u16string_view s) {
    std::u16string out;
    for (const char16_t c : trim(s))
        if (c != u'*' && c != u'`') out += c;
    return std::u16string(trim(out));
}

// ASCII and Latin-1 capitals to lower case: the letters our labels use.
char16_t lower(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return char16_t(c + 32);
    return c;
}

bool same_letters(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace

void read_help_text(std::string_view key, std::span<const uint8_t> bytes, HelpCatalogue& catalogue) {
    std::u16string text = utf8_to_utf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::u16string_view rest = text;
    if (!rest.empty() && rest.front() == 0xFEFF) rest.remove_prefix(1);
    bool page = false;
    HelpEntry* current = nullptr;
    bool described = false;  // a description line since the current heading
    while (!rest.empty()) {
        const size_t end = rest.find(u'\n');
        const std::u16string_view line = trim(rest.substr(0, end));
        rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
        if (!page && line.size() >= 2 && line.substr(0, 2) == u"# ") {
            catalogue.entries.push_back(HelpEntry{std::string(key), unmarked(line.substr(2)), {}, {}, true});
            current = &catalogue.entries.back();
            page = true;
            described = false;
        } else if (page && line.size() >= 3 && line.substr(0, 3) == u"## ") {
            HelpEntry e{std::string(key), {}, {}, {}, false};
            const std::u16string label = unmarked(line.substr(3));
            const size_t split = label.find(u" / ");
            if (split == std::u16string::npos) {
                e.title = label;
            } else {
                e.group = std::u16string(trim(std::u16string_view(label).substr(0, split)));
                e.title = std::u16string(trim(std::u16string_view(label).substr(split + 3)));
            }
            catalogue.entries.push_back(std::move(e));
            current = &catalogue.entries.back();
            described = false;
        } else if (line.empty()) {
            continue;
        } else if (current && line.front() == u'>' && current->summary.empty() && !described) {
            current->summary = unmarked(line.substr(1));
            described = true;  // a second '>' line is description
        } else if (current) {
            described = true;
        }
    }
}

const HelpEntry* find_help_section(const HelpCatalogue& catalogue, std::string_view key, std::u16string_view title,
                                   std::u16string_view group) {
    const HelpEntry* ungrouped = nullptr;
    for (const HelpEntry& e : catalogue.entries) {
        if (e.is_page || e.key != key || e.title != title) continue;
        if (same_letters(e.group, group)) return &e;
        if (!ungrouped && e.group.empty()) ungrouped = &e;
    }
    return ungrouped;
}

std::vector<std::string> resource_index_names(std::span<const uint8_t> index) {
    std::vector<std::string> out;
    const std::string_view text(reinterpret_cast<const char*>(index.data()), index.size());
    size_t at = text.find('\n');
    while (at != std::string_view::npos && at < text.size()) {
        const size_t next = text.find('\n', at + 1);
        std::string_view line = text.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (!line.empty()) out.emplace_back(line);
        at = next;
    }
    return out;
}

std::string indexed_resource_name(std::string_view prefix, std::string_view name) {
    std::string out(prefix);
    for (const char c : name) out += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    return out;
}

}  // namespace tarnwick::dopus
