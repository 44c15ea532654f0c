// A document of the XML model readers with its element access in one place:
// children by name and elements by id reference ("#id" or "id").
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "tarnwick/base/xml.h"

namespace tarnwick {

struct XmlView {
    const XmlDocument& xml;

    const XmlElement* root() const { return &xml.elements[0]; }
    const XmlElement* child(const XmlElement* e, std::string_view name) const { return xml_first_child(xml, e, name); }
    template <typename F>
    void each_child(const XmlElement* e, std::string_view name, F&& f) const {
        xml_each_child(xml, e, name, std::forward<F>(f));
    }
    // One leading '#' is dropped before the lookup.
    const XmlElement* by_id(std::string_view reference) const {
        if (!reference.empty() && reference.front() == '#') reference.remove_prefix(1);
        auto it = xml.ids.find(std::string(reference));
        return it == xml.ids.end() ? nullptr : &xml.elements[it->second];
    }
};

}  // namespace tarnwick
