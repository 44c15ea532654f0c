#include "viewer_records/boxes/result_boxes.h"

#include "viewer_records/boxes/box_records.h"
#include "viewer_records/boxes/loaded_file.h"

namespace tarnwick::dopus {

void LoadBox::begin(uint64_t new_ticket) {
    ticket.store(new_ticket);
    latest.take();
}

bool LoadBox::put(std::unique_ptr<LoadedFile> file) {
    if (!file || ticket.load() != file->ticket) return false;
    // A newer decode can begin between the test above and the put; its
    // result, once in the slot, is never replaced by this older one.
    latest.put_unless_newer_held(std::move(file));
    return true;
}

void store_compose_result(ComposeBox& box, std::unique_ptr<ComposedScene> record) {
    if (record) box.latest.put_unless_newer_held(std::move(record));
}

PoseSolveChannel::PoseSolveChannel() : writer(std::make_shared<LatestWriter<PoseSolveAsk>>()) {}
PoseSolveChannel::~PoseSolveChannel() = default;

}  // namespace tarnwick::dopus
