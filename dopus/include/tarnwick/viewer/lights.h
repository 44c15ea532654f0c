// The studio rig of a scene (the light rig record and its ranges) and the
// lights of a render request placed from it.
#pragma once

#include "tarnwick/composition/lights/rig_place.h"
#include "tarnwick/look/light_rig.h"
