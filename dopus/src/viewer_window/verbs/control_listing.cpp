/*
 * Builds the listing either by gathering one page's matching rows first and then printing them, or
 * by folding neighbouring rows into summary lines.
 */
#include "viewer_window/verbs/control_listing.h"

namespace tarnwick::dopus {

std::string list_controls_text(const std::vector<script::ControlDesc>& rows, const std::string& page, bool& found) {
    std::string out;
    if (!page.empty()) {
        std::vector<script::ControlDesc> matched;
        for (const script::ControlDesc& row : rows)
            if (script::page_matches(row, page)) matched.push_back(row);
        found = !matched.empty();
        for (const script::ControlDesc& row : matched) out += script::control_line(matched, row) + "\n";
        return out;
    }
    found = true;
    for (size_t i = 0; i < rows.size();) {
        size_t end = i;
        // The increment stands left of the || so that end advances even after a visible row; the
        // other order would loop for ever.
        bool any_visible = false;
        while (end < rows.size() && rows[end].page == rows[i].page) any_visible = rows[end++].visible || any_visible;
        out += rows[i].page + " \"" + rows[i].page_title + "\" " + std::to_string(end - i) + " controls" +
               (any_visible ? "" : " hidden") + "\n";
        // Row i always matches its own page, so end is at least i + 1.
        i = end;
    }
    return out;
}

}  // namespace tarnwick::dopus
