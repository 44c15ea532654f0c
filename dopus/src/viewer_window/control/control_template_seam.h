// Stand-in for the script language's template record until the list records
// bring theirs: the session only keeps the catalogue last read.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::dopus {

struct ControlTemplate {
    std::string name;
    std::vector<std::string> lines;
    std::vector<std::string> texts;
    bool built_in = false;
};

}  // namespace tarnwick::dopus
