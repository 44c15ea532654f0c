#include <gtest/gtest.h>

#include <vector>

#include "gpu/descriptor_pool.h"

namespace tarnwick::render {
namespace {

constexpr VkDescriptorType CIS = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
constexpr VkDescriptorType SB = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
constexpr VkDescriptorType SI = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;

// A pool sized from a set layout's binding list: one size per type, in the
// order the types first appear, counting each binding once per set.
TEST(DescriptorPoolSizes, CountEachTypeOncePerBindingAndSet) {
    struct Case {
        const char* name;
        std::vector<VkDescriptorType> bindings;
        uint32_t sets;
        std::vector<VkDescriptorPoolSize> expected;
    } cases[] = {
        {"one of each, four sets", {CIS, SB}, 4, {{CIS, 4}, {SB, 4}}},
        {"repeated types merge", {SB, SI, SI, SI, SI, SB, SI}, 1, {{SB, 2}, {SI, 5}}},
        {"first appearance orders", {SI, CIS, SI}, 3, {{SI, 6}, {CIS, 3}}},
        {"no bindings", {}, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<VkDescriptorPoolSize> sizes = pool_sizes_for(c.bindings, c.sets);
        ASSERT_EQ(sizes.size(), c.expected.size());
        for (size_t i = 0; i < sizes.size(); ++i) {
            EXPECT_EQ(sizes[i].type, c.expected[i].type);
            EXPECT_EQ(sizes[i].descriptorCount, c.expected[i].descriptorCount);
        }
    }
}

// A pool for sets of several layouts counts each group's bindings once per
// set of that group, merging the types across groups.
TEST(DescriptorPoolSizes, GroupsOfDifferentLayoutsAddUp) {
    constexpr VkDescriptorType UB = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    const VkDescriptorType draw[] = {UB, CIS, CIS};
    const VkDescriptorType compute[] = {CIS, SI};
    const Set_Group groups[] = {{draw, 1}, {compute, 4}, {{}, 3}};
    const std::vector<VkDescriptorPoolSize> sizes = pool_sizes_for(groups);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0].type, UB);
    EXPECT_EQ(sizes[0].descriptorCount, 1u);
    EXPECT_EQ(sizes[1].type, CIS);
    EXPECT_EQ(sizes[1].descriptorCount, 6u);
    EXPECT_EQ(sizes[2].type, SI);
    EXPECT_EQ(sizes[2].descriptorCount, 4u);
}

}  // namespace
}  // namespace tarnwick::render
