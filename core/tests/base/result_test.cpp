/*
 * Checks which of its two alternatives a Result holds after default construction, failure and
 * moves. Here index() 0 is the error and 1 is the value, and ok() is checked apart from the error
 * text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tarnwick/base/result.h"

using tarnwick::Result;

TEST(Result, DefaultIsFailedWithUninitialised) {
    Result<int> r;
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "uninitialised");
    try {
        (void)r.value();
        FAIL() << "value() did not throw";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Result<T>::value() called on a failed Result: uninitialised");
    }
}

TEST(Result, EmptyErrorTextStillFails) {
    auto r = Result<int>::failure("");
    EXPECT_FALSE(r.ok());
    // The index tells failure from success, since error() is also empty on a Result that holds a
    // value.
    EXPECT_EQ(r.index(), 0u);
    EXPECT_TRUE(r.error().empty());
}

TEST(Result, ValueAndMoveKeepTheAlternative) {
    Result<std::unique_ptr<int>> r(std::make_unique<int>(7));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.error().empty());
    Result<std::unique_ptr<int>> moved(std::move(r));
    EXPECT_EQ(*moved.value(), 7);
    EXPECT_EQ(r.index(), 1u);  // the source keeps a moved-from value

    auto failed = Result<std::string>::failure("exr decode: truncated");
    Result<std::string> taken(std::move(failed));
    EXPECT_EQ(taken.error(), "exr decode: truncated");
    // Moving a failed Result takes its text but leaves the source a failure.
    EXPECT_EQ(failed.index(), 0u);
}

TEST(Result, StringValuesAreNotErrors) {
    Result<std::string> r(std::string("hello"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), "hello");
}
