#include "viewer_window/sending/host_scene_choice.h"

#include <memory>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"

namespace tarnwick::dopus {

bool host_asks_on_a_job() { return !ui::current_host()->writes_own_files(); }

HostChoice ask_host_scene_now() {
    HostChoice choice;
    choice.kind = 2;
    try {
        choice.answer = ui::current_host()->ask_scene_to_open(choice.first_text, choice.second_text) ? 1 : 0;
    } catch (...) {
        choice.answer = 0;
    }
    return choice;
}

bool host_adds_models() { return ui::current_host()->allows_composing(); }

HostChoice ask_host_model_now() {
    HostChoice choice;
    choice.kind = 1;
    try {
        choice.answer = ui::current_host()->ask_model_to_add(choice.first_text, choice.second_text) ? 1 : 0;
    } catch (...) {
        choice.answer = 0;
    }
    return choice;
}

bool ask_host_model_on_job(HWND window, const std::wstring& model) {
    return run_detached([window, model] {
        auto choice = std::make_unique<HostChoice>(ask_host_model_now());
        choice->third_text = model;
        post_record(window, VWM_HOST_CHOSEN, std::move(choice));
    });
}

HostChoice ask_host_characters_now() {
    HostChoice choice;
    choice.kind = 0;
    try {
        choice.answer = ui::current_host()->add_character(choice.second_text) ? 1 : 0;
    } catch (...) {
        choice.answer = 0;
    }
    return choice;
}

bool ask_host_characters_on_job(HWND window, std::vector<std::wstring> before) {
    return run_detached([window, before = std::move(before)] {
        auto choice = std::make_unique<HostChoice>(ask_host_characters_now());
        choice->list = before;
        post_record(window, VWM_HOST_CHOSEN, std::move(choice));
    });
}

bool deliver_scene_to_host(const std::string& text, const std::wstring& stem, std::wstring& message) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    try {
        return ui::current_host()->deliver_artefact(wire::ArtefactKind::Scene, wire::ArtefactFormat::Scene,
                                                    std::span<const uint8_t>(bytes, text.size()), stem, message);
    } catch (...) {
        return false;
    }
}

bool ask_host_scene_on_job(HWND window, const std::wstring& model) {
    return run_detached([window, model] {
        auto choice = std::make_unique<HostChoice>(ask_host_scene_now());
        choice->third_text = model;
        post_record(window, VWM_HOST_CHOSEN, std::move(choice));
    });
}

}  // namespace tarnwick::dopus
