#include "tarnwick/viewer_records/boxes/result_boxes.h"

#include "tarnwick/viewer_records/boxes/box_records.h"
#include "tarnwick/viewer_records/boxes/loaded_file.h"

namespace tarnwick::dopus {

LoadBox::~LoadBox() { free_slot(latest); }

void LoadBox::begin(uint64_t new_ticket) {
    ticket.store(new_ticket);
    std::unique_ptr<LoadedFile> left;
    {
        std::lock_guard<std::mutex> held(held_lock);
        left = slot_take(latest);
    }
}

bool LoadBox::put(std::unique_ptr<LoadedFile> file) {
    if (!file || ticket.load() != file->ticket) return false;
    if (put_hook) put_hook();
    // A newer decode can begin between the test above and the put; its
    // result, once in the slot, is never replaced by this older one. The
    // record this replaces is freed under the lock, which a peek holds.
    std::lock_guard<std::mutex> held(held_lock);
    slot_put_unless_newer_held(latest, std::move(file));
    return true;
}

std::unique_ptr<LoadedFile> LoadBox::take() {
    std::lock_guard<std::mutex> held(held_lock);
    return slot_take(latest);
}

SaveBox::~SaveBox() { free_slot(latest); }
void SaveBox::put(std::unique_ptr<SavedNote> note) { slot_put(latest, std::move(note)); }
std::unique_ptr<SavedNote> SaveBox::take() { return slot_take(latest); }

SceneBox::~SceneBox() { free_slot(latest); }
void SceneBox::put(std::unique_ptr<SceneArrival> arrival) { slot_put(latest, std::move(arrival)); }
std::unique_ptr<SceneArrival> SceneBox::take() { return slot_take(latest); }

ComposeBox::~ComposeBox() { free_slot(latest); }
void ComposeBox::put(std::unique_ptr<ComposedScene> composed) { store_compose_result(*this, std::move(composed)); }
std::unique_ptr<ComposedScene> ComposeBox::take() { return slot_take(latest); }

void store_compose_result(ComposeBox& box, std::unique_ptr<ComposedScene> record) {
    if (record) slot_put_unless_newer_held(box.latest, std::move(record));
}

ClipKeysBox::~ClipKeysBox() { free_slot(latest); }
// Keys asked for an earlier model never replace the keys of a later one:
// the later model's fetch would be lost.
void ClipKeysBox::put(std::unique_ptr<ClipKeysResult> keys) {
    if (keys) slot_put_unless_newer_held(latest, std::move(keys));
}
std::unique_ptr<ClipKeysResult> ClipKeysBox::take() { return slot_take(latest); }

MotionBox::~MotionBox() { free_chain(head); }
void MotionBox::push(std::unique_ptr<MotionEntry> entry) { stack_push(head, std::move(entry)); }
std::vector<std::unique_ptr<MotionEntry>> MotionBox::take_all() { return stack_take_all_in_arrival_order(head); }

AddBox::~AddBox() { free_chain(head); }
void AddBox::push(std::unique_ptr<AddedObject> added) { stack_push(head, std::move(added)); }
std::vector<std::unique_ptr<AddedObject>> AddBox::take_all() { return stack_take_all(head); }

PoseSolveChannel::PoseSolveChannel() : writer(std::make_shared<LatestWriter<PoseSolveAsk>>()) {}
PoseSolveChannel::~PoseSolveChannel() { free_slot(latest); }
void PoseSolveChannel::put(std::unique_ptr<PoseSolveResult> result) { slot_put(latest, std::move(result)); }
std::unique_ptr<PoseSolveResult> PoseSolveChannel::take() { return slot_take(latest); }

}  // namespace tarnwick::dopus
