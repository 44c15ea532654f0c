// The order a batch of added models enters the scene in: ascending by the
// sequence number each add took when it was asked for (unsigned 64-bit;
// numbers are distinct, so no tie-break). A template over the answer record
// (AddedObject of the result boxes) so the rule needs nothing of it but its
// `sequence`.
#pragma once

namespace tarnwick::dopus {

template <typename Added>
bool added_object_order(const Added& a, const Added& b) {
    return a.sequence < b.sequence;
}

}  // namespace tarnwick::dopus
