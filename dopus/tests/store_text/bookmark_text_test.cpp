// The text of the camera bookmark store: slot values, records, the rewrite
// on saving, the merge of both copies and removal by id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/stores/bookmark_text.h"
#include "tarnwick/stores/store_text.h"

using namespace tarnwick::dopus;

namespace {

// Checks the bookmark store purely as text, with no file touched. A slot value is one line of
// numbers, a record is a file line with its saved time and slot lines, and the store is this head
// followed by records. Parsing, saving, merging and pruning are each fed literal text, and their
// results are read back through the same parser. The head must match byte for byte, because the
// tests compare whole outputs and prefixes against it.
constexpr std::string_view kHead =
    "# Tarnwick camera bookmarks. Delete this file to forget them all.\nversion = 1\n";

// The angles, zoom and fov are exact binary fractions, so their printed form is short and certain.
// A camera of -1 means none.
CameraBookmark orbit(int32_t camera, int32_t projection, float tx = 0) {
    CameraBookmark b;
    b.set = true;
    b.yaw = 0.5f;
    b.pitch = -0.25f;
    b.zoom = 2;
    b.fov = 0.75f;
    b.camera = camera;
    b.projection = projection;
    b.target[0] = tx;
    return b;
}

TEST(BookmarkText, SlotValuesAreWrittenInTheirFixedForm) {
    CameraBookmark free_slot;
    free_slot.set = true;
    free_slot.free = true;
    free_slot.free_yaw = 1;
    free_slot.free_pitch = 0.125f;
    free_slot.eye[0] = -3;
    // A value this small is written with an exponent, and the reader has to accept that form as
    // well.
    free_slot.eye[2] = 1e-7f;
    free_slot.fov = 0.5f;
    CameraBookmark free_parallel = free_slot;
    free_parallel.projection = 1;
    // The trailing flag is written only when the projection differs from what the camera implies:
    // 0 without a camera, 1 with one. So camera 2 with projection 1 has no flag, while camera 2
    // with projection 0 ends in 0. A target other than zero adds three numbers before the flag's
    // place.
    const struct {
        CameraBookmark slot;
        const char* text;
    } cases[] = {
        {orbit(-1, 0), "orbit 0.5 -0.25 2 0.75 -1"},
        {orbit(-1, 1), "orbit 0.5 -0.25 2 0.75 -1 1"},
        {orbit(2, 0), "orbit 0.5 -0.25 2 0.75 2 0"},
        {orbit(2, 1), "orbit 0.5 -0.25 2 0.75 2"},
        {orbit(-1, 0, 1.5f), "orbit 0.5 -0.25 2 0.75 -1 1.5 0 0"},
        {free_slot, "free 1 0.125 -3 0 1e-07 0.5"},
        {free_parallel, "free 1 0.125 -3 0 1e-07 0.5 1"},
    };
    // Formatting the parsed slot again must give the same text. The projection is compared as
    // well, since a flag left out has to be worked out from the camera.
    for (const auto& c : cases) {
        EXPECT_EQ(format_bookmark_slot(c.slot), c.text);
        CameraBookmark back;
        ASSERT_TRUE(parse_bookmark_slot(c.text, back)) << c.text;
        EXPECT_EQ(format_bookmark_slot(back), c.text);
        EXPECT_EQ(back.projection, c.slot.projection) << c.text;
        EXPECT_EQ(back.free, c.slot.free);
    }
}

TEST(BookmarkText, SlotValuesThatDoNotReadAreRefused) {
    // After the camera an orbit may carry no more numbers, one (the flag), three (the target) or
    // four (target, then flag). Two or five cannot be told apart into these and are refused.
    const char* bad[] = {
        "orbit",                          // no space
        "orbit 1 2 3 4",                  // no camera
        "orbit 1 2 3 4 -1 5 6",           // two extra numbers
        "orbit 1 2 3 4 -1 5 6 7 1 9",     // five extra numbers
        "orbit 1 2 0 4 -1",               // zoom 0
        "orbit 1 2 3 0 -1",               // fov 0
        "orbit inf 2 3 4 -1",             // infinity
        "orbit 1 nan 3 4 -1",             // NaN
        "orbit 1 2 3 4 -7",               // camera below none
        "orbit 1 2 3 4 -1 x",             // stray text
        "free 1 2 3 4 5 0",               // fov 0
        "free 1 2 3 4 5 6 1 2",           // text after the flag
        "free 1 2 3 4 5",                 // one number short
        "pan 1 2 3 4 5",                  // unknown mode
    };
    for (const char* text : bad) {
        // A fresh slot for each text shows that a failed parse does not mark it as set.
        CameraBookmark slot;
        EXPECT_FALSE(parse_bookmark_slot(text, slot)) << text;
        EXPECT_FALSE(slot.set);
    }
    // The slot is reused for three parses, so each success must overwrite what the one before
    // left. The first has flag 7, and any value but 0 would be expected to read as 1 here.
    CameraBookmark slot;
    ASSERT_TRUE(parse_bookmark_slot("orbit 1 2 3 4 0 7", slot));  // one extra number: the flag
    EXPECT_EQ(slot.projection, 1);
    ASSERT_TRUE(parse_bookmark_slot("orbit 1 2 3 4 0", slot));  // no flag, a camera: parallel
    EXPECT_EQ(slot.projection, 1);
    ASSERT_TRUE(parse_bookmark_slot("orbit 1 2 3 4 5 1 2 3 0", slot));
    EXPECT_EQ(slot.target[2], 3.0f);
    EXPECT_EQ(slot.projection, 0);
}

TEST(BookmarkText, RecordsKeepForeignLinesAndSkipWhatDoesNotBelong) {
    const std::string text = std::string(kHead) +
                             "slot1 = orbit 1 1 1 1 -1\n"  // before any record: ignored
                             "\nfile = C:\\a.fbx\nsaved = 100\nslot1 = orbit 1 2 3 4 -1\nslot4 = kept\n"
                             "file = \nslot2 = free 1 2 3 4 5 6\n"      // empty file: belongs to C:\a.fbx
                             "garbage line\n";
    const std::vector<BookmarkRecord> records = parse_bookmark_records(text);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].saved, 100);
    // The saved time goes into its own field and leaves the body. The slot4 line stays although
    // its value is no bookmark, while the line without an equals sign is dropped.
    EXPECT_EQ(records[0].body, "slot1 = orbit 1 2 3 4 -1\nslot4 = kept\nslot2 = free 1 2 3 4 5 6\n");
    // Paths match without regard to letter case or slash direction, so this finds the record of
    // C:\a.fbx. Slot numbers in the text start at 1, array indexes at 0.
    const BookmarkSlots slots = read_bookmark_slots(records, "c:/A.FBX");
    EXPECT_TRUE(slots[0].set);
    EXPECT_TRUE(slots[1].set && slots[1].free);
    EXPECT_FALSE(slots[2].set);
    EXPECT_FALSE(read_bookmark_slots(parse_bookmark_records(kHead), "C:\\a.fbx")[0].set);
}

TEST(BookmarkText, SavingPutsTheModelFirstDropsItsOldRecordAndKeeps64) {
    std::string old(kHead);
    // The times fall from 1000 to 937, so the records already stand newest first and the store is
    // exactly full.
    for (int i = 0; i < 64; ++i)
        old += "\nfile = C:\\m" + std::to_string(i) + ".fbx\nsaved = " + std::to_string(1000 - i) +
               "\nslot1 = orbit 1 2 3 4 -1\n";
    old += "\nfile = C:\\empty.fbx\nsaved = 5\n";  // an empty record is never written back
    BookmarkSlots slots{};
    slots[1] = orbit(-1, 0);
    slots[1].turn = 2;  // not kept
    // The path differs from the stored m3 only in case, so that record is replaced: 63 old ones
    // and the new one make 64.
    const std::string text = save_bookmarks_text(old, "C:\\M3.FBX", slots, 5000);
    const std::vector<BookmarkRecord> records = parse_bookmark_records(text);
    ASSERT_EQ(records.size(), 64u);
    EXPECT_EQ(records[0].file, "C:\\M3.FBX");
    EXPECT_EQ(records[0].saved, 5000);
    // Slots that are not set write no line, so the body holds slot2 alone.
    EXPECT_EQ(records[0].body, "slot2 = orbit 0.5 -0.25 2 0.75 -1\n");
    EXPECT_EQ(text.rfind(kHead, 0), 0u);
    EXPECT_EQ(records[1].file, "C:\\m0.fbx");
    EXPECT_EQ(records[63].file, "C:\\m63.fbx");  // m3 went, so m63 still fits
    // This search does respect case, so it finds the old spelling only and not the new first
    // record.
    EXPECT_EQ(text.find("C:\\m3.fbx"), std::string::npos);
    EXPECT_EQ(read_bookmark_slots(records, "C:\\M3.FBX")[1].turn, 0.0f);

    // Now the model is new to a full store: 65 records would be one too many, and the last, m63,
    // falls off.
    const std::string again = save_bookmarks_text(text, "C:\\new.fbx", slots, 6000);
    const std::vector<BookmarkRecord> after = parse_bookmark_records(again);
    ASSERT_EQ(after.size(), 64u);
    EXPECT_EQ(after[0].file, "C:\\new.fbx");
    EXPECT_EQ(after[63].file, "C:\\m62.fbx");
}

TEST(BookmarkText, CopiesMergeByTheirSavedTimes) {
    const std::string roaming = std::string(kHead) +
                                "\nfile = C:\\a.fbx\nsaved = 10\nslot1 = orbit 1 1 1 1 -1\n"
                                "\nfile = C:\\b.fbx\nsaved = 30\nslot1 = orbit 2 2 2 2 -1\n"
                                "\nfile = C:\\c.fbx\nslot1 = orbit 3 3 3 3 -1\n";
    const std::string fallback = std::string(kHead) +
                                 "\nfile = c:/A.fbx\nsaved = 20\nslot1 = orbit 4 4 4 4 -1\n"
                                 "\nfile = C:\\b.fbx\nsaved = 30\nslot1 = orbit 5 5 5 5 -1\n"
                                 "\nfile = C:\\d.fbx\nsaved = 99999\nslot1 = orbit 6 6 6 6 -1\n";
    // The third argument is the current time. After merging, the times are 1000 for d, 30 for b,
    // 20 for a and none for c, which gives the order checked below.
    const std::vector<BookmarkRecord> merged = merge_bookmark_texts(roaming, fallback, 1000);
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[0].file, "C:\\d.fbx");  // from the future: counts as now
    EXPECT_EQ(merged[0].saved, 1000);
    EXPECT_EQ(merged[1].file, "C:\\b.fbx");  // equal times: roaming stays
    // Yaw 2 is the roaming copy's value; the fallback record of the same file has 5.
    EXPECT_EQ(read_bookmark_slots(merged, "C:\\b.fbx")[0].yaw, 2.0f);
    EXPECT_EQ(merged[2].file, "c:/A.fbx");  // later LocalLow record wins
    EXPECT_EQ(merged[3].file, "C:\\c.fbx");  // no time: last
}

TEST(BookmarkText, PruningRemovesByPathIdOrTellsNothingChanged) {
    const std::string text = std::string(kHead) + "\nfile = C:\\a.fbx\nslot1 = orbit 1 1 1 1 -1\n" +
                             "\nfile = C:\\b.fbx\nslot1 = orbit 2 2 2 2 -1\n" + "\nfile = C:\\e.fbx\n";
    // The id comes out the same for another case and slash direction, so it matches the stored
    // C:\a.fbx.
    const uint64_t a = path_record_id_utf8("c:/A.FBX");
    const uint64_t other = path_record_id_utf8("C:\\z.fbx");
    const std::string pruned = prune_bookmarks_text(text, std::span<const uint64_t>(&a, 1));
    // The rewrite also loses the record of e.fbx, which has no slots, and adds no saved line to a
    // record that had none.
    EXPECT_EQ(pruned, std::string(kHead) + "\nfile = C:\\b.fbx\nslot1 = orbit 2 2 2 2 -1\n");
    // An id that matches no record gives an empty string rather than the unchanged text, even
    // though a rewrite would have dropped e.fbx. A caller must take it as nothing to write, not as
    // an emptied store.
    EXPECT_EQ(prune_bookmarks_text(text, std::span<const uint64_t>(&other, 1)), "");
}

}  // namespace
