// The folder the tile-map decoder ("tiled") reads a map's side files from:
// external tilesets and levels and the pictures they name. Decoders see only
// bytes, so a caller that decodes a map file by path names its folder on the
// decoding thread first; with no folder set, every side file is refused.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// Sets the calling thread's tile-map source (a UTF-8 folder, empty for none)
// and returns the one it replaces. Only the view is kept: its text must stay
// alive while it is set (TileMapSourceScope keeps it). The thread keeps no
// object that needs destroying, so a library holding it can still unload.
std::string_view set_tile_map_source(std::string_view folder);

// The folder of a file's UTF-8 path: up to, not including, its last '\' or
// '/'; empty when it has neither.
std::string_view folder_of_path(std::string_view path);

// Sets the source to `folder` for the scope's life and puts the previous one
// back on every path out.
class TileMapSourceScope {
public:
    explicit TileMapSourceScope(std::string folder)
        : folder_(std::move(folder)), previous_(set_tile_map_source(folder_)) {}
    ~TileMapSourceScope() { set_tile_map_source(previous_); }
    TileMapSourceScope(const TileMapSourceScope&) = delete;
    TileMapSourceScope& operator=(const TileMapSourceScope&) = delete;

private:
    std::string folder_;
    std::string_view previous_;
};

}  // namespace tarnwick
