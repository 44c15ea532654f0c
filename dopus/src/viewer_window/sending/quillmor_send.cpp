#include "viewer_window/sending/quillmor_send.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/ids/capture_ids.h"
#include "tarnwick/script/scene_script.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/state/file_stem.h"
#include "viewer_window/state/object_list.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

constexpr const char* kNotSignedIn = "Quillmor is not signed in";

// Queued records still waiting when the window goes are freed by the drain.
void register_freers() {
    static const bool once = [] {
        set_payload_freer(VWM_SEND_SESSION, [](WPARAM, LPARAM p) { delete reinterpret_cast<SendSession*>(p); });
        set_payload_freer(VWM_SEND_DONE, [](WPARAM, LPARAM p) { delete reinterpret_cast<SendDone*>(p); });
        return true;
    }();
    (void)once;
}

struct SceneSendJob {
    HWND window = nullptr;
    SendRequest request;
    std::optional<script::SceneScript> script;  // written as text on the job
    std::shared_ptr<const std::vector<uint8_t>> frame;
    uint32_t width = 0, height = 0;
    SendChoices choices;
};

void run_scene_send(SceneSendJob& job) {
    auto done = std::make_unique<SendDone>();
    const QuillmorSession session = find_quillmor();
    if (session.running) {
        if (job.script) job.request.script = script::write_scene_script(*job.script);
        if (job.frame && frame_fits(job.frame->size(), job.width, job.height))
            job.request.still = encode_png(*job.frame, int32_t(job.width), int32_t(job.height), png_alpha_opaque);
        done->message = send_to_quillmor(session.app_path, job.request);
        record_quillmor_send(job.request.key, job.choices);
    } else {
        done->message = kNotSignedIn;
    }
    post_record(job.window, VWM_SEND_DONE, std::move(done));
}

// A script send's status: kept, and on the send status lines (the send
// card's line is set again from the scene send's status as the card is
// refreshed).
void show_script_send_status(SendState& send, DisplayPanel& panel, const std::wstring& text) {
    send.script_status = text;
    panel.set_send_status(std::u16string(text.begin(), text.end()));
}

int8_t* choice_of(SendChoices& c, size_t row) { return row == 0 ? &c.model : row == 1 ? &c.script : &c.still; }

}  // namespace

void refresh_send_card(const SendState& send, ContentKind kind, DisplayPanel& panel) {
    const SendChoices& c = send.choices;
    const std::wstring& status = send.status;
    const std::array<int8_t, 3> choices{c.model, c.script, c.still};
    panel.set_send_card(send.app_running && kind == ContentKind::model, choices, send.sending,
                                  std::u16string(status.begin(), status.end()));
}

void remembered_send_choices(SendState& send, DisplayPanel& panel, ContentKind kind, const std::wstring& file_path) {
    const auto found = send.remembered.find(path_key(file_path));
    send.choices = found != send.remembered.end() ? found->second : SendChoices{};
    refresh_send_card(send, kind, panel);
}

bool choose_send_part(SendState& send, DisplayPanel& panel, ContentKind kind, uint32_t id) {
    const uint32_t base = capture_ids::kSendTileBase;
    if (id < base || id > base + 5) return false;
    *choice_of(send.choices, (id - base) / 2) = (id - base) % 2 == 0 ? 1 : 0;
    send.status.clear();
    refresh_send_card(send, kind, panel);
    return true;
}

std::vector<std::wstring> scene_send_models(const std::wstring& open_path, std::span<const SceneObjectSource> objects) {
    std::vector<std::wstring> models;
    if (objects.empty() && !open_path.empty()) models.push_back(open_path);
    for (const SceneObjectSource& o : objects)
        if (!o.path.empty() && std::find(models.begin(), models.end(), o.path) == models.end()) models.push_back(o.path);
    return models;
}

bool frame_fits(uint64_t bytes, uint32_t width, uint32_t height) {
    return width > 0 && height > 0 && bytes >= uint64_t(width) * uint64_t(height) * 4;
}

void request_quillmor_session(SendState& send, HWND window) {
    register_freers();
    const bool first = !send.session_asked;
    send.session_asked = true;
    run_detached([window, first] {
        auto answer = std::make_unique<SendSession>();
        const QuillmorSession session = find_quillmor();
        answer->app_path = session.app_path;
        answer->app_running = session.running;
        if (first) {
            answer->sends = read_quillmor_sends();
            answer->sends_loaded = true;
        }
        post_record(window, VWM_SEND_SESSION, std::move(answer));
    });
}

void start_quillmor_send(ViewerState& s, HWND window, SceneScriptOf scene_script) {
    if (s.content_kind != ContentKind::model || s.send.sending || s.send.app_path.empty()) return;
    register_freers();
    auto job = std::make_shared<SceneSendJob>();
    job->window = window;
    job->choices = s.send.choices;
    job->request.key = path_key(s.file_path);
    job->request.name = file_stem(s.file_path);
    if (job->choices.model > 0) job->request.models = scene_send_models(s.file_path, s.objects);
    if (job->choices.script > 0) {
        give_script_ids(s.content_kind, s.objects, s.composition);
        job->script = scene_script(s);
    }
    if (job->choices.still > 0 && s.shown_frame) {
        job->frame = s.shown_frame;
        job->width = uint32_t(std::max(0, s.frame_width));
        job->height = uint32_t(std::max(0, s.frame_height));
    }
    s.send.remembered[job->request.key] = job->choices;
    s.send.sending = true;
    s.send.status = L"Sending";
    refresh_send_card(s.send, s.content_kind, s.display_panel);
    if (!run_detached([job] { run_scene_send(*job); })) {
        s.send.sending = false;
        s.send.status = L"Not sent";
        refresh_send_card(s.send, s.content_kind, s.display_panel);
    }
    InvalidateRect(window, nullptr, FALSE);
}

void start_quillmor_script_send(SendState& send, DisplayPanel& panel, ContentKind kind, HWND window,
                                const ScriptSend& script) {
    if (send.sending) return;
    SendRequest request;
    request.name = script.name.empty() ? L"script" : file_stem(script.name);
    request.key = L"script:" + (script.path.empty() ? request.name : path_key(script.path));
    request.script = narrow(std::wstring(script.text.begin(), script.text.end()));
    if (request.script.empty()) return;
    register_freers();
    send.sending = true;
    show_script_send_status(send, panel, L"Sending");
    refresh_send_card(send, kind, panel);
    if (!run_detached([window, request = std::move(request)] {
            auto done = std::make_unique<SendDone>();
            done->script_send = true;
            const QuillmorSession session = find_quillmor();
            done->message = session.running ? send_to_quillmor(session.app_path, request) : kNotSignedIn;
            post_record(window, VWM_SEND_DONE, std::move(done));
        })) {
        send.sending = false;
        show_script_send_status(send, panel, L"Not sent");
        refresh_send_card(send, kind, panel);
    }
    InvalidateRect(window, nullptr, FALSE);
}

LRESULT on_send_session(ViewerState* s, HWND window, LPARAM lparam) {
    std::unique_ptr<SendSession> answer = take_record<SendSession>(VWM_SEND_SESSION, lparam);
    if (!s || !answer) return 0;
    s->send.app_path = std::move(answer->app_path);
    s->send.app_running = answer->app_running;
    if (answer->sends_loaded) {
        for (auto& [key, choices] : answer->sends) s->send.remembered.emplace(key, choices);
        remembered_send_choices(s->send, s->display_panel, s->content_kind, s->file_path);
    }
    refresh_send_card(s->send, s->content_kind, s->display_panel);
    InvalidateRect(window, nullptr, FALSE);
    return 0;
}

LRESULT on_send_done(ViewerState* s, HWND window, LPARAM lparam) {
    std::unique_ptr<SendDone> done = take_record<SendDone>(VWM_SEND_DONE, lparam);
    if (!s || !done) return 0;
    s->send.sending = false;
    const std::wstring text = done->message.empty() ? L"In Quillmor" : widen(done->message);
    if (done->script_send)
        show_script_send_status(s->send, s->display_panel, text);
    else
        s->send.status = text;
    refresh_send_card(s->send, s->content_kind, s->display_panel);
    InvalidateRect(window, nullptr, FALSE);
    return 0;
}

}  // namespace tarnwick::dopus
