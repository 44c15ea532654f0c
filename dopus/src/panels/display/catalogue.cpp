// The panel's control catalogue: every operable control of every card that
// has a key, by page, section and label, made unique within its card; the
// manual's pages built from the same walk; and the names of the panel's
// surfaces for the lists of on-screen control places.
#include <algorithm>

#include "tarnwick/panels/cards/card_table.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/text_field.h"

namespace tarnwick::dopus {

namespace {

// Names made from what a file holds (scene objects, clips, recent files,
// variants, characters, environments, setups) may carry any character: a
// path separator or "=" is escaped with a backslash, so that such a name
// cannot read as a path into another control or as a value.
std::u16string escape_name(std::u16string_view name) {
    std::u16string out;
    out.reserve(name.size());
    for (char16_t c : name) {
        if (c == u'\\' || c == u'/' || c == u'=' || c == u'.') out.push_back(u'\\');
        out.push_back(c);
    }
    return out;
}

std::u16string number_text(int64_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

bool file_derived(int32_t id) {
    struct Family {
        int32_t base, count;
    };
    static constexpr Family kFamilies[] = {
        {0x17000, 64},   {0x18000, 640},  {0x1B000, 4096}, {0x23000, 4096}, {0x25000, 256},
        {0x26000, 512},  {0x2C000, 64},   {0x5000, 4096},  {0x27000, 4096}, {0x1600D, 4083},
        {0x10000, 0x10000},  // scene list rows
    };
    for (const Family& f : kFamilies)
        if (id >= f.base && id < f.base + f.count) return true;
    return false;
}

std::u16string card_page_title(int32_t id, const CardSheet& s) {
    const CardInfo* info = find_card(id);
    if (info && info->title) return info->title;
    const std::u16string fallback = s.entry ? s.entry->tooltip_text : std::u16string();
    return rail_label(id, fallback.empty() && info && info->tooltip ? std::u16string_view(info->tooltip)
                                                                     : std::u16string_view(fallback));
}

}  // namespace

std::vector<ControlEntry> DisplayPanel::card_control_list() const {
    std::vector<ControlEntry> out;
    for (const auto& s : card_sheets) {
        const CardInfo* info = find_card(s->id);
        if (!info || !info->key || !s->root.root) continue;
        const size_t first = out.size();
        ControlLister lister{out};
        lister.card_key = info->key;
        lister.card_title = card_page_title(s->id, *s);
        lister.card_id = s->id;
        lister.card_available = available(s->id);
        lister.prefix_twins = false;
        list_card_controls(*s->root.root, lister);
        for (size_t i = first; i < out.size(); ++i) {
            ControlEntry& e = out[i];
            if (file_derived(e.id) || e.kind == 3) {
                if (file_derived(e.id)) e.name = escape_name(e.name);
                for (std::u16string& c : e.choices) c = escape_name(c);
            }
        }
        // A choice beside a control of the same section and label.
        for (size_t i = first; i < out.size(); ++i) {
            if (out[i].kind != 3) continue;
            for (size_t j = first; j < out.size(); ++j)
                if (j != i && out[j].kind != 3 && out[j].section == out[i].section && out[j].name == out[i].name) {
                    out[i].name += u" choice";
                    break;
                }
        }
        // Equal sections and labels are numbered in list order.
        std::vector<int32_t> ordinal(out.size() - first, 0);
        for (size_t i = first; i < out.size(); ++i) {
            int32_t same = 0, before = 0;
            for (size_t j = first; j < out.size(); ++j)
                if (out[j].section == out[i].section && out[j].name == out[i].name) {
                    ++same;
                    if (j < i) ++before;
                }
            ordinal[i - first] = same > 1 ? before + 1 : 0;
        }
        for (size_t i = first; i < out.size(); ++i)
            if (ordinal[i - first] > 0) out[i].name += u" " + number_text(ordinal[i - first]);
        if (s->defaults_button) lister.add_reset_entry();
    }
    return out;
}

std::vector<HelpPage> DisplayPanel::manual_pages() const {
    std::vector<HelpPage> pages = help_pages();
    for (HelpPage& page : pages) {
        const int32_t id = [&] {
            for (const CardInfo& c : card_table())
                if (c.key && page.key == c.key) return c.id;
            return 0;
        }();
        if (const CardSheet* s = id ? sheet(id) : nullptr) page.title = card_page_title(id, *s);
        // Sections stay only where a name occurs more than once.
        for (HelpPage::Entry& e : page.entries) {
            const auto same = std::count_if(page.entries.begin(), page.entries.end(),
                                            [&](const HelpPage::Entry& o) { return o.name == e.name; });
            if (same == 1) e.section.clear();
        }
    }
    return pages;
}

std::vector<std::pair<std::u16string, std::vector<ui::ControlInfo>>> DisplayPanel::control_surfaces() const {
    std::vector<std::pair<std::u16string, std::vector<ui::ControlInfo>>> out;
    auto add = [&](std::u16string name, const ui::WidgetRoot& root) {
        if (!root.root) return;
        std::vector<ui::ControlInfo> places;
        root.collect_controls(places);
        // A masked field is no place anyone is told of.
        std::erase_if(places, [&](const ui::ControlInfo& c) {
            const auto* f = dynamic_cast<const ui::TextField*>(ui::find_widget(root.root.get(), c.id));
            return f && f->masked;
        });
        out.emplace_back(std::move(name), std::move(places));
    };
    add(u"strip", toolbar_root);
    add(u"rail", pane_rail_root);
    add(u"paint rail", bones_dock_root);
    add(u"snap bar", snap_dock_root);
    for (const auto& s : card_sheets) {
        if (!s->root.root) continue;
        std::u16string name;
        const CardInfo* info = find_card(s->id);
        if (s->entry && !s->entry->tooltip_text.empty() && s->entry != values_entry)
            name = s->entry->tooltip_text + u" card";
        else if (info && info->title)
            name = std::u16string(info->title) + u" card";
        else
            name = u"card " + number_text(s->id);
        add(std::move(name), s->root);
    }
    add(u"notebook", notebook_root);
    return out;
}

}  // namespace tarnwick::dopus
