/*
 * Answers the requests that reach the agent's server and runs the process that serves them.
 * run_agent claims the role, creates the stop signal and then hands the handler table to the
 * server, which calls back into the functions here. Writes and bundles share one way of finding
 * the export folder, and a write goes to the connection's open bundle first if there is one.
 * Handlers report their outcome as a DoneStatus and log the details. The thumbnail refresh is the
 * one job that goes on after its handler has answered.
 */
#include "agent_mode.h"

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <mutex>

#include "agent_bundle.h"
#include "agent_files.h"
#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/character_library.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/file_chooser.h"
#include "tarnwick/viewer/log_sinks.h"
#include "tarnwick/viewer/settings_changes.h"
#include "tarnwick/viewer/shell_open.h"
#include "tarnwick/viewer/store_pruning.h"
#include "tarnwick/wire/text.h"
#include "thumbnail_refresh.h"

// TW_PRODUCT_URL and TW_DOCS_URL, the product's pages, are settings of the
// build (app/src/agent/CMakeLists.txt).

namespace tarnwick::app {

namespace {

using wire::ArtefactFormat;
using wire::ArtefactKind;
using wire::DoneStatus;

// Held for the whole run of every handler that shows a dialog, writes a file
// or changes a bundle: one of them at a time, whichever connection asks.
std::mutex g_handler_lock;
// Set while a thumbnail refresh runs.
std::atomic<bool> g_refreshing{false};

// The folder chooser's three outcomes.
enum class FolderChoice { chosen, cancelled, failed };

// A "chosen" result with an empty path counts as failed, so a caller that sees chosen can rely on
// having a path.
FolderChoice choose_export_folder(std::wstring& path) {
    switch (dopus::choose_folder(nullptr, L"Where should Tarnwick save exports?", path)) {
    case dopus::ChoiceResult::chosen: return path.empty() ? FolderChoice::failed : FolderChoice::chosen;
    case dopus::ChoiceResult::cancelled: return FolderChoice::cancelled;
    default: return FolderChoice::failed;
    }
}

// Hands over both the settings as read and a copy that differs only in export_dir, so the save can
// tell which value changed.
void remember_export_folder(const std::wstring& folder) {
    const dopus::ViewerSettings before = dopus::read_viewer_settings();
    dopus::ViewerSettings after = before;
    after.export_dir = narrow(folder);
    dopus::save_viewer_settings_serialised(after, before);
    TW_INFO("agent: exports will go to {} until that is reset", narrow(folder));
}

// The folder exports go to, or empty with the status that says why.
std::wstring export_folder(bool choose, const char* word, DoneStatus& status) {
    // Starts as a refusal, so the failing returns below need not set it; only a cancelled chooser
    // and the successes change it.
    status = DoneStatus::DestinationRefused;
    const std::wstring stored = widen(dopus::read_viewer_settings().export_dir);
    if (choose) {
        std::wstring chosen;
        switch (choose_export_folder(chosen)) {
        case FolderChoice::cancelled:
            TW_INFO("agent: the folder chooser was closed without a choice");
            status = DoneStatus::Cancelled;
            return {};
        case FolderChoice::failed: return {};
        case FolderChoice::chosen: break;
        }
        // Tested before the folder is remembered, so a choice that fails here leaves the stored
        // setting untouched.
        if (!is_real_directory(chosen)) {
            TW_WARN("agent: the chosen folder {} could not be resolved to a directory", narrow(chosen));
            return {};
        }
        remember_export_folder(chosen);
        status = DoneStatus::Ok;
        return chosen;
    }
    if (is_real_directory(stored)) {
        status = DoneStatus::Ok;
        return stored;
    }
    // An empty setting just means none was made and is not worth a warning. A stored folder that
    // is missing for now stays in the settings and is tried again at the next export.
    if (!stored.empty())
        TW_WARN("agent: the stored export folder {} is not a directory this process can write, so this {} goes to "
                "the default folder instead",
                narrow(stored), word);
    std::wstring fallback = default_export_folder();
    if (fallback.empty()) {
        TW_WARN("agent: the default export folder under Documents could not be created");
        return {};
    }
    status = DoneStatus::Ok;
    return fallback;
}

// The name depends on where the file goes. For the stem "fox", a turntable in GIF format becomes
// fox_turntable.gif in the export folder, or fox_turntable_1.gif if that is taken, but plain
// fox.gif inside a bundle. Without a usable stem the first would be tarnwick_turntable.gif and the
// second is refused.
DoneStatus agent_write(uint64_t connection, ArtefactKind kind, ArtefactFormat format, std::span<const uint8_t> bytes,
                       bool choose, std::string_view sent_stem) {
    std::lock_guard hold(g_handler_lock);
    const char* kind_name = wire::artefact_kind_name(kind);
    std::wstring stem = widen(AGENT_DEFAULT_STEM);
    // Remembers whether the stem came from the client, because the default is good enough outside
    // a bundle but not inside one.
    bool usable_stem = false;
    if (!sent_stem.empty()) {
        if (wire::is_plain_name(sent_stem)) {
            stem = widen(sent_stem);
            usable_stem = true;
        } else {
            TW_WARN("agent: the stem sent for this {} is not a plain name; using {} instead", kind_name,
                    "the product's own");
        }
    }
    // An open bundle decides the folder by itself; `choose` is then ignored and no dialog appears.
    std::wstring folder = bundle_current_folder(connection);
    if (folder.empty()) {
        // The suffix tells apart different kinds made from one stem. Bundle entries go without it
        // because the client names each of them.
        stem += artefact_suffix(kind);
        DoneStatus status;
        folder = export_folder(choose, kind_name, status);
        if (folder.empty()) return status;
    } else if (!usable_stem) {
        TW_WARN("agent: a bundle entry arrived without a usable name; refusing rather than putting an unnumbered "
                "file in the run folder");
        return DoneStatus::DestinationRefused;
    }
    const std::wstring written = write_new_file(folder, stem, artefact_extension(format), bytes);
    // Empty bytes also end here, since write_new_file gives an empty path for them.
    if (written.empty()) {
        TW_WARN("agent: nothing could be written into {} - the folder exists but refused every name this {} could "
                "be given",
                narrow(folder), kind_name);
        return DoneStatus::DestinationRefused;
    }
    TW_INFO("agent: wrote {} ({} bytes)", narrow(written), bytes.size());
    return DoneStatus::Ok;
}

// Saves where the user says, so neither an open bundle nor the stored export folder plays a part.
// `saved` is set only when the result is Ok.
DoneStatus agent_save_with_dialog(ArtefactKind kind, ArtefactFormat format, std::span<const uint8_t> bytes,
                                  std::string_view sent_stem, std::string_view suggested_folder, std::string& saved) {
    // Kind and format must agree: a rig in JSON format is refused just as a still picture is. This
    // is settled before the lock is taken, so a bad request doesn't wait behind someone else's
    // open dialog.
    const bool rig = kind == ArtefactKind::Rig && format == ArtefactFormat::Rig;
    const bool animation = kind == ArtefactKind::Animation && format == ArtefactFormat::Animation;
    if (!rig && !animation) {
        TW_WARN("agent: a save dialog was asked for a {}; only a rig or an animation is saved this way",
                wire::artefact_kind_name(kind));
        return DoneStatus::BadRequest;
    }
    std::lock_guard hold(g_handler_lock);
    const std::wstring stem = widen(wire::is_plain_name(sent_stem) ? sent_stem : AGENT_DEFAULT_STEM);
    const std::wstring folder = widen(suggested_folder);
    const dopus::DocumentKind document = rig ? dopus::document_rig : dopus::document_animation;
    // Suggests a full path when the client's folder exists, for example D:\work\fox plus the
    // document's extension, and otherwise the file name alone, which leaves the starting folder to
    // the dialog.
    const std::wstring suggested =
        (is_real_directory(folder) ? folder + L"\\" + stem : stem) + dopus::document_extension(document);
    std::wstring path;
    switch (dopus::save_document_as(document, bytes, suggested, path)) {
    case dopus::document_saved: break;
    case dopus::document_cancelled: return DoneStatus::Cancelled;
    case dopus::document_no_chooser: return DoneStatus::DestinationRefused;
    default:
        TW_WARN("agent: the {} could not be written where it was saved", wire::artefact_kind_name(kind));
        return DoneStatus::DestinationRefused;
    }
    // A save that reports success without a path can't be passed on to the client, so it is an
    // internal error and not a refusal.
    if (path.empty()) return DoneStatus::InternalError;
    saved = narrow(path);
    TW_INFO("agent: saved a {} ({} bytes) to {}", wire::artefact_kind_name(kind), bytes.size(), saved);
    return DoneStatus::Ok;
}

// Takes the lock that the bundle functions expect their caller to hold. `choose` matters only when
// a run is opened, and `name` only when a run or a group is.
DoneStatus agent_bundle(uint64_t connection, wire::BundleOp op, std::string_view name, bool choose) {
    std::lock_guard hold(g_handler_lock);
    switch (op) {
    case wire::BundleOp::Open: {
        DoneStatus status;
        const std::wstring base = export_folder(choose, "run", status);
        // The status from export_folder is passed on as it is, so a chooser closed by the user
        // reaches the client as Cancelled and no run is opened.
        if (base.empty()) return status;
        return open_run(connection, base, name);
    }
    case wire::BundleOp::OpenGroup: return open_group(connection, name);
    case wire::BundleOp::CloseGroup: return close_group(connection);
    case wire::BundleOp::Close: return close_bundle(connection);
    default: return DoneStatus::BadRequest;
    }
}

std::wstring program_folder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // When the buffer is too small, GetModuleFileNameW cuts the path and returns the buffer size,
    // so a result of MAX_PATH is a failure as much as 0 is.
    if (n == 0 || n >= MAX_PATH) return {};
    const std::wstring full(path, n);
    const size_t cut = full.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : full.substr(0, cut);
}

// Links are turned down through the reparse point attribute, and a missing file through
// INVALID_FILE_ATTRIBUTES.
bool is_regular_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

// The client sends an identifier and never a path; what is opened is worked out here. A target
// that can't be resolved leaves `path` empty, and that one test below turns it into a refusal.
DoneStatus agent_open(wire::OpenTargetId target) {
    const char* name = wire::open_target_name(target);
    std::wstring path;
    bool folder = false;
    switch (target) {
    case wire::OpenTargetId::Product: path = widen(TW_PRODUCT_URL); break;
    case wire::OpenTargetId::Docs: path = widen(TW_DOCS_URL); break;
    case wire::OpenTargetId::Notices: {
        const std::wstring notices = program_folder() + L"\\THIRD-PARTY-NOTICES.md";
        if (is_regular_file(notices)) path = notices;
        break;
    }
    case wire::OpenTargetId::LogFile: path = dopus::log_file_path(); break;
    case wire::OpenTargetId::CharacterFolder:
        path = widen(dopus::user_characters_dir());
        // Made first because a new user may not have the folder yet and the explore verb shows
        // only an existing one. If this fails, the shell call below reports it.
        if (!path.empty()) dopus::create_folders(path);
        folder = true;
        break;
    case wire::OpenTargetId::ExportFolder: {
        DoneStatus status;
        // Passing false keeps the chooser closed. The status isn't needed, since an empty path
        // already leads to the refusal below.
        path = export_folder(false, "folder", status);
        folder = true;
        break;
    }
    default: break;
    }
    if (path.empty()) {
        TW_WARN("agent: {} does not resolve to anything on this machine", name);
        return DoneStatus::DestinationRefused;
    }
    // Folders go through the explore verb, which shows only an existing
    // directory and never runs anything.
    const intptr_t code = folder ? dopus::shell_explore_folder(path.c_str()) : dopus::shell_open(path.c_str());
    // The shell's convention: values up to 32 are error codes, and larger ones mean success.
    if (code <= 32) {
        TW_WARN("agent: the shell refused to open {} (code {})", name, code);
        return DoneStatus::DestinationRefused;
    }
    TW_INFO("agent: opened {}", name);
    return DoneStatus::Ok;
}

DoneStatus agent_prune(wire::UserStoreId store, uint64_t id) {
    // The store function takes a list of ids, so the single id is wrapped in an array of one.
    const uint64_t ids[] = {id};
    if (!dopus::prune_user_store_here(store, ids)) return DoneStatus::DestinationRefused;
    TW_INFO("agent: removed a record from {}", wire::user_store_name(store));
    return DoneStatus::Ok;
}

// The character library's add step, under the agent's own lock: the
// library's chooser, then a copy into the user's character folder.
DoneStatus agent_add_character() {
    std::lock_guard hold(g_handler_lock);
    switch (dopus::add_character_from_chooser()) {
    case dopus::Added: return DoneStatus::Ok;
    case dopus::NothingChosen: return DoneStatus::Cancelled;
    default: return DoneStatus::DestinationRefused;
    }
}

// `picked` is written only on success; after a cancelled or failed chooser the caller's string is
// as it was.
DoneStatus agent_pick(std::string& picked, wire::PickKind kind) {
    std::lock_guard hold(g_handler_lock);
    std::wstring path;
    dopus::ChoiceResult result;
    switch (kind) {
    case wire::PickKind::Scene: result = dopus::choose_scene_to_open(path); break;
    case wire::PickKind::Rig: result = dopus::choose_document_to_open(dopus::document_rig, path); break;
    case wire::PickKind::Animation: result = dopus::choose_document_to_open(dopus::document_animation, path); break;
    // Besides the model kind, a value that matches none of the cases above gets the model chooser
    // too, so `result` is set on each path.
    default: result = dopus::choose_model_to_add(path); break;
    }
    if (result == dopus::ChoiceResult::cancelled) return DoneStatus::Cancelled;
    if (result != dopus::ChoiceResult::chosen) return DoneStatus::DestinationRefused;
    if (path.empty()) return DoneStatus::InternalError;
    picked = narrow(path);
    return DoneStatus::Ok;
}

// Ok means the refresh has started, not that it has finished; how many thumbnails were rebuilt
// appears only in the log. The fingerprint is logged and has no effect on the work.
DoneStatus agent_refresh(wire::RefreshScope scope, uint64_t fingerprint) {
    bool clear = false;
    // Tests and sets the flag in one step, so of two requests arriving together only one can
    // start. With a separate test and store both could see it clear.
    if (!g_refreshing.compare_exchange_strong(clear, true)) {
        TW_INFO("agent: a refresh is already running; this one was not started");
        return DoneStatus::Cancelled;
    }
    TW_INFO("agent: accepted a {} refresh for settings {:#018x}", wire::refresh_scope_name(scope), fingerprint);
    const bool started = tarnwick::run_detached([scope] {
        // COM is set up per thread, and this thread is new. The shell objects are made and
        // released within refresh_thumbnails, before the apartment is closed.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        refresh_thumbnails(scope);
        // Only a successful CoInitializeEx may be matched by CoUninitialize; calling it after a
        // failure would upset the thread's COM count.
        if (SUCCEEDED(com)) CoUninitialize();
        // Cleared last, so the next refresh can't overlap this one. It relies on
        // refresh_thumbnails letting no exception out; if one did, the flag would stay set and
        // later requests would be answered with Cancelled.
        g_refreshing = false;
    });
    if (!started) {
        // The work never ran, so nothing else would clear the flag.
        g_refreshing = false;
        return DoneStatus::InternalError;
    }
    return DoneStatus::Ok;
}

}  // namespace

const wchar_t* artefact_extension(ArtefactFormat format) {
    switch (format) {
    case ArtefactFormat::Png: return L".png";
    case ArtefactFormat::Jpeg: return L".jpg";
    case ArtefactFormat::Gif: return L".gif";
    case ArtefactFormat::Apng: return L".apng";
    case ArtefactFormat::Mp4: return L".mp4";
    case ArtefactFormat::Json: return L".json";
    case ArtefactFormat::Text: return L".txt";
    case ArtefactFormat::GodotResource: return L".tres";
    case ArtefactFormat::Scene: return L".twscene";
    case ArtefactFormat::Glb: return L".glb";
    case ArtefactFormat::Fbx: return L".fbx";
    case ArtefactFormat::Rig: return L".twrig";
    case ArtefactFormat::Animation: return L".twanim";
    }
    // Reached by a value outside the enum. The switch has no default label, which lets a compiler
    // warn when a new format is added without a case.
    return L".bin";
}

const wchar_t* artefact_suffix(ArtefactKind kind) {
    switch (kind) {
    case ArtefactKind::Still: return L"_adjusted";
    case ArtefactKind::Region: return L"_region";
    case ArtefactKind::SpriteSheet: return L"_sheet";
    case ArtefactKind::Turntable: return L"_turntable";
    case ArtefactKind::Recording: return L"_recording";
    case ArtefactKind::Model: return L"_rigged";
    // These are documents in the program's own formats, so the stem stays as given: a scene "fox"
    // becomes fox.twscene.
    case ArtefactKind::Scene:
    case ArtefactKind::Rig:
    case ArtefactKind::Animation: return L"";
    }
    return L"_export";
}

// Some slots are named differently from their functions: write_for_path is the save dialog, and
// add_scene_object is the chooser that also picks scenes, rigs and animations.
platform::AgentHandlers agent_handlers() {
    platform::AgentHandlers handlers;
    handlers.write = agent_write;
    handlers.write_for_path = agent_save_with_dialog;
    handlers.bundle = agent_bundle;
    handlers.open = agent_open;
    handlers.prune = agent_prune;
    handlers.add_character = agent_add_character;
    handlers.add_scene_object = agent_pick;
    handlers.refresh = agent_refresh;
    return handlers;
}

int run_agent(const AgentRunOptions& options) {
    // Comes first, so that a second agent leaves before it publishes a presence or touches the
    // stop signal of the one already running.
    const platform::RoleClaim claim = platform::claim_role(options.role);
    if (!claim.claimed) {
        TW_INFO("agent: an export agent is already running in this session; nothing to do");
        return 0;
    }
    const MutexHandle presence = platform::publish_presence(options.role);
    const EventHandle stop = platform::create_stop_signal(options.role);
    // An agent that nobody could stop is not started.
    if (!stop) return 1;
    TW_INFO("agent: listening on {}", options.pipe_name);
    platform::AgentHandlers handlers = agent_handlers();
    platform::AgentServerOptions server;
    server.pipe_name = options.pipe_name;
    // Only the raw handle is passed, so `stop` has to stay alive until serve returns. As a local
    // it does, and so do the claim and the presence.
    server.stop_event = stop.get();
    return platform::AgentServer::serve(handlers, server);
}

int run_agent() { return run_agent(AgentRunOptions{}); }

}  // namespace tarnwick::app
