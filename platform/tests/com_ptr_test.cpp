/*
 * Checks reference counting by wrapping objects that tally their own AddRef and Release calls.
 * Each test reads the tallies after every change of owner, so a leaked or doubled reference shows
 * as a wrong number.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <utility>

#include "tarnwick/base/com_ptr.h"

namespace {

using tarnwick::ComPtr;

// An object that counts the references taken and given back; it starts with
// the one reference its creator hands over.
class Counted final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        ++add_refs;
        return ++references;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        ++releases;
        // Does not delete at zero: the objects live on the test's stack, and their counts are read
        // after the last release.
        return --references;
    }
    ULONG references = 1;
    int add_refs = 0;
    int releases = 0;
};

// What an out-parameter call does: hands over one new reference.
HRESULT hand_over(Counted& object, IUnknown** out) {
    object.AddRef();
    *out = &object;
    return S_OK;
}

// For a, the copy and the assignment make the 2 AddRefs; moved, other and adopted make the 3
// Releases.
TEST(ComPtr, EachOwnerGivesBackTheReferenceItHolds) {
    Counted a, b;
    {
        ComPtr<IUnknown> adopted(&a);
        EXPECT_EQ(a.add_refs, 0) << "adopting takes the creator's reference";
        {
            ComPtr<IUnknown> copy(adopted);
            EXPECT_EQ(a.references, 2u);
            ComPtr<IUnknown> moved(std::move(copy));
            EXPECT_FALSE(copy);
            EXPECT_EQ(moved.get(), &a);
            EXPECT_EQ(a.references, 2u) << "a move hands the reference over";
        }
        EXPECT_EQ(a.references, 1u);

        ComPtr<IUnknown> other(&b);
        other = adopted;
        EXPECT_EQ(b.references, 0u) << "assignment gives back what was held";
        EXPECT_EQ(a.references, 2u);
        other.reset();
        // The second reset finds nothing held and must not release again.
        other.reset();
        EXPECT_FALSE(other);
        EXPECT_EQ(a.references, 1u);
    }
    EXPECT_EQ(a.references, 0u);
    EXPECT_EQ(a.add_refs, 2);
    EXPECT_EQ(a.releases, 3);
    EXPECT_EQ(b.releases, 1);
}

TEST(ComPtr, AnOutParameterReleasesWhatWasHeldFirst) {
    Counted a, b;
    ComPtr<IUnknown> p;
    ASSERT_EQ(hand_over(a, p.put()), S_OK);
    EXPECT_EQ(p.get(), &a);
    ASSERT_EQ(hand_over(b, reinterpret_cast<IUnknown**>(p.put_void())), S_OK);
    EXPECT_EQ(a.references, 1u) << "the first object's handed-over reference went back";
    EXPECT_EQ(p.get(), &b);
    EXPECT_EQ(b.references, 2u);
    p.reset();
    // What remains is the creator's own reference, which p never owned.
    EXPECT_EQ(b.references, 1u);
}

}  // namespace
