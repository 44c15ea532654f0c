/*
 * Checks the text store that remembers scene settings per model file, entirely on strings and
 * without touching the disk. Records are stored, limited, parsed, chosen between two copies and
 * pruned, and each step takes the whole text and gives back a new text or a list. Paths are
 * matched by a folded key and not by their exact spelling, which most of the cases rely on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/composition/scene_files/scene_memory.h"

using namespace tarnwick::dopus;

namespace {

// Written texts are expected to start with exactly this. The version line matters when reading
// too, since a text without it loses its floor.user_hash lines.
const std::string header = "# Tarnwick per-file scene state. Delete this file to forget it all.\nversion = 2\n";

SceneLines lines_of(std::vector<std::pair<std::string, std::string>> pairs) {
    SceneLines out;
    for (auto& [k, v] : pairs) out.push_back({k, v});
    return out;
}

std::vector<std::string> files_of(const std::string& text) {
    std::vector<std::string> out;
    for (const SceneMemoryRecord& r : parse_scene_memory(text)) out.push_back(r.file);
    return out;
}

// Record i is named i.glb and saved at 1000 + i, so a test can tell from a file name which record
// was dropped.
std::string store_of(size_t records) {
    std::string text = header;
    for (size_t i = 0; i < records; ++i)
        text += "\nfile = C:\\m\\" + std::to_string(i) + ".glb\nsaved = " + std::to_string(1000 + i) + "\nexposure = 1\n";
    return text;
}

}  // namespace

// "c:/A.GLB" matches the old "C:\a.glb", so that record is replaced and takes the new spelling.
// The record of b.glb has no saved line and must pass through without gaining one.
TEST(SceneMemory, StoringPutsTheFileFirstAndKeepsTheOthersInOrder) {
    const std::string old = header + "\nfile = C:\\a.glb\nsaved = 5\nexposure = 1\n\nfile = C:\\b.glb\nexposure = 2\n";
    const std::string text = scene_memory_text(old, "c:/A.GLB", lines_of({{"exposure", "3"}}), 99);
    EXPECT_EQ(text, header + "\nfile = c:/A.GLB\nsaved = 99\nexposure = 3\n\nfile = C:\\b.glb\nexposure = 2\n");
    // An empty list removes the record.
    EXPECT_EQ(scene_memory_text(old, "C:\\b.glb", {}, 99), header + "\nfile = C:\\a.glb\nsaved = 5\nexposure = 1\n");
}

TEST(SceneMemory, AtMost128RecordsAndLines) {
    const std::string full = store_of(128);
    // A new file makes 129 records; it goes to the front and 127.glb at the end is dropped, which
    // leaves 126.glb last.
    std::vector<std::string> files = files_of(scene_memory_text(full, "C:\\new.glb", lines_of({{"k", "v"}}), 1));
    ASSERT_EQ(files.size(), 128u);
    EXPECT_EQ(files.front(), "C:\\new.glb");
    EXPECT_EQ(files.back(), "C:\\m\\126.glb") << "the last record falls out";
    // Moving 50.glb to the front keeps the count at 128, so 127.glb stays.
    files = files_of(scene_memory_text(full, "C:\\m\\50.glb", lines_of({{"k", "v"}}), 1));
    ASSERT_EQ(files.size(), 128u);
    EXPECT_EQ(files.back(), "C:\\m\\127.glb") << "a file already there drops nothing";

    SceneLines many;
    // Five lines over the limit, so a store that kept them all would be noticed.
    for (size_t i = 0; i < scene_memory_line_limit + 5; ++i) many.push_back({"k" + std::to_string(i), "v"});
    const std::string big = scene_memory_text("", "C:\\x.glb", many, 1);
    const std::vector<SceneMemoryRecord> records = parse_scene_memory(big);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(memory_record_lines(records[0].body).size(), scene_memory_line_limit);
    // A hand-edited body of more lines loads its first 20992.
    std::string body;
    for (size_t i = 0; i < scene_memory_line_limit + 5; ++i) body += "k = v\n";
    EXPECT_EQ(memory_record_lines(body).size(), scene_memory_line_limit);
}

TEST(SceneMemory, ParsingTable) {
    // The three lists run in parallel, with one entry for each record expected.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> files;
        std::vector<std::string> bodies;
        std::vector<int64_t> saved;
    };
    // The first "=" splits a line, so "k =  v = w" has the value "v = w". The saved time is taken
    // out of the body, and "-12x" counts up to the first character that is no digit. An empty file
    // value is passed over, so the line after it still belongs to record a.
    const std::vector<Case> cases = {
        {"no version drops floor.user_hash",
         "file = a\nfloor.user_hash = 7\nexposure = 1\n", {"a"}, {"exposure = 1\n"}, {0}},
        {"version 2 keeps it", "version = 2\nfile = a\nfloor.user_hash = 7\n", {"a"}, {"floor.user_hash = 7\n"}, {0}},
        {"an empty file value opens no record", "file = a\nx = 1\nfile =\ny = 2\n", {"a"}, {"x = 1\ny = 2\n"}, {0}},
        {"lines before the first record are ignored", "x = 1\nfile = a\n", {"a"}, {""}, {0}},
        {"saved reads a signed decimal, junk as 0", "file = a\nsaved = -12x\nfile = b\nsaved = soon\n", {"a", "b"},
         {"", ""}, {-12, 0}},
        {"blanks are trimmed, comments skipped", "  file =  a  \r\n# c\n; d\n\tk =  v = w \nnoequals\n", {"a"},
         {"k = v = w\n"}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<SceneMemoryRecord> r = parse_scene_memory(c.text);
        // Stops the case when the counts differ, as the loop below indexes the expected lists by
        // record.
        ASSERT_EQ(r.size(), c.files.size());
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_EQ(r[i].file, c.files[i]);
            EXPECT_EQ(r[i].body, c.bodies[i]);
            EXPECT_EQ(r[i].saved, c.saved[i]);
        }
    }
}

TEST(SceneMemory, KeysFoldAsciiOnly) {
    EXPECT_TRUE(same_path_key("C:/Models/Boat.GLB", "c:\\models\\boat.glb"));
    // The bytes are a capital and a small a-umlaut in UTF-8. They stay different because only
    // ASCII letters are folded.
    EXPECT_FALSE(same_path_key("C:\\\xC3\x84.glb", "C:\\\xC3\xA4.glb"));
    EXPECT_FALSE(same_path_key("a", "ab"));
    // The id has to agree with same_path_key, since pruning finds records by id. An empty path
    // gives 0.
    EXPECT_EQ(path_id("C:/Models/Boat.GLB"), path_id("c:\\models\\boat.glb"));
    EXPECT_EQ(path_id(""), 0u);
}

TEST(SceneMemory, TheLaterCopyWinsAndRoamingOnATie) {
    const std::string roaming = header + "\nfile = C:\\a.glb\nsaved = 10\nexposure = 1\n";
    const std::string later = header + "\nfile = c:/a.glb\nsaved = 11\nexposure = 2\n";
    const std::string tie = header + "\nfile = c:/a.glb\nsaved = 10\nexposure = 3\n";
    // Saved at 11 against 10, so the second text wins; at 10 against 10 the first one is kept.
    // With no record in the first text, the second is used whatever its time.
    EXPECT_EQ(choose_scene_memory(roaming, later, "C:\\a.glb")[0].value, "2");
    EXPECT_EQ(choose_scene_memory(roaming, tie, "C:\\a.glb")[0].value, "1");
    EXPECT_EQ(choose_scene_memory("", tie, "C:\\a.glb")[0].value, "3");
    EXPECT_TRUE(choose_scene_memory(roaming, tie, "").empty());
    EXPECT_TRUE(choose_scene_memory(roaming, tie, "C:\\b.glb").empty());
}

// The old text has no header, and the pruned one gains it. An empty result stands for nothing to
// write: it is returned when no id matches, and the id 0 matches none of these records.
TEST(SceneMemory, PruningDropsListedRecordsOrWritesNothing) {
    const std::string old = "file = C:\\a.glb\nx = 1\n\nfile = C:\\b.glb\nx = 2\n";
    const uint64_t a = path_id("c:/A.glb");
    EXPECT_EQ(prune_scene_memory_text(old, std::vector<uint64_t>{a}), header + "\nfile = C:\\b.glb\nx = 2\n");
    EXPECT_EQ(prune_scene_memory_text(old, std::vector<uint64_t>{path_id("C:\\none.glb")}), "");
    EXPECT_EQ(prune_scene_memory_text(old, std::vector<uint64_t>{0}), "");
    EXPECT_EQ(scene_memory_record_count(old), 2u);
}
