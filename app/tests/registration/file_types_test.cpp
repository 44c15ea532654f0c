/*
 * Checks file type registration in two ways: against the real registry of the current user, and
 * against the computed lists of writes and keys. The registry cases share one RegistryScene, whose
 * reset removes our keys and plants a .png key of the user's own; each case then registers and
 * looks at the result through the small read helpers. They run inside one test under a named
 * mutex, because other test processes write the same keys. The table tests compare counts, order
 * and names with fixed numbers and a fixed list.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "extension_readers.h"
#include "registration/file_types.h"
#include "run_program.h"
#include "tarnwick/base/utf16.h"
#include "test_support.h"

namespace tarnwick::app {
namespace {

constexpr const wchar_t* kClasses = L"Software\\Classes";
const std::wstring kProgram = L"C:\\Program Files\\Tarnwick\\tarnwick_view.exe";

bool key_exists(const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// With no buffers given, RegGetValueW only tests that the value is there. RRF_RT_ANY matters: the
// OpenWithProgIDs entries are REG_NONE without data, which a filter for strings would turn away.
bool value_exists(const std::wstring& key, const wchar_t* name) {
    return RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::wstring string_value(const std::wstring& key, const wchar_t* name) {
    wchar_t text[512] = {};
    DWORD size = sizeof(text);
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return L"<none>";
    return text;
}

// `reg export` of a key: what the user would see of it, byte for byte.
// The export is UTF-16 text.
std::wstring exported(const std::string& key, const std::filesystem::path& file) {
    std::filesystem::remove(file);
    if (tw_test::run_program({"reg", "export", key, file.string(), "/y"}) != 0) return L"<not exported>";
    const auto bytes = tw_test::read_all(file);
    // Two bytes make one wchar_t on Windows. The byte order mark stays in as the first character,
    // which doesn't matter as exports are only searched or compared with each other.
    std::wstring text(bytes.size() / 2, L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}

// No key of ours is left, nor a key registration created.
void expect_nothing_of_ours() {
    // The .png extension key is left out of the second check because reset creates it as the
    // user's own, and it must outlive our withdrawal.
    for (const FileType& row : file_type_table()) {
        EXPECT_FALSE(key_exists(std::wstring(kClasses) + L"\\" + prog_id_of(row.extension))) << row.extension;
        if (std::wstring(row.extension) != L".png") {
            EXPECT_FALSE(key_exists(std::wstring(kClasses) + L"\\" + row.extension)) << row.extension;
        }
    }
    EXPECT_FALSE(key_exists(L"Software\\Classes\\Applications\\tarnwick_view.exe"));
    EXPECT_FALSE(key_exists(L"Software\\Tarnwick"));
    EXPECT_FALSE(value_exists(L"Software\\RegisteredApplications", L"Tarnwick"));
}

// The registry of the current user is shared by every test process of a run,
// so the cases run one after another in one test, each from a fresh start.
class RegistryScene {
public:
    // The old .png tree goes first, with whatever a case put under it, then our own keys, and only
    // then is the user's key made anew, so no case sees what another left.
    void reset() {
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\.png");
        unregister_file_types();
        // A .png key of the user's own, with its own default.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\.png", 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const wchar_t own[] = L"pngfile";
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(own), sizeof(own));
        RegCloseKey(key);
    }
    // Runs also when a case stopped early, so a failed test leaves neither our keys nor the
    // planted .png key behind.
    ~RegistryScene() {
        unregister_file_types();
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\.png");
    }
    tw_test::TempDir dir;
};

// Exports the user's .png key before, during and after registration. Comparing whole exports finds
// leftovers that single checks would miss, such as an empty OpenWithProgIDs subkey.
void own_png_key_only_gains_and_loses_the_open_with_entry(RegistryScene& r) {
    r.reset();
    tw_test::TempDir& dir = r.dir;
    const std::string png = "HKCU\\Software\\Classes\\.png";
    const std::wstring before = exported(png, dir.path() / "before.reg");
    // A failed export gives the same marker text each time, so without this check two failures
    // would pass as equal exports at the end.
    ASSERT_NE(before, L"<not exported>");
    EXPECT_EQ(before.find(L"Tarnwick"), std::wstring::npos);

    ASSERT_EQ(register_file_types(kProgram), S_OK);
    EXPECT_EQ(string_value(L"Software\\Classes\\.png", nullptr), L"pngfile");
    EXPECT_TRUE(value_exists(L"Software\\Classes\\.png\\OpenWithProgIDs", L"Tarnwick.png"));
    EXPECT_EQ(string_value(L"Software\\Classes\\Tarnwick.png\\shell\\open\\command", nullptr),
              L"\"C:\\Program Files\\Tarnwick\\tarnwick_view.exe\" \"%1\"");
    EXPECT_EQ(string_value(L"Software\\Tarnwick\\Capabilities\\FileAssociations", L".glb"), L"Tarnwick.glb");
    EXPECT_EQ(string_value(L"Software\\RegisteredApplications", L"Tarnwick"), L"Software\\Tarnwick\\Capabilities");
    // No default association is taken anywhere.
    EXPECT_EQ(string_value(L"Software\\Classes\\.glb", nullptr), L"<none>");
    const std::wstring during = exported(png, dir.path() / "during.reg");
    // hex(0) is how a .reg file writes REG_NONE, and nothing after the colon means no data: the
    // entry's name alone carries the ProgID.
    EXPECT_NE(during.find(L"\"Tarnwick.png\"=hex(0):"), std::wstring::npos);

    ASSERT_EQ(unregister_file_types(), S_OK);
    EXPECT_EQ(exported(png, dir.path() / "after.reg"), before);
    expect_nothing_of_ours();
}

// The second registration finds keys that the first one made. It must not take them for the user's
// own, or the single withdrawal would leave them in place.
void registering_twice_then_withdrawing_once_leaves_nothing(RegistryScene& r) {
    r.reset();
    ASSERT_EQ(register_file_types(kProgram), S_OK);
    ASSERT_EQ(register_file_types(kProgram), S_OK);  // the keys exist now; the first markers stay
    ASSERT_EQ(unregister_file_types(), S_OK);
    expect_nothing_of_ours();
}

// Plants two remains by hand, a ProgID key with a subkey and an entry in the user's .png list, and
// expects registering itself to clear both, with no withdrawal in between.
void the_earlier_scheme_is_retired(RegistryScene& r) {
    r.reset();
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\Tarnwick.Model\\shell", 0, nullptr, 0, KEY_SET_VALUE,
                    nullptr, &key, nullptr);
    RegCloseKey(key);
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\.png\\OpenWithProgIDs", 0, nullptr, 0, KEY_SET_VALUE,
                    nullptr, &key, nullptr);
    RegSetValueExW(key, L"Tarnwick.Image", 0, REG_NONE, nullptr, 0);
    RegCloseKey(key);
    ASSERT_EQ(register_file_types(kProgram), S_OK);
    EXPECT_FALSE(key_exists(L"Software\\Classes\\Tarnwick.Model"));
    EXPECT_FALSE(value_exists(L"Software\\Classes\\.png\\OpenWithProgIDs", L"Tarnwick.Image"));
}

// Refuses the write numbered `fail_at` and writes the others for real.
class RefusingRegistry final : public RegistryAccess {
public:
    explicit RefusingRegistry(size_t fail_at) : fail_at_(fail_at) {}
    LONG apply(const RegistryWrite& write) override {
        // The count starts at 0 and goes up on every call, refused or not, so exactly one call
        // fails: fail_at 0 refuses the first write, and later ones reach the real registry.
        if (count_++ == fail_at_) return ERROR_ACCESS_DENIED;
        return system_registry().apply(write);
    }

private:
    size_t fail_at_;
    size_t count_ = 0;
};

void a_failed_registration_rolls_back_everything(RegistryScene& r) {
    const size_t total = registration_writes(kProgram).size();
    // After the extension keys' OpenWithProgIDs pass (the keys exist then),
    // and at the very last write.
    for (const size_t fail_at : {size_t(6 * 67 + 3 + 67 + 40), total - 1}) {
        // With 67 types the first fail_at is 402 + 3 + 67 + 40 = 512, inside the second run of 67
        // after the 3, which covers the zero-based writes 472 to 538. The whole table gives 610
        // writes, so the other fail_at is 609. The reset keeps the second round from starting on
        // what the first left.
        r.reset();
        RefusingRegistry registry(fail_at);
        EXPECT_EQ(register_file_types(kProgram, registry), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) << fail_at;
        expect_nothing_of_ours();
        EXPECT_EQ(string_value(L"Software\\Classes\\.png", nullptr), L"pngfile");
        // expect_nothing_of_ours skips the .png extension key, so the subkey that registration
        // adds to it is checked here.
        EXPECT_FALSE(key_exists(L"Software\\Classes\\.png\\OpenWithProgIDs"));
    }
}

TEST(Registration, OnAUserWithAnOwnPngKey) {
    // The tests' registry lock, which the shell extension's test holds too:
    // both write the current user's .glb key.
    HANDLE lock = CreateMutexW(nullptr, FALSE, L"Local\\tarnwick-tests-user-registry");
    ASSERT_NE(lock, nullptr);
    // Waits up to ten minutes for another holder. A mutex whose holder ended without releasing it
    // is still handed over (WAIT_ABANDONED) and passes; the first reset then clears what that
    // process left.
    ASSERT_NE(WaitForSingleObject(lock, 600000), WAIT_TIMEOUT);
    struct Unlock {
        HANDLE lock;
        ~Unlock() {
            ReleaseMutex(lock);
            CloseHandle(lock);
        }
    } unlock{lock};
    // Declared after unlock, so it is destroyed first: the last cleanup of the registry happens
    // while the mutex is still held.
    RegistryScene r;
    {
        SCOPED_TRACE("an own .png key");
        own_png_key_only_gains_and_loses_the_open_with_entry(r);
    }
    {
        SCOPED_TRACE("twice, then withdrawn");
        registering_twice_then_withdrawing_once_leaves_nothing(r);
    }
    {
        SCOPED_TRACE("the earlier scheme");
        the_earlier_scheme_is_retired(r);
    }
    {
        SCOPED_TRACE("a refused write");
        a_failed_registration_rolls_back_everything(r);
    }
}

TEST(RegistrationTable, WritesAndKeys) {
    EXPECT_EQ(file_type_table().size(), 67u);
    const auto writes = registration_writes(L"C:\\a b\\v.exe");
    // 402 + 3 + 67 + 67 + 3 + 67 + 1 = 610 writes. A new file type adds 9 of them, and the 67 in
    // the failure case and the fixed list must change with it.
    EXPECT_EQ(writes.size(), size_t(6 * 67 + 3 + 67 + 67 + 3 + 67 + 1));
    EXPECT_EQ(writes[2].text, L"\"C:\\a b\\v.exe\",0");
    const auto keys = unregistration_keys();
    for (const std::wstring& key : keys) EXPECT_EQ(key.find(L"OpenWithProgIDs"), std::wstring::npos);
    // Deepest first: a key with fewer backslashes must not come before one with more, so subkeys
    // precede their parent. Plain key deletion fails on a key that still has subkeys.
    for (size_t i = 1; i < keys.size(); ++i)
        EXPECT_GE(std::count(keys[i - 1].begin(), keys[i - 1].end(), L'\\'),
                  std::count(keys[i].begin(), keys[i].end(), L'\\'));
    EXPECT_EQ(register_file_types(L""), E_INVALIDARG);
}

// Registration offers the viewer as a program for each format it reads, as
// a fixed table of file types: each row is a ProgID ("Tarnwick" + the
// extension) with its type name, read here from the writes registration makes.
TEST(RegistrationTable, TheFixedFileTypesAreOfferedAndEachIsReadAndEveryDecodedFormatIsOffered) {
    // Kept in the table's own order, since the comparison below goes by position as well as
    // content: a moved row fails just as a missing one does.
    const std::vector<std::pair<std::wstring, std::wstring>> fixed = {
        {L".glb", L"glTF Binary Model"},
        {L".gltf", L"glTF Model"},
        {L".vrm", L"VRM Avatar"},
        {L".obj", L"Wavefront Object"},
        {L".ply", L"Polygon File Format"},
        {L".stl", L"Stereolithography Model"},
        {L".3ds", L"3D Studio Model"},
        {L".3mf", L"3D Manufacturing Format"},
        {L".dae", L"COLLADA Digital Asset Exchange"},
        {L".fbx", L"Autodesk FBX Model"},
        {L".bvh", L"Biovision Hierarchy Motion Capture"},
        {L".exr", L"OpenEXR Image"},
        {L".hdr", L"Radiance HDR Image"},
        {L".pic", L"Radiance Picture"},
        {L".pfm", L"Portable Float Map Image"},
        {L".dds", L"DirectDraw Surface Texture"},
        {L".webp", L"WebP Image"},
        {L".gif", L"GIF Image"},
        {L".aseprite", L"Aseprite Sprite"},
        {L".ase", L"Aseprite Sprite"},
        {L".tmx", L"Tiled Map"},
        {L".ldtk", L"LDtk Project"},
        {L".bmp", L"Bitmap Image"},
        {L".png", L"Portable Network Graphics Image"},
        {L".jpg", L"JPEG Image"},
        {L".jpeg", L"JPEG Image"},
        {L".tga", L"Truevision TGA Image"},
        {L".ktx2", L"Khronos Texture"},
        {L".basis", L"Basis Universal Texture"},
        {L".tif", L"TIFF Image"},
        {L".tiff", L"TIFF Image"},
        {L".gcode", L"G-code Print File"},
        {L".gco", L"G-code Print File"},
        {L".bgcode", L"Binary G-code Print File"},
        {L".ctb", L"Chitubox Resin Print File"},
        {L".cbddlp", L"Chitu DLP Resin Print File"},
        {L".photon", L"Anycubic Photon Resin Print File"},
        {L".goo", L"ELEGOO Resin Print File"},
        {L".wrl", L"VRML World"},
        {L".vrml", L"VRML World"},
        {L".amf", L"Additive Manufacturing File"},
        {L".usd", L"Universal Scene Description"},
        {L".usda", L"Universal Scene Description ASCII"},
        {L".usdc", L"Universal Scene Description Crate"},
        {L".usdz", L"Universal Scene Description Package"},
        {L".abc", L"Alembic Cache"},
        {L".vox", L"MagicaVoxel Model"},
        {L".qb", L"Qubicle Model"},
        {L".qmo", L"Qubicle Model"},
        {L".binvox", L"Binvox Voxel Grid"},
        {L".sdf", L"Signed Distance Field or Structure Data"},
        {L".mol", L"MDL Molfile"},
        {L".nrrd", L"NRRD Volume"},
        {L".nhdr", L"NRRD Volume Header"},
        {L".vdb", L"OpenVDB Volume"},
        {L".nvdb", L"NanoVDB Volume"},
        {L".splat", L"Gaussian Splats"},
        {L".ksplat", L"Gaussian Splats"},
        {L".spz", L"Gaussian Splats"},
        {L".sog", L"Gaussian Splats"},
        {L".ssog", L"Gaussian Splats"},
        {L".zip", L"ZIP File"},
        {L".bt", L"OctoMap Octree"},
        {L".ot", L"OctoMap Octree"},
        {L".dat", L"Volume Descriptor"},
        {L".twds", L"Scene Script"},
        {L".twscene", L"Saved Scene"},
    };
    ASSERT_EQ(fixed.size(), 67u);
    std::vector<std::pair<std::wstring, std::wstring>> offered;
    for (const RegistryWrite& w : registration_writes(kProgram)) {
        // Picks the default value of each ProgID key itself, which holds the type's name; the
        // backslash test drops the values of its subkeys, such as shell\open\command.
        const bool prog_id_name = w.root == 0 && w.subkey.starts_with(L"Tarnwick.") && w.value_name.empty() &&
                                  w.subkey.find(L'\\') == std::wstring::npos;
        // Tarnwick has 8 letters, so Tarnwick.glb becomes .glb with its dot.
        if (prog_id_name) offered.emplace_back(w.subkey.substr(8), w.text);
    }
    EXPECT_EQ(offered, fixed);

    // Each offered type is one the viewer reads, and every format a
    // registered decoder reads is offered.
    for (const auto& [extension, name] : offered)
        EXPECT_FALSE(tw_test::reader_of(extension).empty()) << narrow(extension) << " is offered but nothing reads it";
    for (const tw_test::ExtensionReader& known : tw_test::decoder_extensions()) {
        const bool listed = std::any_of(offered.begin(), offered.end(),
                                        [&](const auto& row) { return row.first == widen(known.extension); });
        EXPECT_TRUE(listed) << known.reader << " reads " << known.extension << ", which is not offered";
    }
}

}  // namespace
}  // namespace tarnwick::app
