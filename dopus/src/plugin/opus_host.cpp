#include "plugin/opus_host.h"

#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "plugin/configure_window.h"
#include "tarnwick/base/log.h"
#include "tarnwick/platform/render_client.h"
#include "tarnwick/viewer/character_library.h"
#include "tarnwick/viewer/file_chooser.h"
#include "tarnwick/viewer/host_services.h"
#include "tarnwick/viewer/log_sinks.h"
#include "tarnwick/viewer/scene_presets_store.h"
#include "tarnwick/viewer/shell_open.h"
#include "tarnwick/viewer/shot_template_store.h"

namespace tarnwick::dopus {

HMODULE plugin_module() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&plugin_module), &module);
    return module;
}

OpusHost& opus_host() {
    static OpusHost host;
    return host;
}

bool OpusHost::open_target(const wchar_t* target) {
    if (!target || !*target) return false;
    if (shell_stub_enabled()) {
        count_shell_stub_open();
        return true;
    }
    const auto result =
        reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, L"open", target, nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) return true;
    TW_WARN("host: the shell refused to open the target (code {})", result);
    return false;
}

std::wstring OpusHost::clipboard_text() { return read_clipboard_text(owner_, kOpusClipboardLimit); }

bool OpusHost::copy_text(const std::wstring& text) {
    const bool done = write_clipboard_text(owner_, text);
    if (!done) TW_WARN("host: the clipboard refused the copy");
    return done;
}

std::wstring OpusHost::notices_path() { return notices_path_beside(plugin_module()); }

std::wstring OpusHost::log_path() { return log_file_path(); }

std::vector<ShotTemplate> OpusHost::shot_templates() { return read_shot_templates(); }

bool OpusHost::save_shot_templates(const std::vector<ShotTemplate>& templates) {
    return dopus::save_shot_templates(templates);
}

std::vector<ScenePreset> OpusHost::scene_presets() { return load_scene_presets(); }

bool OpusHost::save_scene_presets(const std::vector<ScenePreset>& presets) {
    return dopus::save_scene_presets(presets);
}

bool OpusHost::add_character(std::wstring& message) { return add_character_for_host(message); }

bool OpusHost::ask_model_to_add(std::wstring& path, std::wstring& message) {
    const ChoiceResult result = choose_model_to_add(path);
    message = choice_message(int32_t(result));
    return result == ChoiceResult::chosen;
}

bool OpusHost::ask_scene_to_open(std::wstring& path, std::wstring& message) {
    const ChoiceResult result = choose_scene_to_open(path);
    message = choice_message(int32_t(result));
    return result == ChoiceResult::chosen;
}

bool OpusHost::save_document(DocumentKind kind, std::span<const uint8_t> text, const std::wstring& suggested_name,
                             std::wstring& path, std::wstring& message) {
    return dopus::save_document(kind, text, suggested_name, path, message);
}

bool OpusHost::choose_document_path(DocumentKind kind, std::wstring& path, std::wstring& message) {
    return dopus::choose_document_path(kind, path, message);
}

bool OpusHost::thumbnail_card_state(ui::ThumbnailCardState& state) {
    configure_thumbnail_state(state);
    return true;
}

bool OpusHost::apply_thumbnail_control(int32_t control, std::wstring& message) {
    return apply_configure_thumbnail_control(control, message);
}

void OpusHost::host_changed() {
    HWND window = notify_window_;
    if (window && IsWindow(window)) PostMessageW(window, kOpusNotifyMessage, 0, LPARAM(notify_data_));
}

}  // namespace tarnwick::dopus
