#include "viewer_window/motions/motion_making.h"

// Before the service headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/rig/motion_catalog.h"
#include "tarnwick/rig/motion_mending.h"
#include "tarnwick/rig/retarget.h"
#include "tarnwick/stores/store_text.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/disk_file.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/user_store.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/lists/anim_rules.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_mending.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/characters/character_window.h"
#include "viewer_window/jobs/job_start.h"
#include "viewer_window/open/decode_file.h"
#include "viewer_window/pane/panel_settings.h"
#include "viewer_window/rig/scene_hooks.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

namespace {

constexpr int32_t kJobDone = 1, kJobFailed = 2;

bool model_mode(const ViewerState& s) { return s.content_kind == ContentKind::model; }

std::string extension_of(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    const size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring::npos || (cut != std::wstring::npos && dot < cut)) return {};
    return narrow(path.substr(dot));
}

std::string folder_of(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::string() : narrow(path.substr(0, cut));
}

// The file decoded as a model with its own name as the hint; none when it
// cannot be read or decoded.
std::optional<Scene> decode_motion_file(const std::wstring& path) {
    if (!motion_path_readable(path)) return std::nullopt;
    DiskFileRead read = read_disk_file(path.c_str(), viewer_file_limit());
    if (read.outcome != DiskFileRead::read) return std::nullopt;
    MeshDecodeOptions options;
    options.viewer = false;
    options.skip_texture_maps = true;
    const std::string extension = extension_of(path);
    options.extension = extension;
    Result<Scene> decoded = mesh_decoders().decode(read.bytes, folder_of(path), nullptr, nullptr, options);
    if (!decoded.ok()) return std::nullopt;
    return std::move(decoded.value());
}

// The skeleton of the bones first .. first + count - 1, parents moved into
// the range (a parent outside it becomes a root).
Scene sub_skeleton(const Scene& whole, int32_t first, uint32_t count) {
    Scene part;
    part.z_up = whole.z_up;
    part.bones.assign(whole.bones.begin() + first, whole.bones.begin() + first + int32_t(count));
    for (Bone& b : part.bones) b.parent = b.parent >= first && b.parent < first + int32_t(count) ? b.parent - first : -1;
    return part;
}

// Moves a clip made for one object's bones to another first bone.
void move_clip_to(AnimClip& clip, int32_t from, int32_t to) {
    clip.first_bone = uint32_t(to);
    if (clip.root_motion_bone >= 0) clip.root_motion_bone += to - from;
}

void end_job(ViewerState& s, uint64_t job, int32_t state, const std::wstring& text) {
    if (job) update_control_job(s, job, state, narrow(text));
}

std::wstring number(int64_t n) { return std::to_wstring(n); }

}  // namespace

uint64_t motion_cache_key(const MotionAsk& ask, const Scene& skeleton, bool repair) {
    std::string text = narrow(ask.path) + "#" + std::to_string(ask.clip);
    if (repair) text += " repair";
    text += " up " + std::to_string(int(skeleton.z_up)) + "\n";
    for (const Bone& b : skeleton.bones) {
        text += b.name + " " + std::to_string(b.parent) + " ";
        char rest[sizeof(BonePose)];
        std::memcpy(rest, &b.rest, sizeof rest);
        text.append(rest, sizeof rest);
    }
    return fnv1a_64(text);
}

bool motion_path_readable(const std::wstring& path) {
    return is_local_store_path(path) && !is_device_path(path.c_str());
}

MotionResult make_one_motion(const MotionAsk& ask, const Scene& target, bool repair) {
    MotionResult result;
    result.ask = ask;
    try {
        std::optional<Scene> source = decode_motion_file(ask.path);
        if (!source || source->clips.empty()) {
            result.error = kNoClipInFile;
            return result;
        }
        const size_t keep = ask.clip >= 0 && size_t(ask.clip) < source->clips.size() ? size_t(ask.clip) : 0;
        AnimClip chosen = std::move(source->clips[keep]);
        source->clips.clear();
        source->clips.push_back(std::move(chosen));
        Scene copy = target;
        RetargetResult retarget;
        if (!retarget_clips(copy, *source, &retarget) || !retarget.missing.empty() || copy.clips.empty()) {
            result.error = retarget.missing.empty() ? std::wstring(kNoClipInFile)
                                                    : L"Cannot drive this skeleton: " +
                                                          widen(retarget_missing_text(retarget));
            return result;
        }
        if (repair) mend_retargeted_clips(copy, narrow(ask.name));
        result.clip = std::move(copy.clips.front());
        result.clip.name = narrow(ask.name);
        result.ok = true;
    } catch (...) {
        result.ok = false;
        result.error = kNoClipInFile;
    }
    return result;
}

std::vector<MotionLibraryEntry> read_motion_library() {
    std::vector<MotionLibraryEntry> rows;
    MotionCatalog catalog;
    if (!parse_motion_catalog(motion_catalog_text(), catalog)) return rows;
    auto join = [](const std::string& folder, const std::string& file) {
        const bool absolute = (file.size() > 1 && file[1] == ':') || (!file.empty() && (file[0] == '\\' || file[0] == '/'));
        std::wstring path = widen(absolute || folder.empty() ? file : folder + "\\" + file);
        std::replace(path.begin(), path.end(), L'/', L'\\');
        return path;
    };
    const std::string motions = motions_dir(), characters = characters_dir();
    for (const MotionCatalogEntry& e : catalog.entries) {
        const bool bvh = e.file.size() >= 4 && e.file.compare(e.file.size() - 4, 4, ".bvh") == 0;
        if (bvh) {
            // The reference motions are not part of every install: a title
            // is offered only while its file is there to be read.
            std::wstring path = join(motions, e.file);
            std::error_code missing;
            if (std::filesystem::is_regular_file(path, missing)) rows.push_back({widen(e.title), std::move(path), 0});
            continue;
        }
        const std::wstring path = join(characters, e.file);
        std::optional<Scene> model = decode_motion_file(path);
        if (!model) continue;
        for (size_t i = 0; i < model->clips.size(); ++i) rows.push_back({widen(model->clips[i].name), path, int32_t(i)});
    }
    return rows;
}

void list_motion_library(MotionMaking& motions, const std::shared_ptr<MotionBox>& box, HWND window) {
    if (motions.library_requested) return;
    motions.library_requested = true;
    const bool started = start_stack_job(box, window, VWM_MOTION_BOX, [] {
        auto entry = std::make_unique<MotionEntry>();
        entry->library = std::make_shared<std::vector<MotionLibraryEntry>>(read_motion_library());
        return entry;
    });
    if (!started) TW_WARN("motion: no thread could be had to list the motion library");
}

namespace {

MotionTarget target_of(const Scene* model, bool repair) {
    MotionTarget target;
    if (model) {
        target.skeleton.bones = model->bones;
        target.skeleton.z_up = model->z_up;
        target.scene_id = model->scene_id;
    }
    target.repair = repair;
    return target;
}

}  // namespace

MotionTarget motion_target(const ViewerState& s) {
    return target_of(model_mode(s) ? &s.scene : nullptr, repair_motion_on(s));
}

void make_motions_detached(MotionMaking& motions, const std::shared_ptr<MotionBox>& box, HWND window,
                           MotionTarget target, std::vector<MotionAsk> asks, bool restoring) {
    if (asks.empty() || target.skeleton.bones.empty()) return;
    Scene skeleton = std::move(target.skeleton);
    std::vector<std::optional<Scene>> parts(asks.size());
    const bool repair = target.repair;
    auto entry = std::make_unique<MotionEntry>();
    entry->ticket = target.scene_id;
    entry->bone_count = skeleton.bones.size();
    entry->restoring = restoring;
    std::vector<size_t> misses;
    for (size_t i = 0; i < asks.size(); ++i) {
        MotionAsk& ask = asks[i];
        if (ask.first_bone >= 0 && ask.bone_count > 0 &&
            uint64_t(ask.first_bone) + ask.bone_count <= skeleton.bones.size())
            parts[i] = sub_skeleton(skeleton, ask.first_bone, ask.bone_count);
        ask.key = motion_cache_key(ask, parts[i] ? *parts[i] : skeleton, repair);
        auto hit = std::find_if(motions.cache.begin(), motions.cache.end(),
                                [&](const KeyedClip& e) { return e.key == ask.key; });
        if (hit == motions.cache.end()) {
            misses.push_back(i);
            continue;
        }
        MotionResult r;
        r.ask = ask;
        r.ok = true;
        r.from_cache = true;
        r.clip = hit->clip;
        r.clip.name = narrow(ask.name);
        const int32_t cached_first = int32_t(hit->value);
        if (ask.first_bone >= 0 && cached_first >= 0) move_clip_to(r.clip, cached_first, ask.first_bone);
        entry->results.push_back(std::move(r));
    }
    if (misses.empty()) {
        push_entry(*box, std::move(entry));
        post_notice(window, VWM_MOTION_BOX);
        return;
    }
    // The hits travel with the job's box so that the results keep the asks'
    // order.
    auto job_asks = std::make_shared<std::vector<MotionAsk>>(std::move(asks));
    auto job_parts = std::make_shared<std::vector<std::optional<Scene>>>(std::move(parts));
    auto whole = std::make_shared<const Scene>(std::move(skeleton));
    auto done = std::make_shared<std::unique_ptr<MotionEntry>>(std::move(entry));
    const bool started = start_stack_job(box, window, VWM_MOTION_BOX, [job_asks, job_parts, whole, done, repair] {
        std::unique_ptr<MotionEntry> out = std::move(*done);
        std::vector<MotionResult> hits = std::move(out->results);
        out->results.clear();
        size_t next_hit = 0;
        for (size_t i = 0; i < job_asks->size(); ++i) {
            const MotionAsk& ask = (*job_asks)[i];
            if (next_hit < hits.size() && hits[next_hit].ask.key == ask.key) {
                out->results.push_back(std::move(hits[next_hit++]));
                continue;
            }
            const std::optional<Scene>& part = (*job_parts)[i];
            MotionResult r = make_one_motion(ask, part ? *part : *whole, repair);
            if (r.ok && part) {
                r.clip.first_bone = uint32_t(ask.first_bone);
                r.clip.bone_count = ask.bone_count;
                if (r.clip.root_motion_bone >= 0) r.clip.root_motion_bone += ask.first_bone;
            }
            out->results.push_back(std::move(r));
        }
        return out;
    });
    if (started)
        ++motions.jobs_started;
    else
        TW_WARN("motion: no thread could be had to make the motions");
}

namespace {

// One motion made as `ask` asks (its path, clip and name).
bool add_motion(MotionMaking& motions, const std::shared_ptr<MotionBox>& box, HWND window, MotionTarget target,
                MotionAsk ask) {
    make_motions_detached(motions, box, window, std::move(target), {std::move(ask)}, false);
    return true;
}

}  // namespace

bool make_library_motion(MotionMaking& motions, const std::shared_ptr<MotionBox>& box, HWND window,
                         MotionTarget target, size_t index) {
    if (index >= motions.library.size()) return false;
    const MotionLibraryEntry& row = motions.library[index];
    MotionAsk ask;
    ask.path = row.path;
    ask.clip = row.clip;
    ask.name = row.name;
    return add_motion(motions, box, window, std::move(target), std::move(ask));
}

bool make_file_motion(MotionMaking& motions, const std::shared_ptr<MotionBox>& box, HWND window,
                      MotionTarget target, const std::wstring& path) {
    if (!motion_path_readable(path)) return false;
    MotionAsk ask;
    ask.path = path;
    ask.clip = 0;
    ask.name = std::filesystem::path(path).stem().wstring();
    return add_motion(motions, box, window, std::move(target), std::move(ask));
}

void remake_file_motions(const std::vector<tarnwick::MotionEntry>& records, MotionMaking& motions,
                         const std::shared_ptr<MotionBox>& box, HWND window, const Scene* model, bool repair) {
    std::vector<MotionAsk> asks;
    for (const tarnwick::MotionEntry& record : records) {
        if (record.actor != 0) continue;  // objects' skeletons come with the composition
        MotionAsk ask;
        ask.path = widen(record.path);
        ask.clip = record.clip;
        ask.name = widen(record.name);
        if (!motion_path_readable(ask.path)) {
            TW_INFO("motion: a recorded motion that is not a local file was not read");
            continue;
        }
        asks.push_back(std::move(ask));
    }
    motions.status.clear();
    make_motions_detached(motions, box, window, target_of(model, repair), std::move(asks), true);
}

ObjectClipBinding& object_motion_entry(MotionMaking& motions, int32_t first_bone) {
    std::vector<ObjectClipBinding>& list = motions.object_clips;
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const ObjectClipBinding& b) { return b.first_bone == first_bone; });
    if (found != list.end()) return *found;
    ObjectClipBinding& added = list.emplace_back();
    added.first_bone = first_bone;
    return added;
}

void motion_box_landed(ViewerState& s, HWND window) {
    bool added = false;
    for (std::unique_ptr<MotionEntry>& box : take_entries(*s.motion_box)) {
        if (character_box_landed(s, window, *box)) continue;
        if (box->library) {
            s.motions.library.clear();
            s.motion_library.entries.clear();
            for (const MotionLibraryEntry& e : *box->library) {
                s.motions.library.push_back({e.name, e.path, e.clip});
                s.motion_library.entries.push_back(e.name);
            }
            s.motion_library.listed = true;
            continue;
        }
        if (box->ticket != s.scene.scene_id || box->bone_count != s.scene.bones.size() || !model_mode(s)) {
            for (const MotionResult& r : box->results) end_job(s, r.ask.control_job, kJobFailed, L"the model changed first");
            continue;
        }
        for (MotionResult& r : box->results) {
            if (!r.ok) {
                if (!box->restoring) s.motions.status = r.error;
                end_job(s, r.ask.control_job, kJobFailed, r.error);
                continue;
            }
            if (!r.from_cache && r.ask.key != 0)
                keep_retargeted_clip(s.motions.cache, {r.ask.key, uint32_t(r.ask.first_bone), r.clip});
            const std::wstring suffix = r.from_cache ? L", from the retarget cache" : L"";
            const int32_t index = int32_t(s.scene.clips.size());
            s.scene.clips.push_back(std::move(r.clip));
            ++s.scene.revision;
            added = true;
            tarnwick::MotionEntry record;
            record.name = narrow(r.ask.name);
            record.path = narrow(r.ask.path);
            record.clip = r.ask.clip;
            record.actor = r.ask.object_id;
            if (r.ask.first_bone >= 0) {
                ObjectClipBinding& binding = object_motion_entry(s.motions, r.ask.first_bone);
                binding.clip = index;
                if (r.ask.has_settings) {
                    binding.has_settings = true;
                    binding.offset = r.ask.offset;
                    binding.speed = r.ask.speed;
                    binding.loop = r.ask.loop;
                }
                if (!box->restoring) {
                    place_motion_entry(s.animation, std::move(record));
                    save_animation(s);
                }
                s.motions.clip_made = true;
                s.motions.status = L"Playing " + r.ask.name;
                end_job(s, r.ask.control_job, kJobDone,
                        L"clip " + number(index) + L" " + r.ask.name + L" on #" + number(r.ask.object_id) + suffix);
                continue;
            }
            end_job(s, r.ask.control_job, kJobDone, L"clip " + number(index) + L" " + r.ask.name + suffix);
            if (box->restoring) continue;
            s.animation.motions.push_back(std::move(record));
            save_animation(s);
            select_anim_clip(s, window, uint32_t(index));
            set_clip_playing(s, window, true);
            s.motions.status = L"Playing " + r.ask.name;
            TW_INFO("motion: {} plays as clip {}{}", narrow(r.ask.name), index, narrow(suffix));
        }
    }
    if (added) sync_named_list_to_panel(s.scene, s.display_panel);
    s.display_panel.set_motion_state(model_mode(s) && !s.scene.bones.empty(), false,
                                     utf8_to_utf16(narrow(s.motions.status)));
    InvalidateRect(window, nullptr, FALSE);
}

}  // namespace tarnwick::dopus
