/*
 * Builds the stock shot templates in code, as fresh values on each call. make_builtin_template
 * maps an index to a builder, and both the full list and the lookup by name go through it. A
 * builder starts a template with its name, revision, caption and source page, makes shots with the
 * make_ functions, then appends settings and sets rules on them. The rule setters add up bits in
 * the shot's law but overwrite its rule source, so the last setter called decides the source. Some
 * templates start from another one and change it, so an edit to the base reaches them too.
 */
#include "tarnwick/viewer_records/templates/builtin_templates.h"

#include <cstdio>
#include <utility>

namespace tarnwick::dopus {
namespace {

// Typed as 64-bit so that products such as 2048 * kMiB, which is 2147483648, do not overflow a
// 32-bit int.
constexpr uint64_t kMiB = 1048576;

// Left unscoped so that the values convert by themselves to the uint32_t aim that make_shot takes
// and that the role tables hold.
enum Aim : uint32_t { pane = 0, front = 1, back = 2, left = 3, right = 4, top = 5, bottom = 6, iso = 7 };

// The captions mix two kinds of gap: words in braces such as {model} name a value, while text in
// square brackets is a prompt for the person who writes the post. The builders copy both unchanged
// into the template. Adjacent literals join into one string, so a line ends just where \n is
// written.
const char kMarketplace[] =
    "--- TITLE ---\n{model}\n\n--- DESCRIPTION ---\n[What it is, in one line.]\n\nFormat: {format}\n"
    "Triangles: {triangles}\nMaterials: {materials}\nTextures: {textures}\nAnimation: {clips}\n"
    "Units: [state them]\nPivot: [where it sits]\nReal-world scale: [yes or no]\n\n"
    "[Say what is included and what is not.]\n{credit}\n\n--- TAGS ---\n[comma separated]\n";
const char kPortfolio[] =
    "--- TITLE ---\n{model}\n\n--- DESCRIPTION ---\n[What it is, in one line.]\n\n"
    "{format}, {triangles} triangles, {materials} materials.\nTextures: {textures}\nAnimation: {clips}\n\n"
    "Software: [what you used]\n{credit}\n\n--- TAGS ---\n[up to 20, comma separated]\n";
const char kProject[] =
    "--- PROJECT TITLE ---\n{model}\n\n--- DESCRIPTION ---\n[What it is, in one line.]\n\n"
    "{format}, {triangles} triangles, {materials} materials.\nTextures: {textures}\n\n"
    "Software: [what you used]\n{credit}\n\n--- TAGS ---\n[comma separated]\n";
const char kGig[] =
    "--- GIG TITLE ---\nI will [what you will make for the buyer]\n\n--- DESCRIPTION ---\n"
    "[What it is, in one line.]\n\n{format}, {triangles} triangles, {materials} materials.\n"
    "Textures: {textures}\nAnimation: {clips}\n\nSoftware: [what you used]\n{credit}\n\n"
    "--- SEARCH TAGS ---\n[comma separated]\n";
const char kFeed[] =
    "{model}. [What it is, in one line.]\n\n{triangles} triangles, {materials} materials, {textures}.\n"
    "Made in [software].\n{credit}\n\n[#tags at the end, 5 to 10 works better than 30]\n";
const char kTurning[] = "{model}, turning. [What it is.]\n\n{triangles} triangles. Made in [software].\n{credit}\n\n[#tags]\n";
const char kAltShort[] =
    "{model}. [What it is, one line.]\n\n{triangles} triangles, {format}. Made in [software].\n{credit}\n\n"
    "--- ALT TEXT ---\n[Describe what is in the picture, not how it was made.]\n";
const char kAltLong[] =
    "{model}. [What it is, one line.]\n\n{format}, {triangles} triangles, {materials} materials.\n"
    "Made in [software].\n{credit}\n\n[#tags, capitalised per word so screen readers can split them]\n\n"
    "--- ALT TEXT ---\n[Describe what is in the picture, not how it was made.]\n";
const char kShortPost[] = "{model}. [What it is.]\n\n{triangles} triangles, {format}. [software]\n{credit}\n\n[#tags]\n";
const char kProfessional[] =
    "{model}. [What it is, in one line.]\n\n{format}, {triangles} triangles, {materials} materials. "
    "Made in [software].\n{credit}\n\n[Anything about the process worth a paragraph.]\n";
const char kForum[] =
    "--- TITLE ---\n{model} [what it is] ([software])\n\n--- BODY ---\n"
    "{format}, {triangles} triangles, {materials} materials.\nTextures: {textures}\n{credit}\n\n"
    "[Check the subreddit's rules before posting. Several require flair, and several\n"
    "do not allow a link in the body.]\n";
const char kChat[] = "{model}. [What it is.]\n{triangles} triangles, {format}, made in [software].\n{credit}\n";
const char kVideo[] =
    "--- TITLE ---\n{model} turntable\n\n--- DESCRIPTION ---\n[What it is, in one line.]\n\n"
    "{format}, {triangles} triangles, {materials} materials.\nMade in [software].\n{credit}\n";

// The pages that state the targets' image rules.
const char kTurboSquidCite[] = "https://resources.turbosquid.com/checkmate/product-images/";
const char kCGTraderCite[] = "https://help.cgtrader.com/hc/en-us/articles/preparing-a-model-for-sale";
const char kFabCite[] = "https://dev.epicgames.com/documentation/en-us/fab/publishing-listings-in-fab";
const char kStoreCite[] = "https://learn.microsoft.com/en-us/windows/apps/publish/publish-your-app/screenshots-and-images";
const char kArtStationCite[] = "https://help.artstation.com/hc/en-us/articles/image-quality";
const char kBehanceCite[] = "https://help.behance.net/hc/en-us/articles/creating-projects";
const char kBlueskyCite[] = "https://bsky.social/about/faq#image-limits";
const char kRedodeCite[] = "https://help.redode.com/hc/en-us/articles/gig-image-guidelines";
const char kRedodeVideoCite[] = "https://help.redode.com/hc/en-us/articles/gig-video-guidelines";

// Common start of the builders. A null caption means the template has none and is stored as an
// empty string. The cite gets no such check, so callers leave it out or pass an empty string, not
// null.
ShotTemplate named(const wchar_t* name, uint32_t rev, const char* caption, const char* cite = "",
                   const wchar_t* note = L"") {
    ShotTemplate t;
    t.name = name;
    t.revision = rev;
    t.caption = caption ? caption : "";
    t.cite = cite;
    t.note = note;
    return t;
}

// Takes the shot by value and hands it back, so that a make_ call can be wrapped inside a
// push_back.
TemplateShot plain(TemplateShot shot) {
    use_plain_display(shot);
    return shot;
}

// Eight shots: a square search image, five sides, a wireframe and a turntable of stills. It also
// serves as the base of product_set and as the default of make_builtin_template.
ShotTemplate turbosquid() {
    ShotTemplate t = named(L"TurboSquid", 4, kMarketplace, kTurboSquidCite);
    TemplateShot search = plain(make_shot(L"search", front, 1200, 1200, shot_format_jpeg));
    // The minimum equals the size the shot is made at, so shrinking the shot without changing the
    // rule would make it fail its own rule. This is the one size rule that also asks for a square.
    set_min_size_rule(search, 1200, 1200, true, t.cite);
    use_plain_backdrop(search);
    t.shots.push_back(search);
    const std::pair<const wchar_t*, uint32_t> sides[] = {
        {L"product_front", front}, {L"product_right", right}, {L"product_back", back},
        {L"product_left", left},   {L"product_iso", iso}};
    for (const auto& [role, aim] : sides) {
        TemplateShot shot = plain(make_shot(role, aim, 1920, 1080, shot_format_jpeg));
        set_min_size_rule(shot, 1920, 1080, false, t.cite);
        t.shots.push_back(shot);
    }
    // Not passed through plain: both display helpers append the same two keys, so using both would
    // leave two entries for each key.
    TemplateShot wire = make_shot(L"wireframe", iso, 1920, 1080, shot_format_jpeg);
    set_min_size_rule(wire, 1920, 1080, false, t.cite);
    use_wireframe_display(wire);
    t.shots.push_back(wire);
    TemplateShot turn = make_stills_turn_shot(L"turntable", 1920, 1080);
    set_min_size_rule(turn, 1920, 1080, false, t.cite);
    // make_stills_turn_shot gives 36 frames, the top of the 12 to 36 range. After this call the
    // law holds both the size and the frames bit.
    set_frames_rule(turn, 12, 36, t.cite);
    turn.naming = 1;
    use_plain_display(turn);
    t.shots.push_back(turn);
    return t;
}

// Calls no rule setter: the page is cited on the template alone, and the note tells which part is
// a requirement and which a suggestion.
ShotTemplate cgtrader() {
    ShotTemplate t = named(L"CGTrader", 1, kMarketplace, kCGTraderCite,
                           L"CGTrader requires one preview in JPEG or PNG; 1600x1200 is its suggestion.");
    TemplateShot thumb = plain(make_shot(L"thumbnail", front, 1600, 1200, shot_format_jpeg));
    use_plain_backdrop(thumb);
    t.shots.push_back(thumb);
    const std::pair<const wchar_t*, uint32_t> sides[] = {
        {L"gallery_front", front}, {L"gallery_right", right}, {L"gallery_back", back},
        {L"gallery_left", left},   {L"gallery_iso", iso}};
    for (const auto& [role, aim] : sides) t.shots.push_back(plain(make_shot(role, aim, 1600, 1200, shot_format_jpeg)));
    TemplateShot wire = make_shot(L"wireframe", iso, 1600, 1200, shot_format_jpeg);
    use_wireframe_display(wire);
    t.shots.push_back(wire);
    return t;
}

ShotTemplate fab() {
    ShotTemplate t = named(L"Fab", 1, kMarketplace, kFabCite,
                           L"Fab requires the whole gallery under 25 MB; the split across these is ours.");
    const std::pair<const wchar_t*, uint32_t> shots[] = {{L"thumbnail", front},
                                                         {L"gallery_iso", iso},
                                                         {L"gallery_right", right},
                                                         {L"gallery_back", back},
                                                         {L"gallery_detail", pane}};
    for (const auto& [role, aim] : shots) {
        TemplateShot shot = make_shot(role, aim, 1920, 1080, shot_format_jpeg);
        // Five shots at 5 MiB each share out 25 MiB, so adding a shot means splitting again. The
        // ceiling is assigned directly instead of through set_bytes_rule, so no bytes rule or
        // source is recorded for a figure that is not the marketplace's own.
        shot.ceiling = 5 * kMiB;
        t.shots.push_back(shot);
    }
    return t;
}

// Has no caption, hence the null. The shots are built as locals with their own size rules and
// gathered in a list near the end.
ShotTemplate microsoft_store() {
    ShotTemplate t = named(L"Microsoft Store", 4, nullptr, kStoreCite);
    TemplateShot screenshot = make_shot(L"screenshot", pane, 3840, 2160, shot_format_png);
    set_min_size_rule(screenshot, 1366, 768, false, t.cite);
    TemplateShot hero = make_shot(L"hero", iso, 3840, 2160, shot_format_png);
    // The first pair is the size the shot is made at and the second is the other accepted size.
    // The boxart is made at the smaller of its two sizes, the hero and the poster at the larger.
    set_two_sizes_rule(hero, 3840, 2160, 1920, 1080, t.cite);
    TemplateShot boxart = make_shot(L"boxart", front, 1080, 1080, shot_format_png);
    set_two_sizes_rule(boxart, 1080, 1080, 2160, 2160, t.cite);
    TemplateShot poster = make_shot(L"poster", front, 1440, 2160, shot_format_png);
    set_two_sizes_rule(poster, 1440, 2160, 720, 1080, t.cite);
    TemplateShot thumb = make_shot(L"trailer_thumbnail", iso, 1920, 1080, shot_format_png);
    set_exact_size_rule(thumb, 1920, 1080, t.cite);
    TemplateShot trailer = make_turntable_shot(L"trailer", 1920, 1080);
    set_exact_size_rule(trailer, 1920, 1080, t.cite);
    set_bytes_rule(trailer, 2048 * kMiB, false, t.cite);
    // The list copies the locals, so any later change has to go through t.shots, as the loop below
    // does.
    t.shots = {screenshot, hero, boxart, poster, thumb, trailer};
    // Adds the format bit beside the size and bytes bits already set. It also writes the rule
    // source again, which changes nothing here because the page is the same.
    for (TemplateShot& shot : t.shots) set_format_source(shot, t.cite);
    return t;
}

ShotTemplate artstation() {
    ShotTemplate t = named(L"ArtStation", 4, kPortfolio, kArtStationCite);
    const std::pair<const wchar_t*, uint32_t> shots[] = {{L"hero", pane}, {L"detail", right}, {L"wide", iso}};
    for (const auto& [role, aim] : shots) {
        TemplateShot shot = make_shot(role, aim, 3840, 2160, shot_format_jpeg);
        // A decimal limit, unlike those written with kMiB: 10 * kMiB would be 10485760, too much
        // by 485760 bytes. It is marked exclusive, so a file of exactly 10000000 bytes is over.
        set_bytes_rule(shot, 10000000, true, t.cite);
        // Both sides of 3840 by 2160 lie strictly between 400 and 10000, as the exclusive range
        // needs.
        set_size_range_rule(shot, 400, 10000, t.cite);
        t.shots.push_back(shot);
    }
    // Carries no rules, since the limits above are set just on the three stills.
    t.shots.push_back(make_turntable_shot(L"turntable", 1920, 1080));
    return t;
}

// Also the base of the Cara template, which keeps these shots, the caption and the revision.
// Raising the revision here therefore marks copies of both as outdated.
ShotTemplate behance() {
    ShotTemplate t = named(L"Behance", 1, kProject, kBehanceCite,
                           L"Behance states a 1400 px minimum width and publishes no ceiling.");
    const std::pair<const wchar_t*, uint32_t> shots[] = {{L"hero", pane}, {L"detail", right}, {L"wide", iso}};
    for (const auto& [role, aim] : shots) t.shots.push_back(plain(make_shot(role, aim, 3840, 2160, shot_format_jpeg)));
    return t;
}

// Makes a template whose single shot sits at index 0, which the Bluesky case relies on when it
// adds a rule afterwards. The ceiling goes onto the shot as a plain number, without a bytes rule.
ShotTemplate one_post(const wchar_t* name, const char* caption, uint32_t w, uint32_t h, uint64_t ceiling,
                      const wchar_t* note = L"") {
    ShotTemplate t = named(name, 1, caption, "", note);
    t.shots.push_back(make_post_shot(L"post", w, h, ceiling));
    return t;
}

// A still of the pane's view and a turntable of the same size.
ShotTemplate cover_and_turntable(const wchar_t* name, const char* caption, const wchar_t* note = L"") {
    ShotTemplate t = named(name, 1, caption, "", note);
    t.shots.push_back(plain(make_shot(L"cover", pane, 1080, 1920, shot_format_jpeg)));
    t.shots.push_back(plain(make_turntable_shot(L"turntable", 1080, 1920)));
    return t;
}

// One PNG of the pane's view with no caption and no display settings added.
ShotTemplate still_template(const wchar_t* name, const wchar_t* role, uint32_t w, uint32_t h) {
    ShotTemplate t = named(name, 1, nullptr);
    t.shots.push_back(make_shot(role, pane, w, h, shot_format_png));
    return t;
}

ShotTemplate still_and_turn_template(const wchar_t* name, const wchar_t* role, uint32_t w, uint32_t h) {
    ShotTemplate t = still_template(name, role, w, h);
    // Replaces the revision 1 that still_template set. Templates built here are versioned apart
    // from the plain stills, so a change to the turntable needs a bump here.
    t.revision = 3;
    t.shots.push_back(make_turntable_shot(L"turntable", w, h));
    return t;
}

// Six straight views and a turn. The turn uses make_sheet_turn_shot, so it differs from the other
// turntables in delivery and frame rate.
ShotTemplate turnaround_sheet() {
    ShotTemplate t = named(L"Turnaround sheet", 3, nullptr);
    const std::pair<const wchar_t*, uint32_t> sides[] = {{L"front", front}, {L"right", right}, {L"back", back},
                                                         {L"left", left},   {L"top", top},     {L"bottom", bottom}};
    for (const auto& [role, aim] : sides) t.shots.push_back(make_shot(role, aim, 1920, 1080, shot_format_png));
    t.shots.push_back(make_sheet_turn_shot(L"turntable", 1920, 1080));
    return t;
}

// Reuses the TurboSquid shots under another name and without the claim to meet that site's rules.
// The revision is inherited, so bumping TurboSquid's also marks copies of this set as outdated.
ShotTemplate product_set() {
    ShotTemplate t = turbosquid();
    t.name = L"Product set";
    t.cite.clear();
    // Adding a shot clears its rules, law and rule source.
    std::vector<TemplateShot> shots = std::move(t.shots);
    // The shots were moved out first because add_template_shot puts them back into t; looping over
    // t.shots while it grows would invalidate the loop's iterators. Clearing makes sure the refill
    // starts from an empty list.
    t.shots.clear();
    for (TemplateShot& shot : shots) {
        // Undoes the naming value that turbosquid gives its turntable.
        shot.naming = 0;
        add_template_shot(t, std::move(shot));
    }
    return t;
}

// The stills and the video follow different pages, so each group passes its own source to the rule
// setters.
ShotTemplate redode() {
    ShotTemplate t = named(L"Redode", 1, kGig, kRedodeCite);
    const std::pair<const wchar_t*, uint32_t> shots[] = {{L"hero", pane}, {L"three_quarter", iso}, {L"detail", right}};
    for (const auto& [role, aim] : shots) {
        TemplateShot shot = make_shot(role, aim, 1280, 769, shot_format_jpeg);
        set_min_size_rule(shot, 712, 430, false, t.cite);
        set_bytes_rule(shot, 5 * kMiB, false, t.cite);
        t.shots.push_back(shot);
    }
    // 900 frames fall inside the 600 to 1800 that the next rule allows. Changing one means
    // checking the other.
    TemplateShot video = make_movie_shot(L"video", 1920, 1080, 900, 0);
    set_frames_rule(video, 600, 1800, kRedodeVideoCite);
    // Marked exclusive, so the file has to stay below 50 MiB, whereas a still above may be exactly
    // 5 MiB.
    set_bytes_rule(video, 50 * kMiB, true, kRedodeVideoCite);
    set_format_source(video, kRedodeVideoCite);
    t.shots.push_back(video);
    return t;
}

// Appends without looking for the key, so setting one key twice leaves two entries in order.
void add_setting(TemplateShot& shot, const char* key, std::string value) {
    shot.settings.emplace_back(key, std::move(value));
}

// Bits add up while the source is replaced. A shot whose rules come from two pages would keep just
// the page passed last, so the calls on one shot should share a source.
void set_rule_law(TemplateShot& shot, uint32_t bit, const std::string& source) {
    shot.law |= bit;
    shot.rule_source = source;
}

}  // namespace

// Each shot in these templates starts here, also the movies, so a default set here reaches them
// all unless a later step overrides it.
TemplateShot make_shot(std::wstring role, uint32_t aim, uint32_t w, uint32_t h, uint32_t encoding) {
    TemplateShot shot(std::move(role), aim, w, h, encoding);
    shot.record_samples = 2;
    return shot;
}

// Already adds the plain display settings. Wrapping the result in plain as well would append them
// a second time.
TemplateShot make_post_shot(std::wstring role, uint32_t w, uint32_t h, uint64_t ceiling) {
    TemplateShot shot = make_shot(std::move(role), pane, w, h, shot_format_jpeg);
    shot.ceiling = ceiling;
    use_plain_display(shot);
    return shot;
}

// Common base of the moving shots. The caller picks the frame count and the delivery: turntables
// pass 0, stills turns 1 and sheet turns 2.
TemplateShot make_movie_shot(std::wstring role, uint32_t w, uint32_t h, uint32_t frames, uint32_t delivery) {
    TemplateShot shot = make_shot(std::move(role), front, w, h, shot_format_png);
    shot.frames = frames;
    shot.path = 1;
    // Called after frames and path are set and before the fields below, so the values given to
    // spin_frames, record_samples and spin_lighting stand whatever this call writes.
    set_shot_delivery(shot, delivery);
    // Kept equal to frames, so a caller that changes the length of the movie afterwards has to
    // change both.
    shot.spin_frames = frames;
    // Overrides the 2 that make_shot sets for stills.
    shot.record_samples = 1;
    shot.spin_lighting = 0;
    return shot;
}

TemplateShot make_turntable_shot(std::wstring role, uint32_t w, uint32_t h) {
    return make_movie_shot(std::move(role), w, h, 150, 0);
}

TemplateShot make_stills_turn_shot(std::wstring role, uint32_t w, uint32_t h) {
    return make_movie_shot(std::move(role), w, h, 36, 1);
}

// 36 frames at 12 per second make one turn last 3 seconds. Both rate fields are set, so they need
// changing together.
TemplateShot make_sheet_turn_shot(std::wstring role, uint32_t w, uint32_t h) {
    TemplateShot shot = make_movie_shot(std::move(role), w, h, 36, 2);
    shot.frame_rate = 12;
    shot.record_fps = 12;
    return shot;
}

// Changes the shot in place by appending settings, so call it once per shot and not along with
// use_wireframe_display, which writes the same keys.
void use_plain_display(TemplateShot& shot) {
    add_setting(shot, "scene.display_mode", "0");
    add_setting(shot, "tone.channel", "0");
}

void use_wireframe_display(TemplateShot& shot) {
    add_setting(shot, "scene.display_mode", "16");
    add_setting(shot, "tone.channel", "0");
}

void use_plain_backdrop(TemplateShot& shot) {
    const double grey = double(247.0f / 255.0f);
    char value[96];
    // Nine significant digits are enough to bring back the same float when the text is parsed. The
    // grey 247/255 becomes 0.968627453, and the three values with their spaces take 35 characters,
    // well within the buffer.
    std::snprintf(value, sizeof value, "%.9g %.9g %.9g", grey, grey, grey);
    add_setting(shot, "backdrop.source", "0");
    add_setting(shot, "backdrop.display", value);
    add_setting(shot, "floor.on", "0");
}

// A shot holds one size rule, because each size setter overwrites rule_size, rule_width and
// rule_height. A setter does not reset fields it has no use for, so putting a second size rule on
// a shot can leave a stale square, exclusive or alternative value behind.
void set_min_size_rule(TemplateShot& shot, uint32_t w, uint32_t h, bool square, const std::string& source) {
    shot.rule_size = 1;
    shot.rule_width = w;
    shot.rule_height = h;
    shot.rule_square = square;
    set_rule_law(shot, shot_law_size, source);
}

// The same bounds apply to width and height, with the low one in the main fields and the high one
// in the alternative fields. The range is marked exclusive, so a side equal to a bound is outside
// it.
void set_size_range_rule(TemplateShot& shot, uint32_t low, uint32_t high, const std::string& source) {
    shot.rule_size = 3;
    shot.rule_width = shot.rule_height = low;
    shot.rule_alt_width = shot.rule_alt_height = high;
    shot.rule_size_exclusive = true;
    set_rule_law(shot, shot_law_size, source);
}

void set_exact_size_rule(TemplateShot& shot, uint32_t w, uint32_t h, const std::string& source) {
    shot.rule_size = 4;
    shot.rule_width = w;
    shot.rule_height = h;
    set_rule_law(shot, shot_law_size, source);
}

// Uses the alternative fields for a second accepted size, where set_size_range_rule uses them for
// an upper bound. The value of rule_size tells which meaning holds.
void set_two_sizes_rule(TemplateShot& shot, uint32_t w, uint32_t h, uint32_t alt_w, uint32_t alt_h,
                        const std::string& source) {
    shot.rule_size = 5;
    shot.rule_width = w;
    shot.rule_height = h;
    shot.rule_alt_width = alt_w;
    shot.rule_alt_height = alt_h;
    set_rule_law(shot, shot_law_size, source);
}

void set_frames_rule(TemplateShot& shot, uint32_t low, uint32_t high, const std::string& source) {
    shot.rule_frames = 3;
    shot.rule_frames_low = low;
    shot.rule_frames_high = high;
    set_rule_law(shot, shot_law_frames, source);
}

void set_bytes_rule(TemplateShot& shot, uint64_t limit, bool exclusive, const std::string& source) {
    shot.rule_bytes = 2;
    shot.rule_bytes_limit = limit;
    shot.rule_bytes_exclusive = exclusive;
    // The limit doubles as the shot's ceiling and replaces an earlier one, so a ceiling of one's
    // own has to be assigned after this call.
    shot.ceiling = limit;
    set_rule_law(shot, shot_law_bytes, source);
}

// Has no fields of its own to fill: the bit and the source are the whole rule.
void set_format_source(TemplateShot& shot, const std::string& source) { set_rule_law(shot, shot_law_format, source); }

// Index 0 and any index without a case give TurboSquid. A new template needs both a case and a
// matching kBuiltinTemplateCount: a count too high repeats TurboSquid in the list, and one too low
// hides the last cases.
ShotTemplate make_builtin_template(size_t i) {
    switch (i) {
        case 1: return cgtrader();
        case 2: return fab();
        case 3: return microsoft_store();
        case 4: return artstation();
        case 5: return behance();
        case 6: {
            ShotTemplate t = behance();
            // Takes over the Behance shots but drops the cited page and replaces the note, since
            // neither applies under this name.
            t.name = L"Cara";
            t.cite.clear();
            t.note = L"Cara publishes no image specification, so every number here is ours.";
            return t;
        }
        case 7: {
            ShotTemplate t = named(L"Instagram feed", 1, kFeed, "",
                                   L"The profile grid crops 4:5 to 3:4, so the subject is framed inside that.");
            TemplateShot feed = make_post_shot(L"feed", 1080, 1350, 0);
            // Cropping 1350 px of height to 3:4 leaves 1012.5 of the 1080 px width, or 0.9375. The
            // fill is three quarters of that, 0.703125, so it has to be worked out again if the
            // size changes.
            feed.fill = 0.703125f;
            t.shots.push_back(feed);
            return t;
        }
        case 8: return cover_and_turntable(L"Instagram Reels", kTurning);
        case 9: {
            ShotTemplate t = one_post(L"Bluesky", kAltShort, 3840, 2160, 0);
            // Set before the rule below, which copies t.cite as its source; the other order would
            // record an empty one.
            t.cite = kBlueskyCite;
            t.caption_limit = 300;
            t.caption_unit = 1;
            // Replaces the ceiling of 0 given to one_post with 2 MiB, 2097152 bytes, and records
            // it as a published rule.
            set_bytes_rule(t.shots[0], 2 * kMiB, false, t.cite);
            return t;
        }
        case 10: {
            ShotTemplate t = one_post(L"Mastodon", kAltLong, 3840, 2160, 16 * kMiB,
                                      L"16 MB is Mastodon's stock setting; an instance may raise or lower it.");
            t.caption_limit = 500;
            return t;
        }
        case 11: {
            ShotTemplate t = one_post(L"X", kShortPost, 1600, 900, 0);
            t.caption_limit = 280;
            return t;
        }
        case 12: return one_post(L"LinkedIn", kProfessional, 1200, 627, 5 * kMiB);
        case 13:
            return one_post(L"Reddit", kForum, 3840, 2160, 0,
                            L"Reddit publishes no dimensions; the subreddit's own rules bind instead.");
        case 14:
            return one_post(L"Discord", kChat, 1920, 1080, 10 * kMiB,
                            L"10 MB is the free tier's upload limit, not a published image requirement.");
        case 15: {
            ShotTemplate t = named(L"YouTube", 1, kVideo);
            t.shots.push_back(make_post_shot(L"thumbnail", 1280, 720, 0));
            // The turntable needs plain, while the thumbnail above already has those settings from
            // make_post_shot.
            t.shots.push_back(plain(make_turntable_shot(L"turntable", 1920, 1080)));
            return t;
        }
        case 16:
            return cover_and_turntable(L"YouTube Shorts", kVideo,
                                       L"A Short is capped at 60 seconds, which a 36-frame turn is far inside.");
        case 17: return cover_and_turntable(L"TikTok", kTurning);
        case 18: return still_template(L"Web still", L"still", 3840, 2160);
        case 19: return still_template(L"Blog header", L"header", 1920, 1080);
        case 20: return still_and_turn_template(L"Social square", L"square", 1080, 1080);
        case 21: return still_and_turn_template(L"Social portrait", L"portrait", 1080, 1350);
        case 22: {
            ShotTemplate t = still_and_turn_template(L"Story or short", L"still", 1080, 1920);
            return t;
        }
        case 23: return still_template(L"Pin or poster", L"poster", 1000, 1500);
        case 24: return turnaround_sheet();
        case 25: return product_set();
        case 26: return redode();
        default: return turbosquid();
    }
}

// A template's place in the list equals its index, so the place can be handed back to
// make_builtin_template.
std::vector<ShotTemplate> builtin_templates() {
    std::vector<ShotTemplate> out;
    out.reserve(kBuiltinTemplateCount);
    for (size_t i = 0; i < kBuiltinTemplateCount; ++i) out.push_back(make_builtin_template(i));
    return out;
}

// Builds the templates one by one until a name matches exactly, including upper and lower case. An
// empty name or an unknown one gives no value.
std::optional<ShotTemplate> find_builtin_template(const std::wstring& name) {
    if (name.empty()) return std::nullopt;
    for (size_t i = 0; i < kBuiltinTemplateCount; ++i) {
        ShotTemplate t = make_builtin_template(i);
        if (t.name == name) return t;
    }
    return std::nullopt;
}

// Compares for difference, not for less, so a copy with a higher revision than the built-in also
// counts as outdated. A copy made from TurboSquid at revision 3 is outdated against 4. If the name
// in from matches no built-in, the answer is false, so renaming a built-in silences the check for
// its older copies.
bool template_is_outdated(const ShotTemplate& t) {
    if (t.from.empty()) return false;
    const std::optional<ShotTemplate> builtin = find_builtin_template(t.from);
    return builtin && builtin->revision != t.from_revision;
}

}  // namespace tarnwick::dopus
