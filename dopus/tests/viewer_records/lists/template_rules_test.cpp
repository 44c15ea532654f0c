#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tarnwick/viewer_records/lists/part_bounds_cache.h"
#include "tarnwick/viewer_records/lists/template_rules.h"
#include "viewer_records/lists/text_order.h"

using namespace tarnwick::dopus;

namespace {

ControlTemplate named(std::string name, std::string line = {}) {
    ControlTemplate t;
    t.name = std::move(name);
    if (!line.empty()) t.lines.push_back(std::move(line));
    return t;
}

std::vector<std::string> names_of(const std::vector<ControlTemplate>& list) {
    std::vector<std::string> out;
    for (const ControlTemplate& t : list) out.push_back(t.name);
    return out;
}

}  // namespace

TEST(TextOrder, BytesAsUnsignedAndPrefixFirst) {
    const struct {
        const char* a;
        const char* b;
        bool before;
    } cases[] = {
        {"Zebra", "apple", true},   // capitals are smaller bytes
        {"apple", "Zebra", false},
        {"turn", "turntable", true},  // a prefix comes first
        {"turntable", "turn", false},
        {"", "a", true},
        {"a", "a", false},
        {"z", "\xc3\xa9", true},  // a byte of 0xC3 is above 'z' as unsigned
        {"a b", "a_b", true},
    };
    for (const auto& c : cases) EXPECT_EQ(text_before(c.a, c.b), c.before) << c.a << " < " << c.b;
}

TEST(TemplateCatalogue, FilesReplaceTemplatesWithTheSameWords) {
    std::vector<ControlTemplate> built_in = {named("Turntable", "builtin"), named("studio look"), named("Hero shot")};
    std::vector<ControlTemplate> files = {
        named("studio-look", "first file"),
        named("Studio__Look", "second file"),  // same words again: the later file stays
        named("hero.shot"),                    // a dot is not a gap: both stay
        named("turntable fast"),
    };
    const std::vector<ControlTemplate> list = build_template_catalogue(built_in, files);
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"Hero shot", "Studio__Look", "Turntable", "hero.shot",
                                                         "turntable fast"}));
    const auto studio = std::find_if(list.begin(), list.end(), [](const auto& t) { return t.name == "Studio__Look"; });
    ASSERT_NE(studio, list.end());
    EXPECT_FALSE(studio->shipped);
    EXPECT_EQ(studio->lines, std::vector<std::string>{"second file"});
    for (const ControlTemplate& t : list)
        EXPECT_EQ(t.shipped, t.name == "Hero shot" || t.name == "Turntable") << t.name;
}

TEST(TemplateCatalogue, SaveReplacesAtTheEndAndDropRefusesBuiltIns) {
    std::vector<ControlTemplate> kept = build_template_catalogue({named("Alpha"), named("Beta")}, {named("gamma")});
    save_control_template(kept, named("ALPHA", "new"));
    // The built-in of the same words left; the saved one is last, unsorted.
    EXPECT_EQ(names_of(kept), (std::vector<std::string>{"Beta", "gamma", "ALPHA"}));
    EXPECT_FALSE(kept.back().shipped);

    EXPECT_EQ(drop_control_template(kept, "beta"), TemplateDrop::Built_In);
    EXPECT_EQ(drop_control_template(kept, "delta"), TemplateDrop::Not_Found);
    EXPECT_EQ(names_of(kept), (std::vector<std::string>{"Beta", "gamma", "ALPHA"}));

    // Two templates of one exact name both go; one differing in case stays.
    kept.push_back(named("gamma"));
    kept.push_back(named("Gamma"));
    EXPECT_EQ(drop_control_template(kept, "gamma"), TemplateDrop::Dropped);
    EXPECT_EQ(names_of(kept), (std::vector<std::string>{"Beta", "ALPHA", "Gamma"}));
}

TEST(PartBoundsCache, OneEntryPerPartOfTheCurrentRevision) {
    PartBoundsCache cache;
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int computed = 0;
    const auto compute = [&computed](float (&b)[6]) {
        ++computed;
        for (int i = 0; i < 6; ++i) b[i] = float(computed * 10 + i);
    };
    float bounds[6];

    cached_bounds(cache, 1, 0, identity, compute, bounds);
    cached_bounds(cache, 1, 1, identity, compute, bounds);
    cached_bounds(cache, 1, 0, identity, compute, bounds);  // a hit
    EXPECT_EQ(computed, 2);
    EXPECT_EQ(bounds[0], 10.0f);
    EXPECT_EQ(cache.entries.size(), 2u);

    // A changed matrix replaces that part's entry only.
    float moved[16];
    std::copy(std::begin(identity), std::end(identity), moved);
    moved[12] = 2;
    cached_bounds(cache, 1, 0, moved, compute, bounds);
    EXPECT_EQ(computed, 3);
    ASSERT_EQ(cache.entries.size(), 2u);
    EXPECT_EQ(cache.entries[0].part, 1);
    EXPECT_EQ(cache.entries[1].part, 0);
    EXPECT_EQ(cache.entries[1].matrix[12], 2.0f);

    // A NaN never compares equal, so such a matrix is looked up afresh.
    float nan_matrix[16];
    std::copy(std::begin(identity), std::end(identity), nan_matrix);
    nan_matrix[5] = std::numeric_limits<float>::quiet_NaN();
    cached_bounds(cache, 1, 1, nan_matrix, compute, bounds);
    cached_bounds(cache, 1, 1, nan_matrix, compute, bounds);
    EXPECT_EQ(computed, 5);
    EXPECT_EQ(cache.entries.size(), 2u);

    // After the revision changed, the first lookup leaves only its entry.
    cached_bounds(cache, 2, 1, identity, compute, bounds);
    ASSERT_EQ(cache.entries.size(), 1u);
    EXPECT_EQ(cache.entries[0].revision, 2u);
    EXPECT_EQ(cache.entries[0].part, 1);
    EXPECT_EQ(find_part_bounds(cache.entries, 2, 1, identity), &cache.entries[0]);
    EXPECT_EQ(find_part_bounds(cache.entries, 1, 1, identity), nullptr);

    // A walk over many parts in the order they were cached finds every one
    // again, and a part looked up out of turn too.
    PartBoundsCache walked;
    for (int32_t p = 0; p < 50; ++p) cached_bounds(walked, 3, p, identity, compute, bounds);
    const int before = computed;
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t p = 0; p < 50; ++p) {
            cached_bounds(walked, 3, p, identity, compute, bounds);
            EXPECT_EQ(bounds[0], float((before - 50 + 1 + p) * 10)) << p;
        }
    cached_bounds(walked, 3, 7, identity, compute, bounds);
    EXPECT_EQ(computed, before);
    EXPECT_EQ(find_part_bounds(walked.entries, 3, 7, identity, 30), &walked.entries[7]) << "the search wraps round";
    EXPECT_EQ(walked.entries.size(), 50u);
}
