// Pieces of the online library ("library:<owner>/<collection>/<piece>"), as
// code outside the viewer library resolves them to local files.
#pragma once

#include "files/online_library.h"
