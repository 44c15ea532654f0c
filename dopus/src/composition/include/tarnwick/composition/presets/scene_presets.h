// The scene presets store: the user's named setups in presets.ini (the
// record text of preset_records.h, at most 256 values a setup). The text
// work is portable; loading and saving through the user store is
// scene_presets_store.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::dopus {

// The store's file name.
inline constexpr std::wstring_view presets_store_file = L"presets.ini";

// The record id of a setup: the 64-bit FNV-1a hash of its clean name in
// UTF-8 with A-Z lowered; 0 (no id) when the name cleans to nothing. Names
// that are the same preset have the same id.
uint64_t preset_record_id(std::u16string_view name);

// The removal transform of the store: the copy's text without the setups
// whose id is listed (a setup with id 0 is always kept), written in the
// store's form; empty text when nothing is to change (every setup kept, or
// something threw), which leaves the copy untouched.
std::string drop_presets_by_id(const std::string& text, std::span<const uint64_t> ids);

}  // namespace tarnwick::dopus
