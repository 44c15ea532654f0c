// The process-wide decoder registries, the render service and the module pin.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tarnwick/viewer/registry.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

TEST(ProcessServices, OneOfEachAndShutdownWithoutAService) {
    // Never made: shutting down only unpins, and there is nothing to unpin.
    EXPECT_FALSE(render_service_created());
    shutdown_render_service();
    EXPECT_FALSE(own_module_pinned());

    EXPECT_EQ(&dopus::image_decoders(), &tarnwick::image_decoders());
    EXPECT_GT(dopus::image_decoders().size(), 0u);
    EXPECT_EQ(&dopus::mesh_decoders(), &tarnwick::mesh_decoders());
    EXPECT_GT(dopus::mesh_decoders().size(), 0u);

    std::atomic<platform::RenderService*> seen[2] = {nullptr, nullptr};
    std::thread a([&] { seen[0] = &render_service(); });
    std::thread b([&] { seen[1] = &render_service(); });
    a.join();
    b.join();
    EXPECT_NE(seen[0].load(), nullptr);
    EXPECT_EQ(seen[0].load(), seen[1].load());
    EXPECT_TRUE(render_service_created());
    EXPECT_TRUE(own_module_pinned());
    shutdown_render_service();  // nothing renders: it shuts down and unpins
    EXPECT_FALSE(own_module_pinned());
    EXPECT_EQ(&render_service(), seen[0].load());
    EXPECT_TRUE(own_module_pinned());
}
