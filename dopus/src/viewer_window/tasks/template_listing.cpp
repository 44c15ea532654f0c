#include "viewer_window/tasks/template_listing.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "control/controls.h"
#include "files/disk_file.h"
#include "stores/store_text.h"
#include "tarnwick/base/utf16.h"

namespace tarnwick::dopus {
namespace {

using control::ScriptTemplate;

void add_replacing(std::vector<ScriptTemplate>& list, ScriptTemplate t) {
    std::erase_if(list, [&](const ScriptTemplate& old) { return control::words_match(old.name, t.name); });
    list.push_back(std::move(t));
}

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
    std::vector<ScriptTemplate> list;
    for (std::string_view text : shipped) {
        ScriptTemplate t;
        if (!control::read_template_text(text, t)) continue;
        t.shipped = true;
        list.push_back(std::move(t));
    }
    if (!folder.empty()) CreateDirectoryW(folder.c_str(), nullptr);
    for (const std::wstring& path : template_files(folder)) {
        const DiskFileRead file = read_disk_file(path.c_str(), store_read_cap);
        if (file.outcome != DiskFileRead::read) continue;
        ScriptTemplate t;
        const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
        if (!control::read_template_text(text, t)) continue;
        t.shipped = false;
        add_replacing(list, std::move(t));
    }
    std::sort(list.begin(), list.end(), [](const ScriptTemplate& a, const ScriptTemplate& b) {
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char x, char y) { return uint8_t(x) < uint8_t(y); });
    });
    listing.text = std::to_string(list.size()) + " templates in " + narrow(folder);
    for (const ScriptTemplate& t : list) listing.text += "\n" + control::template_list_line(t);
    listing.templates = std::move(list);
}

}  // namespace tarnwick::dopus
