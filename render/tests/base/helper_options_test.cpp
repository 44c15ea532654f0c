// The one reader of the helper's environment: each variable's default when
// unset, and which values switch or set it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/helper_options.h"
#include "gpu/platform.h"
#include "tarnwick/base/sys.h"

namespace {

using tarnwick::render::Feature_Source;
using tarnwick::render::Helper_Options;
using tarnwick::render::read_helper_options;
using tarnwick::render::Tier;

// Sets or unsets a variable for the life of the record, then puts back what
// the process had (APPDATA is set under wine, for one).
class Scoped_Variable {
public:
    // Reads the old value at construction, so the record must be made before the test changes the
    // variable.
    explicit Scoped_Variable(const char* name) : name_(name), before_(tarnwick::sys_getenv(name)) {}
    // Tells a variable that was unset from one that was empty, and removes the former instead of
    // leaving it behind as an empty string.
    ~Scoped_Variable() {
        if (before_) tarnwick::render::platform_setenv(name_, *before_);
        else tarnwick::render::platform_unsetenv(name_);
    }
    // A copy would put the old value back a second time when it dies, possibly over a value set in
    // between.
    Scoped_Variable(const Scoped_Variable&) = delete;
    Scoped_Variable& operator=(const Scoped_Variable&) = delete;
    // ASSERT_TRUE leaves only this function when setting fails: the failure is recorded, but the
    // calling test runs on. That is also why the function must return void.
    void set(const std::optional<std::string>& value) const {
        if (value) ASSERT_TRUE(tarnwick::render::platform_setenv(name_, *value));
        else tarnwick::render::platform_unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the record; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> before_;
};

// Pairs a variable with a pointer to the member it controls, so one loop can check many options
// through `record.*field`.
struct Switch_Case {
    const char* variable;
    bool Helper_Options::*field;
};

// Switches that start on. A new one of this kind is checked once it has a row here.
constexpr Switch_Case switches[] = {
    {"TARNWICK_FLOOR_REFLECT", &Helper_Options::floor_reflect},
    {"TARNWICK_FLOOR_OCCLUSION", &Helper_Options::floor_occlusion},
    {"TARNWICK_MIRROR_WHEN_SEEN", &Helper_Options::mirror_when_seen},
    {"TARNWICK_FLOOR_HORIZON", &Helper_Options::floor_horizon},
    {"TARNWICK_SKY_OCCLUSION", &Helper_Options::sky_occlusion},
    {"TARNWICK_REFLECT_MOVING_QUARTER", &Helper_Options::reflect_moving_quarter},
    {"TARNWICK_SSR_OUTPUT_SIZE", &Helper_Options::ssr_output_size},
    {"TARNWICK_TAA", &Helper_Options::taa},
    {"TARNWICK_SUBMIT_OVERLAP", &Helper_Options::submit_overlap},
    {"TARNWICK_CONTACT_REACH", &Helper_Options::contact_reach},
    {"TARNWICK_FLOOR_BOUNCE", &Helper_Options::floor_bounce},
    {"TARNWICK_CASCADE_KEEP", &Helper_Options::cascade_keep},
    {"TARNWICK_CASCADE_FIT", &Helper_Options::cascade_fit},
    {"TARNWICK_CASCADE_BANDS", &Helper_Options::cascade_bands},
    {"TARNWICK_THUMBNAIL_SHADOW", &Helper_Options::thumbnail_shadow},
    {"TARNWICK_THUMBNAIL_PASSES", &Helper_Options::thumbnail_passes},
    {"TARNWICK_SPLAT_FRONT_FIRST", &Helper_Options::splat_front_first},
    {"TARNWICK_SPLAT_TRIANGLE", &Helper_Options::splat_triangle},
    {"TARNWICK_GRID_VEIL", &Helper_Options::grid_veil},
    {"TARNWICK_PREPASS_DEPTH", &Helper_Options::prepass_depth},
    {"TARNWICK_AO_MOVING_HALF", &Helper_Options::ao_moving_half},
    {"TARNWICK_AO_OUTPUT_SIZE", &Helper_Options::ao_output_size},
};

// Relies on read_helper_options reading the environment anew on each call, as the variable changes
// several times within one process.
TEST(HelperOptions, SwitchesAreOnUnlessExactlyOffOrZero) {
    for (const Switch_Case& c : switches) {
        SCOPED_TRACE(c.variable);
        // Made inside the loop, so each variable has its old value back before the next row
        // begins.
        const Scoped_Variable variable(c.variable);
        variable.set(std::nullopt);
        EXPECT_TRUE(read_helper_options().*c.field) << "unset";
        // A record made without reading the environment must agree with one read while the
        // variable is unset.
        EXPECT_TRUE(Helper_Options{}.*c.field) << "default-made record";
        for (const char* off : {"off", "0"}) {
            variable.set(off);
            EXPECT_FALSE(read_helper_options().*c.field) << off;
        }
        // Near misses that must not switch anything off: the match respects case, trims no blanks
        // and takes "00" as something other than "0". The empty string counts as on, which also
        // holds where setting it removes the variable, since unset is on too.
        for (const char* on : {"", "on", "1", "Off", "OFF", "off ", "00", "no", "false"}) {
            variable.set(on);
            EXPECT_TRUE(read_helper_options().*c.field) << '"' << on << '"';
        }
    }
}

// The switches that are off unless their variable is exactly one value.
TEST(HelperOptions, ExactValueSwitches) {
    // Here the table names the single value that switches each option on, because one of them
    // takes a word instead of "1".
    const struct {
        const char* variable;
        const char* value;
        bool Helper_Options::*field;
    } cases[] = {
        {"TARNWICK_ATLAS_SPOT_FACES", "all", &Helper_Options::all_spot_faces},
        {"TARNWICK_PIPELINE_STATS", "1", &Helper_Options::pipeline_stats},
        {"TARNWICK_PIECES", "1", &Helper_Options::pieces},
        {"TARNWICK_PIECE_CULL", "1", &Helper_Options::piece_cull},
        {"TARNWICK_PIECE_LEVELS", "1", &Helper_Options::piece_levels},
        {"TARNWICK_TRACE_RENDERS", "1", &Helper_Options::trace_renders},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        const Scoped_Variable variable(c.variable);
        variable.set(std::nullopt);
        EXPECT_FALSE(read_helper_options().*c.field) << "unset";
        EXPECT_FALSE(Helper_Options{}.*c.field) << "default-made record";
        variable.set(c.value);
        EXPECT_TRUE(read_helper_options().*c.field) << c.value;
        // One list of near misses serves both accepted values: "ALL" and "all " are close to
        // "all", while " 1" and "01" are close to "1". None of them may switch an option on.
        for (const char* other : {"", "ALL", "all ", " 1", "01", "2", "yes", "true", "on"}) {
            // Passes over an entry that is the row's own value. The conversion to std::string
            // makes this compare the text; two plain char pointers would compare addresses.
            if (std::string(other) == c.value) continue;
            variable.set(other);
            EXPECT_FALSE(read_helper_options().*c.field) << '"' << other << '"';
        }
    }
}

// What one variable's value turns into; nullopt as the value: unset.
template <typename T>
struct Value_Case {
    // An optional, so a row can tell an unset variable from one set to the empty string.
    std::optional<std::string> value;
    T expected;
};

// Runs one variable through a list of values and compares the field after each. The first row has
// a second duty: its expected value must also be what a default-made record holds, so the unset
// case normally leads. The list must not be empty, because front() is read without a check.
template <typename T>
void check_values(const char* variable, T Helper_Options::*field, const std::vector<Value_Case<T>>& cases) {
    SCOPED_TRACE(variable);
    // Lives until the function returns, so a caller finds the variable as it was before the call.
    const Scoped_Variable scoped(variable);
    EXPECT_EQ(Helper_Options{}.*field, cases.front().expected) << "default-made record as unset";
    for (const Value_Case<T>& c : cases) {
        scoped.set(c.value);
        EXPECT_EQ(read_helper_options().*field, c.expected) << (c.value ? '"' + *c.value + '"' : "unset");
    }
}

// The traced effects' switches: unset leaves the choice to the request,
// exactly "0" turns the effect off, anything else on.
TEST(HelperOptions, TracedSwitchesHaveThreeStates) {
    using Switch = std::optional<bool>;
    // Unlike the plain switches, "off" turns these on, since only "0" is read as off. A nullopt
    // result is a third state and must not be folded into false.
    for (auto [variable, field] : {std::pair{"TARNWICK_AO_TRACED", &Helper_Options::ao_traced},
                                   std::pair{"TARNWICK_GI", &Helper_Options::traced_gi}})
        check_values<Switch>(variable, field,
                             {{std::nullopt, std::nullopt}, {"0", false}, {"1", true}, {"off", true}, {"00", true}});
}

TEST(HelperOptions, NumbersAndTheirRefusals) {
    using Mode = std::optional<uint32_t>;
    // The whole text must be a number, so "2 " with its trailing blank is refused and gives
    // nullopt. Hexadecimal is read: "0x10" is 16. Values outside 32 bits are not refused but keep
    // their low 32 bits: "-1" becomes 0xFFFFFFFF, and "4294967298", which is 2^32 + 2, becomes 2.
    check_values<Mode>("TARNWICK_DEBUG_VIEW", &Helper_Options::debug_view,
                       {{std::nullopt, std::nullopt},
                        {"", std::nullopt},
                        {"normals", std::nullopt},
                        {"2 ", std::nullopt},
                        {"0", 0u},
                        {"2", 2u},
                        {"0x10", 16u},
                        {"-1", 0xFFFFFFFFu},
                        {"4294967298", 2u}});
    using Level = std::optional<int64_t>;
    // Signed and 64 bits wide, so "-2" stays -2 here instead of wrapping. "0" is a level of its
    // own, apart from the nullopt of an unset variable. An underscore between digits is skipped,
    // which makes "1_0" ten.
    check_values<Level>("TARNWICK_SOFT_SHADOW", &Helper_Options::soft_shadow,
                        {{std::nullopt, std::nullopt},
                         {"", std::nullopt},
                         {"on", std::nullopt},
                         {"0", 0},
                         {"3", 3},
                         {"-2", -2},
                         {"1_0", 10}});
    constexpr uint64_t mib = uint64_t(1) << 20;
    // The variable counts MiB and the field holds bytes, so "256" becomes 256 * 2^20. Text that is
    // no number, a negative number and an overflow all give 0, the same as unset. The limit is
    // 2^44 - 1, because 2^44 MiB would be 2^64 bytes, one more than 64 bits can hold.
    check_values<uint64_t>("TARNWICK_VRAM_BUDGET_MB", &Helper_Options::vram_budget_bytes,
                           {{std::nullopt, 0},
                            {"", 0},
                            {"0", 0},
                            {"-256", 0},
                            {"256MB", 0},
                            {"256", 256 * mib},
                            {"0x100", 256 * mib},
                            {"17592186044415", (UINT64_MAX >> 20) * mib},  // the largest that fits as bytes
                            {"17592186044416", 0}});
}

// Paths are taken as written: the blank inside "C:/a b/c" must survive.
TEST(HelperOptions, FoldersAndNames) {
    using Text = std::string;
    using Maybe = std::optional<std::string>;
    // Unset and empty are alike for these.
    for (auto [variable, field] : {std::pair{"TARNWICK_ENV_DIR", &Helper_Options::env_dir},
                                   std::pair{"TARNWICK_SHOWCASE", &Helper_Options::showcase_dir},
                                   std::pair{"TARNWICK_POISON_SITE", &Helper_Options::poison_site},
                                   std::pair{"TARNWICK_PIPELINE_CACHE", &Helper_Options::pipeline_cache_file},
                                   std::pair{"TARNWICK_POISON_ALLOCATIONS", &Helper_Options::poison_text}})
        check_values<Text>(variable, field, {{std::nullopt, ""}, {"", ""}, {"C:/a b/c", "C:/a b/c"}});
    // For these an empty value is a value. Windows' C runtime cannot hold an
    // empty variable (setting one to "" removes it), so the empty case is
    // read as the environment then holds it.
    for (auto [variable, field] : {std::pair{"APPDATA", &Helper_Options::app_data},
                                   std::pair{"TARNWICK_SHADER_DIR", &Helper_Options::shader_dir},
                                   std::pair{"TARNWICK_PROFILE_DIR", &Helper_Options::profile_dir},
                                   std::pair{"TARNWICK_TEST_ROOT", &Helper_Options::test_root}}) {
        // Leaves the empty value out, because what it should give depends on the platform; the
        // lines below check it separately.
        check_values<Maybe>(variable, field, {{std::nullopt, std::nullopt}, {"C:/a b/c", "C:/a b/c"}});
        const Scoped_Variable scoped(variable);
        scoped.set("");
        // What the environment really holds after the write serves as the expected result: an
        // empty string on one platform, nullopt on another.
        const Maybe held = tarnwick::sys_getenv(variable);
        // Guards the next check: had the write failed, both sides of that comparison would hold
        // the variable's old value and agree without proving anything.
        EXPECT_TRUE(!held || held->empty()) << variable;
        EXPECT_EQ(read_helper_options().*field, held) << variable << " set to \"\"";
    }
    // The prefiltered environments' folder: named, switched off, or under
    // LOCALAPPDATA (which wine sets, so it is set for every case).
    {
        // Must stay alive across both check_values calls below; the block's end puts the process's
        // own value back.
        const Scoped_Variable local("LOCALAPPDATA");
        local.set("C:/local");
        // "off" leads instead of the unset case because check_values compares the first row with a
        // default-made record. That record's folder is empty, while an unset variable gives a path
        // under LOCALAPPDATA.
        check_values<Text>("TARNWICK_ENV_CACHE", &Helper_Options::env_cache_dir,
                           {{"off", ""},
                            {"0", ""},
                            {std::nullopt, "C:/local/Tarnwick/cache/environments"},
                            {"D:/cache", "D:/cache"}});
        // Without LOCALAPPDATA there is no folder to fall back on, so an unset variable gives an
        // empty one, while a folder that is named still counts.
        local.set(std::nullopt);
        check_values<Text>("TARNWICK_ENV_CACHE", &Helper_Options::env_cache_dir,
                           {{std::nullopt, ""}, {"D:/cache", "D:/cache"}});
    }
    // Any value asks for the poisoning log (an empty one too where the
    // platform can hold it).
    check_values<bool>("TARNWICK_POISON_LOG", &Helper_Options::poison_log,
                       {{std::nullopt, false}, {"0", true}, {"1", true}, {"no", true}});
    using Names = std::vector<std::string>;
    // The text is split at commas, each piece is trimmed and empty pieces are dropped, so " , ,, "
    // names nothing and "forward.frag, ," names one pipeline.
    check_values<Names>("TARNWICK_REFUSE_PIPELINE", &Helper_Options::refused_pipelines,
                        {{std::nullopt, {}},
                         {"", {}},
                         {" , ,, ", {}},
                         {"forward.frag, ,", {"forward.frag"}},
                         {" a ,b", {"a", "b"}}});
}

// Each refused name is trimmed of Unicode white space, not only of ASCII
// blanks; characters that only look blank, and white space inside a name,
// stay.
TEST(HelperOptions, RefusedNamesAreTrimmedOfUnicodeWhiteSpace) {
    using Names = std::vector<std::string>;
    const struct {
        const char* value;
        Names names;
    } cases[] = {
        {"\u00A0forward.frag\u3000", {"forward.frag"}},
        {"a\u2028,\u0085b\u2029", {"a", "b"}},
        {"\u1680shadow.vert\u202F\u205F, \u2000\u200A", {"shadow.vert"}},
        {"\u2003 , \u00A0\t,\r\n\u3000", {}},
        {"x\u00A0y , caf\u00E9 ", {"x\u00A0y", "caf\u00E9"}},
        // Not white space: the zero-width space and the word joiner.
        {"\u200Bz.frag\u2060", {"\u200Bz.frag\u2060"}},
        // A cut sequence at the end is no white space either.
        {"a\xE2\x80", {"a\xE2\x80"}},
        {"\xC2", {"\xC2"}},
    };
    // Calls the parser directly, so these bytes need not pass through the process environment,
    // which may not carry them unchanged on each platform.
    for (const auto& c : cases)
        EXPECT_EQ(tarnwick::render::parse_refused_names(c.value), c.names) << c.value;
}

// Covers three results of one variable: whether poisoning is on, which byte is used and whether
// the text was understood.
TEST(HelperOptions, TheAllocationPoisonByte) {
    const Scoped_Variable variable("TARNWICK_POISON_ALLOCATIONS");
    EXPECT_FALSE(Helper_Options{}.poison.on);
    // The text is read as a hexadecimal byte, so "ab" gives 0xAB, but "1" only switches poisoning
    // on and keeps 0xFF instead of becoming 0x01. Unreadable text such as "zz" still switches it
    // on with 0xFF and reports itself through `valid`.
    const struct {
        std::optional<std::string> value;
        bool on;
        uint8_t byte;
        bool valid;
    } cases[] = {{std::nullopt, false, 0xFF, true}, {"", false, 0xFF, true}, {"0", false, 0xFF, true},
                 {"1", true, 0xFF, true},           {"ab", true, 0xAB, true}, {"zz", true, 0xFF, false}};
    for (const auto& c : cases) {
        variable.set(c.value);
        // Read once per case, so the three checks look at the same record.
        const Helper_Options o = read_helper_options();
        SCOPED_TRACE(c.value.value_or("unset"));
        EXPECT_EQ(o.poison.on, c.on);
        EXPECT_EQ(o.poison.byte, c.byte);
        EXPECT_EQ(o.poison.valid, c.valid);
    }
}

// Case is ignored but blanks are not trimmed: "ENHANCED" is accepted and "enhanced " is not. An
// unknown word gives nullopt, as if nothing were forced, and not some nearest tier.
TEST(HelperOptions, ForcedTierAndFeatureSourceInAnyCase) {
    check_values<std::optional<Tier>>("TARNWICK_FORCE_TIER", &Helper_Options::force_tier,
                                      {{std::nullopt, std::nullopt},
                                       {"", std::nullopt},
                                       {"baseline", Tier::Baseline},
                                       {"Standard", Tier::Standard},
                                       {"ENHANCED", Tier::Enhanced},
                                       {"enhanced ", std::nullopt},
                                       {"medium", std::nullopt}});
    // The same rule for the feature source: "KHR" matches in capitals, while "ext" is no known
    // source and leaves the choice open.
    check_values<std::optional<Feature_Source>>("TARNWICK_FORCE_FEATURE_SOURCE", &Helper_Options::force_feature_source,
                                                {{std::nullopt, std::nullopt},
                                                 {"", std::nullopt},
                                                 {"core", Feature_Source::Core},
                                                 {"KHR", Feature_Source::Khr},
                                                 {"ext", std::nullopt}});
}

}  // namespace
