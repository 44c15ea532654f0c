#include "tarnwick/viewer_records/lists/template_rules.h"

#include <algorithm>
#include <utility>

#include "tarnwick/script/controls.h"
#include "viewer_records/lists/text_order.h"

namespace tarnwick::dopus {

bool template_name_order(const ControlTemplate& a, const ControlTemplate& b) { return text_before(a.name, b.name); }

std::vector<ControlTemplate> build_template_catalogue(std::vector<ControlTemplate> built_in,
                                                      std::vector<ControlTemplate> from_files) {
    std::vector<ControlTemplate> list = std::move(built_in);
    for (ControlTemplate& t : list) t.shipped = true;
    for (ControlTemplate& t : from_files) {
        std::erase_if(list, [&t](const ControlTemplate& kept) { return script::words_match(kept.name, t.name); });
        t.shipped = false;
        list.push_back(std::move(t));
    }
    std::sort(list.begin(), list.end(), template_name_order);
    return list;
}

void save_control_template(std::vector<ControlTemplate>& templates, ControlTemplate saved) {
    std::erase_if(templates,
                  [&saved](const ControlTemplate& kept) { return script::words_match(kept.name, saved.name); });
    templates.push_back(std::move(saved));
}

TemplateDrop drop_control_template(std::vector<ControlTemplate>& templates, std::string_view name) {
    const auto found = std::find_if(templates.begin(), templates.end(),
                                    [name](const ControlTemplate& t) { return script::words_match(t.name, name); });
    if (found == templates.end()) return TemplateDrop::Not_Found;
    if (found->shipped) return TemplateDrop::Built_In;
    const std::string exact = found->name;
    std::erase_if(templates, [&exact](const ControlTemplate& t) { return t.name == exact; });
    return TemplateDrop::Dropped;
}

}  // namespace tarnwick::dopus
