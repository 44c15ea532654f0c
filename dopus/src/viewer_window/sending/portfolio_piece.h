// The window's side of sending a piece to the portfolio: whether the card
// is offered, the piece's head text, the key as the card may show it, and
// the status text of each way a send can end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::dopus {

// True when TARNWICK_PORTFOLIO_SEND is set to a non-empty value.
bool portfolio_send_enabled();

// The head JSON: {"title":T,"camera":C,"env":E,"pose":P} without spaces,
// the camera, env and pose members left out when empty. Every string is
// escaped for JSON: quote and backslash, and the control characters below
// U+0020 (as \n, \t, ... or \u00XX), so a file name cannot break it; other
// bytes (UTF-8 beyond ASCII) go in as they are.
std::string portfolio_head_json(std::string_view title, std::string_view camera, std::string_view env,
                                std::string_view pose);

// "church", "colosseum", "sky", "studio" for presets 1 to 4; "" otherwise.
const char* portfolio_environment_name(int32_t preset);

// "%d,%.3f" with the clip and the playhead time when the clip is one of the
// model's (0 <= clip < clip_count); "" otherwise.
std::string portfolio_pose(int32_t clip, int32_t clip_count, double seconds);


// The card's text for outcome 0 ("Sent: <used> of <allowance>") to 6
// ("Not sent: <http status>"); empty for any other outcome.
std::wstring portfolio_status_text(int32_t outcome, uint64_t used, uint64_t allowance, int32_t http_status);

}  // namespace tarnwick::dopus
