// Content folders, the environment gallery, the floors' swatches and the
// prepared floor pictures' names.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/content_folders.h"
#include "test_support.h"

using namespace tarnwick;
using namespace tarnwick::dopus;
namespace fs = std::filesystem;

namespace {

const wchar_t* const kVariables[] = {L"TARNWICK_CHARACTER_DIR", L"TARNWICK_DEMO_DIR", L"TARNWICK_MOTION_DIR",
                                     L"TARNWICK_ENV_DIR",       L"TARNWICK_SHOWCASE", L"TARNWICK_RENDER_EXE",
                                     L"APPDATA"};

// Clears the variables the folders read, and puts them back afterwards.
class Environment {
public:
    Environment() {
        for (const wchar_t* name : kVariables) {
            wchar_t value[2048];
            const DWORD n = GetEnvironmentVariableW(name, value, 2048);
            saved_.push_back(n ? std::wstring(value, n) : std::wstring());
            SetEnvironmentVariableW(name, nullptr);
        }
    }
    ~Environment() {
        for (size_t i = 0; i < std::size(kVariables); ++i)
            SetEnvironmentVariableW(kVariables[i], saved_[i].empty() ? nullptr : saved_[i].c_str());
    }
    void set(const wchar_t* name, const fs::path& value) { SetEnvironmentVariableW(name, value.c_str()); }
    void set(const wchar_t* name, const wchar_t* value) { SetEnvironmentVariableW(name, value); }

private:
    std::vector<std::wstring> saved_;
};

void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "x";
}

std::string utf8(const fs::path& p) { return tarnwick::narrow(p.wstring()); }

// A file name per entry, as the gallery lists it.
std::vector<std::string> names_of(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const std::string& p : paths) names.push_back(p.substr(p.find_last_of("\\/") + 1));
    return names;
}

}  // namespace

TEST(ContentFolders, VariablesInstallFolderAndUserRoot) {
    Environment env;
    // No APPDATA: every user folder is empty. (The build's own helper is
    // always found beside the tests, so the installed folders are not.)
    for (const std::string& folder : {user_backdrops_dir(), user_characters_dir(), user_environments_dir(),
                                      user_floors_dir(), user_gobos_dir(), user_floors_prepared_dir()})
        EXPECT_EQ(folder, "");

    tw_test::TempDir temp;
    const fs::path install = temp / "install";
    touch(install / "tarnwick_render.exe");
    env.set(L"TARNWICK_RENDER_EXE", install / "tarnwick_render.exe");
    const std::string in = utf8(install);
    EXPECT_EQ(install_dir(), in);
    EXPECT_EQ(characters_dir(), in + "\\characters");
    EXPECT_EQ(motions_dir(), in + "\\motions");
    EXPECT_EQ(installed_gobos_dir(), in + "\\gobos");
    EXPECT_EQ(demo_asset_path(), in + "\\demo\\brass_vase_03/brass_vase_03_4k.fbx");

    // A variable is used unchanged, whether or not it exists.
    env.set(L"TARNWICK_CHARACTER_DIR", L"Q:\\no\\such\\folder");
    env.set(L"TARNWICK_DEMO_DIR", L"D:\\assets");
    EXPECT_EQ(characters_dir(), "Q:\\no\\such\\folder");
    EXPECT_EQ(demo_asset_path(), "D:\\assets\\brass_vase_03/brass_vase_03_4k.fbx");

    env.set(L"APPDATA", L"C:\\Roaming");
    EXPECT_EQ(user_backdrops_dir(), "C:\\Roaming\\Tarnwick\\backdrops");
    EXPECT_EQ(user_characters_dir(), "C:\\Roaming\\Tarnwick\\characters");
    EXPECT_EQ(user_environments_dir(), "C:\\Roaming\\Tarnwick\\environments");
    EXPECT_EQ(user_gobos_dir(), "C:\\Roaming\\Tarnwick\\gobos");
    EXPECT_EQ(user_floors_prepared_dir(), "C:\\Roaming\\Tarnwick\\floors\\prepared");

    // A value of 1024 units or more is no value.
    env.set(L"TARNWICK_MOTION_DIR", std::wstring(1024, L'm').c_str());
    EXPECT_EQ(read_env_utf8(L"TARNWICK_MOTION_DIR"), "");
    EXPECT_EQ(motions_dir(), in + "\\motions");
}

TEST(ContentFolders, GalleryOrderTwinsAndWarnings) {
    Environment env;
    tw_test::TempDir temp;
    touch(temp / "install" / "tarnwick_render.exe");
    env.set(L"TARNWICK_RENDER_EXE", temp / "install" / "tarnwick_render.exe");
    touch(temp / "install" / "environments" / "Sky.hdr");
    touch(temp / "install" / "environments" / "studio_4k.hdr");
    touch(temp / "install" / "environments" / "notes.txt");
    touch(temp / "configured" / "b.hdr");
    touch(temp / "configured" / "b.exr");
    touch(temp / "configured" / "a.exr");
    touch(temp / "configured" / ".hdr");
    touch(temp / "showcase" / "PolyHaven_HDRI" / "never.hdr");
    touch(temp / "roaming" / "Tarnwick" / "environments" / "sky.hdr");
    touch(temp / "roaming" / "Tarnwick" / "environments" / "Zeta.hdr");
    touch(temp / "roaming" / "Tarnwick" / "environments" / "alpha.HDR");
    env.set(L"TARNWICK_ENV_DIR", temp / "configured");
    env.set(L"TARNWICK_SHOWCASE", temp / "showcase");
    env.set(L"APPDATA", temp / "roaming");

    tw_test::WarnLines::get().take();
    const std::vector<std::string> files = environment_files();
    // Installed first; the user's sky.hdr loses to the installed Sky.hdr;
    // capitals sort before small letters; only TARNWICK_ENV_DIR is scanned.
    EXPECT_EQ(names_of(files), (std::vector<std::string>{"Sky.hdr", "studio_4k.hdr", "b.hdr", "Zeta.hdr",
                                                         "alpha.HDR"}));
    // (find_render_helper has its own words about the planted helper.)
    const std::vector<std::string> warnings = tw_test::WarnLines::get().matching("environments:");
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
    EXPECT_EQ(warnings[0], "environments: 1 .exr in " + utf8(temp / "configured") +
                               " reach the gallery as nothing; import converts one to .hdr");
    EXPECT_EQ(environment_names(), (std::vector<std::string>{"Sky", "studio", "b", "Zeta", "alpha.HDR"}));

    // Without TARNWICK_ENV_DIR the showcase folder is scanned instead.
    env.set(L"TARNWICK_ENV_DIR", nullptr);
    EXPECT_EQ(names_of(environment_files()).at(2), "never.hdr");
}

TEST(ContentFolders, DisplayNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\e\\studio_4k.hdr", "studio"}, {"C:\\e\\studio_4k_2k.hdr", "studio"},
        {"C:\\e\\studio_2k_4k.hdr", "studio_2k"}, {"C:\\e\\studio.HDR", "studio.HDR"},
        {"C:\\e\\night.exr", "night.exr"}, {"C:\\e\\.hdr", ".hdr"}, {"plain_4k", "plain"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(environment_name_from_path(path), name) << path;
}

// A profile whose name has letters outside the ANSI code page (1252 here)
// reaches its folders: the gallery, the swatches and the file identity.
TEST(ContentFolders, NonAsciiProfileReachesItsFolders) {
    Environment env;
    tw_test::TempDir temp;
    const fs::path roaming = temp.path() / fs::path(L"\u0410\u043b\u0438\u0441\u0430 \u0141\u00f3d\u017a");
    const fs::path environments = roaming / "Tarnwick" / "environments";
    touch(environments / L"\u00e9t\u00e9_\u96ea.hdr");
    touch(environments / "swatches" / L"\u00e9t\u00e9_\u96ea.png");
    env.set(L"APPDATA", roaming);
    // A helper of its own, so that the environments the build ships beside
    // the real one stay out of this gallery.
    touch(temp / "install" / "tarnwick_render.exe");
    env.set(L"TARNWICK_RENDER_EXE", temp / "install" / "tarnwick_render.exe");

    EXPECT_EQ(user_environments_dir(), utf8(environments));
    const std::vector<std::string> files = environment_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(fs::path(tarnwick::widen(files[0]))));
    EXPECT_EQ(environment_name_from_path(files[0]), tarnwick::narrow(L"\u00e9t\u00e9_\u96ea"));
    EXPECT_EQ(swatch_path_for(files[0]), utf8(environments / "swatches" / L"\u00e9t\u00e9_\u96ea.png"));
    EXPECT_TRUE(in_user_environments_dir(files[0]));
    // Another spelling of the folder is the same folder; another folder is not.
    EXPECT_TRUE(in_user_environments_dir(utf8(environments / ".." / "environments" / "x.hdr")));
    EXPECT_FALSE(in_user_environments_dir(utf8(roaming / "x.hdr")));
    EXPECT_FALSE(in_user_environments_dir(utf8(roaming / "missing" / "x.hdr")));
}

TEST(ContentFolders, FloorNamesAndSwatches) {
    EXPECT_EQ(floor_category_name(0), "");
    EXPECT_EQ(floor_category_name(13), "");
    EXPECT_EQ(floor_category_name(-1), "");
    EXPECT_EQ(floor_category_name(3), "woodfloor");
    EXPECT_EQ(floor_category_name(12), "carpet");

    Environment env;
    tw_test::TempDir temp;
    env.set(L"APPDATA", temp.path());
    const std::string prepared = utf8(temp / "Tarnwick" / "floors" / "prepared");
    EXPECT_EQ(prepared_floor_albedo(0), "");
    EXPECT_EQ(prepared_floor_swatch(0), "");
    EXPECT_EQ(prepared_floor_albedo(255), prepared + "\\00000000000000ff_albedo.png");
    EXPECT_EQ(prepared_floor_normal(255), prepared + "\\00000000000000ff_normal.png");
    EXPECT_EQ(prepared_floor_swatch(255), prepared + "\\swatches\\00000000000000ff.png");
    EXPECT_EQ(existing_prepared_floor_swatch(255), "");
    touch(temp / "Tarnwick" / "floors" / "prepared" / "swatches" / "00000000000000ff.png");
    EXPECT_EQ(existing_prepared_floor_swatch(255), prepared + "\\swatches\\00000000000000ff.png");

    touch(temp / "install" / "tarnwick_render.exe");
    env.set(L"TARNWICK_RENDER_EXE", temp / "install" / "tarnwick_render.exe");
    EXPECT_EQ(floor_category_swatch(2), "");
    touch(temp / "install" / "floors" / "swatches" / "tiles.png");
    EXPECT_EQ(floor_category_swatch(2), utf8(temp / "install" / "floors" / "swatches" / "tiles.png"));
    // A folder of that name is not a swatch.
    fs::create_directories(temp / "install" / "floors" / "swatches" / "marble.png");
    EXPECT_EQ(floor_category_swatch(1), "");
}
