/*
 * Raises the Windows dialogs for opening, saving and picking a folder, and saves documents at the
 * path they return. The public choosers fill a DialogAsk and pass it to choose(), which looks at
 * an environment variable and the shell stub before show_dialog() touches COM. Saving a document
 * adds steps around that: the text must be accepted by the parser set for its kind, then a path is
 * chosen and the bytes are written. The shared state is the ole32 table, bound on first use, and
 * two parser slots, so set_document_parser() has to run before a save can succeed.
 */
#include "tarnwick/viewer/file_chooser.h"

#include <objbase.h>
#include <shobjidl.h>

#include <atomic>

#include "tarnwick/base/com_ptr.h"
#include "tarnwick/base/log.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/viewer/shell_open.h"

namespace tarnwick::dopus {
namespace {

using CoInitializeExFn = HRESULT(WINAPI*)(void*, DWORD);
using CoUninitializeFn = void(WINAPI*)();
using CoCreateInstanceFn = HRESULT(WINAPI*)(REFCLSID, IUnknown*, DWORD, REFIID, void**);
using CoTaskMemFreeFn = void(WINAPI*)(void*);

// ole32.dll's four functions, bound once per process and never released.
struct Ole32Functions {
    HMODULE module = nullptr;
    CoInitializeExFn initialize = nullptr;
    CoUninitializeFn uninitialize = nullptr;
    CoCreateInstanceFn create_instance = nullptr;  // set exactly when usable
    CoTaskMemFreeFn task_mem_free = nullptr;
};

// A missing export comes back as null, which the caller tests. The step through void* keeps
// compilers from warning about a cast between unlike function types.
template <typename F>
F bind(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const Ole32Functions& ole32_functions() {
    // Initialised once even when several threads arrive together; after that the table is only
    // read. A failed load is kept too and is not tried again in this process.
    static const Ole32Functions functions = [] {
        Ole32Functions f;
        // From the system folder only: a planted ole32.dll beside the host
        // program must not be the one loaded.
        f.module = LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!f.module) return f;
        f.initialize = bind<CoInitializeExFn>(f.module, "CoInitializeEx");
        f.uninitialize = bind<CoUninitializeFn>(f.module, "CoUninitialize");
        f.create_instance = bind<CoCreateInstanceFn>(f.module, "CoCreateInstance");
        f.task_mem_free = bind<CoTaskMemFreeFn>(f.module, "CoTaskMemFree");
        // Callers test create_instance alone, so it is cleared when one of the other three is
        // missing. Without CoTaskMemFree, for example, file_chooser_available() is false even
        // though CoCreateInstance was found.
        if (!f.initialize || !f.uninitialize || !f.task_mem_free) f.create_instance = nullptr;
        return f;
    }();
    return functions;
}

// The dialog's own single-threaded apartment, left when the call ends (an
// exception included); a thread already in the multithreaded apartment gets
// its dialog all the same.
class Apartment {
public:
    explicit Apartment(const Ole32Functions& f) : f_(f) {
        // S_FALSE, for a thread already in a single-threaded apartment, counts as success and
        // needs its own CoUninitialize. RPC_E_CHANGED_MODE, from a multithreaded thread, is a
        // failure code, so entered_ stays false and the destructor leaves that apartment alone.
        entered_ = SUCCEEDED(f_.initialize(nullptr, COINIT_APARTMENTTHREADED));
    }
    ~Apartment() {
        if (entered_) f_.uninitialize();
    }
    // A copy would call CoUninitialize a second time for one successful entry.
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;

private:
    const Ole32Functions& f_;
    bool entered_ = false;
};

enum class DialogKind { open, save, folder };

// The texts for one kind of dialog. A null text means that failure is not logged; not_shown has a
// placeholder for the HRESULT.
struct DialogTexts {
    const wchar_t* variable;
    const char* unresolved;
    const char* not_created;
    const char* not_shown;
    const char* answered;
    const char* stubbed;
};

const DialogTexts& texts_of(DialogKind kind) {
    static const DialogTexts open{
        L"TARNWICK_OPEN_CHOICE",
        "chooser: ole32 could not be resolved, so no file chooser can be raised",
        "chooser: the file chooser could not be created",
        "chooser: the file chooser could not be shown (0x{:08x})",
        "chooser: TARNWICK_OPEN_CHOICE answers this open dialog; no dialog is shown",
        "chooser: the shell stub is on, so this open dialog is cancelled without being shown"};
    static const DialogTexts save{
        L"TARNWICK_SAVE_CHOICE",
        "chooser: ole32 could not be resolved, so no save dialog can be raised",
        "chooser: the save dialog could not be created",
        "chooser: the save dialog could not be shown (0x{:08x})",
        "chooser: TARNWICK_SAVE_CHOICE answers this save dialog; no dialog is shown",
        "chooser: the shell stub is on, so this save dialog is cancelled without being shown"};
    // The three null texts keep a failed folder dialog silent here, so the caller learns of it
    // only from ChoiceResult::failed.
    static const DialogTexts folder{
        L"TARNWICK_FOLDER_CHOICE", nullptr, nullptr, nullptr,
        "chooser: TARNWICK_FOLDER_CHOICE answers this folder dialog; no dialog is shown",
        "chooser: the shell stub is on, so this folder dialog is cancelled without being shown"};
    return kind == DialogKind::open ? open : kind == DialogKind::save ? save : folder;
}

// Borrows all its strings from the caller, so they must outlive the call. A save must set both
// suggested_name and default_extension, because show_dialog() dereferences them without a test.
struct DialogAsk {
    DialogKind kind = DialogKind::open;
    HWND owner = nullptr;
    const wchar_t* title = L"";
    const ChooserFilter* filter = nullptr;  // none for folders
    const std::wstring* suggested_name = nullptr;
    const std::wstring* default_extension = nullptr;
};

// Needs path empty on entry: a path that is not empty at the end is how a choice is recognised.
// choose() clears it first.
ChoiceResult show_dialog(const DialogAsk& ask, std::wstring& path) {
    const DialogTexts& t = texts_of(ask.kind);
    const Ole32Functions& f = ole32_functions();
    if (!f.create_instance) {
        if (t.unresolved) TW_WARN(t.unresolved);
        return ChoiceResult::failed;
    }
    // Declared before the dialog so that it is destroyed after it; COM pointers have to be
    // released before the thread leaves its apartment.
    Apartment apartment(f);
    ComPtr<IFileDialog> dialog;
    // Picking a folder uses the open dialog's class too; FOS_PICKFOLDERS below turns it into a
    // folder picker.
    const CLSID& clsid = ask.kind == DialogKind::save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog;
    const HRESULT made = f.create_instance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                                           dialog.put_void());
    if (FAILED(made) || !dialog.get()) {
        if (t.not_created) TW_WARN(t.not_created);
        return ChoiceResult::failed;
    }
    // FOS_FORCEFILESYSTEM is in all three sets because the result is read back as a file system
    // path.
    const FILEOPENDIALOGOPTIONS added = ask.kind == DialogKind::open   ? FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                                                                            FOS_FILEMUSTEXIST
                                        : ask.kind == DialogKind::save ? FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM |
                                                                            FOS_PATHMUSTEXIST
                                                                       : FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM |
                                                                            FOS_PATHMUSTEXIST;
    FILEOPENDIALOGOPTIONS options = 0;
    // The flags are added to the dialog's own defaults. If those cannot be read nothing is set, as
    // writing the added flags alone would drop the defaults.
    if (SUCCEEDED(dialog->GetOptions(&options))) dialog->SetOptions(options | added);
    if (ask.filter) {
        const COMDLG_FILTERSPEC type{ask.filter->filter_name.c_str(), ask.filter->spec.c_str()};
        dialog->SetFileTypes(1, &type);
    }
    dialog->SetTitle(ask.title);
    if (ask.kind == DialogKind::save) {
        std::wstring extension = *ask.default_extension;
        if (!extension.empty()) {
            // SetDefaultExtension takes the extension without its dot, so ".twrig" is passed as
            // "twrig".
            if (extension.front() == L'.') extension.erase(0, 1);
            dialog->SetDefaultExtension(extension.c_str());
        }
        if (!ask.suggested_name->empty()) dialog->SetFileName(ask.suggested_name->c_str());
    }

    // Blocks until the user closes the dialog.
    const HRESULT shown = dialog->Show(ask.owner);
    if (SUCCEEDED(shown)) {
        ComPtr<IShellItem> item;
        if (SUCCEEDED(dialog->GetResult(item.put())) && item.get()) {
            PWSTR text = nullptr;
            if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &text)) && text) {
                path = text;
                // GetDisplayName allocates the string with the COM allocator and leaves it to the
                // caller to free, once it has been copied.
                f.task_mem_free(text);
            }
        }
    }
    dialog.reset();
    // Cancelling arrives as a failure code, so it is told apart here before the result is treated
    // as an error.
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        path.clear();
        return ChoiceResult::cancelled;
    }
    // A dialog that closed normally but gave no file system path falls through to failed as well.
    if (!path.empty()) return ChoiceResult::chosen;
    if (t.not_shown) TW_WARN(t.not_shown, uint32_t(shown));
    return ChoiceResult::failed;
}

// The one way into a dialog. Exceptions are turned into failed, and path is left empty on every
// result other than chosen.
ChoiceResult choose(const DialogAsk& ask, std::wstring& path) {
    path.clear();
    const DialogTexts& t = texts_of(ask.kind);
    try {
        wchar_t answer[260];
        // On success the count leaves out the terminator; when the buffer is too small it is the
        // size needed, terminator included. A value of 259 characters gives 259 and fits, while
        // one of 260 gives 261 and is refused below. Zero, for a variable that is unset or empty,
        // goes on to the dialog.
        const DWORD n = GetEnvironmentVariableW(t.variable, answer, 260);
        if (n >= 260) {
            // Not a path that fits: failing beats reporting a choice of nothing.
            TW_WARN("chooser: the value of {} is too long to be a path", ask.kind == DialogKind::open   ? "TARNWICK_OPEN_CHOICE"
                                                                         : ask.kind == DialogKind::save ? "TARNWICK_SAVE_CHOICE"
                                                                                                        : "TARNWICK_FOLDER_CHOICE");
            return ChoiceResult::failed;
        }
        if (n > 0) {
            TW_WARN(t.answered);
            path.assign(answer, n);
            return ChoiceResult::chosen;
        }
        // Tested after the variable, so a set variable still answers while the stub is on.
        if (shell_stub_enabled()) {
            count_shell_stub_open();
            TW_WARN(t.stubbed);
            return ChoiceResult::cancelled;
        }
        return show_dialog(ask, path);
    } catch (...) {
        note_boundary_exception("file chooser", "no dialog was raised");
        path.clear();
        return ChoiceResult::failed;
    }
}

// Null until set_document_parser() fills them; atomic so that a parser can be set on one thread
// while another reads it.
std::atomic<DocumentParser> g_parsers[2] = {nullptr, nullptr};

// Every kind other than document_animation shares slot 0, the same split as in
// document_dialog_spec().
size_t parser_slot(DocumentKind kind) { return kind == document_animation ? 1 : 0; }

bool ends_with_case_aside(const std::wstring& text, const wchar_t* ending) {
    const std::wstring_view tail(ending);
    // An equal length is refused as well, so ".twrig" alone does not count as ending in ".twrig".
    // "a.TWRIG" does: seven characters against six, and the last six match once A to Z are folded.
    if (text.size() <= tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        wchar_t a = text[text.size() - tail.size() + i], b = tail[i];
        if (a >= L'A' && a <= L'Z') a = wchar_t(a - L'A' + L'a');
        if (b >= L'A' && b <= L'Z') b = wchar_t(b - L'A' + L'a');
        if (a != b) return false;
    }
    return true;
}

}  // namespace

ChoiceResult choose_file_to_open(HWND owner, const ChooserFilter& filter, std::wstring& path) {
    DialogAsk ask;
    ask.kind = DialogKind::open;
    ask.owner = owner;
    ask.title = filter.title.c_str();
    ask.filter = &filter;
    return choose(ask, path);
}

ChoiceResult choose_file_to_save(HWND owner, const ChooserFilter& filter, const std::wstring& suggested_name,
                                 const std::wstring& default_extension, std::wstring& path) {
    DialogAsk ask;
    ask.kind = DialogKind::save;
    ask.owner = owner;
    ask.title = filter.title.c_str();
    ask.filter = &filter;
    ask.suggested_name = &suggested_name;
    ask.default_extension = &default_extension;
    return choose(ask, path);
}

// Leaves filter null, so show_dialog() sets no file types.
ChoiceResult choose_folder(HWND owner, const std::wstring& title, std::wstring& path) {
    DialogAsk ask;
    ask.kind = DialogKind::folder;
    ask.owner = owner;
    ask.title = title.c_str();
    return choose(ask, path);
}

// Loads ole32 on the first call. True means the functions were found, not that a dialog is sure to
// appear.
bool file_chooser_available() { return ole32_functions().create_instance != nullptr; }

// Joins patterns for the dialog: ".png" and ".jpg" give "*.png;*.jpg". Each extension must bring
// its own dot, and an empty list gives an empty string.
std::wstring extension_filter_spec(const std::vector<std::string_view>& extensions) {
    std::wstring spec;
    for (std::string_view extension : extensions) {
        if (!spec.empty()) spec += L';';
        spec += L'*';
        // Through unsigned char, so that a byte above 0x7F is not sign-extended into a different
        // wide character.
        for (char c : extension) spec += wchar_t(static_cast<unsigned char>(c));
    }
    return spec;
}

ChoiceResult choose_scene_to_open(std::wstring& path) {
    const ChooserFilter filter{L"Open a scene", L"Tarnwick scene", L"*.twscene"};
    return choose_file_to_open(nullptr, filter, path);
}

ChoiceResult choose_model_to_add(std::wstring& path) {
    path.clear();
    // Building the filter can throw before choose() and its own handler are reached.
    try {
        const ChooserFilter filter{L"Choose a model to add to the scene", L"Models",
                                   extension_filter_spec(mesh_decoders().all_extensions())};
        return choose_file_to_open(nullptr, filter, path);
    } catch (...) {
        note_boundary_exception("file chooser", "no dialog was raised");
        return ChoiceResult::failed;
    }
}

DocumentDialogSpec document_dialog_spec(DocumentKind kind) {
    if (kind == document_animation)
        return {L"Save the animation", L"Load an animation", L"Tarnwick animation", L".twanim",
                L"The animation could not be written"};
    return {L"Save the rig", L"Load a rig", L"Tarnwick rig", L".twrig", L"The rig could not be written"};
}

// The spec is a temporary, but its extension points at a string literal, so the pointer stays
// valid.
const wchar_t* document_extension(DocumentKind kind) { return document_dialog_spec(kind).extension; }

void set_document_parser(DocumentKind kind, DocumentParser parser) { g_parsers[parser_slot(kind)].store(parser); }

bool document_text_parses(DocumentKind kind, std::span<const uint8_t> text) {
    // Read once, so the null test and the call use the same function even if another thread sets a
    // new parser between them.
    const DocumentParser parser = g_parsers[parser_slot(kind)].load();
    // With no parser set nothing counts as valid, so save_document_as() refuses every text of that
    // kind.
    if (!parser) return false;
    try {
        return parser(text);
    } catch (...) {
        return false;
    }
}

ChoiceResult choose_document_to_open(DocumentKind kind, std::wstring& path) {
    const DocumentDialogSpec spec = document_dialog_spec(kind);
    const ChooserFilter filter{spec.load_title, spec.filter_name, std::wstring(L"*") + spec.extension};
    return choose_file_to_open(nullptr, filter, path);
}

// False covers both a cancel and a failure; only the failure fills message, so an empty one means
// there is nothing to tell the user.
bool choose_document_path(DocumentKind kind, std::wstring& path, std::wstring& message) {
    message.clear();
    const ChoiceResult result = choose_document_to_open(kind, path);
    if (result == ChoiceResult::failed) message = choice_message(2);
    return result == ChoiceResult::chosen;
}

ChoiceResult choose_document_to_save(DocumentKind kind, const std::wstring& suggested_name, std::wstring& path) {
    const DocumentDialogSpec spec = document_dialog_spec(kind);
    const ChooserFilter filter{spec.save_title, spec.filter_name, std::wstring(L"*") + spec.extension};
    return choose_file_to_save(nullptr, filter, suggested_name, spec.extension, path);
}

int32_t save_document_as(DocumentKind kind, std::span<const uint8_t> text, const std::wstring& suggested_name,
                         std::wstring& path) {
    path.clear();
    // Parsed before the dialog is raised, so the user is not asked for a name for text that will
    // not be written.
    if (!document_text_parses(kind, text)) return document_not_written;
    try {
        std::wstring chosen;
        const ChoiceResult result = choose_document_to_save(kind, suggested_name, chosen);
        if (result == ChoiceResult::cancelled) return document_cancelled;
        if (result == ChoiceResult::failed) return document_no_chooser;
        const wchar_t* extension = document_extension(kind);
        // "walk" becomes "walk.twanim" and "walk.txt" becomes "walk.txt.twanim", while
        // "walk.TWANIM" is kept as it is.
        if (!ends_with_case_aside(chosen, extension)) chosen += extension;
        if (!write_file_atomic(chosen, text, false)) return document_not_written;
        // Filled only once the write has succeeded; every other return leaves path empty.
        path = std::move(chosen);
        return document_saved;
    } catch (...) {
        note_boundary_exception("document save", "nothing was written");
        return document_not_written;
    }
}

bool save_document(DocumentKind kind, std::span<const uint8_t> text, const std::wstring& suggested_name,
                   std::wstring& path, std::wstring& message) {
    message.clear();
    switch (save_document_as(kind, text, suggested_name, path)) {
    case document_saved: return true;
    // message stays empty, so a cancel is not shown as an error.
    case document_cancelled: return false;
    case document_no_chooser: message = choice_message(2); return false;
    default:
        TW_WARN("save: the file could not be written where it was saved");
        message = document_dialog_spec(kind).write_failure;
        return false;
    }
}

const wchar_t* choice_message(int32_t code) {
    switch (code) {
    case 0: return L"";
    case 1: return L"Nothing was added.";
    case 2: return L"A file chooser could not be opened here.";
    default: return L"That model could not be added.";
    }
}

}  // namespace tarnwick::dopus
