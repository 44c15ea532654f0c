// The node lines a full get keeps between reads: after any one keyed field
// of a node changes, the lines given are the ones spelled afresh, and a
// pattern is taken for "every node key" only when it matches them all.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "viewer_window/state/node_key_lines.h"

namespace {

using namespace tarnwick::dopus;
using tarnwick::script::ControlNode;

std::string spelled(const ControlNode& n) {
    std::string out;
    tarnwick::script::visit_node_keys(n, [&out](std::string_view key, std::string_view value) {
        append_assignment_line(out, key, value);
    });
    return out;
}

std::string through(NodeKeyLines& kept, size_t row, const ControlNode& n) {
    return keep_node_key_lines(kept, row, n, nullptr);
}

ControlNode sample() {
    ControlNode n;
    n.id = 12;
    n.parent = 3;
    n.name = "lamp";
    n.display_name = "lamp";
    n.t[0] = 1.5f, n.t[2] = -3;
    n.r[1] = 0.25f;
    n.light = "point 1 1 1 2";
    return n;
}

TEST(NodeKeyLines, AChangeOfAnyKeyedFieldIsSpelledAfresh) {
    const struct {
        const char* field;
        std::function<void(ControlNode&)> change;
    } rows[] = {
        {"id", [](ControlNode& n) { n.id = 13; }},
        {"parent", [](ControlNode& n) { n.parent = 0; }},
        {"name", [](ControlNode& n) { n.name = "lamp two"; }},
        {"name gone", [](ControlNode& n) { n.name.clear(); }},
        {"t", [](ControlNode& n) { n.t[1] = 0.125f; }},
        {"t to -0", [](ControlNode& n) { n.t[1] = -0.0f; }},
        {"t to NaN", [](ControlNode& n) { n.t[0] = std::numeric_limits<float>::quiet_NaN(); }},
        {"r", [](ControlNode& n) { n.r[3] = 0.5f; }},
        {"s", [](ControlNode& n) { n.s[2] = 2; }},
        {"base", [](ControlNode& n) { n.base[13] = 4; }},
        {"hidden", [](ControlNode& n) { n.hidden = true; }},
        {"light", [](ControlNode& n) { n.light = "spot 1 1 1 2"; }},
        {"light gone", [](ControlNode& n) { n.light.clear(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.field);
        NodeKeyLines kept;
        const ControlNode before = sample();
        ControlNode after = before;
        row.change(after);
        ASSERT_NE(spelled(after), spelled(before));
        EXPECT_EQ(through(kept, 0, before), spelled(before));
        EXPECT_EQ(through(kept, 0, after), spelled(after));
        // A second read of the changed node, and the way back.
        EXPECT_EQ(through(kept, 0, after), spelled(after));
        EXPECT_EQ(through(kept, 0, before), spelled(before));
    }
}

TEST(NodeKeyLines, RowsAreKeptApartAndAShorterListDropsTheRest) {
    NodeKeyLines kept;
    ControlNode a = sample(), b = sample();
    b.id = 40, b.name = "other", b.base[0] = 2;
    EXPECT_EQ(through(kept, 0, a), spelled(a));
    EXPECT_EQ(through(kept, 1, b), spelled(b));
    // The rows swapped places: each is spelled for what it now holds.
    EXPECT_EQ(through(kept, 0, b), spelled(b));
    EXPECT_EQ(through(kept, 1, a), spelled(a));
    keep_node_rows(kept, 1);
    EXPECT_EQ(kept.rows.size(), 1u);
    // A NaN kept is the same NaN when it comes again.
    ControlNode nan = sample();
    nan.s[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(through(kept, 0, nan), spelled(nan));
    EXPECT_TRUE(same_key_inputs(kept.rows[0]->from, nan));
    EXPECT_EQ(through(kept, 0, nan), spelled(nan));
}

TEST(NodeKeyLines, ARowHeldForABaselineKeepsWhatItWasSpelledFrom) {
    NodeKeyLines kept;
    ControlNode a = sample();
    through(kept, 0, a);
    const HeldNodeRows held(kept.rows.begin(), kept.rows.end());
    ControlNode moved = a;
    moved.t[1] = 8;
    EXPECT_EQ(through(kept, 0, moved), spelled(moved));
    // The held row is still the old one; the session's row is a new one.
    EXPECT_EQ(held[0]->lines, spelled(a));
    EXPECT_TRUE(same_key_inputs(held[0]->from, a));
    EXPECT_FALSE(same_spelling(*held[0], *kept.rows[0]));
    std::vector<tarnwick::script::KeyValue> pairs;
    append_row_pairs(kept, *held[0], pairs);
    const std::vector<tarnwick::script::KeyValue> want = tarnwick::script::node_keys(a);
    ASSERT_EQ(pairs.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(pairs[i].key == want[i].key && pairs[i].value == want[i].value) << want[i].key;
    // Once nothing else holds it, a row is spelled again in place.
    const NodeKeyLines::Kept* row = kept.rows[0].get();
    through(kept, 0, a);
    EXPECT_EQ(kept.rows[0].get(), row);
    EXPECT_EQ(kept.rows[0]->lines, spelled(a));
}

TEST(NodeKeyLines, PatternsThatMatchEveryNodeKey) {
    const struct {
        const char* pattern;
        bool every;
    } rows[] = {
        {"*", true},       {"**", true},      {"obj.*", true},  {"o*", true},     {"obj*", true},
        {"obj.#*", false}, {"obj.", false},   {"", false},      {"*.t", false},   {"x*", false},
        {"obj.*.t", false}, {"objx*", false},
    };
    for (const auto& row : rows) EXPECT_EQ(matches_every_node_key(row.pattern), row.every) << row.pattern;
}

// A light node handed over with its record: the lines given are always the
// ones its spelled key gives, whichever field of the record changed.
std::string spelled_lit(ControlNode n, const PlacedLightSpec* light) {
    if (light) append_light_spec_key(n.light, *light);
    return spelled(n);
}

std::string through_lit(NodeKeyLines& kept, size_t row, const ControlNode& n, const PlacedLightSpec* light) {
    return keep_node_key_lines(kept, row, n, light);
}

TEST(NodeKeyLines, AChangeOfAnyLightFieldIsSpelledAfresh) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* field;
        std::function<void(PlacedLightSpec&)> change;
    } rows[] = {
        {"kind", [](PlacedLightSpec& l) { l.kind = placed_spot; }},
        {"colour", [](PlacedLightSpec& l) { l.colour[2] = 0.5f; }},
        {"intensity", [](PlacedLightSpec& l) { l.intensity = 3; }},
        {"intensity NaN", [nan](PlacedLightSpec& l) { l.intensity = nan; }},
        {"range", [](PlacedLightSpec& l) { l.range = 10; }},
        {"range -0", [](PlacedLightSpec& l) { l.range = -0.0f; }},
        {"cone inner", [](PlacedLightSpec& l) { l.cone_inner = 0.1f; }},
        {"cone outer", [](PlacedLightSpec& l) { l.cone_outer = 0.7f; }},
        {"radius", [](PlacedLightSpec& l) { l.radius = 0.25f; }},
        {"width", [](PlacedLightSpec& l) { l.width = 2; }},
        {"height", [](PlacedLightSpec& l) { l.height = 2; }},
        {"casts", [](PlacedLightSpec& l) { l.casts = 0; }},
        {"direction", [](PlacedLightSpec& l) { l.direction[0] = 1; }},
        {"pattern", [](PlacedLightSpec& l) { l.pattern = 3; }},
    };
    ControlNode n = sample();
    n.light.clear();
    const PlacedLightSpec before;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.field);
        PlacedLightSpec after = before;
        row.change(after);
        ASSERT_NE(spelled_lit(n, &after), spelled_lit(n, &before));
        NodeKeyLines kept;
        EXPECT_EQ(through_lit(kept, 0, n, &before), spelled_lit(n, &before));
        EXPECT_EQ(through_lit(kept, 0, n, &after), spelled_lit(n, &after));
        EXPECT_EQ(through_lit(kept, 0, n, &after), spelled_lit(n, &after));
        EXPECT_EQ(through_lit(kept, 0, n, &before), spelled_lit(n, &before));
        // The light taken away, and a node's own field changed under a kept light.
        EXPECT_EQ(through_lit(kept, 0, n, nullptr), spelled_lit(n, nullptr));
        EXPECT_EQ(through_lit(kept, 0, n, &after), spelled_lit(n, &after));
        ControlNode moved = n;
        moved.t[1] = 7;
        EXPECT_EQ(through_lit(kept, 0, moved, &after), spelled_lit(moved, &after));
        // A row last spelled from a node carrying its key as text.
        EXPECT_EQ(through(kept, 0, sample()), spelled(sample()));
        EXPECT_EQ(through_lit(kept, 0, n, &after), spelled_lit(n, &after));
    }
}

}  // namespace
