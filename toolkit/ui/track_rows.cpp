/*
 * Turns a timeline into rows of key times and carries edits made on those rows back to the curves.
 * build_track_rows merges curves into one row per target and named channel. A KeyRef is a pair of
 * indices into such a row list, so it means something only together with the rows it was made
 * from. Copying and moving go from a row key back to curve keys through track_row_matches and the
 * tolerance kRowKeyReach. Disabled tracks are passed over when building, copying, moving and
 * measuring.
 */
#include "tarnwick/ui/track_rows.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/timeline_cameras.h"

namespace tarnwick::ui {
namespace {

constexpr uint8_t kObjectKind = 1;
constexpr uint8_t kCameraKind = 2;
constexpr uint8_t kSettingKind = 3;

// Curves of this sort feed the cuts row and get no target group of their own.
bool is_camera_switch(const Curve& c) { return c.target_kind == kCameraKind && curve_index(c) == -1; }

// Numbers shown are one-based: index 0 gives "Object 1". The sum is widened first, so the largest
// int32_t doesn't overflow.
std::u16string numbered(std::u16string_view word, int32_t index) {
    const std::string digits = std::to_string(int64_t(index) + 1);
    std::u16string out(word);
    out.append(digits.begin(), digits.end());
    return out;
}

// Adds t to the ascending list unless a time within reach is there.
void add_time(std::vector<float>& times, float t) {
    // The list must be ascending for both searches. The first search finds the earliest time that
    // could be within reach, so one comparison is enough to tell whether t is already covered.
    const auto at = std::lower_bound(times.begin(), times.end(), t - kRowKeyReach);
    if (at != times.end() && std::fabs(*at - t) <= kRowKeyReach) return;
    times.insert(std::lower_bound(times.begin(), times.end(), t), t);
}

// The key of the curve at t: the first not earlier than t - reach, when it
// lies within reach of t.
const CurveKey* key_at(const Curve& curve, float t) {
    const auto it = std::lower_bound(curve.keys.begin(), curve.keys.end(), t - kRowKeyReach,
                                     [](const CurveKey& k, float v) { return k.time < v; });
    if (it == curve.keys.end() || std::fabs(it->time - t) > kRowKeyReach) return nullptr;
    return &*it;
}

// Link values above 3 have no kind of their own and are treated as plain keys.
KeyKind kind_of(uint8_t link) { return link <= 3 ? KeyKind(link) : KeyKind::Key; }

struct ChannelGroup {
    std::u16string name;
    std::vector<float> times;
};

// One target while rows are being gathered; its channels stay in the order in which their first
// curve was met.
struct TargetGroup {
    uint8_t kind = 0;
    int32_t target = 0;
    std::vector<ChannelGroup> channels;
};

// The row a selected key is on, with the key's time; null when the
// reference is outside the rows or the row's keys.
const TrackRow* selected_key(std::span<const TrackRow> rows, const KeyRef& ref, float& time) {
    if (ref.row < 0 || size_t(ref.row) >= rows.size()) return nullptr;
    const TrackRow& row = rows[size_t(ref.row)];
    if (ref.key < 0 || size_t(ref.key) >= row.times.size()) return nullptr;
    time = row.times[size_t(ref.key)];
    return &row;
}

}  // namespace

// Takes the given name when there is a non-empty one and falls back to a numbered name otherwise.
// Settings are looked up by id, cameras and objects by position, so a negative or too large target
// also ends up numbered.
std::u16string target_name(uint8_t target_kind, int32_t target, const TrackNames& names) {
    if (target_kind == kSettingKind) {
        for (const SettingName& s : names.settings)
            if (s.id == target && !s.name.empty()) return s.name;
        return numbered(u"Setting ", target);
    }
    if (target_kind == kCameraKind) {
        if (target >= 0 && size_t(target) < names.cameras.size() && !names.cameras[size_t(target)].empty())
            return names.cameras[size_t(target)];
        return numbered(u"Camera ", target);
    }
    if (target >= 0 && size_t(target) < names.objects.size() && !names.objects[size_t(target)].empty())
        return names.objects[size_t(target)];
    return numbered(u"Object ", target);
}

// Types that share a name share a row, since build_track_rows groups by this text: 0, 1 and 2 all
// land in "Position". Types without a case, such as 9 and 14, come out as "Visible".
std::u16string channel_name(uint8_t channel_type) {
    switch (channel_type) {
    case 0: case 1: case 2: return u"Position";
    case 3: case 4: case 5: return u"Rotation";
    case 6: case 7: case 8: return u"Scale";
    case 10: case 11: case 12: return u"Aim";
    case 13: return u"Lens";
    case 15: return u"Value";
    default: return u"Visible";
    }
}

// The one test that ties rows to curves, used when building, copying and moving. A row with an
// empty channel, which is a group row or the cuts row, stands for all curves of its target; a
// channel row takes just the curves whose channel name equals its own.
bool track_row_matches(const TrackRow& row, const Curve& curve) {
    if (row.target_kind != curve.target_kind || row.target != curve_index(curve)) return false;
    return row.channel.empty() || channel_name(curve.channel) == row.channel;
}

// Builds the cuts row first if there are cuts, then for each target a group row followed by its
// channel rows. Key kinds are filled in last, once the merged times of each row are final.
std::vector<TrackRow> build_track_rows(const Timeline& timeline, const TrackNames& names) {
    std::vector<TrackRow> rows;
    const int32_t slots = names.cameras.empty() ? kCameraSlots : int32_t(names.cameras.size());
    const std::vector<CameraCut> cuts = camera_cuts(timeline, slots);
    if (!cuts.empty()) {
        TrackRow cut_row;
        cut_row.name = u"Cuts";
        cut_row.target_kind = kCameraKind;
        // Target -1 is what curve_index gives for a camera switch, so copying and moving keys on
        // this row reach the switch curves through track_row_matches.
        cut_row.target = -1;
        for (const CameraCut& c : cuts) {
            cut_row.times.push_back(c.time);
            cut_row.labels.push_back(target_name(kCameraKind, c.slot, names));
        }
        rows.push_back(std::move(cut_row));
    }

    std::vector<TargetGroup> groups;
    for (const Track& track : timeline) {
        if (!track.enabled) continue;
        for (const Curve& curve : track_curves(track)) {
            // Switches are already shown in the cuts row, and bone curves get no rows here.
            if (curve.keys.empty() || is_camera_switch(curve) || curve.target_kind == kTargetBone) continue;
            auto g = std::find_if(groups.begin(), groups.end(), [&](const TargetGroup& t) {
                return t.kind == curve.target_kind && t.target == curve_index(curve);
            });
            // insert returns an iterator to the new element, which stays valid even if the vector
            // had to grow.
            if (g == groups.end()) g = groups.insert(groups.end(), {curve.target_kind, curve_index(curve), {}});
            const std::u16string channel = channel_name(curve.channel);
            auto ch = std::find_if(g->channels.begin(), g->channels.end(),
                                   [&](const ChannelGroup& c) { return c.name == channel; });
            if (ch == g->channels.end()) ch = g->channels.insert(g->channels.end(), {channel, {}});
            for (const CurveKey& k : curve.keys) add_time(ch->times, k.time);
        }
    }

    for (const TargetGroup& g : groups) {
        TrackRow group_row;
        group_row.name = target_name(g.kind, g.target, names);
        group_row.group = true;
        group_row.target_kind = g.kind;
        group_row.target = g.target;
        // The group row gathers the times of its channels, so keys of two channels within reach of
        // each other show as one key on it.
        for (const ChannelGroup& c : g.channels)
            for (float t : c.times) add_time(group_row.times, t);
        rows.push_back(std::move(group_row));
        for (const ChannelGroup& c : g.channels) {
            TrackRow row;
            row.name = c.name;
            row.channel = c.name;
            row.depth = 1;
            row.target_kind = g.kind;
            row.target = g.target;
            row.times = c.times;
            rows.push_back(std::move(row));
        }
    }

    // Key kinds: the first matching key (track, curve, key order) within
    // reach of a row time decides it.
    for (size_t r = cuts.empty() ? 0 : 1; r < rows.size(); ++r) {
        // The loop starts past the cuts row, whose kinds stay empty; TrackView::kind_of reads a
        // missing kind as a plain key.
        TrackRow& row = rows[r];
        row.kinds.assign(row.times.size(), KeyKind::Key);
        // Marks times that already have a kind, so a later curve can't replace it. If the first
        // matching curve holds a Hold key and the second a Breakdown key at the same time, the row
        // shows Hold.
        std::vector<bool> decided(row.times.size(), false);
        for (const Track& track : timeline) {
            if (!track.enabled) continue;
            for (const Curve& curve : track_curves(track)) {
                if (!track_row_matches(row, curve)) continue;
                for (const CurveKey& k : curve.keys) {
                    // One curve key may lie within reach of more than one row time, so the loop
                    // visits the whole range around it.
                    auto t = std::lower_bound(row.times.begin(), row.times.end(), k.time - kRowKeyReach);
                    for (; t != row.times.end() && *t <= k.time + kRowKeyReach; ++t) {
                        const size_t i = size_t(t - row.times.begin());
                        if (decided[i]) continue;
                        decided[i] = true;
                        row.kinds[i] = kind_of(k.link);
                    }
                }
            }
        }
    }
    return rows;
}

// Looks up each selected row key in all matching curves of the enabled tracks and returns the keys
// with times counted from the earliest. References outside the rows are ignored.
std::vector<KeyCopy> copy_track_keys(const Timeline& timeline, std::span<const TrackRow> rows,
                                     std::span<const KeyRef> selection) {
    std::vector<KeyCopy> out;
    for (const KeyRef& ref : selection) {
        float t = 0;
        const TrackRow* picked = selected_key(rows, ref, t);
        if (!picked) continue;
        const TrackRow& row = *picked;
        for (size_t i = 0; i < timeline.size(); ++i) {
            if (!timeline[i].enabled) continue;
            for (const Curve& curve : track_curves(timeline[i])) {
                if (!track_row_matches(row, curve)) continue;
                // A curve of the target may have no key near this time; it then adds nothing. The
                // stored track number is the place in the whole timeline, disabled tracks
                // included.
                if (const CurveKey* k = key_at(curve, t))
                    out.push_back({curve.target_kind, curve_index(curve), curve.channel, int32_t(i), *k});
            }
        }
    }
    // The same tuple serves for sorting and for finding duplicates, so equal entries are
    // neighbours when std::unique runs. Duplicates arise when a group row's key and the matching
    // channel row's key are both selected.
    const auto order = [](const KeyCopy& c) {
        return std::make_tuple(c.track, c.target_kind, c.target, c.channel_type, c.key.time);
    };
    std::sort(out.begin(), out.end(), [&](const KeyCopy& a, const KeyCopy& b) { return order(a) < order(b); });
    out.erase(std::unique(out.begin(), out.end(), [&](const KeyCopy& a, const KeyCopy& b) { return order(a) == order(b); }),
              out.end());
    // Has to come after the duplicates are removed, and works on all keys together so their
    // spacing is kept.
    make_times_relative(out);
    return out;
}

// Shifts all keys by the same amount: times 24, 30 and 36 become 0, 6 and 12. The keys may be in
// any time order, as the copied list is sorted by track and target first.
void make_times_relative(std::vector<KeyCopy>& keys) {
    if (keys.empty()) return;
    float earliest = keys.front().key.time;
    for (const KeyCopy& k : keys) earliest = std::min(earliest, k.key.time);
    for (KeyCopy& k : keys) k.key.time -= earliest;
}

// Returns the object that all keys belong to, or -1 when the list is empty, holds a key of another
// kind, or spans several objects.
int32_t single_object(std::span<const KeyCopy> keys) {
    if (keys.empty()) return -1;
    for (const KeyCopy& k : keys)
        if (k.target_kind != kObjectKind || k.target != keys.front().target) return -1;
    return keys.front().target;
}

// Writes the copies at time plus their relative time. An object of 0 or more redirects object keys
// to it, and a negative one leaves them on their own targets. Returns false, with the timeline
// untouched, when no key would be kept.
bool paste_keys(Timeline& timeline, std::span<const KeyCopy> keys, float time, int32_t object,
                int32_t object_count) {
    const auto target_of = [&](const KeyCopy& k) {
        return k.target_kind == kObjectKind && object >= 0 ? object : k.target;
    };
    // Only object keys can be dropped, namely when their final target is not in 0 to object_count
    // - 1.
    const auto kept = [&](const KeyCopy& k) {
        if (k.target_kind != kObjectKind) return true;
        const int32_t target = target_of(k);
        return target >= 0 && target < object_count;
    };
    if (std::none_of(keys.begin(), keys.end(), kept)) return false;
    // Done after the check above, so a paste that writes nothing doesn't leave an empty track
    // behind.
    if (timeline.empty()) timeline.push_back(make_track(""));

    // Identifies a curve by value rather than by address, so an entry doesn't depend on where the
    // track keeps its curves.
    struct Written {
        size_t track;
        uint8_t kind;
        int32_t target;
        uint8_t channel;
        bool operator==(const Written&) const = default;
    };
    std::vector<Written> written;
    for (const KeyCopy& k : keys) {
        if (!kept(k)) continue;
        // A track number that this timeline doesn't have falls back to the first track.
        const size_t track = k.track >= 0 && size_t(k.track) < timeline.size() ? size_t(k.track) : 0;
        const int32_t target = target_of(k);
        Curve& curve = track_curve(timeline[track], k.target_kind, target, k.channel_type);
        CurveKey moved = k.key;
        // Keys at 0 and 12 pasted at time 30 land at 30 and 42.
        moved.time = k.key.time + time;
        curve.set_key(moved);
        const Written w{track, k.target_kind, target, k.channel_type};
        if (std::find(written.begin(), written.end(), w) == written.end()) written.push_back(w);
    }
    // Tangents are worked out after all keys are in, once per written curve, because they would
    // otherwise be computed while neighbouring keys were still to come.
    for (const Written& w : written)
        for (Curve& curve : track_curves(timeline[w.track]))
            if (curve.target_kind == w.kind && curve_index(curve) == w.target && curve.channel == w.channel)
                update_auto_tangents(curve);
    return true;
}

// Splits the id into a light and a parameter, 16 ids per light with the first 9 in use. For
// 0x100012 the rest is 18, so light 18 / 16 = 1 and parameter 18 % 16 = 2 give "Fill light
// Elevation". On false, out is left as it was.
bool rig_light_channel_name(int32_t id, std::u16string& out) {
    static constexpr const char16_t* kLights[3] = {u"Key", u"Fill", u"Rim"};
    static constexpr const char16_t* kParameters[9] = {u"On",        u"Azimuth", u"Elevation",
                                                       u"Distance",  u"Intensity", u"Size",
                                                       u"Red",       u"Green",   u"Blue"};
    // Widened first, so that a very negative id can't overflow the subtraction.
    const int64_t n = int64_t(id) - 0x100000;
    if (n < 0 || n >= 3 * 16 || n % 16 >= 9) return false;
    out = std::u16string(kLights[n / 16]) + u" light " + kParameters[n % 16];
    return true;
}

// Sets the collapsed state of group rows after a build. A remembered state wins; without one, a
// group is folded unless it is the only group or belongs to an open object.
void fold_track_rows(std::vector<TrackRow>& rows, std::span<const CollapseMemo> memo,
                     std::span<const int32_t> open_objects) {
    const auto groups = std::count_if(rows.begin(), rows.end(), [](const TrackRow& r) { return r.group; });
    for (TrackRow& row : rows) {
        if (!row.group) continue;
        const auto m = std::find_if(memo.begin(), memo.end(), [&](const CollapseMemo& c) {
            return c.target_kind == row.target_kind && c.target == row.target;
        });
        if (m != memo.end()) {
            row.collapsed = m->collapsed;
            continue;
        }
        const bool open = row.target_kind == kObjectKind &&
                          std::find(open_objects.begin(), open_objects.end(), row.target) != open_objects.end();
        row.collapsed = groups > 1 && !open;
    }
}

namespace {

// Compares what a row stands for, not its name or folding, so a selection survives a renamed
// target.
bool same_row(const TrackRow& a, const TrackRow& b) {
    return a.target_kind == b.target_kind && a.target == b.target && a.channel == b.channel && a.depth == b.depth &&
           a.group == b.group;
}

}  // namespace

// Finds the selected keys again in a rebuilt row list, looking for each at its old time plus
// offset. Keys whose row is gone, or with no time within reach, drop out of the selection.
std::vector<KeyRef> carry_selection(std::span<const TrackRow> old_rows, std::span<const KeyRef> selection,
                                    std::span<const TrackRow> new_rows, float offset) {
    std::vector<KeyRef> out;
    for (const KeyRef& ref : selection) {
        if (ref.row < 0 || size_t(ref.row) >= old_rows.size()) continue;
        const TrackRow& was = old_rows[size_t(ref.row)];
        if (ref.key < 0 || size_t(ref.key) >= was.times.size()) continue;
        const float t = was.times[size_t(ref.key)] + offset;
        for (size_t r = 0; r < new_rows.size(); ++r) {
            if (!same_row(was, new_rows[r])) continue;
            const std::vector<float>& times = new_rows[r].times;
            const auto at = std::lower_bound(times.begin(), times.end(), t - kRowKeyReach);
            if (at != times.end() && std::fabs(*at - t) <= kRowKeyReach)
                out.push_back({int32_t(r), int32_t(at - times.begin())});
            break;
        }
    }
    // Two old keys can end up on the same new key, and the selection is searched by bisection, so
    // the result is sorted and made unique.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Works in two passes: it collects the curve keys behind the selection, then moves them. Looking
// keys up while moving would fail, because the times in rows describe the curves as they were
// before. Returns whether a key was moved.
bool move_selected_keys(Timeline& timeline, std::span<const TrackRow> rows, std::span<const KeyRef> selection,
                        float offset) {
    if (offset == 0 || !std::isfinite(offset)) return false;
    // Each key to move once: its track, its curve and its time.
    struct Move {
        size_t track;
        size_t curve;
        float time;
    };
    std::vector<Move> moves;
    for (const KeyRef& ref : selection) {
        float t = 0;
        const TrackRow* picked = selected_key(rows, ref, t);
        if (!picked) continue;
        const TrackRow& row = *picked;
        for (size_t i = 0; i < timeline.size(); ++i) {
            if (!timeline[i].enabled) continue;
            // Collecting reads through a const track, so the writable curve list is asked for only
            // in the second pass.
            const std::vector<Curve>& curves = track_curves(std::as_const(timeline[i]));
            for (size_t c = 0; c < curves.size(); ++c) {
                if (!track_row_matches(row, curves[c])) continue;
                const CurveKey* k = key_at(curves[c], t);
                if (!k) continue;
                // A key can be reached through both its group row and its channel row; moved
                // twice, it would travel double the offset.
                const bool known = std::any_of(moves.begin(), moves.end(), [&](const Move& m) {
                    return m.track == i && m.curve == c && m.time == k->time;
                });
                if (!known) moves.push_back({i, c, k->time});
            }
        }
    }
    // The far end of the move first.
    std::sort(moves.begin(), moves.end(), [&](const Move& a, const Move& b) {
        // Keys at 10 and 20 shifted by 10 go 20 to 30 first, then 10 to 20. In the other order,
        // the first key would land on the one still waiting at 20.
        return std::tie(a.track, a.curve) != std::tie(b.track, b.curve)
                   ? std::tie(a.track, a.curve) < std::tie(b.track, b.curve)
                   : (offset > 0 ? a.time > b.time : a.time < b.time);
    });
    bool changed = false;
    for (const Move& m : moves) {
        // Written only where a key moves, so the other tracks' curve lists
        // stay shared with the window's history.
        Curve& curve = track_curves(timeline[m.track])[m.curve];
        // The call stands left of the ||, so it is made even after an earlier move has set
        // changed.
        changed = curve.move_key(m.time, m.time + offset) || changed;
    }
    return changed;
}

// Widens first and last over all keys of the enabled tracks, including switch and bone curves that
// have no target row. Both are left as they were when there is no key and the result is false.
bool key_time_extent(const Timeline& timeline, float& first, float& last) {
    bool any = false;
    for (const Track& track : timeline) {
        if (!track.enabled) continue;
        for (const Curve& curve : track_curves(track)) {
            if (curve.keys.empty()) continue;
            // Relies on the keys of a curve being in ascending time order, as key_at does.
            const float lo = curve.keys.front().time, hi = curve.keys.back().time;
            first = any ? std::min(first, lo) : lo;
            last = any ? std::max(last, hi) : hi;
            any = true;
        }
    }
    return any;
}

}  // namespace tarnwick::ui
