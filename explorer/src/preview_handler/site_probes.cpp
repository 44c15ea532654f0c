/*
 * Asks the preview host's site and stream, through QueryInterface and QueryService, for what the
 * host did not hand over: a living window, the path of the selected file, and the list of
 * interfaces that answer. rescue_parent goes from the site to its frame and then to the browser
 * services, and stops at the first live window. path_from_site goes from service to browser, view
 * and selection. Nothing is kept between calls: findings leave through the return value, the log
 * or the caller's steps, which are appended to and never cleared.
 */
#include "preview_handler/site_probes.h"

#include <shlguid.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>

#include "tarnwick/base/com_ptr.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"

namespace tarnwick::explorer {
namespace {

// Pairs a service id for QueryService with the name that log lines and steps print for it.
struct Service {
    const GUID* id;
    const char* label;
};
// The order counts: rescue_parent takes the first live window and path_from_site the first path
// that is not empty.
const Service kServices[] = {{&SID_STopLevelBrowser, "top-level browser"}, {&IID_IShellBrowser, "shell browser"}};

// T and iid must name matching interfaces, because put_void hands over an untyped pointer and the
// compiler cannot check the pair. A null object gives an empty pointer, so callers test only the
// result.
template <typename T>
ComPtr<T> ask(IUnknown* object, REFIID iid) {
    ComPtr<T> out;
    if (object && FAILED(object->QueryInterface(iid, out.put_void()))) out.reset();
    return out;
}

// Which of the interfaces answer, joined by ","; "nothing" when none.
std::string answers(IUnknown* object, std::initializer_list<std::pair<const IID*, const char*>> interfaces) {
    std::string text;
    for (const auto& [iid, name] : interfaces) {
        // IUnknown will do as the type for any iid, since every COM interface starts with its
        // methods. The temporary drops the reference again at once.
        if (ask<IUnknown>(object, *iid)) {
            text += text.empty() ? name : std::string(",") + name;
        }
    }
    return text.empty() ? "nothing" : text;
}

// The handle decides, not the HRESULT: a window that is null or already destroyed is logged with
// its details and then reported as null, so callers can go on to the next source.
HWND window_of(IUnknown* object, const char* label, bool logging) {
    const ComPtr<IOleWindow> ole = ask<IOleWindow>(object, IID_IOleWindow);
    if (!ole) {
        if (logging) TW_WARN("preview: rescue: {} answers no IOleWindow", label);
        return nullptr;
    }
    HWND window = nullptr;
    const HRESULT hr = ole->GetWindow(&window);
    DWORD pid = 0, tid = 0;
    if (window) tid = GetWindowThreadProcessId(window, &pid);
    const bool alive = window && IsWindow(window);
    // Room for 64 characters and the terminator; GetClassNameW cuts a longer name. The text stays
    // empty for a dead window.
    wchar_t name[65] = {};
    if (alive) GetClassNameW(window, name, 65);
    if (logging)
        TW_WARN("preview: rescue: {} IOleWindow::GetWindow hr 0x{:08X} -> {} (pid {} thread {} class '{}' alive {}; "
                "we are pid {})",
                label, uint32_t(hr), static_cast<const void*>(window), pid, tid, narrow(name), alive,
                GetCurrentProcessId());
    return alive ? window : nullptr;
}

// Walks browser, active view, folder view and selection. The first stage that fails, or succeeds
// with a null pointer, adds a step with its HRESULT and ends the walk with an empty path.
std::wstring selected_item_path(IShellBrowser* browser, const std::string& label, std::vector<ProbeStep>& steps) {
    const std::string prefix = label + " -> ";
    ComPtr<IShellView> view;
    HRESULT hr = browser->QueryActiveShellView(view.put());
    if (FAILED(hr) || !view) {
        steps.push_back({prefix + "active view", hr_text(hr)});
        return {};
    }
    ComPtr<IFolderView> folder;
    hr = view->QueryInterface(IID_IFolderView, folder.put_void());
    view.reset();
    if (FAILED(hr) || !folder) {
        steps.push_back({prefix + "IFolderView", hr_text(hr)});
        return {};
    }
    ComPtr<IShellItemArray> items;
    hr = folder->Items(SVGIO_SELECTION, IID_IShellItemArray, items.put_void());
    folder.reset();
    if (FAILED(hr) || !items) {
        steps.push_back({prefix + "selection", hr_text(hr)});
        return {};
    }
    DWORD count = 0;
    items->GetCount(&count);
    std::wstring path;
    ComPtr<IShellItem> item;
    // Only a selection of exactly one item names a file; with 0 or 2 items the path stays empty,
    // and the step below still records the count.
    if (count == 1 && SUCCEEDED(items->GetItemAt(0, item.put())) && item) {
        PWSTR name = nullptr;
        // An item without a file-system path fails here and leaves the path empty. The name is
        // allocated by the shell and must be freed here; CoTaskMemFree accepts null, so it needs
        // no test.
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) && name) path = name;
        CoTaskMemFree(name);
    }
    steps.push_back({prefix + "selected", std::to_string(count) + " item(s)"});
    return path;
}

}  // namespace

// E_NOINTERFACE gives "hr 0x80004002", 13 characters and a terminator. The cast matches %lX, which
// wants an unsigned long while HRESULT is signed.
std::string hr_text(HRESULT hr) {
    char text[24];
    std::snprintf(text, sizeof text, "hr 0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// Tries the cheapest source first and returns as soon as one gives a live window. dead_parent is
// only printed, never queried.
HWND rescue_parent(IUnknown* site, HWND dead_parent, bool logging) {
    try {
        if (!site) {
            if (logging)
                TW_WARN("preview: parent {} is dead and there is no site to rescue one from",
                        static_cast<const void*>(dead_parent));
            return nullptr;
        }
        if (HWND window = window_of(site, "site", logging)) return window;
        if (const ComPtr<IPreviewHandlerFrame> frame = ask<IPreviewHandlerFrame>(site, IID_IPreviewHandlerFrame)) {
            if (HWND window = window_of(frame.get(), "frame", logging)) return window;
        } else if (logging) {
            TW_WARN("preview: rescue: the site answers no IPreviewHandlerFrame");
        }
        const ComPtr<IServiceProvider> services = ask<IServiceProvider>(site, IID_IServiceProvider);
        if (!services) {
            if (logging) TW_WARN("preview: rescue: the site answers no IServiceProvider");
            return nullptr;
        }
        HWND found = nullptr;
        for (const Service& service : kServices) {
            ComPtr<IUnknown> answer;
            HRESULT hr = services->QueryService(*service.id, IID_IOleWindow, answer.put_void());
            if (SUCCEEDED(hr) && answer) {
                found = window_of(answer.get(), service.label, logging);
                if (found) break;
            } else if (logging) {
                TW_WARN("preview: rescue: QueryService({}) for IOleWindow: {}", service.label, hr_text(hr));
            }
            // IShellBrowser derives from IOleWindow, so window_of can get a window from this
            // answer as well. It is asked for only when the first question gave no live window.
            hr = services->QueryService(*service.id, IID_IShellBrowser, answer.put_void());
            if (SUCCEEDED(hr) && answer) {
                found = window_of(answer.get(), service.label, logging);
                if (found) break;
            } else if (logging) {
                TW_WARN("preview: rescue: QueryService({}) for IShellBrowser: {}", service.label, hr_text(hr));
            }
        }
        return found;
    } catch (...) {
        return nullptr;
    }
}

// Probes in order and records each outcome, so the steps show how far the walk came even when the
// path is empty.
std::wstring path_from_site(IUnknown* site, std::vector<ProbeStep>& steps) {
    try {
        if (!site) {
            steps.push_back({"site", "none"});
            return {};
        }
        steps.push_back({"site answers", answers(site, {{&IID_IPreviewHandlerFrame, "IPreviewHandlerFrame"},
                                                        {&IID_IServiceProvider, "IServiceProvider"},
                                                        {&IID_IShellItem, "IShellItem"},
                                                        {&IID_IOleWindow, "IOleWindow"}})});
        const ComPtr<IServiceProvider> services = ask<IServiceProvider>(site, IID_IServiceProvider);
        if (!services) {
            steps.push_back({"site -> shell browser", "no IServiceProvider"});
            return {};
        }
        std::wstring path;
        for (const Service& service : kServices) {
            ComPtr<IShellBrowser> browser;
            const HRESULT hr = services->QueryService(*service.id, IID_IShellBrowser, browser.put_void());
            if (SUCCEEDED(hr) && browser) {
                steps.push_back({std::string("site -> ") + service.label, "ok"});
                // The loop goes on after a path is found so that the steps cover both services,
                // but the selection is not read again and the first path stands.
                if (path.empty()) path = selected_item_path(browser.get(), service.label, steps);
            } else {
                steps.push_back({std::string("site -> ") + service.label, hr_text(hr)});
            }
        }
        steps.push_back({"site -> path", path.empty() ? std::string("none") : narrow(path)});
        return path;
    } catch (...) {
        steps.push_back({"site", "threw"});
        return {};
    }
}

void describe_stream(IStream* stream, std::vector<ProbeStep>& steps) {
    try {
        if (!stream) {
            steps.push_back({"stream", "none"});
            return;
        }
        STATSTG stat = {};
        // STATFLAG_DEFAULT asks for the name too, which the caller then owns and has to free.
        if (FAILED(stream->Stat(&stat, STATFLAG_DEFAULT))) {
            steps.push_back({"stream Stat name", "Stat failed"});
        } else {
            const std::wstring name = stat.pwcsName ? stat.pwcsName : L"";
            CoTaskMemFree(stat.pwcsName);
            steps.push_back({"stream Stat name", name.empty() ? std::string("none") : narrow(name)});
            // Judges by form alone and opens nothing: "C:\a.txt" passes by the colon in second
            // place, "\\server\share" by its two backslashes, and "a.txt" is no path.
            const bool is_path = (name.size() >= 3 && name[1] == L':') || name.rfind(L"\\\\", 0) == 0;
            steps.push_back({"stream name is a path", is_path ? "yes" : "no"});
        }
        steps.push_back({"stream answers", answers(stream, {{&IID_IPersistFile, "IPersistFile"},
                                                            {&IID_IShellItem, "IShellItem"},
                                                            {&IID_IPropertyStore, "IPropertyStore"}})});
    } catch (...) {
        steps.push_back({"stream", "threw"});
    }
}

}  // namespace tarnwick::explorer
