// The character library on real folders in a temporary profile: the list
// of both folders, the lookup with its fallbacks, links read and written
// (line ends, blanks, a link to a link, an oversized or device link, a
// failed write that must leave the old link whole), adding through the
// chooser's scripted answer, loading a character and the thumbnail choice.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/viewer/character_library.h"
#include "test_support.h"

using namespace tarnwick;
using namespace tarnwick::dopus;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps line ends exactly as given; the link tests depend on the difference between
// \r\n and \n.
void put(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string.
std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets a variable for the scope and puts the old value back.
class Variable {
public:
    // An empty value removes the variable instead of setting it to nothing. A variable that was
    // unset or empty before is likewise removed again at the end of the scope.
    Variable(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t old[4096];
        const DWORD n = GetEnvironmentVariableW(name, old, 4096);
        had_ = n > 0 && n < 4096;
        if (had_) old_.assign(old, n);
        SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
    }
    // Objects for the same name may be nested: they are destroyed in reverse order, so each puts
    // back what it found.
    ~Variable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const wchar_t* name_;
    bool had_ = false;
    std::wstring old_;
};

std::string utf8(const fs::path& p) { return narrow(p.wstring()); }

// A fresh roaming folder for the test (APPDATA), put back after it.
class UserProfile {
public:
    UserProfile() : appdata_(L"APPDATA", (temp_.path() / "Roaming").wstring()) {
        fs::create_directories(temp_.path() / "Roaming");
    }
    fs::path roaming() const { return temp_.path() / "Roaming" / "Tarnwick"; }

private:
    // Must stay declared before appdata_, whose initializer uses its path. On the way out APPDATA
    // is then put back before the folder goes away.
    tw_test::TempDir temp_;
    Variable appdata_;
};

}  // namespace

TEST(CharacterLibrary, ListsBothFoldersOnceEachWithTheInstalledFolderFirst) {
    UserProfile profile;
    tw_test::TempDir temp;
    const fs::path installed = temp / "installed";
    const fs::path user = profile.roaming() / "characters";
    Variable dir(L"TARNWICK_CHARACTER_DIR", installed.wstring());
    put(installed / "Hero.fbx", "x");
    put(installed / "UAL2_Standard.glb", "x");
    // Same stem as the .glb but another extension: both stay in the list, so twins are told apart
    // by the whole file name.
    put(installed / "ual2_standard.gltf", "x");
    put(installed / "notes.txt", "x");
    // A folder with a model's extension must not be listed.
    fs::create_directories(installed / "folder.glb");
    put(user / "Hero.fbx", "x");
    // Where the file system ignores case this writes Hero.fbx again. The user folder then holds
    // three files, one of them hidden by the installed Hero.fbx, which leaves 3 + 2 = 5 rows.
    put(user / "hero.FBX", "x");
    put(user / "UAL2_Standard.twchar", "C:\\x.glb");
    put(user / "Walker.GLB", "x");

    const std::vector<CharacterEntry> list = list_characters();
    struct Row {
        std::string name;
        std::string path;
        bool user;
        bool mannequin;
    };
    const std::vector<Row> expected = {
        {"Hero", utf8(installed / "Hero.fbx"), false, false},
        {"UAL2_Standard", utf8(installed / "UAL2_Standard.glb"), false, true},
        {"ual2_standard", utf8(installed / "ual2_standard.gltf"), false, false},
        // hero.FBX is Hero.fbx again; the user's UAL2_Standard is a link,
        // another file name, but not the mannequin.
        {"UAL2_Standard", utf8(user / "UAL2_Standard.twchar"), true, false},
        {"Walker", utf8(user / "Walker.GLB"), true, false},
    };
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(list[i].name, expected[i].name);
        // Compares the files and not the text, so a path may differ in spelling but must exist.
        EXPECT_TRUE(fs::equivalent(fs::path(widen(list[i].path)), fs::path(widen(expected[i].path))));
        EXPECT_EQ(list[i].in_user_library, expected[i].user);
        // Only the installed UAL2_Standard.glb counts, not the small-letter .gltf beside it nor
        // the user's link of the same name.
        EXPECT_EQ(is_mannequin(list[i]), expected[i].mannequin);
    }
}

TEST(CharacterLibrary, FindsByExactNameThenTheMannequinThenTheFirst) {
    // The mannequin stands second on purpose: falling back to it then differs from falling back to
    // the first entry.
    const std::vector<CharacterEntry> with_mannequin = {
        {"a.glb", "Alpha", true}, {"m.glb", "UAL2_Standard", false}, {"h.glb", "Hero", true}};
    const std::vector<CharacterEntry> without = {{"a.glb", "Alpha", true}, {"h.glb", "Hero", true}};
    struct Case {
        const std::vector<CharacterEntry>* list;
        const char* name;
        const char* found;  // null: none
    } cases[] = {
        {&with_mannequin, "Hero", "Hero"},
        {&with_mannequin, "hero", "UAL2_Standard"},  // the name is compared exactly
        {&with_mannequin, "", "UAL2_Standard"},
        {&without, "Nobody", "Alpha"},
        {&without, "Hero", "Hero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CharacterEntry* e = find_character(*c.list, c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->name, c.found);
    }
    // An empty list is the one case here that gives null; otherwise some entry is found.
    EXPECT_EQ(find_character({}, "Hero"), nullptr);
}

TEST(CharacterLibrary, ReadsLinksToTheBarePathAndRefusesWhatIsNoPath) {
    tw_test::TempDir temp;
    const std::wstring target = L"D:\\rigs\\Hero.fbx";
    struct Case {
        const char* name;
        std::string bytes;
        std::wstring resolved;
    } cases[] = {
        {"bare", "D:\\rigs\\Hero.fbx", target},
        {"crlf", "D:\\rigs\\Hero.fbx\r\n", target},
        {"blanks and line ends mixed", "D:\\rigs\\Hero.fbx \r\n \n", target},
        {"leading blanks stay", "  D:\\rigs\\Hero.fbx", L"  D:\\rigs\\Hero.fbx"},
        {"only spaces", "     ", L""},
        {"empty", "", L""},
        {"a link to a link is followed once", "D:\\rigs\\Other.twchar", L"D:\\rigs\\Other.twchar"},
        {"a device", "\\\\.\\PhysicalDrive0", L""},
        {"a kernel object", "\\\\?\\GLOBALROOT\\Device\\Null", L""},
        {"larger than any path", std::string(1 << 20, 'a'), L""},
    };
    // Blanks and line ends are cut at the end only, since a path may begin with a space. The
    // targets are not created here: resolving returns the path without asking whether it exists.
    // Device paths and a link of 1 << 20 bytes come back empty, the same as a blank link.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path link = temp / (std::string(c.name) + ".twchar");
        put(link, c.bytes);
        EXPECT_EQ(resolve_character_path(link.wstring()), c.resolved);
    }
    // A path that is no link is the model itself; a link that is missing or
    // a folder reads as nothing.
    EXPECT_EQ(resolve_character_path(L"D:\\rigs\\Hero.FBX"), L"D:\\rigs\\Hero.FBX");
    EXPECT_EQ(resolve_character_path((temp / "missing.twchar").wstring()), L"");
    // The capital extension still marks a link; otherwise the path would come back unchanged, as
    // for the model above.
    fs::create_directories(temp / "folder.TWCHAR");
    EXPECT_EQ(resolve_character_path((temp / "folder.TWCHAR").wstring()), L"");
}

// The error tells which step failed: reading the link, reading the model it names, the size limit,
// or the decoder.
TEST(CharacterLibrary, LoadingNamesWhatCouldNotBeRead) {
    tw_test::TempDir temp;
    put(temp / "blank.twchar", "  \r\n");
    put(temp / "nowhere.twchar", utf8(temp / "missing.glb"));
    // A device path is refused while the link is resolved, so the error speaks of the link and the
    // pipe is not reported as an unreadable model.
    put(temp / "pipe.twchar", "\\\\.\\pipe\\tarnwick-character");
    put(temp / "empty.glb", "");
    put(temp / "garbage.glb", "not a model at all");
    // One byte past a thumbnail decode's limit, its length set without
    // writing it.
    {
        HANDLE huge = CreateFileW((temp / "huge.glb").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(huge, INVALID_HANDLE_VALUE);
        LARGE_INTEGER end;
        end.QuadPart = LONGLONG(MeshBudget::kBackgroundBufferCap) + 1;
        const bool sized = SetFilePointerEx(huge, end, nullptr, FILE_BEGIN) && SetEndOfFile(huge);
        // Closed before the assertion, because a failing ASSERT leaves the function at once and
        // would leak the handle.
        CloseHandle(huge);
        ASSERT_TRUE(sized);
    }
    struct Case {
        const char* file;
        // 0 for a normal load; the huge file passes 64 to load as a thumbnail does, with the limit
        // that goes with it.
        int32_t texture_pixels;
        const char* error;  // null: the decoder's own text
    } cases[] = {
        {"blank.twchar", 0, "character link could not be read"},
        {"pipe.twchar", 0, "character link could not be read"},
        {"nowhere.twchar", 0, "character could not be read"},
        {"empty.glb", 0, "character could not be read"},
        {"garbage.glb", 0, nullptr},
        {"huge.glb", 64, "character is too large to open here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Result<Scene> loaded = load_character((temp / c.file).wstring(), c.texture_pixels);
        ASSERT_FALSE(loaded.ok());
        // A row without a text compares the error with itself, so for the decoder's message only
        // the check for a non-empty text counts.
        EXPECT_EQ(loaded.error(), c.error ? std::string(c.error) : loaded.error());
        EXPECT_FALSE(loaded.error().empty());
    }
}

TEST(CharacterLibrary, KeepsAModelAsALinkNamedAfterItsStem) {
    UserProfile profile;
    const fs::path link = profile.roaming() / "characters" / "Hero.twchar";
    std::string name;
    ASSERT_TRUE(link_character(L"D:\\a\\Hero.fbx", name));
    EXPECT_EQ(name, "Hero");
    EXPECT_EQ(read_all(link), "D:\\a\\Hero.fbx") << "the path alone, no line end";
    // Hero.fbx and Hero.glb share the stem Hero and so the one link file, although folder and
    // extension differ.
    ASSERT_TRUE(link_character(L"E:\\b\\Hero.glb", name));
    EXPECT_EQ(read_all(link), "E:\\b\\Hero.glb") << "a link of the same stem is replaced";
    // The question is about the whole path a link holds, not the stem: after the replacement the
    // old model no longer counts as linked.
    EXPECT_FALSE(is_linked_character(L"D:\\a\\Hero.fbx"));
    EXPECT_TRUE(is_linked_character(L"E:\\b\\Hero.glb"));
    EXPECT_TRUE(is_linked_character(L"e:/b//Hero.glb")) << "either separator, runs as one";
    EXPECT_FALSE(is_linked_character(L"E:\\b\\Villain.glb"));

    // A write that fails leaves the previous link whole, and no temporary.
    {
        // The value names the file whose write is made to fail; the block ends the forced failure
        // before the checks below.
        Variable fail(L"TARNWICK_FORCE_WRITE_FAILURE", L"Hero.twchar");
        EXPECT_FALSE(link_character(L"F:\\c\\longer\\folder\\Hero.glb", name));
    }
    EXPECT_EQ(read_all(link), "E:\\b\\Hero.glb");
    size_t files = 0;
    // One regular file means the link alone; a temporary left behind would make it two.
    for (const auto& e : fs::directory_iterator(link.parent_path())) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

TEST(CharacterLibrary, WithoutARoamingFolderNothingIsKeptOrAdded) {
    UserProfile profile;
    // Hides the APPDATA that profile has just set. It is destroyed first, so profile still puts
    // back the original value.
    Variable roaming(L"APPDATA", L"");
    EXPECT_EQ(character_link_path(L"D:\\a\\Hero.fbx"), L"");
    std::string name;
    EXPECT_FALSE(link_character(L"D:\\a\\Hero.fbx", name));
    EXPECT_FALSE(is_linked_character(L"D:\\a\\Hero.fbx"));
    EXPECT_FALSE(open_user_characters_folder());
    // The chooser has an answer ready, so the failure comes from the missing library folder and is
    // NotCopied, not NoChooser.
    Variable chosen(L"TARNWICK_OPEN_CHOICE", L"D:\\a\\Hero.fbx");
    EXPECT_EQ(add_character_from_chooser(), NotCopied);
}

TEST(CharacterLibrary, AddsTheChosenModelAndRefusesOtherKinds) {
    UserProfile profile;
    tw_test::TempDir temp;
    const fs::path user = profile.roaming() / "characters";
    put(temp / "notes.txt", "text");
    put(temp / "Hero.glb", "first");
    // The rows separate two refusals: notes.txt exists but is the wrong kind, while missing.fbx
    // has a fitting extension and fails only when it is copied.
    struct Case {
        fs::path chosen;
        int32_t outcome;
    } cases[] = {
        {temp / "notes.txt", CannotCarrySkeleton},
        {temp / "Hero.glb", Added},
        {temp / "missing.fbx", NotCopied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.chosen));
        // Supplies the chooser's answer, so no dialog waits for a user.
        Variable chosen(L"TARNWICK_OPEN_CHOICE", c.chosen.wstring());
        EXPECT_EQ(add_character_from_chooser(), c.outcome);
    }
    EXPECT_FALSE(fs::exists(user / "notes.txt"));
    EXPECT_EQ(read_all(user / "Hero.glb"), "first");
    // Adding the same name again replaces the first copy.
    put(temp / "Hero.glb", "second");
    {
        Variable chosen(L"TARNWICK_OPEN_CHOICE", (temp / "Hero.glb").wstring());
        EXPECT_EQ(add_character_from_chooser(), Added);
    }
    EXPECT_EQ(read_all(user / "Hero.glb"), "second");

    const std::wstring texts[] = {add_character_message(Added), add_character_message(NothingChosen),
                                  add_character_message(NoChooser), add_character_message(CannotCarrySkeleton),
                                  add_character_message(NotCopied), add_character_message(9)};
    // Success has no message; an empty text means there is nothing to tell the user.
    EXPECT_EQ(texts[0], L"");
    EXPECT_EQ(texts[1], L"Nothing was added.");
    EXPECT_EQ(texts[2], L"A file chooser could not be opened here.");
    EXPECT_EQ(texts[3], L"That file cannot carry a skeleton.");
    EXPECT_EQ(texts[4], L"That model could not be copied into your library.");
    // 9 is none of the outcomes above and gets the general text instead of an empty one.
    EXPECT_EQ(texts[5], L"That model could not be added.");
}

TEST(CharacterLibrary, TheThumbnailChoiceIsTheMannequinUntilTheSettingsNameAnother) {
    UserProfile profile;
    // Read once before viewer.ini exists, so the second call must notice a settings file that
    // appeared since.
    EXPECT_EQ(thumbnail_character_choice().name, "UAL2_Standard");
    put(profile.roaming() / "viewer.ini", "character_name = Hero\n");
    // A later write time than the first read, whatever the clock's grain.
    const HANDLE file = CreateFileW((profile.roaming() / "viewer.ini").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // FILETIME holds its low half first, so the second number is the one that sets how late the
    // time is.
    FILETIME later{0x12345678u, 0x01E00000u};
    SetFileTime(file, nullptr, nullptr, &later);
    CloseHandle(file);
    EXPECT_EQ(thumbnail_character_choice().name, "Hero");
}
