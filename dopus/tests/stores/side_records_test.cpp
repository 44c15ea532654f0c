// Per-model side records against a temporary profile: names, saves that
// remove empty documents, the choice between both copies, ".where" records
// and own documents beside the model.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "profile.h"
#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer/user_store.h"

using namespace tarnwick::dopus;
using tarnwick::narrow;
using tarnwick::widen;
using tw_test::Profile;
namespace fs = std::filesystem;

namespace {

// A stand-in document: a list of bone names, one a line, after a magic line.
struct Bones {
    // Kept exactly as it stands in the record, with a newline after each name, so an empty string
    // means a document with nothing in it.
    std::string names;
};
// The three functions go by position: does the document hold anything, write it as text, read it
// back. The first one decides whether a save writes the record or removes it.
const RecordCodec<Bones> kCodec{
    [](const Bones& b) { return !b.names.empty(); },
    [](const Bones& b) { return "BONES\n" + b.names; },
    [](std::string_view text, Bones& out) {
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // prefix test. On a mismatch out is left untouched.
        if (text.rfind("BONES\n", 0) != 0) return false;
        // Six is the length of the magic line with its newline: "BONES\nlow\n" leaves "low\n".
        out.names = std::string(text.substr(6));
        return true;
    },
};

// A model path.
std::wstring model() { return L"C:\\m\\robot.fbx"; }

// Sets the last write time of an existing file, in FILETIME units of 100 ns, so a test can fix
// which copy is newer without waiting for the clock.
void set_time(const fs::path& file, uint64_t file_time) {
    HANDLE h = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    // FILETIME takes the low 32 bits first; the cast cuts the upper half off and the shift
    // supplies it.
    FILETIME ft{DWORD(file_time), DWORD(file_time >> 32)};
    // The two null pointers leave the creation and access times as they are.
    SetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
}

TEST(SideRecords, NamesFollowTheRecordId) {
    const uint64_t id = path_record_id(model());
    // Sixteen hex digits and the terminating zero.
    char digits[17];
    // Padding with zeros keeps each id at full width: 0x2a becomes 000000000000002a.
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(id));
    const std::wstring h = widen(digits);
    EXPECT_EQ(anim_record_name(model()), L"anim-" + h + L".twanim");
    EXPECT_EQ(scene_record_name(model()), L"scene-" + h + L".twscene");
    EXPECT_EQ(rig_record_name(model(), RigFile::Kept), L"rig-" + h + L".twrig");
    EXPECT_EQ(rig_record_name(model(), RigFile::Override), L"rig-" + h + L".override.twrig");
    EXPECT_EQ(rig_record_name(model(), RigFile::Draft), L"rig-" + h + L".draft.twrig");
    // A value outside the enumerators gets the same name as Kept.
    EXPECT_EQ(rig_record_name(model(), RigFile(7)), L"rig-" + h + L".twrig");
    EXPECT_EQ(where_record_name(OwnFile::Rig, model()), L"rig-" + h + L".where");
    EXPECT_EQ(where_record_name(OwnFile::Animation, model()), L"anim-" + h + L".where");
    // An empty model path has no record name, and a save for it reports failure.
    EXPECT_EQ(anim_record_name(L""), L"");
    EXPECT_FALSE(save_scene_record_for(L"", "x"));
}

TEST(SideRecords, DocumentsRoundTripAndAnEmptyOneRemovesTheRecord) {
    Profile profile;
    const std::wstring name = rig_record_name(model(), RigFile::Kept);
    ASSERT_TRUE(save_document_for(name, Bones{"hip\nspine\n"}, kCodec));
    Bones back;
    ASSERT_TRUE(read_document_for(name, back, kCodec));
    EXPECT_EQ(back.names, "hip\nspine\n");
    // A second copy in the other root: if the empty save cleared only the roaming one, the last
    // read would bring "old" back.
    Profile::put(profile.fallback() / name, "BONES\nold\n");
    ASSERT_TRUE(save_document_for(name, Bones{}, kCodec));
    EXPECT_FALSE(fs::exists(profile.roaming() / name));
    EXPECT_FALSE(fs::exists(profile.fallback() / name));
    EXPECT_FALSE(read_document_for(name, back, kCodec));
}

TEST(SideRecords, NewerCopyIsTriedFirstAndABrokenOneFallsThrough) {
    Profile profile;
    const std::wstring name = scene_record_name(model());
    Profile::put(profile.roaming() / name, "roaming");
    Profile::put(profile.fallback() / name, "fallback");
    // The times differ by a single unit, so a comparison rounded to seconds would call them equal
    // and pick the roaming copy.
    set_time(profile.roaming() / name, 133000000000000000ull);
    set_time(profile.fallback() / name, 133000000000000001ull);
    std::string seen;
    // Accepts whatever it is given, so seen holds the first copy tried.
    auto take = [&seen](std::string_view text) {
        seen = std::string(text);
        return true;
    };
    ASSERT_TRUE(read_scene_record_for(model(), take));
    EXPECT_EQ(seen, "fallback");
    set_time(profile.fallback() / name, 133000000000000000ull);
    ASSERT_TRUE(read_scene_record_for(model(), take));
    EXPECT_EQ(seen, "roaming");  // equal times: roaming
    // A roaming copy that does not parse: the LocalLow copy is used.
    const std::wstring rig = rig_record_name(model(), RigFile::Kept);
    Profile::put(profile.roaming() / rig, "not bones");
    Profile::put(profile.fallback() / rig, "BONES\nlow\n");
    Bones back;
    ASSERT_TRUE(read_document_for(rig, back, kCodec));
    EXPECT_EQ(back.names, "low\n");
    EXPECT_GT(rig_record_time(model(), RigFile::Kept), 0u);
    EXPECT_EQ(rig_record_time(model(), RigFile::Draft), 0u);
}

TEST(SideRecords, WhereRecordsHoldAPathOrNoPairing) {
    Profile profile;
    const std::wstring name = where_record_name(OwnFile::Rig, model());
    const struct {
        const char* text;
        // 0 is no choice, 1 a path, 2 a model deliberately left without a pairing, which the
        // record stores as a lone dash.
        uint8_t state;
        const wchar_t* path;
    } cases[] = {
        {"-\n", 2, L""},
        {"C:\\rigs\\robot.twrig\r\n", 1, L"C:\\rigs\\robot.twrig"},
        {"\n\n", 0, L""},
    };
    for (const auto& c : cases) {
        Profile::put(profile.roaming() / name, c.text);
        const OwnFileChoice choice = read_own_file_choice(OwnFile::Rig, model());
        EXPECT_EQ(choice.state, c.state) << c.text;
        EXPECT_EQ(choice.path, c.path);
    }
    // The path is stored as UTF-8 with a closing newline, so U+00E9 becomes the two bytes C3 A9.
    ASSERT_TRUE(save_own_file_choice(OwnFile::Rig, model(), OwnFileChoice{1, L"C:\\rigs\\r\u00e9.twrig"}));
    EXPECT_EQ(Profile::get(profile.roaming() / name), "C:\\rigs\\r\xC3\xA9.twrig\n");
    EXPECT_FALSE(save_own_file_choice(OwnFile::Rig, model(), OwnFileChoice{1, L""}));
    // The record holds one path on one line, so a path with a newline in it is refused. The read
    // below shows that both refused saves left the earlier record in place.
    EXPECT_FALSE(save_own_file_choice(OwnFile::Rig, model(), OwnFileChoice{1, L"C:\\a\nC:\\b"}));
    EXPECT_EQ(read_own_file_choice(OwnFile::Rig, model()).path, L"C:\\rigs\\r\u00e9.twrig");
    ASSERT_TRUE(save_own_file_choice(OwnFile::Rig, model(), OwnFileChoice{2, L""}));
    EXPECT_EQ(Profile::get(profile.roaming() / name), "-\n");
    // A default choice removes the record instead of writing an empty one.
    ASSERT_TRUE(save_own_file_choice(OwnFile::Rig, model(), OwnFileChoice{}));
    EXPECT_FALSE(fs::exists(profile.roaming() / name));
}

TEST(SideRecords, SiblingsAndOwnDocuments) {
    const struct {
        const wchar_t* model;
        const wchar_t* rig;
    } cases[] = {
        {L"C:\\m\\robot.fbx", L"C:\\m\\robot.twrig"}, {L"C:\\m\\robot", L"C:\\m\\robot.twrig"},
        {L"C:\\m.d\\robot", L"C:\\m.d\\robot.twrig"},  {L"C:\\m\\.hidden", L""},
        {L"C:\\m\\", L""},                             {L"", L""},
    };
    // Only a dot after the last backslash starts an extension: the one in "m.d" stays and ".twrig"
    // is appended. A name that is nothing but an extension, a bare folder and an empty path have
    // no sibling.
    for (const auto& c : cases) EXPECT_EQ(sibling_rig_path(c.model), c.rig) << narrow(c.model);
    EXPECT_EQ(sibling_anim_path(L"C:\\m\\robot.fbx"), L"C:\\m\\robot.twanim");

    Profile profile;
    const fs::path doc = profile.base() / "robot.twrig";
    auto parse = [](std::string_view text) { return text == "BONES\n"; };
    Profile::put(doc, "BONES\n");
    EXPECT_TRUE(read_own_document(doc.wstring(), parse));
    EXPECT_GT(file_write_time(doc.wstring()), 0u);
    Profile::put(doc, "");
    // This parser accepts any text, so the false for an empty file comes from the reader itself.
    EXPECT_FALSE(read_own_document(doc.wstring(), [](std::string_view) { return true; }));
    EXPECT_FALSE(read_own_document(L"\\\\server\\share\\robot.twrig", [](std::string_view) { return true; }));
    EXPECT_FALSE(read_own_document(L"robot.twrig", [](std::string_view) { return true; }));
    EXPECT_EQ(file_write_time(L""), 0u);
}

}  // namespace
