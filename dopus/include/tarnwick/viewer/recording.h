// Recordings as code outside the viewer library makes them: the movie
// writer (APNG, GIF, MP4), its frame scratch file and the MP4 encoder probe.
#pragma once

#include "viewer_records/capture/movie_writer.h"
