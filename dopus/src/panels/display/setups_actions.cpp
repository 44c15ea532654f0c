// The named setups card's actions: saving the current scene state under a
// name (or replacing the setup of that name), loading, renaming and
// deleting, and writing the whole list through the writer the viewer
// installs. A name is checked before it reaches the list, and a failed
// write keeps the list in memory and says so.
#include <algorithm>
#include <utility>

#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/display/panel_utils.h"
#include "tarnwick/panels/ids/setups_ids.h"
#include "tarnwick/scene_state/scene_state_lists.h"

namespace tarnwick::dopus {

namespace {

// The first 64 setups can be picked by id, and the setups store keeps 64
// records: a 65th setup could not be picked and would be dropped from the
// file on its next read, so it is refused instead.
constexpr int32_t kSetupIds = 64;

std::u16string typed_name(const ui::TextField* field) {
    if (!field) return {};
    return field->editing ? field->edit.text : field->text;
}

}  // namespace

void DisplayPanel::set_setups(std::vector<NamedSetup> list) {
    setups = std::move(list);
    if (selected_setup >= int32_t(setups.size())) selected_setup = -1;
    rebuild_setups_grid();
    refresh_setups();
}

void DisplayPanel::rebuild_setups_grid() {
    if (!lists.setups_list) return;
    lists.setups_list->clear_children();
    for (size_t i = 0; i < setups.size(); ++i)
        lists.setups_list->add(make_tile(kSetupTileFamily + int32_t(i), setups[i].name));
    lists.setups_list->select(selected_setup >= 0 ? kSetupTileFamily + selected_setup : 0);
}

void DisplayPanel::refresh_setups() {
    if (!lists.setups_note) return;
    std::vector<std::u16string> names;
    names.reserve(setups.size());
    for (const NamedSetup& s : setups) names.push_back(s.name);
    const std::u16string typed = typed_name(lists.setup_name);
    SetupsCardInputs in;
    in.names = &names;
    in.selected = selected_setup;
    in.typed = typed;
    in.last_message = setups_message;
    in.last_saved = last_saved_setup;
    in.last_replaced = last_setup_replaced;
    const SetupsCardView v = setups_card_view(in);
    if (lists.setup_save) {
        lists.setup_save->text = v.save_caption;
        lists.setup_save->enabled = v.save_enabled;
    }
    if (lists.setup_load) lists.setup_load->enabled = v.load_enabled;
    if (lists.setup_rename) lists.setup_rename->enabled = v.rename_enabled;
    if (lists.setup_delete) lists.setup_delete->enabled = v.delete_enabled;
    lists.setups_note->text = v.status;
}

bool DisplayPanel::save_setups() {
    const bool written = write_setups && write_setups(setups);
    setups_message = written ? u"" : u"The setups file could not be written";
    return written;
}

bool DisplayPanel::on_setups_click(int32_t id, bool& applied) {
    if (!lists.setups_card) return false;
    const bool valid = selected_setup >= 0 && size_t(selected_setup) < setups.size();
    if (id >= kSetupTileFamily && id < kSetupTileFamily + kSetupIds) {
        const int32_t i = id - kSetupTileFamily;
        if (size_t(i) >= setups.size()) return false;
        selected_setup = i;
        if (lists.setups_list) lists.setups_list->select(id);
        setups_message.clear();
        refresh_setups();
        return true;
    }
    using namespace setups_ids;
    if (id != kSave && id != kLoad && id != kRename && id != kDelete) return false;
    const std::u16string typed = typed_name(lists.setup_name);
    const std::u16string name = trim_setup_name(typed);
    setups_message.clear();
    switch (id) {
        case kSave: {
            if (name.empty()) break;
            if (std::u16string why = setup_name_refusal(typed); !why.empty()) {
                setups_message = std::move(why);
                break;
            }
            auto found = std::find_if(setups.begin(), setups.end(),
                                      [&](const NamedSetup& s) { return same_setup_name(s.name, name); });
            const bool replaced = found != setups.end();
            if (!replaced && setups.size() >= size_t(kSetupIds)) {
                setups_message = u"The list holds 64 setups: delete one to save another";
                break;
            }
            NamedSetup setup{name, write_scene_state(setup_to_save ? setup_to_save() : take_view_state())};
            if (replaced)
                *found = std::move(setup);
            else
                found = setups.insert(setups.end(), std::move(setup));
            selected_setup = int32_t(found - setups.begin());
            // "Saved as" only once the write succeeded.
            if (save_setups()) {
                last_saved_setup = name;
                last_setup_replaced = replaced;
            } else {
                last_saved_setup.clear();
                last_setup_replaced = false;
            }
            rebuild_setups_grid();
            break;
        }
        case kLoad: {
            if (!valid) return false;
            const SceneState state = read_scene_state(setups[size_t(selected_setup)].lines, take_view_state());
            take_view(state);
            chosen_setup = setups[size_t(selected_setup)].lines;
            setup_chosen = true;
            applied = true;
            break;
        }
        case kRename: {
            if (!valid || name.empty()) return false;
            if (std::u16string why = setup_name_refusal(typed); !why.empty()) {
                setups_message = std::move(why);
                break;
            }
            setups[size_t(selected_setup)].name = name;
            save_setups();
            rebuild_setups_grid();
            break;
        }
        case kDelete: {
            if (!valid) return false;
            if (setups[size_t(selected_setup)].name == last_saved_setup) last_saved_setup.clear();
            setups.erase(setups.begin() + selected_setup);
            selected_setup = -1;
            save_setups();
            rebuild_setups_grid();
            break;
        }
        default: break;
    }
    refresh_setups();
    return true;
}

bool DisplayPanel::take_chosen_setup(SceneLines& lines) {
    if (!setup_chosen) return false;
    setup_chosen = false;
    lines = std::exchange(chosen_setup, {});
    return true;
}

}  // namespace tarnwick::dopus
