// The embedded resource reader against the resources linked into this test
// program (embedded_resources_test.rc), and the toolkit's reader hook.
#include <gtest/gtest.h>

#include <string>

#include "tarnwick/ui/embedded_resources.h"
#include "tarnwick/ui/resource_reader.h"

namespace {

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A wrong size or an unknown name gives empty bytes, never the nearest match: "add" exists at 24,
// so asking for 32 or -24 finds nothing.
TEST(EmbeddedResources, GlyphsAreFoundByUpperCasedNameAndSize) {
    using tarnwick::ui::read_embedded_resource;
    const struct {
        const char* name;
        int32_t size;
        const char* found;
    } cases[] = {
        {"camera_free", 24, "camera free at 24"},
        {"Camera_Free", 24, "camera free at 24"},
        {"CAMERA_FREE", 48, "camera free at 48"},
        {"add", 24, "add at 24"},
        {"add", 32, ""},
        {"add", -24, ""},
        {"", 24, ""},
        {"c\xC3\xA4mera_free", 24, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text(read_embedded_resource(c.name, c.size)), c.found) << c.name;
}

TEST(EmbeddedResources, TheInstalledReaderServesTheToolkit) {
    using namespace tarnwick::ui;
    // The reader hook is shared by the whole program, so the test first clears it; read_resource
    // then answers with empty bytes.
    set_resource_reader(nullptr);
    EXPECT_TRUE(read_resource("add", 24).empty());
    set_resource_reader([](std::string_view, int32_t) { return std::vector<uint8_t>{1, 2, 3}; });
    EXPECT_EQ(read_resource("anything", 1), (std::vector<uint8_t>{1, 2, 3}));
    install_resource_reader();
    EXPECT_EQ(text(read_resource("camera_free", 48)), "camera free at 48");
    EXPECT_TRUE(read_resource("camera_free", 16).empty());
    // Cleared again so that later tests don't inherit this reader.
    set_resource_reader(nullptr);
}

}  // namespace
