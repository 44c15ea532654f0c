#include "viewer_window/motions/anim_files.h"

// Before the host headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

#include <filesystem>
#include <functional>
#include <utility>

#include "tarnwick/anim/timeline_text.h"
#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/file_chooser.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_mending.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/motions/motion_making.h"
#include "viewer_window/pane/remembered_choices.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

constexpr uint64_t kMaxAnimBytes = uint64_t(64) << 20;

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string_view text_of(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The host's save service checks what it writes with the kind's parser.
bool anim_text_parses(std::span<const uint8_t> text) {
    AnimAsset document;
    return parse_timeline(text_of(text), document);
}

void register_once() {
    static const bool once = [] {
        set_payload_freer(VWM_ANIM_FILE, [](WPARAM, LPARAM p) { delete reinterpret_cast<AnimFileAnswer*>(p); });
        set_document_parser(document_animation, &anim_text_parses);
        return true;
    }();
    (void)once;
}

bool shows_model_file(const ViewerState& s) { return s.content_kind == ContentKind::model && !s.file_path.empty(); }

bool same_path(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && !b.empty() && path_key(a) == path_key(b);
}

std::unique_ptr<AnimFileAnswer> run_save(std::unique_ptr<AnimFileAnswer> answer, const AnimAsset& document) {
    const std::string text = write_timeline(document);
    answer->text_hash = animation_text_hash(text);
    std::wstring chosen, message;
    answer->ok =
        ui::current_host()->save_document(document_animation, bytes_of(text), answer->chosen_path, chosen, message)
            ? 1
            : 0;
    answer->chosen_path = std::move(chosen);
    answer->message = std::move(message);
    return answer;
}

std::unique_ptr<AnimFileAnswer> run_load(std::unique_ptr<AnimFileAnswer> answer) {
    std::wstring chosen, message;
    if (!ui::current_host()->choose_document_path(document_animation, chosen, message)) {
        answer->message = std::move(message);
        return answer;
    }
    answer->chosen_path = chosen;
    // An absolute local path only, within the store's size limit, read
    // through one handle.
    const bool read = read_own_document(chosen, [&](std::string_view text) {
        read_chosen_anim(bytes_of(text), *answer);
        return true;
    });
    if (!read) answer->message = kAnimUnreadable;
    return answer;
}

bool start_anim_file_job(HWND window, std::function<std::unique_ptr<AnimFileAnswer>()> body) {
    return run_detached([window, body = std::move(body)]() mutable {
        std::unique_ptr<AnimFileAnswer> answer;
        try {
            answer = body();
        } catch (...) {
            answer.reset();
        }
        if (answer) post_record(window, VWM_ANIM_FILE, std::move(answer), RecordRetry{});
    });
}

void refresh(DisplayPanel& panel, const AnimFileCard& card, HWND window) {
    refresh_anim_file_card(panel, card);
    if (window) InvalidateRect(window, nullptr, FALSE);
}

uint64_t saved_digest(const ViewerState& s) { return s.saved_anim_hash ? s.saved_anim_hash->load() : 0; }

}  // namespace

std::wstring default_anim_path(const std::wstring& model_path) {
    if (model_path.empty() || model_path.back() == L'\\' || model_path.back() == L'/') return {};
    std::filesystem::path p(model_path);
    if (!p.has_extension() || p.stem().empty()) return model_path + L".twanim";
    p.replace_extension(L".twanim");
    return p.wstring();
}

bool read_chosen_anim(std::span<const uint8_t> bytes, AnimFileAnswer& answer) {
    answer.ok = 0;
    AnimAsset document;
    if (bytes.empty() || bytes.size() > kMaxAnimBytes || !parse_timeline(text_of(bytes), document)) {
        answer.message = kAnimUnreadable;
        return false;
    }
    answer.text_hash = animation_text_hash(write_timeline(document));
    answer.animation = std::move(document);
    answer.ok = 1;
    answer.message.clear();
    return true;
}

void save_anim_file(ViewerState& s, HWND window) {
    AnimWindowState& a = s.anim;
    register_once();
    if (!has_animation_to_save(s) || a.anim_file_job_running) return;
    auto answer = std::make_unique<AnimFileAnswer>();
    answer->loaded = 0;
    answer->path = s.file_path;
    answer->chosen_path = a.anim_file_path.empty() ? default_anim_path(s.file_path) : a.anim_file_path;
    auto shared = std::make_shared<std::unique_ptr<AnimFileAnswer>>(std::move(answer));
    auto document = std::make_shared<const AnimAsset>(build_anim_record(s));
    a.anim_file_job_running =
        start_anim_file_job(window, [shared, document] { return run_save(std::move(*shared), *document); });
    if (!a.anim_file_job_running) {
        a.anim_file_message = kAnimNotWritten;
        a.message_digest = saved_digest(s);
    }
    refresh(s.display_panel, anim_file_card(s), window);
}

void load_anim_file(ViewerState& s, HWND window) {
    AnimWindowState& anim = s.anim;
    register_once();
    if (!shows_model_file(s) || anim.anim_file_job_running) return;
    auto answer = std::make_unique<AnimFileAnswer>();
    answer->loaded = 1;
    answer->path = s.file_path;
    auto shared = std::make_shared<std::unique_ptr<AnimFileAnswer>>(std::move(answer));
    anim.anim_file_job_running = start_anim_file_job(window, [shared] { return run_load(std::move(*shared)); });
    refresh(s.display_panel, anim_file_card(s), window);
}

void anim_file_landed(ViewerState& s, HWND window, LPARAM lparam) {
    std::unique_ptr<AnimFileAnswer> answer = take_record<AnimFileAnswer>(VWM_ANIM_FILE, lparam);
    finish_anim_file(s, window, std::move(answer));
}

void finish_anim_file(ViewerState& s, HWND window, std::unique_ptr<AnimFileAnswer> answer) {
    AnimWindowState& a = s.anim;
    a.anim_file_job_running = false;
    if (answer && same_path(answer->path, s.file_path) && shows_model_file(s)) {
        if (answer->ok && answer->loaded) {
            set_clip_playing(s, window, false);
            adopt_anim_asset(s.scene, s.animation, s.light_drives, s.display_panel, s.anim,
                             std::move(answer->animation));
            remake_file_motions(s.animation.motions, s.motions, s.motion_box, window, &s.scene, repair_motion_on(s));
            commit_history_step(s);
            save_animation(s);
            apply_timeline_settings(s.ticks, s.display_panel, s.animation.settings, transport_facts(s));
            sync_camera_list(camera_list_of(s), s.display_panel);
        }
        if (answer->ok) {
            a.anim_file_path = answer->chosen_path;
            a.reaffirm_pending = false;
            a.file_digest = answer->text_hash;
            OwnFileChoice choice;
            choice.state = 1;
            choice.path = answer->chosen_path;
            remember_own_file(s.file_path, s.rig_choice_writers, OwnFile::Animation, choice);
            TW_INFO("anim: {} {}", answer->loaded ? "loaded from" : "saved in", narrow(answer->chosen_path));
        }
        a.anim_file_message = answer->ok ? std::wstring() : answer->message;
        a.message_digest = saved_digest(s);
    }
    refresh(s.display_panel, anim_file_card(s), window);
    if (window) UpdateWindow(window);
}

}  // namespace tarnwick::dopus
