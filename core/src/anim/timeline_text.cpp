/*
 * Saves an animation document as line-based text and reads it back. Each line opens with a word
 * naming its kind, and order carries the structure: keys belong to the track line before them,
 * tracks to the last layer, nodes to the last driver. write_timeline emits that order, and
 * parse_timeline follows it with a pointer to the current curve. Reading skips lines it doesn't
 * know or can't use, then sorts the collected keys and hands over the document once the whole text
 * has been read.
 */
#include "tarnwick/anim/timeline_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

namespace tarnwick {

namespace {

// A word's position is the number kept in memory, so the order here must match the property
// numbering: 0 to 2 translation, 3 to 5 rotation, 6 to 8 scale, as the pose code indexes them. The
// spelling is part of the file format.
constexpr std::array<std::string_view, kPropertyCount> kPropertyNames = {
    "tx", "ty", "tz", "rx", "ry", "rz", "sx", "sy", "sz", "vis", "ax", "ay", "az", "lens", "cam", "value"};
constexpr std::array<std::string_view, 4> kTargetNames = {"bone", "object", "camera", "control"};
constexpr std::array<std::string_view, 5> kInterpNames = {"step", "linear", "bezier", "bounce", "elastic"};
constexpr std::array<std::string_view, 6> kTangentNames = {"auto", "plateau", "clamped", "flat", "linear", "free"};
constexpr std::array<std::string_view, 3> kEasingNames = {"in", "out", "inout"};
constexpr std::array<std::string_view, 4> kKindNames = {"key", "breakdown", "hold", "extreme"};
constexpr std::array<std::string_view, kDriverNodeKindCount> kNodeKindNames = {
    "time", "property", "position", "distance", "map", "curve", "clamp", "add", "multiply", "output"};
constexpr std::array<std::string_view, 2> kThingNames = {"object", "light"};

// A value outside the table is written as the fallback word, so the line keeps its field count and
// can be read again.
template <size_t N>
std::string_view name_of(const std::array<std::string_view, N>& names, unsigned value, unsigned fallback) {
    return names[value < N ? value : fallback];
}

// The inverse of name_of: an exact, case-sensitive match that yields the index, or nothing for an
// unknown or missing word.
template <size_t N>
std::optional<uint8_t> find_name(const std::array<std::string_view, N>& names, std::string_view token) {
    for (size_t i = 0; i < N; ++i)
        if (names[i] == token) return uint8_t(i);
    return std::nullopt;
}

// ---- writing ----

// Seven significant digits, as "%.7g" writes them; to_chars is used
// because a document of thousands of keys is written on every edit and the
// C library's formatting is many times slower.
void put_float(std::string& s, float v) {
    // Seven digits do not preserve each float exactly: 0.123456789 is saved as 0.1234568.
    char buf[48];
    // A handle of -0 (a flat tangent times a negative span) is written "0".
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v == 0 ? 0.0 : double(v), std::chars_format::general, 7);
    if (ec == std::errc()) s.append(buf, end);
}

void put_int(std::string& s, int64_t v) { s += std::to_string(v); }

// The field order is shared by key and nodekey lines and must match read_key. A key at 0.5 with
// value 2 may read "0.5 2 bezier flat -0.1 0 0.1 0 out key".
void put_key_fields(std::string& s, const CurveKey& k) {
    put_float(s, k.time);
    s += ' ';
    put_float(s, k.value);
    s += ' ';
    s += name_of(kInterpNames, k.interpolation, 0);
    s += ' ';
    s += name_of(kTangentNames, k.tangent_mode, 0);
    for (float v : {k.in_dt, k.in_dv, k.out_dt, k.out_dv}) {
        s += ' ';
        put_float(s, v);
    }
    s += ' ';
    // An ease mode outside the table is written as "out", while the other words of a key fall back
    // to their first entry.
    s += name_of(kEasingNames, k.ease_mode, 1);
    s += ' ';
    s += name_of(kKindNames, k.link, 0);
    s += '\n';
}

// ---- reading ----

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns a view into the same characters, so the caller's text must outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// A cursor over one line. Each read consumes its token even when the conversion fails, so calls
// must follow the field order of the line.
struct Fields {
    std::string_view rest;

    // Gives an empty view once the line is used up, which number() reports as a missing value and
    // find_name fails to match.
    std::string_view token() {
        while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
        size_t n = 0;
        while (n < rest.size() && !is_blank(rest[n])) ++n;
        std::string_view t = rest.substr(0, n);
        rest.remove_prefix(n);
        return t;
    }

    std::optional<float> number() {
        std::string_view t = token();
        if (t.empty()) return std::nullopt;
        float v = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
        // The whole token has to be numeric: "1.5x" fails rather than reading as 1.5.
        if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
        return v;
    }

    // A float truncated toward zero; a value outside the 32-bit range (or
    // not a number) fails instead of converting out of range.
    std::optional<int32_t> integer() {
        std::optional<float> v = number();
        // The limit is the largest float below 2^31. The comparison is negated so that NaN, which
        // compares false, fails too. Within range, "2.9" gives 2 and "-2.9" gives -2.
        if (!v || !(std::fabs(*v) < 2147483520.0f)) return std::nullopt;
        return int32_t(*v);
    }

    // For names that end a line: blanks inside them survive, those at either end do not.
    std::string_view remainder() const { return trim(rest); }

    // The remainder of a motion or actor line: a tab may open it (an empty
    // clip name), so only blanks are skipped at its start.
    std::string_view named_remainder() const {
        std::string_view s = rest;
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
        while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
        return s;
    }
};

bool finite(float v) { return std::isfinite(v); }

// A layer's name as read. The converted keys of a clip without a name are
// the layer "Imported: ", whose last blank goes with the trimming of its
// line: "Imported:" alone is that layer, so that it stays the clip's own
// keys (and is not read back as the user's) after a save.
std::string layer_name(std::string_view text) {
    const std::string unnamed_clip = imported_track_name("");
    if (text.size() + 1 == unnamed_clip.size() && unnamed_clip.compare(0, text.size(), text) == 0)
        return unnamed_clip;
    return std::string(text);
}

// Time, value, interpolation and tangent are required; the handles, easing and kind may be
// missing. Taking the cursor by value leaves the caller's position untouched.
std::optional<CurveKey> read_key(Fields f) {
    // Fields that the line leaves out keep what make_key sets here.
    CurveKey k = make_key(0, 0, kInterpLinear);
    // Declarators in one declaration are evaluated left to right, so time takes the first token
    // and value the second. Function arguments would give no such guarantee.
    std::optional<float> time = f.number(), value = f.number();
    if (!time || !value || !finite(*time) || !finite(*value)) return std::nullopt;
    std::optional<uint8_t> interp = find_name(kInterpNames, f.token());
    std::optional<uint8_t> tangent = find_name(kTangentNames, f.token());
    if (!interp || !tangent) return std::nullopt;
    k.time = *time;
    k.value = *value;
    k.interpolation = *interp;
    k.tangent_mode = *tangent;
    std::optional<float> in_dt = f.number();
    // A line may end after the tangent word. Once a first handle number is present, the other
    // three must follow, or the key is refused.
    if (!in_dt) return k;
    std::optional<float> in_dv = f.number(), out_dt = f.number(), out_dv = f.number();
    if (!in_dv || !out_dt || !out_dv) return std::nullopt;
    if (!finite(*in_dt) || !finite(*in_dv) || !finite(*out_dt) || !finite(*out_dv)) return std::nullopt;
    k.in_dt = *in_dt;
    k.in_dv = *in_dv;
    k.out_dt = *out_dt;
    k.out_dv = *out_dv;
    // An unknown easing word is consumed and leaves the default, so the kind is still read from
    // the token after it.
    if (std::optional<uint8_t> e = find_name(kEasingNames, f.token())) k.ease_mode = *e;
    if (std::optional<uint8_t> kind = find_name(kKindNames, f.token())) k.link = *kind;
    return k;
}

// Keys were appended in file order; order them by time once, a key within
// kSameKeyTime of the one kept before it replacing that one when it came
// later in the file (as inserting them one by one would) and dropped when
// it came earlier.
void settle_keys(Curve& c) {
    if (c.keys.size() < 2) return;
    std::vector<std::pair<CurveKey, size_t>> order;
    order.reserve(c.keys.size());
    for (size_t i = 0; i < c.keys.size(); ++i) order.emplace_back(c.keys[i], i);
    // Stability keeps keys of equal time in file order, so the one written last comes last and
    // wins below.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first.time < b.first.time; });
    std::vector<std::pair<CurveKey, size_t>> kept;
    kept.reserve(order.size());
    for (const auto& k : order) {
        // Compares with the last kept key. If two keys lie within the tolerance and the
        // earlier-timed one stood at position 5 and the other at 2, the one at 5 stays. Afterwards
        // neighbouring keys are more than kSameKeyTime apart.
        if (!kept.empty() && std::fabs(k.first.time - kept.back().first.time) <= kSameKeyTime) {
            if (k.second > kept.back().second) kept.back() = k;
            continue;
        }
        kept.push_back(k);
    }
    c.keys.clear();
    for (const auto& k : kept) c.keys.push_back(k.first);
}

// Splits at the first tab. The name may be empty but the path may not; a line without a tab is
// refused, and the caller then drops the entry.
bool read_named(Fields& f, MotionEntry& e) {
    std::string_view rest = f.named_remainder();
    const size_t tab = rest.find('\t');
    if (tab == std::string_view::npos) return false;
    e.name = std::string(rest.substr(0, tab));
    e.path = std::string(rest.substr(tab + 1));
    return !e.path.empty();
}

}  // namespace

// The order of the blocks matters where lines depend on earlier ones: a layer comes before its
// additive and track lines, a track before its keys, a driver before its nodes.
std::string write_timeline(const AnimAsset& doc) {
    std::string s = "version 1\n";
    if (!doc.name.empty()) s += "name " + doc.name + "\n";
    // Written only when the document has settings, so their absence also survives a save and load.
    // The parser expects these eight integers in the same order.
    if (doc.has_settings) {
        const TimelineSettings& r = doc.settings;
        s += "range";
        for (int64_t v : {int64_t(r.start), int64_t(r.end), int64_t(r.fps), int64_t(r.preview),
                          int64_t(r.preview_start), int64_t(r.preview_end), int64_t(r.loop_mode),
                          int64_t(r.show_timecode)}) {
            s += ' ';
            put_int(s, v);
        }
        s += '\n';
    }
    if (doc.clip_off) s += "clip off\n";
    if (!doc.look.empty()) s += "look " + doc.look + "\n";
    for (const MotionEntry& m : doc.motions) {
        // Actor 0 selects the short form, which carries no timing, speed or loop fields. The
        // parser accepts actor lines only with a number above 0.
        if (m.actor == 0) {
            s += "motion ";
            put_int(s, m.clip);
            s += ' ';
        } else {
            s += "actor ";
            put_int(s, m.actor);
            s += ' ';
            put_int(s, m.clip);
            char buf[96];
            // Nine significant digits bring a float back exactly, unlike the seven of put_float.
            // The text stays well below the 96 bytes of the buffer.
            const int n = std::snprintf(buf, sizeof buf, " %d %.9g %.9g %d ", int(m.timed), double(m.start),
                                        double(m.speed), int(m.loop));
            s.append(buf, size_t(std::max(n, 0)));
        }
        s += m.name;
        // A tab separates the two because both may contain spaces.
        s += '\t';
        s += m.path;
        s += '\n';
    }
    for (const std::string& o : doc.objects) s += "object " + o + "\n";
    for (const AnimCamera& c : doc.cameras) {
        s += "camera";
        for (float v : {c.eye.x, c.eye.y, c.eye.z, c.aim.x, c.aim.y, c.aim.z, c.lens_mm}) {
            s += ' ';
            put_float(s, v);
        }
        // Any projection other than 1 is written as 0, matching the two values the parser stores.
        s += c.projection == 1 ? " 1 " : " 0 ";
        put_int(s, c.aim_node);
        s += ' ';
        s += c.name;
        s += '\n';
    }
    for (const Track& t : doc.tracks) {
        s += t.enabled ? "layer 1 " : "layer 0 ";
        put_float(s, t.weight);
        s += ' ';
        s += t.name;
        s += '\n';
        if (t.group == kTrackAdditive) s += "additive\n";
        for (const Curve& c : track_curves(t)) {
            // The channel check guards the unchecked lookup in kPropertyNames below. Curves
            // without keys are not written, so they are gone after a reload.
            if (c.keys.empty() || c.channel >= kPropertyCount) continue;
            s += "track ";
            s += name_of(kTargetNames, c.target_kind, 1);
            s += ' ';
            put_int(s, curve_index(c));
            s += ' ';
            s += kPropertyNames[c.channel];
            s += '\n';
            for (const CurveKey& k : c.keys) {
                s += "key ";
                put_key_fields(s, k);
            }
        }
    }
    for (const Driver& d : doc.drivers) {
        s += d.enabled ? "driver 1\n" : "driver 0\n";
        for (const DriverNode& n : d.nodes) {
            s += "node ";
            s += name_of(kNodeKindNames, n.kind, 0);
            for (int32_t v : {n.input_a, n.input_b, n.target}) {
                s += ' ';
                put_int(s, v);
            }
            s += ' ';
            s += name_of(kThingNames, n.target_kind, 0);
            for (float p : n.params) {
                s += ' ';
                put_float(s, p);
            }
            s += '\n';
            // Node curves have no track line of their own; a separate word ties these keys to the
            // node just written.
            for (const CurveKey& k : n.curve.keys) {
                s += "nodekey ";
                put_key_fields(s, k);
            }
        }
    }
    return s;
}

// Returns false if a version line is missing, unreadable or above 1, and then leaves out
// untouched. Other malformed lines do not fail the parse.
bool parse_timeline(std::string_view text, AnimAsset& out) {
    AnimAsset doc;
    bool version_seen = false;
    // A push into that list may move its curves, so this pointer is set again after each push and
    // cleared when a new layer, track or driver begins.
    Curve* current = nullptr;  // points into the last track's curve list

    for (;;) {
        const size_t lf = text.find('\n');
        // Without a line feed, lf is npos and substr takes the rest, so a last line with no ending
        // is still read. Trimming also removes the carriage return of CRLF text.
        std::string_view line = trim(text.substr(0, lf));
        const bool last = lf == std::string_view::npos;
        text.remove_prefix(last ? text.size() : lf + 1);

        if (!line.empty() && line.front() != '#') {
            Fields f{line};
            const std::string_view word = f.token();
            if (word == "version") {
                std::optional<int32_t> v = f.integer();
                if (!v || *v > 1) return false;
                version_seen = true;
            } else if (word == "name") {
                doc.name = std::string(f.remainder());
            } else if (word == "clip") {
                // Any word other than "off" leaves the clip on.
                doc.clip_off = f.token() == "off";
            } else if (word == "look") {
                doc.look = std::string(f.remainder());
            } else if (word == "range") {
                std::array<int32_t, 8> v{};
                bool ok = true;
                // One bad number rejects the whole line, so settings are never filled in part.
                for (int32_t& x : v) {
                    std::optional<int32_t> n = f.integer();
                    if (!n) ok = false;
                    else x = *n;
                }
                if (ok) {
                    TimelineSettings r;
                    r.start = v[0];
                    r.end = v[1];
                    r.fps = v[2];
                    r.preview = v[3] != 0;
                    r.preview_start = v[4];
                    r.preview_end = v[5];
                    // 0 plays once and 2 goes back and forth; any other number, such as 1 or 7,
                    // loops.
                    r.loop_mode = v[6] == 0 ? LoopMode::Once : v[6] == 2 ? LoopMode::PingPong : LoopMode::Loop;
                    r.show_timecode = v[7] == 1;
                    doc.settings = sanitise_timeline_settings(r);
                    doc.has_settings = true;
                }
            } else if (word == "motion") {
                MotionEntry e;
                std::optional<int32_t> clip = f.integer();
                if (clip) {
                    e.clip = *clip;
                    if (read_named(f, e)) doc.motions.push_back(std::move(e));
                }
            } else if (word == "actor") {
                MotionEntry e;
                // The order of these declarations is the order of the tokens, so they can't be
                // rearranged.
                std::optional<int32_t> actor = f.integer(), clip = f.integer(), timed = f.integer();
                std::optional<float> start = f.number(), speed = f.number();
                std::optional<int32_t> loop = f.integer();
                // Comparing speed with > 0 rejects zero, negative values and NaN alike.
                if (actor && *actor > 0 && clip && timed && start && speed && *speed > 0 && loop) {
                    e.actor = uint32_t(*actor);
                    e.clip = *clip;
                    e.timed = *timed != 0;
                    e.start = *start;
                    e.speed = *speed;
                    e.loop = *loop != 0;
                    if (read_named(f, e)) doc.motions.push_back(std::move(e));
                }
            } else if (word == "object") {
                doc.objects.emplace_back(f.remainder());
            } else if (word == "camera") {
                AnimCamera c;
                float v[7];
                bool ok = true;
                for (float& x : v) {
                    std::optional<float> n = f.number();
                    if (!n) ok = false;
                    else x = *n;
                }
                // Each read runs only if the one before succeeded. The name is whatever remains,
                // so the numbers must be consumed first.
                std::optional<int32_t> projection = ok ? f.integer() : std::nullopt;
                std::optional<int32_t> aim_node = projection ? f.integer() : std::nullopt;
                if (ok && projection && aim_node) {
                    c.eye = {v[0], v[1], v[2]};
                    c.aim = {v[3], v[4], v[5]};
                    c.lens_mm = v[6];
                    c.projection = *projection != 0 ? 1 : 0;
                    c.aim_node = *aim_node;
                    c.name = std::string(f.remainder());
                    doc.cameras.push_back(std::move(c));
                }
            } else if (word == "layer") {
                std::optional<int32_t> enabled = f.integer();
                std::optional<float> weight = enabled ? f.number() : std::nullopt;
                if (enabled && weight) {
                    Track t = make_track(layer_name(f.remainder()));
                    t.enabled = *enabled != 0;
                    t.weight = *weight;
                    doc.tracks.push_back(std::move(t));
                    // Keys that follow before a new track line have no curve and are dropped
                    // instead of joining the previous layer.
                    current = nullptr;
                }
            } else if (word == "additive") {
                if (!doc.tracks.empty()) doc.tracks.back().group = kTrackAdditive;
            } else if (word == "track") {
                // Cleared before the line is checked, so the keys after an unreadable track line
                // don't end up in the curve before it.
                current = nullptr;
                if (!doc.tracks.empty()) {
                    std::optional<uint8_t> target = find_name(kTargetNames, f.token());
                    // Every step needs the previous value, so one failed field leaves property
                    // empty and no curve is created.
                    std::optional<int32_t> index = target ? f.integer() : std::nullopt;
                    std::optional<uint8_t> property = index ? find_name(kPropertyNames, f.token()) : std::nullopt;
                    if (property) {
                        std::vector<Curve>& curves = track_curves(doc.tracks.back());
                        curves.push_back(make_curve(*target, *index, *property));
                        current = &curves.back();
                    }
                }
            } else if (word == "key") {
                if (current)
                    if (std::optional<CurveKey> k = read_key(f)) current->keys.push_back(*k);
            } else if (word == "driver") {
                current = nullptr;
                Driver d;
                // Without a readable flag the driver keeps its default enabled state but is still
                // added, so that its nodes have an owner.
                if (std::optional<int32_t> e = f.integer()) d.enabled = *e != 0;
                doc.drivers.push_back(std::move(d));
            } else if (word == "node") {
                if (!doc.drivers.empty()) {
                    DriverNode n;
                    std::optional<uint8_t> kind = find_name(kNodeKindNames, f.token());
                    std::optional<int32_t> a = kind ? f.integer() : std::nullopt;
                    std::optional<int32_t> b = a ? f.integer() : std::nullopt;
                    std::optional<int32_t> target = b ? f.integer() : std::nullopt;
                    std::optional<uint8_t> thing = target ? find_name(kThingNames, f.token()) : std::nullopt;
                    if (thing) {
                        n.kind = *kind;
                        n.input_a = *a;
                        n.input_b = *b;
                        n.target = *target;
                        n.target_kind = *thing;
                        // Parameters may stop early: the first missing or unreadable one ends the
                        // loop, and the rest keep their defaults. The node is added either way.
                        for (float& p : n.params) {
                            std::optional<float> v = f.number();
                            if (!v) break;
                            p = *v;
                        }
                        doc.drivers.back().nodes.push_back(std::move(n));
                    }
                }
            } else if (word == "nodekey") {
                if (!doc.drivers.empty() && !doc.drivers.back().nodes.empty())
                    if (std::optional<CurveKey> k = read_key(f)) doc.drivers.back().nodes.back().curve.keys.push_back(*k);
            }
        }
        if (last) break;
    }
    if (!version_seen) return false;

    // Sorting waits until here because keys are simply appended while reading. Some layers may
    // have no curve list, hence the null check.
    for (Track& t : doc.tracks)
        if (t.curves)
            for (Curve& c : *t.curves) settle_keys(c);
    for (Driver& d : doc.drivers)
        for (DriverNode& n : d.nodes) settle_keys(n.curve);
    // Runs after the keys are in place, since a track line creates its curve before it is known
    // whether any key will be accepted.
    drop_empty_curves(doc.tracks);
    // The caller's document is replaced in one step, after the last point where parsing can return
    // false.
    out = std::move(doc);
    return true;
}

}  // namespace tarnwick
