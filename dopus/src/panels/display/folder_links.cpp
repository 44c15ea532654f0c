#include "tarnwick/panels/display/folder_links.h"

#include "tarnwick/panels/display/display_panel.h"

namespace tarnwick::dopus {

void show_open_folder_buttons(DisplayPanel& panel, bool shown) {
    for (ui::Widget* link : {static_cast<ui::Widget*>(panel.cc.open_folder), static_cast<ui::Widget*>(panel.sc.open_folder),
                             static_cast<ui::Widget*>(panel.lists.scenes_folder_link)})
        if (link) link->visible = shown;
    panel.mark_panel_dirty();
}

}  // namespace tarnwick::dopus
