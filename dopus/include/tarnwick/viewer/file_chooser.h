// The open, save and folder dialogs of every viewer host: the common item
// dialog (IFileDialog) raised through COM, with ole32.dll bound at run time
// from the system folder. Each operation clears its out path, blocks its
// thread while the dialog shows, and answers chosen, cancelled or failed; none
// throws.
//
// Answers without a dialog (each logged at WARN whenever it decides):
// TARNWICK_OPEN_CHOICE, TARNWICK_SAVE_CHOICE and TARNWICK_FOLDER_CHOICE give
// the path to report for every open, save and folder dialog; a value of 260
// UTF-16 units or more cannot be a path and fails ("chooser: the value of
// <variable> is too long to be a path"). While the shell stub is on, every
// dialog counts one request on the stub and is cancelled unseen.
//
// WARN texts: "chooser: ole32 could not be resolved, so no file chooser (save
// dialog) can be raised", "chooser: the file chooser (save dialog) could not
// be created", "chooser: the file chooser (save dialog) could not be shown
// (0x<HRESULT>)". The folder dialog fails silently.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::dopus {

enum class ChoiceResult : int32_t {
    chosen = 0,     // the out path holds the file or folder
    cancelled = 1,  // dismissed, or the shell stub is on; the out path is empty
    failed = 2,     // no dialog could be raised, or it failed; the out path is empty
};

// What an open or save dialog shows: its title and one file type.
struct ChooserFilter {
    std::wstring title;
    std::wstring filter_name;
    std::wstring spec;  // "*.glb;*.fbx"
};

ChoiceResult choose_file_to_open(HWND owner, const ChooserFilter& filter, std::wstring& path);
// A non-empty default extension loses one leading dot; a non-empty suggested
// name seeds the file name box.
ChoiceResult choose_file_to_save(HWND owner, const ChooserFilter& filter, const std::wstring& suggested_name,
                                 const std::wstring& default_extension, std::wstring& path);
ChoiceResult choose_folder(HWND owner, const std::wstring& title, std::wstring& path);

// True when ole32.dll and its four functions were found.
bool file_chooser_available();

// "*" and each extension, joined by ";": {".obj", ".ply"} gives
// "*.obj;*.ply", {"bvh"} gives "*bvh"; empty for no extensions.
std::wstring extension_filter_spec(const std::vector<std::string_view>& extensions);

// "Open a scene", one file type "Tarnwick scene" of "*.twscene".
ChoiceResult choose_scene_to_open(std::wstring& path);
// "Choose a model to add to the scene", "Models": every mesh decoder's
// extensions in registry order.
ChoiceResult choose_model_to_add(std::wstring& path);

// Rig and animation documents. Every kind other than 1 is the rig.
using DocumentKind = int32_t;
inline constexpr DocumentKind document_rig = 0;
inline constexpr DocumentKind document_animation = 1;

struct DocumentDialogSpec {
    const wchar_t* save_title;
    const wchar_t* load_title;
    const wchar_t* filter_name;
    const wchar_t* extension;
    const wchar_t* write_failure;
};
DocumentDialogSpec document_dialog_spec(DocumentKind kind);
const wchar_t* document_extension(DocumentKind kind);  // ".twanim" or ".twrig"

// The document parsers belong to the rig and animation units, which install
// them here; a kind without a parser parses nothing (its saves write nothing).
using DocumentParser = bool (*)(std::span<const uint8_t> text);
void set_document_parser(DocumentKind kind, DocumentParser parser);
// The kind's parser on the text; false for an exception.
bool document_text_parses(DocumentKind kind, std::span<const uint8_t> text);

ChoiceResult choose_document_to_open(DocumentKind kind, std::wstring& path);
// True on chosen; the message is choice_message(2) when no chooser could be
// raised, else empty.
bool choose_document_path(DocumentKind kind, std::wstring& path, std::wstring& message);
ChoiceResult choose_document_to_save(DocumentKind kind, const std::wstring& suggested_name, std::wstring& path);

enum DocumentSaveResult : int32_t {
    document_saved = 0,
    document_cancelled = 1,
    document_no_chooser = 2,
    document_not_written = 3,  // not a valid document, the write failed, or an exception
};
// Checks the text, asks for a path (the kind's extension appended unless the
// path already ends with it, case aside) and writes it atomically.
int32_t save_document_as(DocumentKind kind, std::span<const uint8_t> text, const std::wstring& suggested_name,
                         std::wstring& path);
// save_document_as as a bool and the message to show: empty for a cancel,
// "A file chooser could not be opened here.", or the kind's write failure
// (after the WARN line "save: the file could not be written where it was
// saved").
bool save_document(DocumentKind kind, std::span<const uint8_t> text, const std::wstring& suggested_name,
                   std::wstring& path, std::wstring& message);

// 0 "", 1 "Nothing was added.", 2 "A file chooser could not be opened
// here.", any other "That model could not be added.".
const wchar_t* choice_message(int32_t code);

}  // namespace tarnwick::dopus
