// The window's hold on the capture card's portfolio section: shown only
// when TARNWICK_PORTFOLIO_SEND is set as the window starts; the key the
// user pastes is stored protected (portfolio_key.h), a key with characters
// outside printable ASCII is refused ("Key refused"), and the card only
// ever learns whether a key is kept.
#pragma once

namespace tarnwick::dopus {

class DisplayPanel;

void connect_portfolio_card(DisplayPanel& panel);

}  // namespace tarnwick::dopus
