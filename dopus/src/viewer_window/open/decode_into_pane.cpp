#include "viewer_window/open/decode_into_pane.h"
#include "viewer_window/open/raw_layout_open.h"

#include <algorithm>
#include <array>
#include <exception>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/crash_report.h"
#include "tarnwick/texture/texture_prepare.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_base/job_failure.h"
#include "viewer_window/control/script_card.h"
#include "viewer_window/handles/light_handle_points.h"
#include "viewer_window/jobs/job_start.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/decode_file.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/opened_files.h"
#include "viewer_window/open/setup_memory.h"
#include "viewer_window/pane/remembered_choices.h"
#include "viewer_window/state/history_stacks.h"
#include "viewer_window/state/open_options.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/state/window_proc.h"
#include "viewer_window/state/window_queries.h"

namespace tarnwick::dopus {

namespace {

const char16_t kDecodingText[] = u"Decoding the model\u2026";

// The card's text: wide characters are UTF-16 units on Windows.
std::u16string to_u16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// The decoders' cancel callback: stop when the job's keep-going test says
// so (a newer open took over) or the host's stop event is signalled.
struct DecodeCancel {
    const std::function<bool()>* keep_going = nullptr;
    HANDLE stop = nullptr;
};

bool decode_cancelled(void* user) {
    const auto* c = static_cast<const DecodeCancel*>(user);
    if (!c) return false;
    if (c->keep_going && *c->keep_going && !(*c->keep_going)()) return true;
    return is_signalled(c->stop);
}

// The decode as a job runs it (a decode that throws is handed back failed
// by the job's starter, start_ticketed_decode).
std::unique_ptr<LoadedFile> run_decode(const DecodeRequest& request, const std::function<bool()>& keep_going,
                                       bool first_frame) {
    DecodeCancel cancel{&keep_going, request.stop_event};
    auto out = std::make_unique<LoadedFile>(decode_file(request, &decode_cancelled, &cancel));
    if (first_frame && out->kind == Load_Model && !out->cancelled && !decode_cancelled(&cancel))
        render_first_frame(*out, request, &decode_cancelled, &cancel);
    return out;
}

}  // namespace

DecodeRequest decode_request_for(const ViewerState& s, HWND window, const wchar_t* path, const OpenOptions& options) {
    DecodeRequest r;
    r.path = path ? path : L"";
    r.mapping = s.opening.channel_mapping;
    r.stop_event = s.host_abort_event.raw;
    r.stop_event_owner = s.host_abort_event.shared;
    const uint64_t pane = pane_size_packed(window);
    r.width = int32_t(pane & 0xFFFFFFFFu);
    r.height = int32_t(pane >> 32);
    r.capacity = int32_t(request_capacity(uint32_t(std::max(r.width, r.height)), 4096));
    r.wants_first_frame = options.first_frame;
    r.pane_gamma = s.image_fit.gamma;
    // The first frame with the setup and lens the pane will render with.
    r.setup = std::make_shared<const SceneState>(s.scene_state);
    r.vertical_fov = s.camera_view.vertical_fov;
    r.bare = options.options[Open_Bare];
    r.character_name = s.settings.character_name;
    return r;
}

namespace {

// The shown content goes: the pane shows nothing until the new file is
// adopted (the loading card over the background).
void clear_content(ViewerState& s) {
    s.content_kind = ContentKind::nothing;
    s.demo_scene_shown = false;
    s.shown_image = ShownImage{};
    s.scene = Scene{};
    s.objects.clear();
    // A composition in flight belongs to the scene being replaced.
    abandon_pending_composition(s);
    s.composition.note.clear();
    s.shown_frame.reset();
    s.frame_width = s.frame_height = 0;
    s.opening.camera_bookmarks = BookmarkSlots{};
}

// The file being left goes for `path`: its setup is saved when the open
// asks so (Open_Save_Leaving) and the file left was the user's, its captures stop,
// the pane is emptied and `path` becomes the current file.
void leave_shown_content(ViewerState& s, HWND window, const wchar_t* path, const bool* flags) {
    note_current_file(s.opening, path);
    // The setup of the file being left is kept before it goes (its other
    // per-file records come with their own packages), unless it was not the
    // user's; then the new file's mark replaces the one left.
    if (flags[Open_Save_Leaving])
        save_scene_memory_now(scene_memory_save(s), s.file_records, s.scene_record_writers, s.scene_memory_written,
                              s.scene_memory_writers);
    s.opening.transient_file = flags[Open_Transient];
    if (!flags[Open_Keep_Mapping]) s.opening.channel_mapping.clear();
    // What renders or records the scene being left stops with it, and a
    // script editing it ends: its next line would find no model.
    abandon_captures(s, window);
    end_replaced_script(s, window);
    clear_content(s);
    // The frame pacing measured on the scene being left starts again.
    reset_frame_statistics(s.pane_frame);
    RemovePropW(window, L"Tarnwick.FrameShown");
    // Nothing is shown until the new file is: the host's title names none.
    hand_title_to_host(window, L"", false);
}

// A preview picture goes (its open ended without the whole picture) from
// the window's shown image and content kind.
void drop_preview(ShownImage& image, ContentKind& kind) {
    if (!image.preview) return;
    image = ShownImage{};
    if (kind == ContentKind::picture) kind = ContentKind::nothing;
}

// Ends an open whose result was adopted (or failed to be).
void finish_open(ViewerState& s, HWND window, const PendingOpen& open, bool shown) {
    s.opening.last_open_ok = shown;
    if (s.cannot_open_card.kind == PaneStatusCard::Loading) s.cannot_open_card.show(PaneStatusCard::None, u"");
    TW_INFO("viewer: {} {}", printable_path(open.path.c_str()), shown ? "loaded" : "failed");
    // The file goes into the recent list once shown, when its open asked so
    // (the demo scene's does not).
    if (shown && open.options[Open_Remember_Recent] && shows_users_file(s.opening))
        note_opened_file(s, s.file_path);
    // A host that hands its files to the export agent says when none runs.
    if (shown) refresh_agent_notice(s.pane_message, s.panel_notice, s.display_panel, window);
    // The mode last chosen for files of this kind comes back.
    if (shown) restore_remembered_mode(remembered_mode(s), s.display_panel, s.image_panel);
    // A model with geometry and anything else keep separate light-editing
    // switches: the rail shows the one now in force.
    show_light_editing_on_rail(s.handles, s.settings, model_view_with_geometry(s), s.display_panel);
    if (open.then) open.then(shown);
    // The file as it is now shown is the history's baseline, so that the
    // first edit after the open is a step of its own (the window commits
    // only after the messages that may end an edit).
    if (shown) commit_history_step(s);
    InvalidateRect(window, nullptr, FALSE);
}

}  // namespace

bool decode_into_pane(ViewerState& s, HWND window, const wchar_t* path, const OpenOptions& options) {
    TW_INFO("viewer: opening {}", path ? printable_path(path) : std::string("<null>"));
    // An open still decoding is overtaken: it ends here, not shown, as a
    // parked open does when another replaces it, so whoever waits on it (a
    // control job, a script) hears that it ended. Its continuation runs once
    // this open is under way, so an open it starts overtakes this one.
    std::function<void(bool)> overtaken;
    if (s.pending_open) overtaken = std::move(s.pending_open->then);
    if (!options.keep_shown) leave_shown_content(s, window, path, options.options);
    s.load_progress.mark_start(GetTickCount64());
    s.cannot_open_card.show(PaneStatusCard::Loading, kDecodingText);

    DecodeRequest request = decode_request_for(s, window, path, options);
    // The shown picture's mapping is not the new file's (an open that keeps
    // what is shown clears it from the window once its file is adopted).
    if (!options.options[Open_Keep_Mapping]) request.mapping.clear();
    if (!s.decode_slot) s.decode_slot = std::make_shared<LoadBox>();
    const uint64_t ticket = ++s.decode_ticket;
    s.decode_slot->begin(ticket);

    auto open = std::make_unique<PendingOpen>();
    open->ticket = ticket;
    open->path = request.path;
    for (size_t i = 0; i < open->options.size(); ++i) open->options[i] = options.options[i] ? 1 : 0;
    open->keep_shown = options.keep_shown;
    open->then = options.then;
    s.pending_open = std::move(open);
    SetTimer(window, kLoadProgressTimer, 40, nullptr);

    const DWORD ui_thread = GetCurrentThreadId();
    start_ticketed_decode(
        s.decode_slot, ticket, window, VWM_DECODED, nullptr,
        [request = std::move(request), ui_thread, slot = s.decode_slot, ticket, window,
         keep_shown = options.keep_shown](std::function<bool()> keep_going) {
            // On the UI thread (no worker could be had) no first frame is
            // rendered and no preview decoded: the pane asks for its frame
            // when it paints, and a preview would only add to the wait. An
            // open that keeps what is shown until it succeeds shows no
            // preview over it either.
            const bool on_worker = GetCurrentThreadId() != ui_thread;
            DecodeRequest job_request = request;
            if (on_worker && !keep_shown)
                job_request.preview = [slot, ticket, window](std::unique_ptr<LoadedFile> preview) {
                    hand_back_ticketed(*slot, std::move(preview), ticket, window, VWM_DECODED);
                };
            return run_decode(job_request, keep_going, on_worker);
        },
        [&s] { s.load_progress.tick(true); });
    if (overtaken) overtaken(false);
    return true;
}

void adopt_decoded(ViewerState& s, HWND window) {
    if (!s.decode_slot) return;
    std::unique_ptr<LoadedFile> file = s.decode_slot->take();
    if (!file || !s.pending_open || s.pending_open->ticket != file->ticket) return;
    if (file->preview) {
        // The picture fitted to the pane shows while the whole one decodes;
        // the open goes on.
        if (file->kind == Load_Image) adopt_picture(s, window, *file);
        return;
    }
    std::unique_ptr<PendingOpen> open = std::move(s.pending_open);
    if (open->keep_shown) {
        // Only a file that decoded replaces what is shown; on a failure the
        // pane, its scene and its revision stay as they were.
        if (file->cancelled || (file->kind != Load_Image && file->kind != Load_Model)) {
            if (!file->message.empty())
                TW_INFO("viewer: {}: {}", printable_path(open->path.c_str()), narrow(file->message));
            finish_open(s, window, *open, false);
            return;
        }
        std::array<bool, 6> flags{};
        for (size_t i = 0; i < flags.size(); ++i) flags[i] = open->options[i] != 0;
        leave_shown_content(s, window, open->path.c_str(), flags.data());
    }
    // A preview shown for this open goes unless the whole picture replaces it.
    if (file->kind != Load_Image || file->cancelled) drop_preview(s.shown_image, s.content_kind);
    bool shown = false;
    try {
        shown = adopt_loaded_file(s, window, *file);
    } catch (...) {
        s.cannot_open_card.show(PaneStatusCard::CannotOpen, to_u16(widen(job_failure_text(std::current_exception()))));
        shown = false;
    }
    finish_open(s, window, *open, shown);
}

bool adopt_loaded_file(ViewerState& s, HWND window, LoadedFile& file) {
    if (file.cancelled) return false;
    forget_script_results(s.display_panel, s.scripts);
    s.opening.downloaded = file.downloaded != 0;
    // The blocked card, which takes the mark off, is offered as the file
    // opens, not only once the panel is first pressed.
    s.display_panel.set_blocked_file(s.opening.downloaded ? std::u16string(file.path.begin(), file.path.end())
                                                          : std::u16string());
    s.opening.file_bytes = file.size;
    platform::crash_note_current_file(file.path.c_str(), file.size);
    switch (file.kind) {
    case Load_Image:
        return adopt_picture(s, window, file);
    case Load_Model:
        return adopt_mesh(s, window, file);
    default:
        // A headerless grid or a tree of an unknown node type shows the
        // form that describes its layout.
        s.opening.probed_width = file.probe_width;
        s.opening.probed_height = file.probe_height;
        s.cannot_open_card.show(PaneStatusCard::CannotOpen, to_u16(file.message));
        if (file.kind == Load_Grid_Needs_Layout)
            show_raw_layout_form(s.raw_volume, s.cannot_open_card, file.path, file.size);
        if (file.kind == Load_Octree_Needs_Layout)
            show_node_layout_form(s.raw_volume, s.cannot_open_card, file.path, file.size);
        return false;
    }
}

}  // namespace tarnwick::dopus
