// Stand-in for the context menu's entries until the panel actions' package
// brings them: the menu stays empty, so 0x8F18 answers 0 with a count of 0.
#include "viewer_window/plugin_messages/host_messages.h"

namespace tarnwick::dopus {

void context_menu_actions(ViewerState&, std::vector<std::wstring>&, std::vector<uint32_t>&, std::vector<int32_t>&) {}

}  // namespace tarnwick::dopus
