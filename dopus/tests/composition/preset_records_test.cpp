// The preset record text: escaping, reading and writing, the merge and
// limit rules, and texts inside records that try to pass for records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/composition/presets/preset_names.h"
#include "tarnwick/composition/presets/preset_records.h"
#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/scene_state/scene_state_lists.h"

using namespace tarnwick::dopus;

namespace {

// The text is spelled out here, so a change to the writer's first two lines fails the layout test.
// Other tests put it in front of hand-written records, because the reader returns nothing without
// the version line.
const std::string header =
    "# Tarnwick scene presets. Delete this file to forget them all.\n"
    "version = 1\n";

ScenePreset preset(std::u16string name, SceneLines values = {}) { return {std::move(name), std::move(values)}; }

// Keeps the order of the records, which the merge tests check together with the spelling of each
// name.
std::vector<std::u16string> names_of(const std::vector<ScenePreset>& records) {
    std::vector<std::u16string> names;
    for (const ScenePreset& r : records) names.push_back(r.name);
    return names;
}

// Each row runs both ways, so a raw text and its escaped form must be exact inverses. A new escape
// in the writer needs its counterpart in the reader.
TEST(PresetRecords, EscapingTable) {
    struct Case {
        std::string raw, escaped;
    };
    // Blanks are escaped only at the edges, because the line splitter trims around key and value;
    // "in side" keeps its inner blank as it is. An equals sign is escaped so that it cannot act as
    // the separator, and bytes from 0x80 up pass through unchanged.
    const Case cases[] = {
        {"plain words", "plain words"},
        {"a=b", "a\\=b"},
        {"back\\slash", "back\\\\slash"},
        {"tab\tlf\ncr\r", "tab\\tlf\\ncr\\r"},
        {std::string("\x01\x7F", 2), "\\x01\\x7f"},
        {std::string("nul\0", 4), "nul\\x00"},
        {" edge ", "\\x20edge\\x20"},
        {" ", "\\x20"},
        {"in side", "in side"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_record_value(c.raw), c.escaped) << c.raw;
        EXPECT_EQ(unescape_record_value(c.escaped), c.raw) << c.escaped;
    }
    // Escapes the writer never makes.
    const std::pair<const char*, const char*> reads[] = {
        {"\\x4A", "x4A"}, {"\\x4", "x4"}, {"\\x", "x"}, {"\\q", "q"}, {"end\\", "end"}, {"\\x4a", "J"}, {"\\=", "="},
    };
    // A malformed escape is no error: the backslash goes and the rest stays as letters. Hex digits
    // count only in lower case, so \x4a gives J while \x4A gives the three letters x4A.
    for (const auto& [in, out] : reads) EXPECT_EQ(unescape_record_value(in), out) << in;
}

TEST(PresetRecords, LineSplittingHonoursHiddenSeparators) {
    struct Case {
        const char* line;
        bool ok;
        const char* key;
        const char* value;
    };
    // The separator is the first equals sign with an even number of backslashes before it. After
    // one or three the sign is hidden and belongs to the key; after none, two or four it splits
    // the line. Key and value come back trimmed but still escaped, so unescaping has to follow the
    // split, never precede it.
    const Case cases[] = {
        {"  key  =  value \r", true, "key", "value"},
        {"a\\=b = c", true, "a\\=b", "c"},
        {"a\\\\= b", true, "a\\\\", "b"},
        {"a\\\\\\=b = c", true, "a\\\\\\=b", "c"},
        {"k\\\\\\\\= v", true, "k\\\\\\\\", "v"},
        {"\\==x = y", true, "\\=", "x = y"},
        {"k = v = w", true, "k", "v = w"},
        {"  ; comment = 1", false, "", ""},
        {"# x = y", false, "", ""},
        {" = value", false, "", ""},
        {"no separator", false, "", ""},
        {"hidden\\=only", false, "", ""},
        {"trailing\\", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string_view key, value;
        ASSERT_EQ(split_record_line(c.line, key, value), c.ok) << c.line;
        // The empty key and value in the refused rows are fillers; nothing is promised about the
        // outputs when the split returns false.
        if (!c.ok) continue;
        EXPECT_EQ(key, c.key) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
}

TEST(PresetRecords, WriterLayoutAndRoundTrip) {
    // An empty list still gives the header, so the result is a valid text with no records in it.
    EXPECT_EQ(write_preset_records({}, 256), header);
    // The first record holds a pair with an empty key, which the writer leaves out, and the second
    // repeats a key, which both writer and reader keep in order.
    const std::vector<ScenePreset> records = {
        preset(u"Studio", {{"tone.gamma", "2.2"}, {"scene.model", " C:\\models\\a=b.glb "}, {"", "dropped"}}),
        preset(u"Caf\u00E9 \U0001F600", {{"k", "v"}, {"k", "second"}}),
    };
    const std::string text = write_preset_records(records, 256);
    EXPECT_EQ(text, header +
                        "\nname = Studio\n"
                        "f.tone.gamma = 2.2\n"
                        "f.scene.model = \\x20C:\\\\models\\\\a\\=b.glb\\x20\n"
                        "\nname = Caf\xC3\xA9 \xF0\x9F\x98\x80\n"
                        "f.k = v\n"
                        "f.k = second\n");
    const std::vector<ScenePreset> back = read_preset_records(text, 256);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, u"Studio");
    // Two values, not three: the pair without a key was never written.
    ASSERT_EQ(back[0].values.size(), 2u);
    EXPECT_EQ(back[0].values[1].value, " C:\\models\\a=b.glb ");
    EXPECT_EQ(back[1].name, u"Caf\u00E9 \U0001F600");
    ASSERT_EQ(back[1].values.size(), 2u);
    EXPECT_EQ(back[1].values[1].value, "second");
}

TEST(PresetRecords, ScenesRoundTripThroughARecordBitForBit) {
    SceneState state;
    // The model text holds what could break a record: blanks at both ends, a tab, a line end
    // followed by a name line, and a literal \x20 that must not come back as a blank.
    state.model = "  odd\tmodel\nname = Forged\n\\x20  ";
    // These floats are hard to carry as text: a third has no finite decimal form, 1e-30f is tiny,
    // and minus zero equals plus zero under ==.
    state.gamma = 1.0f / 3.0f;
    state.cam_fov = 1e-30f;
    state.look.bloom.strength = -0.0f;
    state.rig.lights[1].color[2] = 0.123456789f;
    SceneLines lines;
    write_scene_keys(state, lines);
    const std::string text = write_preset_records({preset(u"Scene", lines)}, 256);
    const std::vector<ScenePreset> back = read_preset_records(text, 256);
    ASSERT_EQ(back.size(), 1u);
    // Asserted before the loop, which indexes both lists with the same counter.
    ASSERT_EQ(back[0].values.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(back[0].values[i].key, lines[i].key);
        EXPECT_EQ(back[0].values[i].value, lines[i].value) << lines[i].key;
    }
    SceneState read;
    read_scene_keys(back[0].values, read);
    EXPECT_EQ(read.model, state.model);
    // Writing the scene a second time and comparing the texts covers every key, including fields
    // this test does not name.
    SceneLines again;
    write_scene_keys(read, again);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(again[i].value, lines[i].value) << lines[i].key;
}

TEST(PresetRecords, AWholeSceneStateWithItsListsRoundTripsThroughTheText) {
    SceneState state;
    state.model = "C:\\models\\piece.glb";
    LightMember member;
    // Names inside lists carry line ends and text shaped like a record too, so the escaping has to
    // hold for list entries as well as for the plain scene keys.
    member.name = " Lamp\nname = Evil ";
    member.enabled = false;
    state.light_members.push_back(member);
    state.sources.push_back({" C:\\a=b\\c.glb ", 1234, 5678});
    SceneObjectEntry object;
    object.src = 0;
    object.id = 7;
    object.name = "obj\r\nf.tone.gamma = 9";
    object.translation[1] = 0.1f;
    object.rotation[3] = -0.0f;
    object.hidden = true;
    state.objects.push_back(object);
    const SceneLines lines = write_scene_state(state);
    // Writer and reader get the same bound. A smaller one on either side would cut pairs off the
    // end of the scene, and the size check below would fail.
    const std::string text = write_preset_records({preset(u"Whole", lines)}, scene_file_value_bound);
    const std::vector<ScenePreset> back = read_preset_records(text, scene_file_value_bound);
    ASSERT_EQ(back.size(), 1u);
    // Reading starts from a default scene, so whatever is found in the result beyond the defaults
    // came from the text.
    const SceneState read = read_scene_state(back[0].values, SceneState{});
    ASSERT_EQ(read.light_members.size(), 1u);
    EXPECT_EQ(read.light_members[0].name, member.name);
    ASSERT_EQ(read.objects.size(), 1u);
    EXPECT_EQ(read.objects[0].name, object.name);
    ASSERT_EQ(read.sources.size(), 1u);
    EXPECT_EQ(read.sources[0].path, state.sources[0].path);
    // The checks above look at single fields; this second writing compares all keys and values in
    // their order.
    const SceneLines again = write_scene_state(read);
    ASSERT_EQ(again.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(again[i].key, lines[i].key);
        EXPECT_EQ(again[i].value, lines[i].value) << lines[i].key;
    }
}

TEST(PresetRecords, TextInsideARecordCannotForgeRecordsOrLines) {
    const std::string forged_name = "Mine\nname = Evil\nf.tone.gamma = 9";
    // The name and the values are protected in different ways. Line ends are removed from the name
    // by cleaning, while the values keep theirs in escaped form. The f. prefix keeps the keys
    // "version" and "#not a comment" from being taken for a version line or a comment.
    const std::vector<ScenePreset> records = {
        preset(utf8_to_utf16(forged_name), {{"scene.model", "x\r\nname = Evil\r\nf.k = 1"},
                                            {"k\n= v", "=\n="},
                                            {"version", "2"},
                                            {"#not a comment", ";nor this"}}),
    };
    const std::string text = write_preset_records(records, 256);
    // One record, its name cleaned of the line ends, and every pair intact.
    const std::vector<ScenePreset> back = read_preset_records(text, 256);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name, u"Minename = Evilf.tone.gamma = 9");
    ASSERT_EQ(back[0].values.size(), 4u);
    EXPECT_EQ(back[0].values[0].value, "x\r\nname = Evil\r\nf.k = 1");
    EXPECT_EQ(back[0].values[1].key, "k\n= v");
    EXPECT_EQ(back[0].values[1].value, "=\n=");
    EXPECT_EQ(back[0].values[2].key, "version");
    EXPECT_EQ(back[0].values[3].key, "#not a comment");
    EXPECT_EQ(back[0].values[3].value, ";nor this");
    // Every written line is the header, an empty line, the name or a pair.
    size_t start = 0, lines = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // The last line must end with a line end too, or the search finds none and the test stops
        // here.
        ASSERT_NE(end, std::string::npos);
        ++lines;
        start = end + 1;
    }
    // Two header lines, an empty line and the name, then four pairs make eight. A raw line end
    // left in any value would raise the count.
    EXPECT_EQ(lines, 2u + 2u + 4u);
}

TEST(PresetRecords, ReaderNeedsVersionOneFirst) {
    struct Case {
        std::string text;
        size_t records;
    };
    // The first line that is neither empty nor a comment must be the version, read by its leading
    // number: 01, +1 and 1abc count as 1, while 11 and -1 do not. A byte order mark becomes part
    // of the key, so the version is not found. A version line further down is ignored, which is
    // why the row with "version = 2" in the middle still gives two records.
    const Case cases[] = {
        {"", 0},
        {"# only\n; comments\n", 0},
        {"version = 2\nname = A\n", 0},
        {"name = A\nversion = 1\n", 0},
        {"version = 01\nname = A\n", 1},
        {"version = 1abc\nname = A\n", 1},
        {"  version=  +1\nname = A\n", 1},
        {"version = -1\nname = A\n", 0},
        {"version = 11\nname = A\n", 0},
        {"\xEF\xBB\xBFversion = 1\nname = A\n", 0},
        {"version = 1\r\nname = A\r\nf.k = v\r\n", 1},
        {"version = 1\nname = A\nversion = 2\nname = B\n", 2},
        {"PK\x03\x04 binary = junk\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(read_preset_records(c.text, 256).size(), c.records) << c.text;
    // The carriage return is trimmed with the blanks at the end of the line and does not end up in
    // the value.
    const auto crlf = read_preset_records("version = 1\r\nname = A\r\nf.k = v\r\n", 256);
    ASSERT_EQ(crlf[0].values.size(), 1u);
    EXPECT_EQ(crlf[0].values[0].value, "v");
}

TEST(PresetRecords, ReaderDropsWhatHasNoRecordOrName) {
    // A name line without a usable name still ends the record before it, so its pairs are lost
    // with it instead of joining a neighbour. The name \x20\x20 turns into two blanks and cleans
    // to nothing.
    const std::string text = header +
                             "f.orphan = 1\n"
                             "\nname = \n"
                             "f.lost = 1\n"
                             "\nname = \\x20\\x20\n"
                             "f.lost = 2\n"
                             "\nname = \\x20Kept\\x20\n"
                             "f. = empty key\n"
                             "other = ignored\n"
                             "f.k = v\n";
    const std::vector<ScenePreset> back = read_preset_records(text, 256);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name, u"Kept");
    // The line "f. = empty key" is read as a pair with an empty key, while "other" lacks the
    // prefix and is skipped.
    ASSERT_EQ(back[0].values.size(), 2u);
    EXPECT_EQ(back[0].values[0].key, "");
    EXPECT_EQ(back[0].values[1].key, "k");
    // The empty key is not written again.
    const std::string rewritten = write_preset_records(back, 256);
    EXPECT_EQ(rewritten, header + "\nname = Kept\nf.k = v\n");
}

TEST(PresetRecords, SameNamesMergeOnReadingAndReplaceOnWriting) {
    const std::string text = header +
                             "\nname = Studio\nf.a = 1\n"
                             "\nname = Other\nf.b = 2\n"
                             "\nname = STUDIO\nf.c = 3\n";
    // On reading, a later record of the same name takes over the place of the earlier one, with
    // its own spelling and values. STUDIO therefore stands first and holds only c; the value a is
    // gone, as values are not joined.
    const std::vector<ScenePreset> read = read_preset_records(text, 256);
    ASSERT_EQ(names_of(read), (std::vector<std::u16string>{u"STUDIO", u"Other"}));
    ASSERT_EQ(read[0].values.size(), 1u);
    EXPECT_EQ(read[0].values[0].key, "c");
    // On writing, the earlier record is dropped and the later one keeps its late place: A, B, a
    // becomes B, a.
    const std::vector<ScenePreset> written =
        read_preset_records(write_preset_records({preset(u"A"), preset(u"B"), preset(u"a")}, 256), 256);
    EXPECT_EQ(names_of(written), (std::vector<std::u16string>{u"B", u"a"}));
    // The writer cleans names; records without one are skipped.
    const std::vector<ScenePreset> cleaned =
        read_preset_records(write_preset_records({preset(u" \t"), preset(u"  Trim\n me ")}, 256), 256);
    EXPECT_EQ(names_of(cleaned), (std::vector<std::u16string>{u"Trim me"}));
}

TEST(PresetRecords, BoundsOnValuesRecordsAndNames) {
    SceneLines many;
    for (int i = 0; i < 300; ++i) many.push_back({"k" + std::to_string(i), std::to_string(i)});
    const std::string text = write_preset_records({preset(u"Big", many)}, 256);
    // Reading with the wider bound of 2048 shows that the cut to 256 was made by the writer. The
    // first pairs are kept, k0 to k255.
    const auto back = read_preset_records(text, 2048);
    ASSERT_EQ(back[0].values.size(), 256u);
    EXPECT_EQ(back[0].values[255].key, "k255");
    std::string long_text = header + "\nname = Big\n";
    for (int i = 0; i < 300; ++i) long_text += "f.k" + std::to_string(i) + " = v\n";
    // Hand-written text gets past the writer's cut, so here the bound of the reader is what
    // counts.
    EXPECT_EQ(read_preset_records(long_text, 256)[0].values.size(), 256u);
    EXPECT_EQ(read_preset_records(long_text, 2048)[0].values.size(), 300u);

    std::vector<ScenePreset> seventy;
    std::string seventy_text = header;
    for (int i = 0; i < 70; ++i) {
        seventy.push_back(preset(u"P" + utf8_to_utf16(std::to_string(i))));
        seventy_text += "\nname = P" + std::to_string(i) + "\n";
    }
    const auto written = read_preset_records(write_preset_records(seventy, 256), 256);
    // At most 64 records are written and the earliest go first: of P0 to P69 the six from P0 to P5
    // are dropped.
    ASSERT_EQ(written.size(), 64u);
    EXPECT_EQ(written.front().name, u"P6");
    // A name repeated late takes the late place and counts once against the
    // limit; a record without a usable name counts not at all.
    seventy.push_back(preset(u"p3"));
    seventy.push_back(preset(u" "));
    // The late p3 pushes out P3 and the blank name does not count, so 70 records remain. Six have
    // to go: P0, P1, P2, P4, P5 and P6, which puts P7 in front.
    const auto rewritten = read_preset_records(write_preset_records(seventy, 256), 256);
    ASSERT_EQ(rewritten.size(), 64u);
    EXPECT_EQ(rewritten.front().name, u"P7");
    EXPECT_EQ(rewritten[2].name, u"P9");
    EXPECT_EQ(rewritten.back().name, u"p3");
    // The reader applies the same limit of 64 to text the writer has not shortened, and it also
    // keeps the latest.
    const auto read = read_preset_records(seventy_text, 256);
    ASSERT_EQ(read.size(), 64u);
    EXPECT_EQ(read.front().name, u"P6");
    EXPECT_EQ(read.back().name, u"P69");

    const std::u16string seventy_letters(70, u'n');
    EXPECT_EQ(read_preset_records(write_preset_records({preset(seventy_letters)}, 256), 256)[0].name.size(), 64u);
    // The long name stands in the text directly, so the reader must cut it by itself.
    EXPECT_EQ(read_preset_records(header + "\nname = " + std::string(70, 'n') + "\n", 256)[0].name.size(), 64u);
}

TEST(PresetRecords, UppercaseHexEscapeReadsAsLetters) {
    const auto back = read_preset_records(header + "\nname = N\nf.k = \\x01\\x7F\n", 256);
    ASSERT_EQ(back[0].values.size(), 1u);
    // Four characters: the byte 1 from the valid escape, then x, 7 and F, left over from the one
    // with the capital digit.
    EXPECT_EQ(back[0].values[0].value, std::string("\x01x7F", 4));
}

}  // namespace
