// The look block's field table: each row reaches a member of its own under a
// name and viewer.ini keys of its own, both viewer.ini runs are complete, and
// every default lies inside the range its field is held to.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tarnwick/look/look_fields.h"

using namespace tarnwick::dopus;

namespace {

TEST(LookFields, EachRowHasAMemberNameAndKeysOfItsOwn) {
    LookSettings look{};
    std::set<const void*> members;
    std::set<std::string> names, ini_keys;
    size_t carried = 0;
    for (const LookField& f : look_fields()) {
        EXPECT_TRUE(members.insert(f.at(look)).second) << f.name;
        EXPECT_TRUE(names.insert(std::string(f.name)).second) << f.name;
        EXPECT_EQ(&look_field(f.name), &f);
        if (f.ini_run == IniRun::None) continue;
        ++carried;
        const std::string key(f.ini_key);
        if (f.form == LookForm::Colour)
            for (const char* c : {"_r", "_g", "_b"}) EXPECT_TRUE(ini_keys.insert(key + c).second) << key;
        else EXPECT_TRUE(ini_keys.insert(key).second) << key;
    }
    // Every field but the volume medium's seven is in viewer.ini, each at one
    // place of its run.
    EXPECT_EQ(carried, look_fields().size() - 7);
    size_t listed = 0;
    for (IniRun run : {IniRun::First, IniRun::Backdrop})
        for (const LookField* f : look_ini_fields(run)) {
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->ini_run, run);
            ++listed;
        }
    EXPECT_EQ(listed, carried);
}

TEST(LookFields, EveryDefaultLiesInsideItsRange) {
    LookSettings d = default_look_settings();
    for (const LookField& f : look_fields()) {
        switch (f.hold) {
            case LookHold::Range:
            case LookHold::Finite:
                EXPECT_LT(f.lo, f.hi) << f.name;
                if (f.form == LookForm::Colour)
                    for (float c : f.colour(d)) EXPECT_TRUE(c >= f.lo && c <= f.hi) << f.name;
                else EXPECT_TRUE(f.real(d) >= f.lo && f.real(d) <= f.hi) << f.name;
                break;
            case LookHold::Choice:
                EXPECT_TRUE(f.whole(d) >= 0 && f.whole(d) < f.count) << f.name;
                EXPECT_TRUE(f.fallback >= 0 && f.fallback < f.count) << f.name;
                break;
            case LookHold::LowBits: EXPECT_EQ(f.whole(d) & ~7, 0) << f.name; break;
            case LookHold::Keep: break;
        }
    }
}

}  // namespace
