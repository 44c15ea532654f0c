// The readable name of a type, for messages about exceptions.
#pragma once

#include <string>
#include <typeinfo>

namespace tarnwick {

// The type's name as written in the source ("std::runtime_error"), or the
// compiler's name for it when that cannot be demangled.
std::string demangled_type_name(const std::type_info& type);

}  // namespace tarnwick
