// The control ids of the print cards (size, build volume, lay flat, layers,
// thin walls, health, volume, and the thumbnail card built with them),
// shared by the panel that builds the cards and the window that handles
// their presses. The overhang card has its own `overhang_ids`; the cards'
// controls are the family `kPrintBlockBase`.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::print_ids {

enum : int32_t {
    kPrintBedCard = 443,  // "Will it fit the machine"
    kSizeCard = 444,  // "How big this is, in millimetres"
    kThumbnailsCard = 445,  // "What a lister thumbnail shows"
    kHealthCard = 739,
    kVolumeCard = 740,  // "How much it will weigh"
    kLayFlatCard = 741,
    kLayersCard = 742,
    kThinWallsCard = 743,
};

}  // namespace tarnwick::dopus::print_ids
