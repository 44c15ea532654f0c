/*
 * Runs the character side of the viewer window: listing the library, judging what an add produced,
 * and putting the shown clip on the picked body. Presses and host answers start detached jobs,
 * which return their entries through the motion box, and character_box_landed then updates the
 * window's state, scene and panel. The motion file's own scene is kept in the character state;
 * each choice works from a copy of it, and without it no choice is started. A rising request
 * number ties each answer to the choice that asked for it, so that only the latest one is shown.
 */
#include "viewer_window/characters/character_window.h"

// Before the service headers, whose ui namespace would hide the toolkit's.
#include "tarnwick/viewer_records/lists/window_values.h"
#include "viewer_window/state/viewer_state.h"

#include <memory>
#include <set>
#include <utility>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/card_controls.h"
#include "tarnwick/panels/ids/characters_ids.h"
#include "tarnwick/panels/ids/rig_ids.h"
#include "tarnwick/rig/joint_matching.h"
#include "tarnwick/scene/character_colours.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/boxes/loaded_file.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/characters/character_play.h"
#include "viewer_window/characters/character_warm_up.h"
#include "viewer_window/jobs/job_start.h"
#include "viewer_window/paint/character_switch.h"
#include "viewer_window/pane/edit_availability.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/sending/host_scene_choice.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

constexpr float kDefaultYaw = 0.6108652f;    // 35 degrees
constexpr float kDefaultPitch = 0.4363323f;  // 25 degrees

void show_character_list(const CharacterState& characters, const ViewerSettings& settings, DisplayPanel& panel) {
    std::vector<std::u16string> names;
    int32_t chosen = -1;
    // The lookup may settle on a fallback, so the highlighted tile is found by comparing entry
    // addresses rather than the stored name. With no entry found, the index stays -1.
    const CharacterEntry* picked = find_character(characters.list, settings.character_name);
    for (size_t i = 0; i < characters.list.size(); ++i) {
        names.push_back(utf8_to_utf16(characters.list[i].name));
        if (picked == &characters.list[i]) chosen = int32_t(i);
    }
    panel.set_character_list(std::move(names), chosen);
}

// The choice an add starts; its answer keeps the add's note.
void choose_added_character(const CharacterAsk& ask, CharacterState& characters, PaneFrameState& frame, HWND window) {
    // Starting a choice raises the request number, but nothing is raised when no clip is held to
    // play. Comparing before and after tells the two apart: 4 turning into 5 marks request 5 as
    // the add's, while 4 staying 4 leaves the old mark.
    const uint64_t before = characters.choice_request;
    apply_character_choice(ask, characters, frame, window);
    if (characters.choice_request != before) characters.add_choice = characters.choice_request;
}

}  // namespace

std::string first_unlisted_character(const std::vector<CharacterEntry>& before,
                                     const std::vector<CharacterEntry>& after) {
    // Only names are compared, so a model that replaced one of the same name does not count as
    // new. Before {A, B} and after {A, C, B, D} gives C; D is not reported.
    std::set<std::string> known;
    for (const CharacterEntry& e : before) known.insert(e.name);
    for (const CharacterEntry& e : after)
        if (!known.count(e.name)) return e.name;
    return {};
}

// Status 0 is a character a clip can drive, 1 no new name, 2 a file that cannot be read, 3 no
// bones, 4 required bones missing. The tests run in that order and the first that fails decides.
// The detail is filled for 2 (the read error) and 4 (the bones), and report_character_added turns
// the status into the card's note.
CharacterAdd judge_character_add(const std::vector<CharacterEntry>& before, const std::vector<CharacterEntry>& after) {
    CharacterAdd added;
    added.name = first_unlisted_character(before, after);
    if (added.name.empty()) {
        added.status = 1;
        return added;
    }
    const CharacterEntry* entry = nullptr;
    // The name was taken from this same list, so the search is sure to find an entry and the
    // pointer can be used below without a test.
    for (const CharacterEntry& e : after)
        if (e.name == added.name) entry = &e;
    // The whole model is read here, which is why the judging belongs on the list job and not on
    // the window's thread.
    Result<Scene> read = load_character(widen(entry->path), 0);
    if (!read.ok()) {
        TW_WARN("characters: {} was added and could not be read: {}", added.name, read.error());
        added.status = 2;
        added.detail = read.error();
        return added;
    }
    if (read->bones.empty()) {
        added.status = 3;
        return added;
    }
    const std::vector<std::string> missing = missing_required_bones(read.value());
    if (!missing.empty()) {
        added.status = 4;
        // The separator goes before every name but the first: two missing bones a and b give "a,
        // b".
        for (size_t i = 0; i < missing.size(); ++i) added.detail += (i ? ", " : "") + missing[i];
        return added;
    }
    added.status = 0;
    return added;
}

void request_character_list(const std::shared_ptr<MotionBox>& box, HWND window,
                            const std::vector<CharacterEntry>* before) {
    std::shared_ptr<const std::vector<CharacterEntry>> earlier;
    // The job outlives this call and the caller's list may be a local, so the job gets its own
    // copy. Without an earlier list nothing is judged, and the landed entry carries no add report.
    if (before) earlier = std::make_shared<const std::vector<CharacterEntry>>(*before);
    const bool started = start_stack_job(box, window, VWM_MOTION_BOX, [earlier] {
        auto entry = std::make_unique<MotionEntry>();
        entry->characters = std::make_shared<std::vector<CharacterEntry>>(list_characters());
        if (earlier) entry->added = judge_character_add(*earlier, *entry->characters);
        return entry;
    });
    if (!started) TW_WARN("characters: no thread could be had to list the characters");
}

CharacterAsk character_ask(const ViewerState& s) {
    CharacterAsk ask;
    ask.name = s.settings.character_name;
    // The helper readies the body while the clip is retargeted onto it.
    if (s.characters.own_scene) ask.warm = character_warm_up_for(s);
    ask.box = s.motion_box;
    // A borrowed pointer: apply_character_choice uses it in its own call to hold the pane and does
    // not pass it to the job.
    ask.renderer = s.pane_renderer.get();
    return ask;
}

void apply_character_choice(const CharacterAsk& ask, CharacterState& characters, PaneFrameState& frame, HWND window) {
    if (!characters.own_scene) return;  // only a clip without a body is played on a character
    // The job works on its own copy, because the window may drop or replace the kept scene when
    // another file is adopted meanwhile.
    auto clip = std::make_shared<const Scene>(*characters.own_scene);
    const std::string name = ask.name;
    // The number is taken before the job starts and travels with the answer. If choices 7 and 8
    // are started in quick succession, the answer to 7 no longer matches the current 8 and its
    // scene is not shown.
    const uint64_t request = ++characters.choice_request;
    std::shared_ptr<CharacterWarmUp> warm = ask.warm;
    const bool started = start_stack_job(ask.box, window, VWM_MOTION_BOX, [clip, name, request, warm] {
        auto entry = std::make_unique<MotionEntry>();
        entry->character = std::make_unique<CharacterRecord>();
        CharacterRecord& r = *entry->character;
        r.request = request;
        CharacterDrive drive = play_clip_on_character(*clip, name, false, [&warm](const Scene& body) {
            warm_up_character(warm, body);
        });
        // Set whether or not the clip could be driven, since in both cases a warm-up that has not
        // started yet has nothing left to gain.
        if (warm) warm->body_ready.store(true);
        r.driven = drive.ok;
        r.note = std::move(drive.note);
        r.name = std::move(drive.name);
        r.mannequin_index = drive.mannequin_index;
        // An undriven answer carries no scene; show_character_scene then goes back to the motion
        // file's own.
        if (drive.ok) r.scene = std::move(drive.scene);
        return entry;
    }, JobFlag::none, [request](const std::string& failure) {
        // A choice that failed still answers, so the pane held for it draws
        // the clip's own rig again.
        TW_WARN("characters: the clip could not be played on a character: {}", failure);
        auto entry = std::make_unique<MotionEntry>();
        entry->character = std::make_unique<CharacterRecord>();
        entry->character->request = request;
        entry->character->note = widen(failure);
        return entry;
    });
    if (!started) {
        TW_WARN("characters: no thread could be had to play the clip on a character");
        // No job means no answer will come through the box, so the request is closed here.
        // Returning before the hold below matters too: the pane would otherwise wait for a body
        // that is not on its way.
        character_choice_answered(characters, request);
        return;
    }
    hold_pane_for_character(characters, ask.renderer, frame, request);
}

void report_character_added(ViewerState& s, HWND window, const CharacterAdd& added) {
    std::u16string note;
    switch (added.status) {
    case 0: {
        // The name has to be stored before character_ask, which reads the picked character from
        // the settings.
        s.settings.character_name = added.name;
        note = u"Added, and picked. It is the body a clip plays on now.";
        TW_INFO("characters: {} was added and is now the body a clip plays on", added.name);
        choose_added_character(character_ask(s), s.characters, s.pane_frame, window);
        write_settings(s, settings_writes(s), window);
        break;
    }
    case 1:
        note = u"That model was already in your library, and it has been replaced.";
        // The picked name stays as it was, but the file behind it may be the one just replaced, so
        // the clip is played again to load it afresh.
        choose_added_character(character_ask(s), s.characters, s.pane_frame, window);
        break;
    case 2: note = u"Added, but it could not be read. A .gltf needs the files that sit beside it."; break;
    case 3:
        note = u"Added, but it has no skeleton, so no clip can be played on it.";
        TW_WARN("characters: {} was added and carries no skeleton", added.name);
        break;
    default:
        note = u"Added, but no clip can drive it. It has no " + utf8_to_utf16(added.detail);
        TW_WARN("characters: {} was added and no clip can drive it - it has no {}", added.name, added.detail);
        break;
    }
    s.display_panel.set_character_note(std::move(note));
    InvalidateRect(window, nullptr, FALSE);
}

void show_character_scene(ViewerState& s, HWND window, MotionEntry& box) {
    CharacterRecord& r = *box.character;
    // A driven body is moved out of the entry, which is spent afterwards. Otherwise the kept scene
    // is copied, because later choices still need it.
    if (r.driven) {
        s.scene = std::move(r.scene);
    } else if (s.characters.own_scene) {
        s.scene = *s.characters.own_scene;
    }
    // The scene put back may be a copy of one shown before and would carry the same id, so it is
    // given a fresh one to count as another scene.
    s.scene.scene_id = next_unique_id();
    ++s.scene.revision;
    ++s.scene_content_serial;
    s.characters.played_on = r.driven ? r.name : std::wstring();
    s.characters.note = r.note;
    s.characters.mannequin_index = r.mannequin_index;
    // The markers index the previous scene's materials. They must be cleared before the colours
    // are applied, because values of 0 or more would be taken as already found.
    s.characters.mannequin_markers[0] = s.characters.mannequin_markers[1] = -1;
    show_mannequin_colours(s.characters, s.scene, s.scene_state, window);
    // The picked index referred to an object of the scene just replaced.
    s.pointer.picked_object = -1;
    // The answer to the choice an add started leaves the add's note, which
    // says what the clip plays on, unless it brings a note of its own (a
    // stand-in, a failure).
    if (r.request != s.characters.add_choice || !r.driven || !r.note.empty())
        s.display_panel.set_character_note(
            utf8_to_utf16(narrow(played_character_note(s.characters.played_on, s.characters.note))));
    show_character_list(s.characters, s.settings, s.display_panel);
    // The body changed: the mannequin's card follows it.
    push_model_cards(s.display_panel, model_cards(s));
    s.view_pose = ViewPose{};
    s.view_pose.azimuth = kDefaultYaw;
    s.view_pose.elevation = kDefaultPitch;
    s.shown_pose = s.view_pose;
    sync_anim_clips(s, window);
    InvalidateRect(window, nullptr, FALSE);
}

void open_character_folder(HWND window, unsigned request) {
    const bool started = run_detached([] {
        if (!open_user_characters_folder()) TW_WARN("characters: the characters folder could not be opened");
    });
    // The notice is posted only when no thread could be started. A folder that fails to open on
    // the thread is logged there instead.
    if (!started) post_notice(window, VWM_FOLDER_OPENED, WPARAM(request));
}

void add_characters_from_host(const CharacterState& characters, const std::shared_ptr<MotionBox>& box,
                              SceneFileRecords& scene_files, DisplayPanel& panel, HWND window) {
    // A host that answers at once is dealt with in this call. One that asks on a job answers
    // later, so the names listed now are sent along, and the add can be judged against them even
    // if the window's list changes while the dialog is open.
    if (!host_asks_on_a_job()) {
        characters_chosen(characters, box, panel, window, ask_host_characters_now());
        return;
    }
    // A second press while a chooser is open is ignored.
    if (scene_files.host_chooser_open) return;
    std::vector<std::wstring> before;
    before.reserve(characters.list.size());
    for (const CharacterEntry& e : characters.list) before.push_back(widen(e.name));
    scene_files.host_chooser_open = ask_host_characters_on_job(window, std::move(before));
    if (!scene_files.host_chooser_open) {
        panel.set_character_note(u"This window cannot open a file chooser.");
        if (window) InvalidateRect(window, nullptr, FALSE);
    }
}

void characters_chosen(const CharacterState& characters, const std::shared_ptr<MotionBox>& box, DisplayPanel& panel,
                       HWND window, const HostChoice& choice) {
    if (choice.kind != 0) return;
    // An answer other than 0 leads to a new listing with a judgement of the add. An answer of 0
    // changes nothing but the note, and that only if the host sent a text.
    if (choice.answer != 0) {
        // Asked at once: the window's list is the one before the add.
        std::vector<CharacterEntry> before;
        if (choice.list.empty()) {
            before = characters.list;
        } else {
            // Entries rebuilt from names alone are enough here, since first_unlisted_character
            // compares nothing else.
            for (const std::wstring& name : choice.list) before.push_back(CharacterEntry{std::string(), narrow(name)});
        }
        // Passing the address of a local is fine because the request copies the list before it
        // returns.
        request_character_list(box, window, &before);
    } else if (!choice.second_text.empty()) {
        panel.set_character_note(std::u16string(choice.second_text.begin(), choice.second_text.end()));
    }
    if (window) InvalidateRect(window, nullptr, FALSE);
}

// The result and the claim are separate answers: a press can belong to this card without being
// handled. Claimed therefore starts true and is taken back for the card's own entry and for ids
// outside the tile range.
bool character_press(ViewerState& s, HWND window, uint32_t id, bool& claimed) {
    claimed = true;
    switch (id) {
    case characters_ids::kCard:
        // The card itself opens through the panel's own claim.
        request_character_list(s.motion_box, window, nullptr);
        claimed = false;
        return false;
    case characters_ids::kOpenFolder:
        open_character_folder(window, id);
        request_character_list(s.motion_box, window, nullptr);
        return true;
    case characters_ids::kAddModel:
        add_characters_from_host(s.characters, s.motion_box, s.scene_files, s.display_panel, window);
        return true;
    case rig_ids::kUseAsCharacter: {
        std::string name;
        // The tests are ordered so that linking is attempted only for a shown model that has a
        // file path. Success reads the list again but does not change which character is picked.
        if (s.content_kind != ContentKind::model || s.file_path.empty() || !link_character(s.file_path, name)) {
            TW_INFO("characters: the character could not be kept");
            s.display_panel.set_character_note(u"The character could not be kept.");
        } else {
            request_character_list(s.motion_box, window, nullptr);
        }
        InvalidateRect(window, nullptr, FALSE);
        return true;
    }
    default: break;
    }
    if (id >= uint32_t(kCharacterTileBase) && id < uint32_t(kCharacterTileBase) + kMaxCharacters) {
        const size_t n = id - uint32_t(kCharacterTileBase);
        // The id range covers the largest possible library, the list only what is installed. With
        // 3 characters, the id at base + 3 gives n = 3 and is claimed but not handled.
        if (n >= s.characters.list.size()) return false;
        s.display_panel.select_character(int32_t(n));
        // Stored before the ask below is built, which takes the name from the settings.
        s.settings.character_name = s.characters.list[n].name;
        write_settings(s, settings_writes(s), window);
        apply_character_choice(character_ask(s), s.characters, s.pane_frame, window);
        InvalidateRect(window, nullptr, FALSE);
        return true;
    }
    claimed = false;
    return false;
}

bool character_box_landed(ViewerState& s, HWND window, MotionEntry& box) {
    if (box.characters) {
        // The new list has to be in place before the tiles are shown and before an add is
        // reported, as both follow from it.
        s.characters.list = take_shared_list(box.characters);
        s.characters.listed = true;
        show_character_list(s.characters, s.settings, s.display_panel);
        // The rig card's "Use as character" follows the library.
        sync_rig_binding(s);
        if (box.added) report_character_added(s, window, *box.added);
        return true;
    }
    if (box.character) {
        // An older choice overtaken by a newer one, or a model shown since.
        if (box.character->request == s.characters.choice_request && s.characters.own_scene)
            show_character_scene(s, window, box);
        // Closed with the entry's own number even when its scene was not shown, so an overtaken
        // choice is answered as well.
        character_choice_answered(s.characters, box.character->request);
        if (window) InvalidateRect(window, nullptr, FALSE);
        return true;
    }
    return false;
}

void adopt_played_character(const SceneState& setup, HWND window, CharacterState& characters, Scene& scene,
                            DisplayPanel& panel, LoadedFile& file) {
    forget_character_choice(characters);
    // With no kept scene, a new choice returns at once and a late answer for the previous file is
    // not shown. Only a file whose decode made a character record sets it again below.
    characters.own_scene.reset();
    characters.played_on.clear();
    characters.note.clear();
    characters.mannequin_index = -1;
    characters.mannequin_markers[0] = characters.mannequin_markers[1] = -1;
    if (file.character) {
        characters.own_scene = std::make_unique<Scene>(std::move(file.second_scene));
        // An undriven record leaves the name empty but still passes on its note, so the card can
        // say why the clip plays on its own rig.
        characters.played_on = file.character->driven ? file.character->name : std::wstring();
        characters.note = file.character->note;
        characters.mannequin_index = file.character->mannequin_index;
        file.character.reset();
    }
    // Has to follow the block above: the call returns at once while the mannequin index is
    // negative.
    show_mannequin_colours(characters, scene, setup, window);
    panel.set_character_note(utf8_to_utf16(narrow(played_character_note(characters.played_on, characters.note))));
}

// True only when colours were really written. False covers a body that is not the mannequin,
// markers that were not found, and colours that are already right.
bool show_mannequin_colours(CharacterState& c, Scene& scene, const SceneState& setup, HWND window) {
    if (c.mannequin_index < 0) return false;
    // Found markers are kept in the character state, so the materials are searched again only
    // while one of the two is missing.
    if (c.mannequin_markers[0] < 0 || c.mannequin_markers[1] < 0) {
        const MarkerMaterials found = find_marker_materials(scene);
        c.mannequin_markers[0] = found.first;
        c.mannequin_markers[1] = found.second;
    }
    const int32_t (&pair)[2] = c.mannequin_markers;
    // Kept indices are checked against this scene's material count before they are used to read
    // from it.
    if (pair[0] < 0 || pair[1] < 0 || size_t(pair[0]) >= scene.materials.size() ||
        size_t(pair[1]) >= scene.materials.size())
        return false;
    // One flat array for the pair: the first three values colour the first marker as the body, the
    // last three the second as the joints, hence the offset of 3 below.
    const float colours[6] = {setup.mannequin_body[0],   setup.mannequin_body[1],   setup.mannequin_body[2],
                              setup.mannequin_joints[0], setup.mannequin_joints[1], setup.mannequin_joints[2]};
    const auto shows = [&](int32_t material, const float* rgb) {
        const Material& m = scene.materials[size_t(material)];
        return m.base_color_r == rgb[0] && m.base_color_g == rgb[1] && m.base_color_b == rgb[2];
    };
    // Stopping when both already match keeps the scene's id, so the pane is not made to prepare an
    // unchanged scene again.
    if (shows(pair[0], colours) && shows(pair[1], colours + 3)) return false;
    if (!set_material_pair_colours(scene, pair, colours)) return false;
    // Another scene for the pane, which prepares a scene's materials once.
    scene.scene_id = next_unique_id();
    if (window) InvalidateRect(window, nullptr, FALSE);
    return true;
}

std::wstring played_character_note(const std::wstring& played_on, const std::wstring& note) {
    if (!note.empty()) return note;
    if (played_on.empty()) return {};
    return L"Playing on " + played_on + L".";
}

}  // namespace tarnwick::dopus
