#include "tarnwick/panels/display/setups_card.h"

namespace tarnwick::dopus {

namespace {

bool blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool control(char16_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }
char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

std::u16string quoted(const char16_t* lead, std::u16string_view name) {
    return std::u16string(lead) + std::u16string(name) + u"\u201D";
}

}  // namespace

std::u16string trim_setup_name(std::u16string_view name) {
    size_t first = 0, last = name.size();
    while (first < last && blank(name[first])) ++first;
    while (last > first && blank(name[last - 1])) --last;
    return std::u16string(name.substr(first, last - first));
}

bool same_setup_name(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

std::u16string setup_name_refusal(std::u16string_view typed) {
    const std::u16string name = trim_setup_name(typed);
    if (name.empty()) return u"That name is empty once trimmed";
    for (char16_t c : name)
        if (control(c)) return u"That name holds a control character";
    if (name.size() > kSetupNameLimit) return u"That name is longer than 64 characters";
    return {};
}

SetupsCardView setups_card_view(const SetupsCardInputs& in) {
    static const std::vector<std::u16string> none;
    const std::vector<std::u16string>& names = in.names ? *in.names : none;
    SetupsCardView v;
    const std::u16string name = trim_setup_name(in.typed);
    if (!name.empty())
        for (size_t i = 0; i < names.size() && v.match < 0; ++i)
            if (same_setup_name(names[i], name)) v.match = int32_t(i);
    const bool valid = in.selected >= 0 && size_t(in.selected) < names.size();
    v.save_caption = v.match < 0 ? u"Save" : u"Replace";
    v.save_enabled = !name.empty();
    v.load_enabled = v.delete_enabled = valid;
    v.rename_enabled = valid && !name.empty() && (v.match < 0 || v.match == in.selected);
    if (!in.last_message.empty())
        v.status = in.last_message;
    else if (!name.empty() && name == in.last_saved)
        v.status = quoted(in.last_replaced ? u"Replaced \u201C" : u"Saved as \u201C", name);
    else if (!in.typed.empty())
        v.status = name.empty() ? u"That name is empty once trimmed"
                                : quoted(v.match < 0 ? u"Will save as \u201C" : u"Will replace \u201C", name);
    else
        v.status = names.empty() ? u"No setups saved yet" : u"Type a name to save this scene";
    return v;
}

}  // namespace tarnwick::dopus
