#include "viewer_window/sending/portfolio_card.h"

#include <algorithm>
#include <string>

#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/display_panel.h"
#include "viewer_window/sending/portfolio_key.h"
#include "viewer_window/sending/portfolio_piece.h"

namespace tarnwick::dopus {

void connect_portfolio_card(DisplayPanel& panel) {
    if (!portfolio_send_enabled()) return;
    panel.show_portfolio(true);
    {
        std::string kept = load_portfolio_key();
        panel.set_portfolio_key_state(!kept.empty(), false, u"");
        std::fill(kept.begin(), kept.end(), '\0');
    }
    panel.store_portfolio_key = [&panel](const std::u16string& typed) {
        std::string key = utf16_to_utf8(typed);
        const KeySaved saved = store_portfolio_key(key);
        std::fill(key.begin(), key.end(), '\0');
        // A refused or failed save leaves the key saved before in place.
        const bool kept = saved == KeySaved::saved   ? true
                          : saved == KeySaved::removed ? false
                                                       : panel.portfolio_key_saved;
        const char16_t* status = saved == KeySaved::refused ? u"Key refused"
                                 : saved == KeySaved::failed ? u"Key not saved"
                                                             : u"";
        panel.set_portfolio_key_state(kept, false, status);
        return saved == KeySaved::saved;
    };
}

}  // namespace tarnwick::dopus
