// The built modules' named resources as their code finds them: every panel
// icon through the icon store, and every shipped text each index names.
// FindResource looks a name up by binary search, so a module whose names
// are not in order loses some of them while others are found.
#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "tarnwick/ui/icons.h"

namespace {

// The build's paths and the resource names are ASCII.
std::wstring ascii_wide(std::string_view text) { return std::wstring(text.begin(), text.end()); }

// The module opened for its resources only; null when it cannot be.
HMODULE open_for_resources(const char* path) {
    return LoadLibraryExW(ascii_wide(path).c_str(), nullptr,
                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

std::vector<uint8_t> rcdata(HMODULE module, const std::string& name) {
    HRSRC found = FindResourceW(module, ascii_wide(name).c_str(), MAKEINTRESOURCEW(10));
    if (!found) return {};
    const DWORD bytes = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const auto* data = static_cast<const uint8_t*>(loaded ? LockResource(loaded) : nullptr);
    return data ? std::vector<uint8_t>(data, data + bytes) : std::vector<uint8_t>{};
}

// The resource names of NAME_SIZE the icon store asks for, as the embedded
// reader spells them.
std::string icon_resource(std::string_view name, int32_t size) {
    std::string upper;
    for (char c : name) upper.push_back(char(std::toupper(static_cast<unsigned char>(c))));
    return upper + "_" + std::to_string(size);
}

// The shipped texts an index resource names (one stem a line after its
// first) that the module does not hold.
std::vector<std::string> missing_texts(HMODULE module, const std::string& kind) {
    const std::vector<uint8_t> index = rcdata(module, kind + "_INDEX");
    if (index.empty()) return {kind + "_INDEX"};
    std::istringstream lines(std::string(index.begin(), index.end()));
    std::string line;
    std::getline(lines, line);
    std::vector<std::string> missing;
    while (std::getline(lines, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        std::string name = kind + "_";
        for (char c : line) name.push_back(char(std::toupper(static_cast<unsigned char>(c))));
        if (rcdata(module, name).empty()) missing.push_back(name);
    }
    return missing;
}

struct Module {
    const char* label;
    const char* path;
    bool icons;
};

const Module kModules[] = {
    {"the stand-alone viewer", TW_VIEW_EXE, true},
#ifdef TW_PLUGIN_DLL
    {"the plug-in", TW_PLUGIN_DLL, true},
#endif
#ifdef TW_SHELL_DLL
    {"the shell extension", TW_SHELL_DLL, false},
#endif
};

TEST(ModuleResources, EveryIconDecodesFromTheModule) {
    for (const Module& m : kModules) {
        if (!m.icons) continue;
        HMODULE module = open_for_resources(m.path);
        ASSERT_NE(module, nullptr) << m.path;
        tarnwick::ui::IconStore store;
        std::vector<std::string> missing;
        store.load_with([&](std::string_view name, int32_t size) {
            std::vector<uint8_t> bytes = rcdata(module, icon_resource(name, size));
            if (bytes.empty()) missing.push_back(icon_resource(name, size));
            return bytes;
        });
        EXPECT_EQ(store.loaded, tarnwick::ui::kLoadableIconPictures) << m.label;
        EXPECT_EQ(missing, std::vector<std::string>{}) << m.label;
        FreeLibrary(module);
    }
}

TEST(ModuleResources, EveryShippedTextIsFound) {
    for (const Module& m : kModules) {
        HMODULE module = open_for_resources(m.path);
        ASSERT_NE(module, nullptr) << m.path;
        for (const char* kind : {"TEMPLATE", "SCRIPT", "HELP"})
            EXPECT_EQ(missing_texts(module, kind), std::vector<std::string>{}) << m.label << " " << kind;
        FreeLibrary(module);
    }
}

TEST(ModuleResources, TheShellKeepsItsPlaceholderPictures) {
#ifdef TW_SHELL_DLL
    HMODULE module = open_for_resources(TW_SHELL_DLL);
    ASSERT_NE(module, nullptr);
    for (const char* name : {"TARNWICK_PLACEHOLDER_SMALL", "TARNWICK_PLACEHOLDER_LARGE"})
        EXPECT_FALSE(rcdata(module, name).empty()) << name;
    FreeLibrary(module);
#else
    GTEST_SKIP() << "no shell extension in this build";
#endif
}

}  // namespace
