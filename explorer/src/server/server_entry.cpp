// The COM in-process server's entry: the load notification, the four
// exports and the one class factory, which makes thumbnail providers or
// preview handlers by the class asked for. The first preview class object of
// a process sets the library up for previews.
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <new>
#include <string>

#include "explorer_host/explorer_host.h"
#include "module/module_state.h"
#include "preview_handler/preview_handler.h"
#include "registration/shell_registration.h"
#include "tarnwick/base/com_ptr.h"
#include "tarnwick/base/thread_pool.h"
#include "tarnwick/platform/child_process.h"
#include "tarnwick/viewer/lod_store.h"
#include "thumbnail_provider/thumbnail_provider.h"

namespace tarnwick::explorer {
namespace {

class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(bool previews) : previews_(previews) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        const ComPtr<IUnknown> object(previews_ ? new_preview_handler() : new_thumbnail_provider());
        if (!object) return E_OUTOFMEMORY;
        return object->QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock)
            server_locks().fetch_add(1);
        else
            server_locks().fetch_sub(1);
        return S_OK;
    }

private:
    std::atomic<ULONG> references_{1};
    const bool previews_;
};

// The library's own full path; empty when it cannot be had whole.
std::wstring own_path() { return platform::module_file_path(own_module()); }

}  // namespace
}  // namespace tarnwick::explorer

using namespace tarnwick::explorer;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        set_own_module(instance);
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const bool previews = clsid == preview_clsid || clsid == preview_second_clsid;
    if (clsid != thumbnail_clsid && !previews) return CLASS_E_CLASSNOTAVAILABLE;
    if (previews) install_explorer_host();
    const tarnwick::ComPtr<ClassFactory> factory(new (std::nothrow) ClassFactory(previews));
    if (!factory) return E_OUTOFMEMORY;
    return factory->QueryInterface(iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    const int32_t live = live_thumbnail_providers().load() + live_preview_handlers().load();
    if (live != 0 || server_locks().load() != 0) return S_FALSE;
    // A preview of a large model may still be building its levels of detail:
    // the build is stopped and joined here, since the store's destructor
    // would join it inside DllMain, where the thread can never end.
    tarnwick::dopus::lod_store().shutdown();
    // The library's workers end and are waited for (a busy one up to two
    // seconds), giving back their holds on it, so that it leaves with this
    // answer's FreeLibrary and no thread of it is left in a wait should the
    // host exit next. One still busy ends as soon as its task returns.
    tarnwick::end_pool_workers(2000);
    tarnwick::release_idle_pool_workers();
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    try {
        const std::wstring path = own_path();
        if (path.empty()) return E_FAIL;
        return register_shell_extension(path);
    } catch (...) {
        return E_FAIL;
    }
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() { return unregister_shell_extension(); }
