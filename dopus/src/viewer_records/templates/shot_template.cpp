/*
 * Holds the rules for editing a shot template: labels and extensions for its numeric codes, frame
 * counts and outputs, destination limits, and changes to the shot list. The rule_* fields say what
 * a destination accepts, the *_fit functions test a shot against them, and refresh_shot_law stores
 * the answers as bits in law. List edits check their indices first and return false without
 * changing anything when they cannot proceed.
 */
#include "tarnwick/viewer_records/templates/shot_template.h"

#include <iterator>

namespace tarnwick::dopus {
namespace {

constexpr uint32_t kFrameCountLimit = 100000;

template <size_t N>
const char* label_of(const char* const (&labels)[N], uint32_t index) {
    // An unknown code falls back to the first label instead of reading past the table. The label
    // order must therefore match the numeric codes.
    return labels[index < N ? index : 0];
}

// Leaves the shot free of destination rules, so refresh_shot_law has nothing to test and law stays
// 0.
void clear_rules(TemplateShot& shot) {
    shot.law = 0;
    shot.rule_size = 0;
    shot.rule_square = false;
    shot.rule_width = shot.rule_height = 0;
    shot.rule_alt_width = shot.rule_alt_height = 0;
    shot.rule_size_exclusive = false;
    shot.rule_frames = 0;
    shot.rule_frames_low = shot.rule_frames_high = 0;
    shot.rule_bytes = 0;
    shot.rule_bytes_limit = 0;
    shot.rule_bytes_exclusive = false;
    shot.rule_source.clear();
}

void set_law_bit(TemplateShot& shot, uint32_t bit, bool on) { shot.law = on ? shot.law | bit : shot.law & ~bit; }

}  // namespace

// Relies on the movie formats having consecutive values from MP4 to APNG.
bool is_movie_format(uint32_t encoding) { return encoding >= shot_format_mp4 && encoding <= shot_format_apng; }

const char* delivery_label(uint32_t deliver) {
    static const char* const labels[] = {"Movie", "Stills", "Both"};
    return label_of(labels, deliver);
}

const char* format_label(uint32_t encoding) {
    static const char* const labels[] = {"PNG", "JPEG", "PNG sequence", "MP4", "GIF", "APNG"};
    return label_of(labels, encoding);
}

const char* aim_label(uint32_t aim) {
    static const char* const labels[] = {"the pane's view", "front", "back", "left", "right",
                                         "top", "bottom", "isometric", "iso 2:1"};
    return label_of(labels, aim);
}

const char* format_extension(uint32_t encoding) {
    // A PNG sequence has an empty extension because its frames are named one by one. APNG files
    // end in .png.
    static const char* const labels[] = {".png", ".jpg", "", ".mp4", ".gif", ".png"};
    return label_of(labels, encoding);
}

std::string shot_format_label(const TemplateShot& shot) {
    if (shot_writes_movie(shot) && shot_writes_frames(shot)) return "MP4+PNG";
    return format_label(shot.encoding);
}

// Limits the count to 1 through 100000 without altering the shot. Use this instead of shot.frames,
// which may be 0.
uint32_t shot_frame_count(const TemplateShot& shot) {
    if (shot.frames == 0) return 1;
    return shot.frames > kFrameCountLimit ? kFrameCountLimit : shot.frames;
}

bool shot_is_single(const TemplateShot& shot) { return shot_frame_count(shot) == 1; }

// Delivery is 0 for a movie, 1 for stills and 2 for both. A shot of one frame counts as neither
// movie nor frames.
bool shot_writes_movie(const TemplateShot& shot) {
    return !shot_is_single(shot) && shot.deliver != 1 && is_movie_format(shot.encoding);
}

bool shot_writes_frames(const TemplateShot& shot) { return !shot_is_single(shot) && shot.deliver != 0; }

uint64_t shot_total_frames(const ShotTemplate& t) {
    uint64_t total = 0;
    for (const TemplateShot& shot : t.shots)
        if (shot.on) total += shot_frame_count(shot);
    return total;
}

bool shot_size_fits(const TemplateShot& s) {
    if (s.rule_square && s.height != s.width) return false;
    // The kinds are 1 at least, 2 at most, 3 between two sizes, 4 exact and 5 either of two sizes.
    // For kind 3 with widths 320 to 3840, a width of 320 passes unless the range is exclusive.
    switch (s.rule_size) {
    case 1: return s.width >= s.rule_width && s.height >= s.rule_height;
    case 2: return s.width <= s.rule_width && s.height <= s.rule_height;
    case 3:
        if (s.rule_size_exclusive)
            return s.rule_width < s.width && s.width < s.rule_alt_width && s.rule_height < s.height &&
                   s.height < s.rule_alt_height;
        return s.rule_width <= s.width && s.width <= s.rule_alt_width && s.rule_height <= s.height &&
               s.height <= s.rule_alt_height;
    case 4: return s.width == s.rule_width && s.height == s.rule_height;
    case 5:
        return (s.width == s.rule_width && s.height == s.rule_height) ||
               (s.width == s.rule_alt_width && s.height == s.rule_alt_height);
    default: return true;
    }
}

bool shot_frames_fit(const TemplateShot& s) {
    // Only kind 3, a range with both ends included, is tested; other kinds pass.
    if (s.rule_frames != 3) return true;
    const uint32_t count = shot_frame_count(s);
    return s.rule_frames_low <= count && count <= s.rule_frames_high;
}

bool shot_bytes_fit(const TemplateShot& s) {
    if (s.rule_bytes != 2) return true;
    return s.ceiling != 0 && s.ceiling <= s.rule_bytes_limit;
}

// Call again after changing size, frame count or ceiling, since the bits are not kept current by
// themselves. A bit whose rule is absent is left as it was.
void refresh_shot_law(TemplateShot& shot) {
    if (shot.rule_size != 0) set_law_bit(shot, shot_law_size, shot_size_fits(shot));
    if (shot.rule_frames != 0) set_law_bit(shot, shot_law_frames, shot_frames_fit(shot));
    if (shot.rule_bytes != 0) set_law_bit(shot, shot_law_bytes, shot_bytes_fit(shot));
}

bool add_template_shot(ShotTemplate& t, TemplateShot shot) {
    if (t.shots.size() >= template_shot_limit) return false;
    // An added shot starts without destination rules, whatever the caller's shot carried.
    clear_rules(shot);
    t.shots.push_back(std::move(shot));
    return true;
}

bool duplicate_template_shot(ShotTemplate& t, size_t i) {
    if (i >= t.shots.size() || t.shots.size() >= template_shot_limit) return false;
    // The copy is made before inserting, because the insert may move the list's storage. It lands
    // right after the original.
    TemplateShot copy = t.shots[i];
    clear_rules(copy);
    copy.role += L" copy";
    t.shots.insert(t.shots.begin() + std::ptrdiff_t(i + 1), std::move(copy));
    return true;
}

bool move_template_shot(ShotTemplate& t, size_t from, size_t to) {
    if (from >= t.shots.size() || to >= t.shots.size()) return false;
    if (from == to) return true;
    TemplateShot shot = std::move(t.shots[from]);
    t.shots.erase(t.shots.begin() + std::ptrdiff_t(from));
    // The target index counts in the finished list: moving A from 0 to 2 in A, B, C, D leaves B,
    // C, D, and inserting at 2 gives B, C, A, D.
    t.shots.insert(t.shots.begin() + std::ptrdiff_t(to), std::move(shot));
    return true;
}

bool remove_template_shot(ShotTemplate& t, size_t i) {
    if (i >= t.shots.size()) return false;
    t.shots.erase(t.shots.begin() + std::ptrdiff_t(i));
    return true;
}

// Keeps encoding in line with delivery: stills force a PNG sequence, while the others keep a movie
// format already chosen or switch to MP4. Shots of one frame are left alone.
void set_shot_delivery(TemplateShot& shot, uint32_t d) {
    if (d > 2 || shot_is_single(shot)) return;
    shot.deliver = d;
    if (d == 1)
        shot.encoding = shot_format_png_sequence;
    else if (!is_movie_format(shot.encoding))
        shot.encoding = shot_format_mp4;
}

// The copy keeps the shots with their rules, unlike a duplicated shot, and records the source's
// name and revision. An empty name reuses the source's.
ShotTemplate derive_template(const ShotTemplate& source, const std::wstring& name) {
    ShotTemplate copy = source;
    copy.name = name.empty() ? source.name : name;
    copy.from = source.name;
    copy.from_revision = source.revision;
    return copy;
}

}  // namespace tarnwick::dopus
