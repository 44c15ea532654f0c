// Per-model side records: user store files named after the model's record
// id ("anim-", "scene-", "rig-" and ".where" records), so the viewer
// remembers a model's animation, scene state, rigs and paired own files
// without writing beside the model. The documents' texts are made and read by
// their owners: the typed operations take the owner's codec.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tarnwick/stores/side_record_kinds.h"
#include "tarnwick/stores/store_text.h"

namespace tarnwick::dopus {

// Names for the model's record id as 16 lower-case hex digits; empty when
// the id is 0.
std::wstring anim_record_name(std::wstring_view model_path);
std::wstring scene_record_name(std::wstring_view model_path);
std::wstring rig_record_name(std::wstring_view model_path, RigFile which);
std::wstring where_record_name(OwnFile which, std::wstring_view model_path);

// Writes the text as the record (first accepting root), or removes the
// record from both roots when `keep` is false. False for an empty name.
bool save_side_record(const std::wstring& name, bool keep, const std::string& text);
// Tries both copies (within `cap`), the newer file first (the roaming copy on
// equal times); true when `parse` accepted one.
bool read_side_record(const std::wstring& name, uint64_t cap, const std::function<bool(std::string_view)>& parse);

// The animation document, kept rig, override rig and weight-paint draft
// records (64 MiB cap). A document that holds nothing removes its record.
template <typename Doc>
bool save_document_for(const std::wstring& name, const Doc& doc, const RecordCodec<Doc>& codec) {
    try {
        if (name.empty()) return false;
        if (!codec.holds_something(doc)) return save_side_record(name, false, {});
        return save_side_record(name, true, codec.write(doc));
    } catch (...) {
        return false;
    }
}
template <typename Doc>
bool read_document_for(const std::wstring& name, Doc& out, const RecordCodec<Doc>& codec) {
    return read_side_record(name, side_record_read_cap,
                            [&](std::string_view text) { return codec.parse(text, out); });
}

// The scene record: the scene text unchanged (an empty text removes it),
// read with a 4 MiB cap.
bool save_scene_record_for(std::wstring_view model_path, const std::string& scene_text);
bool read_scene_record_for(std::wstring_view model_path, const std::function<bool(std::string_view)>& parse);

// The ".where" record: the own file's UTF-8 path, or "-" for state 2, and a
// line feed; state 0 removes it. A state-1 path that is empty or holds a line
// break or control character is refused and the stored record kept.
bool save_own_file_choice(OwnFile which, std::wstring_view model_path, const OwnFileChoice& choice);
OwnFileChoice read_own_file_choice(OwnFile which, std::wstring_view model_path);

// Last-write times (100 ns since 1601), 0 when missing.
uint64_t newest_record_time(const std::wstring& name);
uint64_t rig_record_time(std::wstring_view model_path, RigFile which);
uint64_t file_write_time(const std::wstring& path);

// The model path with its extension replaced by ".twanim" / ".twrig";
// empty for an empty path, one ending in a separator, or a file name whose
// only '.' comes first.
std::wstring sibling_anim_path(std::wstring_view model_path);
std::wstring sibling_rig_path(std::wstring_view model_path);

// An own document beside the model or named by a ".where" record: only an
// absolute local path (is_local_store_path), of 1 byte to 64 MiB, read whole
// with one read and handed to `parse`.
bool read_own_document(const std::wstring& path, const std::function<bool(std::string_view)>& parse);

}  // namespace tarnwick::dopus
