// The setups card's state from the typed name, the saved setups, the
// selection and the last save: the buttons' captions and enabled states,
// the status line, and whether a typed name may reach the store at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::dopus {

// The most UTF-16 units a setup name keeps in the store's record.
inline constexpr size_t kSetupNameLimit = 64;

// Spaces, tabs and line breaks trimmed at both ends.
std::u16string trim_setup_name(std::u16string_view name);
// Same length and equal unit by unit with A-Z taken as a-z only.
bool same_setup_name(std::u16string_view a, std::u16string_view b);
// Why the typed name cannot be saved: empty once trimmed, holding control
// characters, or longer than the record allows; empty when it can.
std::u16string setup_name_refusal(std::u16string_view typed);

struct SetupsCardView {
    std::u16string save_caption = u"Save";
    bool save_enabled = false, load_enabled = false, rename_enabled = false, delete_enabled = false;
    int32_t match = -1;  // the setup the typed name names, -1 none
    std::u16string status;
};

struct SetupsCardInputs {
    const std::vector<std::u16string>* names = nullptr;
    int32_t selected = -1;
    std::u16string_view typed;  // raw, or as being edited
    std::u16string_view last_message;
    std::u16string_view last_saved;
    bool last_replaced = false;
};
SetupsCardView setups_card_view(const SetupsCardInputs& in);

}  // namespace tarnwick::dopus
