/*
 * Builds the shot-template list from two sources, the shipped texts first and then the folder's
 * files, and leaves it to build_template_catalogue to make one list of both. The header text is
 * written from that finished list, so its count agrees with the templates stored beside it. A text
 * that does not parse is passed over without a message, and `listed` is set whatever was found.
 */
#include "viewer_window/tasks/template_listing.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "tarnwick/base/utf16.h"
#include "tarnwick/script/controls.h"
#include "tarnwick/stores/store_text.h"
#include "tarnwick/viewer/disk_file.h"
#include "tarnwick/viewer_records/lists/template_rules.h"

namespace tarnwick::dopus {
namespace {

using script::ScriptTemplate;

// The names of the folder's files (no folders) with the extension
// ".twtemplate", exactly, in the order the system lists them.
std::vector<std::wstring> template_files(const std::wstring& folder) {
    std::vector<std::wstring> out;
    if (folder.empty()) return out;
    const std::wstring pattern = folder + L"\\*";
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return out;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // The comparison minds case and takes the last extension only: "a.TWTEMPLATE" and
        // "a.twtemplate.bak" are both left out.
        if (std::filesystem::path(found.cFileName).extension().wstring() != L".twtemplate") continue;
        out.push_back(folder + L"\\" + found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return out;
}

}  // namespace

void list_shot_templates(TemplateListing& listing, std::span<const std::string_view> shipped,
                         const std::wstring& folder) {
    listing.listed = true;
    std::vector<ScriptTemplate> own;
    for (std::string_view text : shipped) {
        ScriptTemplate t;
        if (script::read_template_text(text, t)) own.push_back(std::move(t));
    }
    // The result is not looked at: the call also fails when the folder already exists, and a
    // folder that could not be made just gives an empty search.
    if (!folder.empty()) CreateDirectoryW(folder.c_str(), nullptr);
    std::vector<ScriptTemplate> from_files;
    for (const std::wstring& path : template_files(folder)) {
        const DiskFileRead file = read_disk_file(path.c_str(), store_read_cap);
        if (file.outcome != DiskFileRead::read) continue;
        ScriptTemplate t;
        const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
        if (script::read_template_text(text, t)) from_files.push_back(std::move(t));
    }
    std::vector<ScriptTemplate> list = build_template_catalogue(std::move(own), std::move(from_files));
    listing.text = std::to_string(list.size()) + " templates in " + narrow(folder);
    for (const ScriptTemplate& t : list) listing.text += "\n" + script::template_list_line(t);
    listing.templates = std::move(list);
}

}  // namespace tarnwick::dopus
