#include "tarnwick/ui/resource_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace tarnwick::ui {
namespace {

TEST(ResourceReader, ReadsThroughTheInstalledReaderAndNothingWithoutOne) {
    set_resource_reader({});
    EXPECT_FALSE(has_resource_reader());
    EXPECT_TRUE(read_resource("open", 16).empty());
    set_resource_reader([](std::string_view name, int32_t size) {
        return std::vector<uint8_t>{uint8_t(name.size()), uint8_t(size)};
    });
    EXPECT_TRUE(has_resource_reader());
    EXPECT_EQ(read_resource("open", 16), (std::vector<uint8_t>{4, 16}));
    set_resource_reader({});
    EXPECT_TRUE(read_resource("open", 16).empty());
}

// The icon store reads glyphs on detached threads, which may still be reading
// while the process exits and runs its static destructors.
TEST(ResourceReaderDeathTest, AReaderStillCalledWhileTheProcessExitsIsNoFault) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            set_resource_reader([](std::string_view, int32_t) { return std::vector<uint8_t>(64, 1); });
            std::atomic<bool> reading{false};
            std::thread([&reading] {
                for (;;) {
                    if (read_resource("open", 16).size() != 64) std::abort();
                    reading = true;
                }
            }).detach();
            while (!reading) std::this_thread::yield();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tarnwick::ui
