/*
 * Checks how a reference written in a model turns into a path, and then into bytes or a refusal.
 * The fixture writes a small tree of files, and its tests resolve references against the model's
 * folder, comparing the bytes read or the wording of the refusal. Reach is tested three ways: by
 * the dots in the text, by where links lead, and by where the user's profile lies. The last test
 * needs no files and covers the text helpers alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tarnwick/base/model_refs.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace tarnwick;

namespace {

// Goes through u8string so the bytes are UTF-8 on every platform; on Windows string() would use
// the narrow code page. The char8_t units are copied one by one because std::string cannot take
// them directly.
std::string utf8(const fs::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// Makes the missing parent folders first and accepts those already there, so SetUp can write its
// files in any order.
void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    tw_test::write_all(path, std::vector<uint8_t>(text.begin(), text.end()));
}

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    // An empty value removes the variable on Windows, so restoring one that was not set leaves it
    // unset.
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

// <temp>/top/mid/a is the model's folder; <temp>/top, two levels up, the
// highest folder it may reach.
class ModelRefs : public ::testing::Test {
protected:
    // Runs before each test of the fixture. Every file holds a different text, so the bytes read
    // tell which file a reference reached, not just that some file was found.
    void SetUp() override {
        top = temp.path() / "top";
        mid = top / "mid";
        model = mid / "a";
        put(model / "tex.png", "tex");
        put(model / "textures" / "Wood.PNG", "wood");
        put(model / "a b.png", "space");
        put(model / "A.png", "upper");
        // The percent sign is part of the name on disk: "%2" followed by "." is no complete escape
        // and has to stay as written.
        put(model / "a%2.png", "percent");
        put(mid / "shared" / "s.png", "shared");
        put(top / "common" / "c.png", "common");
        put(top / "x.png", "top");
        // This file exists one level above the highest reachable folder, so refusing it is a
        // matter of reach and not of a missing file.
        put(temp.path() / "outside.png", "outside");
        dir = utf8(model);
    }
    tw_test::TempDir temp;
    fs::path top, mid, model;
    std::string dir;
};

TEST_F(ModelRefs, AcceptedReferencesReadTheirFile) {
    // Dots are followed step by step: "../a/../../x.png" goes to mid, back to a, to mid, then to
    // top, and never above it. In "x/../tex.png" the folder x does not exist, yet the reference is
    // accepted.
    const std::pair<const char*, const char*> cases[] = {
        {"tex.png", "tex"},           {"./tex.png", "tex"},         {"textures/Wood.PNG", "wood"},
        {"textures\\Wood.PNG", "wood"}, {"a%20b.png", "space"},     {"%41.png", "upper"},
        {"a%2.png", "percent"},       {"../shared/s.png", "shared"}, {"x/../tex.png", "tex"},
        {"textures//Wood.PNG", "wood"}, {"../../x.png", "top"},     {"../../common/c.png", "common"},
        {"..\\..\\common\\c.png", "common"}, {"textures/../../../x.png", "top"},
        {"../a/../../x.png", "top"},
    };
    for (const auto& [uri, content] : cases) {
        ResolvedReference r = resolve_model_uri(dir, uri);
        // Stops the test here, since the read below needs a resolved path.
        ASSERT_TRUE(r.ok()) << uri << ": " << r.refusal;
        auto bytes = read_reference(r, 1 << 20);
        ASSERT_TRUE(bytes.ok()) << uri << ": " << bytes.error();
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), content) << uri;
        EXPECT_TRUE(fs::equivalent(r.path, fs::path(r.path))) << uri;
    }
    // Resolves and reads in one call. "tex" has 3 bytes, one more than the limit of 2, so an
    // accepted path can still fail at the read.
    auto limited = read_model_reference(dir, "tex.png", 2);
    EXPECT_FALSE(limited.ok());
    EXPECT_NE(limited.error().find("larger than 2 bytes"), std::string_view::npos);
}

TEST_F(ModelRefs, RefusedReferences) {
    // Many entries break more than one rule, so the expected text also fixes which check comes
    // first. The climb counts at its highest point: "../../../top/x.png" would end in a reachable
    // folder but is refused for passing above it, while "../.." stays within reach and fails only
    // for naming no file. Device names match in any case, with an extension or a space after them,
    // and in a middle folder too.
    const std::pair<const char*, const char*> cases[] = {
        {"", "refused: the URI is empty"},
        {"tex.png?v=2", "refused: the URI carries a query or fragment"},
        {"tex.png#x", "refused: the URI carries a query or fragment"},
        {"a%00.png", "refused: the URI contains an embedded NUL"},
        {"C:/x.png", "refused: the URI names a drive letter ('C:')"},
        {"c:\\x.png", "refused: the URI names a drive letter ('c:')"},
        {"data:image/png;base64,AAAA", "refused: the URI names the 'data:' scheme; only a path relative to the model's own directory is read"},
        {"https://example.com/x.png", "refused: the URI names the 'https:' scheme; only a path relative to the model's own directory is read"},
        {"tex.png:stream", "refused: the URI contains a ':', which names an alternate data stream rather than a file"},
        {"a/b:c", "refused: the URI contains a ':'"},
        {"\\\\server\\share\\x.png", "refused: the URI is a UNC path"},
        {"\\\\?\\C:\\x.png", "refused: the URI carries a query or fragment"},  // the ? is met first
        {"\\\\.\\C:\\x.png", "refused: the URI is a UNC path"},
        {"//./pipe/x", "refused: the URI is a UNC path"},
        {"/x.png", "refused: the URI is an absolute path"},
        {"../../../outside.png", "refused: the URI escapes the model directory"},
        {"a/../../../../x.png", "refused: the URI escapes the model directory"},
        {"../../../top/x.png", "refused: the URI escapes the model directory"},
        {"../../..", "refused: the URI escapes the model directory"},
        {"../..", "refused: the URI names no file"},
        {".", "refused: the URI names no file"},
        {"textures/..", "refused: the URI names no file"},
        {"..", "refused: the URI names no file"},
        {"nul.png", "refused: the URI names a device ('nul')"},
        {"textures/CON", "refused: the URI names a device ('con')"},
        {"x/com1.txt/y.png", "refused: the URI names a device ('com1')"},
        {"LPT9 .png", "refused: the URI names a device ('lpt9')"},
        {"textures/", "refused: the resolved path is not a regular file"},
        {"missing.png", "refused: not found beside the model"},
    };
    for (const auto& [uri, text] : cases) {
        ResolvedReference r = resolve_model_uri(dir, uri);
        EXPECT_EQ(r.refusal, text) << uri;
        // A refusal leaves no path behind, so a caller cannot open one by forgetting to look at
        // ok().
        EXPECT_TRUE(r.path.empty()) << uri;
        // The limit of 100 bytes is above the size of every file in the fixture, so size cannot be
        // the cause of this failure.
        EXPECT_FALSE(read_reference(r, 100).ok()) << uri;
    }
}

TEST_F(ModelRefs, RelativeReferenceChecks) {
    EXPECT_EQ(resolve_relative_reference("", "x").refusal,
              "refused: no model directory is known, so a relative reference cannot be resolved");
    // C0 AF is an overlong form of "/", which UTF-8 forbids; accepting it would let a separator
    // through unseen.
    EXPECT_EQ(resolve_relative_reference(dir, dir + "/\xC0\xAF.png").refusal,
              "refused: the reference is not valid UTF-8, so it names no file");
    EXPECT_EQ(resolve_relative_reference(dir, "\\\\.\\C:\\x.png").refusal, "refused: the reference is a UNC or device path");
    EXPECT_EQ(resolve_relative_reference(dir, "//host/share/x.png").refusal, "refused: the reference is a UNC or device path");
    // No aux.txt exists in the tree, so the name is judged before the file is looked for.
    EXPECT_EQ(resolve_relative_reference(dir, dir + "/aux.txt").refusal, "refused: the reference names a device ('aux')");
    // rfind with position 0 tests only the start of the text, as the part in brackets is left open
    // here.
    EXPECT_EQ(resolve_relative_reference(dir + "/nowhere", dir + "/nowhere/x.png").refusal.rfind(
                  "refused: the model directory could not be resolved (", 0),
              0u);
    // A full path outside the reachable folders, built by an importer.
    EXPECT_EQ(resolve_relative_reference(dir, utf8(temp.path() / "outside.png")).refusal,
              "refused: the resolved path escapes the model directory");
    // A full path is fine when it stays inside, so the refusal above is about the place and not
    // the form.
    EXPECT_TRUE(resolve_relative_reference(dir, dir + "/tex.png").ok());
}

TEST_F(ModelRefs, LinksAreJudgedByWhereTheyLead) {
    std::error_code error;
    fs::create_symlink(temp.path() / "outside.png", model / "out.png", error);
    // Making links can need a privilege, notably on Windows, so a failure of the first one skips
    // the test. Once it has worked, a failure of the second counts as an error.
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    fs::create_symlink(mid / "shared" / "s.png", model / "in.png", error);
    ASSERT_FALSE(error);
    // "out.png" has no dots to object to; only following the link shows that it leaves the
    // reachable folders.
    EXPECT_EQ(resolve_model_uri(dir, "out.png").refusal, "refused: the resolved path escapes the model directory");
    ResolvedReference inside = resolve_model_uri(dir, "in.png");
    ASSERT_TRUE(inside.ok()) << inside.refusal;
    // The path handed back is that of the link's target, not of the link in the model's folder.
    EXPECT_EQ(inside.path.filename(), "s.png");
}

// The user's profile folder, and every folder above it, is never reached.
TEST_F(ModelRefs, NoLevelIsReachableThatIsTheUserProfile) {
    const char* saved = std::getenv("HOME");
    const char* saved_profile = std::getenv("USERPROFILE");
    // Copied now because later changes to the environment may invalidate the pointers from getenv.
    // A null pointer must become "" first, as std::string cannot be built from it.
    const std::string home = saved ? saved : "", profile = saved_profile ? saved_profile : "";
    struct Case {
        fs::path profile;
        const char* uri;
        const char* refusal;  // empty: read
    } cases[] = {
        // The profile two levels up: one level is reachable.
        {top, "tex.png", ""},
        {top, "../shared/s.png", ""},
        {top, "../../x.png", "refused: the resolved path escapes the model directory"},
        // The profile one level up: only the model's own folder.
        {mid, "tex.png", ""},
        {mid, "../shared/s.png", "refused: the resolved path escapes the model directory"},
        // The profile above both levels: both are reachable.
        {temp.path(), "../../common/c.png", ""},
    };
    for (const Case& c : cases) {
        // Both variables get the same folder, so the case holds whichever of them is consulted.
        set_env("HOME", utf8(c.profile));
        set_env("USERPROFILE", utf8(c.profile));
        const ResolvedReference r = resolve_model_uri(dir, c.uri);
        // Restored before the check, so the changed profile is in force for this one call only.
        set_env("HOME", home);
        set_env("USERPROFILE", profile);
        EXPECT_EQ(r.refusal, c.refusal) << c.uri << " with the profile at " << utf8(c.profile);
    }
}

TEST(ModelRefText, PercentDecodeSchemeAndUtf8) {
    std::string out;
    EXPECT_TRUE(percent_decode("a%2Fb%zz%4", out));
    // Only %2F is a whole escape and becomes "/". "%zz" has no hex digits and "%4" is cut short,
    // so both stay as they were.
    EXPECT_EQ(out, "a/b%zz%4");
    EXPECT_FALSE(percent_decode("x%00", out));
    // The length is given because a plain literal would end at the NUL, and the text would be just
    // "x".
    EXPECT_FALSE(percent_decode(std::string_view("x\0y", 3), out));
    EXPECT_EQ(uri_scheme("file:///x"), "file");
    EXPECT_EQ(uri_scheme("a+b-c.d:x"), "a+b-c.d");
    EXPECT_EQ(uri_scheme("1a:x"), "");
    // A slash before the colon means the colon belongs to a path, so there is no scheme.
    EXPECT_EQ(uri_scheme("ab/c:d"), "");
    EXPECT_EQ(uri_scheme("abc"), "");
    // The valid entries cover lengths of one to four bytes. The others are overlong forms, a
    // surrogate (ED A0 80), a value past U+10FFFF (F4 90 80 80), a sequence cut short, a byte
    // UTF-8 never uses and a wrong continuation byte.
    const std::pair<std::string, bool> utf8_cases[] = {
        {"", true},          {"plain", true},          {"\xC3\xA9", true},        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true}, {"\xC0\x80", false}, {"\xE0\x80\x80", false},  {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false}, {"\xC3", false},    {"\xFF", false},          {"\xC3\x28", false},
    };
    for (const auto& [text, valid] : utf8_cases) EXPECT_EQ(is_valid_utf8(text), valid) << text;
    // Bad UTF-8 gives an empty path and not an exception, so callers have to test for empty.
    EXPECT_TRUE(utf8_to_path("\xFF").empty());
}

}  // namespace
