// The faults a twd script can meet, by short code with their messages, and
// the table of the script's statement forms with an example each.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarnwick::script {

struct ScriptErrorRow {
    std::string_view code;
    std::string_view message;  // {1} and {2} stand for details
};

struct ScriptFormRow {
    std::string_view form;
    std::string_view example;
};

// The message of a code with its details put in; an unknown code comes back
// as itself.
std::string describe_script_error(std::string_view code, std::string_view detail1 = {},
                                  std::string_view detail2 = {});
std::span<const ScriptErrorRow> script_error_table();
std::span<const ScriptFormRow> script_form_table();

}  // namespace tarnwick::script
