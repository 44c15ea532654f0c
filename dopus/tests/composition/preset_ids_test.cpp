// Record ids of setups and the removal transform of presets.ini.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/composition/presets/scene_presets.h"
#include "tarnwick/wire/hash.h"

using namespace tarnwick::dopus;

namespace {

const std::string header =
    "# Tarnwick scene presets. Delete this file to forget them all.\n"
    "version = 1\n";

// Only ASCII letters are lowered before hashing: C and K become c and k, while the accented
// capital keeps its bytes C3 89.
TEST(PresetIds, IdIsTheHashOfTheCleanLoweredName) {
    const std::string lowered = "caf\xC3\x89 key";
    EXPECT_EQ(preset_record_id(u"Caf\u00C9 Key"),
              tarnwick::wire::fnv1a64(tarnwick::wire::FNV_OFFSET_BASIS, lowered.data(), lowered.size()));
    EXPECT_EQ(preset_record_id(u"a"), 0xaf63dc4c8601ec8cull);  // FNV-1a 64 of "a"
    EXPECT_EQ(preset_record_id(u"  STUDIO\r\n"), preset_record_id(u"studio"));
    EXPECT_NE(preset_record_id(u"studio"), preset_record_id(u"studio2"));
    // A name that cleans to nothing gets id 0, not the hash of an empty string, which would be the
    // offset basis.
    EXPECT_EQ(preset_record_id(u" \t\n"), 0u);
    EXPECT_EQ(preset_record_id(u""), 0u);
}

TEST(PresetIds, RemovalDropsListedSetupsAndLeavesOtherCopiesAlone) {
    const std::string text = header + "\nname = A\nf.k = 1\n\nname = B\n";
    const uint64_t a = preset_record_id(u"a"), b = preset_record_id(u"B"), c = preset_record_id(u"C");
    struct Case {
        std::vector<uint64_t> ids;
        std::string result;
    };
    // Ids are compared in lowered form, so the id of "a" finds the record A. An empty result means
    // no change, which is why a removal that takes the last setup still returns the header.
    const Case cases[] = {
        {{b}, header + "\nname = A\nf.k = 1\n"},
        {{c}, ""},  // nothing to change: the copy stays as it is
        {{}, ""},
        {{0}, ""},
        {{a, b}, header},
    };
    for (const Case& k : cases) EXPECT_EQ(drop_presets_by_id(text, k.ids), k.result);
    // Text that does not read as records is never rewritten.
    EXPECT_EQ(drop_presets_by_id("not a record text", std::vector<uint64_t>{a}), "");
}

}  // namespace
