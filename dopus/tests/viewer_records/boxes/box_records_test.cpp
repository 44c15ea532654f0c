// The records of the boxes start fully defined: a LoadedFile made over
// garbage has no stray byte in its blocks (they are copied and compared as
// wholes), and the defaults the window's tests of a result rely on hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>

#include "tarnwick/viewer_records/boxes/box_records.h"
#include "tarnwick/viewer_records/boxes/loaded_file.h"

using namespace tarnwick::dopus;

namespace {

// Views the object through unsigned char, which may alias an object of another type, and stops at
// the first nonzero byte. The offset is in bytes from the start of the block, and offset plus
// count must stay within it. A count of 0 gives true.
template <typename Block>
bool all_zero_bytes(const Block& block, size_t offset, size_t count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&block) + offset;
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

}  // namespace

TEST(LoadedFile, EveryMemberStartsDefinedEvenOverGarbage) {
    // Placement new needs storage with the size and alignment of the type; a plain byte array
    // promises no more than byte alignment.
    alignas(LoadedFile) unsigned char storage[sizeof(LoadedFile)];
    // The fill comes before construction, so a byte the constructor leaves alone reads as 0xAB
    // instead of passing as a chance zero.
    std::memset(storage, 0xAB, sizeof storage);
    auto* file = new (storage) LoadedFile();
    EXPECT_TRUE(all_zero_bytes(file->source.bytes, 0, sizeof file->source.bytes));
    EXPECT_TRUE(all_zero_bytes(file->format.bytes, 0, sizeof file->format.bytes));
    EXPECT_TRUE(all_zero_bytes(file->state.bytes, 0, sizeof file->state.bytes));
    // These are 4 and 1 although format.bytes was just found all zero, so both fields lie outside
    // that array.
    EXPECT_EQ(file->format.channels, 4u);
    EXPECT_EQ(file->format.on, 1);
    EXPECT_EQ(file->format.word, 0u);
    EXPECT_EQ(file->bytes.offset, -1);
    EXPECT_EQ(file->part, -1);
    EXPECT_EQ(file->kind, 0);
    EXPECT_EQ(file->ticket, 0u);
    EXPECT_FALSE(file->side_rig || file->animation || file->second_rig || file->found_rig || file->found_animation);
    for (const tarnwick::dopus::CameraBookmark& view : file->views) {
        EXPECT_FALSE(view.set);
        EXPECT_FLOAT_EQ(view.yaw, 0.6108652f);
        EXPECT_FLOAT_EQ(view.pitch, 0.4363323f);
        EXPECT_FLOAT_EQ(view.zoom, 1.0f);
        EXPECT_FLOAT_EQ(view.fov, 0.6981317f);
        EXPECT_EQ(view.camera, -1);
    }
    // An object made by placement new has to be destroyed by hand; delete would try to free stack
    // memory.
    file->~LoadedFile();
}

TEST(LoadedFile, MovingHandsOverTheModelAndItsOwnedRecords) {
    LoadedFile file;
    file.path = L"C:\\Models\\robot.glb";
    file.character = std::make_unique<CharacterRecord>();
    file.arrangement = std::make_unique<SceneArrival>();
    file.side_rig.emplace();
    file.ticket = 9;
    LoadedFile moved(std::move(file));
    EXPECT_EQ(moved.path, L"C:\\Models\\robot.glb");
    EXPECT_TRUE(moved.character && moved.arrangement && moved.side_rig);
    EXPECT_EQ(moved.ticket, 9u);
    // The old object must let go of both heap records, or two owners would free them.
    EXPECT_TRUE(file.path.empty());
    EXPECT_FALSE(file.character || file.arrangement);
}

TEST(BoxRecords, ResultsStartAsTheWindowExpects) {
    PendingOpen open;
    EXPECT_EQ(open.options, (std::array<uint8_t, 6>{0, 1, 1, 1, 0, 0}));
    EXPECT_FALSE(open.then);

    AddedObject added;
    // ASSERT ends the test if the result is ok, so error() is read only from a failed one.
    ASSERT_FALSE(added.model.ok());
    EXPECT_EQ(added.model.error(), "not read");
    // A scene whose merge result is never stored already reads as this failure, not as an empty
    // success.
    ComposedScene composed;
    ASSERT_FALSE(composed.merged.ok());
    EXPECT_EQ(composed.merged.error(), "the merge ran out of memory");

    EXPECT_EQ(SceneArrival{}.shown_source, -1);
    ClipKeysResult keys;
    EXPECT_EQ(keys.clip, -1);
    EXPECT_EQ(keys.keys.enabled, 1);
    EXPECT_FLOAT_EQ(keys.keys.weight, 1.0f);
    // The largest 64-bit value, so a fresh record does not match a request numbered from 0
    // upwards.
    EXPECT_EQ(CharacterRecord{}.request, ~uint64_t(0));
    PoseSolveResult solved;
    EXPECT_EQ(solved.joint, -1);
    EXPECT_TRUE(solved.reached);
    EXPECT_FALSE(solved.joint_pass || solved.has_reach);
    EXPECT_EQ(PoseSolveAsk{}.reach_strength, 0.0f) << "no reach pass unless asked";
    ClipPlacement placed;
    // The first three bounds start at plus infinity and the last three at minus infinity, an
    // inverted box. Growing it by min and max then takes the first point as it is: for 2, min
    // gives 2 and max gives 2.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isinf(placed.end_bounds[size_t(i)]) && placed.end_bounds[size_t(i)] > 0);
        EXPECT_TRUE(std::isinf(placed.end_bounds[size_t(i) + 3]) && placed.end_bounds[size_t(i) + 3] < 0);
    }
    RigFileAnswer answer;
    EXPECT_TRUE(answer.save.flag && answer.rig.rigid);
}
