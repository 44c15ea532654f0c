/*
 * Builds the sentences for the replace prompt, the mode note and the mode log line from plain
 * values, holding no state.
 */
#include "viewer_window/cards/setup_prompts.h"

namespace tarnwick::dopus {

std::u16string replace_scene_body(size_t nodes, bool kept_for_recent) {
    // 0 and 1 both read "1 object", while 3 reads "3 objects".
    const size_t n = nodes < 2 ? 1 : nodes;
    const std::string count = std::to_string(n);
    std::u16string body = u"This scene holds " + std::u16string(count.begin(), count.end()) +
                          (n < 2 ? u" object" : u" objects") + u". ";
    body += kept_for_recent ? u"It was saved for you, so you can open it again from Recent." : u"It has not been saved yet.";
    return body;
}

std::u16string mode_note(bool browsing) { return browsing ? u"" : u"Next file opens here - Browse forgets it"; }

// An empty remembered key is written as "nothing", so the log line never shows a gap there.
std::string remembered_mode_line(std::string_view extension, std::string_view remembered, std::string_view now) {
    return "viewer: ." + std::string(extension) + " remembered " +
           (remembered.empty() ? std::string("nothing") : std::string(remembered)) + " -> " + std::string(now);
}

}  // namespace tarnwick::dopus
