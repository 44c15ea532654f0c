#include "registration/shell_registration.h"

#include <shlobj.h>

#include <array>
#include <cwctype>

#include "module/module_state.h"
#include "tarnwick/platform/registry.h"

namespace tarnwick::explorer {
namespace {

using platform::RegistryKey;

constexpr const wchar_t* kClasses = L"Software\\Classes";
constexpr const wchar_t* kPreviewHandlers = L"Software\\Microsoft\\Windows\\CurrentVersion\\PreviewHandlers";
constexpr const wchar_t* kThumbnailShellEx = L"{E357FCCD-A995-4576-B01F-234630154E96}";
constexpr const wchar_t* kPreviewShellEx = L"{8895b1c6-b41f-4c1c-a562-0d564250836f}";
constexpr const wchar_t* kThumbnailName = L"Tarnwick Thumbnail Handler";
constexpr const wchar_t* kPreviewName = L"Tarnwick Preview Handler";
// The system's surrogate process for preview handlers.
constexpr const wchar_t* kPreviewSurrogate = L"{6d2b5079-2f0b-48dd-ab7f-97cec514d30b}";

constexpr std::array<const wchar_t*, 55> kExtensions = {
    L".glb",   L".gltf",   L".vrm",    L".obj",   L".ply",  L".stl",  L".3ds",   L".3mf",    L".dae",   L".fbx",
    L".bvh",   L".wrl",    L".vrml",   L".amf",   L".usd",  L".usda", L".usdc",  L".usdz",   L".abc",   L".vox",
    L".qb",    L".qmo",    L".binvox", L".sdf",   L".mol",  L".nrrd", L".nhdr",  L".vdb",    L".nvdb",  L".splat",
    L".ksplat", L".spz",   L".sog",    L".ssog",  L".bt",   L".ot",   L".exr",   L".hdr",    L".pic",   L".pfm",
    L".dds",   L".ktx2",   L".basis",  L".tif",   L".tiff", L".aseprite", L".tmx", L".ldtk",  L".gcode", L".gco",
    L".bgcode", L".ctb",   L".cbddlp", L".photon", L".goo"};

struct Kind {
    const wchar_t* shell_ex;
    const wchar_t* own_clsid;
};
constexpr std::array<Kind, 2> kKinds = {{{kThumbnailShellEx, thumbnail_clsid_text}, {kPreviewShellEx, preview_clsid_text}}};

std::wstring clsid_key(const wchar_t* clsid) { return std::wstring(L"CLSID\\") + clsid; }
const std::wstring& bookkeeping_key() {
    static const std::wstring key = clsid_key(thumbnail_clsid_text);
    return key;
}
std::wstring shell_ex_key(const wchar_t* extension, const wchar_t* shell_ex) {
    return std::wstring(extension) + L"\\ShellEx\\" + shell_ex;
}
std::wstring created_extension_value(const wchar_t* extension) {
    return std::wstring(L"CreatedExtensionKey") + extension;
}
std::wstring created_shell_ex_value(const wchar_t* extension) { return std::wstring(L"CreatedShellExKey") + extension; }
std::wstring previous_value(const wchar_t* shell_ex, const std::wstring& extension) {
    return std::wstring(L"PreviousHandler") + shell_ex + extension;
}

LONG apply(const ShellRegistryWrite& write) {
    platform::RegistryValue value;
    value.base = write.root == 0 ? kClasses : kPreviewHandlers;
    value.sub_path = write.key;
    value.value_name = write.value_name;
    value.type = write.is_number ? REG_DWORD : REG_SZ;
    value.text = write.text;
    value.number = write.number;
    return value.write();
}

void announce_change() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

// A string value under HKEY_CLASSES_ROOT (the system's merged view), at most
// 256 characters; empty when missing.
std::wstring read_classes_root(const std::wstring& key, const wchar_t* value_name) {
    wchar_t text[257] = {};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value_name, RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS)
        return {};
    return text;
}

bool same_text_ignoring_case(const std::wstring& a, const wchar_t* b) {
    return CompareStringOrdinal(a.c_str(), int(a.size()), b, -1, TRUE) == CSTR_EQUAL;
}

HRESULT unregister_now() {
    struct Saved {
        bool created_extension = false;
        bool created_shell_ex = false;
        std::array<std::wstring, 2> previous;
    };
    std::array<Saved, kExtensions.size()> saved;
    for (size_t i = 0; i < kExtensions.size(); ++i) {
        const wchar_t* ext = kExtensions[i];
        saved[i].created_extension = platform::read_user_flag(kClasses, bookkeeping_key(), created_extension_value(ext));
        saved[i].created_shell_ex = platform::read_user_flag(kClasses, bookkeeping_key(), created_shell_ex_value(ext));
        for (size_t k = 0; k < kKinds.size(); ++k)
            saved[i].previous[k] = platform::read_user_string(kClasses, bookkeeping_key(), previous_value(kKinds[k].shell_ex, ext));
    }
    // The distinct keys of the class writes, each with its subtree; the
    // bookkeeping values go with the thumbnail class's key.
    std::vector<std::wstring> keys;
    for (const ShellRegistryWrite& write : shell_registration_writes(L"-")) {
        if (write.root != 0) continue;
        bool seen = false;
        for (const std::wstring& key : keys) seen = seen || key == write.key;
        if (!seen) keys.push_back(write.key);
    }
    for (const std::wstring& key : keys)
        RegDeleteTreeW(HKEY_CURRENT_USER, platform::registry_key_path(kClasses, key).c_str());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kPreviewHandlers, preview_clsid_text);

    for (size_t i = 0; i < kExtensions.size(); ++i) {
        const wchar_t* ext = kExtensions[i];
        bool restored = false;
        for (size_t k = 0; k < kKinds.size(); ++k) {
            if (saved[i].previous[k].empty()) continue;
            ShellRegistryWrite back{0, shell_ex_key(ext, kKinds[k].shell_ex), L"", saved[i].previous[k]};
            apply(back);
            restored = true;
        }
        if (restored) continue;
        if (saved[i].created_shell_ex) platform::delete_user_key_if_empty(kClasses, std::wstring(ext) + L"\\ShellEx");
        if (saved[i].created_extension) platform::delete_user_key_if_empty(kClasses, ext);
    }
    announce_change();
    return S_OK;
}

HRESULT register_now(const std::wstring& module_path) {
    if (module_path.empty()) return E_INVALIDARG;
    struct Survey {
        bool extension_missing = false;
        bool shell_ex_missing = false;
        std::array<std::wstring, 2> previous;
    };
    std::array<Survey, kExtensions.size()> survey;
    for (size_t i = 0; i < kExtensions.size(); ++i) {
        const wchar_t* ext = kExtensions[i];
        survey[i].extension_missing = !platform::user_key_exists(kClasses, ext);
        survey[i].shell_ex_missing = !platform::user_key_exists(kClasses, std::wstring(ext) + L"\\ShellEx");
        for (size_t k = 0; k < kKinds.size(); ++k) {
            std::wstring text = platform::read_user_string(kClasses, shell_ex_key(ext, kKinds[k].shell_ex), L"");
            // Our own from an earlier registration is not a previous handler.
            if (text == kKinds[k].own_clsid) text.clear();
            survey[i].previous[k] = std::move(text);
        }
    }
    if (const RegistryKey book = platform::create_user_key(kClasses, bookkeeping_key())) {
        for (size_t i = 0; i < kExtensions.size(); ++i) {
            const wchar_t* ext = kExtensions[i];
            if (survey[i].extension_missing) platform::set_flag_value(book, created_extension_value(ext));
            if (survey[i].shell_ex_missing) platform::set_flag_value(book, created_shell_ex_value(ext));
            for (size_t k = 0; k < kKinds.size(); ++k)
                if (!survey[i].previous[k].empty())
                    platform::set_string_value(book, previous_value(kKinds[k].shell_ex, ext), survey[i].previous[k]);
        }
    }
    for (const ShellRegistryWrite& write : shell_registration_writes(module_path)) {
        const LONG status = apply(write);
        if (status != ERROR_SUCCESS) {
            unregister_now();
            return HRESULT_FROM_WIN32(status);
        }
    }
    announce_change();
    return S_OK;
}

}  // namespace

std::vector<ShellRegistryWrite> shell_registration_writes(const std::wstring& module_path) {
    const std::wstring t = clsid_key(thumbnail_clsid_text);
    const std::wstring p = clsid_key(preview_clsid_text);
    std::vector<ShellRegistryWrite> writes = {
        {0, t, L"", kThumbnailName},
        {0, t + L"\\InprocServer32", L"", module_path},
        {0, t + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {0, t, L"DisableProcessIsolation", L"", 1, true},
        {0, p, L"", kPreviewName},
        {0, p, L"DisplayName", kPreviewName},
        {0, p, L"AppID", kPreviewSurrogate},
        {0, p + L"\\InprocServer32", L"", module_path},
        {0, p + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {1, L"", preview_clsid_text, kPreviewName},
    };
    for (const wchar_t* ext : kExtensions)
        for (const Kind& kind : kKinds) writes.push_back({0, shell_ex_key(ext, kind.shell_ex), L"", kind.own_clsid});
    return writes;
}

HRESULT register_shell_extension(const std::wstring& module_path) {
    try {
        return register_now(module_path);
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT unregister_shell_extension() {
    try {
        return unregister_now();
    } catch (...) {
        return E_FAIL;
    }
}

std::wstring find_previous_thumbnail_handler(const std::wstring& extension) {
    std::wstring ext = extension;
    for (wchar_t& c : ext) c = wchar_t(std::towlower(c));
    if (ext.empty() || ext[0] != L'.') return {};
    std::array<std::wstring, 3> candidates;
    try {
        candidates[0] = platform::read_user_string(kClasses, bookkeeping_key(), previous_value(kThumbnailShellEx, ext));
    } catch (...) {
        candidates[0].clear();
    }
    candidates[1] = read_classes_root(L"SystemFileAssociations\\" + ext + L"\\ShellEx\\" + kThumbnailShellEx, nullptr);
    const std::wstring perceived = read_classes_root(ext, L"PerceivedType");
    if (!perceived.empty())
        candidates[2] =
            read_classes_root(L"SystemFileAssociations\\" + perceived + L"\\ShellEx\\" + kThumbnailShellEx, nullptr);
    for (const std::wstring& candidate : candidates)
        if (!candidate.empty() && !same_text_ignoring_case(candidate, thumbnail_clsid_text)) return candidate;
    return {};
}

}  // namespace tarnwick::explorer
