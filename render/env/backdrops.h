// The backdrop pictures: the user's picture gallery (APPDATA/Tarnwick/
// backdrops) and the file a request's backdrop shows.
#pragma once

#include <string>
#include <vector>

#include "base/helper_options.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Backdrop_Entry {
    std::string stem;
    std::string path;
};

// The pictures of `folder` (.jpg, .jpeg, .png, .bmp, .tga in any case;
// directories skipped) sorted by full path byte by byte; empty for an empty
// or unreadable folder.
std::vector<Backdrop_Entry> backdrop_gallery(const std::string& folder);
// The options' APPDATA followed by "/Tarnwick/backdrops", or empty when
// APPDATA is unset.
std::string backdrop_dir(const Helper_Options& options);

// The path of the request's backdrop picture (source 3 with a picture id of
// the gallery), or empty for none.
std::string backdrop_wanted_path(const Request_View& request, const Helper_Options& options);

}  // namespace tarnwick::render
