#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tarnwick/base/shared_vec.h"
#include "tarnwick/base/vec.h"

using namespace tarnwick;

TEST(CowArray, CopiesFromTwoThreadsLeaveTheSourceWritableInPlace) {
    CowArray<Vec3> source(std::vector<Vec3>{{1, 2, 3}, {4, 5, 6}});
    const CowArray<Vec3>& published = source;
    const Vec3* before = published.data();
    auto copy_many = [&published] {
        for (int i = 0; i < 20000; ++i) {
            CowArray<Vec3> copy = published;
            CowArray<Vec3> assigned;
            assigned = published;
            ASSERT_EQ(copy.size(), 2u);
            ASSERT_EQ(assigned[1].y, 5);
        }
    };
    std::thread a(copy_many), b(copy_many);
    a.join();
    b.join();

    // Every copy is gone: the source is the only holder and was never told
    // otherwise, so its write goes in place without a copy.
    EXPECT_TRUE(source.owned());
    const uint64_t copied = shared_vec_copied_bytes();
    source.at_mut(0).x = 7;
    EXPECT_EQ(shared_vec_copied_bytes(), copied);
    EXPECT_EQ(source.data(), before);
    EXPECT_EQ(source[0].x, 7);
}

TEST(CowArray, AWriterCopiesWhileAnotherHandleHoldsTheArray) {
    CowArray<Vec3> a(std::vector<Vec3>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    CowArray<Vec3> b = a;
    EXPECT_FALSE(a.owned());  // shared: a write through either side copies
    EXPECT_FALSE(b.owned());

    // The source's flag is still set, but the use count keeps it from
    // writing into the array the copy holds.
    uint64_t copied = shared_vec_copied_bytes();
    a.at_mut(0).x = 10;
    EXPECT_EQ(shared_vec_copied_bytes() - copied, 3 * sizeof(Vec3));
    EXPECT_EQ(b[0].x, 1);
    EXPECT_EQ(a[0].x, 10);

    // b is now alone with the old array: its write needs no copy.
    copied = shared_vec_copied_bytes();
    b.at_mut(1).y = 20;
    EXPECT_EQ(shared_vec_copied_bytes(), copied);
    EXPECT_EQ(a[1].y, 5);
}

TEST(CowArray, ResizeOfAnEmptyHandleGivesZeros) {
    CowArray<uint32_t> v;
    EXPECT_EQ(v.size(), 0u);
    v.resize(5);
    ASSERT_EQ(v.size(), 5u);
    for (uint32_t x : v) EXPECT_EQ(x, 0u);
    EXPECT_TRUE(v.owned());
}

TEST(CowArray, IdentityNamesTheArrayNotItsAddress) {
    CowArray<float> a(std::vector<float>{1, 2});
    CowArray<float> b(std::vector<float>{1, 2});
    EXPECT_NE(a.identity(), 0u);
    EXPECT_NE(a.identity(), b.identity());

    CowArray<float> c = a;
    EXPECT_EQ(c.identity(), a.identity());
    c.at_mut(0) = 3;  // shared: the write clones, and the clone is a new array
    EXPECT_NE(c.identity(), a.identity());

    const uint64_t id = a.identity();
    a.at_mut(1) = 4;  // alone again: written in place, still the same array
    EXPECT_EQ(a.identity(), id);

    // A freed array's address may come back for the next one; its identity
    // does not.
    a = std::vector<float>{5, 6};
    EXPECT_NE(a.identity(), id);
    a.reset();
    EXPECT_EQ(a.identity(), 0u);
}
