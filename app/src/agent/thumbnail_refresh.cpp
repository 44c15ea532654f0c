/*
 * Collects the model files in the folders open in Explorer or in the recent list, has the shell
 * extract their thumbnails again, and tells the shell which folders changed. The work runs against
 * the RefreshSystem interface, so the same steps can be driven without a real shell;
 * ShellRefreshSystem is the version that talks to Windows. The cache must be opened before a
 * thumbnail is rebuilt. One bad file is counted and passed over, and the caller gets counts, not
 * errors.
 */
#include "thumbnail_refresh.h"

#include <windows.h>
#include <exdisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <thumbcache.h>

#include <algorithm>
#include <set>

#include "tarnwick/base/ascii.h"
#include "tarnwick/base/com_ptr.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/recent_files.h"

namespace tarnwick::app {

namespace {

// Entries carry their dot because is_model_path compares from the last dot onwards.
constexpr const char* MODEL_EXTENSIONS[] = {
    ".glb", ".gltf", ".vrm",  ".obj",  ".ply",  ".stl", ".3ds",  ".3mf",  ".dae",    ".fbx",   ".bvh", ".wrl",
    ".vrml", ".amf", ".usd",  ".usda", ".usdc", ".usdz", ".abc", ".vox",  ".qb",     ".qmo",   ".binvox", ".sdf",
    ".mol", ".nrrd", ".nhdr", ".vdb",  ".nvdb", ".splat", ".ksplat", ".spz", ".sog", ".ssog", ".bt",  ".ot",
};
// Adding or removing an extension means changing this number as well.
static_assert(std::size(MODEL_EXTENSIONS) == 36);

// The local thumbnail cache's class (mingw's import library lacks it).
constexpr CLSID LOCAL_THUMBNAIL_CACHE = {0x50ef4544, 0xac9f, 0x4a8e, {0xb2, 0x1b, 0x8a, 0x26, 0x18, 0x0d, 0xb1, 0x3f}};

// Holds COM pointers, so it has to be used and destroyed on a thread whose apartment is open.
class ShellRefreshSystem final : public RefreshSystem {
public:
    // Goes from each shell window to its browser, its active view and that view's folder. A window
    // that fails at one of these steps, for instance because it shows no folder, is skipped and
    // the others still count.
    std::vector<std::wstring> visible_folders() override {
        std::vector<std::wstring> folders;
        ComPtr<IShellWindows> windows;
        if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_IShellWindows, windows.put_void())))
            return folders;
        long count = 0;
        if (FAILED(windows->get_Count(&count))) return folders;
        for (long i = 0; i < count; ++i) {
            VARIANT index;
            VariantInit(&index);
            index.vt = VT_I4;
            index.lVal = i;
            ComPtr<IDispatch> item;
            if (FAILED(windows->Item(index, item.put())) || !item) continue;
            ComPtr<IServiceProvider> services;
            if (FAILED(item->QueryInterface(IID_IServiceProvider, services.put_void()))) continue;
            ComPtr<IShellBrowser> browser;
            if (FAILED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.put_void()))) continue;
            ComPtr<IShellView> view;
            if (FAILED(browser->QueryActiveShellView(view.put()))) continue;
            ComPtr<IFolderView> folder_view;
            if (FAILED(view->QueryInterface(IID_IFolderView, folder_view.put_void()))) continue;
            ComPtr<IPersistFolder2> folder;
            if (FAILED(folder_view->GetFolder(IID_IPersistFolder2, folder.put_void()))) continue;
            PIDLIST_ABSOLUTE id = nullptr;
            if (FAILED(folder->GetCurFolder(&id)) || !id) continue;
            wchar_t path[MAX_PATH];
            // Fails for places without a file system path, such as This PC, and those are left
            // out. The id list belongs to this code once GetCurFolder returns it, so it is freed
            // in either case.
            if (SHGetPathFromIDListW(id, path)) folders.emplace_back(path);
            CoTaskMemFree(id);
        }
        return folders;
    }

    // Gives bare names, not paths, and doesn't descend into subfolders. A folder that can't be
    // read gives an empty list.
    std::vector<std::wstring> folder_files(const std::wstring& folder) override {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
        } while (FindNextFileW(find, &found));
        FindClose(find);
        return names;
    }

    std::vector<std::wstring> recent_paths() override {
        std::vector<std::wstring> paths;
        for (const dopus::RecentEntry& entry : dopus::read_recent()) paths.push_back(entry.path);
        return paths;
    }

    bool file_exists(const std::wstring& path) override {
        return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    bool open_cache() override {
        return SUCCEEDED(CoCreateInstance(LOCAL_THUMBNAIL_CACHE, nullptr, CLSCTX_INPROC_SERVER,
                                          __uuidof(IThumbnailCache), cache_.put_void()));
    }

    bool rebuild(const std::wstring& path) override {
        // cache_ is filled by open_cache; until that succeeds, no thumbnail can be rebuilt.
        if (!cache_) return false;
        ComPtr<IShellItem> item;
        if (FAILED(SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IShellItem, item.put_void()))) return false;
        ComPtr<ISharedBitmap> bitmap;
        // The flag makes the shell extract the picture anew instead of returning the stored one.
        // The bitmap itself isn't used and is released on return.
        const HRESULT hr = cache_->GetThumbnail(item.get(), REFRESH_THUMBNAIL_SIDE, WTS_FORCEEXTRACTION, bitmap.put(),
                                                nullptr, nullptr);
        return SUCCEEDED(hr);
    }

    void notify_folder(const std::wstring& folder) override {
        // SHCNF_FLUSH waits until the notice has been delivered.
        SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW | SHCNF_FLUSH, folder.c_str(), nullptr);
    }

private:
    ComPtr<IThumbnailCache> cache_;
};

std::wstring folder_part(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

RefreshCounts refresh(wire::RefreshScope scope, RefreshSystem& system) {
    const char* scope_name = wire::refresh_scope_name(scope);
    std::vector<std::wstring> paths;
    if (scope == wire::RefreshScope::VisibleFolders) {
        for (const std::wstring& folder : system.visible_folders())
            for (const std::wstring& name : system.folder_files(folder))
                if (is_model_path(name)) paths.push_back(folder + L"\\" + name);
    } else {
        // The recent list can name files that have since been moved or deleted, so these are
        // tested for existence; the names above were read from the disk a moment ago.
        for (const std::wstring& path : system.recent_paths())
            if (is_model_path(path) && system.file_exists(path)) paths.push_back(path);
    }
    // Two windows on the same folder list its files twice. unique removes only neighbours, hence
    // the sort, and both come before the limit so that duplicates don't use it up.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

    RefreshCounts counts;
    // With five paths more than the limit, skipped becomes 5 and the last five in sorted order are
    // dropped.
    if (paths.size() > REFRESH_FILE_LIMIT) {
        counts.skipped = paths.size() - REFRESH_FILE_LIMIT;
        paths.resize(REFRESH_FILE_LIMIT);
    }
    if (paths.empty()) {
        TW_INFO("agent: a {} refresh found nothing to rebuild", scope_name);
        return counts;
    }
    if (!system.open_cache()) {
        TW_WARN("agent: no thumbnail cache; nothing was refreshed");
        // Without a cache no file can be rebuilt, so they all count as failed.
        counts.failed = paths.size();
        return counts;
    }
    std::vector<std::wstring> folders;
    for (const std::wstring& path : paths) {
        (system.rebuild(path) ? counts.rebuilt : counts.failed) += 1;
        const std::wstring folder = folder_part(path);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    // Done after the loop, so a folder with many models is announced once, when its new thumbnails
    // are ready.
    for (const std::wstring& folder : folders) system.notify_folder(folder);
    TW_INFO("agent: a {} refresh rebuilt {}, failed {}, skipped {} over {} folders", scope_name, counts.rebuilt,
            counts.failed, counts.skipped, folders.size());
    return counts;
}

}  // namespace

// Only the last extension counts, in either letter case: fox.old.GLB is a model and fox.glb.zip is
// not. For C:\v1.2\fox the last dot is in the folder name, and ".2\fox" matches nothing.
bool is_model_path(std::wstring_view path) {
    const size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring_view::npos) return false;
    const std::string extension = narrow(path.substr(dot));
    for (const char* known : MODEL_EXTENSIONS)
        if (ascii_iequals(extension, known)) return true;
    return false;
}

RefreshCounts refresh_thumbnails(wire::RefreshScope scope, RefreshSystem& system) {
    try {
        return refresh(scope, system);
    } catch (...) {
        TW_WARN("agent: a thumbnail refresh did not complete");
        // The counts are all lost here, even if some thumbnails had been rebuilt before the
        // exception.
        return {};
    }
}

RefreshCounts refresh_thumbnails(wire::RefreshScope scope) {
    // Made and released on this thread, inside the caller's COM apartment.
    ShellRefreshSystem system;
    return refresh_thumbnails(scope, system);
}

}  // namespace tarnwick::app
