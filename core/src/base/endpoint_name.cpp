/*
 * Accepts a name when it is at most kEndpointNameBytes long and holds only ASCII letters, digits,
 * dots, underscores and hyphens.
 */
#include "tarnwick/base/endpoint_name.h"

namespace tarnwick {

bool is_endpoint_name(std::string_view name) {
    if (name.size() > kEndpointNameBytes) return false;
    for (const char c : name) {
        const bool fits = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        if (!fits) return false;
    }
    return true;
}

}  // namespace tarnwick
