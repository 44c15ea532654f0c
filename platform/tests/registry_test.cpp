/*
 * Runs the registry helpers against real keys under HKEY_CURRENT_USER. Each test that writes makes
 * a TestKey first, hands its base path to the helpers with a subkey name, and leaves the cleaning
 * up to the destructor, which also runs when an ASSERT ends the test early. Path building and key
 * sorting are checked on plain strings.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tarnwick/platform/registry.h"

namespace tp = tarnwick::platform;

namespace {

// A key of its own under HKCU\Software for each test, removed with
// everything under it.
class TestKey {
public:
    // The process id keeps test runs at the same time apart. Ids are reused, so whatever an ended
    // run left under the same name is deleted first.
    TestKey() : path(L"Software\\TarnwickTests\\registry-" + std::to_wstring(GetCurrentProcessId())) {
        RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    }
    ~TestKey() {
        RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
        // The parent key is shared with other runs, so it goes only when none of them has a key in
        // it.
        tp::delete_user_key_if_empty(L"Software", L"TarnwickTests");
    }
    const wchar_t* base() const { return path.c_str(); }
    const std::wstring path;
};

}  // namespace

TEST(Registry, KeyPathsAndDeepestFirstOrder) {
    EXPECT_EQ(tp::registry_key_path(nullptr, L"Software\\Classes"), L"Software\\Classes");
    EXPECT_EQ(tp::registry_key_path(L"Software", L""), L"Software");
    EXPECT_EQ(tp::registry_key_path(L"", L"Tarnwick"), L"Tarnwick");
    EXPECT_EQ(tp::registry_key_path(L"Software", L"Tarnwick"), L"Software\\Tarnwick");

    std::vector<std::wstring> paths = {L"a", L"a\\b\\c", L"a\\b", L"x\\y"};
    tp::sort_keys_deepest_first(paths);
    // Two backslashes come before one, and one before none, so a key is reached after all the keys
    // below it.
    EXPECT_EQ(paths, (std::vector<std::wstring>{L"a\\b\\c", L"a\\b", L"x\\y", L"a"}));
}

TEST(Registry, ValuesWrittenReadBackByType) {
    TestKey key;
    EXPECT_FALSE(tp::user_key_exists(key.base(), L"k"));
    // The empty value name stands for the key's default value. Flag and OneAsText both hold a one
    // but differ in type, and Long is 300 characters.
    const tp::RegistryValue values[] = {
        {key.base(), L"k", L"Flag", REG_DWORD, L"", 1},
        {key.base(), L"k", L"Zero", REG_DWORD, L"", 0},
        {key.base(), L"k", L"Text", REG_SZ, L"a viewer", 0},
        {key.base(), L"k", L"", REG_SZ, L"the default", 0},
        {key.base(), L"k", L"OneAsText", REG_SZ, L"1", 0},
        {key.base(), L"k", L"Long", REG_SZ, std::wstring(300, L'x'), 0},
        {key.base(), L"k\\deeper", L"Empty", REG_SZ, L"", 0},
    };
    for (const auto& value : values) EXPECT_EQ(value.write(), ERROR_SUCCESS) << value.value_name.c_str();
    EXPECT_TRUE(tp::user_key_exists(key.base(), L"k"));
    EXPECT_TRUE(tp::user_key_exists(key.base(), L"k\\deeper"));

    const struct {
        const wchar_t* name;
        bool flag;
        std::wstring text;
    } reads[] = {
        {L"Flag", true, L""},       {L"Zero", false, L""},         {L"Text", false, L"a viewer"},
        {L"", false, L"the default"}, {L"OneAsText", false, L"1"}, {L"Long", false, L""},
        {L"Missing", false, L""},
    };
    // Each name is read both ways: a wrong type or a missing value gives false or an empty string,
    // not an error. Text "1" is no flag, and the 300-character text reads back as empty.
    for (const auto& r : reads) {
        EXPECT_EQ(tp::read_user_flag(key.base(), L"k", r.name), r.flag) << r.name;
        EXPECT_EQ(tp::read_user_string(key.base(), L"k", r.name), r.text) << r.name;
    }
    EXPECT_FALSE(tp::read_user_flag(key.base(), L"missing", L"Flag"));

    const tp::RegistryKey opened = tp::create_user_key(key.base(), L"k2");
    ASSERT_TRUE(opened);
    tp::set_flag_value(opened, L"Created");
    tp::set_string_value(opened, L"Previous", L"handler");
    // An empty key handle must be passed over quietly.
    tp::set_flag_value(tp::RegistryKey(), L"Ignored");
    EXPECT_TRUE(tp::read_user_flag(key.base(), L"k2", L"Created"));
    EXPECT_EQ(tp::read_user_string(key.base(), L"k2", L"Previous"), L"handler");
}

TEST(Registry, OnlyEmptyKeysAreDeleted) {
    TestKey key;
    ASSERT_EQ((tp::RegistryValue{key.base(), L"valued", L"v", REG_DWORD, L"", 1}.write()), ERROR_SUCCESS);
    ASSERT_TRUE(tp::create_user_key(key.base(), L"parent\\child"));
    ASSERT_TRUE(tp::create_user_key(key.base(), L"empty"));

    // A value keeps the first key and a subkey the second; the third is empty and goes. The fourth
    // doesn't exist, which must do no harm.
    tp::delete_user_key_if_empty(key.base(), L"valued");
    tp::delete_user_key_if_empty(key.base(), L"parent");
    tp::delete_user_key_if_empty(key.base(), L"empty");
    tp::delete_user_key_if_empty(key.base(), L"never-made");
    EXPECT_TRUE(tp::user_key_exists(key.base(), L"valued"));
    EXPECT_TRUE(tp::user_key_exists(key.base(), L"parent"));
    EXPECT_FALSE(tp::user_key_exists(key.base(), L"empty"));

    std::vector<std::wstring> owned = {L"parent", L"parent\\child"};
    // With parent\child deleted first, parent is empty when its turn comes. In the order given
    // above, parent would be tried too early and stay.
    tp::sort_keys_deepest_first(owned);
    for (const auto& path : owned) tp::delete_user_key_if_empty(key.base(), path);
    EXPECT_FALSE(tp::user_key_exists(key.base(), L"parent"));
}
