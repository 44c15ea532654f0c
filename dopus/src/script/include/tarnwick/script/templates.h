// Script templates: the "template save" header, binding a run line's
// arguments, the template file text, its list line and the templates it
// runs; and the file name a template is kept under.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::script {

struct TemplateParam {
    std::string name;
    bool has_default = false;
    std::string default_value;
};

struct ScriptTemplate {
    std::string name;
    std::vector<TemplateParam> params;
    std::vector<std::string> lines;
    bool shipped = false;
};

bool parse_template_header(std::string_view text, ScriptTemplate& out, std::string& error);
bool instantiate_template(const ScriptTemplate& tpl, std::span<const std::string> args, std::vector<std::string>& out,
                          std::string& error);
std::string quote_template_argument(std::string_view value);
std::string write_template_text(const ScriptTemplate& tpl);
bool read_template_text(std::string_view text, ScriptTemplate& out);
std::string template_list_line(const ScriptTemplate& tpl);
std::vector<std::string> templates_called(const ScriptTemplate& tpl);
bool is_param_name(std::string_view text);
// The file name (UTF-8, with ".twtemplate") a template of this name is kept
// under: path separators, ':', control bytes and the other bytes a Windows
// name cannot hold become "_", trailing dots and spaces are dropped; none
// for a name that is empty afterwards or a device name (CON, NUL, COM1 ...).
std::optional<std::string> template_file_name(std::string_view name);

}  // namespace tarnwick::script
