/*
 * Implements the COM object through which Explorer previews a model, hosting the viewer as a child
 * of the window the frame supplies. An Initialize call records a path or a stream, SetWindow and
 * SetRect supply the place, and DoPreview stages the input and opens the pane. What cannot be
 * finished then, such as a missing parent window, a missing size or a stream still being copied,
 * is remembered in flags and taken up again by a polling timer. When the viewer cannot be opened,
 * a card with measurements takes its place. Unload returns the object to a state where it can be
 * initialised again.
 */
#include "preview_handler/preview_handler.h"

#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "crash_capture/crash_capture.h"
#include "module/module_state.h"
#include "preview_handler/preview_card.h"
#include "preview_handler/site_probes.h"
#include "preview_spill/preview_spill.h"
#include "shell_log/shell_log.h"
#include "surrogate_probe/surrogate_probe.h"
#include "tarnwick/base/com_ptr.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/host_message_ids.h"
#include "tarnwick/viewer/window.h"
#include "tarnwick/viewer/window_messages.h"

namespace tarnwick::explorer {
namespace {

using dopus::kHostLoadMessage;
using dopus::kHostTranslateKey;
// Together with the tick limit this sets the patience for a missing parent or size: 40 ticks of
// 250 ms are 10 seconds.
constexpr UINT kRetryMs = 250;
constexpr uint32_t kGiveUpTicks = 40;
constexpr int kEmptyPaneSide = 16;
// Answer to a second Initialize before Unload has cleared initialised_by_.
constexpr HRESULT kAlreadyInitialised = HRESULT(0x800704DF);

constexpr const wchar_t* kCouldNotOpen =
    L"Tarnwick could not open its viewer in this preview pane. The details below were measured as it failed.";
constexpr const wchar_t* kNeverAppeared =
    L"Tarnwick could not attach to this preview pane. The window Windows gave us to draw in never appeared. "
    L"Closing and reopening the preview usually clears it.";
constexpr const char* kNoLiveOne = "this Explorer window will not get a live one again; a new window does";

// Each bit's position is also its index in the name table of interfaces_text, so the two must
// change together.
enum Queried : uint32_t {
    queried_stream = 0x01,
    queried_file = 0x02,
    queried_item = 0x04,
    queried_visuals = 0x08,
    queried_olewindow = 0x10,
    queried_site = 0x20,
};

// The index is the value the Initialize methods store: 1 for a stream, 2 for a path, 3 for an
// item. Anything outside the table reads as "none".
const char* initialised_name(uint32_t by) {
    static const char* const names[] = {"none", "IInitializeWithStream", "IInitializeWithFile",
                                        "IInitializeWithItem"};
    return by < 4 ? names[by] : names[0];
}

// Joins the names of the set bits in bit order: 0x05 gives "stream,item", and 0 gives "none".
std::string interfaces_text(uint32_t set) {
    static const char* const names[] = {"stream", "file", "item", "visuals", "olewindow", "site"};
    std::string text;
    for (int bit = 0; bit < 6; ++bit)
        if (set & (1u << bit)) text += text.empty() ? names[bit] : std::string(",") + names[bit];
    return text.empty() ? "none" : text;
}

// Keeps "absent" apart from "present with value 0", because some switches treat the two
// differently.
struct Switch {
    bool present = false;
    DWORD value = 0;
};

// Reads a per-user DWORD stored under the handler's own CLSID key. Nothing is cached, so a change
// counts from the next read; a value of another type is reported as absent.
Switch read_preview_switch(const wchar_t* name) {
    const std::wstring key = std::wstring(L"Software\\Classes\\CLSID\\") + preview_clsid_text;
    Switch result;
    DWORD bytes = sizeof result.value;
    result.present = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &result.value,
                                  &bytes) == ERROR_SUCCESS;
    return result;
}

// True only when the value existed and is now gone, which lets the caller use it as a one-time
// trigger.
bool delete_preview_switch(const wchar_t* name) {
    const std::wstring key = std::wstring(L"Software\\Classes\\CLSID\\") + preview_clsid_text;
    return RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), name) == ERROR_SUCCESS;
}

bool empty_rect(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Gives the log a plain pointer to print in place of a typed window handle.
const void* handle(const void* h) { return h; }

class PreviewHandler;
// Finds the handler for a timer id, since a timer without a window hands its callback nothing
// else. The pointers are not owning and there is no lock: handlers must leave the table before
// they die, and access belongs on the host thread.
std::unordered_map<UINT_PTR, PreviewHandler*>& timer_table() {
    static std::unordered_map<UINT_PTR, PreviewHandler*> table;
    return table;
}

void CALLBACK preview_retry_proc(HWND, UINT, UINT_PTR id, DWORD);

// A reference-counted object whose calls are expected in the order Initialize, SetWindow,
// DoPreview, Unload, after which the round can start again. Parent, rect, site and the set of
// queried interfaces survive Unload; the input, the pane and the staging do not.
class PreviewHandler final : public IInitializeWithStream,
                             public IInitializeWithFile,
                             public IInitializeWithItem,
                             public IPreviewHandler,
                             public IPreviewHandlerVisuals,
                             public IObjectWithSite,
                             public IOleWindow {
public:
    PreviewHandler() {
        live_preview_handlers().fetch_add(1);
        ensure_shell_log("Explorer preview handler");
    }
    ~PreviewHandler() {
        // Comes first, because the timer table holds a raw pointer to this object.
        stop_retry_timer();
        if (pane_ && IsWindow(pane_)) DestroyWindow(pane_);
        stream_.reset();
        site_.reset();
        stage_.reset();  // a job still running finishes into a stage nobody reads
        spill_.release();
        live_preview_handlers().fetch_sub(1);
    }

    // IUnknown, shared by every interface.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        try {
            if (iid == IID_IInitializeWithStream) {
                // The stream interface is refused by default. Only a PreviewRefuseStream value
                // that is present and 0 lets it through; absent or nonzero gives E_NOINTERFACE,
                // before anything is recorded in queried_.
                const Switch refuse = read_preview_switch(L"PreviewRefuseStream");
                if (!refuse.present || refuse.value != 0) {
                    TW_INFO("preview: declining IInitializeWithStream so the item is offered (#874)");
                    return E_NOINTERFACE;
                }
            }
            const char* name = nullptr;
            uint32_t bit = 0;
            // Every interface here brings its own IUnknown base, so a cast has to pick one. It
            // must be the same one each time, because COM compares IUnknown pointers to tell
            // whether two interfaces belong to one object.
            if (iid == IID_IUnknown) {
                *out = static_cast<IInitializeWithStream*>(this), name = "IUnknown";
            } else if (iid == IID_IInitializeWithStream) {
                *out = static_cast<IInitializeWithStream*>(this), name = "IInitializeWithStream", bit = queried_stream;
            } else if (iid == IID_IInitializeWithFile) {
                *out = static_cast<IInitializeWithFile*>(this), name = "IInitializeWithFile", bit = queried_file;
            } else if (iid == IID_IInitializeWithItem) {
                *out = static_cast<IInitializeWithItem*>(this), name = "IInitializeWithItem", bit = queried_item;
            } else if (iid == IID_IPreviewHandler) {
                *out = static_cast<IPreviewHandler*>(this), name = "IPreviewHandler";
            } else if (iid == IID_IPreviewHandlerVisuals) {
                *out = static_cast<IPreviewHandlerVisuals*>(this), name = "IPreviewHandlerVisuals",
                bit = queried_visuals;
            } else if (iid == IID_IOleWindow) {
                *out = static_cast<IOleWindow*>(this), name = "IOleWindow", bit = queried_olewindow;
            } else if (iid == IID_IObjectWithSite) {
                *out = static_cast<IObjectWithSite*>(this), name = "IObjectWithSite", bit = queried_site;
            } else {
                // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
                wchar_t text[40] = {};
                StringFromGUID2(iid, text, 40);
                TW_DEBUG("preview: QueryInterface {} declined", narrow(text));
                return E_NOINTERFACE;
            }
            queried_ |= bit;
            TW_DEBUG("preview: QueryInterface {}", name);
            AddRef();
            return S_OK;
        } catch (...) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied first, since no member may be read after the delete.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // The three ways in.
    HRESULT STDMETHODCALLTYPE Initialize(IStream* stream, DWORD) override {
        if (!stream) return E_INVALIDARG;
        // One input per round: a second call could otherwise leave a path and a stream from
        // different items side by side.
        if (initialised_by_) return kAlreadyInitialised;
        try {
            stream_ = ComPtr<IStream>::share(stream);
            initialised_by_ = 1;
            STATSTG stat = {};
            // The name is wanted for the log alone, so a failing Stat does not fail the call.
            // STATFLAG_DEFAULT makes the stream allocate the name, which is freed here.
            if (SUCCEEDED(stream->Stat(&stat, STATFLAG_DEFAULT))) {
                TW_INFO("preview: Initialize(IStream) Stat name '{}'", narrow(stat.pwcsName ? stat.pwcsName : L""));
                CoTaskMemFree(stat.pwcsName);
            } else {
                TW_INFO("preview: Initialize(IStream), Stat failed");
            }
            note_crash_state();
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT STDMETHODCALLTYPE Initialize(LPCWSTR path, DWORD) override {
        if (!path) return E_INVALIDARG;
        if (initialised_by_) return kAlreadyInitialised;
        try {
            path_ = path;
            initialised_by_ = 2;
            TW_INFO("preview: Initialize(LPCWSTR) '{}'", narrow(path_));
            note_crash_state();
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT STDMETHODCALLTYPE Initialize(IShellItem* item, DWORD) override {
        if (!item) return E_INVALIDARG;
        if (initialised_by_) return kAlreadyInitialised;
        try {
            PWSTR name = nullptr;
            // A file system path is preferred. An item without one is bound to a stream instead,
            // and its parsing name is kept so that logs and the viewer have something to call it.
            const HRESULT hr = item->GetDisplayName(SIGDN_FILESYSPATH, &name);
            if (SUCCEEDED(hr) && name) path_ = name;
            CoTaskMemFree(name);
            initialised_by_ = 3;
            TW_INFO("preview: Initialize(IShellItem) SIGDN_FILESYSPATH hr 0x{:08X} '{}'", uint32_t(hr), narrow(path_));
            if (path_.empty()) {
                ComPtr<IStream> stream;
                // Kept as a member so that the measurement card can show why an item gave no
                // stream.
                bind_result_ = item->BindToHandler(nullptr, BHID_Stream, IID_IStream, stream.put_void());
                if (SUCCEEDED(bind_result_) && stream) stream_ = std::move(stream);
                PWSTR parsing = nullptr;
                if (SUCCEEDED(item->GetDisplayName(SIGDN_DESKTOPABSOLUTEPARSING, &parsing)) && parsing)
                    name_ = parsing;
                CoTaskMemFree(parsing);
                TW_INFO("preview: '{}' names no path; BindToHandler(BHID_Stream) hr 0x{:08X}", narrow(name_),
                        uint32_t(bind_result_));
            }
            note_crash_state();
            // Success even if the item yielded neither path nor stream; DoPreview then works with
            // the name alone.
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

    // IPreviewHandler.
    HRESULT STDMETHODCALLTYPE SetWindow(HWND parent, const RECT* rect) override {
        try {
            // A dead window must not replace a parent that still works. The rect is still taken,
            // and the frame is told that all went well.
            if (parent_ && IsWindow(parent_) && parent && !IsWindow(parent)) {
                TW_WARN("preview: SetWindow offered {} which is not a window; keeping the live parent {}",
                        handle(parent), handle(parent_));
                if (rect) frame_rect_ = *rect;
                return S_OK;
            }
            parent_ = parent;
            if (rect) frame_rect_ = *rect;
            if (pane_ && IsWindow(pane_)) {
                // An existing pane moves to the new parent instead of being rebuilt, so the loaded
                // model stays. With an empty rect it keeps its present size.
                SetParent(pane_, parent_);
                const RECT r = pane_rect();
                if (!empty_rect(r)) {
                    MoveWindow(pane_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
                    note_first_size();
                }
            }
            DWORD pid = 0, tid = 0;
            if (parent_) tid = GetWindowThreadProcessId(parent_, &pid);
            TW_INFO("preview: SetWindow parent {} (pid {} thread {}; ours are {} and {}) rect {},{} {}x{}",
                    handle(parent_), pid, tid, GetCurrentProcessId(), GetCurrentThreadId(), frame_rect_.left,
                    frame_rect_.top, frame_rect_.right - frame_rect_.left, frame_rect_.bottom - frame_rect_.top);
            describe_parent();
            if (parent_ && !IsWindow(parent_)) {
                // A destroyed parent is accepted by default, leaving DoPreview to deal with it.
                // With a nonzero PreviewDeadParentSetWindowHr, that value is returned as the
                // HRESULT, though parent_ has already been stored.
                const Switch refuse = read_preview_switch(L"PreviewDeadParentSetWindowHr");
                if (refuse.present && refuse.value != 0) {
                    TW_WARN("preview: SetWindow refuses the destroyed parent {} ({})", handle(parent_),
                            hr_text(HRESULT(refuse.value)));
                    return HRESULT(refuse.value);
                }
            }
            // DoPreview came earlier and found no usable window, so the pane is tried now without
            // waiting for the next tick.
            if (pane_owed_) open_viewer_pane(false);
            return S_OK;
        } catch (...) {
            return E_FAIL;
        }
    }
    HRESULT STDMETHODCALLTYPE SetRect(const RECT* rect) override {
        ++set_rect_count_;
        if (!rect) return E_INVALIDARG;
        try {
            frame_rect_ = *rect;
            // Opened before the move below, so that a pane created by this very call is placed by
            // it too.
            if (pane_owed_) open_viewer_pane(false);
            if (pane_ && IsWindow(pane_)) {
                MoveWindow(pane_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
                note_first_size();
            }
            return S_OK;
        } catch (...) {
            return E_FAIL;
        }
    }
    HRESULT STDMETHODCALLTYPE DoPreview() override {
        try {
            const Switch abort_switch = read_preview_switch(L"PreviewAbort");
            // The switch is deleted before the abort, and the abort happens only if that worked.
            // Otherwise each later preview would end its host again.
            if (abort_switch.present && abort_switch.value != 0 && delete_preview_switch(L"PreviewAbort")) {
                TW_WARN("preview: PreviewAbort is set; calling abort() to reproduce the host death");
                std::abort();
            }
            if (pane_) return S_OK;
            // SetWindow must have supplied a parent before this call; one that is set but already
            // destroyed is handled further down.
            if (!parent_) return E_UNEXPECTED;
            std::wstring site_path;
            // Only input without a path needs the site's help. The probe steps gathered on the way
            // are for the card and are dropped here.
            if (path_.empty() && site_) {
                std::vector<ProbeStep> unused;
                site_path = path_from_site(site_.get(), unused);
            }
            TW_INFO("preview: DoPreview via {} for '{}'; interfaces queried: {}", initialised_name(initialised_by_),
                    path_.empty() ? std::string("<stream>") : narrow(path_), interfaces_text(queried_));
            run_surrogate_probe_once(path_);
            // Must precede open_viewer_pane, which looks at stage_ to choose between loading at
            // once and waiting for the copy.
            stage_input(site_path);
            if (!IsWindow(parent_)) {
                // The last argument is true only until this handler has refused for the first
                // time.
                if (HWND live = rescue_parent(site_.get(), parent_, refusals_ == 0)) {
                    parent_ = live;
                    describe_parent();
                } else {
                    // PreviewDeadParentHr replaces the default E_FAIL whenever it is present, even
                    // with 0, which would report S_OK.
                    const Switch configured = read_preview_switch(L"PreviewDeadParentHr");
                    const HRESULT result = configured.present ? HRESULT(configured.value) : E_FAIL;
                    // refusals_ is not reset by Unload, so the full explanation is logged once per
                    // handler and the short form after that.
                    if (++refusals_ == 1)
                        TW_WARN("preview: the parent {} is not a window, so nothing can be parented to it and no "
                                "rescue route answers a live one; refusing ({}). {}",
                                handle(parent_), hr_text(result), kNoLiveOne);
                    else
                        TW_WARN("preview: the same destroyed parent {} again ({} refusals in this handler); it is "
                                "cached in the frame. {}",
                                handle(parent_), refusals_, kNoLiveOne);
                    return result;
                }
            }
            // Set before the attempt, so that a failure leaves the debt standing for the timer,
            // SetWindow or SetRect to settle.
            pane_owed_ = true;
            open_viewer_pane(true);
            // A pane can be open and still have no real size, so the timer is needed in that case
            // as well.
            if (pane_owed_ || !first_size_taken_) start_retry_timer();
            return S_OK;
        } catch (...) {
            return E_FAIL;
        }
    }
    HRESULT STDMETHODCALLTYPE Unload() override {
        try {
            TW_INFO("preview: Unload; the frame sent {} SetRect, {} SetFocus, {} QueryFocus, {} TranslateAccelerator, "
                    "site cleared {} (pane {}, alive {}, focus {}, capture {})",
                    set_rect_count_, set_focus_count_, query_focus_count_, accelerator_count_, site_cleared_,
                    handle(pane_), pane_ && IsWindow(pane_), handle(GetFocus()), handle(GetCapture()));
            // The timer and the debt go first, so that no tick can open a pane again during the
            // teardown.
            stop_retry_timer();
            pane_owed_ = false;
            first_size_taken_ = false;
            ticks_ = 0;
            if (pane_ && IsWindow(pane_)) DestroyWindow(pane_);
            pane_ = nullptr;
            // The job may still be running and holds its own share of the stage, so it is told
            // that the result is unwanted before this share is dropped.
            if (stage_) abandon_stage(*stage_);
            stage_.reset();
            load_pending_ = false;
            // Let go only after the pane that was given this file has been destroyed.
            spill_.release();
            stream_.reset();
            path_.clear();
            name_.clear();
            initialised_by_ = 0;
            return S_OK;
        } catch (...) {
            return E_FAIL;
        }
    }
    HRESULT STDMETHODCALLTYPE SetFocus() override {
        ++set_focus_count_;
        // The global function below needs its leading colons, since this method hides it by name.
        if (!pane_ || !IsWindow(pane_)) return S_FALSE;
        ::SetFocus(pane_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryFocus(HWND* out) override {
        if (!out) return E_INVALIDARG;
        ++query_focus_count_;
        // GetFocus sees only windows attached to the calling thread's input queue, so focus held
        // elsewhere reads as null and ends in E_FAIL.
        HWND focus = GetFocus();
        if (pane_ && focus && (focus == pane_ || IsChild(pane_, focus))) {
            *out = focus;
            return S_OK;
        }
        *out = nullptr;
        return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) override {
        try {
            ++accelerator_count_;
            // The pane gets the key first, and a nonzero answer means it was used. Only then does
            // the frame get its turn; with no site, or a site that is no frame, S_FALSE reports
            // the key as unhandled.
            if (message && pane_ && IsWindow(pane_) && SendMessageW(pane_, kHostTranslateKey, 0, LPARAM(message)) != 0)
                return S_OK;
            if (!site_) return S_FALSE;
            ComPtr<IPreviewHandlerFrame> frame;
            if (FAILED(site_->QueryInterface(IID_IPreviewHandlerFrame, frame.put_void())) || !frame) return S_FALSE;
            return frame->TranslateAccelerator(message);
        } catch (...) {
            return E_FAIL;
        }
    }

    // IPreviewHandlerVisuals: the pane chooses its own colours.
    HRESULT STDMETHODCALLTYPE SetBackgroundColor(COLORREF) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetFont(const LOGFONTW*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTextColor(COLORREF) override { return S_OK; }

    // IObjectWithSite.
    HRESULT STDMETHODCALLTYPE SetSite(IUnknown* site) override {
        try {
            // A null site is the frame letting go, and it empties site_. site_cleared_ stays set
            // from then on for the log line in Unload.
            site_ = ComPtr<IUnknown>::share(site);
            if (!site_) {
                site_cleared_ = true;
                TW_INFO("preview: SetSite(null)");
            }
            return S_OK;
        } catch (...) {
            return E_FAIL;
        }
    }
    HRESULT STDMETHODCALLTYPE GetSite(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!site_) return E_FAIL;
        return site_->QueryInterface(iid, out);
    }

    // IOleWindow.
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override {
        if (!out) return E_INVALIDARG;
        *out = pane_;
        return pane_ ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // One poll of all that is outstanding: the staged file, then the pane, then its size. The
    // timer keeps running until each of them is settled.
    void on_retry_tick() {
        ++ticks_;
        note_crash_state();
        take_staged_file();
        if (pane_owed_) {
            // Ticks 1 to 39 return here while the parent is missing; tick 40 goes on to the card,
            // after 10000 ms. If the pane did open, the size check below still follows in the same
            // tick.
            if (!open_viewer_pane(false) && ticks_ < kGiveUpTicks) return;
            if (pane_owed_) {
                pane_owed_ = false;
                pane_ = card(kNeverAppeared);
                TW_WARN("preview: the parent {} never became a window over {} ms, so the pane shows the card instead "
                        "(card {})",
                        handle(parent_), ticks_ * kRetryMs, handle(pane_));
                describe_parent();
                stop_retry_timer();
                return;
            }
        }
        if (!first_size_taken_) {
            const RECT r = pane_rect();
            if (!empty_rect(r)) {
                if (pane_ && IsWindow(pane_)) MoveWindow(pane_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
                note_first_size();
                return;
            }
            // Equality, not "at least", so the warning appears once although the polling goes on.
            if (ticks_ == kGiveUpTicks) {
                TW_WARN("preview: the parent {} has had no client area for {} ms; the pane is up and drawing our own "
                        "ground, and will be sized the moment it has one",
                        handle(parent_), kGiveUpTicks * kRetryMs);
                describe_parent();
            }
            return;
        }
        if (!stage_ && !load_pending_) stop_retry_timer();
    }

private:
    // The frame's rect wins, then the parent's client area. An empty result is a valid answer that
    // tells callers no size is known yet.
    RECT pane_rect() const {
        if (!empty_rect(frame_rect_)) return frame_rect_;
        RECT client = {};
        if (parent_ && IsWindow(parent_) && GetClientRect(parent_, &client)) return client;
        return frame_rect_;
    }

    // The staged copy comes first. name_ is filled only for items without a path, so it never
    // hides a real one.
    std::wstring file_to_show() const {
        if (!spill_.path().empty()) return spill_.path();
        return name_.empty() ? path_ : name_;
    }

    void stage_input(const std::wstring& site_path) {
        // With a path, or with nothing to read, staging is done right here on the calling thread.
        if (!path_.empty() || !stream_) {
            if (!spill_.stage(nullptr, path_))
                TW_WARN("preview: '{}' could not be staged; the viewer gets the name only",
                        narrow(name_.empty() ? path_ : name_));
            return;
        }
        if (stage_) abandon_stage(*stage_);
        stage_.reset();
        IStream* marshalled = nullptr;
        // A COM pointer must be marshalled before another thread may use it. If that fails, the
        // stream is copied on this thread instead, which holds up the caller until it is done.
        if (SUCCEEDED(CoMarshalInterThreadInterfaceInStream(IID_IStream, stream_.get(), &marshalled)) && marshalled) {
            // Ownership is shared between this handler and the job, so either may finish first.
            stage_ = std::make_shared<PreviewStage>();
            stage_stream_detached(stage_, marshalled, site_path);
        } else if (!spill_.stage(stream_.get(), L"")) {
            TW_WARN("preview: '{}' could not be staged; the viewer gets the name only",
                    narrow(name_.empty() ? path_ : name_));
        }
    }

    void send_load(const std::wstring& file) {
        // The string is lent only for the duration of this synchronous call; a posted message
        // would arrive with a dangling pointer.
        SendMessageW(pane_, kHostLoadMessage, 0, LPARAM(file.c_str()));
    }

    // The measurement card in the parent, with `message` over the host facts.
    HWND card(const wchar_t* message) {
        std::vector<std::wstring> lines = {L"Tarnwick preview host measurement", L""};
        auto padded = [](const char* label, const std::string& value) {
            std::string text = label;
            // Pads labels to 20 columns for the fixed-pitch font: "initialised by" has 14
            // characters and gets 6 spaces. A longer label would be cut.
            text.resize(20, ' ');
            return widen(text + value);
        };
        lines.push_back(padded("initialised by", initialised_name(initialised_by_)));
        lines.push_back(padded("interfaces queried", interfaces_text(queried_)));
        std::vector<ProbeStep> steps = measure_host(path_);
        // S_FALSE is the starting value and means no binding was tried, so the row is left out.
        if (bind_result_ != S_FALSE) steps.push_back({"item -> BindToHandler(stream)", hr_text(bind_result_)});
        describe_stream(stream_.get(), steps);
        const std::wstring site_path = path_from_site(site_.get(), steps);
        steps.push_back({"site path matches stream",
                         site_path.empty() ? "no path" : (matches_stream(site_path, stream_.get()) ? "yes" : "no")});
        for (const ProbeStep& step : steps) lines.push_back(widen(step.label + "  " + step.value));
        return show_card(parent_, pane_rect(), message ? message : L"", std::move(lines));
    }

    // Returns whether a pane exists afterwards. `first` only decides whether problems are logged,
    // which keeps the retries quiet.
    bool open_viewer_pane(bool first) {
        if (pane_) {
            pane_owed_ = false;
            return true;
        }
        if (!parent_ || !IsWindow(parent_)) {
            if (first)
                TW_WARN("preview: parent {} is not a window; the pane is owed and will be retried every {} ms",
                        handle(parent_), kRetryMs);
            return false;
        }
        RECT r = pane_rect();
        // Only the local copy grows to 16 by 16. frame_rect_ stays empty, so first_size_taken_
        // remains false and the real size is still awaited.
        if (empty_rect(r)) {
            r.right = r.left + kEmptyPaneSide;
            r.bottom = r.top + kEmptyPaneSide;
            if (first)
                TW_WARN("preview: the frame gave no size and the parent has no client area; the pane is created at {} "
                        "px and sized when one appears",
                        kEmptyPaneSide);
        }
        const Switch probe = read_preview_switch(L"PreviewProbe");
        if (probe.present && probe.value != 0) {
            pane_ = card(nullptr);
            // The pane stays owed here, so the timer tries the card again.
            if (!pane_) return false;
            pane_owed_ = false;
            note_first_size();
            return true;
        }
        HWND viewer = dopus::create_viewer_window(parent_, &r, dopus::kViewerWindowInPreviewPane);
        if (!viewer) {
            TW_WARN("preview: the viewer window could not be created (GetLastError {}); the card is shown instead",
                    GetLastError());
            pane_ = card(kCouldNotOpen);
            // Settled even if the card fails too, so the timer does not repeat a failed viewer
            // creation.
            pane_owed_ = false;
            note_first_size();
            return pane_ != nullptr;
        }
        pane_ = viewer;
        // The copy may have finished already. load_pending_ is still false, so this only adopts
        // the file and the load is sent below; otherwise the timer delivers it later.
        take_staged_file();
        if (stage_) {
            load_pending_ = true;
            start_retry_timer();
        } else {
            send_load(file_to_show());
        }
        ShowWindow(pane_, SW_SHOW);
        pane_owed_ = false;
        TW_INFO("preview: viewer pane {} showing {} at {}x{}", handle(pane_), narrow(file_to_show()), r.right - r.left,
                r.bottom - r.top);
        note_first_size();
        return true;
    }

    // Latches the first non-empty size until Unload. The delay is logged only if ticks have
    // passed: 3 ticks read as 750 ms.
    void note_first_size() {
        const RECT r = pane_rect();
        if (first_size_taken_ || empty_rect(r)) return;
        first_size_taken_ = true;
        note_crash_state();
        if (ticks_ != 0)
            TW_INFO("preview: the pane took its first size, {}x{}, {} ms after it was created", r.right - r.left,
                    r.bottom - r.top, ticks_ * kRetryMs);
        // An unfinished copy still needs the timer, even when pane and size are settled.
        if (!pane_owed_ && !stage_ && !load_pending_) stop_retry_timer();
    }

    void take_staged_file() {
        try {
            // State 1 marks a finished job; until then the other stage fields are left unread.
            // Polling from the timer keeps all window work on the host thread.
            if (!stage_ || stage_->state.load() != 1) return;
            if (stage_->produced) {
                spill_.release();
                spill_.adopt(stage_->path, stage_->owned);
            } else {
                TW_WARN("preview: '{}' could not be staged; the viewer gets the name only",
                        narrow(name_.empty() ? path_ : name_));
            }
            stage_.reset();
            // No load is waiting, either because the pane is not open yet or because
            // open_viewer_pane will send it itself.
            if (!load_pending_) return;
            load_pending_ = false;
            if (!pane_ || !IsWindow(pane_)) return;
            const std::wstring file = file_to_show();
            send_load(file);
            TW_INFO("preview: viewer pane {} showing {}", handle(pane_), narrow(file));
        } catch (...) {
        }
    }

    void start_retry_timer() {
        if (timer_) return;
        // Without a window, the ticks reach the callback through the message loop of the thread
        // that called SetTimer, and KillTimer must run on that same thread.
        timer_ = SetTimer(nullptr, 0, kRetryMs, preview_retry_proc);
        if (!timer_) return;
        try {
            timer_table()[timer_] = this;
        } catch (...) {
        }
    }

    void stop_retry_timer() {
        if (!timer_) return;
        KillTimer(nullptr, timer_);
        // KillTimer does not remove a tick that is already queued. With the entry gone, such a
        // tick finds no handler.
        timer_table().erase(timer_);
        timer_ = 0;
    }

    void describe_parent() {
        if (!parent_ || !IsWindow(parent_)) {
            TW_INFO("preview: parent {} is not a window", handle(parent_));
            return;
        }
        wchar_t name[65] = {};
        GetClassNameW(parent_, name, 65);
        RECT window = {}, client = {};
        GetWindowRect(parent_, &window);
        GetClientRect(parent_, &client);
        const auto style = uint32_t(GetWindowLongW(parent_, GWL_STYLE));
        TW_INFO("preview: parent {} class '{}' window {}x{} client {}x{} visible {} style 0x{:08X}", handle(parent_),
                narrow(name), window.right - window.left, window.bottom - window.top, client.right - client.left,
                client.bottom - client.top, (style & WS_VISIBLE) != 0, style);
    }

    void note_crash_state() {
        PreviewContext context;
        // The path is reported unless only a parsing name is known, and in that case the size is
        // given as 0.
        const bool by_path = !path_.empty() || name_.empty();
        context.file = by_path ? path_ : name_;
        if (by_path && !path_.empty() && !size_read_) {
            // Marked before the attempt, so the disk is asked once even if it fails, though this
            // method also runs at every tick.
            size_read_ = true;
            WIN32_FILE_ATTRIBUTE_DATA data = {};
            if (GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &data))
                file_size_ = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
        context.bytes = by_path ? file_size_ : 0;
        context.initialise = initialised_name(initialised_by_);
        context.pane = pane_ != nullptr;
        context.sized = first_size_taken_;
        context.pending = pane_owed_;
        context.retry_ticks = ticks_;
        note_preview_context(context);
    }

    // Starts at 1: the creator holds the first reference and must release it.
    std::atomic<ULONG> references_{1};
    uint32_t queried_ = 0;
    uint32_t initialised_by_ = 0;
    std::wstring path_;
    uint64_t file_size_ = 0;
    bool size_read_ = false;
    ComPtr<IStream> stream_;
    HRESULT bind_result_ = S_FALSE;
    std::wstring name_;
    ComPtr<IUnknown> site_;
    HWND parent_ = nullptr;
    RECT frame_rect_ = {};
    HWND pane_ = nullptr;
    SpillFile spill_;
    std::shared_ptr<PreviewStage> stage_;
    bool load_pending_ = false;
    uint32_t set_rect_count_ = 0, set_focus_count_ = 0, query_focus_count_ = 0, accelerator_count_ = 0;
    bool site_cleared_ = false;
    bool pane_owed_ = false;
    bool first_size_taken_ = false;
    uint32_t ticks_ = 0;
    uint32_t refusals_ = 0;
    UINT_PTR timer_ = 0;
};

void CALLBACK preview_retry_proc(HWND, UINT, UINT_PTR id, DWORD) {
    try {
        const auto found = timer_table().find(id);
        // The tick may stop its own timer and erase this entry, so `found` must not be used after
        // the call.
        if (found != timer_table().end()) found->second->on_retry_tick();
    } catch (...) {
        note_boundary_exception("preview_retry_proc", "recovery");
    }
}

}  // namespace

// The caller receives the object's first reference, or null if it could not be built. The cast
// picks the same base that QueryInterface uses for IUnknown.
IUnknown* new_preview_handler() {
    try {
        return static_cast<IInitializeWithStream*>(new PreviewHandler);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace tarnwick::explorer
