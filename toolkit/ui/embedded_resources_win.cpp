#include "tarnwick/ui/embedded_resources.h"

#include <windows.h>

#include <cctype>
#include <string>

#include "tarnwick/ui/resource_reader.h"

namespace tarnwick::ui {

namespace {

// A view of the resource in the module's image; empty when there is none.
std::span<const uint8_t> resource_view(const std::wstring& name) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&read_embedded_resource), &module) ||
        !module)
        return {};
    HRSRC found = FindResourceW(module, name.c_str(), MAKEINTRESOURCEW(10));  // RT_RCDATA
    if (!found) return {};
    const DWORD bytes = SizeofResource(module, found);
    HGLOBAL loaded = bytes ? LoadResource(module, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return {};
    return {static_cast<const uint8_t*>(data), bytes};
}

std::vector<uint8_t> read_resource(const std::wstring& name) {
    const std::span<const uint8_t> view = resource_view(name);
    return std::vector<uint8_t>(view.begin(), view.end());
}

}  // namespace

std::vector<uint8_t> read_embedded_resource(std::string_view name, int32_t size) noexcept {
    try {
        // Byte by byte: a non-ASCII byte widens to a character no resource
        // name of ours holds.
        std::wstring wide;
        wide.reserve(name.size() + 12);
        for (char c : name) wide.push_back(wchar_t(std::toupper(static_cast<unsigned char>(c))));
        wide.push_back(L'_');
        for (char c : std::to_string(size)) wide.push_back(wchar_t(c));
        return read_resource(wide);
    } catch (...) {
        return {};
    }
}

std::span<const uint8_t> named_resource_view(std::string_view name) noexcept {
    try {
        std::wstring wide;
        wide.reserve(name.size());
        for (char c : name) wide.push_back(wchar_t(static_cast<unsigned char>(c)));
        return resource_view(wide);
    } catch (...) {
        return {};
    }
}

void install_resource_reader() { set_resource_reader(&read_embedded_resource); }

}  // namespace tarnwick::ui
