// The allocator against a fake memory model (the driver's allocation entry
// points are replaced), so that budgets, block sizes and carving can be
// checked with figures no real device offers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "gpu/alloc.h"
#include "gpu/platform.h"
#include "gpu/vk_dispatch.h"
#include "gpu_test_support.h"
#include "test_support.h"

namespace tarnwick::render {
namespace {

constexpr uint64_t MiB = 1024ull * 1024;

// Handles start at 0x1010 and step by 0x10, so none equals VK_NULL_HANDLE. The counter is not
// reset between tests, which keeps fake handles unique over a whole run.
uint64_t next_handle = 0x1000;
// Driver memory handed out by fake_allocate and not yet returned through fake_free. If it is empty
// after allocator_destroy, the allocator has given back each block it took.
std::set<uint64_t> live_memory;
// While true, fake_allocate fails as an exhausted driver would. SetUp clears it, so a test may
// leave it set.
bool fail_allocation = false;

VKAPI_ATTR VkResult VKAPI_CALL fake_allocate(VkDevice, const VkMemoryAllocateInfo* info, const VkAllocationCallbacks*,
                                             VkDeviceMemory* memory) {
    if (fail_allocation) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    (void)info;
    next_handle += 0x10;
    live_memory.insert(next_handle);
    *memory = reinterpret_cast<VkDeviceMemory>(next_handle);
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL fake_free(VkDevice, VkDeviceMemory memory, const VkAllocationCallbacks*) {
    live_memory.erase(reinterpret_cast<uint64_t>(memory));
}
// Mapping fails for any memory, because the fake handles are plain numbers with no storage behind
// them to point at.
VKAPI_ATTR VkResult VKAPI_CALL fake_map(VkDevice, VkDeviceMemory, VkDeviceSize, VkDeviceSize, VkMemoryMapFlags,
                                        void**) {
    return VK_ERROR_MEMORY_MAP_FAILED;
}

// Replaces three entries of the global dispatch table vk and describes an invented device with two
// heaps and three memory types. The table outlives the test, so TearDown must put the saved copy
// back before anything else uses Vulkan.
class FakeAllocator : public testing::Test {
protected:
    void SetUp() override {
        saved_ = vk;
        vk.vkAllocateMemory = fake_allocate;
        vk.vkFreeMemory = fake_free;
        vk.vkMapMemory = fake_map;
        fail_allocation = false;
        device_.device = reinterpret_cast<VkDevice>(uintptr_t(0xD0));
        // With a granularity of 1 no padding separates buffers from images, so the offsets and
        // block sizes in these tests follow from the requested sizes alone.
        device_.properties.limits.bufferImageGranularity = 1;
        device_.properties.limits.nonCoherentAtomSize = 64;
        auto& m = device_.memory_properties;
        m.memoryHeapCount = 2;
        m.memoryHeaps[0] = {8192 * MiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
        m.memoryHeaps[1] = {16384 * MiB, 0};
        m.memoryTypeCount = 3;
        m.memoryTypes[0] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0};
        m.memoryTypes[1] = {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 1};
        // Type 2 lies in the same heap as type 0 but is also host visible. That pairing is what
        // gives it the smaller default block checked in BudgetsFollowTheHeaps.
        m.memoryTypes[2] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 0};
        tw_render_test::clear_log();
    }
    void TearDown() override {
        vk = saved_;
        live_memory.clear();
    }
    // Reserves with alignment 1, so no bytes are lost to alignment. The site recorded is this
    // helper's own line, so a test that checks the reported line has to call reserve itself.
    Vk_Error take(Gpu_Allocator& a, uint64_t size, Allocation* out = nullptr, uint32_t type = 0) {
        auto [e, allocation] = reserve(a, {size, 1}, type, true, false, Allocation_Site::here());
        if (out) *out = allocation;
        return e;
    }

    Vk_Dispatch saved_;
    Device device_;
};

TEST_F(FakeAllocator, BudgetsFollowTheHeaps) {
    Gpu_Allocator a = allocator_init_forced(device_, 0);
    // The VRAM figure is 1024 MiB below the 8192 MiB device-local heap, and the system figure is
    // half of the 16384 MiB host heap. An override replaces both, as the 512 MiB case below shows.
    EXPECT_EQ(a.vram_budget, 7168 * MiB);
    EXPECT_EQ(a.system_budget, 8192 * MiB);
    EXPECT_TRUE(tw_render_test::log_contains(
        "[INFO] tarnwick_render: device-local heap 8589934592 bytes, 0 free per VK_EXT_memory_budget, VRAM budget "
        "7516192768 bytes"));
    EXPECT_FALSE(tw_render_test::log_contains("(overridden)"));
    Gpu_Allocator forced = allocator_init_forced(device_, 512 * MiB);
    EXPECT_EQ(forced.vram_budget, 512 * MiB);
    EXPECT_EQ(forced.system_budget, 512 * MiB);
    EXPECT_TRUE(tw_render_test::log_contains("VRAM budget 536870912 bytes (overridden)"));
    EXPECT_EQ(default_block_size(a, 0), 64 * MiB);
    EXPECT_EQ(default_block_size(a, 2), 4 * MiB);  // BAR memory beside plain VRAM
    EXPECT_TRUE(is_vram_type(a, 0));
    EXPECT_FALSE(is_vram_type(a, 1));
    // Only three types exist, so index 7 is out of range and must answer false rather than match
    // anything.
    EXPECT_FALSE(is_vram_type(a, 7));
}

TEST_F(FakeAllocator, BlockSizes) {
    Gpu_Allocator a = allocator_init_forced(device_, 0);
    Allocation half, more;
    ASSERT_EQ(take(a, 32 * MiB, &half), Vk_Error::None);
    // The first block has exactly 32 MiB left, one byte too few. A request above half the 64 MiB
    // default gets a block of its own exact size instead of another default block.
    ASSERT_EQ(take(a, 32 * MiB + 1, &more), Vk_Error::None);
    EXPECT_EQ(a.blocks[size_t(half.block)].size, 64 * MiB);
    EXPECT_EQ(a.blocks[size_t(more.block)].size, 32 * MiB + 1);
    // Counts the bytes handed out, not the blocks behind them: 32 MiB plus 32 MiB + 1, while the
    // two blocks commit 96 MiB + 1.
    EXPECT_EQ(a.live_bytes, 64 * MiB + 1);
    block_free(a, half);
    block_free(a, more);
    allocator_destroy(a);
    EXPECT_TRUE(live_memory.empty());
}

TEST_F(FakeAllocator, LastBlockShrinksToTheRoomLeftThenRefuses) {
    Gpu_Allocator a = allocator_init_forced(device_, 768 * MiB);
    Allocation big, twenty;
    ASSERT_EQ(take(a, 720 * MiB, &big), Vk_Error::None);
    // A default block would be 64 MiB, but 768 - 720 leaves only 48 MiB of budget, so the new
    // block is cut to that.
    ASSERT_EQ(take(a, 20 * MiB, &twenty), Vk_Error::None);
    EXPECT_EQ(a.blocks[size_t(twenty.block)].size, 48 * MiB);
    tw_render_test::clear_log();
    Allocation none;
    // The budget is now fully committed (720 + 48 = 768 MiB), and the 28 MiB still free in the
    // last block cannot hold 100 MiB.
    EXPECT_EQ(take(a, 100 * MiB, &none), Vk_Error::Out_Of_Device_Memory);
    EXPECT_EQ(none.memory, VK_NULL_HANDLE);
    EXPECT_TRUE(tw_render_test::log_contains(
        "[INFO] tarnwick_render: refusing a 104857600 byte allocation - the VRAM budget is 805306368 bytes and "
        "805306368 are committed; the render is refused (raise it with --vram-budget <MiB>)"));
    block_free(a, big);
    block_free(a, twenty);
    allocator_destroy(a);
}

TEST_F(FakeAllocator, EmptyLargeBlocksAreKeptForLargeRequests) {
    Gpu_Allocator a = allocator_init_forced(device_, 0);
    Allocation large;
    ASSERT_EQ(take(a, 200 * MiB, &large), Vk_Error::None);
    block_free(a, large);
    Allocation small, bigger;
    // The emptied 200 MiB block has ample room, yet the small request opens a default block.
    // Otherwise 10 MiB would pin the large block and the 150 MiB request below could not count on
    // finding it whole.
    ASSERT_EQ(take(a, 10 * MiB, &small), Vk_Error::None);
    EXPECT_NE(small.block, large.block);
    EXPECT_EQ(a.blocks[size_t(small.block)].size, 64 * MiB);
    ASSERT_EQ(take(a, 150 * MiB, &bigger), Vk_Error::None);
    EXPECT_EQ(bigger.block, large.block);
    block_free(a, small);
    block_free(a, bigger);
    allocator_destroy(a);
}

TEST_F(FakeAllocator, DriverOutOfMemoryIsARefusal) {
    Gpu_Allocator a = allocator_init_forced(device_, 0);
    // The budget still has room for 1 MiB, so the refusal can only come from the driver's own
    // error.
    fail_allocation = true;
    EXPECT_EQ(take(a, 1 * MiB), Vk_Error::Out_Of_Device_Memory);
    EXPECT_TRUE(tw_render_test::log_contains("refusing a 1048576 byte allocation"));
    allocator_destroy(a);
}

// Reaches give_back through the untyped hook_user pointer. It owns neither the allocator nor the
// hostage, so both must stay alive while the hook is installed.
struct Hook_State {
    Gpu_Allocator* allocator = nullptr;
    Allocation* hostage = nullptr;
    std::vector<int> phases;
};

// Frees the hostage at most once. It returns true only in phase 0 with something to give, and the
// phases it records let the test see how often it was asked.
bool give_back(void* user, int phase, uint64_t) {
    auto* s = static_cast<Hook_State*>(user);
    s->phases.push_back(phase);
    if (phase != 0 || !s->hostage->memory) return false;
    // The record is reset after the free, so a later phase 0 sees a null memory handle and
    // declines instead of freeing twice. Releasing empty blocks then takes the 700 MiB block out
    // of the committed total, since an emptied block is otherwise kept.
    block_free(*s->allocator, *s->hostage);
    *s->hostage = Allocation{};
    release_empty_blocks(*s->allocator);
    return true;
}

TEST_F(FakeAllocator, PressureHookGivesBackAndTheRetrySucceeds) {
    Gpu_Allocator a = allocator_init_forced(device_, 768 * MiB);
    Allocation hostage;
    ASSERT_EQ(take(a, 700 * MiB, &hostage), Vk_Error::None);
    Hook_State state{&a, &hostage, {}};
    a.pressure_hook = give_back;
    a.hook_user = &state;
    Allocation wanted;
    // 700 + 500 MiB exceeds the 768 MiB budget, so phase 0 is called and frees the hostage. Phase
    // 1 follows because phase 0 returned true; when it declines, as further down, there is no
    // second call.
    EXPECT_EQ(take(a, 500 * MiB, &wanted), Vk_Error::None);
    EXPECT_EQ(state.phases, (std::vector<int>{0, 1}));
    EXPECT_FALSE(tw_render_test::log_contains("refusing"));
    // Nothing left to give: the hook declines and the refusal is reported.
    state.phases.clear();
    EXPECT_EQ(take(a, 500 * MiB), Vk_Error::Out_Of_Device_Memory);
    EXPECT_EQ(state.phases, (std::vector<int>{0}));
    // Quiet trials are neither offered to the hook nor reported.
    state.phases.clear();
    tw_render_test::clear_log();
    a.quiet = true;
    EXPECT_EQ(take(a, 500 * MiB), Vk_Error::Out_Of_Device_Memory);
    EXPECT_TRUE(state.phases.empty());
    EXPECT_FALSE(tw_render_test::log_contains("refusing"));
    a.quiet = false;
    block_free(a, wanted);
    allocator_destroy(a);
}

TEST_F(FakeAllocator, RefusalRecordsInTheHelperLogAreThinnedOut) {
    tw_test::TempDir dir;
    ASSERT_TRUE(platform_setenv("LOCALAPPDATA", dir.path().string()));
    Gpu_Allocator a = allocator_init_forced(device_, 0);
    // The count covers the whole process and earlier refusals may have advanced it, so the
    // expected numbers are worked out from its present value.
    const uint64_t before = refusal_count();
    for (int i = 0; i < 120; ++i) report_refusal(a, 4096, true);
    platform_unsetenv("LOCALAPPDATA");
    std::ifstream in(dir.path() / "Tarnwick" / "logs" / "helper.log");
    std::string line;
    std::vector<uint64_t> numbers;
    // The prefix "refusal " is eight characters long, so the number starts at index 8, and stoull
    // stops at the first character that is not a digit.
    while (std::getline(in, line))
        if (line.rfind("refusal ", 0) == 0) numbers.push_back(std::stoull(line.substr(8)));
    std::vector<uint64_t> want;
    // Starting from 0, the 120 reports leave records 1 to 5 and 100. Starting from 3, they leave
    // 4, 5 and 100.
    for (uint64_t n = before + 1; n <= before + 120; ++n)
        if (n <= 5 || n % 100 == 0) want.push_back(n);
    EXPECT_EQ(numbers, want);
    allocator_destroy(a);
}

// ---- carving ---------------------------------------------------------------

Memory_Block block_of(uint64_t size) {
    Memory_Block b;
    b.memory = reinterpret_cast<VkDeviceMemory>(uintptr_t(0x10));
    b.size = size;
    // One free range spans the whole block. The ranges are what carve takes its space from, so a
    // block without any could serve nothing.
    b.free_ranges.push_back({0, size});
    return b;
}

TEST(Carve, LinearAndOptimalResourcesNeverShareAGranularityPage) {
    const auto site = Allocation_Site::here();
    Memory_Block b = block_of(64 * 1024);
    EXPECT_EQ(carve(b, 100, 16, 4096, true, site), 0u);        // a buffer
    EXPECT_EQ(carve(b, 100, 16, 4096, true, site), 112u);      // a second buffer shares the page
    EXPECT_EQ(carve(b, 1000, 256, 4096, false, site), 4096u);  // an image moves to the next page
    EXPECT_EQ(carve(b, 10, 4, 4096, true, site), 100u);        // the alignment gap stayed free
    EXPECT_EQ(carve(b, 8, 4, 4096, true, site), 212u);
    // A buffer after the image starts on a fresh page too.
    Memory_Block c = block_of(16 * 1024);
    EXPECT_EQ(carve(c, 5000, 256, 4096, false, site), 0u);
    EXPECT_EQ(carve(c, 64, 16, 4096, true, site), 8192u);
    // The bytes skipped stay free.
    ASSERT_EQ(c.free_ranges.size(), 2u);
    EXPECT_EQ(c.free_ranges[0].offset, 5000u);
    EXPECT_EQ(c.free_ranges[0].size, 8192u - 5000u);
    // Granularity 1 packs them tight.
    Memory_Block d = block_of(1024);
    EXPECT_EQ(carve(d, 100, 1, 1, true, site), 0u);
    EXPECT_EQ(carve(d, 100, 1, 1, false, site), 100u);
    // The two pieces above leave 824 bytes, so 1000 do not fit and no offset comes back. Offset 0
    // is a valid result, which is why failure is an empty value.
    EXPECT_FALSE(carve(d, 1000, 1, 1, true, site));
}

TEST_F(FakeAllocator, FreesMergeAndDoubleFreesAreCaught) {
    Gpu_Allocator a = allocator_init_forced(device_, 0);
    Allocation x, y, z;
    // Three allocations that fill one 64 MiB block exactly.
    ASSERT_EQ(take(a, 16 * MiB, &x), Vk_Error::None);
    ASSERT_EQ(take(a, 16 * MiB, &y), Vk_Error::None);
    ASSERT_EQ(take(a, 32 * MiB, &z), Vk_Error::None);
    ASSERT_EQ(x.block, z.block);
    // The reference stays usable because no later reservation in this test adds a block.
    const Memory_Block& b = a.blocks[size_t(x.block)];
    EXPECT_TRUE(b.free_ranges.empty());
    // The middle piece goes first, so both directions are covered: x at offset 0 joins the free
    // range after it, and z at 32 MiB joins the one before it.
    block_free(a, y);
    block_free(a, x);
    block_free(a, z);
    ASSERT_EQ(b.free_ranges.size(), 1u);
    EXPECT_EQ(b.free_ranges[0].offset, 0u);
    EXPECT_EQ(b.free_ranges[0].size, 64 * MiB);
    EXPECT_EQ(a.live_bytes, 0u);
    tw_render_test::clear_log();
    // y still carries its old block and offset, 16 MiB or 16777216 bytes. The second free must be
    // logged and leave the free list as it was.
    block_free(a, y);
    EXPECT_TRUE(tw_render_test::log_contains(
        "[ERROR] tarnwick_render: freeing an allocation at offset 16777216 of block 0 that is not live - double free"));
    EXPECT_EQ(b.free_ranges.size(), 1u);
    block_free(a, Allocation{});  // harmless
    allocator_destroy(a);
}

TEST_F(FakeAllocator, LeaksAreNamedAtShutdown) {
    Gpu_Allocator a = allocator_init_forced(device_, 0);
    // The reserve call must stay on the very next line: anything put between the two, even a
    // comment, makes the expected line number wrong.
    const int line = __LINE__ + 1;
    auto [e, leaked] = reserve(a, {4096, 1}, 0, true, false, Allocation_Site::here());
    ASSERT_EQ(e, Vk_Error::None);
    (void)leaked;
#ifdef NDEBUG
    // With NDEBUG a leak is only logged, and the driver memory is returned all the same.
    allocator_destroy(a);
    EXPECT_TRUE(tw_render_test::log_contains("[ERROR] tarnwick_render: allocation of 4096 bytes from "));
    EXPECT_TRUE(tw_render_test::log_contains("alloc_test.cpp:" + std::to_string(line) + " was never freed"));
    EXPECT_TRUE(live_memory.empty());
#else
    // Without NDEBUG the leak ends the process. The death test runs the call in a child process,
    // so this one carries on and TearDown clears the fake's records.
    EXPECT_DEATH(allocator_destroy(a), "never freed");
#endif
}

}  // namespace
}  // namespace tarnwick::render
